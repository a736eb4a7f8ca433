// The ten calls a script makes on "dulp", as Invoke hands them on: each one
// works on the object's virtual user and its own page copies, on that
// user's thread.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "engine/CTestSet.h"
#include "engine/Messages.h"
#include "engine/OptionDescriptor.h"
#include "foundation/UrlText.h"
#include "platform/Atomic.h"
#include "platform/Clock.h"
#include "script/CDulpObject.h"
#include "script/ThinkTime.h"
#include "testlang/CPage.h"
#include "testlang/ParamNode.h"
#include "testlang/ParseHelpers.h"
#include "vuser/CSession.h"
#include "vuser/PageEnd.h"

namespace {

// A null text from Invoke stands for the empty text.
const char* Text(const char* text) { return text != nullptr ? text : ""; }

int32_t WallClockSeconds() { return static_cast<int32_t>(std::time(nullptr)); }

// The page copy of that exact name, or NULL.
CPage* FindPage(CSession& user, const char* pageName) {
  auto* node = user.pages.Find(Text(pageName));
  return node != nullptr ? &node->value : nullptr;
}

// Fills a new page's server, port and path from an address that has lost
// its "http://": empty takes the `uri` option's path from the default
// server, a leading '/' is a path on the default server, anything else is
// [userinfo@]host[:port][/path]. Only a ':' before the first '/' separates a port, so
// a path may hold colons of its own. Throws std::bad_alloc.
void SetPageAddress(CPage& page, const char* address, const CTestSet& set) {
  if (address[0] == '\0') {
    page.uri = CopyText(set.uri);
    return;
  }
  if (address[0] == '/') {
    page.uri = CopyText(address);
    return;
  }
  const char* slash = std::strchr(address, '/');
  const size_t hostEnd = slash != nullptr ? static_cast<size_t>(slash - address)
                                          : std::strlen(address);
  // User information, up to the last '@', is no part of the host.
  const UrlAuthority authority = SplitAuthority(std::string_view(address, hostEnd));
  page.server = CopyBytes(authority.host.data(), authority.host.size());
  if (authority.hasPort) page.port = LeadingInt(authority.port.data());
  page.uri = CopyText(slash != nullptr ? slash : set.uri);
}

// The option's value as GetOpt gives it; "%lf" is written in the C locale
// whatever numeric locale the host has set.
void FormatOption(const OptionDescriptor& option, char* text, size_t size) {
  switch (option.type) {
    case kOptionBit:
    case kOptionBoolean:
    case kOptionInteger:
      std::snprintf(text, size, "%d", *static_cast<const int32_t*>(option.target));
      return;
    case kOptionFloat: {
      const double value = *static_cast<const double*>(option.target);
      auto written = std::to_chars(text, text + size - 1, value, std::chars_format::fixed, 6);
      *(written.ec == std::errc() ? written.ptr : text) = '\0';
      return;
    }
    case kOptionMethod:
      std::snprintf(text, size, "%s",
                    *static_cast<const int32_t*>(option.target) != 0 ? "POST" : "GET");
      return;
    case kOptionString:
      std::snprintf(text, size, "%s", static_cast<const char*>(option.target));
      return;
    default:
      text[0] = '\0';
  }
}

// The think time of a script's request: the page's lower bound alone,
// slept whatever the result; with `softdelay` the request's own time is
// taken off.
class RequestThinkTime final : public PageThinkTime {
 public:
  RequestThinkTime(CTestSet& set, int32_t delay, uint32_t elapsed)
      : set_(set), delay_(delay), elapsed_(elapsed) {}
  void Sleep() override {
    if (delay_ <= 0) return;
    int64_t wait = delay_;
    if (set_.softdelay != 0) wait -= elapsed_;
    ScriptThinkTime(set_, wait);
  }

 private:
  CTestSet& set_;
  int32_t delay_;
  uint32_t elapsed_;
};

}  // namespace

// The answer of every call for a name that no page copy has. The name is
// told to the host once a run, whichever user asks first, and written once
// into each asking user's log, so that the script's 0 has a reason.
int CDulpObject::RefuseUndefinedPage(const char* pageName) {
  CSession& user = *virtualUser_;
  const char* name = Text(pageName);
  if (user.testSet->undefinedPagesNoticed.First(name)) {
    PrintMessage("script asked for page '%s', which the test does not define\n", name);
  }
  if (undefinedPagesLogged_.insert(name).second) {
    user.LogPrintf("script asked for page '%s', which the test does not define\n", name);
  }
  return 0;
}

int CDulpObject::Request(const char* pageName) {
  CSession& user = *virtualUser_;
  CTestSet& set = *user.testSet;
  CPage* page = FindPage(user, pageName);
  if (page == nullptr) return RefuseUndefinedPage(pageName);
  const uint32_t startTick = platform::GetTickCount();
  const int32_t start = WallClockSeconds();
  const RequestOutcome outcome = user.RequestPage(page);
  // A request that comes back after its run has ended (a user the run loop
  // left behind) records nothing: the host may be reading the results.
  if (set.ThreadRunEnded()) return 0;
  PageEnd end;
  end.slot = PageEnd::Slot::kScriptRequest;
  end.start = start;
  end.end = WallClockSeconds();
  // Only a page that succeeded is a page done; a failed one is in the ring
  // and in the failure counts, not in the progress.
  end.doneIfSucceeded = 1;
  RequestThinkTime think(set, page->delay, platform::GetTickCount() - startTick);
  if (!user.EndPage(*page, outcome, end, think)) return 0;
  return outcome.result >= 0 ? 1 : 0;
}

const char* CDulpObject::Response() const {
  const char* text = virtualUser_->lastPage;
  return text != nullptr ? text : "";
}

int CDulpObject::SetParam(const char* pageName, const char* paramName, const char* value) {
  CPage* page = FindPage(*virtualUser_, pageName);
  if (page == nullptr) return RefuseUndefinedPage(pageName);
  if (page->overrides == nullptr) page->overrides = new CStringHashTable();
  const char* name = Text(paramName);
  const auto* held = page->overrides->Find(name);
  const size_t heldBytes = held != nullptr ? CScriptCharges::OverrideBytes(name, held->value) : 0;
  if (value == nullptr) {
    page->overrides->Remove(name);
    charges_.Refund(heldBytes);
    return 1;
  }
  // A second value for the name replaces the first: only the change counts.
  charges_.Settle(heldBytes, CScriptCharges::OverrideBytes(name, value));
  char* copy = CopyText(value);
  char** slot = nullptr;
  try {
    slot = page->overrides->FindOrAdd(name);
  } catch (...) {
    std::free(copy);
    throw;
  }
  std::free(*slot);
  *slot = copy;
  return 1;
}

int CDulpObject::IsAborting() const {
  return platform::InterlockedLoad(&virtualUser_->testSet->abortFlag) != 0 ? 1 : 0;
}

int CDulpObject::GetOpt(const platform::OLECHAR* name, char* text) {
  char key[kOptionNameSize];
  const platform::OLECHAR empty[] = {0};
  if (platform::WideCharToMultiByte(platform::CP_ACP, 0, name != nullptr ? name : empty, -1, key,
                                    sizeof key, nullptr, nullptr) == 0) {
    return 0;  // longer than the buffer: no value
  }
  if (EqualsNoCase(key, "clid")) {
    std::snprintf(text, kOptionTextSize, "%d", virtualUser_->index);
    return 1;
  }
  auto* node = virtualUser_->testSet->options.Find(key);
  if (node == nullptr || node->value == nullptr) return 0;
  FormatOption(*node->value, text, kOptionTextSize);
  return 1;
}

void CDulpObject::Logit(const char* text) {
  virtualUser_->LogPrintf("--- notice from script ---\n%s\n--- end of notice ---\n", Text(text));
}

int CDulpObject::AddRequest(const char* pageName, const char* uri) {
  CSession& user = *virtualUser_;
  const CTestSet& set = *user.testSet;
  const char* name = Text(pageName);
  if (user.pages.Find(name) != nullptr) return 0;
  const char* address = Text(uri);
  if (StartsWithNoCase(address, "http://")) address += 7;
  if (std::strstr(address, "://") != nullptr) return 0;
  CPage* page = user.pages.FindOrAdd(name);
  try {
    page->port = set.port;
    page->method = set.method;
    page->name = CopyText(name);
    page->delay = set.delay;
    page->keepalive = set.keepalive;
    SetPageAddress(*page, address, set);
    charges_.Charge(CScriptCharges::PageCopyBytes(name, *page));
  } catch (...) {
    // A half-made page copy goes again: the map holds nothing it did not have.
    page->FreeStrings();
    user.pages.Remove(name);
    throw;
  }
  return 1;
}

int CDulpObject::SetRequestOpt(const char* pageName, const char* options) {
  CPage* page = FindPage(*virtualUser_, pageName);
  if (page == nullptr) return RefuseUndefinedPage(pageName);
  const size_t before = CScriptCharges::ListBytes(*page);
  const int answer = page->SetOptions(Text(options), 0);
  charges_.Settle(before, CScriptCharges::ListBytes(*page));
  return answer;
}

int CDulpObject::AddParam(const char* pageName, const char* paramName, const char* value) {
  CPage* page = FindPage(*virtualUser_, pageName);
  if (page == nullptr) return RefuseUndefinedPage(pageName);
  ParamNode* last = page->localParams.get();
  while (last != nullptr && last->nextParam != nullptr) last = last->nextParam.get();
  if (page->AddParam(Text(paramName), Text(value)) == 0) return 0;
  // The new parameter is the last one; one that does not fit goes again.
  std::unique_ptr<ParamNode>& added = last != nullptr ? last->nextParam : page->localParams;
  try {
    charges_.Charge(CScriptCharges::ParamBytes(*added));
  } catch (...) {
    added.reset();
    throw;
  }
  return 1;
}

int CDulpObject::ResetRequest(const char* pageName) {
  CPage* page = FindPage(*virtualUser_, pageName);
  if (page == nullptr) return RefuseUndefinedPage(pageName);
  const size_t before = CScriptCharges::ListBytes(*page);
  page->ClearLocalParams();
  charges_.Settle(before, CScriptCharges::ListBytes(*page));
  return 1;
}
