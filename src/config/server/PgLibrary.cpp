#include "config/server/PgLibrary.h"

#include <dlfcn.h>

#include <utility>

#ifndef TEVO_LIBPQ_SONAME
#define TEVO_LIBPQ_SONAME "libpq.so.5"
#endif

namespace tevo::config {

namespace {

constexpr const char* kCannotLoad = "the server engine needs libpq and could not load it: ";

// The loader's last words, or `fallback` when it has none.
std::string LoaderText(const std::string& fallback) {
    const char* text = dlerror();
    return text ? text : fallback;
}

// Looks `name` up in `handle` as `function`. dlsym's object pointer taken as
// the function's pointer: what POSIX promises for it. False, with `failure`
// saying why, when the library has no such function.
template <typename Function>
bool Resolve(void* handle, const char* soname, const char* name, Function& function, std::string& failure) {
    dlerror();
    function = reinterpret_cast<Function>(dlsym(handle, name));
    if (function != nullptr) return true;
    failure = kCannotLoad + LoaderText(std::string(soname) + ": no function " + name);
    return false;
}

}  // namespace

void PgLibrary::HandleCloser::operator()(void* handle) const { dlclose(handle); }

PgLibrary::PgLibrary(const char* soname) {
    // Every function now rather than at its first call, so that a libpq
    // without one of them fails here; its symbols stay its own.
    std::unique_ptr<void, HandleCloser> handle(dlopen(soname, RTLD_NOW | RTLD_LOCAL));
    if (!handle) {
        m_failure = kCannotLoad + LoaderText(soname);
        return;
    }
    PgFunctions functions;
    bool complete = true;
#define TEVO_PG_RESOLVE(name) complete = complete && Resolve(handle.get(), soname, #name, functions.name, m_failure);
    TEVO_PG_FUNCTIONS(TEVO_PG_RESOLVE)
#undef TEVO_PG_RESOLVE
    if (!complete) return;
    m_functions = functions;
    m_handle = std::move(handle);
}

const PgLibrary& Libpq() {
    // Made once, at the first call (a function-local static is made under a
    // lock); deliberately never destroyed: a static store of the host may be
    // destroyed after this library's statics and still close a connection.
    static const PgLibrary* const library = std::make_unique<PgLibrary>(TEVO_LIBPQ_SONAME).release();
    return *library;
}

}  // namespace tevo::config
