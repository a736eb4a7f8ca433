// Turns text taken from an HTML page into a URL-escaped request value.
#ifndef DULP_FOUNDATION_HTMLESCAPE_H
#define DULP_FOUNDATION_HTMLESCAPE_H

#include <cstdint>

// Decodes the HTML character references in the inLength bytes at in (&amp;
// &quot; &apos; &lt; &gt; in any case, &#ddd; and &#xhh;) and writes the result
// to out with every byte other than "-", ".", "_", digits and ASCII letters as
// "%XX". The output is NUL-terminated and at most outSize - 1 bytes long (an
// escape may be cut); 3 * inLength + 1 bytes always suffice. References are
// matched only within the inLength bytes; a numeric one keeps the low 8 bits
// of its value. With outSize < 1 nothing is written.
void DecodeHtmlAndEscape(char* out, int32_t outSize, const char* in, int32_t inLength);

#endif  // DULP_FOUNDATION_HTMLESCAPE_H
