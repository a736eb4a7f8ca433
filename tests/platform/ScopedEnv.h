// Sets (or, with null, removes) an environment variable for one scope and
// puts the old value back, so that a test's variables never reach the next
// test of the same program.
#ifndef DULP_TESTS_PLATFORM_SCOPEDENV_H
#define DULP_TESTS_PLATFORM_SCOPEDENV_H

#include <cstdlib>
#include <string>

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = getenv(name);
    hadOld_ = old != nullptr;
    if (hadOld_) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (hadOld_) {
      setenv(name_.c_str(), old_.c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool hadOld_ = false;
};

#endif  // DULP_TESTS_PLATFORM_SCOPEDENV_H
