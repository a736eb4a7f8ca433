// A list of wildcard patterns from a ";"-separated text: the hosts that are
// reached without the proxy.
#ifndef DULP_PATTERNS_CPATTERNLIST_H
#define DULP_PATTERNS_CPATTERNLIST_H

#include <cstdint>
#include <string>
#include <vector>

class CPatternList {
 public:
  explicit CPatternList(const char* text);
  ~CPatternList() = default;
  CPatternList(const CPatternList&) = delete;
  CPatternList& operator=(const CPatternList&) = delete;

  // Replaces the patterns by those of a ";"-separated text.
  void SetText(const char* text);
  // Appends the pattern of length characters at text, leading blanks and ";"
  // removed; a piece with nothing else adds nothing.
  void AddPattern(const char* text, int32_t length);
  // Removes every pattern.
  void Clear();
  // 1 when some pattern matches the text, or when the list is empty.
  int32_t MatchAny(const char* text, int32_t caseSensitive) const;

  int32_t Count() const { return static_cast<int32_t>(patterns_.size()); }
  const char* Pattern(int32_t i) const { return patterns_[static_cast<size_t>(i)].c_str(); }

 private:
  std::vector<std::string> patterns_;
};

#endif  // DULP_PATTERNS_CPATTERNLIST_H
