// The multiplexer's camera settings in the registry. The desktop programs
// (32-bit) keep the camera setup under HKEY_LOCAL_MACHINE
// "Software\Quendara\Virtual Camera"; the camera owner writes its camera
// settings there too, and publishes them for consumers in other processes
// under "...\Shared Camera". Every access goes through the 32-bit registry
// view, so a 64-bit multiplexer meets the programs' values. Each operation
// opens its key (creating it when missing) and closes it before returning;
// registry errors are not reported: a missing or unreadable value takes the
// default of its field.
#pragma once
#include <windows.h>

#include <string>

// Longest source name a setup value may hold (bytes, the terminating zero
// included); a longer value leaves the name as it was.
constexpr DWORD kMuxSourceNameLimit = 260;

// The camera setup, read from the "Virtual Camera" key.
struct MuxCameraSetup {
    bool haveLeftSource = false;  // "LeftSource" was present and fit
    char leftSource[kMuxSourceNameLimit + 1] = "";
    bool haveRightSource = false;
    char rightSource[kMuxSourceNameLimit + 1] = "";
    LONG inputWidth = -1;
    LONG inputHeight = -1;
    bool needsDeinterlace = false;
    bool isSingleSource = false;
    LONG splitter = -1;
};

// The camera settings. Reading fills every field (defaults for what is
// absent); writing stores only the fields the registry keeps written:
// renderer, exposure auto, exposure, frame rate and the four corrections.
struct MuxCameraSettings {
    bool haveRenderer = false;  // "Renderer" was present (absent: keep the output mode)
    GUID renderer = GUID_NULL;
    SHORT exposureAuto = 1;  // the stored value is inverted; absent reads 1
    double exposure = 30.0;  // what SetExposure gets: absent or outside 0..100 gives 30
    double frameRate = 0.0;  // for SetFrameRate: 0 or below leaves the rate
    double barrelCorrection = 0.0;
    double thetaCorrection = 0.0;
    double hCorrection = 0.0;
    double vCorrection = 0.0;
    LONG customWidth = -1;  // read only when asked (while the filter has no custom size)
    LONG customHeight = -1;
    LONG interpolationMode = -1;
    bool useOpenGL = false;
    LONG colorTransformType = 2;
};

// Which key: the owner's "Virtual Camera" or the consumers' "Shared Camera".
enum class MuxSettingsKey { VirtualCamera, SharedCamera };

// The key's path under HKEY_LOCAL_MACHINE as the multiplexer opens it.
std::string MuxSettingsKeyPath(MuxSettingsKey key);

void ReadMuxCameraSetup(MuxCameraSetup *setup);
// Writes "LeftSource" and "RightSource" (binary: the text and its zero) and
// "InputWidth" and "InputHeight".
void WriteMuxCameraSetup(const char *leftSource, const char *rightSource, LONG inputWidth, LONG inputHeight);

void ReadMuxCameraSettings(MuxSettingsKey key, bool readCustomSize, MuxCameraSettings *settings);
void WriteMuxCameraSettings(MuxSettingsKey key, const MuxCameraSettings &settings);
