// The built-in functions; see VbsBuiltins.h.
#include "scriptengines/vbscript/VbsBuiltins.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string_view>

#include "scriptengines/vbscript/VbsArray.h"
#include "scriptengines/vbscript/VbsConvert.h"
#include "scriptengines/vbscript/VbsRuntimeError.h"

using namespace platform;

namespace {

using Args = std::vector<VbsValue>;
using Ctx = VbsBuiltinContext;

constexpr int32_t kTextCompare = 1;

std::u16string Str(const VbsValue& v) { return VbsToString(v.Get()); }
int32_t Long(const VbsValue& v) { return VbsToLong(v.Get()); }
bool Given(const Args& a, size_t i) { return i < a.size(); }

int32_t NonNegative(const VbsValue& v) {
  int32_t n = Long(v);
  if (n < 0) VbsThrow(kVbsErrInvalidCall);
  return n;
}

char16_t Lower(char16_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  return c;
}
char16_t Upper(char16_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 32;
  return c;
}
std::u16string Folded(std::u16string s) {
  for (char16_t& c : s) c = Lower(c);
  return s;
}

// The text of an argument; see VbsTextOf.
std::u16string_view TextArg(const VbsValue& v, std::u16string* storage) {
  return VbsTextOf(v.Get(), storage);
}

// The two texts a search compares: as they are for binary compare, folded
// to lower case for text compare. The texts it is made from must outlive it.
class SearchPair {
 public:
  SearchPair(std::u16string_view a, std::u16string_view b, int32_t mode) {
    if (mode == kTextCompare) {
      foldedIn_ = Folded(std::u16string(a));
      foldedWhat_ = Folded(std::u16string(b));
      // In text-compare mode the parameter views are rebound to the folded copies held in this
      // object, so `in` and `what` stay valid only while the SearchPair lives; this is why copying
      // is deleted below.
      a = foldedIn_;
      b = foldedWhat_;
    }
    in = a;
    what = b;
  }
  SearchPair(const SearchPair&) = delete;
  SearchPair& operator=(const SearchPair&) = delete;

  std::u16string_view in;
  std::u16string_view what;

 private:
  std::u16string foldedIn_;
  std::u16string foldedWhat_;
};

// A string of n copies of c, counted before it is made.
VbsValue Repeated(size_t n, char16_t c) {
  char16_t* out;
  VbsValue text = VbsValue::Blank(n, &out);
  std::fill_n(out, n, c);
  return text;
}

VbsValue Len(Ctx&, Args& a) {
  if (a[0].IsNull()) return VbsValue::Null();
  return VbsValue::Int(static_cast<int32_t>(Str(a[0]).size()));
}

VbsValue Mid(Ctx&, Args& a) {
  if (a[0].IsNull()) return VbsValue::Null();
  std::u16string s = Str(a[0]);
  int32_t start = Long(a[1]);
  if (start < 1) VbsThrow(kVbsErrInvalidCall);
  // The length is checked before the start-past-end test, so a negative length is an invalid call
  // even when start lies beyond the text. Lengths that run past the end are clamped by substr:
  // Mid("abc", 2, 10) gives "bc", and Mid("abc", 4) gives "".
  size_t length = Given(a, 2) ? static_cast<size_t>(NonNegative(a[2])) : s.size();
  if (static_cast<size_t>(start) > s.size()) return VbsValue::String(u"");
  return VbsValue::String(s.substr(start - 1, length));
}

VbsValue Left(Ctx&, Args& a) {
  if (a[0].IsNull()) return VbsValue::Null();
  return VbsValue::String(Str(a[0]).substr(0, NonNegative(a[1])));
}

VbsValue Right(Ctx&, Args& a) {
  if (a[0].IsNull()) return VbsValue::Null();
  std::u16string s = Str(a[0]);
  // Clamping n to the text's size keeps `s.size() - n` from wrapping, so Right("abc", 5) gives
  // "abc".
  size_t n = std::min(s.size(), static_cast<size_t>(NonNegative(a[1])));
  return VbsValue::String(s.substr(s.size() - n));
}

VbsValue InStr(Ctx&, Args& a) {
  // With three or more arguments, a[0] is the start and the two texts move to a[1] and a[2]. The
  // compare mode sits at a[3], so it needs all four arguments. For example, InStr(4, "abcabc",
  // "c") searches from index 3 and gives 6.
  size_t first = a.size() >= 3 ? 1 : 0;
  int32_t start = first ? Long(a[0]) : 1;
  if (start < 1) VbsThrow(kVbsErrInvalidCall);
  if (a[first].IsNull() || a[first + 1].IsNull()) return VbsValue::Null();
  int32_t mode = Given(a, 3) ? Long(a[3]) : 0;
  std::u16string in, what;
  SearchPair p(TextArg(a[first], &in), TextArg(a[first + 1], &what), mode);
  // An empty searched text gives 0 even when the sought text is empty. A start past the end also
  // gives 0.
  if (p.in.empty() || static_cast<size_t>(start) > p.in.size()) return VbsValue::Int(0);
  if (p.what.empty()) return VbsValue::Int(start);
  size_t at = p.in.find(p.what, start - 1);
  return VbsValue::Int(at == std::u16string::npos ? 0 : static_cast<int32_t>(at) + 1);
}

VbsValue InStrRev(Ctx&, Args& a) {
  if (a[0].IsNull() || a[1].IsNull()) return VbsValue::Null();
  int32_t start = Given(a, 2) ? Long(a[2]) : -1;
  if (start == 0 || start < -1) VbsThrow(kVbsErrInvalidCall);
  int32_t mode = Given(a, 3) ? Long(a[3]) : 0;
  std::u16string in, what;
  SearchPair p(TextArg(a[0], &in), TextArg(a[1], &what), mode);
  // `end` is how many leading units may hold the match; -1 means the whole text. For example,
  // InStrRev("abcabc", "bc") gives end 6, so rfind starts at 4, finds index 4 and answers 5.
  size_t end = start == -1 ? p.in.size() : static_cast<size_t>(start);
  if (end > p.in.size()) return VbsValue::Int(0);
  if (p.what.empty()) return VbsValue::Int(static_cast<int32_t>(end));
  // This test keeps `end - p.what.size()` below from wrapping.
  if (p.what.size() > end) return VbsValue::Int(0);
  size_t at = p.in.rfind(p.what, end - p.what.size());
  return VbsValue::Int(at == std::u16string::npos ? 0 : static_cast<int32_t>(at) + 1);
}

// Replace gives the text from `start` on, with up to `count` replacements.
// The matches are counted first, so that the result is counted in the
// program's memory before it is made.
VbsValue Replace(Ctx&, Args& a) {
  for (size_t i = 0; i < 3; i++)
    if (a[i].IsNull()) return VbsValue::Null();
  std::u16string texts[3];
  std::u16string_view text = TextArg(a[0], &texts[0]), find = TextArg(a[1], &texts[1]),
                      with = TextArg(a[2], &texts[2]);
  int32_t start = Given(a, 3) ? Long(a[3]) : 1;
  int32_t count = Given(a, 4) ? Long(a[4]) : -1;
  int32_t mode = Given(a, 5) ? Long(a[5]) : 0;
  if (start < 1 || count < -1) VbsThrow(kVbsErrInvalidCall);
  if (static_cast<size_t>(start) > text.size()) return VbsValue::String(u"");
  // The result starts at `start`; the text before it is dropped, not kept.
  text = text.substr(start - 1);
  if (find.empty() || count == 0) return VbsValue::String(text);
  SearchPair p(text, find, mode);
  size_t matches = 0;
  // Each search resumes past the previous match, so matches never overlap, and the loop stops
  // after `count` matches. For example, Replace("aaaa", "aa", "b") finds 2 matches and sizes the
  // result 4 - 4 + 2 = 2 units, which gives "bb".
  for (size_t from = 0, at; (count < 0 || matches < static_cast<size_t>(count)) &&
                            (at = p.in.find(p.what, from)) != std::u16string_view::npos;
       from = at + find.size()) {
    matches++;
  }
  char16_t* out;
  VbsValue result =
      VbsValue::Blank(text.size() - matches * find.size() + matches * with.size(), &out);
  size_t from = 0;
  for (size_t i = 0; i < matches; i++) {
    // Positions found in the folded `p.in` are used to slice the unfolded `text`. This works
    // because folding maps each unit to exactly one unit. The second pass redoes only `matches`
    // searches, so the count limit still holds.
    size_t at = p.in.find(p.what, from);
    out = std::copy(text.begin() + from, text.begin() + at, out);
    out = std::copy(with.begin(), with.end(), out);
    from = at + find.size();
  }
  std::copy(text.begin() + from, text.end(), out);
  return result;
}

VbsValue Split(Ctx&, Args& a) {
  if (a[0].IsNull()) return VbsValue::Null();
  std::u16string texts[2];
  std::u16string_view text = TextArg(a[0], &texts[0]);
  std::u16string_view delim = Given(a, 1) ? TextArg(a[1], &texts[1]) : u" ";
  int32_t count = Given(a, 2) ? Long(a[2]) : -1;
  int32_t mode = Given(a, 3) ? Long(a[3]) : 0;
  if (count < -1) VbsThrow(kVbsErrInvalidCall);
  std::vector<VbsValue> parts;
  // An empty text or a count of 0 gives an array with no elements, whose UBound is -1.
  if (text.empty() || count == 0) return VbsArray::Make(std::move(parts));
  SearchPair p(text, delim, mode);
  size_t from = 0, at;
  // Splitting stops at count - 1 parts, and the push below adds the rest as the last part. For
  // example, Split("a,b,c", ",", 2) gives "a" and "b,c". An empty delimiter never splits, so the
  // whole text becomes one element.
  while (!delim.empty() && (count < 0 || static_cast<int32_t>(parts.size()) < count - 1) &&
         (at = p.in.find(p.what, from)) != std::u16string::npos) {
    parts.push_back(VbsValue::String(text.substr(from, at - from)));
    from = at + delim.size();
  }
  parts.push_back(VbsValue::String(text.substr(from)));
  return VbsArray::Make(std::move(parts));
}

VbsArray& ArrayArg(const VbsValue& v) {
  VbsArray* array = VbsArray::Of(v.Get());
  // Any value that holds no array is a type mismatch, including plain objects.
  if (!array) VbsThrow(kVbsErrTypeMismatch);
  return *array;
}

// The joined length first, so that the result is counted before it is made.
VbsValue Join(Ctx&, Args& a) {
  VbsArray& array = ArrayArg(a[0]);
  std::u16string delimText, item;
  std::u16string_view delim = Given(a, 1) ? TextArg(a[1], &delimText) : u" ";
  // There are n - 1 delimiters for n items. For example, Join(Array("a", "bc"), "-") sizes 1 + 1 +
  // 2 = 4 units.
  size_t units = array.items.empty() ? 0 : delim.size() * (array.items.size() - 1);
  for (const VbsValue& v : array.items) units += TextArg(v, &item).size();
  char16_t* out;
  VbsValue joined = VbsValue::Blank(units, &out);
  for (size_t i = 0; i < array.items.size(); i++) {
    if (i) out = std::copy(delim.begin(), delim.end(), out);
    // `item` is reused as storage for every element, so each view is copied out before the next
    // TextArg call overwrites it. Both passes convert each element, so a Null element throws.
    std::u16string_view text = TextArg(array.items[i], &item);
    out = std::copy(text.begin(), text.end(), out);
  }
  return joined;
}

VbsValue UCase(Ctx&, Args& a) {
  if (a[0].IsNull()) return VbsValue::Null();
  std::u16string s = Str(a[0]);
  for (char16_t& c : s) c = Upper(c);
  return VbsValue::String(s);
}

VbsValue LCase(Ctx&, Args& a) {
  if (a[0].IsNull()) return VbsValue::Null();
  return VbsValue::String(Folded(Str(a[0])));
}

VbsValue Trimmed(Args& a, bool left, bool right) {
  if (a[0].IsNull()) return VbsValue::Null();
  std::u16string s = Str(a[0]);
  // Only the space character is trimmed; tabs and line breaks stay. The `e > b` guard lets an
  // all-space text end as "".
  size_t b = 0, e = s.size();
  while (left && b < e && s[b] == ' ') b++;
  while (right && e > b && s[e - 1] == ' ') e--;
  return VbsValue::String(s.substr(b, e - b));
}
VbsValue Trim(Ctx&, Args& a) { return Trimmed(a, true, true); }
VbsValue LTrim(Ctx&, Args& a) { return Trimmed(a, true, false); }
VbsValue RTrim(Ctx&, Args& a) { return Trimmed(a, false, true); }

VbsValue Space(Ctx&, Args& a) { return Repeated(static_cast<size_t>(NonNegative(a[0])), u' '); }

VbsValue StringOf(Ctx&, Args& a) {
  if (a[1].IsNull()) return VbsValue::Null();
  int32_t n = NonNegative(a[0]);
  char16_t c;
  // A string gives its first unit, and an empty string is an invalid call. A number keeps only its
  // low 8 bits, so String(2, 321) repeats code 65.
  if (a[1].Type() == VT_BSTR) {
    if (a[1].Text().empty()) VbsThrow(kVbsErrInvalidCall);
    c = a[1].Text()[0];
  } else {
    c = static_cast<char16_t>(Long(a[1]) & 0xFF);
  }
  return Repeated(static_cast<size_t>(n), c);
}

VbsValue Chr(Ctx&, Args& a) {
  int32_t n = Long(a[0]);
  if (n < 0 || n > 255) VbsThrow(kVbsErrInvalidCall);
  return VbsValue::String(std::u16string(1, static_cast<char16_t>(n)));
}

VbsValue ChrW(Ctx&, Args& a) {
  int32_t n = Long(a[0]);
  // A negative value wraps through the char16_t cast, so ChrW(-1) gives unit 0xFFFF.
  if (n < -32768 || n > 65535) VbsThrow(kVbsErrInvalidCall);
  return VbsValue::String(std::u16string(1, static_cast<char16_t>(n)));
}

VbsValue Asc(Ctx&, Args& a) {
  std::u16string s = Str(a[0]);
  if (s.empty()) VbsThrow(kVbsErrInvalidCall);
  // This answers the first UTF-16 unit; the table also uses it for AscW.
  return VbsValue::Int(s[0]);
}

VbsValue CStr(Ctx&, Args& a) { return VbsValue::String(Str(a[0])); }
VbsValue CLng(Ctx&, Args& a) { return VbsValue::Int(Long(a[0])); }
VbsValue CBool(Ctx&, Args& a) { return VbsValue::Bool(VbsToBool(a[0].Get())); }
VbsValue CDbl(Ctx&, Args& a) { return VbsValue::Double(VbsToDouble(a[0].Get())); }
VbsValue CInt(Ctx&, Args& a) {
  // Rounding happens first (half to even, in VbsToLong), so CInt(32767.5) rounds to 32768 and
  // overflows.
  int32_t n = Long(a[0]);
  if (n < INT16_MIN || n > INT16_MAX) VbsThrow(kVbsErrOverflow);
  return VbsValue::Short(static_cast<int16_t>(n));
}

VbsValue IsEmpty(Ctx&, Args& a) { return VbsValue::Bool(VbsDeref(a[0].Get()).vt == VT_EMPTY); }
VbsValue IsNull(Ctx&, Args& a) { return VbsValue::Bool(VbsDeref(a[0].Get()).vt == VT_NULL); }
VbsValue IsArray(Ctx&, Args& a) { return VbsValue::Bool(VbsArray::Of(a[0].Get()) != nullptr); }
VbsValue IsObject(Ctx&, Args& a) {
  return VbsValue::Bool(VbsDeref(a[0].Get()).vt == VT_DISPATCH && !VbsArray::Of(a[0].Get()));
}
VbsValue IsNumeric(Ctx&, Args& a) {
  const VARIANT& v = VbsDeref(a[0].Get());
  double d;
  // A string counts as numeric only if VbsParseNumber accepts it. Empty counts as numeric; Null
  // does not.
  if (v.vt == VT_BSTR) return VbsValue::Bool(VbsParseNumber(a[0].Text(), &d));
  return VbsValue::Bool(v.vt == VT_EMPTY || VbsIsNumberType(v));
}
VbsValue TypeName(Ctx&, Args& a) { return VbsValue::String(VbsTypeName(a[0].Get())); }

VbsValue Bound(Args& a, bool upper) {
  VbsArray& array = ArrayArg(a[0]);
  // Only dimension 1 is accepted. UBound of an empty array is -1, and LBound is always 0.
  if (Given(a, 1) && Long(a[1]) != 1) VbsThrow(kVbsErrSubscript);
  return VbsValue::Int(upper ? static_cast<int32_t>(array.items.size()) - 1 : 0);
}
VbsValue UBound(Ctx&, Args& a) { return Bound(a, true); }
VbsValue LBound(Ctx&, Args& a) { return Bound(a, false); }
VbsValue MakeArray(Ctx&, Args& a) { return VbsArray::Make(a); }

// Int and Fix keep whole numbers as they are and round others down or
// toward zero.
VbsValue Rounded(Args& a, double (*round)(double)) {
  if (a[0].IsNull()) return VbsValue::Null();
  VbsValue n = VbsToNumber(a[0].Get());
  // Whole types come back from VbsToNumber as VT_I4 and pass through unchanged. Strings always
  // parse to Double, so Int("-2.5") gives Double -3 while Fix("-2.5") gives -2.
  if (n.Type() == VT_I4) return n;
  return VbsValue::Double(round(n.Get().dblVal));
}
VbsValue Int(Ctx&, Args& a) { return Rounded(a, std::floor); }
VbsValue Fix(Ctx&, Args& a) { return Rounded(a, std::trunc); }
VbsValue Abs(Ctx&, Args& a) {
  if (a[0].IsNull()) return VbsValue::Null();
  VbsValue n = VbsToNumber(a[0].Get());
  if (n.Type() == VT_I4) {
    // The value is widened to 64 bits so that the negation of the most negative Long, 2147483648,
    // cannot overflow; that one case comes back as a Double.
    int64_t v = n.Get().lVal;
    v = v < 0 ? -v : v;
    return v > INT32_MAX ? VbsValue::Double(static_cast<double>(v)) : VbsValue::Int(static_cast<int32_t>(v));
  }
  return VbsValue::Double(std::fabs(n.Get().dblVal));
}

// The language's generator: a 24-bit linear congruence.
double NextRnd(Ctx& c) {
  // The mask keeps the state in 24 bits, so dividing by 2^24 gives a result in [0, 1). The result
  // is stored for Rnd(0).
  c.rndSeed = (c.rndSeed * 1140671485u + 12820163u) & 0xFFFFFFu;
  return c.lastRnd = c.rndSeed / 16777216.0;
}

VbsValue Rnd(Ctx& c, Args& a) {
  double n = Given(a, 0) ? VbsToDouble(a[0].Get()) : 1;
  if (n == 0) return VbsValue::Double(c.lastRnd);
  // A negative argument reseeds from the bits of the double, so the same negative number is always
  // followed by the same value.
  if (n < 0) {
    uint64_t bits;
    std::memcpy(&bits, &n, sizeof bits);
    c.rndSeed = static_cast<uint32_t>((bits ^ (bits >> 24) ^ (bits >> 48)) & 0xFFFFFFu);
  }
  return VbsValue::Double(NextRnd(c));
}

double SecondsSinceMidnight() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  // The whole seconds come from the local clock. Only the sub-second fraction is taken from the
  // epoch count.
  double fraction = std::chrono::duration<double>(now.time_since_epoch()).count();
  fraction -= std::floor(fraction);
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + fraction;
}

VbsValue Randomize(Ctx& c, Args& a) {
  double seed = Given(a, 0) ? VbsToDouble(a[0].Get()) : SecondsSinceMidnight();
  uint64_t bits;
  std::memcpy(&bits, &seed, sizeof bits);
  // The seed double's high and low 32-bit words are folded into 24 bits. This is XORed with the
  // old state's low byte, so the result also depends on the state before the call.
  c.rndSeed = static_cast<uint32_t>(((bits >> 32) ^ bits) & 0xFFFFFFu) ^ (c.rndSeed & 0xFF);
  return VbsValue();
}

// Now, Date and Time as text: "12/31/2026 11:59:58 PM".
std::u16string ClockText(bool date, bool time) {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char buf[64];
  buf[0] = 0;
  size_t used = 0;
  // `used` records the date's length so the time is written after it, with a separating space only
  // when a date is present. Month and day have no zero padding.
  if (date)
    used = std::snprintf(buf, sizeof buf, "%d/%d/%d", local.tm_mon + 1, local.tm_mday,
                         local.tm_year + 1900);
  if (time) {
    // This converts to 12-hour form: hour 0 becomes 12 AM and hour 13 becomes 1 PM.
    int hour = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
    std::snprintf(buf + used, sizeof buf - used, "%s%d:%02d:%02d %s", date ? " " : "", hour,
                  local.tm_min, local.tm_sec, local.tm_hour < 12 ? "AM" : "PM");
  }
  return std::u16string(buf, buf + std::strlen(buf));
}
VbsValue Now(Ctx&, Args&) { return VbsValue::String(ClockText(true, true)); }
VbsValue Date(Ctx&, Args&) { return VbsValue::String(ClockText(true, false)); }
VbsValue Time(Ctx&, Args&) { return VbsValue::String(ClockText(false, true)); }
VbsValue Timer(Ctx&, Args&) { return VbsValue::Double(SecondsSinceMidnight()); }

constexpr int32_t kMsgBoxOk = 1;
VbsValue MsgBox(Ctx& c, Args& a) {
  std::u16string text = a[0].IsNull() ? u"" : Str(a[0]);
  // Without a sink the text is dropped. The answer is always kMsgBoxOk, whatever buttons argument
  // is given.
  if (c.messageSink) c.messageSink(text);
  return VbsValue::Int(kMsgBoxOk);
}

VbsValue VbCrLf(Ctx&, Args&) { return VbsValue::String(u"\r\n"); }
VbsValue VbCr(Ctx&, Args&) { return VbsValue::String(u"\r"); }
VbsValue VbLf(Ctx&, Args&) { return VbsValue::String(u"\n"); }
VbsValue VbTab(Ctx&, Args&) { return VbsValue::String(u"\t"); }
VbsValue VbNullString(Ctx&, Args&) { return VbsValue::String(u""); }
VbsValue VbBinaryCompare(Ctx&, Args&) { return VbsValue::Int(0); }
VbsValue VbTextCompare(Ctx&, Args&) { return VbsValue::Int(kTextCompare); }

// Keys must be lower case because VbsFindBuiltin compares them exactly. The vb... constants are
// zero-argument entries; vbNewLine shares VbCrLf and AscW shares Asc. Array's maximum of INT32_MAX
// accepts any count.
const VbsBuiltin kBuiltins[] = {
    {"abs", 1, 1, Abs}, {"array", 0, INT32_MAX, MakeArray}, {"asc", 1, 1, Asc},
    {"ascw", 1, 1, Asc}, {"cbool", 1, 1, CBool}, {"cdbl", 1, 1, CDbl}, {"chr", 1, 1, Chr},
    {"chrw", 1, 1, ChrW}, {"cint", 1, 1, CInt}, {"clng", 1, 1, CLng}, {"cstr", 1, 1, CStr},
    {"date", 0, 0, Date}, {"fix", 1, 1, Fix}, {"instr", 2, 4, InStr},
    {"instrrev", 2, 4, InStrRev}, {"int", 1, 1, Int}, {"isarray", 1, 1, IsArray},
    {"isempty", 1, 1, IsEmpty}, {"isnull", 1, 1, IsNull}, {"isnumeric", 1, 1, IsNumeric},
    {"isobject", 1, 1, IsObject}, {"join", 1, 2, Join}, {"lbound", 1, 2, LBound},
    {"lcase", 1, 1, LCase}, {"left", 2, 2, Left}, {"len", 1, 1, Len}, {"ltrim", 1, 1, LTrim},
    {"mid", 2, 3, Mid}, {"msgbox", 1, 3, MsgBox}, {"now", 0, 0, Now},
    {"randomize", 0, 1, Randomize}, {"replace", 3, 6, Replace}, {"right", 2, 2, Right},
    {"rnd", 0, 1, Rnd}, {"rtrim", 1, 1, RTrim}, {"space", 1, 1, Space}, {"split", 1, 4, Split},
    {"string", 2, 2, StringOf}, {"time", 0, 0, Time}, {"timer", 0, 0, Timer},
    {"trim", 1, 1, Trim}, {"typename", 1, 1, TypeName}, {"ubound", 1, 2, UBound},
    {"ucase", 1, 1, UCase}, {"vbbinarycompare", 0, 0, VbBinaryCompare}, {"vbcr", 0, 0, VbCr},
    {"vbcrlf", 0, 0, VbCrLf}, {"vblf", 0, 0, VbLf}, {"vbnewline", 0, 0, VbCrLf},
    {"vbnullstring", 0, 0, VbNullString}, {"vbtab", 0, 0, VbTab},
    {"vbtextcompare", 0, 0, VbTextCompare},
};

}  // namespace

const VbsBuiltin* VbsFindBuiltin(const std::string& key) {
  for (const VbsBuiltin& b : kBuiltins)
    if (key == b.key) return &b;
  return nullptr;
}

VbsValue VbsCallBuiltin(const VbsBuiltin& builtin, VbsBuiltinContext& context, Args& args) {
  // The count is widened to 64 bits before the comparison with the limits. This check lets every
  // function read its first minArgs arguments without bounds tests.
  int64_t n = static_cast<int64_t>(args.size());
  if (n < builtin.minArgs || n > builtin.maxArgs) VbsThrow(kVbsErrArgCount);
  return builtin.function(context, args);
}
