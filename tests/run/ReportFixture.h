// A test set with run data laid out by hand, as run preparation leaves it
// after a run: the virtual users with their timings, aggregates or result
// rings, and the counters of the run. The report and the results file are
// then checked byte for byte against it.
#ifndef DULP_TESTS_RUN_REPORTFIXTURE_H
#define DULP_TESTS_RUN_REPORTFIXTURE_H
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "engine/CHostInterface.h"
#include "engine/CTestSet.h"
#include "run/CRunData.h"
#include "run/Report.h"
#include "vuser/CResultRing.h"
#include "testlang/SequenceItem.h"
#include "vuser/CSession.h"

class ReportFixture : public ::testing::Test {
 protected:
  enum class Layout { kTimings, kAggregates, kScript };

  void SetUp() override {
    // Iteration stamps print local times: pin the zone.
    setenv("TZ", "UTC", 1);
    tzset();
    set_ = std::make_unique<CTestSet>();
    CHostInterface::Instance().SetOutFunc(this, &ReportFixture::CollectMessage);
    CHostInterface::Instance().SetResultsWriter(this, &ReportFixture::CollectPiece, nullptr);
  }

  void TearDown() override {
    ReleaseRun();
    CHostInterface::Instance().SetOutFunc(nullptr, nullptr);
    CHostInterface::Instance().SetResultsWriter(nullptr, nullptr, nullptr);
    set_.reset();
  }

  // The test sequence, in order.
  void SetPages(std::initializer_list<const char*> names) {
    SetPages(std::vector<const char*>(names));
  }
  void SetPages(const std::vector<const char*>& names) {
    FreeSequenceList(set_->testSeq);
    SequenceItem** tail = &set_->testSeq;
    set_->testSeqCount = 0;
    for (const char* name : names) {
      *tail = new SequenceItem;
      (*tail)->text = strdup(name);
      tail = &(*tail)->next;
      ++set_->testSeqCount;
    }
  }

  // Makes the run data of `clients` users with `requests` iterations over the
  // current test sequence, in the given layout, every slot at its initial value.
  void Prepare(int32_t clients, int32_t requests, Layout layout, bool stamps = false) {
    ReleaseRun();
    set_->clients = clients;
    set_->requests = requests;
    set_->nodetails = layout == Layout::kAggregates ? 1 : 0;
    set_->timestamp = stamps ? 1 : 0;
    if (layout == Layout::kScript) std::strcpy(set_->scriptfile, "test.js");
    pages_ = set_->testSeqCount;
    clients_ = clients;
    requests_ = requests;
    AttachRunData(*set_, clients);
    for (int32_t u = 0; u < clients; ++u) {
      if (layout == Layout::kTimings) {
        MakeTimings(*set_, u, pages_, requests, stamps);
      } else if (layout == Layout::kAggregates) {
        MakeAggregates(*set_, u, pages_);
      } else {
        MakeResultRing(*set_, u);
      }
    }
    set_->runTicks = 0;
    set_->requestsIssued = 0;
    MarkPrepared(layout, stamps);
  }

  // Stores one page result: user u, page k, iteration it (all from 0).
  void Put(int32_t u, int32_t k, int32_t it, int32_t value) {
    set_->sessions[u].results.timings[k][it] = value;
  }
  // A whole row of user u, iteration it.
  void PutRow(int32_t u, int32_t it, std::initializer_list<int32_t> values) {
    int32_t k = 0;
    for (int32_t value : values) Put(u, k++, it, value);
  }

  void AddScriptResult(int32_t u, const char* page, int32_t result, int32_t start, int32_t end) {
    ResultEntry entry;
    entry.pageName = page;
    entry.result = result;
    entry.start = start;
    entry.end = end;
    set_->sessions[u].results.resultRing->Append(entry);
  }

  void SetWork(int32_t u, int32_t pagesMade, uint32_t startTick, uint32_t endTick,
               int32_t requestsAtStart, int32_t requestsAtEnd) {
    CSession& user = set_->sessions[u];
    user.pagesMade = pagesMade;
    user.startTick = startTick;
    user.endTick = endTick;
    user.requestsAtStart = requestsAtStart;
    user.requestsAtEnd = requestsAtEnd;
  }

  // The report as the host's writer receives it, all pieces joined.
  std::string Report(RunSummary* summary = nullptr) {
    report_.clear();
    pieces_.clear();
    CHostInterface::Instance().SetResultsWriter(this, &ReportFixture::CollectPiece, summary);
    set_->WriteReport();
    return report_;
  }

  CTestSet& set() { return *set_; }

  std::unique_ptr<CTestSet> set_;
  std::string report_;
  std::vector<std::string> pieces_;
  std::vector<std::string> messages_;

 private:
  static int32_t CollectPiece(void* context, const char* text) {
    ReportFixture* self = static_cast<ReportFixture*>(context);
    self->report_.append(text);
    self->pieces_.emplace_back(text);
    return 0;
  }
  static int32_t CollectMessage(void* context, const char* text) {
    static_cast<ReportFixture*>(context)->messages_.emplace_back(text);
    return 0;
  }

  // Records the run's own dimensions the way run preparation keeps them.
  void MarkPrepared(Layout layout, bool stamps);

  // Frees what Prepare made, through the run data's own release, and leaves
  // the test set without run data.
  void ReleaseRun() {
    if (set_ != nullptr) set_->FreeRunData();
  }

  int32_t pages_ = 0;
  int32_t clients_ = 0;
  int32_t requests_ = 0;
};

inline void ReportFixture::MarkPrepared(Layout layout, bool stamps) {
  set_->runClients = clients_;
  set_->runRequests = requests_;
  set_->runTestSeqCount = pages_;
  set_->runLayout = layout == Layout::kTimings      ? kRunTimings
                    : layout == Layout::kAggregates ? kRunAggregates
                                                    : kRunResultRing;
  set_->runHasStamps = layout == Layout::kTimings && stamps ? 1 : 0;
}


#endif  // DULP_TESTS_RUN_REPORTFIXTURE_H
