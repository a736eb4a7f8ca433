/*
 * Holds IDulpCore's method table and its lookups: a dispatch identifier finds its row by index
 * arithmetic, while method and parameter names are found by linear scans that ignore ASCII case.
 * Small helpers build the parameter rows, an [in] BSTR text or an [out, retval] pointer named
 * pVal.
 */
#include "script/DulpScripting.h"

namespace dulpscripting {

namespace {

using platform::PARAMFLAG_FIN;
using platform::PARAMFLAG_FOPT;
using platform::PARAMFLAG_FOUT;
using platform::PARAMFLAG_FRETVAL;
using platform::VT_BSTR;
using platform::VT_EMPTY;
using platform::VT_I4;
using platform::VT_PTR;
using platform::VT_VOID;

constexpr USHORT kIn = PARAMFLAG_FIN;
constexpr USHORT kRetval = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;

constexpr ParamEntry InText(const char16_t* name) { return {name, kIn, VT_BSTR, VT_EMPTY}; }
constexpr ParamEntry RetLong() { return {u"pVal", kRetval, VT_PTR, VT_I4}; }
constexpr ParamEntry RetText() { return {u"pVal", kRetval, VT_PTR, VT_BSTR}; }

// Only 'A' to 'Z' are folded; every other character, non-ASCII letters included, is compared as it
// stands.
char16_t LowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c; }

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  // Texts of different lengths never match, so "Logit" is not "Logits".
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

}  // namespace

// Rows must stay in DISPID order 1 to 10, since FindMethod(DISPID) indexes by id - kFirstDispid;
// SetParam's value is an optional [in].
const MethodEntry kMethods[kMethodCount] = {
    {DISPID_Request, u"Request", 2, {InText(u"param"), RetLong()}, VT_I4},
    {DISPID_Response, u"Response", 1, {RetText()}, VT_BSTR},
    {DISPID_SetParam,
     u"SetParam",
     4,
     {InText(u"req"), InText(u"param"), {u"value", kIn | PARAMFLAG_FOPT, VT_BSTR, VT_EMPTY},
      RetText()},
     VT_BSTR},
    {DISPID_IsAborting, u"IsAborting", 1, {RetLong()}, VT_I4},
    {DISPID_GetOpt, u"GetOpt", 2, {InText(u"opt"), RetText()}, VT_BSTR},
    {DISPID_Logit, u"Logit", 1, {InText(u"logstr")}, VT_VOID},
    {DISPID_AddRequest, u"AddRequest", 3, {InText(u"name"), InText(u"uri"), RetLong()}, VT_I4},
    {DISPID_SetRequestOpt,
     u"SetRequestOpt",
     3,
     {InText(u"name"), InText(u"options"), RetLong()},
     VT_I4},
    {DISPID_AddParam,
     u"AddParam",
     4,
     {InText(u"reqname"), InText(u"pname"), InText(u"pvalue"), RetLong()},
     VT_I4},
    {DISPID_ResetRequest, u"ResetRequest", 1, {InText(u"reqname")}, VT_VOID},
};

const MethodEntry* FindMethod(DISPID id) {
  // For example, id 3 gives kMethods[2], SetParam, while 0 or 11 gives nullptr.
  if (id < kFirstDispid || id > kLastDispid) return nullptr;
  return &kMethods[id - kFirstDispid];
}

const MethodEntry* FindMethod(std::u16string_view name) {
  for (const MethodEntry& method : kMethods) {
    // Table order decides: the first row whose name matches is returned.
    if (EqualsNoCase(method.name, name)) return &method;
  }
  return nullptr;
}

int FindParam(const MethodEntry& method, std::u16string_view name) {
  // Only the first paramCount rows are searched, and these include the retval "pVal", so that name
  // is found as well.
  for (int i = 0; i < method.paramCount; ++i) {
    if (EqualsNoCase(method.params[i].name, name)) return i;
  }
  return -1;
}

}  // namespace dulpscripting
