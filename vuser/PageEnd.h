// PageEnd: what the caller of a page tells CSession::EndPage about it, so
// that the sequence walk and the script's Request end their pages in one
// way: the first-failure notice, the variables, the result storage, the
// think time and the run's progress, in that order (vuser/PageCounts.cpp).
// Plain data, filled by the caller for each page, and the caller's think
// time as an interface (no allocation on the way of every page).
#ifndef DULP_VUSER_PAGEEND_H
#define DULP_VUSER_PAGEEND_H

#include <cstdint>

struct PageEnd {
  // Where the result is kept (vuser/CResultRecorder.h).
  enum class Slot {
    kTestPage,       // a test-sequence page: its timings slot or aggregates
    kOutsidePage,    // an initial- or final-sequence page: the outside tally
    kScriptRequest,  // a script's request: the result ring
  };
  Slot slot = Slot::kOutsidePage;
  int32_t page = 0;       // kTestPage: the page's line and iteration
  int32_t iteration = 0;
  int32_t start = 0;      // kScriptRequest: wall-clock seconds around the
  int32_t end = 0;        // request
  // What the page adds to the run's pages done when it succeeded and when
  // it failed.
  int32_t doneIfSucceeded = 0;
  int32_t doneIfFailed = 0;
  // The caller's own stop rule cut the page: it is taken back as a page
  // cut by the stop of the run is.
  bool stopped = false;
};

// The think time that follows a page, by its caller's rule; EndPage sleeps
// it at its place in the order.
class PageThinkTime {
 public:
  virtual void Sleep() = 0;

 protected:
  ~PageThinkTime() = default;
};

#endif  // DULP_VUSER_PAGEEND_H
