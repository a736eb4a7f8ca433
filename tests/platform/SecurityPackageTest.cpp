/*
 * Exercises the NTLM security package loaded through a replaceable loader. The fixture loads the
 * library once per test, looks up four entry points by name and casts them to their function
 * types; helpers then build an explicit identity and run the first leg of context set-up. The
 * tests check the shape of the first token, a too-small output buffer, how credential handles are
 * shared per thread and identity, default credentials from the file named by NTLM_USER_FILE,
 * package lookup, loader replacement and the per-thread last error. ScopedEnv keeps each
 * environment change inside one block.
 */
#include "platform/SecurityPackage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ScopedEnv.h"

using namespace platform;

namespace {

// A name the library does not export gives a null function pointer, which SetUp and the
// package-lookup test then check for.
template <typename Fn>
Fn Entry(SecurityLibrary lib, const char* name) {
  return reinterpret_cast<Fn>(FindSecurityEntry(lib, name));
}

class SecurityPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    lib = LoadSecurityLibrary();
    ASSERT_NE(lib, nullptr) << "GSSAPI with gss-ntlmssp is needed (scripts/packages/ntlm.txt)";
    acquire = Entry<AcquireCredentialsHandleFn>(lib, "AcquireCredentialsHandleA");
    init = Entry<InitializeSecurityContextFn>(lib, "InitializeSecurityContextA");
    freeCredentials = Entry<FreeCredentialsHandleFn>(lib, "FreeCredentialsHandle");
    deleteContext = Entry<DeleteSecurityContextFn>(lib, "DeleteSecurityContext");
    // All four entry points are required; a failed ASSERT in SetUp stops the test before its body
    // runs.
    ASSERT_TRUE(acquire && init && freeCredentials && deleteContext);
  }
  void TearDown() override { UnloadSecurityLibrary(lib); }

  // The lengths come from strlen, so they leave out the terminators; the credentials are outbound
  // ones for kNtlmPackageName.
  SecStatus AcquireFor(const char* user, const char* domain, const char* password,
                       CredHandle* credentials) {
    SecAuthIdentity id;
    id.user = reinterpret_cast<const unsigned char*>(user);
    id.userLength = static_cast<uint32_t>(strlen(user));
    id.domain = reinterpret_cast<const unsigned char*>(domain);
    id.domainLength = static_cast<uint32_t>(strlen(domain));
    id.password = reinterpret_cast<const unsigned char*>(password);
    id.passwordLength = static_cast<uint32_t>(strlen(password));
    return acquire(nullptr, kNtlmPackageName, SECPKG_CRED_OUTBOUND, nullptr, &id, nullptr,
                   nullptr, credentials, nullptr);
  }

  // The first leg into a buffer of `size` bytes.
  SecStatus FirstLeg(CredHandle* credentials, CtxtHandle* context, std::vector<char>& token,
                     uint32_t size) {
    // The buffer starts zero-filled at `size` bytes; init sets out.size to the bytes it wrote, and
    // the resize trims the token to that length.
    token.assign(size, '\0');
    SecBuffer out{size, SECBUFFER_TOKEN, token.data()};
    SecBufferDesc outList{SECBUFFER_VERSION, 1, &out};
    uint32_t attributes = 0;
    // With no old context and no input token, this is the opening call of the exchange.
    SecStatus s = init(credentials, nullptr, nullptr, 0, 0, SECURITY_NATIVE_DREP, nullptr, 0,
                       context, &outList, &attributes, nullptr);
    token.resize(out.size);
    return s;
  }

  SecurityLibrary lib = nullptr;
  AcquireCredentialsHandleFn acquire = nullptr;
  InitializeSecurityContextFn init = nullptr;
  FreeCredentialsHandleFn freeCredentials = nullptr;
  DeleteSecurityContextFn deleteContext = nullptr;
};

TEST_F(SecurityPackage, FirstLegIsAnNtlmNegotiateMessage) {
  CredHandle credentials;
  ASSERT_EQ(AcquireFor("alice", "DOM", "secret", &credentials), SEC_E_OK);
  CtxtHandle context;
  std::vector<char> token;
  EXPECT_EQ(FirstLeg(&credentials, &context, token, kNtlmMaxToken), SEC_I_CONTINUE_NEEDED);
  // The 8-byte signature plus a 4-byte message type need at least 12 bytes; byte 8 is the low byte
  // of that type.
  ASSERT_GE(token.size(), 12u);
  EXPECT_EQ(std::string(token.data(), 8), std::string("NTLMSSP\0", 8));
  EXPECT_EQ(token[8], 1);  // message type 1
  EXPECT_EQ(deleteContext(&context), SEC_E_OK);
  // Deleting a context and freeing credentials both zero the handle's lower field.
  EXPECT_EQ(context.lower, 0u);
  EXPECT_EQ(freeCredentials(&credentials), SEC_E_OK);
  EXPECT_EQ(credentials.lower, 0u);
}

// An 8-byte buffer is too small for the first token; the call must fail without touching it, so
// the 'x' fill survives, and a null attributes pointer is accepted.
TEST_F(SecurityPackage, TokenLargerThanTheBufferIsRefusedUnwritten) {
  CredHandle credentials;
  ASSERT_EQ(AcquireFor("alice", "", "secret", &credentials), SEC_E_OK);
  CtxtHandle context;
  std::vector<char> token(8, 'x');
  SecBuffer out{8, SECBUFFER_TOKEN, token.data()};
  SecBufferDesc outList{SECBUFFER_VERSION, 1, &out};
  EXPECT_EQ(init(&credentials, nullptr, nullptr, 0, 0, SECURITY_NATIVE_DREP, nullptr, 0, &context,
                 &outList, nullptr, nullptr),
            SEC_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(std::string(token.data(), 8), "xxxxxxxx");
  deleteContext(&context);
  freeCredentials(&credentials);
}

// On a single thread, the same user, domain and password give the same lower value, even while an
// earlier handle is still held, and again after every handle has been freed.
TEST_F(SecurityPackage, AThreadKeepsItsLatestCredentials) {
  CredHandle first, again, other, held;
  ASSERT_EQ(AcquireFor("alice", "DOM", "secret", &first), SEC_E_OK);
  const uintptr_t kept = first.lower;
  ASSERT_EQ(AcquireFor("alice", "DOM", "secret", &held), SEC_E_OK);  // two handles at once
  EXPECT_EQ(held.lower, kept);
  freeCredentials(&first);
  freeCredentials(&held);
  ASSERT_EQ(AcquireFor("alice", "DOM", "secret", &again), SEC_E_OK);
  EXPECT_EQ(again.lower, kept);
  freeCredentials(&again);
  // Another password is another identity.
  ASSERT_EQ(AcquireFor("alice", "DOM", "other", &other), SEC_E_OK);
  EXPECT_NE(other.lower, kept);
  // Another thread has credentials of its own; they go when it ends.
  uintptr_t theirs = 0;
  std::thread([&] {
    CredHandle c;
    ASSERT_EQ(AcquireFor("alice", "DOM", "other", &c), SEC_E_OK);
    theirs = c.lower;
    freeCredentials(&c);
  }).join();
  // The other thread used the same identity yet got a different value from this thread's handle.
  EXPECT_NE(theirs, other.lower);
  freeCredentials(&other);
}

TEST_F(SecurityPackage, DefaultCredentialsComeFromTheUserFile) {
  // mkdtemp replaces the Xs in place, so dir then holds the path of a new private directory.
  char dir[] = "/tmp/dulp-ntlm-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/users";
  const char* login = getenv("USER") != nullptr ? getenv("USER") : "root";
  // Each line of the user file reads domain, user and password separated by colons; the user is
  // the current login, or "root" when USER is unset.
  std::ofstream(file) << "DOM:" << login << ":secret\n";
  CredHandle credentials;
  {
    ScopedEnv users("NTLM_USER_FILE", file.c_str());
    // Null is passed for the identity, so the credentials must come from the user file.
    ASSERT_EQ(acquire(nullptr, kNtlmPackageName, SECPKG_CRED_OUTBOUND, nullptr, nullptr, nullptr,
                      nullptr, &credentials, nullptr),
              SEC_E_OK);
    freeCredentials(&credentials);
  }
  {
    ScopedEnv users("NTLM_USER_FILE", "/nonexistent/ntlm-users");
    // When the file cannot be opened, acquiring default credentials is refused as a failed logon.
    EXPECT_EQ(acquire(nullptr, kNtlmPackageName, SECPKG_CRED_OUTBOUND, nullptr, nullptr, nullptr,
                      nullptr, &credentials, nullptr),
              SEC_E_LOGON_DENIED);
  }
  unlink(file.c_str());
  rmdir(dir);
}

// Only "NTLM" is found by the package query, and its maximum token size equals kNtlmMaxToken; any
// other name fails with SEC_E_SECPKG_NOT_FOUND and sets the info pointer to null.
TEST_F(SecurityPackage, OnlyTheNtlmPackageIsKnown) {
  auto query = Entry<QuerySecurityPackageInfoFn>(lib, "QuerySecurityPackageInfoA");
  auto freeBuffer = Entry<FreeContextBufferFn>(lib, "FreeContextBuffer");
  ASSERT_TRUE(query && freeBuffer);
  SecPackageInfo* info = nullptr;
  ASSERT_EQ(query("NTLM", &info), SEC_E_OK);
  EXPECT_EQ(info->maxToken, kNtlmMaxToken);
  EXPECT_STREQ(info->name, "NTLM");
  freeBuffer(info);
  EXPECT_EQ(query("Kerberos", &info), SEC_E_SECPKG_NOT_FOUND);
  EXPECT_EQ(info, nullptr);
  CredHandle credentials;
  EXPECT_EQ(acquire(nullptr, "Kerberos", SECPKG_CRED_OUTBOUND, nullptr, nullptr, nullptr, nullptr,
                    &credentials, nullptr),
            SEC_E_SECPKG_NOT_FOUND);
  // CompleteAuthToken is exported while EncryptMessage is not.
  EXPECT_NE(Entry<CompleteAuthTokenFn>(lib, "CompleteAuthToken"), nullptr);
  EXPECT_EQ(FindSecurityEntry(lib, "EncryptMessage"), nullptr);
}

// A loader that finds no library stands in for a machine without GSSAPI.
SecurityLibrary LoadNothing() { return nullptr; }
// Finds no entry point, whatever the name.
void* FindNothing(SecurityLibrary, const char*) { return nullptr; }
void UnloadNothing(SecurityLibrary) {}

// Passing a loader replaces the default; passing null brings the default back, which then loads a
// library again.
TEST(SecurityLoader, ReplacementAndRestore) {
  const SecurityLoader missing = {&LoadNothing, &FindNothing, &UnloadNothing};
  SetSecurityLoader(&missing);
  EXPECT_EQ(LoadSecurityLibrary(), nullptr);
  SetSecurityLoader(nullptr);
  SecurityLibrary lib = LoadSecurityLibrary();
  EXPECT_NE(lib, nullptr);
  UnloadSecurityLibrary(lib);
}

// A new thread starts with a last error of 0, and setting the error on one thread leaves every
// other thread's value alone.
TEST(SecurityLastError, IsPerThread) {
  SetLastSecurityError(ERROR_LOGON_FAILURE);
  int32_t seen = -1;
  std::thread([&] { seen = GetLastSecurityError(); }).join();
  EXPECT_EQ(seen, 0);
  EXPECT_EQ(GetLastSecurityError(), ERROR_LOGON_FAILURE);
}

}  // namespace
