// CActiveScriptBase: the part of an Active Scripting engine that every engine
// shares. It implements IActiveScript and IActiveScriptParse on one COM
// identity: the reference count, the state machine, the site, the named
// items, the script texts kept until the engine runs, Close, the error
// reports and the abort check. An engine derives from it and fills in four
// hooks: StartEngine, BindItem, RunText and CloseEngine.
//
// States. A new engine is UNINITIALIZED. Once it has a site (SetScriptSite)
// and InitNew was called, in either order, it is INITIALIZED. SetScriptState
// to STARTED or CONNECTED then starts the engine (StartEngine, then BindItem
// for every visible named item, resolved through the site's GetItemInfo),
// enters STARTED and runs the kept texts in the order they were parsed, then
// enters CONNECTED if asked. CONNECTED and DISCONNECTED alternate; going back
// to INITIALIZED or UNINITIALIZED is not supported (E_NOTIMPL). Close ends in
// CLOSED from any state. Every change is told to the site's OnStateChange.
// Calls in a state that does not allow them answer E_UNEXPECTED.
//
// Texts. ParseScriptText keeps a text while INITIALIZED and runs it at once
// when STARTED, CONNECTED or DISCONNECTED. Each run of a text is bracketed by
// the site's OnEnterScript and OnLeaveScript. A text whose run failed answers
// SCRIPT_E_REPORTED (the error went to OnScriptError; the EXCEPINFO argument
// is not written); SetScriptState answers the first failure of the texts it
// ran, after completing the state change.
//
// Items. AddNamedItem records a name and its flags (an existing name gives
// E_INVALIDARG). A visible item (SCRIPTITEM_ISVISIBLE) is resolved when the
// engine starts, or at once when it has started: the site's GetItemInfo for
// its IUnknown, then QueryInterface for IDispatch. The base holds that
// reference until Close. An item that does not resolve is not bound.
//
// Threads. Everything happens on the thread that set the site; a call from
// another thread answers E_UNEXPECTED. InterruptScriptThread alone may come
// from any thread: it makes CheckAbort answer true at once.
//
// Abort. CheckAbort answers true once the calling thread's abort probe
// (AbortProbe.h) has said for kAbortGraceMs that the run is aborting, or once
// the script was interrupted, and from then on. An object that refuses a call
// because the script is to stop answers SCRIPT_E_RUNSTOPPED; the engine then
// stops the script as CheckAbort would. An engine polls it while a
// script runs and, when it answers true, stops the script and reports it with
// ReportError; the base turns that report (and any after it) into a single
// report saying why the script was stopped.
//
// Close releases what the engine holds: CloseEngine (when it was started), the
// items' references, the kept texts, then the site. The last Release closes an
// engine that was not closed.
//
// Output. The host names the method that receives a script's own output
// (IActiveScriptOutput); an engine hands that output to CallOutputMethod.
//
// Identity. QueryInterface gives IActiveScript for IUnknown and
// IActiveScript, IActiveScriptParse and IActiveScriptOutput; an engine may
// answer further interfaces by overriding QueryOtherInterface (ComObject.h).
#ifndef DULP_PLATFORM_ASCRIPT_CACTIVESCRIPTBASE_H
#define DULP_PLATFORM_ASCRIPT_CACTIVESCRIPTBASE_H
#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ascript/ActiveScript.h"

namespace platform {

// An error as an engine describes it, for ReportError.
struct ScriptErrorReport {
  std::u16string description;
  std::u16string source;  // empty: the engine's language name
  SCODE scode = E_FAIL;
  ULONG line = 0;         // 1-based line within the text; 0 when not known
  LONG column = 0;        // 0-based character position within the line
  std::u16string lineText;  // the line's text; empty when not known
};

class CActiveScriptBase
    : public ComObject<IActiveScript, IActiveScriptParse, IActiveScriptOutput> {
 public:
  // IActiveScript
  HRESULT SetScriptSite(IActiveScriptSite* site) override;
  HRESULT GetScriptSite(REFIID iid, void** object) override;
  HRESULT SetScriptState(SCRIPTSTATE state) override;
  HRESULT GetScriptState(SCRIPTSTATE* state) override;
  HRESULT Close() override;
  HRESULT AddNamedItem(LPCOLESTR name, DWORD flags) override;
  HRESULT AddTypeLib(REFGUID libId, DWORD major, DWORD minor, DWORD flags) override;  // E_NOTIMPL
  HRESULT GetScriptDispatch(LPCOLESTR itemName, IDispatch** dispatch) override;       // E_NOTIMPL
  HRESULT GetCurrentScriptThreadID(SCRIPTTHREADID* id) override;
  HRESULT GetScriptThreadID(DWORD threadId, SCRIPTTHREADID* id) override;  // E_NOTIMPL
  HRESULT GetScriptThreadState(SCRIPTTHREADID id, SCRIPTTHREADSTATE* state) override;  // E_NOTIMPL
  HRESULT InterruptScriptThread(SCRIPTTHREADID id, const EXCEPINFO* excepInfo,
                                DWORD flags) override;
  HRESULT Clone(IActiveScript** copy) override;  // E_NOTIMPL

  // IActiveScriptParse
  HRESULT InitNew() override;
  HRESULT AddScriptlet(LPCOLESTR defaultName, LPCOLESTR code, LPCOLESTR itemName,
                       LPCOLESTR subItemName, LPCOLESTR eventName, LPCOLESTR delimiter,
                       DWORD sourceContext, ULONG startingLine, DWORD flags, BSTR* name,
                       EXCEPINFO* excepInfo) override;  // E_NOTIMPL
  HRESULT ParseScriptText(LPCOLESTR code, LPCOLESTR itemName, IUnknown* context,
                          LPCOLESTR delimiter, DWORD sourceContext, ULONG startingLine,
                          DWORD flags, VARIANT* result, EXCEPINFO* excepInfo) override;

  // IActiveScriptOutput
  HRESULT SetOutputMethod(LPCOLESTR itemName, LPCOLESTR methodName) override;

  // Describes a failed call into an object (GetIDsOfNames or Invoke): for
  // DISP_E_EXCEPTION the exception's description, source and code (after its
  // deferred fill-in), for SCRIPT_E_RUNSTOPPED the abort's text with E_ABORT,
  // otherwise a text for hr. Frees info's strings (info may
  // be nullptr). Position fields are left 0 for the engine to fill. An engine
  // may turn it into an exception of its language first and report it with
  // ReportError when the script does not handle it.
  static ScriptErrorReport DescribeInvokeFailure(HRESULT hr, EXCEPINFO* info);

  // What CheckAbort's report says.
  static constexpr const char16_t* kAbortedText =
      u"The script was stopped because the run was aborting.";
  static constexpr const char16_t* kInterruptedText = u"The script was interrupted.";

 protected:
  // languageName: the engine's name, the default source of its errors.
  explicit CActiveScriptBase(std::u16string languageName);
  ~CActiveScriptBase() override;

  struct NamedItem {
    std::u16string name;
    DWORD flags = 0;
    ComPtr<IDispatch> dispatch;  // the resolved item; null until then
  };
  struct ScriptText {
    std::u16string code;
    std::u16string itemName;
    DWORD sourceContext = 0;
    ULONG startingLine = 0;
    DWORD flags = 0;
  };

  // Hooks, all called on the site's thread.
  // Makes the engine's state (an interpreter, its globals). Once per engine,
  // before any BindItem or RunText. A failure leaves the engine INITIALIZED.
  virtual HRESULT StartEngine() = 0;
  // Makes a resolved visible item (item.dispatch set) known to scripts by its
  // name.
  virtual HRESULT BindItem(const NamedItem& item) = 0;
  // Compiles and runs one text. result is nullptr unless the caller wants the
  // value of an expression (SCRIPTTEXT_ISEXPRESSION). Errors go to
  // ReportError; the answer is then SCRIPT_E_REPORTED.
  virtual HRESULT RunText(const ScriptText& text, VARIANT* result) = 0;
  // Frees what StartEngine and BindItem made. Called once, from Close, only
  // when StartEngine succeeded; the items' references are released after it.
  virtual void CloseEngine() = 0;

  // Services for the engine.
  IActiveScriptSite* Site() const { return site_.Get(); }
  SCRIPTSTATE State() const { return state_; }
  const std::vector<NamedItem>& NamedItems() const { return items_; }
  // The item of that name (ASCII case ignored when ignoreCase), or nullptr.
  const NamedItem* FindNamedItem(std::u16string_view name, bool ignoreCase) const;
  // The text being run, or nullptr outside RunText.
  const ScriptText* CurrentText() const { return currentText_; }

  // Sends one error of the text being run to the site's OnScriptError. The
  // line is turned into the site's form (the text's starting line + line - 1);
  // a line of 0 is an unknown position.
  // After CheckAbort has answered true, the first report becomes the abort
  // report and later ones are dropped. Answers SCRIPT_E_REPORTED.
  HRESULT ReportError(const ScriptErrorReport& report);

  // True once the script is to be stopped (see the top of this file).
  bool CheckAbort();

  // Calls the host's output method with text, its one argument (a BSTR),
  // asking no result. S_FALSE when the host named none or its item is not
  // bound: the text is dropped. DISP_E_UNKNOWNNAME when the item has no such
  // method; otherwise what Invoke answers, with the exception in *info (info
  // may be nullptr; its strings are the caller's to free).
  HRESULT CallOutputMethod(std::u16string_view text, EXCEPINFO* info);

 private:
  // The last Release closes an engine that was not closed.
  void OnLastRelease() override;
  void ChangeState(SCRIPTSTATE state);
  bool OnOwnThread() const;
  HRESULT Start();
  HRESULT ResolveAndBind(NamedItem& item);
  HRESULT RunOne(const ScriptText& text, VARIANT* result);
  void CloseNow();

  std::u16string languageName_;
  SCRIPTSTATE state_ = SCRIPTSTATE_UNINITIALIZED;
  ComPtr<IActiveScriptSite> site_;
  bool initNew_ = false;
  bool engineStarted_ = false;
  int running_ = 0;
  SCRIPTTHREADID threadId_ = 0;
  std::vector<NamedItem> items_;
  std::vector<ScriptText> pending_;
  std::u16string outputItem_;    // the host's output method; empty: none
  std::u16string outputMethod_;
  const ScriptText* currentText_ = nullptr;
  std::atomic<bool> interrupted_{false};
  bool abortFired_ = false;
  bool abortReported_ = false;
};

}  // namespace platform

#endif  // DULP_PLATFORM_ASCRIPT_CACTIVESCRIPTBASE_H
