// JsObjectTable: the Automation objects a Duktape heap can see, each as one
// JS object (a Proxy whose every property is a method of the object). The
// table belongs to the engine of that heap and is reached from the heap's
// stash. It keeps every wrapper alive until the heap goes, so a wrapper's heap
// address stays its own, and it holds the references it was given until
// ReleaseAll. Used on the heap's thread only.
#pragma once

#include <unordered_map>
#include <vector>

#include "duktape.h"
#include "platform/com/Com.h"

namespace jscript {

class JsObjectTable {
 public:
  JsObjectTable() = default;
  ~JsObjectTable() { ReleaseAll(); }
  JsObjectTable(const JsObjectTable&) = delete;
  JsObjectTable& operator=(const JsObjectTable&) = delete;

  // Stores the table in the heap's stash; Of finds it again.
  void Attach(duk_context* ctx);
  static JsObjectTable& Of(duk_context* ctx);

  // Pushes the wrapper of dispatch (the same one each time for an object).
  // With takeReference, the table takes over one reference of the caller's.
  void Push(duk_context* ctx, platform::IDispatch* dispatch, bool takeReference);

  // The object that the value at idx wraps, or nullptr (not counted).
  platform::IDispatch* Find(duk_context* ctx, duk_idx_t idx) const;

  // Forgets every wrapper and releases the held references. The heap must be
  // gone or about to go.
  void ReleaseAll();

 private:
  std::unordered_map<platform::IDispatch*, void*> wrapperOf_;
  std::unordered_map<const void*, platform::IDispatch*> objectOf_;
  std::vector<platform::IDispatch*> held_;
};

}  // namespace jscript
