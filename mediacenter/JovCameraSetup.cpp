/*
 * Maps the fields of TJovCameraSetup to named registry values through the kValues table. Each row
 * carries a member pointer to its field and the fallback used when a read fails. Load and SaveTo
 * walk the same table in the same order and switch on Kind, so a plain setting needs only a new
 * row; the two Special rows are handled by naming CaptureType and Renderer directly. Reads go
 * through ReadFixed, ReadText and ReadBinaryString, which check type and size before they copy.
 * Writes go through Check, which turns a failed RegSetValueEx into ERegistryException.
 */
#include "mediacenter/JovCameraSetup.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "mediacenter/ZephalInterfaces.h"

namespace {

// Both programs see the 32-bit view; a 64-bit build must ask for it.
constexpr REGSAM kView = KEY_WOW64_32KEY;
// The longest binary text plus its terminating zero: 1024 + 1 = 1025 bytes.
constexpr DWORD kBinaryTextBuffer = TJovCameraSetup::kBinaryTextMax + 1;

// Byte and Guid rows carry no member pointer; Load and SaveTo reach CaptureType and Renderer for
// them by name.
enum class Kind { BinaryText, Double, Int, Bool, Byte, Guid, Text };

// One registry value of the record: its type, the field it fills, and what
// a failed read gives.
struct ValueEntry {
    const char *name;
    Kind kind;
    // Only the pointer that matches kind is set, and the others stay null, so each switch case
    // dereferences just its own pointer.
    std::string TJovCameraSetup::*text;
    double TJovCameraSetup::*real;
    int TJovCameraSetup::*integer;
    bool TJovCameraSetup::*flag;
    // Taken when a double read fails, and also when it is missing unless missingKeeps is set.
    double realFallback;
    // Taken on any failed Int read, including a missing value.
    int intFallback;
    bool missingKeeps;  // a missing double leaves the field as it was
};

// The builders fill every unused pointer with null and every unused number with zero, so each
// table row stays one call.
constexpr ValueEntry BText(const char *n, std::string TJovCameraSetup::*f)
{
    return {n, Kind::BinaryText, f, nullptr, nullptr, nullptr, 0, 0, false};
}
constexpr ValueEntry Text(const char *n, std::string TJovCameraSetup::*f)
{
    return {n, Kind::Text, f, nullptr, nullptr, nullptr, 0, 0, false};
}
constexpr ValueEntry Real(const char *n, double TJovCameraSetup::*f, double fb, bool keeps)
{
    return {n, Kind::Double, nullptr, f, nullptr, nullptr, fb, 0, keeps};
}
constexpr ValueEntry Int(const char *n, int TJovCameraSetup::*f, int fb)
{
    return {n, Kind::Int, nullptr, nullptr, f, nullptr, 0, fb, false};
}
constexpr ValueEntry Flag(const char *n, bool TJovCameraSetup::*f)
{
    return {n, Kind::Bool, nullptr, nullptr, nullptr, f, 0, 0, false};
}
constexpr ValueEntry Special(const char *n, Kind k)
{
    return {n, k, nullptr, nullptr, nullptr, nullptr, 0, 0, false};
}

// The 29 values in the order they are written.
constexpr ValueEntry kValues[] = {
    BText("AudioSource", &TJovCameraSetup::AudioSource),
    BText("LeftSource", &TJovCameraSetup::LeftSource),
    BText("RightSource", &TJovCameraSetup::RightSource),
    Real("FrameRate", &TJovCameraSetup::FrameRate, 15.0, true),
    Int("Splitter", &TJovCameraSetup::Splitter, 0),
    Int("CustomHeight", &TJovCameraSetup::CustomHeight, 0),
    Int("CustomWidth", &TJovCameraSetup::CustomWidth, 0),
    Int("InputHeight", &TJovCameraSetup::InputHeight, 0),
    Int("InputWidth", &TJovCameraSetup::InputWidth, 0),
    Real("HCorrection", &TJovCameraSetup::HCorrection, 0.0, false),
    Real("VCorrection", &TJovCameraSetup::VCorrection, 0.0, false),
    Real("ThetaCorrection", &TJovCameraSetup::ThetaCorrection, 0.0, false),
    Real("BarrelCorrection", &TJovCameraSetup::BarrelCorrection, 0.0, false),
    Int("InterpolationMode", &TJovCameraSetup::InterpolationMode, 5),
    Flag("NeedsDeinterlace", &TJovCameraSetup::NeedsDeinterlace),
    Flag("IsSingleSource", &TJovCameraSetup::IsSingleSource),
    Flag("UseOpenGL", &TJovCameraSetup::UseOpenGL),
    Flag("ExposureAuto", &TJovCameraSetup::ExposureAuto),
    Real("Exposure", &TJovCameraSetup::Exposure, 17.0, true),
    Int("PreferSize", &TJovCameraSetup::PreferSize, 0),
    Special("Renderer", Kind::Guid),
    Special("CaptureType", Kind::Byte),
    Int("Port", &TJovCameraSetup::Port, 0),
    Text("HostName", &TJovCameraSetup::HostName),
    Text("SessionName", &TJovCameraSetup::SessionName),
    Text("WMEProfileFileName", &TJovCameraSetup::WMEProfileFileName),
    Text("Compressor", &TJovCameraSetup::Compressor),
    Text("AudioCompressor", &TJovCameraSetup::AudioCompressor),
    Text("CaptureFilename", &TJovCameraSetup::CaptureFilename),
};

enum class ReadResult { Ok, Missing, Failed };

// Asks for type and size first, so a value of the wrong type or length is refused before any data
// is read; for example, a 4-byte DWORD where an 8-byte double is wanted. data is written only on
// Ok, so a caller's preset value survives both Missing and Failed.
ReadResult ReadFixed(HKEY key, const char *name, DWORD type, void *data, DWORD size)
{
    DWORD actualType = 0, actualSize = 0;
    LONG r = RegQueryValueExA(key, name, nullptr, &actualType, nullptr, &actualSize);
    if (r == ERROR_FILE_NOT_FOUND)
        return ReadResult::Missing;
    if (r != ERROR_SUCCESS || actualType != type || actualSize != size)
        return ReadResult::Failed;
    // The second read checks type and size again. data is filled from this buffer only after that
    // check passes.
    std::vector<BYTE> buffer(size);
    actualSize = size;
    r = RegQueryValueExA(key, name, nullptr, &actualType, buffer.data(), &actualSize);
    if (r != ERROR_SUCCESS || actualType != type || actualSize != size)
        return ReadResult::Failed;
    std::memcpy(data, buffer.data(), size);
    return ReadResult::Ok;
}

// A REG_SZ text; a missing value reads as empty text. The data is
// terminated inside its own buffer even when the stored value lacks its zero.
bool ReadText(HKEY key, const char *name, std::string &text)
{
    text.clear();
    DWORD type = 0, size = 0;
    LONG r = RegQueryValueExA(key, name, nullptr, &type, nullptr, &size);
    if (r == ERROR_FILE_NOT_FOUND)
        return true;
    if (r != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return false;
    // Example: a stored "cam" of size 3 without its zero lands in a 4-byte zeroed buffer, so
    // strnlen stops at 3 and the text is "cam".
    std::vector<char> buffer(static_cast<size_t>(size) + 1, '\0');
    DWORD got = size;
    r = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE *>(buffer.data()), &got);
    if (r != ERROR_SUCCESS)
        return false;
    // Keeps got within the original size, so strnlen reads at most size bytes of the size + 1 byte
    // buffer.
    got = std::min<DWORD>(got, size);
    text.assign(buffer.data(), strnlen(buffer.data(), got));
    return true;
}

// Every write passes through here, and the value's name goes into the exception text.
void Check(LONG result, const char *name)
{
    if (result != ERROR_SUCCESS)
        throw ERegistryException(std::string("Failed to set data for '") + name + "'");
}

void WriteBinary(HKEY key, const char *name, const void *data, DWORD size)
{
    Check(RegSetValueExA(key, name, 0, REG_BINARY, static_cast<const BYTE *>(data), size), name);
}

void WriteDword(HKEY key, const char *name, long value)
{
    // Negative ints survive the round trip: a Splitter of -1 is stored as 0xFFFFFFFF, and Load's
    // static_cast<int> turns it back into -1.
    DWORD v = static_cast<DWORD>(value);
    Check(RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&v), sizeof(v)), name);
}

void WriteText(HKEY key, const char *name, const std::string &text)
{
    // The size counts the zero byte after the text, so "cam" is written as 4 bytes.
    Check(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                         static_cast<DWORD>(text.size() + 1)),
          name);
}

}  // namespace

std::string CameraSetupSubKey(const std::string &key)
{
    // Drops every leading backslash: "\Software\Cam" gives "Software\Cam". A key made only of
    // backslashes gives "", which Load and SaveTo treat as no key.
    size_t start = key.find_first_not_of('\\');
    return start == std::string::npos ? std::string() : key.substr(start);
}

// RegistryKey is kept as given, leading backslash included. Save passes it back to SaveTo, which
// strips it again.
TJovCameraSetup::TJovCameraSetup(const std::string &key) : RegistryKey(key) { Load(key); }

// An empty key makes Load return at once, so every field keeps its initializer.
TJovCameraSetup::TJovCameraSetup() : TJovCameraSetup(std::string()) {}

bool TJovCameraSetup::ReadBinaryString(HKEY key, const char *name, std::string &text)
{
    text.clear();
    DWORD type = 0, size = 0;
    LONG r = RegQueryValueExA(key, name, nullptr, &type, nullptr, &size);
    if (r == ERROR_FILE_NOT_FOUND)
        return true;
    // A value longer than 1025 bytes is refused before the data read, so the fixed buffer below is
    // never asked to hold more than it has.
    if (r != ERROR_SUCCESS || type != REG_BINARY || size > kBinaryTextBuffer)
        return false;
    // Zero-filled, so every byte after the data read is already a text end.
    char buffer[kBinaryTextBuffer + 1] = {};
    DWORD got = kBinaryTextBuffer;
    r = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE *>(buffer), &got);
    if (r != ERROR_SUCCESS)
        return false;
    // The text ends at its zero. A value of the full buffer length that
    // carries none holds its zero's place in the last byte: the text is what
    // WriteBinaryString writes back, so a load and a save keep it whole.
    got = std::min(got, static_cast<DWORD>(kBinaryTextMax));
    // Example: a 1025-byte value with no zero gives got 1025, which is cut to 1024. The text is
    // then its first 1024 characters, and WriteBinaryString stores them plus a zero, 1025 bytes
    // again.
    text.assign(buffer, strnlen(buffer, got));
    return true;
}

void TJovCameraSetup::WriteBinaryString(HKEY key, const char *name, const std::string &text)
{
    // Longer texts are cut so the value always reads back.
    char buffer[kBinaryTextBuffer] = {};
    // Texts longer than 1024 characters keep only their first 1024.
    size_t n = std::min(text.size(), kBinaryTextMax);
    std::memcpy(buffer, text.data(), n);
    // Writes n + 1 bytes: the text and one zero taken from the zero-filled buffer, so "cam"
    // becomes 4 bytes.
    WriteBinary(key, name, buffer, static_cast<DWORD>(n + 1));
}

void TJovCameraSetup::Load(const std::string &key)
{
    // Also reached from the constructor, so an unusable key is silent here and the record keeps
    // what it already had.
    std::string sub = CameraSetupSubKey(key);
    if (sub.empty())
        return;
    HKEY hkey = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, sub.c_str(), 0, KEY_READ | kView, &hkey) != ERROR_SUCCESS)
        return;
    // Walks kValues in table order. Each Kind decides what a failed read leaves in its field.
    for (const ValueEntry &v : kValues) {
        switch (v.kind) {
        case Kind::BinaryText:
            // A failed binary text read leaves the field empty, the same as a missing value.
            if (!ReadBinaryString(hkey, v.name, this->*v.text))
                (this->*v.text).clear();
            break;
        case Kind::Text:
            if (!ReadText(hkey, v.name, this->*v.text))
                (this->*v.text).clear();
            break;
        case Kind::Double: {
            double d = 0;
            // Example: a missing FrameRate keeps its current value (20.0 after construction). A
            // FrameRate stored as a DWORD fails the size check and becomes 15.0. A missing
            // HCorrection becomes 0.0.
            ReadResult r = ReadFixed(hkey, v.name, REG_BINARY, &d, sizeof(d));
            if (r == ReadResult::Ok)
                this->*v.real = d;
            else if (!(r == ReadResult::Missing && v.missingKeeps))
                this->*v.real = v.realFallback;
            break;
        }
        case Kind::Int: {
            DWORD d = 0;
            // Any failure, a missing value included, gives the row's fallback: InterpolationMode
            // becomes 5, and Port becomes 0 rather than its 8080 initializer.
            this->*v.integer = ReadFixed(hkey, v.name, REG_DWORD, &d, sizeof(d)) == ReadResult::Ok
                                   ? static_cast<int>(d)
                                   : v.intFallback;
            break;
        }
        case Kind::Bool: {
            DWORD d = 0;
            // Any nonzero DWORD reads as true; a missing or mistyped value reads as false.
            this->*v.flag = ReadFixed(hkey, v.name, REG_DWORD, &d, sizeof(d)) == ReadResult::Ok && d != 0;
            break;
        }
        case Kind::Byte: {
            DWORD d = 0;
            // Unlike the other kinds, a failed read leaves CaptureType as it was. Only the low
            // byte of the DWORD is kept, so 0x101 reads as 1.
            if (ReadFixed(hkey, v.name, REG_DWORD, &d, sizeof(d)) == ReadResult::Ok)
                CaptureType = static_cast<unsigned char>(d);
            break;
        }
        case Kind::Guid: {
            GUID g = {};
            // A missing or malformed GUID is replaced by output mode 5's GUID, so Renderer then
            // gets whatever GuidToOutputMode answers for that GUID.
            if (ReadFixed(hkey, v.name, REG_BINARY, &g, sizeof(g)) != ReadResult::Ok)
                OutputModeToGuid(5, g);
            Renderer = GuidToOutputMode(g);
            break;
        }
        }
    }
    RegCloseKey(hkey);
}

void TJovCameraSetup::SaveTo(const std::string &key)
{
    std::string sub = CameraSetupSubKey(key);
    if (sub.empty())
        return;
    HKEY hkey = nullptr;
    // RegCreateKeyEx makes the key if it is missing. Failing to create or open it returns
    // silently, whereas a failed value write throws.
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, sub.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE | kView, nullptr,
                        &hkey, nullptr) != ERROR_SUCCESS)
        return;
    // Closes the key when a Check throws partway through as well, so the handle is released on
    // both paths.
    struct Closer {
        HKEY k;
        ~Closer() { RegCloseKey(k); }
    } closer{hkey};
    // Writes in table order. A throw stops the loop, so values after the failing one keep what the
    // registry held before.
    for (const ValueEntry &v : kValues) {
        switch (v.kind) {
        case Kind::BinaryText:
            WriteBinaryString(hkey, v.name, this->*v.text);
            break;
        case Kind::Text:
            WriteText(hkey, v.name, this->*v.text);
            break;
        case Kind::Double:
            // The double's 8 raw bytes, which ReadFixed accepts back only as REG_BINARY of exactly
            // sizeof(double).
            WriteBinary(hkey, v.name, &(this->*v.real), sizeof(double));
            break;
        case Kind::Int:
            WriteDword(hkey, v.name, this->*v.integer);
            break;
        case Kind::Bool:
            WriteDword(hkey, v.name, (this->*v.flag) ? 1 : 0);
            break;
        case Kind::Byte:
            // The byte is widened to a DWORD from 0 to 255; Load keeps only its low byte again.
            WriteDword(hkey, v.name, CaptureType);
            break;
        case Kind::Guid: {
            // An index outside the table is stored as output mode 0.
            GUID g = {};
            OutputModeToGuid(0, g);
            OutputModeToGuid(Renderer, g);
            WriteBinary(hkey, v.name, &g, sizeof(g));
            break;
        }
        }
    }
}
