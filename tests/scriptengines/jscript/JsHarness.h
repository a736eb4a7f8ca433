// Runs JScript texts the way the scripting host does: the engine made from
// its program identifier, the recording site, "dulp" as a visible source item
// served by a StandInDulp, the text parsed for "dulp" from line 0, then the
// engine connected and closed.
#ifndef DULP_TESTS_SCRIPTENGINES_JSCRIPT_JSHARNESS_H
#define DULP_TESTS_SCRIPTENGINES_JSCRIPT_JSHARNESS_H
#include <gtest/gtest.h>

#include "StandInDulp.h"
#include "TestSite.h"
#include "platform/ascript/ActiveScript.h"

namespace platform {

class JsHarness {
 public:
  JsHarness() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    site.served = &dulp;
  }
  ~JsHarness() {
    Close();
    CoUninitialize();
  }

  // Creates and initialises the engine; false (with a test failure) if it
  // cannot.
  bool Open() {
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID(u"JScript", &clsid), S_OK);
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IActiveScript,
                               reinterpret_cast<void**>(&engine)),
              S_OK);
    if (engine == nullptr) return false;
    EXPECT_EQ(engine->QueryInterface(IID_IActiveScriptParse, reinterpret_cast<void**>(&parser)),
              S_OK);
    EXPECT_EQ(engine->SetScriptSite(&site), S_OK);
    EXPECT_EQ(parser->InitNew(), S_OK);
    EXPECT_EQ(engine->AddNamedItem(u"dulp", SCRIPTITEM_ISVISIBLE | SCRIPTITEM_ISSOURCE), S_OK);
    return parser != nullptr;
  }

  // Parses the text, then connects: the text runs. Answers SetScriptState's
  // result (SCRIPT_E_REPORTED after an error).
  HRESULT Run(const std::u16string& code) {
    if (engine == nullptr && !Open()) return E_FAIL;
    EXPECT_EQ(parser->ParseScriptText(code.c_str(), u"dulp", nullptr, nullptr, 0, 0, 0, nullptr,
                                      nullptr),
              S_OK);
    return engine->SetScriptState(SCRIPTSTATE_CONNECTED);
  }

  // Runs more text on the connected engine.
  HRESULT More(const std::u16string& code, VARIANT* value = nullptr) {
    return parser->ParseScriptText(code.c_str(), u"dulp", nullptr, nullptr, 0, 0,
                                   value != nullptr ? SCRIPTTEXT_ISEXPRESSION : 0, value,
                                   nullptr);
  }

  void Close() {
    if (engine != nullptr) {
      EXPECT_EQ(engine->Close(), S_OK);
    }
    if (parser != nullptr) parser->Release();
    if (engine != nullptr) engine->Release();
    parser = nullptr;
    engine = nullptr;
  }

  StandInDulp dulp;
  TestSite site;
  IActiveScript* engine = nullptr;
  IActiveScriptParse* parser = nullptr;
};

}  // namespace platform

#endif  // DULP_TESTS_SCRIPTENGINES_JSCRIPT_JSHARNESS_H
