// CSession::ResolveDynamicUrl: a page whose uri names its path indirectly.
// "$action" takes the action of a form in the previous main page, "$href(text)"
// the link of the anchor that holds the text, and "$var(name[,default])" a
// user variable.
#include <strings.h>

#include <cstring>
#include <string>

#include "foundation/DynBuf.h"
#include "vuser/CSession.h"

namespace {

// Longest link taken from a page, and longest path of any form.
constexpr size_t kLinkMax = 1007;
constexpr size_t kPathMax = 1023;
constexpr size_t kVarNameMax = 63;

bool IsStop(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u <= 32 || u >= 128;
}
bool IsQuote(char c) { return c == '"' || c == '\''; }

// Skips "http://" and the host after it, up to a stop, a quote, one of the
// extra stop characters or "/". Returns whether the scheme was there.
bool SkipAbsolutePrefix(const char** p, const char* extraStops) {
  if (std::strncmp(*p, "http://", 7) != 0) return false;
  const char* s = *p + 7;
  while (*s != '\0' && !IsQuote(*s) && !IsStop(*s) && *s != '/' &&
         std::strchr(extraStops, *s) == nullptr) {
    ++s;
  }
  *p = s;
  return true;
}

// The value up to the end, a quote, a stop byte or an extra stop character.
std::string TakeValue(const char* p, const char* extraStops) {
  const char* s = p;
  while (*s != '\0' && !IsQuote(*s) && !IsStop(*s) && std::strchr(extraStops, *s) == nullptr) ++s;
  return std::string(p, static_cast<size_t>(s - p));
}

const char* FindAttribute(const char* text, const char* lower, const char* upper) {
  const char* hit = std::strstr(text, lower);
  if (hit == nullptr) hit = std::strstr(text, upper);
  if (hit == nullptr) return nullptr;
  hit += std::strlen(lower);
  if (IsQuote(*hit)) ++hit;
  return hit;
}

bool ResolveAction(const char* lastPage, std::string* path) {
  const char* value = FindAttribute(lastPage, " action=", " ACTION=");
  if (value == nullptr) return false;
  SkipAbsolutePrefix(&value, "");
  *path = TakeValue(value, "");
  if (path->size() > kLinkMax) path->resize(kLinkMax);
  return true;
}

// The text in "(...)" after a form's name, or up to ")" or the end.
const char* Argument(const char* afterName) { return *afterName == '(' ? afterName + 1 : afterName; }

bool ResolveHref(const char* uri, const char* lastPage, std::string* path) {
  const char* arg = Argument(uri + 5);
  const char* close = std::strchr(arg, ')');
  const std::string wanted(arg, close != nullptr ? static_cast<size_t>(close - arg) : std::strlen(arg));
  const char* hit = std::strstr(lastPage, wanted.c_str());
  if (hit == nullptr) return false;
  while (hit > lastPage && *hit != '<') --hit;
  const char* value = FindAttribute(hit, " href=", " HREF=");
  if (value == nullptr) return false;
  path->clear();
  if (!SkipAbsolutePrefix(&value, ">") && *value != '/' && *value != '\\') path->push_back('/');
  path->append(TakeValue(value, ">"));
  if (path->size() > kLinkMax) path->resize(kLinkMax);
  return true;
}

bool ResolveVar(const CSession& user, const char* uri, std::string* path) {
  const char* arg = Argument(uri + 4);
  const char* end = arg;
  while (*end != '\0' && *end != ',' && *end != ')') ++end;
  if (*end == '\0') return false;
  std::string name(arg, static_cast<size_t>(end - arg));
  if (name.size() > kVarNameMax) name.resize(kVarNameMax);
  const auto* node = user.variables.Find(name.c_str());
  if (node != nullptr && node->value != nullptr && node->value[0] != '\0') {
    *path = node->value;
  } else {
    if (*end == ')') return false;
    const char* def = end + 1;
    const char* close = std::strchr(def, ')');
    if (close == nullptr) return false;
    path->assign(def, static_cast<size_t>(close - def));
  }
  if (path->size() > kPathMax) path->resize(kPathMax);
  return true;
}

}  // namespace

int32_t CSession::ResolveDynamicUrl(CPage* page, const char* lastPageText, char* path) {
  const char* uri = page->uri != nullptr ? page->uri : "";
  const char* text = lastPageText != nullptr ? lastPageText : "";
  std::string found;
  bool ok = false;
  if (strncasecmp(uri, "$action", 7) == 0) {
    ok = ResolveAction(text, &found);
  } else if (strncasecmp(uri, "$href", 5) == 0) {
    ok = ResolveHref(uri, text, &found);
  } else if (strncasecmp(uri, "$var", 4) == 0) {
    ok = ResolveVar(*this, uri, &found);
  }
  if (!ok) return 0;
  DynBufAppend(&request, found.data(), static_cast<int32_t>(found.size()));
  std::memcpy(path, found.c_str(), found.size() + 1);
  return 1;
}
