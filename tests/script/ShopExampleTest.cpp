// The JScript example through the `dulp` command against nginx, as a user
// runs it (shop_example_test.sh does the work).
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace {

// The dulp command of this build: beside the tests' folder.
std::string DulpPath() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  std::string path(self, static_cast<size_t>(n));
  path = path.substr(0, path.rfind('/'));
  return path.substr(0, path.rfind('/')) + "/host/dulp";
}

int RunCase(const char* name) {
  const std::string dulp = DulpPath();
  if (access(dulp.c_str(), X_OK) != 0) {
    ADD_FAILURE() << dulp << " is missing: build the dulp target";
    return -1;
  }
  const std::string command = std::string("bash ") + DULP_TESTS_DIR +
                              "/script/shop_example_test.sh '" + dulp + "' '" + DULP_SOURCE_DIR +
                              "' " + name;
  return std::system(command.c_str());
}

TEST(ShopExample, FiftyUsersAgainstNginx) { EXPECT_EQ(RunCase("example"), 0); }

TEST(ShopExample, ATypeMismatchIsOneScriptErrorLineForAllUsers) { EXPECT_EQ(RunCase("mismatch"), 0); }

}  // namespace
