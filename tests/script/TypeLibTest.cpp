// The type library "dulpScripting" as the engine carries it: found only for
// the engine's own module, with the library's attributes, IDulpCore's ten
// dispatch functions and the class "dulpObject" over it.
#include <gtest/gtest.h>

#include <string>

#include "ScriptTestSupport.h"
#include "script/CDulpObject.h"
#include "script/CDulpTypeLib.h"
#include "script/DulpScripting.h"

namespace {

using namespace scripttest;
using namespace dulpscripting;

// The library loaded as the object loads it.
class TypeLibTest : public ::testing::Test {
 protected:
  // SetUp registers the library once, loads it from the path of the engine's own module, and then
  // fetches the interface and class descriptions by GUID. A failed ASSERT ends SetUp early, so the
  // fields fetched after it stay null.
  void SetUp() override {
    ASSERT_TRUE(CDulpTypeLib::RegisterOnce());
    std::u16string path = Wide(CDulpTypeLib::ModulePath());
    ASSERT_EQ(LoadTypeLib(path.c_str(), &lib), S_OK);
    ASSERT_EQ(lib->GetTypeInfoOfGuid(IID_IDulpCore, &core), S_OK);
    ASSERT_EQ(lib->GetTypeInfoOfGuid(CLSID_dulpObject, &coclass), S_OK);
  }
  // TearDown releases the interface, the class and then the library, skipping any field that SetUp
  // left null.
  void TearDown() override {
    for (IUnknown* u : {static_cast<IUnknown*>(core), static_cast<IUnknown*>(coclass),
                        static_cast<IUnknown*>(lib)}) {
      if (u != nullptr) u->Release();
    }
  }
  // These three references are owned by the fixture and are taken in SetUp.
  ITypeLib* lib = nullptr;
  ITypeInfo* core = nullptr;
  ITypeInfo* coclass = nullptr;
};

TEST_F(TypeLibTest, OnlyTheEnginesOwnModuleCarriesIt) {
  // The out pointer starts at the sentinel 1, so the check below proves that the failing call
  // writes nullptr into it.
  ITypeLib* other = reinterpret_cast<ITypeLib*>(1);
  // Asking the registry for version 2.0 of the library is refused as not registered, while loading
  // by the module path in SetUp succeeds.
  EXPECT_EQ(LoadRegTypeLib(LIBID_dulpScripting, 2, 0, 0, &other), TYPE_E_LIBNOTREGISTERED);
  EXPECT_EQ(other, nullptr);
  // A file that is not the engine's module does not load as a type library.
  EXPECT_EQ(LoadTypeLib(u"/bin/sh", &other), TYPE_E_CANTLOADLIBRARY);
  EXPECT_EQ(other, nullptr);

  TLIBATTR* attr = nullptr;
  ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, LIBID_dulpScripting);
  EXPECT_EQ(attr->lcid, 0x409u);
  EXPECT_EQ(attr->syskind, SYS_WIN32);
  EXPECT_EQ(attr->wMajorVerNum, 1);
  EXPECT_EQ(attr->wMinorVerNum, 0);
  EXPECT_EQ(attr->wLibFlags, 0);
  lib->ReleaseTLibAttr(attr);
  // The library holds two types: index 0 is the dispatch interface and index 1 is the class. Index
  // 2 is one past the end.
  EXPECT_EQ(lib->GetTypeInfoCount(), 2u);
  TYPEKIND kind;
  EXPECT_EQ(lib->GetTypeInfoType(0, &kind), S_OK);
  EXPECT_EQ(kind, TKIND_DISPATCH);
  EXPECT_EQ(lib->GetTypeInfoType(1, &kind), S_OK);
  EXPECT_EQ(kind, TKIND_COCLASS);
  EXPECT_EQ(lib->GetTypeInfoType(2, &kind), TYPE_E_ELEMENTNOTFOUND);
  ITypeInfo* none = reinterpret_cast<ITypeInfo*>(1);
  // IDispatch itself is not described in this library.
  EXPECT_EQ(lib->GetTypeInfoOfGuid(IID_IDispatch, &none), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(none, nullptr);
  const struct {
    int32_t index;
    const char* name;
  } docs[] = {{-1, "dulpScripting"}, {0, "IDulpCore"}, {1, "dulpObject"}};
  for (const auto& d : docs) {
    BSTR name = nullptr;
    // The help string and context start at non-null and non-zero values, so the checks prove they
    // are written as null and 0. The doc-string argument is passed as nullptr.
    BSTR help = reinterpret_cast<BSTR>(1);
    DWORD context = 9;
    EXPECT_EQ(lib->GetDocumentation(d.index, &name, nullptr, &context, &help), S_OK);
    EXPECT_EQ(Narrow(name), d.name);
    EXPECT_EQ(help, nullptr);
    EXPECT_EQ(context, 0u);
    SysFreeString(name);
  }
}

TEST_F(TypeLibTest, TheTwoTypeDescriptions) {
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(core->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, IID_IDulpCore);
  EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
  // Ten functions, matching the table in TheTenMethods.
  EXPECT_EQ(attr->cFuncs, 10);
  EXPECT_EQ(attr->wTypeFlags, TYPEFLAG_FDISPATCHABLE);  // not dual, not hidden
  EXPECT_EQ(attr->wMajorVerNum, 0);
  core->ReleaseTypeAttr(attr);
  ASSERT_EQ(coclass->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, CLSID_dulpObject);
  EXPECT_EQ(attr->typekind, TKIND_COCLASS);
  // The class implements exactly one interface.
  EXPECT_EQ(attr->cImplTypes, 1);
  EXPECT_EQ(attr->wTypeFlags, TYPEFLAG_FCANCREATE);
  coclass->ReleaseTypeAttr(attr);

  int32_t flags = -1;
  EXPECT_EQ(coclass->GetImplTypeFlags(0, &flags), S_OK);
  EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT);  // default, not a source
  HREFTYPE ref = 0;
  // The implemented interface is reached through its HREFTYPE and resolves to the same IDulpCore
  // description.
  ASSERT_EQ(coclass->GetRefTypeOfImplType(0, &ref), S_OK);
  ITypeInfo* implemented = nullptr;
  ASSERT_EQ(coclass->GetRefTypeInfo(ref, &implemented), S_OK);
  ASSERT_EQ(implemented->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, IID_IDulpCore);
  implemented->ReleaseTypeAttr(attr);
  implemented->Release();
  // Index 1 is past the class's single implemented interface.
  EXPECT_EQ(coclass->GetRefTypeOfImplType(1, &ref), TYPE_E_ELEMENTNOTFOUND);

  ITypeLib* container = nullptr;
  UINT index = 9;
  ASSERT_EQ(coclass->GetContainingTypeLib(&container, &index), S_OK);
  // The class sits at index 1 of its containing library, matching the order GetTypeInfoType
  // reports.
  EXPECT_EQ(index, 1u);
  container->Release();
}

// Each method: its dispatch identifier, its parameters with their flags and
// types, and its names; the class resolves the same names, in any case.
TEST_F(TypeLibTest, TheTenMethods) {
  // The last entry of params is the out-and-retval parameter unless retval is VT_EMPTY. For
  // example, Request has the input "param" and the output pVal, a pointer to VT_I4, giving cParams
  // 2.
  const struct {
    const char* name;
    DISPID id;
    std::vector<std::string> params;
    VARTYPE retval;  // VT_EMPTY: none
  } methods[] = {
      {"Request", 1, {"param", "pVal"}, VT_I4},
      {"Response", 2, {"pVal"}, VT_BSTR},
      {"SetParam", 3, {"req", "param", "value", "pVal"}, VT_BSTR},
      {"IsAborting", 4, {"pVal"}, VT_I4},
      {"GetOpt", 5, {"opt", "pVal"}, VT_BSTR},
      {"Logit", 6, {"logstr"}, VT_EMPTY},
      {"AddRequest", 7, {"name", "uri", "pVal"}, VT_I4},
      {"SetRequestOpt", 8, {"name", "options", "pVal"}, VT_I4},
      {"AddParam", 9, {"reqname", "pname", "pvalue", "pVal"}, VT_I4},
      {"ResetRequest", 10, {"reqname"}, VT_EMPTY},
  };
  // The GetFuncDesc index follows the table order, while memid is the DISPID, which here is the
  // index plus one.
  for (UINT i = 0; i < 10; ++i) {
    const auto& m = methods[i];
    FUNCDESC* desc = nullptr;
    ASSERT_EQ(core->GetFuncDesc(i, &desc), S_OK);
    EXPECT_EQ(desc->memid, m.id) << m.name;
    EXPECT_EQ(desc->funckind, FUNC_DISPATCH);
    EXPECT_EQ(desc->invkind, INVOKE_FUNC);
    EXPECT_EQ(desc->callconv, CC_STDCALL);
    // Each method returns an HRESULT, and a script-visible result travels through the retval
    // parameter.
    EXPECT_EQ(desc->elemdescFunc.tdesc.vt, VT_HRESULT);
    EXPECT_EQ(desc->cParamsOpt, 0);
    ASSERT_EQ(desc->cParams, static_cast<int16_t>(m.params.size())) << m.name;
    for (int p = 0; p < desc->cParams; ++p) {
      const ELEMDESC& e = desc->lprgelemdescParam[p];
      const bool last = p == desc->cParams - 1;
      if (last && m.retval != VT_EMPTY) {
        EXPECT_EQ(e.wParamFlags, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL) << m.name;
        EXPECT_EQ(e.tdesc.vt, VT_PTR);
        EXPECT_EQ(e.tdesc.lptdesc->vt, m.retval) << m.name;
      } else {
        // Only SetParam's third parameter, "value", carries the optional flag, even though
        // cParamsOpt stays 0. Every other input is a required BSTR.
        const USHORT optional = m.id == 3 && p == 2 ? PARAMFLAG_FOPT : 0;
        EXPECT_EQ(e.wParamFlags, PARAMFLAG_FIN | optional) << m.name << " " << p;
        EXPECT_EQ(e.tdesc.vt, VT_BSTR);
      }
    }
    core->ReleaseFuncDesc(desc);

    // Five slots fit the largest entries, SetParam and AddParam: the method name plus four
    // parameters.
    BSTR names[5] = {};
    UINT count = 0;
    ASSERT_EQ(core->GetNames(m.id, names, 5, &count), S_OK);
    // GetNames yields the method name first and then each parameter name in order.
    ASSERT_EQ(count, m.params.size() + 1);
    EXPECT_EQ(Narrow(names[0]), m.name);
    for (UINT n = 1; n < count; ++n) EXPECT_EQ(Narrow(names[n]), m.params[n - 1]);
    for (UINT n = 0; n < count; ++n) SysFreeString(names[n]);

    std::u16string lower = Wide(m.name);
    // ASCII capitals are lowered by adding 32, so "SetParam" becomes "setparam", to show the
    // lookup ignores case.
    for (char16_t& c : lower) c = c >= u'A' && c <= u'Z' ? c + 32 : c;
    std::u16string param = Wide(m.params[0]);
    // The lookup goes through the class, not the interface. The second name is a parameter, which
    // resolves to its position, 0 for the first.
    LPOLESTR lookup[] = {lower.data(), param.data()};
    MEMBERID ids[2] = {0, 0};
    EXPECT_EQ(coclass->GetIDsOfNames(lookup, 2, ids), S_OK) << m.name;
    EXPECT_EQ(ids[0], m.id);
    EXPECT_EQ(ids[1], 0);
  }
  FUNCDESC* desc = nullptr;
  // Index 10 is one past the last method, and the class describes no functions of its own.
  EXPECT_EQ(core->GetFuncDesc(10, &desc), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(coclass->GetFuncDesc(0, &desc), TYPE_E_ELEMENTNOTFOUND);
  // A misspelled name fails, and the id it leaves is MEMBERID_NIL.
  std::u16string unknown = u"Reqest";
  LPOLESTR lookup[] = {unknown.data()};
  MEMBERID id = 0;
  EXPECT_EQ(core->GetIDsOfNames(lookup, 1, &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(id, MEMBERID_NIL);
}

}  // namespace
