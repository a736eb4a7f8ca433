// JsObjectTable: the Automation objects a Duktape heap can see, each as one
// JS object (a Proxy whose every property is a method of the object). The
// table belongs to the engine of that heap and is reached from the heap's
// stash. It keeps every wrapper alive until the heap goes, so a wrapper's heap
// address stays its own, and it holds one reference on each object until
// ReleaseAll. Used on the heap's thread only.
#ifndef DULP_SCRIPTENGINES_JSCRIPT_JSOBJECTTABLE_H
#define DULP_SCRIPTENGINES_JSCRIPT_JSOBJECTTABLE_H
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

  // Pushes the wrapper of dispatch (the same one each time for an object);
  // the first time, the table counts a reference of its own.
  void Push(duk_context* ctx, platform::IDispatch* dispatch);
  // The same with a reference the caller hands over: the table keeps it the
  // first time, and lets go of it when it holds one already.
  void Push(duk_context* ctx, platform::ComPtr<platform::IDispatch> dispatch);

  // The object that the value at idx wraps, or nullptr (not counted).
  platform::IDispatch* Find(duk_context* ctx, duk_idx_t idx) const;

  // Forgets every wrapper and releases the held references. The heap must be
  // gone or about to go.
  void ReleaseAll();

 private:
  std::unordered_map<platform::IDispatch*, void*> wrapperOf_;
  std::unordered_map<const void*, platform::IDispatch*> objectOf_;
  std::vector<platform::ComPtr<platform::IDispatch>> held_;

  // Pushes the wrapper an object has already; false when it has none.
  bool PushKnown(duk_context* ctx, platform::IDispatch* dispatch);
  // Makes, keeps and pushes the wrapper of an object the table holds anew.
  void PushNew(duk_context* ctx, platform::ComPtr<platform::IDispatch> dispatch);
};

}  // namespace jscript

#endif  // DULP_SCRIPTENGINES_JSCRIPT_JSOBJECTTABLE_H
