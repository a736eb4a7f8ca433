// CDulpObject: the automation object a script sees as the item "dulp". One
// COM identity with four interfaces, in this order: IDispatch (the primary
// interface, which is also the dispatch interface IDulpCore),
// IProvideMultipleClassInfo, IConnectionPointContainer and IConnectionPoint;
// the secondary ones share the primary's QueryInterface, AddRef and Release.
// It offers itself as an event source but never sends an event.
//
// Invoke checks each call's arguments, turns them into byte strings in the
// ANSI code page and hands them to the ten script calls (ScriptCalls.cpp),
// which work on the virtual user the object serves; their answers go back as
// automation values. Every argument copy and converted text is freed on
// every way out of Invoke.
//
// What the calls add to the user's page copies, parameters, overrides and
// image lists is charged to the user's script memory budget (CScriptCharges,
// the budget the thread had when the object was made): a call whose charge
// does not fit changes nothing, where it can be undone, and answers
// E_OUTOFMEMORY, on which the engine ends the script with its "Out of
// memory" error. What a call frees is given back.
//
// The stop of the run comes first in every call, by the calling thread's
// abort probe (platform/ascript/AbortProbe.h): while the run is aborting
// within the grace, Request answers 0 at once and nothing is requested or
// recorded; once the grace is over, every call answers SCRIPT_E_RUNSTOPPED,
// which each engine turns into its own stop of the script.
//
// Every method writes its trace line to the debug output on entry. The
// object lives in the single-threaded apartment of its virtual user's thread
// and counts its references with plain increments.
#ifndef DULP_SCRIPT_CDULPOBJECT_H
#define DULP_SCRIPT_CDULPOBJECT_H

#include <cstddef>
#include <set>
#include <string>

#include "platform/com/Com.h"
#include "script/CScriptCharges.h"

class CSession;

class CDulpObject final
    : public platform::ComObject<platform::IDispatch, platform::IProvideMultipleClassInfo,
                                 platform::IConnectionPointContainer, platform::IConnectionPoint> {
 public:
  // Room for the text of one option value, terminator included.
  static constexpr size_t kOptionTextSize = 512;
  // Room for an option name, terminator included.
  static constexpr size_t kOptionNameSize = 64;

  // Serves virtualUser (not owned), with a count of 0. Loads the type
  // information of "dulpObject"; when that fails the object is made all the
  // same, without it.
  explicit CDulpObject(CSession* virtualUser);

  // Loads the type information of type (the class "dulpObject" is what every
  // caller asks for) from the type library carried by the engine's own
  // module. *info is null on failure; a failed load of the library sends
  // "\nFailed to load dulp type library!\n" to the host.
  static platform::HRESULT LoadTypeInfo(platform::ITypeInfo** info, platform::REFGUID type,
                                        platform::LCID lcid);

  // IDispatch (IDulpCore).
  platform::HRESULT GetTypeInfoCount(platform::UINT* count) override;
  platform::HRESULT GetTypeInfo(platform::UINT index, platform::LCID lcid,
                                platform::ITypeInfo** info) override;
  platform::HRESULT GetIDsOfNames(platform::REFIID iid, platform::LPOLESTR* names,
                                  platform::UINT count, platform::LCID lcid,
                                  platform::DISPID* ids) override;
  platform::HRESULT Invoke(platform::DISPID id, platform::REFIID iid, platform::LCID lcid,
                           platform::WORD flags, platform::DISPPARAMS* params,
                           platform::VARIANT* result, platform::EXCEPINFO* excepInfo,
                           platform::UINT* argError) override;

  // IProvideMultipleClassInfo.
  platform::HRESULT GetClassInfo(platform::ITypeInfo** info) override;
  platform::HRESULT GetGUID(platform::DWORD kind, platform::GUID* guid) override;
  platform::HRESULT GetMultiTypeInfoCount(platform::ULONG* count) override;
  platform::HRESULT GetInfoOfIndex(platform::ULONG index, platform::DWORD flags,
                                   platform::ITypeInfo** classInfo,
                                   platform::DWORD* typeInfoFlags,
                                   platform::ULONG* reservedDispids, platform::IID* primary,
                                   platform::IID* source) override;

  // IConnectionPointContainer.
  platform::HRESULT EnumConnectionPoints(platform::IEnumConnectionPoints** points) override;
  platform::HRESULT FindConnectionPoint(platform::REFIID iid,
                                        platform::IConnectionPoint** point) override;

  // IConnectionPoint.
  platform::HRESULT GetConnectionInterface(platform::IID* iid) override;
  platform::HRESULT GetConnectionPointContainer(
      platform::IConnectionPointContainer** container) override;
  platform::HRESULT Advise(platform::IUnknown* sink, platform::DWORD* cookie) override;
  platform::HRESULT Unadvise(platform::DWORD cookie) override;
  platform::HRESULT EnumConnections(platform::IEnumConnections** connections) override;

  // --- The script calls (ScriptCalls.cpp), on the virtual user's thread ---
  // Texts are byte strings in the ANSI code page; a null text stands for the
  // empty text, except SetParam's value, where it means "none". A call that
  // names a page no page copy has answers 0 and says so: once a run through
  // the message channel, once in the user's log (when it is open).

  // Requests the page copy and ends it as the sequences end a page
  // (CSession::EndPage): extracts its variables, records the result in the
  // user's ring and sleeps its think time: 1 when the PageResult is 0 or
  // more, else 0 (also for a name no page copy has: nothing is requested,
  // and for a request that came back after its run had ended: nothing is
  // recorded).
  int Request(const char* pageName);
  // The body of the last main page stored, up to its first NUL ("" before
  // the first).
  const char* Response() const;
  // Sets (value) or removes (no value) the page copy's override for the
  // parameter; 0 when no page copy has the name.
  int SetParam(const char* pageName, const char* paramName, const char* value);
  // The run's abort flag: 0 while it goes on, 1 once it is being aborted.
  int IsAborting() const;
  // The option's value as text into text (kOptionTextSize bytes): 1, or 0
  // for no value (an unknown or too long name).
  int GetOpt(const platform::OLECHAR* name, char* text);
  // Writes the text as a notice into the user's log, when it is open.
  void Logit(const char* text);
  // The calls that add to the user's lists throw std::bad_alloc when what
  // they add does not fit the script's memory budget.

  // A new page copy from the current options and the URI; 0 for an existing
  // name or a URI of another scheme.
  int AddRequest(const char* pageName, const char* uri);
  // Page settings and parameters in the argument-list form; the setter's
  // answer, or 0 when no page copy has the name.
  int SetRequestOpt(const char* pageName, const char* options);
  // A run-time parameter of the page copy; CPage::AddParam's answer, or 0.
  int AddParam(const char* pageName, const char* paramName, const char* value);
  // Removes the page copy's run-time parameters and overrides; 0 when no
  // page copy has the name, else 1.
  int ResetRequest(const char* pageName);

  CSession* User() const { return virtualUser_; }
  // The type information loaded at construction, or null (not counted).
  platform::ITypeInfo* LoadedTypeInfo() const { return typeInfo_.Get(); }

 private:
  ~CDulpObject() override;

  // The trace lines of the IUnknown that the four interfaces share.
  void OnQueryInterface(const platform::ComInterfaceEntry* row) override;
  void OnAddRef() override;
  void OnRelease(int32_t countBefore) override;

  // Invoke's work once the identifier and flags were accepted.
  platform::HRESULT Dispatch(platform::DISPID id, const platform::DISPPARAMS& params,
                             platform::VARIANT* result);

  // Answers 0 for a name no page copy has, after naming it (ScriptCalls.cpp).
  int RefuseUndefinedPage(const char* pageName);

  platform::ComPtr<platform::ITypeInfo> typeInfo_;  // null when not loaded
  CSession* virtualUser_;                           // not owned
  std::set<std::string> undefinedPagesLogged_;      // named in this user's log
  CScriptCharges charges_;                          // what the calls added
};

#endif  // DULP_SCRIPT_CDULPOBJECT_H
