// The ten script calls on a prepared virtual user, against the Python
// peer's HTTP mode: requests and their ring entries, think times, parameter
// overrides and run-time parameters as they reach the server, pages made at
// run time, options, notices and the abort flag.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <thread>

#include "ScriptTestSupport.h"
#include "engine/MessageCapture.h"
#include "include/dulpcore.h"
#include "platform/Atomic.h"
#include "platform/Clock.h"
#include "platform/ascript/ScriptMemoryBudget.h"
#include "vuser/CResultRing.h"
#include "script/CDulpObject.h"
#include "script/DulpScripting.h"
#include "testlang/ParamNode.h"
#include "vuser/RequestFixture.h"
#include "vuser/WalkFixture.h"
#include "tests/TimeBounds.h"

namespace {

using requesttest::HttpPeer;
using requesttest::Ok;
using requesttest::Reply;
using requesttest::Send;

// A script-mode run prepared for three users; the calls work for user 2.
class ScriptCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::strcpy(b.set.scriptfile, "calls.js");
    std::strcpy(b.set.server, "127.0.0.1");
    std::strcpy(b.set.uri, "/default");
    b.set.clients = 3;
    b.set.round = 0;
  }
  void TearDown() override {
    if (object != nullptr) object->Release();
    if (user != nullptr) {
      user->DropIdleConnection();
      user->CloseLog();
    }
  }
  void Serve(const std::vector<std::pair<std::string, std::vector<std::string>>>& routes) {
    ASSERT_TRUE(peer.Start(routes)) << peer.Log();
  }
  // Prepares the run and makes the object for user 2.
  void Prepare() {
    ASSERT_TRUE(b.Prepare());
    user = &b.set.sessions[2];
    user->index = 2;
    user->testSet = &b.set;
    object = new CDulpObject(user);
    object->AddRef();
  }
  CPage& Page(const char* name) { return user->pages.Find(name)->value; }
  // The request line of request k at the peer.
  std::string RequestLine(int k) {
    std::string text = peer.Request(k);
    return text.substr(0, text.find("\r\n"));
  }
  std::string Opt(const char* name) {
    std::u16string wide = scripttest::Wide(name);
    char text[CDulpObject::kOptionTextSize];
    return object->GetOpt(wide.c_str(), text) == 1 ? std::string(text) : "<none>";
  }

  walktest::TestSetBuilder b;
  HttpPeer peer;
  CSession* user = nullptr;
  CDulpObject* object = nullptr;
};

TEST_F(ScriptCallsTest, RequestRecordsEveryRequestItMakes) {
  Serve({{"/a", {Reply({Send(Ok("alpha"))})}},
         {"/auth", {Reply({Send("HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n")})}}});
  b.AddPage("a", peer.port(), "/a");
  b.AddPage("auth", peer.port(), "/auth");
  b.AddPage("refused", nettest::FreePort(), "/x");
  Prepare();
  EXPECT_STREQ(object->Response(), "");  // before the first response

  // A page of the test works without AddRequest.
  EXPECT_EQ(object->Request("a"), 1);
  EXPECT_STREQ(object->Response(), "alpha");
  CResultRing& ring = *user->results.resultRing;
  ASSERT_EQ(ring.count, 1);
  EXPECT_EQ(ring.tail->pageName, Page("a").name);  // the copy's own text
  EXPECT_GE(ring.tail->result, 0);
  EXPECT_LE(ring.tail->start, ring.tail->end);
  EXPECT_EQ(b.set.pagesDone, 1);

  // No such page: nothing is requested, recorded or counted, and the name
  // is told to the host.
  {
    MessageCapture messages;
    EXPECT_EQ(object->Request("A"), 0);
    EXPECT_EQ(object->Request(nullptr), 0);
    EXPECT_EQ(messages.Take(),
              (std::vector<std::string>{
                  "script asked for page 'A', which the test does not define",
                  "script asked for page '', which the test does not define"}));
  }
  EXPECT_EQ(ring.count, 1);
  EXPECT_EQ(b.set.pagesDone, 1);

  // A failure is recorded with its PageResult but is no page done, and the
  // first of its class is named to the host.
  {
    MessageCapture messages;
    EXPECT_EQ(object->Request("refused"), 0);
    EXPECT_EQ(messages.TakeOne().rfind("page 'refused': cannot connect to 127.0.0.1:", 0), 0u);
  }
  ASSERT_EQ(ring.count, 2);
  EXPECT_EQ(ring.tail->result, PAGE_RESULT_NETWORK_ERROR);
  EXPECT_EQ(b.set.pagesDone, 1);

  // A final 401 counts as a success in script mode.
  EXPECT_EQ(object->Request("auth"), 1);
  ASSERT_EQ(ring.count, 3);
  EXPECT_GE(ring.tail->result, 0);
  EXPECT_EQ(b.set.pagesDone, 2);

  // Three entries: the tail is the last, its next the first.
  EXPECT_STREQ(ring.tail->pageName, "auth");
  EXPECT_STREQ(ring.tail->next->pageName, "a");
  EXPECT_STREQ(ring.tail->prev->pageName, "refused");
  EXPECT_EQ(peer.Request(2, 300), "");  // two requests reached the peer
}

// What one page leaves behind when it ends: in the run's counters, in its
// result slot (the walk's timings, the script's ring entry) and in the
// messages to the host.
struct PageTrace {
  int32_t result = 0;
  int32_t requestsIssued = 0;
  int32_t pagesDone = 0;
  std::vector<int32_t> statusCounts;
  std::vector<std::string> messages;
};

void TakeCounts(const CTestSet& set, PageTrace& trace) {
  trace.requestsIssued = set.requestsIssued;
  trace.pagesDone = set.pagesDone;
  trace.statusCounts.assign(set.statusCounts, set.statusCounts + CTestSet::kStatusCodes);
}

// The page as the sequence walk ends it: one test iteration of one line.
PageTrace WalkPage(int port, const char* uri) {
  walktest::TestSetBuilder b;
  b.AddPage("p", port, uri);
  b.Test("p");
  b.set.requests = 1;
  b.set.clients = 1;
  EXPECT_TRUE(b.Prepare());
  PageTrace trace;
  MessageCapture messages;
  b.RunUser();
  trace.messages = messages.Take();
  trace.result = b.Timing(0, 0, 0);
  TakeCounts(b.set, trace);
  return trace;
}

// The page as the script's Request ends it.
PageTrace ScriptPage(int port, const char* uri) {
  walktest::TestSetBuilder b;
  std::strcpy(b.set.scriptfile, "calls.js");
  b.AddPage("p", port, uri);
  b.set.clients = 1;
  EXPECT_TRUE(b.Prepare());
  CSession& user = b.set.sessions[0];
  user.testSet = &b.set;
  auto* object = new CDulpObject(&user);
  object->AddRef();
  PageTrace trace;
  {
    MessageCapture messages;
    object->Request("p");
    trace.messages = messages.Take();
  }
  object->Release();
  user.DropIdleConnection();
  const CResultRing& ring = *user.results.resultRing;
  trace.result = ring.count == 1 ? ring.tail->result : -255;
  TakeCounts(b.set, trace);
  return trace;
}

// The walk and the script end a page in one way: for the same answer the
// same result class, request and status counts, and first-failure notice.
// Only the progress differs, as each mode defines it: the walk counts a
// failed page as done, the script does not.
TEST(PageEndTest, WalkAndScriptCountAPageAlike) {
  HttpPeer peer;
  ASSERT_TRUE(peer.Start(
      {{"/ok", {Reply({Send(Ok("fine"))})}},
       {"/missing", {Reply({Send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")})}},
       {"/loop", {Reply({Send("HTTP/1.1 302 Found\r\nLocation: /loop\r\nContent-Length: 0\r\n\r\n")})}},
       {"/bad", {Reply({Send("HTTP/1.1 302 Found\r\nLocation: /x\rY\r\nContent-Length: 0\r\n\r\n")})}}}));
  const int closed = nettest::FreePort();
  const struct {
    const char* uri;
    int port;
    int32_t result;       // the class: 0 for a time
    const char* notice;   // the first-failure line, or NULL
  } cases[] = {
      {"/ok", peer.port(), 0, nullptr},
      {"/missing", peer.port(), PAGE_RESULT_HTTP_ERROR, "page 'p': HTTP status 404"},
      {"/loop", peer.port(), PAGE_RESULT_HTTP_ERROR, "page 'p': more than 11 redirects"},
      {"/bad", peer.port(), PAGE_RESULT_HTTP_ERROR, "page 'p': invalid Location"},
      {"/refused", closed, PAGE_RESULT_NETWORK_ERROR, "page 'p': cannot connect to 127.0.0.1:"},
  };
  for (const auto& c : cases) {
    const PageTrace walk = WalkPage(c.port, c.uri);
    const PageTrace script = ScriptPage(c.port, c.uri);
    for (const PageTrace* t : {&walk, &script}) {
      const char* way = t == &walk ? "walk" : "script";
      if (c.result == 0) {
        EXPECT_GE(t->result, 0) << c.uri << " " << way;
        EXPECT_TRUE(t->messages.empty()) << c.uri << " " << way;
      } else {
        EXPECT_EQ(t->result, c.result) << c.uri << " " << way;
        ASSERT_EQ(t->messages.size(), 1u) << c.uri << " " << way;
        EXPECT_EQ(t->messages[0].rfind(c.notice, 0), 0u) << t->messages[0];
      }
      EXPECT_EQ(t->requestsIssued, c.port == closed ? 0 : 1) << c.uri << " " << way;
    }
    EXPECT_EQ(walk.statusCounts, script.statusCounts) << c.uri;
    EXPECT_EQ(walk.messages, script.messages) << c.uri;
    EXPECT_EQ(walk.pagesDone, 1) << c.uri;
    EXPECT_EQ(script.pagesDone, c.result == 0 ? 1 : 0) << c.uri;
  }
}

TEST_F(ScriptCallsTest, ThinkTimes) {
  Serve({{"/slow", {Reply({requesttest::Sleep(2000), Send(Ok("late"))})}}});
  b.AddPage("failing", nettest::FreePort(), "/x").delay = 300;
  b.AddPage("slow", peer.port(), "/slow").delay = 1800;
  b.AddPage("long", nettest::FreePort(), "/x").delay = 3 * timebounds::kSlackMs;
  Prepare();
  using Clock = std::chrono::steady_clock;
  auto ms = [](Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
  };
  // Slept whatever the result.
  auto start = Clock::now();
  EXPECT_EQ(object->Request("failing"), 0);
  EXPECT_GE(ms(start), 300);
  // With softdelay the request's own time counts against the think time:
  // none is left after a 2 s answer. A request that slept the think time
  // as well could not end before 3.8 s (every sleep lasts at least its time).
  b.set.softdelay = 1;
  start = Clock::now();
  EXPECT_EQ(object->Request("slow"), 1);
  EXPECT_GE(ms(start), 2000);
  EXPECT_LT(ms(start), 3800);
  // The run's abort cuts a think time short, long before its end.
  const pid_t caller = timebounds::CurrentThreadId();
  std::atomic<bool> entered{false};
  std::thread aborter([&] {
    EXPECT_TRUE(timebounds::WaitUntilBlocked(caller, entered));
    b.set.RaiseAbort();
  });
  start = Clock::now();
  entered = true;
  EXPECT_EQ(object->Request("long"), 0);
  aborter.join();
  EXPECT_LE(ms(start), timebounds::kSlackMs);
  EXPECT_EQ(object->IsAborting(), 1);
  EXPECT_EQ(user->results.resultRing->count, 3);
}

TEST_F(ScriptCallsTest, OverridesAndRunTimeParametersReachTheServer) {
  Serve({{"*", {Reply({Send(Ok("ok"))})}}});
  CPage& q = b.AddPage("q", peer.port(), "/q");
  q.keepalive = 1;
  q.params->head = MakeLiteralParam("x", "1");
  Prepare();
  struct Step {
    void (*call)(CDulpObject&);
    const char* line;
  };
  const Step steps[] = {
      {[](CDulpObject& o) { EXPECT_EQ(o.SetParam("q", "x", "2"), 1); }, "GET /q?x=2 HTTP/1.1"},
      {[](CDulpObject& o) { EXPECT_EQ(o.SetParam("q", "x", "3"), 1); }, "GET /q?x=3 HTTP/1.1"},
      {[](CDulpObject& o) { EXPECT_EQ(o.SetParam("q", "x", nullptr), 1); }, "GET /q?x=1 HTTP/1.1"},
      {[](CDulpObject& o) { EXPECT_EQ(o.AddParam("q", "y", "7"), 1); }, "GET /q?x=1&y=7 HTTP/1.1"},
      {[](CDulpObject& o) {
         EXPECT_EQ(o.AddParam("q", "y", "8"), 0);  // an existing name is refused
         EXPECT_EQ(o.SetParam("q", "x", "9"), 1);
       },
       "GET /q?x=9&y=7 HTTP/1.1"},
      {[](CDulpObject& o) { EXPECT_EQ(o.ResetRequest("q"), 1); }, "GET /q?x=1 HTTP/1.1"},
      {[](CDulpObject& o) { EXPECT_EQ(o.SetRequestOpt("q", "$uri=/r,z=5"), 1); },
       "GET /r?x=1&z=5 HTTP/1.1"},
  };
  int k = 0;
  for (const Step& step : steps) {
    step.call(*object);
    ASSERT_EQ(object->Request("q"), 1) << step.line;
    EXPECT_EQ(RequestLine(k++), step.line);
  }
  // An override whose name is no parameter of the page changes nothing.
  EXPECT_EQ(object->SetParam("q", "nosuch", "1"), 1);
  // No such page: 0 from every call that names one.
  EXPECT_EQ(object->SetParam("nope", "x", "1"), 0);
  EXPECT_EQ(object->AddParam("nope", "x", "1"), 0);
  EXPECT_EQ(object->SetRequestOpt("nope", "$delay=5"), 0);
  EXPECT_EQ(object->ResetRequest("nope"), 0);
  EXPECT_EQ(object->SetRequestOpt("q", "$nosuchsetting=1"), 0);
}

TEST_F(ScriptCallsTest, AddRequestMakesPagesFromTheCurrentOptions) {
  Serve({{"*", {Reply({Send(Ok("made"))})}}});
  Prepare();
  b.set.port = 8123;
  b.set.method = 1;
  b.set.delay = 0;
  b.set.keepalive = 1;
  struct Case {
    const char* name;
    std::string uri;
    int answer;
    const char* server;  // nullptr: none of its own
    int32_t port;
    const char* path;
  };
  const std::string peerAddress = "HTTP://127.0.0.1:" + std::to_string(peer.port()) + "/got";
  const Case cases[] = {
      {"peer", peerAddress, 1, "127.0.0.1", peer.port(), "/got"},
      {"secure", "https://127.0.0.1/x", 0, nullptr, 0, nullptr},
      {"ftp", "ftp://127.0.0.1/x", 0, nullptr, 0, nullptr},
      {"inquery", "/x?back=http://elsewhere/", 0, nullptr, 0, nullptr},
      {"empty", "", 1, nullptr, 8123, "/default"},
      {"path", "/only", 1, nullptr, 8123, "/only"},
      {"host", "example.test", 1, "example.test", 8123, "/default"},
      {"hostport", "http://example.test:81", 1, "example.test", 81, "/default"},
      {"colonpath", "example.test/a:b", 1, "example.test", 8123, "/a:b"},
      {"portcolonpath", "example.test:82/a:b", 1, "example.test", 82, "/a:b"},
      {"leadingblank", "example.test: 83x/p", 1, "example.test", 83, "/p"},
      {"noport", "example.test:/p", 1, "example.test", 0, "/p"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(object->AddRequest(c.name, c.uri.c_str()), c.answer) << c.uri;
    auto* node = user->pages.Find(c.name);
    ASSERT_EQ(node != nullptr, c.answer == 1) << c.uri;
    if (node == nullptr) continue;
    const CPage& page = node->value;
    if (c.server == nullptr) {
      EXPECT_EQ(page.server, nullptr) << c.uri;
    } else {
      EXPECT_STREQ(page.server, c.server) << c.uri;
    }
    EXPECT_EQ(page.port, c.port) << c.uri;
    EXPECT_STREQ(page.uri, c.path) << c.uri;
    EXPECT_STREQ(page.name, c.name);
    EXPECT_EQ(page.method, 1);
    EXPECT_EQ(page.keepalive, 1);
    EXPECT_EQ(page.secure, 0);
  }
  // The same name again changes nothing.
  EXPECT_EQ(object->AddRequest("path", "/other"), 0);
  EXPECT_STREQ(Page("path").uri, "/only");
  // The page made from the peer's address is requested there, with the
  // method of the moment.
  EXPECT_EQ(object->Request("peer"), 1);
  EXPECT_EQ(RequestLine(0), "POST /got HTTP/1.1");
}

TEST_F(ScriptCallsTest, GetOptReadsTheSettings) {
  Prepare();
  ASSERT_EQ(b.set.SetOption("reportinfo", "yes"), 1);
  ASSERT_EQ(b.set.SetOption("method", "POST"), 1);
  ASSERT_EQ(b.set.SetOption("round", "12.5"), 1);
  const std::string longName(64, 'a');
  const struct {
    const char* name;
    const char* text;
  } cases[] = {
      {"clid", "2"},       {"CLID", "2"},        {"clients", "3"},     {"Clients", "<none>"},
      {"reportinfo", "1"}, {"method", "POST"},   {"round", "12.500000"}, {"server", "127.0.0.1"},
      {"rate", "<none>"},  {"", "<none>"},       {longName.c_str(), "<none>"},
      {"httpver", "1"},
  };
  for (const auto& c : cases) EXPECT_EQ(Opt(c.name), c.text) << c.name;
  b.set.method = 0;
  EXPECT_EQ(Opt("method"), "GET");
}

// A host that set a locale with a decimal comma still gets a dot. The
// locale is compiled for the test (localedef, package locales).
TEST_F(ScriptCallsTest, GetOptWritesNumbersInTheCLocale) {
  nettest::TempDir dir;
  const std::string command = "localedef -i de_DE -f UTF-8 '" + dir.File("de_DE.UTF-8") +
                              "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "localedef cannot make de_DE";
  const char* previous = std::getenv("LOCPATH");
  const std::string saved = previous != nullptr ? previous : "";
  setenv("LOCPATH", dir.path().c_str(), 1);
  const bool set = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  Prepare();
  b.set.round = 0.25;
  char formatted[32];
  std::snprintf(formatted, sizeof formatted, "%lf", 0.25);
  const std::string got = Opt("round");
  std::setlocale(LC_NUMERIC, "C");
  if (previous != nullptr) {
    setenv("LOCPATH", saved.c_str(), 1);
  } else {
    unsetenv("LOCPATH");
  }
  ASSERT_TRUE(set);
  EXPECT_STREQ(formatted, "0,250000");  // the locale is in force
  EXPECT_EQ(got, "0.250000");
}

// Every call that names a page finds no copy of a name the test does not
// define: each name is told to the host once a run, whichever user asks,
// and once in the log of each user that asks.
TEST_F(ScriptCallsTest, AnUndefinedPageIsNamedOnceToTheHostAndInEachLog) {
  b.AddPage("home", nettest::FreePort(), "/");
  Prepare();
  nettest::TempDir dir;
  const std::string path = dir.File("user.log");
  user->logFile = platform::OpenFile(path.c_str(), platform::kFileWrite);
  ASSERT_NE(user->logFile, platform::kInvalidFile);
  CSession& other = b.set.sessions[1];
  other.index = 1;
  other.testSet = &b.set;
  const std::string otherPath = dir.File("other.log");
  other.logFile = platform::OpenFile(otherPath.c_str(), platform::kFileWrite);
  ASSERT_NE(other.logFile, platform::kInvalidFile);
  CDulpObject* second = new CDulpObject(&other);
  second->AddRef();
  MessageCapture messages;
  EXPECT_EQ(object->Request("itme"), 0);
  EXPECT_EQ(object->Request("itme"), 0);
  EXPECT_EQ(object->SetParam("itme", "q", "1"), 0);
  EXPECT_EQ(object->SetRequestOpt("Home", "$delay=1"), 0);
  EXPECT_EQ(object->AddParam("itme", "q", "1"), 0);
  EXPECT_EQ(object->ResetRequest("itme"), 0);
  EXPECT_EQ(second->Request("itme"), 0);
  EXPECT_EQ(messages.Take(),
            (std::vector<std::string>{
                "script asked for page 'itme', which the test does not define",
                "script asked for page 'Home', which the test does not define"}));
  // The answer and the ring are those of a name no page copy has.
  EXPECT_EQ(user->results.resultRing->count, 0);
  EXPECT_EQ(b.set.pagesDone, 0);
  second->Release();
  other.CloseLog();
  user->CloseLog();
  EXPECT_EQ(nettest::ReadFile(path),
            "script asked for page 'itme', which the test does not define\n"
            "script asked for page 'Home', which the test does not define\n");
  EXPECT_EQ(nettest::ReadFile(otherPath),
            "script asked for page 'itme', which the test does not define\n");
  // The next run names them again.
  object->Release();
  object = nullptr;
  user = nullptr;
  ASSERT_TRUE(b.Prepare());
  EXPECT_TRUE(b.set.undefinedPagesNoticed.First("itme"));
}

// What the calls add to the user's page copies, parameters, overrides and
// image lists counts against the script's memory budget, the one installed
// for the thread when the object was made: calls that add ever new names
// stop at it with std::bad_alloc (E_OUTOFMEMORY from Invoke), and a refused
// page copy or parameter is not kept; calls that replace, remove or reset
// what they set leave the budget as it was, however often they are made.
TEST_F(ScriptCallsTest, WhatTheCallsAddCountsAgainstTheScriptsBudget) {
  Prepare();
  constexpr size_t kLimit = 64 * 1024;
  constexpr int kCalls = 100000;  // far more than the limit holds
  // The call under test, on its own page copy, with the loop's count i; and
  // for a growing call that undoes what did not fit, whether the page has
  // the refused call's name.
  using Step = std::function<void(CDulpObject&, const char* page, const std::string& i)>;
  using Kept = std::function<bool(CSession&, const char* page, const std::string& i)>;
  struct Case {
    const char* what;
    Step step;
    bool grows;
    Kept has = nullptr;  // nullptr: not undone (SetRequestOpt)
  };
  const Case cases[] = {
      {"AddRequest, new names",
       [](CDulpObject& o, const char*, const std::string& i) {
         EXPECT_EQ(o.AddRequest(("new" + i).c_str(), "/x"), 1);
       },
       true,
       [](CSession& u, const char*, const std::string& i) {
         return u.pages.Find(("new" + i).c_str()) != nullptr;
       }},
      {"SetParam, new names",
       [](CDulpObject& o, const char* page, const std::string& i) {
         EXPECT_EQ(o.SetParam(page, ("k" + i).c_str(), "v"), 1);
       },
       true,
       [](CSession& u, const char* page, const std::string& i) {
         return u.pages.Find(page)->value.overrides->Find(("k" + i).c_str()) != nullptr;
       }},
      {"AddParam, new names",
       [](CDulpObject& o, const char* page, const std::string& i) {
         EXPECT_EQ(o.AddParam(page, ("a" + i).c_str(), "$nrand(1,9)"), 1);
       },
       true,
       [](CSession& u, const char* page, const std::string& i) {
         return u.pages.Find(page)->value.HasParam(("a" + i).c_str()) == 1;
       }},
      {"SetRequestOpt, new names",
       [](CDulpObject& o, const char* page, const std::string& i) {
         EXPECT_EQ(o.SetRequestOpt(page, ("s" + i + "=1").c_str()), 1);
       },
       true},
      {"SetRequestOpt, images",
       [](CDulpObject& o, const char* page, const std::string&) {
         EXPECT_EQ(o.SetRequestOpt(page, "$images=/a.gif;/b.gif"), 1);
       },
       true},
      {"AddRequest, one name",
       [](CDulpObject& o, const char*, const std::string& i) {
         EXPECT_EQ(o.AddRequest("one", ("/" + i).c_str()), i == "0" ? 1 : 0);
       },
       false},
      {"SetParam, one name",
       [](CDulpObject& o, const char* page, const std::string& i) {
         EXPECT_EQ(o.SetParam(page, "x", ("v" + i).c_str()), 1);
       },
       false},
      {"SetParam, then its removal",
       [](CDulpObject& o, const char* page, const std::string& i) {
         EXPECT_EQ(o.SetParam(page, ("k" + i).c_str(), "v"), 1);
         EXPECT_EQ(o.SetParam(page, ("k" + i).c_str(), nullptr), 1);
       },
       false},
      {"AddParam and SetParam, then ResetRequest",
       [](CDulpObject& o, const char* page, const std::string& i) {
         EXPECT_EQ(o.AddParam(page, ("a" + i).c_str(), "$nrand(1,9)"), 1);
         EXPECT_EQ(o.SetParam(page, ("k" + i).c_str(), "v"), 1);
         EXPECT_EQ(o.ResetRequest(page), 1);
       },
       false},
      {"SetRequestOpt, one name",
       [](CDulpObject& o, const char* page, const std::string& i) {
         EXPECT_EQ(o.SetRequestOpt(page, ("z=" + i).c_str()), 1);
       },
       false},
      {"SetRequestOpt, settings",
       [](CDulpObject& o, const char* page, const std::string& i) {
         EXPECT_EQ(o.SetRequestOpt(page, ("$uri=/r" + i + ",$server=h" + i).c_str()), 1);
       },
       false},
  };
  int k = 0;
  for (const Case& c : cases) {
    const std::string page = "page" + std::to_string(k++);
    ASSERT_EQ(object->AddRequest(page.c_str(), "/p"), 1);  // charged to the fixture's object
    platform::ScriptMemoryBudget budget(kLimit);
    platform::ThreadScriptMemoryBudgetScope installed(&budget);
    const platform::ComPtr<CDulpObject> o(new CDulpObject(user));
    // A name set once may be an override from the second call on.
    size_t afterSecond = 0;
    int made = 0;
    std::string i;
    try {
      for (; made < kCalls; ++made) {
        i = std::to_string(made);
        c.step(*o.Get(), page.c_str(), i);
        if (made == 1) afterSecond = budget.Used();
      }
    } catch (const std::bad_alloc&) {
    }
    EXPECT_LE(budget.Used(), kLimit) << c.what;
    if (!c.grows) {
      EXPECT_EQ(made, kCalls) << c.what;
      EXPECT_LE(budget.Used(), afterSecond + 64) << c.what;
      continue;
    }
    EXPECT_LT(made, kCalls) << c.what;
    EXPECT_GT(made, 40) << c.what;  // not refused before the budget is spent
    if (c.has != nullptr) {
      EXPECT_FALSE(c.has(*user, page.c_str(), i)) << c.what;
    }
    // Through Invoke, a spent budget answers E_OUTOFMEMORY. (The refused
    // call may have asked for more than is left: a list's storage doubles.)
    ASSERT_TRUE(budget.Take(budget.Limit() - budget.Used()));
    scripttest::Args args;
    args.Text("one more").Text("/x");
    EXPECT_EQ(o->Invoke(dulpscripting::DISPID_AddRequest, platform::IID_NULL, 0,
                        platform::DISPATCH_METHOD, args.Params(), nullptr, nullptr, nullptr),
              platform::E_OUTOFMEMORY)
        << c.what;
    EXPECT_EQ(user->pages.Find("one more"), nullptr) << c.what;
  }
}

TEST_F(ScriptCallsTest, LogitWritesANoticeIntoAnOpenLog) {
  Prepare();
  object->Logit("no log yet");  // nothing happens
  nettest::TempDir dir;
  const std::string path = dir.File("user.log");
  user->logFile = platform::OpenFile(path.c_str(), platform::kFileWrite);
  ASSERT_NE(user->logFile, platform::kInvalidFile);
  object->Logit("step %s%n done");
  object->Logit(nullptr);
  user->CloseLog();
  EXPECT_EQ(nettest::ReadFile(path),
            "--- notice from script ---\nstep %s%n done\n--- end of notice ---\n"
            "--- notice from script ---\n\n--- end of notice ---\n");
}

}  // namespace
