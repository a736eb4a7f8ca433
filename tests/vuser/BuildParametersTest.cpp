// The evaluation of a page's parameters into a query string or body, with
// the generator seeded at 0, as user 2 of 3.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "engine/CTestSet.h"
#include "foundation/DynBuf.h"
#include "testlang/CPage.h"
#include "vuser/CSession.h"

namespace {

// The page the previous request returned, read by the parameters that take their value from it.
// From it the tests expect sid=cd34, the later link's value ending at the blank, not ab12 and not
// the zz after xsid. The hidden tok value is expected entity-decoded and URL-encoded in a query
// (a%20b%26c), but as its raw text in a multipart part.
const char kLastPage[] =
    "<a href=\"/p?x=1&sid=ab12\">id=42 fld_abc xsid=zz <a href=\"/q?sid=cd34 \">"
    "<input type=hidden name=\"tok\" value=\"a b&amp;c\">";

// The length comes from the buffer, not from a NUL, because a multipart body carries the upload's
// NUL byte and must be compared whole.
std::string Body(const CSession& user) {
  return std::string(user.body, static_cast<size_t>(DynBufLength(user.body)));
}

// Reads in binary mode so the log text is compared exactly as written.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A run of 3 users over one page "p" made of the given page lines.
class Evaluation : public ::testing::Test {
 protected:
  // The [general] section makes three users, and sessions[2] is the third, which is why $clid
  // gives u2 below. Setting its seed to 0 after PrepareRun fixes every drawn value and the
  // multipart boundary. Calling Load again replaces the whole set, so a test can load a second
  // page.
  void Load(const std::string& pageLines) {
    std::string text = "[general]\nclients=3\n[p]\n" + pageLines;
    set_.reset(new CTestSet);
    ASSERT_EQ(set_->ParseText("", text.c_str()), 1) << text;
    ASSERT_EQ(set_->PrepareRun(), 1);
    user_ = &set_->sessions[2];
    user_->seed = 0;
    page_ = &user_->pages.Find("p")->value;
  }
  // Each call evaluates the page afresh, so counters and the seed move on from one call to the
  // next.
  std::string Build(const char* lastPage) {
    user_->BuildParameters(page_, lastPage);
    return Body(*user_);
  }
  // Frees the run data that PrepareRun built for the last set loaded.
  void TearDown() override {
    if (set_ != nullptr) set_->FreeRunData();
  }

  std::unique_ptr<CTestSet> set_;
  CSession* user_ = nullptr;
  CPage* page_ = nullptr;
};

TEST_F(Evaluation, GeneratedValues) {
  Load("q=hello\nn=$NRand(1,10,id)\ns=$ARand(5,5)\nc=$LRand(red,green,blue)\nk=$Seq(u,001,10)\n");
  // With seed 0 the draws give n=id4, s=5yPWe and c=red, while q draws nothing.
  EXPECT_EQ(Build(kLastPage), "q=hello&n=id4&s=5yPWe&c=red&k=u021");
  // The counter is written, then moved on: 021 goes out and 22 is left, so the next build writes
  // 022 and leaves 23.
  EXPECT_EQ(user_->seqCounters[0], 22);
  std::string second = Build(kLastPage);
  EXPECT_EQ(second.substr(second.size() - 6), "k=u022");

  // An override writes its text and leaves the counter alone.
  ASSERT_EQ(page_->SetOptions("k=7)", 0), 1);
  uint32_t seedBefore = user_->seed;
  std::string overridden = Build(kLastPage);
  EXPECT_EQ(overridden.substr(overridden.size() - 4), "&k=7");
  EXPECT_EQ(user_->seqCounters[0], 23);
  EXPECT_NE(user_->seed, seedBefore);  // the other values still draw
}

// The reading parameters run in list order, so w=$var(sid) sees the cd34 that $UrlParam stored a
// line before it. $rxname takes its name from the capture (in_abc), and $clid puts the user index
// between its texts (u2x). $list(0,...) walks a counter from a, and $list(1,...) picks by the user
// index, so index 2 gives c.
TEST_F(Evaluation, ValuesFromThePreviousPage) {
  Load(
      "sid=$UrlParam\ntok=$Hidden\nr=$RegExp(/id=(\\d+)/,x$1y)\n"
      "p=$rxname(/fld_([a-z]+)/,in_$1),val\nv=$var(user,guest)\nw=$var(sid)\n"
      "c=$clid(u,x)\nl=$list(0,a,b,c)\nm=$list(1,a,b,c)\ne=$enc<<a b\n");
  EXPECT_EQ(Build(kLastPage),
            "sid=cd34&tok=a%20b%26c&r=x42y&in_abc=val&v=guest&w=cd34&c=u2x&l=a&m=c&e=a%20b");
  auto* sid = user_->variables.Find("sid");
  ASSERT_NE(sid, nullptr);
  EXPECT_STREQ(sid->value, "cd34");
  EXPECT_STREQ(user_->variables.Find("tok")->value, "a%20b%26c");
  // The list counter moved on; mode 1 follows the user's index.
  std::string again = Build(kLastPage);
  // Only the mode 0 list has moved, from a to b, while mode 1 still gives c for user 2.
  EXPECT_NE(again.find("&l=b&m=c&"), std::string::npos) << again;
}

TEST_F(Evaluation, WithoutAPreviousPage) {
  Load(
      "sid=$UrlParam\ntok=$Hidden\nr=$RegExp(/id=(\\d+)/,x$1y)\n"
      "p=$rxname(/fld_([a-z]+)/,in_$1),val\nv=$var(user,guest)\nw=$var(sid)\n"
      "c=$clid(u,x)\nl=$list(0,a,b,c)\nm=$list(1,a,b,c)\ne=$enc<<a b\n");
  // With no page to read, each reading parameter yields an empty value, and $rxname has no capture
  // to name it, so it keeps its own name p.
  EXPECT_EQ(Build(nullptr), "sid=&tok=&r=&p=&v=guest&w=&c=u2x&l=a&m=c&e=a%20b");
  EXPECT_EQ(user_->seed, 0u);  // nothing to pick from: nothing drawn
  EXPECT_STREQ(user_->variables.Find("sid")->value, "");
  EXPECT_STREQ(user_->variables.Find("tok")->value, "");
}

TEST_F(Evaluation, EmptyChoicesAndLongValues) {
  // An $LRand without a list and an empty $list both give empty values. $ARand(10000,10000) gives
  // exactly 10000 characters, so the body is the 8 characters of the three names plus those.
  Load("a=$LRand\nb=$list()\nc=$ARand(10000,10000)\n");
  const uint32_t counterBefore = static_cast<uint32_t>(user_->seqCounters[0]);
  std::string body = Build(nullptr);
  ASSERT_EQ(body.size(), std::string("a=&b=&c=").size() + 10000);
  EXPECT_EQ(body.substr(0, 8), "a=&b=&c=");
  EXPECT_EQ(static_cast<uint32_t>(user_->seqCounters[0]), counterBefore);

  // A Seq counter wraps in 32 bits; a wide Seq is never cut.
  Load(std::string("k=$Seq(x,") + std::string(40, '0') + "5)\n");
  // The start text is 40 zeros and a 5, 41 characters in all. INT32_MAX has 10 digits, so 31 zeros
  // pad it to that width, and the step after writing wraps the counter to INT32_MIN.
  user_->seqCounters[0] = INT32_MAX;
  std::string wide = Build(nullptr);
  EXPECT_EQ(wide, "k=x" + std::string(31, '0') + "2147483647");
  EXPECT_EQ(user_->seqCounters[0], INT32_MIN);
}

// Adds a temporary directory holding a 20000-byte upload, removed after the run data is freed.
class MultipartEvaluation : public Evaluation {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/dulp-eval-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // The pattern (i*7)%256 reaches every byte value. Placing NUL, CR and LF at 10 to 12 shows the
    // file goes into the body raw, neither cut at the NUL nor with its line ends rewritten.
    for (int i = 0; i < 20000; ++i) upload_.push_back(static_cast<char>((i * 7) % 256));
    upload_[10] = '\0';
    upload_[11] = '\r';
    upload_[12] = '\n';
    // Streaming a std::string writes all of its bytes, the NUL included.
    std::ofstream(dir_ + "/up.bin", std::ios::binary) << upload_;
  }
  void TearDown() override {
    Evaluation::TearDown();
    // The path is single-quoted for the shell, and the mkdtemp pattern holds no quote.
    std::string command = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  std::string dir_;
  std::string upload_;
};

// A $File parameter makes the body multipart. Logging is switched on into the same directory so
// that the error for the missing file can be read back.
TEST_F(MultipartEvaluation, PartsFilesAndTheClosingDelimiter) {
  Load("name=bob\ntok=$Hidden\nf=$File(" + dir_ + "/up.bin,text/plain)\ng=$File(" + dir_ +
       "/missing.bin)\n");
  set_->log = 1;
  std::snprintf(set_->logdir, sizeof set_->logdir, "%s", dir_.c_str());
  user_->OpenLog();
  ASSERT_NE(user_->logFile, platform::kInvalidFile);
  std::string body = Build(kLastPage);
  user_->CloseLog();

  // The boundary comes from the seeded generator: 29 dashes and 16 characters, 45 in all, as
  // checked below.
  const std::string b = std::string(29, '-') + "710b6f0c4da75796";
  ASSERT_STREQ(page_->boundary, b.c_str());
  // Values go into the parts raw, so tok keeps a b&amp;c. A $File without a type gets
  // application/octet-stream, and a file that cannot be opened still gives a part, but an empty
  // one.
  const std::string expected =
      "--" + b + "\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nbob\r\n" +
      "--" + b + "\r\nContent-Disposition: form-data; name=\"tok\"\r\n\r\na b&amp;c\r\n" +
      "--" + b + "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"" + dir_ +
      "/up.bin\"\r\nContent-Type: text/plain\r\n\r\n" + upload_ + "\r\n" +
      "--" + b + "\r\nContent-Disposition: form-data; name=\"g\"; filename=\"" + dir_ +
      "/missing.bin\"\r\nContent-Type: application/octet-stream\r\n\r\n\r\n" +
      "--" + b + "--\r\n";
  EXPECT_EQ(body, expected);
  EXPECT_EQ(ReadAll(user_->LogFileName()),
            "ERROR: Unable to open file " + dir_ + "/missing.bin\n");

  // The boundary is drawn anew for every request.
  Build(kLastPage);
  EXPECT_NE(std::string(page_->boundary), b);
  EXPECT_EQ(std::string(page_->boundary).substr(0, 29), std::string(29, '-'));
  EXPECT_EQ(std::strlen(page_->boundary), 45u);
}

TEST_F(Evaluation, ContentTemplateIsTheRawBody) {
  // $content replaces the name=value list. The template text, with its trailing line end, is the
  // body, and its $clid and $NRand are filled in as they are for parameters: u2 and 4 with seed 0.
  Load("$content=<<END\n{\"id\":\"$clid(u)\",\"n\":$NRand(1,10)}\nEND\n");
  EXPECT_EQ(Build(kLastPage), "{\"id\":\"u2\",\"n\":4}\n");
}

TEST_F(Evaluation, ThreeParametersHaveTwoSeparators) {
  // The & goes only between parameters. A page with no parameters gives an empty body even when
  // there is a last page to read.
  Load("a=1\nb=2\nc=3\n");
  EXPECT_EQ(Build(nullptr), "a=1&b=2&c=3");
  Load("");
  EXPECT_EQ(Build(kLastPage), "");
}

}  // namespace
