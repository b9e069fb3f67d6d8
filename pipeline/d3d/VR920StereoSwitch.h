// Run-time binding of the Vuzix iWear VR920's stereo-switch library
// ("iwrstdrv.dll"): one switch shared by every user in the process, stereo mode
// kept on, the eye selected before each presented frame, and the library dropped
// for good as soon as one of its calls hangs.
#pragma once
#include <windows.h>

enum StereoSwitchState : LONG {
    kStereoSwitchUnknown = -1,     // not tried yet, or unloaded
    kStereoSwitchUnavailable = 0,  // no library or no switch: never tried again
    kStereoSwitchAvailable = 1,    // library loaded and bound
};

// A vendor call (or an eye select-and-acknowledge pair) taking longer than this
// unloads the library for the rest of the process.
constexpr DWORD kStereoSwitchWatchdogMs = 500;
// Stereo mode is switched on again when this much time passed since the last time.
constexpr DWORD kStereoSwitchReassertMs = 500;

void LoadStereoSwitchLibrary();
void UnloadStereoSwitchLibrary();
// Reference-counted: the switch is opened by the first user and closed by the last.
void OpenStereoSwitch();
void CloseStereoSwitch();
// eye: 0 left, 1 right.
void SetStereoEye(int eye);

LONG GetStereoSwitchState();
LONG GetStereoSwitchUsers();

// Unloads the library and forgets every state, including "unavailable", and binds
// the given file name from then on. Meant for tests that need a fresh process-wide
// state; the renderers never call it.
void ResetStereoSwitchBinding(const char *libraryName = "iwrstdrv.dll");
