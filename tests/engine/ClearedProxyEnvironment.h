// Clears the proxy variables of the environment for the lifetime of the
// object and puts them back afterwards, so that tests of the system proxy
// settings do not depend on the machine they run on.
#ifndef DULP_TESTS_ENGINE_CLEAREDPROXYENVIRONMENT_H
#define DULP_TESTS_ENGINE_CLEAREDPROXYENVIRONMENT_H

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

class ClearedProxyEnvironment {
 public:
  ClearedProxyEnvironment() {
    for (const char* name : kNames) {
      if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
      unsetenv(name);
    }
  }
  ~ClearedProxyEnvironment() {
    for (const char* name : kNames) unsetenv(name);
    for (const auto& s : saved_) setenv(s.first.c_str(), s.second.c_str(), 1);
  }
  ClearedProxyEnvironment(const ClearedProxyEnvironment&) = delete;
  ClearedProxyEnvironment& operator=(const ClearedProxyEnvironment&) = delete;

  static constexpr const char* kNames[] = {"http_proxy", "HTTP_PROXY", "https_proxy",
                                           "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                                           "no_proxy",   "NO_PROXY"};

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
};

#endif  // DULP_TESTS_ENGINE_CLEAREDPROXYENVIRONMENT_H
