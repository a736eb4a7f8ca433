// A run-time error of a VBScript program: the language's error number (13
// for "Type mismatch") or, for a failed call into an object, its HRESULT,
// and the description. The interpreter throws it and fills in the position
// of the statement that failed; On Error Resume Next catches it into Err.
#ifndef DULP_SCRIPTENGINES_VBSCRIPT_VBSRUNTIMEERROR_H
#define DULP_SCRIPTENGINES_VBSCRIPT_VBSRUNTIMEERROR_H

#include <cstdint>
#include <string>

// The language's run-time error numbers used here.
enum VbsErrorNumber : int32_t {
  kVbsErrInvalidCall = 5,     // "Invalid procedure call or argument"
  kVbsErrOverflow = 6,        // "Overflow"
  kVbsErrOutOfMemory = 7,     // "Out of memory"
  kVbsErrSubscript = 9,       // "Subscript out of range"
  kVbsErrFixedArray = 10,     // "This array is fixed or temporarily locked"
  kVbsErrDivisionByZero = 11, // "Division by zero"
  kVbsErrTypeMismatch = 13,   // "Type mismatch"
  kVbsErrOutOfStack = 28,     // "Out of stack space"
  kVbsErrInvalidNull = 94,    // "Invalid use of Null"
  kVbsErrObjectRequired = 424,  // "Object required"
  kVbsErrNoMember = 438,      // "Object doesn't support this property or method"
  kVbsErrArgCount = 450,      // "Wrong number of arguments or invalid property assignment"
  kVbsErrUndefined = 500,     // "Variable is undefined"
  kVbsErrIllegalAssign = 501, // "Illegal assignment"
  kVbsErrNameRedefined = 1041,  // "Name redefined"
};

struct VbsRuntimeError {
  int32_t number = 0;
  std::u16string description;  // empty: the language's description of number
  int32_t line = -1;  // 0-based; -1 until the interpreter sets it
  int32_t column = 0;
  bool fatal = false;  // ends the program; On Error Resume Next does not hold it
};

// Throws the error of that number with the language's description.
[[noreturn]] void VbsThrow(int32_t number);

// Throws "Out of memory" as a fatal error: the program is past its memory
// budget, or the system refused an allocation.
[[noreturn]] void VbsThrowOutOfMemory();

// The language's description of an error number; "Unknown runtime error"
// for a number it does not name.
std::u16string VbsErrorDescription(int32_t number);

#endif  // DULP_SCRIPTENGINES_VBSCRIPT_VBSRUNTIMEERROR_H
