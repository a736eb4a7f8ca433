/*
 * Builds the request lines that repeat from request to request, each into a Line memo that keeps
 * its inputs and text. A call whose inputs match the memo returns the stored string; otherwise the
 * memo is refilled and builds_ counts one build. Both Basic lines share one path that overwrites
 * the old credentials and line before reuse, and the destructor overwrites them again.
 */
#include "vuser/CRequestLines.h"

#include <charconv>
#include <cstring>

#include "foundation/Base64.h"

namespace {

// Bytes of credentials encoded in one go: a multiple of 3, so the pieces'
// encodings join into the encoding of the whole.
constexpr int32_t kBase64Piece = 48;

void AppendPort(std::string& out, int32_t port) {
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, port).ptr;
  out.push_back(':');
  out.append(digits, static_cast<size_t>(end - digits));
}

void AppendBase64(std::string& out, const char* text) {
  const size_t length = std::strlen(text);
  char piece[kBase64Piece / 3 * 4 + 1];
  for (size_t at = 0; at < length; at += kBase64Piece) {
    const size_t n = length - at < kBase64Piece ? length - at : kBase64Piece;
    Base64Encode(reinterpret_cast<const unsigned char*>(text + at), static_cast<int32_t>(n), piece);
    out.append(piece);
  }
}

// Overwrites a text that held credentials before it is freed or reused.
void Wipe(std::string& text) {
  // The writes go through a volatile pointer so the compiler keeps them; clear() leaves the
  // capacity for reuse.
  volatile char* p = text.data();
  for (size_t i = 0; i < text.size(); ++i) p[i] = '\0';
  text.clear();
}

}  // namespace

CRequestLines::~CRequestLines() {
  for (Line* memo : {&serverBasic_, &proxyBasic_}) {
    Wipe(memo->text);
    Wipe(memo->line);
  }
}

bool CRequestLines::Line::Matches(const char* inputText, int64_t inputNumber) const {
  return built && number == inputNumber && text == inputText;
}

void CRequestLines::Line::Remember(const char* inputText, int64_t inputNumber) {
  built = true;
  text.assign(inputText);
  number = inputNumber;
  // Clearing keeps the line's capacity, so the caller appends into old storage.
  line.clear();
}

const std::string& CRequestLines::HostLine(const char* host, int32_t port) {
  if (host_.Matches(host, port)) return host_.line;
  host_.Remember(host, port);
  ++builds_;
  std::string& line = host_.line;
  line.append("Host: ").append(host);
  // 443 is left off here, though AbsolutePrefix writes it.
  if (port != 80 && port != 443) AppendPort(line, port);
  line.append("\r\n");
  return line;
}

const std::string& CRequestLines::AbsolutePrefix(const char* host, int32_t port,
                                                 bool omitZeroPort) {
  // The omit flag is part of the input: the port number alone cannot say it.
  const int64_t key = static_cast<int64_t>(port) * 2 + (omitZeroPort ? 1 : 0);
  if (absolute_.Matches(host, key)) return absolute_.line;
  absolute_.Remember(host, key);
  ++builds_;
  std::string& line = absolute_.line;
  line.append("http://").append(host);
  if (port != 80 && !(omitZeroPort && port == 0)) AppendPort(line, port);
  return line;
}

const std::string& CRequestLines::ServerBasic(const char* credentials) {
  return Basic(serverBasic_, "Authorization: Basic ", credentials);
}

const std::string& CRequestLines::ProxyBasic(const char* credentials) {
  return Basic(proxyBasic_, "Proxy-Authorization: Basic ", credentials);
}

const std::string& CRequestLines::Basic(Line& memo, const char* header, const char* credentials) {
  // The Basic memos use number 0 always, so only the credentials text decides a match.
  if (memo.Matches(credentials, 0)) return memo.line;
  Wipe(memo.text);
  Wipe(memo.line);
  memo.Remember(credentials, 0);
  ++builds_;
  // Empty credentials are remembered and counted as a build but give an empty line.
  if (credentials[0] == '\0') return memo.line;
  memo.line.append(header);
  AppendBase64(memo.line, credentials);
  memo.line.append("\r\n");
  return memo.line;
}
