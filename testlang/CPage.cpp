/*
 * Builds and copies the request template of one test page. SetOptions feeds text through
 * ApplyOptions. A "$" key goes to ApplySetting, the name of an existing parameter becomes an
 * override, and any other name becomes a run-time parameter. CopyTo gives a page its own copies of
 * the strings, buffers and image URLs. The copy shares the ParamList through a reference count,
 * and it also shares the fail regex and the export rules. The destructor frees what the page owns,
 * and shared objects only for a definition; FreeStrings has to be called separately.
 */
#include "testlang/CPage.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "foundation/DynBuf.h"
#include "foundation/TextReaders.h"
#include "patterns/CRegex.h"
#include "testlang/ParseHelpers.h"

namespace {

char* CopyOrNull(const char* text) { return text != nullptr ? CopyText(text) : nullptr; }

// A DynBuf copy of src with the given capacity, or NULL for NULL.
char* CopyDynBuf(const char* src, int32_t capacity) {
  if (src == nullptr) return nullptr;
  char* copy = DynBufAlloc(capacity);
  // If the append throws, the new buffer is freed before rethrowing, so a failed copy leaks
  // nothing.
  try {
    DynBufAppend(&copy, src, DynBufLength(src));
  } catch (...) {
    DynBufFree(copy);
    throw;
  }
  return copy;
}

// The page settings that SetOptions knows.
enum Setting { kUri, kServer, kPort, kMethod, kKeepalive, kMultipart, kDelay, kSecure, kImages,
               kUnknown };

// The index in kNames is the Setting value. The names must stay in enum order, and kUnknown
// doubles as their count.
Setting FindSetting(const char* key) {
  static const char* const kNames[] = {"$uri",      "$server", "$port",   "$method", "$keepalive",
                                       "$multipart", "$delay",  "$secure", "$images"};
  for (int i = 0; i < kUnknown; ++i) {
    if (EqualsNoCase(key, kNames[i])) return static_cast<Setting>(i);
  }
  return kUnknown;
}

}  // namespace

CPage::CPage() : params(ParamList::Create()) {}

int CPage::IsSetting(const char* key) { return FindSetting(key) != kUnknown ? 1 : 0; }

CPage::~CPage() {
  ParamList::Release(params);
  params = nullptr;
  ClearImages();
  localParams.reset();
  delete overrides;
  overrides = nullptr;
  std::free(boundary);
  boundary = nullptr;
  ReleaseRules();
  // A copy refers to the definition's compiled check, so only a definition deletes it.
  if (!isCopy) delete failRegex;
  failRegex = nullptr;
}

void CPage::FreeStrings() {
  std::free(uri);
  uri = nullptr;
  std::free(name);
  name = nullptr;
  std::free(server);
  server = nullptr;
  DynBufFree(content);
  content = nullptr;
  DynBufFree(headerText);
  headerText = nullptr;
  DynBufFree(customText);
  customText = nullptr;
}

void CPage::ClearImages() {
  for (char* url : images) std::free(url);
  images.clear();
}

// The rule map is the page's own; the rules in it belong to the definition.
void CPage::ReleaseRules() {
  // For a copy only the map is deleted, and the rule objects stay with the definition.
  if (exportVars == nullptr) return;
  if (!isCopy) {
    exportVars->StartWalk();
    while (auto* node = exportVars->WalkNext()) {
      delete node->value;
      node->value = nullptr;
    }
  }
  delete exportVars;
  exportVars = nullptr;
}

void CPage::CopyTo(CPage* dest) const {
  if (dest == this) return;
  // dest refers to the definition's check and rules from the start, so a copy
  // left half-made by a failed allocation never releases them.
  dest->isCopy = 1;
  dest->uri = CopyOrNull(uri);
  dest->name = CopyOrNull(name);
  dest->server = CopyOrNull(server);
  dest->content = content != nullptr ? CopyDynBuf(content, DynBufLength(content)) : nullptr;
  dest->headerText =
      headerText != nullptr ? CopyDynBuf(headerText, DynBufLength(headerText) + 1) : nullptr;
  dest->customText =
      customText != nullptr ? CopyDynBuf(customText, DynBufLength(customText) + 1) : nullptr;

  dest->port = port;
  dest->failNegate = failNegate;
  dest->method = method;
  dest->delay = delay;
  dest->delayMax = delayMax;
  dest->keepalive = keepalive;
  dest->multipart = multipart;
  dest->secure = secure;
  dest->ownDefaults = ownDefaults;
  dest->failRegex = failRegex;

  // Image URLs that dest already held are freed first, so its list ends up equal to this page's.
  dest->ClearImages();
  dest->images.reserve(images.size());
  for (const char* url : images) dest->images.push_back(CopyText(url));

  // Share the source's list before dropping dest's own, so copying a page
  // into a page that already shares the same list never frees it.
  params->AddRef();
  ParamList::Release(dest->params);
  dest->params = params;
}

int CPage::HasParam(const char* paramName) const {
  if (paramName == nullptr) return 0;
  const ParamNode* lists[] = {params != nullptr ? params->head.get() : nullptr, localParams.get()};
  for (const ParamNode* p : lists) {
    for (; p != nullptr; p = p->nextParam.get()) {
      if (p->name == paramName) return 1;
    }
  }
  return 0;
}

// The value is copied before the table is touched, and each failing step frees that copy before
// rethrowing. A key set again has its old value freed, so the last override wins.
void CPage::SetOverride(const char* key, const char* value) {
  char* copy = CopyText(value);
  if (overrides == nullptr) {
    try {
      overrides = new CStringHashTable();
    } catch (...) {
      std::free(copy);
      throw;
    }
  }
  char** slot = nullptr;
  try {
    slot = overrides->FindOrAdd(key);
  } catch (...) {
    std::free(copy);
    throw;
  }
  std::free(*slot);
  *slot = copy;
}

// Applies one "$" setting; 0 when the key is none of them.
int CPage::ApplySetting(const char* key, const char* value) {
  switch (FindSetting(key)) {
    case kUri: {
      // The copy is made before the old text is freed, so a failed copy leaves uri as it was.
      char* copy = CopyText(value);
      std::free(uri);
      uri = copy;
      ownDefaults |= kOwnUri;
      return 1;
    }
    case kServer: {
      char* copy = CopyText(value);
      std::free(server);
      server = copy;
      return 1;
    }
    case kPort:
      port = LeadingInt(value);
      ownDefaults |= kOwnPort;
      return 1;
    case kMethod:
      method = EqualsNoCase(value, "get") ? 0 : 1;
      ownDefaults |= kOwnMethod;
      return 1;
    case kKeepalive:
      keepalive = LeadingInt(value);
      ownDefaults |= kOwnKeepalive;
      return 1;
    case kMultipart:
      multipart = LeadingInt(value);
      return 1;
    case kDelay: {
      delay = LeadingInt(value);
      const char* dash = std::strchr(value, '-');
      // Only the text after the first '-' sets delayMax. With no '-', delayMax is 0 and delay is
      // the fixed think time.
      delayMax = dash != nullptr ? LeadingInt(dash + 1) : 0;
      ownDefaults |= kOwnDelay;
      return 1;
    }
    case kSecure:
      secure = LeadingInt(value);
      return 1;
    case kImages: {
      // Pieces between ";" up to the first empty one.
      const char* p = value;
      // Stops at the first empty piece. For "a;b;;c", the loop adds a and b and stops at ";c". A
      // trailing ';' ends it the same way.
      while (*p != '\0' && *p != ';') {
        const char* end = std::strchr(p, ';');
        size_t n = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
        char* url = CopyBytes(p, n);
        try {
          images.push_back(url);
        } catch (...) {
          std::free(url);
          throw;
        }
        if (end == nullptr) break;
        p = end + 1;
      }
      return 1;
    }
    case kUnknown:
      break;
  }
  return 0;
}

int CPage::SetOptions(const char* text, int wholeLine) {
  // Called from the virtual users' threads and the script calls: a failed
  // allocation ends the items here instead of leaving this folder.
  try {
    // Any exception returns 0, and the items applied before it stay applied.
    return ApplyOptions(text, wholeLine);
  } catch (...) {
    return 0;
  }
}

int CPage::ApplyOptions(const char* text, int wholeLine) {
  if (text == nullptr) return 1;
  std::string item;
  // Sized to the whole text plus one, so that ReadArgumentAt can write any single item into it. In
  // whole-line mode it stays empty and unused.
  std::string rest(wholeLine ? 0 : std::strlen(text) + 1, '\0');  // room for any one item
  int32_t position = 0;
  for (;;) {
    if (wholeLine) {
      item = text;
    } else {
      // An argument list ends at the end of the text or at ')'. position is the offset that
      // ReadArgumentAt returns after each item.
      if (text[position] == '\0' || text[position] == ')') break;
      position = ReadArgumentAt(text, position, rest.data());
      item.assign(rest.c_str());
    }
    // An item without '=' is skipped. The split is at the first '=', so "q=a=b" gives key q and
    // value "a=b".
    size_t eq = item.find('=');
    if (eq != std::string::npos) {
      item[eq] = '\0';
      const char* key = item.c_str();
      const char* value = item.c_str() + eq + 1;
      // A "$" key never becomes a parameter. An unknown one stops the list and returns 0.
      if (key[0] == '$') {
        if (!ApplySetting(key, value)) return 0;
      } else if (HasParam(key)) {
        SetOverride(key, value);
      } else {
        AddLocalParam(key, value);
      }
    }
    if (wholeLine) break;
  }
  return 1;
}
