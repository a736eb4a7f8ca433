// ComObject<Interfaces...>: the IUnknown of one COM object that implements
// the listed interfaces (each derived once from IUnknown): its reference
// count and its QueryInterface, shared by all the interfaces, so that the
// object is one identity.
//
// The count is a signed 32-bit number, 0 after construction and changed by
// plain increments and decrements: the object belongs to the thread (the
// apartment) that made it. AddRef and Release answer the new count. The
// Release that brings it to 0 deletes the object through its virtual
// destructor.
//
// QueryInterface compares the identifier asked for with the rows of the
// object's table, in their order; a row gives one of the listed interfaces,
// and several rows may give the same one. The interface found is counted once
// (through AddRef). A null out-pointer answers E_POINTER; an identifier that
// no row holds sets the out-pointer to null and answers what
// QueryOtherInterface says (E_NOINTERFACE unless the object overrides it).
//
// Hooks let an object observe its own counting without writing it again:
// they are told each call on entry (a trace line, say), and OnLastRelease
// lets it let go of what it holds before it is deleted. Each does nothing
// unless the object overrides it.
#ifndef DULP_PLATFORM_COM_COMOBJECT_H
#define DULP_PLATFORM_COM_COMOBJECT_H
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/com/ComTypes.h"

namespace platform {

// One row of an object's interface table.
struct ComInterfaceEntry {
  const IID* iid;    // what QueryInterface compares; a static identifier
  uint32_t slot;     // the interface it gives: its place in the object's list
  const char* name;  // told to OnQueryInterface; may be nullptr
};

template <class... Interfaces>
class ComObject : public Interfaces... {
  static_assert(sizeof...(Interfaces) > 0, "an object implements at least one interface");

 public:
  // The row by which iid gives the listed interface I.
  template <class I>
  static constexpr ComInterfaceEntry Row(const IID& iid, const char* name = nullptr) {
    static_assert((std::is_same_v<I, Interfaces> || ...), "I is not one of the listed interfaces");
    return ComInterfaceEntry{&iid, SlotOf<I>(), name};
  }

  HRESULT QueryInterface(REFIID iid, void** object) final {
    const ComInterfaceEntry* row = object != nullptr ? Find(iid) : nullptr;
    OnQueryInterface(row);
    if (object == nullptr) return E_POINTER;
    if (row == nullptr) {
      *object = nullptr;
      return QueryOtherInterface(iid, object);
    }
    *object = InterfaceAt(row->slot);
    AddRef();
    return S_OK;
  }

  ULONG AddRef() final {
    OnAddRef();
    return static_cast<ULONG>(++refCount_);
  }

  ULONG Release() final {
    OnRelease(refCount_);
    const int32_t left = --refCount_;
    if (left == 0) {
      // Held at 1 while the object lets go of what it holds, so that a call
      // back into it cannot delete it a second time.
      refCount_ = 1;
      OnLastRelease();
      refCount_ = 0;
      delete this;
    }
    return static_cast<ULONG>(left);
  }

 protected:
  // table: the object's rows; a static array, which outlives the object.
  template <size_t N>
  explicit ComObject(const ComInterfaceEntry (&table)[N]) noexcept
      : table_(table), rows_(static_cast<uint32_t>(N)) {}
  virtual ~ComObject() = default;

  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  // On entry to QueryInterface, once the table was searched: the row that
  // answers, or nullptr when none does (a null out-pointer included).
  virtual void OnQueryInterface(const ComInterfaceEntry* /*row*/) {}
  // An identifier that no row holds; *object is already null.
  virtual HRESULT QueryOtherInterface(REFIID /*iid*/, void** /*object*/) {
    return E_NOINTERFACE;
  }
  // On entry to AddRef.
  virtual void OnAddRef() {}
  // On entry to Release, with the count before the change.
  virtual void OnRelease(int32_t /*countBefore*/) {}
  // The count fell to 0 and the object is about to be deleted, whatever
  // happens here; the count reads 1 meanwhile.
  virtual void OnLastRelease() {}

 private:
  template <class I>
  static constexpr uint32_t SlotOf() {
    constexpr bool same[] = {std::is_same_v<I, Interfaces>...};
    uint32_t slot = 0;
    while (!same[slot]) ++slot;
    return slot;
  }

  const ComInterfaceEntry* Find(REFIID iid) const {
    for (uint32_t i = 0; i < rows_; ++i) {
      if (*table_[i].iid == iid) return &table_[i];
    }
    return nullptr;
  }

  void* InterfaceAt(uint32_t slot) {
    void* found = nullptr;
    uint32_t at = 0;
    ((found = at++ == slot ? static_cast<void*>(static_cast<Interfaces*>(this)) : found), ...);
    return found;
  }

  const ComInterfaceEntry* table_;
  uint32_t rows_;
  int32_t refCount_ = 0;
};

}  // namespace platform

#endif  // DULP_PLATFORM_COM_COMOBJECT_H
