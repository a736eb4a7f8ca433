// Conversions between the ANSI and OEM code pages and UTF-16. Both code pages
// are UTF-8 here. A conversion never truncates: when the output does not fit,
// it fails and answers 0.
//
// Lengths: an input length of -1 takes the input up to and including its NUL;
// otherwise exactly that many bytes or units are converted (NULs included) and
// no terminator is added. An output size of 0 asks for the size needed and
// writes nothing. Invalid input (a bad UTF-8 sequence, a lone surrogate) is
// replaced by U+FFFD, unless MB_ERR_INVALID_CHARS asks for failure. Safe on any
// thread.
#ifndef DULP_PLATFORM_COM_CODEPAGES_H
#define DULP_PLATFORM_COM_CODEPAGES_H
#include "platform/com/ComTypes.h"

namespace platform {

constexpr UINT CP_ACP = 0;
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_UTF8 = 65001;
constexpr DWORD MB_PRECOMPOSED = 0x1;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x8;

// Bytes to UTF-16 units. Answers the units written (or needed), 0 on failure:
// an unknown code page or flag, a null or negative-length input other than
// -1, an input of length 0, output too small, or invalid input with
// MB_ERR_INVALID_CHARS.
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* bytes, int byteCount,
                        OLECHAR* wide, int wideCount);

// UTF-16 units to bytes. Answers the bytes written (or needed), 0 on failure
// as above. flags must be 0, and defaultChar and usedDefault nullptr (the
// UTF-8 code pages have no default character), else the call fails.
int WideCharToMultiByte(UINT codePage, DWORD flags, const OLECHAR* wide, int wideCount,
                        char* bytes, int byteCount, const char* defaultChar, BOOL* usedDefault);

}  // namespace platform

#endif  // DULP_PLATFORM_COM_CODEPAGES_H
