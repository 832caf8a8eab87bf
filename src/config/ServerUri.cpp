#include "config/ServerUri.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <vector>

namespace {

constexpr std::size_t npos = std::string::npos;

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    std::size_t i = 0;
    for (; prefix[i] != '\0'; ++i) {
        if (i >= text.size()) return false;
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

// The length of the scheme with its "://"; 0 for a path that is no server's.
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

// `text` with its %XX escapes decoded, as the client library reads the
// parts of a URI; a '%' without two hex digits stays.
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

// What a redaction took out: each password as it was typed.
using Secrets = std::vector<std::string>;

void Keep(Secrets* secrets, const std::string& secret) {
    if (secrets && !secret.empty()) secrets->push_back(secret);
}

// `query` (without its '?') without its "password" parameters.
std::string WithoutPasswordParameters(const std::string& query, Secrets* secrets) {
    std::string kept;
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == npos) end = query.size();
        const std::string parameter = query.substr(start, end - start);
        const std::size_t equals = parameter.find('=');
        if (PercentDecoded(parameter.substr(0, equals)) == "password") {
            if (equals != npos) Keep(secrets, parameter.substr(equals + 1));
        } else if (!parameter.empty()) {
            if (!kept.empty()) kept += '&';
            kept += parameter;
        }
        start = end + 1;
    }
    return kept;
}

// The part of a URI after its scheme, without the password parameters of
// its query. The client library ends the user part at the first '@' when
// no '/' comes before it, and the query begins at the first '?' after that.
std::string WithoutQueryPasswords(const std::string& rest, Secrets* secrets) {
    const std::size_t firstAt = rest.find('@');
    const bool userPart = firstAt != npos && rest.find('/') > firstAt;
    const std::size_t question = rest.find('?', userPart ? firstAt : 0);
    if (question == npos) return rest;
    const std::string query = WithoutPasswordParameters(rest.substr(question + 1), secrets);
    return rest.substr(0, question) + (query.empty() ? "" : "?" + query);
}

// `rest` (after the scheme) without the password of its user part. The user
// name ends at the first ':'; the password after it is taken to run to the
// last '@', so that one typed with '@', '/', '?' or '#' unencoded goes
// whole. The client library may read less of it as the password (up to the
// first '@'); what it reads is inside this.
std::string WithoutUserPassword(const std::string& rest, Secrets* secrets) {
    const std::size_t at = rest.rfind('@');
    if (at == npos) return rest;
    const std::size_t colon = rest.find(':');
    if (colon == npos || colon > at) return rest;
    const std::string password = rest.substr(colon + 1, at - colon - 1);
    Keep(secrets, password);
    // The client library may read pieces of it as a host, a port or a
    // database and quote them in its messages.
    for (std::size_t start = 0; start < password.size();) {
        std::size_t end = password.find_first_of("/?#@:,", start);
        if (end == npos) end = password.size();
        if (end - start < password.size()) Keep(secrets, password.substr(start, end - start));
        start = end + 1;
    }
    // The client library's own reading, up to the first '@'.
    const std::size_t firstAt = rest.find('@', colon);
    if (firstAt < at) Keep(secrets, rest.substr(colon + 1, firstAt - colon - 1));
    return rest.substr(0, colon) + rest.substr(at);
}

std::string RedactedServerUri(const std::string& uri, std::size_t scheme, Secrets* secrets) {
    const std::string rest = WithoutQueryPasswords(uri.substr(scheme), secrets);
    return uri.substr(0, scheme) + WithoutUserPassword(rest, secrets);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A key=value connection string ("host=h password='x y'") without its
// password keywords, each with its value and the blanks after it. Text that
// is no connection string (a word without '=', a quote left open) stays as
// it is, unless a password keyword came before the fault: then everything
// from it on goes.
std::string RedactedConnectionString(const std::string& text, Secrets* secrets) {
    std::string shown;
    std::size_t i = 0;
    bool password = false;
    while (i < text.size()) {
        const std::size_t blanksStart = i;
        while (i < text.size() && IsBlank(text[i])) ++i;
        if (i == text.size()) {
            shown += text.substr(blanksStart);
            break;
        }
        const std::size_t keywordStart = i;
        while (i < text.size() && !IsBlank(text[i]) && text[i] != '=') ++i;
        const std::string keyword = text.substr(keywordStart, i - keywordStart);
        while (i < text.size() && IsBlank(text[i])) ++i;
        if (i == text.size() || text[i] != '=' || keyword.empty()) return password ? shown : text;
        ++i;
        while (i < text.size() && IsBlank(text[i])) ++i;
        std::string value;
        bool closed = true;
        if (i < text.size() && text[i] == '\'') {
            closed = false;
            for (++i; i < text.size(); ++i) {
                if (text[i] == '\\' && i + 1 < text.size()) {
                    value += text[++i];
                } else if (text[i] == '\'') {
                    closed = true;
                    ++i;
                    break;
                } else {
                    value += text[i];
                }
            }
        } else {
            for (; i < text.size() && !IsBlank(text[i]); ++i) {
                if (text[i] == '\\' && i + 1 < text.size()) ++i;
                value += text[i];
            }
        }
        if (keyword == "password") {
            password = true;
            Keep(secrets, value);
            Keep(secrets, text.substr(keywordStart, i - keywordStart));
            if (!closed) return shown;
            continue;
        }
        if (!closed) return password ? shown : text;
        // The blanks before a pair separate it from the one before; none
        // lead when all before it went.
        const std::size_t from = shown.empty() && password ? keywordStart : blanksStart;
        shown += text.substr(from, i - from);
    }
    return shown;
}

std::string Redacted(const std::string& path, Secrets* secrets) {
    if (const std::size_t scheme = SchemeLength(path)) return RedactedServerUri(path, scheme, secrets);
    return RedactedConnectionString(path, secrets);
}

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
    if (what.empty()) return;
    for (std::size_t at = text.find(what); at != npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

}  // namespace

bool ConfigIsServerUri(const std::string& path) { return SchemeLength(path) != 0; }

std::string ConfigRedactedUri(const std::string& path) { return Redacted(path, nullptr); }

namespace tevo::config {

std::string WithDatabase(const std::string& uri, const std::string& database) {
    const std::size_t scheme = SchemeLength(uri);
    if (scheme == 0) return std::string();
    const std::size_t slash = uri.find('/', scheme);
    const std::size_t query = uri.find('?', scheme);
    const std::string rest = query == npos ? "" : uri.substr(query);
    return uri.substr(0, std::min(slash, query)) + "/" + database + rest;
}

std::string WithoutPasswords(const std::string& message, const std::string& connection) {
    Secrets secrets;
    const std::string shown = Redacted(connection, &secrets);
    std::string clean = message;
    if (shown != connection) ReplaceAll(clean, connection, shown);
    // Longest first, so that a password that holds a shorter one goes whole.
    std::vector<std::string> hidden;
    for (const std::string& secret : secrets) {
        hidden.push_back(secret);
        hidden.push_back(PercentDecoded(secret));
    }
    std::sort(hidden.begin(), hidden.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& secret : hidden) ReplaceAll(clean, secret, "***");
    return clean;
}

}  // namespace tevo::config
