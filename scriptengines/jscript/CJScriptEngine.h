// CJScriptEngine: the JScript engine, Duktape behind the Active Scripting
// adapter base. Registered as "JScript".
//
// Each engine has its own Duktape heap, made when the engine starts and
// destroyed when it closes, on the thread that set its site: one heap per
// virtual user. A visible named item becomes a global object of that name
// whose members are the item's methods (JsValues.h). A text is compiled and
// run as a global program; a compile error or an error that the script does
// not catch is reported once, with its line (Duktape counts no columns: the
// position is 0). The heap's execution-timeout check asks CheckAbort, so a
// script that runs on after the run has been aborting for the grace period is
// stopped.
//
// The heap allocates through JsHeapMemory, within the user's script memory
// budget, which it shares with what the script's calls charge. A script past
// it, or a call refused for want of memory, is stopped as an aborting one is
// (try/catch does not hold it, and its calls on named items fail from then
// on) and reported once as "Out of memory", with the line where it was
// stopped.
#ifndef DULP_SCRIPTENGINES_JSCRIPT_CJSCRIPTENGINE_H
#define DULP_SCRIPTENGINES_JSCRIPT_CJSCRIPTENGINE_H
#include "duktape.h"
#include "platform/ascript/CActiveScriptBase.h"
#include "scriptengines/jscript/JsHeapMemory.h"
#include "scriptengines/jscript/JsObjectTable.h"

namespace jscript {

class CJScriptEngine final : public platform::CActiveScriptBase {
 public:
  // The class identifier registered with the program identifier "JScript".
  static constexpr platform::CLSID kClassId = {
      0xF414C260, 0x6AC0, 0x11CF, {0xB6, 0xD1, 0x00, 0xAA, 0x00, 0xBB, 0xBB, 0x58}};

  // The registry's factory: a new engine's interface iid.
  static platform::HRESULT Create(platform::REFIID iid, void** object);

  // The heap's execution-timeout check; udata is the engine.
  static bool TimeoutCheck(void* udata);

  // True once the script of the heap that ctx belongs to is past its memory
  // budget.
  static bool OutOfMemory(duk_context* ctx);
  // A call on an object was refused for want of memory (E_OUTOFMEMORY, as
  // when the host's charge for it does not fit the budget): the script is
  // past its budget.
  static void CallOutOfMemory(duk_context* ctx);

 private:
  CJScriptEngine();
  ~CJScriptEngine() override;

  platform::HRESULT StartEngine() override;
  platform::HRESULT BindItem(const NamedItem& item) override;
  platform::HRESULT RunText(const ScriptText& text, platform::VARIANT* result) override;
  void CloseEngine() override;

  // The engine whose heap ctx belongs to.
  static CJScriptEngine& Of(duk_context* ctx);

  // Reports the error value on the top of the stack (and pops it).
  platform::HRESULT ReportThrown(const ScriptText& text, bool compiled);

  // The heap's allocation functions; udata is the engine.
  static void* HeapAlloc(void* udata, duk_size_t size);
  static void* HeapRealloc(void* udata, void* block, duk_size_t size);
  static void HeapFree(void* udata, void* block);

  JsHeapMemory memory_;  // outlives the heap
  duk_context* heap_ = nullptr;
  JsObjectTable objects_;
};

}  // namespace jscript

#endif  // DULP_SCRIPTENGINES_JSCRIPT_CJSCRIPTENGINE_H
