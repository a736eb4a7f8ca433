// The summary report: statistics of the run data sent to the host's writer,
// piece by piece, with the figures of RunSummary.
#include "run/Report.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/CHostInterface.h"
#include "engine/CTestSet.h"
#include "include/dulpcore.h"
#include "platform/Atomic.h"
#include "run/CRunData.h"
#include "testlang/SequenceItem.h"
#include "vuser/CResultRing.h"
#include "vuser/CSession.h"
#include "vuser/ErrorClass.h"

namespace {

// The pages that no results table holds: the initial and final sequences,
// and the script requests of a run without result rings.
struct OutsideTally {
  int64_t pages = 0;
  ErrorTally failed;
};

OutsideTally GatherOutside(const CTestSet& set, const RunShape& shape) {
  OutsideTally outside;
  for (int32_t u = 0; u < shape.clients; ++u) {
    const CSession& user = set.sessions[u];
    outside.pages += user.results.outsidePages;
    outside.failed.Add(user.results.outsideFailures);
  }
  return outside;
}

// Default layout: every iteration of every user; with showbadresults 0 an
// iteration holding any negative value is left out whole.
void GatherTimings(const CTestSet& set, const RunShape& shape, std::vector<EntryStats>* stats,
                   ErrorTally* errors) {
  for (int32_t u = 0; u < shape.clients; ++u) {
    int32_t* const* timings = set.sessions[u].results.timings;
    if (timings == nullptr) continue;
    for (int32_t it = 0; it < shape.requests; ++it) {
      if (!IterationShown(set, shape, timings, it)) continue;
      for (int32_t k = 0; k < shape.pages; ++k) {
        int32_t value = timings[k][it];
        if (value >= 0) {
          (*stats)[k].Add(value);
        } else {
          errors->Count(value);
        }
      }
    }
  }
}

// Aggregate layout: the users' per-page figures, and the error counts the
// threads kept during the run.
void GatherAggregates(const CTestSet& set, const RunShape& shape,
                      std::vector<EntryStats>* stats, ErrorTally* errors) {
  MergeAggregates(set, shape, stats->data());
  for (int slot = 0; slot < kErrorClasses; ++slot) errors->Slot(slot) += set.errorCounts[slot];
}

const char* TimingLabel(int32_t timingmode) {
  switch (timingmode & 0xF) {
    case 0:
      return (timingmode & 0x10) != 0 ? "web transaction (including images)"
                                      : "web transaction (without images)";
    case 1: return "response time";
    case 2: return "response download time";
    default: return "web transaction (without images)";
  }
}

void WriteBasicStatistics(CTestSet& set, const RunShape& shape,
                          const std::vector<EntryStats>& stats) {
  if (set.reportdir[0] != '\0' && shape.layout == kRunTimings) {
    // The file itself is named, and SaveResultsToFile writes that one.
    set.reportedResultsPath = set.ResultsFilePath();
    ReportPrintf(nullptr,
                 "\nTimings of all page requests that have been performed during the test are "
                 "saved to \"%s\"\n",
                 set.reportedResultsPath.c_str());
  }
  ReportPrintf(nullptr, "\n--- Basic statistics ---\n\n");
  int mode = set.timingmode & 0xF;
  const char* padding = mode == 0 ? "                " : mode == 2 ? "        " : "";
  ReportPrintf(nullptr, "Page name:        %s", padding);
  for (const char* name : TestSeqNames(set, shape.pages)) ReportPrintf(nullptr, "\t%s", name);

  const char* label = TimingLabel(set.timingmode);
  ReportPrintf(nullptr, "\nMin %s:\t", label);
  for (const EntryStats& entry : stats) {
    if (entry.count == 0) ReportPrintf(nullptr, "?\t");
    else ReportPrintf(nullptr, "%.2lf\t", entry.min * 0.001);
  }
  ReportPrintf(nullptr, "\nAvg %s:\t", label);
  for (const EntryStats& entry : stats) {
    if (entry.count == 0) ReportPrintf(nullptr, "?\t");
    else ReportPrintf(nullptr, "%.2lf\t", static_cast<double>(entry.sum) * 0.001 / entry.count);
  }
  ReportPrintf(nullptr, "\nMax %s:\t", label);
  for (const EntryStats& entry : stats) {
    if (entry.count == 0) ReportPrintf(nullptr, "?\t");
    else ReportPrintf(nullptr, "%.2lf\t", entry.max * 0.001);
  }
  ReportPrintf(nullptr, "\n\n");
}

// Aggregate layout: no table holds the test sequence's pages, so the report
// counts those that ran: the successes of the aggregates and the failures
// counted during the run. Exact, where the PageStats that GetResults gives
// halve their counts together with their sums.
void WriteAggregatePages(const std::vector<EntryStats>& stats, const ErrorTally& failed) {
  int64_t pages = failed.Total();
  for (const EntryStats& entry : stats) pages += entry.count;
  ReportPrintf(nullptr, "Pages run:\t%" PRId64 "\n\n", pages);
}

void WriteNetworkTraffic(const CTestSet& set, const RunShape& shape, RunSummary* summary) {
  uint64_t sent = 0;
  uint64_t received = 0;
  for (int32_t u = 0; u < shape.clients; ++u) {
    sent += set.sessions[u].bytesSent;
    received += set.sessions[u].bytesReceived;
  }
  ReportPrintf(nullptr, "--- Network traffic details ---\n\n");
  ReportPrintf(nullptr, "Total bytes sent:\t%" PRIu64 "\n", sent);
  ReportPrintf(nullptr, "Total bytes received:\t%" PRIu64 "\n\n", received);

  double server = 0.0;
  double user = 0.0;
  if (set.runTicks != 0) {
    server = (static_cast<double>(sent) + static_cast<double>(received)) / set.runTicks;
    user = shape.clients > 0 ? server / shape.clients : 0.0;
    ReportPrintf(nullptr, "Average server bandwidth (Kbits/sec):\t%.2lf\n", server * 8.0);
    ReportPrintf(nullptr, "Average user bandwidth (Kbits/sec):\t%.2lf\n", user * 8.0);
  } else {
    ReportPrintf(nullptr, "Average server bandwidth (KB/sec):\tN/A\n");
    ReportPrintf(nullptr, "Average user bandwidth (KB/sec):\tN/A\n");
  }
  if (summary != nullptr) {
    summary->serverBandwidth = server;
    summary->userBandwidth = user;
  }
}

// Only for a run that sent requests again: how many went out once more on a
// new connection after the server closed a kept one before any byte of the
// answer. These resends fail no page, but they show the server's closes.
void WriteRequestsSentAgain(const CTestSet& set, const RunShape& shape) {
  int64_t again = 0;
  for (int32_t u = 0; u < shape.clients; ++u) again += set.sessions[u].requestsSentAgain;
  if (again == 0) return;
  ReportPrintf(nullptr, "\n--- Requests sent again ---\n\n");
  ReportPrintf(nullptr, "Sent again after the server closed a kept connection:\t%" PRId64 "\n",
               again);
}

// The stretch of the run during which every virtual user that made pages was
// at work: from the latest start to the earliest end, with the test set's
// request counter at both ends.
struct MeasuringInterval {
  uint32_t start = 0;
  uint32_t end = 0;
  int32_t requestsAtStart = 0;
  int32_t requestsAtEnd = 0;
};

// Where a user stopped counting: its own end, or for a user that the run
// loop left behind (its thread may end any time later) the loop's end.
struct UserEnd {
  uint32_t tick;
  int32_t requests;  // the test set's request counter then
};

UserEnd EndOfUser(const CTestSet& set, int32_t u) {
  const CRunData* data = set.runData.get();
  const CSession& user = set.sessions[u];
  if (data == nullptr || u >= data->users) return UserEnd{user.endTick, user.requestsAtEnd};
  if (data->leftBehind[static_cast<size_t>(u)] != 0) {
    return UserEnd{data->endTicks, data->requestsAtEnd};
  }
  // A user that ended after the stop read the counter while other users may
  // not yet have taken back the pages the stop cut; at the loop's end every
  // such page is taken back, and no page begun after the stop counts.
  if (data->stopped && static_cast<int32_t>(user.endTick - data->stopTicks) >= 0) {
    return UserEnd{user.endTick, data->requestsAtEnd};
  }
  return UserEnd{user.endTick, user.requestsAtEnd};
}

MeasuringInterval FindMeasuringInterval(const CTestSet& set, const RunShape& shape) {
  MeasuringInterval interval;
  bool found = false;
  for (int32_t u = 0; u < shape.clients; ++u) {
    const CSession& user = set.sessions[u];
    if (user.pagesMade == 0) continue;
    if (!found || user.startTick > interval.start) {
      interval.start = user.startTick;
      interval.requestsAtStart = user.requestsAtStart;
    }
    const UserEnd end = EndOfUser(set, u);
    if (!found || end.tick < interval.end) {
      interval.end = end.tick;
      interval.requestsAtEnd = end.requests;
    }
    found = true;
  }
  // Too short (or no overlap at all): the whole run stands in. Added in 64
  // bits so that a late start cannot wrap around and pass the test.
  if (!found || static_cast<int64_t>(interval.start) + set.exacttiminginterval >
                    static_cast<int64_t>(interval.end)) {
    interval.start = 0;
    interval.end = set.runTicks;
    interval.requestsAtStart = 0;
    interval.requestsAtEnd = set.requestsIssued;
  }
  return interval;
}

void WriteSummaryTimes(const CTestSet& set, const RunShape& shape, RunSummary* summary) {
  if (set.summarytimes == 0) {
    if (summary != nullptr) {
      summary->pagesPerSecond = 0;
      summary->timePerPage = 0;
      summary->pagesMade = 0;
    }
    return;
  }
  ReportPrintf(nullptr, "\n--- Summary times ---\n\n");
  ReportPrintf(nullptr, "Virtual Users statistics:\nUser\tPages\tTime\tAP/S\tAT/P\n");
  int64_t pagesMade = 0;
  for (int32_t u = 0; u < shape.clients; ++u) {
    const CSession& user = set.sessions[u];
    pagesMade += user.pagesMade;
    if (user.pagesMade == 0) continue;
    uint32_t time = EndOfUser(set, u).tick - user.startTick;
    double perPage = static_cast<double>(time) / user.pagesMade;
    double perSecond = time != 0 ? 1000.0 / perPage : 0.0;
    ReportPrintf(nullptr, "%d\t%d\t%u\t%.2lf\t%.2lf\n", u + 1, user.pagesMade, time, perSecond,
                 perPage);
  }
  ReportPrintf(nullptr, "\nTotal work time:\t%u\nTotal pages made:\t%" PRId64 "\n\n", set.runTicks,
               pagesMade);

  MeasuringInterval interval = FindMeasuringInterval(set, shape);
  uint32_t span = interval.end - interval.start;
  uint32_t requests = static_cast<uint32_t>(interval.requestsAtEnd) -
                      static_cast<uint32_t>(interval.requestsAtStart);
  double timePerPage = requests != 0 ? static_cast<double>(span) / requests : 0.0;
  // No time at all for a number of pages would be an infinite rate: 0 instead.
  double pagesPerSecond = timePerPage > 0.0 ? 1000.0 / timePerPage : 0.0;
  ReportPrintf(nullptr, "Total average pages per second:\t%.2lf\n", pagesPerSecond);
  if (summary != nullptr) {
    summary->pagesPerSecond = SaturateToInt32(pagesPerSecond * 1000.0);
    summary->timePerPage = SaturateToInt32(timePerPage * 1000.0);
    summary->pagesMade = SaturateToInt32(pagesMade);
  }
}

// Script mode: one list per virtual user of what its script requested.
void WriteScriptResults(const CTestSet& set, const RunShape& shape, ErrorTally* errors) {
  for (int32_t u = 0; u < shape.clients; ++u) {
    ReportPrintf(nullptr, "--- Client %d ---\n", u);
    CResultRing* ring = set.sessions[u].results.resultRing;
    if (ring == nullptr) continue;
    ring->StartWalk();
    for (ResultEntry* entry = ring->WalkNext(); entry != nullptr; entry = ring->WalkNext()) {
      ReportPrintf(nullptr, "%s\t", entry->pageName != nullptr ? entry->pageName : "");
      if (set.timestamp != 0) ReportPrintf(nullptr, "Iteration start\tIteration end\t");
      if (entry->result >= 0) {
        ReportPrintf(nullptr, "%.2lf", entry->result * 0.001);
      } else {
        errors->Count(entry->result);
        ReportPrintf(nullptr, "%s", ErrorSymbol(set, entry->result));
      }
      if (set.timestamp != 0) {
        std::tm start;
        std::tm end;
        if (entry->start != 0 && entry->end != 0 && LocalTimeOf(entry->start, &start) &&
            LocalTimeOf(entry->end, &end)) {
          ReportPrintf(nullptr, "\t%02d:%02d:%02d\t%02d:%02d:%02d", start.tm_hour, start.tm_min,
                       start.tm_sec, end.tm_hour, end.tm_min, end.tm_sec);
        } else {
          ReportPrintf(nullptr, "NONE\tNONE");
        }
      }
      ReportPrintf(nullptr, "\n");
    }
  }
}

// The class lines of a tally, each only when its count is not 0.
void WriteErrorClasses(const ErrorTally& errors) {
  static const char* const kNames[kErrorClasses] = {"HTTP", "Net", "Fail", "Timeout"};
  for (int slot = 0; slot < kErrorClasses; ++slot) {
    if (errors.Slot(slot) != 0) {
      ReportPrintf(nullptr, "%s: %" PRId64 "\n", kNames[slot], errors.Slot(slot));
    }
  }
}

// Only for a run that made such pages: their number and their failures,
// which the errors report counts as well.
void WriteOutsidePages(const OutsideTally& outside) {
  if (outside.pages == 0) return;
  ReportPrintf(nullptr, "\n--- Pages outside the test sequence ---\n");
  ReportPrintf(nullptr, "\nPages made:\t%" PRId64 "\nPages failed:\t%" PRId64 "\n", outside.pages,
               outside.failed.Total());
  WriteErrorClasses(outside.failed);
}

void WriteErrorsReport(const ErrorTally& errors) {
  const int64_t total = errors.Total();
  if (total < 1) return;
  ReportPrintf(nullptr, "\n--- Errors report ---\n");
  ReportPrintf(nullptr, "\nTotal %" PRId64 " error%c!!!\n", total, total == 1 ? ' ' : 's');
  WriteErrorClasses(errors);
  ReportPrintf(nullptr, "\n");
}

// The pages a stop at once (AbortRun) cut: they count nowhere else, so the
// report names how many there were and how long the longest had waited.
void WriteCutPages(const CTestSet& set) {
  const int32_t cut = platform::InterlockedLoad(&set.pagesCut);
  if (cut == 0) return;
  ReportPrintf(nullptr, "\n--- Pages cut by the stop ---\n");
  ReportPrintf(nullptr, "\nPages cut:\t%d\nLongest wait (ms):\t%d\n", cut,
               platform::InterlockedLoad(&set.longestCutMs));
}

void WriteStatusCodes(const CTestSet& set) {
  ReportPrintf(nullptr, "\n--- HTTP response codes details ---\n");
  ReportPrintf(nullptr, "\nCode\tCount\n");
  for (int code = 0; code < CTestSet::kStatusCodes; ++code) {
    if (set.statusCounts[code] != 0) {
      ReportPrintf(nullptr, "%d\t%d\n", code, set.statusCounts[code]);
    }
  }
  ReportPrintf(nullptr, "\n");
}

}  // namespace

int ReportPrintf(void* context, const char* format, ...) {
  CHostInterface& host = CHostInterface::Instance();
  ResultsWriter writer = host.resultsWriter();
  if (writer == nullptr) return 0;
  if (context == nullptr) context = host.resultsContext();

  char buffer[4096];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (length < 0) {
    va_end(again);
    return 0;
  }
  if (static_cast<size_t>(length) < sizeof buffer) {
    writer(context, buffer);
  } else {
    // A long page name or report directory: format again at full size
    // rather than cut the piece.
    std::string whole(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(whole.data(), whole.size(), format, again);
    writer(context, whole.c_str());
  }
  va_end(again);
  return length;
}

void CTestSet::WriteReport() {
  // From here on the results-file macros that name the test give the project.
  std::snprintf(testName, sizeof testName, "%s", projectname);

  CHostInterface& host = CHostInterface::Instance();
  if (!host.HasHostWriter()) return;
  RunSummary* summary = host.runSummary();
  RunShape shape = RunShapeOf(*this);

  ErrorTally errors;
  if (shape.scriptMode) {
    WriteScriptResults(*this, shape, &errors);
    WriteRequestsSentAgain(*this, shape);
  } else {
    std::vector<EntryStats> stats(static_cast<size_t>(shape.pages));
    if (shape.layout == kRunAggregates) {
      GatherAggregates(*this, shape, &stats, &errors);
    } else if (shape.layout == kRunTimings) {
      GatherTimings(*this, shape, &stats, &errors);
    }
    WriteBasicStatistics(*this, shape, stats);
    // The errors hold the test sequence's failures alone until the pages
    // outside are added below.
    if (shape.layout == kRunAggregates) WriteAggregatePages(stats, errors);
    WriteNetworkTraffic(*this, shape, summary);
    WriteRequestsSentAgain(*this, shape);
    WriteSummaryTimes(*this, shape, summary);
  }
  // Every failed page of the run counts in the errors report, also those
  // of the initial and final sequences.
  const OutsideTally outside = GatherOutside(*this, shape);
  errors.Add(outside.failed);
  // Outside the aggregate statistics the counts are made afresh by every
  // report, so repeated reports agree.
  if (shape.scriptMode || shape.layout != kRunAggregates) {
    for (int slot = 0; slot < kErrorClasses; ++slot) {
      errorCounts[slot] = SaturateToInt32(errors.Slot(slot));
    }
  }
  if (summary != nullptr) summary->errors = SaturateToInt32(errors.Total());
  WriteOutsidePages(outside);
  WriteErrorsReport(errors);
  WriteCutPages(*this);
  WriteStatusCodes(*this);
}

void MergeAggregates(const CTestSet& set, const RunShape& shape, EntryStats* stats) {
  for (int32_t u = 0; u < shape.clients; ++u) {
    const CResultRecorder& user = set.sessions[u].results;
    if (user.statMin == nullptr) continue;
    for (int32_t k = 0; k < shape.pages; ++k) {
      EntryStats& entry = stats[k];
      if (user.statMin[k] < entry.min) entry.min = user.statMin[k];
      if (user.statMax[k] > entry.max) entry.max = user.statMax[k];
      entry.count += user.statCount[k];
      entry.sum += user.statSum[k];
    }
  }
}

bool IterationShown(const CTestSet& set, const RunShape& shape, int32_t* const* timings,
                    int32_t it) {
  if (set.showbadresults != 0) return true;
  for (int32_t k = 0; k < shape.pages; ++k) {
    if (timings[k][it] < 0) return false;
  }
  return true;
}

std::vector<const char*> TestSeqNames(const CTestSet& set, int32_t count) {
  std::vector<const char*> names(static_cast<size_t>(count > 0 ? count : 0), "");
  const SequenceItem* item = set.testSeq;
  for (size_t k = 0; k < names.size() && item != nullptr; ++k, item = item->next) {
    if (item->text != nullptr) names[k] = item->text;
  }
  return names;
}

const char* ErrorSymbol(const CTestSet& set, int32_t result) {
  switch (result) {
    case PAGE_RESULT_NETWORK_ERROR: return set.socketerrorsymbol;
    case PAGE_RESULT_HTTP_ERROR: return set.httperrorsymbol;
    case PAGE_RESULT_CONTENT_FAILED: return set.failerrorsymbol;
    case PAGE_RESULT_TIMEOUT: return set.timeouterrorsymbol;
    default: return "N/A";
  }
}

bool LocalTimeOf(int32_t seconds, std::tm* out) {
  std::time_t when = seconds;
  return localtime_r(&when, out) != nullptr;
}

int32_t SaturateToInt32(double value) {
  if (!(value == value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

int32_t SaturateToInt32(int64_t value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

RunShape RunShapeOf(const CTestSet& set) {
  RunShape shape;
  shape.layout = set.sessions != nullptr ? set.runLayout : kRunNoStorage;
  // Only a ring says for sure that the run ran a script; aggregates are made
  // in script mode too, and then the setting has to tell.
  shape.scriptMode = shape.layout == kRunResultRing ||
                     (shape.layout != kRunTimings && set.scriptfile[0] != '\0');
  if (shape.layout == kRunNoStorage) return shape;
  shape.clients = set.runClients;
  shape.requests = set.runRequests;
  shape.pages = set.runTestSeqCount;
  shape.stamps = set.runHasStamps != 0;
  return shape;
}
