#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "TestEngine.h"
#include "TestSite.h"
#include "platform/ascript/AbortProbe.h"
#include "tests/TimeBounds.h"

namespace platform {
namespace {

// What the probe answers; sinceMs < 0 leaves the moment to the check.
struct ProbeState {
  std::atomic<bool> aborting{false};
  std::atomic<int64_t> sinceMs{-1};
  std::atomic<int> calls{0};
};

bool Probe(void* context, int64_t* sinceMs) {
  auto* state = static_cast<ProbeState*>(context);
  state->calls.fetch_add(1);
  if (!state->aborting) return false;
  if (state->sinceMs >= 0) *sinceMs = state->sinceMs;
  return true;
}

// A started engine on the calling thread with the probe installed.
class AbortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetThreadAbortProbe(Probe, &probe_);
    engine_ = new TestEngine;
    engine_->AddRef();
    ASSERT_EQ(engine_->QueryInterface(IID_IActiveScriptParse, reinterpret_cast<void**>(&parser_)),
              S_OK);
    ASSERT_EQ(engine_->SetScriptSite(&site_), S_OK);
    ASSERT_EQ(parser_->InitNew(), S_OK);
    ASSERT_EQ(engine_->SetScriptState(SCRIPTSTATE_CONNECTED), S_OK);
  }
  void TearDown() override {
    parser_->Release();
    engine_->Release();
    SetThreadAbortProbe(nullptr, nullptr);
  }
  HRESULT Run(const char16_t* code) {
    return parser_->ParseScriptText(code, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
  }

  ProbeState probe_;
  TestEngine* engine_ = nullptr;
  IActiveScriptParse* parser_ = nullptr;
  TestSite site_;
};

TEST_F(AbortTest, GraceCountsFromWhenTheAbortBegan) {
  struct Case {
    const char* what;
    bool aborting;
    int64_t ageMs;  // how long ago the abort began; -1: the probe does not say
    bool stop;
  };
  const Case cases[] = {
      {"running", false, 0, false},
      {"just begun", true, 0, false},
      {"within the grace", true, kAbortGraceMs - 500, false},
      {"grace over", true, kAbortGraceMs, true},
      {"long ago", true, 60000, true},
      {"moment unknown, first sight", true, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestEngine fresh;  // a check of its own; never counted, never started
    probe_.aborting = c.aborting;
    probe_.sinceMs = c.ageMs < 0 ? -1 : AbortClockMs() - c.ageMs;
    EXPECT_EQ(fresh.CheckAbort(), c.stop);
  }
}

TEST_F(AbortTest, OnceStoppedStaysStopped) {
  probe_.aborting = true;
  probe_.sinceMs = AbortClockMs() - kAbortGraceMs;
  ASSERT_TRUE(engine_->CheckAbort());
  probe_.aborting = false;
  EXPECT_TRUE(engine_->CheckAbort());
}

TEST_F(AbortTest, WithoutAProbeNothingAborts) {
  SetThreadAbortProbe(nullptr, nullptr);
  EXPECT_FALSE(engine_->CheckAbort());
  int64_t since = 5;
  EXPECT_FALSE(ProbeThreadAbort(&since));
  EXPECT_EQ(since, -1);
}

TEST_F(AbortTest, EndlessScriptStopsAfterTheGraceWithOneReport) {
  int64_t began = AbortClockMs();
  probe_.aborting = true;
  probe_.sinceMs = began;
  EXPECT_EQ(Run(u"spin"), SCRIPT_E_REPORTED);
  int64_t took = AbortClockMs() - began;
  EXPECT_GE(took, kAbortGraceMs);
  EXPECT_LT(took, kAbortGraceMs + timebounds::kSlackMs);
  EXPECT_EQ(Run(u"error"), SCRIPT_E_REPORTED);  // later errors are not reported
  ASSERT_EQ(site_.errors.size(), 1u);
  EXPECT_EQ(site_.errors[0].description, CActiveScriptBase::kAbortedText);
  EXPECT_EQ(site_.errors[0].scode, E_ABORT);
  EXPECT_EQ(site_.errors[0].line, 0u);
}

TEST_F(AbortTest, UnknownMomentCountsFromTheFirstSight) {
  probe_.aborting = true;  // since: not told
  int64_t began = AbortClockMs();
  EXPECT_EQ(Run(u"spin"), SCRIPT_E_REPORTED);
  EXPECT_GE(AbortClockMs() - began, kAbortGraceMs);
  ASSERT_EQ(site_.errors.size(), 1u);
}

TEST_F(AbortTest, InterruptFromAnotherThreadStopsAtOnce) {
  std::thread interrupter([this] {
    // Wait until the script is spinning (it polls the probe), bounded.
    EXPECT_TRUE(timebounds::WaitUntil([this] { return probe_.calls.load() >= 10; }));
    engine_->InterruptScriptThread(SCRIPTTHREADID_ALL, nullptr, 0);
  });
  int64_t began = AbortClockMs();
  EXPECT_EQ(Run(u"spin"), SCRIPT_E_REPORTED);
  interrupter.join();
  // Not aborting, the script would spin on until the test's time-out; the
  // text below tells an interrupt from a stop after the grace.
  EXPECT_LT(AbortClockMs() - began, timebounds::kSlackMs);
  ASSERT_EQ(site_.errors.size(), 1u);
  EXPECT_EQ(site_.errors[0].description, CActiveScriptBase::kInterruptedText);
}

}  // namespace
}  // namespace platform
