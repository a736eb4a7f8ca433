// A ComObject for the tests: two small interfaces on one identity, with
// every hook written to a log the test reads, and a flag its destructor sets.
#ifndef DULP_TESTS_PLATFORM_COM_PROBEOBJECT_H
#define DULP_TESTS_PLATFORM_COM_PROBEOBJECT_H
#include <string>

#include "platform/com/ComInterfaces.h"
#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"

namespace platform {

inline constexpr IID IID_IProbeFirst = {0x5a1e0001, 0x7c2d, 0x4e11, {0x9b, 0, 0, 0, 0, 0, 0, 1}};
inline constexpr IID IID_IProbeSecond = {0x5a1e0002, 0x7c2d, 0x4e11, {0x9b, 0, 0, 0, 0, 0, 0, 2}};
inline constexpr IID IID_IProbeOther = {0x5a1e0003, 0x7c2d, 0x4e11, {0x9b, 0, 0, 0, 0, 0, 0, 3}};

class IProbeFirst : public IUnknown {
 public:
  virtual char First() = 0;

 protected:
  ~IProbeFirst() = default;
};

class IProbeSecond : public IUnknown {
 public:
  virtual char Second() = 0;

 protected:
  ~IProbeSecond() = default;
};

class ProbeObject final : public ComObject<IProbeFirst, IProbeSecond> {
 public:
  // log and destroyed belong to the test and outlive the object.
  ProbeObject(std::string* log, bool* destroyed)
      : ComObject(kRows), log_(log), destroyed_(destroyed) {}

  char First() override { return '1'; }
  char Second() override { return '2'; }

  // What OnLastRelease does besides logging: call back into the object, as
  // an engine's site may while the engine closes.
  bool callBackOnLastRelease = false;
  // Whether QueryOtherInterface answers IID_IProbeOther with the second
  // interface.
  bool answersOther = false;

  static constexpr ComInterfaceEntry kRows[] = {
      Row<IProbeFirst>(IID_IUnknown, "IUnknown"),
      Row<IProbeFirst>(IID_IProbeFirst, "IProbeFirst"),
      Row<IProbeSecond>(IID_IProbeSecond, "IProbeSecond"),
  };

 private:
  ~ProbeObject() override {
    *log_ += "~;";
    *destroyed_ = true;
  }

  void OnQueryInterface(const ComInterfaceEntry* row) override {
    *log_ += std::string("query ") + (row != nullptr ? row->name : "none") + ";";
  }
  void OnAddRef() override { *log_ += "addref;"; }
  void OnRelease(int32_t countBefore) override {
    *log_ += "release " + std::to_string(countBefore) + ";";
  }
  void OnLastRelease() override {
    *log_ += "last;";
    if (!callBackOnLastRelease) return;
    // Through a pointer the compiler cannot follow, as a caller elsewhere
    // would hold it.
    IUnknown* volatile self = static_cast<IProbeFirst*>(this);
    self->AddRef();
    self->Release();
  }
  HRESULT QueryOtherInterface(REFIID iid, void** object) override {
    if (!answersOther || !(iid == IID_IProbeOther)) return E_NOINTERFACE;
    *object = static_cast<IProbeSecond*>(this);
    AddRef();
    return S_OK;
  }

  std::string* log_;
  bool* destroyed_;
};

}  // namespace platform

#endif  // DULP_TESTS_PLATFORM_COM_PROBEOBJECT_H
