// CScriptedFrame without a language engine: QueryInterface and its traces,
// the site's fixed answers, GetItemInfo's masks and names, the state traces,
// ReportScriptError's line, the choice of engine from the script's name, the
// script text from a file or a [script] section, and the whole lifecycle
// with a stand-in engine registered under the engines' program identifiers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "../engine/MessageCapture.h"
#include "ScriptTestSupport.h"
#include "engine/CTestSet.h"
#include "foundation/DynBuf.h"
#include "net/NetPeer.h"
#include "script/CDulpObject.h"
#include "script/CScriptedFrame.h"
#include "script/DulpScripting.h"
#include "script/ScriptedUser.h"
#include "vuser/CSession.h"
#include "tests/TimeBounds.h"

namespace {

using namespace scripttest;

// A frame counted once, released at the end.
class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frame = new CScriptedFrame;
    frame->AddRef();
    user.testSet = &settings;
  }
  void TearDown() override {
    frame->Close();
    frame->Release();
  }
  Apartment apartment;
  CTestSet settings;
  CSession user;
  CScriptedFrame* frame = nullptr;
};

TEST_F(FrameTest, QueryInterfaceGivesTheTwoInterfacesWithTraces) {
  struct Case {
    const IID* iid;
    HRESULT hr;
    const char* trace;
    void* expected;
  };
  const Case cases[] = {
      {&IID_IUnknown, S_OK, "IUnknown\n", static_cast<IActiveScriptSite*>(frame)},
      {&IID_IActiveScriptSite, S_OK, "IActiveScriptSite\n", static_cast<IActiveScriptSite*>(frame)},
      {&IID_IActiveScriptSiteWindow, S_OK, "IActiveScriptSiteWindow\n",
       static_cast<IActiveScriptSiteWindow*>(frame)},
      {&IID_IDispatch, E_NOINTERFACE, "Unsupported Interface  \n", nullptr},
  };
  TraceCapture traces;
  for (const Case& c : cases) {
    void* got = reinterpret_cast<void*>(1);
    // Asked through the second interface: its QueryInterface is the first's.
    IActiveScriptSiteWindow* window = frame;
    ASSERT_EQ(window->QueryInterface(*c.iid, &got), c.hr) << c.trace;
    EXPECT_EQ(got, c.expected) << c.trace;
    std::string expected = std::string("CScriptedFrame::QueryInterface->") + c.trace;
    if (c.hr == S_OK) expected += "CScriptedFrame::AddRef\n";
    EXPECT_EQ(traces.Take(), expected);
    if (got != nullptr) frame->Release();
    traces.Take();
  }
}

TEST_F(FrameTest, FixedAnswersOfTheSite) {
  TraceCapture traces;
  LCID lcid = 77;
  EXPECT_EQ(frame->GetLCID(&lcid), E_NOTIMPL);
  EXPECT_EQ(lcid, 77u);
  BSTR version = nullptr;
  EXPECT_EQ(frame->GetDocVersionString(&version), E_NOTIMPL);
  HWND window = reinterpret_cast<HWND>(3);
  EXPECT_EQ(frame->GetWindow(&window), E_FAIL);
  EXPECT_EQ(window, reinterpret_cast<HWND>(3));
  EXPECT_EQ(frame->EnableModeless(1), E_FAIL);
  EXPECT_EQ(frame->OnScriptTerminate(nullptr, nullptr), S_OK);
  EXPECT_EQ(frame->OnEnterScript(), S_OK);
  EXPECT_EQ(frame->OnLeaveScript(), S_OK);
  EXPECT_EQ(traces.Take(),
            "CScriptedFrame::GetLCID\nCScriptedFrame::GetDocVersionString\n"
            "CScriptedFrame::GetWindow\nCScriptedFrame::EnableModeless\n"
            "CScriptedFrame::OnScriptTerminate\nCScriptedFrame::OnEnterScript\n"
            "CScriptedFrame::OnLeaveScript\n");
  const struct {
    int state;
    const char* line;
  } states[] = {{0, "State: Uninitialized.\n"}, {1, "State: Started.\n"},
                {2, "State: Connected.\n"},     {3, "State: Disconnected.\n"},
                {4, "State: Closed.\n"},        {5, "State: Initialized.\n"},
                {6, ""},                        {-1, ""}};
  for (const auto& s : states) {
    EXPECT_EQ(frame->OnStateChange(static_cast<SCRIPTSTATE>(s.state)), S_OK);
    EXPECT_EQ(traces.Take(), std::string("CScriptedFrame::OnStateChange\n") + s.line) << s.state;
  }
}

TEST_F(FrameTest, GetItemInfoMasksAndNames) {
  StandInEngines engines;
  ASSERT_EQ(frame->InitializeScriptedFrame("$inline.js", ""), 1);
  frame->RunScript(&user);  // makes the script object; the empty script ends at once
  struct Case {
    const char16_t* name;
    DWORD mask;
    bool itemPointer;
    bool typePointer;
    HRESULT hr;
    bool item;
    bool type;
  };
  const DWORD kUnknown = SCRIPTINFO_IUNKNOWN;
  const DWORD kType = SCRIPTINFO_ITYPEINFO;
  const Case cases[] = {
      {u"dulp", kUnknown, true, true, S_OK, true, false},
      {u"DULP", kUnknown, true, true, S_OK, true, false},
      {u"dulp", kType, true, true, S_OK, false, true},
      {u"dulp", kUnknown | kType, true, true, S_OK, true, true},
      {u"dulp", 0, true, true, TYPE_E_ELEMENTNOTFOUND, false, false},
      {u"dulpx", kUnknown | kType, true, true, TYPE_E_ELEMENTNOTFOUND, false, false},
      {u"dul", kUnknown, true, true, TYPE_E_ELEMENTNOTFOUND, false, false},
      {nullptr, kUnknown, true, true, TYPE_E_ELEMENTNOTFOUND, false, false},
      {u"dulp", kUnknown, false, true, E_INVALIDARG, false, false},
      {u"dulp", kType, true, false, E_INVALIDARG, false, false},
  };
  TraceCapture traces;
  for (const Case& c : cases) {
    IUnknown* item = reinterpret_cast<IUnknown*>(1);
    ITypeInfo* type = reinterpret_cast<ITypeInfo*>(1);
    HRESULT hr = frame->GetItemInfo(c.name, c.mask, c.itemPointer ? &item : nullptr,
                                    c.typePointer ? &type : nullptr);
    const std::string what = Narrow(c.name) + " mask " + std::to_string(c.mask);
    EXPECT_EQ(hr, c.hr) << what;
    // A requested out-pointer is null unless it was given something.
    if (c.itemPointer && (c.mask & kUnknown) != 0) {
      EXPECT_EQ(item != nullptr, c.item) << what;
    }
    if (c.typePointer && (c.mask & kType) != 0) {
      EXPECT_EQ(type != nullptr, c.type) << what;
    }
    if (c.item) item->Release();
    if (c.type) {
      TYPEATTR* attr = nullptr;
      ASSERT_EQ(type->GetTypeAttr(&attr), S_OK);
      EXPECT_EQ(attr->guid, dulpscripting::CLSID_dulpObject);
      type->ReleaseTypeAttr(attr);
      type->Release();
    }
  }
  EXPECT_EQ(traces.Take().rfind("CScriptedFrame::GetItemInfo\n", 0), 0u);
}

TEST(ReportScriptError, OneLineForTheHost) {
  MessageCapture messages;
  struct Case {
    int line;
    int position;
    std::u16string description;
    const char* expected;
  };
  const std::u16string longText(300, u'x');
  const Case cases[] = {
      {0, 0, u"Type mismatch", "Script Error: (0,0): Type mismatch"},
      {12, 7, u"'x' is undefined", "Script Error: (12,7): 'x' is undefined"},
      {3, 1, u"", "Script Error: (3,1): "},
  };
  for (const Case& c : cases) {
    ReportScriptError("Script Error:", c.line, c.position, c.description.c_str());
    EXPECT_EQ(messages.TakeOne(), c.expected);
  }
  ReportScriptError("Script Error:", 1, 2, nullptr);
  EXPECT_EQ(messages.TakeOne(), "Script Error: (1,2): ");
  ReportScriptError("Script Error:", 1, 2, longText.c_str());
  EXPECT_EQ(messages.TakeOne(), "Script Error: (1,2): " + std::string(255, 'x'));
  std::u16string mixed(254, u'x');
  mixed += u"\u00e9";  // would end at byte 256: cut before it
  ReportScriptError("Script Error:", 1, 2, mixed.c_str());
  EXPECT_EQ(messages.TakeOne(), "Script Error: (1,2): " + std::string(254, 'x'));
}

// The program identifier comes from case-sensitive searches anywhere in the
// name: ".pl", then ".js", then ".vbs". A name without one of them, and an
// engine that is not registered, both fail the creation, traced only.
TEST(EngineChoice, TheScriptNameSelectsTheEngine) {
  Apartment apartment;
  StandInEngines engines;
  struct Case {
    const char* name;
    const CLSID* clsid;
  };
  const Case cases[] = {
      {"test.js", &kStandInJs},
      {"$inline.js", &kStandInJs},
      {"data.json", &kStandInJs},
      {"a.js.vbs", &kStandInJs},
      {"x.vbs", &kStandInVbs},
      {"$INLINE.vbs", &kStandInVbs},
      {"scripts.pl/run.vbs", &kStandInPl},
      {"cart.pl", &kStandInPl},
      {"$inline", nullptr},
      {"TEST.VBS", nullptr},
      {"test.JS", nullptr},
      {"", nullptr},
  };
  TraceCapture traces;
  for (const Case& c : cases) {
    auto* frame = new CScriptedFrame;
    frame->AddRef();
    traces.Take();
    EXPECT_EQ(frame->InitializeScriptedFrame(c.name, "") == 1, c.clsid != nullptr) << c.name;
    const std::string trace = traces.Take();
    if (c.clsid != nullptr) {
      EXPECT_EQ(frame->EngineClsid(), *c.clsid) << c.name;
      EXPECT_EQ(trace.find("Failed to create scripting engine.\n"), std::string::npos) << c.name;
    } else {
      EXPECT_EQ(frame->EngineClsid(), CLSID_NULL) << c.name;
      EXPECT_EQ(frame->Engine(), nullptr) << c.name;
      EXPECT_EQ(trace,
                "CScriptedFrame::InitializeScriptedFrame\nFailed to create scripting engine.\n")
          << c.name;
    }
    frame->Close();
    frame->Release();
  }
}

TEST(EngineChoice, AnUnregisteredEngineFailsTheCreation) {
  Apartment apartment;
  // A program identifier standing in for an engine and gone again: the
  // registry holds nothing under a name nobody registered.
  CLSID clsid = kStandInJs;
  EXPECT_EQ(CLSIDFromProgID(u"NoSuchScript", &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(clsid, CLSID_NULL);
  IActiveScript* engine = nullptr;
  EXPECT_TRUE(FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IActiveScript,
                                      reinterpret_cast<void**>(&engine))));
  EXPECT_EQ(engine, nullptr);
}

TEST_F(FrameTest, TheScriptTextFromAFileOrGiven) {
  StandInEngines engines;
  nettest::TempDir dir;
  TraceCapture traces;
  EXPECT_EQ(frame->InitializeScriptedFrame(dir.File("missing.js").c_str(), nullptr), 0);
  EXPECT_NE(traces.Take().find("Error opening script file.\n"), std::string::npos);
  // Started again, the frame lets go of the first engine (ASan sees a leak
  // otherwise); a directory is no script file.
  const std::string folder = dir.File("folder.js");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  EXPECT_EQ(frame->InitializeScriptedFrame(folder.c_str(), nullptr), 0);
  EXPECT_NE(traces.Take().find("Error opening script file.\n"), std::string::npos);

  dir.Write("a.js", std::string("call IsAborting\n\0call Response\n", 31));
  auto* second = new CScriptedFrame;
  second->AddRef();
  ASSERT_EQ(second->InitializeScriptedFrame(dir.File("a.js").c_str(), nullptr), 1);
  EXPECT_EQ(Narrow(second->WideText()), "call IsAborting\n");  // up to the first NUL
  second->Close();
  second->Release();

  auto* third = new CScriptedFrame;
  third->AddRef();
  ASSERT_EQ(third->InitializeScriptedFrame("$inline.js", "call Response\n\xC3\xA9"), 1);
  EXPECT_EQ(Narrow(third->WideText()), "call Response\n\xC3\xA9");
  third->Close();
  third->Release();
}

// The thread's lifecycle with the stand-in engine: every object is destroyed
// at the end, the calls reach the user, errors reach the host as one line
// each, and the [script] section serves an "$inline" name only.
class LifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override { user.testSet = &settings; }
  void SetScriptText(const std::string& text) {
    DynBufFree(settings.scriptText);
    settings.scriptText = DynBufAlloc(0);
    DynBufAppendStr(&settings.scriptText, text.c_str());
  }
  void TearDown() override {
    DynBufFree(settings.scriptText);
    settings.scriptText = nullptr;
  }
  StandInEngines engines;
  CTestSet settings;
  CSession user;
};

TEST_F(LifecycleTest, RunsTheInlineSectionAndReleasesEverything) {
  std::strcpy(settings.scriptfile, "$Inline.vbs");
  SetScriptText("call GetOpt clients\ncall IsAborting\nerror 3 4 Something failed\n");
  MessageCapture messages;
  TraceCapture traces;
  RunScriptedUser(user);
  EXPECT_EQ(EngineLog(), (std::vector<std::string>{"GetOpt=1", "IsAborting=0"}));
  // The stand-in reports line 3 of the text; the host reads it as line 3.
  EXPECT_EQ(messages.Take(), (std::vector<std::string>{"Script Error: (3,4): Something failed"}));
  const std::string trace = traces.Take();
  EXPECT_NE(trace.find("~CScriptedFrame\n"), std::string::npos);
  EXPECT_NE(trace.find("~CDulpObject\n"), std::string::npos);
  EXPECT_NE(trace.find("CScriptedFrame::GetItemInfo\n"), std::string::npos);
  EXPECT_NE(trace.find("State: Connected.\n"), std::string::npos);
  EXPECT_NE(trace.find("State: Closed.\n"), std::string::npos);
  EXPECT_EQ(CoApartmentCount(), 0u);
}

// The frame names the script object's Logit as the engine's output method.
TEST_F(LifecycleTest, TheEnginesOutputReachesTheScriptObject) {
  std::strcpy(settings.scriptfile, "$inline.pl");
  SetScriptText("output a line\n");
  RunScriptedUser(user);
  EXPECT_EQ(EngineLog(), (std::vector<std::string>{"output " + std::to_string(S_OK)}));
}

TEST_F(LifecycleTest, AnInlineNameWithoutASectionLooksForThatFile) {
  std::strcpy(settings.scriptfile, "$inline.js");
  TraceCapture traces;
  RunScriptedUser(user);
  const std::string trace = traces.Take();
  EXPECT_NE(trace.find("Error opening script file.\n"), std::string::npos);
  EXPECT_EQ(trace.find("CScriptedFrame::RunScript\n"), std::string::npos);
  EXPECT_NE(trace.find("~CScriptedFrame\n"), std::string::npos);
  EXPECT_TRUE(EngineLog().empty());
}

TEST_F(LifecycleTest, ASectionServesOnlyAnInlineName) {
  nettest::TempDir dir;
  dir.Write("s.js", "call IsAborting\n");
  std::snprintf(settings.scriptfile, sizeof settings.scriptfile, "%s", dir.File("s.js").c_str());
  SetScriptText("call Response\n");
  RunScriptedUser(user);
  EXPECT_EQ(EngineLog(), (std::vector<std::string>{"IsAborting=0"}));
}

TEST_F(LifecycleTest, AnEmptyScriptStartsAndStops) {
  nettest::TempDir dir;
  dir.Write("empty.js", "");
  std::snprintf(settings.scriptfile, sizeof settings.scriptfile, "%s", dir.File("empty.js").c_str());
  TraceCapture traces;
  RunScriptedUser(user);
  const std::string trace = traces.Take();
  EXPECT_NE(trace.find("State: Connected.\n"), std::string::npos);
  EXPECT_NE(trace.find("~CScriptedFrame\n"), std::string::npos);
  EXPECT_TRUE(EngineLog().empty());
}

// A script that never ends by itself is stopped 2 s after the abort flag is
// set, with one error line saying why.
TEST_F(LifecycleTest, AnEndlessScriptStopsAfterTheAbort) {
  std::strcpy(settings.scriptfile, "$inline.js");
  SetScriptText("spin\n");
  MessageCapture messages;
  settings.abortFlag = 1;
  const int64_t start = AbortClockMs();
  RunScriptedUser(user);
  const int64_t took = AbortClockMs() - start;
  EXPECT_GE(took, kAbortGraceMs);
  EXPECT_LT(took, kAbortGraceMs + timebounds::kSlackMs);
  EXPECT_EQ(messages.Take(),
            (std::vector<std::string>{
                "Script Error: (1,0): The script was stopped because the run was aborting."}));
}

}  // namespace
