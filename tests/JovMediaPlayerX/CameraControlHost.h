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

#include "ControlTestHost.h"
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
    kIsOpen = 11,
    kRenderer = 15,
    kGetState = 17,
    kFullscreen = 20,
    kOnGraphEvent = 1,     // event
    kOnSharingChange = 3,  // event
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

using controltest::Hex;
using controltest::Near;
using controltest::Ole;
using controltest::PumpUntil;
using controltest::RedCyan;
using controltest::RowsAlternate;
using controltest::Shot;

// One control in place in a shown window of its own. Drawn with Direct3D and
// without colour treatment; read back in full screen, where the video window
// is a top-level window of its own (a Direct3D child window is drawn off the
// screen under this run time).
class CameraHost : public controltest::ControlHost {
public:
    explicit CameraHost(int x = 700, int y = 60) : ControlHost(Place(x, y))
    {
        if (m_ok) {
            Put(kDrawLibrary, AxArgI4(5));
            Put(kColorTransformType, AxArgI4(0));
        }
    }
    HRESULT Advise(IUnknown *sink, DWORD *cookie)
    {
        return m_host.Advise(DIID_DJovMediaPlayerXEvents, sink, cookie);
    }
    void Unadvise(DWORD cookie) { m_host.Unadvise(DIID_DJovMediaPlayerXEvents, cookie); }

    // A failed call answers its HRESULT.
    long Call(DISPID id, std::initializer_list<VARIANT> args = {})
    {
        const long v = ControlHost::Call(id, args);
        return FAILED(lastCall) ? lastCall : v;
    }

private:
    static controltest::Placement Place(int x, int y)
    {
        controltest::Placement p;
        p.title = "camera";
        p.x = x;
        p.y = y;
        return p;
    }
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
