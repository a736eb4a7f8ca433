#include <gtest/gtest.h>

#include <string>

#include "JsHarness.h"
#include "platform/Threads.h"

namespace platform {
namespace {

// The stack a script-mode virtual user runs on.
constexpr size_t kUserStack = 1024 * 1024;
constexpr uint32_t kGenerousMs = 120000;

// Runs fn on a thread started as a virtual user's is, with its stack.
void OnUserStack(void (*fn)(void*), void* arg) {
  struct Call {
    void (*fn)(void*);
    void* arg;
  } call = {fn, arg};
  Handle thread = StartThread(
      [](void* p) -> uint32_t {
        auto* c = static_cast<Call*>(p);
        c->fn(c->arg);
        return 0;
      },
      &call, kUserStack);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, kGenerousMs), kWaitObject0);
  CloseHandle(thread);
}

struct DeepCase {
  const char* what;
  std::u16string code;
  size_t errors;
};

// Deep nesting and deep recursion end in a reported error, not in a crash
// of the user's thread.
TEST(JScript, DeepScriptsEndInAnErrorOnAUsersStack) {
  const DeepCase cases[] = {
      {"nested parentheses", std::u16string(20000, u'(') + u"1" + std::u16string(20000, u')'), 1},
      {"nested arrays", std::u16string(20000, u'[') + std::u16string(20000, u']'), 1},
      {"nesting past the compiler's limit",
       std::u16string(1001, u'(') + u"1" + std::u16string(1001, u')'), 1},
      {"deep regular expression",
       u"new RegExp(Array(20001).join('(') + 'a' + Array(20001).join(')'));", 1},
      {"deep JSON", u"JSON.parse(Array(20001).join('[') + Array(20001).join(']'));", 1},
      {"recursion through conversions",
       u"var o = { toString: function () { return String(o); } }; String(o);", 1},
      {"endless recursion", u"function f(n) { return f(n + 1) + 1; } f(0);", 1},
      {"recursion through dulp", u"function g() { return dulp.Echo(g()); } g();", 1},
      // What a script reasonably does runs to its end on the same stack.
      {"moderate recursion",
       u"function f(n) { return n == 0 ? 0 : f(n - 1) + 1; } if (f(500) != 500) throw 1;", 0},
      {"moderate nesting", u"JSON.parse(Array(201).join('[') + Array(201).join(']'));", 0},
  };
  for (const DeepCase& c : cases) {
    SCOPED_TRACE(c.what);
    struct Run {
      const DeepCase* c;
      HRESULT hr = S_OK;
      size_t errors = 0;
      std::u16string description;
    } run{&c, S_OK, 0, {}};
    OnUserStack(
        [](void* p) {
          auto* r = static_cast<Run*>(p);
          JsHarness js;
          r->hr = js.Run(r->c->code);
          r->errors = js.site.errors.size();
          if (!js.site.errors.empty()) r->description = js.site.errors[0].description;
        },
        &run);
    EXPECT_EQ(run.hr, c.errors == 0 ? S_OK : SCRIPT_E_REPORTED);
    EXPECT_EQ(run.errors, c.errors);
    // The error thrown is read, so there is stack enough left to report it.
    EXPECT_NE(run.description, u"Unknown exception");
  }
}

}  // namespace
}  // namespace platform
