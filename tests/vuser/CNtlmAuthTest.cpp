// CNtlmAuth over a scripted security package: what it asks of the package,
// what it frees, and what it refuses before the package sees it.
#include "vuser/CNtlmAuth.h"

#include <gtest/gtest.h>

#include <string>

#include "NtlmFixture.h"

namespace {

using namespace platform;
using ntlmtest::PackageScript;
using ntlmtest::ScriptedPackage;

TEST(CNtlmAuth, WithoutTheLibraryNothingWorks) {
  PackageScript script;
  script.noLibrary = true;
  ScriptedPackage package(script);
  CNtlmAuth auth;
  EXPECT_FALSE(auth.IsReady());
  EXPECT_FALSE(auth.AcquireCredentials("DOM\\u", "pw"));
  std::string token = "old";
  EXPECT_EQ(auth.NextToken(token, 0, nullptr), 0);
  EXPECT_EQ(script.initCalls, 0);
}

TEST(CNtlmAuth, IdentityCarriesTheWholeAccount) {
  struct Case {
    const char* account;
    const char* password;
    const char* user;
    const char* domain;
    const char* passwordSeen;
  } cases[] = {
      {"alice", "pw", "alice", "", "pw"},  // a user alone keeps its last character
      {"DOM\\alice", "pw", "alice", "DOM", "pw"},
      {"alice@DOM", nullptr, "alice", "DOM", ""},
  };
  for (const Case& c : cases) {
    PackageScript script;
    ScriptedPackage package(script);
    CNtlmAuth auth;
    EXPECT_TRUE(auth.AcquireCredentials(c.account, c.password)) << c.account;
    EXPECT_EQ(script.lastUser, c.user);
    EXPECT_EQ(script.lastDomain, c.domain);
    EXPECT_EQ(script.lastPassword, c.passwordSeen);
  }
  PackageScript script;
  ScriptedPackage package(script);
  CNtlmAuth auth;
  EXPECT_FALSE(auth.AcquireCredentials("DOM\\", "pw"));  // a bad form asks nothing
  EXPECT_EQ(script.credentialsMade, 0);
  EXPECT_EQ(auth.status(), SEC_E_UNKNOWN_CREDENTIALS);
}

TEST(CNtlmAuth, CredentialsAndContextAreFreedOnEveryWayOut) {
  PackageScript script;
  {
    ScriptedPackage package(script);
    CNtlmAuth auth;
    std::string token;
    ASSERT_TRUE(auth.AcquireCredentials(nullptr, nullptr));
    ASSERT_EQ(auth.NextToken(token, 0, ""), 1);
    EXPECT_EQ(token, "NTLM ZmFrZQ==");
    EXPECT_TRUE(auth.HasContext());
    // Acquiring again resets first: the old credentials and context go.
    ASSERT_TRUE(auth.AcquireCredentials("u", "p"));
    EXPECT_EQ(script.credentialsFreed, 1);
    EXPECT_EQ(script.contextsDeleted, 1);
    ASSERT_EQ(auth.NextToken(token, 0, nullptr), 1);
    auth.Reset();
    auth.Reset();  // nothing is freed twice
    EXPECT_EQ(script.credentialsFreed, 2);
    EXPECT_EQ(script.contextsDeleted, 2);
    ASSERT_TRUE(auth.AcquireCredentials("u", "p"));
    ASSERT_EQ(auth.NextToken(token, 0, nullptr), 1);
  }  // the destructor
  EXPECT_EQ(script.credentialsMade, 3);
  EXPECT_EQ(script.credentialsFreed, 3);
  EXPECT_EQ(script.contextsMade, 3);
  EXPECT_EQ(script.contextsDeleted, 3);
  EXPECT_EQ(script.loads, 1);
  EXPECT_EQ(script.unloads, 1);
}

TEST(CNtlmAuth, ChallengesRefusedBeforeThePackage) {
  // The scripted package's largest token is 100 bytes.
  const std::string longest(136, 'A');  // 102 bytes
  const std::string fits = "  " + std::string(132, 'A');  // 99 bytes, blanks skipped
  struct Case {
    int32_t leg;
    std::string challenge;
    int result;
  } cases[] = {
      {1, "", 0},             // nothing to answer after the first leg
      {1, "   ", 0},
      {1, "TlRM!VNT", 0},     // not Base64
      {1, "TlRM TVNT", 0},    // a blank inside
      {1, "QQ=A", 0},         // padding in the middle
      {1, longest, 0},        // longer than the package's largest token
      {1, fits, 1},
      {0, "", 1},
      {0, ", Basic realm=\"x\"", 1},  // leg 0 looks at nothing after "NTLM"
      {0, longest + "!", 1},
  };
  for (const Case& c : cases) {
    PackageScript script;
    ScriptedPackage package(script);
    CNtlmAuth auth;
    ASSERT_TRUE(auth.AcquireCredentials("u", "p"));
    std::string token = "old";
    SetLastSecurityError(0);
    EXPECT_EQ(auth.NextToken(token, c.leg, c.challenge.c_str()), c.result) << c.challenge;
    EXPECT_EQ(script.initCalls, c.result) << c.challenge;
    if (c.result == 0) {
      EXPECT_EQ(token, "");
      EXPECT_EQ(GetLastSecurityError(), SEC_E_INVALID_TOKEN) << c.challenge;
    } else {
      EXPECT_EQ(script.lastOutputSize, 100u);  // the package's largest token
    }
  }
}

TEST(CNtlmAuth, AChallengeAfterTheLastTokenIsARefusal) {
  // The package made its last token on leg 1; a server that challenges
  // again has refused it, and the package is not asked again.
  PackageScript script;
  ScriptedPackage package(script);
  CNtlmAuth auth;
  ASSERT_TRUE(auth.AcquireCredentials("u", "p"));
  std::string token;
  ASSERT_EQ(auth.NextToken(token, 0, nullptr), 1);
  script.initStatus = SEC_E_OK;
  ASSERT_EQ(auth.NextToken(token, 1, "QUJD"), 1);
  EXPECT_TRUE(auth.IsComplete());
  EXPECT_EQ(auth.NextToken(token, 2, "QUJD"), 0);
  EXPECT_EQ(script.initCalls, 2);
  EXPECT_EQ(GetLastSecurityError(), ERROR_LOGON_FAILURE);
  EXPECT_EQ(auth.failure(), "the server refused the credentials");
  // A new handshake from leg 0 starts afresh.
  script.initStatus = SEC_I_CONTINUE_NEEDED;
  EXPECT_EQ(auth.NextToken(token, 0, nullptr), 1);
  EXPECT_FALSE(auth.IsComplete());
}

TEST(CNtlmAuth, PackageStatuses) {
  struct Case {
    SecStatus init;
    int result;
    int completeCalls;
    int32_t lastError;  // when the result is 0
  } cases[] = {
      {SEC_E_OK, 1, 0, 0},
      {SEC_I_CONTINUE_NEEDED, 1, 0, 0},
      {SEC_I_COMPLETE_AND_CONTINUE, 1, 1, 0},
      {SEC_I_COMPLETE_NEEDED, 0, 1, SEC_E_OK},
      {SEC_E_LOGON_DENIED, 0, 0, ERROR_LOGON_FAILURE},
      {SEC_E_INVALID_TOKEN, 0, 0, SEC_E_INVALID_TOKEN},
  };
  for (const Case& c : cases) {
    PackageScript script;
    script.initStatus = c.init;
    ScriptedPackage package(script);
    CNtlmAuth auth;
    ASSERT_TRUE(auth.AcquireCredentials("u", "p"));
    std::string token;
    SetLastSecurityError(-1);
    EXPECT_EQ(auth.NextToken(token, 0, nullptr), c.result) << c.init;
    EXPECT_EQ(script.completeCalls, c.completeCalls) << c.init;
    if (c.result == 1) {
      EXPECT_EQ(token, "NTLM ZmFrZQ==");
    } else {
      EXPECT_EQ(GetLastSecurityError(), c.lastError) << c.init;
    }
  }
}

TEST(CNtlmAuth, RefusedCredentials) {
  PackageScript script;
  script.acquireStatus = SEC_E_LOGON_DENIED;
  ScriptedPackage package(script);
  CNtlmAuth auth;
  EXPECT_FALSE(auth.AcquireCredentials("u", "p"));
  std::string token;
  EXPECT_EQ(auth.NextToken(token, 0, nullptr), 0);
  EXPECT_EQ(GetLastSecurityError(), ERROR_LOGON_FAILURE);
  EXPECT_EQ(script.initCalls, 0);
}

}  // namespace
