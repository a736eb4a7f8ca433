// The option table and setter, driven through the exports as a host would.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "ClearedProxyEnvironment.h"
#include "MessageCapture.h"
#include "engine/CTestSet.h"
#include "include/dulpcore.h"
#include "testlang/CPage.h"

namespace {

// The value of an option as text, read through its descriptor.
std::string ReadOption(const CTestSet& set, const char* key) {
  // Looks the key up in the set's own option table. A key with no row gives "<no option>", which
  // no expected text equals, so a missing row fails the comparison instead of dereferencing null.
  auto* node = set.options.Find(key);
  if (node == nullptr) return "<no option>";
  const OptionDescriptor& d = *node->value;
  // The descriptor's target points at the set's field. String and float rows are read as such, and
  // every other type letter in the table (i, 1, b, m) is read as an int32_t, so yes/no and
  // GET/POST values come back as 0 or 1.
  switch (d.type) {
    case kOptionString:
      return static_cast<const char*>(d.target);
    case kOptionFloat: {
      char text[64];
      // %g drops trailing zeros, so the default 10.0 reads as "10" and 0.5 as "0.5", the texts the
      // tables expect.
      std::snprintf(text, sizeof(text), "%g", *static_cast<const double*>(d.target));
      return text;
    }
    default:
      return std::to_string(*static_cast<const int32_t*>(d.target));
  }
}

// Every test gets a fresh set and a capture that is the OutFunc for the whole test. TearDown frees
// the set before the members are destroyed, so anything sent while freeing still reaches the
// capture.
class OptionTest : public ::testing::Test {
 protected:
  void SetUp() override { set = CreateTestSet(0); }
  void TearDown() override { FreeTestSet(set); }

  MessageCapture messages;
  CTestSet* set = nullptr;
};

// One call of ParseGeneralParam and what it should give. readKey may differ from key: printdate is
// read back through reportinfo and script through scriptfile, and an unknown key reads clients to
// show that nothing moved.
struct SetCase {
  const char* key;
  std::string value;
  int32_t result;
  std::string message;  // what OutFunc receives; "" for no message at all
  const char* readKey;
  std::string stored;
};

// Server's field is 256 long: 255 characters fit with their terminator and 256 are refused. The
// rows expect a refused string to read back empty rather than keep its default.
const std::string k255(255, 'a');
const std::string k256(256, 'a');

// Traced from the rows: integers take their leading digits and ignore the rest (5x gives 5), but
// refuse empty, a leading blank, a sign or anything over 2147483647, keeping the default. Yes/no
// takes no, off, yes and on in any case, and digits with anything after them (10 gives 1, 0x gives
// 0). Keys match exactly, so Clients and unknown keys return 0 with no message. Floats allow
// leading blanks and trailing text but refuse empty, nan, inf and overflow.
const SetCase kSetCases[] = {
    {"clients", "5x", 1, "", "clients", "5"},
    {"clients", "-1", 0, "Integer number expected as a value of clients", "clients", "1"},
    {"clients", "", 0, "Integer number expected as a value of clients", "clients", "1"},
    {"clients", " 5", 0, "Integer number expected as a value of clients", "clients", "1"},
    {"clients", "2147483647", 1, "", "clients", "2147483647"},
    {"clients", "2147483648", 0, "Integer number expected as a value of clients", "clients", "1"},
    {"requests", "99999999999999999999", 0, "Integer number expected as a value of requests",
     "requests", "1"},
    {"httpver", "10", 1, "", "httpver", "1"},
    {"httpver", "0abc", 1, "", "httpver", "0"},
    {"httpver", "2", 0, "Only 0 or 1 expected as a value of httpver", "httpver", "1"},
    {"keepalive", "YES", 1, "", "keepalive", "1"},
    {"keepalive", "10", 1, "", "keepalive", "1"},
    {"keepalive", "On", 1, "", "keepalive", "1"},
    {"summarytimes", "Off", 1, "", "summarytimes", "0"},
    {"summarytimes", "NO", 1, "", "summarytimes", "0"},
    {"summarytimes", "0x", 1, "", "summarytimes", "0"},
    {"keepalive", "true", 0, "Only 0,no,off,1,yes,on expected as a value of keepalive",
     "keepalive", "0"},
    {"keepalive", "yess", 0, "Only 0,no,off,1,yes,on expected as a value of keepalive",
     "keepalive", "0"},
    {"method", "post", 1, "", "method", "1"},
    {"method", "PUT", 0, "Only GET or POST expected as a value of method", "method", "0"},
    {"method", "GETX", 0, "Only GET or POST expected as a value of method", "method", "0"},
    {"server", k255, 1, "", "server", k255},
    {"server", k256, 0, "Value of server cannot be longer than 256", "server", ""},
    {"httperrorsymbol", "ABCDEFGH", 1, "", "httperrorsymbol", "ABCDEFGH"},
    {"httperrorsymbol", "ABCDEFGHI", 0, "Value of httperrorsymbol cannot be longer than 9",
     "httperrorsymbol", ""},
    {"Clients", "5", 0, "", "clients", "1"},
    {"nosuchoption", "1", 0, "", "clients", "1"},
    {"round", "", 0, "Floating point number expected as a value of round", "round", "10"},
    {"round", "   ", 0, "Floating point number expected as a value of round", "round", "10"},
    {"round", " 2.5", 1, "", "round", "2.5"},
    {"round", "3abc", 1, "", "round", "3"},
    {"round", "nan", 0, "Floating point number expected as a value of round", "round", "10"},
    {"round", "inf", 0, "Floating point number expected as a value of round", "round", "10"},
    {"round", "-Infinity", 0, "Floating point number expected as a value of round", "round", "10"},
    {"round", "1e999", 0, "Floating point number expected as a value of round", "round", "10"},
    {"printdate", "0", 1, "", "reportinfo", "0"},
    // A wait of no time would fail every page: timeout is at least 1 s.
    {"timeout", "0", 0, "timeout must be at least 1 s", "timeout", "120"},
    {"timeout", "00", 0, "timeout must be at least 1 s", "timeout", "120"},
    {"timeout", "1", 1, "", "timeout", "1"},
    {"timeout", "-1", 0, "Integer number expected as a value of timeout", "timeout", "120"},
    {"script", "x.vbs", 1, "", "scriptfile", "x.vbs"},
};

// Each row runs on a set of its own, so a value stored by one row cannot show up in the next.
// Messages are taken after every call, so a row sees only its own.
TEST_F(OptionTest, SetterAcceptsAndRefusesAsTheTypeSays) {
  for (const SetCase& c : kSetCases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    CTestSet* fresh = CreateTestSet(0);
    EXPECT_EQ(ParseGeneralParam(fresh, c.key, c.value.c_str()), c.result);
    std::vector<std::string> got = messages.Take();
    if (c.message.empty()) {
      // The streamed text is built only when the check fails, which is when got holds at least one
      // message, so front() always has an element.
      EXPECT_TRUE(got.empty()) << got.front();
    } else {
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0], c.message);
    }
    // Refused values leave the default in place: clients reads 1, round 10 and timeout 120 after
    // their refusals.
    EXPECT_EQ(ReadOption(*fresh, c.readKey), c.stored);
    FreeTestSet(fresh);
  }
}

// Every row of the table: type letter, field size, default, and a value that
// it stores. Keys that share a field read back through the key they set.
struct OptionRow {
  const char* key;
  char type;
  // This is 0 for every non-string row. For a string it is the field size with room for the
  // terminator, so server's 256 takes 255 characters.
  int32_t maxLength;
  const char* byDefault;
  const char* value;
  const char* stored;
};

// The 56 keys, with the text ReadOption gives for the default and for value once stored. Yes/no
// and method values store 0 or 1, so POST stores "1".
const OptionRow kRows[] = {
    {"clients", 'i', 0, "1", "20", "20"},
    {"requests", 'i', 0, "1", "30", "30"},
    {"server", 's', 256, "localhost", "example.test", "example.test"},
    {"httpver", '1', 0, "1", "0", "0"},
    {"sslver", 'i', 0, "1", "0", "0"},
    {"port", 'i', 0, "80", "8080", "8080"},
    {"reportinfo", 'b', 0, "1", "no", "0"},
    {"printdate", 'b', 0, "1", "off", "0"},
    {"appendresult", 'b', 0, "0", "yes", "1"},
    {"summarytimes", 'b', 0, "1", "0", "0"},
    {"round", 'f', 0, "10", "0.5", "0.5"},
    {"log", 'i', 0, "0", "2", "2"},
    {"proxyemulation", 'b', 0, "0", "on", "1"},
    {"proxymask", 's', 32, "192.168.$C2.$C1", "10.$C1.0.1", "10.$C1.0.1"},
    {"timeout", 'i', 0, "120", "5", "5"},
    {"timestamp", 'b', 0, "0", "1", "1"},
    {"sumredirecttime", 'b', 0, "1", "0", "0"},
    {"httperrorsymbol", 's', 9, "HTTPERR", "H", "H"},
    {"socketerrorsymbol", 's', 9, "NETERR", "N", "N"},
    {"failerrorsymbol", 's', 9, "FAIL", "F", "F"},
    {"timeouterrorsymbol", 's', 9, "TIMEOUT", "T", "T"},
    {"showbadresults", 'b', 0, "1", "0", "0"},
    {"secure", 'b', 0, "0", "1", "1"},
    {"uri", 's', 512, "/", "/index.html", "/index.html"},
    {"method", 'm', 0, "0", "POST", "1"},
    {"keepalive", 'b', 0, "0", "1", "1"},
    {"delay", 'i', 0, "0", "250", "250"},
    {"softdelay", 'b', 0, "0", "1", "1"},
    {"outfile", 's', 256, "%n-%s-%cx%r.xls", "out.txt", "out.txt"},
    {"delaystart", 'i', 0, "1", "0", "0"},
    {"maxtime", 'i', 0, "0", "60", "60"},
    {"abortseq", 'b', 0, "1", "0", "0"},
    {"noredir", 'b', 0, "0", "1", "1"},
    {"scriptfile", 's', 256, "", "a.js", "a.js"},
    {"script", 's', 256, "", "b.pl", "b.pl"},
    {"proxy", 's', 256, "", "http://127.0.0.1:3128", "http://127.0.0.1:3128"},
    {"proxynocache", 'i', 0, "0", "1", "1"},
    {"projectname", 's', 64, "", "shop", "shop"},
    {"description", 's', 64, "", "nightly", "nightly"},
    {"endofscript", 's', 256, "[/script]", "END", "END"},
    {"nodetails", 'i', 0, "0", "1", "1"},
    {"maxrequests", 'i', 0, "0", "1000", "1000"},
    {"nowait", 'i', 0, "0", "1", "1"},
    {"exacttiminginterval", 'i', 0, "1000", "500", "500"},
    {"ignoreerrors", 'b', 0, "1", "0", "0"},
    {"timingmode", 'i', 0, "0", "16", "16"},
    {"authorization", 's', 256, "", "user:pass", "user:pass"},
    {"authorizationtype", 'i', 0, "0", "1", "1"},
    {"maxspeed", 'i', 0, "0", "64000", "64000"},
    {"logdir", 's', 270, "", "/tmp/logs", "/tmp/logs"},
    {"reportdir", 's', 270, "", "/tmp/reports", "/tmp/reports"},
    {"objectiveid", 'i', 0, "0", "42", "42"},
    {"customproxy", 'i', 0, "1", "2", "2"},
    {"bypassproxy", 'i', 0, "1", "0", "0"},
    {"proxyexceptions", 's', 512, "", "*.local;10.*", "*.local;10.*"},
    {"redirecttype", 'i', 0, "0", "1", "1"},
};

// The count is checked three ways: the array, the table's own count, and the distinct keys met by
// a full walk. A repeated or missing key makes one of them differ from 56.
TEST_F(OptionTest, TableHoldsTheFiftySixRowsWithTheirDefaults) {
  ASSERT_EQ(sizeof(kRows) / sizeof(kRows[0]), 56u);
  EXPECT_EQ(set->options.count, 56);
  std::set<std::string> walked;
  // StartWalk comes first and WalkNext is called until it returns null. The keys go into a
  // std::set, so the walk's order is not relied on.
  set->options.StartWalk();
  while (auto* node = set->options.WalkNext()) walked.insert(node->key);
  EXPECT_EQ(walked.size(), 56u);
  for (const OptionRow& row : kRows) {
    SCOPED_TRACE(row.key);
    auto* node = set->options.Find(row.key);
    ASSERT_NE(node, nullptr);
    // The descriptor found must carry the key it was found by, so keys that share a field still
    // each have a row of their own.
    EXPECT_STREQ(node->value->key, row.key);
    EXPECT_EQ(node->value->type, row.type);
    EXPECT_EQ(node->value->maxLength, row.maxLength);
    EXPECT_EQ(ReadOption(*set, row.key), row.byDefault);
    EXPECT_EQ(walked.count(row.key), 1u);
  }
}

// All rows are set on one set in order, and each read follows its own set at once, so a later row
// writing a shared field does not disturb the earlier check.
TEST_F(OptionTest, EveryKeySetsItsField) {
  for (const OptionRow& row : kRows) {
    SCOPED_TRACE(row.key);
    EXPECT_EQ(ParseGeneralParam(set, row.key, row.value), 1);
    EXPECT_EQ(ReadOption(*set, row.key), row.stored);
  }
  EXPECT_TRUE(messages.Take().empty());
  // The keys that share a field reach the named fields.
  EXPECT_EQ(set->reportinfo, 0);
  // printdate, set after reportinfo, left the shared field at 0, and script, set after scriptfile,
  // left b.pl: the last key written wins.
  EXPECT_STREQ(set->scriptfile, "b.pl");
  EXPECT_EQ(set->round, 0.5);
  EXPECT_STREQ(set->server, "example.test");
}

// CreateTestSet gives zero, null or empty to everything the option table does not reach:
// sequences, pages, variables, threads and the run counters.
TEST_F(OptionTest, FieldsOutsideTheTableStartEmpty) {
  EXPECT_EQ(set->pageCount, 0);
  EXPECT_EQ(set->testSeqCount, 0);
  EXPECT_EQ(set->initSeq, nullptr);
  EXPECT_EQ(set->testSeq, nullptr);
  EXPECT_EQ(set->finalSeq, nullptr);
  EXPECT_EQ(set->headerLines, nullptr);
  EXPECT_EQ(set->scriptText, nullptr);
  EXPECT_STREQ(set->testName, "");
  EXPECT_EQ(set->pages.count, 0);
  EXPECT_EQ(set->gvars.count, 0);
  EXPECT_EQ(set->sessions, nullptr);
  EXPECT_EQ(set->threads, nullptr);
  EXPECT_EQ(set->abortFlag, 0);
  EXPECT_EQ(set->runTicks, 0u);
  for (int32_t count : set->statusCounts) ASSERT_EQ(count, 0);
  for (int32_t count : set->errorCounts) ASSERT_EQ(count, 0);
}

// Adds a page with the given think time, as the parser would.
void AddPage(CTestSet* set, const char* name, int32_t delay) {
  // name and uri are heap copies, like those a parsed page holds, since the set is freed with
  // FreeTestSet in TearDown.
  CPage* page = set->pages.FindOrAdd(name);
  page->name = strdup(name);
  page->uri = strdup("/");
  page->delay = delay;
}

// rate is not a table key. It sets delay to 3600000 / rate ms, so 60 gives 60000 and 7200 gives
// 500, and it turns softdelay on.
TEST_F(OptionTest, RateSetsTheThinkTimeAndRewritesPagesWithTheOldOne) {
  ASSERT_EQ(ParseGeneralParam(set, "delay", "500"), 1);
  AddPage(set, "home", 500);
  AddPage(set, "search", 700);
  AddPage(set, "cart", 500);

  // The key matches in any case here, unlike table keys. Pages whose delay equals the set's old
  // 500 take the new one, while search keeps its own 700.
  EXPECT_EQ(ParseGeneralParam(set, "RATE", "60"), 1);
  EXPECT_TRUE(messages.Take().empty());
  EXPECT_EQ(set->delay, 60000);
  EXPECT_EQ(set->softdelay, 1);
  EXPECT_EQ(set->pages.Find("home")->value.delay, 60000);
  EXPECT_EQ(set->pages.Find("search")->value.delay, 700);
  EXPECT_EQ(set->pages.Find("cart")->value.delay, 60000);

  // The next rate rewrites what the last one gave.
  EXPECT_EQ(ParseGeneralParam(set, "rate", " 7200x"), 1);
  // Unlike clients, rate reads past a leading blank and stops at trailing text, so " 7200x" counts
  // as 7200. Since 3600000 / 7200 = 500, home, which held 60000 like the set, follows it to 500.
  EXPECT_EQ(set->delay, 500);
  EXPECT_EQ(set->pages.Find("home")->value.delay, 500);
  EXPECT_EQ(set->pages.Find("search")->value.delay, 700);
}

TEST_F(OptionTest, RateWithoutAPositiveNumberIsRefusedAndChangesNothing) {
  ASSERT_EQ(ParseGeneralParam(set, "delay", "500"), 1);
  AddPage(set, "home", 500);
  // Zero, negatives including -0, text, empty, a lone sign and a number over 2147483647 are all
  // refused. The message names the key as written, Rate.
  for (const char* value : {"0", "-5", "abc", "", "+", "2147483648", "-0"}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(ParseGeneralParam(set, "Rate", value), 0);
    EXPECT_EQ(messages.TakeOne(), "Integer number expected as a value of Rate");
    EXPECT_EQ(set->delay, 500);
    EXPECT_EQ(set->softdelay, 0);
    EXPECT_EQ(set->pages.Find("home")->value.delay, 500);
  }
  // The largest number it takes gives a think time of 0.
  EXPECT_EQ(ParseGeneralParam(set, "rate", "2147483647"), 1);
  // 3600000 / 2147483647 is 0 in integer division.
  EXPECT_EQ(set->delay, 0);
}

// While customproxy is 0, each accepted set of a table key reads the system settings again. The
// proxy variables stay cleared for the whole test, so every refresh finds no proxy.
TEST_F(OptionTest, SystemProxyRefreshFollowsEverySetWhileCustomProxyIsOff) {
  ClearedProxyEnvironment noSystemProxy;
  ASSERT_EQ(ParseGeneralParam(set, "proxy", "http://127.0.0.1:3128"), 1);
  ASSERT_EQ(ParseGeneralParam(set, "proxyexceptions", "*.local"), 1);
  EXPECT_STREQ(set->proxy, "http://127.0.0.1:3128");
  // customproxy 0 makes the settings follow the system's, which name none.
  ASSERT_EQ(ParseGeneralParam(set, "customproxy", "0"), 1);
  // With no proxy found, proxy is emptied while proxyexceptions keeps what was set and bypassproxy
  // keeps its default 1.
  EXPECT_STREQ(set->proxy, "");
  EXPECT_STREQ(set->proxyexceptions, "*.local");
  EXPECT_EQ(set->bypassproxy, 1);
  // "rate" does not refresh; a refused value does not either.
  std::strcpy(set->proxy, "http://kept:1");
  ASSERT_EQ(ParseGeneralParam(set, "rate", "60"), 1);
  EXPECT_STREQ(set->proxy, "http://kept:1");
  ASSERT_EQ(ParseGeneralParam(set, "clients", "x"), 0);
  EXPECT_STREQ(set->proxy, "http://kept:1");
  // Any accepted table key, even one unrelated to proxies, runs the refresh, so the marker written
  // into proxy above is emptied.
  ASSERT_EQ(ParseGeneralParam(set, "clients", "3"), 1);
  EXPECT_STREQ(set->proxy, "");
}

// SetProperty takes "key=value", with the key ending at the first '=', so the value may hold more.
// A text with no '=' is refused, keys match case exactly, and an empty string value is accepted.
TEST_F(OptionTest, SetPropertySplitsAtTheFirstEquals) {
  EXPECT_EQ(SetProperty(set, "delay=100"), 1);
  EXPECT_EQ(set->delay, 100);
  EXPECT_EQ(SetProperty(set, "delay"), 0);
  EXPECT_EQ(SetProperty(set, "uri=/a=b"), 1);
  EXPECT_STREQ(set->uri, "/a=b");
  EXPECT_EQ(SetProperty(set, "Delay=5"), 0);
  EXPECT_EQ(SetProperty(set, "server="), 1);
  EXPECT_STREQ(set->server, "");
  EXPECT_TRUE(messages.Take().empty());
  EXPECT_EQ(SetProperty(set, "clients=-3"), 0);
  EXPECT_EQ(messages.TakeOne(), "Integer number expected as a value of clients");
}

// ParseTest keeps at most 255 characters of the name, and a script holding only a [general] line
// is accepted without messages.
TEST_F(OptionTest, ParseTestCutsALongNameToTheField) {
  std::string name(300, 'n');
  EXPECT_EQ(ParseTest(set, name.c_str(), "[general]\n"), 1);
  EXPECT_TRUE(messages.Take().empty());
  EXPECT_EQ(std::string(set->testName), name.substr(0, 255));
  EXPECT_EQ(ParseTest(set, "short", ""), 1);
  EXPECT_STREQ(set->testName, "short");
  // A NULL name leaves the name alone.
  EXPECT_EQ(ParseTest(set, nullptr, ""), 1);
  EXPECT_STREQ(set->testName, "short");
  messages.Take();
}

}  // namespace
