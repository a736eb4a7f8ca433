#include "vuser/ContentType.h"

#include <string>

#include "foundation/DynBuf.h"
#include "testlang/CPage.h"

namespace {

// Whether text names a content type, compared without regard to case.
bool NamesContentType(const char* text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower.find("content-type:") != std::string::npos;
}

}  // namespace

void AppendContentType(char** request, const CPage& page) {
  if (page.content != nullptr) {
    if (page.headerText != nullptr) DynBufAppendStr(request, page.headerText);
  } else if (page.multipart != 0) {
    const std::string line = std::string("Content-Type: multipart/form-data; boundary=") +
                             (page.boundary != nullptr ? page.boundary : "") + "\r\n";
    DynBufAppend(request, line.data(), static_cast<int32_t>(line.size()));
  } else if (page.headerText != nullptr) {
    if (page.customText == nullptr || !NamesContentType(page.customText)) {
      DynBufAppendStr(request, page.headerText);
    }
  } else {
    DynBufAppendStr(request, "Content-Type: application/x-www-form-urlencoded\r\n");
  }
}
