// VbsArray: a one-dimensional VBScript array, held in a VARIANT as an
// IDispatch (the COM layer has no array type). Elements are VbsValues,
// indexed from 0 to UBound. The array is fixed when it was declared with a
// bound (Dim a(3)); ReDim refuses fixed arrays. Scripts see it only through
// the interpreter: its IDispatch answers no member. Counted with plain
// increments (one thread); made with a count of 0.
//
// Its element storage is counted in the running program's memory
// (VbsMemory.h): an array of a given size and a copy are counted before they
// are made, and an array is given back to the budget it was counted in when
// it goes. The storage of `items` is not to grow after it is made.
#ifndef DULP_SCRIPTENGINES_VBSCRIPT_VBSARRAY_H
#define DULP_SCRIPTENGINES_VBSCRIPT_VBSARRAY_H

#include <vector>

#include "scriptengines/vbscript/VbsMemory.h"
#include "scriptengines/vbscript/VbsValue.h"

class VbsArray final : public platform::ComObject<platform::IDispatch> {
 public:
  std::vector<VbsValue> items;
  bool fixed = false;

  // A new array value of `count` Empty elements.
  static VbsValue MakeEmpty(size_t count, bool fixed = false);
  // A new array value holding copies of the first `count` elements of
  // `from` and Empty ones after them.
  static VbsValue MakeCopy(const VbsArray& from, size_t count);
  static VbsValue MakeCopy(const VbsArray& from) { return MakeCopy(from, from.items.size()); }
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
  // Counts the storage of `count` elements in the running program's memory.
  explicit VbsArray(size_t count);
  ~VbsArray() override;

  platform::ScriptMemoryBudget* budget_ = nullptr;  // where the storage is counted
  size_t counted_ = 0;
};

#endif  // DULP_SCRIPTENGINES_VBSCRIPT_VBSARRAY_H
