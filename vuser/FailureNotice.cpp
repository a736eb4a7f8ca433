#include "vuser/FailureNotice.h"

#include <new>

#include "engine/CTestSet.h"
#include "engine/Messages.h"
#include "foundation/PrintableText.h"
#include "include/dulpcore.h"
#include "patterns/CRegex.h"
#include "platform/Atomic.h"
#include "vuser/CSession.h"
#include "vuser/ErrorClass.h"
#include "vuser/ResponseClass.h"

namespace {

std::string StandInReason(int32_t result, int32_t status) {
  switch (result) {
    case PAGE_RESULT_HTTP_ERROR:
      return StatusReason(status);
    case PAGE_RESULT_NETWORK_ERROR: return "network error";
    case PAGE_RESULT_CONTENT_FAILED: return "the content check failed";
    default: return "time-out";
  }
}

const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

// Whether this is the first failure of result's class in the run among the
// slots of failureNoticed from `first` on (pages 0, images kErrorClasses).
bool FirstOfItsClass(CTestSet& set, int first, int32_t result) {
  const int slot = ErrorClassSlot(result);
  return slot >= 0 && platform::InterlockedExchange(&set.failureNoticed[first + slot], 1) == 0;
}

std::string Reason(int32_t result, int32_t status, const std::string& reason) {
  return reason.empty() ? StandInReason(result, status) : reason;
}

}  // namespace

void NoticeFirstFailure(CTestSet& set, const char* pageName, int32_t result, int32_t status,
                        const std::string& reason) {
  if (!FirstOfItsClass(set, 0, result)) return;
  PrintMessage("page '%s': %s\n", OrEmpty(pageName), Reason(result, status, reason).c_str());
}

void NoticeFirstImageFailure(CTestSet& set, const char* url, const char* pageName,
                             int32_t result, int32_t status, const std::string& reason) {
  if (!FirstOfItsClass(set, kErrorClasses, result)) return;
  PrintMessage("image '%s' of page '%s': %s\n", OrEmpty(url), OrEmpty(pageName),
               Reason(result, status, reason).c_str());
}

// Sends text to the host the first time that `noticed` meets key in a run,
// and writes it to the user's log every time.
void NoticeOnceAndLog(CSession& user, NoticedNames& noticed, const std::string& key,
                      const std::string& text) {
  if (noticed.First(key.c_str())) PrintMessage("%s\n", text.c_str());
  user.LogPrintf("%s\n", text.c_str());
}

std::string NoticeGaveUpMatch(CSession& user, const std::string& role, const CRegex& regex,
                              int64_t steps, const char* tail) {
  const std::string what = role + " " + PrintableText(regex.source);
  const std::string text =
      what + " gave up after " + std::to_string(steps) + " steps" + (tail != nullptr ? tail : "");
  NoticeOnceAndLog(user, user.testSet->gaveUpMatchesNoticed, what, text);
  return text;
}

void NoticeFoundNothing(CSession& user, const std::string& name, const std::string& how,
                        const char* left) {
  try {
    const std::string text = "the extraction of '" + PrintableText(name) + "' by " + how +
                             " found nothing; " + left;
    NoticeOnceAndLog(user, user.testSet->emptyExtractionsNoticed, text, text);
  } catch (const std::bad_alloc&) {
    // The extraction's outcome stands all the same; only its notice is lost.
  }
}
