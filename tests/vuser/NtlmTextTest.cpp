// The account forms and the challenge search of the NTLM handshake.
#include "vuser/NtlmText.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/SecurityPackage.h"

namespace {

TEST(SplitAccountName, Forms) {
  struct Case {
    const char* account;
    int result;
    const char* user;
    const char* domain;
  } cases[] = {
      {"DOM\\u", 1, "u", "DOM"},
      {"DOM/u", 1, "u", "DOM"},
      {"u@DOM", 1, "u", "DOM"},
      {"u", 1, "u", ""},
      {"DOM\\alice@corp", 1, "alice@corp", "DOM"},  // the slash comes first
      {"\\u", 1, "u", ""},
      {"DOM\\/", 1, "/", "DOM"},  // a one-character user may be a slash
      // Separator errors.
      {"DOM\\", 0, "", "DOM"},
      {"DOM/", 0, "", "DOM"},
      {"@DOM", 0, "", "DOM"},
      {"DOM\\\\u", 0, "\\u", "DOM"},
      {"DOM//u", 0, "/u", "DOM"},
  };
  for (const Case& c : cases) {
    char user[64];
    char domain[64];
    platform::SetLastSecurityError(0);
    EXPECT_EQ(SplitAccountName(c.account, user, sizeof user, domain, sizeof domain), c.result)
        << c.account;
    EXPECT_STREQ(user, c.user) << c.account;
    EXPECT_STREQ(domain, c.domain) << c.account;
    EXPECT_EQ(platform::GetLastSecurityError(), c.result ? 0 : platform::ERROR_INVALID_PARAMETER)
        << c.account;
  }
}

TEST(SplitAccountName, PartsAreCutToTheirBuffers) {
  char user[4];
  char domain[3];
  EXPECT_EQ(SplitAccountName("DOMAIN\\alice", user, sizeof user, domain, sizeof domain), 1);
  EXPECT_STREQ(user, "ali");
  EXPECT_STREQ(domain, "DO");
}

TEST(FindNtlmChallenge, Cases) {
  struct Case {
    const char* response;
    int32_t status;
    const char* challenge;  // null: none found
  } cases[] = {
      // The challenge as the last header line keeps every character.
      {"HTTP/1.1 401 No\r\nContent-Length: 0\r\nWWW-Authenticate: NTLM TlRMTVNTUAACAAAA\r\n\r\n",
       401, " TlRMTVNTUAACAAAA"},
      {"HTTP/1.1 401 No\r\nWWW-Authenticate: Negotiate\r\nWWW-Authenticate: NTLM\r\n\r\n", 401,
       ""},
      {"HTTP/1.1 401 No\r\nwww-authenticate:   ntlm abc= \t\r\n\r\n", 401, " abc="},
      {"HTTP/1.1 401 No\nWWW-Authenticate: NTLM abc\nX: y\n\n", 401, " abc"},
      {"HTTP/1.1 401 No\r\nWWW-Authenticate: NTLM abc", 401, " abc"},  // no line end at all
      {"HTTP/1.1 407 No\r\nProxy-Authenticate: NTLM xyz==\r\n\r\n", 407, " xyz=="},
      {"HTTP/1.1 407 No\r\nWWW-Authenticate: NTLM xyz\r\n\r\n", 407, nullptr},
      {"HTTP/1.1 401 No\r\nProxy-Authenticate: NTLM xyz\r\n\r\n", 401, nullptr},
      {"HTTP/1.1 401 No\r\nWWW-Authenticate: Basic realm=x\r\n\r\n", 401, nullptr},
      {"HTTP/1.1 401 No\r\n\r\nWWW-Authenticate: NTLM in-the-body\r\n", 401, nullptr},
      {"HTTP/1.1 200 OK\r\nWWW-Authenticate: NTLM abc\r\n\r\n", 200, nullptr},
  };
  for (const Case& c : cases) {
    int32_t length = -1;
    const char* found = FindNtlmChallenge(c.response, &length, c.status);
    if (c.challenge == nullptr) {
      EXPECT_EQ(found, nullptr) << c.response;
      EXPECT_EQ(length, 0);
    } else {
      ASSERT_NE(found, nullptr) << c.response;
      EXPECT_EQ(std::string(found, static_cast<size_t>(length)), c.challenge) << c.response;
    }
  }
}

}  // namespace
