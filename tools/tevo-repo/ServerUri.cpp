#include "ServerUri.h"

#include <cctype>
#include <string>

namespace tevo::tool {

namespace {

constexpr std::string_view kSchemes[] = {"postgresql://", "postgres://"};

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// `text` with its %HH escapes decoded; a '%' without two hex digits stays.
std::string PercentDecoded(std::string_view text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                decoded += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        decoded += text[i];
    }
    return decoded;
}

// True when the query parameter `parameter` ("name=value" or "name") is the
// password.
bool IsPasswordParameter(std::string_view parameter) {
    const std::string name = PercentDecoded(parameter.substr(0, parameter.find('=')));
    return name == "password";
}

// `query` (after the '?') without its password parameters.
std::string WithoutPassword(std::string_view query) {
    std::string kept;
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string_view::npos) end = query.size();
        const std::string_view parameter = query.substr(start, end - start);
        if (!parameter.empty() && !IsPasswordParameter(parameter)) {
            if (!kept.empty()) kept += '&';
            kept += parameter;
        }
        start = end + 1;
    }
    return kept;
}

}  // namespace

bool IsServerUri(std::string_view path) {
    // The scheme in any case, as the store takes it.
    for (std::string_view scheme : kSchemes) {
        if (path.size() < scheme.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < scheme.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(path[i])) == scheme[i];
        if (same) return true;
    }
    return false;
}

std::string RedactedUri(std::string_view path) {
    if (!IsServerUri(path)) return std::string(path);
    const std::size_t restStart = path.find("://") + 3;
    std::string redacted(path.substr(0, restStart));
    std::string_view rest = path.substr(restStart);
    std::string_view query;
    const std::size_t question = rest.find('?');
    const bool hasQuery = question != std::string_view::npos;
    if (hasQuery) {
        query = rest.substr(question + 1);
        rest = rest.substr(0, question);
    }
    const std::size_t at = rest.rfind('@');
    if (at != std::string_view::npos) {
        const std::string_view user = rest.substr(0, at);
        redacted += user.substr(0, user.find(':'));
        redacted += rest.substr(at);  // '@' and the host on
    } else {
        redacted += rest;
    }
    if (hasQuery) {
        const std::string kept = WithoutPassword(query);
        if (!kept.empty()) redacted += "?" + kept;
    }
    return redacted;
}

}  // namespace tevo::tool
