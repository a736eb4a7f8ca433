// The shop fixture: a whole test with an include and a content file, read
// field by field, and the same text with every kind of line end.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "engine/CTestSet.h"
#include "foundation/DynBuf.h"
#include "testlang/CPage.h"
#include "testlang/ExportVarRule.h"

namespace {

// DULP_TESTS_DIR comes from the build; the fixtures and the upload file named in them are read
// from here.
const std::string kFixtures = std::string(DULP_TESTS_DIR) + "/testlang/fixtures";

// Read in binary mode so the fixture's line ends reach the parser as written, which LineEndsAgree
// relies on.
std::string ReadFixture(const std::string& name) {
  std::ifstream in(kFixtures + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Seeds the global variables host and fixtures before parsing. The expected dump's
// server=shop.example and the File path under kFixtures come from these two values.
std::unique_ptr<CTestSet> ParseShop(const std::string& text) {
  auto set = std::make_unique<CTestSet>();
  *set->gvars.FindOrAdd("host") = strdup("shop.example");
  *set->gvars.FindOrAdd("fixtures") = strdup(kFixtures.c_str());
  EXPECT_EQ(set->ParseText("", text.c_str()), 1);
  return set;
}

// Null pointers print as "NULL", so an unset field stays visible in the dump.
std::string Str(const char* p) { return p != nullptr ? p : "NULL"; }

// Every field of a page, in declared order, as one text.
std::string DumpPage(const CPage& p) {
  // Compiled regexes have no text form, so only their presence prints as "re". Content is copied
  // by DynBufLength, so it is not cut at a NUL, and an empty buffer prints as "[]". p.params is
  // dereferenced below, so the page must have a parameter list.
  std::string out = "uri=" + Str(p.uri) + " name=" + Str(p.name) + " server=" + Str(p.server) +
                    " port=" + std::to_string(p.port) + " fail=" +
                    (p.failRegex != nullptr ? "re" : "NULL") + " negate=" +
                    std::to_string(p.failNegate) + " method=" + std::to_string(p.method) +
                    " delay=" + std::to_string(p.delay) + "-" + std::to_string(p.delayMax) +
                    " keepalive=" + std::to_string(p.keepalive) +
                    " multipart=" + std::to_string(p.multipart) + " boundary=" + Str(p.boundary) +
                    " local=" + (p.localParams != nullptr ? "set" : "NULL") +
                    " overrides=" + (p.overrides != nullptr ? "set" : "NULL") + " content=" +
                    (p.content != nullptr ? "[" + std::string(p.content, DynBufLength(p.content)) + "]"
                                          : "NULL") +
                    " header=" + Str(p.headerText) + " custom=" + Str(p.customText) +
                    " secure=" + std::to_string(p.secure) + " images=";
  // Each image URL is followed by ";", so two images print as "a.gif;b.gif;".
  for (const char* url : p.images) out += std::string(url) + ";";
  out += " rules=";
  // With no exportVars map the rules part stays empty; each rule prints as
  // key:re-or-NULL,template;.
  if (p.exportVars != nullptr) {
    p.exportVars->StartWalk();
    while (auto* node = p.exportVars->WalkNext()) {
      out += std::string(node->key) + ":" + (node->value->regex != nullptr ? "re," : "NULL,") +
             Str(node->value->tmpl) + ";";
    }
  }
  for (const std::string& param : DescribeParams(p.params->head)) out += "\n  " + param;
  return out;
}

// Prints the counts and sequences, then five pages found by fixed name. A page that is absent
// prints "missing", so the comparison fails with a readable diff instead of a crash.
std::string DumpSet(const CTestSet& set) {
  std::string out = "clients=" + std::to_string(set.clients) +
                    " requests=" + std::to_string(set.requests) + " server=" + set.server +
                    " port=" + std::to_string(set.port) + " timeout=" + std::to_string(set.timeout) +
                    " pageCount=" + std::to_string(set.pageCount) +
                    " counters=" + std::to_string(set.seqCounterCount) + " counts=" +
                    std::to_string(set.initSeqCount) + "/" + std::to_string(set.testSeqCount) +
                    "/" + std::to_string(set.finalSeqCount) + "\n";
  // Appends one sequence as a title followed by each DescribeSequence line in angle brackets.
  auto list = [&](const char* title, const SequenceItem* head) {
    out += title;
    for (const std::string& line : DescribeSequence(head)) out += " <" + line + ">";
    out += "\n";
  };
  list("init", set.initSeq);
  list("test", set.testSeq);
  list("final", set.finalSeq);
  list("header", set.headerLines);
  out += "script=[" + (set.scriptText != nullptr ? std::string(set.scriptText) : "NULL") + "]\n";
  for (const char* name : {"home", "search", "checkout", "order", "logout"}) {
    auto* node = set.pages.Find(name);
    out += std::string(name) + ": " + (node != nullptr ? DumpPage(node->value) : "missing") + "\n";
  }
  return out;
}

// The one warning the shop fixture produces per parse.
const char kOrderUnnamed[] = "warning: page [order] is named by no sequence, so it is never requested";

TEST(ShopFixture, EveryFieldAsWritten) {
  MessageLog log;
  auto set = ParseShop(ReadFixture("shop.test"));
  // [order] is defined for its content, and no sequence requests it.
  EXPECT_EQ(log.Joined(), kOrderUnnamed);
  // The set holds six pages, while DumpSet prints only five of them by name.
  EXPECT_EQ(set->pages.count, 6);
  const std::string expected =
      "clients=3 requests=4 server=shop.example port=8080 timeout=30 pageCount=6 counters=4 "
      "counts=1/3/1\n"
      "init <login(user=ann,$uri=/login)>\n"
      "test <home> <search(q=shoes)> <checkout>\n"
      "final <logout>\n"
      "header <X-Common: yes> <Accept-Language: en>\n"
      "script=[Sub Main\n[Section]\nEnd Sub\n]\n"
      "home: uri=/ name=home server=shop.local port=81 fail=re negate=1 method=0 "
      "delay=500-1500 keepalive=0 multipart=0 boundary=NULL local=NULL overrides=NULL "
      "content=NULL header=X-Shop: 1\r\n custom=X-Custom: 2\r\n secure=2 images=a.gif;b.gif; "
      "rules=sid:re,$1;cart:re,c,$1;\n"
      "search: uri=/shop/ name=search server=NULL port=8080 fail=NULL negate=0 method=1 "
      "delay=100-0 keepalive=1 multipart=1 boundary=NULL local=NULL overrides=NULL "
      "content=NULL header=NULL custom=NULL secure=0 images= rules=\n"
      "  q=NRand[1,100,id]\n"
      "  a=ARand[3,8]\n"
      "  l=LRand[red|g, b]\n"
      "  s=Seq[order,1,10,w3,#0]\n"
      "  u=UrlParam[sid]\n"
      "  h=Hidden[h]\n"
      "  r=RegExp[re,$1]\n"
      "  f=File[" + kFixtures + "/upload.txt,text/plain]\n"
      "  x=rxname[re,$1]{x=var[user,guest]}\n"
      "  c=clid[user,@x]\n"
      "  li=list[1,a|b,#1]\n"
      "  e=lit[a%20b] & lit[tail]\n"
      "  lit=lit[x] & lit[$y]\n"
      "checkout: uri=/shop/ name=checkout server=NULL port=8080 fail=NULL negate=0 method=1 "
      "delay=100-0 keepalive=1 multipart=0 boundary=NULL local=NULL overrides=NULL content=[] "
      "header=NULL custom=NULL secure=0 images= rules=\n"
      "  pcontent=lit[item=]\n"
      "  pcontent=NRand[1,9,]\n"
      "  pcontent=lit[&qty=$$2 50%\n]\n"
      "  pcontent=Seq[b,7,0,w1,#2]\n"
      "  pcontent=lit[\n]\n"
      "order: uri=/shop/ name=order server=NULL port=8080 fail=NULL negate=0 method=0 "
      "delay=100-0 keepalive=1 multipart=0 boundary=NULL local=NULL overrides=NULL content=[] "
      "header=NULL custom=NULL secure=0 images= rules=\n"
      "  pcontent=lit[<order id=\"]\n"
      "  pcontent=Seq[o,1,0,w1,#3]\n"
      "  pcontent=lit[\">&amp; $$5 100%\n<user>]\n"
      "  pcontent=var[user,NULL]\n"
      "  pcontent=lit[</user>\n]\n"
      "logout: uri=/bye name=logout server=NULL port=8080 fail=NULL negate=0 method=0 "
      "delay=100-0 keepalive=1 multipart=0 boundary=NULL local=NULL overrides=NULL "
      "content=NULL header=NULL custom=NULL secure=0 images= rules=\n";
  // One whole-text comparison, so any change in any dumped field shows up as a single diff.
  EXPECT_EQ(DumpSet(*set), expected);
}

// The fixture with every line end turned into "\r\n" and then into "\r" must dump exactly as the
// "\n" text does.
TEST(ShopFixture, LineEndsAgree) {
  MessageLog log;
  const std::string text = ReadFixture("shop.test");
  const std::string lf = DumpSet(*ParseShop(text));
  EXPECT_EQ(DumpSet(*ParseShop(WithLineEnds(text, "\r\n"))), lf);
  EXPECT_EQ(DumpSet(*ParseShop(WithLineEnds(text, "\r"))), lf);
  // The log lives for all three parses, so the [order] warning is collected three times, once per
  // parse.
  EXPECT_EQ(log.lines, std::vector<std::string>(3, kOrderUnnamed));
}

}  // namespace
