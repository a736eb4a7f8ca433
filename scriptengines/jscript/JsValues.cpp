/*
 * Converts values between Duktape's stack and Automation VARIANTs and calls the members of wrapped
 * objects. GetMemberTrap, the get trap of each wrapper JsObjectTable makes, returns a native
 * function per name, cached on the target and carrying the name and the raw IDispatch. Calling
 * that function runs CallMember: it converts the JS arguments with ToVariant, resolves the name,
 * invokes it, and pushes the result with PushVariant. A failed call becomes a JS Error whose
 * hidden keys carry scode, source and line for the engine's ReadThrown. A script past its memory
 * budget gets such an error instead of a member.
 */
#include "scriptengines/jscript/JsValues.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/ascript/AbortProbe.h"
#include "platform/ascript/CActiveScriptBase.h"
#include "scriptengines/jscript/CJScriptEngine.h"
#include "scriptengines/jscript/JsObjectTable.h"
#include "scriptengines/jscript/JsText.h"

namespace jscript {

using namespace platform;

namespace {

constexpr const char* kMemberNameKey = DUK_HIDDEN_SYMBOL("dulpName");
constexpr const char* kMemberDispatchKey = DUK_HIDDEN_SYMBOL("dulpDispatch");

// Gives nullptr when the allocation fails, which ToVariant turns into a RangeError.
BSTR ToBstr(std::u16string_view text) {
  return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

void PushText(duk_context* ctx, const std::u16string& text) {
  std::string bytes = Utf16ToCesu8(text);
  duk_push_lstring(ctx, bytes.data(), bytes.size());
}

// Arguments of one call; cleared on every way out.
class Arguments {
 public:
  // Every element starts as VT_EMPTY, so the destructor can clear it whether or not it was filled.
  explicit Arguments(size_t count) : values_(count) {
    for (VARIANT& v : values_) VariantInit(&v);
  }
  ~Arguments() {
    for (VARIANT& v : values_) VariantClear(&v);
  }
  // A call with no arguments passes nullptr with a count of 0.
  VARIANT* data() { return values_.empty() ? nullptr : values_.data(); }
  VARIANT& operator[](size_t i) { return values_[i]; }

 private:
  std::vector<VARIANT> values_;
};

// The line of the script that called the running native function; 0 when
// it is not known.
int32_t CallerLine(duk_context* ctx) {
  int32_t line = 0;
  // Entry -1 is the running native function and -2 the frame that called it. With no such frame, a
  // non-object is pushed and the line stays 0.
  duk_inspect_callstack_entry(ctx, -2);
  if (duk_is_object(ctx, -1)) {
    duk_get_prop_string(ctx, -1, "lineNumber");
    if (duk_is_number(ctx, -1)) line = duk_get_int(ctx, -1);
    duk_pop(ctx);
  }
  duk_pop(ctx);
  return line;
}

// Throws the failure of a member call as a JS Error.
[[noreturn]] void ThrowCallFailure(duk_context* ctx, HRESULT hr, EXCEPINFO* info) {
  // The message is the description only, and "number" gives the script the scode. The hidden keys
  // carry scode, source and the caller's line, since the native function itself has no line.
  ScriptErrorReport report = CActiveScriptBase::DescribeInvokeFailure(hr, info);
  int32_t line = CallerLine(ctx);
  std::string message = Utf16ToCesu8(report.description);
  duk_push_error_object(ctx, DUK_ERR_ERROR, "%s", message.c_str());
  duk_push_int(ctx, report.scode);
  duk_put_prop_string(ctx, -2, "number");
  duk_push_int(ctx, report.scode);
  duk_put_prop_string(ctx, -2, kErrorScodeKey);
  PushText(ctx, report.source);
  duk_put_prop_string(ctx, -2, kErrorSourceKey);
  duk_push_int(ctx, line);
  duk_put_prop_string(ctx, -2, kErrorLineKey);
  duk_throw(ctx);
  std::abort();  // duk_throw does not return
}

// obj.Name(args...): the function made by GetMemberTrap.
duk_ret_t CallMember(duk_context* ctx) {
  // With DUK_VARARGS every argument stays on the stack, index 0 first.
  duk_idx_t count = duk_get_top(ctx);
  duk_push_current_function(ctx);
  duk_get_prop_string(ctx, -1, kMemberNameKey);
  duk_size_t nameLength = 0;
  const char* nameBytes = duk_get_lstring(ctx, -1, &nameLength);
  std::u16string name = Cesu8ToUtf16(std::string_view(nameBytes, nameLength));
  duk_get_prop_string(ctx, -2, kMemberDispatchKey);
  auto* dispatch = static_cast<IDispatch*>(duk_get_pointer(ctx, -1));
  duk_pop_3(ctx);

  Arguments args(static_cast<size_t>(count));
  // DISPPARAMS lists arguments last first: for f(a, b, c), args[2] is a and args[0] is c.
  for (duk_idx_t i = 0; i < count; ++i) ToVariant(ctx, i, &args[static_cast<size_t>(count - 1 - i)]);

  LPOLESTR names[] = {name.data()};
  DISPID id = DISPID_UNKNOWN;
  // The name is looked up on every call; no DISPID is kept.
  HRESULT hr = dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
  if (FAILED(hr)) ThrowCallFailure(ctx, hr, nullptr);

  DISPPARAMS params = {args.data(), nullptr, static_cast<UINT>(count), 0};
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO info = {};
  UINT argError = 0;
  // Method or property get, so obj.Name() also reads a property.
  hr = dispatch->Invoke(id, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &params, &result,
                        &info, &argError);
  // A call refused because the script is to stop, or for want of memory:
  // the error tells so, and should the script catch it, the interrupt at its
  // next instruction stops it for good.
  if (hr == E_OUTOFMEMORY) CJScriptEngine::CallOutOfMemory(ctx);
  if (hr == SCRIPT_E_RUNSTOPPED || hr == E_OUTOFMEMORY) dulp_jscript_interrupt_now(ctx);
  if (FAILED(hr)) {
    VariantClear(&result);
    ThrowCallFailure(ctx, hr, &info);
  }
  ClearExcepInfo(&info);
  // Should pushing throw, the result is cleared before the exception goes on.
  try {
    PushVariant(ctx, result);
  } catch (...) {
    VariantClear(&result);
    throw;
  }
  VariantClear(&result);
  return 1;
}

// E.g. 3.0 fits, while 3.5, 2147483648 and -0 do not and go as VT_R8, so that -0 keeps its sign.
bool IsInt32(double d) {
  return std::isfinite(d) && d >= INT32_MIN && d <= INT32_MAX && d == std::trunc(d) &&
         !(d == 0 && std::signbit(d));
}

}  // namespace

void ToVariant(duk_context* ctx, duk_idx_t idx, VARIANT* out) {
  // Initialized first, so the default case leaves VT_EMPTY.
  VariantInit(out);
  switch (duk_get_type(ctx, idx)) {
    case DUK_TYPE_BOOLEAN:
      out->vt = VT_BOOL;
      out->boolVal = duk_get_boolean(ctx, idx) ? VARIANT_TRUE : VARIANT_FALSE;
      return;
    case DUK_TYPE_NUMBER: {
      double d = duk_get_number(ctx, idx);
      if (IsInt32(d)) {
        out->vt = VT_I4;
        out->lVal = static_cast<int32_t>(d);
      } else {
        out->vt = VT_R8;
        out->dblVal = d;
      }
      return;
    }
    case DUK_TYPE_OBJECT: {
      // A wrapper from the table gives back its object with one added reference, which the VARIANT
      // owns.
      IDispatch* dispatch = JsObjectTable::Of(ctx).Find(ctx, idx);
      if (dispatch != nullptr) {
        dispatch->AddRef();
        out->vt = VT_DISPATCH;
        out->pdispVal = dispatch;
        return;
      }
      // E.g. the array [1,2] becomes the BSTR "1,2".
      break;  // any other object: its string
    }
    case DUK_TYPE_STRING:
      break;
    default:  // undefined, null, and what Automation has no form for
      return;
  }
  // Converted on a copy, so the value at idx stays as it was.
  duk_dup(ctx, idx);
  duk_size_t length = 0;
  const char* bytes = duk_to_lstring(ctx, -1, &length);
  BSTR text = ToBstr(Cesu8ToUtf16(std::string_view(bytes, length)));
  duk_pop(ctx);
  // Thrown as a JS error into the running script.
  if (text == nullptr) duk_error(ctx, DUK_ERR_RANGE_ERROR, "out of memory");
  out->vt = VT_BSTR;
  out->bstrVal = text;
}

void PushVariant(duk_context* ctx, const VARIANT& value) {
  // A VT_VARIANT reference is followed to the VARIANT it points at. Any other reference is copied
  // to its plain type. A null pointer or a failed conversion gives undefined.
  if (value.vt & VT_BYREF) {
    VARIANT plain;
    VariantInit(&plain);
    if (value.vt == (VT_VARIANT | VT_BYREF) && value.pvarVal != nullptr) {
      PushVariant(ctx, *value.pvarVal);
    } else if (value.byref != nullptr &&
               SUCCEEDED(VariantChangeType(&plain, &value, 0, value.vt & ~VT_BYREF))) {
      try {
        PushVariant(ctx, plain);
      } catch (...) {
        VariantClear(&plain);
        throw;
      }
      VariantClear(&plain);
    } else {
      duk_push_undefined(ctx);
    }
    return;
  }
  switch (value.vt) {
    case VT_NULL: duk_push_null(ctx); return;
    case VT_I2: duk_push_int(ctx, value.iVal); return;
    case VT_I4: duk_push_int(ctx, value.lVal); return;
    case VT_UI1: duk_push_uint(ctx, value.bVal); return;
    case VT_I8: duk_push_number(ctx, static_cast<double>(value.llVal)); return;
    case VT_R4: duk_push_number(ctx, value.fltVal); return;
    case VT_R8: duk_push_number(ctx, value.dblVal); return;
    case VT_BOOL: duk_push_boolean(ctx, value.boolVal != VARIANT_FALSE); return;
    case VT_BSTR:
      // A null BSTR reads as the empty string.
      PushText(ctx, std::u16string(value.bstrVal != nullptr ? value.bstrVal : u"",
                                   SysStringLen(value.bstrVal)));
      return;
    case VT_DISPATCH:
      if (value.pdispVal == nullptr) {
        duk_push_null(ctx);
      } else {
        // The table counts its own reference the first time; the VARIANT's reference stays with
        // its owner.
        JsObjectTable::Of(ctx).Push(ctx, value.pdispVal);
      }
      return;
    case VT_UNKNOWN: {
      ComPtr<IDispatch> dispatch;
      // Only an object that answers QueryInterface for IDispatch is pushed. The reference
      // QueryInterface adds goes to the table, which keeps it or lets it go.
      if (value.punkVal != nullptr &&
          SUCCEEDED(value.punkVal->QueryInterface(IID_IDispatch, dispatch.PutVoid())) &&
          dispatch != nullptr) {
        JsObjectTable::Of(ctx).Push(ctx, std::move(dispatch));
      } else {
        duk_push_null(ctx);
      }
      return;
    }
    // Any type not listed above also gives undefined.
    default:  // VT_EMPTY, VT_ERROR
      duk_push_undefined(ctx);
      return;
  }
}

// Called as (target, key, receiver) for every property read on a wrapper. It returns the member's
// function, the same one on each read of a name.
duk_ret_t GetMemberTrap(duk_context* ctx) {
  // (target, key, receiver)
  // A script past its memory budget is being stopped: it calls nothing more.
  if (CJScriptEngine::OutOfMemory(ctx)) ThrowCallFailure(ctx, E_OUTOFMEMORY, nullptr);
  // Symbol keys and non-string keys give undefined, so no member call is made for them.
  if (duk_is_symbol(ctx, 1) || !duk_is_string(ctx, 1)) {
    duk_push_undefined(ctx);
    return 1;
  }
  duk_dup(ctx, 1);
  duk_get_prop(ctx, 0);
  // A name read before finds its function cached on the target.
  if (duk_is_function(ctx, -1)) return 1;
  duk_pop(ctx);
  duk_push_c_function(ctx, CallMember, DUK_VARARGS);
  duk_dup(ctx, 1);
  duk_put_prop_string(ctx, -2, kMemberNameKey);
  // kMemberDispatchKey spells the same hidden symbol that JsObjectTable stores on the target, so
  // this reads the target's object pointer.
  duk_get_prop_string(ctx, 0, kMemberDispatchKey);
  duk_put_prop_string(ctx, -2, kMemberDispatchKey);
  // Stored under the name, so the next read of the name finds it before any new function is made.
  duk_dup(ctx, 1);
  duk_dup(ctx, -2);
  duk_put_prop(ctx, 0);  // cached on the target
  return 1;
}

}  // namespace jscript
