// Run-time error numbers and their descriptions; see VbsRuntimeError.h.
#include "scriptengines/vbscript/VbsRuntimeError.h"

// Turns a number in VbsErrorNumber into the language's text. Any other number falls to "Unknown
// runtime error", including an object's HRESULT.
std::u16string VbsErrorDescription(int32_t number) {
  switch (number) {
    case kVbsErrInvalidCall: return u"Invalid procedure call or argument";
    case kVbsErrOverflow: return u"Overflow";
    case kVbsErrOutOfMemory: return u"Out of memory";
    case kVbsErrSubscript: return u"Subscript out of range";
    case kVbsErrFixedArray: return u"This array is fixed or temporarily locked";
    case kVbsErrDivisionByZero: return u"Division by zero";
    case kVbsErrTypeMismatch: return u"Type mismatch";
    case kVbsErrOutOfStack: return u"Out of stack space";
    case kVbsErrInvalidNull: return u"Invalid use of Null";
    case kVbsErrObjectRequired: return u"Object required";
    case kVbsErrNoMember: return u"Object doesn't support this property or method";
    case kVbsErrArgCount: return u"Wrong number of arguments or invalid property assignment";
    case kVbsErrUndefined: return u"Variable is undefined";
    case kVbsErrIllegalAssign: return u"Illegal assignment";
    case kVbsErrNameRedefined: return u"Name redefined";
    default: return u"Unknown runtime error";
  }
}

// line stays -1 so that the interpreter can fill in the position of the failing statement. fatal
// stays false, so On Error Resume Next can catch the error into Err.
void VbsThrow(int32_t number) {
  VbsRuntimeError error;
  error.number = number;
  error.description = VbsErrorDescription(number);
  throw error;
}

// Marked fatal so that On Error Resume Next cannot hold it. The empty description stands for the
// language's text of number 7.
void VbsThrowOutOfMemory() {
  VbsRuntimeError error;  // no text is made here: memory is short
  error.number = kVbsErrOutOfMemory;
  error.fatal = true;
  throw error;
}
