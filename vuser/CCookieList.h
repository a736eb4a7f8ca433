// CCookieList: a virtual user's cookies, in the order they were first set.
//
// The Cookie header sends them in that order. A deleted cookie keeps its
// node and its place, so a later Set-Cookie of the same name revives it
// where it was. Names are found through a hash index, so a response with
// many cookies costs linear time. At most kMaxCookies are kept: a new cookie
// beyond that drops the oldest one, as browsers do. A cookie set with the
// Secure attribute is sent only on requests that go over TLS.
//
// Belongs to one user's thread; nothing is locked.
#ifndef DULP_VUSER_CCOOKIELIST_H
#define DULP_VUSER_CCOOKIELIST_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "vuser/FramingLimits.h"

// One cookie of the list.
struct CookieNode {
  std::string name;
  std::optional<std::string> value;  // none once the server deleted it
  bool secure = false;               // set with Secure: sent over TLS only
  CookieNode* next = nullptr;
};

class CCookieList {
 public:
  CCookieList() = default;
  ~CCookieList() { Clear(); }
  CCookieList(const CCookieList&) = delete;
  CCookieList& operator=(const CCookieList&) = delete;

  // The oldest cookie, the head of the list; NULL when there is none.
  const CookieNode* First() const { return head_; }
  int32_t Count() const { return count_; }

  // Gives the cookie `name` the value, or appends a new cookie at the tail.
  // Either way the cookie is not secure until MarkSecure says so.
  void Store(std::string_view name, std::string_view value);
  // Deletes the value of cookie `name`; its node stays in its place.
  void Delete(std::string_view name);
  // Marks cookie `name` as one that goes over TLS only.
  void MarkSecure(std::string_view name);
  // Frees every cookie.
  void Clear();

 private:
  void DropOldest();

  CookieNode* head_ = nullptr;
  CookieNode* tail_ = nullptr;
  int32_t count_ = 0;
  // Views into the nodes' own names, which never change once made.
  std::unordered_map<std::string_view, CookieNode*> index_;
};

#endif  // DULP_VUSER_CCOOKIELIST_H
