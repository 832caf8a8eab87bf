// SiteFileNames.h - the file names of the HTML export's code pages.
//
// A code's page is codes/<folder>/<name>.html, where <folder> is
// CodePageFolder(<name>) and <name> is the code with every
// byte outside [A-Za-z0-9.-] written as '_' and two uppercase hex digits
// ("a/b" -> "a_2Fb", "x_y" -> "x_5Fy"). Besides:
//   - a leading '.' is escaped too ("." -> "_2E", ".hidden" -> "_2Ehidden"),
//     so that no name is hidden or means a folder;
//   - the empty code is "_" (every other '_' is followed by two hex digits);
//   - a name whose part before the first '.' is a device name of Windows
//     (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, any case) has its first
//     letter escaped ("CON" -> "_43ON");
//   - a name longer than kMaxEscapedName bytes is cut there (never inside an
//     escape) and gets '~' and the 16 hex digits of a 64-bit FNV-1a hash of
//     the whole code;
//   - names that are equal but for the case of letters (which a file system
//     that ignores case would take for one) are told apart: the first in
//     the listing keeps its name, each later one gets "~2", "~3", ... (the
//     smallest number that is free).
// A name is thus made of [A-Za-z0-9._~-] only: it never leaves its folder,
// and it stands in a link as it is (no character of it needs
// percent-encoding).
#ifndef TEVO_TOOL_FORMATS_SITEFILENAMES_H
#define TEVO_TOOL_FORMATS_SITEFILENAMES_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tevo::tool {

// The longest escaped code kept whole; with a hash, a "~N" suffix and
// ".html" a name stays far below the 255 bytes file systems allow, and
// leaves room for the folder on Windows, whose paths are short.
inline constexpr std::size_t kMaxEscapedName = 120;

// The escaped form of `code` (the rules above, without the case suffix and
// without ".html").
std::string EscapedCodeName(std::string_view code);

// The folder of codes/ that holds the page whose escaped name (without case
// suffix and ".html") is `escapedName`: two uppercase hex digits, the
// 64-bit FNV-1a hash of the name in ASCII lower case folded to a byte. Pages
// spread evenly over the 256 folders (about 4,000 pages each at a million
// records), so that no folder grows with the knowledge base as a whole
// (a file system that looks a new name up by scanning its folder, as Wine
// does, would otherwise take time that grows with the square of the
// records); names that differ only in case share a folder, where their
// case suffixes tell them apart. A code's folder depends on its code alone.
std::string CodePageFolder(std::string_view escapedName);

// The page names ("<name>.html") of `codes`, in their order; distinct even
// when compared without regard to case.
std::vector<std::string> CodePageNames(const std::vector<std::string>& codes);

}  // namespace tevo::tool

#endif
