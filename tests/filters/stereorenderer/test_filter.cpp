// The stereo renderer filter driven through its interfaces without a movie:
// the still picture, its settings, the eye order in the registry, accepted
// input, stereo information from a source in its graph, full screen, moves
// from another thread, and how it goes away.
#include "StereoRendererTestSupport.h"
#include "FakeMediaSample.h"
#include "TestVideoTypes.h"
#include "filters/stereorenderer/JovStereoDrawImage.h"
#include "pipeline/BaseStereoSampleRenderer.h"
#include "pipeline/SharedHelpers.h"
#include "pipeline/StereoFormats.h"
#include "pipeline/d3d/BaseDirect3DStereoSampleRenderer.h"

#include <typeinfo>

using namespace stereotest;

namespace {

// A 320 x 120 RGB32 side-by-side frame: left half reddish, right half bluish.
struct StillFrame {
    CMediaType mt = MakeVideoType(320, 120, 32);
    FakeMediaSample sample{320 * 4 * 120};
    StillFrame()
    {
        DWORD *p = reinterpret_cast<DWORD *>(sample.data());
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 320; ++x)
                p[y * 320 + x] = x < 160 ? kLeft : kRight;
    }
};

// Waits, running messages, until no more than `held` references to the
// sample are left (a draw in flight holds some for a moment); answers the
// count then. The test's own reference is one.
LONG SettledRefs(const FakeMediaSample &sample, LONG held = 1)
{
    const DWORD start = GetTickCount();
    LONG refs = sample.refs();
    while (refs > held && GetTickCount() - start < 10000) {
        jovplay::Pump(10);
        refs = sample.refs();
    }
    return refs;
}

// Waits, running messages, until something besides the test holds the sample.
LONG TakenRefs(const FakeMediaSample &sample, LONG atLeast = 2)
{
    const DWORD start = GetTickCount();
    while (sample.refs() < atLeast && GetTickCount() - start < 10000)
        jovplay::Pump(10);
    return sample.refs();
}

// The test's sample is freed once only the test holds it; a sample the filter
// kept is reported and left behind, so a late release never reaches freed
// memory.
template <class T> void FreeWhenUnreferenced(T *owner, const FakeMediaSample &sample)
{
    EXPECT_EQ(1, SettledRefs(sample)) << "the filter kept a reference to the sample";
    EXPECT_FALSE(sample.usedAfterFree());
    if (sample.refs() == 1)
        delete owner;
}

class Filter : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        HRESULT hr = S_OK;
        f = new CJovStereoRenderer(nullptr, &hr);
        f->AddRef();
        ASSERT_EQ(S_OK, hr);
        ASSERT_EQ(S_OK, f->QueryInterface(IID_IJovStereoRenderer, reinterpret_cast<void **>(&jov)));
        ASSERT_EQ(S_OK, f->QueryInterface(IID_IVideoWindow, reinterpret_cast<void **>(&vw)));
    }
    void TearDown() override
    {
        if (vw)
            vw->Release();
        if (jov)
            jov->Release();
        if (f)
            f->Release();
        CoUninitialize();
    }
    // Shows the still frame in the window at a place of its own.
    void ShowStill(StillFrame &still)
    {
        ASSERT_EQ(S_OK, jov->SetMediaType(&still.mt));
        ASSERT_EQ(S_OK, jov->SetCurrentSample(&still.sample));
        long w = 0, h = 0;
        vw->get_Width(&w);
        vw->get_Height(&h);
        vw->SetWindowPosition(700, 620, w, h);
        vw->put_Visible(OATRUE);
        SetWindowPos(Hwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        jov->Repaint();
    }
    HWND Hwnd() { return f->GetVideo()->GetWindowHWND(); }
    // Asks for repaints until the filter has drawn n more times, waiting for
    // each draw the filter reports.
    bool DrawnAgain(LONG n)
    {
        const LONG target = f->DrawCount() + n;
        const DWORD start = GetTickCount();
        while (f->DrawCount() < target) {
            const DWORD elapsed = GetTickCount() - start;
            if (elapsed >= 10000)
                return false;
            jov->Repaint();
            jovplay::PumpUntil(f->DrawnEvent(), 10000 - elapsed);
        }
        return true;
    }
    Shot WaitFor(double fx, double fy, DWORD colour)
    {
        Shot s;
        const DWORD start = GetTickCount();
        do {
            jovplay::Pump(30);
            jov->Repaint();
            if (jovplay::CaptureClient(Hwnd(), &s.pixels, &s.width, &s.height) && Near(s.At(fx, fy), colour))
                break;
        } while (GetTickCount() - start < 20000);
        return s;
    }

    ScopedLeftFirst leftFirst{1};
    CJovStereoRenderer *f = nullptr;
    IJovStereoRenderer *jov = nullptr;
    IVideoWindow *vw = nullptr;
};

TEST_F(Filter, StillPictureShowsWithoutAGraphInTheChosenLayoutAndMode)
{
    StillFrame &still = *new StillFrame;
    ASSERT_EQ(S_OK, jov->SetInputLayout(GUID_StereoLayout_HLR));
    ASSERT_EQ(S_OK, jov->SetOutputMode(GUID_StereoOutput_VLR));
    ShowStill(still);
    Shot s = WaitFor(0.5, 0.25, kLeft);
    EXPECT_TRUE(Near(kLeft, s.At(0.5, 0.25))) << Hex(s.At(0.5, 0.25));
    EXPECT_TRUE(Near(kRight, s.At(0.5, 0.75))) << Hex(s.At(0.5, 0.75));
    // The window was laid out for the still's view: 160 x 120 plus 10 each way.
    LONG w = 0, h = 0;
    jov->GetVideoWidth(&w);
    jov->GetVideoHeight(&h);
    EXPECT_EQ(170, w);
    EXPECT_EQ(130, h);
    // Taking the still away leaves no sample, and the filter lets go of it.
    ASSERT_EQ(S_OK, jov->SetCurrentSample(nullptr));
    IMediaSample *current = nullptr;
    EXPECT_EQ(E_FAIL, jov->GetCurrentSample(&current));
    FreeWhenUnreferenced(&still, still.sample);
}

// A host that hides the window, gives a new layout (the splitter is made
// again) and resizes the window before showing it again: the Direct3D
// device is made again while nothing is drawn, and the still comes back,
// not a black window until a frame of another size arrives.
TEST_F(Filter, StillPictureComesBackAfterANewLayoutAndSizeWhileHidden)
{
    StillFrame &still = *new StillFrame;
    ASSERT_EQ(S_OK, jov->SetInputLayout(GUID_StereoLayout_HLR));
    ASSERT_EQ(S_OK, jov->SetOutputMode(GUID_StereoOutput_VLR));
    ShowStill(still);
    Shot s = WaitFor(0.5, 0.25, kLeft);
    ASSERT_TRUE(Near(kLeft, s.At(0.5, 0.25))) << Hex(s.At(0.5, 0.25));

    auto *d3d = dynamic_cast<CBaseDirect3DStereoSampleRenderer *>(f->GetDrawImage()->GetRenderer());
    ASSERT_NE(nullptr, d3d);
    vw->put_Visible(OAFALSE);
    ASSERT_EQ(S_OK, jov->SetInputLayout(GUID_StereoLayout_HLR));
    long l = 0, t = 0, w = 0, h = 0;
    vw->GetWindowPosition(&l, &t, &w, &h);
    vw->SetWindowPosition(l, t, w + 20, h + 20);
    // The device thread sees the new size of the hidden window by itself.
    RECT client = {};
    GetClientRect(Hwnd(), &client);
    const DWORD start = GetTickCount();
    auto deviceFits = [&] {
        const SIZE device = d3d->GetDeviceSize();
        return device.cx == client.right && device.cy == client.bottom && !d3d->IsRequestPending();
    };
    while (!deviceFits() && GetTickCount() - start < 20000)
        jovplay::Pump(20);
    ASSERT_TRUE(deviceFits()) << "no device of the new size";

    vw->put_Visible(OATRUE);
    s = WaitFor(0.5, 0.25, kLeft);
    EXPECT_TRUE(Near(kLeft, s.At(0.5, 0.25))) << Hex(s.At(0.5, 0.25));
    EXPECT_TRUE(Near(kRight, s.At(0.5, 0.75))) << Hex(s.At(0.5, 0.75));
    ASSERT_EQ(S_OK, jov->SetCurrentSample(nullptr));
    FreeWhenUnreferenced(&still, still.sample);
}

// The still picture is drawn and then given back: the filter holds no
// reference once the still is taken away, nor once the filter is gone.
// The window refuses to be closed by the user; with no connection there is
// no image to copy out.
TEST_F(Filter, WindowIgnoresCloseAndAnUnconnectedStillHasNoImage)
{
    StillFrame &still = *new StillFrame;
    ShowStill(still);
    SendMessageA(Hwnd(), WM_CLOSE, 0, 0);
    jovplay::Pump(50);
    EXPECT_TRUE(IsWindow(Hwnd()));
    EXPECT_TRUE(IsWindowVisible(Hwnd()));
    IBasicVideo *bv = nullptr;
    ASSERT_EQ(S_OK, f->QueryInterface(IID_IBasicVideo, reinterpret_cast<void **>(&bv)));
    long size = 0;
    EXPECT_EQ(VFW_E_NOT_CONNECTED, bv->GetCurrentImage(&size, nullptr));
    bv->Release();
    ASSERT_EQ(S_OK, jov->SetCurrentSample(nullptr));
    FreeWhenUnreferenced(&still, still.sample);
}

TEST_F(Filter, StillPictureReferencesAreGivenBack)
{
    StillFrame &still = *new StillFrame;
    // Hidden: the draw thread takes the sample and finds nothing to draw.
    ASSERT_EQ(S_OK, jov->SetMediaType(&still.mt));
    ASSERT_EQ(S_OK, jov->SetCurrentSample(&still.sample));
    jov->Repaint();
    jovplay::Pump(100);
    ASSERT_EQ(S_OK, jov->SetCurrentSample(nullptr));
    EXPECT_EQ(1, SettledRefs(still.sample)) << "after the hidden still was taken away";
    ShowStill(still);
    ASSERT_TRUE(DrawnAgain(3));
    ASSERT_EQ(S_OK, jov->SetCurrentSample(nullptr));
    EXPECT_EQ(1, SettledRefs(still.sample)) << "after the still was taken away";
    // Drawn again and left in place: the filter's destruction lets go of it.
    ASSERT_EQ(S_OK, jov->SetCurrentSample(&still.sample));
    ASSERT_TRUE(DrawnAgain(1));
    vw->Release();
    vw = nullptr;
    jov->Release();
    jov = nullptr;
    f->Release();
    f = nullptr;
    FreeWhenUnreferenced(&still, still.sample);
}

TEST_F(Filter, OutputModeKeepsItsRendererUntilTheModeOrLibraryChanges)
{
    CJovStereoDrawImage *bridge = f->GetDrawImage();
    ASSERT_EQ(S_OK, jov->SetOutputMode(GUID_StereoOutput_HLR));
    CBaseStereoSampleRenderer *first = bridge->GetRenderer();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(S_OK, jov->SetOutputMode(GUID_StereoOutput_HLR));
    EXPECT_EQ(first, bridge->GetRenderer()) << "the same mode rebuilt its renderer";
    // GUID_NULL removes the renderer and keeps the mode: the mode builds it again.
    EXPECT_EQ(S_OK, jov->SetOutputMode(GUID_NULL));
    EXPECT_EQ(nullptr, bridge->GetRenderer());
    BYTE stereo = 0;
    EXPECT_EQ(E_FAIL, jov->IsStereoOutput(&stereo));
    EXPECT_EQ(S_OK, jov->SetOutputMode(GUID_StereoOutput_HLR));
    ASSERT_NE(nullptr, bridge->GetRenderer());
    // A library change rebuilds it for the new family.
    const std::string direct3d = typeid(*bridge->GetRenderer()).name();
    EXPECT_EQ(S_OK, jov->SetDrawLibrary(3));
    const std::string opengl = typeid(*bridge->GetRenderer()).name();
    EXPECT_NE(direct3d, opengl);
    LONG library = 0;
    jov->GetDrawLibrary(&library);
    EXPECT_EQ(3, library);
}

TEST_F(Filter, LeftFirstWithFlippedInputAndTheRegistry)
{
    LONG v = -1;
    ASSERT_EQ(S_OK, jov->GetLeftFirst(&v));
    EXPECT_EQ(1, v) << "the registry's LeftFirst was not loaded";
    ASSERT_EQ(S_OK, jov->SetFlippedInput(1));
    ASSERT_EQ(S_OK, jov->SetLeftFirst(1));
    EXPECT_EQ(0, f->GetVideo()->GetLeftFirstFlag());
    ASSERT_EQ(S_OK, jov->GetLeftFirst(&v));
    EXPECT_EQ(1, v);
    EXPECT_EQ(1u, leftFirst.Get());
    ASSERT_EQ(S_OK, jov->SetFlippedInput(0));
    ASSERT_EQ(S_OK, jov->SetLeftFirst(0));
    EXPECT_EQ(0u, leftFirst.Get());
}

// A draw holds the drawing bridge's lock for as long as the device takes, and
// a continuous redraw takes it back to back: a setting never waits for it.
// The settings are stored at once, read back at once, and the next draw
// pushes them into the sample renderer; a change to a still picture draws it
// again without a repaint being asked for.
TEST_F(Filter, SettingsNeverWaitForADrawAndTheNextDrawTakesThem)
{
    StillFrame &still = *new StillFrame;
    ASSERT_EQ(S_OK, jov->SetDrawLibrary(DrawLibrary_GDI));  // draws only when asked
    ShowStill(still);
    ASSERT_TRUE(DrawnAgain(2));
    struct Setter {
        IJovStereoRenderer *jov = nullptr;
        HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        HANDLE waiting = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        HWND window = nullptr;
        HRESULT zoom = E_FAIL, corrections = E_FAIL;
        static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
        {
            if (msg == WM_APP) {
                SetEvent(reinterpret_cast<HANDLE>(lp));
                return 0;
            }
            return DefWindowProcA(h, msg, wp, lp);
        }
        static DWORD WINAPI Run(void *p)
        {
            auto *s = static_cast<Setter *>(p);
            s->window = CreateWindowA("STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
            SetWindowLongPtrA(s->window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Proc));
            SetEvent(s->ready);
            s->zoom = s->jov->SetZoom(150.0);
            s->corrections = s->jov->SetHorizontalCorrection(12.0);
            if (SUCCEEDED(s->corrections))
                s->corrections = s->jov->SetVerticalCorrection(-7.0);
            if (SUCCEEDED(s->corrections))
                s->corrections = s->jov->SetThetaCorrection(1.5);
            if (SUCCEEDED(s->corrections))
                s->corrections = s->jov->SetGammaRed(0.5);
            SetEvent(s->done);
            DestroyWindow(s->window);
            return 0;
        }
        ~Setter()
        {
            CloseHandle(ready);
            CloseHandle(waiting);
            CloseHandle(done);
        }
    } setter;
    setter.jov = jov;
    CJovStereoDrawImage *bridge = f->GetDrawImage();
    ASSERT_NE(nullptr, bridge);
    CBaseStereoSampleRenderer *r = bridge->GetRenderer();
    ASSERT_NE(nullptr, r);
    ASSERT_NE(12.0, r->GetCrossCorrection());

    LockAnsweringSentMessages(bridge->GetLock());  // as a draw in progress holds it
    HANDLE thread = CreateThread(nullptr, 0, &Setter::Run, &setter, 0, nullptr);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(setter.ready, 10000));
    // Answered only if the setter waits for the lock, running sent messages.
    SendNotifyMessageA(setter.window, WM_APP, 0, reinterpret_cast<LPARAM>(setter.waiting));
    HANDLE either[] = {setter.done, setter.waiting};
    const DWORD first = WaitForMultipleObjects(2, either, FALSE, 10000);
    double zoom = 0, horizontal = 0, red = 0;
    jov->GetZoom(&zoom);
    jov->GetHorizontalCorrection(&horizontal);
    jov->GetGammaRed(&red);
    const double drawnBefore = r->GetCrossCorrection();
    const LONG draws = f->DrawCount();
    bridge->GetLock()->Unlock();
    EXPECT_EQ(WAIT_OBJECT_0, first) << "a setting waited for the draw's lock";
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 10000));
    CloseHandle(thread);
    EXPECT_EQ(S_OK, setter.zoom);
    EXPECT_EQ(S_OK, setter.corrections);
    EXPECT_EQ(150.0, zoom);
    EXPECT_EQ(12.0, horizontal);
    EXPECT_FLOAT_EQ(0.5f, static_cast<float>(red));
    EXPECT_NE(12.0, drawnBefore) << "the sample renderer took a setting outside a draw";

    // No repaint asked for: the change itself draws the still again.
    const DWORD start = GetTickCount();
    while (!(f->DrawCount() > draws && r->GetCrossCorrection() == 12.0) && GetTickCount() - start < 10000)
        jovplay::PumpUntil(f->DrawnEvent(), 100);
    EXPECT_GT(f->DrawCount(), draws) << "the still was not drawn again with the new corrections";
    EXPECT_EQ(12.0, r->GetCrossCorrection());
    EXPECT_EQ(-7.0, r->GetVerticalCorrection());
    EXPECT_EQ(1.5, r->GetThetaCorrection());
    EXPECT_EQ(150.0, r->GetZoom());
    ASSERT_EQ(S_OK, jov->SetCurrentSample(nullptr));
    FreeWhenUnreferenced(&still, still.sample);
}

TEST_F(Filter, AcceptsOnlyProgressiveRgbVideo)
{
    struct TypeCase {
        const char *name;
        CMediaType mt;
        HRESULT expected;
    };
    CMediaType interlaced = MakeVideoType(64, 48, 32, true);
    reinterpret_cast<VIDEOINFOHEADER2 *>(interlaced.pbFormat)->dwInterlaceFlags = AMINTERLACE_IsInterlaced;
    CMediaType audio = MakeVideoType(64, 48, 32);
    audio.SetType(&MEDIATYPE_Audio);
    const TypeCase cases[] = {
        {"RGB24 VIDEOINFOHEADER", MakeVideoType(64, 48, 24), S_OK},
        {"RGB32 VIDEOINFOHEADER2", MakeVideoType(64, 48, 32, true), S_OK},
        {"YUY2", MakeVideoType(64, 48, 16), E_INVALIDARG},
        {"interlaced RGB32", interlaced, E_INVALIDARG},
        {"not video", audio, E_INVALIDARG},
    };
    for (const TypeCase &c : cases)
        EXPECT_EQ(c.expected, f->CheckMediaType(&c.mt)) << c.name;
}

TEST_F(Filter, NullOutPointersAnswerEFail)
{
    EXPECT_EQ(E_FAIL, jov->GetCurrentSample(nullptr));
    EXPECT_EQ(E_FAIL, jov->GetMediaType(nullptr));
    EXPECT_EQ(E_FAIL, jov->GetVideoWidth(nullptr));
    EXPECT_EQ(E_FAIL, jov->GetVideoHeight(nullptr));
    EXPECT_EQ(E_FAIL, jov->GetLeftFirst(nullptr));
    EXPECT_EQ(E_FAIL, jov->GetZoom(nullptr));
    EXPECT_EQ(E_FAIL, jov->GetVerticalCorrection(nullptr));
    EXPECT_EQ(E_FAIL, jov->GetHorizontalCorrection(nullptr));
    EXPECT_EQ(E_FAIL, jov->GetUseMuxSource(nullptr));
    EXPECT_EQ(E_FAIL, jov->GetAuxFlag(nullptr));
    EXPECT_EQ(E_FAIL, jov->GetThetaCorrection(nullptr));
    EXPECT_EQ(E_FAIL, jov->GetBarrelCorrection(nullptr));
    EXPECT_EQ(E_FAIL, jov->GetExtraCorrectionA(nullptr));
    EXPECT_EQ(E_FAIL, jov->GetExtraCorrectionB(nullptr));
    EXPECT_EQ(E_FAIL, jov->GetDrawLibrary(nullptr));
    EXPECT_EQ(E_FAIL, jov->GetDrawLibraryQuality(nullptr));
    EXPECT_EQ(E_FAIL, jov->SetMediaType(nullptr));
    EXPECT_EQ(E_FAIL, jov->GetFlippedInput(nullptr));
    EXPECT_EQ(E_FAIL, jov->GetSourceRectMode(nullptr));
    EXPECT_EQ(E_FAIL, jov->IsStereoOutput(nullptr));
    EXPECT_EQ(E_FAIL, jov->GetGammaRed(nullptr));
    EXPECT_EQ(E_FAIL, jov->GetGammaGreen(nullptr));
    EXPECT_EQ(E_FAIL, jov->GetGammaBlue(nullptr));
    EXPECT_EQ(E_FAIL, jov->GetIntensity(nullptr));
    EXPECT_EQ(E_FAIL, jov->GetColorTransformType(nullptr));
    EXPECT_EQ(E_POINTER, f->QueryInterface(IID_IJovStereoRenderer, nullptr));
}

TEST_F(Filter, SettingsReadBackAndFlagsFollowTheirSign)
{
    jov->SetExtraCorrectionA(0.1);
    double a = 0;
    jov->GetExtraCorrectionA(&a);
    EXPECT_FLOAT_EQ(0.1f, static_cast<float>(a));
    for (short v : {-1, 0, 1, 5}) {
        short got = -7;
        jov->SetUseMuxSource(v);
        jov->GetUseMuxSource(&got);
        EXPECT_EQ(v > 0 ? 1 : 0, got) << v;
        jov->SetAuxFlag(v);
        jov->GetAuxFlag(&got);
        EXPECT_EQ(v > 0 ? 1 : 0, got) << v;
    }
}

// Full screen is a topmost popup over the window's monitor; leaving gives the
// owner, styles and place back. Leaving when not full screen does nothing.
TEST_F(Filter, FullScreenAndBack)
{
    HWND owner = CreateWindowExA(0, "STATIC", "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 400, 300,
                                 nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, owner);
    HWND hwnd = Hwnd();
    // Not full screen: OAFALSE leaves the hidden window alone.
    EXPECT_EQ(S_OK, vw->put_FullScreenMode(OAFALSE));
    EXPECT_FALSE(IsWindowVisible(hwnd));
    EXPECT_FALSE(GetWindowLongPtrA(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST);

    ASSERT_EQ(S_OK, vw->put_Owner(reinterpret_cast<OAHWND>(owner)));
    ASSERT_EQ(S_OK, vw->SetWindowPosition(10, 20, 200, 150));
    vw->put_Visible(OATRUE);
    const LONG_PTR style = GetWindowLongPtrA(hwnd, GWL_STYLE);
    ASSERT_TRUE(style & WS_CHILD);

    ASSERT_EQ(S_OK, vw->put_FullScreenMode(OATRUE));
    long full = 0;
    vw->get_FullScreenMode(&full);
    EXPECT_EQ(1, full);
    EXPECT_EQ(GetDesktopWindow(), GetAncestor(hwnd, GA_PARENT));
    EXPECT_TRUE(GetWindowLongPtrA(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_TRUE(GetWindowLongPtrA(hwnd, GWL_STYLE) & WS_POPUP);
    MONITORINFO mi = {};
    mi.cbSize = sizeof(mi);
    GetMonitorInfoA(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &mi);
    RECT rc;
    GetWindowRect(hwnd, &rc);
    EXPECT_EQ(mi.rcMonitor.left, rc.left);
    EXPECT_EQ(mi.rcMonitor.right, rc.right);
    EXPECT_EQ(mi.rcMonitor.bottom, rc.bottom);
    long hidden = 0;
    vw->IsCursorHidden(&hidden);
    EXPECT_EQ(OATRUE, hidden);

    // The control leaves full screen as a host does: it hides the window,
    // asks it out of full screen and shows it again at once. Until leaving
    // has run on the window's thread the window stays hidden, rather than
    // covering the screen once more with a picture laid out for the owner.
    ASSERT_EQ(S_OK, vw->put_Visible(OAFALSE));
    ASSERT_EQ(S_OK, vw->put_FullScreenMode(OAFALSE));
    ASSERT_EQ(S_OK, vw->put_Visible(OATRUE));
    EXPECT_FALSE(IsWindowVisible(hwnd)) << "the full-screen window came back before leaving";
    // Leaving happens through the window's messages: run them until the
    // window is back in its owner, shown.
    const DWORD leaving = GetTickCount();
    while (GetAncestor(hwnd, GA_PARENT) != owner && GetTickCount() - leaving < 10000)
        jovplay::Pump(10);
    jovplay::PumpPending();
    vw->get_FullScreenMode(&full);
    EXPECT_EQ(0, full);
    EXPECT_EQ(owner, GetAncestor(hwnd, GA_PARENT));
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_EQ(style, GetWindowLongPtrA(hwnd, GWL_STYLE));
    GetWindowRect(hwnd, &rc);
    MapWindowPoints(HWND_DESKTOP, owner, reinterpret_cast<POINT *>(&rc), 2);
    EXPECT_EQ(10, rc.left);
    EXPECT_EQ(20, rc.top);
    EXPECT_EQ(200, rc.right - rc.left);
    vw->IsCursorHidden(&hidden);
    EXPECT_EQ(OAFALSE, hidden);
    vw->put_Owner(0);
    DestroyWindow(owner);
}

// A move asked from another thread happens on the window's thread; an empty
// size leaves the window where it is.
TEST_F(Filter, WindowMovesFromAnotherThread)
{
    struct Move {
        IVideoWindow *vw;
        long x, y, w, h;
    };
    auto moveOnWorker = [](Move m) {
        HANDLE t = CreateThread(
            nullptr, 0,
            [](LPVOID p) -> DWORD {
                auto *mv = static_cast<Move *>(p);
                return static_cast<DWORD>(mv->vw->SetWindowPosition(mv->x, mv->y, mv->w, mv->h));
            },
            &m, 0, nullptr);
        EXPECT_TRUE(jovplay::PumpUntil(t, 10000));
        DWORD code = 1;
        GetExitCodeThread(t, &code);
        CloseHandle(t);
        return static_cast<HRESULT>(code);
    };
    EXPECT_EQ(S_OK, moveOnWorker({vw, 30, 40, 220, 160}));
    long l = 0, t = 0, w = 0, h = 0;
    vw->GetWindowPosition(&l, &t, &w, &h);
    EXPECT_EQ(30, l);
    EXPECT_EQ(40, t);
    EXPECT_EQ(220, w);
    EXPECT_EQ(160, h);
    EXPECT_EQ(S_OK, moveOnWorker({vw, 300, 300, 0, 100}));
    vw->GetWindowPosition(&l, &t, &w, &h);
    EXPECT_EQ(30, l);
    EXPECT_EQ(220, w);
}

// A source in the graph that reports stereo information: the renderer takes
// its corrections and layout when it lays out the picture.
class FakeStereoSource : public CBaseFilter, public IStereoSourceInfo {
public:
    FakeStereoSource() : CBaseFilter(TEXT("fake stereo source"), nullptr, &m_lock, GUID_NULL) {}
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override
    {
        if (riid == IID_IStereoSourceInfo)
            return GetInterface(static_cast<IStereoSourceInfo *>(this), ppv);
        return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
    }
    int GetPinCount() override { return 0; }
    CBasePin *GetPin(int) override { return nullptr; }
    STDMETHODIMP GetIsStereo(short *p) override { return *p = 1, S_OK; }
    STDMETHODIMP GetStereoLayout(GUID *p) override { return *p = GUID_StereoLayout_VLR, S_OK; }
    STDMETHODIMP GetHorizontalCorrection(double *p) override { return *p = 1.5, S_OK; }
    STDMETHODIMP GetVerticalCorrection(double *p) override { return *p = -2.5, S_OK; }
    STDMETHODIMP GetExtraCorrectionA(double *p) override { return *p = 0.25, S_OK; }
    STDMETHODIMP GetExtraCorrectionB(double *p) override { return *p = 0.75, S_OK; }
    STDMETHODIMP GetThetaCorrection(double *p) override { return *p = 3.0, S_OK; }
    STDMETHODIMP GetBarrelCorrection(double *p) override { return *p = 9.0, S_OK; }

private:
    CCritSec m_lock;
};

TEST_F(Filter, StereoInformationFromASourceInTheGraph)
{
    IGraphBuilder *graph = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     reinterpret_cast<void **>(&graph)));
    auto *source = new FakeStereoSource;
    source->AddRef();
    ASSERT_EQ(S_OK, graph->AddFilter(source, L"source"));
    ASSERT_EQ(S_OK, graph->AddFilter(f, CJovStereoRenderer::kFilterName));
    StillFrame &still = *new StillFrame;
    ASSERT_EQ(S_OK, jov->SetMediaType(&still.mt));
    ASSERT_EQ(S_OK, jov->SetCurrentSample(&still.sample));
    double v = 0;
    jov->GetHorizontalCorrection(&v);
    EXPECT_DOUBLE_EQ(1.5, v);
    jov->GetVerticalCorrection(&v);
    EXPECT_DOUBLE_EQ(-2.5, v);
    jov->GetThetaCorrection(&v);
    EXPECT_DOUBLE_EQ(3.0, v);
    jov->GetExtraCorrectionB(&v);
    EXPECT_DOUBLE_EQ(0.75, v);
    jov->GetBarrelCorrection(&v);
    EXPECT_DOUBLE_EQ(0.0, v) << "the barrel value is not the renderer's to take";
    // Laid out as top and bottom: a view of 320 x 60.
    LONG w = 0, h = 0;
    jov->GetVideoWidth(&w);
    jov->GetVideoHeight(&h);
    EXPECT_EQ(330, w);
    EXPECT_EQ(70, h);
    jov->SetCurrentSample(nullptr);
    FreeWhenUnreferenced(&still, still.sample);
    graph->RemoveFilter(f);
    graph->RemoveFilter(source);
    source->Release();
    graph->Release();
}

// A source with one output pin that offers an RGB32 frame type; the test
// pushes samples of its own into the renderer's pin as a streaming thread.
class FakeVideoSource : public CBaseFilter {
public:
    explicit FakeVideoSource(const CMediaType &mt)
        : CBaseFilter(TEXT("fake video source"), nullptr, &m_lock, GUID_NULL), m_pin(this, &m_lock, mt)
    {
    }
    int GetPinCount() override { return 1; }
    CBasePin *GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
    IMemInputPin *Downstream() { return m_pin.Downstream(); }

private:
    class Pin : public CBaseOutputPin {
    public:
        Pin(CBaseFilter *filter, CCritSec *lock, const CMediaType &mt)
            : CBaseOutputPin(TEXT("fake video out"), filter, lock, &m_hr, L"Out"), m_mt(mt)
        {
        }
        HRESULT CheckMediaType(const CMediaType *pmt) override { return *pmt == m_mt ? S_OK : E_FAIL; }
        HRESULT GetMediaType(int i, CMediaType *pmt) override
        {
            if (i != 0)
                return VFW_S_NO_MORE_ITEMS;
            *pmt = m_mt;
            return S_OK;
        }
        HRESULT DecideBufferSize(IMemAllocator *alloc, ALLOCATOR_PROPERTIES *request) override
        {
            request->cbBuffer = static_cast<long>(m_mt.GetSampleSize());
            ALLOCATOR_PROPERTIES actual = {};
            return alloc->SetProperties(request, &actual);
        }
        IMemInputPin *Downstream() { return m_pInputPin; }

    private:
        HRESULT m_hr = S_OK;
        CMediaType m_mt;
    };
    CCritSec m_lock;
    Pin m_pin;
};

// A sample with a presentation time.
class TimedSample : public FakeMediaSample {
public:
    TimedSample(size_t bytes, REFERENCE_TIME start) : FakeMediaSample(bytes), m_start(start) {}
    virtual ~TimedSample() = default;
    STDMETHODIMP GetTime(REFERENCE_TIME *pStart, REFERENCE_TIME *pEnd) override
    {
        if (!pStart || !pEnd)
            return E_POINTER;
        *pStart = m_start;
        *pEnd = m_start + 400000;
        return S_OK;
    }

private:
    REFERENCE_TIME m_start;
};

// Frames that arrive while the graph runs: the one drawn stays as the current
// sample until the pin is disconnected, one still waiting for its time is let
// go when the graph stops, and after the disconnection nothing is held.
TEST_F(Filter, PlaybackGivesEverySampleBackByDisconnection)
{
    StillFrame &shown = *new StillFrame;
    // Due an hour after the start: the renderer waits for its time, which
    // never comes before the stop however slow the steps before it are (at
    // ten seconds a loaded machine reached it, and the sample, due then, was
    // drawn and kept as the current one, as it should be).
    TimedSample &waiting = *new TimedSample(320 * 4 * 120, 36000000000LL);
    IGraphBuilder *graph = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     reinterpret_cast<void **>(&graph)));
    auto *source = new FakeVideoSource(shown.mt);
    source->AddRef();
    ASSERT_EQ(S_OK, graph->AddFilter(source, L"source"));
    ASSERT_EQ(S_OK, graph->AddFilter(f, CJovStereoRenderer::kFilterName));
    ASSERT_EQ(S_OK, graph->ConnectDirect(source->GetPin(0), f->GetPin(0), &shown.mt));
    vw->put_AutoShow(OAFALSE);
    vw->put_Visible(OATRUE);
    IMediaControl *control = nullptr;
    ASSERT_EQ(S_OK, graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&control)));
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    const DWORD ran = GetTickCount();
    IMemInputPin *input = source->Downstream();
    ASSERT_NE(nullptr, input);
    // No time stamp: drawn at once and kept as the current sample.
    EXPECT_EQ(S_OK, input->Receive(&shown.sample));
    EXPECT_TRUE(DrawnAgain(1));
    struct Delivery {
        IMemInputPin *input;
        IMediaSample *sample;
    } delivery = {input, &waiting};
    HANDLE worker = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto *d = static_cast<Delivery *>(p);
            return static_cast<DWORD>(d->input->Receive(d->sample));
        },
        &delivery, 0, nullptr);
    EXPECT_LE(2, TakenRefs(waiting)) << "the timed sample was not held while it waited";
    const DWORD stoppedAfter = GetTickCount() - ran;
    ASSERT_TRUE(SUCCEEDED(control->Stop()));
    EXPECT_TRUE(jovplay::PumpUntil(worker, 10000));
    CloseHandle(worker);
    EXPECT_EQ(1, SettledRefs(waiting)) << "the waiting sample outlived the stop, " << stoppedAfter
                                       << " ms after the run";
    // A Direct3D renderer redraws continuously, even stopped, and each draw
    // takes its own references to the frame; on a busy machine one draw follows
    // the next with no gap to count in. Hidden, the window is not drawn and
    // the frame must still be kept.
    vw->put_Visible(OAFALSE);
    EXPECT_EQ(2, SettledRefs(shown.sample, 2)) << "the shown frame is kept for repainting while stopped";
    vw->put_Visible(OATRUE);
    {
        // The kept frame copies out as a DIB: header, then the frame's pixels.
        IBasicVideo *bv = nullptr;
        ASSERT_EQ(S_OK, f->QueryInterface(IID_IBasicVideo, reinterpret_cast<void **>(&bv)));
        long size = 0;
        EXPECT_EQ(S_OK, bv->GetCurrentImage(&size, nullptr));
        EXPECT_EQ(static_cast<long>(sizeof(BITMAPINFOHEADER) + 320 * 120 * 4), size);
        std::vector<long> buffer((size + 3) / 4 + 1);
        EXPECT_EQ(S_OK, bv->GetCurrentImage(&size, buffer.data()));
        const auto *bih = reinterpret_cast<const BITMAPINFOHEADER *>(buffer.data());
        EXPECT_EQ(320, bih->biWidth);
        EXPECT_EQ(120, bih->biHeight);
        EXPECT_EQ(32, bih->biBitCount);
        const auto *pixels = reinterpret_cast<const DWORD *>(bih + 1);
        EXPECT_EQ(kLeft, pixels[60 * 320 + 20] & 0xFFFFFF);
        EXPECT_EQ(kRight, pixels[60 * 320 + 300] & 0xFFFFFF);
        long tooSmall = static_cast<long>(sizeof(BITMAPINFOHEADER) + 320 * 120 * 4) - 1;
        EXPECT_TRUE(FAILED(bv->GetCurrentImage(&tooSmall, buffer.data())));
        // A source rectangle inside the frame copies just that part.
        EXPECT_EQ(S_OK, bv->SetSourcePosition(20, 10, 100, 100));
        EXPECT_EQ(S_OK, bv->GetCurrentImage(&size, nullptr));
        EXPECT_EQ(static_cast<long>(sizeof(BITMAPINFOHEADER) + 100 * 100 * 4), size);
        EXPECT_EQ(S_OK, bv->GetCurrentImage(&size, buffer.data()));
        EXPECT_EQ(100, bih->biWidth);
        EXPECT_EQ(kLeft, pixels[50 * 100 + 50] & 0xFFFFFF);
        EXPECT_EQ(S_OK, bv->SetDefaultSourcePosition());
        bv->Release();
    }
    EXPECT_EQ(S_OK, graph->Disconnect(f->GetPin(0)));
    EXPECT_EQ(S_OK, graph->Disconnect(source->GetPin(0)));
    FreeWhenUnreferenced(&shown, shown.sample);
    FreeWhenUnreferenced(&waiting, waiting);
    control->Release();
    graph->RemoveFilter(f);
    graph->RemoveFilter(source);
    source->Release();
    graph->Release();
}

// A filter that never joined a graph goes away cleanly, draw thread and
// window with it; so does one whose last reference goes on its own draw
// thread (the draw releases a sample that holds the last reference).
class FilterLifetime : public ::testing::Test {
protected:
    void SetUp() override { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    void TearDown() override { CoUninitialize(); }
    ScopedLeftFirst leftFirst{1};
};

TEST_F(FilterLifetime, NeverJoinedAGraph)
{
    const LONG before = CBaseObject::ObjectsActive();
    HRESULT hr = S_OK;
    auto *f = new CJovStereoRenderer(nullptr, &hr);
    f->AddRef();
    EXPECT_TRUE(f->IsDrawThreadRunning());
    HWND hwnd = f->GetVideo()->GetWindowHWND();
    f->Release();
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(before, CBaseObject::ObjectsActive());
}

// A stored "LeftFirst" of any value comes back as the eye order 0 or 1 (its
// low bit), and so does an order set through the interface.
TEST_F(FilterLifetime, LeftFirstIsOnlyEverZeroOrOne)
{
    const DWORD stored[] = {0xFFFFFFFFu, 2u, 3u, 0x80000000u, 0x7FFFFFFFu};
    for (DWORD value : stored) {
        leftFirst.Set(value);
        HRESULT hr = S_OK;
        auto *f = new CJovStereoRenderer(nullptr, &hr);
        f->AddRef();
        LONG v = -7;
        EXPECT_EQ(S_OK, f->GetLeftFirst(&v)) << value;
        EXPECT_EQ(static_cast<LONG>(value & 1), v) << value;
        EXPECT_EQ(value & 1, leftFirst.Get()) << value;
        for (LONG flipped : {0L, 1L, -1L}) {
            f->SetFlippedInput(flipped);
            for (LONG asked : {-1L, 0L, 1L, 2L, LONG(0x7FFFFFFF)}) {
                EXPECT_EQ(S_OK, f->SetLeftFirst(asked));
                EXPECT_EQ(S_OK, f->GetLeftFirst(&v));
                EXPECT_EQ(asked & 1, v) << value << " " << flipped << " " << asked;
                const LONG physical = f->GetVideo()->GetLeftFirstFlag();
                EXPECT_TRUE(physical == 0 || physical == 1) << physical;
            }
        }
        f->Release();
    }
}

// Once armed, holds a reference on the filter and drops it when a draw on
// another thread releases the sample.
class LastReferenceSample : public FakeMediaSample {
public:
    explicit LastReferenceSample(size_t bytes) : FakeMediaSample(bytes) {}
    virtual ~LastReferenceSample() = default;
    void Arm(IUnknown *holder) { m_holder = holder; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG n = FakeMediaSample::Release();
        IUnknown *h = m_holder;
        if (h && GetCurrentThreadId() != m_mainThread &&
            InterlockedCompareExchangePointer(reinterpret_cast<PVOID volatile *>(&m_holder), nullptr, h) == h)
            h->Release();
        return n;
    }

private:
    IUnknown *volatile m_holder = nullptr;
    DWORD m_mainThread = GetCurrentThreadId();
};

TEST_F(FilterLifetime, LastReferenceDroppedOnTheDrawThread)
{
    const LONG before = CBaseObject::ObjectsActive();
    HRESULT hr = S_OK;
    auto *f = new CJovStereoRenderer(nullptr, &hr);
    f->AddRef();
    HWND hwnd = f->GetVideo()->GetWindowHWND();
    CMediaType mt = MakeVideoType(320, 120, 32);
    LastReferenceSample &sample = *new LastReferenceSample(320 * 4 * 120);
    f->SetMediaType(&mt);
    f->SetCurrentSample(&sample);
    jovplay::Pump(100);
    f->AddRef();
    sample.Arm(static_cast<IBaseFilter *>(f));
    f->Release();  // only the armed sample keeps the filter now
    f->Repaint();  // the draw's release of the sample drops the last reference
    const DWORD start = GetTickCount();
    while (IsWindow(hwnd) && GetTickCount() - start < 10000)
        jovplay::Pump(20);
    EXPECT_FALSE(IsWindow(hwnd)) << "the filter was never destroyed";
    // The destruction runs on another thread: let it finish.
    while (CBaseObject::ObjectsActive() != before && GetTickCount() - start < 10000)
        jovplay::Pump(20);
    EXPECT_EQ(before, CBaseObject::ObjectsActive());
    FreeWhenUnreferenced(&sample, sample);
}

}  // namespace
