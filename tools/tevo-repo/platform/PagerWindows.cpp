// Windows: output is printed directly, never through a pager.
#include "platform/Pager.h"

namespace tevo::tool {

void SetPagerEnabled(bool) {}

bool ShowInPager(const std::string&) { return false; }

}  // namespace tevo::tool
