// BSTR: the Automation string. A BSTR points at UTF-16 text that is preceded
// by its length in bytes (32 bits) and followed by a NUL unit; the text may
// itself hold NUL units. A null BSTR stands for the empty string everywhere.
//
// A BSTR is owned by whoever allocated it or received it as an out-value, and
// is freed with SysFreeString. The functions are safe on any thread.
#ifndef DULP_PLATFORM_COM_BSTR_H
#define DULP_PLATFORM_COM_BSTR_H
#include "platform/com/ComTypes.h"

namespace platform {

using BSTR = OLECHAR*;

// A copy of the NUL-terminated text; nullptr for a null text or when memory
// runs out.
BSTR SysAllocString(const OLECHAR* text);

// A string of length units: a copy of text's first length units, or length
// zeroed units when text is null. nullptr when memory runs out or the byte
// length would not fit 32 bits.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);

// Frees a BSTR; a null one is ignored.
void SysFreeString(BSTR text);

// The length in units (the stored byte length / 2); 0 for nullptr.
UINT SysStringLen(BSTR text);

// The stored length in bytes; 0 for nullptr.
UINT SysStringByteLen(BSTR text);

}  // namespace platform

#endif  // DULP_PLATFORM_COM_BSTR_H
