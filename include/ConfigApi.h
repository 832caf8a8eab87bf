// ConfigApi.h - how the store's library marks what it exports: on Windows
// exported from the DLL and imported by its users (neither in a static
// build), elsewhere of default visibility (the library hides the rest).
#ifndef TEVO_CONFIGAPI_H
#define TEVO_CONFIGAPI_H

#if defined(_WIN32)
#if defined(TEVO_CONFIGFILE_STATIC)
#define TEVO_CONFIGFILE_API
#elif defined(TEVO_CONFIGFILE_BUILDING)
#define TEVO_CONFIGFILE_API __declspec(dllexport)
#else
#define TEVO_CONFIGFILE_API __declspec(dllimport)
#endif
#else
#define TEVO_CONFIGFILE_API __attribute__((visibility("default")))
#endif

#endif
