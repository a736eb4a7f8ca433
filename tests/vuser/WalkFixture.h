// Test sets built by hand for the sequence walk and the run loop, and the
// Python peer's scripted HTTP answers. Loopback only.
#ifndef DULP_TESTS_VUSER_WALKFIXTURE_H
#define DULP_TESTS_VUSER_WALKFIXTURE_H

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/CTestSet.h"
#include "net/NetPeer.h"
#include "testlang/CPage.h"
#include "testlang/SequenceItem.h"
#include "vuser/CSession.h"

namespace walktest {

// Peer scripts, one per accepted connection (the last one repeats). A reply
// with waitFor comes once the test has released that name
// (nettest::PythonPeer::Release).
inline std::string Reply(const std::string& status, const std::string& body = "ok",
                         int delayMs = 0, const std::string& waitFor = "",
                         const std::string& headers = "") {
  std::string script = "[{\"recvuntil\": \"\\r\\n\\r\\n\"}";
  if (delayMs > 0) script += ", {\"sleep\": " + std::to_string(delayMs) + "}";
  if (!waitFor.empty()) script += ", {\"waitfor\": " + nettest::Json(waitFor) + "}";
  const std::string response = "HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " +
                               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                               body;
  return script + ", {\"send\": " + nettest::Json(response) + "}, {\"close\": true}]";
}
inline std::string Ok(int delayMs = 0) { return Reply("200 OK", "ok", delayMs); }
inline std::string OkOnRelease(const std::string& name) { return Reply("200 OK", "ok", 0, name); }
inline std::string Moved(const std::string& location) {
  return Reply("302 Found", "", 0, "", "Location: " + location + "\r\n");
}
inline std::string ServerError() { return Reply("500 Internal Server Error", "no"); }
// Accepts and says nothing until the test stops the peer.
inline std::string Silent() { return "[{\"stall\": true}]"; }

inline std::string Connections(const std::vector<std::string>& scripts) {
  std::string json = "{\"connections\": [";
  for (size_t i = 0; i < scripts.size(); ++i) json += (i ? ", " : "") + scripts[i];
  return json + "]}";
}

// A test set filled the way the parser would fill it, prepared for a run and
// released again at the end.
class TestSetBuilder {
 public:
  TestSetBuilder() = default;
  ~TestSetBuilder() { set.FreeRunData(); }
  TestSetBuilder(const TestSetBuilder&) = delete;
  TestSetBuilder& operator=(const TestSetBuilder&) = delete;

  CPage& AddPage(const char* name, int port, const char* uri = "/") {
    CPage* page = set.pages.FindOrAdd(name);
    page->name = strdup(name);
    page->uri = strdup(uri);
    page->server = strdup("127.0.0.1");
    page->port = port;
    set.pageCount += 1;
    return *page;
  }
  void Init(const char* page, const char* args = nullptr) {
    Append(set.initSeq, set.initSeqCount, page, args);
  }
  void Test(const char* page, const char* args = nullptr) {
    Append(set.testSeq, set.testSeqCount, page, args);
  }
  void Final(const char* page, const char* args = nullptr) {
    Append(set.finalSeq, set.finalSeqCount, page, args);
  }

  // Prepares the run data and resets every user, as RunTest does.
  bool Prepare() {
    set.abortFlag = 0;
    set.pagesDone = 0;
    set.requestsIssued = 0;
    if (set.PrepareRun() != 1) return false;
    for (int32_t s = 0; s < set.runClients; ++s) set.sessions[s].Reset();
    return true;
  }

  // Runs user i on the calling thread, as its own thread would.
  void RunUser(int32_t i = 0) {
    CSession& user = set.sessions[i];
    user.index = i;
    user.testSet = &set;
    user.Run();
  }

  int32_t Timing(int32_t user, int32_t page, int32_t iteration) const {
    return set.sessions[user].results.timings[page][iteration];
  }

  CTestSet set;

 private:
  static void Append(SequenceItem*& head, int32_t& count, const char* text, const char* args) {
    auto* item = new SequenceItem;
    item->text = strdup(text);
    item->args = args != nullptr ? strdup(args) : nullptr;
    SequenceItem** tail = &head;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = item;
    count += 1;
  }
};

}  // namespace walktest

#endif  // DULP_TESTS_VUSER_WALKFIXTURE_H
