// ConnectionRoute: what a kept-alive connection leads to beyond its peer
// address. Through a tunnel or a SOCKS proxy every target shares the proxy's
// address, and a secure connection carries an SSL session that a plain
// request must not reuse, so the idle connection is matched by its peer and
// by this route together.
#ifndef DULP_VUSER_CONNECTIONROUTE_H
#define DULP_VUSER_CONNECTIONROUTE_H

#include <cstdint>
#include <string>

struct ConnectionRoute {
  int32_t kind = 0;        // ProxyKind of the path
  int32_t secure = 0;      // 1 when SSL runs over the connection
  std::string targetHost;  // the request's own host behind a tunnel or SOCKS
  int32_t targetPort = 0;  // its port; both empty for kinds 0 and 1

  // The route of a request of `kind` to host:port: the target counts only
  // for the kinds whose proxy forwards to it (2, 3 and 4).
  static ConnectionRoute For(int32_t kind, int32_t secure, const char* host, int32_t port) {
    ConnectionRoute route;
    route.kind = kind;
    route.secure = secure != 0 ? 1 : 0;
    if (kind >= 2 && kind <= 4) {
      route.targetHost = host != nullptr ? host : "";
      route.targetPort = port;
    }
    return route;
  }

  bool operator==(const ConnectionRoute& other) const {
    return kind == other.kind && secure == other.secure && targetPort == other.targetPort &&
           targetHost == other.targetHost;
  }
  bool operator!=(const ConnectionRoute& other) const { return !(*this == other); }
};

#endif  // DULP_VUSER_CONNECTIONROUTE_H
