// The Active Scripting interfaces, in the platform's slot order, and their
// values. A host implements IActiveScriptSite (and IActiveScriptSiteWindow);
// an engine implements IActiveScript and IActiveScriptParse (and our own
// IActiveScriptOutput) and reports errors through an IActiveScriptError. All of them are used on the one
// thread that set the engine's site; only IActiveScript::InterruptScriptThread
// may be called from any thread.
#ifndef DULP_PLATFORM_ASCRIPT_ACTIVESCRIPT_H
#define DULP_PLATFORM_ASCRIPT_ACTIVESCRIPT_H
#include "platform/com/Com.h"

namespace platform {

enum SCRIPTSTATE : int32_t {
  SCRIPTSTATE_UNINITIALIZED = 0,
  SCRIPTSTATE_STARTED = 1,
  SCRIPTSTATE_CONNECTED = 2,
  SCRIPTSTATE_DISCONNECTED = 3,
  SCRIPTSTATE_CLOSED = 4,
  SCRIPTSTATE_INITIALIZED = 5,
};

enum SCRIPTTHREADSTATE : int32_t {
  SCRIPTTHREADSTATE_NOTINSCRIPT = 0,
  SCRIPTTHREADSTATE_RUNNING = 1,
};

using SCRIPTTHREADID = DWORD;
constexpr SCRIPTTHREADID SCRIPTTHREADID_CURRENT = static_cast<SCRIPTTHREADID>(-1);
constexpr SCRIPTTHREADID SCRIPTTHREADID_BASE = static_cast<SCRIPTTHREADID>(-2);
constexpr SCRIPTTHREADID SCRIPTTHREADID_ALL = static_cast<SCRIPTTHREADID>(-3);

// AddNamedItem flags.
constexpr DWORD SCRIPTITEM_ISVISIBLE = 0x2;
constexpr DWORD SCRIPTITEM_ISSOURCE = 0x4;
constexpr DWORD SCRIPTITEM_GLOBALMEMBERS = 0x8;
constexpr DWORD SCRIPTITEM_ISPERSISTENT = 0x40;
constexpr DWORD SCRIPTITEM_CODEONLY = 0x200;
constexpr DWORD SCRIPTITEM_NOCODE = 0x400;

// GetItemInfo's return mask.
constexpr DWORD SCRIPTINFO_IUNKNOWN = 0x1;
constexpr DWORD SCRIPTINFO_ITYPEINFO = 0x2;

// ParseScriptText flags.
constexpr DWORD SCRIPTTEXT_ISVISIBLE = 0x2;
constexpr DWORD SCRIPTTEXT_ISEXPRESSION = 0x20;
constexpr DWORD SCRIPTTEXT_ISPERSISTENT = 0x40;

// InterruptScriptThread flags.
constexpr DWORD SCRIPTINTERRUPT_DEBUG = 0x1;
constexpr DWORD SCRIPTINTERRUPT_RAISEEXCEPTION = 0x2;

// An error the engine has already reported through OnScriptError.
constexpr HRESULT SCRIPT_E_REPORTED = MakeHresult(0x80020101u);

inline constexpr IID IID_IActiveScript = {
    0xBB1A2AE1, 0xA4F9, 0x11CF, {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};
inline constexpr IID IID_IActiveScriptParse = {
    0xBB1A2AE2, 0xA4F9, 0x11CF, {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};
inline constexpr IID IID_IActiveScriptSite = {
    0xDB01A1E3, 0xA42B, 0x11CF, {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};
inline constexpr IID IID_IActiveScriptSiteWindow = {
    0xD10F6761, 0x83E9, 0x11CF, {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};
inline constexpr IID IID_IActiveScriptError = {
    0xEAE1BA61, 0xA4ED, 0x11CF, {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};
inline constexpr IID IID_IActiveScriptOutput = {
    0x5D3E8A71, 0x2C4B, 0x4F19, {0x9A, 0x6E, 0x1B, 0x7C, 0x30, 0xD2, 0x84, 0x5F}};

// An error of a script: what it was, and where.
class IActiveScriptError : public IUnknown {
 public:
  // Fills *info; its strings belong to the caller.
  virtual HRESULT GetExceptionInfo(EXCEPINFO* info) = 0;
  // The source context cookie of the text, the line (0-based, counted from
  // the text's starting line number) and the 0-based character position;
  // S_FALSE when the engine does not know where the error arose.
  virtual HRESULT GetSourcePosition(DWORD* sourceContext, ULONG* line, LONG* charPosition) = 0;
  // The text of the line, owned by the caller; E_FAIL when it is not known.
  virtual HRESULT GetSourceLineText(BSTR* text) = 0;

 protected:
  ~IActiveScriptError() = default;
};

class IActiveScriptSite : public IUnknown {
 public:
  virtual HRESULT GetLCID(LCID* lcid) = 0;
  virtual HRESULT GetItemInfo(LPCOLESTR name, DWORD returnMask, IUnknown** item,
                              ITypeInfo** typeInfo) = 0;
  virtual HRESULT GetDocVersionString(BSTR* version) = 0;
  virtual HRESULT OnScriptTerminate(const VARIANT* result, const EXCEPINFO* excepInfo) = 0;
  virtual HRESULT OnStateChange(SCRIPTSTATE state) = 0;
  virtual HRESULT OnScriptError(IActiveScriptError* error) = 0;
  virtual HRESULT OnEnterScript() = 0;
  virtual HRESULT OnLeaveScript() = 0;

 protected:
  ~IActiveScriptSite() = default;
};

class IActiveScriptSiteWindow : public IUnknown {
 public:
  virtual HRESULT GetWindow(HWND* window) = 0;
  virtual HRESULT EnableModeless(BOOL enable) = 0;

 protected:
  ~IActiveScriptSiteWindow() = default;
};

class IActiveScript : public IUnknown {
 public:
  virtual HRESULT SetScriptSite(IActiveScriptSite* site) = 0;
  virtual HRESULT GetScriptSite(REFIID iid, void** object) = 0;
  virtual HRESULT SetScriptState(SCRIPTSTATE state) = 0;
  virtual HRESULT GetScriptState(SCRIPTSTATE* state) = 0;
  virtual HRESULT Close() = 0;
  virtual HRESULT AddNamedItem(LPCOLESTR name, DWORD flags) = 0;
  virtual HRESULT AddTypeLib(REFGUID libId, DWORD major, DWORD minor, DWORD flags) = 0;
  virtual HRESULT GetScriptDispatch(LPCOLESTR itemName, IDispatch** dispatch) = 0;
  virtual HRESULT GetCurrentScriptThreadID(SCRIPTTHREADID* id) = 0;
  virtual HRESULT GetScriptThreadID(DWORD threadId, SCRIPTTHREADID* id) = 0;
  virtual HRESULT GetScriptThreadState(SCRIPTTHREADID id, SCRIPTTHREADSTATE* state) = 0;
  virtual HRESULT InterruptScriptThread(SCRIPTTHREADID id, const EXCEPINFO* excepInfo,
                                        DWORD flags) = 0;
  virtual HRESULT Clone(IActiveScript** copy) = 0;

 protected:
  ~IActiveScript() = default;
};

// The 32-bit form of the parser interface (source context cookies are DWORD).
class IActiveScriptParse : public IUnknown {
 public:
  virtual HRESULT InitNew() = 0;
  virtual HRESULT AddScriptlet(LPCOLESTR defaultName, LPCOLESTR code, LPCOLESTR itemName,
                               LPCOLESTR subItemName, LPCOLESTR eventName, LPCOLESTR delimiter,
                               DWORD sourceContext, ULONG startingLine, DWORD flags, BSTR* name,
                               EXCEPINFO* excepInfo) = 0;
  virtual HRESULT ParseScriptText(LPCOLESTR code, LPCOLESTR itemName, IUnknown* context,
                                  LPCOLESTR delimiter, DWORD sourceContext, ULONG startingLine,
                                  DWORD flags, VARIANT* result, EXCEPINFO* excepInfo) = 0;

 protected:
  ~IActiveScriptParse() = default;
};

// Where a script's own output goes (VBScript's MsgBox, Perl's print and
// warn): a method of one of the engine's named items, called with the text as
// its one argument. The host names it; an engine that was not told drops the
// output. No engine names a host's object or method itself.
class IActiveScriptOutput : public IUnknown {
 public:
  // itemName: a named item (ASCII case ignored); methodName: one of its
  // methods. Before the engine starts; E_INVALIDARG for a null or empty name,
  // E_UNEXPECTED once the engine has started or from another thread.
  virtual HRESULT SetOutputMethod(LPCOLESTR itemName, LPCOLESTR methodName) = 0;

 protected:
  ~IActiveScriptOutput() = default;
};

}  // namespace platform

#endif  // DULP_PLATFORM_ASCRIPT_ACTIVESCRIPT_H
