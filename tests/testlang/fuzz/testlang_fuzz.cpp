// libFuzzer target over the test parser and the run-time parameter calls.
// The first byte picks the entry: a whole test text, or one parameter value
// and one sequence-line argument list applied to a page copy.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/CHostInterface.h"
#include "engine/CTestSet.h"
#include "testlang/CPage.h"

namespace {

int32_t DULP_CALL Drop(void*, const char*) { return 0; }

void ParseWholeText(const std::string& text) {
  CTestSet set;
  *set.gvars.FindOrAdd("g") = strdup("v,)");
  set.ParseText("", text.c_str());
  // A second parse on the same set meets what the first one left.
  set.ParseText("", text.c_str());
}

void RunTimeCalls(const std::string& input) {
  CTestSet set;
  set.ParseText("", "[p]\na=1&$Seq(s)\n$fail=/x/\n");
  CPage& def = set.pages.Find("p")->value;
  CPage copy;
  def.CopyTo(&copy);
  size_t cut = input.find('\n');
  std::string value = input.substr(0, cut);
  std::string args = cut != std::string::npos ? input.substr(cut + 1) : std::string();
  copy.AddParam("n", value.c_str());
  copy.AddParam("a", value.c_str());
  CPage spare;
  copy.CopyTo(&spare);
  copy.SetOptions(args.c_str(), 0);
  copy.SetOptions(value.c_str(), 1);
  copy.FreeStrings();
  spare.CopyTo(&copy);
  spare.FreeStrings();
  copy.ClearLocalParams();
  copy.FreeStrings();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    CHostInterface::Instance().SetOutFunc(nullptr, &Drop);
    return true;
  }();
  (void)quiet;
  if (size == 0) return 0;
  // The texts are NUL-terminated: a NUL in the input ends them there.
  std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  input.resize(std::strlen(input.c_str()));
  if (data[0] & 1) {
    RunTimeCalls(input);
  } else {
    ParseWholeText(input);
  }
  return 0;
}
