#include "config/sqlite/SqlitePackedBody.h"

#include <cstdint>
#include <string_view>
#include <unordered_set>

namespace tevo::config {

namespace {

void PackLength(std::string& out, std::size_t length) {
    std::uint64_t rest = length;
    while (rest >= 0x80) {
        out += static_cast<char>(static_cast<unsigned char>((rest & 0x7f) | 0x80));
        rest >>= 7;
    }
    out += static_cast<char>(static_cast<unsigned char>(rest));
}

std::size_t LengthSize(std::size_t length) {
    std::size_t bytes = 1;
    for (std::uint64_t rest = length; rest >= 0x80; rest >>= 7) ++bytes;
    return bytes;
}

// Reads one length-prefixed byte string at `at`, moving `at` past it.
bool UnpackBytes(std::string_view body, std::size_t& at, std::string_view& out) {
    std::uint64_t length = 0;
    for (int shift = 0;; shift += 7) {
        if (at >= body.size() || shift > 56) return false;
        const auto byte = static_cast<unsigned char>(body[at++]);
        length |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0) break;
    }
    if (length > body.size() - at) return false;
    out = body.substr(at, static_cast<std::size_t>(length));
    at += static_cast<std::size_t>(length);
    return true;
}

// True when `a` and `b` are the same bytes. Keys of one length mostly differ
// in their last byte (a numbered series), which is looked at before the call
// that compares them whole.
bool SameKey(std::string_view a, std::string_view b) {
    return a.size() == b.size() && (a.empty() || (a.back() == b.back() && a == b));
}

}  // namespace

void PackEntry(std::string& body, const std::string& key, const std::string& value) {
    PackLength(body, key.size());
    body += key;
    PackLength(body, value.size());
    body += value;
}

std::size_t PackedSize(const std::string& key, const std::string& value) {
    return LengthSize(key.size()) + key.size() + LengthSize(value.size()) + value.size();
}

bool UnpackBody(const std::string& body, std::vector<std::pair<std::string, std::string>>& entries) {
    entries.clear();
    std::vector<ConfigEntryView> views;
    if (!UnpackBody(std::string_view(body), views)) return false;
    entries.reserve(views.size());
    for (const auto& [key, value] : views) entries.emplace_back(key, value);
    return true;
}

bool UnpackBody(std::string_view body, std::vector<ConfigEntryView>& entries) {
    entries.clear();
    std::size_t at = 0;
    while (at < body.size()) {
        std::string_view key;
        std::string_view value;
        if (!UnpackBytes(body, at, key) || !UnpackBytes(body, at, value)) {
            entries.clear();
            return false;
        }
        entries.emplace_back(key, value);
    }
    // A body the store wrote holds each key once. Its few keys are compared
    // pairwise; a body with many more (no packing wrote it) through a set.
    bool unique = true;
    if (entries.size() <= 2 * kPackedKeys) {
        for (std::size_t i = 0; i < entries.size() && unique; ++i) {
            for (std::size_t j = 0; j < i && unique; ++j) unique = !SameKey(entries[i].first, entries[j].first);
        }
    } else {
        std::unordered_set<std::string_view> seen;
        for (const auto& entry : entries) unique = unique && seen.insert(entry.first).second;
    }
    if (!unique) entries.clear();
    return unique;
}

}  // namespace tevo::config
