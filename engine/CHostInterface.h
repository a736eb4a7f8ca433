// CHostInterface: the process-wide side of the host interface.
//
// One object per process holds the host's three callbacks with their
// contexts, and the result storage that the exports hand out: the page-name
// array of GetInfo, the PageStats array and the current ScriptResultList of
// GetResults, and the writer and RunSummary address of the last SaveResults.
// All test sets share it.
//
// Concurrency: the callbacks are read by every thread that prints a message,
// so they are atomics; a host that swaps OutFunc while a run prints may see
// one message go to the old function. The result storage has no lock: the
// host calls GetInfo, GetResults and SaveResults from one thread.
#ifndef DULP_ENGINE_CHOSTINTERFACE_H
#define DULP_ENGINE_CHOSTINTERFACE_H

#include <atomic>
#include <cstdint>

#include "include/dulpcore.h"

class CHostInterface {
 public:
  static CHostInterface& Instance();

  CHostInterface(const CHostInterface&) = delete;
  CHostInterface& operator=(const CHostInterface&) = delete;

  // Message output. A NULL function restores the default.
  void SetOutFunc(void* context, OutFunc func);
  int32_t Output(const char* text) const;

  // Progress. A NULL function restores the default.
  void SetProgressReporter(void* context, ProgressReporter func);
  void ReportProgress(int32_t done, int32_t total) const;

  // The writer, its context and the RunSummary address of the last
  // SaveResults. A NULL writer stores the default one.
  void SetResultsWriter(void* context, ResultsWriter writer, RunSummary* summary);
  ResultsWriter resultsWriter() const { return resultsWriter_; }
  void* resultsContext() const { return resultsContext_; }
  RunSummary* runSummary() const { return runSummary_; }
  // True when the stored writer is the host's own, not the default.
  bool HasHostWriter() const;

  // The page-name array of GetInfo with room for count names; grown (never
  // shrunk) when count exceeds its capacity. NULL while the capacity is 0.
  const char** PageNames(int32_t count);
  // The PageStats array of GetResults, grown the same way.
  PageStats* PageStatsArray(int32_t count);
  // Frees the previous ScriptResultList, makes a new one for n results with
  // element 0 set to n and the others to 0, and returns the address of the
  // cell holding it.
  ScriptResultList* NewScriptResultList(int32_t n);

  // Releases all result storage (CleanupKX); later calls make new arrays.
  void FreeResultStorage();

 private:
  CHostInterface();
  ~CHostInterface();

  std::atomic<OutFunc> outFunc_;
  std::atomic<void*> outContext_;
  std::atomic<ProgressReporter> progressReporter_;
  std::atomic<void*> progressContext_;

  ResultsWriter resultsWriter_;
  void* resultsContext_ = nullptr;
  RunSummary* runSummary_ = nullptr;

  const char** pageNames_ = nullptr;
  int32_t pageNamesCapacity_ = 0;
  PageStats* pageStats_ = nullptr;
  int32_t pageStatsCapacity_ = 0;
  ScriptResultList scriptResults_ = nullptr;
};

#endif  // DULP_ENGINE_CHOSTINTERFACE_H
