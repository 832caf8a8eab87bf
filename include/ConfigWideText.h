// ConfigWideText.h - UTF-8 text as the UTF-16 that Windows calls take, and
// back: the one conversion that the store and its users share. Windows
// builds only; elsewhere the header declares nothing.
#ifndef TEVO_CONFIGWIDETEXT_H
#define TEVO_CONFIGWIDETEXT_H

#if defined(_WIN32)

#include <optional>
#include <string>

#include "ConfigApi.h"

// `utf8` as UTF-16; nullopt when it is not valid UTF-8 (so that no lossy
// conversion can name another file).
TEVO_CONFIGFILE_API std::optional<std::wstring> ConfigWideText(const std::string& utf8);

// `wide` as UTF-8; an unpaired surrogate becomes U+FFFD.
TEVO_CONFIGFILE_API std::string ConfigUtf8Text(const std::wstring& wide);

#endif

#endif
