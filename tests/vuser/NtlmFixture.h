// Test helpers for the NTLM handshake: a scoped environment variable, the
// Python peer's NTLM modes with a user table, and a scripted stand-in for
// the security package that counts what it hands out.
#ifndef DULP_TESTS_VUSER_NTLMFIXTURE_H
#define DULP_TESTS_VUSER_NTLMFIXTURE_H

#include <cstdlib>
#include <cstring>
#include <string>

#include "RequestFixture.h"
#include "platform/ScopedEnv.h"
#include "platform/SecurityPackage.h"

namespace ntlmtest {

// The peer's user table: one known user.
constexpr char kUsers[] = "DOM:alice:secret\n";

// Starts the peer in mode "ntlm" or "ntlmproxy" with `users` as its table
// (written into dir), a pause of delayMs before every reply and the further
// script members in `more` (", \"offer\": [...]").
inline bool StartNtlmPeer(requesttest::HttpPeer& peer, const requesttest::TempDir& dir,
                          const std::string& mode, const std::string& users = kUsers,
                          int delayMs = 0, const std::string& more = "") {
  dir.Write("peer-users", users);
  return peer.StartMode(mode, "{\"users\": " + requesttest::Json(dir.File("peer-users")) +
                                  ", \"delay_ms\": " + std::to_string(delayMs) + more + "}");
}

// What the scripted package does and saw. Tests set the behaviour, install
// it with ScriptedPackage, and read the counters.
struct PackageScript {
  const char* missingEntry = nullptr;  // an entry point FindSecurityEntry lacks
  bool noLibrary = false;              // the load fails
  platform::SecStatus initStatus = platform::SEC_I_CONTINUE_NEEDED;
  platform::SecStatus acquireStatus = platform::SEC_E_OK;
  int loads = 0, unloads = 0;
  int credentialsMade = 0, credentialsFreed = 0;
  int contextsMade = 0, contextsDeleted = 0;
  int initCalls = 0, completeCalls = 0;
  std::string lastUser, lastDomain, lastPassword;
  uint32_t lastInputSize = 0;
  uint32_t lastOutputSize = 0;
};

inline PackageScript*& CurrentScript() {
  static PackageScript* script = nullptr;
  return script;
}

namespace fake {
using namespace platform;
inline int gLibraryTag = 0;

inline SecStatus Complete(CtxtHandle*, SecBufferDesc*) {
  ++CurrentScript()->completeCalls;
  return SEC_E_OK;
}
inline SecStatus Acquire(const char*, const char*, uint32_t, void*, void* authData, void*, void*,
                         CredHandle* credentials, SecTimeStamp*) {
  PackageScript& s = *CurrentScript();
  s.lastUser = s.lastDomain = s.lastPassword = "";
  if (authData != nullptr) {
    auto* id = static_cast<SecAuthIdentity*>(authData);
    s.lastUser.assign(reinterpret_cast<const char*>(id->user), id->userLength);
    s.lastDomain.assign(reinterpret_cast<const char*>(id->domain), id->domainLength);
    if (id->password != nullptr)
      s.lastPassword.assign(reinterpret_cast<const char*>(id->password), id->passwordLength);
  }
  if (s.acquireStatus != SEC_E_OK) return s.acquireStatus;
  ++s.credentialsMade;
  credentials->lower = 1;
  credentials->upper = 1;
  return SEC_E_OK;
}
inline SecStatus Init(CredHandle*, CtxtHandle* context, const char*, uint32_t, uint32_t, uint32_t,
                      SecBufferDesc* input, uint32_t, CtxtHandle* newContext,
                      SecBufferDesc* output, uint32_t*, SecTimeStamp*) {
  PackageScript& s = *CurrentScript();
  ++s.initCalls;
  s.lastInputSize = input != nullptr ? input->buffers[0].size : 0;
  s.lastOutputSize = output->buffers[0].size;
  if (context == nullptr) {
    ++s.contextsMade;
    newContext->lower = 7;
    newContext->upper = 7;
  }
  std::memcpy(output->buffers[0].data, "fake", 4);
  output->buffers[0].size = 4;
  return s.initStatus;
}
inline SecStatus FreeBuffer(void* buffer) {
  delete static_cast<SecPackageInfo*>(buffer);
  return SEC_E_OK;
}
inline SecStatus Query(const char*, SecPackageInfo** info) {
  *info = new SecPackageInfo;
  (*info)->maxToken = 100;
  return SEC_E_OK;
}
inline SecStatus FreeCredentials(CredHandle* credentials) {
  ++CurrentScript()->credentialsFreed;
  *credentials = CredHandle();
  return SEC_E_OK;
}
inline SecStatus DeleteContext(CtxtHandle* context) {
  ++CurrentScript()->contextsDeleted;
  *context = CtxtHandle();
  return SEC_E_OK;
}

inline SecurityLibrary Load() {
  PackageScript& s = *CurrentScript();
  if (s.noLibrary) return nullptr;
  ++s.loads;
  return &gLibraryTag;
}
inline void* Find(SecurityLibrary, const char* name) {
  PackageScript& s = *CurrentScript();
  if (s.missingEntry != nullptr && std::strcmp(name, s.missingEntry) == 0) return nullptr;
  struct Named {
    const char* name;
    void* entry;
  };
  const Named entries[] = {
      {"CompleteAuthToken", reinterpret_cast<void*>(&Complete)},
      {"AcquireCredentialsHandleA", reinterpret_cast<void*>(&Acquire)},
      {"InitializeSecurityContextA", reinterpret_cast<void*>(&Init)},
      {"FreeContextBuffer", reinterpret_cast<void*>(&FreeBuffer)},
      {"QuerySecurityPackageInfoA", reinterpret_cast<void*>(&Query)},
      {"FreeCredentialsHandle", reinterpret_cast<void*>(&FreeCredentials)},
      {"DeleteSecurityContext", reinterpret_cast<void*>(&DeleteContext)},
  };
  for (const Named& e : entries)
    if (std::strcmp(e.name, name) == 0) return e.entry;
  return nullptr;
}
inline void Unload(SecurityLibrary) { ++CurrentScript()->unloads; }
}  // namespace fake

// Installs the scripted package for one scope; the real one comes back.
class ScriptedPackage {
 public:
  explicit ScriptedPackage(PackageScript& script) {
    CurrentScript() = &script;
    platform::SetSecurityLoader(&kLoader);
  }
  ~ScriptedPackage() {
    platform::SetSecurityLoader(nullptr);
    CurrentScript() = nullptr;
  }
  ScriptedPackage(const ScriptedPackage&) = delete;
  ScriptedPackage& operator=(const ScriptedPackage&) = delete;

 private:
  static constexpr platform::SecurityLoader kLoader = {&fake::Load, &fake::Find, &fake::Unload};
};

}  // namespace ntlmtest

#endif  // DULP_TESTS_VUSER_NTLMFIXTURE_H
