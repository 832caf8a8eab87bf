#include "config/ServerUri.h"

#include <algorithm>
#include <cctype>
#include <cstddef>

namespace tevo::config {

namespace {

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    std::size_t i = 0;
    for (; prefix[i] != '\0'; ++i) {
        if (i >= text.size()) return false;
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

// The length of the scheme with its "://".
std::size_t SchemeLength(const std::string& uri) {
    if (StartsWithNoCase(uri, "postgresql://")) return 13;
    if (StartsWithNoCase(uri, "postgres://")) return 11;
    return 0;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// `text` with its %XX escapes decoded, as libpq reads a parameter's name.
std::string PercentDecoded(const std::string& text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
            decoded += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

// The query `query` (without its '?') without any password parameter.
std::string WithoutPassword(const std::string& query) {
    std::string kept;
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string parameter = query.substr(start, end - start);
        const std::size_t equals = parameter.find('=');
        const std::string name = PercentDecoded(parameter.substr(0, equals));
        if (name != "password") {
            if (!parameter.empty()) {
                if (!kept.empty()) kept += '&';
                kept += parameter;
            }
        }
        start = end + 1;
    }
    return kept;
}

}  // namespace

bool IsServerUri(const std::string& path) { return SchemeLength(path) != 0; }

std::string RedactedUri(const std::string& uri) {
    const std::size_t scheme = SchemeLength(uri);
    if (scheme == 0) return uri;
    std::size_t authorityEnd = uri.find_first_of("/?#", scheme);
    if (authorityEnd == std::string::npos) authorityEnd = uri.size();
    std::string shown = uri.substr(0, scheme);
    const std::string authority = uri.substr(scheme, authorityEnd - scheme);
    const std::size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        const std::string userInfo = authority.substr(0, at);
        shown += userInfo.substr(0, userInfo.find(':'));
        shown += authority.substr(at);
    } else {
        shown += authority;
    }
    const std::size_t question = uri.find('?', authorityEnd);
    if (question == std::string::npos) return shown + uri.substr(authorityEnd);
    shown += uri.substr(authorityEnd, question - authorityEnd);
    std::size_t queryEnd = uri.find('#', question);
    if (queryEnd == std::string::npos) queryEnd = uri.size();
    const std::string query = WithoutPassword(uri.substr(question + 1, queryEnd - question - 1));
    if (!query.empty()) shown += "?" + query;
    return shown + uri.substr(queryEnd);
}

std::string WithDatabase(const std::string& uri, const std::string& database) {
    const std::size_t scheme = SchemeLength(uri);
    if (scheme == 0) return std::string();
    const std::size_t slash = uri.find('/', scheme);
    const std::size_t query = uri.find('?', scheme);
    const std::string rest = query == std::string::npos ? "" : uri.substr(query);
    return uri.substr(0, std::min(slash, query)) + "/" + database + rest;
}

}  // namespace tevo::config
