#include "platform/com/ComPtr.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "FakeDispatch.h"
#include "ProbeObject.h"

namespace platform {
namespace {

// FakeDispatch starts with the test's own reference: refs() - 1 is what the
// holders count.
int32_t Held(const FakeDispatch& object) { return object.refs() - 1; }

TEST(ComPtr, CountsWhatItTakesAndGivesItBack) {
  FakeDispatch a;
  FakeDispatch b;
  {
    ComPtr<IDispatch> shared(&a);
    EXPECT_EQ(Held(a), 1);
    a.AddRef();
    ComPtr<IDispatch> adopted = ComPtr<IDispatch>::Adopt(&a);
    EXPECT_EQ(Held(a), 2);

    ComPtr<IDispatch> copy(shared);
    EXPECT_EQ(Held(a), 3);
    ComPtr<IDispatch> moved(std::move(copy));
    EXPECT_EQ(Held(a), 3);
    EXPECT_TRUE(copy == nullptr);
    EXPECT_EQ(moved.Get(), &a);

    copy = moved;  // copy-assigned: one more
    EXPECT_EQ(Held(a), 4);
    const ComPtr<IDispatch>& same = copy;
    copy = same;  // to itself: no change
    EXPECT_EQ(Held(a), 4);
    copy = ComPtr<IDispatch>(&b);  // the old one goes, the new one stays
    EXPECT_EQ(Held(a), 3);
    EXPECT_EQ(Held(b), 1);
    moved = std::move(copy);
    EXPECT_EQ(Held(a), 2);
    EXPECT_EQ(Held(b), 1);

    IDispatch* detached = adopted.Detach();
    EXPECT_EQ(detached, &a);
    EXPECT_FALSE(adopted);
    EXPECT_EQ(Held(a), 2);
    detached->Release();
    shared.Reset();
    EXPECT_EQ(Held(a), 0);
    EXPECT_TRUE(shared == nullptr);
    shared.Reset();  // empty: nothing to give back
  }
  EXPECT_EQ(Held(a), 0);
  EXPECT_EQ(Held(b), 0);
  ComPtr<IDispatch> none(static_cast<IDispatch*>(nullptr));
  EXPECT_FALSE(none);
}

TEST(ComPtr, OutParametersAndCopies) {
  FakeDispatch a;
  FakeDispatch b;
  ComPtr<IDispatch> held(&a);
  // Put gives back what was held before the out-parameter fills the slot.
  ASSERT_EQ(b.QueryInterface(IID_IDispatch, held.PutVoid()), S_OK);
  EXPECT_EQ(Held(a), 0);
  EXPECT_EQ(held.Get(), &b);
  EXPECT_EQ(Held(b), 1);
  *held.Put() = nullptr;
  EXPECT_EQ(Held(b), 0);

  held = ComPtr<IDispatch>(&a);
  IDispatch* out = &b;
  EXPECT_EQ(held.CopyTo(&out), S_OK);
  EXPECT_EQ(out, &a);
  EXPECT_EQ(Held(a), 2);
  out->Release();
  EXPECT_EQ(held.CopyTo(nullptr), E_POINTER);
  held.Reset();
  out = &b;
  EXPECT_EQ(held.CopyTo(&out), S_OK);  // empty: a null copy
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(Held(a), 0);
  EXPECT_EQ(Held(b), 0);
}

// An object whose Release looks at the holder that lets go of it.
class WatchingRelease final : public IUnknown {
 public:
  const ComPtr<WatchingRelease>* holder = nullptr;
  bool holderWasEmpty = false;
  HRESULT QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override {
    holderWasEmpty = holder != nullptr && *holder == nullptr;
    return 0;
  }
};

TEST(ComPtr, IsEmptyBeforeTheReleaseRuns) {
  WatchingRelease object;
  ComPtr<WatchingRelease> held(&object);
  object.holder = &held;
  held.Reset();
  EXPECT_TRUE(object.holderWasEmpty);
}

TEST(ComPtr, QueryNewObjectLeavesTheCallerTheOnlyReference) {
  std::string log;
  bool destroyed = false;
  IProbeSecond* second = nullptr;
  ASSERT_EQ(QueryNewObject(new ProbeObject(&log, &destroyed), IID_IProbeSecond,
                           reinterpret_cast<void**>(&second)),
            S_OK);
  EXPECT_EQ(second->Second(), '2');
  EXPECT_EQ(second->Release(), 0u);
  EXPECT_TRUE(destroyed);

  // An interface the object lacks: nothing is given and the object is gone.
  destroyed = false;
  void* none = &log;
  EXPECT_EQ(QueryNewObject(new ProbeObject(&log, &destroyed), IID_IDispatch, &none),
            E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_TRUE(destroyed);

  // A failed allocation: the out-parameter is left as it was.
  none = &log;
  EXPECT_EQ(QueryNewObject(static_cast<ProbeObject*>(nullptr), IID_IUnknown, &none),
            E_OUTOFMEMORY);
  EXPECT_EQ(none, &log);
}

}  // namespace
}  // namespace platform
