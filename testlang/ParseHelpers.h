// Small readers and copies shared by the test parser, the page lines and the
// parameter values.
#ifndef DULP_TESTLANG_PARSEHELPERS_H
#define DULP_TESTLANG_PARSEHELPERS_H

#include <cstddef>
#include <cstdint>

#include "foundation/CharClass.h"

// The leading integer of text, read as the C library's text-to-integer
// conversion reads it (white space, a sign, digits; 0 when there are none),
// but clamped to the 32-bit range instead of overflowing.
int32_t LeadingInt(const char* text);

// One "%d" field as formatted input reads it: white space skipped, an
// optional sign, at least one digit. On success stores the value (clamped to
// the 32-bit range), moves p past the digits and returns 1; else returns 0
// and leaves p alone.
int ScanInt(const char*& p, int32_t* out);

// C-library duplicates that throw std::bad_alloc instead of returning NULL,
// so that a failed copy ends the parse through its one catch.
char* CopyText(const char* text);
char* CopyBytes(const char* bytes, size_t n);

// What a header line of the test ([header], $header, $custom) adds to a
// request once $gvar() has filled it in: the line itself; nothing, for an
// empty or blank value, whose empty line would end the header block there;
// or, for a value that holds a CR or LF, a refusal, since the line would
// split the request. kLineEnd has been named in a message already.
enum class HeaderLineCheck { kLine, kBlank, kLineEnd };
HeaderLineCheck CheckHeaderLine(const char* value);

// The case-blind comparisons of the test language (keywords, section and
// option names) are CharClass's EqualsNoCase and StartsWithNoCase.

#endif  // DULP_TESTLANG_PARSEHELPERS_H
