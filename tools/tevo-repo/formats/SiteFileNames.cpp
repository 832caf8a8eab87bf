/*
 * Turns codes into page file names and spreads those names over folders. CodePageNames escapes
 * each code with EscapedCodeName, then uses a set that lasts for one call to tell apart names
 * differing only in case. CodePageFolder works from the escaped name alone. The case helpers
 * handle ASCII letters only, so the locale has no influence on a name.
 */
#include "formats/SiteFileNames.h"

#include <array>
#include <cstdint>
#include <unordered_set>

#include "text/Fnv1aHash.h"

namespace tevo::tool {

namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";

// The names Windows keeps for devices, whatever follows them after a dot.
constexpr std::array<const char*, 22> kDeviceNames = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4",
                                                      "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3",
                                                      "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

bool IsKept(unsigned char c) {
    // '_' is not kept because it marks an escape: "x/" becomes "x_2F" while "x_2F" becomes
    // "x_5F2F", so the two stay apart.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string AsciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool IsDeviceName(std::string_view code) {
    // Without a dot, find gives npos and the whole code is the stem. "con.txt" has the stem "con"
    // and matches; "console" differs in length and does not.
    const std::string_view stem = code.substr(0, code.find('.'));
    for (const char* device : kDeviceNames) {
        const std::string_view name(device);
        if (stem.size() != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i) same = AsciiUpper(stem[i]) == name[i];
        if (same) return true;
    }
    return false;
}

void AppendEscape(std::string& out, unsigned char byte) {
    out.push_back('_');
    out.push_back(kUpperHex[byte >> 4]);
    out.push_back(kUpperHex[byte & 0x0F]);
}

std::string Hex64(std::uint64_t value) {
    std::string text(16, '0');
    for (std::size_t i = 16; i-- > 0; value >>= 4) text[i] = kUpperHex[value & 0x0F];
    return text;
}

}  // namespace

std::string EscapedCodeName(std::string_view code) {
    if (code.empty()) return "_";
    const bool device = IsDeviceName(code);
    std::string name;
    bool cut = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const auto byte = static_cast<unsigned char>(code[i]);
        const bool escape = !IsKept(byte) || (i == 0 && (byte == '.' || device));
        // An escape goes in whole or not at all: after 118 bytes it would make 121, so the name is
        // cut at 118.
        if (name.size() + (escape ? 3 : 1) > kMaxEscapedName) {
            cut = true;
            break;
        }
        if (escape)
            AppendEscape(name, byte);
        else
            name.push_back(static_cast<char>(byte));
    }
    // The hash covers the whole code, so long codes with the same beginning still get different
    // names unless their hashes collide. The result has at most 120 + 1 + 16 = 137 bytes.
    if (cut) name += "~" + Hex64(Fnv1a64(code));
    return name;
}

std::string CodePageFolder(std::string_view escapedName) {
    // FNV-1a mixes a name's last bytes into its top bits poorly ("A-1" and
    // "A-2" share them): the folder is all eight bytes folded into one.
    std::uint64_t hash = Fnv1a64(AsciiLower(std::string(escapedName)));
    // Each step folds the upper half of what counts into the lower: 64 bits to 32, then 16, then
    // 8. Only the lowest byte is used.
    hash ^= hash >> 32;
    hash ^= hash >> 16;
    hash ^= hash >> 8;
    return {kUpperHex[(hash >> 4) & 0x0F], kUpperHex[hash & 0x0F]};
}

std::vector<std::string> CodePageNames(const std::vector<std::string>& codes) {
    std::vector<std::string> names;
    names.reserve(codes.size());
    std::unordered_set<std::string> taken;  // the names given so far, in lower case
    for (const std::string& code : codes) {
        const std::string base = EscapedCodeName(code);
        std::string name = base;
        // The insert both tests a name and reserves it. "err", "ERR", "Err" give "err.html",
        // "ERR~2.html", "Err~3.html".
        for (unsigned suffix = 2; !taken.insert(AsciiLower(name)).second; ++suffix)
            name = base + "~" + std::to_string(suffix);
        names.push_back(name + ".html");
    }
    return names;
}

}  // namespace tevo::tool
