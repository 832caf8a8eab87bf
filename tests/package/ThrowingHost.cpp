// A host hands the repository a store of its own that throws. The exception
// leaves the store in the host, passes through the repository library and
// must arrive, whole, at the host's handler. Exits 0 when it does. The
// argument names the repository file (default throwing-host.db).
#include <TEVORepository.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

class StoreFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Every read of this store throws.
class ThrowingStore : public CCryptConfigFile {
public:
    long ReadString(std::string section, std::string, std::string, std::string&) override {
        throw StoreFailure("the host's store cannot read " + section);
    }
    int ReadInteger(std::string section, std::string, int) override {
        throw StoreFailure("the host's store cannot read " + section);
    }
    bool SectionExists(std::string section) override {
        throw StoreFailure("the host's store cannot look for " + section);
    }
    bool ValueExists(std::string section, std::string) override {
        throw StoreFailure("the host's store cannot look in " + section);
    }
};

}  // namespace

int main(int argc, char** argv) {
    CTEVORepository repository(std::make_unique<ThrowingStore>());
    repository.Initialize(argc > 1 ? argv[1] : "throwing-host.db");
    int caught = 0;
    try {
        _TEVOREPOSITORY_INFO found;
        repository.GetRepositoryofErrorCode("E-1", found);
    } catch (const StoreFailure& failure) {
        std::printf("caught: %s\n", failure.what());
        ++caught;
    }
    try {
        repository.FunctionUseAdd("F-1");
    } catch (const StoreFailure& failure) {
        std::printf("caught: %s\n", failure.what());
        ++caught;
    }
    // The repository object is still usable after the exceptions: its
    // copies and its destruction must not be disturbed by them.
    CTEVORepository copy(repository);
    if (caught != 2) {
        std::printf("expected 2 exceptions, caught %d\n", caught);
        return 1;
    }
    return 0;
}
