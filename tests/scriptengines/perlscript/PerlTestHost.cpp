#include "PerlTestHost.h"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/Threads.h"

// Perl's own out-of-memory path is tested with requests no allocator can
// meet: under the sanitizers they are to answer null, as the C library's
// allocator does, rather than end the test. Their runtime looks for these
// among the program's exported symbols.
#define PERLTEST_EXPORTED extern "C" __attribute__((visibility("default")))
PERLTEST_EXPORTED const char* __asan_default_options() { return "allocator_may_return_null=1"; }
PERLTEST_EXPORTED const char* __tsan_default_options() { return "allocator_may_return_null=1"; }

namespace perltest {

namespace {

// Passed through platform::ThreadStackBytes before it reaches pthread_attr_setstacksize.
constexpr size_t kUserStackBytes = 1024 * 1024;

// The order must match the enum below: a DISPID d names kMethods[d - 1], so kEcho (3) is
// kMethods[2], "Echo".
constexpr const char16_t* kMethods[] = {u"Request", u"Logit", u"Echo", u"Give",
                                        u"Fail",    u"Sync",  u"Name"};
// Numbering starts at 1, so no method takes DISPID 0 (DISPID_VALUE).
enum : DISPID { kRequest = 1, kLogit, kEcho, kGive, kFail, kSync, kName };

}  // namespace

// give starts out VT_EMPTY, so Give answers EMPTY unless a test sets it, and the destructor's
// VariantClear always has a valid value.
RecordingDulp::RecordingDulp() { VariantInit(&give); }

RecordingDulp::~RecordingDulp() {
  VariantClear(&give);
  for (Call& call : calls) {
    for (VARIANT& value : call.args) VariantClear(&value);
  }
}

// The pointers point into `calls` and stay valid only while no further call is recorded, since
// push_back may reallocate.
std::vector<const RecordingDulp::Call*> RecordingDulp::CallsOf(std::u16string_view method) const {
  std::vector<const Call*> found;
  for (const Call& call : calls) {
    if (call.method == method) found.push_back(&call);
  }
  return found;
}

// Every interface handed out adds to refs, which tests compare against 1 after a run.
HRESULT RecordingDulp::QueryInterface(REFIID iid, void** object) {
  if (iid == IID_IUnknown || iid == IID_IDispatch) {
    *object = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT RecordingDulp::GetTypeInfoCount(UINT* count) {
  *count = 0;
  return S_OK;
}

HRESULT RecordingDulp::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  *info = nullptr;
  return E_NOTIMPL;
}

HRESULT RecordingDulp::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID,
                                     DISPID* ids) {
  // Only one name at a time with IID_NULL is answered; every name asked for, known or not, is kept
  // in lookups.
  if (!(iid == IID_NULL) || count != 1) return E_INVALIDARG;
  lookups.push_back(names[0]);
  for (DISPID id = kRequest; id <= kName; ++id) {
    if (lookups.back() == kMethods[id - 1]) {
      ids[0] = id;
      return S_OK;
    }
  }
  ids[0] = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}

HRESULT RecordingDulp::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                              VARIANT* result, EXCEPINFO*, UINT*) {
  // Bounds are checked before kMethods is indexed with id - 1.
  if (id < kRequest || id > kName) return DISP_E_MEMBERNOTFOUND;
  // Logit is only logged, never added to calls; it needs exactly one BSTR, and a null BSTR logs an
  // empty text.
  if (id == kLogit) {
    if (params->cArgs != 1 || params->rgvarg[0].vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
    BSTR text = params->rgvarg[0].bstrVal;
    logs.emplace_back(text ? text : u"", SysStringLen(text));
    return S_OK;
  }
  Call call;
  call.method = kMethods[id - 1];
  call.flags = flags;
  // IDispatch passes arguments last first in rgvarg, so walking from cArgs - 1 down to 0 stores
  // the first argument first; with 3 arguments the indices read are 2, 1, 0.
  for (UINT i = params->cArgs; i-- > 0;) {
    VARIANT copy;
    VariantInit(&copy);
    VariantCopy(&copy, &params->rgvarg[i]);
    call.args.push_back(copy);
  }
  // The call is recorded before its answer is made, so Fail and Sync calls appear in calls
  // whatever they return.
  calls.push_back(std::move(call));
  switch (id) {
    case kRequest:
      if (result) {
        result->vt = VT_I4;
        result->lVal = 1;
      }
      return S_OK;
    case kEcho:
      // rgvarg[cArgs - 1] is the script's first argument.
      if (result && params->cArgs > 0) VariantCopy(result, &params->rgvarg[params->cArgs - 1]);
      return S_OK;
    case kGive:
      if (result) VariantCopy(result, &give);
      return S_OK;
    case kFail:
      return failWith;
    case kSync:
      if (onSync) onSync();
      return S_OK;
    case kName:
      if (result) {
        result->vt = VT_BSTR;
        // The new BSTR belongs to the caller.
        result->bstrVal = SysAllocStringLen(name.data(), static_cast<UINT>(name.size()));
      }
      return S_OK;
  }
  return S_OK;
}

HRESULT RecordingSite::QueryInterface(REFIID iid, void** object) {
  if (iid == IID_IUnknown || iid == IID_IActiveScriptSite) {
    *object = static_cast<IActiveScriptSite*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT RecordingSite::GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** item, ITypeInfo**) {
  // Only an IUnknown request is answered; the ITypeInfo out-parameter is left alone.
  if (!(mask & SCRIPTINFO_IUNKNOWN) || item == nullptr) return E_INVALIDARG;
  *item = nullptr;
  if (std::u16string_view(name) != u"dulp") return TYPE_E_ELEMENTNOTFOUND;
  // Goes through QueryInterface, so the engine holds a counted reference that it must release.
  return dulp.QueryInterface(IID_IUnknown, reinterpret_cast<void**>(item));
}

HRESULT RecordingSite::OnScriptError(IActiveScriptError* error) {
  EXCEPINFO info;
  // An error whose exception information cannot be read is dropped, so it never shows up in
  // errors.
  if (FAILED(error->GetExceptionInfo(&info))) return S_OK;
  ReportedError e;
  e.description.assign(info.bstrDescription ? info.bstrDescription : u"",
                       SysStringLen(info.bstrDescription));
  e.source.assign(info.bstrSource ? info.bstrSource : u"", SysStringLen(info.bstrSource));
  e.scode = info.scode;
  DWORD context = 0;
  error->GetSourcePosition(&context, &e.line, &e.column);
  BSTR text = nullptr;
  if (SUCCEEDED(error->GetSourceLineText(&text))) e.lineText.assign(text, SysStringLen(text));
  SysFreeString(text);
  ClearExcepInfo(&info);
  errors.push_back(e);
  return S_OK;
}

HRESULT RunPerl(std::u16string_view code, RecordingSite& site,
                std::atomic<IActiveScript*>* engineOut) {
  // Each run gets its own apartment, and every return path ends it with CoUninitialize.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  CLSID clsid;
  HRESULT hr = CLSIDFromProgID(u"PerlScript", &clsid);
  IActiveScript* engine = nullptr;
  if (SUCCEEDED(hr)) {
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IActiveScript,
                          reinterpret_cast<void**>(&engine));
  }
  if (FAILED(hr)) {
    CoUninitialize();
    return hr;
  }
  IActiveScriptParse* parser = nullptr;
  engine->QueryInterface(IID_IActiveScriptParse, reinterpret_cast<void**>(&parser));
  engine->SetScriptSite(&site);
  parser->InitNew();
  engine->AddNamedItem(u"dulp", SCRIPTITEM_ISVISIBLE | SCRIPTITEM_ISSOURCE);
  // The script's output goes to the stand-in's Logit, as the host hands it.
  IActiveScriptOutput* output = nullptr;
  // The output interface is optional; without it, the script's output is not sent to Logit.
  if (SUCCEEDED(engine->QueryInterface(IID_IActiveScriptOutput, reinterpret_cast<void**>(&output)))) {
    output->SetOutputMethod(u"dulp", u"Logit");
    output->Release();
  }
  // The copy supplies the NUL-terminated text ParseScriptText needs, which a u16string_view need
  // not end with.
  std::u16string text(code);
  // Parse errors come through OnScriptError; RunPerl answers SetScriptState's result, not this
  // one.
  parser->ParseScriptText(text.c_str(), u"dulp", nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
  // Published before the run so another thread can interrupt it while CONNECTED executes.
  if (engineOut) *engineOut = engine;
  hr = engine->SetScriptState(SCRIPTSTATE_CONNECTED);
  // The other thread clears engineOut when it no longer uses the engine.
  for (int i = 0; engineOut && engineOut->load() && i < 60000; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  engine->Close();
  parser->Release();
  engine->Release();
  CoUninitialize();
  return hr;
}

std::string Describe(const VARIANT& value) {
  char buffer[64];
  switch (value.vt) {
    case VT_EMPTY: return "EMPTY";
    case VT_I4: std::snprintf(buffer, sizeof buffer, "I4:%d", value.lVal); return buffer;
    // %.17g prints enough digits to give a double back exactly: 0.25 gives "R8:0.25".
    case VT_R8: std::snprintf(buffer, sizeof buffer, "R8:%.17g", value.dblVal); return buffer;
    case VT_BOOL: return value.boolVal ? "BOOL:true" : "BOOL:false";
    case VT_BSTR:
      return "BSTR:" + Narrow(std::u16string_view(value.bstrVal ? value.bstrVal : u"",
                                                  SysStringLen(value.bstrVal)));
    case VT_DISPATCH: return "DISPATCH";
    // For example VT_NULL (1) gives "VT1".
    default: std::snprintf(buffer, sizeof buffer, "VT%d", value.vt); return buffer;
  }
}

std::string Narrow(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    if (c >= 0x20 && c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      char buffer[12];
      std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(c));
      out += buffer;
    }
  }
  return out;
}

void RunOnUserThread(const std::function<void()>& fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, platform::ThreadStackBytes(kUserStackBytes));
  pthread_t thread;
  auto body = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  // fn's address stays valid because the thread is joined before this function returns; if the
  // thread cannot be created, fn does not run.
  if (pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&fn)) == 0) {
    pthread_join(thread, nullptr);
  }
  pthread_attr_destroy(&attr);
}

std::string CaptureProcessOutput(const std::function<void()>& fn) {
  // Flushing before the redirection keeps earlier buffered output out of the file; flushing after
  // fn puts fn's buffered output into it.
  std::fflush(stdout);
  std::fflush(stderr);
  char path[] = "/tmp/perlscript-out-XXXXXX";
  int file = mkstemp(path);
  int savedOut = dup(1), savedErr = dup(2);
  dup2(file, 1);
  dup2(file, 2);
  fn();
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(savedOut, 1);
  dup2(savedErr, 2);
  close(savedOut);
  close(savedErr);
  std::string text;
  char buffer[256];
  // The writes left the shared offset at the end, so the file is rewound before reading.
  lseek(file, 0, SEEK_SET);
  for (ssize_t n; (n = read(file, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(file);
  unlink(path);
  return text;
}

}  // namespace perltest
