// VARIANT, the Automation value, with DISPPARAMS and EXCEPINFO.
//
// A VARIANT holds one value tagged by vt. With VT_BYREF added to the tag it
// holds a pointer to a value of that type instead, owned elsewhere. A VARIANT
// owns its BSTR and counts one reference on its IDispatch/IUnknown unless it is
// by reference; VariantClear gives them back.
//
// Thread rules: the functions touch only the values passed in; a VT_DISPATCH
// value is converted by calling it, on the calling thread.
#ifndef DULP_PLATFORM_COM_VARIANT_H
#define DULP_PLATFORM_COM_VARIANT_H
#include "platform/com/Bstr.h"
#include "platform/com/ComTypes.h"

namespace platform {

class IUnknown;
class IDispatch;

// Value types.
constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_NULL = 1;
constexpr VARTYPE VT_I2 = 2;
constexpr VARTYPE VT_I4 = 3;
constexpr VARTYPE VT_R4 = 4;
constexpr VARTYPE VT_R8 = 5;
constexpr VARTYPE VT_BSTR = 8;
constexpr VARTYPE VT_DISPATCH = 9;
constexpr VARTYPE VT_ERROR = 10;
constexpr VARTYPE VT_BOOL = 11;
constexpr VARTYPE VT_VARIANT = 12;
constexpr VARTYPE VT_UNKNOWN = 13;
constexpr VARTYPE VT_UI1 = 17;
constexpr VARTYPE VT_I8 = 20;
constexpr VARTYPE VT_VOID = 24;       // type descriptions only
constexpr VARTYPE VT_HRESULT = 25;    // type descriptions only
constexpr VARTYPE VT_PTR = 26;        // type descriptions only
constexpr VARTYPE VT_USERDEFINED = 29;  // type descriptions only
constexpr VARTYPE VT_BYREF = 0x4000;
constexpr VARTYPE VT_TYPEMASK = 0x0FFF;

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    int16_t iVal;
    int32_t lVal;
    int64_t llVal;
    uint8_t bVal;
    float fltVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    int16_t* piVal;
    int32_t* plVal;
    int64_t* pllVal;
    uint8_t* pbVal;
    float* pfltVal;
    double* pdblVal;
    VARIANT_BOOL* pboolVal;
    SCODE* pscode;
    BSTR* pbstrVal;
    IUnknown** ppunkVal;
    IDispatch** ppdispVal;
    VARIANT* pvarVal;
    void* byref;
  };
};
using VARIANTARG = VARIANT;

// Flags of VariantChangeType.
constexpr USHORT VARIANT_NOVALUEPROP = 0x01;  // do not ask an object for its value
constexpr USHORT VARIANT_ALPHABOOL = 0x02;    // booleans as "True" / "False"

// Sets vt to VT_EMPTY; the old content is not freed.
void VariantInit(VARIANT* value);

// Frees what the value owns and leaves it VT_EMPTY. S_OK, E_INVALIDARG for
// nullptr, DISP_E_BADVARTYPE for a tag this layer does not know (the value is
// then left as it was).
HRESULT VariantClear(VARIANT* value);

// Clears dest, then makes it a copy of source: a BSTR is duplicated, an
// interface counted once more, a by-reference value copied as the pointer.
// dest == source is a no-op. E_OUTOFMEMORY (dest left VT_EMPTY) when the
// string cannot be copied; DISP_E_BADVARTYPE for an unknown tag.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* source);

// Converts source to type vt into dest (which may be source itself; dest is
// cleared first). References are followed (VT_BYREF, VT_VARIANT|VT_BYREF).
// The target VT_BSTR is supported from every value type, as Automation
// converts: VT_EMPTY gives "", integers in decimal, VT_R8 with up to 15 and
// VT_R4 with up to 7 significant digits in the shortest of the plain and the
// exponent form ("0.1", "1E+20"), the decimal point of the process's numeric
// locale; VT_BOOL gives "-1"/"0", or "True"/"False" with VARIANT_ALPHABOOL;
// an object gives its value property (DISPID_VALUE) converted in turn unless
// VARIANT_NOVALUEPROP. VT_NULL, VT_ERROR and an object without a value give
// DISP_E_TYPEMISMATCH. A target equal to the source's (dereferenced) type
// copies. Any other target gives DISP_E_TYPEMISMATCH. On failure dest is
// left as it was, unless dest is source.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* source, USHORT flags, VARTYPE vt);

// Invoke's arguments: rgvarg holds cArgs values, the last argument first.
struct DISPPARAMS {
  VARIANTARG* rgvarg;
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
};

// What a failed Invoke (DISP_E_EXCEPTION) or a script error tells. The three
// strings belong to whoever received the structure; ClearExcepInfo frees them.
struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  void* pvReserved;
  HRESULT (*pfnDeferredFillIn)(EXCEPINFO* info);
  SCODE scode;
};

// Frees the three strings and zeroes the structure.
void ClearExcepInfo(EXCEPINFO* info);

// Dispatch identifiers and Invoke flags.
constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_VALUE = 0;
constexpr DISPID DISPID_PROPERTYPUT = -3;
constexpr WORD DISPATCH_METHOD = 0x1;
constexpr WORD DISPATCH_PROPERTYGET = 0x2;
constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;

}  // namespace platform

#endif  // DULP_PLATFORM_COM_VARIANT_H
