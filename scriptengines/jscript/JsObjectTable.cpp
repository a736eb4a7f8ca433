/*
 * Maps each object to one Proxy and back. wrapperOf_ lets Push hand out the same wrapper again,
 * objectOf_ lets Find see the object behind a value, and held_ owns the references. Attach must
 * run on a new heap before Push or Of, which read the table's pointer from the global stash.
 */
#include "scriptengines/jscript/JsObjectTable.h"

#include <utility>

#include "scriptengines/jscript/JsValues.h"

namespace jscript {

namespace {

// Hidden symbols: script code cannot read or write these keys.
constexpr const char* kTableKey = DUK_HIDDEN_SYMBOL("dulpObjects");
constexpr const char* kWrappersKey = DUK_HIDDEN_SYMBOL("dulpWrappers");
constexpr const char* kDispatchKey = DUK_HIDDEN_SYMBOL("dulpDispatch");

}  // namespace

void JsObjectTable::Attach(duk_context* ctx) {
  duk_push_global_stash(ctx);
  duk_push_pointer(ctx, this);
  duk_put_prop_string(ctx, -2, kTableKey);
  duk_push_array(ctx);
  duk_put_prop_string(ctx, -2, kWrappersKey);
  duk_pop(ctx);
}

JsObjectTable& JsObjectTable::Of(duk_context* ctx) {
  duk_push_global_stash(ctx);
  duk_get_prop_string(ctx, -1, kTableKey);
  auto* table = static_cast<JsObjectTable*>(duk_get_pointer(ctx, -1));
  duk_pop_2(ctx);
  return *table;
}

void JsObjectTable::Push(duk_context* ctx, platform::IDispatch* dispatch) {
  if (!PushKnown(ctx, dispatch)) PushNew(ctx, platform::ComPtr<platform::IDispatch>(dispatch));
}

void JsObjectTable::Push(duk_context* ctx, platform::ComPtr<platform::IDispatch> dispatch) {
  platform::IDispatch* object = dispatch.Get();
  if (!PushKnown(ctx, object)) PushNew(ctx, std::move(dispatch));
}

bool JsObjectTable::PushKnown(duk_context* ctx, platform::IDispatch* dispatch) {
  auto known = wrapperOf_.find(dispatch);
  if (known == wrapperOf_.end()) return false;
  duk_push_heapptr(ctx, known->second);
  return true;
}

void JsObjectTable::PushNew(duk_context* ctx, platform::ComPtr<platform::IDispatch> held) {
  platform::IDispatch* dispatch = held.Get();
  held_.push_back(std::move(held));  // first, so that a failure below loses nothing

  // With no prototype, names such as toString are not inherited, so every name reaches the get
  // trap as a member.
  duk_push_bare_object(ctx);  // the target: only cached member functions
  duk_push_pointer(ctx, dispatch);
  duk_put_prop_string(ctx, -2, kDispatchKey);
  duk_push_bare_object(ctx);  // the handler
  duk_push_c_function(ctx, GetMemberTrap, 3);
  duk_put_prop_string(ctx, -2, "get");
  // The handler has only a get trap: other operations on the wrapper go to the target.
  duk_push_proxy(ctx, 0);
  void* wrapper = duk_get_heapptr(ctx, -1);

  duk_push_global_stash(ctx);  // kept alive until the heap goes
  duk_get_prop_string(ctx, -1, kWrappersKey);
  duk_dup(ctx, -3);
  // Appended at the array's length, e.g. the third wrapper at index 2. Being reachable from the
  // stash, it is never collected, so its heap pointer stays valid.
  duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(duk_get_length(ctx, -2)));
  duk_pop_2(ctx);

  // The maps are filled last, once the wrapper exists and is kept.
  wrapperOf_[dispatch] = wrapper;
  objectOf_[wrapper] = dispatch;
}

platform::IDispatch* JsObjectTable::Find(duk_context* ctx, duk_idx_t idx) const {
  // Values that are not objects, and objects the table did not make, give nullptr.
  if (!duk_is_object(ctx, idx)) return nullptr;
  auto known = objectOf_.find(duk_get_heapptr(ctx, idx));
  return known != objectOf_.end() ? known->second : nullptr;
}

void JsObjectTable::ReleaseAll() {
  wrapperOf_.clear();
  objectOf_.clear();
  std::vector<platform::ComPtr<platform::IDispatch>> held;
  // Emptied before any reference is released, so a release that reaches back into the table finds
  // it empty.
  held.swap(held_);
  for (platform::ComPtr<platform::IDispatch>& dispatch : held) dispatch.Reset();
}

}  // namespace jscript
