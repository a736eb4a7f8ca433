#include "vuser/Resend.h"

#include "engine/CTestSet.h"
#include "foundation/DynBuf.h"
#include "include/dulpcore.h"
#include "net/CConnection.h"
#include "vuser/CSession.h"
#include "vuser/RequestPath.h"
#include "vuser/TakenConnection.h"

namespace {

// Replaces the taken connection by a new one to the same peer, set up by
// the request sequence's own step as the plan says. False when the set-up
// failed (the connection is dropped).
bool UseNewConnection(CSession& user, TakenConnection& connection, uint32_t address, int port,
                      ConnectionPlan& plan) {
  CConnection* fresh = new CConnection(user.testSet->timeout);
  fresh->SetPeer(address, port);
  connection.Replace(fresh);
  return SetUpTaken(user, connection, plan);
}

}  // namespace

int32_t ExchangeWithResend(CSession& user, TakenConnection& connection, bool reused,
                           bool resendable, int32_t keepAlive, ConnectionPlan& plan,
                           ExchangeFailure& failure) {
  uint32_t address = 0;
  int port = 0;
  const bool hasPeer = connection.get()->GetPeer(&address, &port) == 0;
  const int32_t length = DynBufLength(user.request);
  if (reused && !resendable && hasPeer && connection.get()->PeerClosedOrTalking()) {
    // The one request that cannot be sent again goes out on a new connection.
    if (!UseNewConnection(user, connection, address, port, plan)) {
      failure = ExchangeFailure();  // the set-up has named its failure
      return PAGE_RESULT_NETWORK_ERROR;
    }
    reused = false;
  }
  failure.resendOnClose = reused && resendable && hasPeer;
  const int32_t result =
      user.SendAndReceive(connection.get(), user.request, length, keepAlive, &failure);
  if (result >= 0 || !failure.resendOnClose || !failure.closedBeforeAnswer) return result;

  user.LogText("The kept connection was closed by the server; sending again.\r\n");
  if (!UseNewConnection(user, connection, address, port, plan)) {
    failure = ExchangeFailure();
    return PAGE_RESULT_NETWORK_ERROR;
  }
  ++user.requestsSentAgain;
  DynBufClear(user.response);
  failure.resendOnClose = false;
  return user.SendAndReceive(connection.get(), user.request, length, keepAlive, &failure);
}
