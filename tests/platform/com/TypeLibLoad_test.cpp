/*
 * Tests that LoadTypeLib finds a library only for the file that was registered with
 * RegisterModuleTypeLib, and that it matches the file itself rather than the spelling of its path.
 * A symlink and a path through ".." both reach the registered loader. Another file, a missing file
 * or a bare module name do not. Each fixture test gets a fresh temporary directory with two empty
 * files and a link to one of them, and TearDown unregisters the module and removes everything.
 * Loader counts its calls, so the test can check how often the registered loader actually ran.
 */
#include "platform/com/TypeLibLoad.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/com/CodePages.h"

namespace platform {
namespace {

// Counts calls to Loader; SetUp resets it before each test.
int loads = 0;

// Any ITypeLib will do: the test only checks which object comes back.
ITypeLib* const kLibrary = reinterpret_cast<ITypeLib*>(0x1000);

HRESULT Loader(ITypeLib** lib) {
  ++loads;
  *lib = kLibrary;
  return S_OK;
}

// Calls MultiByteToWideChar twice: first with a null buffer to get the needed length, which
// includes the terminator because the input length is -1, then to fill the buffer; pop_back drops
// that terminator, so "ab" gives n = 3 and a two-unit string.
std::u16string Wide(const std::string& text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::u16string out(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), n);
  out.pop_back();
  return out;
}

class TypeLibLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the pattern has to be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/dulp-typelib-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    module_ = dir_ + "/libmodule.so";
    other_ = dir_ + "/other.so";
    link_ = dir_ + "/link.so";
    for (const std::string& path : {module_, other_}) {
      FILE* f = std::fopen(path.c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fclose(f);
    }
    ASSERT_EQ(symlink(module_.c_str(), link_.c_str()), 0);
    loads = 0;
  }
  void TearDown() override {
    // Unregistering here keeps a registration from outliving a test that stopped at a failed
    // assertion.
    UnregisterModuleTypeLib(module_.c_str());
    for (const std::string& path : {link_, module_, other_}) std::remove(path.c_str());
    rmdir(dir_.c_str());
  }
  HRESULT Load(const std::string& path, ITypeLib** lib) {
    return LoadTypeLib(Wide(path).c_str(), lib);
  }
  std::string dir_, module_, other_, link_;
};

TEST_F(TypeLibLoadTest, OnlyTheModulesOwnFileHasALibrary) {
  // Starting from a non-null pointer shows that a failed load writes nullptr.
  ITypeLib* lib = kLibrary;
  EXPECT_EQ(Load(module_, &lib), TYPE_E_CANTLOADLIBRARY);  // not registered yet
  EXPECT_EQ(lib, nullptr);
  ASSERT_TRUE(RegisterModuleTypeLib(module_.c_str(), Loader));
  struct Case {
    std::string path;
    HRESULT hr;
  };
  const Case cases[] = {
      {module_, S_OK},
      {link_, S_OK},                                   // a link to the module
      {dir_ + "/../" + dir_.substr(5) + "/libmodule.so", S_OK},  // another spelling
      {other_, TYPE_E_CANTLOADLIBRARY},                // another file
      {dir_ + "/missing.so", TYPE_E_CANTLOADLIBRARY},  // no file
      {"dulpcore.dll", TYPE_E_CANTLOADLIBRARY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    lib = kLibrary;
    EXPECT_EQ(Load(c.path, &lib), c.hr);
    EXPECT_EQ(lib, c.hr == S_OK ? kLibrary : nullptr);
  }
  // Three cases expect S_OK, so the loader ran once for each successful load and never for a
  // refused one.
  EXPECT_EQ(loads, 3);
  UnregisterModuleTypeLib(module_.c_str());
  EXPECT_EQ(Load(module_, &lib), TYPE_E_CANTLOADLIBRARY);
}

TEST_F(TypeLibLoadTest, BadArguments) {
  ITypeLib* lib = kLibrary;
  EXPECT_EQ(LoadTypeLib(nullptr, &lib), E_INVALIDARG);
  EXPECT_EQ(lib, nullptr);
  EXPECT_EQ(LoadTypeLib(u"x", nullptr), E_POINTER);
  // An empty name is a name that matches no registered file, not a bad argument.
  EXPECT_EQ(LoadTypeLib(u"", &lib), TYPE_E_CANTLOADLIBRARY);
  EXPECT_FALSE(RegisterModuleTypeLib((dir_ + "/missing.so").c_str(), Loader));
  EXPECT_FALSE(RegisterModuleTypeLib(module_.c_str(), nullptr));
}

TEST(TypeLibLoad, NoRegistryLibraries) {
  constexpr GUID kLib = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  ITypeLib* lib = kLibrary;
  EXPECT_EQ(LoadRegTypeLib(kLib, 2, 0, 0, &lib), TYPE_E_LIBNOTREGISTERED);
  EXPECT_EQ(lib, nullptr);
  EXPECT_EQ(LoadRegTypeLib(kLib, 1, 0, 0x409, nullptr), E_POINTER);
}

}  // namespace
}  // namespace platform
