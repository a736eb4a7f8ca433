// A tiny engine over the adapter base for its tests. A text is one command:
//   "ok"     does nothing;
//   "call"   calls "Ping" on the named item "dulp" and reports a failure;
//   "error"  reports an error at line 3, column 7;
//   "spin"   loops until CheckAbort, then reports that it was stopped;
//   "value"  gives 42 as the expression's value;
//   "print"  sends "a line" to the host's output method (outputAnswer).
// Anything else is a syntax error at line 1. The hooks' calls are logged.
#ifndef DULP_TESTS_PLATFORM_ASCRIPT_TESTENGINE_H
#define DULP_TESTS_PLATFORM_ASCRIPT_TESTENGINE_H
#include <string>
#include <vector>

#include "platform/ascript/CActiveScriptBase.h"

namespace platform {

class TestEngine final : public CActiveScriptBase {
 public:
  TestEngine() : CActiveScriptBase(u"TestScript") {}

  std::vector<std::string>* log = nullptr;  // owned by the test; outlives the engine
  HRESULT startAnswer = S_OK;
  HRESULT outputAnswer = E_FAIL;  // what "print" was answered

  using CActiveScriptBase::CheckAbort;

 protected:
  HRESULT StartEngine() override {
    Log("start");
    return startAnswer;
  }
  HRESULT BindItem(const NamedItem& item) override {
    Log("bind " + Narrow(item.name));
    return S_OK;
  }
  HRESULT RunText(const ScriptText& text, VARIANT* result) override {
    Log("run " + Narrow(text.code));
    if (text.code == u"ok") return S_OK;
    if (text.code == u"value" && result != nullptr) {
      result->vt = VT_I4;
      result->lVal = 42;
      return S_OK;
    }
    if (text.code == u"call") return Call();
    if (text.code == u"print") {
      outputAnswer = CallOutputMethod(u"a line", nullptr);
      return S_OK;
    }
    if (text.code == u"error") {
      ScriptErrorReport report;
      report.description = u"bad thing";
      report.line = 3;
      report.column = 7;
      report.lineText = u"the third line";
      return ReportError(report);
    }
    if (text.code == u"spin") {
      while (!CheckAbort()) {
      }
      ScriptErrorReport report;
      report.description = u"stopped";
      report.line = 1;
      return ReportError(report);
    }
    ScriptErrorReport report;
    report.description = u"Syntax error";
    report.source = u"TestScript compilation error";
    report.line = 1;
    return ReportError(report);
  }
  void CloseEngine() override { Log("close"); }

 private:
  HRESULT Call() {
    const NamedItem* item = FindNamedItem(u"DULP", true);
    if (item == nullptr || item->dispatch == nullptr) return E_FAIL;
    char16_t name[] = u"Ping";
    LPOLESTR names[] = {name};
    DISPID id;
    HRESULT hr = item->dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    EXCEPINFO info = {};
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    if (SUCCEEDED(hr)) {
      hr = item->dispatch->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, &info, nullptr);
    }
    if (SUCCEEDED(hr)) return S_OK;
    ScriptErrorReport report = DescribeInvokeFailure(hr, &info);
    report.line = 2;
    report.column = 3;
    return ReportError(report);
  }
  void Log(const std::string& entry) {
    if (log != nullptr) log->push_back(entry);
  }
  static std::string Narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
  }
};

}  // namespace platform

#endif  // DULP_TESTS_PLATFORM_ASCRIPT_TESTENGINE_H
