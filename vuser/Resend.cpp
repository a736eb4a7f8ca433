#include "vuser/Resend.h"

#include "engine/CTestSet.h"
#include "foundation/DynBuf.h"
#include "include/dulpcore.h"
#include "net/CConnection.h"
#include "vuser/CSession.h"
#include "vuser/RequestPath.h"
#include "vuser/TakenConnection.h"

int32_t ExchangeWithResend(CSession& user, TakenConnection& connection, bool reused,
                           bool idempotent, int32_t keepAlive, ConnectionPlan& plan) {
  CConnection* first = connection.get();
  uint32_t address = 0;
  int port = 0;
  const bool hasPeer = first->GetPeer(&address, &port) == 0;
  const int32_t length = DynBufLength(user.request);
  bool noResponse = false;
  int32_t result = user.SendAndReceive(first, user.request, length, keepAlive, &noResponse);
  if (result >= 0 || !reused || !idempotent || !noResponse || !hasPeer) return result;

  user.LogText("The kept connection was closed by the server; sending again.\r\n");
  CConnection* fresh = new CConnection(user.testSet->timeout);
  fresh->SetPeer(address, port);
  connection.Replace(fresh);
  if (!SetUpConnection(user, fresh, plan)) {
    connection.Drop();
    return PAGE_RESULT_NETWORK_ERROR;
  }
  DynBufClear(user.response);
  return user.SendAndReceive(fresh, user.request, length, keepAlive);
}
