#include "pipeline/d3d/VR920StereoSwitch.h"
#include "platform/dshowbase/wxutil.h"

#include <string.h>

namespace {

// The vendor's calls as this binding uses them; results are not relied on.
typedef HANDLE(__cdecl *OpenFn)(void);
typedef BOOL(__cdecl *CloseFn)(HANDLE);
typedef BOOL(__cdecl *SetStereoFn)(HANDLE, BOOL);
typedef BOOL(__cdecl *SetLRFn)(HANDLE, BOOL);
typedef BOOL(__cdecl *WaitForAckFn)(HANDLE, BOOL);

struct SwitchBinding {
    LONG state = kStereoSwitchUnknown;
    HMODULE library = nullptr;
    OpenFn open = nullptr;
    CloseFn close = nullptr;
    SetLRFn setLR = nullptr;
    WaitForAckFn waitForAck = nullptr;
    SetStereoFn setStereo = nullptr;
    HANDLE handle = INVALID_HANDLE_VALUE;
    LONG users = 0;
    DWORD lastStereoOnTick = static_cast<DWORD>(-1);
    LONG currentEye = -1;
    char libraryName[MAX_PATH] = "iwrstdrv.dll";
};

SwitchBinding g_switch;

// Two renderers may drive the switch from two draw threads, and the watchdog's
// FreeLibrary must never run while another thread is inside the library: every
// operation, vendor calls included, runs under this one process-wide lock. It is
// never destroyed, so a renderer torn down during process exit can still take it.
CCritSec &SwitchLock()
{
    static CCritSec *lock = new CCritSec;
    return *lock;
}

bool HasSwitch() { return g_switch.handle != INVALID_HANDLE_VALUE; }

// Started at `start`, did the vendor call hang? Then drop the library for good.
bool Watchdog(DWORD start)
{
    if (GetTickCount() - start <= kStereoSwitchWatchdogMs)
        return false;
    UnloadStereoSwitchLibrary();
    g_switch.state = kStereoSwitchUnavailable;
    g_switch.users = 0;
    g_switch.handle = INVALID_HANDLE_VALUE;
    return true;
}

// An unknown state is settled by one open and close before going on.
void Probe()
{
    if (g_switch.state != kStereoSwitchUnknown)
        return;
    OpenStereoSwitch();
    CloseStereoSwitch();
}

template <typename Fn> bool Bind(Fn *slot, const char *name)
{
    if (!*slot)
        *slot = reinterpret_cast<Fn>(GetProcAddress(g_switch.library, name));
    return *slot != nullptr;
}

}  // namespace

void LoadStereoSwitchLibrary()
{
    CAutoLock lock(&SwitchLock());
    if (g_switch.state == kStereoSwitchUnavailable)
        return;
    g_switch.currentEye = -1;
    if (!g_switch.library) {
        g_switch.library = LoadLibraryA(g_switch.libraryName);
        if (!g_switch.library) {
            g_switch.state = kStereoSwitchUnavailable;
            return;
        }
    }
    bool bound = Bind(&g_switch.open, "IWRSTEREO_Open");
    bound = Bind(&g_switch.close, "IWRSTEREO_Close") && bound;
    bound = Bind(&g_switch.setLR, "IWRSTEREO_SetLR") && bound;
    bound = Bind(&g_switch.waitForAck, "IWRSTEREO_WaitForAck") && bound;
    bound = Bind(&g_switch.setStereo, "IWRSTEREO_SetStereo") && bound;
    if (!bound) {
        // A library without every call we make is not the switch we know.
        UnloadStereoSwitchLibrary();
        g_switch.state = kStereoSwitchUnavailable;
        return;
    }
    g_switch.state = kStereoSwitchAvailable;
}

void UnloadStereoSwitchLibrary()
{
    CAutoLock lock(&SwitchLock());
    if (!g_switch.library)
        return;
    g_switch.state = kStereoSwitchUnknown;
    g_switch.open = nullptr;
    g_switch.close = nullptr;
    g_switch.setLR = nullptr;
    g_switch.waitForAck = nullptr;
    g_switch.setStereo = nullptr;
    g_switch.currentEye = -1;
    FreeLibrary(g_switch.library);
    g_switch.library = nullptr;
}

void OpenStereoSwitch()
{
    CAutoLock lock(&SwitchLock());
    LoadStereoSwitchLibrary();
    Probe();
    if (g_switch.state != kStereoSwitchAvailable)
        return;
    if (HasSwitch()) {
        ++g_switch.users;
        return;
    }
    HANDLE handle = g_switch.open();
    if (handle == INVALID_HANDLE_VALUE) {
        g_switch.state = kStereoSwitchUnavailable;
        return;
    }
    g_switch.handle = handle;
    g_switch.users = 1;
}

void CloseStereoSwitch()
{
    CAutoLock lock(&SwitchLock());
    Probe();
    // A close without a matching open would drive the count negative and leave
    // the switch open for good.
    if (g_switch.state != kStereoSwitchAvailable || g_switch.users <= 0)
        return;
    --g_switch.users;
    DWORD start = GetTickCount();
    g_switch.setStereo(g_switch.handle, FALSE);
    Watchdog(start);
    g_switch.lastStereoOnTick = static_cast<DWORD>(-1);
    if (g_switch.users > 0)
        return;
    if (g_switch.library && HasSwitch())
        g_switch.close(g_switch.handle);
    g_switch.handle = INVALID_HANDLE_VALUE;
}

void SetStereoEye(int eye)
{
    CAutoLock lock(&SwitchLock());
    Probe();
    // Without an open switch there is no handle to talk to.
    if (g_switch.state != kStereoSwitchAvailable || !HasSwitch())
        return;
    DWORD now = GetTickCount();
    if (g_switch.lastStereoOnTick == static_cast<DWORD>(-1) ||
        now - g_switch.lastStereoOnTick > kStereoSwitchReassertMs) {
        g_switch.setStereo(g_switch.handle, TRUE);
        if (Watchdog(now))
            return;
    }
    g_switch.lastStereoOnTick = GetTickCount();
    Probe();
    if (g_switch.state != kStereoSwitchAvailable || eye == g_switch.currentEye)
        return;
    DWORD start = GetTickCount();
    g_switch.setLR(g_switch.handle, eye);
    g_switch.waitForAck(g_switch.handle, eye);
    if (Watchdog(start))
        return;
    g_switch.currentEye = eye;
}

LONG GetStereoSwitchState()
{
    CAutoLock lock(&SwitchLock());
    return g_switch.state;
}

LONG GetStereoSwitchUsers()
{
    CAutoLock lock(&SwitchLock());
    return g_switch.users;
}

void ResetStereoSwitchBinding(const char *libraryName)
{
    CAutoLock lock(&SwitchLock());
    UnloadStereoSwitchLibrary();
    g_switch = SwitchBinding();
    if (libraryName) {
        strncpy(g_switch.libraryName, libraryName, sizeof g_switch.libraryName - 1);
        g_switch.libraryName[sizeof g_switch.libraryName - 1] = '\0';
    }
}
