// The type library "dulpScripting", held as a static table: the library,
// the dispatch interface IDulpCore with its ten methods (DISPIDs 1 to 10) and
// the class "dulpObject" that implements it. The identifiers are fixed values
// of the system; CDulpTypeLib and CDulpTypeInfo present the table through
// ITypeLib and ITypeInfo.
//
// Everything here is constant data and pure functions: safe on any thread.
#ifndef DULP_SCRIPT_DULPSCRIPTING_H
#define DULP_SCRIPT_DULPSCRIPTING_H

#include <string_view>

#include "platform/com/Com.h"

namespace dulpscripting {

using platform::DISPID;
using platform::GUID;
using platform::USHORT;
using platform::VARTYPE;
using platform::WORD;

// {3E48A901-D3D1-4CC6-AA9D-8A12C8E32206}
inline constexpr GUID LIBID_dulpScripting = {
    0x3E48A901, 0xD3D1, 0x4CC6, {0xAA, 0x9D, 0x8A, 0x12, 0xC8, 0xE3, 0x22, 0x06}};
// {3C3D380D-437E-4DA9-9D6D-89F02B451E63}
inline constexpr GUID IID_IDulpCore = {
    0x3C3D380D, 0x437E, 0x4DA9, {0x9D, 0x6D, 0x89, 0xF0, 0x2B, 0x45, 0x1E, 0x63}};
// {2BE34C29-540B-4906-B1D1-45B8B505AA3D}
inline constexpr GUID CLSID_dulpObject = {
    0x2BE34C29, 0x540B, 0x4906, {0xB1, 0xD1, 0x45, 0xB8, 0xB5, 0x05, 0xAA, 0x3D}};

inline constexpr WORD kLibraryMajor = 1;
inline constexpr WORD kLibraryMinor = 0;
inline constexpr platform::LCID kLibraryLcid = 0x409;

// The dispatch identifiers of IDulpCore's methods.
enum DulpDispid : DISPID {
  DISPID_Request = 1,
  DISPID_Response = 2,
  DISPID_SetParam = 3,
  DISPID_IsAborting = 4,
  DISPID_GetOpt = 5,
  DISPID_Logit = 6,
  DISPID_AddRequest = 7,
  DISPID_SetRequestOpt = 8,
  DISPID_AddParam = 9,
  DISPID_ResetRequest = 10,
};
inline constexpr DISPID kFirstDispid = DISPID_Request;
inline constexpr DISPID kLastDispid = DISPID_ResetRequest;
inline constexpr int kMethodCount = 10;
inline constexpr int kMaxParams = 4;

// One parameter: its name, its flags (PARAMFLAG_*) and its type; a pointer
// type (an [out] value) is VT_PTR to `pointee`.
struct ParamEntry {
  const char16_t* name;
  USHORT flags;
  VARTYPE vt;
  VARTYPE pointee;  // VT_EMPTY unless vt is VT_PTR
};

// One method of IDulpCore: a dispatch function invoked as a method, with the
// standard calling convention, returning HRESULT. `declared` is the type of
// its [out, retval] value (VT_VOID for none).
struct MethodEntry {
  DISPID id;
  const char16_t* name;
  int paramCount;
  ParamEntry params[kMaxParams];
  VARTYPE declared;
};

// The ten methods in their order (index i holds DISPID i + 1).
extern const MethodEntry kMethods[kMethodCount];

// Names of the library and of its two type descriptions.
inline constexpr const char16_t* kLibraryName = u"dulpScripting";
inline constexpr const char16_t* kInterfaceName = u"IDulpCore";
inline constexpr const char16_t* kClassName = u"dulpObject";

// The method of that dispatch identifier, or nullptr.
const MethodEntry* FindMethod(DISPID id);

// The method of that name, ASCII case ignored, or nullptr.
const MethodEntry* FindMethod(std::u16string_view name);

// The index of the method's parameter of that name, ASCII case ignored; -1
// when it has none.
int FindParam(const MethodEntry& method, std::u16string_view name);

}  // namespace dulpscripting

#endif  // DULP_SCRIPT_DULPSCRIPTING_H
