// The entry point of ConfigFile.dll and TEVORepository.dll. Loading the
// library builds its constants (the key names among them) and unloading
// destroys them; the C runtime does both around this function, which does
// nothing else.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD /*reason*/, LPVOID /*reserved*/) { return TRUE; }
