// The CTestSet members that read test texts and files.
#include <new>

#include "engine/CTestSet.h"
#include "engine/Messages.h"
#include "testlang/CTestParser.h"

namespace {

// Every failure inside a parse (an allocation that cannot be had, above all)
// ends it here: nothing thrown leaves the test language.
template <typename Body>
int GuardedParse(Body body) {
  try {
    return body();
  } catch (...) {
    PrintMessage("FATAL EXCEPTION ARISES WHILE LOADING TEST!\n");
    return 0;
  }
}

}  // namespace

int CTestSet::ParseText(const char* fileName, const char* text) {
  return GuardedParse([&] {
    CTestParser parser(this, fileName, nullptr);
    return parser.Parse(text != nullptr ? text : "");
  });
}

int CTestSet::ParseFile(const char* path) {
  return GuardedParse([&] {
    SequenceWrites writes;
    return CTestParser::ParseIncludedFile(this, path, nullptr, &writes, nullptr);
  });
}
