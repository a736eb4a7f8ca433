// VbsArray: a one-dimensional VBScript array, held in a VARIANT as an
// IDispatch (the COM layer has no array type). Elements are VbsValues,
// indexed from 0 to UBound. The array is fixed when it was declared with a
// bound (Dim a(3)); ReDim refuses fixed arrays. Scripts see it only through
// the interpreter: its IDispatch answers no member. Counted with plain
// increments (one thread); made with a count of 0.
#ifndef DULP_SCRIPTENGINES_VBSCRIPT_VBSARRAY_H
#define DULP_SCRIPTENGINES_VBSCRIPT_VBSARRAY_H

#include <vector>

#include "scriptengines/vbscript/VbsValue.h"

class VbsArray final : public platform::ComObject<platform::IDispatch> {
 public:
  std::vector<VbsValue> items;
  bool fixed = false;

  VbsArray();

  // A new array value holding `items`.
  static VbsValue Make(std::vector<VbsValue> items, bool fixed = false);
  // The array a value holds, or nullptr when it holds none.
  static VbsArray* Of(const platform::VARIANT& value);

  platform::HRESULT GetTypeInfoCount(platform::UINT* count) override;
  platform::HRESULT GetTypeInfo(platform::UINT index, platform::LCID lcid,
                                platform::ITypeInfo** info) override;
  platform::HRESULT GetIDsOfNames(platform::REFIID iid, platform::LPOLESTR* names,
                                  platform::UINT count, platform::LCID lcid,
                                  platform::DISPID* ids) override;
  platform::HRESULT Invoke(platform::DISPID id, platform::REFIID iid, platform::LCID lcid,
                           platform::WORD flags, platform::DISPPARAMS* params,
                           platform::VARIANT* result, platform::EXCEPINFO* excepInfo,
                           platform::UINT* argError) override;

 private:
  ~VbsArray() override = default;
};

#endif  // DULP_SCRIPTENGINES_VBSCRIPT_VBSARRAY_H
