// SnowballEnglish.h - libstemmer's "english" stemmer, the reference that
// the English stemmers of the tool and of the web site are checked against
// (POSIX builds only: the Windows build has no libstemmer).
#ifndef TEVO_TESTS_TOOL_SNOWBALLENGLISH_H
#define TEVO_TESTS_TOOL_SNOWBALLENGLISH_H

#include <memory>
#include <string>
#include <string_view>

struct sb_stemmer;

namespace tevo::test {

class SnowballEnglish {
public:
    // Throws std::runtime_error when libstemmer has no "english" stemmer.
    SnowballEnglish();

    // The stem of `word` (UTF-8) by libstemmer's "english" with UTF-8 text.
    std::string Stem(std::string_view word);

private:
    struct Closer {
        void operator()(sb_stemmer* stemmer) const;
    };
    std::unique_ptr<sb_stemmer, Closer> m_stemmer;
};

}  // namespace tevo::test

#endif
