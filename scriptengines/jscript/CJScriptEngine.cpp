/*
 * Runs JScript text on one Duktape heap per engine. StartEngine makes the heap with the engine as
 * its allocator's udata, so every block is counted by memory_, and attaches the object table to
 * it. BindItem and RunText then work inside duk_safe_call, so any error, out-of-memory included,
 * comes back as a return code rather than a jump out of the engine. A thrown value goes to
 * ReportThrown, which reads it in a second protected call and turns it into one error report.
 * StartEngine must come before BindItem or RunText, as both use heap_; CloseEngine destroys the
 * heap before the table lets go of its objects.
 */
#include "scriptengines/jscript/CJScriptEngine.h"

#include <cstdlib>
#include <string>

#include "scriptengines/jscript/JsText.h"
#include "scriptengines/jscript/JsValues.h"

using namespace platform;

// The C-linkage entry of the heap's execution-timeout check: udata is the engine handed to
// duk_create_heap, and a nonzero answer makes the heap throw and stop the running script.
extern "C" int dulp_jscript_exec_timeout(void* udata) {
  return jscript::CJScriptEngine::TimeoutCheck(udata) ? 1 : 0;
}

namespace jscript {

namespace {

// Sources used when the thrown value names none: the runtime one once the text compiled, the
// compile one before that.
constexpr const char16_t* kRuntimeSource = u"JScript runtime error";
constexpr const char16_t* kCompileSource = u"JScript compilation error";
constexpr const char16_t* kOutOfMemoryText = u"Out of memory";

// Errors outside every protected call: nothing can be recovered.
[[noreturn]] void FatalError(void*, const char*) { std::abort(); }

// One text's run inside a protected call.
struct Run {
  // The text in CESU-8, Duktape's string form.
  std::string code;
  // True when the caller asked for a value: the text then compiles as eval, whose call returns the
  // value of its last expression statement.
  bool wantValue;
  VARIANT* result;
  // Set once duk_compile returns, so an error thrown before it is a compile error and one after it
  // a runtime error.
  bool compiled;
};

duk_ret_t CompileAndRun(duk_context* ctx, void* udata) {
  auto* run = static_cast<Run*>(udata);
  // Source, then the file name "script"; duk_compile takes both and leaves the compiled function
  // in their place.
  duk_push_lstring(ctx, run->code.data(), run->code.size());
  duk_push_string(ctx, "script");
  duk_compile(ctx, run->wantValue ? DUK_COMPILE_EVAL : 0);
  run->compiled = true;
  // The call's result replaces the function on the stack, and returning 1 leaves it for RunText to
  // pop.
  duk_call(ctx, 0);
  // ToVariant can throw on a failed BSTR allocation, which the protected call turns into an error
  // return like any other.
  if (run->wantValue) ToVariant(ctx, -1, run->result);
  return 1;
}

// What a thrown value says, read inside a protected call.
struct Thrown {
  ScriptErrorReport report;
  bool fromCall = false;  // a failed member call: its message is the description
};

std::u16string StringAt(duk_context* ctx, duk_idx_t idx) {
  duk_size_t length = 0;
  const char* bytes = duk_get_lstring(ctx, idx, &length);
  // A value that is not a string gives an empty text.
  return bytes != nullptr ? Cesu8ToUtf16(std::string_view(bytes, length)) : std::u16string();
}

// Duktape's compile errors end their message with " (line N)" or
// " (line N, ...)". Takes that ending off the message, whose line the error
// reports apart, and returns N (0 when the message has no such ending).
ULONG TakeLineFromMessage(std::u16string* message) {
  size_t at = message->rfind(u"(line ");
  if (at == std::u16string::npos || message->back() != u')') return 0;
  ULONG line = 0;
  for (size_t i = at + 6; i < message->size() && (*message)[i] >= u'0' && (*message)[i] <= u'9';
       ++i) {
    line = line * 10 + ((*message)[i] - u'0');
    // A cap well inside ULONG's range, so a long run of digits cannot wrap; such a message keeps
    // its ending.
    if (line > 100000000) return 0;
  }
  if (line == 0) return 0;
  // The space before "(" goes too.
  if (at > 0 && (*message)[at - 1] == u' ') --at;
  message->erase(at);
  return line;
}

// Three shapes, each read inside the protected call, so a getter or conversion that throws ends as
// "Unknown exception". An Error made by a failed member call carries the hidden keys: only its
// message, not its name, becomes the description, and scode, source and line come from those keys.
// Any other Error gives its lineNumber and its string form, such as "TypeError: ...". Anything
// else is described by its string.
duk_ret_t ReadThrown(duk_context* ctx, void* udata) {
  auto* thrown = static_cast<Thrown*>(udata);
  // The thrown value is at index 0.
  if (duk_is_error(ctx, 0) && duk_has_prop_string(ctx, 0, kErrorScodeKey)) {
    thrown->fromCall = true;
    duk_get_prop_string(ctx, 0, "message");
    thrown->report.description = StringAt(ctx, -1);
    duk_get_prop_string(ctx, 0, kErrorScodeKey);
    thrown->report.scode = duk_get_int(ctx, -1);
    duk_get_prop_string(ctx, 0, kErrorSourceKey);
    thrown->report.source = StringAt(ctx, -1);
    duk_get_prop_string(ctx, 0, kErrorLineKey);
    thrown->report.line = static_cast<ULONG>(duk_get_int(ctx, -1));
    return 0;
  }
  if (duk_is_error(ctx, 0)) {
    duk_get_prop_string(ctx, 0, "lineNumber");
    if (duk_is_number(ctx, -1)) thrown->report.line = static_cast<ULONG>(duk_get_int(ctx, -1));
    duk_dup(ctx, 0);
    duk_to_string(ctx, -1);
    thrown->report.description = StringAt(ctx, -1);
    return 0;
  }
  duk_dup(ctx, 0);
  duk_to_string(ctx, -1);
  // E.g. throw 5 reads "Exception thrown and not caught: 5".
  thrown->report.description = u"Exception thrown and not caught: " + StringAt(ctx, -1);
  return 0;
}

// Line number (1-based) of the text, without its line end.
std::u16string LineOf(const std::u16string& code, ULONG number) {
  if (number == 0) return {};
  size_t start = 0;
  for (ULONG line = 1; line < number; ++line) {
    size_t end = code.find_first_of(u"\r\n\u2028\u2029", start);
    if (end == std::u16string::npos) return {};
    // CRLF counts as one line end.
    start = end + (code.compare(end, 2, u"\r\n") == 0 ? 2 : 1);
  }
  size_t end = code.find_first_of(u"\r\n\u2028\u2029", start);
  return code.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
}

}  // namespace

HRESULT CJScriptEngine::Create(REFIID iid, void** object) {
  return QueryNewObject(new (std::nothrow) CJScriptEngine, iid, object);
}

// Once the budget is passed, the reserve opens (only the first time) and the check answers true,
// so the heap throws its timeout error with room to make it; otherwise the run's abort decides.
bool CJScriptEngine::TimeoutCheck(void* udata) {
  auto* engine = static_cast<CJScriptEngine*>(udata);
  if (engine->memory_.OutOfMemory()) {
    engine->memory_.OpenReserve();  // room for the error that stops the script
    return true;
  }
  return engine->CheckAbort();
}

// The engine is the udata given to duk_create_heap, which Duktape hands back with its memory
// functions, so any context of the heap finds its engine.
CJScriptEngine& CJScriptEngine::Of(duk_context* ctx) {
  duk_memory_functions functions;
  duk_get_memory_functions(ctx, &functions);
  return *static_cast<CJScriptEngine*>(functions.udata);
}

bool CJScriptEngine::OutOfMemory(duk_context* ctx) { return Of(ctx).memory_.OutOfMemory(); }

void CJScriptEngine::CallOutOfMemory(duk_context* ctx) { Of(ctx).memory_.Spent(); }

void* CJScriptEngine::HeapAlloc(void* udata, duk_size_t size) {
  return static_cast<CJScriptEngine*>(udata)->memory_.Alloc(size);
}

void* CJScriptEngine::HeapRealloc(void* udata, void* block, duk_size_t size) {
  return static_cast<CJScriptEngine*>(udata)->memory_.Realloc(block, size);
}

void CJScriptEngine::HeapFree(void* udata, void* block) {
  static_cast<CJScriptEngine*>(udata)->memory_.Free(block);
}

CJScriptEngine::CJScriptEngine() : CActiveScriptBase(u"JScript") {}

// CloseEngine runs in the body while memory_ still exists, so the heap's blocks are freed through
// it.
CJScriptEngine::~CJScriptEngine() { CloseEngine(); }

HRESULT CJScriptEngine::StartEngine() {
  // Before duk_create_heap, since the heap's first block is allocated there. A thread with no
  // installed budget gives nullptr, and the heap then uses its own.
  memory_.UseBudget(ThreadScriptMemoryBudget());
  heap_ = duk_create_heap(HeapAlloc, HeapRealloc, HeapFree, this, FatalError);
  if (heap_ == nullptr) return E_OUTOFMEMORY;
  // Before any wrapper is pushed, since Push and Of find the table through the stash.
  objects_.Attach(heap_);
  return S_OK;
}

HRESULT CJScriptEngine::BindItem(const NamedItem& item) {
  std::string name = Utf16ToCesu8(item.name);
  struct Bind {
    JsObjectTable* objects;
    IDispatch* dispatch;
    const std::string* name;
  } bind = {&objects_, item.dispatch.Get(), &name};
  // Pushing the wrapper and setting the global can throw for want of memory. Any failure is
  // answered as E_OUTOFMEMORY.
  duk_int_t rc = duk_safe_call(
      heap_,
      [](duk_context* ctx, void* udata) -> duk_ret_t {
        auto* b = static_cast<Bind*>(udata);
        duk_push_global_object(ctx);
        b->objects->Push(ctx, b->dispatch);
        duk_put_prop_lstring(ctx, -2, b->name->data(), b->name->size());
        return 0;
      },
      &bind, 0, 1);
  // With one result asked for, the stack holds exactly one value either way: undefined from the
  // function, or the error.
  duk_pop(heap_);
  return rc == DUK_EXEC_SUCCESS ? S_OK : E_OUTOFMEMORY;
}

HRESULT CJScriptEngine::RunText(const ScriptText& text, VARIANT* result) {
  // A non-null result is what asks for the text's value.
  Run run = {Utf16ToCesu8(text.code), result != nullptr, result, false};
  duk_int_t rc = duk_safe_call(heap_, CompileAndRun, &run, 0, 1);
  if (rc == DUK_EXEC_SUCCESS) {
    duk_pop(heap_);
    return S_OK;
  }
  // A failed run hands back no value.
  if (result != nullptr) VariantClear(result);
  // The error value is on the stack top; ReportThrown pops it.
  return ReportThrown(text, run.compiled);
}

HRESULT CJScriptEngine::ReportThrown(const ScriptText& text, bool compiled) {
  // Reading the error allocates strings, which a heap past its budget could not get otherwise.
  if (memory_.OutOfMemory()) memory_.OpenReserve();  // room to read the error
  Thrown thrown;
  // The thrown value moves into the call as its argument at index 0, and one value comes back to
  // be popped.
  duk_int_t rc = duk_safe_call(heap_, ReadThrown, &thrown, 1, 1);
  duk_pop(heap_);
  if (rc != DUK_EXEC_SUCCESS) thrown.report.description = u"Unknown exception";
  ScriptErrorReport& report = thrown.report;
  // Past the budget, whatever was read is replaced; the line found for the point where the script
  // was stopped stays.
  if (memory_.OutOfMemory()) {
    report.description = kOutOfMemoryText;
    report.source = kRuntimeSource;
    report.scode = E_OUTOFMEMORY;
  }
  // A compile error states its line only in its message; a line already read wins.
  if (!compiled) {
    const ULONG stated = TakeLineFromMessage(&report.description);
    if (report.line == 0) report.line = stated;
  }
  if (report.source.empty()) report.source = compiled ? kRuntimeSource : kCompileSource;
  // The text of the reported line, empty when the line is 0 or unknown.
  report.lineText = LineOf(text.code, report.line);
  return ReportError(report);
}

void CJScriptEngine::CloseEngine() {
  if (heap_ != nullptr) {
    // First, as wrappers hold raw object pointers; the table's references are released only after
    // the heap is gone.
    duk_destroy_heap(heap_);
    heap_ = nullptr;
  }
  objects_.ReleaseAll();
}

}  // namespace jscript
