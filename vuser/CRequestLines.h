// CRequestLines: the request lines of a user that stay the same from one
// request to the next, built once and written again from memory: the Host
// line, the absolute-form prefix of a plain HTTP proxy and the two Basic
// authorization lines. Each line remembers the inputs it was built from and
// is built anew only when they change (another host, port or credentials),
// so a user that keeps requesting the pages of one server formats none of
// them again. The texts keep their capacity: a rebuild of a line no longer
// than before allocates nothing either.
//
// Thread rules: one per user, on the user's own thread.
#ifndef DULP_VUSER_CREQUESTLINES_H
#define DULP_VUSER_CREQUESTLINES_H

#include <cstdint>
#include <string>

class CRequestLines {
 public:
  CRequestLines() = default;
  ~CRequestLines();
  CRequestLines(const CRequestLines&) = delete;
  CRequestLines& operator=(const CRequestLines&) = delete;

  // "Host: <host>\r\n" when port is 80 or 443, else "Host: <host>:<port>\r\n".
  const std::string& HostLine(const char* host, int32_t port);
  // "http://<host>", then ":<port>" unless port is 80 (or 0 with
  // omitZeroPort).
  const std::string& AbsolutePrefix(const char* host, int32_t port, bool omitZeroPort);
  // "Authorization: Basic <base64>\r\n" of credentials; "" for none.
  const std::string& ServerBasic(const char* credentials);
  // "Proxy-Authorization: Basic <base64>\r\n" of credentials; "" for none.
  const std::string& ProxyBasic(const char* credentials);

  // How many times a line was built (for the tests of the reuse).
  int32_t Builds() const { return builds_; }

 private:
  // One line and the inputs it was built from.
  struct Line {
    bool built = false;
    std::string text;    // input text (host or credentials)
    int64_t number = 0;  // input number (port, with the omit flag)
    std::string line;
    bool Matches(const char* inputText, int64_t inputNumber) const;
    void Remember(const char* inputText, int64_t inputNumber);
  };
  const std::string& Basic(Line& memo, const char* header, const char* credentials);

  Line host_;
  Line absolute_;
  Line serverBasic_;
  Line proxyBasic_;
  int32_t builds_ = 0;
};

#endif  // DULP_VUSER_CREQUESTLINES_H
