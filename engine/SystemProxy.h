// The system proxy settings: reading them, taking a proxy list apart and
// writing the proxy URL the proxy option holds.
#ifndef DULP_ENGINE_SYSTEMPROXY_H
#define DULP_ENGINE_SYSTEMPROXY_H

#include <cstdint>

// Buffer sizes of the settings' texts, terminator included.
constexpr int kSystemProxyTextSize = 1024;  // "ProxyServer", "ProxyOverride"
constexpr int kProxyHostSize = 256;         // a host taken from the list

// Scheme names by proxy kind: 0 "http", 1 "https", 2 "ftp", 3 "socks".
constexpr int kSystemProxyKinds = 4;
// Schemes of proxy URLs, by index: 0 "http", 1 "httpc", 2 "socks4", 3 "socks5".
constexpr int kProxyUrlSchemes = 4;

// 1 when the system settings hold a proxy of the kind: enabled receives the
// "ProxyEnable" value, bypassLocal 1 when "ProxyOverride" contains "<local>",
// exceptions (kSystemProxyTextSize bytes) the "ProxyOverride" text, host
// (kProxyHostSize bytes) and port the entry of "ProxyServer". 0 otherwise;
// a failed parse or an unknown kind also sets enabled to 0.
int GetSystemProxy(int kind, int32_t* enabled, int32_t* bypassLocal, char* exceptions, char* host,
                   int32_t* port);

// 1 when the ';'-terminated list holds a usable entry "scheme=host:port" (with
// a NULL scheme: a first entry "host:port" without a scheme), with its host
// (hostSize bytes) and port; 0, leaving host and port alone, when there is
// none, it has no ':' or holds a '=', or its host does not fit.
int ParseProxyEntry(const char* scheme, const char* list, char* host, int hostSize, int32_t* port);

// Writes "scheme://host:port" into text (textSize bytes): 1, or 0 when the
// index is unknown or the URL does not fit (text is then left alone).
int FormatProxyUrl(char* text, int textSize, int schemeIndex, const char* host, int32_t port);

#endif  // DULP_ENGINE_SYSTEMPROXY_H
