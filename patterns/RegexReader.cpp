/*
 * Turns the body of a regular expression into tokens, one construct per call of Next, using the
 * case tables, class sets and group count of the CRegex it was built with. Next resets the token,
 * handles "\Q" quoting and the blanks skipped under x, then dispatches on the first byte to the
 * readers of groups, quantifiers, classes and escapes, each of which moves pos_ past what it read.
 * Hard errors go through Fail and end the call with 0; softer ones go through Late and ride on a
 * token that still has its full extent, so reading can go on past them.
 */
#include "patterns/RegexReader.h"

#include "foundation/CharClass.h"
#include "patterns/CRegex.h"
#include "patterns/RegexError.h"
#include "patterns/RegexFlags.h"
#include "patterns/RegexNode.h"

namespace {

// The escape letters of the six classes, in the order of classSets; the
// upper-case letter stands for the bytes outside the class.
int32_t ClassIndex(uint8_t c) {
  switch (c) {
    case 'd': return 0;
    case 's': return 1;
    case 'w': return 2;
    case 'l': return 3;
    case 'u': return 4;
    case 'i': return 5;
    default: return -1;
  }
}

// The value of one hex digit of either case, or -1 for any other byte, which "\x" reads as no
// digit.
int32_t HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

RegexReader::RegexReader(const CRegex& re, const char* body, int32_t length, int32_t flags)
    : re_(re), body_(body), length_(length), flags_(flags) {}

// Records a hard error and returns 0 so a reader can end with return Fail(...); pos_ is left where
// it was.
int32_t RegexReader::Fail(int32_t code, int32_t pos) {
  error = code;
  errorPos = pos;
  return 0;
}

// Only the first late error of a token is kept; Next clears it with the rest of the token on each
// call.
void RegexReader::Late(RegexToken* tok, int32_t code, int32_t pos) {
  if (tok->lateError == 0) {
    tok->lateError = code;
    tok->latePos = pos;
  }
}

// A literal character. Under i it is compared by its lower-case form, except
// that an escaped or quoted character without another case stays exact.
void RegexReader::Literal(RegexToken* tok, uint8_t c, bool escaped) {
  tok->type = kTokItem;
  tok->kind = kNodeChar;
  tok->value = c;
  if (!(flags_ & kRegexIgnoreCase)) return;
  // Under i, for example, "A" becomes kind 13 with value "a", while an escaped byte whose two case
  // tables agree stays kind 11.
  if (escaped && re_.lowerCase[c] == re_.upperCase[c]) return;
  tok->kind = kNodeCharNoCase;
  tok->value = re_.lowerCase[c];
}

int32_t RegexReader::Next(RegexToken* tok) {
  *tok = RegexToken();
  // Past the body the reset token, of type kTokEnd, comes back with 1: the end is a success, not
  // an error.
  if (pos_ >= length_) return 1;
  tok->pos = pos_;
  const uint8_t c = static_cast<uint8_t>(body_[pos_]);

  // After a backslash inside "\Q" the next byte is taken as itself, so "\Q\*" yields "\" and then
  // "*".
  if (quotePending_) {
    quotePending_ = false;
    Literal(tok, c, true);
    pos_++;
    return 1;
  }
  if (inQuote_) {
    if (c != '\\') {
      Literal(tok, c, true);
      pos_++;
      return 1;
    }
    // A backslash that ends the body inside "\Q" is a hard syntax error at the backslash.
    if (pos_ + 1 >= length_) return Fail(kRegexSyntax, pos_);
    if (body_[pos_ + 1] == 'E') {
      inQuote_ = false;
      tok->type = kTokNone;
      pos_ += 2;
      return 1;
    }
    // A backslash inside the span is itself, and so is the character after it.
    Literal(tok, '\\', true);
    quotePending_ = true;
    pos_++;
    return 1;
  }
  // Under x only tab, LF, CR and space are dropped, each as a kTokNone token.
  if ((flags_ & kRegexExtended) && (c == '\t' || c == '\n' || c == '\r' || c == ' ')) {
    tok->type = kTokNone;
    pos_++;
    return 1;
  }

  tok->type = kTokItem;
  switch (c) {
    case '^':
      tok->kind = (flags_ & kRegexMultiLine) ? kNodeLineStart : kNodeSubjectStart;
      pos_++;
      return 1;
    case '$':
      tok->kind = (flags_ & kRegexMultiLine) ? kNodeLineEnd : kNodeSubjectEnd;
      pos_++;
      return 1;
    case '.':
      tok->kind = (flags_ & kRegexSingleLine) ? kNodeAny : kNodeDot;
      pos_++;
      return 1;
    case '(':
      // ReadGroupOpen moves pos_ itself, by one to four bytes.
      ReadGroupOpen(tok);
      return 1;
    case ')':
      tok->type = kTokClose;
      pos_++;
      return 1;
    case '|':
      tok->type = kTokBar;
      pos_++;
      return 1;
    case '*':
    case '+':
    case '?':
    case '{':
      return ReadQuantifier(tok);
    case '[':
      return ReadClass(tok);
    case '\\':
      return ReadEscape(tok);
    default:
      // An unescaped byte is always folded under i, whatever its case forms.
      Literal(tok, c, false);
      pos_++;
      return 1;
  }
}

// "(" gives a capturing open with value 1, "(?:" a plain open with value 0, "(?=" and "(?!"
// look-aheads, "(?<=" and "(?<!" look-behinds.
void RegexReader::ReadGroupOpen(RegexToken* tok) {
  tok->type = kTokOpen;
  tok->kind = kNodeOpen;
  if (pos_ + 1 >= length_ || body_[pos_ + 1] != '?') {
    tok->value = 1;  // capturing
    pos_++;
    return;
  }
  const int32_t at = pos_ + 2;
  const char c = at < length_ ? body_[at] : '\0';
  if (c == ':') {
    pos_ += 3;
  } else if (c == '=' || c == '!') {
    tok->kind = c == '=' ? kNodeLookAhead : kNodeNegLookAhead;
    pos_ += 3;
  } else if (c == '<') {
    const char d = at + 1 < length_ ? body_[at + 1] : '\0';
    if (d == '=' || d == '!') {
      tok->kind = d == '=' ? kNodeLookBehind : kNodeNegLookBehind;
      pos_ += 4;
    } else {
      // Another byte after "(?<" is a late syntax error there; only "(?<" is consumed, so that
      // byte is read next.
      Late(tok, kRegexSyntax, at + 1);
      pos_ += 3;
    }
  } else {
    Late(tok, kRegexSyntax, at);
    // Any other byte after "(?" is skipped with a late error; when "(?" ends the body, pos_ stops
    // at the end instead of past it.
    pos_ = at < length_ ? at + 1 : at;
  }
}

int32_t RegexReader::ReadQuantifier(RegexToken* tok) {
  tok->type = kTokQuant;
  const int32_t start = pos_;
  const char c = body_[pos_];
  if (c != '{') {
    // "+" gives 1 to unbounded, "*" 0 to unbounded and "?" 0 to 1.
    tok->min = c == '+' ? 1 : 0;
    tok->max = c == '?' ? 1 : -1;
    tok->lastPos = pos_;
    pos_++;
  } else {
    int32_t close = start + 1;
    while (close < length_ && body_[close] != '}') close++;
    // A "{" with no "}" anywhere after it is a hard error at the "{".
    if (close >= length_) return Fail(kRegexUnbalanced, start);
    int32_t p = start + 1;
    const int32_t n = CRegex::ReadNumber(body_, &p);
    int32_t m = n;
    // For "{2,5}" the checks below expect p on "," after the first number and on "}" after the
    // second, giving min 2 and max 5; "{2,}" gives max -1.
    p++;
    if (p < length_ && body_[p] == ',') {
      if (p + 1 < length_ && body_[p + 1] == '}') {
        m = -1;
        p++;
      } else {
        p++;
        m = CRegex::ReadNumber(body_, &p);
        p++;
      }
    }
    // Reversed bounds such as "{5,2}", or any other byte where "}" is due, make the count bad.
    if (n < 0 || (m != -1 && m < n) || p >= length_ || body_[p] != '}') {
      // The compile stops here; the pre-pass goes on after the first "}".
      Late(tok, kRegexBadCount, start + 1);
      p = close;
    }
    tok->min = n;
    tok->max = m;
    tok->isOne = n == 1 && m == 1;
    tok->lastPos = p;
    pos_ = p + 1;
  }
  // A "?" right after any quantifier makes it lazy; lastPos was set before it, so it still marks
  // the quantifier's own last byte.
  if (pos_ < length_ && body_[pos_] == '?') {
    tok->lazy = 1;
    pos_++;
  }
  return 1;
}

int32_t RegexReader::ReadEscape(RegexToken* tok) {
  const int32_t at = pos_;
  // A backslash as the body's last byte is a hard syntax error.
  if (at + 1 >= length_) return Fail(kRegexSyntax, at);
  const uint8_t c = static_cast<uint8_t>(body_[at + 1]);
  pos_ = at + 2;
  tok->type = kTokItem;

  const int32_t cls = ClassIndex(c);
  // c | 0x20 maps an upper-case letter to lower case, so "\W" finds no class itself but "w" does:
  // kind 8 with value 1 << 2, that is 4.
  if (cls >= 0 || ClassIndex(static_cast<uint8_t>(c | 0x20)) >= 0) {
    const bool outside = cls < 0;
    tok->kind = outside ? kNodeNotClass : kNodeClass;
    tok->value = 1 << (outside ? ClassIndex(static_cast<uint8_t>(c | 0x20)) : cls);
    return 1;
  }
  switch (c) {
    case 'A': tok->kind = kNodeSubjectStart; return 1;
    case 'Z': tok->kind = kNodeSubjectEnd; return 1;
    case 'b': tok->kind = kNodeWordBoundary; return 1;
    case 'B': tok->kind = kNodeNotWordBoundary; return 1;
    case 'O': tok->kind = kNodeCommit; return 1;
    case 'e': Literal(tok, 27, true); return 1;
    case 'f': Literal(tok, 12, true); return 1;
    case 'n': Literal(tok, 10, true); return 1;
    case 'r': Literal(tok, 13, true); return 1;
    case 't': Literal(tok, 9, true); return 1;
    // "\Q" only switches quoting on; the quoted bytes come from the following calls.
    case 'Q':
      inQuote_ = true;
      tok->type = kTokNone;
      return 1;
    case 'E':
      tok->type = kTokNone;
      return 1;
    case 'x': {
      // "\x" takes one or two hex digits: "\x41" gives 65, "\x4g" gives 4 and leaves "g" for the
      // next call; no digit at all is a hard error there.
      int32_t p = at + 2;
      int32_t v = p < length_ ? HexValue(static_cast<uint8_t>(body_[p])) : -1;
      if (v < 0) return Fail(kRegexSyntax, p);
      p++;
      const int32_t second = p < length_ ? HexValue(static_cast<uint8_t>(body_[p])) : -1;
      if (second >= 0) {
        v = v * 16 + second;
        p++;
      }
      pos_ = p;
      Literal(tok, static_cast<uint8_t>(v), true);
      return 1;
    }
    case 'p': {
      // "\p{name}" must be well formed, though the compile then reads the
      // letter p and a repetition count that is no number.
      const int32_t brace = at + 2;
      if (brace >= length_ || body_[brace] != '{') return Fail(kRegexSyntax, brace);
      int32_t p = brace + 1;
      while (p < length_ && IsAsciiLetter(body_[p])) p++;
      if (p >= length_) return Fail(kRegexUnbalanced, brace + 1);
      // pos_ was left on the "{", so what follows the letter p is read again by later calls.
      Literal(tok, 'p', true);
      if (flags_ & kRegexStrict) Late(tok, kRegexBadEscape, at);
      return 1;
    }
    default:
      break;
  }
  if (c >= '0' && c <= '9') {
    int32_t p = at + 1;
    const int32_t n = CRegex::ReadNumber(body_, &p);
    pos_ = p + 1;
    tok->kind = kNodeBackRef;
    tok->value = n;
    // With re_.brackets 3, for example, "\2" passes and "\3" gets a late error.
    if (n > re_.brackets - 1) Late(tok, kRegexBadBackRef, at);
    return 1;
  }
  // Any other escaped byte is itself; under kRegexStrict an escaped ASCII letter without a meaning
  // is also a late error.
  Literal(tok, c, true);
  if ((flags_ & kRegexStrict) && IsAsciiLetter(static_cast<char>(c))) {
    Late(tok, kRegexBadEscape, at);
  }
  return 1;
}

void RegexReader::AddMember(RegexCharSet* set, uint8_t c) const {
  set->Add(c);
  // Under i both case forms join the set too, so "a" also adds the upper-case table's "A".
  if (flags_ & kRegexIgnoreCase) {
    set->Add(re_.lowerCase[c]);
    set->Add(re_.upperCase[c]);
  }
}

// A bracket class up to its first "]" that is not escaped. A class of one
// member becomes a single-character item.
int32_t RegexReader::ReadClass(RegexToken* tok) {
  const int32_t start = pos_;
  int32_t p = start + 1;
  bool negated = false;
  // Only a "^" right after "[" negates; the set is inverted once, at the end, and only when it is
  // not a single member.
  if (p < length_ && body_[p] == '^') {
    negated = true;
    p++;
  }
  RegexCharSet& set = tok->set;
  int64_t count = 0;
  uint8_t last = 0;
  for (;;) {
    // Running out of body before "]" is an unbalanced error at the "[".
    if (p >= length_) return Fail(kRegexUnbalanced, start);
    uint8_t c = static_cast<uint8_t>(body_[p]);
    // A "]" first in the class closes it at once, so "[]" makes a set with no members.
    if (c == ']') {
      p++;
      break;
    }
    if (c == '\\') {
      if (p + 1 >= length_) return Fail(kRegexSyntax, p);
      const uint8_t e = static_cast<uint8_t>(body_[p + 1]);
      const int32_t cls = ClassIndex(e);
      const int32_t outer = ClassIndex(static_cast<uint8_t>(e | 0x20));
      // A class escape adds the whole class, or its complement for the upper-case letter, and
      // cannot start a range: "\d-z" adds the digits, "-" and "z".
      if (cls >= 0 || outer >= 0) {
        if (cls >= 0) {
          set.AddAll(re_.classSets[cls]);
          count += re_.classCounts[cls];
        } else {
          set.AddComplement(re_.classSets[outer]);
          count += re_.classCounts[outer];
        }
        p += 2;
        continue;
      }
      if ((flags_ & kRegexStrict) && IsAsciiLetter(static_cast<char>(e))) {
        Late(tok, kRegexBadEscape, p);
      }
      // Any other escaped byte stands for itself, so "\]" adds "]" without closing the class.
      c = e;
      p += 2;
    } else {
      p++;
    }
    // c is a member; "-" and a character other than "]" after it make a
    // range from c, and c stays the lower end for a following range. A
    // reversed range adds nothing, c included.
    bool ranged = false;
    // A "-" before "]" is a member itself: "[a-]" adds "a" and "-".
    while (p + 1 < length_ && body_[p] == '-' && body_[p + 1] != ']') {
      const uint8_t hi = static_cast<uint8_t>(body_[p + 1]);
      p += 2;
      ranged = true;
      if (hi < c) continue;
      // v is int32_t so that a range ending at 255 stops; a uint8_t counter would wrap to 0 and
      // never pass hi.
      for (int32_t v = c; v <= hi; v++) AddMember(&set, static_cast<uint8_t>(v));
      count += hi - c + 1;
      last = c;
    }
    if (!ranged) {
      AddMember(&set, c);
      count++;
      last = c;
    }
  }
  pos_ = p;
  // One member becomes an item: "[x]" gives kind 11 and "[^x]" kind 12, or 13 and 14 under i with
  // the lower-case form of last.
  if (count == 1) {
    tok->type = kTokItem;
    if (flags_ & kRegexIgnoreCase) {
      tok->kind = negated ? kNodeNotCharNoCase : kNodeCharNoCase;
      tok->value = re_.lowerCase[last];
    } else {
      tok->kind = negated ? kNodeNotChar : kNodeChar;
      tok->value = last;
    }
    return 1;
  }
  // Otherwise the set travels in tok->set, inverted here for "[^...]".
  if (negated) set.Invert();
  tok->type = kTokSet;
  tok->kind = kNodeSet;
  return 1;
}
