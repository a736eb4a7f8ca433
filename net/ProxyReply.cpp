#include "net/ProxyReply.h"

#include <cstring>

#include "foundation/CByteBuffer.h"

namespace {
constexpr char kEmptyLine[] = "\r\n\r\n";
constexpr char kContentRange[] = "Content-Range:";
// How far before the end of the previous search a new search begins: an
// empty line cut after its first three bytes.
constexpr int32_t kResumeBack = 3;
}  // namespace

int ReadProxyReplyHeader(CByteBuffer *received, CByteBuffer *header) {
  header->SetLength(0);
  // The bytes before the cursor were searched by the previous call; only the
  // last three of them can begin an empty line that the new bytes complete.
  if (received->cursor < 0 || received->cursor > received->length) received->cursor = 0;
  received->cursor = received->cursor > kResumeBack ? received->cursor - kResumeBack : 0;
  int32_t i = received->Find(kEmptyLine, 4);
  if (i < 0) {
    received->cursor = received->length;
    return 0;
  }
  int32_t end = i + 4;
  received->cursor = end;
  // Some proxies send a Content-Range line after an empty line of their own;
  // the block then ends only at the next empty line.
  if (received->MatchAtNoCase(kContentRange, 14)) {
    int32_t j = received->Find(kEmptyLine, 4);
    if (j < 0) {
      // The next call starts again at this empty line and looks once more.
      received->cursor = i + kResumeBack;
      return 0;
    }
    end = j + 4;
  }
  header->AppendBytes(received->data, end);
  header->AppendByte(0);
  int32_t rest = received->length - end;
  if (rest > 0) std::memmove(received->data, received->data + end, static_cast<size_t>(rest));
  received->SetLength(rest);
  received->cursor = 0;
  return 1;
}

int ParseStatusLine(CByteBuffer *header, CByteBuffer *version, CByteBuffer *status) {
  version->SetLength(0);
  status->SetLength(0);
  header->cursor = 0;
  if (!header->MatchAt("HTTP/", 5)) return 0;
  const void *blank = std::memchr(header->data, ' ', static_cast<size_t>(header->length));
  if (blank == nullptr) return 0;
  int32_t sp = static_cast<int32_t>(static_cast<const char *>(blank) - header->data);
  header->cursor = sp;
  int32_t crlf = header->Find("\r\n", 2);
  header->cursor = 0;
  if (crlf < 0 || crlf - sp < 4) return 0;
  for (int k = 1; k <= 3; ++k) {
    char c = header->data[sp + k];
    if (c < '0' || c > '9') return 0;
  }
  version->AppendBytes(header->data + 5, sp - 5);
  status->AppendBytes(header->data + sp + 1, crlf - sp - 1);
  return 1;
}
