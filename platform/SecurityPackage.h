// The security package library: the NTLM package behind a small set of
// entry points that hand out credentials and build the tokens of an NTLM
// handshake, leg by leg.
//
// The library is loaded per handshake with LoadSecurityLibrary and its entry
// points are looked up by name with FindSecurityEntry; each has the type
// named after it below. On this platform the library is GSSAPI with the
// NTLMSSP mechanism (libgssapi_krb5.so.2 and the gss-ntlmssp plugin), opened
// with dlopen; the tokens are the raw NTLMSSP messages. The load fails when
// the GSSAPI library, one of its functions or the NTLMSSP mechanism is
// missing.
//
// Credentials without an identity are those of the user who runs the
// engine: for gss-ntlmssp, the file named by the NTLM_USER_FILE environment
// variable (lines "DOMAIN:user:password").
//
// Threads: a library object and the handles made through it belong to the
// thread that loaded it; different threads use their own objects at the
// same time (the calls into GSSAPI are serialized inside). The loader
// replacement is for tests and is set while no handshake runs.
#ifndef DULP_PLATFORM_SECURITYPACKAGE_H
#define DULP_PLATFORM_SECURITYPACKAGE_H

#include <cstdint>
#include <string>

namespace platform {

using SecStatus = int32_t;

// Status codes of the entry points.
constexpr SecStatus SEC_E_OK = 0;
constexpr SecStatus SEC_I_CONTINUE_NEEDED = 0x00090312;
constexpr SecStatus SEC_I_COMPLETE_NEEDED = 0x00090313;
constexpr SecStatus SEC_I_COMPLETE_AND_CONTINUE = 0x00090314;
constexpr SecStatus SEC_E_INSUFFICIENT_MEMORY = static_cast<SecStatus>(0x80090300u);
constexpr SecStatus SEC_E_INVALID_HANDLE = static_cast<SecStatus>(0x80090301u);
constexpr SecStatus SEC_E_SECPKG_NOT_FOUND = static_cast<SecStatus>(0x80090304u);
constexpr SecStatus SEC_E_INVALID_TOKEN = static_cast<SecStatus>(0x80090308u);
constexpr SecStatus SEC_E_LOGON_DENIED = static_cast<SecStatus>(0x8009030Cu);
constexpr SecStatus SEC_E_UNKNOWN_CREDENTIALS = static_cast<SecStatus>(0x8009030Du);
constexpr SecStatus SEC_E_BUFFER_TOO_SMALL = static_cast<SecStatus>(0x80090321u);
constexpr SecStatus SEC_E_INTERNAL_ERROR = static_cast<SecStatus>(0x80090322u);

// Thread last-error numbers the NTLM code reports.
constexpr int32_t ERROR_INVALID_PARAMETER = 87;
constexpr int32_t ERROR_LOGON_FAILURE = 1326;

// The calling thread's last error of the security calls (an error number
// above, or a SecStatus).
int32_t GetLastSecurityError();
void SetLastSecurityError(int32_t error);

// Credentials use and data representation of the entry points.
constexpr uint32_t SECPKG_CRED_OUTBOUND = 2;
constexpr uint32_t SECURITY_NATIVE_DREP = 0x10;
// Buffer type of a token, and the version of a buffer list.
constexpr uint32_t SECBUFFER_TOKEN = 2;
constexpr uint32_t SECBUFFER_VERSION = 0;
// Character set of an identity: single-byte (ANSI) texts.
constexpr uint32_t SEC_WINNT_AUTH_IDENTITY_ANSI = 1;

// The name of the one package there is.
constexpr const char kNtlmPackageName[] = "NTLM";
// The largest token the package makes or takes.
constexpr uint32_t kNtlmMaxToken = 4096;

// A credentials or context handle; both fields 0 for none.
struct SecHandle {
  uintptr_t lower = 0;
  uintptr_t upper = 0;
};
using CredHandle = SecHandle;
using CtxtHandle = SecHandle;

struct SecTimeStamp {
  uint32_t lowPart = 0;
  int32_t highPart = 0;
};

// One buffer: `size` bytes at `data`; an output token's size becomes its
// length.
struct SecBuffer {
  uint32_t size = 0;
  uint32_t type = 0;
  void* data = nullptr;
};

struct SecBufferDesc {
  uint32_t version = SECBUFFER_VERSION;
  uint32_t count = 0;
  SecBuffer* buffers = nullptr;
};

// What QuerySecurityPackageInfoA tells; freed with FreeContextBuffer.
struct SecPackageInfo {
  uint32_t capabilities = 0;
  uint16_t version = 0;
  uint16_t rpcId = 0;
  uint32_t maxToken = 0;
  char* name = nullptr;
  char* comment = nullptr;
};

// An explicit identity: user, domain and password as byte texts with their
// lengths (terminators not counted).
struct SecAuthIdentity {
  const unsigned char* user = nullptr;
  uint32_t userLength = 0;
  const unsigned char* domain = nullptr;
  uint32_t domainLength = 0;
  const unsigned char* password = nullptr;
  uint32_t passwordLength = 0;
  uint32_t flags = SEC_WINNT_AUTH_IDENTITY_ANSI;
};

// The entry points, by the names FindSecurityEntry knows them by.
// "CompleteAuthToken": finishes a token; this package never asks for it.
using CompleteAuthTokenFn = SecStatus (*)(CtxtHandle* context, SecBufferDesc* token);
// "AcquireCredentialsHandleA": outbound credentials of `package`, for the
// identity (a SecAuthIdentity) or, without one, of the user who runs the
// engine. SEC_E_LOGON_DENIED when the package has no such credentials.
using AcquireCredentialsHandleFn = SecStatus (*)(const char* principal, const char* package,
                                                 uint32_t credentialUse, void* logonId,
                                                 void* authData, void* getKeyFn,
                                                 void* getKeyArgument, CredHandle* credentials,
                                                 SecTimeStamp* expiry);
// "InitializeSecurityContextA": the next token of the handshake into the
// caller's output token buffer. `context` is none on the first leg, when
// `newContext` receives the context. SEC_I_CONTINUE_NEEDED while the
// handshake goes on, SEC_E_OK with the last token; SEC_E_BUFFER_TOO_SMALL,
// writing nothing, when the token does not fit the output buffer;
// SEC_E_INVALID_TOKEN for an input the package refuses.
using InitializeSecurityContextFn = SecStatus (*)(
    CredHandle* credentials, CtxtHandle* context, const char* targetName, uint32_t contextReq,
    uint32_t reserved1, uint32_t targetDataRep, SecBufferDesc* input, uint32_t reserved2,
    CtxtHandle* newContext, SecBufferDesc* output, uint32_t* contextAttributes,
    SecTimeStamp* expiry);
// "FreeContextBuffer": frees what the package allocated (package info).
using FreeContextBufferFn = SecStatus (*)(void* buffer);
// "QuerySecurityPackageInfoA": a new SecPackageInfo of the named package, or
// SEC_E_SECPKG_NOT_FOUND.
using QuerySecurityPackageInfoFn = SecStatus (*)(const char* package, SecPackageInfo** info);
// "FreeCredentialsHandle": frees credentials; the handle becomes none. A
// thread keeps its latest credentials for its next handshake with the same
// identity (the package loses memory on every acquisition); they are freed
// when that thread asks for another identity or ends.
using FreeCredentialsHandleFn = SecStatus (*)(CredHandle* credentials);
// "DeleteSecurityContext": frees a context; the handle becomes none.
using DeleteSecurityContextFn = SecStatus (*)(CtxtHandle* context);

// Why the credentials of the user who runs the engine cannot be had, as far
// as the engine can see their source: for gss-ntlmssp the file that
// NTLM_USER_FILE names is not set, cannot be read or has no line
// "DOMAIN:user:password". Empty when nothing is wrong that can be seen.
std::string DefaultCredentialsTrouble();

// A loaded library; null when it could not be loaded.
using SecurityLibrary = void*;

// Loads the library: null when GSSAPI, one of its functions or the NTLMSSP
// mechanism is missing.
SecurityLibrary LoadSecurityLibrary();
// The entry point of that name, or null.
void* FindSecurityEntry(SecurityLibrary library, const char* name);
// Unloads a library that LoadSecurityLibrary gave; null does nothing.
void UnloadSecurityLibrary(SecurityLibrary library);

// Replaces the three calls above (all at once); null puts the real ones back.
struct SecurityLoader {
  SecurityLibrary (*load)();
  void* (*find)(SecurityLibrary library, const char* name);
  void (*unload)(SecurityLibrary library);
};
void SetSecurityLoader(const SecurityLoader* loader);

}  // namespace platform

#endif  // DULP_PLATFORM_SECURITYPACKAGE_H
