// "3D Camera" as any capture program meets it: regsvr32 registers the filter
// library in the prefix, the system device enumerator lists it among the
// video input devices, a program binds it by moniker and renders its capture
// pin, and the frames come from the camera kit's heads that the multiplexer
// opened itself. Unregistration takes it out again; a second one reports
// the mapper's failure.
#include <gtest/gtest.h>
#include "FakeCameraKit.h"
#include "../filters/olesource/PixelSink.h"
#include "../mux/MuxTestSupport.h"
#include "mux/CameraProperties.h"
#include "mux/PushMux.h"
#include "muxfilter/VistrelMuxGuids.h"

#include <string>
#include <vector>

namespace {

constexpr DWORD Wait = 30000;

std::string AxPath() { return WinPath(BuiltFile(VISTREL_MUX_FROM_TEST)); }

DWORD Regsvr32(bool unregister)
{
    return RunChildProcess(
        std::string("regsvr32.exe /s ") + (unregister ? "/u " : "") + "\"" + AxPath() + "\"", 60000);
}

const ListedDevice *FindListed(const std::vector<ListedDevice> &devices, const wchar_t *name)
{
    for (const ListedDevice &d : devices)
        if (d.friendlyName == name)
            return &d;
    return nullptr;
}

size_t CountListed(const std::vector<ListedDevice> &devices, const wchar_t *name)
{
    size_t n = 0;
    for (const ListedDevice &d : devices)
        n += d.friendlyName == name;
    return n;
}

bool KeyExists(const std::wstring &path)
{
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return false;
    RegCloseKey(k);
    return true;
}

std::wstring GuidText(REFGUID g)
{
    WCHAR text[40];
    StringFromGUID2(g, text, 40);
    return text;
}

// The "3D Camera" entry of the video input devices, bound by its moniker.
IBaseFilter *BindCamera()
{
    const std::vector<ListedDevice> video = ListDevices(CLSID_VideoInputDeviceCategory);
    const ListedDevice *camera = FindListed(video, L"3D Camera");
    IBaseFilter *filter = nullptr;
    if (camera)
        BindDevice(camera->displayName, &filter);
    return filter;
}

// The writes of the exposure sequence with the reset pair that one head gets
// (item, value), in order.
struct ExposureWrite {
    ULONG id;
    LONG value;
};
constexpr ExposureWrite kResetSequence[] = {{32, 0}, {39, 1}, {32, 1},  {39, 0},
                                            {32, 0}, {32, 1}, {34, 20}, {33, 3}};

// True when the exposure-set writes of the log hold the reset sequence to
// the left head followed at once by the same to the right head.
bool HasResetSequence(const std::vector<FakeCamPropertyCall> &calls)
{
    std::vector<const FakeCamPropertyCall *> writes;
    for (const FakeCamPropertyCall &c : calls)
        if (c.kind == kFakeCamSet && IsEqualGUID(c.set, PROPSETID_CameraExposureStep))
            writes.push_back(&c);
    constexpr size_t perHead = sizeof kResetSequence / sizeof kResetSequence[0];
    for (size_t start = 0; start + 2 * perHead <= writes.size(); ++start) {
        bool match = true;
        for (size_t i = 0; match && i < 2 * perHead; ++i) {
            const FakeCamPropertyCall &c = *writes[start + i];
            const ExposureWrite &w = kResetSequence[i % perHead];
            match =
                c.head == (i < perHead ? kFakeCamLeft : kFakeCamRight) && c.id == w.id && c.value == w.value;
        }
        if (match)
            return true;
    }
    return false;
}

class MuxFilterLibrary : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    // Other tests list the video input devices: leave none of ours behind.
    static void TearDownTestSuite() { Regsvr32(true); }
    void SetUp() override { ASSERT_EQ(0u, Regsvr32(false)); }
};

}  // namespace

TEST_F(MuxFilterLibrary, RegisteredAsVideoInputDeviceAndInTheMakersCategory)
{
    const std::vector<ListedDevice> video = ListDevices(CLSID_VideoInputDeviceCategory);
    const ListedDevice *camera = FindListed(video, L"3D Camera");
    ASSERT_NE(nullptr, camera);
    EXPECT_TRUE(IsEqualCLSID(CLSID_StereoCamera, camera->clsid));
    EXPECT_NE(std::wstring::npos, camera->displayName.find(L"3D Camera")) << camera->displayName;
    EXPECT_EQ(1u, CountListed(video, L"3D Camera"));
    // The multiplexer is listed in the maker's category but is not a camera.
    EXPECT_EQ(nullptr, FindListed(video, L"3D Multiplexer"));

    const std::vector<ListedDevice> maker = ListDevices(VistrelFilterCategory);
    const ListedDevice *inMaker = FindListed(maker, L"3D Camera");
    const ListedDevice *multiplexer = FindListed(maker, L"3D Multiplexer");
    ASSERT_NE(nullptr, inMaker);
    ASSERT_NE(nullptr, multiplexer);
    EXPECT_TRUE(IsEqualCLSID(CLSID_StereoCamera, inMaker->clsid));
    EXPECT_TRUE(IsEqualCLSID(CLSID_StereoMultiplexer, multiplexer->clsid));

    // The in-process server key points at the library, threading model "Both".
    const std::wstring server = L"CLSID\\" + GuidText(CLSID_StereoCamera) + L"\\InprocServer32";
    WCHAR path[MAX_PATH * 2] = L"", model[32] = L"";
    DWORD size = sizeof path;
    ASSERT_EQ(ERROR_SUCCESS,
              RegGetValueW(HKEY_CLASSES_ROOT, server.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, path, &size));
    WCHAR want[MAX_PATH] = L"";
    MultiByteToWideChar(CP_ACP, 0, AxPath().c_str(), -1, want, MAX_PATH);
    EXPECT_EQ(0, lstrcmpiW(want, path)) << AxPath();
    size = sizeof model;
    ASSERT_EQ(ERROR_SUCCESS, RegGetValueW(HKEY_CLASSES_ROOT, server.c_str(), L"ThreadingModel", RRF_RT_REG_SZ,
                                          nullptr, model, &size));
    EXPECT_STREQ(L"Both", model);
}

// A capture program: list the video input devices, bind "3D Camera" by its
// moniker, let the capture graph builder render its capture pin into a sink
// and run. The multiplexer opened the kit's two heads itself (it found the
// pair by product id) and composes their frames.
TEST_F(MuxFilterLibrary, CaptureProgramGetsFramesOfTheKitHeads)
{
    PrivateMachineKey machine;
    ASSERT_TRUE(machine.ok());
    FakeCameraSession session;
    ASSERT_TRUE(session.Ready());
    session.ResetHeads();
    constexpr DWORD LeftColour = 0xC02010, RightColour = 0x1040D0;
    for (int head = 0; head < kFakeCamHeadCount; ++head)
        session.SetFormats(head, {{kFakeCamRGB32, 320, 240}});
    session.SetSolid(kFakeCamLeft, LeftColour);
    session.SetSolid(kFakeCamRight, RightColour);

    IBaseFilter *filter = BindCamera();
    ASSERT_NE(nullptr, filter);
    session.ClearCalls();

    auto *sink = new CPixelSink();
    sink->NonDelegatingAddRef();
    {
        CTestGraph graph;
        ASSERT_EQ(S_OK, graph.Add(filter, L"3D Camera"));
        // Joining the graph brought the heads in under their own names.
        IBaseFilter *found = nullptr;
        ASSERT_EQ(S_OK, graph.Graph()->FindFilterByName(L"LeftSource", &found));
        found->Release();
        ASSERT_EQ(S_OK, graph.Graph()->FindFilterByName(L"RightSource", &found));
        found->Release();
        // Once both heads are connected they get the exposure sequence with
        // the reset pair, the left head first.
        EXPECT_TRUE(HasResetSequence(session.Calls()));
        ASSERT_EQ(S_OK, graph.Add(sink, L"sink"));

        ICaptureGraphBuilder2 *builder = nullptr;
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_ICaptureGraphBuilder2, reinterpret_cast<void **>(&builder)));
        ASSERT_EQ(S_OK, builder->SetFiltergraph(graph.Graph()));
        // By media type: the pin category is the output pin's own business
        // and not what this test is about.
        EXPECT_EQ(S_OK, builder->RenderStream(nullptr, &MEDIATYPE_Video, filter, nullptr, sink));
        builder->Release();

        ASSERT_EQ(S_OK, graph.Run());
        // Frames keep coming until one shows both heads' colours.
        bool both = false;
        for (size_t wanted = 1; !both && wanted < 200; ++wanted) {
            ASSERT_TRUE(sink->WaitForCount(wanted, Wait)) << wanted;
            const std::vector<PixelFrame> frames = sink->Frames();
            const PixelFrame &f = frames.back();
            const LONG rows = f.height < 0 ? -f.height : f.height;
            bool left = false, right = false;
            for (LONG y = 0; y < rows; y += 7)
                for (LONG x = 0; x < f.width; x += 7) {
                    const DWORD p = f.Pixel(x, y);
                    left |= p == LeftColour;
                    right |= p == RightColour;
                }
            both = left && right;
        }
        EXPECT_TRUE(both);
        EXPECT_GT(session.FramesDelivered(kFakeCamLeft), 0);
        EXPECT_GT(session.FramesDelivered(kFakeCamRight), 0);
        ASSERT_EQ(S_OK, graph.Stop());
    }
    EXPECT_EQ(0u, sink->NonDelegatingRelease());
    EXPECT_EQ(0u, filter->Release());
}

// A capture program asks the device itself, not its pin, for the stream
// format, the frame rates and the pin category: the filter hands out the
// output pin's own interfaces (whose answers the multiplexer's pin tests
// check), and a capture graph builder finds the stream format on it.
TEST_F(MuxFilterLibrary, CaptureInterfacesAnsweredByTheDevice)
{
    PrivateMachineKey machine;
    ASSERT_TRUE(machine.ok());
    IBaseFilter *filter = BindCamera();
    ASSERT_NE(nullptr, filter);
    IEnumPins *pins = nullptr;
    IPin *capture = nullptr;
    ASSERT_EQ(S_OK, filter->EnumPins(&pins));
    ASSERT_EQ(S_OK, pins->Next(1, &capture, nullptr));
    pins->Release();
    for (const IID *iid : {&IID_IAMStreamConfig, &IID_IAMVideoControl, &IID_IKsPropertySet}) {
        IUnknown *fromFilter = nullptr, *fromPin = nullptr;
        ASSERT_EQ(S_OK, filter->QueryInterface(*iid, reinterpret_cast<void **>(&fromFilter)));
        ASSERT_EQ(S_OK, capture->QueryInterface(*iid, reinterpret_cast<void **>(&fromPin)));
        EXPECT_EQ(fromPin, fromFilter);
        fromFilter->Release();
        fromPin->Release();
    }

    ICaptureGraphBuilder2 *builder = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_ICaptureGraphBuilder2, reinterpret_cast<void **>(&builder)));
    IAMStreamConfig *config = nullptr;
    ASSERT_EQ(S_OK, builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, filter,
                                           IID_IAMStreamConfig, reinterpret_cast<void **>(&config)));
    builder->Release();
    AM_MEDIA_TYPE *mt = nullptr;
    ASSERT_EQ(S_OK, config->GetFormat(&mt));
    ASSERT_NE(nullptr, mt);
    EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_RGB32, mt->subtype));
    EXPECT_EQ(1228800u, mt->lSampleSize);
    DeleteMediaType(mt);
    config->Release();

    IKsPropertySet *props = nullptr;
    ASSERT_EQ(S_OK, filter->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void **>(&props)));
    GUID category = GUID_NULL;
    DWORD returned = 0;
    ASSERT_EQ(S_OK, props->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category,
                               sizeof category, &returned));
    EXPECT_TRUE(IsEqualGUID(PIN_CATEGORY_CAPTURE, category));
    props->Release();

    capture->Release();
    EXPECT_EQ(0u, filter->Release());
}

// Unregistration takes "3D Camera" out of both categories and leaves the
// maker's category; a second one answers the mapper's failure.
TEST_F(MuxFilterLibrary, UnregisteredTwice)
{
    ASSERT_EQ(0u, Regsvr32(true));
    EXPECT_EQ(nullptr, FindListed(ListDevices(CLSID_VideoInputDeviceCategory), L"3D Camera"));
    const std::vector<ListedDevice> maker = ListDevices(VistrelFilterCategory);
    EXPECT_EQ(nullptr, FindListed(maker, L"3D Camera"));
    EXPECT_EQ(nullptr, FindListed(maker, L"3D Multiplexer"));
    EXPECT_FALSE(KeyExists(L"CLSID\\" + GuidText(CLSID_StereoCamera)));
    EXPECT_TRUE(KeyExists(L"CLSID\\" + GuidText(CLSID_ActiveMovieCategories) + L"\\Instance\\" +
                          GuidText(VistrelFilterCategory)));

    HMODULE module = LoadLibraryA(AxPath().c_str());
    ASSERT_NE(nullptr, module);
    using Entry = HRESULT(STDAPICALLTYPE *)();
    auto unregister = reinterpret_cast<Entry>(GetProcAddress(module, "DllUnregisterServer"));
    ASSERT_NE(nullptr, unregister);
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), unregister());
    FreeLibrary(module);
}
