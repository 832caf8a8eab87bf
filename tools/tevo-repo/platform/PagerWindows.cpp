// Windows: output is printed directly, never through a pager.
#include "platform/Pager.h"

#include <memory>
#include <utility>

namespace tevo::tool {

void SetPagerEnabled(bool) {}

std::size_t PagerThreshold() { return 0; }

class PagerProcess::Impl {};

PagerProcess::PagerProcess(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

PagerProcess::~PagerProcess() = default;

std::unique_ptr<PagerProcess> PagerProcess::Start() { return nullptr; }

bool PagerProcess::Write(std::string_view) { return false; }

bool PagerProcess::Finish() { return true; }

}  // namespace tevo::tool
