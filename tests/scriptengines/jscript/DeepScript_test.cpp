#include <gtest/gtest.h>
#include <pthread.h>

#include <string>

#include "JsHarness.h"

namespace platform {
namespace {

// The stack a script-mode virtual user runs on.
constexpr size_t kUserStack = 1024 * 1024;

// Runs fn on a thread with the virtual user's stack.
void OnUserStack(void (*fn)(void*), void* arg) {
  struct Call {
    void (*fn)(void*);
    void* arg;
  } call = {fn, arg};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kUserStack);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr,
                           [](void* p) -> void* {
                             auto* c = static_cast<Call*>(p);
                             c->fn(c->arg);
                             return nullptr;
                           },
                           &call),
            0);
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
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
  };
  for (const DeepCase& c : cases) {
    SCOPED_TRACE(c.what);
    struct Run {
      const DeepCase* c;
      HRESULT hr = S_OK;
      size_t errors = 0;
    } run{&c};
    OnUserStack(
        [](void* p) {
          auto* r = static_cast<Run*>(p);
          JsHarness js;
          r->hr = js.Run(r->c->code);
          r->errors = js.site.errors.size();
        },
        &run);
    EXPECT_EQ(run.hr, SCRIPT_E_REPORTED);
    EXPECT_EQ(run.errors, c.errors);
  }
}

}  // namespace
}  // namespace platform
