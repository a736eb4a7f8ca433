/*
 * Describes, through ITypeInfo, one of two type descriptions chosen by kind_: the IDulpCore
 * dispatch interface, whose functions come from the dulpscripting method table, or the dulpObject
 * class, which has no functions and one implemented interface. GetTypeAttr and GetFuncDesc
 * allocate blocks that the caller must hand back through ReleaseTypeAttr and ReleaseFuncDesc.
 * GetNames, GetIDsOfNames and GetDocumentation look names up in the same table for both kinds.
 * GetRefTypeOfImplType gives a handle that GetRefTypeInfo turns into a new interface description,
 * and GetContainingTypeLib builds a new library object on every call.
 */
#include "script/CDulpTypeInfo.h"

#include <new>

#include "script/CDulpTypeLib.h"
#include "script/DulpScripting.h"

using namespace platform;
using dulpscripting::MethodEntry;

namespace {

// A FUNCDESC with room for its parameters, given out and taken back whole.
struct FuncDescBlock {
  // desc must stay the first member: ReleaseFuncDesc casts the FUNCDESC pointer it gets back to
  // the whole block.
  FUNCDESC desc;
  // Room for the most parameters any method may have; GetFuncDesc fills only the first paramCount
  // slots.
  ELEMDESC params[dulpscripting::kMaxParams];
};

// What a pointer parameter points to.
const TYPEDESC kLongType = {nullptr, VT_I4};
// These have static storage so the TYPEDESC that TypeOf returns can keep pointing at them after
// the call.
const TYPEDESC kTextType = {nullptr, VT_BSTR};

// A non-pointer parameter is described by its own variant type; a pointer points to a long when
// pointee is VT_I4 and to a text for any other pointee.
TYPEDESC TypeOf(const dulpscripting::ParamEntry& param) {
  if (param.vt != VT_PTR) return TYPEDESC{nullptr, param.vt};
  return TYPEDESC{param.pointee == VT_I4 ? &kLongType : &kTextType, VT_PTR};
}

// The method a member identifier names, for either kind: the class stands
// for its default interface.
const MethodEntry* MethodOf(MEMBERID id) { return dulpscripting::FindMethod(id); }

// QueryInterface answers both IUnknown and ITypeInfo with the ITypeInfo interface.
constexpr ComInterfaceEntry kInterfaces[] = {
    CDulpTypeInfo::Row<ITypeInfo>(IID_IUnknown),
    CDulpTypeInfo::Row<ITypeInfo>(IID_ITypeInfo),
};

}  // namespace

CDulpTypeInfo::CDulpTypeInfo(Kind kind) : ComObject(kInterfaces), kind_(kind) {}

// *info is cleared before the object is made, so any failure leaves it null; a failed allocation
// reaches QueryNewObject as nullptr.
HRESULT CDulpTypeInfo::Create(Kind kind, ITypeInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  return QueryNewObject(new (std::nothrow) CDulpTypeInfo(kind), IID_ITypeInfo,
                        reinterpret_cast<void**>(info));
}

HRESULT CDulpTypeInfo::GetTypeAttr(TYPEATTR** attr) {
  if (attr == nullptr) return E_POINTER;
  *attr = new (std::nothrow) TYPEATTR{};
  if (*attr == nullptr) return E_OUTOFMEMORY;
  TYPEATTR& a = **attr;
  a.lcid = 0;
  a.memidConstructor = MEMBERID_NIL;
  a.memidDestructor = MEMBERID_NIL;
  // Both kinds have exactly one implemented type: IDispatch for the interface and IDulpCore for
  // the class, as GetRefTypeOfImplType gives them.
  a.cImplTypes = 1;
  a.wMajorVerNum = 0;
  a.wMinorVerNum = 0;
  if (kind_ == Kind::kInterface) {
    a.guid = dulpscripting::IID_IDulpCore;
    a.typekind = TKIND_DISPATCH;
    a.cFuncs = dulpscripting::kMethodCount;
    a.wTypeFlags = TYPEFLAG_FDISPATCHABLE;
  } else {
    a.guid = dulpscripting::CLSID_dulpObject;
    a.typekind = TKIND_COCLASS;
    // The class has no functions of its own; its methods are reached through its interface.
    a.cFuncs = 0;
    a.wTypeFlags = TYPEFLAG_FCANCREATE;
  }
  return S_OK;
}

void CDulpTypeInfo::ReleaseTypeAttr(TYPEATTR* attr) { delete attr; }

HRESULT CDulpTypeInfo::GetFuncDesc(UINT index, FUNCDESC** desc) {
  if (desc == nullptr) return E_POINTER;
  *desc = nullptr;
  // Every index fails for the class description. For the interface, index is a position in
  // kMethods, not a member identifier.
  if (kind_ != Kind::kInterface || index >= static_cast<UINT>(dulpscripting::kMethodCount)) {
    return TYPE_E_ELEMENTNOTFOUND;
  }
  const MethodEntry& method = dulpscripting::kMethods[index];
  FuncDescBlock* block = new (std::nothrow) FuncDescBlock{};
  if (block == nullptr) return E_OUTOFMEMORY;
  // Slots past paramCount stay zero because the block was value-initialised.
  for (int i = 0; i < method.paramCount; ++i) {
    block->params[i].tdesc = TypeOf(method.params[i]);
    block->params[i].wParamFlags = method.params[i].flags;
  }
  FUNCDESC& d = block->desc;
  d.memid = method.id;
  d.lprgelemdescParam = block->params;
  d.funckind = FUNC_DISPATCH;
  d.invkind = INVOKE_FUNC;
  d.callconv = CC_STDCALL;
  // For example, a method with paramCount 3 gives cParams 3, and params[0] to params[2] are
  // filled.
  d.cParams = static_cast<int16_t>(method.paramCount);
  d.cParamsOpt = 0;
  // Every function is described as returning an HRESULT and as having no optional parameters.
  d.elemdescFunc.tdesc = TYPEDESC{nullptr, VT_HRESULT};
  d.elemdescFunc.wParamFlags = PARAMFLAG_NONE;
  d.wFuncFlags = 0;
  *desc = &block->desc;
  return S_OK;
}

void CDulpTypeInfo::ReleaseFuncDesc(FUNCDESC* desc) {
  // desc is the first member of the block GetFuncDesc made.
  delete reinterpret_cast<FuncDescBlock*>(desc);
}

// For either kind, id names a method of the interface. names[0] gets the method's name, then its
// parameter names in order, stopping at maxNames: a method with two parameters and maxNames 2
// gives the method name and the first parameter's name, with count 2.
HRESULT CDulpTypeInfo::GetNames(MEMBERID id, BSTR* names, UINT maxNames, UINT* count) {
  if (names == nullptr || count == nullptr) return E_POINTER;
  *count = 0;
  const MethodEntry* method = MethodOf(id);
  if (method == nullptr) return TYPE_E_ELEMENTNOTFOUND;
  // i == -1 stands for the method's own name.
  for (int i = -1; i < method->paramCount && *count < maxNames; ++i) {
    BSTR name = SysAllocString(i < 0 ? method->name : method->params[i].name);
    // When a copy fails, every name already given is freed and the count reset, so the caller ends
    // up holding no names.
    if (name == nullptr) {
      for (UINT k = 0; k < *count; ++k) {
        SysFreeString(names[k]);
        names[k] = nullptr;
      }
      *count = 0;
      return E_OUTOFMEMORY;
    }
    names[(*count)++] = name;
  }
  return S_OK;
}

HRESULT CDulpTypeInfo::GetRefTypeOfImplType(UINT index, HREFTYPE* ref) {
  if (ref == nullptr) return E_POINTER;
  if (index != 0) return TYPE_E_ELEMENTNOTFOUND;
  *ref = kind_ == Kind::kInterface ? kRefIDispatch : kRefIDulpCore;
  return S_OK;
}

HRESULT CDulpTypeInfo::GetImplTypeFlags(UINT index, int32_t* flags) {
  if (flags == nullptr) return E_POINTER;
  if (index != 0) return TYPE_E_ELEMENTNOTFOUND;
  *flags = kind_ == Kind::kClass ? IMPLTYPEFLAG_FDEFAULT : 0;
  return S_OK;
}

// names[0] is a method name and any names after it are that method's parameters. Every id starts
// as MEMBERID_NIL, so each name that does not resolve keeps NIL at its position.
HRESULT CDulpTypeInfo::GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) {
  if (names == nullptr || ids == nullptr || count == 0) return E_INVALIDARG;
  for (UINT i = 0; i < count; ++i) ids[i] = MEMBERID_NIL;
  if (names[0] == nullptr) return DISP_E_UNKNOWNNAME;
  const MethodEntry* method = dulpscripting::FindMethod(std::u16string_view(names[0]));
  if (method == nullptr) return DISP_E_UNKNOWNNAME;
  ids[0] = method->id;
  HRESULT hr = S_OK;
  // An unknown parameter name does not end the loop: for names {method, known, unknown} the ids
  // are {method id, the known parameter's id, MEMBERID_NIL}, and the call returns
  // DISP_E_UNKNOWNNAME.
  for (UINT i = 1; i < count; ++i) {
    int param = names[i] != nullptr ? dulpscripting::FindParam(*method, names[i]) : -1;
    if (param < 0) {
      hr = DISP_E_UNKNOWNNAME;
    } else {
      ids[i] = param;
    }
  }
  return hr;
}

HRESULT CDulpTypeInfo::GetDocumentation(MEMBERID id, BSTR* name, BSTR* docString,
                                        DWORD* helpContext, BSTR* helpFile) {
  const char16_t* text = nullptr;
  // MEMBERID_NIL asks about the type description itself, which is named after its kind.
  if (id == MEMBERID_NIL) {
    text = kind_ == Kind::kInterface ? dulpscripting::kInterfaceName : dulpscripting::kClassName;
  } else if (const MethodEntry* method = MethodOf(id)) {
    text = method->name;
  } else {
    return TYPE_E_ELEMENTNOTFOUND;
  }
  return FillDocumentation(text, name, docString, helpContext, helpFile);
}

HRESULT CDulpTypeInfo::GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  // Only the class's interface handle resolves; kRefIDispatch and every other handle fail with
  // *info null.
  if (ref == kRefIDulpCore) return Create(Kind::kInterface, info);
  return TYPE_E_ELEMENTNOTFOUND;  // IDispatch's own description is not carried
}

HRESULT CDulpTypeInfo::GetContainingTypeLib(ITypeLib** lib, UINT* index) {
  if (lib == nullptr) return E_POINTER;
  // A new library object is made on each call; index is optional and is written only on success.
  HRESULT hr = CDulpTypeLib::Create(lib);
  if (SUCCEEDED(hr) && index != nullptr) *index = IndexOf(kind_);
  return hr;
}
