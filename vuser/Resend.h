// The exchange of one request over the connection it took, with the one
// resend that a kept connection may need.
//
// A server may close a kept connection at any moment, also while the request
// is on its way. When a reused connection closes or resets before any byte
// of the response arrives, an idempotent request (a GET) is sent once more
// on a new connection, as pooled HTTP clients do; its page time counts from
// that second send. A POST is never sent twice.
#ifndef DULP_VUSER_RESEND_H
#define DULP_VUSER_RESEND_H

#include <cstdint>

class CConnection;
class CSession;
class TakenConnection;
struct ConnectionPlan;

// Sends user.request over the taken connection and reads the response.
// reused: the connection was the user's kept one (no connect was made for
// this request). A new connection is set up by SetUpConnection with plan,
// the way the request's first one was, and a failed set-up fails the
// request. Returns the exchange's PageResult.
int32_t ExchangeWithResend(CSession& user, TakenConnection& connection, bool reused,
                           bool idempotent, int32_t keepAlive, ConnectionPlan& plan);

#endif  // DULP_VUSER_RESEND_H
