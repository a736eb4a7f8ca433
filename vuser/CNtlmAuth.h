// CNtlmAuth: one NTLM handshake of one page or image, over the security
// package library (platform/SecurityPackage.h). It loads the library when
// created and unloads it when destroyed, holds the handshake's credentials
// and security context, and turns each challenge of the server into the
// next "NTLM <Base64 token>" value.
//
// One object per handshake, used by the thread that made it. Every way out
// frees what it holds: Reset deletes the context and frees the credentials,
// and the destructor resets.
#ifndef DULP_VUSER_CNTLMAUTH_H
#define DULP_VUSER_CNTLMAUTH_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/SecurityPackage.h"

class CNtlmAuth {
 public:
  // Loads the library and looks up its entry points; a missing library
  // leaves every entry point none.
  CNtlmAuth();
  ~CNtlmAuth();
  CNtlmAuth(const CNtlmAuth&) = delete;
  CNtlmAuth& operator=(const CNtlmAuth&) = delete;

  // The library and "CompleteAuthToken" are there and credentials are held.
  bool IsReady() const;

  // Deletes the context, frees the credentials and goes back to having none
  // (status SEC_E_UNKNOWN_CREDENTIALS).
  void Reset();

  // Resets, then acquires credentials: for a non-empty account
  // ("DOMAIN\user", "DOMAIN/user", "user@DOMAIN" or "user") with password
  // (none: empty), else those of the user who runs the engine. IsReady().
  bool AcquireCredentials(const char* account, const char* password);

  // The token of leg `leg` (from 0) for `challenge`, the Base64 text the
  // server sent after "NTLM": 1 with token "NTLM <Base64>", or 0 with token
  // empty and the reason as the thread's last security error. Leg 0 takes
  // no input: its challenge is not looked at, so an offer such as
  // "NTLM, Basic realm=..." starts the handshake. On a later leg a
  // challenge that is not Base64, that decodes to nothing, or that is
  // longer than the package's largest token is refused
  // (SEC_E_INVALID_TOKEN), and so is any challenge once the package has
  // made its last token (SEC_E_LOGON_DENIED: the server refused it); the
  // package is not asked then.
  int NextToken(std::string& token, int32_t leg, const char* challenge);

  platform::SecStatus status() const { return status_; }
  // Whether a security context is held (between the first leg and Reset).
  bool HasContext() const { return hasContext_; }
  // Whether the package has made the last token of the handshake (until
  // Reset or a new leg 0).
  bool IsComplete() const { return complete_; }
  // Why the latest AcquireCredentials or NextToken failed, in words for a
  // person; empty after a success.
  const std::string& failure() const { return failure_; }

 private:
  void UnloadLibrary();
  int FinishToken(std::string& token, const platform::SecBuffer& output, uint32_t capacity);
  // Fails a call: the status becomes the last error, the words the failure.
  int Fail(platform::SecStatus status, std::string words);
  // Whether the challenge of a leg after the first may go to the package;
  // the decoded bytes into input.
  bool TakeChallenge(const char* challenge, std::vector<unsigned char>& input,
                     int32_t* inputLength);

  platform::SecurityLibrary library_ = nullptr;
  platform::CompleteAuthTokenFn completeAuthToken_ = nullptr;
  platform::AcquireCredentialsHandleFn acquireCredentialsHandle_ = nullptr;
  platform::InitializeSecurityContextFn initializeSecurityContext_ = nullptr;
  platform::FreeContextBufferFn freeContextBuffer_ = nullptr;
  platform::QuerySecurityPackageInfoFn querySecurityPackageInfo_ = nullptr;
  platform::FreeCredentialsHandleFn freeCredentialsHandle_ = nullptr;
  platform::DeleteSecurityContextFn deleteSecurityContext_ = nullptr;
  platform::SecStatus status_ = platform::SEC_E_UNKNOWN_CREDENTIALS;
  platform::CredHandle credentials_;
  platform::CtxtHandle context_;
  bool hasContext_ = false;
  bool complete_ = false;
  std::string failure_;
};

#endif  // DULP_VUSER_CNTLMAUTH_H
