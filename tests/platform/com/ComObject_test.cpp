#include "platform/com/ComObject.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "ProbeObject.h"

namespace platform {
namespace {

// Calls the interface that QueryInterface gave for iid, which tells which one
// it is, and gives back its reference; answers the interface's letter and
// the count left.
std::pair<char, ULONG> CallAndRelease(REFIID iid, void* object) {
  if (iid == IID_IProbeSecond || iid == IID_IProbeOther) {
    auto* second = static_cast<IProbeSecond*>(object);
    return {second->Second(), second->Release()};
  }
  auto* first = static_cast<IProbeFirst*>(object);
  return {first->First(), first->Release()};
}

TEST(ComObject, QueryInterfaceAnswersFromTheTableInItsOrder) {
  struct Case {
    const IID* iid;
    bool answersOther;
    HRESULT hr;
    char interface;  // 0: none given
    const char* log;
  };
  const Case cases[] = {
      {&IID_IUnknown, false, S_OK, '1', "query IUnknown;addref;"},
      {&IID_IProbeFirst, false, S_OK, '1', "query IProbeFirst;addref;"},
      {&IID_IProbeSecond, false, S_OK, '2', "query IProbeSecond;addref;"},
      {&IID_IDispatch, false, E_NOINTERFACE, 0, "query none;"},
      {&IID_IProbeOther, false, E_NOINTERFACE, 0, "query none;"},
      {&IID_IProbeOther, true, S_OK, '2', "query none;addref;"},
  };
  for (const Case& c : cases) {
    std::string log;
    bool destroyed = false;
    ComPtr<ProbeObject> object(new ProbeObject(&log, &destroyed));
    object->answersOther = c.answersOther;
    log.clear();
    void* got = &log;  // anything but null: a failure must clear it
    EXPECT_EQ(object->QueryInterface(*c.iid, &got), c.hr) << c.log;
    EXPECT_EQ(log, c.log);
    if (c.interface == 0) {
      EXPECT_EQ(got, nullptr) << c.log;
      continue;
    }
    ASSERT_NE(got, nullptr) << c.log;
    EXPECT_EQ(CallAndRelease(*c.iid, got), std::make_pair(c.interface, 1u)) << c.log;
  }

  std::string log;
  bool destroyed = false;
  ComPtr<ProbeObject> object(new ProbeObject(&log, &destroyed));
  log.clear();
  EXPECT_EQ(object->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  EXPECT_EQ(log, "query none;");
}

TEST(ComObject, EveryInterfaceIsTheSameIdentity) {
  std::string log;
  bool destroyed = false;
  ComPtr<ProbeObject> object(new ProbeObject(&log, &destroyed));
  IProbeSecond* second = object.Get();
  ComPtr<IUnknown> fromFirst;
  ComPtr<IUnknown> fromSecond;
  ASSERT_EQ(static_cast<IProbeFirst*>(object.Get())->QueryInterface(IID_IUnknown,
                                                                    fromFirst.PutVoid()),
            S_OK);
  ASSERT_EQ(second->QueryInterface(IID_IUnknown, fromSecond.PutVoid()), S_OK);
  EXPECT_EQ(fromFirst.Get(), fromSecond.Get());
  // One count behind all of them: the holder's and the two queries'.
  EXPECT_EQ(second->AddRef(), 4u);
  EXPECT_EQ(second->Release(), 3u);
  fromFirst.Reset();
  fromSecond.Reset();
  EXPECT_FALSE(destroyed);
  object.Reset();
  EXPECT_TRUE(destroyed);
}

TEST(ComObject, LastReleaseLetsGoOnceThenDeletes) {
  for (bool callBack : {false, true}) {
    std::string log;
    bool destroyed = false;
    auto* object = new ProbeObject(&log, &destroyed);
    object->callBackOnLastRelease = callBack;
    EXPECT_EQ(object->AddRef(), 1u);
    EXPECT_EQ(object->AddRef(), 2u);
    EXPECT_EQ(object->Release(), 1u);
    EXPECT_FALSE(destroyed);
    // The object's own AddRef and Release while it lets go count from 1, and
    // do not delete it a second time.
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(log, callBack ? "addref;addref;release 2;release 1;last;addref;release 2;~;"
                            : "addref;addref;release 2;release 1;last;~;");
  }
}

}  // namespace
}  // namespace platform
