// The system proxy settings of a test set with customproxy 0.
#include "engine/SystemProxy.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/CTestSet.h"
#include "platform/ProxySettings.h"

namespace {

const char* const kKindSchemes[kSystemProxyKinds] = {"http", "https", "ftp", "socks"};
const char* const kUrlSchemes[kProxyUrlSchemes] = {"http", "httpc", "socks4", "socks5"};

// The integer the text starts with, as the C library reads it, held to the
// 32-bit range; 0 without digits.
int32_t LeadingInteger(const char* text) {
  long long n = std::strtoll(text, nullptr, 10);
  if (n > INT32_MAX) return INT32_MAX;
  if (n < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(n);
}

// Reads the three values. The server text is read with one byte to spare,
// so that the ';' the list parser needs can always be appended.
int ReadSettings(int32_t* enabled, int32_t* bypassLocal, char* exceptions, char* server) {
  platform::ProxySettingsKey key;
  if (!platform::ProxySettingsKey::Open(&key)) return 0;
  uint32_t number = 0;
  if (!key.ReadNumber("ProxyEnable", &number)) return 0;
  *enabled = static_cast<int32_t>(number);
  uint32_t size = kSystemProxyTextSize;
  if (!key.ReadText("ProxyOverride", exceptions, &size)) return 0;
  *bypassLocal = std::strstr(exceptions, "<local>") != nullptr ? 1 : 0;
  size = kSystemProxyTextSize - 1;
  return key.ReadText("ProxyServer", server, &size);
}

}  // namespace

int ParseProxyEntry(const char* scheme, const char* list, char* host, int hostSize, int32_t* port) {
  const char* start = list;
  if (scheme != nullptr) {
    // Walk the entries for the first whose name before '=' is the scheme.
    const size_t nameLength = std::strlen(scheme);
    for (;;) {
      const size_t length = std::strcspn(start, ";=");
      if (start[length] == '=' && length == nameLength &&
          std::strncmp(start, scheme, nameLength) == 0) {
        start += length + 1;
        break;
      }
      const char* semi = std::strchr(start, ';');
      if (semi == nullptr) return 0;
      start = semi + 1;
    }
  }
  const char* end = std::strchr(start, ';');
  if (end == nullptr) return 0;
  const size_t entryLength = static_cast<size_t>(end - start);
  const size_t hostLength = std::strcspn(start, ":;");
  if (hostLength >= entryLength) return 0;  // no ':'
  if (std::memchr(start, '=', entryLength) != nullptr) return 0;
  if (hostLength + 1 > static_cast<size_t>(hostSize)) return 0;
  std::memcpy(host, start, hostLength);
  host[hostLength] = '\0';
  *port = LeadingInteger(start + hostLength + 1);
  return 1;
}

int FormatProxyUrl(char* text, int textSize, int schemeIndex, const char* host, int32_t port) {
  if (schemeIndex < 0 || schemeIndex >= kProxyUrlSchemes || textSize <= 0) return 0;
  int n = std::snprintf(nullptr, 0, "%s://%s:%d", kUrlSchemes[schemeIndex], host, port);
  if (n < 0 || n >= textSize) return 0;
  std::snprintf(text, static_cast<size_t>(textSize), "%s://%s:%d", kUrlSchemes[schemeIndex], host,
                port);
  return 1;
}

int GetSystemProxy(int kind, int32_t* enabled, int32_t* bypassLocal, char* exceptions, char* host,
                   int32_t* port) {
  char server[kSystemProxyTextSize];
  if (!ReadSettings(enabled, bypassLocal, exceptions, server)) return 0;
  std::strcat(server, ";");
  host[0] = '\0';
  int found = 0;
  if (kind == 0) {
    found = ParseProxyEntry(kKindSchemes[0], server, host, kProxyHostSize, port) ||
            ParseProxyEntry(nullptr, server, host, kProxyHostSize, port);
  } else if (kind > 0 && kind < kSystemProxyKinds) {
    found = ParseProxyEntry(kKindSchemes[kind], server, host, kProxyHostSize, port);
  }
  if (!found) *enabled = 0;
  return found;
}

void CTestSet::RefreshSystemProxy() {
  // One set of variables serves every try, as the settings are read afresh
  // by each of them.
  int32_t enabled = 0;
  int32_t bypass = 1;
  int32_t proxyPort = 0;
  char exceptions[kSystemProxyTextSize] = {};
  char host[kProxyHostSize] = {};

  // A system proxy for HTTPS alone means a CONNECT tunnel for every request,
  // and a system SOCKS proxy is taken as SOCKS5.
  static const int kTries[][2] = {{0, 0}, {1, 1}, {3, 3}};  // {kind, URL scheme}
  int scheme = -1;
  for (const auto& attempt : kTries) {
    if (GetSystemProxy(attempt[0], &enabled, &bypass, exceptions, host, &proxyPort)) {
      scheme = attempt[1];
      break;
    }
  }

  // A proxy that cannot be held whole (URL or exception list too long for
  // its field) is treated like no proxy: a cut host or exception list would
  // send requests somewhere nobody asked for.
  char url[kProxySize];
  if (scheme < 0 || enabled == 0 || std::strlen(exceptions) >= sizeof proxyexceptions ||
      !FormatProxyUrl(url, sizeof url, scheme, host, proxyPort)) {
    proxy[0] = '\0';
    return;
  }
  std::memcpy(proxy, url, std::strlen(url) + 1);
  std::memcpy(proxyexceptions, exceptions, std::strlen(exceptions) + 1);
  bypassproxy = bypass;
}
