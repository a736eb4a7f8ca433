// Proxy settings computed from the environment's proxy variables.
#include "platform/ProxySettings.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace platform {
namespace {

// The value of the first of the two names that is set and not empty.
const std::string* Lookup(const EnvironmentMap& env, const char* lower, const char* upper) {
  // The lower-case name is tried first; a name set to an empty value counts as unset, so an empty
  // http_proxy falls back to HTTP_PROXY.
  for (const char* name : {lower, upper}) {
    auto it = env.find(name);
    if (it != env.end() && !it->second.empty()) return &it->second;
  }
  return nullptr;
}

// One proxy variable taken apart.
struct ProxyUrl {
  std::string scheme;    // lower case, empty when none was written
  std::string hostPort;  // "host:port"
};

// Only ASCII letters change, so the result does not depend on the locale.
std::string ToLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Splits "[scheme://][user:password@]host[:port][/...]"; false when the value
// cannot be written as a host:port entry.
bool ParseProxyUrl(const std::string& value, ProxyUrl* out) {
  std::string rest = value;
  size_t sep = rest.find("://");
  if (sep != std::string::npos) {
    out->scheme = ToLower(rest.substr(0, sep));
    rest.erase(0, sep + 3);
  }
  // The path, query and fragment are cut before the search for '@', so an '@' inside a path is
  // never taken for credentials.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  // rfind takes the last '@', so a password holding '@' is dropped whole: "u:p@ss@h" leaves "h".
  size_t at = rest.rfind('@');
  if (at != std::string::npos) rest.erase(0, at + 1);  // credentials dropped
  // A leading '[' (bracketed IPv6) or ':' means no plain host name.
  if (rest.empty() || rest[0] == '[' || rest[0] == ':') return false;
  // ';' and '=' would split the "scheme=host:port;..." list that AddEntry builds; blanks are
  // refused too.
  if (rest.find_first_of(";= \t") != std::string::npos) return false;
  size_t colon = rest.find(':');
  // Example: "proxy" with scheme "https" becomes "proxy:443"; with "http" or none it becomes
  // "proxy:1080".
  if (colon == std::string::npos) {
    rest += out->scheme == "https" ? ":443" : ":1080";
  } else if (rest.find(':', colon + 1) != std::string::npos) {
    return false;
  }
  out->hostPort = rest;
  return true;
}

bool IsSocksScheme(const std::string& scheme) {
  return scheme == "socks4" || scheme == "socks4a" || scheme == "socks5" || scheme == "socks5h";
}

// "a, .b.com ,c" -> "a;*.b.com;c": empty entries dropped.
std::string ToOverrideList(const std::string& noProxy) {
  std::string out;
  size_t start = 0;
  // The `<=` lets the text after the last comma be handled; an empty input runs once and yields
  // "".
  while (start <= noProxy.size()) {
    size_t end = noProxy.find(',', start);
    if (end == std::string::npos) end = noProxy.size();
    std::string entry = noProxy.substr(start, end - start);
    size_t first = entry.find_first_not_of(" \t");
    size_t last = entry.find_last_not_of(" \t");
    entry = first == std::string::npos ? std::string() : entry.substr(first, last - first + 1);
    if (!entry.empty()) {
      if (!out.empty()) out += ';';
      if (entry[0] == '.') out += '*';
      out += entry;
    }
    start = end + 1;
  }
  return out;
}

void AddEntry(std::string* server, const char* scheme, const std::string& hostPort) {
  if (!server->empty()) *server += ';';
  *server += scheme;
  *server += '=';
  *server += hostPort;
}

}  // namespace

ProxySettingsValues ComputeProxySettings(const EnvironmentMap& env) {
  ProxyUrl http, https, all;
  const std::string* v = Lookup(env, "http_proxy", "HTTP_PROXY");
  bool hasHttp = v != nullptr && ParseProxyUrl(*v, &http);
  v = Lookup(env, "https_proxy", "HTTPS_PROXY");
  bool hasHttps = v != nullptr && ParseProxyUrl(*v, &https);
  v = Lookup(env, "all_proxy", "ALL_PROXY");
  bool hasAll = v != nullptr && ParseProxyUrl(*v, &all);
  bool allIsSocks = hasAll && IsSocksScheme(all.scheme);
  if (hasAll && !allIsSocks) {
    if (!hasHttp) http = all;
    if (!hasHttps) https = all;
    hasHttp = hasHttps = true;
  }

  ProxySettingsValues values;
  if (hasHttp) AddEntry(&values.proxyServer, "http", http.hostPort);
  if (hasHttps) AddEntry(&values.proxyServer, "https", https.hostPort);
  if (allIsSocks) AddEntry(&values.proxyServer, "socks", all.hostPort);
  // With no usable entry, the defaults stand: ProxyEnable 0 and both texts absent.
  if (values.proxyServer.empty()) return values;

  values.proxyEnable = 1;
  values.hasProxyServer = true;
  // ProxyOverride exists even when no_proxy is unset, as an empty text.
  values.hasProxyOverride = true;
  v = Lookup(env, "no_proxy", "NO_PROXY");
  if (v != nullptr) values.proxyOverride = ToOverrideList(*v);
  return values;
}

int ProxySettingsKey::Open(ProxySettingsKey* key) {
  static const char* const kNames[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                       "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
  try {
    EnvironmentMap env;
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      // Only the eight proxy names are copied; a value set to "" is kept here and skipped later by
      // Lookup.
      if (value != nullptr) env[name] = value;
    }
    key->values_ = ComputeProxySettings(env);
    return 1;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int ProxySettingsKey::ReadNumber(const char* name, uint32_t* value) const {
  // The name match is exact and case-sensitive; *value is left untouched on 0.
  if (std::strcmp(name, "ProxyEnable") != 0) return 0;
  *value = values_.proxyEnable;
  return 1;
}

int ProxySettingsKey::ReadText(const char* name, char* buffer, uint32_t* size) const {
  const std::string* text = nullptr;
  if (std::strcmp(name, "ProxyServer") == 0 && values_.hasProxyServer) {
    text = &values_.proxyServer;
  } else if (std::strcmp(name, "ProxyOverride") == 0 && values_.hasProxyOverride) {
    text = &values_.proxyOverride;
  }
  // The terminator is counted: "http=p:1" (8 characters) needs *size of at least 9. On failure
  // *size is not changed.
  if (text == nullptr || text->size() + 1 > *size) return 0;
  std::memcpy(buffer, text->c_str(), text->size() + 1);
  *size = static_cast<uint32_t>(text->size() + 1);
  return 1;
}

}  // namespace platform
