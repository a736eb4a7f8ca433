/*
 * One lazily built object holds the host's output and progress callbacks with their contexts, the
 * results writer, and the arrays handed out as results. Each setter stores its context before its
 * function, with release order, and each reader loads the function before the context, with
 * acquire order; a null function is replaced by the default, so Output and ReportProgress always
 * have something to call. The result arrays grow on demand, are reused across calls, and are
 * released by FreeResultStorage, which the destructor also runs.
 */
#include "engine/CHostInterface.h"

#include "engine/Messages.h"

CHostInterface& CHostInterface::Instance() {
  // Built on first use, so messages printed by other start-up code find it.
  static CHostInterface instance;
  return instance;
}

CHostInterface::CHostInterface()
    : outFunc_(DefaultOutFunc),
      outContext_(nullptr),
      progressReporter_(DefaultProgressReporter),
      progressContext_(nullptr),
      resultsWriter_(DefaultResultsWriter) {}

// Runs at static destruction, releasing whatever arrays are still held.
CHostInterface::~CHostInterface() { FreeResultStorage(); }

void CHostInterface::SetOutFunc(void* context, OutFunc func) {
  // The context is stored first, so a thread that loads the new function then reads the context
  // that goes with it.
  outContext_.store(context, std::memory_order_release);
  outFunc_.store(func != nullptr ? func : DefaultOutFunc, std::memory_order_release);
}

int32_t CHostInterface::Output(const char* text) const {
  OutFunc func = outFunc_.load(std::memory_order_acquire);
  return func(outContext_.load(std::memory_order_acquire), text);
}

void CHostInterface::SetProgressReporter(void* context, ProgressReporter func) {
  progressContext_.store(context, std::memory_order_release);
  progressReporter_.store(func != nullptr ? func : DefaultProgressReporter,
                          std::memory_order_release);
}

void CHostInterface::ReportProgress(int32_t done, int32_t total) const {
  ProgressReporter func = progressReporter_.load(std::memory_order_acquire);
  func(progressContext_.load(std::memory_order_acquire), done, total);
}

void CHostInterface::SetResultsWriter(void* context, ResultsWriter writer, RunSummary* summary) {
  // Plain fields, not atomics: only the host's single result thread sets and reads them.
  resultsWriter_ = writer != nullptr ? writer : DefaultResultsWriter;
  resultsContext_ = context;
  runSummary_ = summary;
}

bool CHostInterface::HasHostWriter() const {
  return resultsWriter_ != nullptr && resultsWriter_ != DefaultResultsWriter;
}

const char** CHostInterface::PageNames(int32_t count) {
  if (count > pageNamesCapacity_) {
    // Growing allocates a fresh null-filled array and drops the old contents. For example, with
    // capacity 4, a count of 6 gives 6 null slots; a later count of 3 returns the same 6-slot
    // array as it is.
    const char** grown = new const char*[count]();
    delete[] pageNames_;
    pageNames_ = grown;
    pageNamesCapacity_ = count;
  }
  return pageNames_;
}

PageStats* CHostInterface::PageStatsArray(int32_t count) {
  if (count > pageStatsCapacity_) {
    PageStats* grown = new PageStats[count]();
    delete[] pageStats_;
    pageStats_ = grown;
    pageStatsCapacity_ = count;
  }
  return pageStats_;
}

ScriptResultList* CHostInterface::NewScriptResultList(int32_t n) {
  if (n < 0) n = 0;
  // n + 1 is computed in 64 bits so that n = INT32_MAX cannot overflow. For n = 3 the list is {3,
  // 0, 0, 0}; any pointer to the previous list is invalid once it is freed.
  ScriptResultList list = new int32_t[static_cast<int64_t>(n) + 1]();
  delete[] scriptResults_;
  scriptResults_ = list;
  scriptResults_[0] = n;
  return &scriptResults_;
}

void CHostInterface::FreeResultStorage() {
  delete[] pageNames_;
  pageNames_ = nullptr;
  pageNamesCapacity_ = 0;
  delete[] pageStats_;
  pageStats_ = nullptr;
  pageStatsCapacity_ = 0;
  delete[] scriptResults_;
  // The script list has no capacity field, because each NewScriptResultList replaces it outright.
  scriptResults_ = nullptr;
}
