// Still pictures without a graph: a picture from an allowed site is fetched
// by the control's web reader, decoded by GDI+, drawn into one sample of the
// control's own allocator and handed to the stereo renderer object, which
// cuts and draws it like a video frame in the chosen output mode.
#include "JovMediaPlayerX/JovMediaPlayerXCtrl.h"

#include <dshow.h>
#include <gdiplus.h>
#include <shlwapi.h>
#include <urlmon.h>

#include <algorithm>
#include <vector>

#include "JovMediaPlayerX/PictureHeader.h"
#include "common/UrlAllowList.h"
#include "common/WebRead.h"
#include "filters/stereorenderer/IJovStereoRenderer.h"
#include "platform/axcontrol/AxDispatch.h"
#include "platform/com/ComPtr.h"
#include "platform/dshowbase/streams.h"

namespace {

// A picture larger than this (bytes of the 32-bit frame) is refused before
// anything is allocated: its header is outside input.
constexpr ULONGLONG kMaxImageBytes = 256ull * 1024 * 1024;
constexpr UINT kMaxImageSide = 32768;
// What a picture file may carry besides its pixels (profiles, thumbnails, text).
constexpr ULONGLONG kPictureMetadataAllowance = 1024 * 1024;

bool EndsWithNoCase(const std::string &s, const char *tail)
{
    const size_t n = strlen(tail);
    return s.size() >= n && _stricmp(s.c_str() + s.size() - n, tail) == 0;
}

}  // namespace

// ---- GDI+ for the control's lifetime

void CJovMediaPlayerXCtrl::StartGdiplus()
{
    Gdiplus::GdiplusStartupInput input;
    if (Gdiplus::GdiplusStartup(&m_gdiplusToken, &input, nullptr) != Gdiplus::Ok)
        m_gdiplusToken = 0;
}

void CJovMediaPlayerXCtrl::StopGdiplus()
{
    if (m_gdiplusToken)
        Gdiplus::GdiplusShutdown(m_gdiplusToken);
    m_gdiplusToken = 0;
}

// ---- the download

// One picture's read, on a thread of its own: the host's thread returns at
// once and the picture arrives as a message to the control's window. The
// thread and the window share this; what the thread writes is read only once
// its message has come.
struct StillRead {
    jov::WebReadStop stop;
    std::wstring url;
    DWORD timeLimitMs = 0;
    HWND window = nullptr;
    UINT number = 0;
    std::vector<BYTE> bytes;
    ULONGLONG limit = 0;
    HRESULT result = E_PENDING;
};

namespace {

constexpr UINT_PTR kStillDownloadTimer = 102;
DWORD g_stillDownloadTimeLimitMs = 60000;

// Bytes a picture's file may take: twice its 32-bit frame and room for
// metadata when its header names its size, else the frame limit itself.
// Zero: the header names a picture the control refuses to show anyway.
ULONGLONG DownloadLimitFor(const std::vector<BYTE> &data)
{
    UINT width = 0, height = 0;
    if (!PictureSizeFromHeader(data.data(), data.size(), &width, &height))
        return kMaxImageBytes;
    const ULONGLONG frame = 4ull * width * height;
    if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide ||
        frame > kMaxImageBytes)
        return 0;
    return std::min<ULONGLONG>(kMaxImageBytes, 2 * frame + kPictureMetadataAllowance);
}

// Reads the picture within its limits: the announced length and the bytes
// as they arrive are held to what the picture's own header allows.
HRESULT ReadStill(StillRead *read)
{
    jov::WebReadSink sink;
    sink.length = [read](ULONGLONG length, bool known) {
        if (known && length > read->limit)
            return jov::kWebReadTooLarge;
        return S_OK;
    };
    sink.data = [read](const BYTE *data, DWORD size) -> HRESULT {
        if (read->bytes.size() + size > read->limit)
            return jov::kWebReadTooLarge;
        const size_t before = read->bytes.size();
        read->bytes.insert(read->bytes.end(), data, data + size);
        if (before < kPictureHeaderBytes) {
            read->limit = DownloadLimitFor(read->bytes);
            if (read->bytes.size() > read->limit)
                return jov::kWebReadTooLarge;
        }
        return S_OK;
    };
    // The window's timer stops the read at its time limit; the read's own
    // limit is only the backstop.
    return jov::ReadFromWeb(read->url.c_str(), read->timeLimitMs + jov::kWebReadBackstopMs, kMaxImageBytes,
                            &read->stop, sink);
}

DWORD WINAPI StillReadThread(void *parameter)
{
    auto *held = static_cast<std::shared_ptr<StillRead> *>(parameter);
    std::shared_ptr<StillRead> read = std::move(*held);
    delete held;
    read->result = ReadStill(read.get());
    // A read that was stopped has been given up: its bytes go with it.
    if (!read->stop.Stopped())
        PostMessageW(read->window, WM_JOV_STILLREAD, read->number, 0);
    return 0;
}

// The thread keeps the module loaded until it has returned, so that a
// control destroyed, and its module unloaded, while a read is still ending
// never pulls the code from under it.
DWORD WINAPI StillReadThreadInModule(void *parameter)
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&StillReadThread),
                       &module);
    StillReadThread(parameter);
    if (module && module != GetModuleHandleW(nullptr))
        FreeLibraryAndExitThread(module, 0);
    return 0;
}

}  // namespace

void SetStillDownloadTimeLimit(DWORD ms) { g_stillDownloadTimeLimitMs = ms; }

void CJovMediaPlayerXCtrl::EndPendingDownload()
{
    // A picture that arrives after another open or a close must not paint
    // over what is shown then, and its transfer ends at once.
    m_downloading = false;
    if (GetHwnd())
        KillTimer(GetHwnd(), kStillDownloadTimer);
    if (m_stillRead) {
        m_stillRead->stop.Stop();
        m_stillRead.reset();
    }
}

void CJovMediaPlayerXCtrl::ReleaseStillResources()
{
    EndPendingDownload();
    if (m_allocator)
        m_allocator->Decommit();
    SafeRelease(m_allocator);
}

long CJovMediaPlayerXCtrl::OpenJPS(std::string filename)
{
    Close();
    if (EndsWithNoCase(filename, ".jps"))
        SetSplitter(2);
    m_src = filename;
    SetCurrentUrl(filename);
    // Pictures come only from the allowed sites; a plain file name has no host.
    if (!IsAllowedSiteUrl(filename.c_str()))
        return E_FAIL;
    // The picture is read by the control's web reader (bounded, stoppable,
    // kept in memory only, redirects checked against the allowed sites and
    // the user's proxy used) on a thread of its own.
    BSTR wide = AxStringToBstr(filename);
    if (!wide || !jov::IsWebLocation(wide)) {
        SysFreeString(wide);
        return E_FAIL;
    }
    auto read = std::make_shared<StillRead>();
    read->url = wide;
    SysFreeString(wide);
    read->timeLimitMs = g_stillDownloadTimeLimitMs;
    read->window = GetHwnd();
    read->number = ++m_stillReadNumber;
    read->limit = kMaxImageBytes;
    if (!read->window)
        return E_FAIL;
    auto *handed = new (std::nothrow) std::shared_ptr<StillRead>(read);
    HANDLE thread = handed ? CreateThread(nullptr, 0, StillReadThreadInModule, handed, 0, nullptr) : nullptr;
    if (!thread) {
        delete handed;
        return E_FAIL;
    }
    CloseHandle(thread);
    m_stillRead = read;
    m_downloading = true;
    SetTimer(GetHwnd(), kStillDownloadTimer, g_stillDownloadTimeLimitMs, nullptr);
    return S_OK;
}

void CJovMediaPlayerXCtrl::OnStillDownloadTimer(UINT_PTR timer)
{
    if (timer != kStillDownloadTimer)
        return;
    KillTimer(GetHwnd(), kStillDownloadTimer);
    if (m_downloading)
        EndPendingDownload();
}

void CJovMediaPlayerXCtrl::OnStillReadEnded(UINT number)
{
    // A read given up on (another open, a close, its time limit) is not ours.
    if (!m_downloading || !m_stillRead || m_stillRead->number != number)
        return;
    const std::shared_ptr<StillRead> read = std::move(m_stillRead);
    if (FAILED(read->result)) {
        OnImageStreamReady(nullptr);
        return;
    }
    IStream *picture = SHCreateMemStream(read->bytes.data(), static_cast<UINT>(read->bytes.size()));
    std::vector<BYTE>().swap(read->bytes);
    OnImageStreamReady(picture);
    if (picture)
        picture->Release();
}

// ---- the picture

namespace {

// Draws the decoded picture into the frame's bottom-up buffer. The picture
// is drawn onto a bitmap of GDI+'s own and its rows copied out: a bitmap made
// over the caller's DIB bits may be a copy of them (this platform's GDI+
// makes one), and what is drawn into it then never reaches the frame.
HRESULT DrawPictureIntoFrame(Gdiplus::GpImage *image, const BITMAPINFOHEADER &frame, BYTE *buffer)
{
    const INT width = frame.biWidth, height = frame.biHeight;
    const Gdiplus::PixelFormat format = frame.biBitCount == 24 ? PixelFormat24bppRGB : PixelFormat32bppRGB;
    const size_t rowBytes = static_cast<size_t>(width) * (frame.biBitCount / 8);
    const size_t stride = ((static_cast<size_t>(width) * frame.biBitCount + 31) / 32) * 4;
    Gdiplus::GpBitmap *target = nullptr;
    Gdiplus::GpGraphics *graphics = nullptr;
    HRESULT hr = E_FAIL;
    if (Gdiplus::DllExports::GdipCreateBitmapFromScan0(width, height, 0, format, nullptr, &target) ==
            Gdiplus::Ok &&
        Gdiplus::DllExports::GdipGetImageGraphicsContext(target, &graphics) == Gdiplus::Ok &&
        Gdiplus::DllExports::GdipDrawImageRectI(graphics, image, 0, 0, width, height) == Gdiplus::Ok) {
        // The drawing is flushed into the bitmap before its rows are read.
        Gdiplus::DllExports::GdipDeleteGraphics(graphics);
        graphics = nullptr;
        const Gdiplus::GpRect all(0, 0, width, height);
        Gdiplus::BitmapData rows = {};
        if (Gdiplus::DllExports::GdipBitmapLockBits(target, &all, Gdiplus::ImageLockModeRead, format,
                                                    &rows) == Gdiplus::Ok &&
            rows.Scan0) {
            const BYTE *from = static_cast<const BYTE *>(rows.Scan0);
            for (INT y = 0; y < height; ++y)
                memcpy(buffer + static_cast<size_t>(height - 1 - y) * stride,
                       from + static_cast<ptrdiff_t>(y) * rows.Stride, rowBytes);
            Gdiplus::DllExports::GdipBitmapUnlockBits(target, &rows);
            hr = S_OK;
        }
    }
    if (graphics)
        Gdiplus::DllExports::GdipDeleteGraphics(graphics);
    if (target)
        Gdiplus::DllExports::GdipDisposeImage(target);
    return hr;
}

}  // namespace

HRESULT CJovMediaPlayerXCtrl::BuildImageMediaType(Gdiplus::GpImage *image, AM_MEDIA_TYPE *mt)
{
    if (!image || !mt)
        return E_POINTER;
    UINT width = 0, height = 0;
    Gdiplus::DllExports::GdipGetImageWidth(image, &width);
    Gdiplus::DllExports::GdipGetImageHeight(image, &height);
    if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide)
        return E_FAIL;
    int bits = 32;
    if (HDC dc = GetDC(GetHwnd())) {
        const int display = GetDeviceCaps(dc, BITSPIXEL);
        ReleaseDC(GetHwnd(), dc);
        if (display == 24 || display == 32)
            bits = display;
    }
    // Computed in 64 bits and bounded before any allocation.
    const ULONGLONG stride = ((static_cast<ULONGLONG>(width) * bits + 31) / 32) * 4;
    const ULONGLONG bytes = stride * height;
    if (bytes > kMaxImageBytes)
        return E_FAIL;

    ZeroMemory(mt, sizeof *mt);
    VIDEOINFO *vi = static_cast<VIDEOINFO *>(CoTaskMemAlloc(sizeof(VIDEOINFO)));
    if (!vi)
        return E_OUTOFMEMORY;
    ZeroMemory(vi, sizeof *vi);
    vi->AvgTimePerFrame = 1;
    vi->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vi->bmiHeader.biWidth = static_cast<LONG>(width);
    vi->bmiHeader.biHeight = static_cast<LONG>(height);  // bottom-up
    vi->bmiHeader.biPlanes = 1;
    vi->bmiHeader.biBitCount = static_cast<WORD>(bits);
    vi->bmiHeader.biCompression = BI_RGB;
    vi->bmiHeader.biSizeImage = static_cast<DWORD>(bytes);
    mt->majortype = MEDIATYPE_Video;
    mt->subtype = bits == 24 ? MEDIASUBTYPE_RGB24 : MEDIASUBTYPE_ARGB32;
    mt->formattype = FORMAT_VideoInfo;
    mt->bFixedSizeSamples = TRUE;
    mt->bTemporalCompression = FALSE;
    mt->lSampleSize = static_cast<ULONG>(bytes);
    mt->cbFormat = sizeof(VIDEOINFO);
    mt->pbFormat = reinterpret_cast<BYTE *>(vi);
    return S_OK;
}

HRESULT CJovMediaPlayerXCtrl::OnImageStreamReady(IStream *stream)
{
    if (!stream) {
        EndPendingDownload();
        return E_FAIL;
    }
    if (!m_downloading || !m_jov)
        return E_FAIL;
    // The stream is the caller's: read, never released here.
    m_jov->SetCurrentSample(nullptr);
    m_stillShown = false;
    Gdiplus::GpImage *image = nullptr;
    if (!m_gdiplusToken || Gdiplus::DllExports::GdipLoadImageFromStream(stream, &image) != Gdiplus::Ok ||
        !image) {
        EndPendingDownload();
        return E_FAIL;
    }
    AM_MEDIA_TYPE mt = {};
    HRESULT hr = BuildImageMediaType(image, &mt);
    IMediaSample *sample = nullptr;
    BYTE *buffer = nullptr;
    if (SUCCEEDED(hr)) {
        // A new allocator for every picture: the renderer's draw thread may
        // still hold the last picture and be copying from it, so its memory
        // must stay until that reference goes, which the project's own
        // allocator does (a sample on loan keeps it and its buffers). Made
        // again, the old allocator would refuse the new size or free
        // memory still being read.
        if (m_allocator)
            m_allocator->Decommit();
        SafeRelease(m_allocator);
        CUnknown *allocator = CMemAllocator::CreateInstance(nullptr, &hr);
        if (allocator) {
            allocator->NonDelegatingAddRef();
            if (SUCCEEDED(hr))
                hr = allocator->NonDelegatingQueryInterface(IID_IMemAllocator,
                                                            reinterpret_cast<void **>(&m_allocator));
            allocator->NonDelegatingRelease();
        }
    }
    if (SUCCEEDED(hr)) {
        ALLOCATOR_PROPERTIES wanted = {2, static_cast<long>(mt.lSampleSize), 1, 0}, actual = {};
        hr = m_allocator->SetProperties(&wanted, &actual);
        if (SUCCEEDED(hr))
            hr = m_allocator->Commit();
        if (SUCCEEDED(hr))
            hr = m_allocator->GetBuffer(&sample, nullptr, nullptr, 0);
        if (SUCCEEDED(hr))
            hr = sample->GetPointer(&buffer);
    }
    if (SUCCEEDED(hr))
        hr = DrawPictureIntoFrame(image, reinterpret_cast<const VIDEOINFOHEADER *>(mt.pbFormat)->bmiHeader,
                                  buffer);
    Gdiplus::DllExports::GdipDisposeImage(image);
    if (SUCCEEDED(hr)) {
        sample->SetActualDataLength(static_cast<long>(mt.lSampleSize));
        m_stillShown = true;
        m_playState = 2;
        ApplySplitter();
        ApplyRendererSettings();
        sample->SetMediaType(&mt);
        m_jov->SetMediaType(&mt);
        m_jov->SetCurrentSample(sample);
        AttachGraphInterfaces();
        LayoutVideoWindow();
        if (GetHwnd())
            InvalidateRect(GetHwnd(), nullptr, TRUE);
        m_jov->Repaint();
    }
    // The renderer keeps its own reference to the sample.
    SafeRelease(sample);
    m_downloading = false;
    if (GetHwnd())
        KillTimer(GetHwnd(), kStillDownloadTimer);
    CoTaskMemFree(mt.pbFormat);
    return SUCCEEDED(hr) ? S_OK : E_FAIL;
}
