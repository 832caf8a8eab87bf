// ConfigApi.h - how the store's library marks what it exports: from the DLL
// on Windows (imported by its users, neither for a static build), with
// default visibility elsewhere (the library hides everything else).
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
