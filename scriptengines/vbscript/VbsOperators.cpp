// The language's operators; see VbsOperators.h.
#include "scriptengines/vbscript/VbsOperators.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "scriptengines/vbscript/VbsConvert.h"
#include "scriptengines/vbscript/VbsRuntimeError.h"

using namespace platform;

namespace {

using Op = VbsBinaryOp;

bool IsString(const VARIANT& v) { return v.vt == VT_BSTR; }
bool IsObject(const VARIANT& v) { return v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN; }

// Whole-number results are computed in 64 bits and stay Integer only when they fit. Example:
// 2147483647 + 1 becomes the Double 2147483648.
VbsValue Whole(int64_t v) {
  if (v >= INT32_MIN && v <= INT32_MAX) return VbsValue::Int(static_cast<int32_t>(v));
  return VbsValue::Double(static_cast<double>(v));
}

// A non-finite double result throws Overflow instead of being returned as a value.
VbsValue Real(double v) {
  if (!std::isfinite(v)) VbsThrow(kVbsErrOverflow);
  return VbsValue::Double(v);
}

// The joined text is counted before it is made, so that a text growing past
// the program's memory budget is refused without being built.
VbsValue Concat(const VARIANT& a, const VARIANT& b) {
  // Null & Null is Null. A single Null counts as empty text, so "a" & Null is "a".
  if (a.vt == VT_NULL && b.vt == VT_NULL) return VbsValue::Null();
  std::u16string convertedA, convertedB;
  // The `converted` strings keep any text made by conversion alive while the views point into it.
  std::u16string_view ta = a.vt == VT_NULL ? std::u16string_view() : VbsTextOf(a, &convertedA);
  std::u16string_view tb = b.vt == VT_NULL ? std::u16string_view() : VbsTextOf(b, &convertedB);
  char16_t* out;
  VbsValue joined = VbsValue::Blank(ta.size() + tb.size(), &out);
  std::copy(ta.begin(), ta.end(), out);
  std::copy(tb.begin(), tb.end(), out + ta.size());
  return joined;
}

VbsValue Arithmetic(Op op, const VARIANT& a, const VARIANT& b) {
  if (a.vt == VT_NULL || b.vt == VT_NULL) return VbsValue::Null();
  if (IsObject(a) || IsObject(b)) VbsThrow(kVbsErrTypeMismatch);
  // "+" joins text only when both sides are strings, or one is a string and the other Empty. "1" +
  // 2 falls through to numeric addition.
  if (op == Op::kAdd && IsString(a) && (IsString(b) || b.vt == VT_EMPTY)) return Concat(a, b);
  if (op == Op::kAdd && IsString(b) && a.vt == VT_EMPTY) return Concat(a, b);
  if (op == Op::kIntDiv || op == Op::kMod) {
    int64_t x = VbsToLong(a), y = VbsToLong(b);
    if (y == 0) VbsThrow(kVbsErrDivisionByZero);
    if (op == Op::kMod) return Whole(x % y);
    // The one quotient that does not fit in 32 bits throws Overflow instead of becoming a Double.
    if (x == INT32_MIN && y == -1) VbsThrow(kVbsErrOverflow);
    return Whole(x / y);
  }
  VbsValue x = VbsToNumber(a), y = VbsToNumber(b);
  bool whole = x.Type() == VT_I4 && y.Type() == VT_I4;
  double dx = VbsToDouble(x.Get()), dy = VbsToDouble(y.Get());
  if (op == Op::kDiv) {
    // 0 / 0 throws Overflow, and any other x / 0 throws Division by zero. "/" always gives a
    // Double, so 6 / 3 is 2 as a Double.
    if (dy == 0) VbsThrow(dx == 0 ? kVbsErrOverflow : kVbsErrDivisionByZero);
    return Real(dx / dy);
  }
  if (op == Op::kPow) {
    double r = std::pow(dx, dy);
    // A NaN result, as for a negative base with a fractional exponent, throws kVbsErrInvalidCall
    // instead of returning a value.
    if (std::isnan(r)) VbsThrow(kVbsErrInvalidCall);
    return Real(r);
  }
  // Only when both numbers are Integer are +, - and * done exactly in 64 bits; otherwise they are
  // done in double.
  if (whole) {
    int64_t ix = x.Get().lVal, iy = y.Get().lVal;
    if (op == Op::kAdd) return Whole(ix + iy);
    if (op == Op::kSub) return Whole(ix - iy);
    return Whole(ix * iy);
  }
  if (op == Op::kAdd) return Real(dx + dy);
  if (op == Op::kSub) return Real(dx - dy);
  return Real(dx * dy);
}

// -1, 0 or 1 as a compares to b.
int Order(const VARIANT& a, const VARIANT& b) {
  if (IsObject(a) || IsObject(b)) VbsThrow(kVbsErrTypeMismatch);
  bool sa = IsString(a), sb = IsString(b);
  // Text comparison is used when each side is a string or Empty and at least one is a string. It
  // compares UTF-16 units, so "B" < "a". Empty against Empty takes the numeric path.
  if ((sa || a.vt == VT_EMPTY) && (sb || b.vt == VT_EMPTY) && (sa || sb)) {
    std::u16string x = VbsToString(a), y = VbsToString(b);
    return x < y ? -1 : x > y ? 1 : 0;
  }
  // A number against a string: the string as a number when it reads as
  // one, otherwise every number is less than every string.
  double x, y;
  // Example: "abc" compared with 5 gives 1, while "10" compared with 9 reads as 10 and also gives
  // 1.
  if (sa && !VbsParseNumber(VbsToString(a), &x)) return 1;
  if (sb && !VbsParseNumber(VbsToString(b), &y)) return -1;
  if (!sa) x = VbsToDouble(a);
  if (!sb) y = VbsToDouble(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

VbsValue Compare(Op op, const VARIANT& a, const VARIANT& b) {
  if (op == Op::kIs) {
    // Is accepts only VT_DISPATCH values on both sides and compares them by pointer identity.
    if (a.vt != VT_DISPATCH || b.vt != VT_DISPATCH) VbsThrow(kVbsErrObjectRequired);
    return VbsValue::Bool(a.pdispVal == b.pdispVal);
  }
  if (a.vt == VT_NULL || b.vt == VT_NULL) return VbsValue::Null();
  int order = Order(a, b);
  switch (op) {
    case Op::kEq: return VbsValue::Bool(order == 0);
    case Op::kNe: return VbsValue::Bool(order != 0);
    case Op::kLt: return VbsValue::Bool(order < 0);
    case Op::kGt: return VbsValue::Bool(order > 0);
    case Op::kLe: return VbsValue::Bool(order <= 0);
    // The default case handles kGe, the comparison not listed above.
    default: return VbsValue::Bool(order >= 0);
  }
}

VbsValue Logical(Op op, const VARIANT& a, const VARIANT& b) {
  bool na = a.vt == VT_NULL, nb = b.vt == VT_NULL;
  // Null rules: Null And x is False when x converts to 0. Null Or x is True only when x is the
  // Boolean True, so Null Or 1 stays Null. Null Xor, Eqv and Imp always give Null.
  if (na || nb) {
    const VARIANT& other = na ? b : a;
    bool otherNull = na && nb;
    if (op == Op::kAnd && !otherNull && VbsToLong(other) == 0) return VbsValue::Bool(false);
    if (op == Op::kOr && !otherNull && other.vt == VT_BOOL && other.boolVal) return VbsValue::Bool(true);
    return VbsValue::Null();
  }
  int32_t x = VbsToLong(a), y = VbsToLong(b), r;
  switch (op) {
    case Op::kAnd: r = x & y; break;
    case Op::kOr: r = x | y; break;
    case Op::kXor: r = x ^ y; break;
    // Eqv is the complement of Xor, and Imp is (Not x) Or y, both bit by bit over 32 bits.
    case Op::kEqv: r = ~(x ^ y); break;
    default: r = ~x | y; break;  // Imp
  }
  // Only two Booleans give a Boolean, so True Xor True is False. True And 5 gives the Integer 5,
  // since True converts to -1.
  if (a.vt == VT_BOOL && b.vt == VT_BOOL) return VbsValue::Bool(r != 0);
  return VbsValue::Int(r);
}

}  // namespace

VbsValue VbsBinary(Op op, const VARIANT& left, const VARIANT& right) {
  // References are resolved first, so the operators see the values themselves.
  const VARIANT& a = VbsDeref(left);
  const VARIANT& b = VbsDeref(right);
  switch (op) {
    case Op::kConcat:
      return Concat(a, b);
    case Op::kAdd: case Op::kSub: case Op::kMul: case Op::kDiv: case Op::kIntDiv: case Op::kMod:
    case Op::kPow:
      return Arithmetic(op, a, b);
    case Op::kAnd: case Op::kOr: case Op::kXor: case Op::kEqv: case Op::kImp:
      return Logical(op, a, b);
    default:
      return Compare(op, a, b);
  }
}

VbsValue VbsUnary(VbsUnaryOp op, const VARIANT& operand) {
  const VARIANT& a = VbsDeref(operand);
  if (a.vt == VT_NULL) return VbsValue::Null();
  if (op == VbsUnaryOp::kNot) {
    if (a.vt == VT_BOOL) return VbsValue::Bool(!a.boolVal);
    // Not on any non-Boolean value is the bitwise complement: Not 0 is -1 and Not 5 is -6.
    return VbsValue::Int(~VbsToLong(a));
  }
  // Objects are rejected only for negation; Not converts its operand through VbsToLong.
  if (IsObject(a)) VbsThrow(kVbsErrTypeMismatch);
  VbsValue n = VbsToNumber(a);
  // Negated in 64 bits, so -(-2147483648) becomes the Double 2147483648.
  if (n.Type() == VT_I4) return Whole(-static_cast<int64_t>(n.Get().lVal));
  return VbsValue::Double(-n.Get().dblVal);
}
