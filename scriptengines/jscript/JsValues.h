// Values between JS and Automation, and the calls of JS on Automation
// objects.
//
// JS to VARIANT: a string is a VT_BSTR; a number that is an integer in the
// 32-bit range (and not -0) is a VT_I4, any other number a VT_R8; a boolean a
// VT_BOOL; undefined and null are VT_EMPTY; a wrapped Automation object its
// VT_DISPATCH; any other object its string.
// VARIANT to JS: VT_EMPTY and VT_ERROR give undefined, VT_NULL null, the
// number types a number, VT_BOOL a boolean, VT_BSTR a string (a null BSTR is
// ""), VT_DISPATCH the object's wrapper, references what they point to.
//
// A member call obj.Name(args) on a wrapper does GetIDsOfNames for "Name",
// then Invoke with DISPATCH_METHOD | DISPATCH_PROPERTYGET and a result (the
// engine cannot tell whether the script uses the value, so it always asks for
// one; the object writes none for a call that has no value). A failure throws
// a JS Error whose message is the failure's description, with the property
// number (the failure's code), so that a script can catch it; uncaught, it is
// reported with the line of the call.
#ifndef DULP_SCRIPTENGINES_JSCRIPT_JSVALUES_H
#define DULP_SCRIPTENGINES_JSCRIPT_JSVALUES_H
#include <string>

#include "duktape.h"
#include "platform/com/Com.h"

namespace jscript {

// *out gets the value at idx (it is initialised first). May throw a JS error
// (an object's toString).
void ToVariant(duk_context* ctx, duk_idx_t idx, platform::VARIANT* out);

// Pushes the value; an object is wrapped (counted once more by the table).
void PushVariant(duk_context* ctx, const platform::VARIANT& value);

// Hidden properties of the errors that a failed member call throws.
inline constexpr const char* kErrorScodeKey = DUK_HIDDEN_SYMBOL("dulpScode");
inline constexpr const char* kErrorSourceKey = DUK_HIDDEN_SYMBOL("dulpSource");
inline constexpr const char* kErrorLineKey = DUK_HIDDEN_SYMBOL("dulpLine");

// The Proxy handler's get trap: (target, key) gives the member-call function
// for key, made once per key and object; it throws once the script is past
// its memory budget.
duk_ret_t GetMemberTrap(duk_context* ctx);

}  // namespace jscript

#endif  // DULP_SCRIPTENGINES_JSCRIPT_JSVALUES_H
