/*
 * Tests the IBasicVideo and IVideoWindow control base classes through a renderer that exposes
 * them. CWindowRenderer adds a CTestBasicVideo and a CTestVideoWindow to the test renderer. The
 * first keeps source and destination rectangles and answers still-image requests from the
 * renderer's held sample; the second implements only the caption. NonDelegatingQueryInterface
 * routes the two interface families to these members, so calls made on the graph's interfaces end
 * up there. The fixture adds source, inverter and renderer but leaves connecting to each test, so
 * one test can see calls fail while unconnected. A last test drives CopyImage directly on a
 * hand-filled sample.
 */
#include <gtest/gtest.h>
#include "TestFilters.h"
#include "TestGraph.h"
#include <string>

namespace {

// Needed because CTestBasicVideo stores a CWindowRenderer pointer; its members that call into the
// renderer are defined after that class.
class CWindowRenderer;

// IBasicVideo over two stored rectangles; the still image is the held sample.
class CTestBasicVideo : public CBaseControlVideo {
public:
    CTestBasicVideo(CWindowRenderer *ren, CCritSec *lock, LPUNKNOWN owner, HRESULT *phr);

    // A zero right edge is taken as the default destination, which SetDefaultTargetRect produces
    // by zeroing the rectangle.
    HRESULT IsDefaultTargetRect() override { return m_dst.right == 0 ? S_OK : S_FALSE; }
    HRESULT SetDefaultTargetRect() override
    {
        m_dst = RECT{};
        return S_OK;
    }
    HRESULT SetTargetRect(RECT *rc) override
    {
        m_dst = *rc;
        return S_OK;
    }
    HRESULT GetTargetRect(RECT *rc) override
    {
        *rc = m_dst;
        return S_OK;
    }
    HRESULT IsDefaultSourceRect() override
    {
        // The default source is the whole frame, the same rectangle SetDefaultSourceRect stores.
        return m_src.left == 0 && m_src.top == 0 && m_src.right == kTestWidth && m_src.bottom == kTestHeight
                   ? S_OK
                   : S_FALSE;
    }
    HRESULT SetDefaultSourceRect() override
    {
        m_src = RECT{0, 0, kTestWidth, kTestHeight};
        return S_OK;
    }
    HRESULT SetSourceRect(RECT *rc) override
    {
        m_src = *rc;
        return S_OK;
    }
    HRESULT GetSourceRect(RECT *rc) override
    {
        *rc = m_src;
        return S_OK;
    }
    HRESULT GetStaticImage(long *pBufferSize, long *pDIBImage) override;
    VIDEOINFOHEADER *GetVideoFormat() override;

private:
    // Not owned: the renderer owns this object as a member and outlives it.
    CWindowRenderer *m_ren;
    RECT m_src{0, 0, kTestWidth, kTestHeight};
    RECT m_dst{};
};

// IVideoWindow with only the caption; everything else is not needed here.
class CTestVideoWindow : public CBaseVideoWindow {
public:
    explicit CTestVideoWindow(LPUNKNOWN owner) : CBaseVideoWindow(TEXT("test video window"), owner) {}
    // SysFreeString ignores null, so a caption never set needs no check.
    ~CTestVideoWindow() override { SysFreeString(m_caption); }

    STDMETHODIMP put_Caption(BSTR s) override
    {
        SysFreeString(m_caption);
        // The caller keeps its string, as the test frees it right after put_Caption, so a copy is
        // stored.
        m_caption = SysAllocString(s);
        return S_OK;
    }
    STDMETHODIMP get_Caption(BSTR *p) override
    {
        if (!p)
            return E_POINTER;
        *p = SysAllocString(m_caption ? m_caption : L"");
        return S_OK;
    }
// Each method listed returns E_NOTIMPL.
#define NOT_HERE(decl)                                                                                       \
    STDMETHODIMP decl override { return E_NOTIMPL; }
    NOT_HERE(put_WindowStyle(LONG))
    NOT_HERE(get_WindowStyle(LONG *))
    NOT_HERE(put_WindowStyleEx(LONG))
    NOT_HERE(get_WindowStyleEx(LONG *))
    NOT_HERE(put_AutoShow(LONG))
    NOT_HERE(get_AutoShow(LONG *))
    NOT_HERE(put_WindowState(LONG))
    NOT_HERE(get_WindowState(LONG *))
    NOT_HERE(put_BackgroundPalette(LONG))
    NOT_HERE(get_BackgroundPalette(LONG *))
    NOT_HERE(put_Visible(LONG))
    NOT_HERE(get_Visible(LONG *))
    NOT_HERE(put_Left(LONG))
    NOT_HERE(get_Left(LONG *))
    NOT_HERE(put_Width(LONG))
    NOT_HERE(get_Width(LONG *))
    NOT_HERE(put_Top(LONG))
    NOT_HERE(get_Top(LONG *))
    NOT_HERE(put_Height(LONG))
    NOT_HERE(get_Height(LONG *))
    NOT_HERE(put_Owner(OAHWND))
    NOT_HERE(get_Owner(OAHWND *))
    NOT_HERE(put_MessageDrain(OAHWND))
    NOT_HERE(get_MessageDrain(OAHWND *))
    NOT_HERE(get_BorderColor(LONG *))
    NOT_HERE(put_BorderColor(LONG))
    NOT_HERE(get_FullScreenMode(LONG *))
    NOT_HERE(put_FullScreenMode(LONG))
    NOT_HERE(SetWindowForeground(LONG))
    NOT_HERE(NotifyOwnerMessage(OAHWND, LONG, LONG_PTR, LONG_PTR))
    NOT_HERE(SetWindowPosition(LONG, LONG, LONG, LONG))
    NOT_HERE(GetWindowPosition(LONG *, LONG *, LONG *, LONG *))
    NOT_HERE(GetMinIdealImageSize(LONG *, LONG *))
    NOT_HERE(GetMaxIdealImageSize(LONG *, LONG *))
    NOT_HERE(GetRestorePosition(LONG *, LONG *, LONG *, LONG *))
    NOT_HERE(HideCursor(LONG))
    NOT_HERE(IsCursorHidden(LONG *))
#undef NOT_HERE

private:
    BSTR m_caption = nullptr;
};

class CWindowRenderer : public CTestVideoRenderer {
public:
    // The base is built before the members, so its lock and outer unknown exist when m_video and
    // m_window take them; the controls then count references and answer QueryInterface through the
    // renderer.
    explicit CWindowRenderer(HRESULT *phr)
        : CTestVideoRenderer(phr), m_video(this, GetInterfaceLock(), GetOwner(), phr), m_window(GetOwner())
    {
    }
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override
    {
        // Both IBasicVideo and IBasicVideo2 go to m_video; every other interface falls through to
        // the test renderer.
        if (riid == IID_IBasicVideo || riid == IID_IBasicVideo2)
            return m_video.NonDelegatingQueryInterface(riid, ppv);
        if (riid == IID_IVideoWindow)
            return m_window.NonDelegatingQueryInterface(riid, ppv);
        return CTestVideoRenderer::NonDelegatingQueryInterface(riid, ppv);
    }

private:
    CTestBasicVideo m_video;
    CTestVideoWindow m_window;
};

CTestBasicVideo::CTestBasicVideo(CWindowRenderer *ren, CCritSec *lock, LPUNKNOWN owner, HRESULT *phr)
    : CBaseControlVideo(ren, lock, TEXT("test basic video"), owner, phr), m_ren(ren)
{
}

VIDEOINFOHEADER *CTestBasicVideo::GetVideoFormat()
{
    // Read from the input pin's current media type, so it is meaningful only while the pin is
    // connected.
    return reinterpret_cast<VIDEOINFOHEADER *>(m_ren->GetPin(0)->CurrentMediaType().Format());
}

HRESULT CTestBasicVideo::GetStaticImage(long *pBufferSize, long *pDIBImage)
{
    // The sample comes back with a reference, released below; with no held sample, for example
    // when stopped, the call fails with E_UNEXPECTED.
    IMediaSample *s = m_ren->GetCurrentSample();
    if (!s)
        return E_UNEXPECTED;
    HRESULT hr = CopyImage(s, GetVideoFormat(), pBufferSize, reinterpret_cast<BYTE *>(pDIBImage));
    s->Release();
    return hr;
}

class VideoControlGraph : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(g.Ready());
        HRESULT hr = S_OK;
        src = g.Add(new CTestPushSource(&hr), L"source");
        xf = g.Add(new CTestInvert(), L"invert");
        ren = g.Add(new CWindowRenderer(&hr), L"renderer");
        ASSERT_HRESULT_SUCCEEDED(hr);
        // These are the graph's interfaces, not the renderer's; results are checked by pointer,
        // not by HRESULT.
        g.graph->QueryInterface(IID_IBasicVideo, reinterpret_cast<void **>(&bv));
        g.graph->QueryInterface(IID_IVideoWindow, reinterpret_cast<void **>(&vw));
        ASSERT_NE(nullptr, bv);
        ASSERT_NE(nullptr, vw);
    }
    void TearDown() override
    {
        if (bv)
            bv->Release();
        if (vw)
            vw->Release();
    }

    TestGraph g;
    CTestPushSource *src = nullptr;
    CTestInvert *xf = nullptr;
    CWindowRenderer *ren = nullptr;
    IBasicVideo *bv = nullptr;
    IVideoWindow *vw = nullptr;
};

TEST_F(VideoControlGraph, BasicVideoNeedsAConnection)
{
    IBasicVideo *mine = nullptr;
    ASSERT_HRESULT_SUCCEEDED(ren->QueryInterface(IID_IBasicVideo, reinterpret_cast<void **>(&mine)));
    long w = 0, h = 0;
    // Getters and setters alike report VFW_E_NOT_CONNECTED while the renderer's pin has no media
    // type.
    EXPECT_EQ(VFW_E_NOT_CONNECTED, mine->GetVideoSize(&w, &h));
    EXPECT_EQ(VFW_E_NOT_CONNECTED, mine->put_SourceLeft(1));
    mine->Release();
}

TEST_F(VideoControlGraph, BasicVideoThroughTheGraph)
{
    g.Connect(src, 0, xf, 0);
    g.Connect(xf, 1, ren, 0);
    src->Stream()->SetFrameCount(100);

    long w = 0, h = 0;
    ASSERT_EQ(S_OK, bv->GetVideoSize(&w, &h));
    EXPECT_EQ(kTestWidth, w);
    EXPECT_EQ(kTestHeight, h);
    REFTIME frame = 0;
    EXPECT_EQ(S_OK, bv->get_AvgTimePerFrame(&frame));
    // Reported in seconds: 0.02 s per frame.
    EXPECT_DOUBLE_EQ(0.02, frame);

    struct Case {
        const char *name;
        long l, t, w, h;
        HRESULT hr;
    } cases[] = {
        {"inside", 4, 2, 8, 4, S_OK},
        {"whole", 0, 0, kTestWidth, kTestHeight, S_OK},
        {"wider than the video", 0, 0, kTestWidth + 1, 4, E_INVALIDARG},
        {"negative left", -1, 0, 4, 4, E_INVALIDARG},
        {"empty", 2, 2, 0, 4, E_INVALIDARG},
    };
    for (const Case &c : cases) {
        // Reset first, so a refused case can be checked against the whole-frame width rather than
        // the previous case's rectangle.
        ASSERT_EQ(S_OK, bv->SetDefaultSourcePosition());
        EXPECT_EQ(c.hr, bv->SetSourcePosition(c.l, c.t, c.w, c.h)) << c.name;
        long l = -1, t = -1, ww = -1, hh = -1;
        bv->GetSourcePosition(&l, &t, &ww, &hh);
        if (c.hr == S_OK) {
            EXPECT_EQ(c.l, l) << c.name;
            EXPECT_EQ(c.w, ww) << c.name;
        } else {
            EXPECT_EQ(kTestWidth, ww) << c.name << ": a refused rectangle changes nothing";
        }
    }
    // One edge at a time keeps the others.
    ASSERT_EQ(S_OK, bv->SetDestinationPosition(10, 20, 160, 80));
    ASSERT_EQ(S_OK, bv->put_DestinationLeft(30));
    long dl = 0, dw = 0;
    bv->get_DestinationLeft(&dl);
    bv->get_DestinationWidth(&dw);
    EXPECT_EQ(30, dl);
    EXPECT_EQ(160, dw);

    // The still image of the paused frame, cut to the source rectangle.
    ASSERT_EQ(S_OK, bv->SetSourcePosition(4, 2, 8, 4));
    ASSERT_TRUE(SUCCEEDED(g.control->Pause()));
    OAFilterState st;
    ASSERT_EQ(S_OK, g.control->GetState(5000, &st));
    long size = 0;
    // A null buffer asks only for the size: a BITMAPINFOHEADER plus 8 by 4 pixels at 4 bytes each.
    ASSERT_EQ(S_OK, bv->GetCurrentImage(&size, nullptr));
    EXPECT_EQ(static_cast<long>(sizeof(BITMAPINFOHEADER) + 8 * 4 * 4), size);
    // Sized in longs and rounded up, so the buffer holds at least size bytes.
    std::vector<long> image(size / sizeof(long) + 1);
    long small = size - 1;
    // One byte short of the needed size is refused with E_OUTOFMEMORY.
    EXPECT_EQ(E_OUTOFMEMORY, bv->GetCurrentImage(&small, image.data()));
    ASSERT_EQ(S_OK, bv->GetCurrentImage(&size, image.data()));
    auto *hdr = reinterpret_cast<BITMAPINFOHEADER *>(image.data());
    EXPECT_EQ(8, hdr->biWidth);
    EXPECT_EQ(4, hdr->biHeight);
    auto *px = reinterpret_cast<BYTE *>(hdr + 1);
    EXPECT_EQ(0xFF, px[0]) << "frame 0, inverted";
    g.control->Stop();
}

TEST_F(VideoControlGraph, AutomationNamesReachTheInterfaces)
{
    g.Connect(src, 0, xf, 0);
    g.Connect(xf, 1, ren, 0);

    // The graph forwards IVideoWindow to the renderer.
    BSTR hello = SysAllocString(L"hello");
    ASSERT_EQ(S_OK, vw->put_Caption(hello));
    SysFreeString(hello);

    IVideoWindow *mine = nullptr;
    ASSERT_HRESULT_SUCCEEDED(ren->QueryInterface(IID_IVideoWindow, reinterpret_cast<void **>(&mine)));
    LPOLESTR name = const_cast<LPOLESTR>(L"Caption");
    DISPID id = 0;
    // The dispatch ID is looked up by name, then Invoke reads the property with no arguments.
    ASSERT_EQ(S_OK, mine->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id));
    DISPPARAMS none{};
    VARIANT v;
    VariantInit(&v);
    ASSERT_EQ(S_OK, mine->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &v, nullptr,
                                 nullptr));
    ASSERT_EQ(VT_BSTR, v.vt);
    EXPECT_EQ(std::wstring(L"hello"), std::wstring(v.bstrVal));
    VariantClear(&v);
    mine->Release();

    IBasicVideo *basic = nullptr;
    ASSERT_HRESULT_SUCCEEDED(ren->QueryInterface(IID_IBasicVideo, reinterpret_cast<void **>(&basic)));
    name = const_cast<LPOLESTR>(L"VideoWidth");
    ASSERT_EQ(S_OK, basic->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id));
    ASSERT_EQ(S_OK, basic->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &v, nullptr,
                                  nullptr));
    EXPECT_EQ(VT_I4, v.vt);
    EXPECT_EQ(kTestWidth, v.lVal);
    basic->Release();
}

TEST(CBaseControlVideo, CopyImageCutsTheSourceRectangleTheRightWayUp)
{
    HRESULT hr = S_OK;
    auto *ren = new CWindowRenderer(&hr);
    ren->NonDelegatingAddRef();
    IBasicVideo *unused = nullptr;
    // Routed to m_video by CWindowRenderer; the casts recover the CTestBasicVideo from the
    // interface pointer, and the reference is released near the end.
    ren->QueryInterface(IID_IBasicVideo, reinterpret_cast<void **>(&unused));
    auto *video =
        static_cast<CTestBasicVideo *>(static_cast<CBaseControlVideo *>(static_cast<IBasicVideo2 *>(unused)));

    CMemAllocator *a = new CMemAllocator(TEXT("a"), nullptr, &hr);
    a->NonDelegatingAddRef();
    // One buffer of exactly one frame, align 1, no prefix.
    ALLOCATOR_PROPERTIES req{1, kTestFrameBytes, 1, 0}, actual{};
    a->SetProperties(&req, &actual);
    a->Commit();
    IMediaSample *s = nullptr;
    ASSERT_EQ(S_OK, a->GetBuffer(&s, nullptr, nullptr, 0));
    BYTE *p = nullptr;
    s->GetPointer(&p);
    // Bottom-up RGB32: each pixel's blue byte is its picture row * 16 + x.
    for (int row = 0; row < kTestHeight; ++row)
        for (int x = 0; x < kTestWidth; ++x)
            p[((kTestHeight - 1 - row) * kTestWidth + x) * 4] = static_cast<BYTE>(row * 16 + x);

    CMediaType mt;
    MakeTestVideoType(&mt);
    RECT rc = {4, 2, 12, 6};
    // Covers picture rows 2 to 5 and x 4 to 11, so the copy is 8 by 4 pixels.
    video->SetSourceRect(&rc);
    long size = 0;
    auto *vih = reinterpret_cast<VIDEOINFOHEADER *>(mt.Format());
    ASSERT_EQ(S_OK, video->CopyImage(s, vih, &size, nullptr));
    std::vector<BYTE> out(size);
    ASSERT_EQ(S_OK, video->CopyImage(s, vih, &size, out.data()));
    const BYTE *px = out.data() + sizeof(BITMAPINFOHEADER);
    for (int r = 0; r < 4; ++r)  // output rows, bottom first
        for (int x = 0; x < 8; ++x) {
            // Output is bottom-up, so output row r is picture row 5 - r. Example: r 0, x 0 is
            // picture row 5, x 4, whose blue byte is 5 * 16 + 4 = 84.
            int pictureRow = 5 - r;
            ASSERT_EQ(pictureRow * 16 + 4 + x, px[(r * 8 + x) * 4]) << "row " << r << " x " << x;
        }

    s->Release();
    a->Decommit();
    a->Release();
    unused->Release();
    // Reaching 0 shows the QueryInterface reference went back to the renderer, not to a separate
    // count.
    EXPECT_EQ(0u, ren->Release());
}

}  // namespace
