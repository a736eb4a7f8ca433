// VbsValue: one VBScript value, an owned VARIANT (platform/com). Copying
// copies the VARIANT (a string is duplicated, an object counted once more);
// destruction clears it. The interpreter keeps variables, temporaries and
// array elements in VbsValues, so a value passes to an object's Invoke as
// it is. Arrays are VT_DISPATCH values holding a VbsArray. A string's text
// is counted in the running program's memory (VbsMemory.h) from before it is
// made until it is cleared; a string that does not fit, or a failed copy,
// throws the fatal "Out of memory". One thread.
#ifndef DULP_SCRIPTENGINES_VBSCRIPT_VBSVALUE_H
#define DULP_SCRIPTENGINES_VBSCRIPT_VBSVALUE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/Com.h"

class VbsValue {
 public:
  VbsValue() { platform::VariantInit(&v_); }
  VbsValue(const VbsValue& other);
  VbsValue(VbsValue&& other) noexcept : v_(other.v_) { platform::VariantInit(&other.v_); }
  VbsValue& operator=(const VbsValue& other);
  VbsValue& operator=(VbsValue&& other) noexcept;
  ~VbsValue() { Clear(); }

  static VbsValue Null();
  static VbsValue Int(int32_t value);
  static VbsValue Short(int16_t value);
  static VbsValue Double(double value);
  static VbsValue Bool(bool value);
  static VbsValue String(std::u16string_view text);
  // A string of `units` units for the caller to write through *text.
  static VbsValue Blank(size_t units, char16_t** text);
  // The object, counted once more; nullptr gives Nothing.
  static VbsValue Object(platform::IDispatch* object);
  // Takes over a VARIANT (an Invoke result), following a reference.
  static VbsValue Adopt(platform::VARIANT* value);

  const platform::VARIANT& Get() const { return v_; }
  // For an object to write a result into (then Adopt it, which counts it)
  // or to change a variable passed by reference: what is written there is
  // not counted.
  platform::VARIANT* Raw() { return &v_; }
  platform::VARTYPE Type() const { return v_.vt; }
  bool IsEmpty() const { return v_.vt == platform::VT_EMPTY; }
  bool IsNull() const { return v_.vt == platform::VT_NULL; }
  // The text of a VT_BSTR value (a null BSTR is the empty text).
  std::u16string_view Text() const;

 private:
  // Gives a string's count back, then clears the VARIANT.
  void Clear();
  // Counts a string that came in made (an Invoke result); throws, cleared,
  // when it does not fit.
  void CountIncoming();

  platform::VARIANT v_;
};

#endif  // DULP_SCRIPTENGINES_VBSCRIPT_VBSVALUE_H
