// The media center's camera sessions with the real player control and the
// camera kit's fake heads. "Preview Live 3D": the capture format dialog is
// accepted, the auto-detection finds both heads and saves the virtual camera
// setup, and the control previews the stereo camera; the live session is set
// only then, and "Stop" clears it. "Capture to File": the wizard takes the
// session key's choices, the camera is recorded to an AVI or a Windows Media
// file whose frames are read back decoded, and a refused capture shows its
// message and leaves nothing open. A head that breaks or is unplugged while a
// session runs ends it: the control closes the graph (a capture file is
// finished and stays readable), the window clears the live session, and a
// new preview works once the camera is back.
#include <gtest/gtest.h>

#include <dmodshow.h>
#include <dmoreg.h>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "AsfFileFrames.h"
#include "ChildProcess.h"
#include "ModuleRegistration.h"
#include "WindowsMediaProfile.h"
#include "FakeCameraKit.h"
#include "FormsTestSupport.h"
#include "RecordingSink.h"
#include "ScopedNewKey.h"
#include "ScopedViewerKey.h"
#include "WizardScript.h"
#include "mediacenter/AbstractWizardForm.h"
#include "mediacenter/CameraCaptureFormatForm.h"
#include "mediacenter/DuvoCaptureFrame.h"
#include "mediacenter/JovCameraSetup.h"
#include "mediacenter/MoviePlayerForm.h"

namespace {

::testing::Environment *const g_registered =
    ::testing::AddGlobalTestEnvironment(new RegisteredModule(JOV_CONTROL_PATH));

constexpr char kVirtualCamera[] = "\\Software\\Quendara\\Virtual Camera";
constexpr char kSourcesKey[] = "Software\\Quendara\\MediaPlayer\\Sources";

struct LiveCamera : ::testing::Test {
    ScopedViewerKey preferences;
    ScopedNewKey virtualCamera{HKEY_LOCAL_MACHINE, CameraSetupSubKey(kVirtualCamera), KEY_WOW64_32KEY};
    FakeCameraSession session;
    CRecordingDialogs dialogs;
    std::unique_ptr<TfrmMoviePlayer> form;

    void SetUp() override
    {
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kSourcesKey);
        ASSERT_TRUE(session.Ready());
        session.ResetHeads();
        for (int head = 0; head < kFakeCamHeadCount; ++head)
            session.SetFormats(head, {{kFakeCamRGB32, 320, 240}, {kFakeCamRGB24, 320, 240}});
        Application().Initialize();
        form.reset(new TfrmMoviePlayer(nullptr));
        ASSERT_NE(nullptr, form->player->ControlWindow()) << "the real control is hosted";
        form->SetBounds(40, 40, 640, 520);
        form->Show();
    }
    void TearDown() override
    {
        form.reset();
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kSourcesKey);
    }
    void Command(const char *path)
    {
        CMenuItem *item = form->MenuItem(path);
        ASSERT_NE(nullptr, item) << path;
        SendMessageA(form->Handle(), WM_COMMAND, item->Command(), 0);
    }
};

// ---- capture to a file, and the camera going away

constexpr char kCaptureKey[] = "\\Software\\Quendara\\Jov Media Player\\Capture to File";
constexpr DWORD kLeftColour = 0xFF0000;
constexpr DWORD kRightColour = 0x0000FF;

std::string Here()
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path);
    return folder.substr(0, folder.find_last_of("\\/") + 1);
}

// The display name of a registered device of a category, by friendly name.
std::string DeviceByName(const GUID &category, const wchar_t *friendly)
{
    std::string found;
    ICreateDevEnum *devices = nullptr;
    IEnumMoniker *e = nullptr;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                reinterpret_cast<void **>(&devices))))
        return found;
    if (devices->CreateClassEnumerator(category, &e, 0) == S_OK && e) {
        IMoniker *m = nullptr;
        while (found.empty() && e->Next(1, &m, nullptr) == S_OK) {
            IPropertyBag *bag = nullptr;
            VARIANT name;
            VariantInit(&name);
            if (SUCCEEDED(
                    m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void **>(&bag))) &&
                SUCCEEDED(bag->Read(L"FriendlyName", &name, nullptr)) && name.vt == VT_BSTR &&
                wcscmp(name.bstrVal, friendly) == 0) {
                LPOLESTR display = nullptr;
                if (SUCCEEDED(m->GetDisplayName(nullptr, nullptr, &display)) && display) {
                    const std::wstring w(display);
                    found.assign(w.begin(), w.end());
                    CoTaskMemFree(display);
                }
            }
            VariantClear(&name);
            if (bag)
                bag->Release();
            m->Release();
        }
        e->Release();
    }
    devices->Release();
    return found;
}

// What a recording holds, decoded: the frames that arrived and the share of
// the last frame's pixels near each head's colour.
struct Recording {
    HRESULT opened = E_FAIL;
    bool ended = false;
    size_t frames = 0;
    bool soundConnected = false;
    double leftShare = 0;
    double rightShare = 0;
};

bool Near(DWORD a, DWORD b)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 48)
            return false;
    return true;
}

// How much of a frame (BGR, 3 or 4 bytes a pixel) shows each head's colour.
void HeadShares(const BYTE *pixels, LONG width, LONG height, size_t stride, int bytesPerPixel, double *left,
                double *right)
{
    size_t l = 0, r = 0;
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x) {
            const BYTE *p = pixels + y * stride + x * bytesPerPixel;
            const DWORD rgb = (DWORD(p[2]) << 16) | (DWORD(p[1]) << 8) | p[0];
            l += Near(rgb, kLeftColour);
            r += Near(rgb, kRightColour);
        }
    *left = double(l) / (double(width) * height);
    *right = double(r) / (double(width) * height);
}

// Plays the file as fast as it decodes into a sink taking RGB frames, with a
// colour converter in the graph for decoders that give YUV.
Recording ReadRecording(const std::string &path)
{
    static const CLSID kColorConverterDmo = {
        0x98230571, 0x0087, 0x4204, {0xb0, 0x20, 0x32, 0x82, 0x53, 0x8e, 0x57, 0xd3}};
    Recording out;
    IGraphBuilder *graph = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void **>(&graph))))
        return out;
    auto *sink = new CRecordingSink([](const CMediaType &mt) {
        return mt.majortype == MEDIATYPE_Video && mt.formattype == FORMAT_VideoInfo &&
               (mt.subtype == MEDIASUBTYPE_RGB24 || mt.subtype == MEDIASUBTYPE_RGB32);
    });
    sink->AddRef();
    graph->AddFilter(sink, L"Sink");
    auto *sound = new CRecordingSink([](const CMediaType &mt) {
        return mt.majortype == MEDIATYPE_Audio && mt.subtype == MEDIASUBTYPE_PCM;
    });
    sound->AddRef();
    graph->AddFilter(sound, L"Sound");
    IBaseFilter *dmo = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void **>(&dmo)))) {
        IDMOWrapperFilter *wrapper = nullptr;
        if (SUCCEEDED(dmo->QueryInterface(IID_IDMOWrapperFilter, reinterpret_cast<void **>(&wrapper)))) {
            if (SUCCEEDED(wrapper->Init(kColorConverterDmo, DMOCATEGORY_VIDEO_EFFECT)))
                graph->AddFilter(dmo, L"Color Converter DMO");
            wrapper->Release();
        }
        dmo->Release();
    }
    const std::wstring wide(path.begin(), path.end());
    out.opened = graph->RenderFile(wide.c_str(), nullptr);
    if (SUCCEEDED(out.opened) && !sink->Pin()->IsConnected())
        out.opened = VFW_E_CANNOT_RENDER;
    IMediaFilter *timing = nullptr;
    IMediaControl *control = nullptr;
    IMediaEvent *events = nullptr;
    graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void **>(&timing));
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&control));
    graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void **>(&events));
    if (SUCCEEDED(out.opened) && timing && control && events) {
        timing->SetSyncSource(nullptr);  // as fast as it decodes
        if (SUCCEEDED(control->Run())) {
            // The sink's end of stream; the graph's own completion also
            // counts filters left unconnected, such as an unused converter.
            const DWORD start = GetTickCount();
            long code = 0;
            const auto ended = [&] {
                return sink->EndOfStreams() > 0 && (!sound->Pin()->IsConnected() || sound->EndOfStreams() > 0);
            };
            while (!ended() && GetTickCount() - start < 60000)
                events->WaitForCompletion(100, &code);
            out.ended = ended();
        }
        control->Stop();
        out.frames = sink->Samples().size();
        out.soundConnected = sound->Pin()->IsConnected() != FALSE;
        const std::vector<BYTE> last = sink->LastBuffer();
        const FakeCamFormat f = sink->Format();
        const int bytesPerPixel = f.subtype == kFakeCamRGB32 ? 4 : 3;
        const LONG width = f.width, height = std::abs(f.height);
        const size_t stride = (static_cast<size_t>(width) * bytesPerPixel + 3) & ~size_t(3);
        if (width > 0 && height > 0 && last.size() >= stride * height)
            HeadShares(last.data(), width, height, stride, bytesPerPixel, &out.leftShare, &out.rightShare);
    }
    if (timing)
        timing->Release();
    if (control)
        control->Release();
    if (events)
        events->Release();
    graph->Release();
    sink->Release();
    sound->Release();
    return out;
}

// A recording checked by what the project's own parts wrote: an AVI file as
// Wine's splitter plays it back; a Windows Media file as the project's own
// readers find its frames (Wine's Windows Media reader drops frames when the
// machine is loaded), Wine's reader only telling whether it opens and ends.
Recording ReadWrittenRecording(const std::string &path, bool windowsMedia)
{
    Recording r = ReadRecording(path);
    if (!windowsMedia)
        return r;
    const AsfFileFrames written = ReadAsfFileFrames(path, true);
    EXPECT_EQ(S_OK, written.hr) << "the writer's file reads back whole";
    r.frames = written.videoFrames;
    r.leftShare = r.rightShare = 0;
    if (!written.lastFrame.empty())
        HeadShares(written.lastFrame.data(), written.width, written.height, size_t(written.width) * 3, 3,
                   &r.leftShare, &r.rightShare);
    return r;
}

// A profile the writer takes: the multiplexer's 640x480 frames at 30 a second.
const std::wstring kCameraProfile = OneVideoStreamProfile(640, 480, 30, 3000000);

// A profile file as the run time reads it: UTF-16 text.
std::string WriteProfile(const std::string &name, const std::wstring &text)
{
    const std::string path = Here() + name;
    WriteProfileFile(path, text);
    return path;
}

// Wine's own compressors are listed but encode nothing here: a capture through
// one of them is refused.
constexpr wchar_t kRefusingCompressor[] = L"Wine MS-RLE video codec";

struct CaptureChoice {
    unsigned char type;  // 0 Windows Media, 1 AVI with compressors
    std::string profile;
    std::string compressor;
    std::string file;
    std::string audio = {};  // the audio capture device, or none
};

struct LiveSessions : LiveCamera {
    ScopedNewKey captureKey{HKEY_LOCAL_MACHINE, CameraSetupSubKey(kCaptureKey), KEY_WOW64_32KEY};

    void SetUp() override
    {
        LiveCamera::SetUp();
        session.SetSolid(kFakeCamLeft, kLeftColour);
        session.SetSolid(kFakeCamRight, kRightColour);
        form->camconnectedTimer->Trigger();
        ASSERT_TRUE(form->CameraAttached) << "the kit's heads are seen as the stereo camera";
    }
    // "Preview Live 3D" through the capture format dialog.
    void Preview()
    {
        TModalScript<TfrmCaptureFormat> script({[](TfrmCaptureFormat &f) { f.SetModalResult(mrOk); }});
        Command("File/Preview Live 3D");
        EXPECT_EQ(1u, script.StepsRun());
    }
    // "Capture to File": the session key holds the choices, the wizard's
    // only page shows them and finishes.
    void Capture(const CaptureChoice &c)
    {
        {
            TJovCameraSetup record(kCaptureKey);
            record.CaptureType = c.type;
            record.AudioSource = c.audio;
            record.AudioCompressor.clear();
            record.Compressor = c.compressor;
            record.WMEProfileFileName = c.profile;
            record.CaptureFilename = c.file;
            record.Save();
        }
        bool nextEnabled = false;
        TModalScript<CForm> script({[](CForm &f) {
                                        ASSERT_NE(nullptr, dynamic_cast<TfrmCaptureFormat *>(&f));
                                        f.SetModalResult(mrOk);
                                    },
                                    [&](CForm &f) {
                                        auto *wizard = dynamic_cast<TfrmAbstractWizard *>(&f);
                                        ASSERT_NE(nullptr, wizard);
                                        auto *page =
                                            dynamic_cast<TframeDuvoCaptureCamera *>(wizard->CurrentPage());
                                        ASSERT_NE(nullptr, page);
                                        nextEnabled = page->IsNextEnabled();
                                        PostMessageA(wizard->pbNext->Handle(), BM_CLICK, 0, 0);
                                    }});
        Command("File/Capture to File");
        EXPECT_TRUE(nextEnabled) << "the page takes the session key's choices";
        EXPECT_EQ(2u, script.StepsRun());
    }
    LONG Frames() const { return session.FramesDelivered(kFakeCamLeft); }
    bool FramesFlow(LONG count)
    {
        const LONG start = Frames();
        return PumpUntil([&] { return Frames() - start >= count; }, 60000);
    }
    // Frames the heads delivered may still be on their way when a check
    // comes (a loaded machine holds them in the graph): this waits until the
    // capture's own parts have written that many frames since `compressed`
    // (the kit's compressor's count when the capture started; AVI), or until
    // the Windows Media file holds that many.
    bool FramesWritten(const CaptureChoice &c, LONG compressed, size_t count)
    {
        if (c.type == 1)
            return PumpUntil([&] { return session.CompressorFrames() - compressed >= LONG(count); }, 60000);
        return PumpUntil([&] { return ReadAsfFileFrames(c.file, false).videoFrames >= count; }, 60000);
    }
    // Nothing of a session is left: no graph, the heads free, the seek bar
    // and "Loop Movie" as without a session.
    void ExpectNoSession()
    {
        EXPECT_FALSE(form->LiveSession);
        EXPECT_EQ(4, form->player->GetState());
        EXPECT_EQ(0, form->player->IsPreview());
        EXPECT_EQ(0u, session.Holder(kFakeCamLeft));
        EXPECT_EQ(0u, session.Holder(kFakeCamRight));
        form->updater->Trigger();
        EXPECT_FALSE(form->progress->Enabled());
        form->Action("actLoopMovie")->Update();
        EXPECT_TRUE(form->Action("actLoopMovie")->Enabled());
    }
    CaptureChoice Avi(const std::string &name)
    {
        return {1, "", DeviceByName(kFakeCamVideoCompressorCategory, kFakeCamVideoCompressor.friendlyName),
                Here() + name};
    }
    CaptureChoice WindowsMedia(const std::string &name)
    {
        return {0, WriteProfile("camera-capture.prx", kCameraProfile), "", Here() + name};
    }
};

TEST_F(LiveCamera, PreviewLive3DFromTheMenuPreviewsTheStereoCamera)
{
    // The camera state timer marks the camera attached when it sees the heads.
    form->camconnectedTimer->Trigger();
    ASSERT_TRUE(form->CameraAttached) << "the kit's heads are seen as the stereo camera";
    ASSERT_EQ(0, form->player->IsCameraSharing());
    int shown = 0;
    TModalScript<TfrmCaptureFormat> script({[&](TfrmCaptureFormat &f) {
        ++shown;
        f.SetModalResult(mrOk);
    }});
    Command("File/Preview Live 3D");
    EXPECT_EQ(1, shown) << "the capture format dialog asks first";
    EXPECT_TRUE(dialogs.boxes.empty());
    // The detection saved the heads it found as the virtual camera.
    TJovCameraSetup setup(kVirtualCamera);
    EXPECT_FALSE(setup.LeftSource.empty());
    EXPECT_FALSE(setup.RightSource.empty());
    EXPECT_EQ(1, form->player->IsPreview());
    EXPECT_EQ(2, form->player->GetState());
    EXPECT_TRUE(form->LiveSession);
    Command("File/Close");
    EXPECT_FALSE(form->LiveSession);
    EXPECT_EQ(0, form->player->IsPreview());
}

TEST_F(LiveSessions, CaptureToFileRecordsTheCameraInBothKinds)
{
    const std::wstring mic = FakeCamDisplayName(kFakeCamMicrophone, kFakeCamAudioInputCategory);
    ASSERT_FALSE(mic.empty());
    const struct {
        const char *what;
        CaptureChoice choice;
    } cases[] = {
        {"AVI through a video compressor", Avi("center-capture.avi")},
        {"Windows Media with a profile", WindowsMedia("center-capture.wmv")},
        {"Windows Media with the camera's microphone",
         {0, WriteProfile("camera-sound.prx", WithSoundStream(kCameraProfile)), "",
          Here() + "center-sound.wmv", std::string(mic.begin(), mic.end())}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const CaptureChoice &choice = c.choice;
        ASSERT_FALSE(choice.type == 1 && choice.compressor.empty()) << "the compressor is registered";
        DeleteFileA(choice.file.c_str());
        Capture(choice);
        EXPECT_TRUE(dialogs.boxes.empty()) << (dialogs.boxes.empty() ? "" : dialogs.boxes[0].text);
        ASSERT_TRUE(form->LiveSession);
        EXPECT_EQ(2, form->player->GetState());
        form->updater->Trigger();
        EXPECT_FALSE(form->progress->Enabled()) << "no seeking in a live session";
        const LONG compressed = session.CompressorFrames();
        const LONG heard = session.Block()->microphoneBuffers;
        ASSERT_TRUE(FramesFlow(30));
        ASSERT_TRUE(FramesWritten(choice, compressed, 10)) << "the capture writes frames";
        if (choice.type == 1) {
            EXPECT_GT(session.CompressorFrames(), compressed) << "the chosen compressor is in the graph";
        }
        if (!choice.audio.empty()) {
            EXPECT_TRUE(PumpUntil([&] { return session.Block()->microphoneBuffers - heard >= 5; }, 30000))
                << "the microphone is recorded";
        }
        Command("File/Close");
        EXPECT_FALSE(form->LiveSession);
        EXPECT_EQ(4, form->player->GetState());

        // The choices stay for the next time.
        TJovCameraSetup kept(kCaptureKey);
        EXPECT_EQ(choice.file, kept.CaptureFilename);
        EXPECT_EQ(choice.type, kept.CaptureType);
        EXPECT_EQ(choice.audio, kept.AudioSource);

        const Recording r = ReadWrittenRecording(choice.file, choice.type == 0);
        ASSERT_HRESULT_SUCCEEDED(r.opened);
        EXPECT_TRUE(r.ended);
        EXPECT_GE(r.frames, 10u);
        // Both heads are in the picture.
        EXPECT_GT(r.leftShare, 0.25);
        EXPECT_GT(r.rightShare, 0.25);
        // The file holds a sound stream beside the picture. (Its buffers are
        // not counted: Wine's reader, played without a clock, was seen to
        // deliver none of them in some runs while the file holds them all.)
        EXPECT_EQ(!choice.audio.empty(), r.soundConnected);
    }
}

constexpr char kCompressorRefused[] =
    "There was an error.  One of the following is usually the cause. \n - Codec supplied for audio or video "
    "does "
    "not support encoding \n - General DMO codec incompatibility \n - The video or audio compressor is "
    "malfunctioning. \n\nTry another compressor.";
constexpr char kProfileRefused[] =
    "There was an error.  One of the following is usually the cause:\n - Windows Media Encoder is not "
    "installed "
    "\n - WME profile selected has audio settings, with no audio device selected \n - Video output size is "
    "specified in WME profile that does not match camera format \n";

TEST_F(LiveSessions, ARefusedCaptureShowsItsMessageAndLeavesNothingOpen)
{
    const std::string file = Here() + "center-refused";
    const struct {
        const char *what;
        CaptureChoice choice;
        const char *message;
    } cases[] = {
        {"a compressor that does not encode",
         {1, "", DeviceByName(kFakeCamVideoCompressorCategory, kRefusingCompressor), file + ".avi"},
         kCompressorRefused},
        {"a profile too short to be one",
         {0, WriteProfile("camera-short.prx", L"<profile/>"), "", file + ".wmv"},
         kProfileRefused},
        {"a profile without a stream",
         {0, WriteProfile("camera-empty.prx", L"<profile version=\"589824\" name=\"nothing\"></profile>"), "",
          file + ".wmv"},
         kProfileRefused},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.choice.type == 1 && c.choice.compressor.empty()) << "the compressor is registered";
        dialogs.boxes.clear();
        Capture(c.choice);
        ASSERT_EQ(1u, dialogs.boxes.size());
        EXPECT_EQ(c.message, dialogs.boxes[0].text);
        EXPECT_EQ(static_cast<UINT>(MB_OK | MB_ICONINFORMATION), dialogs.boxes[0].type);
        ExpectNoSession();
    }
    // The camera is free for the next session.
    dialogs.boxes.clear();
    Preview();
    EXPECT_TRUE(form->LiveSession);
    EXPECT_TRUE(FramesFlow(10));
    Command("File/Close");
    EXPECT_TRUE(dialogs.boxes.empty());
}

// How a head fails mid-stream.
struct Loss {
    const char *what;
    FakeCamFault fault;
};
constexpr Loss kLosses[] = {
    {"a head that breaks", kFakeCamBroken},
    {"a head that is unplugged", kFakeCamUnplugged},
};

TEST_F(LiveSessions, APreviewEndsWhenTheCameraGoesAwayAndStartsAgainWhenItIsBack)
{
    for (const Loss &loss : kLosses) {
        SCOPED_TRACE(loss.what);
        Preview();
        ASSERT_TRUE(form->LiveSession);
        ASSERT_TRUE(FramesFlow(10));
        const LONG reported = session.FaultsReported(kFakeCamLeft);
        session.SetFault(kFakeCamLeft, loss.fault);
        ASSERT_TRUE(PumpUntil([&] { return !form->LiveSession; }, 60000)) << "the session ends";
        EXPECT_EQ(reported + 1, session.FaultsReported(kFakeCamLeft));
        EXPECT_TRUE(dialogs.boxes.empty());
        ExpectNoSession();
        session.SetFault(kFakeCamLeft, kFakeCamWorking);
        Preview();
        EXPECT_TRUE(form->LiveSession);
        EXPECT_EQ(2, form->player->GetState());
        EXPECT_TRUE(FramesFlow(10)) << "the camera is back";
        Command("File/Close");
        ExpectNoSession();
    }
}

TEST_F(LiveSessions, ACaptureEndsWhenTheCameraGoesAwayAndItsFileStaysReadable)
{
    for (const Loss &loss : kLosses)
        for (bool windowsMedia : {false, true}) {
            SCOPED_TRACE(loss.what);
            SCOPED_TRACE(windowsMedia ? "Windows Media" : "AVI");
            const CaptureChoice choice =
                windowsMedia ? WindowsMedia("center-lost.wmv") : Avi("center-lost.avi");
            DeleteFileA(choice.file.c_str());
            const LONG compressed = session.CompressorFrames();
            Capture(choice);
            ASSERT_TRUE(form->LiveSession);
            ASSERT_TRUE(FramesFlow(20));
            ASSERT_TRUE(FramesWritten(choice, compressed, 10)) << "the capture writes frames";
            session.SetFault(kFakeCamLeft, loss.fault);
            ASSERT_TRUE(PumpUntil([&] { return !form->LiveSession; }, 60000)) << "the session ends";
            EXPECT_TRUE(dialogs.boxes.empty());
            ExpectNoSession();
            session.SetFault(kFakeCamLeft, kFakeCamWorking);

            // What was recorded until then was closed properly and plays.
            const Recording r = ReadWrittenRecording(choice.file, windowsMedia);
            ASSERT_HRESULT_SUCCEEDED(r.opened);
            EXPECT_TRUE(r.ended);
            EXPECT_GE(r.frames, 10u);
            EXPECT_GT(r.leftShare, 0.25);
            EXPECT_GT(r.rightShare, 0.25);
        }
}

}  // namespace
