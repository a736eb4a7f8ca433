// The VBScript lexer; see VbsLexer.h.
#include "scriptengines/vbscript/VbsLexer.h"

#include <algorithm>
#include <cmath>

namespace {

// IsAlpha accepts ASCII letters only, so a letter outside ASCII falls through every branch of Run
// to Symbol and fails as an invalid character.
constexpr int32_t kErrInvalidCharacter = 1032;
constexpr int32_t kErrUnterminatedString = 1033;

bool IsAlpha(char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char16_t c) { return c >= '0' && c <= '9'; }
bool IsBlank(char16_t c) { return c == ' ' || c == '\t' || c == 0x0B || c == 0x0C || c == 0xA0; }
bool IsLineEnd(char16_t c) { return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029; }

// Folds only 'A' to 'Z'. The narrowing cast loses nothing for the ASCII units that Word passes in.
char LowerAscii(char16_t c) {
  return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

// The reserved words, in the order of their token kinds from kAnd on.
constexpr std::string_view kReservedWords[] = {
    "and", "byref", "byval", "call", "case", "class", "const", "dim", "do", "each", "else",
    "elseif", "empty", "end", "eqv", "exit", "false", "for", "function", "goto", "if", "imp",
    "in", "is", "let", "loop", "mod", "new", "next", "not", "nothing", "null", "on", "option",
    "or", "private", "public", "redim", "select", "set", "sub", "then", "to", "true", "until",
    "wend", "while", "with", "xor"};
constexpr size_t kReservedCount = sizeof kReservedWords / sizeof kReservedWords[0];
// Ties the table to the enum. WordKind turns a table index into a kind by adding it to kAnd, so a
// word missing or added on one side would shift every kind after it.
static_assert(kReservedCount == static_cast<size_t>(VbsTokenKind::kXor) -
                                    static_cast<size_t>(VbsTokenKind::kAnd) + 1);

// Checked at compile time because std::lower_bound in WordKind finds a word only in a strictly
// ascending table; a duplicate word also fails this check.
constexpr bool InOrder() {
  for (size_t i = 1; i < kReservedCount; i++)
    if (!(kReservedWords[i - 1] < kReservedWords[i])) return false;
  return true;
}
static_assert(InOrder(), "reserved words are searched by halves");

// The kind of a lower-case word: its reserved word's, or kName.
VbsTokenKind WordKind(std::string_view key) {
  const std::string_view* end = kReservedWords + kReservedCount;
  const std::string_view* at = std::lower_bound(kReservedWords, end, key);
  // lower_bound gives the first entry not less than key, and only an exact match is a reserved
  // word. Example: "dim" lands on index 7, giving kAnd + 7, which is kDim; "dimx" lands on "do"
  // and stays kName.
  if (at == end || *at != key) return VbsTokenKind::kName;
  return static_cast<VbsTokenKind>(static_cast<int32_t>(VbsTokenKind::kAnd) +
                                   static_cast<int32_t>(at - kReservedWords));
}

// Operators and punctuation: the two-character ones first.
struct SymbolSpelling {
  char first;
  char second;  // 0 for one character
  VbsTokenKind kind;
};
// Symbol takes the first entry that matches, so each two-character spelling must come before its
// first character alone. That way "<>" is one kNe and not kLt then kGt. "=<" and "=>" are read as
// kLe and kGe.
constexpr SymbolSpelling kSymbols[] = {
    {'<', '>', VbsTokenKind::kNe},  {'<', '=', VbsTokenKind::kLe},
    {'>', '=', VbsTokenKind::kGe},  {'=', '<', VbsTokenKind::kLe},
    {'=', '>', VbsTokenKind::kGe},  {'&', 0, VbsTokenKind::kAmp},
    {'+', 0, VbsTokenKind::kPlus},  {'-', 0, VbsTokenKind::kMinus},
    {'*', 0, VbsTokenKind::kStar},  {'/', 0, VbsTokenKind::kSlash},
    {'\\', 0, VbsTokenKind::kBackslash}, {'^', 0, VbsTokenKind::kCaret},
    {'=', 0, VbsTokenKind::kEq},    {'<', 0, VbsTokenKind::kLt},
    {'>', 0, VbsTokenKind::kGt},    {'(', 0, VbsTokenKind::kLParen},
    {')', 0, VbsTokenKind::kRParen}, {',', 0, VbsTokenKind::kComma},
    {'.', 0, VbsTokenKind::kDot},
};

// One pass over the text; `pos` moves forward only, so the lexer is linear.
class Scanner {
 public:
  // Keeps only the pointers, so `out` and `err` must outlive the scanner.
  Scanner(std::u16string_view src, std::vector<VbsToken>* out, VbsSyntaxError* err)
      : src_(src), out_(out), err_(err) {}

  // Dispatches on the current unit, and each branch either moves pos_ past what it reads or fails.
  // A successful run always ends the vector with one kEos.
  bool Run() {
    out_->clear();
    while (pos_ < src_.size()) {
      char16_t c = src_[pos_];
      if (IsBlank(c)) {
        pos_++;
      } else if (IsLineEnd(c)) {
        // The kNewline is emitted before SkipLineEnd, so it carries the line and column of the
        // line end itself.
        Emit(VbsTokenKind::kNewline, pos_);
        SkipLineEnd();
      } else if (c == '\'') {
        // The comment text is dropped but its line end is left in place, so it still yields a
        // kNewline.
        SkipComment();
      } else if (c == ':') {
        Emit(VbsTokenKind::kColon, pos_++);
      } else if (c == '_' && IsContinuation()) {
        // Reached only when IsContinuation has moved past the "_", the blanks and the line end,
        // with no kNewline emitted. When it returns false it leaves pos_ unchanged, and the "_"
        // falls through to Symbol, which has no entry for it, so it fails as an invalid character.
        continue;
      } else if (IsAlpha(c)) {
        if (!Word()) return false;
      } else if (IsDigit(c) || (c == '.' && pos_ + 1 < src_.size() && IsDigit(src_[pos_ + 1]) &&
                                !AfterOperand())) {
        // A "." starts a number only before a digit and only when the previous token is not an
        // operand. In "x = .5" it starts a number, while in "a.5" the "." becomes a kDot.
        if (!Number()) return false;
      } else if (c == '&' && pos_ + 1 < src_.size() && IsRadix(src_[pos_ + 1])) {
        // Only an "&" followed directly by H or O, in either case, starts a radix number; any
        // other "&" is the concatenation symbol.
        if (!RadixNumber()) return false;
      } else if (c == '"') {
        if (!String()) return false;
      } else if (!Symbol()) {
        return Fail(kErrInvalidCharacter, "Invalid character", pos_);
      }
    }
    Emit(VbsTokenKind::kEos, pos_);
    return true;
  }

 private:
  // The column of `at` on its line.
  int32_t Column(size_t at) const { return static_cast<int32_t>(at - lineStart_); }

  // The returned reference points into out_ and stays valid only until the next Emit, so callers
  // fill in the value fields straight away.
  VbsToken& Emit(VbsTokenKind kind, size_t at) {
    VbsToken tok;
    tok.kind = kind;
    tok.line = line_;
    tok.column = Column(at);
    out_->push_back(std::move(tok));
    return out_->back();
  }

  // Always returns false so that callers can write "return Fail(...)". The line is the current
  // one, and the column comes from `at`.
  bool Fail(int32_t number, const char* what, size_t at) {
    err_->number = number;
    err_->description = what;
    err_->line = line_;
    err_->column = Column(at);
    return false;
  }

  void SkipLineEnd() {
    if (src_[pos_] == '\r' && pos_ + 1 < src_.size() && src_[pos_ + 1] == '\n') pos_++;
    pos_++;
    line_++;
    lineStart_ = pos_;
  }

  // Stops before the line end without consuming it.
  void SkipComment() {
    while (pos_ < src_.size() && !IsLineEnd(src_[pos_])) pos_++;
  }

  // "_" followed by blanks and a line end joins the next line to this one.
  bool IsContinuation() {
    // Only blanks may stand between "_" and the line end or the end of text, so "_x" and "_ 1"
    // return false.
    size_t at = pos_ + 1;
    while (at < src_.size() && IsBlank(src_[at])) at++;
    if (at < src_.size() && !IsLineEnd(src_[at])) return false;
    pos_ = at;
    // At the end of the text there is no line end to skip, and line_ stays as it was.
    if (pos_ < src_.size()) SkipLineEnd();
    return true;
  }

  // True when the previous token ends an operand (a word or ')'), so that
  // "a.5" is not a number.
  bool AfterOperand() const {
    if (out_->empty()) return false;
    VbsTokenKind kind = out_->back().kind;
    // Reserved words count as operand ends too, so a "." followed by a digit after any word is
    // never read as a number.
    return kind == VbsTokenKind::kName || VbsIsReserved(kind) || kind == VbsTokenKind::kRParen;
  }

  // Used by Word: a word after "." is a member name even when it is spelled like a reserved word,
  // as in "o.End".
  bool AfterDot() const { return !out_->empty() && out_->back().kind == VbsTokenKind::kDot; }

  bool Word() {
    size_t start = pos_;
    while (pos_ < src_.size() && (IsAlpha(src_[pos_]) || IsDigit(src_[pos_]) || src_[pos_] == '_'))
      pos_++;
    // Letters, digits and "_" after the first letter all belong to the word. The limit applies to
    // the whole word, so 255 units pass and 256 fail, reported at the word's start.
    if (pos_ - start > kVbsMaxNameLength) return Fail(kVbsErrSyntax, "Identifier too long", start);
    std::string name, key;
    // `name` keeps the case as written and `key` is folded for lookup. Both are plain ASCII,
    // because the loop above admits only ASCII units.
    for (size_t i = start; i < pos_; i++) {
      name += static_cast<char>(src_[i]);
      key += LowerAscii(src_[i]);
    }
    // A word spelled "rem" in any case starts a comment, just like "'", and emits no token.
    if (key == "rem" && (pos_ >= src_.size() || !IsAlpha(src_[pos_]))) {
      SkipComment();
      return true;
    }
    VbsTokenKind kind = AfterDot() ? VbsTokenKind::kName : WordKind(key);
    VbsToken& tok = Emit(kind, start);
    // Only kName tokens carry their text; a reserved word is known by its kind alone.
    if (kind == VbsTokenKind::kName) {
      tok.name = std::move(name);
      tok.key = std::move(key);
    }
    return true;
  }

  // Collects the literal's characters into `digits` for strtod, writing the exponent letter as
  // 'e'.
  bool Number() {
    size_t start = pos_;
    std::string digits;
    bool isFloat = false;
    while (pos_ < src_.size() && IsDigit(src_[pos_])) digits += static_cast<char>(src_[pos_++]);
    if (pos_ < src_.size() && src_[pos_] == '.') {
      isFloat = true;
      digits += static_cast<char>(src_[pos_++]);
      while (pos_ < src_.size() && IsDigit(src_[pos_])) digits += static_cast<char>(src_[pos_++]);
    }
    // An exponent is read only when a digit follows the 'e' or its sign. Otherwise the 'e' is left
    // in place and the letter check below rejects it, so "1e" and "1e+" fail.
    if (pos_ < src_.size() && (src_[pos_] == 'e' || src_[pos_] == 'E')) {
      size_t at = pos_ + 1;
      if (at < src_.size() && (src_[at] == '+' || src_[at] == '-')) at++;
      if (at < src_.size() && IsDigit(src_[at])) {
        isFloat = true;
        digits += 'e';
        // The first pos_++ steps over the 'e' already appended, and the loop then copies the
        // optional sign up to `at`.
        for (pos_++; pos_ < at; pos_++) digits += static_cast<char>(src_[pos_]);
        while (pos_ < src_.size() && IsDigit(src_[pos_])) digits += static_cast<char>(src_[pos_++]);
      }
    }
    // A letter right after a number, as in "12abc", fails instead of splitting into a number and a
    // name.
    if (pos_ < src_.size() && IsAlpha(src_[pos_]))
      return Fail(kErrEndOfStatement, "Expected end of statement", pos_);
    double value = std::strtod(digits.c_str(), nullptr);
    // An exponent past the range of double, such as "1e400", makes strtod return infinity, which
    // fails as Overflow.
    if (!std::isfinite(value)) return Fail(kErrOverflow, "Overflow", start);
    VbsToken& tok = Emit(VbsTokenKind::kDouble, start);
    tok.number = value;
    // Without a '.' or an exponent, values up to 2147483647 become kInteger, while "2147483648"
    // stays kDouble. `number` is set in both cases.
    if (!isFloat && value <= 2147483647.0) {
      tok.kind = VbsTokenKind::kInteger;
      tok.integer = static_cast<int32_t>(value);
    }
    return true;
  }

  static bool IsRadix(char16_t c) { return c == 'h' || c == 'H' || c == 'o' || c == 'O'; }

  // &Hxx and &Oxx: 32-bit two's complement, as the language reads them.
  bool RadixNumber() {
    size_t start = pos_;
    // Run has already checked that src_[pos_ + 1] is H or O, so the base is 16 or 8 and pos_ += 2
    // skips both characters.
    int base = (src_[pos_ + 1] == 'h' || src_[pos_ + 1] == 'H') ? 16 : 8;
    pos_ += 2;
    uint64_t value = 0;
    size_t digits = 0;
    while (pos_ < src_.size()) {
      char16_t c = src_[pos_];
      // A unit that is no hex digit maps to 99, which no base admits, so the loop stops there. An
      // octal literal stops at 8 or 9 the same way.
      int d = IsDigit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                   : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : 99;
      if (d >= base) break;
      value = value * base + d;
      // Checked after each digit: "&HFFFFFFFF" passes, while "&H100000000" fails as Overflow at
      // the literal's start.
      if (value > 0xFFFFFFFFu) return Fail(kErrOverflow, "Overflow", start);
      digits++;
      pos_++;
    }
    // "&H" or "&O" with no digit after it fails, and so does "&O9".
    if (digits == 0) return Fail(kVbsErrSyntax, "Syntax error", start);
    if (pos_ < src_.size() && src_[pos_] == '&') pos_++;  // the Long suffix
    VbsToken& tok = Emit(VbsTokenKind::kInteger, start);
    // The unsigned 32-bit value is reinterpreted as signed, so "&HFFFFFFFF" gives -1 and "&H10"
    // gives 16.
    tok.integer = static_cast<int32_t>(static_cast<uint32_t>(value));
    tok.number = tok.integer;
    return true;
  }

  bool String() {
    // `start` is the opening quote, which is where an unterminated string is reported.
    size_t start = pos_++;
    std::u16string text;
    for (;;) {
      // A string constant cannot span lines.
      if (pos_ >= src_.size() || IsLineEnd(src_[pos_]))
        return Fail(kErrUnterminatedString, "Unterminated string constant", start);
      char16_t c = src_[pos_++];
      if (c == '"') {
        // A doubled quote stands for one quote: the first is consumed as c, the second is skipped,
        // and c is appended. So "a""b" holds a"b.
        if (pos_ < src_.size() && src_[pos_] == '"') {
          pos_++;
        } else {
          break;
        }
      }
      text += c;
    }
    VbsToken& tok = Emit(VbsTokenKind::kString, start);
    tok.text = std::move(text);
    return true;
  }

  bool Symbol() {
    char16_t c = src_[pos_];
    // At the end of the text `next` is 0, which matches no second character.
    char16_t next = pos_ + 1 < src_.size() ? src_[pos_ + 1] : 0;
    for (const SymbolSpelling& symbol : kSymbols) {
      if (c != static_cast<char16_t>(symbol.first)) continue;
      if (symbol.second != 0 && next != static_cast<char16_t>(symbol.second)) continue;
      Emit(symbol.kind, pos_);
      pos_ += symbol.second != 0 ? 2 : 1;
      return true;
    }
    return false;
  }

  static constexpr int32_t kErrEndOfStatement = 1025;
  static constexpr int32_t kErrOverflow = 6;

  std::u16string_view src_;
  std::vector<VbsToken>* out_;
  VbsSyntaxError* err_;
  size_t pos_ = 0;
  // The offset in src_ of the current line's first unit, used by Column. line_ is 0-based.
  size_t lineStart_ = 0;
  int32_t line_ = 0;
};

}  // namespace

bool VbsTokenize(std::u16string_view source, std::vector<VbsToken>* tokens,
                 VbsSyntaxError* error) {
  // A fresh Scanner is made for each call, so calls share no state.
  return Scanner(source, tokens, error).Run();
}
