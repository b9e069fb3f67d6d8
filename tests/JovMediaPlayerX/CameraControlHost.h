// For the control's camera tests: one control from the control's library in
// place in a shown window, called by dispatch id as hosts call it, with its
// video window read back from the screen; the camera kit's head names; the
// graph and registry probes the tests share.
#pragma once
#include <windows.h>
#include <dshow.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "FakeCameraKit.h"
#include "JovMediaPlayerX/JovMediaPlayerXCtrl.h"
#include "MediaFixtures.h"
#include "filters/stereorenderer/IJovStereoRenderer.h"
#include "filters/stereorenderer/JovStereoRenderer.h"
#include "mux/IJovDuvoMuxSource.h"
#include "platform/axhost/AxDispatchCall.h"
#include "platform/axhost/AxHost.h"
#include "tools/jovplay/PlaybackGraph.h"

namespace cameratest {

// Dispatch ids of the members the camera tests use.
enum : DISPID {
    kPlay = 1,
    kPause = 2,
    kClose = 10,
    kRenderer = 15,
    kFlipped = 16,
    kGetState = 17,
    kFullscreen = 20,
    kPreviewDuvoCamera = 41,
    kPreviewDuvoCameraSingle = 42,
    kCameraProperties = 43,
    kIsPreview = 44,
    kGetDefaultMediaTypeForSource = 60,
    kSetDefaultMediaTypeForSource = 61,
    kDrawLibrary = 70,
    kPreviewVirtualCamera = 88,
    kGetCameraSample = 91,
    kRenderTestPattern = 92,
    kAutoCalibrate = 94,
    kCancelAutoCalibrate = 95,
    kGetAutoCalibrateStatus = 96,
    kSetCameraCalibration = 97,
    kGetCameraCalibration = 98,
    kColorTransformType = 104,
    kIsCameraSharing = 107,
    kExposure = 108,
    kExposureAuto = 109,
    kFindCameras = 110,
    kFoundLeftCamera = 111,
    kFoundRightCamera = 112,
};

struct Ole {
    Ole() { OleInitialize(nullptr); }
    ~Ole() { OleUninitialize(); }
};

// Runs this thread's messages until the condition holds or the time is up.
template <class Condition> bool PumpUntil(Condition done, DWORD timeoutMs = 20000)
{
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start >= timeoutMs)
            return false;
        jovplay::Pump(20);
    }
    return true;
}

inline int Channel(DWORD c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

inline bool Near(DWORD a, DWORD b, int tolerance = 40)
{
    for (int s : {0, 8, 16})
        if (std::abs(Channel(a, s) - Channel(b, s)) > tolerance)
            return false;
    return true;
}

inline std::string Hex(DWORD c)
{
    char b[16];
    snprintf(b, sizeof b, "0x%06lX", static_cast<unsigned long>(c));
    return b;
}

// Red from the left eye, green and blue from the right.
inline DWORD RedCyan(DWORD left, DWORD right) { return (left & 0xFF0000) | (right & 0x00FFFF); }

// A captured client area.
struct Shot {
    std::vector<DWORD> pixels;
    int width = 0;
    int height = 0;
    DWORD At(double fx, double fy) const
    {
        return pixels[static_cast<size_t>(fy * (height - 1)) * width + static_cast<size_t>(fx * (width - 1))];
    }
    DWORD Pixel(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Neighbouring rows around the middle carry the two colours.
inline bool RowsAlternate(const Shot &s, DWORD one, DWORD other)
{
    if (s.width <= 0)
        return false;
    const int y = (s.height / 2) & ~1;
    const DWORD a = s.Pixel(s.width / 2, y), b = s.Pixel(s.width / 2, y + 1);
    return (Near(a, one) && Near(b, other)) || (Near(a, other) && Near(b, one));
}

// One control in place in a shown window of its own. Drawn with Direct3D and
// without colour treatment; read back in full screen, where the video window
// is a top-level window of its own (a Direct3D child window is drawn off the
// screen under this run time).
class CameraHost {
public:
    explicit CameraHost(int x = 700, int y = 60)
    {
        m_parent = CreateWindowExA(WS_EX_TOPMOST, "STATIC", "camera", WS_POPUP | WS_VISIBLE, x, y, 320, 240, nullptr,
                                   nullptr, GetModuleHandleA(nullptr), nullptr);
        control = new CJovMediaPlayerXCtrl();
        RECT rc = {0, 0, 320, 240};
        m_created = SUCCEEDED(m_host.Attach(m_parent, rc, static_cast<IDispatch *>(control), nullptr));
        control->Release();  // the host keeps it
        if (m_created)
            m_created = SUCCEEDED(m_host.DoVerb(OLEIVERB_INPLACEACTIVATE));
        if (m_created)
            ShowWindow(m_host.ControlWindow(), SW_SHOW);
        m_created = m_created && PumpUntil([this] { return control->VideoWindow() != nullptr; });
        if (m_created) {
            Put(kDrawLibrary, AxArgI4(5));
            Put(kColorTransformType, AxArgI4(0));
            Put(kFlipped, AxArgI2(1));
        }
    }
    ~CameraHost()
    {
        m_host.Destroy();
        DestroyWindow(m_parent);
    }
    bool Ok() const { return m_created; }
    IDispatch *Disp() const { return m_host.Dispatch(); }
    HWND Window() const { return m_host.ControlWindow(); }

    long Call(DISPID id, std::initializer_list<VARIANT> args = {})
    {
        VARIANT r;
        VariantInit(&r);
        const HRESULT hr = AxCallMethod(Disp(), id, args, &r);
        for (const VARIANT &a : args)
            VariantClear(const_cast<VARIANT *>(&a));
        const long v = FAILED(hr) ? hr : r.vt == VT_I2 ? r.iVal : r.lVal;
        VariantClear(&r);
        return v;
    }
    void Put(DISPID id, VARIANT v)
    {
        AxPutProperty(Disp(), id, v);
        VariantClear(&v);
    }
    VARIANT Get(DISPID id)
    {
        VARIANT v;
        VariantInit(&v);
        AxGetProperty(Disp(), id, &v);
        return v;
    }
    Shot Capture()
    {
        Shot s;
        IJovStereoRenderer *jov = control->StereoRenderer();
        HWND video = jov ? static_cast<CJovStereoRenderer *>(jov)->GetVideo()->GetWindowHWND() : nullptr;
        jovplay::CaptureClient(video, &s.pixels, &s.width, &s.height);
        return s;
    }

    CJovMediaPlayerXCtrl *control = nullptr;

private:
    HWND m_parent = nullptr;
    CAxHost m_host;
    bool m_created = false;
};

// The moniker display name of a kit head as 8-bit text ("" when not listed).
inline std::string HeadName(int head)
{
    const std::wstring w = FakeCamDisplayName(kFakeCamHeads[head], kFakeCamVideoInputCategory);
    return std::string(w.begin(), w.end());
}

inline IBaseFilter *FilterNamed(CJovMediaPlayerXCtrl *control, const char *name)
{
    IBaseFilter *f = nullptr;
    const std::string n(name);
    if (control->Graph())
        control->Graph()->FindFilterByName(std::wstring(n.begin(), n.end()).c_str(), &f);
    return f;
}

inline bool HasFilter(CJovMediaPlayerXCtrl *control, const char *name)
{
    IBaseFilter *f = FilterNamed(control, name);
    if (f)
        f->Release();
    return f != nullptr;
}

// The picture size of the connection on a filter's first output pin.
inline SIZE ConnectedSize(CJovMediaPlayerXCtrl *control, const char *name)
{
    SIZE size = {0, 0};
    IBaseFilter *f = FilterNamed(control, name);
    IEnumPins *pins = nullptr;
    if (f && SUCCEEDED(f->EnumPins(&pins))) {
        IPin *pin = nullptr;
        while (!size.cx && pins->Next(1, &pin, nullptr) == S_OK) {
            AM_MEDIA_TYPE mt = {};
            if (SUCCEEDED(pin->ConnectionMediaType(&mt))) {
                if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
                    const auto *vih = reinterpret_cast<const VIDEOINFOHEADER *>(mt.pbFormat);
                    size = {vih->bmiHeader.biWidth, std::abs(vih->bmiHeader.biHeight)};
                }
                if (mt.pbFormat)
                    CoTaskMemFree(mt.pbFormat);
                if (mt.pUnk)
                    mt.pUnk->Release();
            }
            pin->Release();
        }
        pins->Release();
    }
    if (f)
        f->Release();
    return size;
}

inline bool KeyExists(const std::string &key)
{
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return false;
    RegCloseKey(k);
    return true;
}

inline DWORD ReadDword(const std::string &key, const char *value)
{
    DWORD v = 0xDEADBEEF, size = sizeof v;
    RegGetValueA(HKEY_LOCAL_MACHINE, key.c_str(), value, RRF_RT_REG_DWORD, nullptr, &v, &size);
    return v;
}

}  // namespace cameratest

inline bool operator==(const SIZE &a, const SIZE &b) { return a.cx == b.cx && a.cy == b.cy; }
inline void PrintTo(const SIZE &s, std::ostream *os) { *os << s.cx << "x" << s.cy; }
