/*
 * Tests CActiveScriptBase through TestEngine, which records what the base asks of it in a string
 * log, and TestSite, which records state notifications, item requests and error reports. The
 * fixture holds one engine through its IActiveScript and IActiveScriptParse interfaces. Tests put
 * the engine through its states: site and InitNew first, then connect, then close. They check
 * which calls the state allows, that queued texts run on connect, how named items are bound and
 * how failures are reported. The output-method test builds its own engines and does not use the
 * fixture.
 */
#include "platform/ascript/CActiveScriptBase.h"

#include <gtest/gtest.h>

#include <thread>

#include "TestEngine.h"
#include "TestSite.h"
#include "platform/ascript/AbortProbe.h"

namespace platform {
namespace {

// One engine with its site and parser, as a host holds them.
class AdapterTest : public ::testing::Test {
 public:  // the step table reaches in
  // The engine gets one AddRef here and one more reference from QueryInterface. script_ aliases
  // the same object with no reference of its own, so TearDown's two Releases balance exactly these
  // two.
  void SetUp() override {
    engine_ = new TestEngine;
    // The log is attached before any call, so entries such as "start", "bind dulp", "run ok" and
    // "close" are recorded from the first transition on.
    engine_->log = &log_;
    engine_->AddRef();
    ASSERT_EQ(engine_->QueryInterface(IID_IActiveScriptParse, reinterpret_cast<void**>(&parser_)),
              S_OK);
    script_ = engine_;
  }
  void TearDown() override {
    // Both pointers are checked because a test may release them itself and set them to null, as
    // LastReleaseClosesTheEngine does.
    if (parser_ != nullptr) parser_->Release();
    if (script_ != nullptr) script_->Release();
    EXPECT_EQ(site_.refs, 1);       // the engine let go of the site
    EXPECT_EQ(site_.item.refs, 1);  // and of the item
  }
  void Initialize() {
    // The site is set before InitNew here. The state machine test shows that the second of the two
    // calls is the one that reaches SCRIPTSTATE_INITIALIZED.
    ASSERT_EQ(script_->SetScriptSite(&site_), S_OK);
    ASSERT_EQ(parser_->InitNew(), S_OK);
  }
  HRESULT Parse(const char16_t* code, ULONG startingLine = 0, DWORD context = 0) {
    return parser_->ParseScriptText(code, u"dulp", nullptr, nullptr, context, startingLine, 0,
                                    nullptr, nullptr);
  }
  HRESULT Connect() { return script_->SetScriptState(SCRIPTSTATE_CONNECTED); }
  SCRIPTSTATE State() {
    SCRIPTSTATE state;
    // The HRESULT is ignored. The tests only call this when the engine is on the owning thread and
    // not yet released.
    script_->GetScriptState(&state);
    return state;
  }

  TestEngine* engine_ = nullptr;
  IActiveScript* script_ = nullptr;
  IActiveScriptParse* parser_ = nullptr;
  TestSite site_;
  std::vector<std::string> log_;
};

TEST_F(AdapterTest, InterfacesShareOneIdentity) {
  IUnknown* a = nullptr;
  IUnknown* b = nullptr;
  ASSERT_EQ(script_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a)), S_OK);
  ASSERT_EQ(parser_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b)), S_OK);
  EXPECT_EQ(a, b);
  a->Release();
  b->Release();
  void* other = &site_;
  EXPECT_EQ(script_->QueryInterface(IID_IDispatch, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
}

TEST_F(AdapterTest, StateMachine) {
  // Each step runs on the state the steps before it left, so the table's order is part of the
  // test. The captureless lambdas convert to plain function pointers, which is why the fixture's
  // members are public.
  struct Step {
    const char* what;
    HRESULT (*call)(AdapterTest&);
    HRESULT hr;
    SCRIPTSTATE after;
  };
  const Step steps[] = {
      {"start before initialisation",
       [](AdapterTest& t) { return t.script_->SetScriptState(SCRIPTSTATE_STARTED); }, E_UNEXPECTED,
       SCRIPTSTATE_UNINITIALIZED},
      {"item before initialisation",
       [](AdapterTest& t) { return t.script_->AddNamedItem(u"dulp", SCRIPTITEM_ISVISIBLE); },
       E_UNEXPECTED, SCRIPTSTATE_UNINITIALIZED},
      {"init new first", [](AdapterTest& t) { return t.parser_->InitNew(); }, S_OK,
       SCRIPTSTATE_UNINITIALIZED},
      {"init new twice", [](AdapterTest& t) { return t.parser_->InitNew(); }, E_UNEXPECTED,
       SCRIPTSTATE_UNINITIALIZED},
      {"null site", [](AdapterTest& t) { return t.script_->SetScriptSite(nullptr); }, E_POINTER,
       SCRIPTSTATE_UNINITIALIZED},
      {"site completes it", [](AdapterTest& t) { return t.script_->SetScriptSite(&t.site_); }, S_OK,
       SCRIPTSTATE_INITIALIZED},
      {"second site", [](AdapterTest& t) { return t.script_->SetScriptSite(&t.site_); },
       E_UNEXPECTED, SCRIPTSTATE_INITIALIZED},
      {"closed is not a target",
       [](AdapterTest& t) { return t.script_->SetScriptState(SCRIPTSTATE_CLOSED); }, E_INVALIDARG,
       SCRIPTSTATE_INITIALIZED},
      {"unknown state",
       [](AdapterTest& t) { return t.script_->SetScriptState(static_cast<SCRIPTSTATE>(9)); },
       E_INVALIDARG, SCRIPTSTATE_INITIALIZED},
      {"disconnect before connecting",
       [](AdapterTest& t) { return t.script_->SetScriptState(SCRIPTSTATE_DISCONNECTED); },
       E_UNEXPECTED, SCRIPTSTATE_INITIALIZED},
      {"connect starts", [](AdapterTest& t) { return t.Connect(); }, S_OK, SCRIPTSTATE_CONNECTED},
      {"same state", [](AdapterTest& t) { return t.Connect(); }, S_OK, SCRIPTSTATE_CONNECTED},
      {"disconnect",
       [](AdapterTest& t) { return t.script_->SetScriptState(SCRIPTSTATE_DISCONNECTED); }, S_OK,
       SCRIPTSTATE_DISCONNECTED},
      {"no way back to started",
       [](AdapterTest& t) { return t.script_->SetScriptState(SCRIPTSTATE_STARTED); }, E_UNEXPECTED,
       SCRIPTSTATE_DISCONNECTED},
      {"reconnect", [](AdapterTest& t) { return t.Connect(); }, S_OK, SCRIPTSTATE_CONNECTED},
      {"no reset",
       [](AdapterTest& t) { return t.script_->SetScriptState(SCRIPTSTATE_INITIALIZED); },
       E_NOTIMPL, SCRIPTSTATE_CONNECTED},
      {"close", [](AdapterTest& t) { return t.script_->Close(); }, S_OK, SCRIPTSTATE_CLOSED},
      {"close again", [](AdapterTest& t) { return t.script_->Close(); }, S_OK, SCRIPTSTATE_CLOSED},
      {"parse after close", [](AdapterTest& t) { return t.Parse(u"ok"); }, E_UNEXPECTED,
       SCRIPTSTATE_CLOSED},
      {"connect after close", [](AdapterTest& t) { return t.Connect(); }, E_UNEXPECTED,
       SCRIPTSTATE_CLOSED},
      {"site after close", [](AdapterTest& t) { return t.script_->SetScriptSite(&t.site_); },
       E_UNEXPECTED, SCRIPTSTATE_CLOSED},
  };
  for (const Step& step : steps) {
    // The trace names the step, so a failure shows which transition went wrong and not just the
    // index.
    SCOPED_TRACE(step.what);
    EXPECT_EQ(step.call(*this), step.hr);
    EXPECT_EQ(State(), step.after);
  }
  // STARTED appears although no step asked for it: connecting from INITIALIZED passes through it.
  // Refused calls, the repeated connect and the second close send no notification.
  const std::vector<SCRIPTSTATE> told = {SCRIPTSTATE_INITIALIZED, SCRIPTSTATE_STARTED,
                                         SCRIPTSTATE_CONNECTED,   SCRIPTSTATE_DISCONNECTED,
                                         SCRIPTSTATE_CONNECTED,   SCRIPTSTATE_CLOSED};
  EXPECT_EQ(site_.states, told);
  // "start" is logged only once, although the engine is connected twice, and "close" only once,
  // although Close is called twice.
  EXPECT_EQ(log_, (std::vector<std::string>{"start", "close"}));
}

TEST_F(AdapterTest, TextsWaitForTheStartAndRunInOrder) {
  // Texts parsed before the start are queued. On connect the engine starts, binds each visible
  // item by asking the site for it, then runs the texts in the order they were parsed.
  Initialize();
  ASSERT_EQ(script_->AddNamedItem(u"dulp", SCRIPTITEM_ISVISIBLE | SCRIPTITEM_ISSOURCE), S_OK);
  // A name already added is refused, even with different flags.
  EXPECT_EQ(script_->AddNamedItem(u"dulp", SCRIPTITEM_ISVISIBLE), E_INVALIDARG);
  ASSERT_EQ(Parse(u"ok"), S_OK);
  ASSERT_EQ(Parse(u"call"), S_OK);
  EXPECT_TRUE(log_.empty());  // nothing runs before the start
  EXPECT_TRUE(site_.itemRequests.empty());
  ASSERT_EQ(Connect(), S_OK);
  EXPECT_EQ(log_, (std::vector<std::string>{"start", "bind dulp", "run ok", "run call"}));
  EXPECT_EQ(site_.itemRequests, std::vector<std::u16string>{u"dulp"});
  EXPECT_EQ(site_.item.invokes, 1);
  EXPECT_EQ(site_.item.refs, 2);  // the engine holds the item until Close
  // Two enters and two leaves after the two queued texts ran.
  EXPECT_EQ(site_.enters, 2);
  EXPECT_EQ(site_.leaves, 2);
  ASSERT_EQ(Parse(u"ok"), S_OK);  // started: runs at once
  EXPECT_EQ(log_.back(), "run ok");
  VARIANT value;
  // With SCRIPTTEXT_ISEXPRESSION the result comes back in the VARIANT; TestEngine evaluates
  // "value" to the integer 42.
  ASSERT_EQ(parser_->ParseScriptText(u"value", nullptr, nullptr, nullptr, 0, 0,
                                     SCRIPTTEXT_ISEXPRESSION, &value, nullptr),
            S_OK);
  EXPECT_EQ(value.vt, VT_I4);
  EXPECT_EQ(value.lVal, 42);
  ASSERT_EQ(script_->Close(), S_OK);
  EXPECT_EQ(log_.back(), "close");
}

TEST_F(AdapterTest, ItemsResolveOnlyWhenVisible) {
  Initialize();
  // An item without SCRIPTITEM_ISVISIBLE is never requested from the site, so only "missing" shows
  // up in itemRequests.
  ASSERT_EQ(script_->AddNamedItem(u"hidden", SCRIPTITEM_ISSOURCE), S_OK);
  ASSERT_EQ(script_->AddNamedItem(u"missing", SCRIPTITEM_ISVISIBLE), S_OK);
  ASSERT_EQ(Connect(), S_OK);  // an item the site does not know is simply not bound
  EXPECT_EQ(site_.itemRequests, std::vector<std::u16string>{u"missing"});
  // An item added once the engine runs is bound at once, with no further connect.
  ASSERT_EQ(script_->AddNamedItem(u"dulp", SCRIPTITEM_ISVISIBLE), S_OK);  // after the start
  EXPECT_EQ(log_, (std::vector<std::string>{"start", "bind dulp"}));
  EXPECT_EQ(site_.item.refs, 2);
  EXPECT_EQ(script_->AddNamedItem(nullptr, 0), E_INVALIDARG);
}

TEST_F(AdapterTest, ExpressionBeforeTheStartIsRefused) {
  Initialize();
  VARIANT value;
  // value was never initialised by the test, so VT_EMPTY shows the engine clears the result even
  // when it refuses the call.
  EXPECT_EQ(parser_->ParseScriptText(u"value", nullptr, nullptr, nullptr, 0, 0,
                                     SCRIPTTEXT_ISEXPRESSION, &value, nullptr),
            E_UNEXPECTED);
  EXPECT_EQ(value.vt, VT_EMPTY);
}

TEST_F(AdapterTest, FailedStartLeavesTheEngineInitialized) {
  Initialize();
  // The engine's start answers with this failure. Connect passes it to the caller, the state does
  // not advance, and the queued "ok" never runs.
  engine_->startAnswer = E_OUTOFMEMORY;
  ASSERT_EQ(Parse(u"ok"), S_OK);
  EXPECT_EQ(Connect(), E_OUTOFMEMORY);
  EXPECT_EQ(State(), SCRIPTSTATE_INITIALIZED);
  ASSERT_EQ(script_->Close(), S_OK);
  EXPECT_EQ(log_, std::vector<std::string>{"start"});  // CloseEngine only after a start
}

TEST_F(AdapterTest, LastReleaseClosesTheEngine) {
  Initialize();
  ASSERT_EQ(script_->AddNamedItem(u"dulp", SCRIPTITEM_ISVISIBLE), S_OK);
  ASSERT_EQ(Connect(), S_OK);
  // With the engine still connected, dropping both references must close it: the last Release logs
  // "close" and tells the site SCRIPTSTATE_CLOSED.
  parser_->Release();
  parser_ = nullptr;
  script_->Release();
  script_ = nullptr;
  EXPECT_EQ(log_.back(), "close");
  EXPECT_EQ(site_.states.back(), SCRIPTSTATE_CLOSED);
}

TEST_F(AdapterTest, ErrorsCarryThePositionInTheSitesForm) {
  Initialize();
  // The three texts are queued and only fail when connect runs them; each failure is a separate
  // report.
  ASSERT_EQ(Parse(u"error", 0, 11), S_OK);
  ASSERT_EQ(Parse(u"error", 10, 12), S_OK);
  ASSERT_EQ(Parse(u"junk"), S_OK);
  EXPECT_EQ(Connect(), SCRIPT_E_REPORTED);
  EXPECT_EQ(State(), SCRIPTSTATE_CONNECTED);  // the change completes all the same
  ASSERT_EQ(site_.errors.size(), 3u);
  const ReportedError& first = site_.errors[0];
  EXPECT_EQ(first.source, u"TestScript");
  EXPECT_EQ(first.description, u"bad thing");
  EXPECT_EQ(first.scode, E_FAIL);
  EXPECT_EQ(first.context, 11u);
  EXPECT_EQ(first.line, 2u);  // the third line of a text that starts at line 0
  EXPECT_EQ(first.column, 7);
  EXPECT_EQ(first.lineText, u"the third line");
  EXPECT_EQ(site_.errors[1].context, 12u);
  EXPECT_EQ(site_.errors[1].line, 12u);
  // "junk" is the case TestEngine reports as a compilation error, with no line and no line text.
  EXPECT_EQ(site_.errors[2].source, u"TestScript compilation error");
  EXPECT_EQ(site_.errors[2].line, 0u);
  EXPECT_EQ(site_.errors[2].lineText, u"");
  EXPECT_EQ(Parse(u"error"), SCRIPT_E_REPORTED);  // a running engine answers at once
  EXPECT_EQ(site_.errors.size(), 4u);
}

// Deferred fill-in: the report's description and scode come only from calling pfnDeferredFillIn,
// since the exception arrives empty.
HRESULT FillIn(EXCEPINFO* info) {
  info->bstrDescription = SysAllocString(u"filled in later");
  info->scode = MakeHresult(0x800A01A8u);
  return S_OK;
}

TEST_F(AdapterTest, FailedCallsBecomeOneReport) {
  struct Case {
    const char* what;
    HRESULT answer;
    const char16_t* description;  // of the exception, if any
    const char16_t* source;
    SCODE scode;
    bool deferred;
    std::u16string expectDescription;
    std::u16string expectSource;
    SCODE expectScode;
  };
  // Plain failures get a standard description with source "TestScript" and the failure code as
  // scode. DISP_E_EXCEPTION passes on the object's own description, source and scode, and falls
  // back to "Unspecified error" when they are empty.
  const Case cases[] = {
      {"type mismatch", DISP_E_TYPEMISMATCH, nullptr, nullptr, 0, false, u"Type mismatch",
       u"TestScript", DISP_E_TYPEMISMATCH},
      {"argument count", DISP_E_BADPARAMCOUNT, nullptr, nullptr, 0, false,
       u"Wrong number of arguments or invalid property assignment", u"TestScript",
       DISP_E_BADPARAMCOUNT},
      {"other failure", E_FAIL, nullptr, nullptr, 0, false, u"Unspecified error", u"TestScript",
       E_FAIL},
      {"exception", DISP_E_EXCEPTION, u"object said no", u"the object", E_ABORT, false,
       u"object said no", u"the object", E_ABORT},
      {"empty exception", DISP_E_EXCEPTION, nullptr, nullptr, 0, false, u"Unspecified error",
       u"TestScript", DISP_E_EXCEPTION},
      {"deferred exception", DISP_E_EXCEPTION, nullptr, nullptr, 0, true, u"filled in later",
       u"TestScript", MakeHresult(0x800A01A8u)},
  };
  Initialize();
  ASSERT_EQ(script_->AddNamedItem(u"dulp", SCRIPTITEM_ISVISIBLE), S_OK);
  ASSERT_EQ(Connect(), S_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    site_.errors.clear();
    site_.item.answer = c.answer;
    // Cleared before each case so that no description, source or fill-in callback from the
    // previous case carries over.
    site_.item.exception = {};
    site_.item.exception.bstrDescription = SysAllocString(c.description);
    site_.item.exception.bstrSource = SysAllocString(c.source);
    site_.item.exception.scode = c.scode;
    if (c.deferred) site_.item.exception.pfnDeferredFillIn = FillIn;
    EXPECT_EQ(Parse(u"call"), SCRIPT_E_REPORTED);
    ASSERT_EQ(site_.errors.size(), 1u);
    EXPECT_EQ(site_.errors[0].description, c.expectDescription);
    EXPECT_EQ(site_.errors[0].source, c.expectSource);
    EXPECT_EQ(site_.errors[0].scode, c.expectScode);
    EXPECT_EQ(site_.errors[0].line, 1u);
    EXPECT_EQ(site_.errors[0].column, 3);
    if (c.answer != DISP_E_EXCEPTION) ClearExcepInfo(&site_.item.exception);  // never handed out
  }
}

TEST_F(AdapterTest, CallsFromAnotherThreadAreRefused) {
  Initialize();
  // Each result starts at a value that differs from the one expected, so an unchanged variable
  // would fail the check.
  HRESULT parse = S_OK, state = S_OK, close = S_OK, interrupt = E_FAIL;
  std::thread([&] {
    parse = Parse(u"ok");
    state = Connect();
    close = script_->Close();
    interrupt = script_->InterruptScriptThread(SCRIPTTHREADID_ALL, nullptr, 0);
  }).join();
  // Parse, connect and close from a thread other than the owner are refused and leave the state
  // unchanged. Only the interrupt is accepted, and it marks the engine so that CheckAbort on the
  // owning thread answers true.
  EXPECT_EQ(parse, E_UNEXPECTED);
  EXPECT_EQ(state, E_UNEXPECTED);
  EXPECT_EQ(close, E_UNEXPECTED);
  EXPECT_EQ(interrupt, S_OK);
  EXPECT_EQ(State(), SCRIPTSTATE_INITIALIZED);
  EXPECT_TRUE(engine_->CheckAbort());
}

// The host names the method that receives a script's output; without it, or
// without its item, the output is dropped. Once the engine runs it is fixed.
TEST(AdapterOutput, GoesToTheMethodTheHostNames) {
  struct Case {
    const char* what;
    const char16_t* item;  // nullptr: no output method named
    const char16_t* method;
    HRESULT hr;
    int invokes;
  };
  // "DULP" finds the item added as "dulp", so names match regardless of case. A method the item
  // lacks ends as DISP_E_UNKNOWNNAME in outputAnswer; no method named, or an unknown item, ends as
  // S_FALSE with nothing invoked.
  const Case cases[] = {
      {"none named", nullptr, nullptr, S_FALSE, 0},
      {"the item in another case", u"DULP", u"Ping", S_OK, 1},
      {"a method the item lacks", u"dulp", u"Pong", DISP_E_UNKNOWNNAME, 0},
      {"an item that is not there", u"other", u"Ping", S_FALSE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestSite site;
    auto* engine = new TestEngine;
    engine->AddRef();
    IActiveScriptOutput* output = nullptr;
    ASSERT_EQ(engine->QueryInterface(IID_IActiveScriptOutput, reinterpret_cast<void**>(&output)),
              S_OK);
    // An empty item name or a null method is refused before anything is named, in every case.
    EXPECT_EQ(output->SetOutputMethod(u"", u"Ping"), E_INVALIDARG);
    EXPECT_EQ(output->SetOutputMethod(u"dulp", nullptr), E_INVALIDARG);
    if (c.item != nullptr) {
      EXPECT_EQ(output->SetOutputMethod(c.item, c.method), S_OK);
    }
    ASSERT_EQ(engine->SetScriptSite(&site), S_OK);
    ASSERT_EQ(engine->InitNew(), S_OK);
    ASSERT_EQ(engine->AddNamedItem(u"dulp", SCRIPTITEM_ISVISIBLE), S_OK);
    ASSERT_EQ(engine->ParseScriptText(u"print", u"dulp", nullptr, nullptr, 0, 0, 0, nullptr,
                                      nullptr),
              S_OK);
    ASSERT_EQ(engine->SetScriptState(SCRIPTSTATE_CONNECTED), S_OK);
    EXPECT_EQ(engine->outputAnswer, c.hr);
    EXPECT_EQ(site.item.invokes, c.invokes);
    EXPECT_EQ(site.item.text, c.invokes > 0 ? u"a line" : u"");
    // Once connected, the output method can no longer be changed.
    EXPECT_EQ(output->SetOutputMethod(u"dulp", u"Ping"), E_UNEXPECTED);
    output->Release();
    // Close is called explicitly before the last Release.
    engine->Close();
    engine->Release();
  }
}

}  // namespace
}  // namespace platform
