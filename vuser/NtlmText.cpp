#include "vuser/NtlmText.h"

#include <cstring>

#include "foundation/CharClass.h"
#include "platform/SecurityPackage.h"
#include "vuser/ResponseClass.h"

namespace {

// Copies n bytes of text into out (size bytes), cut to size - 1, terminated.
void CopyPart(const char* text, size_t n, char* out, int32_t size) {
  // A buffer with no room is left untouched, so nothing is written for a size of zero or less.
  if (size <= 0) return;
  const size_t room = static_cast<size_t>(size) - 1;
  if (n > room) n = room;
  std::memcpy(out, text, n);
  out[n] = '\0';
}

bool IsSlash(char c) { return c == '/' || c == '\\'; }

}  // namespace

int SplitAccountName(const char* account, char* user, int32_t userSize, char* domain,
                     int32_t domainSize) {
  CopyPart("", 0, user, userSize);
  CopyPart("", 0, domain, domainSize);
  const size_t length = std::strlen(account);
  CopyPart(account, length, domain, domainSize);
  // A slash wins over "@": "a/b@c" gives domain "a" and user "b@c".
  const char* slash = std::strpbrk(account, "/\\");
  const char* at = std::strchr(account, '@');
  const char* userText;
  size_t userLength;
  if (slash != nullptr) {
    CopyPart(account, static_cast<size_t>(slash - account), domain, domainSize);
    userText = slash + 1;
    userLength = std::strlen(userText);
  } else if (at != nullptr) {
    userText = account;
    userLength = static_cast<size_t>(at - account);
    CopyPart(at + 1, std::strlen(at + 1), domain, domainSize);
  } else {
    CopyPart(account, length, user, userSize);
    CopyPart("", 0, domain, domainSize);
    return 1;
  }
  CopyPart(userText, userLength, user, userSize);
  // The parts stay written even when the split fails; for example "CORP\" leaves an empty user and
  // returns 0 with the security error set.
  if (userLength == 0 || (userLength >= 2 && IsSlash(userText[0]))) {
    platform::SetLastSecurityError(platform::ERROR_INVALID_PARAMETER);
    return 0;
  }
  return 1;
}

const char* FindNtlmChallenge(const char* response, int32_t* length, int32_t status) {
  *length = 0;
  const char* name = status == kServerAuthStatus  ? "WWW-Authenticate:"
                     : status == kProxyAuthStatus ? "Proxy-Authenticate:"
                                                  : nullptr;
  if (name == nullptr || response == nullptr) return nullptr;
  const char* line = response;
  while (*line != '\0') {
    const char* newline = std::strchr(line, '\n');
    const char* end = newline != nullptr ? newline : line + std::strlen(line);
    const char* contentEnd = (end > line && end[-1] == '\r') ? end - 1 : end;
    // Stopping at the empty line keeps body text from being taken for a header.
    if (contentEnd == line) return nullptr;  // the empty line ends the header block
    if (StartsWithNoCase(std::string_view(line, static_cast<size_t>(contentEnd - line)), name)) {
      const char* value = line + std::strlen(name);
      while (value < contentEnd && IsSpaceOrTab(*value)) ++value;
      const std::string_view scheme(value, static_cast<size_t>(contentEnd - value));
      if (StartsWithNoCase(scheme, "NTLM")) {
        // The blank after "NTLM" is kept and trailing control bytes are cut: "WWW-Authenticate:
        // NTLM abc\r\n" gives " abc", length 4. A bare "NTLM" gives length 0.
        const char* challenge = value + 4;
        const char* last = end;
        while (last > challenge && static_cast<unsigned char>(last[-1]) <= ' ') --last;
        *length = static_cast<int32_t>(last - challenge);
        return challenge;
      }
    }
    if (newline == nullptr) break;
    line = newline + 1;
  }
  return nullptr;
}
