#include "platform/SecurityPackage.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace platform {

namespace {

// --- The GSSAPI C binding, as far as the package uses it ---

using OM_uint32 = uint32_t;
struct GssOid {
  OM_uint32 length;
  void* elements;
};
struct GssOidSet {
  size_t count;
  GssOid* elements;
};
struct GssBuffer {
  size_t length;
  void* value;
};
using GssName = void*;
using GssCred = void*;
using GssCtx = void*;

constexpr OM_uint32 kGssContinueNeeded = 1;
constexpr OM_uint32 kGssErrorMask = 0xFFFF0000u;
constexpr OM_uint32 kGssRoutineMask = 0x00FF0000u;
constexpr OM_uint32 kGssBadMech = 1u << 16;
constexpr OM_uint32 kGssBadName = 2u << 16;
constexpr OM_uint32 kGssBadSig = 6u << 16;
constexpr OM_uint32 kGssNoCred = 7u << 16;
constexpr OM_uint32 kGssNoContext = 8u << 16;
constexpr OM_uint32 kGssDefectiveToken = 9u << 16;
constexpr OM_uint32 kGssDefectiveCredential = 10u << 16;
constexpr OM_uint32 kGssCredentialsExpired = 11u << 16;
constexpr OM_uint32 kGssInitiate = 1;
constexpr OM_uint32 kGssIndefinite = 0xFFFFFFFFu;

// 1.3.6.1.4.1.311.2.2.10, the NTLMSSP mechanism.
unsigned char kNtlmOidBytes[] = {0x2b, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x02, 0x02, 0x0a};
GssOid kNtlmOid = {sizeof kNtlmOidBytes, kNtlmOidBytes};
GssOidSet kNtlmOidSet = {1, &kNtlmOid};
// 1.2.840.113554.1.2.1.1, a user name.
unsigned char kUserNameOidBytes[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x12, 0x01, 0x02, 0x01, 0x01};
GssOid kUserNameOid = {sizeof kUserNameOidBytes, kUserNameOidBytes};
// 1.2.840.113554.1.2.1.4, a service at a host ("service@host").
unsigned char kServiceNameOidBytes[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x12, 0x01, 0x02, 0x01, 0x04};
GssOid kServiceNameOid = {sizeof kServiceNameOidBytes, kServiceNameOidBytes};
// GSSAPI insists on a target; NTLM only echoes it in its last message. The
// callers name none, so the package names the web service of this host.
constexpr char kDefaultTarget[] = "HTTP@localhost";

using ImportNameFn = OM_uint32 (*)(OM_uint32*, GssBuffer*, GssOid*, GssName*);
using ReleaseNameFn = OM_uint32 (*)(OM_uint32*, GssName*);
using AcquireCredFn = OM_uint32 (*)(OM_uint32*, GssName, OM_uint32, GssOidSet*, int, GssCred*,
                                    GssOidSet**, OM_uint32*);
using AcquireCredWithPasswordFn = OM_uint32 (*)(OM_uint32*, GssName, GssBuffer*, OM_uint32,
                                                GssOidSet*, int, GssCred*, GssOidSet**,
                                                OM_uint32*);
using ReleaseCredFn = OM_uint32 (*)(OM_uint32*, GssCred*);
using InitSecContextFn = OM_uint32 (*)(OM_uint32*, GssCred, GssCtx*, GssName, GssOid*, OM_uint32,
                                       OM_uint32, void*, GssBuffer*, GssOid**, GssBuffer*,
                                       OM_uint32*, OM_uint32*);
using DeleteSecContextFn = OM_uint32 (*)(OM_uint32*, GssCtx*, GssBuffer*);
using ReleaseBufferFn = OM_uint32 (*)(OM_uint32*, GssBuffer*);
using IndicateMechsFn = OM_uint32 (*)(OM_uint32*, GssOidSet**);
using ReleaseOidSetFn = OM_uint32 (*)(OM_uint32*, GssOidSet**);

constexpr const char kGssLibraryName[] = "libgssapi_krb5.so.2";

// The GSSAPI functions the entry points call. They are bound once, on the
// first load that finds them all, and stay valid: the library is opened with
// RTLD_NODELETE, so its code stays mapped after its last unload.
struct GssFunctions {
  ImportNameFn importName = nullptr;
  ReleaseNameFn releaseName = nullptr;
  AcquireCredFn acquireCred = nullptr;
  AcquireCredWithPasswordFn acquireCredWithPassword = nullptr;
  ReleaseCredFn releaseCred = nullptr;
  InitSecContextFn initSecContext = nullptr;
  DeleteSecContextFn deleteSecContext = nullptr;
  ReleaseBufferFn releaseBuffer = nullptr;
  IndicateMechsFn indicateMechs = nullptr;
  ReleaseOidSetFn releaseOidSet = nullptr;
};

std::mutex gBindLock;
// Calls into GSSAPI go one at a time: gss-ntlmssp's winbind client formats
// into a shared buffer without a lock. Tokens are made outside the timed
// exchange, so waiting here never counts in a page's time.
std::mutex gCallLock;
bool gBound = false;  // written once under gBindLock, before any handle exists
GssFunctions gGss;

// Handles made here carry this in `upper`; `lower` is the GSSAPI object.
constexpr uintptr_t kOurHandle = 0x4E544C4D;  // "NTLM"

bool IsOurs(const SecHandle* handle) { return handle != nullptr && handle->upper == kOurHandle; }

template <typename Fn>
bool Bind(void* handle, const char* name, Fn& out) {
  out = reinterpret_cast<Fn>(dlsym(handle, name));
  return out != nullptr;
}

bool BindAll(void* h, GssFunctions& lib) {
  return Bind(h, "gss_import_name", lib.importName) &&
         Bind(h, "gss_release_name", lib.releaseName) &&
         Bind(h, "gss_acquire_cred", lib.acquireCred) &&
         Bind(h, "gss_acquire_cred_with_password", lib.acquireCredWithPassword) &&
         Bind(h, "gss_release_cred", lib.releaseCred) &&
         Bind(h, "gss_init_sec_context", lib.initSecContext) &&
         Bind(h, "gss_delete_sec_context", lib.deleteSecContext) &&
         Bind(h, "gss_release_buffer", lib.releaseBuffer) &&
         Bind(h, "gss_indicate_mechs", lib.indicateMechs) &&
         Bind(h, "gss_release_oid_set", lib.releaseOidSet);
}

bool HasNtlmMechanism(const GssFunctions& lib) {
  OM_uint32 minor = 0;
  GssOidSet* mechs = nullptr;
  if ((lib.indicateMechs(&minor, &mechs) & kGssErrorMask) != 0 || mechs == nullptr) return false;
  bool found = false;
  for (size_t i = 0; i < mechs->count && !found; ++i) {
    const GssOid& m = mechs->elements[i];
    found = m.length == kNtlmOid.length && std::memcmp(m.elements, kNtlmOidBytes, m.length) == 0;
  }
  lib.releaseOidSet(&minor, &mechs);
  return found;
}

// A GSSAPI major status as the entry points report it.
SecStatus MapMajor(OM_uint32 major) {
  if ((major & kGssErrorMask) == 0) {
    return (major & kGssContinueNeeded) != 0 ? SEC_I_CONTINUE_NEEDED : SEC_E_OK;
  }
  switch (major & kGssRoutineMask) {
    case kGssBadMech: return SEC_E_SECPKG_NOT_FOUND;
    case kGssBadName:
    case kGssNoCred:
    case kGssDefectiveCredential:
    case kGssCredentialsExpired: return SEC_E_LOGON_DENIED;
    case kGssNoContext: return SEC_E_INVALID_HANDLE;
    case kGssBadSig:
    case kGssDefectiveToken: return SEC_E_INVALID_TOKEN;
    default: return SEC_E_INTERNAL_ERROR;
  }
}

bool IsNtlm(const char* package) {
  return package != nullptr && std::strcmp(package, kNtlmPackageName) == 0;
}

// Overwrites a secret before its storage is given back.
void Wipe(std::string& secret) {
  volatile char* p = secret.data();
  for (size_t i = 0; i < secret.size(); ++i) p[i] = 0;
  secret.clear();
}

// The account name GSSAPI takes: "DOMAIN\user", or the user alone.
std::string AccountName(const SecAuthIdentity& id) {
  std::string name;
  if (id.domain != nullptr && id.domainLength > 0) {
    name.assign(reinterpret_cast<const char*>(id.domain), id.domainLength);
    name += '\\';
  }
  if (id.user != nullptr) name.append(reinterpret_cast<const char*>(id.user), id.userLength);
  return name;
}

OM_uint32 AcquireExplicit(const GssFunctions& lib, const SecAuthIdentity& id, GssCred* cred) {
  if (id.user == nullptr || id.userLength == 0) return kGssBadName;
  std::string account = AccountName(id);
  GssBuffer nameBuffer = {account.size(), account.data()};
  OM_uint32 minor = 0;
  GssName name = nullptr;
  OM_uint32 major = lib.importName(&minor, &nameBuffer, &kUserNameOid, &name);
  if ((major & kGssErrorMask) != 0) return major;
  std::string password;
  if (id.password != nullptr) {
    password.assign(reinterpret_cast<const char*>(id.password), id.passwordLength);
  }
  GssBuffer passwordBuffer = {password.size(), password.data()};
  major = lib.acquireCredWithPassword(&minor, name, &passwordBuffer, kGssIndefinite, &kNtlmOidSet,
                                      kGssInitiate, cred, nullptr, nullptr);
  lib.releaseName(&minor, &name);
  Wipe(password);  // before its storage goes back
  return major;
}

// gss-ntlmssp loses about 6 KB of OpenSSL objects each time it derives a
// password hash (an MD4 digest it fetches and never frees). The leak checker
// is told to look away from those calls; everything else stays checked.
class OutsideLeakCheck {
 public:
  OutsideLeakCheck() {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();
#endif
  }
  ~OutsideLeakCheck() {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
  }
  OutsideLeakCheck(const OutsideLeakCheck&) = delete;
  OutsideLeakCheck& operator=(const OutsideLeakCheck&) = delete;
};

// --- The entry points ---

SecStatus CompleteAuthToken(CtxtHandle* context, SecBufferDesc* /*token*/) {
  return IsOurs(context) ? SEC_E_OK : SEC_E_INVALID_HANDLE;
}

// The latest credentials of a thread, kept for its next handshake with the
// same identity: every acquisition costs gss-ntlmssp memory it never gives
// back (see OutsideLeakCheck), so a thread's handshakes share one. Freed
// when the identity changes and when the thread ends.
class CredentialsCache {
 public:
  ~CredentialsCache() { Drop(); }
  // The kept credentials for key (one more handle to them), or null.
  GssCred Take(const std::string& key) {
    if (cred_ == nullptr || key != key_) return nullptr;
    ++handles_;
    return cred_;
  }
  // Keeps cred for key when no handle refers to the kept ones; false when
  // it cannot (the caller's handle then owns cred alone).
  bool Keep(const std::string& key, GssCred cred) {
    if (handles_ > 0) return false;
    Drop();
    key_ = key;
    cred_ = cred;
    handles_ = 1;
    return true;
  }
  // A handle to cred goes away: true when cred is the kept one (not freed).
  bool Release(GssCred cred) {
    if (cred == nullptr || cred != cred_) return false;
    if (handles_ > 0) --handles_;
    return true;
  }

 private:
  void Drop() {
    if (cred_ != nullptr) {
      std::lock_guard<std::mutex> hold(gCallLock);
      OM_uint32 minor = 0;
      gGss.releaseCred(&minor, &cred_);
    }
    cred_ = nullptr;
    handles_ = 0;
    Wipe(key_);
  }

  std::string key_;  // identity and password, or the default credentials' source
  GssCred cred_ = nullptr;
  int32_t handles_ = 0;
};
thread_local CredentialsCache tCredentials;

// What tells one thread's credentials from another's: the account and the
// password, or, for the default credentials, the user file they come from.
std::string CredentialsKey(const SecAuthIdentity* id) {
  std::string key;
  if (id == nullptr) {
    const char* file = std::getenv("NTLM_USER_FILE");
    key = "default:";
    if (file != nullptr) key += file;
    return key;
  }
  key = "explicit:" + AccountName(*id);
  key += '\0';
  if (id->password != nullptr) key.append(reinterpret_cast<const char*>(id->password),
                                          id->passwordLength);
  return key;
}

SecStatus AcquireCredentialsHandle(const char* /*principal*/, const char* package,
                                   uint32_t credentialUse, void* /*logonId*/, void* authData,
                                   void* /*getKeyFn*/, void* /*getKeyArgument*/,
                                   CredHandle* credentials, SecTimeStamp* /*expiry*/) {
  if (credentials == nullptr) return SEC_E_INVALID_HANDLE;
  if (!IsNtlm(package)) return SEC_E_SECPKG_NOT_FOUND;
  if (credentialUse != SECPKG_CRED_OUTBOUND) return SEC_E_UNKNOWN_CREDENTIALS;
  const auto* identity = static_cast<const SecAuthIdentity*>(authData);
  std::string key = CredentialsKey(identity);
  GssCred cred = tCredentials.Take(key);
  if (cred == nullptr) {
    OM_uint32 minor = 0;
    OM_uint32 major;
    {
      std::lock_guard<std::mutex> hold(gCallLock);
      OutsideLeakCheck unchecked;
      if (identity != nullptr) {
        major = AcquireExplicit(gGss, *identity, &cred);
      } else {
        major = gGss.acquireCred(&minor, nullptr, kGssIndefinite, &kNtlmOidSet, kGssInitiate,
                                 &cred, nullptr, nullptr);
      }
    }
    if ((major & kGssErrorMask) != 0) {
      Wipe(key);
      // Credentials that cannot be had are a refused logon, whatever the cause.
      return MapMajor(major) == SEC_E_SECPKG_NOT_FOUND ? SEC_E_SECPKG_NOT_FOUND
                                                        : SEC_E_LOGON_DENIED;
    }
    tCredentials.Keep(key, cred);
  }
  Wipe(key);
  credentials->lower = reinterpret_cast<uintptr_t>(cred);
  credentials->upper = kOurHandle;
  return SEC_E_OK;
}

SecBuffer* FirstToken(SecBufferDesc* list) {
  if (list == nullptr || list->buffers == nullptr) return nullptr;
  for (uint32_t i = 0; i < list->count; ++i) {
    if (list->buffers[i].type == SECBUFFER_TOKEN) return &list->buffers[i];
  }
  return nullptr;
}

SecStatus InitializeSecurityContext(CredHandle* credentials, CtxtHandle* context,
                                    const char* targetName, uint32_t /*contextReq*/,
                                    uint32_t /*reserved1*/, uint32_t /*targetDataRep*/,
                                    SecBufferDesc* input, uint32_t /*reserved2*/,
                                    CtxtHandle* newContext, SecBufferDesc* output,
                                    uint32_t* contextAttributes, SecTimeStamp* /*expiry*/) {
  SecBuffer* out = FirstToken(output);
  if (!IsOurs(credentials) || newContext == nullptr || out == nullptr || out->data == nullptr) {
    return SEC_E_INVALID_HANDLE;
  }
  if (context != nullptr && !IsOurs(context)) return SEC_E_INVALID_HANDLE;
  if (contextAttributes != nullptr) *contextAttributes = 0;
  GssCtx ctx = context != nullptr ? reinterpret_cast<GssCtx>(context->lower) : nullptr;
  GssBuffer in = {0, nullptr};
  if (SecBuffer* token = FirstToken(input); token != nullptr) in = {token->size, token->data};
  std::lock_guard<std::mutex> hold(gCallLock);
  GssName target = nullptr;
  OM_uint32 minor = 0;
  const char* targetText = targetName != nullptr ? targetName : kDefaultTarget;
  GssBuffer targetBuffer = {std::strlen(targetText), const_cast<char*>(targetText)};
  if ((gGss.importName(&minor, &targetBuffer, &kServiceNameOid, &target) & kGssErrorMask) != 0) {
    return SEC_E_INTERNAL_ERROR;
  }
  GssBuffer made = {0, nullptr};
  const OM_uint32 major =
      gGss.initSecContext(&minor, reinterpret_cast<GssCred>(credentials->lower), &ctx, target,
                          &kNtlmOid, 0, 0, nullptr, &in, nullptr, &made, nullptr, nullptr);
  gGss.releaseName(&minor, &target);
  // The context lives on in the handle, also after a failure: the caller
  // deletes it.
  newContext->lower = reinterpret_cast<uintptr_t>(ctx);
  newContext->upper = ctx != nullptr ? kOurHandle : 0;
  SecStatus status = MapMajor(major);
  if (status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED) {
    if (made.length > out->size) {
      status = SEC_E_BUFFER_TOO_SMALL;
    } else {
      if (made.length > 0) std::memcpy(out->data, made.value, made.length);
      out->size = static_cast<uint32_t>(made.length);
    }
  }
  if (made.value != nullptr) gGss.releaseBuffer(&minor, &made);
  return status;
}

SecStatus FreeContextBuffer(void* buffer) {
  auto* info = static_cast<SecPackageInfo*>(buffer);
  if (info != nullptr) {
    delete[] info->name;
    delete[] info->comment;
    delete info;
  }
  return SEC_E_OK;
}

char* CopyText(const char* text) {
  const size_t n = std::strlen(text) + 1;
  char* copy = new char[n];
  std::memcpy(copy, text, n);
  return copy;
}

SecStatus QuerySecurityPackageInfo(const char* package, SecPackageInfo** info) {
  if (info == nullptr) return SEC_E_INVALID_HANDLE;
  *info = nullptr;
  if (!IsNtlm(package)) return SEC_E_SECPKG_NOT_FOUND;
  auto* made = new (std::nothrow) SecPackageInfo;
  if (made == nullptr) return SEC_E_INSUFFICIENT_MEMORY;
  made->version = 1;
  made->rpcId = 10;
  made->maxToken = kNtlmMaxToken;
  try {
    made->name = CopyText(kNtlmPackageName);
    made->comment = CopyText("NTLM over GSSAPI");
  } catch (const std::bad_alloc&) {
    FreeContextBuffer(made);
    return SEC_E_INSUFFICIENT_MEMORY;
  }
  *info = made;
  return SEC_E_OK;
}

SecStatus FreeCredentialsHandle(CredHandle* credentials) {
  if (!IsOurs(credentials)) return SEC_E_INVALID_HANDLE;
  OM_uint32 minor = 0;
  auto cred = reinterpret_cast<GssCred>(credentials->lower);
  if (cred != nullptr && !tCredentials.Release(cred)) {
    std::lock_guard<std::mutex> hold(gCallLock);
    gGss.releaseCred(&minor, &cred);
  }
  *credentials = SecHandle();
  return SEC_E_OK;
}

SecStatus DeleteSecurityContext(CtxtHandle* context) {
  if (!IsOurs(context)) return SEC_E_INVALID_HANDLE;
  OM_uint32 minor = 0;
  auto ctx = reinterpret_cast<GssCtx>(context->lower);
  if (ctx != nullptr) {
    std::lock_guard<std::mutex> hold(gCallLock);
    gGss.deleteSecContext(&minor, &ctx, nullptr);
  }
  *context = SecHandle();
  return SEC_E_OK;
}

struct Entry {
  const char* name;
  void* address;
};
const Entry kEntries[] = {
    {"CompleteAuthToken", reinterpret_cast<void*>(&CompleteAuthToken)},
    {"AcquireCredentialsHandleA", reinterpret_cast<void*>(&AcquireCredentialsHandle)},
    {"InitializeSecurityContextA", reinterpret_cast<void*>(&InitializeSecurityContext)},
    {"FreeContextBuffer", reinterpret_cast<void*>(&FreeContextBuffer)},
    {"QuerySecurityPackageInfoA", reinterpret_cast<void*>(&QuerySecurityPackageInfo)},
    {"FreeCredentialsHandle", reinterpret_cast<void*>(&FreeCredentialsHandle)},
    {"DeleteSecurityContext", reinterpret_cast<void*>(&DeleteSecurityContext)},
};

// --- The real loader ---

// Binds the functions on the first load that finds them all; true when they
// are bound.
bool BindOnce(void* handle) {
  std::lock_guard<std::mutex> hold(gBindLock);
  if (gBound) return true;
  GssFunctions found;
  if (!BindAll(handle, found) || !HasNtlmMechanism(found)) return false;
  gGss = found;
  gBound = true;
  return true;
}

SecurityLibrary RealLoad() {
  // RTLD_NODELETE: the mechanism plugins that GSSAPI loads keep state that
  // does not survive the library leaving the process; the load count still
  // goes up and down with every handshake.
  void* handle = dlopen(kGssLibraryName, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle == nullptr) return nullptr;
  if (!BindOnce(handle)) {
    dlclose(handle);
    return nullptr;
  }
  return handle;
}

void* RealFind(SecurityLibrary library, const char* name) {
  if (library == nullptr || name == nullptr) return nullptr;
  for (const Entry& e : kEntries) {
    if (std::strcmp(e.name, name) == 0) return e.address;
  }
  return nullptr;
}

void RealUnload(SecurityLibrary library) {
  if (library != nullptr) dlclose(library);
}

const SecurityLoader kRealLoader = {&RealLoad, &RealFind, &RealUnload};
std::atomic<const SecurityLoader*> gLoader{&kRealLoader};

thread_local int32_t tLastError = 0;

}  // namespace

std::string DefaultCredentialsTrouble() {
  const char* path = std::getenv("NTLM_USER_FILE");
  if (path == nullptr || path[0] == '\0') return "NTLM_USER_FILE is not set";
  const std::string named = std::string("NTLM_USER_FILE ") + path;
  FILE* file = std::fopen(path, "r");
  if (file == nullptr) {
    return named + (errno == ENOENT ? " does not exist" : " cannot be read");
  }
  // A line "DOMAIN:user:password": two colons, a user between them.
  char line[1024];
  bool found = false;
  while (!found && std::fgets(line, sizeof line, file) != nullptr) {
    const char* first = std::strchr(line, ':');
    const char* second = first != nullptr ? std::strchr(first + 1, ':') : nullptr;
    found = second != nullptr && second > first + 1;
  }
  const bool readFailed = std::ferror(file) != 0;
  std::fclose(file);
  // The line read last may hold a password.
  volatile char* secret = line;
  for (size_t i = 0; i < sizeof line; ++i) secret[i] = 0;
  if (readFailed) return named + " cannot be read";
  return found ? std::string() : named + " has no line DOMAIN:user:password";
}

int32_t GetLastSecurityError() { return tLastError; }
void SetLastSecurityError(int32_t error) { tLastError = error; }

SecurityLibrary LoadSecurityLibrary() { return gLoader.load()->load(); }

void* FindSecurityEntry(SecurityLibrary library, const char* name) {
  return gLoader.load()->find(library, name);
}

void UnloadSecurityLibrary(SecurityLibrary library) {
  if (library != nullptr) gLoader.load()->unload(library);
}

void SetSecurityLoader(const SecurityLoader* loader) {
  gLoader.store(loader != nullptr ? loader : &kRealLoader);
}

}  // namespace platform
