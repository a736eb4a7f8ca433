/*
 * Drives an NTLM handshake through entry points looked up in a loaded security library.
 * AcquireCredentials resets, then takes an explicit account or the engine user's own credentials
 * into credentials_ and status_. Each NextToken call turns the server's Base64 challenge for one
 * leg into the next "NTLM <Base64>" token, starting a fresh context on leg 0 and continuing it on
 * later legs. Failures go through Fail, which sets the thread's last error and the readable reason
 * in failure_ and returns 0. Reset and the destructor release the context and credentials.
 */
#include "vuser/CNtlmAuth.h"

#include <cstring>
#include <utility>
#include <vector>

#include "foundation/Base64.h"
#include "foundation/CharClass.h"
#include "vuser/NtlmText.h"
#include "vuser/RequestPath.h"

using namespace platform;

namespace {

// A domain name longer than this is cut.
constexpr int32_t kDomainBufferSize = 1024;
// Output token storage is a whole number of these.
constexpr uint32_t kTokenGranule = 256;
constexpr char kTokenPrefix[] = "NTLM ";

template <typename Fn>
Fn Entry(SecurityLibrary library, const char* name) {
  return reinterpret_cast<Fn>(FindSecurityEntry(library, name));
}

// A status that becomes the thread's last error; a refused logon reads as
// the logon failure.
void SetLastStatus(SecStatus status) {
  // Only SEC_E_LOGON_DENIED is translated; every other status is stored unchanged.
  SetLastSecurityError(status == SEC_E_LOGON_DENIED ? ERROR_LOGON_FAILURE : status);
}

// The causes of a failed handshake, as a person reads them.
constexpr char kNoMechanism[] = "no NTLM mechanism is installed (gss-ntlmssp missing)";
constexpr char kRefused[] = "the server refused the credentials";
constexpr char kBadAccount[] = "the account has a bad form (DOMAIN\\user, user@DOMAIN or user)";
constexpr char kNotBase64[] = "the server's challenge is not Base64";
constexpr char kNoChallenge[] = "the server sent no challenge";
constexpr char kTooLong[] = "the server's challenge is longer than the package takes";
constexpr char kChallengeRefused[] = "the package refused the server's challenge";

std::string PackageFailure(const char* what, SecStatus status) {
  return FormatReason("the package failed to %s (status 0x%08x)", what,
                      static_cast<unsigned>(status));
}

}  // namespace


CNtlmAuth::CNtlmAuth() {
  library_ = LoadSecurityLibrary();
  if (library_ == nullptr) return;
  completeAuthToken_ = Entry<CompleteAuthTokenFn>(library_, "CompleteAuthToken");
  acquireCredentialsHandle_ =
      Entry<AcquireCredentialsHandleFn>(library_, "AcquireCredentialsHandleA");
  initializeSecurityContext_ =
      Entry<InitializeSecurityContextFn>(library_, "InitializeSecurityContextA");
  freeContextBuffer_ = Entry<FreeContextBufferFn>(library_, "FreeContextBuffer");
  querySecurityPackageInfo_ =
      Entry<QuerySecurityPackageInfoFn>(library_, "QuerySecurityPackageInfoA");
  freeCredentialsHandle_ = Entry<FreeCredentialsHandleFn>(library_, "FreeCredentialsHandle");
  deleteSecurityContext_ = Entry<DeleteSecurityContextFn>(library_, "DeleteSecurityContext");
}

CNtlmAuth::~CNtlmAuth() {
  Reset();
  // Reset calls through the library's entry points, so it must run before the library is unloaded.
  UnloadLibrary();
}

void CNtlmAuth::UnloadLibrary() {
  UnloadSecurityLibrary(library_);
  library_ = nullptr;
}

int CNtlmAuth::Fail(SecStatus status, std::string words) {
  SetLastStatus(status);
  failure_ = std::move(words);
  return 0;
}

bool CNtlmAuth::IsReady() const {
  // CompleteAuthToken is required because NextToken calls it without a null test in two of its
  // cases.
  return library_ != nullptr && completeAuthToken_ != nullptr && status_ == SEC_E_OK;
}

void CNtlmAuth::Reset() {
  // The context is deleted before the credentials it was made from are freed.
  if (hasContext_ && deleteSecurityContext_ != nullptr) deleteSecurityContext_(&context_);
  hasContext_ = false;
  context_ = CtxtHandle();
  complete_ = false;
  // Only a successful acquire leaves a handle to free; a failed one reset credentials_ already.
  if (status_ == SEC_E_OK && freeCredentialsHandle_ != nullptr) {
    freeCredentialsHandle_(&credentials_);
  }
  credentials_ = CredHandle();
  status_ = SEC_E_UNKNOWN_CREDENTIALS;
}

bool CNtlmAuth::AcquireCredentials(const char* account, const char* password) {
  if (library_ == nullptr || completeAuthToken_ == nullptr) {
    failure_ = kNoMechanism;
    return false;
  }
  Reset();
  failure_.clear();
  SecAuthIdentity identity;
  SecAuthIdentity* identityUsed = nullptr;
  std::vector<char> user;
  std::vector<char> domain;
  if (account != nullptr && account[0] != '\0') {
    // The user buffer holds the whole account and its terminator, so a
    // user-only account keeps every character.
    user.assign(std::strlen(account) + 1, '\0');
    // A domain longer than the buffer is cut rather than failing the call.
    domain.assign(kDomainBufferSize, '\0');
    if (SplitAccountName(account, user.data(), static_cast<int32_t>(user.size()), domain.data(),
                         kDomainBufferSize) == 0) {
      failure_ = kBadAccount;
      return false;
    }
    identity.user = reinterpret_cast<const unsigned char*>(user.data());
    // Lengths are taken from what SplitAccountName wrote, not from the input account.
    identity.userLength = static_cast<uint32_t>(std::strlen(user.data()));
    identity.domain = reinterpret_cast<const unsigned char*>(domain.data());
    identity.domainLength = static_cast<uint32_t>(std::strlen(domain.data()));
    // With no password the identity's password fields stay as SecAuthIdentity's defaults.
    if (password != nullptr) {
      identity.password = reinterpret_cast<const unsigned char*>(password);
      identity.passwordLength = static_cast<uint32_t>(std::strlen(password));
    }
    identityUsed = &identity;
  }
  if (acquireCredentialsHandle_ == nullptr) {
    status_ = SEC_E_SECPKG_NOT_FOUND;
  } else {
    status_ = acquireCredentialsHandle_(nullptr, kNtlmPackageName,
                                        SECPKG_CRED_OUTBOUND, nullptr, identityUsed, nullptr,
                                        nullptr, &credentials_, nullptr);
  }
  // Each failure path picks its reason by cause: a missing package, the engine's own credentials,
  // or the given account.
  if (status_ != SEC_E_OK) {
    credentials_ = CredHandle();
    if (status_ == SEC_E_SECPKG_NOT_FOUND) {
      failure_ = kNoMechanism;
    } else if (identityUsed == nullptr) {
      // The engine's own credentials: what can be seen of their source.
      failure_ = DefaultCredentialsTrouble();
      if (failure_.empty()) failure_ = "no credentials for the user who runs the engine";
    } else {
      failure_ = PackageFailure("take the account", status_);
    }
  }
  // Success reads IsReady, so a missing library entry and a failed acquire both return false.
  return IsReady();
}

bool CNtlmAuth::TakeChallenge(const char* challenge, std::vector<unsigned char>& input,
                              int32_t* inputLength) {
  if (challenge == nullptr) challenge = "";
  while (IsSpaceTabCrLf(*challenge)) ++challenge;
  const int32_t textLength = static_cast<int32_t>(std::strlen(challenge));
  if (!IsBase64(challenge, textLength)) {
    Fail(SEC_E_INVALID_TOKEN, kNotBase64);
    return false;
  }
  // Four Base64 characters make at most three bytes; the extra 4 give slack. Example: 8 characters
  // give 6 + 4 = 10 bytes.
  input.assign(static_cast<size_t>(textLength) / 4 * 3 + 4, 0);
  *inputLength = Base64Decode(challenge, textLength, input.data());
  // Leading blanks were skipped, so an empty or all-blank challenge reaches this check.
  if (*inputLength == 0) {
    Fail(SEC_E_INVALID_TOKEN, kNoChallenge);
    return false;
  }
  return true;
}

int CNtlmAuth::NextToken(std::string& token, int32_t leg, const char* challenge) {
  // Tested apart from IsReady so a missing library is reported as such, not as missing
  // credentials.
  if (library_ == nullptr || completeAuthToken_ == nullptr) {
    failure_ = kNoMechanism;
    return 0;
  }
  token.clear();
  if (!IsReady()) {
    // An earlier failure's reason is kept as it stood; only an empty one gets a generic reason.
    SetLastStatus(status_);
    if (failure_.empty()) failure_ = "no credentials";
    return 0;
  }
  failure_.clear();
  // The package made its last token and the server asks again: it refused
  // them. The package is not asked for more (it would lose memory).
  if (leg > 0 && complete_) return Fail(SEC_E_LOGON_DENIED, kRefused);
  // Leg 0 takes no input: whatever follows "NTLM" in the offer is not a
  // challenge.
  std::vector<unsigned char> input;
  int32_t inputLength = 0;
  // Fail returns 0, so every failed check below ends the call with an empty token.
  if (leg > 0 && !TakeChallenge(challenge, input, &inputLength)) return 0;

  SecPackageInfo* info = nullptr;
  SecStatus s = querySecurityPackageInfo_ != nullptr
                    ? querySecurityPackageInfo_(kNtlmPackageName, &info)
                    : SEC_E_SECPKG_NOT_FOUND;
  if (s != SEC_E_OK || info == nullptr) {
    s = s != SEC_E_OK ? s : SEC_E_SECPKG_NOT_FOUND;
    return Fail(s, s == SEC_E_SECPKG_NOT_FOUND ? std::string(kNoMechanism)
                                               : PackageFailure("describe itself", s));
  }
  // maxToken is copied out before the package's buffer is given back.
  const uint32_t maxToken = info->maxToken;
  if (freeContextBuffer_ != nullptr) freeContextBuffer_(info);
  if (static_cast<uint32_t>(inputLength) > maxToken) return Fail(SEC_E_INVALID_TOKEN, kTooLong);

  // Rounds maxToken up to a multiple of 256. Example: 2888 gives (2888 + 255) / 256 * 256 = 3072;
  // a maxToken of 0 still gets 256 bytes.
  const uint32_t storage = (maxToken + kTokenGranule - 1) / kTokenGranule * kTokenGranule;
  std::vector<unsigned char> outputBytes(storage == 0 ? kTokenGranule : storage);
  // The package is told maxToken, not the rounded storage, as the buffer's size; FinishToken
  // checks its answer against the same number.
  SecBuffer output{maxToken, SECBUFFER_TOKEN, outputBytes.data()};
  SecBufferDesc outputList{SECBUFFER_VERSION, 1, &output};
  SecBuffer inputBuffer{static_cast<uint32_t>(inputLength), SECBUFFER_TOKEN, input.data()};
  SecBufferDesc inputList{SECBUFFER_VERSION, 1, &inputBuffer};

  // Leg 0 starts a new context: one left from an earlier start goes first.
  if (leg == 0 && hasContext_) {
    if (deleteSecurityContext_ != nullptr) deleteSecurityContext_(&context_);
    context_ = CtxtHandle();
    hasContext_ = false;
  }
  complete_ = false;
  // A later leg with no context held starts a new one, though it still passes the challenge as
  // input.
  const bool continuing = leg > 0 && hasContext_;
  uint32_t attributes = 0;
  SecTimeStamp expiry;
  if (initializeSecurityContext_ == nullptr) {
    s = SEC_E_SECPKG_NOT_FOUND;
  } else {
    s = initializeSecurityContext_(&credentials_, continuing ? &context_ : nullptr, nullptr, 0, 0,
                                   SECURITY_NATIVE_DREP, leg > 0 ? &inputList : nullptr, 0,
                                   &context_, &outputList, &attributes, &expiry);
    // Whether a context exists is read from the handle the call wrote, since it may be set even
    // when the status is a failure.
    hasContext_ = context_.lower != 0 || context_.upper != 0;
  }
  switch (s) {
    case SEC_E_OK:
      // Only SEC_E_OK ends the handshake; NextToken refuses any later leg while complete_ stays
      // set.
      complete_ = true;
      return FinishToken(token, output, maxToken);
    case SEC_I_CONTINUE_NEEDED:
      return FinishToken(token, output, maxToken);
    case SEC_I_COMPLETE_AND_CONTINUE:
      // Here the token is completed before it is sent and the handshake continues.
      completeAuthToken_(&context_, &outputList);
      return FinishToken(token, output, maxToken);
    case SEC_I_COMPLETE_NEEDED:
      return Fail(completeAuthToken_(&context_, &outputList),
                  "the package asked for a completed token, which ends the handshake");
    case SEC_E_SECPKG_NOT_FOUND:
      return Fail(s, kNoMechanism);
    case SEC_E_INVALID_TOKEN:
      return Fail(s, kChallengeRefused);
    default:
      return Fail(s, PackageFailure("make a token", s));
  }
}

int CNtlmAuth::FinishToken(std::string& token, const SecBuffer& output, uint32_t capacity) {
  // Guards the Base64 step below from reading past the bytes the buffer holds.
  if (output.size > capacity) {  // a package that claims more than it was given
    return Fail(SEC_E_BUFFER_TOO_SMALL, "the package made a token larger than its buffer");
  }
  const int32_t length = static_cast<int32_t>(output.size);
  // Room for the Base64 text plus a terminator. Example: 40 bytes give (42 / 3) * 4 + 1 = 57.
  std::vector<char> text(static_cast<size_t>(length + 2) / 3 * 4 + 1);
  Base64Encode(static_cast<const unsigned char*>(output.data), length, text.data());
  token = kTokenPrefix;
  token += text.data();
  return 1;
}
