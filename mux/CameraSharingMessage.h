// The registered window message that tells every control instance that the
// shared camera changed hands or state, and its change codes. Modules that
// host the multiplexer register it once when they load; the camera owner
// broadcasts it.
#pragma once
#include <windows.h>

// wParam of the camera-sharing message.
enum CameraSharingChangeCode : WPARAM {
    CameraSharing_BeforeRun = 1,
    CameraSharing_AfterRun = 2,
    CameraSharing_BeforeStop = 3,
    CameraSharing_AfterStop = 4,
    CameraSharing_SourcesAdded = 5,
    CameraSharing_SourcesRemoved = 6,
};

constexpr const char *kCameraSharingMessageName = "QuendaraInc.CameraSharingChange";

// Registers the message (once per process is enough; later calls answer the
// same id) and remembers it for the broadcasts. 0 when registration failed.
UINT RegisterCameraSharingMessage();

// The id registered so far (0 before registration).
UINT CameraSharingMessage();

// Sends the code to every top-level window without waiting for them; lParam
// is the instance handle of the module that holds the multiplexer code.
// Failures are not reported: receivers that miss a change read the state anew.
void BroadcastCameraSharingChange(CameraSharingChangeCode code);
