// ComPtr<T>: one counted reference on a COM object, given back (Release)
// when the holder lets go of it: on destruction, Reset, assignment, or Put
// before an out-parameter refills it. T is an interface or an object class
// with AddRef and Release.
//
// Taking a pointer: ComPtr(p) counts a reference of its own (AddRef);
// ComPtr::Adopt(p) takes over one the caller already counted (a fresh
// out-parameter, for instance). Handing it on: Detach gives the reference to
// the caller, CopyTo counts a new one into an out-parameter. Copies count,
// moves do not. Like the objects it holds, a ComPtr belongs to one thread.
#ifndef DULP_PLATFORM_COM_COMPTR_H
#define DULP_PLATFORM_COM_COMPTR_H
#include <cstddef>
#include <utility>

#include "platform/com/ComTypes.h"

namespace platform {

template <class T>
class ComPtr {
 public:
  ComPtr() noexcept = default;
  ComPtr(std::nullptr_t) noexcept {}  // NOLINT: a null holder reads as nullptr
  explicit ComPtr(T* object) noexcept : object_(object) {
    if (object_ != nullptr) object_->AddRef();
  }
  ComPtr(const ComPtr& other) noexcept : ComPtr(other.object_) {}
  ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ~ComPtr() { Reset(); }

  ComPtr& operator=(const ComPtr& other) noexcept {
    ComPtr(other).Swap(*this);
    return *this;
  }
  ComPtr& operator=(ComPtr&& other) noexcept {
    ComPtr(std::move(other)).Swap(*this);
    return *this;
  }

  // Holds object's reference that the caller counted; nothing is added.
  static ComPtr Adopt(T* object) noexcept {
    ComPtr held;
    held.object_ = object;
    return held;
  }

  T* Get() const noexcept { return object_; }
  T* operator->() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }
  friend bool operator==(const ComPtr& held, std::nullptr_t) noexcept {
    return held.object_ == nullptr;
  }

  // Gives back the reference held, if any; the holder is then empty. The
  // holder is emptied first, so a Release that comes back here finds it so.
  void Reset() noexcept {
    if (T* object = std::exchange(object_, nullptr)) object->Release();
  }

  // The reference held, now the caller's; the holder is empty.
  T* Detach() noexcept { return std::exchange(object_, nullptr); }

  // Empties the holder and gives the slot to an out-parameter that hands
  // over one counted reference (or leaves it null).
  T** Put() noexcept {
    Reset();
    return &object_;
  }
  // Put, for the out-parameters typed void** (QueryInterface and the like).
  void** PutVoid() noexcept { return reinterpret_cast<void**>(Put()); }

  // *out gets the object with a reference of its own, or null when the
  // holder is empty. E_POINTER for a null out.
  HRESULT CopyTo(T** out) const noexcept {
    if (out == nullptr) return E_POINTER;
    *out = ComPtr(object_).Detach();
    return S_OK;
  }

  void Swap(ComPtr& other) noexcept { std::swap(object_, other.object_); }

 private:
  T* object_ = nullptr;
};

// Hands one new object out through QueryInterface: made (from new
// (std::nothrow), say) is counted for the call, asked for iid into *object,
// and let go of again, so that the caller holds the only reference, or, when
// the object lacks the interface, the object is gone. A null made (the
// allocation failed) answers E_OUTOFMEMORY and leaves *object as it was.
template <class T>
HRESULT QueryNewObject(T* made, REFIID iid, void** object) {
  ComPtr<T> held(made);
  if (held == nullptr) return E_OUTOFMEMORY;
  return held->QueryInterface(iid, object);
}

}  // namespace platform

#endif  // DULP_PLATFORM_COM_COMPTR_H
