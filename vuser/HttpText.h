// Small bounded readers for the texts of an HTTP response: the status line,
// header names and values, Content-Length and chunk sizes. None of them reads
// past the text's terminator or lets a number overflow.
#ifndef DULP_VUSER_HTTPTEXT_H
#define DULP_VUSER_HTTPTEXT_H

#include <cstdint>

// Reads "HTTP/1.<minor> <status>" at the start of text, as a scanf with
// "HTTP/1.%d %d" would: blanks before each number, an optional sign, then
// digits. Returns how many of the two numbers were read (0, 1 or 2) and
// stores those; a number beyond the 32-bit range counts as not read, and so
// does everything after it.
int32_t ReadStatusLine(const char* text, int32_t* minor, int32_t* status);

// When line begins with name (compared without regard to case), returns the
// value after it with its leading blanks skipped; otherwise NULL.
const char* HeaderValue(const char* line, const char* name);

// Whether value begins with word, compared without regard to case.
bool ValueBeginsWith(const char* value, const char* word);

// What ParseContentLength returns for a value that gives no length.
constexpr int32_t kLengthInvalid = -1;    // no plain decimal 32-bit number
constexpr int32_t kLengthConflict = -2;   // a list of numbers that differ

// A Content-Length value: decimal digits, then only blanks and the line end.
// A list of equal numbers ("5, 5", commas with optional blanks), as a
// server may send when it joins duplicate headers, is that number. Returns
// the number, kLengthInvalid, or kLengthConflict for a list of valid numbers
// that are not all equal.
int32_t ParseContentLength(const char* value);

// Whether the last transfer coding of a Transfer-Encoding value is
// "chunked": the codings are separated by commas with optional blanks, and
// compared without regard to case; empty elements are skipped.
bool LastCodingIsChunked(const char* value);

// A chunk-size line: optional blanks, hexadecimal digits, then blanks, a
// chunk extension (";...") or the line end. Returns the size, or -1 when the
// line holds no such number or it is beyond the 32-bit range.
int32_t ParseChunkSize(const char* line);

// The offset just after the empty line that ends the header block of a
// response of `length` bytes: after the first "\r\n\r\n" or "\n\n" (a block
// that a bare line feed ended), whichever comes first; `length` when there
// is none.
int32_t FindBodyStart(const char* response, int32_t length);

#endif  // DULP_VUSER_HTTPTEXT_H
