/*
 * Lists the distinct sections a deferred read takes from memory, until one flag stands for the
 * rest.
 */
#include "config/sqlite/SqliteTransactionState.h"

#include <algorithm>

namespace tevo::config {

void TransactionState::NoteServed(const std::string& name, bool everythingHeld) {
    if (!deferred || servedUnlisted) return;
    if (std::find(served.begin(), served.end(), name) != served.end()) return;
    // With eight names listed, a ninth new one sets the flag.
    if (everythingHeld || served.size() >= kServedListed) {
        servedUnlisted = true;
    } else {
        served.push_back(name);
    }
}

}  // namespace tevo::config
