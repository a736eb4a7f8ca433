// libFuzzer target over the header walk of a response: Set-Cookie lines and
// their attributes into the cookie list (its index and its cap), the Cookie
// header written from it, and the Location taken apart into scheme, host,
// port and the path a follow-up requests. The first byte is left over from
// an older input form and skipped; the rest is split at NUL bytes into
// responses that one user reads in turn, as a run of pages would. The Cookie header is
// written once, from the list that all of them left: written after each
// response, an input of many NULs after many cookies would cost their
// product, and the header is made by the same code either way.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/DynBuf.h"
#include "vuser/CSession.h"
#include "vuser/Redirects.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 200000) return 0;
  CSession user;
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t start = 0;
  while (start <= input.size()) {
    size_t end = input.find('\0', start);
    if (end == std::string::npos) end = input.size();
    const std::string text = input.substr(start, end - start);
    const char* location = nullptr;
    int32_t length = 0;
    const char* body = user.ParseResponseHeaders(text.c_str(), &location, &length);
    if (body < text.c_str() || body > text.c_str() + text.size()) __builtin_trap();
    if (location != nullptr) {
      if (location < text.c_str() || location + length > text.c_str() + text.size()) {
        __builtin_trap();
      }
      const RedirectTarget target = SplitLocation(location, static_cast<size_t>(length));
      const std::string path = RedirectPath(target, user.referrer);
      user.referrer = "http://" + target.host + path;
    }
    if (user.cookies.Count() > kMaxCookies) __builtin_trap();
    start = end + 1;
  }
  DynBufClear(user.request);
  user.AppendCookieHeader(true);
  return 0;
}
