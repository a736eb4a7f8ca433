// Readers for the small texts of the test language and of response headers:
// key-value lines, comma-separated argument lists with the "%2c" comma escape,
// and header lines cut in place. All texts are NUL-terminated byte strings;
// nothing keeps state between calls.
#ifndef DULP_FOUNDATION_TEXTREADERS_H
#define DULP_FOUNDATION_TEXTREADERS_H

#include <cstdint>

// Splits "key = value" at its first "=": the line becomes the key, without
// its trailing spaces, and the result points at the value (leading blanks
// kept). Without "=" the whole line is the key and the value is empty.
char* SplitKeyValue(char* line);

// Copies in to out with every "%2c" (lower-case c only) turned into ",".
// out needs strlen(in) + 1 bytes; in and out may be the same buffer.
void UnescapeCommas(const char* in, char* out);

// Reads the argument starting at text[position] into out, which needs room
// for the rest of the text plus one byte; returns the position after the
// argument and its separator. A plain argument runs to the first "," of the
// rest of the text (else the first ")", else the end) and keeps its blanks;
// a quoted one honours \" only, and is followed by any spaces and commas and
// one ")". The parser's sequence-line reader.
int32_t ReadArgumentAt(const char* text, int32_t position, char* out);

// Reads one argument at p into out, taking at most outSize - 1 bytes, and
// returns the pointer after it and its one separator. Leading spaces are
// skipped; a plain argument ends at the first "," or ")"; inside quotes a
// backslash makes the next byte literal. The rest of an over-long argument is
// left for the next read.
const char* ReadArgument(const char* p, char* out, int32_t outSize);

// Ends the line at p in place and returns the start of the next one. CR LF,
// LF or a lone CR ends a line. At the terminator, the terminator's position
// is returned, so a walk over text without an empty line stays in bounds.
char* CutLine(char* p);

#endif  // DULP_FOUNDATION_TEXTREADERS_H
