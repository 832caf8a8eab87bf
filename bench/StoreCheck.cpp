// bench_store_check: makes sure the two comparison stores behave as ours does,
// so that the benchmarks compare like with like.
//
// Runs one seeded random sequence of store calls (writes, reads, listings,
// removals, nested transactions that commit or roll back) on our store, the
// floor and the peer, each on a fresh file in a temporary folder, and compares
// every result code and every value read, then the whole content. Also checks
// the calls on an unbound store, with an empty path and with a key. Names and
// values stay within what the INI form holds. Exits 0 when all agree, else 1
// with the first difference. TEVO_STORE_CHECK_SEED=N runs another sequence;
// TEVO_STORE_CHECK_TRACE=1 prints every step of the three stores.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "Fixtures.h"
#include "IniStore.h"
#include "MemoryStore.h"
#include "Random.h"

namespace {

using tevo::bench::StoreKind;

using tevo::bench::Random;

// Everything a store holds, in its order, as text.
std::string Dump(CCryptConfigFile& store) {
    std::ostringstream out;
    std::vector<std::string> sections;
    out << "sections:" << store.ReadSections(sections) << "\n";
    for (const std::string& section : sections) {
        std::vector<std::string> keys;
        std::vector<std::string> values;
        out << "[" << section << "] " << store.ReadSection(section, keys) << " "
            << store.ReadSectionValues(section, values) << "\n";
        for (const std::string& key : keys) {
            std::string value;
            out << "  " << key << "=" << store.ReadString(section, key, "?", value) << ":" << value << "\n";
        }
        for (const std::string& text : values) out << "  > " << text << "\n";
    }
    return out.str();
}

// The open transaction as the sequence sees it.
struct Scope {
    int depth = 0;
    bool readOnly = false;  // the outermost scope was opened for reading
};

// One random call on the store, described with its results. Inside a read
// transaction it makes reads only, as the repository does.
std::string Step(CCryptConfigFile& store, Random& random, std::uint64_t choice, Scope& scope) {
    static const char* kSections[] = {"S1", "S2", "S3", "REPOSITORY", "alpha.b", "S-6"};
    static const char* kKeys[] = {"TITLE", "K1", "K2", "RESOLVE1", "x y"};
    static const char* kValues[] = {"", "0", "12", "1 2", "-3", "+4", "2147483648", "abc", "a=b", "text with words"};
    const std::string section = kSections[random.Below(std::size(kSections))];
    const std::string key = kKeys[random.Below(std::size(kKeys))];
    const std::string value = kValues[random.Below(std::size(kValues))];
    std::ostringstream out;
    out << "[" << section << "/" << key << "/" << value << "] ";
    const std::uint64_t writes[] = {0, 1, 2, 3, 6, 7, 8};
    if (scope.depth > 0 && scope.readOnly &&
        std::find(std::begin(writes), std::end(writes), choice % 16) != std::end(writes))
        choice = 4;  // a read instead
    switch (choice % 16) {
    case 0:
    case 1:
    case 2: out << "write " << store.WriteString(section, key, value); break;
    case 3: {
        const int number = static_cast<int>(random.Below(2000)) - 1000;
        out << "writeint(" << number << ") " << store.WriteInteger(section, key, number);
        break;
    }
    case 4: {
        std::string read;
        const long rc = store.ReadString(section, key, "default", read);
        out << "read " << rc << " " << read;
        break;
    }
    case 5: out << "readint " << store.ReadInteger(section, key, -99); break;
    case 6: out << "erase " << store.EraseSection(section); break;
    case 7:
    case 8: out << "delete " << store.DeleteKey(section, key); break;
    case 9: out << "exists " << store.ValueExists(section, key) << store.SectionExists(section); break;
    case 10: {
        std::vector<std::string> keys{"kept"};
        const long rc = store.ReadSection(section, keys);
        out << "keys " << rc;
        for (const auto& k : keys) out << " " << k;
        break;
    }
    case 11: {
        std::vector<std::string> values;
        const long rc = store.ReadSectionValues(section, values);
        out << "values " << rc;
        for (const auto& v : values) out << " " << v;
        break;
    }
    case 12: {
        std::vector<std::string> sections;
        const long rc = store.ReadSections(sections);
        out << "sections " << rc;
        for (const auto& s : sections) out << " " << s;
        break;
    }
    case 13:
        if (scope.depth < 3) {
            const bool write = random.Below(4) != 0;
            out << "begin" << (write ? "(write) " : "(read) ") << store.BeginTransaction(write);
            if (scope.depth++ == 0) scope.readOnly = !write;
        }
        break;
    case 14:
    case 15:
        if (scope.depth > 0) {
            const bool commit = random.Below(3) != 0;
            out << "end" << (commit ? "(commit) " : "(rollback) ") << store.EndTransaction(commit);
            --scope.depth;
        } else {
            out << "update " << store.UpdateFile();
        }
        break;
    }
    return out.str();
}

bool Agree(const std::vector<std::string>& results, const std::string& what) {
    for (std::size_t i = 1; i < results.size(); ++i) {
        if (results[i] != results[0]) {
            std::fprintf(stderr, "bench_store_check: %s differs\n  ours:  %s\n  %s: %s\n", what.c_str(),
                         results[0].c_str(), i == 1 ? "floor" : "peer", results[i].c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int main() {
    namespace fs = std::filesystem;
    const StoreKind kinds[] = {StoreKind::kOurs, StoreKind::kFloor, StoreKind::kPeer};
    std::error_code ec;
    const fs::path folder = fs::temp_directory_path() / ("tevo-store-check-" + std::to_string(::getpid()));
    fs::create_directories(folder, ec);
    bool ok = true;

    // Unbound, unnamed and keyed stores.
    {
        std::vector<std::unique_ptr<CCryptConfigFile>> stores;
        for (StoreKind kind : kinds) stores.push_back(tevo::bench::MakeStore(kind));
        auto each = [&](auto call) {
            std::vector<std::string> results;
            for (auto& store : stores) results.push_back(call(*store));
            return results;
        };
        auto probe = [](CCryptConfigFile& store) {
            std::string value;
            std::ostringstream out;
            out << store.ReadString("S", "K", "d", value) << value << store.WriteString("S", "K", "v")
                << store.ReadInteger("S", "K", 5) << store.SectionExists("S") << store.UpdateFile()
                << store.BeginTransaction(true) << store.WriteString("S", "K", "v") << store.EndTransaction(true);
            return out.str();
        };
        ok = ok && Agree(each(probe), "an unbound store");
        ok = ok && Agree(each([&](CCryptConfigFile& s) {
                             s.Initialize("");
                             return probe(s);
                         }),
                         "the empty path");
        // Ours encrypts under a key and answers as without one; the
        // comparison stores have no encryption and run without the key.
        int n = 0;
        ok = ok && Agree(each([&](CCryptConfigFile& s) {
                             const std::string path = (folder / ("keyed" + std::to_string(n))).string();
                             if (n++ == 0) {
                                 s.Initialize(path, "secret");
                             } else {
                                 s.Initialize(path);
                             }
                             return probe(s);
                         }),
                         "a store with a key");
    }

    // The random sequence; TEVO_STORE_CHECK_SEED picks another one.
    const char* seedText = std::getenv("TEVO_STORE_CHECK_SEED");
    const std::uint64_t seed = seedText ? std::strtoull(seedText, nullptr, 10) : 77;
    std::vector<std::unique_ptr<CCryptConfigFile>> stores;
    int index = 0;
    for (StoreKind kind : kinds) {
        stores.push_back(tevo::bench::MakeStore(kind));
        stores.back()->Initialize((folder / ("store" + std::to_string(index++))).string());
    }
    std::vector<Random> randoms(stores.size(), Random(seed * 31 + 20240101));
    std::vector<Scope> scopes(stores.size());
    Random chooser(seed);
    const bool trace = std::getenv("TEVO_STORE_CHECK_TRACE") != nullptr;
    for (int step = 0; ok && step < 20000; ++step) {
        const std::uint64_t choice = chooser.Next();
        std::vector<std::string> results;
        for (std::size_t i = 0; i < stores.size(); ++i)
            results.push_back(Step(*stores[i], randoms[i], choice, scopes[i]));
        if (trace)
            std::fprintf(stderr, "%d: %s | %s | %s\n", step, results[0].c_str(), results[1].c_str(),
                         results[2].c_str());
        ok = Agree(results, "step " + std::to_string(step));
        if (ok && step % 500 == 499) {
            std::vector<std::string> dumps;
            for (auto& store : stores) dumps.push_back(Dump(*store));
            ok = Agree(dumps, "the content after step " + std::to_string(step));
        }
    }
    for (std::size_t i = 0; i < stores.size(); ++i)
        while (scopes[i].depth-- > 0) stores[i]->EndTransaction(true);

    // What was committed is what a new store on the same file reads.
    if (ok) {
        std::vector<std::string> reopened;
        for (std::size_t i = 0; i < stores.size(); ++i) {
            auto again = tevo::bench::MakeStore(kinds[i]);
            again->Initialize((folder / ("store" + std::to_string(i))).string());
            reopened.push_back(Dump(*again) + "|" + Dump(*stores[i]));
        }
        ok = Agree(reopened, "the content read again");
    }
    stores.clear();
    tevo::bench::MemoryStore::DiscardImage((folder / "store1").string());
    fs::remove_all(folder, ec);
    std::printf("bench_store_check: the three stores %s\n", ok ? "agree" : "DISAGREE");
    return ok ? 0 : 1;
}
