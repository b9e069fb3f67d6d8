// The control's viewing preferences in the machine-wide registry key, the
// checks on view values that scripts and the registry hand in, and the small
// outside-facing helpers of graph building (device monikers, video-call URLs,
// the external stereo controller).
#include <gtest/gtest.h>

#include <dshow.h>

#include <cmath>
#include <limits>
#include <cstring>
#include <string>
#include <vector>

#include "JovMediaPlayerX/AsfHeaderReader.h"
#include "JovMediaPlayerX/AviInfoReader.h"
#include "JovMediaPlayerX/JovMediaPlayerXCtrl.h"
#include "filters/stereorenderer/IJovStereoRenderer.h"
#include "platform/axhost/AxDispatchCall.h"
#include "platform/axhost/AxHost.h"

namespace {

constexpr char kKey[] = "Software\\Quendara\\Viewer";

enum : DISPID {
    kRate = 7,
    kSize = 12,
    kRenderer = 15,
    kVerticalCorrection = 32,
    kCrossCorrection = 33,
    kSplitter = 34,
    kLoopPlay = 36,
    kUseEntireDesktop = 59,
    kDrawLibrary = 70,
    kDrawLibraryQuality = 71,
    kThetaCorrection = 84,
    kBarrelCorrection = 87,
    kAllow3D = 99,
    kGammaRed = 100,
    kGammaGreen = 101,
    kGammaBlue = 102,
    kBrightness = 103,
    kColorTransformType = 104,
    kReloadViewingPreferences = 105,
};

struct Ole {
    Ole() { OleInitialize(nullptr); }
    ~Ole() { OleUninitialize(); }
};

void DeletePreferences() { RegDeleteTreeA(HKEY_LOCAL_MACHINE, kKey); }

bool ReadDword(const char *name, DWORD *value)
{
    DWORD size = sizeof *value, type = 0;
    return RegGetValueA(HKEY_LOCAL_MACHINE, kKey, name, RRF_RT_ANY, &type, value, &size) == ERROR_SUCCESS &&
           type == REG_DWORD;
}

void WriteValue(const char *name, DWORD type, const void *data, DWORD size)
{
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr));
    RegSetValueExA(key, name, 0, type, static_cast<const BYTE *>(data), size);
    RegCloseKey(key);
}

void WriteDword(const char *name, DWORD v) { WriteValue(name, REG_DWORD, &v, sizeof v); }

// A control from the control's library in place in a hidden window: it makes
// its renderer and loads the preferences, but never draws.
class Hosted {
public:
    Hosted()
    {
        m_parent = CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr, nullptr,
                                   GetModuleHandleA(nullptr), nullptr);
        control = new CJovMediaPlayerXCtrl();
        RECT rc = {0, 0, 320, 240};
        m_ok = SUCCEEDED(m_host.Attach(m_parent, rc, static_cast<IDispatch *>(control)));
        control->Release();
        m_ok = m_ok && SUCCEEDED(m_host.DoVerb(OLEIVERB_INPLACEACTIVATE)) && control->StereoRenderer();
    }
    ~Hosted()
    {
        m_host.Destroy();
        DestroyWindow(m_parent);
    }
    bool Ok() const { return m_ok; }
    IDispatch *Disp() const { return m_host.Dispatch(); }
    void Put(DISPID id, VARIANT v) { AxPutProperty(Disp(), id, v); }
    VARIANT Get(DISPID id)
    {
        VARIANT v;
        VariantInit(&v);
        AxGetProperty(Disp(), id, &v);
        return v;
    }
    double R8(DISPID id) { return Get(id).dblVal; }
    long I4(DISPID id) { return Get(id).lVal; }
    short I2(DISPID id) { return Get(id).iVal; }
    void Call(DISPID id)
    {
        VARIANT r;
        VariantInit(&r);
        AxCallMethod(Disp(), id, {}, &r);
        VariantClear(&r);
    }

    CJovMediaPlayerXCtrl *control = nullptr;

private:
    HWND m_parent = nullptr;
    CAxHost m_host;
    bool m_ok = false;
};

class Preferences : public ::testing::Test {
protected:
    void SetUp() override { DeletePreferences(); }
    void TearDown() override { DeletePreferences(); }
    Ole ole;
};

TEST_F(Preferences, FirstStartWritesTheDefaults)
{
    Hosted h;
    ASSERT_TRUE(h.Ok());
    struct Value {
        const char *name;
        DWORD value;
    };
    const Value values[] = {{"Renderer", 11},         {"UseEntireDesktop", 0},   {"LoopPlay", 0},
                            {"DrawLibrary", 5},       {"DrawLibraryQuality", 0}, {"GammaRed", 1000},
                            {"GammaGreen", 1000},     {"GammaBlue", 1000},       {"Intensity", 1000},
                            {"ColorTransformType", 3}};
    for (const Value &v : values) {
        DWORD got = 0xDEAD;
        EXPECT_TRUE(ReadDword(v.name, &got)) << v.name;
        EXPECT_EQ(v.value, got) << v.name;
    }
    double size = -1.0;
    DWORD bytes = sizeof size, type = 0;
    ASSERT_EQ(ERROR_SUCCESS,
              RegGetValueA(HKEY_LOCAL_MACHINE, kKey, "Size", RRF_RT_ANY, &type, &size, &bytes));
    EXPECT_EQ(static_cast<DWORD>(REG_BINARY), type);
    EXPECT_EQ(sizeof(double), bytes);
    EXPECT_EQ(11, h.I4(kRenderer));
    EXPECT_EQ(5, h.I4(kDrawLibrary));
    EXPECT_EQ(1, h.I2(kAllow3D));
    EXPECT_EQ(1.0, h.R8(kBrightness));
    EXPECT_EQ(3, h.I4(kColorTransformType));
}

// The stereo renderer filter makes the preferences key, empty or with its
// eye order alone, whenever it runs: a control that then first starts finds
// a key without a zoom, and fits the picture as on a first start (the
// zoom a user sees in full screen), not 100 %. A zoom that is stored, even
// one that cannot be read, is the stored one's as before.
TEST_F(Preferences, AKeyWithoutAZoomFitsThePicture)
{
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                                             nullptr));
    const DWORD leftFirst = 1, renderer = 11;
    RegSetValueExA(key, "LeftFirst", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&leftFirst), sizeof leftFirst);
    RegSetValueExA(key, "Renderer", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&renderer), sizeof renderer);
    RegCloseKey(key);
    Hosted h;
    ASSERT_TRUE(h.Ok());
    EXPECT_EQ(0.0, h.control->StoredSize());
    EXPECT_EQ(0.0, h.R8(kSize));
}

TEST_F(Preferences, ColourValuesAreKeptInThousandthsAndReachASecondInstance)
{
    Hosted first, second;
    ASSERT_TRUE(first.Ok());
    ASSERT_TRUE(second.Ok());
    first.Put(kGammaRed, AxArgR8(0.9996));
    first.Put(kBrightness, AxArgR8(1.25));
    first.Put(kRenderer, AxArgI4(13));  // a change saves
    DWORD v = 0;
    ASSERT_TRUE(ReadDword("GammaRed", &v));
    EXPECT_EQ(999u, v);
    ASSERT_TRUE(ReadDword("Intensity", &v));
    EXPECT_EQ(1250u, v);
    ASSERT_TRUE(ReadDword("Renderer", &v));
    EXPECT_EQ(13u, v);

    // The save's broadcast already made the second instance reload.
    EXPECT_EQ(13, second.I4(kRenderer));
    second.Call(kReloadViewingPreferences);
    EXPECT_EQ(13, second.I4(kRenderer));
    EXPECT_EQ(0.999, second.R8(kGammaRed));
    EXPECT_EQ(1.25, second.R8(kBrightness));

    WriteDword("GammaRed", 1500);
    second.Call(kReloadViewingPreferences);
    EXPECT_EQ(1.5, second.R8(kGammaRed));

    // A looping choice is shared too.
    first.Put(kLoopPlay, AxArgI2(1));
    second.Call(kReloadViewingPreferences);
    EXPECT_EQ(1, second.I2(kLoopPlay));
}

TEST_F(Preferences, LoadingCorrectsAndChecksWhatTheKeyHolds)
{
    Hosted h;
    ASSERT_TRUE(h.Ok());
    h.Put(kDrawLibrary, AxArgI4(3));
    const char text[] = "11";
    const WORD shortValue = 9;
    const DWORD minus5 = static_cast<DWORD>(-5), seven = 7, hugeLibrary = 1u << 30;
    struct Case {
        const char *what;
        const char *name;
        DWORD type;
        const void *data;
        DWORD size;
        DISPID id;
        double expected;
    };
    const Case cases[] = {
        {"negative Renderer becomes 0", "Renderer", REG_DWORD, &minus5, 4, kRenderer, 0},
        {"flags are 0 or 1", "UseEntireDesktop", REG_DWORD, &seven, 4, kUseEntireDesktop, 1},
        {"Renderer as text keeps the field", "Renderer", REG_SZ, text, sizeof text, kRenderer, 0},
        {"a two-byte DWORD keeps the field", "DrawLibrary", REG_DWORD, &shortValue, 2, kDrawLibrary, 3},
        {"an unknown library keeps the field", "DrawLibrary", REG_DWORD, &hugeLibrary, 4, kDrawLibrary, 3},
    };
    for (const Case &c : cases) {
        WriteValue(c.name, c.type, c.data, c.size);
        h.Call(kReloadViewingPreferences);
        VARIANT v = h.Get(c.id);
        VARIANT r8;
        VariantInit(&r8);
        ASSERT_EQ(S_OK, VariantChangeType(&r8, &v, 0, VT_R8)) << c.what;
        EXPECT_EQ(c.expected, r8.dblVal) << c.what;
    }

    // The zoom is read while the host has set none; what is read must be one
    // finite number of eight bytes, and a negative one means 100 %.
    const double nan = std::numeric_limits<double>::quiet_NaN(), negative = -7.0, good = 40.0;
    struct SizeCase {
        const char *what;
        const void *data;
        DWORD size;
        double expected;
    };
    const SizeCase sizes[] = {
        {"eight bytes", &good, 8, 40.0},
        {"four bytes", &seven, 4, 100.0},
        {"not a number", &nan, 8, 100.0},
        {"negative", &negative, 8, 100.0},
    };
    for (const SizeCase &c : sizes) {
        h.Put(kSize, AxArgR8(-2.0));
        WriteValue("Size", REG_BINARY, c.data, c.size);
        h.Call(kReloadViewingPreferences);
        EXPECT_EQ(c.expected, h.control->StoredSize()) << c.what;
    }
    // A zoom the host set wins until the control first draws.
    h.Put(kSize, AxArgR8(75.0));
    WriteValue("Size", REG_BINARY, &good, 8);
    h.Call(kReloadViewingPreferences);
    EXPECT_EQ(75.0, h.control->StoredSize());
}

// Script values outside their range are refused: the property keeps its
// value and the renderer never sees the bad one.
TEST(ViewValues, OutOfRangeAndNonFiniteValuesAreRefused)
{
    Ole ole;
    DeletePreferences();
    Hosted h;
    ASSERT_TRUE(h.Ok());
    const double inf = std::numeric_limits<double>::infinity(),
                 nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        DISPID id;
        double good;
        std::initializer_list<double> bad;
    };
    const Case doubles[] = {
        {kRate, 1.5, {nan, inf, -inf, 1e308, 0.0, -1.0}},
        {kSize, 50.0, {nan, inf, 1e308, -1.0, -3.0}},
        {kCrossCorrection, 2.0, {nan, inf, -inf, 1e308, -1e308}},
        {kVerticalCorrection, -3.0, {nan, inf, 1e308}},
        {kThetaCorrection, 1.5, {nan, -inf, 1e308}},
        {kBarrelCorrection, 0.25, {nan, inf, 1e308}},
        {kGammaRed, 0.8, {nan, inf, -1.0, 1e308}},
        {kBrightness, 1.2, {nan, inf, -0.5, 1e308}},
    };
    for (const Case &c : doubles) {
        h.Put(c.id, AxArgR8(c.good));
        for (double bad : c.bad) {
            h.Put(c.id, AxArgR8(bad));
            EXPECT_EQ(c.good, h.R8(c.id)) << "id " << c.id << " value " << bad;
        }
    }
    IJovStereoRenderer *jov = h.control->StereoRenderer();
    double value = 0.0;
    jov->GetHorizontalCorrection(&value);
    EXPECT_EQ(2.0, value);
    jov->GetThetaCorrection(&value);
    EXPECT_EQ(1.5, value);
    EXPECT_EQ(S_OK, jov->GetGammaRed(&value));
    EXPECT_FLOAT_EQ(0.8f, static_cast<float>(value));

    struct IntCase {
        DISPID id;
        long good;
        std::initializer_list<long> bad;
    };
    const IntCase ints[] = {
        {kRenderer, 13, {-1, 20, 29, 0x7FFFFFFF, -2147483647L - 1}},
        {kSplitter, 8, {-1, 13, 100000}},
        {kDrawLibrary, 3, {-2, 6, 1 << 30}},
        {kDrawLibraryQuality, 4, {-2, 8, 1 << 30}},
    };
    for (const IntCase &c : ints) {
        h.Put(c.id, AxArgI4(c.good));
        for (long bad : c.bad) {
            h.Put(c.id, AxArgI4(bad));
            EXPECT_EQ(c.good, h.I4(c.id)) << "id " << c.id << " value " << bad;
        }
    }
    LONG library = 0;
    jov->GetDrawLibrary(&library);
    EXPECT_EQ(3, library);
    DWORD saved = 0;
    ASSERT_TRUE(ReadDword("Renderer", &saved));
    EXPECT_EQ(13u, saved);
    DeletePreferences();
}

// The one-eye outputs: the eye order is kept and never changes the output
// (it picks the eye, as the picture tests read), 2-D material forces the
// left one, and only a new output turns 3-D back on.
TEST(ViewValues, OneEyeOutputsAndThreeDimensionalSwitch)
{
    Ole ole;
    DeletePreferences();
    {
        Hosted h;
        ASSERT_TRUE(h.Ok());
        constexpr DISPID kFlipped = 16;
        for (long output : {2L, 3L, 27L, 28L}) {
            h.Put(kRenderer, AxArgI4(output));
            h.Put(kFlipped, AxArgI2(1));
            EXPECT_EQ(output, h.I4(kRenderer));
            EXPECT_EQ(1, h.I2(kFlipped));
            h.Put(kFlipped, AxArgI2(-1));  // no order given: the one in force stays
            EXPECT_EQ(1, h.I2(kFlipped));
            h.Put(kFlipped, AxArgI2(0));
            EXPECT_EQ(output, h.I4(kRenderer));
            EXPECT_EQ(0, h.I2(kFlipped));
        }

        h.Put(kRenderer, AxArgI4(11));
        h.Put(kAllow3D, AxArgI2(0));
        h.Put(kRenderer, AxArgI4(11));  // the same output: 3-D stays off
        EXPECT_EQ(0, h.I2(kAllow3D));
        h.Put(kRenderer, AxArgI4(0));  // another output turns it on
        EXPECT_EQ(1, h.I2(kAllow3D));

        h.Put(kFlipped, AxArgI2(1));
        h.Put(kSplitter, AxArgI4(3));  // 2-D material
        EXPECT_EQ(2, h.I4(kRenderer));
        EXPECT_EQ(0, h.I2(kFlipped));
    }
    DeletePreferences();
}

TEST(GraphHelpers, OnlyDeviceMonikersAreBound)
{
    Ole ole;
    IGraphBuilder *graph = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     reinterpret_cast<void **>(&graph)));
    // A real device moniker of this machine: the first filter of the legacy filter category.
    ICreateDevEnum *devices = nullptr;
    IEnumMoniker *e = nullptr;
    IMoniker *m = nullptr;
    std::string device;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_ICreateDevEnum, reinterpret_cast<void **>(&devices)));
    if (devices->CreateClassEnumerator(CLSID_LegacyAmFilterCategory, &e, 0) == S_OK) {
        while (device.empty() && e->Next(1, &m, nullptr) == S_OK) {
            LPOLESTR name = nullptr;
            IBaseFilter *probe = nullptr;
            if (SUCCEEDED(
                    m->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void **>(&probe))) &&
                SUCCEEDED(m->GetDisplayName(nullptr, nullptr, &name))) {
                for (const wchar_t *p = name; *p; ++p)
                    device += static_cast<char>(*p);
            }
            if (probe)
                probe->Release();
            CoTaskMemFree(name);
            m->Release();
        }
        e->Release();
    }
    devices->Release();
    ASSERT_FALSE(device.empty());

    IBaseFilter *f = nullptr;
    EXPECT_EQ(S_OK, CJovMediaPlayerXCtrl::AddFilterByMonikerName(device.c_str(), graph, &f, "device"))
        << device;
    ASSERT_NE(nullptr, f);
    f->Release();
    EXPECT_EQ(S_OK, CJovMediaPlayerXCtrl::AddFilterByMonikerName("", graph, &f, "none"));
    EXPECT_EQ(nullptr, f);
    for (const char *bad : {"file:C:\\windows\\win.ini", "clsid:E436EBB3-524F-11CE-9F53-0020AF0BA770:",
                            "http://127.0.0.1/filter", "C:\\windows\\win.ini", "@devicex:sw:{0}",
                            "new:{E436EBB3-524F-11CE-9F53-0020AF0BA770}"}) {
        f = reinterpret_cast<IBaseFilter *>(1);
        EXPECT_TRUE(FAILED(CJovMediaPlayerXCtrl::AddFilterByMonikerName(bad, graph, &f, "bad"))) << bad;
        EXPECT_EQ(nullptr, f) << bad;
    }
    graph->Release();
}

TEST(GraphHelpers, VideoCallUrlsGiveTheirKey)
{
    struct Case {
        const char *url;
        long key;
    };
    const Case cases[] = {
        {"SKYPE-CLIENT://KEY/17", 17},
        {"skype-client://key/17a", -1},
        {"x skype-client://key/17", -1},
        {"skype-client://key/", 0},
        {"skype-client://key/-3", -3},
        {"skype-client://key/ 42", 42},
        {"skype-client://key/99999999999", -1},
        {"http://key/17", -1},
        {"", -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.key, ParseSkypeKeyUrl(c.url)) << c.url;
    EXPECT_EQ(-1, ParseSkypeKeyUrl(nullptr));
}

// Stands in for the maker's controller, which no part of this system implements.
class FakeController : public IExternalStereoController {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void **ppv) override
    {
        if (iid == IID_IUnknown || iid == IID_IExternalStereoController) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP get_StereoState(VARIANT_BOOL *s) override
    {
        *s = state;
        return S_OK;
    }
    STDMETHODIMP put_StereoState(VARIANT_BOOL s) override
    {
        state = s;
        ++puts;
        return S_OK;
    }
    STDMETHODIMP ShowOptions() override
    {
        ++shown;
        return S_OK;
    }
    ULONG refs = 0;
    VARIANT_BOOL state = VARIANT_TRUE;
    int puts = 0;
    int shown = 0;
};

FakeController *g_controller = nullptr;

HRESULT MakeFake(IExternalStereoController **controller)
{
    g_controller->AddRef();
    *controller = g_controller;
    return S_OK;
}

TEST(ExternalController, IsSwitchedOffFollowsTheOutputAndShowsItsOptions)
{
    Ole ole;
    DeletePreferences();
    FakeController fake;
    g_controller = &fake;
    CJovMediaPlayerXCtrl::SetExternalControllerFactory(MakeFake);
    {
        Hosted h;
        ASSERT_TRUE(h.Ok());
        // Made with the control and switched off at once.
        EXPECT_EQ(VARIANT_FALSE, fake.state);
        VARIANT r;
        VariantInit(&r);
        ASSERT_EQ(S_OK, AxCallMethod(h.Disp(), 68, {}, &r));
        EXPECT_EQ(0, r.lVal);
        EXPECT_EQ(1, fake.shown);
        // Nothing here is hardware stereo: a controller switched on is put off.
        fake.state = VARIANT_TRUE;
        h.Put(kAllow3D, AxArgI2(1));
        EXPECT_EQ(VARIANT_FALSE, fake.state);
        fake.state = VARIANT_TRUE;
    }
    // The window's end puts it off, and the control lets it go.
    EXPECT_EQ(VARIANT_FALSE, fake.state);
    EXPECT_EQ(0u, fake.refs);
    CJovMediaPlayerXCtrl::SetExternalControllerFactory(nullptr);
    g_controller = nullptr;
    DeletePreferences();
}

// A Windows Media header as a run time that answers attributes by name
// would give it.
class FakeHeader : public IWMHeaderInfo {
public:
    struct Attribute {
        std::wstring name;
        WMT_ATTR_DATATYPE type;
        std::vector<BYTE> value;
        WORD claimedLength;  // 0: the value's own length
    };
    explicit FakeHeader(std::vector<Attribute> a) : m_attributes(std::move(a)) {}

    STDMETHODIMP QueryInterface(REFIID, void **ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetAttributeCount(WORD, WORD *) override { return E_NOTIMPL; }
    STDMETHODIMP GetAttributeByIndex(WORD, WORD *, WCHAR *, WORD *, WMT_ATTR_DATATYPE *, BYTE *,
                                     WORD *) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP GetAttributeByName(WORD *stream, LPCWSTR name, WMT_ATTR_DATATYPE *type, BYTE *value,
                                    WORD *length) override
    {
        if (!stream || *stream != 0 || !length)
            return E_INVALIDARG;
        for (const Attribute &a : m_attributes) {
            if (a.name != name)
                continue;
            *type = a.type;
            if (a.value.size() > *length)
                return static_cast<HRESULT>(0xC00D07D1);  // buffer too small
            memcpy(value, a.value.data(), a.value.size());
            *length = a.claimedLength ? a.claimedLength : static_cast<WORD>(a.value.size());
            return S_OK;
        }
        return static_cast<HRESULT>(0xC00D07F0);  // not found
    }
    STDMETHODIMP SetAttribute(WORD, LPCWSTR, WMT_ATTR_DATATYPE, const BYTE *, WORD) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP GetMarkerCount(WORD *) override { return E_NOTIMPL; }
    STDMETHODIMP GetMarker(WORD, WCHAR *, WORD *, QWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP AddMarker(LPCWSTR_WMSDK_TYPE_SAFE, QWORD) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveMarker(WORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetScriptCount(WORD *) override { return E_NOTIMPL; }
    STDMETHODIMP GetScript(WORD, WCHAR *, WORD *, WCHAR *, WORD *, QWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP AddScript(LPCWSTR_WMSDK_TYPE_SAFE, LPCWSTR_WMSDK_TYPE_SAFE, QWORD) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP RemoveScript(WORD) override { return E_NOTIMPL; }

private:
    std::vector<Attribute> m_attributes;
};

FakeHeader::Attribute Text(const wchar_t *name, const wchar_t *text)
{
    const size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
    std::vector<BYTE> v(bytes);
    memcpy(v.data(), text, bytes);
    return {name, WMT_TYPE_STRING, v, 0};
}

FakeHeader::Attribute Dword(const wchar_t *name, DWORD d)
{
    std::vector<BYTE> v(4);
    memcpy(v.data(), &d, 4);
    return {name, WMT_TYPE_DWORD, v, 0};
}

FakeHeader::Attribute Word(const wchar_t *name, WORD w)
{
    std::vector<BYTE> v(2);
    memcpy(v.data(), &w, 2);
    return {name, WMT_TYPE_WORD, v, 0};
}

TEST(HeaderAttributes, StereoAttributesOfAWindowsMediaHeaderSetLayoutAndCorrections)
{
    Ole ole;
    struct Case {
        const char *what;
        std::vector<FakeHeader::Attribute> attributes;
        HRESULT answer;
        long splitter;
        double cross, vertical, theta, barrel;
    };
    FakeHeader::Attribute longText = Text(L"hcorr", L"4");
    longText.claimedLength = 5000;  // more than was asked for: not taken
    const std::vector<Case> cases = {
        {"text layout, DWORD correction",
         {Text(L"splitter", L"5"), Dword(L"hcorr", 3)},
         S_OK,
         5,
         3.0,
         0,
         0,
         0},
        {"DWORD layout, text and WORD corrections",
         {Dword(L"splitter", 8), Text(L"tcorr", L"1.5"), Word(L"bcorr", 2), Text(L"vcorr", L"-2.25")},
         S_OK,
         8,
         0,
         -2.25,
         1.5,
         2.0},
        {"no attributes", {}, S_FALSE, 2, 0, 0, 0, 0},
        {"a layout out of range", {Text(L"splitter", L"99")}, S_FALSE, 2, 0, 0, 0, 0},
        {"a layout of another type",
         {{L"splitter", WMT_TYPE_QWORD, std::vector<BYTE>(8, 1), 0}},
         S_FALSE,
         2,
         0,
         0,
         0,
         0},
        {"numbers that are no numbers",
         {Word(L"splitter", 10), Text(L"hcorr", L"nan"), Text(L"vcorr", L"1e308"), Text(L"tcorr", L"inf")},
         S_OK,
         10,
         0,
         0,
         0,
         0},
        {"a length beyond the buffer", {Dword(L"splitter", 8), longText}, S_OK, 8, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        CJovMediaPlayerXCtrl *control = new CJovMediaPlayerXCtrl();
        FakeHeader header(c.attributes);
        EXPECT_EQ(c.answer, control->ApplyHeaderAttributes(&header)) << c.what;
        EXPECT_EQ(c.splitter, control->GetSplitter()) << c.what;
        EXPECT_EQ(c.cross, control->GetCrossCorrection()) << c.what;
        EXPECT_EQ(c.vertical, control->GetVerticalCorrection()) << c.what;
        EXPECT_EQ(c.theta, control->GetThetaCorrection()) << c.what;
        EXPECT_EQ(c.barrel, control->GetBarrelCorrection()) << c.what;
        control->Release();
    }
}

// File metadata in memory: every length and count is checked before use.
std::vector<BYTE> Bytes(std::initializer_list<int> b)
{
    std::vector<BYTE> v;
    for (int x : b)
        v.push_back(static_cast<BYTE>(x));
    return v;
}

void Append(std::vector<BYTE> &v, const void *p, size_t n)
{
    const BYTE *b = static_cast<const BYTE *>(p);
    v.insert(v.end(), b, b + n);
}

template <class T> void AppendValue(std::vector<BYTE> &v, T x) { Append(v, &x, sizeof x); }

// An ASF object of the given kind around its body.
std::vector<BYTE> AsfObject(const BYTE (&id)[16], const std::vector<BYTE> &body)
{
    std::vector<BYTE> v;
    Append(v, id, 16);
    AppendValue<ULONGLONG>(v, 24 + body.size());
    Append(v, body.data(), body.size());
    return v;
}

const BYTE kAsfContent[16] = {0x40, 0xa4, 0xd0, 0xd2, 0x07, 0xe3, 0xd2, 0x11,
                              0x97, 0xf0, 0x00, 0xa0, 0xc9, 0x5e, 0xa8, 0x50};
const BYTE kAsfFileProperties[16] = {0xa1, 0xdc, 0xab, 0x8c, 0x47, 0xa9, 0xcf, 0x11,
                                     0x8e, 0xe4, 0x00, 0xc0, 0x0c, 0x20, 0x53, 0x65};

// A file properties object whose "written size" is this.
std::vector<BYTE> AsfFileProperties(ULONGLONG written)
{
    std::vector<BYTE> body(80, 0);
    memcpy(body.data() + 16, &written, sizeof written);
    return AsfObject(kAsfFileProperties, body);
}

// An ASF header object with one content-descriptor object holding the given
// body, between other whole objects.
std::vector<BYTE> AsfHeader(const std::vector<BYTE> &descriptors, const std::vector<BYTE> &before = {},
                            const std::vector<BYTE> &after = {})
{
    static const BYTE header[16] = {0x30, 0x26, 0xb2, 0x75, 0x8e, 0x66, 0xcf, 0x11,
                                    0xa6, 0xd9, 0x00, 0xaa, 0x00, 0x62, 0xce, 0x6c};
    const std::vector<BYTE> content = AsfObject(kAsfContent, descriptors);
    std::vector<BYTE> v;
    Append(v, header, 16);
    AppendValue<ULONGLONG>(v, 30 + before.size() + content.size() + after.size());
    AppendValue<DWORD>(v, 1 + (before.empty() ? 0 : 1) + (after.empty() ? 0 : 1));
    v.push_back(1);
    v.push_back(2);
    Append(v, before.data(), before.size());
    Append(v, content.data(), content.size());
    Append(v, after.data(), after.size());
    return v;
}

// One descriptor: name, file type, value.
std::vector<BYTE> Descriptor(const wchar_t *name, WORD type, const std::vector<BYTE> &value,
                             int nameBytes = -1, int valueBytes = -1)
{
    std::vector<BYTE> v;
    const WORD n = static_cast<WORD>(nameBytes >= 0 ? nameBytes : (wcslen(name) + 1) * 2);
    AppendValue<WORD>(v, n);
    Append(v, name, (wcslen(name) + 1) * 2);
    AppendValue<WORD>(v, type);
    AppendValue<WORD>(v, static_cast<WORD>(valueBytes >= 0 ? valueBytes : value.size()));
    Append(v, value.data(), value.size());
    return v;
}

std::vector<BYTE> Join(std::initializer_list<std::vector<BYTE>> parts)
{
    std::vector<BYTE> v;
    for (const auto &p : parts)
        Append(v, p.data(), p.size());
    return v;
}

TEST(FileMetadata, AsfHeadersAreReadOnlyWhenEveryLengthFits)
{
    const std::vector<BYTE> eight = Bytes({8, 0, 0, 0});
    struct Case {
        const char *what;
        std::vector<BYTE> data;
        bool ok;
    };
    const Case cases[] = {
        {"one DWORD", AsfHeader(Join({Bytes({1, 0}), Descriptor(L"splitter", 3, eight)})), true},
        {"more descriptors than bytes",
         AsfHeader(Join({Bytes({0xFF, 0xFF}), Descriptor(L"splitter", 3, eight)})), false},
        {"a name longer than the object",
         AsfHeader(Join({Bytes({1, 0}), Descriptor(L"splitter", 3, eight, 4000)})), false},
        {"a name of odd length", AsfHeader(Join({Bytes({1, 0}), Descriptor(L"splitter", 3, eight, 17)})),
         false},
        {"a DWORD of two bytes", AsfHeader(Join({Bytes({1, 0}), Descriptor(L"splitter", 3, Bytes({8, 0}))})),
         false},
        {"a value past the object",
         AsfHeader(Join({Bytes({1, 0}), Descriptor(L"splitter", 3, eight, -1, 600)})), false},
        {"an unknown type", AsfHeader(Join({Bytes({1, 0}), Descriptor(L"splitter", 9, eight)})), false},
    };
    for (const Case &c : cases) {
        CAsfHeaderReader r;
        const HRESULT hr = r.Parse(c.data.data(), c.data.size());
        EXPECT_EQ(c.ok, hr == S_OK) << c.what;
        WMT_ATTR_DATATYPE type;
        BYTE value[16] = {};
        WORD length = sizeof value;
        EXPECT_EQ(c.ok, SUCCEEDED(r.GetAttributeByName(L"splitter", &type, value, &length))) << c.what;
        if (c.ok) {
            EXPECT_EQ(WMT_TYPE_DWORD, type);
            EXPECT_EQ(8, value[0]);
        }
    }
    // Not an ASF file at all.
    CAsfHeaderReader r;
    const std::vector<BYTE> riff = Bytes({'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '});
    EXPECT_EQ(S_FALSE, r.Parse(riff.data(), riff.size()));
}

// A cut or partly downloaded file keeps the descriptors that lie whole in it,
// however far past its end the header or the file was written; descriptors
// the file ends inside of, or before, are refused.
TEST(FileMetadata, AsfDescriptorsWholeInACutFileAreRead)
{
    const std::vector<BYTE> body = Join({Bytes({1, 0}), Descriptor(L"splitter", 3, Bytes({8, 0, 0, 0}))});
    const std::vector<BYTE> written = AsfFileProperties(1ull << 40);
    const std::vector<BYTE> descriptorsFirst = AsfHeader(body, {}, AsfFileProperties(100));
    const std::vector<BYTE> descriptorsLast = AsfHeader(body, AsfFileProperties(100));
    const size_t descriptorsEnd = descriptorsFirst.size() - 104;
    struct Case {
        const char *what;
        std::vector<BYTE> data;
        bool ok;
    };
    const Case cases[] = {
        {"written size past the end", AsfHeader(body, written), true},
        {"cut inside the object behind the descriptors",
         std::vector<BYTE>(descriptorsFirst.begin(), descriptorsFirst.end() - 50), true},
        {"cut right behind the descriptors",
         std::vector<BYTE>(descriptorsFirst.begin(), descriptorsFirst.begin() + descriptorsEnd), true},
        {"cut inside the descriptors",
         std::vector<BYTE>(descriptorsFirst.begin(), descriptorsFirst.begin() + descriptorsEnd - 1), false},
        {"cut before the descriptors", std::vector<BYTE>(descriptorsLast.begin(), descriptorsLast.begin() + 80),
         false},
        {"cut inside a header whose descriptors run past it",
         [&] {
             std::vector<BYTE> v = descriptorsFirst;
             for (size_t at = 30 + 16; at < 30 + 20; ++at)
                 v.at(at) = 0xFF;  // the descriptors object's size
             return std::vector<BYTE>(v.begin(), v.end() - 50);
         }(),
         false},
    };
    const std::wstring path = L"cut-header.wmv";
    for (const Case &c : cases) {
        CAsfHeaderReader memory, file;
        EXPECT_EQ(c.ok, memory.Parse(c.data.data(), c.data.size()) == S_OK) << c.what;
        HANDLE h =
            CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, h);
        DWORD put = 0;
        WriteFile(h, c.data.data(), static_cast<DWORD>(c.data.size()), &put, nullptr);
        CloseHandle(h);
        EXPECT_EQ(c.ok, file.ReadFile(path.c_str()) == S_OK) << c.what;
        for (const CAsfHeaderReader *r : {&memory, &file}) {
            WMT_ATTR_DATATYPE type;
            DWORD value = 0;
            WORD length = sizeof value;
            const HRESULT hr = r->GetAttributeByName(L"splitter", &type, reinterpret_cast<BYTE *>(&value), &length);
            EXPECT_EQ(c.ok, hr == S_OK) << c.what;
            EXPECT_EQ(c.ok ? 8u : 0u, value) << c.what;
        }
    }
    DeleteFileW(path.c_str());
}

// A RIFF AVI form holding one LIST INFO with the given chunks.
std::vector<BYTE> AviWithInfo(const std::vector<BYTE> &chunks, int listSize = -1)
{
    std::vector<BYTE> v = Bytes({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' ', 'L', 'I', 'S', 'T'});
    AppendValue<DWORD>(v, static_cast<DWORD>(listSize >= 0 ? listSize : 4 + chunks.size()));
    Append(v, "INFO", 4);
    Append(v, chunks.data(), chunks.size());
    const DWORD riff = static_cast<DWORD>(v.size() - 8);
    memcpy(v.data() + 4, &riff, 4);
    return v;
}

std::vector<BYTE> Chunk(const char *id, const std::string &text, int size = -1)
{
    std::vector<BYTE> v;
    Append(v, id, 4);
    AppendValue<DWORD>(v, static_cast<DWORD>(size >= 0 ? size : text.size() + 1));
    Append(v, text.c_str(), text.size() + 1);
    if ((text.size() + 1) & 1)
        v.push_back(0);
    return v;
}

TEST(FileMetadata, AviInfoValuesAreReadOnlyWhenEveryLengthFits)
{
    const std::string guid = "{D499D47E-06ED-4B57-B026-7F0CE2461213}";
    struct Case {
        const char *what;
        std::vector<BYTE> data;
        HRESULT answer;  // S_OK, S_FALSE or any failure (E_FAIL)
    };
    const Case cases[] = {
        {"the value", AviWithInfo(Join({Chunk("ISFT", "Lavf"), Chunk("SPLT", guid)})), S_OK},
        {"no value", AviWithInfo(Chunk("ISFT", "Lavf")), S_FALSE},
        {"a chunk past its list", AviWithInfo(Chunk("SPLT", guid, 5000)), E_FAIL},
        {"a list past the form", AviWithInfo(Chunk("SPLT", guid), 9000), E_FAIL},
        {"a value too long", AviWithInfo(Chunk("SPLT", std::string(2000, 'x'))), E_FAIL},
    };
    for (const Case &c : cases) {
        std::string value;
        const HRESULT hr = CAviInfoReader::ParseValue(c.data.data(), c.data.size(), "SPLT", &value);
        if (c.answer == E_FAIL)
            EXPECT_TRUE(FAILED(hr)) << c.what;
        else
            EXPECT_EQ(c.answer, hr) << c.what;
        EXPECT_EQ(c.answer == S_OK ? guid : std::string(), value) << c.what;
    }
    // A form cut short of the size it claims.
    std::vector<BYTE> cut = AviWithInfo(Chunk("SPLT", guid));
    cut.resize(cut.size() - 4);
    std::string value;
    EXPECT_TRUE(FAILED(CAviInfoReader::ParseValue(cut.data(), cut.size(), "SPLT", &value)));
}

}  // namespace
