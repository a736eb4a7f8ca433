#include "vuser/CNtlmAuth.h"

#include <cstring>
#include <vector>

#include "foundation/Base64.h"
#include "vuser/NtlmText.h"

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

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A status that becomes the thread's last error; a refused logon reads as
// the logon failure.
void SetLastStatus(SecStatus status) {
  SetLastSecurityError(status == SEC_E_LOGON_DENIED ? ERROR_LOGON_FAILURE : status);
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
  UnloadLibrary();
}

void CNtlmAuth::UnloadLibrary() {
  UnloadSecurityLibrary(library_);
  library_ = nullptr;
}

bool CNtlmAuth::IsReady() const {
  return library_ != nullptr && completeAuthToken_ != nullptr && status_ == SEC_E_OK;
}

void CNtlmAuth::Reset() {
  if (hasContext_ && deleteSecurityContext_ != nullptr) deleteSecurityContext_(&context_);
  hasContext_ = false;
  context_ = CtxtHandle();
  if (status_ == SEC_E_OK && freeCredentialsHandle_ != nullptr) {
    freeCredentialsHandle_(&credentials_);
  }
  credentials_ = CredHandle();
  status_ = SEC_E_UNKNOWN_CREDENTIALS;
}

bool CNtlmAuth::AcquireCredentials(const char* account, const char* password) {
  if (library_ == nullptr || completeAuthToken_ == nullptr) return false;
  Reset();
  SecAuthIdentity identity;
  SecAuthIdentity* identityUsed = nullptr;
  std::vector<char> user;
  std::vector<char> domain;
  if (account != nullptr && account[0] != '\0') {
    // The user buffer holds the whole account and its terminator, so a
    // user-only account keeps every character.
    user.assign(std::strlen(account) + 1, '\0');
    domain.assign(kDomainBufferSize, '\0');
    if (SplitAccountName(account, user.data(), static_cast<int32_t>(user.size()), domain.data(),
                         kDomainBufferSize) == 0) {
      return false;
    }
    identity.user = reinterpret_cast<const unsigned char*>(user.data());
    identity.userLength = static_cast<uint32_t>(std::strlen(user.data()));
    identity.domain = reinterpret_cast<const unsigned char*>(domain.data());
    identity.domainLength = static_cast<uint32_t>(std::strlen(domain.data()));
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
  if (status_ != SEC_E_OK) credentials_ = CredHandle();
  return IsReady();
}

int CNtlmAuth::NextToken(std::string& token, int32_t leg, const char* challenge) {
  if (library_ == nullptr || completeAuthToken_ == nullptr) return 0;
  token.clear();
  if (!IsReady()) {
    SetLastStatus(status_);
    return 0;
  }
  if (challenge == nullptr) challenge = "";
  while (IsSpace(*challenge)) ++challenge;
  const int32_t textLength = static_cast<int32_t>(std::strlen(challenge));
  if (!IsBase64(challenge, textLength)) {
    SetLastStatus(SEC_E_INVALID_TOKEN);
    return 0;
  }
  std::vector<unsigned char> input(static_cast<size_t>(textLength) / 4 * 3 + 4);
  const int32_t inputLength = Base64Decode(challenge, textLength, input.data());
  if (leg > 0 && inputLength == 0) {
    SetLastStatus(SEC_E_INVALID_TOKEN);
    return 0;
  }

  SecPackageInfo* info = nullptr;
  SecStatus s = querySecurityPackageInfo_ != nullptr
                    ? querySecurityPackageInfo_(kNtlmPackageName, &info)
                    : SEC_E_SECPKG_NOT_FOUND;
  if (s != SEC_E_OK || info == nullptr) {
    SetLastStatus(s != SEC_E_OK ? s : SEC_E_SECPKG_NOT_FOUND);
    return 0;
  }
  const uint32_t maxToken = info->maxToken;
  if (freeContextBuffer_ != nullptr) freeContextBuffer_(info);
  if (static_cast<uint32_t>(inputLength) > maxToken) {
    SetLastStatus(SEC_E_INVALID_TOKEN);
    return 0;
  }

  const uint32_t storage = (maxToken + kTokenGranule - 1) / kTokenGranule * kTokenGranule;
  std::vector<unsigned char> outputBytes(storage == 0 ? kTokenGranule : storage);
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
  const bool continuing = leg > 0 && hasContext_;
  uint32_t attributes = 0;
  SecTimeStamp expiry;
  if (initializeSecurityContext_ == nullptr) {
    s = SEC_E_SECPKG_NOT_FOUND;
  } else {
    s = initializeSecurityContext_(&credentials_, continuing ? &context_ : nullptr, nullptr, 0, 0,
                                   SECURITY_NATIVE_DREP, leg > 0 ? &inputList : nullptr, 0,
                                   &context_, &outputList, &attributes, &expiry);
    hasContext_ = context_.lower != 0 || context_.upper != 0;
  }
  switch (s) {
    case SEC_E_OK:
    case SEC_I_CONTINUE_NEEDED:
      return FinishToken(token, output, maxToken);
    case SEC_I_COMPLETE_AND_CONTINUE:
      completeAuthToken_(&context_, &outputList);
      return FinishToken(token, output, maxToken);
    case SEC_I_COMPLETE_NEEDED:
      SetLastStatus(completeAuthToken_(&context_, &outputList));
      return 0;
    default:
      SetLastStatus(s);
      return 0;
  }
}

int CNtlmAuth::FinishToken(std::string& token, const SecBuffer& output, uint32_t capacity) {
  if (output.size > capacity) {  // a package that claims more than it was given
    SetLastStatus(SEC_E_BUFFER_TOO_SMALL);
    return 0;
  }
  const int32_t length = static_cast<int32_t>(output.size);
  std::vector<char> text(static_cast<size_t>(length + 2) / 3 * 4 + 1);
  Base64Encode(static_cast<const unsigned char*>(output.data), length, text.data());
  token = kTokenPrefix;
  token += text.data();
  return 1;
}
