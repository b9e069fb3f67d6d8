// The camera setup record: the settings of a camera or network session,
// kept as one registry key below HKEY_LOCAL_MACHINE in the 32-bit registry
// view (where the control's camera multiplexer reads the virtual camera
// key). A record loads its key when constructed and writes every value back
// on Save. Device names travel as binary texts with their zero byte, numbers
// as DWORDs, doubles as 8 binary bytes and the output mode as its GUID.
#pragma once
#include <windows.h>

#include <stdexcept>
#include <string>

// A registry write that failed once the key was open.
class ERegistryException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The output-mode value the camera dialogs and the detection answer for
// "keep the mode already set" (past the last index of the output modes).
constexpr int kKeepOutputMode = 29;

class TJovCameraSetup {
public:
    // Binds the record to HKLM\key (a leading backslash is allowed) and loads it.
    explicit TJovCameraSetup(const std::string &key);
    // A record bound to no key: it keeps the construction values.
    TJovCameraSetup();
    virtual ~TJovCameraSetup() = default;

    // Reads every value from HKLM\key; nothing for an empty key or one that
    // cannot be opened.
    void Load(const std::string &key);
    void Save() { SaveTo(RegistryKey); }
    // Writes all values to HKLM\key, creating it; nothing for an empty key
    // or one that cannot be created. Throws ERegistryException when a value
    // cannot be written.
    void SaveTo(const std::string &key);

    // The text-as-binary helpers. Read answers false (and an empty text) for
    // a value of another type or longer than the 1025-byte buffer; a missing
    // value reads as empty text and succeeds. Both take at most
    // kBinaryTextMax characters, so what is read is written back unchanged.
    static bool ReadBinaryString(HKEY key, const char *name, std::string &text);
    static void WriteBinaryString(HKEY key, const char *name, const std::string &text);

    // A binary text holds at most this many characters before its zero.
    static constexpr size_t kBinaryTextMax = 1024;

    int PreferSize = 0;
    int InterpolationMode = 0;
    std::string HostName;
    std::string LeftSource;
    std::string RightSource;
    std::string AudioSource;
    std::string AudioCompressor;
    std::string CaptureFilename;
    std::string SessionName = "3D Conference";
    std::string WMEProfileFileName;
    int Port = 8080;
    std::string Compressor;
    double FrameRate = 20.0;
    int Splitter = -1;
    bool NeedsDeinterlace = false;
    std::string RegistryKey;
    bool IsSingleSource = false;
    bool UseOpenGL = false;
    int Renderer = 0;
    int CustomWidth = 0;
    int CustomHeight = 0;
    double HCorrection = 0.0;
    double VCorrection = 0.0;
    double ThetaCorrection = 0.0;
    double BarrelCorrection = 0.0;
    unsigned char CaptureType = 0;
    bool ExposureAuto = false;
    double Exposure = 17.0;
    int InputWidth = 0;
    int InputHeight = 0;
};

// The key path without its leading backslash, as RegOpenKeyEx takes it.
std::string CameraSetupSubKey(const std::string &key);
