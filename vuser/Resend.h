// The exchange of one request over the connection it took, with the one
// resend that a kept connection may need.
//
// A server may close a kept connection at any moment, also while the request
// is on its way. When a reused connection is closed or reset by the server
// before any byte of the answer arrives, a request that may be sent twice (a
// GET that is not a leg of an NTLM handshake) goes out once more on a new
// connection, as pooled HTTP clients do; its page time counts from that
// second send; it counts in the user's requestsSentAgain, which the report
// shows, so a server that drops kept connections stays visible. A time-out or an abort is never such a close: the server may
// have taken the request, or the run is stopping. A POST is never sent
// twice, and neither is an NTLM leg: the handshake belongs to its connection.
//
// So a request that may be resent goes out on a kept connection unchecked,
// and the close shows in its exchange. Before a request that is never
// resent, one peek that does not wait looks whether the kept connection is
// still open and quiet; when it is not, a new connection carries the
// request.
#ifndef DULP_VUSER_RESEND_H
#define DULP_VUSER_RESEND_H

#include <cstdint>

class CSession;
class TakenConnection;
struct ConnectionPlan;
struct ExchangeFailure;

// Sends user.request over the taken connection and reads the response.
// reused: the connection was the user's kept one (no connect was made for
// this request). resendable: the request may go out twice. A new connection
// is set up by SetUpTaken with plan, the way the request's first one
// was, and a failed set-up fails the request (the set-up names its failure
// in plan.failure; failure is then left empty). failure tells
// how the exchange that gave the result failed. Returns the exchange's
// PageResult.
int32_t ExchangeWithResend(CSession& user, TakenConnection& connection, bool reused,
                           bool resendable, int32_t keepAlive, ConnectionPlan& plan,
                           ExchangeFailure& failure);

#endif  // DULP_VUSER_RESEND_H
