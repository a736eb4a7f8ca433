/*
 * Runs the engine-independent half of an Active Scripting engine. SetScriptSite, InitNew and
 * SetScriptState drive a state machine that calls the derived StartEngine, binds the visible named
 * items resolved through the site, and then replays the texts that ParseScriptText queued. Each
 * text goes through RunOne, which brackets the derived RunText with the site's enter and leave
 * calls and records the current text so ReportError can convert lines to the site's numbering.
 * CheckAbort folds a cross-thread interrupt flag and the thread's abort probe into a sticky flag,
 * which ReportError uses to collapse reports into one. CloseNow tears down in a fixed order:
 * engine, item references, queued texts, state notice, site.
 */
#include "platform/ascript/CActiveScriptBase.h"

#include <utility>

#include "platform/ascript/AbortProbe.h"
#include "platform/ascript/CActiveScriptError.h"

namespace platform {

namespace {

// A small number per thread, for GetCurrentScriptThreadID and the own-thread
// check; never 0.
SCRIPTTHREADID CurrentScriptThread() {
  // Shared by all threads and starting at 1, so no thread gets 0, the value threadId_ holds before
  // any site is set.
  static std::atomic<SCRIPTTHREADID> next{1};
  // Assigned on a thread's first call and stable afterwards; the first thread to ask gets 1, the
  // next 2.
  thread_local SCRIPTTHREADID id = next.fetch_add(1);
  return id;
}

// Only A to Z are folded; every other character, including non-ASCII letters, compares as it is.
char16_t LowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c; }

bool SameName(std::u16string_view a, std::u16string_view b, bool ignoreCase) {
  // Folding maps one unit to one unit, so names of different lengths can never match.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ignoreCase ? LowerAscii(a[i]) != LowerAscii(b[i]) : a[i] != b[i]) return false;
  }
  return true;
}

std::u16string_view OrEmpty(LPCOLESTR text) {
  // A null pointer becomes an empty view, so callers can test emptiness and build strings without
  // a null check.
  return text != nullptr ? std::u16string_view(text) : std::u16string_view();
}

// A text for a failed call into an object that gave no description.
const char16_t* FailureText(HRESULT hr) {
  switch (hr) {
    case DISP_E_TYPEMISMATCH: return u"Type mismatch";
    case DISP_E_BADPARAMCOUNT: return u"Wrong number of arguments or invalid property assignment";
    case DISP_E_UNKNOWNNAME:
    case DISP_E_MEMBERNOTFOUND: return u"Object doesn't support this property or method";
    case DISP_E_PARAMNOTFOUND: return u"Parameter not found";
    case DISP_E_OVERFLOW: return u"Overflow";
    case DISP_E_BADVARTYPE: return u"Variable uses an Automation type not supported";
    case E_INVALIDARG: return u"Invalid procedure call or argument";
    case E_OUTOFMEMORY: return u"Out of memory";
    case E_NOTIMPL: return u"Not implemented";
    case E_NOINTERFACE: return u"Object doesn't support this action";
    // Any code not listed, including a failure code an exception supplied, gets this text.
    default: return u"Unspecified error";
  }
}

// The IUnknown row hands out the IActiveScript pointer, so QueryInterface for IUnknown and for
// IActiveScript give the same identity pointer.
constexpr ComInterfaceEntry kInterfaces[] = {
    CActiveScriptBase::Row<IActiveScript>(IID_IUnknown),
    CActiveScriptBase::Row<IActiveScript>(IID_IActiveScript),
    CActiveScriptBase::Row<IActiveScriptParse>(IID_IActiveScriptParse),
    CActiveScriptBase::Row<IActiveScriptOutput>(IID_IActiveScriptOutput),
};

}  // namespace

CActiveScriptBase::CActiveScriptBase(std::u16string languageName)
    : ComObject(kInterfaces), languageName_(std::move(languageName)) {}

// Close ran from the last Release; the members give back only what a failed
// Close could leave: the items' references, then the site.
CActiveScriptBase::~CActiveScriptBase() = default;

void CActiveScriptBase::OnLastRelease() {
  // The count is held meanwhile: the site may call back while it closes.
  if (state_ != SCRIPTSTATE_CLOSED) CloseNow();
}

bool CActiveScriptBase::OnOwnThread() const {
  // Before a site is set any thread may call; afterwards only the thread that called
  // SetScriptSite.
  return site_ == nullptr || threadId_ == CurrentScriptThread();
}

void CActiveScriptBase::ChangeState(SCRIPTSTATE state) {
  // The state is stored before the notice, so a site that calls GetScriptState from OnStateChange
  // sees the new state.
  state_ = state;
  if (site_ != nullptr) site_->OnStateChange(state);
}

HRESULT CActiveScriptBase::SetScriptSite(IActiveScriptSite* site) {
  if (site == nullptr) return E_POINTER;
  // The closed-state check keeps a closed engine closed, since CloseNow has already released
  // site_.
  if (site_ != nullptr || state_ == SCRIPTSTATE_CLOSED) return E_UNEXPECTED;
  site_ = ComPtr<IActiveScriptSite>(site);
  threadId_ = CurrentScriptThread();
  // Whichever of SetScriptSite and InitNew comes second enters INITIALIZED; if InitNew came first,
  // it only set initNew_ and the state stayed UNINITIALIZED until here.
  if (initNew_) ChangeState(SCRIPTSTATE_INITIALIZED);
  return S_OK;
}

HRESULT CActiveScriptBase::GetScriptSite(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // No site yet, or the engine was closed: *object stays null.
  if (site_ == nullptr) return S_FALSE;
  return site_->QueryInterface(iid, object);
}

HRESULT CActiveScriptBase::InitNew() {
  if (!OnOwnThread() || initNew_ || state_ == SCRIPTSTATE_CLOSED) return E_UNEXPECTED;
  initNew_ = true;
  if (site_ != nullptr) ChangeState(SCRIPTSTATE_INITIALIZED);
  return S_OK;
}

HRESULT CActiveScriptBase::GetScriptState(SCRIPTSTATE* state) {
  if (state == nullptr) return E_POINTER;
  *state = state_;
  return S_OK;
}

HRESULT CActiveScriptBase::SetScriptState(SCRIPTSTATE state) {
  // CLOSED is refused here; only Close reaches it.
  if (state < SCRIPTSTATE_UNINITIALIZED || state > SCRIPTSTATE_INITIALIZED ||
      state == SCRIPTSTATE_CLOSED) {
    return E_INVALIDARG;
  }
  if (!OnOwnThread() || state_ == SCRIPTSTATE_UNINITIALIZED || state_ == SCRIPTSTATE_CLOSED ||
      running_ > 0) {
    return E_UNEXPECTED;
  }
  // Asking for the current state succeeds without notifying the site.
  if (state == state_) return S_OK;
  switch (state) {
    case SCRIPTSTATE_STARTED:
    case SCRIPTSTATE_CONNECTED: {
      if (state_ == SCRIPTSTATE_INITIALIZED) {
        HRESULT hr = Start();
        // CONNECTED follows only when Start reached STARTED and no text closed the engine; hr is
        // still the first failure, after the state has moved. If StartEngine fails, the state
        // stays INITIALIZED and hr is its error.
        if (state == SCRIPTSTATE_CONNECTED && state_ == SCRIPTSTATE_STARTED) {
          ChangeState(SCRIPTSTATE_CONNECTED);
        }
        return hr;
      }
      if (state == SCRIPTSTATE_STARTED) return E_UNEXPECTED;  // no way back to STARTED
      // Reached from STARTED or DISCONNECTED.
      ChangeState(SCRIPTSTATE_CONNECTED);
      return S_OK;
    }
    case SCRIPTSTATE_DISCONNECTED:
      if (state_ != SCRIPTSTATE_CONNECTED) return E_UNEXPECTED;
      ChangeState(SCRIPTSTATE_DISCONNECTED);
      return S_OK;
    default:  // back to INITIALIZED or UNINITIALIZED
      return E_NOTIMPL;
  }
}

// INITIALIZED to STARTED: the engine, its items, then the kept texts.
HRESULT CActiveScriptBase::Start() {
  HRESULT hr = StartEngine();
  // engineStarted_ stays false, so CloseNow will not call CloseEngine, and the queued texts are
  // kept.
  if (FAILED(hr)) return hr;
  engineStarted_ = true;
  for (NamedItem& item : items_) {
    // The result is ignored: an item that fails to resolve or bind does not stop the start.
    if (item.flags & SCRIPTITEM_ISVISIBLE) ResolveAndBind(item);
  }
  // STARTED is entered before the queued texts run, so a ParseScriptText made from inside one of
  // them runs at once instead of being queued.
  ChangeState(SCRIPTSTATE_STARTED);
  // Moved into a local so the loop never walks the member list; the clear leaves pending_ empty
  // after the move.
  std::vector<ScriptText> texts = std::move(pending_);
  pending_.clear();
  HRESULT first = S_OK;
  for (const ScriptText& text : texts) {
    hr = RunOne(text, nullptr);
    // Later texts still run; if two fail with A and then B, A is returned.
    if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    // Once a text's run has left the engine CLOSED, the remaining texts are dropped.
    if (state_ == SCRIPTSTATE_CLOSED) break;
  }
  return first;
}

HRESULT CActiveScriptBase::ResolveAndBind(NamedItem& item) {
  // An item whose dispatch is already resolved is only bound again.
  if (item.dispatch == nullptr) {
    ComPtr<IUnknown> unknown;
    HRESULT hr = site_->GetItemInfo(item.name.c_str(), SCRIPTINFO_IUNKNOWN, unknown.Put(), nullptr);
    if (FAILED(hr)) return hr;
    // A success with a null pointer counts as a failure.
    if (unknown == nullptr) return E_FAIL;
    ComPtr<IDispatch> dispatch;
    hr = unknown->QueryInterface(IID_IDispatch, dispatch.PutVoid());
    // Only the IDispatch reference is kept in the item.
    unknown.Reset();
    if (FAILED(hr)) return hr;
    if (dispatch == nullptr) return E_NOINTERFACE;
    // A failure at any earlier step leaves item.dispatch null, so CallOutputMethod treats the item
    // as unbound.
    item.dispatch = std::move(dispatch);
  }
  return BindItem(item);
}

HRESULT CActiveScriptBase::AddNamedItem(LPCOLESTR name, DWORD flags) {
  // An empty name is accepted; only null is refused.
  if (name == nullptr) return E_INVALIDARG;
  if (!OnOwnThread() || state_ == SCRIPTSTATE_UNINITIALIZED || state_ == SCRIPTSTATE_CLOSED) {
    return E_UNEXPECTED;
  }
  // The duplicate check is case-sensitive, so "Host" and "host" can both be added; a case-ignoring
  // lookup then finds the first.
  if (FindNamedItem(name, false) != nullptr) return E_INVALIDARG;
  // push_back may reallocate items_, invalidating pointers obtained earlier from FindNamedItem or
  // NamedItems.
  items_.push_back(NamedItem{name, flags, nullptr});
  // After the start, the item is resolved at once and that result is returned; the item stays
  // recorded even when it fails.
  if (engineStarted_ && (flags & SCRIPTITEM_ISVISIBLE)) return ResolveAndBind(items_.back());
  return S_OK;
}

HRESULT CActiveScriptBase::SetOutputMethod(LPCOLESTR itemName, LPCOLESTR methodName) {
  if (OrEmpty(itemName).empty() || OrEmpty(methodName).empty()) return E_INVALIDARG;
  // Refused once StartEngine has succeeded, so the output target is fixed for the engine's run.
  if (!OnOwnThread() || engineStarted_ || state_ == SCRIPTSTATE_CLOSED) return E_UNEXPECTED;
  outputItem_ = itemName;
  outputMethod_ = methodName;
  return S_OK;
}

HRESULT CActiveScriptBase::CallOutputMethod(std::u16string_view text, EXCEPINFO* info) {
  const NamedItem* item = outputItem_.empty() ? nullptr : FindNamedItem(outputItem_, true);
  // Covers no output item named, no item of that name, and an item that did not resolve.
  if (item == nullptr || item->dispatch == nullptr) return S_FALSE;
  // The base holds the item until Close, which cannot come during the call.
  IDispatch* dispatch = item->dispatch.Get();
  // GetIDsOfNames takes a non-const name array, which data() on the member supplies.
  LPOLESTR names[] = {outputMethod_.data()};
  DISPID id = DISPID_UNKNOWN;
  // Every GetIDsOfNames failure is reported as DISP_E_UNKNOWNNAME.
  if (FAILED(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id))) return DISP_E_UNKNOWNNAME;
  VARIANT argument;
  VariantInit(&argument);
  argument.vt = VT_BSTR;
  // A length-counted copy, so the view needs no terminating null and embedded nulls are kept.
  argument.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  if (argument.bstrVal == nullptr) return E_OUTOFMEMORY;
  // One positional argument and no named ones; the null result pointer in Invoke asks for no
  // return value.
  DISPPARAMS params = {&argument, nullptr, 1, 0};
  HRESULT hr = dispatch->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, info, nullptr);
  // Frees the BSTR whatever Invoke answered.
  VariantClear(&argument);
  return hr;
}

const CActiveScriptBase::NamedItem* CActiveScriptBase::FindNamedItem(std::u16string_view name,
                                                                     bool ignoreCase) const {
  // A linear search that returns the first match in insertion order.
  for (const NamedItem& item : items_) {
    if (SameName(item.name, name, ignoreCase)) return &item;
  }
  return nullptr;
}

HRESULT CActiveScriptBase::ParseScriptText(LPCOLESTR code, LPCOLESTR itemName, IUnknown*,
                                           LPCOLESTR, DWORD sourceContext, ULONG startingLine,
                                           DWORD flags, VARIANT* result, EXCEPINFO*) {
  // The result is cleared before any check, so the caller gets an empty variant even on
  // E_UNEXPECTED or for a statement.
  if (result != nullptr) VariantInit(result);
  if (!OnOwnThread() || state_ == SCRIPTSTATE_UNINITIALIZED || state_ == SCRIPTSTATE_CLOSED) {
    return E_UNEXPECTED;
  }
  // Copies the strings so a queued text outlives the caller's buffers; a null code becomes empty
  // text.
  ScriptText text{std::u16string(OrEmpty(code)), std::u16string(OrEmpty(itemName)), sourceContext,
                  startingLine, flags};
  // The result pointer is passed on only for an expression.
  VARIANT* wanted = (flags & SCRIPTTEXT_ISEXPRESSION) ? result : nullptr;
  if (state_ == SCRIPTSTATE_INITIALIZED) {
    if (wanted != nullptr) return E_UNEXPECTED;  // a value needs a running engine
    pending_.push_back(std::move(text));
    return S_OK;
  }
  return RunOne(text, wanted);
}

HRESULT CActiveScriptBase::RunOne(const ScriptText& text, VARIANT* result) {
  // running_ counts nested runs; SetScriptState and Close refuse while it is above 0.
  ++running_;
  // Saving the outer text lets a text parsed during another's run restore it, so later ReportError
  // calls point at the right text.
  const ScriptText* outer = currentText_;
  currentText_ = &text;
  // The site's answers are ignored, and OnLeaveScript is called whatever RunText answers.
  site_->OnEnterScript();
  HRESULT hr = RunText(text, result);
  site_->OnLeaveScript();
  currentText_ = outer;
  --running_;
  return hr;
}

HRESULT CActiveScriptBase::Close() {
  // Closing again succeeds and does nothing.
  if (state_ == SCRIPTSTATE_CLOSED) return S_OK;
  if (!OnOwnThread() || running_ > 0) return E_UNEXPECTED;
  CloseNow();
  return S_OK;
}

void CActiveScriptBase::CloseNow() {
  if (engineStarted_) {
    // Cleared before the hook, so CloseEngine runs at most once.
    engineStarted_ = false;
    CloseEngine();
  }
  // The items' references are released only after CloseEngine, as the hook's contract states.
  for (NamedItem& item : items_) item.dispatch.Reset();
  items_.clear();
  pending_.clear();
  // The site learns of CLOSED before it is released, which is why site_ is reset last.
  ChangeState(SCRIPTSTATE_CLOSED);
  site_.Reset();
}

HRESULT CActiveScriptBase::AddTypeLib(REFGUID, DWORD, DWORD, DWORD) { return E_NOTIMPL; }

HRESULT CActiveScriptBase::GetScriptDispatch(LPCOLESTR, IDispatch** dispatch) {
  if (dispatch != nullptr) *dispatch = nullptr;
  return E_NOTIMPL;
}

HRESULT CActiveScriptBase::GetCurrentScriptThreadID(SCRIPTTHREADID* id) {
  if (id == nullptr) return E_POINTER;
  *id = CurrentScriptThread();
  return S_OK;
}

HRESULT CActiveScriptBase::GetScriptThreadID(DWORD, SCRIPTTHREADID*) { return E_NOTIMPL; }

HRESULT CActiveScriptBase::GetScriptThreadState(SCRIPTTHREADID, SCRIPTTHREADSTATE*) {
  return E_NOTIMPL;
}

HRESULT CActiveScriptBase::InterruptScriptThread(SCRIPTTHREADID, const EXCEPINFO*, DWORD) {
  // Only raises the flag; the thread id, exception info and flags are ignored. The running script
  // notices through CheckAbort.
  interrupted_.store(true, std::memory_order_relaxed);
  return S_OK;
}

HRESULT CActiveScriptBase::Clone(IActiveScript** copy) {
  if (copy != nullptr) *copy = nullptr;
  return E_NOTIMPL;
}

HRESULT CActiveScriptBase::AddScriptlet(LPCOLESTR, LPCOLESTR, LPCOLESTR, LPCOLESTR, LPCOLESTR,
                                        LPCOLESTR, DWORD, ULONG, DWORD, BSTR* name, EXCEPINFO*) {
  if (name != nullptr) *name = nullptr;
  return E_NOTIMPL;
}

bool CActiveScriptBase::CheckAbort() {
  // Sticky: once true, it stays true.
  if (abortFired_) return true;
  if (interrupted_.load(std::memory_order_relaxed)) return abortFired_ = true;
  // The probe's stage is read only when no interrupt is flagged.
  if (ThreadStopStage() == StopStage::kStopping) abortFired_ = true;
  return abortFired_;
}

HRESULT CActiveScriptBase::ReportError(const ScriptErrorReport& report) {
  // After an abort, the first report becomes the abort report; later ones return without reaching
  // the site.
  if (abortFired_) {
    if (abortReported_) return SCRIPT_E_REPORTED;
    abortReported_ = true;
  }
  if (site_ == nullptr) return SCRIPT_E_REPORTED;
  const char16_t* replaced = nullptr;
  // When both causes hold, the interrupt text wins.
  if (abortFired_) replaced = interrupted_.load() ? kInterruptedText : kAbortedText;
  // Outside a run, the context and base line are 0.
  DWORD context = currentText_ != nullptr ? currentText_->sourceContext : 0;
  ULONG firstLine = currentText_ != nullptr ? currentText_->startingLine : 0;
  ULONG line = firstLine + (report.line > 0 ? report.line - 1 : 0);
  const ComPtr<CActiveScriptError> error(new CActiveScriptError(
      report.source.empty() ? languageName_ : report.source,
      replaced != nullptr ? std::u16string(replaced) : report.description,
      replaced != nullptr ? E_ABORT : report.scode, context, line,
      report.column > 0 ? report.column : 0, report.lineText, report.line > 0));
  site_->OnScriptError(error.Get());
  return SCRIPT_E_REPORTED;
}

ScriptErrorReport CActiveScriptBase::DescribeInvokeFailure(HRESULT hr, EXCEPINFO* info) {
  ScriptErrorReport report;
  report.scode = hr;
  if (hr == SCRIPT_E_RUNSTOPPED) {
    // The object refused the call because the script is being stopped.
    report.description = kAbortedText;
    report.scode = E_ABORT;
  } else if (hr == DISP_E_EXCEPTION && info != nullptr) {
    // The fill-in is called once and then cleared, so nothing calls it again.
    if (info->pfnDeferredFillIn != nullptr) {
      info->pfnDeferredFillIn(info);
      info->pfnDeferredFillIn = nullptr;
    }
    // A null BSTR has length 0, so a missing description or source is skipped.
    if (SysStringLen(info->bstrDescription) > 0) {
      report.description.assign(info->bstrDescription, SysStringLen(info->bstrDescription));
    }
    if (SysStringLen(info->bstrSource) > 0) {
      report.source.assign(info->bstrSource, SysStringLen(info->bstrSource));
    }
    // An scode of 0 means the exception carried none, so hr stays.
    if (info->scode != 0) report.scode = info->scode;
  }
  // hr DISP_E_TYPEMISMATCH with no description gives "Type mismatch"; an empty DISP_E_EXCEPTION
  // with scode 0 gives "Unspecified error".
  if (report.description.empty()) report.description = FailureText(report.scode);
  ClearExcepInfo(info);
  return report;
}

}  // namespace platform
