// The body of a virtual-user thread: seeding, the start event, the log, then
// the initial sequence once, the test sequence `requests` times and the final
// sequence once (or the script), and the closing steps. The sequence walk
// requests each page with its images, and answers a final 401 or 407 by the
// sequences' rule (vuser/ResponseClass.h): the NTLM handshake, or a failure.
#include "vuser/SessionRun.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "engine/CTestSet.h"
#include "engine/Messages.h"
#include "include/dulpcore.h"
#include "platform/Atomic.h"
#include "platform/Clock.h"
#include "platform/Threads.h"
#include "testlang/CPage.h"
#include "testlang/SequenceItem.h"
#include "vuser/CSession.h"
#include "vuser/FailureNotice.h"
#include "vuser/NtlmLegs.h"
#include "vuser/PageTime.h"
#include "vuser/ResponseClass.h"
#include "vuser/UserScript.h"

namespace {

// A sequence line's arguments last for one call: the page copy is saved
// into the spare page, then changed by the arguments.
void ApplyLineArguments(CPage& page, CPage& spare, const char* args) {
  page.CopyTo(&spare);
  page.SetOptions(args, 0);
}

// Brings the page copy back to what it was before the line's arguments.
void UndoLineArguments(CPage& page, CPage& spare) {
  if (page.overrides != nullptr) page.overrides->FreeBuckets();
  page.FreeStrings();
  spare.CopyTo(&page);
  spare.FreeStrings();
  page.ClearLocalParams();
}

// An image page: the page's keep-alive flag, and server, port, path and
// scheme (as the secure flag) from the URL. An address that begins with "/"
// is resolved against the page: the server, port and scheme its request
// went to.
void MakeImagePage(const CSession& user, const CPage& page, const char* url, CPage& image) {
  char* host = nullptr;
  char* path = nullptr;
  int32_t port = 0;
  int32_t scheme = 0;
  if (url != nullptr && url[0] == '/' && url[1] != '/') {
    host = strdup(user.pageHost.c_str());
    path = strdup(url);
    port = user.pagePort;
    scheme = user.pageSecure ? 2 : 1;
  } else if (url != nullptr && url[0] == '/') {
    // "//host/path": the host of its own, the page's scheme.
    const std::string absolute = (user.pageSecure ? "https:" : "http:") + std::string(url);
    SplitUrl(absolute.c_str(), &host, &port, &path, &scheme);
  } else {
    SplitUrl(url, &host, &port, &path, &scheme);
  }
  image.keepalive = page.keepalive;
  image.server = host;
  image.uri = path;
  image.port = port;
  image.secure = scheme;
}

// Where a page loop stopped: at its end, or early at a stop check (abort
// or maxrequests) or a failed page.
struct PageLoopEnd {
  int32_t lastResult = 0;  // result of the last page requested, 0 for none
  bool requested = false;  // some page of the iteration was requested
};

// What one thread keeps besides its CSession while it walks.
class SequenceWalk {
 public:
  SequenceWalk(CSession& user, CTestSet& set)
      : user_(user), set_(set), lastThinkTick_(platform::GetTickCount()) {}

  // All three sequences, stopping as the sequence rules say.
  void Run();

 private:
  struct Sequence {
    int32_t kind;
    const SequenceItem* lines;
    int32_t lineCount;
    int32_t iterations;
  };

  bool Aborted() const { return set_.IsAborted(); }
  bool AbortNow() const { return Aborted() && set_.abortseq != 0; }
  // NTLM answers a 401 or 407 (`authorizationtype` 1).
  bool UsesNtlm() const { return set_.authorizationtype == 1; }
  bool OverRequestLimit() const {
    return set_.maxrequests != 0 &&
           platform::InterlockedLoad(&set_.requestsIssued) > set_.maxrequests;
  }

  // One sequence; false when the walk ends after it.
  bool RunSequence(const Sequence& seq);
  PageLoopEnd RunPageLoop(const Sequence& seq, int32_t iteration);
  // One line of a page loop; false when the rest of the iteration is left out.
  bool RunLine(const Sequence& seq, int32_t iteration, int32_t k, const SequenceItem& line,
               int32_t linesLeft, PageLoopEnd& end);
  RequestOutcome RequestWithAuth(CPage& page);
  int32_t RequestImages(CPage& page);
  void Think(int32_t minDelay, int32_t maxDelay);

  // The think time of one line, with the bounds read while its arguments
  // applied.
  class LineThinkTime final : public PageThinkTime {
   public:
    LineThinkTime(SequenceWalk& walk, int32_t minDelay, int32_t maxDelay)
        : walk_(walk), minDelay_(minDelay), maxDelay_(maxDelay) {}
    void Sleep() override { walk_.Think(minDelay_, maxDelay_); }

   private:
    SequenceWalk& walk_;
    int32_t minDelay_;
    int32_t maxDelay_;
  };
  void StampIteration(int32_t kind, int32_t iteration, bool atStart);

  CSession& user_;
  CTestSet& set_;
  CPage spare_;  // the page copy saved while a line's arguments apply
  uint32_t lastThinkTick_;
};

void SequenceWalk::Run() {
  const Sequence sequences[3] = {
      {InitSeq, set_.initSeq, set_.initSeqCount, 1},
      // The test sequence runs with the dimensions its storage was made for.
      {TestSeq, set_.testSeq, set_.runTestSeqCount, set_.runRequests},
      {FinalSeq, set_.finalSeq, set_.finalSeqCount, 1},
  };
  for (const Sequence& seq : sequences) {
    if (seq.lines == nullptr || seq.lineCount <= 0) {
      if (seq.kind == FinalSeq) return;  // an empty final sequence ends the walk
      if (seq.kind == InitSeq) continue;
    }
    if (!RunSequence(seq)) return;
  }
}

bool SequenceWalk::RunSequence(const Sequence& seq) {
  PageLoopEnd last;
  for (int32_t j = 0; j < seq.iterations; ++j) {
    // An abort that came before the iteration began leaves it out.
    if (Aborted()) break;
    StampIteration(seq.kind, j, true);
    const PageLoopEnd end = RunPageLoop(seq, j);
    if (end.requested) last = end;
    user_.iterations += 1;
    StampIteration(seq.kind, j, false);
    if (Aborted()) break;
  }
  if (OverRequestLimit() || Aborted()) return false;
  // A user that cannot get through its initial sequence has nothing to test.
  return !(seq.kind == InitSeq && last.requested && last.lastResult == PAGE_RESULT_NETWORK_ERROR);
}

PageLoopEnd SequenceWalk::RunPageLoop(const Sequence& seq, int32_t iteration) {
  PageLoopEnd end;
  int32_t k = 0;
  for (const SequenceItem* line = seq.lines; line != nullptr && k < seq.lineCount;
       line = line->next, ++k) {
    if (!RunLine(seq, iteration, k, *line, seq.lineCount - k, end)) break;
  }
  return end;
}

bool SequenceWalk::RunLine(const Sequence& seq, int32_t iteration, int32_t k,
                           const SequenceItem& line, int32_t linesLeft, PageLoopEnd& end) {
  if (AbortNow() || OverRequestLimit()) return false;
  auto* node = line.text != nullptr ? user_.pages.Find(line.text) : nullptr;
  if (node == nullptr) return true;  // run preparation refuses such a test
  CPage& page = node->value;
  if (user_.logFile != platform::kInvalidFile) {
    user_.LogPageHeader(seq.kind, line.text, iteration + 1);
  }
  const bool hasArgs = line.args != nullptr && line.args[0] != '\0';
  if (hasArgs) ApplyLineArguments(page, spare_, line.args);

  RequestOutcome outcome = RequestWithAuth(page);
  int32_t imagesTime = 0;
  if (outcome.result >= 0) imagesTime = RequestImages(page);
  // The think time is read now, so that the line's arguments apply to it.
  const int32_t minDelay = page.delay;
  const int32_t maxDelay = page.delayMax;
  if (hasArgs) UndoLineArguments(page, spare_);

  if (outcome.result >= 0 && (set_.timingmode & 0x0F) == 0 && (set_.timingmode & 0x10) != 0) {
    outcome.result = AddPageTimes(outcome.result, imagesTime);
  }
  const int32_t result = outcome.result;
  const bool stopsHere = result < 0 && set_.ignoreerrors == 0;
  PageEnd pageEnd;
  if (seq.kind == TestSeq) {
    pageEnd.slot = PageEnd::Slot::kTestPage;
    pageEnd.page = k;
    pageEnd.iteration = iteration;
    pageEnd.doneIfSucceeded = 1;
    // The pages left out still count as done, so progress reaches its total.
    pageEnd.doneIfFailed = stopsHere ? linesLeft : 1;
  }
  // A page that ends while the time limit's grace runs counts as any page.
  pageEnd.stopped = AbortNow() && set_.StopCutsPages();
  LineThinkTime think(*this, minDelay, maxDelay);
  if (!user_.EndPage(page, outcome, pageEnd, think)) return false;
  end.requested = true;
  end.lastResult = result;
  return !stopsHere;
}

RequestOutcome SequenceWalk::RequestWithAuth(CPage& page) {
  RequestOutcome outcome = user_.RequestPage(&page);
  if (!AnswersWithHandshake(outcome, UsesNtlm())) return outcome;
  int32_t legsTime = 0;
  RequestOutcome legs = RunNtlmLegs(user_, page, outcome.status, true, legsTime);
  if (legs.result >= 0) legs.result = AddPageTimes(outcome.result, legsTime);
  return legs;
}

int32_t SequenceWalk::RequestImages(CPage& page) {
  // No copy of the referrer for a page without images.
  if (page.images.empty()) return 0;
  int32_t imagesTime = 0;
  const std::string savedReferrer = user_.referrer;
  for (const char* url : page.images) {
    CPage image;
    MakeImagePage(user_, page, url, image);
    user_.referrer.clear();
    RequestOptions options;
    options.image = true;
    RequestOutcome outcome = user_.RequestPage(&image, options);
    if (AnswersWithHandshake(outcome, UsesNtlm())) {
      // Only the legs' times count, not the image's own 401 or 407 answer.
      int32_t legsTime = 0;
      outcome = RunNtlmLegs(user_, image, outcome.status, false, legsTime);
      imagesTime = AddPageTimes(imagesTime, legsTime);
    } else if (outcome.result >= 0) {
      imagesTime = AddPageTimes(imagesTime, outcome.result);
    }
    // An image that the stop of the run cut has not failed.
    if (outcome.result < 0 && !user_.CutByStop(outcome.result)) {
      NoticeFirstImageFailure(set_, url, page.name, outcome.result, outcome.status,
                              outcome.reason);
    }
    image.FreeStrings();
  }
  user_.referrer = savedReferrer;
  return imagesTime;
}

void SequenceWalk::Think(int32_t minDelay, int32_t maxDelay) {
  const int64_t span = static_cast<int64_t>(maxDelay) - minDelay;
  if (minDelay > 0 || span > 0) {
    int64_t t = minDelay;
    if (maxDelay != 0) {
      t += user_.Random(span > INT32_MAX ? INT32_MAX : static_cast<int32_t>(span));
    }
    if (set_.softdelay != 0) t -= platform::GetTickCount() - lastThinkTick_;
    // An abort ends the think time at once.
    if (t > 0) set_.SleepUnlessAborted(t > INT32_MAX ? INT32_MAX : static_cast<uint32_t>(t));
  }
  lastThinkTick_ = platform::GetTickCount();
}

void SequenceWalk::StampIteration(int32_t kind, int32_t iteration, bool atStart) {
  if (kind == TestSeq) user_.results.StampIteration(set_, iteration, atStart);
}

}  // namespace

uint32_t SessionThreadProc(void* argument) {
  if (argument != nullptr) static_cast<CSession*>(argument)->Run();
  return 0;
}

int CSession::Run() {
  if (testSet == nullptr) return 1;  // a user the run loop never set up
  CTestSet& set = *testSet;
  seed = static_cast<uint32_t>(std::time(nullptr)) ^ platform::GetCurrentThreadId();
  // Staggered users begin at once; the others wait to begin together. A run
  // whose start event could not be made lets them begin at once as well.
  if (set.delaystart == 0 && set.startEvent != nullptr) {
    platform::WaitForSingleObject(set.startEvent, platform::kInfinite);
  }
  clientNumber = static_cast<uint16_t>(index & 0xFFFF);
  try {
    OpenLog();
    FreeCookies();  // the cookie list starts empty on every run of the thread
    startTick = platform::GetTickCount();
    requestsAtStart = platform::InterlockedLoad(&set.requestsIssued);
    if (set.scriptfile[0] != '\0') {
      RunUserScript(*this);
    } else {
      SequenceWalk walk(*this, set);
      walk.Run();
    }
  } catch (...) {
    PrintMessage("Internal error, code: 0x8000DAED, thread: %d!\r\n", index);
  }
  FinishRun();
  return 1;
}

void CSession::FinishRun() {
  endTick = platform::GetTickCount();
  requestsAtEnd = testSet != nullptr ? platform::InterlockedLoad(&testSet->requestsIssued) : 0;
  CloseLog();
  DropIdleConnection();
}
