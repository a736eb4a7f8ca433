// The texts of an NTLM handshake: the configured account split into user
// and domain, and the server's challenge found in a 401 or 407 response.
// Pure functions; any thread.
#ifndef DULP_VUSER_NTLMTEXT_H
#define DULP_VUSER_NTLMTEXT_H

#include <cstdint>

// Splits an account "DOMAIN\user", "DOMAIN/user" (the first "\" or "/"
// counts), "user@DOMAIN" or a user alone (empty domain) into the two
// buffers of userSize and domainSize bytes; each part is cut to its buffer
// size minus one and terminated. Returns 1, or 0 with ERROR_INVALID_PARAMETER
// as the thread's last security error when a separator form has an empty
// user, or a user of two characters or more that begins with "/" or "\".
int SplitAccountName(const char* account, char* user, int32_t userSize, char* domain,
                     int32_t domainSize);

// The challenge of an NTLM authenticate header in the header block of
// response: for status 401 a "WWW-Authenticate:" line, for 407 a
// "Proxy-Authenticate:" line (names without regard to case) whose value,
// after blanks, begins with "NTLM" (without regard to case). Returns the
// text right after "NTLM", with *length the rest of that line less its
// trailing blanks and control characters (0 for a bare "NTLM" offer), or
// NULL with *length 0 when there is none or the status is another.
const char* FindNtlmChallenge(const char* response, int32_t* length, int32_t status);

#endif  // DULP_VUSER_NTLMTEXT_H
