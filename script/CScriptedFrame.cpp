#include "script/CScriptedFrame.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/Messages.h"
#include "platform/DebugOut.h"
#include "script/CDulpObject.h"
#include "script/DulpScripting.h"

using namespace platform;

namespace {

void Trace(const char* text) { platform::OutputDebugString(text); }

// The script object's item name, and its method that receives the script's
// own output (VBScript's MsgBox, Perl's print and warn).
constexpr char16_t kItemName[] = u"dulp";
constexpr char16_t kOutputMethod[] = u"Logit";

// The program identifier the script's name selects, or nullptr. The tests
// are case-sensitive searches anywhere in the name, in this order.
const char16_t* ChooseProgId(const char* scriptName) {
  if (std::strstr(scriptName, ".pl") != nullptr) return u"PerlScript";
  if (std::strstr(scriptName, ".js") != nullptr) return u"JScript";
  if (std::strstr(scriptName, ".vbs") != nullptr) return u"VBScript";
  return nullptr;
}

// Whether name is "dulp", ASCII case ignored.
bool IsDulpItem(LPCOLESTR name) {
  if (name == nullptr) return false;
  for (size_t i = 0;; ++i) {
    char16_t c = name[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + (u'a' - u'A'));
    if (c != kItemName[i]) return false;
    if (c == 0) return true;
  }
}

// The whole file as bytes; false when it cannot be opened or read.
bool ReadScriptFile(const char* path, std::string* bytes) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  char chunk[16384];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes->append(chunk, n);
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

// Whether the error was raised while the engine compiled the script: its
// source then ends with "compilation error" ("JScript compilation error").
bool IsCompilationError(const EXCEPINFO& info) {
  static constexpr char16_t kSuffix[] = u"compilation error";
  constexpr size_t kSuffixLength = sizeof kSuffix / sizeof kSuffix[0] - 1;
  const size_t length = SysStringLen(info.bstrSource);
  return length >= kSuffixLength &&
         std::char_traits<char16_t>::compare(info.bstrSource + length - kSuffixLength, kSuffix,
                                             kSuffixLength) == 0;
}

const char* StateLine(SCRIPTSTATE state) {
  switch (state) {
    case SCRIPTSTATE_UNINITIALIZED: return "State: Uninitialized.\n";
    case SCRIPTSTATE_STARTED: return "State: Started.\n";
    case SCRIPTSTATE_CONNECTED: return "State: Connected.\n";
    case SCRIPTSTATE_DISCONNECTED: return "State: Disconnected.\n";
    case SCRIPTSTATE_CLOSED: return "State: Closed.\n";
    case SCRIPTSTATE_INITIALIZED: return "State: Initialized.\n";
  }
  return nullptr;
}

// The identifiers QueryInterface answers, in the order it compares them,
// with the names its trace gives them.
constexpr ComInterfaceEntry kInterfaces[] = {
    CScriptedFrame::Row<IActiveScriptSite>(IID_IUnknown, "IUnknown\n"),
    CScriptedFrame::Row<IActiveScriptSite>(IID_IActiveScriptSite, "IActiveScriptSite\n"),
    CScriptedFrame::Row<IActiveScriptSiteWindow>(IID_IActiveScriptSiteWindow,
                                                 "IActiveScriptSiteWindow\n"),
};

}  // namespace

CScriptedFrame::CScriptedFrame() : ComObject(kInterfaces) { Trace("CScriptedFrame\n"); }

CScriptedFrame::~CScriptedFrame() {
  Trace("~CScriptedFrame\n");
  ReleaseEngine();
  scriptObject_.Reset();
  delete[] wideText_;
  wideText_ = nullptr;
}

void CScriptedFrame::ReleaseEngine() {
  engine_.Reset();
  parser_.Reset();
}

int CScriptedFrame::InitializeScriptedFrame(const char* scriptName, const char* text) {
  Trace("CScriptedFrame::InitializeScriptedFrame\n");
  // A second start lets go of the first one's engine, which holds the frame.
  if (engine_ != nullptr) {
    Close();
    ReleaseEngine();
    engineClsid_ = CLSID_NULL;
  }
  if (scriptName == nullptr) scriptName = "";
  if (const char16_t* progId = ChooseProgId(scriptName)) {
    CLSIDFromProgID(progId, &engineClsid_);  // an unknown name leaves no class
  }
  if (FAILED(CoCreateInstance(engineClsid_, nullptr, CLSCTX_INPROC_SERVER, IID_IActiveScript,
                              engine_.PutVoid()))) {
    engine_.Reset();
    Trace("Failed to create scripting engine.\n");
    return 0;
  }
  if (FAILED(engine_->QueryInterface(IID_IActiveScriptParse, parser_.PutVoid()))) {
    parser_.Reset();
    Trace("Engine doesn't support IActiveScriptParse.\n");
    return 0;
  }
  if (FAILED(engine_->SetScriptSite(this))) {
    Trace("Error calling SetScriptSite\n");
    return 0;
  }
  if (FAILED(parser_->InitNew())) {
    Trace("Error calling InitNew\n");
    return 0;
  }
  if (text != nullptr) return LoadText(text);
  std::string bytes;
  if (!ReadScriptFile(scriptName, &bytes)) {
    Trace("Error opening script file.\n");
    return 0;
  }
  return LoadText(bytes.c_str());  // the script ends at its first NUL byte
}

int CScriptedFrame::LoadText(const char* bytes) {
  const int units = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, bytes, -1, nullptr, 0);
  OLECHAR* wide = units > 0 ? new OLECHAR[static_cast<size_t>(units)] : nullptr;
  if (wide == nullptr ||
      MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, bytes, -1, wide, units) != units) {
    delete[] wide;
    Trace("Error translating string.\n");
    return 0;
  }
  delete[] wideText_;
  wideText_ = wide;
  return 1;
}

void CScriptedFrame::RunScript(CSession* user) {
  Trace("CScriptedFrame::RunScript\n");
  if (engine_ == nullptr || parser_ == nullptr || wideText_ == nullptr) return;
  if (scriptObject_ == nullptr) scriptObject_ = ComPtr<CDulpObject>(new CDulpObject(user));
  engine_->AddNamedItem(kItemName, SCRIPTITEM_ISVISIBLE | SCRIPTITEM_ISSOURCE);
  // An engine that takes no output method keeps the script's output to itself.
  ComPtr<IActiveScriptOutput> output;
  if (SUCCEEDED(engine_->QueryInterface(IID_IActiveScriptOutput, output.PutVoid()))) {
    output->SetOutputMethod(kItemName, kOutputMethod);
  }
  if (FAILED(parser_->ParseScriptText(wideText_, kItemName, nullptr, nullptr, 0, 0, 0, nullptr,
                                      nullptr))) {
    Trace("Error calling ParseScriptText\n");
  }
  if (FAILED(engine_->SetScriptState(SCRIPTSTATE_CONNECTED))) {
    Trace("Error calling SetScriptState\n");
  }
}

void CScriptedFrame::Close() {
  if (engine_ == nullptr) return;
  if (FAILED(engine_->Close())) Trace("Error calling Close\n");
}

// --- IUnknown ---

void CScriptedFrame::OnQueryInterface(const ComInterfaceEntry* row) {
  Trace("CScriptedFrame::QueryInterface->");
  Trace(row != nullptr ? row->name : "Unsupported Interface  \n");
}

void CScriptedFrame::OnAddRef() { Trace("CScriptedFrame::AddRef\n"); }

void CScriptedFrame::OnRelease(int32_t /*countBefore*/) { Trace("CScriptedFrame::Release\n"); }

// --- IActiveScriptSite ---

HRESULT CScriptedFrame::GetLCID(LCID* /*lcid*/) {
  Trace("CScriptedFrame::GetLCID\n");
  return E_NOTIMPL;
}

HRESULT CScriptedFrame::GetItemInfo(LPCOLESTR name, DWORD returnMask, IUnknown** item,
                                    ITypeInfo** typeInfo) {
  Trace("CScriptedFrame::GetItemInfo\n");
  const bool wantsItem = (returnMask & SCRIPTINFO_IUNKNOWN) != 0;
  const bool wantsType = (returnMask & SCRIPTINFO_ITYPEINFO) != 0;
  if (wantsItem) {
    if (item == nullptr) return E_INVALIDARG;
    *item = nullptr;
  }
  if (wantsType) {
    if (typeInfo == nullptr) return E_INVALIDARG;
    *typeInfo = nullptr;
  }
  if (!IsDulpItem(name) || (!wantsItem && !wantsType)) return TYPE_E_ELEMENTNOTFOUND;
  ComPtr<IUnknown> unknown;
  if (wantsItem) {
    if (scriptObject_ == nullptr) return TYPE_E_ELEMENTNOTFOUND;  // no script running yet
    HRESULT hr = scriptObject_->QueryInterface(IID_IUnknown, unknown.PutVoid());
    if (FAILED(hr) || !wantsType) {
      *item = unknown.Detach();
      return hr;
    }
  }
  // Both asked for: the item comes with its type information, or neither.
  HRESULT hr = CDulpObject::LoadTypeInfo(typeInfo, dulpscripting::CLSID_dulpObject, 0);
  if (SUCCEEDED(hr) && wantsItem) *item = unknown.Detach();
  return hr;
}

HRESULT CScriptedFrame::GetDocVersionString(BSTR* /*version*/) {
  Trace("CScriptedFrame::GetDocVersionString\n");
  return E_NOTIMPL;
}

HRESULT CScriptedFrame::OnScriptTerminate(const VARIANT* /*result*/,
                                          const EXCEPINFO* /*excepInfo*/) {
  Trace("CScriptedFrame::OnScriptTerminate\n");
  return S_OK;
}

HRESULT CScriptedFrame::OnStateChange(SCRIPTSTATE state) {
  Trace("CScriptedFrame::OnStateChange\n");
  if (const char* line = StateLine(state)) Trace(line);
  return S_OK;
}

HRESULT CScriptedFrame::OnScriptError(IActiveScriptError* error) {
  Trace("CScriptedFrame::OnScriptError\n");
  if (error == nullptr) return S_OK;
  EXCEPINFO info{};
  if (FAILED(error->GetExceptionInfo(&info))) return S_OK;
  DWORD context = 0;
  ULONG line = 0;
  LONG position = 0;
  // The engine counts lines from 0, from the text's starting line 0; the
  // host is shown the line as an editor numbers it, from 1, and 0 where the
  // engine cannot say where the error arose.
  const bool known = error->GetSourcePosition(&context, &line, &position) == S_OK;
  ReportScriptError("Script Error:", known ? static_cast<int>(line) + 1 : 0,
                    known ? static_cast<int>(position) : 0, info.bstrDescription);
  if (IsCompilationError(info)) PrintMessage("%s\n", kScriptNotParsed);
  ClearExcepInfo(&info);
  return S_OK;
}

HRESULT CScriptedFrame::OnEnterScript() {
  Trace("CScriptedFrame::OnEnterScript\n");
  return S_OK;
}

HRESULT CScriptedFrame::OnLeaveScript() {
  Trace("CScriptedFrame::OnLeaveScript\n");
  return S_OK;
}

// --- IActiveScriptSiteWindow ---

HRESULT CScriptedFrame::GetWindow(HWND* /*window*/) {
  Trace("CScriptedFrame::GetWindow\n");
  return E_FAIL;
}

HRESULT CScriptedFrame::EnableModeless(BOOL /*enable*/) {
  Trace("CScriptedFrame::EnableModeless\n");
  return E_FAIL;
}

int ReportScriptError(const char* label, int line, int position, const OLECHAR* description) {
  std::string text;
  if (description != nullptr) {
    const int size = WideCharToMultiByte(CP_OEMCP, 0, description, -1, nullptr, 0, nullptr, nullptr);
    if (size > 0) {
      text.resize(static_cast<size_t>(size));
      if (WideCharToMultiByte(CP_OEMCP, 0, description, -1, text.data(), size, nullptr, nullptr) ==
          size) {
        text.pop_back();  // the NUL
      } else {
        text.clear();
      }
    }
  }
  // What the call's buffer holds: at most kErrorTextSize - 1 bytes, never
  // half a character.
  size_t cut = text.size();
  if (cut > CScriptedFrame::kErrorTextSize - 1) {
    cut = CScriptedFrame::kErrorTextSize - 1;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
  }
  return PrintMessage("%s (%d,%d): %s\n", label, line, position, text.c_str());
}
