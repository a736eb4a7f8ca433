#include "vuser/NtlmLegs.h"

#include "testlang/CPage.h"
#include "vuser/CSession.h"

// No NTLM security package is reachable in this build, so no challenge can
// be answered: as when the package cannot be loaded, no leg is sent and the
// page fails with an HTTP error while its status stays 401 or 407. The NTLM
// layer replaces this definition with the leg loop.
int32_t RunNtlmLegs(CSession& /*user*/, CPage& /*page*/, int32_t& /*status*/,
                    bool /*restoreKeepalive*/, int32_t& legsTime) {
  legsTime = 0;
  return -2;
}
