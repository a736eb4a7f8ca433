// Run preparation and the release of the run data: the virtual users with
// their page copies and counter starts, and the storage that their threads
// record results into.
#include "run/RunPreparation.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <variant>
#include <vector>

#include "engine/CTestSet.h"
#include "engine/Messages.h"
#include "platform/Atomic.h"
#include "run/CLeftBehindRuns.h"
#include "run/CRunData.h"
#include "testlang/CPage.h"
#include "testlang/ParamNode.h"
#include "testlang/SequenceItem.h"
#include "vuser/CSession.h"

namespace {

// 1 when every entry of the list names a page; else the message and 0.
int CheckSequence(const CTestSet& set, const SequenceItem* item) {
  for (; item != nullptr; item = item->next) {
    const char* name = item->text != nullptr ? item->text : "";
    if (set.pages.Find(name) == nullptr) {
      PrintMessage("Page %s not found!\n", name);
      return 0;
    }
  }
  return 1;
}

// Sets the start value of every Seq counter of a parameter list, also inside
// rxname value parameters, nested or not, without recursion. Start + user ×
// step wraps in 32 bits.
void SeedSeqCounters(const CPage& definition, std::span<int32_t> counters, int32_t user) {
  if (definition.params == nullptr) return;
  const size_t count = counters.size();
  std::vector<const ParamNode*> values;  // rxname value parameters still to visit
  for (const ParamNode* p = definition.params->head.get(); p != nullptr; p = p->nextParam.get()) {
    const ParamNode* piece = p;
    for (;;) {
      for (; piece != nullptr; piece = piece->nextPiece.get()) {
        if (const auto* seq = std::get_if<SeqWords>(&piece->words)) {
          if (seq->counter >= 0 && static_cast<size_t>(seq->counter) < count) {
            uint32_t start = static_cast<uint32_t>(seq->start) +
                             static_cast<uint32_t>(user) * static_cast<uint32_t>(seq->step);
            counters[seq->counter] = static_cast<int32_t>(start);
          }
        } else if (const auto* rxname = std::get_if<RxnameWords>(&piece->words)) {
          for (const ParamNode* v = rxname->value.get(); v != nullptr; v = v->nextParam.get()) {
            values.push_back(v);
          }
        }
      }
      if (values.empty()) break;
      piece = values.back();
      values.pop_back();
    }
  }
}

// Copies every page definition into the user's own map; a copy with
// extraction rules gets a map of its own over the definition's rules.
void CopyPages(CTestSet& set, CSession& user) {
  set.pages.StartWalk();
  while (auto* node = set.pages.WalkNext()) {
    CPage& definition = node->value;
    CPage* copy = user.pages.FindOrAdd(node->key);
    definition.CopyTo(copy);
    if (definition.exportVars != nullptr && definition.exportVars->count > 0) {
      copy->exportVars = new CHashTable<ExportVarRule*>;
      definition.exportVars->StartWalk();
      while (auto* rule = definition.exportVars->WalkNext()) {
        *copy->exportVars->FindOrAdd(rule->key) = rule->value;
      }
    }
    SeedSeqCounters(definition, user.seqCounters, user.index);
  }
}

void MakeResultStorage(CTestSet& set, int32_t u) {
  switch (set.runLayout) {
    case kRunAggregates: MakeAggregates(set, u, set.runTestSeqCount); break;
    case kRunResultRing: MakeResultRing(set, u); break;
    default: MakeTimings(set, u, set.runTestSeqCount, set.runRequests, set.runHasStamps != 0); break;
  }
}

// Page copies, counter starts and result storage of every user; throws
// std::bad_alloc when memory runs out (the caller releases what was made).
// False when AbortRun came meanwhile: a large run is not prepared to the end
// only to be stopped.
bool PrepareUsers(CTestSet& set) {
  for (int32_t s = 0; s < set.runClients; ++s) {
    if (platform::InterlockedLoad(&set.abortFlag) != 0) return false;
    if (set.runSeqCounterCount != 0) MakeSeqCounters(set, s, set.runSeqCounterCount);
    CopyPages(set, set.sessions[s]);
    MakeResultStorage(set, s);
  }
  return true;
}

// Above this the host hears how large the timings will be before they are
// made: preparing them takes seconds, and may run out of memory.
constexpr int64_t kLargeRunDataBytes = int64_t{256} << 20;

// The dimensions and layout a run of the current settings gets, worked out
// from the options alone, before anything is made.
struct RunPlan {
  RunLayout layout = kRunTimings;
  int32_t clients = 0;
  int32_t requests = 0;
  int32_t pages = 0;
  int32_t seqCounters = 0;
  bool stamps = false;
};

RunPlan PlanRun(const CTestSet& set, bool scriptMode) {
  RunPlan plan;
  plan.clients = set.clients > 0 ? set.clients : 0;
  plan.requests = set.requests > 0 ? set.requests : 0;
  plan.pages = set.testSeqCount > 0 ? set.testSeqCount : 0;
  plan.seqCounters = set.seqCounterCount > 0 ? set.seqCounterCount : 0;
  if (set.nodetails != 0) {
    plan.layout = kRunAggregates;
  } else if (scriptMode) {
    plan.layout = kRunResultRing;
  } else {
    plan.stamps = set.timestamp != 0;
  }
  return plan;
}

// Names the size of a large timings table, and the option that avoids it.
// Computed in 64 bits from the settings alone, so the line comes before
// any of the run data is made, however large the run.
void NoteLargeRunData(const RunPlan& plan) {
  if (plan.layout != kRunTimings) return;
  const unsigned __int128 bytes =
      TimingsBytes(plan.clients, plan.pages, plan.requests, plan.stamps);
  if (bytes <= static_cast<unsigned __int128>(kLargeRunDataBytes)) return;
  // Up to 2^77 MiB: more digits than any built-in printf conversion takes.
  char digits[48];
  char* p = digits + sizeof digits;
  *--p = '\0';
  unsigned __int128 mib = bytes >> 20;
  do {
    *--p = static_cast<char>('0' + static_cast<int>(mib % 10));
    mib /= 10;
  } while (mib != 0);
  PrintMessage("The run data take %s MiB; nodetails=1 keeps them small.\n", p);
}

void AdjustSettings(CTestSet& set) {
  if (set.log != 0) {
    size_t length = std::strlen(set.logdir);
    if (length > 0 && set.logdir[length - 1] == '\\') set.logdir[length - 1] = '\0';
  }
  if (set.secure != 0 && set.port == 80) set.port = 443;
}

}  // namespace

int CTestSet::PrepareRun() {
  // Data that an earlier run left behind is released first.
  FreeRunData();
  const bool scriptMode = scriptfile[0] != '\0';
  const RunPlan plan = PlanRun(*this, scriptMode);
  NoteLargeRunData(plan);
  try {
    AttachRunData(*this, clients);
    std::memset(statusCounts, 0, sizeof statusCounts);

    if (initSeqCount > 0 && !CheckSequence(*this, initSeq)) return 0;
    if (!scriptMode) {
      if (testSeqCount < 1) {
        PrintMessage("Error: empty test sequence!\n");
        return 0;
      }
      if (!CheckSequence(*this, testSeq)) return 0;
    }
    if (finalSeqCount > 0 && !CheckSequence(*this, finalSeq)) return 0;

    runRequests = plan.requests;
    runTestSeqCount = plan.pages;
    runSeqCounterCount = plan.seqCounters;
    runLayout = plan.layout;
    runHasStamps = plan.stamps ? 1 : 0;
    if (!PrepareUsers(*this)) {
      PrintMessage("The run was stopped while it was being prepared.\n");
      FreeRunData();
      return 0;
    }
  } catch (const std::bad_alloc&) {
    PrintMessage("Error: not enough memory for the run data!\n");
    FreeRunData();
    return 0;
  }
  std::memset(errorCounts, 0, sizeof errorCounts);
  std::memset(failureNoticed, 0, sizeof failureNoticed);
  undefinedPagesNoticed.Clear();
  gaveUpMatchesNoticed.Clear();
  emptyExtractionsNoticed.Clear();
  AdjustSettings(*this);
  return 1;
}

int CTestSet::FreeRunData() {
  // Users left behind by the run loop still use their run data: it is kept
  // for them, and freed once they have ended.
  CLeftBehindRuns::Instance().KeepIfRunning(*this, runData);
  runData.reset();
  sessions = nullptr;
  threads = nullptr;
  runClients = 0;
  runRequests = 0;
  runTestSeqCount = 0;
  runSeqCounterCount = 0;
  runLayout = kRunNoStorage;
  runHasStamps = 0;
  return 0;
}
