/*
 * Reads and writes the multiplexer's settings as typed values under one of two keys in the local
 * machine's 32-bit registry view. The scoped Key class opens or creates the key, accepts a stored
 * value only when its type and size match, and closes the key on scope exit. Readers reset their
 * structure to its defaults and take a fixed fallback for any value that is absent, mistyped or
 * out of range; writers report no failure.
 */
#include "mux/MuxCameraSettings.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The keys are formatted as the programs' setup record names them; the
// Wow6432Node part reaches the 32-bit view from a 64-bit process (and is
// what a 32-bit process's view maps to anyway).
constexpr const char *kKeyFormats[] = {"Software\\%s%s\\Virtual Camera", "Software\\%s%s\\Shared Camera"};
constexpr const char *kViewPart = "Wow6432Node\\";
constexpr const char *kCompany = "Quendara";

// Value names, each written once.
constexpr const char *kLeftSource = "LeftSource";
constexpr const char *kRightSource = "RightSource";
constexpr const char *kInputWidth = "InputWidth";
constexpr const char *kInputHeight = "InputHeight";
constexpr const char *kNeedsDeinterlace = "NeedsDeinterlace";
constexpr const char *kIsSingleSource = "IsSingleSource";
constexpr const char *kSplitter = "Splitter";
constexpr const char *kRenderer = "Renderer";
constexpr const char *kExposureAuto = "ExposureAuto";
constexpr const char *kExposure = "Exposure";
constexpr const char *kFrameRate = "FrameRate";
constexpr const char *kBarrelCorrection = "BarrelCorrection";
constexpr const char *kThetaCorrection = "ThetaCorrection";
constexpr const char *kHCorrection = "HCorrection";
constexpr const char *kVCorrection = "VCorrection";
constexpr const char *kCustomWidth = "CustomWidth";
constexpr const char *kCustomHeight = "CustomHeight";
constexpr const char *kInterpolationMode = "InterpolationMode";
constexpr const char *kUseOpenGL = "UseOpenGL";
constexpr const char *kColorTransformType = "ColorTransformType";

class Key {
public:
    // Created when missing. A reader that may not write the machine's keys
    // still reads them.
    Key(MuxSettingsKey which, bool write)
    {
        const std::string path = MuxSettingsKeyPath(which);
        // A writer asks only to set values and a reader only to query; KEY_WOW64_32KEY selects the
        // 32-bit view whatever the process's bitness.
        const REGSAM access = (write ? KEY_SET_VALUE : KEY_QUERY_VALUE) | KEY_WOW64_32KEY;
        // Creating opens an existing key or makes a missing one; a reader that may not create
        // falls back to a plain open below, while a writer that fails ends with no key, and its
        // caller writes nothing.
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, access, nullptr, &m_key,
                            nullptr) == ERROR_SUCCESS)
            return;
        // Cleared before the fallback so that the bool test sees failure whatever the create left
        // in the handle.
        m_key = nullptr;
        if (!write && RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, access, &m_key) != ERROR_SUCCESS)
            m_key = nullptr;
    }
    ~Key()
    {
        if (m_key)
            RegCloseKey(m_key);
    }
    Key(const Key &) = delete;
    Key &operator=(const Key &) = delete;

    explicit operator bool() const { return m_key != nullptr; }

    bool Dword(const char *name, LONG *value) const
    {
        DWORD type = 0, data = 0, size = sizeof data;
        // Only a REG_DWORD of exactly four bytes counts; any other type or size reads as absent
        // and leaves *value untouched, so the caller's default stands.
        if (RegQueryValueExA(m_key, name, nullptr, &type, reinterpret_cast<BYTE *>(&data), &size) !=
                ERROR_SUCCESS ||
            type != REG_DWORD || size != sizeof data)
            return false;
        *value = static_cast<LONG>(data);
        return true;
    }
    // An 8-byte double; one that is not finite counts as absent.
    bool Double(const char *name, double *value) const
    {
        double data = 0.0;
        DWORD type = 0, size = sizeof data;
        if (RegQueryValueExA(m_key, name, nullptr, &type, reinterpret_cast<BYTE *>(&data), &size) !=
                ERROR_SUCCESS ||
            type != REG_BINARY || size != sizeof data || !std::isfinite(data))
            return false;
        *value = data;
        return true;
    }
    bool Guid(const char *name, GUID *value) const
    {
        GUID data;
        DWORD type = 0, size = sizeof data;
        if (RegQueryValueExA(m_key, name, nullptr, &type, reinterpret_cast<BYTE *>(&data), &size) !=
                ERROR_SUCCESS ||
            type != REG_BINARY || size != sizeof data)
            return false;
        *value = data;
        return true;
    }
    // A name of any registry type, at most kMuxSourceNameLimit bytes; the
    // text ends at its first zero, or at the end of the value when the
    // writer left the zero out.
    bool Name(const char *name, char *text) const
    {
        // One byte beyond what the query may fill leaves room for the added zero: a value of
        // exactly kMuxSourceNameLimit bytes gets its zero at data[kMuxSourceNameLimit]. A longer
        // value makes the query fail, so the name reads as absent.
        char data[kMuxSourceNameLimit + 1];
        DWORD size = kMuxSourceNameLimit;
        if (RegQueryValueExA(m_key, name, nullptr, nullptr, reinterpret_cast<BYTE *>(data), &size) !=
                ERROR_SUCCESS ||
            size > kMuxSourceNameLimit)
            return false;
        // When the writer stored the zero, size counts it and this adds a second one; the copy
        // stops at the first either way, so text needs room for kMuxSourceNameLimit + 1 bytes.
        data[size] = '\0';
        strcpy(text, data);
        return true;
    }

    void SetDword(const char *name, LONG value) const
    {
        const DWORD data = static_cast<DWORD>(value);
        RegSetValueExA(m_key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&data), sizeof data);
    }
    void SetDouble(const char *name, double value) const
    {
        RegSetValueExA(m_key, name, 0, REG_BINARY, reinterpret_cast<const BYTE *>(&value), sizeof value);
    }
    void SetGuid(const char *name, const GUID &value) const
    {
        RegSetValueExA(m_key, name, 0, REG_BINARY, reinterpret_cast<const BYTE *>(&value), sizeof value);
    }
    void SetName(const char *name, const char *text) const
    {
        // A null name is stored as the empty text; names go in as REG_BINARY with their
        // terminating zero, which Name reads back whatever the type.
        const char *t = text ? text : "";
        RegSetValueExA(m_key, name, 0, REG_BINARY, reinterpret_cast<const BYTE *>(t),
                       static_cast<DWORD>(strlen(t) + 1));
    }

private:
    HKEY m_key = nullptr;
};

LONG DwordOr(const Key &key, const char *name, LONG otherwise)
{
    LONG v;
    return key.Dword(name, &v) ? v : otherwise;
}

double DoubleOr(const Key &key, const char *name, double otherwise)
{
    double v;
    return key.Double(name, &v) ? v : otherwise;
}

}  // namespace

std::string MuxSettingsKeyPath(MuxSettingsKey key)
{
    char path[96];
    // Any key other than SharedCamera takes the virtual camera format; the view part and the
    // company name fill its two %s in that order.
    snprintf(path, sizeof path, kKeyFormats[key == MuxSettingsKey::SharedCamera ? 1 : 0], kViewPart,
             kCompany);
    return path;
}

void ReadMuxCameraSetup(MuxCameraSetup *setup)
{
    *setup = MuxCameraSetup();
    // The setup was reset to its defaults first, so a key that cannot be opened leaves the caller
    // with those.
    Key key(MuxSettingsKey::VirtualCamera, false);
    if (!key)
        return;
    setup->haveLeftSource = key.Name(kLeftSource, setup->leftSource);
    setup->haveRightSource = key.Name(kRightSource, setup->rightSource);
    // -1 stands for no stored input size.
    setup->inputWidth = DwordOr(key, kInputWidth, -1);
    setup->inputHeight = DwordOr(key, kInputHeight, -1);
    setup->needsDeinterlace = DwordOr(key, kNeedsDeinterlace, 0) != 0;
    setup->isSingleSource = DwordOr(key, kIsSingleSource, 0) != 0;
    setup->splitter = DwordOr(key, kSplitter, -1);
}

// Writes only the two source names and the input size; the deinterlace, single-source and splitter
// values are read here but not written.
void WriteMuxCameraSetup(const char *leftSource, const char *rightSource, LONG inputWidth, LONG inputHeight)
{
    Key key(MuxSettingsKey::VirtualCamera, true);
    if (!key)
        return;
    key.SetName(kLeftSource, leftSource);
    key.SetName(kRightSource, rightSource);
    key.SetDword(kInputWidth, inputWidth);
    key.SetDword(kInputHeight, inputHeight);
}

void ReadMuxCameraSettings(MuxSettingsKey which, bool readCustomSize, MuxCameraSettings *s)
{
    *s = MuxCameraSettings();
    Key key(which, false);
    if (!key)
        return;
    s->haveRenderer = key.Guid(kRenderer, &s->renderer);
    // Stored inverted: the programs write 1 - exposure auto.
    LONG stored = 0;
    // Only a stored 0 or 1 is taken, and inverted: 0 gives exposure auto 1 and 1 gives 0; a
    // missing or other value turns exposure auto on.
    if (key.Dword(kExposureAuto, &stored) && (stored == 0 || stored == 1))
        s->exposureAuto = static_cast<SHORT>(1 - stored);
    else
        s->exposureAuto = 1;
    const double exposure = DoubleOr(key, kExposure, -1.0);
    // An absent exposure reads as -1 and so, like any value outside 0 to 100, becomes 30; a stored
    // 150, for example, gives 30.
    s->exposure = exposure < 0.0 || exposure > 100.0 ? 30.0 : exposure;
    s->frameRate = DoubleOr(key, kFrameRate, 0.0);
    s->barrelCorrection = DoubleOr(key, kBarrelCorrection, 0.0);
    s->thetaCorrection = DoubleOr(key, kThetaCorrection, 0.0);
    s->hCorrection = DoubleOr(key, kHCorrection, 0.0);
    s->vCorrection = DoubleOr(key, kVCorrection, 0.0);
    // Without readCustomSize the custom size keeps its default from the reset.
    if (readCustomSize) {
        s->customWidth = DwordOr(key, kCustomWidth, -1);
        s->customHeight = DwordOr(key, kCustomHeight, -1);
    }
    s->interpolationMode = DwordOr(key, kInterpolationMode, -1);
    s->useOpenGL = DwordOr(key, kUseOpenGL, 0) != 0;
    s->colorTransformType = DwordOr(key, kColorTransformType, 2);
}

void WriteMuxCameraSettings(MuxSettingsKey which, const MuxCameraSettings &s)
{
    Key key(which, true);
    if (!key)
        return;
    key.SetGuid(kRenderer, s.renderer);
    // Stored inverted to match the read: exposure auto 1 is written as 0. The custom size,
    // interpolation mode, OpenGL flag and colour transform type are read here but not written.
    key.SetDword(kExposureAuto, 1 - s.exposureAuto);
    key.SetDouble(kExposure, s.exposure);
    key.SetDouble(kFrameRate, s.frameRate);
    key.SetDouble(kBarrelCorrection, s.barrelCorrection);
    key.SetDouble(kThetaCorrection, s.thetaCorrection);
    key.SetDouble(kHCorrection, s.hCorrection);
    key.SetDouble(kVCorrection, s.vCorrection);
}
