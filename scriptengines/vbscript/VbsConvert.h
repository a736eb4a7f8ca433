// The language's conversions between its value types, over VARIANTs: what
// CStr, CDbl, CLng, CBool and the operators do with Empty, Null, numbers,
// strings, Booleans and objects. Every function follows a by-reference
// VARIANT (VT_BYREF|VT_VARIANT) first. A value that cannot be converted
// throws the language's error ("Type mismatch", "Invalid use of Null",
// "Overflow"). Pure functions; the number-to-text forms are those of the
// COM layer's VariantChangeType.
#ifndef DULP_SCRIPTENGINES_VBSCRIPT_VBSCONVERT_H
#define DULP_SCRIPTENGINES_VBSCRIPT_VBSCONVERT_H

#include <cstdint>
#include <string>
#include <string_view>

#include "scriptengines/vbscript/VbsValue.h"

// The value a by-reference VARIANT points at; any other VARIANT itself.
const platform::VARIANT& VbsDeref(const platform::VARIANT& value);

// True for the types the language counts in whole numbers: Empty, Boolean,
// Byte, Integer and Long.
bool VbsIsWholeType(const platform::VARIANT& value);

// True for a value that is a number or a Boolean (not a string).
bool VbsIsNumberType(const platform::VARIANT& value);

// Reads the language's number text: blanks around, a sign, decimal digits
// with a point and an exponent, or &H / &O digits. false for anything else.
bool VbsParseNumber(std::u16string_view text, double* out);

// A number for arithmetic: whole types as VT_I4, VT_R8 and VT_R4 as VT_R8,
// a numeric string as VT_R8. Null must be handled by the caller.
VbsValue VbsToNumber(const platform::VARIANT& value);
double VbsToDouble(const platform::VARIANT& value);
// Rounded half to even, as CLng; "Overflow" outside 32 bits.
int32_t VbsToLong(const platform::VARIANT& value);
bool VbsToBool(const platform::VARIANT& value);
// As CStr: Empty "", Booleans "True" / "False", numbers in the Automation
// form; Null is "Invalid use of Null", an object or array "Type mismatch".
std::u16string VbsToString(const platform::VARIANT& value);
// The text of a value as VbsToString gives it, without a copy for a string:
// a view of the string's own text, or of its conversion kept in *storage.
std::u16string_view VbsTextOf(const platform::VARIANT& value, std::u16string* storage);
// The name TypeName gives: "Empty", "Null", "Integer", "Long", "Double",
// "String", "Boolean", "Variant()", "Object", "Nothing".
std::u16string VbsTypeName(const platform::VARIANT& value);

#endif  // DULP_SCRIPTENGINES_VBSCRIPT_VBSCONVERT_H
