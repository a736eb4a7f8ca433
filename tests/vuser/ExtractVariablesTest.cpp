// Extraction of user variables by "$exportvar" rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "patterns/CRegex.h"
#include "testlang/ExportVarRule.h"
#include "vuser/ExtractVariables.h"

namespace {

// The rules of one page, owned here as the page definition would own them.
class Rules {
 public:
  ~Rules() {
    table.StartWalk();
    while (auto* node = table.WalkNext()) delete node->value;
    table.FreeBuckets();
  }
  void Add(const char* name, const char* pattern, const char* tmpl) {
    auto* regex = new CRegex(pattern, 0x30);
    ASSERT_EQ(regex->error, 0) << pattern;
    *table.FindOrAdd(name) = new ExportVarRule(regex, strdup(tmpl));
  }
  CHashTable<ExportVarRule*> table;
};

std::string Variable(CStringHashTable& variables, const char* name) {
  auto* node = variables.Find(name);
  if (node == nullptr) return "<none>";
  return node->value != nullptr ? node->value : "<null>";
}

std::string Extract(const char* pattern, const char* tmpl, const char* text) {
  Rules rules;
  rules.Add("v", pattern, tmpl);
  CStringHashTable variables;
  ApplyExportRules(rules.table, text, variables);
  std::string value = Variable(variables, "v");
  variables.FreeBuckets();
  return value;
}

TEST(ExtractVariables, TemplateForms) {
  const std::string long300(300, 'x');
  const std::string body = "<a href=\"s?id=" + long300 + "\">";
  struct Case {
    const char* pattern;
    const char* tmpl;
    std::string text;
    std::string expected;
  } cases[] = {
      {"/id=(\\d+)/", "id=$1", "go?id=42&x", "id=42"},
      {"/id=(\\d+)/", "$$1", "id=42", "$1"},
      {"/id=(\\d+)/", "a$xb", "id=42", "ab"},
      {"/id=(\\d+)/", "$0|$1", "id=42", "id=42|42"},
      {"/(a)(b)/", "[$5]", "ab", "[]"},           // a group the pattern lacks
      {"/(a)|(b)/", "[$2]", "a", "[]"},           // a group outside the match
      {"/id=(\\d+)/", "end$", "id=1", "end"},     // a final "$" ends the template
      {"/id=(x+)/", "$1", body, long300.substr(0, 255)},
      {"/id=(x+)/", "pre-$1", body, "pre-" + long300.substr(0, 251)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Extract(c.pattern, c.tmpl, c.text.c_str()), c.expected)
        << c.pattern << " " << c.tmpl;
  }
}

TEST(ExtractVariables, LiteralTextIsCutAt255) {
  const std::string tmpl(400, 'L');
  EXPECT_EQ(Extract("/a/", tmpl.c_str(), "a"), std::string(255, 'L'));
}

TEST(ExtractVariables, MatchStoresAndReplacesMissRemoves) {
  Rules rules;
  rules.Add("sid", "/sid=(\\w+)/", "$1");
  rules.Add("user", "/user=(\\w+)/", "u:$1");
  CStringHashTable variables;
  *variables.FindOrAdd("other") = strdup("kept");

  ApplyExportRules(rules.table, "sid=abc user=joe", variables);
  EXPECT_EQ(Variable(variables, "sid"), "abc");
  EXPECT_EQ(Variable(variables, "user"), "u:joe");

  // A later page that has only the session: the user variable goes away,
  // the session is replaced, variables of no rule stay.
  ApplyExportRules(rules.table, "sid=def", variables);
  EXPECT_EQ(Variable(variables, "sid"), "def");
  EXPECT_EQ(Variable(variables, "user"), "<none>");
  EXPECT_EQ(Variable(variables, "other"), "kept");

  ApplyExportRules(rules.table, nullptr, variables);  // no page body at all
  EXPECT_EQ(Variable(variables, "sid"), "<none>");
  EXPECT_EQ(variables.count, 1);
  variables.FreeBuckets();
}

TEST(ExtractVariables, RuleThatGivesUpLeavesItsVariableEmpty) {
  // Each rule held a value from an earlier page. The text is read up to its
  // first NUL; a match that gives up is neither a match nor a miss.
  const std::string nestedBody = std::string(30, 'a') + " id=7";
  struct Case {
    const char* pattern;
    std::string text;
    std::string expected;
    bool gaveUp;
  } cases[] = {
      {"/id=(\\d)/", "id=7", "7", false},
      {"/id=(\\d)/", std::string("ok\0id=7", 7), "<none>", false},
      {"/(a+)+b|id=(\\d)/", nestedBody, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    Rules rules;
    rules.Add("v", c.pattern, "$1$2");
    CStringHashTable variables;
    *variables.FindOrAdd("v") = strdup("old");
    std::vector<GaveUpRule> gaveUp;
    ApplyExportRules(rules.table, c.text.c_str(), variables, &gaveUp);
    EXPECT_EQ(Variable(variables, "v"), c.expected);
    ASSERT_EQ(gaveUp.size(), c.gaveUp ? 1u : 0u);
    if (c.gaveUp) {
      EXPECT_STREQ(gaveUp[0].name, "v");
      EXPECT_EQ(gaveUp[0].steps, CRegex::kMaxSteps);
    }
    variables.FreeBuckets();
  }
}

}  // namespace
