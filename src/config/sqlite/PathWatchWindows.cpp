#include <string>

#include "config/sqlite/PathWatch.h"

namespace tevo::config {

// SQLite's Windows layer opens a database file sharing reads and writes but
// not deletion, so while the store has it open no other handle may rename,
// replace or delete it (tests/store/PathCheckTest.cpp tries): which file is at
// the path cannot change, and there is nothing to watch.
struct PathWatch::State {};

PathWatch::PathWatch() = default;
PathWatch::~PathWatch() = default;

bool PathWatch::Watch(const std::string&) {
    Stop();
    if (PathCheckForced()) return false;
    m_state = std::make_unique<State>();
    return true;
}

void PathWatch::Stop() { m_state.reset(); }

bool PathWatch::Watching() const { return m_state != nullptr; }

bool PathWatch::Quiet() { return m_state != nullptr; }

}  // namespace tevo::config
