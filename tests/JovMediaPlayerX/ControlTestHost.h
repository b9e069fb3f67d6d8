// For the control's tests: one control from the control's library in place
// in a shown window of its own, called by dispatch id as hosts call it, with
// its video window read back from the screen; the colour checks and the
// message pump the tests share.
#pragma once
#include <windows.h>
#include <dshow.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "JovMediaPlayerX/JovMediaPlayerXCtrl.h"
#include "filters/stereorenderer/IJovStereoRenderer.h"
#include "filters/stereorenderer/JovStereoRenderer.h"
#include "platform/axhost/AxDispatchCall.h"
#include "platform/axhost/AxHost.h"
#include "tools/jovplay/PlaybackGraph.h"

namespace controltest {

struct Ole {
    Ole() { OleInitialize(nullptr); }
    ~Ole() { OleUninitialize(); }
};

// Runs this thread's messages until the condition holds or the time is up.
// The time is a deadline for a machine whose every core is busy, never a
// pace: a condition that holds ends the wait at once.
template <class Condition> bool PumpUntil(Condition done, DWORD timeoutMs = 60000)
{
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start >= timeoutMs)
            return false;
        jovplay::Pump(20);
    }
    return true;
}

// Whether a colour read back from the screen is black.
inline bool IsBlack(DWORD c) { return (c & 0xFFFFFF) == 0; }

// A picture check on the control's video: `read(T *)` reads the screen
// (false only when it could not), `wanted(T)` says whether that is the
// picture wanted, `IsBlack(T)` whether it is black. It holds as soon as a
// read shows the picture wanted, and fails as soon as the picture has
// settled on anything else, black included: once the renderer has drawn, a
// black picture that stays is a wrong one. Settled: three reads 100 ms apart
// alike, the first taken after the renderer drew since the check began. A
// renderer that draws all the time (Direct3D) reaches the screen a present
// later and presents black for a while after it made a device (those
// presents are not counted as draws), so there the first read comes after
// its second draw and it drew twice more before the third. The time limit
// is for a loaded machine's slow first draw; once the renderer draws, a
// wrong picture fails within a second or so. *seen holds the last read.
template <class T, class Read, class Wanted>
::testing::AssertionResult PictureShows(CJovStereoRenderer *renderer, Read read, Wanted wanted, T *seen,
                                        DWORD timeoutMs = 60000)
{
    const DWORD start = GetTickCount();
    const LONG since = renderer->DrawCount();
    int alike = 0;     // reads in a row that showed *seen
    LONG runFrom = 0;  // draws before the first of them
    for (;;) {
        const LONG draws = renderer->DrawCount();
        const LONG lag = renderer->GetVideo()->NeedsContinuousRedraw() ? 1 : 0;
        T now{};
        if (!read(&now)) {
            alike = 0;
        } else if (wanted(now)) {
            *seen = now;
            return ::testing::AssertionSuccess();
        } else if (draws - since < 1 + lag) {
            *seen = now;  // what was there before the draw: no part of the run
            alike = 0;
        } else {
            if (alike > 0 && now == *seen) {
                ++alike;
            } else {
                *seen = now;
                alike = 1;
                runFrom = draws;
            }
            if (alike >= 3 && draws - runFrom >= 2 * lag)
                return ::testing::AssertionFailure()
                       << "the picture settled " << (IsBlack(*seen) ? "black" : "on another picture")
                       << " after the renderer drew " << draws - since << " times, in "
                       << GetTickCount() - start << " ms";
        }
        if (GetTickCount() - start >= timeoutMs) {
            const LONG drawn = renderer->DrawCount() - since;
            return ::testing::AssertionFailure()
                   << (drawn ? "the picture did not hold still" : "the renderer drew nothing") << " within "
                   << timeoutMs / 1000 << " s (" << drawn << " draws)";
        }
        jovplay::Pump(100);
    }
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

// Where and how the control is placed: the window's title and position, the
// saved state it loads, the page URL its site names, whether it is activated
// in place and whether the constructor waits for its video window.
struct Placement {
    const char *title = "control";
    int x = 700;
    int y = 60;
    IUnknown *state = nullptr;
    const wchar_t *documentUrl = nullptr;
    bool inPlace = true;
    bool waitForVideo = true;
};

// One control in place in a shown window of its own.
class ControlHost {
public:
    explicit ControlHost(const Placement &p)
    {
        m_parent = CreateWindowExA(WS_EX_TOPMOST, "STATIC", p.title, WS_POPUP | WS_VISIBLE, p.x, p.y, 320,
                                   240, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        m_host.SetDocumentUrl(p.documentUrl);
        control = new CJovMediaPlayerXCtrl();
        RECT rc = {0, 0, 320, 240};
        m_ok = SUCCEEDED(m_host.Attach(m_parent, rc, static_cast<IDispatch *>(control), p.state));
        control->Release();  // the host keeps it
        if (!p.inPlace)
            return;
        if (m_ok)
            m_ok = SUCCEEDED(m_host.DoVerb(OLEIVERB_INPLACEACTIVATE));
        if (m_ok)
            ShowWindow(m_host.ControlWindow(), SW_SHOW);
        if (p.waitForVideo)
            m_ok = m_ok && WaitForVideo();
    }
    virtual ~ControlHost()
    {
        m_host.Destroy();
        DestroyWindow(m_parent);
    }
    ControlHost(const ControlHost &) = delete;
    ControlHost &operator=(const ControlHost &) = delete;

    bool Ok() const { return m_ok; }
    IDispatch *Disp() const { return m_host.Dispatch(); }
    HWND Window() const { return m_host.ControlWindow(); }

    // The call's result as a number; the call's own HRESULT stays in lastCall.
    long Call(DISPID id, std::initializer_list<VARIANT> args = {})
    {
        VARIANT r;
        VariantInit(&r);
        lastCall = AxCallMethod(Disp(), id, args, &r);
        for (const VARIANT &a : args)
            VariantClear(const_cast<VARIANT *>(&a));
        const long v = r.vt == VT_I2 ? r.iVal : r.lVal;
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
    long GetI4(DISPID id) { return Get(id).lVal; }
    short GetI2(DISPID id) { return Get(id).iVal; }
    double GetR8(DISPID id) { return Get(id).dblVal; }

    // The picture as the screen shows it. Under this run time a Direct3D or
    // OpenGL window that is a child of another window is drawn off the screen
    // (and reading the screen while Direct3D presents into such a child can
    // hang the presenting thread), so the picture is read in full screen,
    // where the video window is a top-level window of its own.
    Shot Capture()
    {
        Shot s;
        IJovStereoRenderer *jov = control->StereoRenderer();
        HWND video = jov ? static_cast<CJovStereoRenderer *>(jov)->GetVideo()->GetWindowHWND() : nullptr;
        jovplay::CaptureClient(video, &s.pixels, &s.width, &s.height);
        return s;
    }

    CJovMediaPlayerXCtrl *control = nullptr;
    HRESULT lastCall = S_OK;

protected:
    // The first draw takes the renderer's window into the control's.
    bool WaitForVideo()
    {
        return PumpUntil([this] { return control->VideoWindow() != nullptr; });
    }

    HWND m_parent = nullptr;
    CAxHost m_host;
    bool m_ok = false;
};

}  // namespace controltest
