// Command-line arguments: global variables for "$gvar(" and the test name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MessageCapture.h"
#include "engine/CTestSet.h"
#include "include/dulpcore.h"

namespace {

class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set = CreateTestSet(0);
    ASSERT_NE(set, nullptr);
  }
  void TearDown() override { FreeTestSet(set); }

  // Runs the arguments from writable copies, as a host's argv is.
  int Parse(const std::vector<std::string>& args) {
    // texts is a member so that a test can read the host's text after the parse has split it in
    // place.
    texts.clear();
    for (const std::string& a : args) texts.emplace_back(a.begin(), a.end());
    std::vector<char*> argv;
    for (auto& t : texts) {
      // Each copy gets its own terminator, so every argv entry is a C string that the parser may
      // write into.
      t.push_back('\0');
      argv.push_back(t.data());
    }
    return set->ParseCommandLine(static_cast<int32_t>(argv.size()), argv.data());
  }

  std::string Gvar(const char* name) {
    auto* node = set->gvars.Find(name);
    // These markers tell an unknown name apart from a name whose value is null, which a plain
    // empty string would hide.
    if (node == nullptr) return "<undefined>";
    return node->value != nullptr ? node->value : "<null>";
  }

  MessageCapture messages;
  CTestSet* set = nullptr;
  std::vector<std::vector<char>> texts;
};

TEST_F(CommandLineTest, DefinesVariablesAndNamesTheTest) {
  // Both '-' and '/' start an option and only one mark is dropped, so "--c" names "-c". A bare
  // word is the test name, and "/=v" defines the empty name.
  ASSERT_EQ(Parse({"prog", "-a=1", "/b=", "mytest", "-a=2", "--c=d", "-e=x=y", "/=v"}), 1);
  EXPECT_EQ(Gvar("a"), "2");  // the later value replaces the earlier one
  EXPECT_EQ(Gvar("b"), "");
  EXPECT_EQ(Gvar("-c"), "d");
  EXPECT_EQ(Gvar("e"), "x=y");  // the name ends at the first '='
  EXPECT_EQ(Gvar(""), "v");
  EXPECT_EQ(Gvar("prog"), "<undefined>");
  EXPECT_STREQ(set->testName, "mytest");
  // Five names: a (counted once although given twice), b, -c, e and the empty name.
  EXPECT_EQ(set->gvars.count, 5);
  EXPECT_TRUE(messages.Take().empty());
  // The host's text is split in place, at the '='.
  EXPECT_STREQ(texts[1].data(), "-a");
  // Offset 3 is past "-a" and the terminator written over '=', where the value "1" begins.
  EXPECT_STREQ(texts[1].data() + 3, "1");
}

TEST_F(CommandLineTest, ProgramNameIsSkippedAndTheLastTestNameStays) {
  // A lone argument is only the program name, so its option defines nothing and the test name
  // stays empty.
  ASSERT_EQ(Parse({"-p=1"}), 1);
  EXPECT_EQ(Gvar("p"), "<undefined>");
  EXPECT_STREQ(set->testName, "");
  ASSERT_EQ(Parse({"prog", "one", "two"}), 1);
  EXPECT_STREQ(set->testName, "two");
  // An empty argument list with no argv still succeeds.
  EXPECT_EQ(set->ParseCommandLine(0, nullptr), 1);
}

TEST_F(CommandLineTest, LongTestNameIsCutToItsField) {
  // 300 letters overflow the field, so kTestNameSize - 1 are kept, leaving room for the
  // terminator.
  ASSERT_EQ(Parse({"prog", std::string(300, 'n')}), 1);
  EXPECT_EQ(std::string(set->testName), std::string(CTestSet::kTestNameSize - 1, 'n'));
}

TEST_F(CommandLineTest, OptionWithoutValueStopsTheParse) {
  for (const char* bad : {"-x", "/x", "-"}) {
    // Each bad option gets a fresh set, so what one round applied cannot satisfy the next round's
    // checks.
    FreeTestSet(set);
    set = CreateTestSet(0);
    EXPECT_EQ(Parse({"prog", "-a=1", "before", bad, "-b=2", "after"}), 0) << bad;
    EXPECT_EQ(messages.TakeOne(), std::string("Invalid command line option ") + bad + "!") << bad;
    EXPECT_EQ(Gvar("a"), "1") << bad;  // what came before stays applied
    EXPECT_STREQ(set->testName, "before") << bad;
    EXPECT_EQ(Gvar("b"), "<undefined>") << bad;  // what came after is not looked at
  }
}

TEST_F(CommandLineTest, ManyVariablesSurviveTableGrowth) {
  std::vector<std::string> args = {"prog"};
  // Each of the 100 values, for example v7 as 21, must still be found by name after all of them
  // were added.
  for (int i = 0; i < 100; ++i) args.push_back("-v" + std::to_string(i) + "=" + std::to_string(i * 3));
  ASSERT_EQ(Parse(args), 1);
  EXPECT_EQ(set->gvars.count, 100);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(Gvar(("v" + std::to_string(i)).c_str()), std::to_string(i * 3));
  }
}

TEST_F(CommandLineTest, VariablesReachTheTestText) {
  ASSERT_EQ(Parse({"prog", "-host=h1.test", "/n=3"}), 1);
  // $gvar() in [general] takes the command-line values, which reach server as text and clients as
  // a number.
  ASSERT_EQ(set->ParseText("", "[general]\nserver=$gvar(host)\nclients=$gvar(n)\n"), 1)
      << ::testing::PrintToString(messages.Take());
  EXPECT_STREQ(set->server, "h1.test");
  EXPECT_EQ(set->clients, 3);
}

}  // namespace
