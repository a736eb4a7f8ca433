/*
 * Appends a POST's Content-Type line to a request text, taking the first rule that applies: the
 * content template's header text, the multipart boundary, the page's header text, or an urlencoded
 * form. A case-blind scan of the custom lines decides the third rule.
 */
#include "vuser/ContentType.h"

#include <strings.h>

#include <cstring>

#include "foundation/DynBuf.h"
#include "testlang/CPage.h"

namespace {

// Whether text names a content type, compared without regard to case;
// looked for in place, without a lower-cased copy.
bool NamesContentType(const char* text) {
  static const char kName[] = "content-type:";
  constexpr size_t kLength = sizeof kName - 1;
  for (const char* p = text; *p != '\0'; ++p) {
    if (strncasecmp(p, kName, kLength) == 0) return true;
  }
  return false;
}

}  // namespace

void AppendContentType(char** request, const CPage& page) {
  if (page.content != nullptr) {
    // With a content template, a missing header text adds no line at all; the later rules are not
    // tried.
    if (page.headerText != nullptr) DynBufAppendStr(request, page.headerText);
  } else if (page.multipart != 0) {
    DynBufAppendStr(request, "Content-Type: multipart/form-data; boundary=");
    if (page.boundary != nullptr) DynBufAppendStr(request, page.boundary);
    DynBufAppendStr(request, "\r\n");
  } else if (page.headerText != nullptr) {
    // Custom lines that name a content type themselves win, so the request never carries two.
    if (page.customText == nullptr || !NamesContentType(page.customText)) {
      DynBufAppendStr(request, page.headerText);
    }
  } else {
    DynBufAppendStr(request, "Content-Type: application/x-www-form-urlencoded\r\n");
  }
}
