#include <TEVORepository.h>
#include <cstdio>
#include <string>
#if defined(_WIN32)
#include <windows.h>
#include <shellapi.h>
#endif

// The repository file's path from the command line, as UTF-8: the library
// takes UTF-8 paths everywhere, and Windows hands main() its arguments in the
// ANSI code page, so there it comes from the wide command line.
std::string PathArgument(int argc, char** argv) {
    if (argc < 2) return "host.db";
#if defined(_WIN32)
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::string path;
    if (wide != nullptr && count > 1) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, wide[1], -1, nullptr, 0, nullptr, nullptr);
        path.resize(size > 0 ? size - 1 : 0);
        if (size > 1) WideCharToMultiByte(CP_UTF8, 0, wide[1], -1, path.data(), size, nullptr, nullptr);
    }
    LocalFree(wide);
    return path;
#else
    return argv[1];
#endif
}

int main(int argc, char** argv) {
    CTEVORepository repository;
    repository.Initialize(PathArgument(argc, argv));
    _TEVOREPOSITORY_INFO record{TEVO_ERROR_HARDWARE, "DEMO-1", "Fan stalled", "Demo unit", "", 1, {"Clean the fan."}};
    _TEVOREPOSITORY_INFO found;
    if (repository.AddRepository(record) != 0 || repository.GetRepositoryofErrorCode("DEMO-1", found) != 0) return 1;
    std::printf("%s: %s on %s, %zu step(s)\n", found.strErrorCode.c_str(), found.strTitle.c_str(),
                found.strModelName.c_str(), found.vecResolve.size());
    return found.strTitle == record.strTitle ? 0 : 1;
}
