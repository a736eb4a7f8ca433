// Parameter values: every kind, the "&" pieces, counters, the messages of
// refused values, run-time parameters and the release of chains.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "TestSupport.h"
#include "testlang/CPage.h"
#include "testlang/ParamNode.h"
#include "tests/CaseName.h"

namespace {

// A page definition and the parser's tail and counter for it.
struct PageUnderTest {
  // The page definition that ParseParamValue fills; each parsed parameter hangs off page.params.
  CPage page;
  // Where the next parameter is linked. ParseParamValue takes its address and moves it on success,
  // while a refused value leaves it where it stood (RefusedValue checks this).
  ParamNode* tail = nullptr;
  // The next number to hand to a $Seq or $list piece. Each such piece takes the current value and
  // raises it by one, so after $Seq, $list and $Seq it reads 3.
  int32_t counter = 0;

  // The page's strings are released explicitly; tests that build a bare CPage call FreeStrings
  // themselves for the same reason.
  ~PageUnderTest() { page.FreeStrings(); }

  // Copies the value first because ParseParamValue takes a writable char buffer. The 0 is the
  // load-time mode, whereas FillsTheCallersNodeInPlace passes 1 and no counter.
  int Parse(const std::string& value, const char* name = "p") {
    std::string scratch = value;
    return page.ParseParamValue(&tail, name, scratch.data(), 0, &counter);
  }
  // One string per parameter, in link order, with its pieces joined by " & ".
  std::vector<std::string> Params() const { return DescribeParams(page.params->head); }
};

struct ValueCase {
  const char* value;
  const char* expected;
  // Empty means no message at all may reach the host for the case.
  const char* messages = "";  // what the host is told, joined with "|"
};

class LoadTimeValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(LoadTimeValue, GivesThePieces) {
  // The log is made before the parse so every message the parse prints is caught.
  MessageLog log;
  PageUnderTest t;
  ASSERT_EQ(t.Parse(GetParam().value), 1) << log.Joined();
  ASSERT_EQ(t.Params().size(), 1u);
  EXPECT_EQ(t.Params()[0], GetParam().expected);
  EXPECT_EQ(log.Joined(), GetParam().messages);
}

// data.txt is not expected to exist where the tests run, so every $File of it reports this warning
// while still being accepted.
const char kNoDataTxt[] =
    "warning: $File(data.txt): cannot open it (No such file or directory); its part would be sent "
    "empty";
// A 10,000-character third argument for $NRand, used to show the prefix is not cut short.
const std::string kLongPrefix(10000, 'x');
const std::string kLongNRand = "$NRand(1,2," + kLongPrefix + ")";
const std::string kLongNRandExpected = "p=NRand[1,2," + kLongPrefix + "]";

// Worked examples: "$Seq(id,001,10)" gives start 1, end 10 and width 3 from the three digits of
// "001"; "$Seq(s,99999999999,-99999999999)" clamps to the int32 limits with width 11; "$$x" yields
// "$x" at the start of a value but "a$$b" keeps both; "$list(a,b)" reads "a" as 0;
// "$UrlParam(a%2cb)" decodes "%2c" while "$Hidden" keeps it; "$enc<<a b&c" encodes the space and
// then splits at "&".
INSTANTIATE_TEST_SUITE_P(
    Kinds, LoadTimeValue,
    ::testing::Values(
        ValueCase{"abc", "p=lit[abc]"}, ValueCase{"a&b", "p=lit[a] & lit[b]"},
        ValueCase{"$$x", "p=lit[$x]"}, ValueCase{"a$$b", "p=lit[a$$b]"}, ValueCase{"", "p=lit()"},
        ValueCase{"a&", "p=lit[a] & lit()"}, ValueCase{"&a", "p=lit() & lit[a]"},
        ValueCase{"user&$Seq(x,1)", "p=lit[user] & Seq[x,1,0,w1,#0]"},
        ValueCase{"$Seq(id,001,10)", "p=Seq[id,1,10,w3,#0]"},
        ValueCase{"$Seq(pre)", "p=Seq[pre,0,0,w0,#0]"}, ValueCase{"$Seq", "p=Seq[,0,0,w0,#0]"},
        ValueCase{"$Seq(a%2cb,5)", "p=Seq[a,b,5,0,w1,#0]"},
        ValueCase{"$Seq(s,99999999999,-99999999999)",
                  "p=Seq[s,2147483647,-2147483648,w11,#0]"},
        ValueCase{"$NRand(1,100)", "p=NRand[1,100,]"},
        ValueCase{"$NRand(1,100,ab)", "p=NRand[1,100,ab]"},
        ValueCase{"$NRand(1,100, ab cd)", "p=NRand[1,100,ab]"},
        ValueCase{"$nrand(1,5)", "p=NRand[1,5,]"},
        ValueCase{"$NRand( -3,+7)", "p=NRand[-3,7,]"},
        ValueCase{"$NRand(1,99999999999)", "p=NRand[1,2147483647,]"},
        ValueCase{"$NRand(-99999999999,0)", "p=NRand[-2147483648,0,]"},
        ValueCase{"$ARand(5,10)", "p=ARand[5,10]"},
        ValueCase{"$LRand(red,green,\"a, b\")", "p=LRand[red|green|a, b]"},
        ValueCase{"$LRand", "p=LRand[]"}, ValueCase{"$list(1,a,b,c)", "p=list[1,a|b|c,#0]"},
        ValueCase{"$list(a,b)", "p=list[0,b,#0]"}, ValueCase{"$list(a)", "p=list[0,a,#0]"},
        ValueCase{"$UrlParam", "p=UrlParam[p]"}, ValueCase{"$UrlParam(sid)", "p=UrlParam[sid]"},
        ValueCase{"$UrlParam(a%2cb)", "p=UrlParam[a,b]"},
        ValueCase{"x&$UrlParam", "p=lit[x] & UrlParam[p]"},
        ValueCase{"$Hidden(a%2cb)", "p=Hidden[a%2cb]"}, ValueCase{"$Hidden", "p=Hidden[p]"},
        // A file that cannot be opened is named when the test is read.
        ValueCase{"$File(data.txt,text/plain)", "p=File[data.txt,text/plain]", kNoDataTxt},
        ValueCase{"$File(data.txt)", "p=File[data.txt,NULL]", kNoDataTxt},
        ValueCase{"$File(a%2cb.txt)", "p=File[a,b.txt,NULL]",
                  "warning: $File(a,b.txt): cannot open it (No such file or directory); its part "
                  "would be sent empty"},
        ValueCase{"$File(/dev/null)", "p=File[/dev/null,NULL]"},
        ValueCase{"$RegExp(/id=(\\d+)/,$1)", "p=RegExp[re,$1]"},
        ValueCase{"$RegExp(/a\\/b,c/i,x)", "p=RegExp[re,x]"},
        ValueCase{"$rxname(/name=([a-z]+)/,$1),value", "p=rxname[re,$1]{p=lit[value]}"},
        ValueCase{"$rxname(/id=(\\d+),/,$1),v", "p=rxname[re,$1]{p=lit[v]}"},
        ValueCase{"$rxname(/x/,n$1),$Seq(s,1)", "p=rxname[re,n$1]{p=Seq[s,1,0,w1,#0]}"},
        ValueCase{"$var(user)", "p=var[user,NULL]"},
        ValueCase{"$var(user,guest)", "p=var[user,guest]"},
        ValueCase{"$var( \"a,b\" )", "p=var[a,b,NULL]"}, ValueCase{"$clid(u)", "p=clid[u,]"},
        ValueCase{"$clid(u,s)", "p=clid[u,s]"}, ValueCase{"$enc<<a b&c", "p=lit[a%20b] & lit[c]"},
        ValueCase{"$ENC<<\xe9/-._~", "p=lit[%E9%2F-._%7E]"}, ValueCase{"$enc<<", "p=lit()"}),
    casename::Of(&ValueCase::value));

TEST(LoadTimeValue, NRandPrefixHasNoLengthLimit) {
  PageUnderTest t;
  // A single parameter is expected even though the argument is far longer than any fixed buffer a
  // parser might use.
  ASSERT_EQ(t.Parse(kLongNRand), 1);
  EXPECT_EQ(t.Params()[0], kLongNRandExpected);
}

TEST(LoadTimeValue, DeeplyNestedRxnameValues) {
  // Each value is itself an rxname; read and released without recursion.
  std::string value;
  // Each "$rxname(/a/,n)," takes the remainder of the text as its value, so 10,000 copies nest
  // 10,000 deep.
  for (int i = 0; i < 10000; ++i) value += "$rxname(/a/,n),";
  value += "end";
  PageUnderTest t;
  ASSERT_EQ(t.Parse(value), 1);
  const ParamNode* p = t.page.params->head.get();
  int depth = 0;
  // Walks down through each rxname's value until the first node that is not an rxname, counting
  // the levels.
  while (p->kind() == kParamRxname) {
    p = std::get<RxnameWords>(p->words).value.get();
    ++depth;
  }
  EXPECT_EQ(depth, 10000);
  EXPECT_EQ(DescribeParam(p), "p=lit[end]");
}

// A node releases what hangs below it in a loop: 300,000 nodes in one
// line of pieces, of parameters and of nested rxname values would overflow
// the stack if each level were released by recursion.
TEST(ParamRelease, LongAndDeepChainsAreReleasedInALoop) {
  constexpr int kNodes = 300000;
  // Shape 0 chains nodes as pieces, shape 1 as parameters, and shape 2 nests each node as the
  // value of an rxname.
  for (int shape = 0; shape < 3; ++shape) {
    auto head = std::make_unique<ParamNode>();
    ParamNode* last = head.get();
    for (int i = 1; i < kNodes; ++i) {
      auto node = std::make_unique<ParamNode>();
      ParamNode* next = node.get();
      if (shape == 0) {
        last->nextPiece = std::move(node);
      } else if (shape == 1) {
        last->nextParam = std::move(node);
      } else {
        // An rxname with no compiled expression, the name "n", and the next node as its value.
        last->words = RxnameWords{nullptr, "n", std::move(node)};
      }
      // Moves on through the raw pointer, since ownership has already passed to the previous node.
      last = next;
    }
    // Releasing the head must release all 300,000 nodes; the test passes by returning without a
    // crash.
    head.reset();
  }
}

TEST(LoadTimeValue, FileMakesThePageAMultipartPost) {
  PageUnderTest t;
  ASSERT_EQ(t.Parse("$File(data.txt,text/plain)"), 1);
  // multipart and method are both 1 after a $File value; by PagesAndTheirDefaults, a method of 1
  // is what "method=POST" gives.
  EXPECT_EQ(t.page.multipart, 1);
  EXPECT_EQ(t.page.method, 1);
}

// The counter is shared by all values parsed for one page, so numbers continue from one parameter
// to the next.
TEST(LoadTimeValue, CountersAreHandedOutInOrder) {
  PageUnderTest t;
  ASSERT_EQ(t.Parse("$Seq(a)", "one"), 1);
  // The literal "x" takes no number: $list gets #1 and $Seq gets #2, after #0 from "one".
  ASSERT_EQ(t.Parse("x&$list(m,n)&$Seq(b,2)", "two"), 1);
  EXPECT_EQ(t.counter, 3);
  EXPECT_EQ(t.Params(), (std::vector<std::string>{
                            "one=Seq[a,0,0,w0,#0]",
                            "two=lit[x] & list[0,n,#1] & Seq[b,2,0,w1,#2]"}));
}

struct ErrorCase {
  const char* value;
  const char* message;  // exactly what reaches the host
};

class RefusedValue : public ::testing::TestWithParam<ErrorCase> {};

// A refused value prints its message and leaves the page as it was: nothing
// linked, the tail where it stood.
TEST_P(RefusedValue, PrintsItsMessageAndLinksNothing) {
  PageUnderTest t;
  // A first parameter gives the tail a known position to compare against after the refusal.
  ASSERT_EQ(t.Parse("first"), 1);
  ParamNode* tailBefore = t.tail;
  // Made after the first parse, so only the refused value's messages are compared.
  MessageLog log;
  EXPECT_EQ(t.Parse(GetParam().value), 0);
  EXPECT_EQ(log.Joined(), GetParam().message);
  EXPECT_EQ(t.tail, tailBefore);
  EXPECT_EQ(t.Params(), std::vector<std::string>{"p=lit[first]"});
}

// A value is refused as a whole even when its earlier pieces are valid ("ok&$NRand(1,2)&$Nope").
// "$varx(a)" is read as $var with no "(" after it, and the $ARand message names only the
// arguments.
INSTANTIATE_TEST_SUITE_P(
    Messages, RefusedValue,
    ::testing::Values(
        ErrorCase{"$NRand(x)", "Invalid usage of $NRand(x)"},
        ErrorCase{"$NRand(1)", "Invalid usage of $NRand(1)"},
        ErrorCase{"$ARand(x)", "Invalid usage of (x)"},
        ErrorCase{"$Seq(a,1", "Invalid usage of $Seq"},
        ErrorCase{"$RegExp(x)", "Invalid regexp parameter usage"},
        ErrorCase{"$RegExp/x/", "Invalid regexp parameter usage"},
        ErrorCase{"$RegExp(/abc", "Invalid regexp parameter usage"},
        ErrorCase{"$RegExp(/x/)", "Invalid regexp parameter usage"},
        ErrorCase{"$RegExp(/(/,$1)", "Invalid regular expression for regexp parameter: /(/ (unclosed group at 1)"},
        ErrorCase{"$rxname(/x/,$1)", "Invalid $rxname usage"},
        ErrorCase{"$rxname(x),v", "Invalid $rxname usage"},
        ErrorCase{"$rxname(/(/,$1),v", "Invalid regexp:/(/ (unclosed group at 1)"},
        ErrorCase{"$rxname(/abc", "Invalid $rxname usage"},
        ErrorCase{"$rxname(/abc/", "Invalid $rxname usage"},
        ErrorCase{"$rxname(/abc/,x", "Invalid $rxname usage"},
        ErrorCase{"$rxname(/x/,$1),$Bad", "Unknown $ parameter Bad"},
        ErrorCase{"$varx(a)", "'(' expected in after $var"},
        ErrorCase{"$clid", "'(' expected in after $clid"},
        ErrorCase{"$list", "'(' expected in after $list"},
        ErrorCase{"$Unknown(1)", "Unknown $ parameter Unknown(1)"},
        ErrorCase{"ok&$NRand(1,2)&$Nope", "Unknown $ parameter Nope"}),
    casename::Of(&ErrorCase::value));

TEST(RunTimeValue, SeqAndListCannotBeMadeAtRunTime) {
  // Seq or list is refused whether it is the whole value, a later "&" piece, or the value of an
  // rxname.
  for (const char* value : {"$Seq(x)", "a&$list(a)", "$rxname(/x/,$1),$Seq(s)"}) {
    CPage page;
    MessageLog log;
    EXPECT_EQ(page.AddParam("p", value), 0) << value;
    EXPECT_EQ(log.Joined(), "Error: $seq parameter cannot be created in runtime!") << value;
    // Nothing is linked to the run-time list on refusal.
    EXPECT_EQ(page.localParams, nullptr) << value;
    page.FreeStrings();
  }
}

TEST(RunTimeValue, AddParamKeepsOneParameterPerName) {
  CPage page;
  PageUnderTest def;
  // AddParam builds run-time parameters into page.localParams rather than the load-time list.
  ASSERT_EQ(page.AddParam("a", "x&$NRand(1,2)"), 1);
  // Refused because localParams already holds "a", whatever the new value.
  EXPECT_EQ(page.AddParam("a", "y"), 0);  // a run-time parameter of that name exists
  ASSERT_EQ(page.AddParam("b", "$UrlParam"), 1);
  // A bare $UrlParam takes the name of its own parameter, here "b".
  EXPECT_EQ(DescribeParams(page.localParams),
            (std::vector<std::string>{"a=lit[x] & NRand[1,2,]", "b=UrlParam[b]"}));
  EXPECT_EQ(page.HasParam("a"), 1);
  // Names compare case-sensitively.
  EXPECT_EQ(page.HasParam("A"), 0);
  // Empties the run-time list, after which no name is found.
  page.ClearLocalParams();
  EXPECT_EQ(page.localParams, nullptr);
  EXPECT_EQ(page.HasParam("a"), 0);
  page.FreeStrings();
}

TEST(RunTimeValue, ALoadTimeParameterOfTheNameDoesNotCount) {
  PageUnderTest t;
  ASSERT_EQ(t.Parse("x", "a"), 1);
  // Only localParams is searched for an existing name, so a load-time "a" does not block this.
  EXPECT_EQ(t.page.AddParam("a", "y"), 1);
  EXPECT_EQ(DescribeParams(t.page.localParams), std::vector<std::string>{"a=lit[y]"});
}

// In run-time mode ParseParamValue writes into the node it is given instead of linking a new one
// after it.
TEST(RunTimeValue, FillsTheCallersNodeInPlace) {
  CPage page;
  page.localParams = std::make_unique<ParamNode>();
  ParamNode* node = page.localParams.get();
  node->nextParam = std::make_unique<ParamNode>();
  ParamNode* next = node->nextParam.get();
  std::string value = "$var(v,d)&z";
  // No counter is passed; this value holds neither Seq nor list, so none is needed.
  ASSERT_EQ(page.ParseParamValue(&node, "n", value.data(), 1, nullptr), 1);
  EXPECT_EQ(page.localParams.get(), node);
  // The node's link to the following parameter survives the fill.
  EXPECT_EQ(node->nextParam.get(), next);
  EXPECT_EQ(DescribeParam(node), "n=var[v,d] & lit[z]");
  page.FreeStrings();
}

}  // namespace
