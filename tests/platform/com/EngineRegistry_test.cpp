/*
 * Checks the table that maps script names to class ids and class ids to factory functions. Name
 * lookup ignores case, and CoCreateInstance checks its arguments and needs an initialized
 * apartment; every failure leaves a null out pointer. Registrations stack, so the latest wins
 * until its scope ends, and they take precedence over the table given to SetBuiltInEngines. The
 * fixture opens an apartment for each test, and MakeFake records what it creates in made so the
 * test can check and delete it.
 */
#include "platform/com/EngineRegistry.h"

#include <gtest/gtest.h>

#include "FakeDispatch.h"
#include "platform/com/Apartment.h"

namespace platform {
namespace {

// Two class ids that differ only in their first three fields.
constexpr CLSID kFirst = {0x11111111, 1, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr CLSID kSecond = {0x22222222, 2, 2, {1, 2, 3, 4, 5, 6, 7, 8}};

// The last object MakeFake created, or null after a failed query; the test that got it deletes it.
FakeDispatch* made = nullptr;

// A factory as the registry calls it: the fake's starting count is dropped, so on success the only
// reference left is the one handed to the caller.
HRESULT MakeFake(REFIID iid, void** object) {
  made = new FakeDispatch;
  HRESULT hr = made->QueryInterface(iid, object);
  made->Release();  // the fake starts at 1
  // On failure the count is back to zero, so the fake is deleted here and made is cleared rather
  // than left dangling.
  if (FAILED(hr)) {
    delete made;
    made = nullptr;
  }
  return hr;
}

HRESULT Refuse(REFIID, void** object) {
  *object = reinterpret_cast<void*>(1);  // a bad engine leaves junk: the registry clears it
  return E_OUTOFMEMORY;
}

class EngineRegistryTest : public ::testing::Test {
 protected:
  // The result is not checked; the per-thread count is balanced by TearDown.
  void SetUp() override { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  void TearDown() override { CoUninitialize(); }
};

TEST_F(EngineRegistryTest, ProgIdsIgnoreCase) {
  EngineRegistration registration("TestScript", kFirst, MakeFake);
  CLSID clsid;
  for (const char16_t* name : {u"TestScript", u"testscript", u"TESTSCRIPT"}) {
    ASSERT_EQ(CLSIDFromProgID(name, &clsid), S_OK);
    EXPECT_EQ(clsid, kFirst);
  }
  // Prefixes, longer names, the empty name and a non-ASCII letter all miss, and each miss writes
  // CLSID_NULL over the old value.
  for (const char16_t* name : {u"TestScrip", u"TestScriptX", u"", u"Test\u00DFcript"}) {
    clsid = kSecond;
    EXPECT_EQ(CLSIDFromProgID(name, &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(clsid, CLSID_NULL);
  }
  EXPECT_EQ(CLSIDFromProgID(nullptr, &clsid), E_INVALIDARG);
}

TEST_F(EngineRegistryTest, CreateChecksItsArguments) {
  EngineRegistration registration("TestScript", kFirst, MakeFake);
  FakeDispatch outer;
  struct Case {
    const char* what;
    CLSID clsid;
    IUnknown* outer;
    DWORD context;
    HRESULT hr;
  };
  const Case cases[] = {
      {"aggregation", kFirst, &outer, CLSCTX_INPROC_SERVER, CLASS_E_NOAGGREGATION},
      {"out of process", kFirst, nullptr, 0x4, REGDB_E_CLASSNOTREG},
      {"not registered", kSecond, nullptr, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
      {"null class", CLSID_NULL, nullptr, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // object starts non-null so the check below shows that each failure clears it.
    void* object = &outer;
    EXPECT_EQ(CoCreateInstance(c.clsid, c.outer, c.context, IID_IDispatch, &object), c.hr);
    EXPECT_EQ(object, nullptr);
  }
  EXPECT_EQ(CoCreateInstance(kFirst, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, nullptr),
            E_POINTER);

  void* object = nullptr;
  ASSERT_EQ(CoCreateInstance(kFirst, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, &object), S_OK);
  EXPECT_EQ(object, static_cast<IDispatch*>(made));
  // Only the caller's reference remains, so the test deletes the fake directly.
  EXPECT_EQ(made->refs(), 1);
  delete made;
  // MakeFake's object has no ITypeLib, so the query fails and the factory deletes the fake itself.
  EXPECT_EQ(CoCreateInstance(kFirst, nullptr, CLSCTX_INPROC_SERVER, IID_ITypeLib, &object),
            E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
}

TEST_F(EngineRegistryTest, FailingFactoryLeavesNoPointer) {
  EngineRegistration registration("Broken", kSecond, Refuse);
  void* object = nullptr;
  EXPECT_EQ(CoCreateInstance(kSecond, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, &object),
            E_OUTOFMEMORY);
  EXPECT_EQ(object, nullptr);
}

// A plain TEST without the fixture: no apartment is open on this thread, so creation fails even
// for a registered class.
TEST(EngineRegistry, CreateNeedsAnApartment) {
  EngineRegistration registration("TestScript", kFirst, MakeFake);
  void* object = nullptr;
  EXPECT_EQ(CoCreateInstance(kFirst, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, &object),
            CO_E_NOTINITIALIZED);
  EXPECT_EQ(object, nullptr);
}

TEST_F(EngineRegistryTest, LaterRegistrationWinsUntilItGoes) {
  CLSID clsid;
  {
    EngineRegistration first("TestScript", kFirst, MakeFake);
    {
      EngineRegistration second("TestScript", kSecond, MakeFake);
      ASSERT_EQ(CLSIDFromProgID(u"TestScript", &clsid), S_OK);
      EXPECT_EQ(clsid, kSecond);
    }
    ASSERT_EQ(CLSIDFromProgID(u"TestScript", &clsid), S_OK);
    EXPECT_EQ(clsid, kFirst);
  }
  // Once both scopes end, the name is unknown again and the class no longer creates, so removing a
  // registration leaves nothing behind.
  EXPECT_EQ(CLSIDFromProgID(u"TestScript", &clsid), CO_E_CLASSSTRING);
  void* object = nullptr;
  EXPECT_EQ(CoCreateInstance(kFirst, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, &object),
            REGDB_E_CLASSNOTREG);
}

// The built-in table answers names and classes, and a registration stands in
// for one of its engines until it goes.
TEST_F(EngineRegistryTest, RegistrationsComeBeforeTheBuiltInTable) {
  static constexpr EngineEntry kTable[] = {{"BuiltIn", &kFirst, MakeFake}};
  SetBuiltInEngines(kTable);
  CLSID clsid;
  ASSERT_EQ(CLSIDFromProgID(u"builtin", &clsid), S_OK);
  EXPECT_EQ(clsid, kFirst);
  {
    EngineRegistration standIn("BuiltIn", kSecond, MakeFake);
    ASSERT_EQ(CLSIDFromProgID(u"BuiltIn", &clsid), S_OK);
    EXPECT_EQ(clsid, kSecond);
  }
  ASSERT_EQ(CLSIDFromProgID(u"BuiltIn", &clsid), S_OK);
  EXPECT_EQ(clsid, kFirst);
  void* object = nullptr;
  ASSERT_EQ(CoCreateInstance(kFirst, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, &object), S_OK);
  EXPECT_EQ(object, static_cast<IDispatch*>(made));
  delete made;
  // An empty table removes the built-in engines, so later tests see none.
  SetBuiltInEngines({});
  EXPECT_EQ(CLSIDFromProgID(u"BuiltIn", &clsid), CO_E_CLASSSTRING);
}

}  // namespace
}  // namespace platform
