// Values between Perl and Automation.
//
// Perl to VARIANT: undef is VT_EMPTY; a boolean (!!1, !!0) is VT_BOOL; a
// value that began as a string is VT_BSTR; an integer is VT_I4 when it fits
// 32 bits and VT_R8 otherwise; any other number is VT_R8; an object made by
// NewDispatchObject is VT_DISPATCH (counted); anything else (other
// references, globs) is its string, VT_BSTR.
//
// Text: a Perl string flagged UTF-8 is decoded as UTF-8. An unflagged
// (byte) string is decoded as UTF-8 when it is valid UTF-8, as a script's
// literals and a file's contents usually are, and as Latin-1 otherwise.
// Inner NULs are kept.
//
// VARIANT to Perl: VT_EMPTY and VT_NULL are undef; integers IV; VT_R4 and
// VT_R8 NV; VT_BOOL a Perl boolean; VT_BSTR a string, flagged UTF-8 when it
// is not ASCII; VT_DISPATCH a new object; references are followed; other
// types are undef.
//
// All functions run on the interpreter's thread with its context set. None
// runs Perl code or dies: the caller resolves tied values and overloaded
// objects first (see ArgumentForCall).
#ifndef DULP_SCRIPTENGINES_PERLSCRIPT_PERLVALUES_H
#define DULP_SCRIPTENGINES_PERLSCRIPT_PERLVALUES_H
#include <string>
#include <string_view>

#include "platform/com/Com.h"
#include "scriptengines/perlscript/PerlApi.h"

// A plain copy of a method argument: tied values are fetched and objects
// with overloaded stringification are stringified, here, where Perl code may
// run and die, so that SvToVariant later needs none. May die.
SV* ArgumentForCall(pTHX_ SV* argument);

// *value gets the Automation form of sv (value is VariantInit'ed first).
// false only when memory runs out; *value is then VT_EMPTY.
bool SvToVariant(pTHX_ SV* sv, platform::VARIANT* value);

// A new SV (refcount 1, not mortal) holding value.
SV* VariantToSv(pTHX_ const platform::VARIANT& value);

// The UTF-16 form of Perl text (bytes and their UTF-8 flag), by the rule
// above.
std::u16string PerlTextToUtf16(const char* bytes, size_t length, bool utf8Flagged);

// UTF-8 bytes for UTF-16 text; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// A new SV holding text: UTF-8, flagged when not ASCII.
SV* Utf16ToSv(pTHX_ std::u16string_view text);

#endif  // DULP_SCRIPTENGINES_PERLSCRIPT_PERLVALUES_H
