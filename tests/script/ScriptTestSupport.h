// Helpers for the scripting host's tests: the debug output captured, text
// conversions, VARIANT builders, and a tiny stand-in script engine that runs
// one command per line against the item "dulp", so that the frame, the
// object and the lifecycle can be driven without a real language engine.
#ifndef DULP_TESTS_SCRIPT_SCRIPTTESTSUPPORT_H
#define DULP_TESTS_SCRIPT_SCRIPTTESTSUPPORT_H

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/DebugOut.h"
#include "platform/ascript/AbortProbe.h"
#include "platform/ascript/CActiveScriptBase.h"
#include "platform/com/Com.h"

namespace scripttest {

using namespace platform;

// Collects every debug-output text while it lives (one at a time).
class TraceCapture {
 public:
  TraceCapture() {
    Texts().clear();
    previous_ = SetDebugSink(&TraceCapture::Sink);
  }
  ~TraceCapture() { SetDebugSink(previous_); }
  // Everything written since the last Take, joined.
  std::string Take() {
    std::lock_guard<std::mutex> guard(Lock());
    std::string all;
    for (const std::string& t : Texts()) all += t;
    Texts().clear();
    return all;
  }

 private:
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static std::vector<std::string>& Texts() {
    static std::vector<std::string> texts;
    return texts;
  }
  static void Sink(const char* text) {
    std::lock_guard<std::mutex> guard(Lock());
    Texts().emplace_back(text);
  }
  DebugSink previous_ = nullptr;
};

inline std::u16string Wide(const std::string& text) {
  std::u16string out;
  for (unsigned char c : text) out.push_back(c);  // ASCII in the tests
  return out;
}

inline std::string Narrow(const char16_t* text) {
  std::string out;
  if (text == nullptr) return out;
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  if (!out.empty()) out.pop_back();
  return out;
}

// A VARIANT that owns what it holds.
struct Var {
  VARIANT v;
  Var() { VariantInit(&v); }
  ~Var() { VariantClear(&v); }
  Var(const Var&) = delete;
  Var& operator=(const Var&) = delete;
  static void Text(VARIANT* v, const std::string& text) {
    VariantInit(v);
    v->vt = VT_BSTR;
    std::u16string w = Wide(text);
    v->bstrVal = SysAllocString(w.c_str());
  }
};

// Arguments for Invoke, given first to last; stored last first as Invoke
// expects. Owns its values.
class Args {
 public:
  Args() = default;
  ~Args() {
    for (VARIANT& v : values_) VariantClear(&v);
    for (BSTR b : refs_) SysFreeString(b);
  }
  Args(const Args&) = delete;
  Args& operator=(const Args&) = delete;
  Args& Text(const std::string& text) {
    VARIANT v;
    Var::Text(&v, text);
    values_.insert(values_.begin(), v);
    return *this;
  }
  Args& NullText() {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = nullptr;
    values_.insert(values_.begin(), v);
    return *this;
  }
  Args& Null() {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_NULL;
    values_.insert(values_.begin(), v);
    return *this;
  }
  Args& Long(int32_t value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    values_.insert(values_.begin(), v);
    return *this;
  }
  // A reference to a string owned by the Args object (not freed by the
  // VARIANT, which only points at it).
  Args& TextRef(const std::string& text) {
    std::u16string w = Wide(text);
    refs_.push_back(SysAllocString(w.c_str()));
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR | VT_BYREF;
    v.pbstrVal = &refs_.back();
    values_.insert(values_.begin(), v);
    return *this;
  }
  DISPPARAMS* Params() {
    params_ = DISPPARAMS{values_.empty() ? nullptr : values_.data(), nullptr,
                         static_cast<UINT>(values_.size()), 0};
    return &params_;
  }

 private:
  std::vector<VARIANT> values_;
  std::deque<BSTR> refs_;  // keeps its elements in place as it grows
  DISPPARAMS params_{};
};

// What the stand-in engine did, line by line (engines on several threads
// append under EngineLogLock).
inline std::vector<std::string>& EngineLog() {
  static std::vector<std::string> log;
  return log;
}
inline std::mutex& EngineLogLock() {
  static std::mutex lock;
  return lock;
}

// A stand-in engine. Each line of a text is one command:
//   call NAME [ARG...]   GetIDsOfNames for NAME, then Invoke with method and
//                        property-get flags and the ARGs as strings; logs
//                        "NAME=<result>" or "NAME failed <hr>"
//   error L C TEXT       reports an error at line L, column C
//   output TEXT          sends TEXT to the host's output method; logs
//                        "output <hr>"
//   spin                 loops until the abort check says stop, then
//                        reports it
class StandInEngine final : public CActiveScriptBase {
 public:
  static HRESULT Create(REFIID iid, void** object) {
    auto* engine = new StandInEngine;
    engine->AddRef();
    HRESULT hr = engine->QueryInterface(iid, object);
    engine->Release();
    return hr;
  }

 private:
  StandInEngine() : CActiveScriptBase(u"StandIn") {}
  ~StandInEngine() override = default;

  HRESULT StartEngine() override { return S_OK; }
  HRESULT BindItem(const NamedItem& item) override {
    dulp_ = item.dispatch.Get();
    return S_OK;
  }
  void CloseEngine() override { dulp_ = nullptr; }

  HRESULT RunText(const ScriptText& text, VARIANT*) override {
    std::istringstream lines(Narrow(text.code.c_str()));
    std::string line;
    ULONG number = 0;
    HRESULT result = S_OK;
    while (std::getline(lines, line)) {
      ++number;
      std::istringstream words(line);
      std::string command;
      words >> command;
      if (command == "call") {
        Call(words);
      } else if (command == "error") {
        ScriptErrorReport report;
        words >> report.line >> report.column;
        std::string rest;
        std::getline(words, rest);
        report.description = Wide(rest.empty() ? rest : rest.substr(1));
        result = ReportError(report);
      } else if (command == "output") {
        std::string rest;
        std::getline(words, rest);
        HRESULT hr = CallOutputMethod(Wide(rest.empty() ? rest : rest.substr(1)), nullptr);
        std::lock_guard<std::mutex> guard(EngineLogLock());
        EngineLog().push_back("output " + std::to_string(hr));
      } else if (command == "spin") {
        while (!CheckAbort()) {
        }
        ScriptErrorReport report;
        report.line = number;
        return ReportError(report);
      }
    }
    return result;
  }

  void Call(std::istringstream& words) {
    std::string name;
    words >> name;
    std::vector<std::string> args;
    for (std::string a; words >> a;) args.push_back(a == "''" ? "" : a);
    std::u16string wname = Wide(name);
    LPOLESTR names[] = {wname.data()};
    DISPID id = 0;
    HRESULT hr = dulp_ == nullptr ? E_FAIL : dulp_->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    Args params;
    for (const std::string& a : args) params.Text(a);
    Var result;
    if (SUCCEEDED(hr)) {
      hr = dulp_->Invoke(id, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, params.Params(),
                         &result.v, nullptr, nullptr);
    }
    std::string entry = name;
    if (FAILED(hr)) {
      entry += " failed " + std::to_string(hr);
    } else if (result.v.vt == VT_I4) {
      entry += "=" + std::to_string(result.v.lVal);
    } else if (result.v.vt == VT_BSTR) {
      entry += "=" + Narrow(result.v.bstrVal);
    }
    std::lock_guard<std::mutex> guard(EngineLogLock());
    EngineLog().push_back(entry);
  }

  IDispatch* dulp_ = nullptr;
};

// The stand-in's class identifiers, one per program identifier it may
// stand in for.
inline constexpr CLSID kStandInJs = {0x5A1D0001, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
inline constexpr CLSID kStandInPl = {0x5A1D0002, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
inline constexpr CLSID kStandInVbs = {0x5A1D0003, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};

// The stand-in registered under the three program identifiers while it
// lives; the real engines come back afterwards.
struct StandInEngines {
  EngineRegistration js{"JScript", kStandInJs, &StandInEngine::Create};
  EngineRegistration pl{"PerlScript", kStandInPl, &StandInEngine::Create};
  EngineRegistration vbs{"VBScript", kStandInVbs, &StandInEngine::Create};
  StandInEngines() { EngineLog().clear(); }
};

// The calling thread's apartment for one test.
struct Apartment {
  Apartment() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  ~Apartment() { CoUninitialize(); }
};

}  // namespace scripttest

#endif  // DULP_TESTS_SCRIPT_SCRIPTTESTSUPPORT_H
