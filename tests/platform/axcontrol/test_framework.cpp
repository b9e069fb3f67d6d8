// The control framework driven through its COM interfaces with a small test
// control: table dispatch and coercion, events, persistence, in-place hosting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/axcontrol/AxControl.h"
#include "platform/axcontrol/AxPropertyPage.h"
#include "platform/axhost/AxDispatchCall.h"
#include "platform/axhost/AxEventSink.h"
#include "platform/axhost/AxHost.h"
#include "platform/axhost/AxPropertyBag.h"

namespace {

// Exercises the control framework through COM using CTestControl, whose Info() table declares its
// dispatch members, persisted fields and identifiers. The Framework fixture initialises OLE,
// creates one control per test and releases it in TearDown; tests reach the control's other
// interfaces through Query. Calls go in as DISPPARAMS through Invoke or the Ax call helpers.
// Events come back through a CAxEventSink advised on the control's connection points. Hosting
// tests attach the control to a plain parent window through CAxHost, and the FrameworkModule tests
// run without the fixture to check module unload counting.
constexpr CLSID kTestClsid = {0x1b2c3d4e, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x01}};
constexpr IID kTestDispIid = {0x1b2c3d4e, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x02}};
constexpr IID kTestEventIid = {0x1b2c3d4e, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x03}};
constexpr GUID kTestLibid = {0x1b2c3d4e, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x04}};

// Test control whose methods and properties are reached only through the dispatch table in Info();
// the public fields are read and written directly by the tests to check what dispatch, persistence
// and property pages did.
class CTestControl : public CAxControl {
public:
    CTestControl() : CAxControl(Info()) {}

    long Add(long a, long b) { return a + b; }
    LONGLONG Twice(LONGLONG v) { return 2 * v; }
    std::string Echo(std::string s) { return "<" + s + ">"; }
    // Every output is written unconditionally, so the test can pass a non-null sentinel for object
    // and see it replaced by nullptr.
    long Outputs(long *count, double *ratio, IUnknown **object)
    {
        *count = 42;
        *ratio = 0.5;
        *object = nullptr;
        return 0;
    }
    short Flag(AxBool b) { return b ? 1 : 0; }
    // Fires event DISPID 1 on the event interface; the events test counts these to see freezing
    // and unadvising at work.
    void Notify() { FireEvent(1); }
    double GetValue() { return m_value; }
    void SetValue(double v)
    {
        m_value = v;
        // Marks the control dirty, which is what makes IsDirty report S_OK after a put or a direct
        // SetValue call.
        SetModifiedFlag();
        // Sends the change to IPropertyNotifySink connections, which the events test records as
        // DISPID 10.
        BoundPropertyChanged(10);
    }
    long GetLocked() { return 5; }

    double m_value = 2.5;
    long m_count = 7;
    short m_flag = 1;
    std::string m_name = "abc";
    COLORREF m_paint = RGB(10, 200, 30);

protected:
    // Fills the whole target rectangle with m_paint, so any pixel inside a drawn area should read
    // back as RGB(10, 200, 30).
    void OnDraw(HDC dc, const RECT &rc) override
    {
        HBRUSH brush = CreateSolidBrush(m_paint);
        FillRect(dc, &rc, brush);
        DeleteObject(brush);
    }

private:
    // Built once as function statics, so every CTestControl and CClosingControl shares the same
    // table; the entry counts come from sizeof, so adding an entry needs no other edit.
    static const AxControlInfo &Info()
    {
        using C = CTestControl;
        // DISPIDs 1 to 6, 10, 11 and the stock ready state are listed; 7 is deliberately absent,
        // which is why the "gap" case expects DISP_E_MEMBERNOTFOUND.
        static constexpr AxDispEntry members[] = {
            AxReadOnlyProperty<&CAxControl::GetReadyState>(DISPID_READYSTATE),
            AxMethod<&C::Add>(1),
            AxMethod<&C::Twice>(2),
            AxMethod<&C::Echo>(3),
            AxMethod<&C::Outputs>(4),
            AxMethod<&C::Flag>(5),
            AxMethod<&C::Notify>(6),
            AxProperty<&C::GetValue, &C::SetValue>(10),
            AxReadOnlyProperty<&C::GetLocked>(11),
        };
        // Each entry gives a persisted name, its VARIANT type, the field and a numeric or text
        // default; the defaults match the field initialisers, and the property-bag test relies on
        // them for names missing from the bag.
        static const AxPersistEntry persist[] = {
            {"Value", VT_R8, AX_PERSIST_FIELD(C, m_value), 2.5, nullptr},
            {"Count", VT_I4, AX_PERSIST_FIELD(C, m_count), 7, nullptr},
            {"Flag", VT_I2, AX_PERSIST_FIELD(C, m_flag), 1, nullptr},
            {"Name", VT_BSTR, AX_PERSIST_FIELD(C, m_name), 0, "abc"},
        };
        // The last value is what IPersistPropertyBag saves as _Version, and 0x20191 is what
        // GetMiscStatus reports, as the last two module tests check.
        static const AxControlInfo info = {&kTestClsid,
                                           &kTestDispIid,
                                           &kTestEventIid,
                                           &kTestLibid,
                                           1,
                                           0,
                                           0,
                                           0x20191,
                                           nullptr,
                                           0,
                                           members,
                                           sizeof members / sizeof members[0],
                                           persist,
                                           sizeof persist / sizeof persist[0],
                                           0x00010002};
        return info;
    }
};

// OLE is started in the constructor and stopped in the destructor; as a fixture member it is
// destroyed after TearDown, so the control is released before OleUninitialize runs.
struct Com {
    Com() { OleInitialize(nullptr); }
    ~Com() { OleUninitialize(); }
};

class Framework : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The new control starts with one reference, which TearDown gives back.
        control = new CTestControl();
        disp = static_cast<IDispatch *>(control);
    }
    void TearDown() override { control->Release(); }

    // Uses EXPECT rather than ASSERT because gtest's fatal assertions only work in functions
    // returning void; on failure it returns nullptr and the caller's later use fails instead.
    template <class I> I *Query(const IID &iid)
    {
        I *p = nullptr;
        EXPECT_EQ(S_OK, control->QueryInterface(iid, reinterpret_cast<void **>(&p)));
        return p;
    }

    Com com;
    CTestControl *control = nullptr;
    IDispatch *disp = nullptr;
};

TEST_F(Framework, MethodsCoerceTheirArguments)
{
    struct Case {
        const char *what;
        DISPID id;
        std::vector<VARIANT> args;
        HRESULT hr;
        VARTYPE vt;
        LONGLONG expected;
    };
    long byRef = 30;
    // Worked values: "text to long" turns "5" into 5 and adds the short 6 for 11; "double to long"
    // adds 1.0 and 2.0 for 3; the by-reference case reads 30 through the pointer and adds 12 for
    // 42; 0x100000000 doubles to 0x200000000 as a 64-bit result.
    const Case cases[] = {
        {"longs", 1, {AxArgI4(2), AxArgI4(40)}, S_OK, VT_I4, 42},
        {"by-reference input", 1, {AxArgRef(VT_I4, &byRef), AxArgI4(12)}, S_OK, VT_I4, 42},
        {"text to long", 1, {AxArgStr("5"), AxArgI2(6)}, S_OK, VT_I4, 11},
        {"double to long", 1, {AxArgR8(1.0), AxArgR8(2.0)}, S_OK, VT_I4, 3},
        {"64-bit", 2, {AxArgI8(0x100000000LL)}, S_OK, VT_I8, 0x200000000LL},
        {"32-bit into 64-bit", 2, {AxArgI4(-7)}, S_OK, VT_I8, -14},
        {"bool", 5, {AxArgBool(true)}, S_OK, VT_I2, 1},
        {"too few", 1, {AxArgI4(1)}, DISP_E_BADPARAMCOUNT, VT_EMPTY, 0},
        {"too many", 2, {AxArgI4(1), AxArgI4(2)}, DISP_E_BADPARAMCOUNT, VT_EMPTY, 0},
        {"not a number", 1, {AxArgStr("x"), AxArgI4(1)}, DISP_E_TYPEMISMATCH, VT_EMPTY, 0},
        {"gap", 7, {}, DISP_E_MEMBERNOTFOUND, VT_EMPTY, 0},
    };
    for (const Case &c : cases) {
        // DISPPARAMS carries arguments last-first, so the table's natural order is reversed before
        // the call.
        std::vector<VARIANT> reversed(c.args.rbegin(), c.args.rend());
        DISPPARAMS params = {reversed.empty() ? nullptr : reversed.data(), nullptr,
                             static_cast<UINT>(reversed.size()), 0};
        VARIANT result;
        VariantInit(&result);
        HRESULT hr = disp->Invoke(c.id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
        EXPECT_EQ(c.hr, hr) << c.what;
        EXPECT_EQ(c.vt, result.vt) << c.what;
        // Reads whichever integer member matches the returned type; failing cases leave VT_EMPTY
        // and so compare against 0.
        LONGLONG got = result.vt == VT_I4   ? result.lVal
                       : result.vt == VT_I8 ? result.llVal
                       : result.vt == VT_I2 ? result.iVal
                                            : 0;
        EXPECT_EQ(c.expected, got) << c.what;
        VariantClear(&result);
        // Frees the strings made by AxArgStr; for by-reference entries VariantClear only resets
        // the type and leaves byRef alone.
        for (const VARIANT &v : c.args)
            VariantClear(const_cast<VARIANT *>(&v));
    }
    // Malformed parameter blocks from a careless caller are refused, not read.
    DISPPARAMS noArgs = {nullptr, nullptr, 2, 0};
    // The count says two arguments but the argument array is null.
    EXPECT_EQ(E_INVALIDARG,
              disp->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &noArgs, nullptr, nullptr, nullptr));
    VARIANT one = AxArgI4(1);
    DISPPARAMS noNames = {&one, nullptr, 1, 1};
    // One named argument is claimed but the array of names is null.
    EXPECT_EQ(E_INVALIDARG,
              disp->Invoke(10, IID_NULL, 0, DISPATCH_PROPERTYPUT, &noNames, nullptr, nullptr, nullptr));
}

TEST_F(Framework, TextCrossesAsAutomationStringsAndEightBitInside)
{
    VARIANT arg = AxArgStr("caf\xe9");  // one 8-bit character above 127
    VARIANT result;
    ASSERT_EQ(S_OK, AxCallMethod(disp, 3, {arg}, &result));
    ASSERT_EQ(VT_BSTR, result.vt);
    // "<caf\xe9>" is six characters, and index 4 (after '<', 'c', 'a', 'f') is the one that must
    // arrive as U+00E9.
    EXPECT_EQ(6u, SysStringLen(result.bstrVal));
    EXPECT_EQ(L'\x00e9', result.bstrVal[4]);
    VariantClear(&result);
    VariantClear(&arg);
}

TEST_F(Framework, ByReferenceOutputsAreWritten)
{
    long count = 0;
    double ratio = 0;
    // A non-null sentinel, so the check below proves Outputs really wrote through the reference.
    IUnknown *object = reinterpret_cast<IUnknown *>(1);
    VARIANT result;
    ASSERT_EQ(S_OK,
              AxCallMethod(disp, 4,
                           {AxArgRef(VT_I4, &count), AxArgRef(VT_R8, &ratio), AxArgRef(VT_UNKNOWN, &object)},
                           &result));
    EXPECT_EQ(42, count);
    EXPECT_EQ(0.5, ratio);
    EXPECT_EQ(nullptr, object);

    // Script hosts pass outputs as references to VARIANTs.
    VARIANT a, b, c;
    VariantInit(&a);
    VariantInit(&b);
    VariantInit(&c);
    ASSERT_EQ(S_OK,
              AxCallMethod(disp, 4,
                           {AxArgRef(VT_VARIANT, &a), AxArgRef(VT_VARIANT, &b), AxArgRef(VT_VARIANT, &c)},
                           &result));
    // Outputs into VARIANT references take the method's own output types, VT_I4 and VT_R8.
    EXPECT_EQ(VT_I4, a.vt);
    EXPECT_EQ(42, a.lVal);
    EXPECT_EQ(VT_R8, b.vt);
    EXPECT_EQ(0.5, b.dblVal);

    // A by-value argument where an output is declared is refused.
    EXPECT_EQ(DISP_E_TYPEMISMATCH,
              AxCallMethod(disp, 4, {AxArgI4(1), AxArgRef(VT_R8, &ratio), AxArgRef(VT_UNKNOWN, &object)}));
}

TEST_F(Framework, PropertiesGetSetAndRefuseSetsOfReadOnlyOnes)
{
    VARIANT v;
    ASSERT_EQ(S_OK, AxGetProperty(disp, 10, &v));
    EXPECT_EQ(VT_R8, v.vt);
    EXPECT_EQ(2.5, v.dblVal);
    // The integer 3 is coerced to the property's double type and stored through SetValue, which
    // also sets the dirty flag checked next.
    ASSERT_EQ(S_OK, AxPutProperty(disp, 10, AxArgI4(3)));
    EXPECT_EQ(3.0, control->m_value);
    EXPECT_EQ(S_OK, control->IsDirty());

    // Both the table's read-only property and the stock ready state must fail the same way, with
    // the error code carried in EXCEPINFO.
    for (DISPID readOnly : {DISPID(11), DISPID(DISPID_READYSTATE)}) {
        EXCEPINFO excep = {};
        EXPECT_EQ(DISP_E_EXCEPTION, AxPutProperty(disp, readOnly, AxArgI4(1), &excep)) << readOnly;
        EXPECT_EQ(CTL_E_SETNOTSUPPORTED, excep.scode) << readOnly;
        // The caller owns the EXCEPINFO strings and must free them.
        SysFreeString(excep.bstrDescription);
        SysFreeString(excep.bstrSource);
        SysFreeString(excep.bstrHelpFile);
    }
    // A property put on a method is no member.
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND, AxPutProperty(disp, 1, AxArgI4(1)));
    // Without the property-put named argument the put is malformed.
    VARIANT arg = AxArgI4(1);
    DISPPARAMS unnamed = {&arg, nullptr, 1, 0};
    // The value is present but not named DISPID_PROPERTYPUT, so the put is rejected as a
    // parameter-count error rather than treated as an argument.
    EXPECT_EQ(DISP_E_BADPARAMCOUNT,
              disp->Invoke(10, IID_NULL, 0, DISPATCH_PROPERTYPUT, &unnamed, nullptr, nullptr, nullptr));
}

TEST_F(Framework, EventsReachAdvisedSinksUntilFrozenOrUnadvised)
{
    std::vector<DISPID> events;
    std::vector<DISPID> changes;
    // One sink serves both connection points: events go to the first callback and property-change
    // notices to the second.
    CAxEventSink *sink = new CAxEventSink(
        kTestEventIid, [&](DISPID id, const std::vector<VARIANT> &) { events.push_back(id); },
        [&](DISPID id) { changes.push_back(id); });
    IConnectionPointContainer *cpc = Query<IConnectionPointContainer>(IID_IConnectionPointContainer);
    IConnectionPoint *cp = nullptr, *notify = nullptr;
    ASSERT_EQ(S_OK, cpc->FindConnectionPoint(kTestEventIid, &cp));
    ASSERT_EQ(S_OK, cpc->FindConnectionPoint(IID_IPropertyNotifySink, &notify));
    IConnectionPoint *none = nullptr;
    // Only the event interface and IPropertyNotifySink are offered; asking for plain IDispatch
    // finds nothing.
    EXPECT_EQ(CONNECT_E_NOCONNECTION, cpc->FindConnectionPoint(IID_IDispatch, &none));
    DWORD cookie = 0, notifyCookie = 0;
    ASSERT_EQ(S_OK, cp->Advise(static_cast<IDispatch *>(sink), &cookie));
    ASSERT_EQ(S_OK, notify->Advise(static_cast<IDispatch *>(sink), &notifyCookie));

    // Trace: this fires 1, the put sends change 10, the frozen call fires nothing, the unfrozen
    // call fires 1, and the call after Unadvise reaches no sink, giving events {1, 1} and changes
    // {10}; the frozen event is dropped, not replayed on unfreeze.
    AxCallMethod(disp, 6, {});
    AxPutProperty(disp, 10, AxArgR8(9.0));
    IOleControl *oc = Query<IOleControl>(IID_IOleControl);
    oc->FreezeEvents(TRUE);
    AxCallMethod(disp, 6, {});
    oc->FreezeEvents(FALSE);
    AxCallMethod(disp, 6, {});
    ASSERT_EQ(S_OK, cp->Unadvise(cookie));
    // A cookie is good for one Unadvise only.
    EXPECT_EQ(CONNECT_E_NOCONNECTION, cp->Unadvise(cookie));
    AxCallMethod(disp, 6, {});

    EXPECT_EQ((std::vector<DISPID>{1, 1}), events);
    EXPECT_EQ((std::vector<DISPID>{10}), changes);

    IEnumConnectionPoints *e = nullptr;
    ASSERT_EQ(S_OK, cpc->EnumConnectionPoints(&e));
    IConnectionPoint *points[3] = {};
    ULONG fetched = 0;
    // Asking for three of the two connection points returns both and S_FALSE.
    EXPECT_EQ(S_FALSE, e->Next(3, points, &fetched));
    EXPECT_EQ(2u, fetched);
    for (ULONG i = 0; i < fetched; ++i)
        points[i]->Release();
    // Skip stops at the end, however far it is asked to go; a clone goes on
    // from the same place.
    const struct {
        ULONG skip;
        HRESULT hr;
        ULONG left;
    } skips[] = {{1, S_OK, 1}, {2, S_OK, 0}, {3, S_FALSE, 0}, {0xFFFFFFFFu, S_FALSE, 0}};
    for (const auto &c : skips) {
        // Each skip is measured from the start, and the clone is taken after the skip to show it
        // copies the current position.
        e->Reset();
        EXPECT_EQ(c.hr, e->Skip(c.skip)) << c.skip;
        IEnumConnectionPoints *copy = nullptr;
        ASSERT_EQ(S_OK, e->Clone(&copy));
        fetched = 0;
        copy->Next(3, points, &fetched);
        EXPECT_EQ(c.left, fetched) << c.skip;
        for (ULONG i = 0; i < fetched; ++i)
            points[i]->Release();
        copy->Release();
    }
    e->Release();
    notify->Unadvise(notifyCookie);
    notify->Release();
    oc->Release();
    cp->Release();
    cpc->Release();
    sink->Release();
}

TEST_F(Framework, ReadyStateCompletesWhenPropertiesAreInitialised)
{
    std::vector<long> states;
    // Only ready-state changes carrying exactly one argument are recorded, with the new state as
    // that argument.
    CAxEventSink *sink = new CAxEventSink(kTestEventIid, [&](DISPID id, const std::vector<VARIANT> &args) {
        if (id == DISPID_READYSTATECHANGE && args.size() == 1)
            states.push_back(args[0].lVal);
    });
    IConnectionPointContainer *cpc = Query<IConnectionPointContainer>(IID_IConnectionPointContainer);
    IConnectionPoint *cp = nullptr;
    ASSERT_EQ(S_OK, cpc->FindConnectionPoint(kTestEventIid, &cp));
    DWORD cookie = 0;
    cp->Advise(static_cast<IDispatch *>(sink), &cookie);
    VARIANT v;
    // A fresh control reports READYSTATE_LOADING until it is initialised.
    AxGetProperty(disp, DISPID_READYSTATE, &v);
    EXPECT_EQ(READYSTATE_LOADING, v.lVal);
    IPersistStreamInit *psi = Query<IPersistStreamInit>(IID_IPersistStreamInit);
    // InitNew moves straight to READYSTATE_COMPLETE and fires exactly one change event with that
    // state.
    ASSERT_EQ(S_OK, psi->InitNew());
    AxGetProperty(disp, DISPID_READYSTATE, &v);
    EXPECT_EQ(READYSTATE_COMPLETE, v.lVal);
    EXPECT_EQ((std::vector<long>{READYSTATE_COMPLETE}), states);
    psi->Release();
    cp->Unadvise(cookie);
    cp->Release();
    cpc->Release();
    sink->Release();
}

// Writes the four persisted fields directly, without marking the control dirty.
void SetAll(CTestControl *c, double value, long count, short flag, const char *name)
{
    c->m_value = value;
    c->m_count = count;
    c->m_flag = flag;
    c->m_name = name;
}

// Checks all four persisted fields at once; what labels which medium or case failed.
void ExpectAll(CTestControl *c, double value, long count, short flag, const char *name, const char *what)
{
    EXPECT_EQ(value, c->m_value) << what;
    EXPECT_EQ(count, c->m_count) << what;
    EXPECT_EQ(flag, c->m_flag) << what;
    EXPECT_EQ(std::string(name), c->m_name) << what;
}

TEST_F(Framework, PersistenceRoundTripsThroughStreamStorageMemoryAndBag)
{
    // The name holds an 8-bit character above 127, so each medium must carry it unchanged.
    SetAll(control, -1.25, 123456, -3, "movie \xe9.avi");
    control->SetModifiedFlag();

    // Stream
    IStream *stream = nullptr;
    ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
    IPersistStreamInit *psi = Query<IPersistStreamInit>(IID_IPersistStreamInit);
    // Saving with clear-dirty TRUE resets the flag set just above.
    ASSERT_EQ(S_OK, psi->Save(stream, TRUE));
    EXPECT_EQ(S_FALSE, psi->IsDirty());
    psi->Release();
    CTestControl *copy = new CTestControl();
    LARGE_INTEGER zero = {};
    // The save left the stream position at its end, so it is rewound before loading into a second
    // control.
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    ASSERT_EQ(S_OK, static_cast<IPersistStreamInit *>(copy)->Load(stream));
    ExpectAll(copy, -1.25, 123456, -3, "movie \xe9.avi", "stream");
    stream->Release();
    copy->Release();

    // Storage
    IStorage *storage = nullptr;
    // A temporary compound file that is deleted when released.
    ASSERT_EQ(S_OK, StgCreateDocfile(
                        nullptr, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_DELETEONRELEASE,
                        0, &storage));
    IPersistStorage *ps = Query<IPersistStorage>(IID_IPersistStorage);
    ASSERT_EQ(S_OK, ps->Save(storage, FALSE));
    ps->Release();
    copy = new CTestControl();
    ASSERT_EQ(S_OK, static_cast<IPersistStorage *>(copy)->Load(storage));
    ExpectAll(copy, -1.25, 123456, -3, "movie \xe9.avi", "storage");
    copy->Release();
    storage->Release();

    // Memory
    IPersistMemory *pm = Query<IPersistMemory>(IID_IPersistMemory);
    ULONG size = 0;
    ASSERT_EQ(S_OK, pm->GetSizeMax(&size));
    std::vector<BYTE> memory(size);
    // GetSizeMax is an exact fit here: one byte less is refused with STG_E_MEDIUMFULL.
    EXPECT_EQ(STG_E_MEDIUMFULL, pm->Save(memory.data(), FALSE, size - 1));
    ASSERT_EQ(S_OK, pm->Save(memory.data(), FALSE, size));
    pm->Release();
    copy = new CTestControl();
    ASSERT_EQ(S_OK, static_cast<IPersistMemory *>(copy)->Load(memory.data(), size));
    ExpectAll(copy, -1.25, 123456, -3, "movie \xe9.avi", "memory");
    copy->Release();

    // Property bag
    CAxPropertyBag *bag = new CAxPropertyBag();
    IPersistPropertyBag *ppb = Query<IPersistPropertyBag>(IID_IPersistPropertyBag);
    ASSERT_EQ(S_OK, ppb->Save(bag, TRUE, TRUE));
    ppb->Release();
    // Besides the persisted names, the bag save adds _Version taken from the control's info table.
    VARIANT version = bag->Get(L"_Version");
    EXPECT_EQ(0x00010002, version.lVal);
    EXPECT_TRUE(bag->Has(L"Name"));
    copy = new CTestControl();
    ASSERT_EQ(S_OK, static_cast<IPersistPropertyBag *>(copy)->Load(bag, nullptr));
    ExpectAll(copy, -1.25, 123456, -3, "movie \xe9.avi", "bag");
    copy->Release();
    bag->Release();
}

TEST_F(Framework, ShortOrCorruptStreamChangesNothing)
{
    SetAll(control, 8.0, 9, 0, "kept");
    IStream *stream = nullptr;
    ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
    CTestControl *source = new CTestControl();
    SetAll(source, 1.0, 2, 3, "four");
    static_cast<IPersistStreamInit *>(source)->Save(stream, FALSE);
    source->Release();
    STATSTG st = {};
    stream->Stat(&st, STATFLAG_NONAME);
    // The full saved length, used to cut off just the last byte below.
    const ULONG full = static_cast<ULONG>(st.cbSize.QuadPart);
    IPersistStreamInit *psi = Query<IPersistStreamInit>(IID_IPersistStreamInit);
    // Cut inside the header, inside each value and inside the string.
    for (ULONG cut : {0ul, 3ul, 12ul, 20ul, 27ul, 30ul, full - 1}) {
        ULARGE_INTEGER len;
        len.QuadPart = cut;
        stream->SetSize(len);
        LARGE_INTEGER zero = {};
        stream->Seek(zero, STREAM_SEEK_SET, nullptr);
        EXPECT_TRUE(FAILED(psi->Load(stream))) << cut;
        ExpectAll(control, 8.0, 9, 0, "kept", "truncated");
    }
    // A string length that no real value has.
    stream->SetSize(ULARGE_INTEGER{});
    LARGE_INTEGER zero = {};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    // A block shaped like the header and the three fixed-size values, so the load reaches the
    // string length next.
    BYTE header[12 + 8 + 4 + 2] = {};
    ULONG hugeLength = 0x7fffffff;
    stream->Write(header, sizeof header, nullptr);
    stream->Write(&hugeLength, sizeof hugeLength, nullptr);
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    // A length of 0x7fffffff is refused with E_FAIL, and none of the values read before it are
    // applied.
    EXPECT_EQ(E_FAIL, psi->Load(stream));
    ExpectAll(control, 8.0, 9, 0, "kept", "huge string");
    psi->Release();
    stream->Release();
}

TEST_F(Framework, PropertyBagFillsDefaultsAndRefusesWrongKinds)
{
    SetAll(control, 8.0, 9, 0, "kept");
    CAxPropertyBag *bag = new CAxPropertyBag();
    // Only Count is in the bag, as text; it converts to 31 while the other fields take their table
    // defaults.
    VARIANT count = AxArgStr("31");  // text that converts
    bag->Write(L"Count", &count);
    VariantClear(&count);
    IPersistPropertyBag *ppb = Query<IPersistPropertyBag>(IID_IPersistPropertyBag);
    ASSERT_EQ(S_OK, ppb->Load(bag, nullptr));
    ExpectAll(control, 2.5, 31, 1, "abc", "defaults");

    SetAll(control, 8.0, 9, 0, "kept");
    VARIANT bad = AxArgStr("not a number");
    bag->Write(L"Value", &bad);
    VariantClear(&bad);
    // A value that cannot be converted fails the whole load, so Count's valid text is not applied
    // either.
    EXPECT_TRUE(FAILED(ppb->Load(bag, nullptr)));
    ExpectAll(control, 8.0, 9, 0, "kept", "refused");
    ppb->Release();
    bag->Release();
}

TEST_F(Framework, InPlaceActivationDrawsAndFiresStockMouseEvents)
{
    HWND parent = CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(nullptr, parent);
    struct Event {
        DISPID id;
        std::vector<long> args;
    };
    std::vector<Event> events;
    // Stock mouse events carry short arguments (VT_I2) and others long ones; both are widened to
    // long for comparison.
    CAxEventSink *sink = new CAxEventSink(kTestEventIid, [&](DISPID id, const std::vector<VARIANT> &args) {
        Event e{id, {}};
        for (const VARIANT &a : args)
            e.args.push_back(a.vt == VT_I2 ? a.iVal : a.lVal);
        events.push_back(e);
    });
    {
        CAxHost host;
        RECT rc = {10, 20, 170, 140};
        // The control window should take the size of this rectangle: 160 by 120.
        ASSERT_EQ(S_OK, host.Attach(parent, rc, static_cast<IDispatch *>(control)));
        DWORD cookie = 0;
        ASSERT_EQ(S_OK, host.Advise(kTestEventIid, static_cast<IDispatch *>(sink), &cookie));
        ASSERT_EQ(S_OK, host.DoVerb(OLEIVERB_UIACTIVATE));
        EXPECT_TRUE(host.InPlaceActive());
        EXPECT_TRUE(host.UIActive());
        EXPECT_NE(nullptr, host.ActiveObject());
        HWND child = host.ControlWindow();
        ASSERT_NE(nullptr, child);
        EXPECT_EQ(parent, GetParent(child));
        RECT wr;
        GetWindowRect(child, &wr);
        EXPECT_EQ(160, wr.right - wr.left);
        EXPECT_EQ(120, wr.bottom - wr.top);

        events.clear();
        // Five messages give six events because the left button going up fires MouseUp and then
        // Click.
        SendMessageA(child, WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, MAKELPARAM(5, 6));
        SendMessageA(child, WM_LBUTTONUP, 0, MAKELPARAM(5, 6));
        SendMessageA(child, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(7, 8));
        SendMessageA(child, WM_MOUSEMOVE, MK_RBUTTON | MK_CONTROL, MAKELPARAM(9, 10));
        SendMessageA(child, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 6));
        ASSERT_EQ(6u, events.size());
        EXPECT_EQ(DISPID_MOUSEDOWN, events[0].id);
        // Arguments are button, shift state, x and y: left button is 1, Shift is 1.
        EXPECT_EQ((std::vector<long>{1, 1, 5, 6}), events[0].args);
        EXPECT_EQ(DISPID_MOUSEUP, events[1].id);
        EXPECT_EQ(DISPID_CLICK, events[2].id);
        EXPECT_EQ(DISPID_MOUSEDOWN, events[3].id);
        // Right button is 2 with no shift keys.
        EXPECT_EQ((std::vector<long>{2, 0, 7, 8}), events[3].args);
        EXPECT_EQ(DISPID_MOUSEMOVE, events[4].id);
        // A move with the right button and Ctrl held reports button 2 and shift state 2.
        EXPECT_EQ((std::vector<long>{2, 2, 9, 10}), events[4].args);
        EXPECT_EQ(DISPID_DBLCLICK, events[5].id);

        // The container moves the control.
        RECT moved = {0, 0, 50, 40};
        ASSERT_EQ(S_OK, host.Move(moved));
        GetWindowRect(child, &wr);
        EXPECT_EQ(50, wr.right - wr.left);

        // Drawing for the container into its own device context.
        IViewObject2 *view = Query<IViewObject2>(IID_IViewObject2);
        HDC screen = GetDC(nullptr);
        HDC mem = CreateCompatibleDC(screen);
        HBITMAP bmp = CreateCompatibleBitmap(screen, 20, 20);
        ReleaseDC(nullptr, screen);
        HGDIOBJ old = SelectObject(mem, bmp);
        RECTL bounds = {0, 0, 20, 20};
        // Draws through IViewObject2 into a 20 by 20 memory bitmap, so the centre pixel must show
        // OnDraw's fill colour.
        ASSERT_EQ(S_OK, view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, mem, &bounds, nullptr,
                                   nullptr, 0));
        EXPECT_EQ(RGB(10, 200, 30), GetPixel(mem, 10, 10));
        // Only the content aspect is drawn; the icon aspect is refused.
        EXPECT_EQ(DV_E_DVASPECT, view->Draw(DVASPECT_ICON, -1, nullptr, nullptr, nullptr, mem, &bounds,
                                            nullptr, nullptr, 0));
        SelectObject(mem, old);
        DeleteObject(bmp);
        DeleteDC(mem);
        view->Release();

        host.Unadvise(kTestEventIid, cookie);
        host.Destroy();
        // Destroying the host also destroys the control's child window.
        EXPECT_FALSE(IsWindow(child));
    }
    sink->Release();
    DestroyWindow(parent);
}

// Counts the OLE object's close notices.
class CCloseSink : public IAdviseSink {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void **ppv) override
    {
        if (iid == IID_IUnknown || iid == IID_IAdviseSink) {
            *ppv = static_cast<IAdviseSink *>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The object lives on the stack and starts at one reference; Release never deletes it, so the
    // final count shows whether every reference taken was given back.
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP_(void) OnDataChange(FORMATETC *, STGMEDIUM *) override {}
    STDMETHODIMP_(void) OnViewChange(DWORD, LONG) override {}
    STDMETHODIMP_(void) OnRename(IMoniker *) override {}
    // Counts save notices, which a close without saving must not send.
    STDMETHODIMP_(void) OnSave() override { ++saves; }
    STDMETHODIMP_(void) OnClose() override { ++closes; }
    ULONG refs = 1;
    int closes = 0;
    int saves = 0;
};

// The window's close message closes the control as the container's own
// Close would, without saving: the host learns that the control left
// in-place activation instead of finding its window destroyed behind its back.
TEST_F(Framework, CloseMessageClosesTheControlWithoutSaving)
{
    HWND parent = CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(nullptr, parent);
    CCloseSink sink;
    {
        CAxHost host;
        RECT rc = {0, 0, 160, 120};
        ASSERT_EQ(S_OK, host.Attach(parent, rc, static_cast<IDispatch *>(control)));
        DWORD cookie = 0;
        ASSERT_EQ(S_OK, host.OleObject()->Advise(&sink, &cookie));
        ASSERT_EQ(S_OK, host.DoVerb(OLEIVERB_UIACTIVATE));
        HWND child = host.ControlWindow();
        ASSERT_NE(nullptr, child);
        control->SetValue(4.0);  // dirty
        IPersistStreamInit *persist = Query<IPersistStreamInit>(IID_IPersistStreamInit);
        ASSERT_EQ(S_OK, persist->IsDirty());

        // WM_CLOSE is handled, returning 0; the window goes away, in-place and UI activation end,
        // one close notice is sent and no save, and the control stays dirty.
        EXPECT_EQ(0, SendMessageA(child, WM_CLOSE, 0, 0));
        EXPECT_FALSE(IsWindow(child));
        EXPECT_FALSE(host.InPlaceActive());
        EXPECT_FALSE(host.UIActive());
        EXPECT_EQ(1, sink.closes);
        EXPECT_EQ(0, sink.saves);
        EXPECT_EQ(S_OK, persist->IsDirty());
        persist->Release();

        // The container can bring the control back.
        ASSERT_EQ(S_OK, host.DoVerb(OLEIVERB_INPLACEACTIVATE));
        EXPECT_TRUE(host.InPlaceActive());
        EXPECT_TRUE(IsWindow(host.ControlWindow()));
        host.OleObject()->Unadvise(cookie);
        host.Destroy();
    }
    // Back at the starting count of one: the OLE object released every reference it took on the
    // advise sink.
    EXPECT_EQ(1u, sink.refs);
    DestroyWindow(parent);
}

// A page over the test control's Value property (dialog 100, edit 1001).
class CTestPage : public CAxPropertyPage {
public:
    CTestPage() : CAxPropertyPage(100, 1) {}

protected:
    // Reads property 10 through the page's object and converts it in place to text before filling
    // edit 1001.
    void OnLoadPage(HWND page) override
    {
        VARIANT v;
        if (SUCCEEDED(GetObjectProperty(10, &v)) && SUCCEEDED(VariantChangeType(&v, &v, 0, VT_BSTR)))
            SetDlgItemTextW(page, 1001, v.bstrVal);
        VariantClear(&v);
    }
    void OnApplyPage(HWND page) override
    {
        char text[32] = "";
        GetDlgItemTextA(page, 1001, text, sizeof text);
        // The edit text is parsed with atof and written back as a double; text that does not parse
        // gives 0.0.
        SetObjectProperty(10, AxArgR8(atof(text)));
    }
    BOOL OnCommand(HWND, WPARAM wp, LPARAM) override
    {
        // Only a text change in edit 1001 is handled; every other command is left to the default
        // handling.
        if (LOWORD(wp) != 1001 || HIWORD(wp) != EN_CHANGE)
            return FALSE;
        // Any change in the edit marks the page dirty; Apply clears it again, as the test checks
        // afterwards.
        SetDirty();
        return TRUE;
    }
};

TEST_F(Framework, PropertyPageEditsTheObjectsItWasGiven)
{
    HWND parent = CreateWindowExA(0, "STATIC", "frame", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    CTestPage *page = new CTestPage();
    IUnknown *object = static_cast<IDispatch *>(control);
    // The page works on the objects it was handed here, so the test passes the control itself.
    ASSERT_EQ(S_OK, page->SetObjects(1, &object));
    PROPPAGEINFO info = {};
    info.cb = sizeof info;
    ASSERT_EQ(S_OK, page->GetPageInfo(&info));
    EXPECT_STREQ(L"Test Page", info.pszTitle);
    EXPECT_GT(info.size.cx, 0);
    EXPECT_GT(info.size.cy, 0);
    CoTaskMemFree(info.pszTitle);

    RECT rc = {0, 0, 200, 60};
    ASSERT_EQ(S_OK, page->Activate(parent, &rc, FALSE));
    // The activated page dialog becomes the parent window's child.
    HWND dialog = GetWindow(parent, GW_CHILD);
    ASSERT_NE(nullptr, dialog);
    char text[32] = "";
    GetDlgItemTextA(dialog, 1001, text, sizeof text);
    EXPECT_STREQ("2.5", text);
    EXPECT_EQ(S_FALSE, page->IsPageDirty());  // filling the page is no edit
    SetDlgItemTextA(dialog, 1001, "4.5");
    EXPECT_EQ(S_OK, page->IsPageDirty());
    // Apply writes the edited 4.5 back to the control's Value property.
    ASSERT_EQ(S_OK, page->Apply());
    EXPECT_EQ(4.5, control->m_value);
    EXPECT_EQ(S_FALSE, page->IsPageDirty());
    EXPECT_EQ(S_OK, page->Deactivate());
    EXPECT_FALSE(IsWindow(dialog));
    // Releases the page's hold on the control before the page itself goes.
    page->SetObjects(0, nullptr);
    page->Release();
    DestroyWindow(parent);
}

TEST_F(Framework, AmbientPropertiesComeFromTheHostSite)
{
    HWND parent = CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    // With no client site the control assumes run mode.
    EXPECT_TRUE(control->AmbientUserMode());  // no site yet: run mode
    CAxHost host;
    RECT rc = {0, 0, 50, 50};
    // Ambient values are set on the host before Attach so the control can read them from its site.
    host.SetUserMode(false);
    host.SetBackColor(RGB(1, 2, 3));
    ASSERT_EQ(S_OK, host.Attach(parent, rc, static_cast<IDispatch *>(control)));
    EXPECT_FALSE(control->AmbientUserMode());
    VARIANT back;
    ASSERT_EQ(S_OK, control->GetAmbientProperty(DISPID_AMBIENT_BACKCOLOR, &back));
    // The back colour ambient arrives as a LONG equal to the COLORREF value.
    EXPECT_EQ(static_cast<LONG>(RGB(1, 2, 3)), back.lVal);
    host.Destroy();
    DestroyWindow(parent);
}

// A control whose destructor fires an event, as a control closing its media
// on the way out does: the event holds a reference for its duration.
class CClosingControl : public CTestControl {
public:
    // Keeps a pointer to the test's counter so the destructor can report that it ran.
    explicit CClosingControl(int *destroyed) : m_destroyed(destroyed) {}
    ~CClosingControl() override
    {
        ++*m_destroyed;
        Notify();
    }

private:
    int *m_destroyed;
};

// The single Release must destroy the object exactly once, and the module must be free to unload
// afterwards.
TEST(FrameworkModule, AnEventFiredByTheDestructorDoesNotDeleteTheObjectAgain)
{
    Com com;
    int destroyed = 0;
    CClosingControl *c = new CClosingControl(&destroyed);
    EXPECT_EQ(0u, c->Release());
    EXPECT_EQ(1, destroyed);
    EXPECT_EQ(S_OK, ax::CanUnloadNow());
}

TEST(FrameworkModule, ObjectsHoldTheModuleUntilReleased)
{
    Com com;
    // No framework objects exist yet, so the module can unload.
    EXPECT_EQ(S_OK, ax::CanUnloadNow());
    CTestControl *c = new CTestControl();
    EXPECT_EQ(S_FALSE, ax::CanUnloadNow());
    IOleObject *ole = nullptr;
    ASSERT_EQ(S_OK, c->QueryInterface(IID_IOleObject, reinterpret_cast<void **>(&ole)));
    // The IOleObject reference alone keeps the object, and so the module, alive after the creating
    // reference is released.
    c->Release();
    EXPECT_EQ(S_FALSE, ax::CanUnloadNow());
    DWORD misc = 0;
    ole->GetMiscStatus(DVASPECT_CONTENT, &misc);
    // The misc status is the value given in the control's info table.
    EXPECT_EQ(0x20191u, misc);
    ole->Release();
    EXPECT_EQ(S_OK, ax::CanUnloadNow());
}

}  // namespace
