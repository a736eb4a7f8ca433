#include "vuser/NtlmLegs.h"

#include <cstring>
#include <string>
#include <utility>

#include "engine/CTestSet.h"
#include "include/dulpcore.h"
#include "testlang/CPage.h"
#include "vuser/CNtlmAuth.h"
#include "vuser/CSession.h"
#include "vuser/NtlmText.h"
#include "vuser/PageTime.h"
#include "vuser/RequestPath.h"
#include "vuser/ResponseClass.h"

namespace {

// The `authorization` setting as "account:password": both parts when it
// holds a ":" that is not its first character, else both empty.
void SplitCredentials(const char* setting, std::string& account, std::string& password) {
  account.clear();
  password.clear();
  const char* colon = std::strchr(setting, ':');
  if (colon == nullptr || colon == setting) return;
  account.assign(setting, static_cast<size_t>(colon - setting));
  password.assign(colon + 1);
}

// Overwrites a secret before its storage is given back.
void Wipe(std::string& secret) {
  volatile char* p = secret.data();
  for (size_t i = 0; i < secret.size(); ++i) p[i] = 0;
  secret.clear();
}

}  // namespace

RequestOutcome RunNtlmLegs(CSession& user, CPage& page, int32_t status, bool mainPage,
                           int32_t& legsTime) {
  legsTime = 0;
  std::string account;
  std::string password;
  SplitCredentials(user.testSet->authorization, account, password);
  CNtlmAuth auth;
  std::string token;
  int32_t serverLegs = 0;
  int32_t proxyLegs = 0;
  int32_t legsSent = 0;
  int32_t kind = status;
  const int32_t savedKeepalive = page.keepalive;
  page.keepalive = 1;  // every leg needs the same connection
  RequestOptions options;
  options.image = !mainPage;
  RequestOutcome outcome;
  std::string stopped;  // why the handshake could not go on
  while (IsAuthStatus(status)) {
    const bool forServer = status == kServerAuthStatus;
    int32_t& leg = forServer ? serverLegs : proxyLegs;
    if (status != kind) {
      kind = status;
      auth.Reset();
      leg = 0;
    }
    if (leg >= kMaxNtlmLegsPerKind || legsSent >= kMaxNtlmLegs) {
      stopped = FormatReason("the server asks for more than %d legs", kMaxNtlmLegsPerKind);
      break;
    }
    // The last token went out and the server asks again, with a challenge
    // or without: it refused the credentials.
    if (leg > 0 && auth.IsComplete()) {
      stopped = "the server refused the credentials";
      break;
    }
    int32_t length = 0;
    const char* challenge = FindNtlmChallenge(user.response, &length, status);
    if (challenge == nullptr) {
      stopped = "the server offers no NTLM";
      break;
    }
    if (leg == 0) auth.AcquireCredentials(account.c_str(), password.c_str());
    const std::string challengeCopy(challenge, static_cast<size_t>(length));
    if (auth.NextToken(token, leg, challengeCopy.c_str()) == 0) {
      stopped = auth.failure();
      break;
    }
    ++leg;
    ++legsSent;
    options.authValue = token.c_str();
    options.forServer = forServer;
    RequestOutcome answer = user.RequestPage(&page, options);
    status = answer.status;
    if (answer.result < 0) {
      outcome = std::move(answer);
      break;
    }
    legsTime = AddPageTimes(legsTime, answer.result);
  }
  outcome.status = status;
  page.keepalive = savedKeepalive;
  auth.Reset();
  Wipe(password);
  Wipe(token);
  if (outcome.result >= 0 && IsAuthStatus(status)) {
    outcome.result = PAGE_RESULT_HTTP_ERROR;
    outcome.reason = "NTLM handshake failed: " + stopped;
    user.LogPrintf("%s.\r\n", outcome.reason.c_str());
  }
  return outcome;
}
