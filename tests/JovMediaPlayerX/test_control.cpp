// The control module as hosts meet it: registered with regsvr32, created by
// ProgID, called by dispatch id and from JScript, hosted in place, persisted.
#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "ModuleRegistration.h"
#include "RegistryProbe.h"

#include <objsafe.h>
#include <olectl.h>
#include <urlmon.h>
#include <wmsdkidl.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "JovMediaPlayerX/JovMediaPlayerXIds.h"
#include "platform/axhost/AxDispatchCall.h"
#include "platform/axhost/AxEventSink.h"
#include "platform/axhost/AxHost.h"
#include "platform/axhost/AxPropertyBag.h"

namespace {

// IID used with Query to reach the control's IObjectSafety in SafetyAnswersFollowTheTable.
constexpr IID kIidObjectSafety = {
    0xcb5bdc81, 0x93c1, 0x11cf, {0x8f, 0x20, 0x00, 0x80, 0x5f, 0x2c, 0xd0, 0x64}};
// IID used with QueryInterface to reach the control's IWMStatusCallback, both on a bare instance
// and on a hosted, in-place active one.
constexpr IID kIidWMStatusCallback = {
    0x6d7cdc70, 0x9888, 0x11d3, {0x8e, 0xdc, 0x00, 0xc0, 0x4f, 0x61, 0x09, 0xcf}};
// IID used with Query to reach the control's IWMCredentialCallback in
// CredentialsGoOnlyToTheHostTheyCameWith.
constexpr IID kIidWMCredentialCallback = {
    0x342e0eb7, 0xe651, 0x450c, {0x97, 0x5b, 0x2a, 0xce, 0x2c, 0x90, 0xc4, 0x8e}};

// Runs a program of the prefix and answers its exit code.
DWORD RunProgram(const std::string &commandLine) { return RunChildProcess(commandLine, 60000); }

::testing::Environment *const g_registered =
    ::testing::AddGlobalTestEnvironment(new RegisteredModule(JOV_CONTROL_PATH));

// Keeps OLE initialized on the current thread for the object's lifetime. In the Control fixture it
// is a member, so OLE is up before SetUp runs and is uninitialized only after TearDown has
// released the control.
struct Ole {
    Ole() { OleInitialize(nullptr); }
    ~Ole() { OleUninitialize(); }
};

// Fixture giving each test a fresh control instance, created through its ProgID and held as
// IDispatch, for the dispatch-level tests.
class Control : public ::testing::Test {
protected:
    // Any failed assertion here leaves disp null, and gtest then skips the test body.
    void SetUp() override
    {
        CLSID clsid;
        // The ProgID resolves through the registry entries the global RegisteredModule environment
        // wrote, and must map back to the CLSID the headers declare.
        ASSERT_EQ(S_OK, CLSIDFromProgID(L"JOVMEDIAPLAYERX.JovMediaPlayerXCtrl.1", &clsid));
        ASSERT_TRUE(IsEqualCLSID(CLSID_JovMediaPlayerXCtrl, clsid));
        // The instance is created in process and asked for IDispatch directly, so every helper
        // below goes through that one reference.
        ASSERT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                         reinterpret_cast<void **>(&disp)));
    }
    // The release is guarded because SetUp may have stopped before the instance was created.
    void TearDown() override
    {
        if (disp)
            disp->Release();
    }

    // Queries disp for another interface. On failure the expectation fails and null comes back, so
    // callers ASSERT_NE on the result before using it. The caller owns the returned reference and
    // must Release it.
    template <class I> I *Query(const IID &iid)
    {
        I *p = nullptr;
        EXPECT_EQ(S_OK, disp->QueryInterface(iid, reinterpret_cast<void **>(&p)));
        return p;
    }

    // Reads a property by dispatch id through AxGetProperty. The VARIANT goes to the caller, who
    // clears it when it holds a BSTR. The id is streamed into any failure message.
    VARIANT Get(DISPID id)
    {
        VARIANT v;
        EXPECT_EQ(S_OK, AxGetProperty(disp, id, &v)) << id;
        return v;
    }

    // Invokes a method by dispatch id with the given arguments, through AxCallMethod. The result
    // VARIANT goes to the caller.
    VARIANT Call(DISPID id, std::initializer_list<VARIANT> args = {})
    {
        VARIANT v;
        EXPECT_EQ(S_OK, AxCallMethod(disp, id, args, &v)) << id;
        return v;
    }

    // Declared before disp, so it is constructed first and destroyed last.
    Ole ole;
    IDispatch *disp = nullptr;
};

// Checks every key and value the registration wrote, the type library's contents, and that
// unregistering removes the control's keys and registering again restores them.
TEST(Registration, RegsvrWritesControlKeysAndUnregisterRemovesThem)
{
    Ole ole;
    // Key paths under the classes root, built from each GUID's text form.
    const std::string ctrl = "CLSID\\" + GuidText(CLSID_JovMediaPlayerXCtrl);
    const std::string page = "CLSID\\" + GuidText(CLSID_JovMediaPlayerXPropPage);
    const std::string lib = "TypeLib\\" + GuidText(LIBID_JovMediaPlayerXLib);
    EXPECT_EQ("Jov Media Player Control", ClassesValue(ctrl));
    EXPECT_EQ("Apartment", ClassesValue(ctrl + "\\InprocServer32", "ThreadingModel"));
    EXPECT_EQ(WinPath(JOV_CONTROL_PATH), ClassesValue(ctrl + "\\InprocServer32"));
    EXPECT_EQ(kJovControlProgId, ClassesValue(ctrl + "\\ProgID"));
    EXPECT_TRUE(ClassesKeyExists(ctrl + "\\Control"));
    EXPECT_EQ(WinPath(JOV_CONTROL_PATH) + ", 1", ClassesValue(ctrl + "\\ToolboxBitmap32"));
    // Compared as the decimal text the registration writes for this key.
    EXPECT_EQ("131473", ClassesValue(ctrl + "\\MiscStatus\\1"));
    EXPECT_EQ(GuidText(LIBID_JovMediaPlayerXLib), ClassesValue(ctrl + "\\TypeLib"));
    EXPECT_EQ("4.0", ClassesValue(ctrl + "\\Version"));
    EXPECT_EQ(GuidText(CLSID_JovMediaPlayerXCtrl), ClassesValue(std::string(kJovControlProgId) + "\\CLSID"));
    EXPECT_EQ("Jov Media Player Control", ClassesValue(page));
    EXPECT_EQ("Apartment", ClassesValue(page + "\\InprocServer32", "ThreadingModel"));
    EXPECT_TRUE(ClassesKeyExists(lib + "\\4.0"));
    ITypeLib *tl = nullptr;
    // Loads the registered type library at version 4.0 with locale 0. That version must also match
    // the library's own attributes.
    ASSERT_EQ(S_OK, LoadRegTypeLib(LIBID_JovMediaPlayerXLib, 4, 0, 0, &tl));
    TLIBATTR *attr = nullptr;
    ASSERT_EQ(S_OK, tl->GetLibAttr(&attr));
    EXPECT_EQ(4, attr->wMajorVerNum);
    EXPECT_EQ(0, attr->wMinorVerNum);
    tl->ReleaseTLibAttr(attr);
    BSTR name = nullptr, doc = nullptr, helpFile = nullptr;
    // Index -1 asks for the library's own name, doc string and help file rather than a member's.
    ASSERT_EQ(S_OK, tl->GetDocumentation(-1, &name, &doc, nullptr, &helpFile));
    EXPECT_STREQ(L"JovMediaPlayerXLib", name);
    EXPECT_STREQ(L"Vistrel Media Player", doc);
    // The help file is matched by name only, since the registered value may carry a full path.
    ASSERT_NE(nullptr, helpFile);
    EXPECT_NE(nullptr, wcsstr(helpFile, L"JovMediaPlayerX.hlp"));
    SysFreeString(name);
    SysFreeString(doc);
    SysFreeString(helpFile);
    // Type infos the library must contain. Where help is null, only their presence is checked.
    struct Doc {
        const GUID *guid;
        const wchar_t *help;
    };
    // A further GUID the library must carry. It is checked only for presence.
    const GUID sampleContainer = {
        0x13a478b7, 0x3dd7, 0x46e2, {0xa8, 0xe6, 0x81, 0xb2, 0x65, 0x1f, 0xfd, 0x9a}};
    const Doc docs[] = {{&DIID_DJovMediaPlayerX, L"Dispatch interface for JovMediaPlayerX Control"},
                        {&DIID_DJovMediaPlayerXEvents, L"Event interface for JovMediaPlayerX Control"},
                        {&sampleContainer, nullptr},
                        {&CLSID_JovMediaPlayerXCtrl, nullptr}};
    // Each GUID must resolve to a type info. Its doc string is compared only when the table gives
    // one.
    for (const Doc &d : docs) {
        ITypeInfo *ti = nullptr;
        ASSERT_EQ(S_OK, tl->GetTypeInfoOfGuid(*d.guid, &ti)) << GuidText(*d.guid);
        if (d.help) {
            BSTR help = nullptr;
            ASSERT_EQ(S_OK, ti->GetDocumentation(MEMBERID_NIL, nullptr, &help, nullptr, nullptr));
            EXPECT_STREQ(d.help, help);
            SysFreeString(help);
        }
        ti->Release();
    }
    tl->Release();
    // The control declares its safety at run time only.
    EXPECT_FALSE(ClassesKeyExists(ctrl + "\\Implemented Categories"));
    // The registered module is the one the tests built.
    EXPECT_TRUE(ClassesKeyExists("CLSID\\" + GuidText(CLSID_JovMediaPlayerXCtrl) + "\\InprocServer32"));

    // The checks that follow expect every key gone, so true is the unregister run. The later false
    // call registers the module again.
    ASSERT_EQ(0u, Regsvr32Module(JOV_CONTROL_PATH, true));
    EXPECT_FALSE(ClassesKeyExists(ctrl));
    EXPECT_FALSE(ClassesKeyExists(page));
    EXPECT_FALSE(ClassesKeyExists(kJovControlProgId));
    EXPECT_FALSE(ClassesKeyExists(lib + "\\4.0"));
    ASSERT_EQ(0u, Regsvr32Module(JOV_CONTROL_PATH, false));  // for the tests that follow
    EXPECT_TRUE(ClassesKeyExists(ctrl));
}

// Loads the module directly and checks its exports, its resources, and how DllCanUnloadNow counts
// class factories, objects and server locks.
TEST(Module, ClassObjectsAndObjectsKeepTheModuleLoaded)
{
    Ole ole;
    // This load takes its own reference on the module, and the FreeLibrary at the end balances it.
    HMODULE module = LoadLibraryA(WinPath(JOV_CONTROL_PATH).c_str());
    ASSERT_NE(nullptr, module);
    typedef HRESULT(STDAPICALLTYPE * GetClassObjectFn)(REFCLSID, REFIID, void **);
    typedef HRESULT(STDAPICALLTYPE * CanUnloadFn)();
    // The four COM server exports must all be present. Only the first two are called here.
    auto getClassObject = reinterpret_cast<GetClassObjectFn>(GetProcAddress(module, "DllGetClassObject"));
    auto canUnload = reinterpret_cast<CanUnloadFn>(GetProcAddress(module, "DllCanUnloadNow"));
    ASSERT_NE(nullptr, getClassObject);
    ASSERT_NE(nullptr, canUnload);
    EXPECT_NE(nullptr, GetProcAddress(module, "DllRegisterServer"));
    EXPECT_NE(nullptr, GetProcAddress(module, "DllUnregisterServer"));

    // Resources: type library 1 in US English, the strings, the toolbox picture.
    EXPECT_NE(nullptr, FindResourceExA(module, "TYPELIB", MAKEINTRESOURCEA(1),
                                       MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)));
    struct Text {
        UINT id;
        const char *text;
    };
    // String resources 1, 2 and 200 must read back exactly.
    for (const Text &t : {Text{1, "Jov Media Player Control"}, Text{2, "Jov Media Player Properties"},
                          Text{200, "General"}}) {
        // Initialized empty, so a missing string compares as "" and not as stack contents.
        char text[64] = "";
        LoadStringA(module, t.id, text, sizeof text);
        EXPECT_STREQ(t.text, text);
    }
    // Bitmap 1 is loaded at its own size (0, 0), which must be 16 by 15 pixels.
    HBITMAP picture = static_cast<HBITMAP>(LoadImageA(module, MAKEINTRESOURCEA(1), IMAGE_BITMAP, 0, 0, 0));
    ASSERT_NE(nullptr, picture);
    BITMAP bm = {};
    GetObjectA(picture, sizeof bm, &bm);
    EXPECT_EQ(16, bm.bmWidth);
    EXPECT_EQ(15, bm.bmHeight);
    DeleteObject(picture);

    // A CLSID the module does not serve (IID_IUnknown used as one) must be refused with
    // CLASS_E_CLASSNOTAVAILABLE.
    IClassFactory *none = nullptr;
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE,
              getClassObject(IID_IUnknown, IID_IClassFactory, reinterpret_cast<void **>(&none)));
    // Runs the same lifetime sequence for both classes. Each pass must end with nothing
    // outstanding, or the first canUnload of the next pass fails.
    for (const CLSID *clsid : {&CLSID_JovMediaPlayerXCtrl, &CLSID_JovMediaPlayerXPropPage}) {
        ASSERT_EQ(S_OK, canUnload());
        IClassFactory *factory = nullptr;
        ASSERT_EQ(S_OK, getClassObject(*clsid, IID_IClassFactory, reinterpret_cast<void **>(&factory)));
        // A live class factory alone is enough to keep the module loaded.
        EXPECT_EQ(S_FALSE, canUnload());
        IUnknown *object = nullptr;
        // The factory itself serves as a non-null outer unknown. Any non-null outer must be
        // refused, because neither class supports aggregation.
        IUnknown *outer = reinterpret_cast<IUnknown *>(factory);
        EXPECT_EQ(CLASS_E_NOAGGREGATION,
                  factory->CreateInstance(outer, IID_IUnknown, reinterpret_cast<void **>(&object)));
        ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void **>(&object)));
        // After the lock and the factory's release, the object and the lock each still hold the
        // module on their own. The next two checks show that each keeps it loaded.
        factory->LockServer(TRUE);
        factory->Release();
        EXPECT_EQ(S_FALSE, canUnload());
        object->Release();
        EXPECT_EQ(S_FALSE, canUnload());  // still locked
        // A new factory is fetched only to drop the lock. Once it is released nothing is left, so
        // canUnload answers S_OK.
        ASSERT_EQ(S_OK, getClassObject(*clsid, IID_IClassFactory, reinterpret_cast<void **>(&factory)));
        factory->LockServer(FALSE);
        factory->Release();
        EXPECT_EQ(S_OK, canUnload());
    }
    FreeLibrary(module);
}

// Checks that the type information the control hands out describes its dispatch interface, maps
// names to fixed ids, and names the event interface and the coclass.
TEST_F(Control, TypeInformationNamesTheContractIds)
{
    ITypeInfo *info = nullptr;
    // Type info 0 must describe the dispatch interface itself.
    ASSERT_EQ(S_OK, disp->GetTypeInfo(0, 0, &info));
    TYPEATTR *attr = nullptr;
    ASSERT_EQ(S_OK, info->GetTypeAttr(&attr));
    EXPECT_TRUE(IsEqualIID(DIID_DJovMediaPlayerX, attr->guid));
    EXPECT_EQ(TKIND_DISPATCH, attr->typekind);
    info->ReleaseTypeAttr(attr);
    info->Release();

    struct Name {
        const wchar_t *name;
        DISPID id;
    };
    // Name-to-id pairs the type library must keep. The two negative ids are the standard
    // DISPID_ABOUTBOX (-552) and DISPID_READYSTATE (-525).
    const Name names[] = {{L"AboutBox", -552},   {L"ReadyState", -525},
                          {L"Play", 1},          {L"SeekFrame", 6},
                          {L"Rate", 7},          {L"OpenURL", 9},
                          {L"Src", 76},          {L"OpenWMEWebHost", 72},
                          {L"FlippedInput", 85}, {L"GetCameraCalibration", 98},
                          {L"SharedKey", 113}};
    for (const Name &n : names) {
        // GetIDsOfNames takes non-const strings. The name is only read.
        LPOLESTR name = const_cast<LPOLESTR>(n.name);
        DISPID id = 0;
        EXPECT_EQ(S_OK, disp->GetIDsOfNames(IID_NULL, &name, 1, 0, &id)) << n.id;
        EXPECT_EQ(n.id, id);
    }
    LPOLESTR unknown = const_cast<LPOLESTR>(L"NoSuchMember");
    DISPID id = 0;
    EXPECT_EQ(DISP_E_UNKNOWNNAME, disp->GetIDsOfNames(IID_NULL, &unknown, 1, 0, &id));

    // IProvideClassInfo2 is what a host uses to find the event interface to advise on.
    IProvideClassInfo2 *pci = Query<IProvideClassInfo2>(IID_IProvideClassInfo2);
    GUID events = GUID_NULL;
    EXPECT_EQ(S_OK, pci->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events));
    EXPECT_TRUE(IsEqualIID(DIID_DJovMediaPlayerXEvents, events));
    ITypeInfo *coclass = nullptr;
    ASSERT_EQ(S_OK, pci->GetClassInfo(&coclass));
    ASSERT_EQ(S_OK, coclass->GetTypeAttr(&attr));
    EXPECT_EQ(TKIND_COCLASS, attr->typekind);
    EXPECT_TRUE(IsEqualCLSID(CLSID_JovMediaPlayerXCtrl, attr->guid));
    coclass->ReleaseTypeAttr(attr);
    coclass->Release();
    pci->Release();
}

// Every member the type library declares answers at its id with its declared
// parameter count, so the library and the control's table cannot drift apart.
TEST_F(Control, EveryDeclaredMemberAnswersAtItsId)
{
    // Walks the dispatch interface's functions and variables straight from the type library, so
    // any member added there is checked without changing the test.
    ITypeInfo *info = nullptr;
    ASSERT_EQ(S_OK, disp->GetTypeInfo(0, 0, &info));
    TYPEATTR *attr = nullptr;
    ASSERT_EQ(S_OK, info->GetTypeAttr(&attr));
    int methods = 0;
    for (UINT i = 0; i < attr->cFuncs; ++i) {
        FUNCDESC *fd = nullptr;
        ASSERT_EQ(S_OK, info->GetFuncDesc(i, &fd));
        // Only positive ids and AboutBox are invoked. Other ids below 1 are counted neither way.
        if (fd->memid >= 1 || fd->memid == DISPID_ABOUTBOX) {
            // One argument too many: the member exists and checks its count.
            std::vector<VARIANT> args(fd->cParams + 1);
            for (VARIANT &v : args)
                v = AxArgI4(0);
            // Positional arguments only: no named arguments and a count of zero for them.
            DISPPARAMS params = {args.data(), nullptr, static_cast<UINT>(args.size()), 0};
            VARIANT result;
            VariantInit(&result);
            EXPECT_EQ(DISP_E_BADPARAMCOUNT, disp->Invoke(fd->memid, IID_NULL, 0, DISPATCH_METHOD, &params,
                                                         &result, nullptr, nullptr))
                << "id " << fd->memid;
            ++methods;
        }
        info->ReleaseFuncDesc(fd);
    }
    int properties = 0;
    // Properties are declared as dispinterface variables. Each must be readable.
    for (UINT i = 0; i < attr->cVars; ++i) {
        VARDESC *vd = nullptr;
        ASSERT_EQ(S_OK, info->GetVarDesc(i, &vd));
        VARIANT result;
        EXPECT_EQ(S_OK, AxGetProperty(disp, vd->memid, &result)) << "id " << vd->memid;
        // The VARTYPE must match the declaration exactly. A property declared double must come
        // back as VT_R8, not converted.
        EXPECT_EQ(vd->elemdescVar.tdesc.vt, result.vt) << "id " << vd->memid;
        VariantClear(&result);
        ++properties;
        info->ReleaseVarDesc(vd);
    }
    info->ReleaseTypeAttr(attr);
    info->Release();
    // Both counts must be positive, so an empty or unreadable library cannot pass.
    EXPECT_GT(methods, 0);
    EXPECT_GT(properties, 0);
}

TEST_F(Control, IdsWithoutMembersAnswerMemberNotFound)
{
    // Ids lying between declared members, plus 0 (DISPID_VALUE), since the control has no default
    // member either.
    for (DISPID id : {13, 14, 22, 45, 48, 52, 56, 58, 62, 65, 75, 79, 89, 114, 0}) {
        VARIANT v;
        EXPECT_EQ(DISP_E_MEMBERNOTFOUND, AxCallMethod(disp, id, {}, &v)) << id;
    }
}

// Checks the version query methods and a set of members with fixed answers.
TEST_F(Control, VersionQueries)
{
    // Method 30 answers the version as a double, which must be 0.0.
    VARIANT v = Call(30);
    ASSERT_EQ(VT_R8, v.vt);
    EXPECT_EQ(0.0, v.dblVal);
    struct Case {
        double required;
        short answer;
    };
    // The answer is 1 only when the required version is at most 0. So 1.0 and 0.05 get 0, while
    // 0.0 and -1.0 get 1, which fits a reported version of 0.0.
    for (const Case &c : {Case{1.0, 0}, Case{0.05, 0}, Case{0.0, 1}, Case{-1.0, 1}}) {
        v = Call(31, {AxArgR8(c.required)});
        ASSERT_EQ(VT_I2, v.vt);
        EXPECT_EQ(c.answer, v.iVal) << c.required;
    }
    struct Fixed {
        DISPID id;
        VARTYPE vt;
        long value;
    };
    // Ids with a fixed answer and type. VT_I2 answers are read through iVal and the others through
    // lVal.
    const Fixed fixed[] = {{82, VT_I2, 0}, {83, VT_I2, 1}, {68, VT_I4, 0},
                           {17, VT_I4, 4}, {11, VT_I2, 0}, {44, VT_I2, 0}};
    for (const Fixed &f : fixed) {
        v = Call(f.id);
        EXPECT_EQ(f.vt, v.vt) << f.id;
        EXPECT_EQ(f.value, f.vt == VT_I2 ? v.iVal : v.lVal) << f.id;
    }
}

// Puts to read-only properties must fail the way a VB-style control reports it.
TEST_F(Control, ReadOnlyPropertiesRefuseSets)
{
    for (DISPID id : {DISPID(111), DISPID(112), DISPID(DISPID_READYSTATE)}) {
        EXCEPINFO excep = {};
        // The put must fail with DISP_E_EXCEPTION and carry CTL_E_SETNOTSUPPORTED in the
        // exception's scode.
        EXPECT_EQ(DISP_E_EXCEPTION, AxPutProperty(disp, id, AxArgI2(1), &excep)) << id;
        EXPECT_EQ(CTL_E_SETNOTSUPPORTED, excep.scode) << id;
        // excep starts zeroed, so fields the control left unset are null. SysFreeString does
        // nothing for null.
        SysFreeString(excep.bstrDescription);
        SysFreeString(excep.bstrSource);
        SysFreeString(excep.bstrHelpFile);
    }
}

// Each writable property must read back exactly what was put. SharedKey and Src are the
// exceptions, checked afterwards.
TEST_F(Control, PropertiesKeepWhatTheHostSets)
{
    // The file name carries a byte above 0x7F, so any text conversion on the way in is exercised.
    VARIANT src = AxArgStr("C:\\movies\\caf\xe9.avi");
    struct Case {
        DISPID id;
        VARIANT value;
    };
    // Id and value pairs. VarCmp compares each value read back against what was put.
    const Case cases[] = {{7, AxArgR8(1.5)}, {12, AxArgR8(0.0)}, {15, AxArgI4(21)},   {16, AxArgI2(1)},
                          {34, AxArgI4(12)}, {70, AxArgI4(3)},   {84, AxArgR8(-2.5)}, {100, AxArgR8(0.8)}};
    for (const Case &c : cases) {
        ASSERT_EQ(S_OK, AxPutProperty(disp, c.id, c.value)) << c.id;
        VARIANT back = Get(c.id);
        // VarCmp takes non-const VARIANTs. Locale 0 and flags 0 give a plain comparison.
        EXPECT_EQ(VARCMP_EQ, VarCmp(const_cast<VARIANT *>(&c.value), &back, 0, 0)) << c.id;
        VariantClear(&back);
    }
    // SharedKey is no stored value: a key above 0 takes no block over.
    ASSERT_EQ(S_OK, AxPutProperty(disp, 113, AxArgI4(77)));
    // The read answers -1, not the 77 that was put.
    VARIANT key = Get(113);
    EXPECT_EQ(-1, key.lVal);
    // A source is taken only once the control has drawn itself in place:
    // before that the value is refused.
    ASSERT_EQ(S_OK, AxPutProperty(disp, 76, src));
    VARIANT back = Get(76);
    ASSERT_EQ(VT_BSTR, back.vt);
    // A refused source reads back as an empty BSTR, not as VT_EMPTY.
    EXPECT_EQ(0u, SysStringLen(back.bstrVal));
    VariantClear(&back);
    VariantClear(&src);
}

// What Save writes, Load takes back: a Src longer than the saved state holds
// is refused when set (the value stays), and the longest one round-trips.
TEST_F(Control, SrcLongerThanTheSavedStateIsRefused)
{
    // 1 << 20 gives 1048576 characters.
    const size_t limit = 1u << 20;  // the saved state's longest string
    VARIANT before = Get(76);
    // One character over the limit: 1048577 copies of 'a'.
    VARIANT tooLong = AxArgStr(std::string(limit + 1, 'a').c_str());
    // The put must fail with E_INVALIDARG and leave the previous value in place. That is checked
    // against the value read before the put.
    EXPECT_EQ(E_INVALIDARG, AxPutProperty(disp, 76, tooLong));
    VARIANT back = Get(76);
    EXPECT_EQ(VARCMP_EQ, VarCmp(&before, &back, 0, 0));
    VariantClear(&back);
    VariantClear(&before);

    // A host's Src opens only once the control has drawn, so the longest value
    // is handed over as saved state, then saved again and loaded back.
    const std::string longest = "http://vistrel.com/" + std::string(limit - 19, 'b');
    VARIANT atLimit = AxArgStr(longest.c_str());
    // The AddRef gives this test its own reference, which it drops once Load has read the bag.
    CAxPropertyBag *bag = new CAxPropertyBag();
    bag->AddRef();
    ASSERT_EQ(S_OK, bag->Write(L"Src", &atLimit));
    IPersistPropertyBag *ppb = Query<IPersistPropertyBag>(IID_IPersistPropertyBag);
    ASSERT_NE(nullptr, ppb);
    // Load runs with no error log. Loading a saved Src is how a source is taken before the control
    // has drawn.
    EXPECT_EQ(S_OK, ppb->Load(bag, nullptr));
    ppb->Release();
    bag->Release();
    IPersistStreamInit *psi = Query<IPersistStreamInit>(IID_IPersistStreamInit);
    ASSERT_NE(nullptr, psi);
    IStream *stream = nullptr;
    ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
    // Saves with clear-dirty set. The stream's position is left at the end of what was written.
    ASSERT_EQ(S_OK, psi->Save(stream, TRUE));
    psi->Release();

    IPersistStreamInit *loaded = nullptr;
    // A second, separate instance must read the same state back.
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_JovMediaPlayerXCtrl, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IPersistStreamInit, reinterpret_cast<void **>(&loaded)));
    LARGE_INTEGER zero = {};
    // Rewinds, because Save left the position at the end.
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    EXPECT_EQ(S_OK, loaded->Load(stream));
    IDispatch *d = nullptr;
    ASSERT_EQ(S_OK, loaded->QueryInterface(IID_IDispatch, reinterpret_cast<void **>(&d)));
    VARIANT v;
    ASSERT_EQ(S_OK, AxGetProperty(d, 76, &v));
    EXPECT_EQ(VARCMP_EQ, VarCmp(&atLimit, &v, 0, 0)) << "the saved Src did not load back";
    VariantClear(&v);
    d->Release();
    loaded->Release();
    stream->Release();
    VariantClear(&tooLong);
    VariantClear(&atLimit);
}

// Checks IObjectSafety's answers per interface, for both the get and the set side.
TEST_F(Control, SafetyAnswersFollowTheTable)
{
    IObjectSafety *safety = Query<IObjectSafety>(kIidObjectSafety);
    ASSERT_NE(nullptr, safety);
    struct GetCase {
        const char *what;
        const IID *iid;
        HRESULT hr;
        DWORD enabled;
    };
    // Supported is always 3, both bits. Enabled is 1 (INTERFACESAFE_FOR_UNTRUSTED_CALLER) for
    // IDispatch and 2 (INTERFACESAFE_FOR_UNTRUSTED_DATA) for the persistence interfaces.
    // Interfaces not listed answer E_NOINTERFACE with 0 enabled.
    const GetCase gets[] = {
        {"IDispatch", &IID_IDispatch, S_OK, 1},
        {"IPersistStreamInit", &IID_IPersistStreamInit, S_OK, 2},
        {"IPersistPropertyBag", &IID_IPersistPropertyBag, S_OK, 2},
        {"IPersistStorage", &IID_IPersistStorage, S_OK, 2},
        {"IPersistMemory", &IID_IPersistMemory, S_OK, 2},
        {"IViewObject", &IID_IViewObject, E_NOINTERFACE, 0},
        {"IOleObject", &IID_IOleObject, E_NOINTERFACE, 0},
        {"IStream (not implemented)", &IID_IStream, E_NOINTERFACE, 0},
    };
    for (const GetCase &c : gets) {
        // 99 is a sentinel. The control must overwrite both outputs even when it answers
        // E_NOINTERFACE.
        DWORD supported = 99, enabled = 99;
        EXPECT_EQ(c.hr, safety->GetInterfaceSafetyOptions(*c.iid, &supported, &enabled)) << c.what;
        EXPECT_EQ(3u, supported) << c.what;
        EXPECT_EQ(c.enabled, enabled) << c.what;
    }
    DWORD supported = 0;
    // A null enabled pointer must be refused with E_POINTER.
    EXPECT_EQ(E_POINTER, safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, nullptr));

    struct SetCase {
        const char *what;
        const IID *iid;
        DWORD mask, enabled;
        HRESULT hr;
    };
    // A set succeeds only when the requested bits are those listed for that interface. Clearing a
    // bit (mask 1, enabled 0) fails, and a request with mask 0 succeeds even for an interface the
    // control lacks.
    const SetCase sets[] = {
        {"dispatch both bits", &IID_IDispatch, 3, 3, E_FAIL},
        {"dispatch caller", &IID_IDispatch, 1, 1, S_OK},
        {"dispatch data", &IID_IDispatch, 2, 2, E_FAIL},
        {"stream data", &IID_IPersistStreamInit, 2, 2, S_OK},
        {"bag data", &IID_IPersistPropertyBag, 2, 2, S_OK},
        {"stream caller", &IID_IPersistStreamInit, 1, 1, E_FAIL},
        {"mask without enable", &IID_IDispatch, 1, 0, E_FAIL},
        {"nothing asked", &IID_IStream, 0, 0, S_OK},
        {"not implemented", &IID_IStream, 1, 1, E_FAIL},
        {"implemented, not listed", &IID_IViewObject, 1, 1, E_FAIL},
    };
    for (const SetCase &c : sets)
        EXPECT_EQ(c.hr, safety->SetInterfaceSafetyOptions(*c.iid, c.mask, c.enabled)) << c.what;
    safety->Release();
}

// Top-level 640 by 480 STATIC window that serves as the parent for hosted controls.
HWND MakeParent()
{
    // Kept hidden: hiding a shown top-level window costs a two-second wait without a window manager.
    return CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
}

// Hosts the control in place, checks the events it fires, and saves its state to a stream and a
// bag. Then it reloads from each and compares the properties.
TEST(Hosting, InPlaceActiveControlFiresEventsAndRoundTripsItsProperties)
{
    Ole ole;
    HWND parent = MakeParent();
    ASSERT_NE(nullptr, parent);
    RECT rc = {0, 0, 320, 240};
    // DISPIDs of the fired events, in firing order.
    std::vector<DISPID> events;
    // The sink records each event's id and ignores its arguments.
    CAxEventSink *sink = new CAxEventSink(
        DIID_DJovMediaPlayerXEvents, [&](DISPID id, const std::vector<VARIANT> &) { events.push_back(id); });
    IStream *stream = nullptr;
    ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
    CAxPropertyBag *bag = new CAxPropertyBag();
    {
        CAxHost host;
        ASSERT_EQ(S_OK, host.Create(parent, rc, kJovControlProgId));
        DWORD cookie = 0;
        ASSERT_EQ(S_OK, host.Advise(DIID_DJovMediaPlayerXEvents, static_cast<IDispatch *>(sink), &cookie));
        // In-place activation must give the control a visible window of its own.
        ASSERT_EQ(S_OK, host.DoVerb(OLEIVERB_INPLACEACTIVATE));
        HWND child = host.ControlWindow();
        ASSERT_NE(nullptr, child);
        EXPECT_TRUE(GetWindowLongA(child, GWL_STYLE) & WS_VISIBLE);
        IDispatch *d = host.Dispatch();
        // These puts are not checked here. Their values are checked after the reload.
        AxPutProperty(d, 7, AxArgR8(0.5));
        AxPutProperty(d, 16, AxArgI2(1));
        AxPutProperty(d, 32, AxArgR8(1.25));
        AxPutProperty(d, 87, AxArgR8(-0.5));
        VARIANT src = AxArgStr("http://media.vistrel.com/clip.wmv");
        AxPutProperty(d, 76, src);
        VariantClear(&src);
        AxPutProperty(d, 21, AxArgI2(0));
        AxPutProperty(d, 90, AxArgI2(1));
        AxPutProperty(d, 15, AxArgI4(9));  // not persisted

        // Cleared so the comparison below holds only the events of the following steps.
        events.clear();
        AxPutProperty(d, 12, AxArgR8(75.0));  // a host's zoom wins over the viewing preferences
        AxCallMethod(d, 86, {});              // ResetCorrection tells the host to update its menu
        // A simulated click at client point (3, 4). It must fire mouse down, mouse up and then
        // click.
        SendMessageA(child, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 4));
        SendMessageA(child, WM_LBUTTONUP, 0, MAKELPARAM(3, 4));
        // The zoom change refreshes the toolbar, which tells the host too.
        EXPECT_EQ((std::vector<DISPID>{2, 2, DISPID_MOUSEDOWN, DISPID_MOUSEUP, DISPID_CLICK}), events);
        // The reset put the rate and the corrections back.
        AxPutProperty(d, 7, AxArgR8(0.5));
        AxPutProperty(d, 32, AxArgR8(1.25));
        AxPutProperty(d, 87, AxArgR8(-0.5));

        IPersistStreamInit *psi = nullptr;
        ASSERT_EQ(S_OK,
                  host.Control()->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void **>(&psi)));
        // The puts must have marked the control dirty.
        EXPECT_EQ(S_OK, psi->IsDirty());
        // Clear-dirty is set, and the stream's position is left at its end for the rewind below.
        ASSERT_EQ(S_OK, psi->Save(stream, TRUE));
        psi->Release();
        IPersistPropertyBag *ppb = nullptr;
        ASSERT_EQ(S_OK,
                  host.Control()->QueryInterface(IID_IPersistPropertyBag, reinterpret_cast<void **>(&ppb)));
        // Clear-dirty and save-all are both set, so every persisted property is written to the
        // bag.
        ASSERT_EQ(S_OK, ppb->Save(bag, TRUE, TRUE));
        ppb->Release();
        host.Unadvise(DIID_DJovMediaPlayerXEvents, cookie);
    }
    struct Expect {
        DISPID id;
        VARIANT value;
    };
    // The source was set before the control drew itself, so it was refused.
    VARIANT src = AxArgStr("");
    // The values a reload must give. Src is empty because the put was refused before drawing, and
    // 15 is 0 because it is not persisted even though 9 was put. 34 and 85 keep their defaults.
    const Expect expected[] = {{7, AxArgR8(0.5)}, {16, AxArgI2(1)}, {32, AxArgR8(1.25)}, {87, AxArgR8(-0.5)},
                               {76, src},         {21, AxArgI2(0)}, {90, AxArgI2(1)},    {12, AxArgR8(75.0)},
                               {34, AxArgI4(0)},  {85, AxArgI2(0)}, {15, AxArgI4(0)}};
    LARGE_INTEGER zero = {};
    // Rewinds the stream before it is loaded.
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    // The same expectations must hold whether the state comes from the stream or from the bag.
    for (IUnknown *state : {static_cast<IUnknown *>(stream), static_cast<IUnknown *>(bag)}) {
        CAxHost host;
        // Creating with a state object initializes the new control from it.
        ASSERT_EQ(S_OK, host.Create(parent, rc, CLSID_JovMediaPlayerXCtrl, state));
        for (const Expect &e : expected) {
            VARIANT v;
            ASSERT_EQ(S_OK, AxGetProperty(host.Dispatch(), e.id, &v));
            EXPECT_EQ(VARCMP_EQ, VarCmp(const_cast<VARIANT *>(&e.value), &v, 0, 0))
                << "id " << e.id << (state == stream ? " from stream" : " from bag");
            VariantClear(&v);
        }
    }
    VariantClear(&src);
    stream->Release();
    bag->Release();
    sink->Release();
    DestroyWindow(parent);
}

// A bag holding only "Flipped" must set that property and leave every other property at its
// default.
TEST(Hosting, BagWithOnlyFlippedLoadsDefaultsForTheRest)
{
    Ole ole;
    HWND parent = MakeParent();
    CAxPropertyBag *bag = new CAxPropertyBag();
    VARIANT flipped = AxArgI2(1);
    // The bag name "Flipped" must reach dispatch id 16.
    bag->Write(L"Flipped", &flipped);
    CAxHost host;
    RECT rc = {0, 0, 100, 100};
    ASSERT_EQ(S_OK, host.Create(parent, rc, CLSID_JovMediaPlayerXCtrl, bag));
    struct Expect {
        DISPID id;
        VARIANT value;
    };
    VARIANT empty = AxArgStr("");
    // Defaults for the ids that are absent from the bag, for example 7 at 1.0, 12 at -2.0 and 21
    // at 1.
    const Expect expected[] = {{16, AxArgI2(1)}, {7, AxArgR8(1.0)}, {12, AxArgR8(-2.0)}, {34, AxArgI4(0)},
                               {32, AxArgR8(0)}, {33, AxArgR8(0)},  {84, AxArgR8(0)},    {87, AxArgR8(0)},
                               {76, empty},      {21, AxArgI2(1)},  {85, AxArgI2(0)},    {90, AxArgI2(0)}};
    for (const Expect &e : expected) {
        VARIANT v;
        ASSERT_EQ(S_OK, AxGetProperty(host.Dispatch(), e.id, &v));
        EXPECT_EQ(VARCMP_EQ, VarCmp(const_cast<VARIANT *>(&e.value), &v, 0, 0)) << "id " << e.id;
        VariantClear(&v);
    }
    VARIANT ready;
    // With no source in the bag, the control must still report READYSTATE_COMPLETE after loading.
    AxGetProperty(host.Dispatch(), DISPID_READYSTATE, &ready);
    EXPECT_EQ(READYSTATE_COMPLETE, ready.lVal);
    VariantClear(&empty);
    host.Destroy();
    bag->Release();
    DestroyWindow(parent);
}

// Drives the authentication dialog from a timer while AcquireCredentials runs
// its modal loop.
struct DialogScript {
    // Set once the timer has found the dialog.
    bool seen = false;
    // Each start value is the opposite of what the test expects, so a check that never ran shows
    // as a failure.
    bool okDisabledAtStart = false;
    bool okEnabledWithUserOnly = true;
    bool okEnabledWithBoth = false;
    std::string presetUser = "<none>";
    std::string presetPassword = "<none>";
    // Null makes the callback press Cancel without typing anything.
    const char *user = nullptr;  // null: cancel
    const char *password = nullptr;
};
// Global because a thread timer callback gets no context pointer.
DialogScript *g_script = nullptr;

void CALLBACK DriveDialog(HWND, UINT, UINT_PTR timer, DWORD)
{
    // Until the dialog with this title exists, the callback returns and the timer keeps firing.
    HWND dlg = FindWindowA(nullptr, "Authentication");
    if (!dlg || !g_script)
        return;
    // The timer is killed as soon as the dialog is found, so the dialog is driven only once.
    KillTimer(nullptr, timer);
    DialogScript &s = *g_script;
    s.seen = true;
    char text[64];
    // Reads what the dialog preset in the user field (217) and the password field (225) before
    // anything is typed.
    GetDlgItemTextA(dlg, 217, text, sizeof text);
    s.presetUser = text;
    GetDlgItemTextA(dlg, 225, text, sizeof text);
    s.presetPassword = text;
    HWND ok = GetDlgItem(dlg, IDOK);
    s.okDisabledAtStart = !IsWindowEnabled(ok);
    if (!s.user) {
        SendMessageA(dlg, WM_COMMAND, IDCANCEL, 0);
        return;
    }
    // The password is cleared before the user is typed, so OK is seen with only a user in place.
    SetDlgItemTextA(dlg, 225, "");
    SetDlgItemTextA(dlg, 217, s.user);
    s.okEnabledWithUserOnly = IsWindowEnabled(ok) != FALSE;
    SetDlgItemTextA(dlg, 225, s.password);
    s.okEnabledWithBoth = IsWindowEnabled(ok) != FALSE;
    // OK is pressed with BN_CLICKED and the button's handle, as a real click would send it.
    SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(ok));
}

// Credentials given with a URL are handed out only for that URL's host. Any other site gets the
// dialog with empty fields.
TEST_F(Control, CredentialsGoOnlyToTheHostTheyCameWith)
{
    IWMCredentialCallback *cred = Query<IWMCredentialCallback>(kIidWMCredentialCallback);
    ASSERT_NE(nullptr, cred);
    VARIANT url = AxArgStr("http://media.vistrel.com:8080/live/stream.asf");
    VARIANT user = AxArgStr("alice");
    VARIANT pass = AxArgStr("secret");
    // Method 73 receives a URL with a port, a user and a password. The cases below check where
    // they are handed out.
    Call(73, {url, user, pass});
    VariantClear(&url);
    VariantClear(&user);
    VariantClear(&pass);

    struct Case {
        const char *what;
        const wchar_t *site;
        const char *typeUser;  // typed into the dialog; null cancels it
        const char *typePassword;
        bool dialog;
        HRESULT hr;
        const wchar_t *user;
        const wchar_t *password;
    };
    // Each case gives the site asking, what to type into the dialog, whether the dialog must
    // appear, and the result expected in the buffers.
    const Case cases[] = {
        {"same host", L"media.vistrel.com", nullptr, nullptr, false, S_OK, L"alice", L"secret"},
        {"same host with port", L"media.vistrel.com:8080", nullptr, nullptr, false, S_OK, L"alice",
         L"secret"},
        // The open of the URL failed (no such server here), which forgot the
        // URL: nothing of it follows the password.
        {"other host asks the user", L"evil.example", "bob", "pw", true, S_OK, L"bob", L"pw:"},
        {"look-alike host", L"media.vistrel.com.evil.example", "bob", "pw", true, S_OK, L"bob", L"pw:"},
        {"cancel", L"evil.example", nullptr, nullptr, true, E_FAIL, L"", L""},
    };
    for (const Case &c : cases) {
        DialogScript script;
        script.user = c.typeUser;
        script.password = c.typePassword;
        g_script = &script;
        // A thread timer every 50 ms. AcquireCredentials' modal loop dispatches its messages to
        // DriveDialog.
        UINT_PTR timer = SetTimer(nullptr, 0, 50, DriveDialog);
        WCHAR userBuf[64] = L"", passBuf[64] = L"";
        // 99 is a sentinel. On success the control must set the flags to 0.
        DWORD flags = 99;
        HRESULT hr = cred->AcquireCredentials(const_cast<WCHAR *>(L"realm"), const_cast<WCHAR *>(c.site),
                                              userBuf, 64, passBuf, 64, S_OK, &flags);
        // Killed here too in case the dialog never appeared.
        KillTimer(nullptr, timer);
        g_script = nullptr;
        EXPECT_EQ(c.hr, hr) << c.what;
        EXPECT_EQ(c.dialog, script.seen) << c.what;
        // Buffers and flags are checked only on success. On failure their contents are not
        // specified.
        if (hr == S_OK) {
            EXPECT_STREQ(c.user, userBuf) << c.what;
            EXPECT_STREQ(c.password, passBuf) << c.what;
            EXPECT_EQ(0u, flags) << c.what;
        }
        // The preset and button checks apply only where the dialog was shown.
        if (script.seen) {
            // The stored password is not offered to another site.
            EXPECT_EQ("", script.presetUser) << c.what;
            EXPECT_EQ("", script.presetPassword) << c.what;
            EXPECT_TRUE(script.okDisabledAtStart) << c.what;
            if (script.user) {
                EXPECT_FALSE(script.okEnabledWithUserOnly) << c.what;
                EXPECT_TRUE(script.okEnabledWithBoth) << c.what;
            }
        }
    }

    // A buffer too small gets as much as fits, still terminated.
    WCHAR small[4] = L"xxx", passBuf[64];
    EXPECT_EQ(S_OK,
              cred->AcquireCredentials(const_cast<WCHAR *>(L"r"), const_cast<WCHAR *>(L"media.vistrel.com"),
                                       small, 4, passBuf, 64, S_OK, nullptr));
    EXPECT_STREQ(L"ali", small);
    cred->Release();
}

// The status and download callbacks must answer S_OK on a bare, never-activated control.
TEST_F(Control, StatusAndDownloadCallbacksAnswerOk)
{
    IWMStatusCallback *status = Query<IWMStatusCallback>(kIidWMStatusCallback);
    ASSERT_NE(nullptr, status);
    DWORD value = 5;
    const wchar_t *text = L"buffering";
    // Without a window the record is freed at once; nothing may leak or crash.
    EXPECT_EQ(S_OK,
              status->OnStatus(WMT_OPENED, S_OK, WMT_TYPE_DWORD, reinterpret_cast<BYTE *>(&value), nullptr));
    EXPECT_EQ(S_OK, status->OnStatus(WMT_BUFFERING_START, S_OK, WMT_TYPE_STRING,
                                     reinterpret_cast<BYTE *>(const_cast<wchar_t *>(text)), nullptr));
    // An error status with no value must still be accepted.
    EXPECT_EQ(S_OK, status->OnStatus(WMT_ERROR, E_FAIL, WMT_TYPE_BINARY, nullptr, nullptr));
    status->Release();

    // The bind callback must ask for asynchronous binding only and must leave the priority it is
    // given untouched.
    IBindStatusCallback *bind = Query<IBindStatusCallback>(IID_IBindStatusCallback);
    ASSERT_NE(nullptr, bind);
    DWORD bindf = 0;
    BINDINFO info = {};
    info.cbSize = sizeof info;
    EXPECT_EQ(S_OK, bind->GetBindInfo(&bindf, &info));
    EXPECT_EQ(static_cast<DWORD>(BINDF_ASYNCHRONOUS), bindf);
    LONG priority = 1234;
    EXPECT_EQ(S_OK, bind->GetPriority(&priority));
    EXPECT_EQ(1234, priority);
    IStream *stream = nullptr;
    CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    STGMEDIUM medium = {};
    medium.tymed = TYMED_ISTREAM;
    medium.pstm = stream;
    // A last-data notice of size 0 on an empty stream, followed by a failed stop, must both be
    // accepted.
    EXPECT_EQ(S_OK, bind->OnDataAvailable(BSCF_LASTDATANOTIFICATION, 0, nullptr, &medium));
    EXPECT_EQ(S_OK, bind->OnStopBinding(E_FAIL, nullptr));
    stream->Release();
    bind->Release();
}

// Once the control is in place, a status callback must post WM_JOV_WMSTATUS to the control's
// window.
TEST(Hosting, WindowsMediaStatusReachesTheControlWindow)
{
    Ole ole;
    HWND parent = MakeParent();
    CAxHost host;
    RECT rc = {0, 0, 100, 100};
    ASSERT_EQ(S_OK, host.Create(parent, rc, CLSID_JovMediaPlayerXCtrl));
    ASSERT_EQ(S_OK, host.DoVerb(OLEIVERB_INPLACEACTIVATE));
    IWMStatusCallback *status = nullptr;
    ASSERT_EQ(S_OK, host.Control()->QueryInterface(kIidWMStatusCallback, reinterpret_cast<void **>(&status)));
    DWORD value = 7;
    EXPECT_EQ(S_OK,
              status->OnStatus(WMT_OPENED, S_OK, WMT_TYPE_DWORD, reinterpret_cast<BYTE *>(&value), nullptr));
    MSG msg;
    bool seen = false;
    const DWORD start = GetTickCount();
    // Polls for up to 5000 ms, removing only that message from the control window. The unsigned
    // subtraction keeps the elapsed time right across a tick-count wrap.
    while (!seen && GetTickCount() - start < 5000) {
        if (PeekMessageA(&msg, host.ControlWindow(), WM_JOV_WMSTATUS, WM_JOV_WMSTATUS, PM_REMOVE)) {
            // wParam carries the status code that was passed to OnStatus.
            EXPECT_EQ(static_cast<WPARAM>(WMT_OPENED), msg.wParam);
            // The window's handler frees the record and answers 1.
            EXPECT_EQ(1, DispatchMessageA(&msg));
            seen = true;
        } else {
            Sleep(5);
        }
    }
    EXPECT_TRUE(seen);
    status->Release();
    host.Destroy();
    DestroyWindow(parent);
}

// Finds the property frame showing the control's page and cancels it.
// Drives the property frame from a timer inside its modal loop: choose an
// item of the page's list, press Apply when asked, and close the frame with
// OK or Cancel.
constexpr WPARAM kApplyButton = 0x3021;
struct FrameScript {
    // Index of the item to choose in the page's list, control 207.
    int select = 0;
    bool apply = false;
    // Command that closes the frame, IDOK or IDCANCEL.
    WPARAM close = IDCANCEL;
    bool pageShown = false;
    // Set once the commands are posted, so later timer ticks leave the frame alone while it
    // handles them.
    bool closed = false;
};
FrameScript *g_frame = nullptr;

// Child-window callback that finds the control whose text is "3-D Rendering" and reports that
// control's parent, the page, through lp. Returning FALSE stops the walk.
BOOL CALLBACK FindPageText(HWND hwnd, LPARAM lp)
{
    char text[64] = "";
    GetWindowTextA(hwnd, text, sizeof text);
    if (strcmp(text, "3-D Rendering") == 0) {
        *reinterpret_cast<HWND *>(lp) = GetParent(hwnd);
        return FALSE;
    }
    return TRUE;
}

// For each visible top-level window on this thread, it looks for the page. On finding it, it
// chooses the item and tells the page through CBN_SELCHANGE, as a user's pick would. It then posts
// Apply, if asked, and the close command. Posting queues them in that order, so an Apply is
// handled before the frame closes.
BOOL CALLBACK DriveFrameWindow(HWND hwnd, LPARAM)
{
    HWND page = nullptr;
    if (IsWindowVisible(hwnd))
        EnumChildWindows(hwnd, FindPageText, reinterpret_cast<LPARAM>(&page));
    if (!page)
        return TRUE;
    g_frame->pageShown = true;
    HWND list = GetDlgItem(page, 207);
    SendMessageA(list, CB_SETCURSEL, g_frame->select, 0);
    SendMessageA(page, WM_COMMAND, MAKEWPARAM(207, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    if (g_frame->apply)
        PostMessageA(hwnd, WM_COMMAND, kApplyButton, 0);
    PostMessageA(hwnd, WM_COMMAND, g_frame->close, 0);
    g_frame->closed = true;
    return FALSE;
}

// Timer callback. It acts only while a script is set and not yet closed.
void CALLBACK DriveFrame(HWND, UINT, UINT_PTR, DWORD)
{
    if (g_frame && !g_frame->closed)
        EnumThreadWindows(GetCurrentThreadId(), DriveFrameWindow, 0);
}

// The control offers exactly the primary and properties verbs and one property page. The
// properties verb opens the frame, and the frame's OK, Apply and Cancel behave as expected.
TEST(Hosting, PropertiesVerbOpensTheFrameWithTheControlsPage)
{
    Ole ole;
    HWND parent = MakeParent();
    CAxHost host;
    RECT rc = {0, 0, 100, 100};
    ASSERT_EQ(S_OK, host.Create(parent, rc, CLSID_JovMediaPlayerXCtrl));

    IEnumOLEVERB *verbs = nullptr;
    ASSERT_EQ(S_OK, host.OleObject()->EnumVerbs(&verbs));
    OLEVERB found[4] = {};
    ULONG n = 0;
    // Asks for up to 4 verbs. There must be exactly two, primary first and then properties.
    verbs->Next(4, found, &n);
    std::vector<LONG> ids;
    for (ULONG i = 0; i < n; ++i) {
        ids.push_back(found[i].lVerb);
        // Verb names are task-memory strings owned by the caller.
        CoTaskMemFree(found[i].lpszVerbName);
    }
    verbs->Release();
    EXPECT_EQ((std::vector<LONG>{OLEIVERB_PRIMARY, OLEIVERB_PROPERTIES}), ids);

    ISpecifyPropertyPages *spp = nullptr;
    ASSERT_EQ(S_OK,
              host.Control()->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void **>(&spp)));
    CAUUID pages = {};
    ASSERT_EQ(S_OK, spp->GetPages(&pages));
    ASSERT_EQ(1u, pages.cElems);
    EXPECT_TRUE(IsEqualCLSID(CLSID_JovMediaPlayerXPropPage, pages.pElems[0]));
    CoTaskMemFree(pages.pElems);
    spp->Release();

    // The page round-trips through the frame: OK and Apply set the output
    // mode, Cancel leaves it as it was.
    AxPutProperty(host.Dispatch(), 15, AxArgI4(0));
    struct Round {
        int select;
        bool apply;
        WPARAM close;
        long renderer;
    };
    // Choosing 2 and pressing OK sets 2. Choosing 1 and pressing Cancel leaves 2. Choosing 1,
    // pressing Apply and then Cancel sets 1, because Apply took effect before the cancel.
    for (const Round &r :
         {Round{2, false, IDOK, 2}, Round{1, false, IDCANCEL, 2}, Round{1, true, IDCANCEL, 1}}) {
        FrameScript script;
        script.select = r.select;
        script.apply = r.apply;
        script.close = r.close;
        g_frame = &script;
        // DoVerb runs the frame's modal loop, and the 100 ms thread timer drives it from inside
        // that loop.
        UINT_PTR timer = SetTimer(nullptr, 0, 100, DriveFrame);
        HRESULT hr = host.DoVerb(OLEIVERB_PROPERTIES);
        KillTimer(nullptr, timer);
        g_frame = nullptr;
        EXPECT_EQ(S_OK, hr);
        EXPECT_TRUE(script.pageShown);
        VARIANT renderer;
        VariantInit(&renderer);
        EXPECT_EQ(S_OK, AxGetProperty(host.Dispatch(), 15, &renderer));
        EXPECT_EQ(r.renderer, renderer.lVal) << r.close;
    }
    host.Destroy();
    DestroyWindow(parent);
}

// From cscript, the control must be created by ProgID, answer its version calls, keep a rate,
// refuse a source before drawing, throw on a read-only put and report its state.
TEST(Script, JScriptCreatesTheControlByProgIdAndCallsIt)
{
    // Each failed check sets its own bit in fails, and the script exits with 100 + fails. An exit
    // of 100 means every check passed.
    const char *script = "var c = new ActiveXObject('JOVMEDIAPLAYERX.JovMediaPlayerXCtrl.1');\n"
                         "var fails = 0;\n"
                         "if (c.GetVersion() != 0) fails |= 1;\n"
                         "if (c.CheckVersion(0) != 1 || c.CheckVersion(1) != 0) fails |= 2;\n"
                         "c.Rate = 1.5; if (c.Rate != 1.5) fails |= 4;\n"
                         "c.Src = 'movie.avi'; if (c.Src != '') fails |= 8;\n"
                         "try { c.FoundLeftCamera = 1; fails |= 16; } catch (e) { }\n"
                         "if (c.GetState() != 4) fails |= 32;\n"
                         "WScript.Quit(100 + fails);\n";
    // The temporary stream is flushed and closed at the end of the statement, before cscript reads
    // the file.
    std::ofstream("control.js") << script;
    // A script error ends cscript with 0, so success is told by a code of its own.
    EXPECT_EQ(100u, RunProgram("cscript.exe //nologo control.js"));
}

}  // namespace

namespace {

// The working folder with forward slashes, as a script's string literal
// can carry it.
std::string ScriptFolder()
{
    // The working folder, which is where the tests look for the media files the scripts open.
    char dir[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, dir);
    std::string folder(dir);
    // Forward slashes let the path sit in a single-quoted JScript literal without escapes.
    for (char &c : folder)
        if (c == '\\')
            c = '/';
    return folder;
}

// A script host never activates the control in place: it can still open and
// close media and read the synchronous answers.
TEST(Script, JScriptOpensAndClosesStereoMedia)
{
    // Each media file must open to state 2 and close to state 4. A missing file must fail to open
    // and leave the state at 4.
    const std::string folder = ScriptFolder();
    // File i uses the three bits starting at 3 * i, so sbs.avi uses bits 0 to 2 and sbs.wmv bits 9
    // to 11. The missing file uses bit 12.
    std::ofstream("media.js")
        << "var c = new ActiveXObject('JOVMEDIAPLAYERX.JovMediaPlayerXCtrl.1');\n"
           "var names = ['sbs.avi', 'tb.avi', 'sbs.mp4', 'sbs.wmv'];\n"
           "var fails = 0;\n"
           "for (var i = 0; i < names.length; ++i) {\n"
           "  var bit = 1 << (3 * i);\n"
           "  if (c.OpenFile('"
        << folder
        << "/' + names[i]) != 0) fails |= bit;\n"
           "  if (c.GetState() != 2 || c.IsOpen() != 1) fails |= bit << 1;\n"
           "  if (c.Close() != 0 || c.GetState() != 4 || c.IsOpen() != 0) fails |= bit << 2;\n"
           "}\n"
           "if (c.OpenFile('"
        << folder
        << "/missing.avi') == 0 || c.GetState() != 4) fails |= 1 << 12;\n"
           "WScript.Quit(100 + fails);\n";
    EXPECT_EQ(100u, RunProgram("cscript.exe //nologo media.js"));
}

// A script that lets go of a control still playing: the control closes its
// graph on the way out (the closing fires the host's events), and the script
// host goes on to its end.
TEST(Script, ReleasingAPlayingControlEndsItsGraphAndTheScriptGoesOn)
{
    // Opens a file and then lets the control go while it is still open. cscript must still reach
    // its own exit code of 100.
    const std::string folder = ScriptFolder();
    // Setting c to null and calling CollectGarbage makes JScript release the control while its
    // media is open.
    std::ofstream("release.js") << "var c = new ActiveXObject('JOVMEDIAPLAYERX.JovMediaPlayerXCtrl.1');\n"
                                   "var fails = 0;\n"
                                   "if (c.OpenFile('"
                                << folder
                                << "/sbs.avi') != 0 || c.GetState() != 2) fails |= 1;\n"
                                   "c = null;\n"
                                   "CollectGarbage();\n"
                                   "WScript.Quit(100 + fails);\n";
    EXPECT_EQ(100u, RunProgram("cscript.exe //nologo release.js"));
}

}  // namespace

namespace {

// The synchronous transport from a script host, with the answers of the state
// table: a second Play is refused, Pause pauses, and Stop closes a graph that
// has no frame stepper (this run time's never has).
TEST(Script, JScriptDrivesTheTransportStates)
{
    // Drives the transport through its states: playing is 2, paused is 1, closed is 4. A transport
    // call with nothing open fails.
    const std::string folder = ScriptFolder();
    // E_FAIL written as a signed 32-bit decimal, the form JScript shows for it. want(bit, ok) sets
    // that bit in fails when the check fails.
    std::ofstream("transport.js")
        << "var c = new ActiveXObject('JOVMEDIAPLAYERX.JovMediaPlayerXCtrl.1');\n"
           "var E_FAIL = -2147467259;\n"
           "var fails = 0;\n"
           "function want(bit, ok) { if (!ok) fails |= 1 << bit; }\n"
           "want(0, c.Play() == E_FAIL && c.Pause() == E_FAIL && c.Stop() == E_FAIL);\n"
           "want(1, c.OpenFile('"
        << folder
        << "/sbs.avi') == 0);\n"
           "want(2, c.GetState() == 2 && c.IsOpen() == 1);\n"
           "want(3, c.Play() == E_FAIL && c.GetState() == 2);\n"
           "want(4, c.IsPauseEnabled() == 1 && c.IsPlayEnabled() == 0 && c.IsStopEnabled() == 1);\n"
           "want(5, c.Pause() >= 0 && c.GetState() == 1);\n"
           "want(6, c.IsPauseEnabled() == 0 && c.IsPlayEnabled() == 1 && c.IsRewindEnabled() == 1);\n"
           "want(7, c.IsStepForwardEnabled() == 0 && c.IsStepBackEnabled() == 0);\n"
           "want(8, c.Restart() == E_FAIL && c.FastForward() == E_FAIL && c.GetState() == 1);\n"
           "want(9, c.Play() == 0 && c.GetState() == 2);\n"
           "want(10, c.Stop() == 0 && c.GetState() == 4 && c.IsOpen() == 0);\n"
           "want(11, c.Close() == 0 && c.GetState() == 4);\n"
           "want(12, c.IsRewindEnabled() == 0 && c.IsStopEnabled() == 0 && c.IsPreview() == 0);\n"
           "WScript.Quit(100 + fails);\n";
    EXPECT_EQ(100u, RunProgram("cscript.exe //nologo transport.js"));
}

}  // namespace
