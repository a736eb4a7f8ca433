// Names for the cases of parameterised tests, so that a test's name is the
// same in every build (plain, sanitizers) and `ctest -R NAME` finds it
// again: the case's place in its table, then the letters and digits of a
// text that tells the case, e.g. "03_If_x_Then" for "If x Then ...".
#ifndef DULP_TESTS_CASENAME_H
#define DULP_TESTS_CASENAME_H

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <string>

namespace casename {

// Letters and digits of `text` beyond this many are left out of a name.
constexpr size_t kMaxTextLength = 40;

// "NN_words": index with two digits at least, then the letters and digits
// of text, every run of other bytes one "_". Unique, since the index is.
inline std::string FromText(size_t index, const std::string& text) {
  char number[24];
  std::snprintf(number, sizeof number, "%02zu", index);
  std::string name = number;
  std::string words;
  bool gap = true;
  for (unsigned char c : text) {
    if (words.size() >= kMaxTextLength) break;
    if (c < 0x80 && std::isalnum(c)) {
      if (gap && !words.empty()) words += '_';
      words += static_cast<char>(c);
      gap = false;
    } else {
      gap = true;
    }
  }
  return words.empty() ? name : name + "_" + words;
}

// A name generator for INSTANTIATE_TEST_SUITE_P whose case type has a text
// that tells it: casename::Of(&Case::field).
template <typename Case, typename Field>
auto Of(Field Case::*field) {
  return [field](const auto& info) { return FromText(info.index, std::string(info.param.*field)); };
}

}  // namespace casename

#endif  // DULP_TESTS_CASENAME_H
