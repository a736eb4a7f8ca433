// CDulpTypeInfo: ITypeInfo over the static table of "dulpScripting", for
// either of its two type descriptions: the dispatch interface IDulpCore
// (ten dispatch functions) or the class "dulpObject" (one implemented
// interface, IDulpCore, marked default). Both resolve the method names of
// IDulpCore in GetIDsOfNames, ignoring case, since the class's type
// information stands for its default interface.
//
// A fresh object is made for every request and counted with plain
// increments: it belongs to the thread that asked for it.
#ifndef DULP_SCRIPT_CDULPTYPEINFO_H
#define DULP_SCRIPT_CDULPTYPEINFO_H

#include "platform/com/Com.h"

class CDulpTypeInfo final : public platform::ComObject<platform::ITypeInfo> {
 public:
  enum class Kind { kInterface, kClass };

  // The type description's index in the library: IDulpCore 0, dulpObject 1.
  static constexpr platform::UINT IndexOf(Kind kind) { return kind == Kind::kInterface ? 0 : 1; }

  // *info gets a new object for kind, counted once; E_POINTER for a null
  // info, E_OUTOFMEMORY (with *info nullptr) when it cannot be made.
  static platform::HRESULT Create(Kind kind, platform::ITypeInfo** info);

  platform::HRESULT GetTypeAttr(platform::TYPEATTR** attr) override;
  platform::HRESULT GetFuncDesc(platform::UINT index, platform::FUNCDESC** desc) override;
  platform::HRESULT GetNames(platform::MEMBERID id, platform::BSTR* names, platform::UINT maxNames,
                             platform::UINT* count) override;
  platform::HRESULT GetRefTypeOfImplType(platform::UINT index, platform::HREFTYPE* ref) override;
  platform::HRESULT GetImplTypeFlags(platform::UINT index, int32_t* flags) override;
  platform::HRESULT GetIDsOfNames(platform::LPOLESTR* names, platform::UINT count,
                                  platform::MEMBERID* ids) override;
  platform::HRESULT GetDocumentation(platform::MEMBERID id, platform::BSTR* name,
                                     platform::BSTR* docString, platform::DWORD* helpContext,
                                     platform::BSTR* helpFile) override;
  platform::HRESULT GetRefTypeInfo(platform::HREFTYPE ref, platform::ITypeInfo** info) override;
  platform::HRESULT GetContainingTypeLib(platform::ITypeLib** lib, platform::UINT* index) override;
  void ReleaseTypeAttr(platform::TYPEATTR* attr) override;
  void ReleaseFuncDesc(platform::FUNCDESC* desc) override;

  // The reference handles GetRefTypeOfImplType gives: IDulpCore's base
  // (IDispatch, whose description lives in the system's library and is not
  // carried here) and the class's interface.
  static constexpr platform::HREFTYPE kRefIDispatch = 1;
  static constexpr platform::HREFTYPE kRefIDulpCore = 2;

 private:
  explicit CDulpTypeInfo(Kind kind);
  ~CDulpTypeInfo() override = default;

  Kind kind_;
};

#endif  // DULP_SCRIPT_CDULPTYPEINFO_H
