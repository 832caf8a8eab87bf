#include <TEVORepository.h>
#include <cstdio>
int main(int argc, char** argv) {
    CTEVORepository repository;
    repository.Initialize(argc > 1 ? argv[1] : "host.db");
    _TEVOREPOSITORY_INFO record{TEVO_ERROR_HARDWARE, "DEMO-1", "Fan stalled", "Demo unit", "", 1, {"Clean the fan."}};
    _TEVOREPOSITORY_INFO found;
    if (repository.AddRepository(record) != 0 || repository.GetRepositoryofErrorCode("DEMO-1", found) != 0) return 1;
    std::printf("%s: %s on %s, %zu step(s)\n", found.strErrorCode.c_str(), found.strTitle.c_str(), found.strModelName.c_str(), found.vecResolve.size());
    return found.strTitle == record.strTitle ? 0 : 1;
}
