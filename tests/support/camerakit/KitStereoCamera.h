// The kit's two heads as the camera multiplexer's stereo camera: the
// multiplexer's camera setup names them at 640x480 and they show solid
// colours. For tests and benchmarks that preview or record the camera
// through the control.
#pragma once
#include <string>

#include "FakeCameraKit.h"
#include "mux/MuxCameraSettings.h"

// False when a head is not listed or the kit's shared state is missing.
inline bool UseKitHeadsAsStereoCamera(FakeCameraSession &session, DWORD leftColour, DWORD rightColour)
{
    const std::wstring left = FakeCamDisplayName(kFakeCamHeads[kFakeCamLeft], kFakeCamVideoInputCategory);
    const std::wstring right = FakeCamDisplayName(kFakeCamHeads[kFakeCamRight], kFakeCamVideoInputCategory);
    if (left.empty() || right.empty() || !session.Ready())
        return false;
    WriteMuxCameraSetup(std::string(left.begin(), left.end()).c_str(),
                        std::string(right.begin(), right.end()).c_str(), 640, 480);
    session.ResetHeads();
    session.SetSolid(kFakeCamLeft, leftColour);
    session.SetSolid(kFakeCamRight, rightColour);
    return true;
}
