// Every test file under examples/ parses without a message, so the guide's
// examples, which are these files, cannot go stale. Paths inside the files
// (includes, uploads) are relative to the source tree's root, where dulp is
// started in the guide; the test reads them from there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "include/dulpcore.h"

namespace {

namespace fs = std::filesystem;

// Works in another directory for one scope.
class InDirectory {
 public:
  explicit InDirectory(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~InDirectory() { fs::current_path(old_); }

 private:
  fs::path old_;
};

std::vector<std::string> ExampleTests() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(fs::path(DULP_SOURCE_DIR) / "examples")) {
    if (entry.is_regular_file() && entry.path().extension() == ".tst") {
      names.push_back("examples/" + entry.path().filename().string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Examples, EveryTestFileParses) {
  InDirectory root(DULP_SOURCE_DIR);
  const std::vector<std::string> names = ExampleTests();
  ASSERT_GE(names.size(), 10u);
  for (const std::string& name : names) {
    std::ifstream in(name, std::ios::binary);
    ASSERT_TRUE(in) << name;
    std::stringstream text;
    text << in.rdbuf();
    CTestSet* set = CreateTestSet(0);
    ASSERT_NE(set, nullptr);
    MessageLog log;
    EXPECT_EQ(ParseTest(set, name.c_str(), text.str().c_str()), 1) << name << ": " << log.Joined();
    EXPECT_EQ(log.Joined(), "") << name;
    FreeTestSet(set);
  }
}

}  // namespace
