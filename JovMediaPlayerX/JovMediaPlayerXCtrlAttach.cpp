// What a host attaches to the control from outside: the frame rate of an
// attached Flash movie or web page, and the video-call program's shared
// control block, created for `SharedKey` and handed to that program by the
// host.
#include "JovMediaPlayerX/JovMediaPlayerXCtrl.h"

#include <cmath>
#include <new>

#include <dshow.h>
#include <exdisp.h>

#include "common/UrlAllowList.h"
#include "filters/olesource/IOrvOleSource.h"
#include "filters/olesource/IShockwaveFlashReadyState.h"
#include "filters/olesource/OrvOleSource.h"
#include "filters/stereorenderer/IJovStereoRenderer.h"
#include "filters/transform/IOrvVideoFormatTransform.h"
#include "filters/transform/OrvFormatTransformBaseFilter.h"
#include "filters/videocall/SkypeVideoTransport.h"
#include "pipeline/PinHelpers.h"
#include "platform/com/ComPtr.h"

namespace {

// The pixel format the control asks the video-call program for.
constexpr int kRequestedBitsPerPixel = 24;  // "BI24"

// The timer that draws an attached Flash movie or web page.
constexpr UINT_PTR kFlashTimer = 101;
// Frames a second a script may ask for: the timer's period is at least 1 ms.
constexpr double kMaxFlashFps = 1000.0;

UINT FlashPeriod(double fps) { return static_cast<UINT>(1000.0 / fps); }

constexpr char kOleSourceName[] = "Vistrel Ole Source";
constexpr char kTransformName[] = "Vistrel 3D Format Transform";
// The largest part of an object a script may ask to show, per side.
constexpr long kMaxAttachedSide = 8192;
constexpr long kMonoLeft = 3;
constexpr int kTransformOutputHLR = 22;

std::wstring WideName(const char *s) { return std::wstring(s, s + strlen(s)); }

std::string NarrowBstr(BSTR b)
{
    std::string s;
    if (!b)
        return s;
    const int n =
        WideCharToMultiByte(CP_ACP, 0, b, static_cast<int>(SysStringLen(b)), nullptr, 0, nullptr, nullptr);
    s.resize(n > 0 ? n : 0);
    if (n > 0)
        WideCharToMultiByte(CP_ACP, 0, b, static_cast<int>(SysStringLen(b)), &s[0], n, nullptr, nullptr);
    return s;
}

// The Flash player's movie location, read by name through its IDispatch.
HRESULT ReadFlashMovie(IShockwaveFlash *flash, std::string *movie)
{
    OLECHAR name[] = L"Movie";
    LPOLESTR names[] = {name};
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = flash->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr))
        return hr;
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    VARIANT v;
    VariantInit(&v);
    hr = flash->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr);
    if (SUCCEEDED(hr))
        hr = VariantChangeType(&v, &v, 0, VT_BSTR);
    if (SUCCEEDED(hr))
        *movie = NarrowBstr(v.bstrVal);
    VariantClear(&v);
    return hr;
}

// Where the object's picture comes from must be an allowed site. A location
// that cannot be read counts as not allowed.
HRESULT CheckAttachedObject(IUnknown *object)
{
    std::string location;
    IShockwaveFlash *flash = nullptr;
    IWebBrowser2 *browser = nullptr;
    HRESULT hr = E_FAIL;
    if (SUCCEEDED(object->QueryInterface(IID_IShockwaveFlash, reinterpret_cast<void **>(&flash)))) {
        hr = ReadFlashMovie(flash, &location);
        flash->Release();
    } else if (SUCCEEDED(object->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void **>(&browser)))) {
        BSTR url = nullptr;
        hr = browser->get_LocationURL(&url);
        if (SUCCEEDED(hr))
            location = NarrowBstr(url);
        SysFreeString(url);
        browser->Release();
    }
    if (FAILED(hr))
        return E_FAIL;
    return IsAllowedSiteUrl(location.c_str()) ? S_OK : E_FAIL;
}

bool ValidAttachedRect(long left, long top, long width, long height)
{
    if (width < 1 || height < 1 || width > kMaxAttachedSide || height > kMaxAttachedSide)
        return false;
    // The right and bottom edges must fit in a long too.
    const long long right = static_cast<long long>(left) + width,
                    bottom = static_cast<long long>(top) + height;
    return right <= LONG_MAX && bottom <= LONG_MAX && left >= -kMaxAttachedSide && top >= -kMaxAttachedSide;
}

}  // namespace

long CJovMediaPlayerXCtrl::GetSharedKey()
{
    return m_sharedTransport ? static_cast<long>(m_sharedTransport->GetKey()) : -1;
}

void CJovMediaPlayerXCtrl::SetSharedKey(long v)
{
    if (v >= 1)
        return;  // an existing key is not taken over
    DeleteSharedTransport();
    if (v != 0)
        return;
    // A new control block under the first free key; its frame surfaces come
    // from the video-call program.
    m_sharedTransport = new (std::nothrow) CSkypeVideoTransport(0);
    if (m_sharedTransport)
        m_sharedTransport->RequestFormat(kRequestedBitsPerPixel);
}

void CJovMediaPlayerXCtrl::DeleteSharedTransport()
{
    delete m_sharedTransport;
    m_sharedTransport = nullptr;
}

void CJovMediaPlayerXCtrl::SetFlashFPS(double v)
{
    // A rate of 0 or below, NaN or infinity would make no period: refused,
    // the previous rate stays.
    if (!std::isfinite(v) || v <= 0.0 || v > kMaxFlashFps)
        return;
    m_flashFps = v;
    if (m_frameTimer == kFlashTimer && GetHwnd()) {
        KillTimer(GetHwnd(), kFlashTimer);
        SetTimer(GetHwnd(), kFlashTimer, FlashPeriod(m_flashFps), nullptr);
        m_frameTimer = kFlashTimer;
    }
    SetModifiedFlag();
}

// ---- Flash and web page attachment

HRESULT CJovMediaPlayerXCtrl::AddOleSource(IGraphBuilder *graph, IBaseFilter **filter, IOrvOleSource **source)
{
    HRESULT hr = S_OK;
    COrvOleSource *object = new (std::nothrow) COrvOleSource(nullptr, &hr);
    if (!object)
        return E_OUTOFMEMORY;
    object->AddRef();
    IOrvOleSource *ole = nullptr;
    IBaseFilter *base = nullptr;
    if (SUCCEEDED(hr))
        object->NonDelegatingQueryInterface(IID_IOrvOleSource, reinterpret_cast<void **>(&ole));
    if (SUCCEEDED(hr))
        object->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void **>(&base));
    object->Release();
    hr = ole && base ? S_OK : E_FAIL;
    if (SUCCEEDED(hr) && graph)
        hr = graph->AddFilter(base, WideName(kOleSourceName).c_str());
    if (FAILED(hr)) {
        SafeRelease(ole);
        SafeRelease(base);
        return E_FAIL;
    }
    if (filter)
        *filter = base;
    else
        base->Release();
    if (source)
        *source = ole;
    else
        ole->Release();
    return S_OK;
}

long CJovMediaPlayerXCtrl::AttachToFlash(IUnknown *flash, long splitter, long left, long top, long width,
                                         long height)
{
    HRESULT result = CloseGraph();
    if (flash && FAILED(CheckAttachedObject(flash))) {
        CloseGraph();
        return E_FAIL;
    }
    if (FAILED(result))
        return result;
    // Sizes from a script: refused before anything is built.
    if (!ValidAttachedRect(left, top, width, height))
        return E_INVALIDARG;
    m_playState = 3;

    IBaseFilter *source = nullptr;
    IBaseFilter *transform = nullptr;
    IPin *rendererIn = nullptr, *sourceOut = nullptr, *transformIn = nullptr, *transformOut = nullptr;
    IOrvVideoFormatTransform *format = nullptr;
    HRESULT hr = CreateGraphWithCaptureBuilder(&CreateSystemFilterGraph);
    if (SUCCEEDED(hr))
        hr = AddStereoRenderer(m_graph, &m_rendererFilter, &m_jov);
    if (SUCCEEDED(hr)) {
        ApplySplitter();
        hr = FindPinByCategory(m_rendererFilter, &rendererIn, PINDIR_INPUT, 0, GUID_NULL);
        if (SUCCEEDED(hr) && !rendererIn)
            hr = E_FAIL;
    }
    if (SUCCEEDED(hr))
        hr = AddOleSource(m_graph, &source, &m_oleSource);
    if (SUCCEEDED(hr)) {
        m_oleSource->SetObject(flash);
        m_oleSource->SetRect(RECT{left, top, left + width, top + height});
        m_oleSource->SetFramePeriod(-1);
        hr = FindPinByCategory(source, &sourceOut, PINDIR_OUTPUT, 0, GUID_NULL);
        if (SUCCEEDED(hr) && !sourceOut)
            hr = E_FAIL;
    }
    if (SUCCEEDED(hr) && splitter == kMonoLeft) {
        // The one view is made a side-by-side pair by the format transform.
        COrvFormatTransformBaseFilter *object = new (std::nothrow) COrvFormatTransformBaseFilter(nullptr);
        hr = object ? S_OK : E_OUTOFMEMORY;
        if (object) {
            object->AddRef();
            object->QueryInterface(IID_IOrvVideoFormatTransform, reinterpret_cast<void **>(&format));
            object->QueryInterface(IID_IBaseFilter, reinterpret_cast<void **>(&transform));
            object->Release();
            hr = format && transform ? S_OK : E_FAIL;
        }
        if (SUCCEEDED(hr))
            hr = m_graph->AddFilter(transform, WideName(kTransformName).c_str());
        if (SUCCEEDED(hr))
            hr = format->SetFormat(kMonoLeft, kTransformOutputHLR, 0.0, 0.0, 0.0);
        if (SUCCEEDED(hr))
            hr = FindPinByCategory(transform, &transformIn, PINDIR_INPUT, 0, GUID_NULL);
        if (SUCCEEDED(hr))
            hr = FindPinByCategory(transform, &transformOut, PINDIR_OUTPUT, 0, GUID_NULL);
        if (SUCCEEDED(hr) && (!transformIn || !transformOut))
            hr = E_FAIL;
        if (SUCCEEDED(hr))
            hr = sourceOut->Connect(transformIn, nullptr);
        if (SUCCEEDED(hr))
            hr = transformOut->Connect(rendererIn, nullptr);
    } else if (SUCCEEDED(hr)) {
        if (splitter >= 0)
            SetSplitter(splitter);
        hr = sourceOut->Connect(rendererIn, nullptr);
    }
    SafeRelease(format);
    SafeRelease(transformOut);
    SafeRelease(transformIn);
    SafeRelease(transform);
    SafeRelease(sourceOut);
    SafeRelease(rendererIn);
    SafeRelease(source);
    if (FAILED(hr)) {
        CloseGraph();
        return E_FAIL;
    }
    AttachGraphInterfaces();
    m_liveSource = 1;
    m_playState = 0;
    const HRESULT played = Play();
    if (GetHwnd()) {
        SetTimer(GetHwnd(), kFlashTimer, FlashPeriod(m_flashFps), nullptr);
        m_frameTimer = kFlashTimer;
    }
    return played;
}

void CJovMediaPlayerXCtrl::DeliverFlashFrame(UINT_PTR timer)
{
    CAutoLock lock(&m_csGraph);
    if (timer == m_frameTimer && m_frameTimer == kFlashTimer && m_oleSource)
        m_oleSource->DeliverFrame();
}

bool CJovMediaPlayerXCtrl::OleSourceHeld() const { return m_oleSource != nullptr; }
