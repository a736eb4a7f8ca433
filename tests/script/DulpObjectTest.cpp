// CDulpObject without a script engine: QueryInterface and its traces, the
// reference count, Invoke's argument rules (counts, types, dispatch
// identifiers, flags, references), the class-information and connection
// point answers, and the object without its type library.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../engine/MessageCapture.h"
#include "ScriptTestSupport.h"
#include "engine/CTestSet.h"
#include "net/NetPeer.h"
#include "vuser/CResultRing.h"
#include "script/CDulpObject.h"
#include "script/CDulpTypeLib.h"
#include "script/DulpScripting.h"
#include "testlang/CPage.h"
#include "vuser/CSession.h"

namespace {

using namespace scripttest;
using namespace dulpscripting;

// Each test gets a CDulpObject built around a fresh CSession whose testSet is the fixture's
// settings. SetUp creates the object and takes a reference, TearDown drops that reference and
// frees the strings of the pages the test added, and the tests call the object's COM methods
// directly with no script engine in between.
class DulpObjectTest : public ::testing::Test {
 protected:
  // The user is linked to settings before the object is made: Invoke reads settings through it, as
  // IsAborting answering settings.abortFlag shows.
  void SetUp() override {
    user.testSet = &settings;
    object = new CDulpObject(&user);
    // A new object starts at a count of 0 (ConstructionAndDestructionTraces releases from 1 to 0),
    // so this AddRef makes the test's only reference, and TearDown's Release balances it.
    object->AddRef();
  }
  void TearDown() override {
    object->Release();
    // Pages made by AddPage own strdup'd strings, so the walk visits each node until WalkNext
    // returns null and frees them.
    CPage* page = nullptr;
    user.pages.StartWalk();
    while (auto* node = user.pages.WalkNext()) {
      page = &node->value;
      page->FreeStrings();
    }
    // Tests point resultRing at a CResultRing local to the test body, which is gone by now;
    // clearing it leaves the user holding no pointer to it.
    user.results.resultRing = nullptr;
  }
  // A page copy of the user, as run preparation makes them.
  CPage& AddPage(const char* name, int port) {
    // FindOrAdd returns the existing page for a name already present, so the fields below are
    // simply written over.
    CPage* page = user.pages.FindOrAdd(name);
    page->name = strdup(name);
    page->uri = strdup("/");
    page->server = strdup("127.0.0.1");
    page->port = port;
    return *page;
  }
  // Every call goes out with IID_NULL, locale 0 and no exception or argument-error pointers; flags
  // default to a plain method call.
  HRESULT Call(DISPID id, Args& args, VARIANT* result, WORD flags = DISPATCH_METHOD) {
    return object->Invoke(id, IID_NULL, 0, flags, args.Params(), result, nullptr, nullptr);
  }

  CTestSet settings;
  CSession user;
  CDulpObject* object = nullptr;
};

// IUnknown, IDulpCore and IDispatch yield the same IDispatch pointer, while the other three yield
// their own base subobject; each successful query traces the interface name and then an AddRef.
TEST_F(DulpObjectTest, QueryInterfaceGivesTheFourInterfacesWithTraces) {
  struct Case {
    const IID* iid;
    const char* trace;
    void* expected;
  };
  const Case cases[] = {
      {&IID_IUnknown, "IUnknown\n", static_cast<IDispatch*>(object)},
      {&IID_IDispatch, "IDispatch\n", static_cast<IDispatch*>(object)},
      {&IID_IDulpCore, "IDulpCore\n", static_cast<IDispatch*>(object)},
      {&IID_IProvideMultipleClassInfo, "IProvideMultipleClassInfo\n",
       static_cast<IProvideMultipleClassInfo*>(object)},
      {&IID_IConnectionPointContainer, "IConnectionPointContainer\n",
       static_cast<IConnectionPointContainer*>(object)},
      {&IID_IConnectionPoint, "IConnectionPoint\n", static_cast<IConnectionPoint*>(object)},
  };
  TraceCapture traces;
  for (const Case& c : cases) {
    void* got = nullptr;
    ASSERT_EQ(object->QueryInterface(*c.iid, &got), S_OK) << c.trace;
    EXPECT_EQ(got, c.expected) << c.trace;
    EXPECT_EQ(traces.Take(),
              std::string("CDulpObject::QueryInterface->") + c.trace + "CDulpObject::AddRef\n");
    // Gives back the reference the query added, through the primary IUnknown; the next Take throws
    // away the Release trace.
    static_cast<IUnknown*>(static_cast<IDispatch*>(object))->Release();
    traces.Take();
  }
  // A secondary interface's QueryInterface is the primary's.
  IConnectionPoint* point = object;
  // Preset to a non-null value so the check below proves a failed query writes null.
  void* got = reinterpret_cast<void*>(1);
  EXPECT_EQ(point->QueryInterface(IID_ITypeInfo, &got), E_NOINTERFACE);
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(traces.Take(), "CDulpObject::QueryInterface->Unsupported Interface\n");
  // IProvideClassInfo is not in the list.
  EXPECT_EQ(object->QueryInterface(IID_IProvideClassInfo, &got), E_NOINTERFACE);
}

// SetUp left the count at 1, so AddRef returns 2; Release traces the count it had before dropping
// it ("2") and then returns 1.
TEST_F(DulpObjectTest, ReleaseTracesTheCountBeforeIt) {
  TraceCapture traces;
  EXPECT_EQ(object->AddRef(), 2u);
  EXPECT_EQ(traces.Take(), "CDulpObject::AddRef\n");
  EXPECT_EQ(object->Release(), 1u);
  EXPECT_EQ(traces.Take(), "CDulpObject::Release\n2\n");
}

// Construction traces the object and its type-information load; the Release from 1 to 0 traces "1"
// and then the destructor, so the object deletes itself at zero.
TEST_F(DulpObjectTest, ConstructionAndDestructionTraces) {
  TraceCapture traces;
  auto* other = new CDulpObject(&user);
  EXPECT_EQ(traces.Take(), "CDulpObject\nCDulpObject::LoadTypeInfo\n");
  ASSERT_NE(other->LoadedTypeInfo(), nullptr);
  other->AddRef();
  traces.Take();
  EXPECT_EQ(other->Release(), 0u);
  EXPECT_EQ(traces.Take(), "CDulpObject::Release\n1\n~CDulpObject\n");
}

// GetTypeInfo ignores both index and locale here: index 7 with locale 0x409 still returns the
// loaded type information.
TEST_F(DulpObjectTest, GetIDsOfNamesResolvesThroughTheTypeInformation) {
  UINT count = 0;
  EXPECT_EQ(object->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  ITypeInfo* info = nullptr;
  EXPECT_EQ(object->GetTypeInfo(7, 0x409, &info), S_OK);  // whatever index and locale
  EXPECT_EQ(info, object->LoadedTypeInfo());
  info->Release();
  struct Case {
    const char* name;
    HRESULT hr;
    DISPID id;
  };
  // Lookup ignores case ("request" gives 1, "RESETREQUEST" gives 10), and the ids run from 1 to
  // 10; an unknown name such as "Requests" fails and writes DISPID_UNKNOWN.
  const Case cases[] = {
      {"Request", S_OK, 1},       {"Response", S_OK, 2},      {"SetParam", S_OK, 3},
      {"IsAborting", S_OK, 4},    {"GetOpt", S_OK, 5},        {"Logit", S_OK, 6},
      {"AddRequest", S_OK, 7},    {"SetRequestOpt", S_OK, 8}, {"AddParam", S_OK, 9},
      {"ResetRequest", S_OK, 10}, {"request", S_OK, 1},       {"RESETREQUEST", S_OK, 10},
      {"Requests", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN},
  };
  for (const Case& c : cases) {
    std::u16string name = Wide(c.name);
    LPOLESTR names[] = {name.data()};
    DISPID id = 99;
    EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, 0, &id), c.hr) << c.name;
    EXPECT_EQ(id, c.id) << c.name;
  }
  std::u16string name = u"Request";
  LPOLESTR names[] = {name.data()};
  DISPID id = 99;
  // Any riid but IID_NULL is refused with E_INVALIDARG, and the id stays at 99.
  EXPECT_EQ(object->GetIDsOfNames(IID_IDispatch, names, 1, 0, &id), E_INVALIDARG);
  EXPECT_EQ(id, 99);
}

// One row per rule of Invoke. Where an argument is refused, nothing happens:
// the result stays as the caller left it.
TEST_F(DulpObjectTest, InvokeChecksCountsTypesIdentifiersAndFlags) {
  // Nothing listens on these ports, so a request made to "p" or "q" fails at once instead of
  // waiting.
  AddPage("p", nettest::FreePort());
  AddPage("q", nettest::FreePort());
  struct Case {
    const char* what;
    DISPID id;
    WORD flags;
    void (*args)(Args&);
    HRESULT hr;
    VARTYPE vt;        // of the result; VT_EMPTY: untouched
    const char* text;  // VT_BSTR value, or the VT_I4 value as text
  };
  // Property get or put alone is refused; a method call with the get flag added works like a plain
  // method call.
  const WORD kMethod = DISPATCH_METHOD;
  const WORD kGet = DISPATCH_METHOD | DISPATCH_PROPERTYGET;
  // Ids outside 1 to 10 give E_FAIL, a wrong count gives DISP_E_BADPARAMCOUNT and a wrongly typed
  // argument gives DISP_E_TYPEMISMATCH. Request and SetParam take numbers and by-reference text,
  // but GetOpt and AddRequest refuse by-reference text. For example, SetParam("p", 7, 8) returns 1
  // and stores the override "7" = "8". GetOpt matches case: "clients" returns "1", "Clients"
  // leaves the result empty.
  const Case cases[] = {
      {"id 0", 0, kMethod, [](Args&) {}, E_FAIL, VT_EMPTY, ""},
      {"id 11", 11, kMethod, [](Args&) {}, E_FAIL, VT_EMPTY, ""},
      {"property get alone", 4, DISPATCH_PROPERTYGET, [](Args&) {}, E_INVALIDARG, VT_EMPTY, ""},
      {"property put", 4, DISPATCH_PROPERTYPUT, [](Args&) {}, E_INVALIDARG, VT_EMPTY, ""},
      {"method and get", 4, kGet, [](Args&) {}, S_OK, VT_I4, "0"},
      {"Request none", 1, kMethod, [](Args&) {}, DISP_E_BADPARAMCOUNT, VT_EMPTY, ""},
      {"Request two", 1, kMethod, [](Args& a) { a.Text("p").Text("q"); }, DISP_E_BADPARAMCOUNT,
       VT_EMPTY, ""},
      {"Request missing page", 1, kMethod, [](Args& a) { a.Text("nope"); }, S_OK, VT_I4, "0"},
      {"Request null", 1, kMethod, [](Args& a) { a.Null(); }, DISP_E_TYPEMISMATCH, VT_EMPTY, ""},
      {"SetParam null value", 3, kMethod, [](Args& a) { a.Text("p").Text("x").Null(); },
       DISP_E_TYPEMISMATCH, VT_EMPTY, ""},
      {"Request by reference", 1, kMethod, [](Args& a) { a.TextRef("nope"); }, S_OK, VT_I4, "0"},
      {"Response ignores arguments", 2, kMethod, [](Args& a) { a.Long(1).Text("x").Long(3); },
       S_OK, VT_BSTR, ""},
      {"SetParam one", 3, kMethod, [](Args& a) { a.Text("p"); }, DISP_E_BADPARAMCOUNT, VT_EMPTY,
       ""},
      {"SetParam four", 3, kMethod, [](Args& a) { a.Text("p").Text("a").Text("b").Text("c"); },
       DISP_E_BADPARAMCOUNT, VT_EMPTY, ""},
      {"SetParam numbers", 3, kMethod, [](Args& a) { a.Text("p").Long(7).Long(8); }, S_OK, VT_I4,
       "1"},
      {"SetParam by reference", 3, kMethod, [](Args& a) { a.TextRef("p").TextRef("r"); }, S_OK,
       VT_I4, "1"},
      {"IsAborting ignores arguments", 4, kMethod, [](Args& a) { a.Text("x").Text("y"); }, S_OK,
       VT_I4, "0"},
      {"GetOpt number", 5, kMethod, [](Args& a) { a.Long(5); }, DISP_E_TYPEMISMATCH, VT_EMPTY, ""},
      {"GetOpt by reference", 5, kMethod, [](Args& a) { a.TextRef("clients"); },
       DISP_E_TYPEMISMATCH, VT_EMPTY, ""},
      {"GetOpt two", 5, kMethod, [](Args& a) { a.Text("clients").Text("x"); },
       DISP_E_BADPARAMCOUNT, VT_EMPTY, ""},
      {"GetOpt", 5, kGet, [](Args& a) { a.Text("clients"); }, S_OK, VT_BSTR, "1"},
      {"GetOpt unknown", 5, kGet, [](Args& a) { a.Text("Clients"); }, S_OK, VT_EMPTY, ""},
      {"Logit number", 6, kMethod, [](Args& a) { a.Long(1); }, DISP_E_TYPEMISMATCH, VT_EMPTY, ""},
      {"Logit", 6, kMethod, [](Args& a) { a.Text("note"); }, S_OK, VT_EMPTY, ""},
      {"AddRequest one", 7, kMethod, [](Args& a) { a.Text("n"); }, DISP_E_BADPARAMCOUNT, VT_EMPTY,
       ""},
      {"AddRequest number", 7, kMethod, [](Args& a) { a.Text("n").Long(5); }, DISP_E_TYPEMISMATCH,
       VT_EMPTY, ""},
      {"AddRequest by reference", 7, kMethod, [](Args& a) { a.TextRef("n").Text("/x"); },
       DISP_E_TYPEMISMATCH, VT_EMPTY, ""},
      {"SetRequestOpt three", 8, kMethod, [](Args& a) { a.Text("p").Text("a").Text("b"); },
       DISP_E_BADPARAMCOUNT, VT_EMPTY, ""},
      {"SetRequestOpt number", 8, kMethod, [](Args& a) { a.Long(1).Text("x=1"); },
       DISP_E_TYPEMISMATCH, VT_EMPTY, ""},
      {"AddParam two", 9, kMethod, [](Args& a) { a.Text("p").Text("a"); }, DISP_E_BADPARAMCOUNT,
       VT_EMPTY, ""},
      {"AddParam number", 9, kMethod, [](Args& a) { a.Text("p").Text("a").Long(1); },
       DISP_E_TYPEMISMATCH, VT_EMPTY, ""},
      {"ResetRequest number", 10, kMethod, [](Args& a) { a.Long(1); }, DISP_E_TYPEMISMATCH,
       VT_EMPTY, ""},
      {"ResetRequest drops its answer", 10, kGet, [](Args& a) { a.Text("q"); }, S_OK, VT_EMPTY,
       ""},
  };
  for (const Case& c : cases) {
    Args args;
    c.args(args);
    Var result;
    // The result starts as VT_EMPTY, so the VT_EMPTY rows prove that a refused call wrote nothing.
    EXPECT_EQ(Call(c.id, args, &result.v, c.flags), c.hr) << c.what;
    EXPECT_EQ(result.v.vt, c.vt) << c.what;
    if (result.v.vt == VT_I4) {
      EXPECT_EQ(std::to_string(result.v.lVal), c.text) << c.what;
    } else if (result.v.vt == VT_BSTR) {
      EXPECT_EQ(Narrow(result.v.bstrVal), c.text) << c.what;
    }
  }
  // The refused AddRequest calls made no page; SetParam took the numbers as
  // their texts.
  EXPECT_EQ(user.pages.Find("n"), nullptr);
  // Find returns the node for "p", whose overrides map now holds the entry made by "SetParam
  // numbers".
  CPage& page = user.pages.Find("p")->value;
  ASSERT_NE(page.overrides, nullptr);
  ASSERT_NE(page.overrides->Find("7"), nullptr);
  EXPECT_STREQ(page.overrides->Find("7")->value, "8");
}

// Method 4 is IsAborting. A null result pointer and null parameters are both accepted, and the
// answer follows settings.abortFlag: 0 before it is set, 1 after.
TEST_F(DulpObjectTest, InvokeNeedsTheNullInterfaceAndWritesOnlyAGivenResult) {
  Args args;
  Var result;
  EXPECT_EQ(object->Invoke(4, IID_IDispatch, 0, DISPATCH_METHOD, args.Params(), &result.v,
                           nullptr, nullptr),
            E_INVALIDARG);
  EXPECT_EQ(object->Invoke(4, IID_NULL, 0, DISPATCH_METHOD, args.Params(), nullptr, nullptr,
                           nullptr),
            S_OK);
  EXPECT_EQ(object->Invoke(4, IID_NULL, 0, DISPATCH_METHOD, nullptr, &result.v, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(result.v.vt, VT_I4);
  settings.abortFlag = 1;
  EXPECT_EQ(Call(4, args, &result.v), S_OK);
  EXPECT_EQ(result.v.lVal, 1);
}

// A number reaches Request as its text: Request(5) asks for the page "5".
TEST_F(DulpObjectTest, RequestTakesANumberAsThePageName) {
  // With a ring attached, each request the object makes is recorded there with its page name and
  // outcome.
  CResultRing ring;
  user.results.resultRing = &ring;
  AddPage("5", nettest::FreePort());  // nothing listens: the request fails at once
  Args args;
  args.Long(5);
  Var result;
  ASSERT_EQ(Call(DISPID_Request, args, &result.v), S_OK);
  EXPECT_EQ(result.v.vt, VT_I4);
  EXPECT_EQ(result.v.lVal, 0);
  // Exactly one entry, for page "5", holding a negative result because the connection failed.
  ASSERT_EQ(ring.count, 1);
  EXPECT_STREQ(ring.tail->pageName, "5");
  EXPECT_LT(ring.tail->result, 0);
}

// The thread's abort probe for the stop tests: aborting since a given moment.
bool AbortingSince(void* context, int64_t* sinceMs) {
  *sinceMs = *static_cast<const int64_t*>(context);
  // Reports an abort in progress every time, taking its start from the int64_t registered as
  // context.
  return true;
}

// Every call looks at the stop first. Within the grace a request is neither
// made nor recorded and answers 0, while the other calls work; once the
// grace is over, every call is refused with the stop's own code and writes
// no result.
TEST_F(DulpObjectTest, CallsUnderAStopOfTheRun) {
  CResultRing ring;
  user.results.resultRing = &ring;
  AddPage("a", nettest::FreePort());  // a request made would fail, and be recorded
  // The flag is set so that IsAborting answers 1 during the grace pass.
  settings.abortFlag = 1;
  struct Case {
    const char* what;
    int64_t ageMs;  // how long ago the abort began
    bool refused;
  } cases[] = {{"within the grace", 0, false}, {"grace over", kAbortGraceMs + 1000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The start is taken on AbortClockMs, the clock the grace is measured against, so the age
    // given here is the age the object sees. The probe keeps the address of since, so it is
    // registered again on each pass and cleared after the loop.
    int64_t since = AbortClockMs() - c.ageMs;
    SetThreadAbortProbe(&AbortingSince, &since);
    // Each call with a count of arguments it takes, all naming the page.
    const UINT counts[] = {1, 0, 3, 0, 1, 1, 2, 2, 3, 1};
    for (DISPID id = kFirstDispid; id <= kLastDispid; ++id) {
      Args args;
      // The first argument names page "a", so a Request that was not blocked would fail and land
      // in the ring.
      for (UINT i = 0; i < counts[id - kFirstDispid]; ++i) args.Text(i == 0 ? "a" : "new");
      Var result;
      const HRESULT hr = Call(id, args, &result.v);
      if (c.refused) {
        EXPECT_EQ(hr, SCRIPT_E_RUNSTOPPED) << id;
        EXPECT_EQ(result.v.vt, VT_EMPTY) << id;
        continue;
      }
      EXPECT_EQ(hr, S_OK) << id;
      // Within the grace, Request answers 0 without going out and IsAborting answers 1.
      if (id == DISPID_Request || id == DISPID_IsAborting) {
        EXPECT_EQ(result.v.lVal, id == DISPID_IsAborting ? 1 : 0) << id;
      }
    }
    // Holds for both passes: neither the grace nor the refusal lets a request through.
    EXPECT_EQ(ring.count, 0);  // no request was made or recorded
    EXPECT_EQ(settings.requestsIssued, 0);
  }
  SetThreadAbortProbe(nullptr, nullptr);
}

// GetGUID accepts only GUIDKIND_DEFAULT_SOURCE_DISP_IID, and GetInfoOfIndex accepts only index 0;
// a refused index leaves info null.
TEST_F(DulpObjectTest, ClassInformationAndConnectionPoint) {
  GUID guid{};
  EXPECT_EQ(object->GetGUID(0, &guid), E_INVALIDARG);
  EXPECT_EQ(object->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &guid), S_OK);
  EXPECT_EQ(guid, IID_IDulpCore);
  ULONG count = 0;
  EXPECT_EQ(object->GetMultiTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);

  ITypeInfo* info = nullptr;
  // Preset to 9 so the checks below prove that GetInfoOfIndex writes 0 into both.
  DWORD typeFlags = 9;
  ULONG reserved = 9;
  IID primary{};
  IID source{};
  const DWORD all = MULTICLASSINFO_GETTYPEINFO | MULTICLASSINFO_GETNUMRESERVEDDISPIDS |
                    MULTICLASSINFO_GETIIDPRIMARY | MULTICLASSINFO_GETIIDSOURCE;
  EXPECT_EQ(object->GetInfoOfIndex(1, all, &info, &typeFlags, &reserved, &primary, &source),
            E_INVALIDARG);
  EXPECT_EQ(info, nullptr);
  EXPECT_EQ(object->GetInfoOfIndex(0, all, &info, &typeFlags, &reserved, &primary, &source), S_OK);
  ASSERT_NE(info, nullptr);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, CLSID_dulpObject);
  info->ReleaseTypeAttr(attr);
  info->Release();
  EXPECT_EQ(typeFlags, 0u);
  EXPECT_EQ(reserved, 0u);
  EXPECT_EQ(primary, IID_IDulpCore);
  EXPECT_EQ(source, IID_IDulpCore);
  info = nullptr;
  EXPECT_EQ(object->GetClassInfo(&info), S_OK);
  ASSERT_NE(info, nullptr);
  info->Release();

  IEnumConnectionPoints* points = nullptr;
  EXPECT_EQ(object->EnumConnectionPoints(&points), E_NOTIMPL);
  IConnectionPoint* point = nullptr;
  // The object is its own connection point, returned here for IID_IDispatch.
  EXPECT_EQ(object->FindConnectionPoint(IID_IDispatch, &point), S_OK);
  EXPECT_EQ(point, static_cast<IConnectionPoint*>(object));
  IConnectionPointContainer* container = nullptr;
  EXPECT_EQ(point->GetConnectionPointContainer(nullptr), E_POINTER);
  EXPECT_EQ(point->GetConnectionPointContainer(&container), S_OK);
  EXPECT_EQ(container, static_cast<IConnectionPointContainer*>(object));
  IID iid{};
  EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
  EXPECT_EQ(iid, IID_IDulpCore);
  DWORD cookie = 0;
  // Advise refuses a null sink or a null cookie pointer. The first accepted Advise hands out
  // cookie 1, and Unadvise refuses any other cookie with CONNECT_E_NOCONNECTION.
  EXPECT_EQ(point->Advise(nullptr, &cookie), E_POINTER);
  EXPECT_EQ(point->Advise(container, nullptr), E_POINTER);
  EXPECT_EQ(point->Advise(container, &cookie), S_OK);
  EXPECT_EQ(cookie, 1u);
  EXPECT_EQ(point->Unadvise(2), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(point->Unadvise(1), S_OK);
  IEnumConnections* connections = nullptr;
  EXPECT_EQ(point->EnumConnections(&connections), E_NOTIMPL);
  // Releases the two pointers handed out by the container and point lookups.
  container->Release();
  point->Release();
}

// Without its type library the object is made all the same; it answers for
// its missing type information with a failure and a null pointer, and every
// later load reports again.
TEST_F(DulpObjectTest, WithoutTheTypeLibrary) {
  // The module's type library is unregistered so that the next object cannot load it; the last
  // line registers it again for the tests that follow.
  const std::string module = CDulpTypeLib::ModulePath();
  ASSERT_FALSE(module.empty());
  UnregisterModuleTypeLib(module.c_str());
  MessageCapture messages;
  TraceCapture traces;
  auto* bare = new CDulpObject(&user);
  bare->AddRef();
  // Construction still succeeds, reporting the failed load both as a message and in the trace, and
  // leaves the type information null.
  EXPECT_EQ(messages.TakeOne(), "\nFailed to load dulp type library!");
  EXPECT_NE(traces.Take().find("Error: Can't load type info in CDulpObject."), std::string::npos);
  EXPECT_EQ(bare->LoadedTypeInfo(), nullptr);

  // Preset to non-null so the check proves that a failed GetTypeInfo writes null.
  ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
  EXPECT_EQ(bare->GetTypeInfo(0, 0, &info), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(info, nullptr);
  std::u16string name = u"Request";
  LPOLESTR names[] = {name.data()};
  DISPID id = 5;
  // With no type information, no name resolves: the answer is DISP_E_UNKNOWNNAME, and the id is
  // set to DISPID_UNKNOWN.
  EXPECT_EQ(bare->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(id, DISPID_UNKNOWN);
  EXPECT_TRUE(FAILED(bare->GetClassInfo(&info)));
  EXPECT_EQ(info, nullptr);
  // The calls made after construction tried the load again and reported the same failure message
  // once more.
  EXPECT_EQ(messages.TakeOne(), "\nFailed to load dulp type library!");
  bare->Release();
  ASSERT_TRUE(CDulpTypeLib::Register());
}

}  // namespace
