// The COM and OLE Automation interfaces, as abstract classes in the
// platform's slot order. Objects that implement them count their references
// with AddRef/Release and are used on the thread (apartment) that made them.
//
// Rules every implementation keeps: QueryInterface sets *object to nullptr on
// failure and counts the interface it gives once; out-values (BSTRs,
// interfaces, descriptions) belong to the caller, who frees them with
// SysFreeString, Release or the matching Release* method.
#ifndef DULP_PLATFORM_COM_COMINTERFACES_H
#define DULP_PLATFORM_COM_COMINTERFACES_H
#include "platform/com/ComTypes.h"
#include "platform/com/Variant.h"

namespace platform {

class IUnknown {
 public:
  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

class ITypeInfo;
class ITypeLib;

// Type descriptions: the subset the type information here carries.
enum TYPEKIND : int32_t {
  TKIND_ENUM = 0, TKIND_RECORD, TKIND_MODULE, TKIND_INTERFACE,
  TKIND_DISPATCH, TKIND_COCLASS, TKIND_ALIAS, TKIND_UNION
};
enum SYSKIND : int32_t { SYS_WIN16 = 0, SYS_WIN32, SYS_MAC, SYS_WIN64 };
enum FUNCKIND : int32_t { FUNC_VIRTUAL = 0, FUNC_PUREVIRTUAL, FUNC_NONVIRTUAL, FUNC_STATIC, FUNC_DISPATCH };
enum INVOKEKIND : int32_t {
  INVOKE_FUNC = 1, INVOKE_PROPERTYGET = 2, INVOKE_PROPERTYPUT = 4, INVOKE_PROPERTYPUTREF = 8
};
enum CALLCONV : int32_t { CC_CDECL = 1, CC_STDCALL = 4 };

constexpr WORD TYPEFLAG_FAPPOBJECT = 0x01;
constexpr WORD TYPEFLAG_FCANCREATE = 0x02;
constexpr WORD TYPEFLAG_FHIDDEN = 0x10;
constexpr WORD TYPEFLAG_FDUAL = 0x40;
constexpr WORD TYPEFLAG_FDISPATCHABLE = 0x1000;
constexpr int32_t IMPLTYPEFLAG_FDEFAULT = 0x1;
constexpr int32_t IMPLTYPEFLAG_FSOURCE = 0x2;
constexpr USHORT PARAMFLAG_NONE = 0x00;
constexpr USHORT PARAMFLAG_FIN = 0x01;
constexpr USHORT PARAMFLAG_FOUT = 0x02;
constexpr USHORT PARAMFLAG_FRETVAL = 0x08;
constexpr USHORT PARAMFLAG_FOPT = 0x10;
constexpr MEMBERID MEMBERID_NIL = -1;

// A type: vt, and for VT_PTR the type pointed to.
struct TYPEDESC {
  const TYPEDESC* lptdesc;
  VARTYPE vt;
};
struct ELEMDESC {
  TYPEDESC tdesc;
  USHORT wParamFlags;
};
struct TYPEATTR {
  GUID guid;
  LCID lcid;
  MEMBERID memidConstructor;
  MEMBERID memidDestructor;
  TYPEKIND typekind;
  WORD cFuncs;
  WORD cVars;
  WORD cImplTypes;
  WORD wTypeFlags;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
};
struct FUNCDESC {
  MEMBERID memid;
  const ELEMDESC* lprgelemdescParam;  // cParams entries
  FUNCKIND funckind;
  INVOKEKIND invkind;
  CALLCONV callconv;
  int16_t cParams;
  int16_t cParamsOpt;
  ELEMDESC elemdescFunc;  // the declared result
  WORD wFuncFlags;
};
struct TLIBATTR {
  GUID guid;
  LCID lcid;
  SYSKIND syskind;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
  WORD wLibFlags;
};
using HREFTYPE = DWORD;

class IDispatch : public IUnknown {
 public:
  virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
  virtual HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) = 0;
  // names[0] is the member, the rest its parameters; ids gets count entries.
  virtual HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid,
                                DISPID* ids) = 0;
  // result, excepInfo and argError may each be nullptr.
  virtual HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO* excepInfo, UINT* argError) = 0;

 protected:
  ~IDispatch() = default;
};

// Type information: the subset that type libraries here implement, in slot
// order. Descriptions returned by GetTypeAttr and GetFuncDesc stay valid until
// given back with ReleaseTypeAttr / ReleaseFuncDesc.
class ITypeInfo : public IUnknown {
 public:
  virtual HRESULT GetTypeAttr(TYPEATTR** attr) = 0;
  virtual HRESULT GetFuncDesc(UINT index, FUNCDESC** desc) = 0;
  // The member's name then its parameters' names, up to maxNames; *count gets
  // how many were written.
  virtual HRESULT GetNames(MEMBERID id, BSTR* names, UINT maxNames, UINT* count) = 0;
  virtual HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* ref) = 0;
  virtual HRESULT GetImplTypeFlags(UINT index, int32_t* flags) = 0;
  virtual HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) = 0;
  // Any out-pointer may be nullptr.
  virtual HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* docString, DWORD* helpContext,
                                   BSTR* helpFile) = 0;
  virtual HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) = 0;
  virtual HRESULT GetContainingTypeLib(ITypeLib** lib, UINT* index) = 0;
  virtual void ReleaseTypeAttr(TYPEATTR* attr) = 0;
  virtual void ReleaseFuncDesc(FUNCDESC* desc) = 0;

 protected:
  ~ITypeInfo() = default;
};

// A type library: the subset implemented here, in slot order.
class ITypeLib : public IUnknown {
 public:
  virtual UINT GetTypeInfoCount() = 0;
  virtual HRESULT GetTypeInfo(UINT index, ITypeInfo** info) = 0;
  virtual HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) = 0;
  virtual HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) = 0;
  virtual HRESULT GetLibAttr(TLIBATTR** attr) = 0;
  // index -1 documents the library itself. Any out-pointer may be nullptr.
  virtual HRESULT GetDocumentation(int32_t index, BSTR* name, BSTR* docString, DWORD* helpContext,
                                   BSTR* helpFile) = 0;
  virtual void ReleaseTLibAttr(TLIBATTR* attr) = 0;

 protected:
  ~ITypeLib() = default;
};

constexpr DWORD GUIDKIND_DEFAULT_SOURCE_DISP_IID = 1;
constexpr DWORD MULTICLASSINFO_GETTYPEINFO = 0x1;
constexpr DWORD MULTICLASSINFO_GETNUMRESERVEDDISPIDS = 0x2;
constexpr DWORD MULTICLASSINFO_GETIIDPRIMARY = 0x4;
constexpr DWORD MULTICLASSINFO_GETIIDSOURCE = 0x8;

class IProvideClassInfo : public IUnknown {
 public:
  virtual HRESULT GetClassInfo(ITypeInfo** info) = 0;

 protected:
  ~IProvideClassInfo() = default;
};

class IProvideClassInfo2 : public IProvideClassInfo {
 public:
  virtual HRESULT GetGUID(DWORD kind, GUID* guid) = 0;

 protected:
  ~IProvideClassInfo2() = default;
};

class IProvideMultipleClassInfo : public IProvideClassInfo2 {
 public:
  virtual HRESULT GetMultiTypeInfoCount(ULONG* count) = 0;
  // Out-pointers that flags do not ask for may be nullptr.
  virtual HRESULT GetInfoOfIndex(ULONG index, DWORD flags, ITypeInfo** classInfo,
                                 DWORD* typeInfoFlags, ULONG* reservedDispids, IID* primary,
                                 IID* source) = 0;

 protected:
  ~IProvideMultipleClassInfo() = default;
};

class IConnectionPoint;
// Enumerators are not implemented here; the methods that give them answer
// E_NOTIMPL.
class IEnumConnectionPoints;
class IEnumConnections;

class IConnectionPointContainer : public IUnknown {
 public:
  virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) = 0;
  virtual HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) = 0;

 protected:
  ~IConnectionPointContainer() = default;
};

class IConnectionPoint : public IUnknown {
 public:
  virtual HRESULT GetConnectionInterface(IID* iid) = 0;
  virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
  virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
  virtual HRESULT Unadvise(DWORD cookie) = 0;
  virtual HRESULT EnumConnections(IEnumConnections** connections) = 0;

 protected:
  ~IConnectionPoint() = default;
};

}  // namespace platform

#endif  // DULP_PLATFORM_COM_COMINTERFACES_H
