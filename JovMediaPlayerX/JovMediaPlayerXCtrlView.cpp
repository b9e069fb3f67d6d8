// The control's view settings: how each property reaches the stereo renderer,
// the machine-wide viewing preferences in the registry, and the external
// stereo controller. Values from scripts and from the registry are checked
// before they reach the renderer or the registry.
#include "JovMediaPlayerX/JovMediaPlayerXCtrl.h"

#include <dshow.h>

#include <cmath>

#include "filters/stereorenderer/IJovStereoRenderer.h"
#include "pipeline/StereoFormats.h"

namespace {

constexpr char kPreferencesKey[] = "Software\\Quendara\\Viewer";

// Registry value names of the viewing preferences.
constexpr char kRendererValue[] = "Renderer";
constexpr char kUseEntireDesktopValue[] = "UseEntireDesktop";
constexpr char kLoopPlayValue[] = "LoopPlay";
constexpr char kSizeValue[] = "Size";
constexpr char kDrawLibraryValue[] = "DrawLibrary";
constexpr char kDrawLibraryQualityValue[] = "DrawLibraryQuality";
constexpr char kGammaRedValue[] = "GammaRed";
constexpr char kGammaGreenValue[] = "GammaGreen";
constexpr char kGammaBlueValue[] = "GammaBlue";
constexpr char kIntensityValue[] = "Intensity";
constexpr char kColorTransformTypeValue[] = "ColorTransformType";
constexpr char kLeftFirstValue[] = "LeftFirst";

// Colour values are kept in the registry in thousandths.
constexpr double kColourScale = 1000.0;

// The values a host may set; anything else is refused and the property keeps
// its value. Zoom is a percentage (0 fits the window, -2 means not set).
constexpr long kMaxSplitter = 12;
constexpr long kMaxDrawLibrary = 5;
constexpr long kMaxDrawLibraryQuality = 7;
constexpr double kSizeNotSet = -2.0;
constexpr double kMaxSize = 1600.0;
constexpr double kMaxShift = 10000.0;   // horizontal and vertical correction, pixels
constexpr double kMaxRotation = 360.0;  // degrees
constexpr double kMaxBarrel = 100.0;
constexpr double kMaxColour = 100.0;  // gamma and intensity factors (kept x1000 in a DWORD)
constexpr double kMaxRate = 16.0;

bool InRange(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }

// `Flipped` says whether the eye order is swapped (0: the left eye shows as
// the left eye), as the alignment files and the one-eye outputs read it. The
// renderer and its "LeftFirst" value say whether the left eye comes first,
// and every drawing family shows a left-first movie right with it set. The
// two are each other's opposite.
LONG LeftFirstOf(short flipped) { return flipped ? 0 : 1; }
short FlippedOf(LONG leftFirst) { return (leftFirst & 1) ? 0 : 1; }

// The one-eye outputs show an eye through the output itself: its own eye,
// or the other one when the eye order is swapped. The renderer then draws
// that eye as it comes, whatever the order.
bool IsOneEyeOutput(long mode) { return mode == 2 || mode == 3 || mode == 27 || mode == 28; }
long OtherEyeOutput(long mode)
{
    switch (mode) {
    case 2:
        return 3;
    case 3:
        return 2;
    case 27:
        return 28;
    default:
        return 27;
    }
}

// The output shown for the chosen one: 2-D material and 3-D switched off show
// the left view alone.
long ShownOutput(long splitter, short allow3D, long renderer)
{
    return splitter == 3 || allow3D <= 0 ? 2 : renderer;
}

// Every index of the output-mode table (20 has no mode).
bool ValidRenderer(long v) { return !IsEqualGUID(StereoOutputIndexToGuid(static_cast<int>(v)), GUID_NULL); }
bool ValidSplitter(long v) { return v >= 0 && v <= kMaxSplitter; }
bool ValidSize(double v) { return v == kSizeNotSet || InRange(v, 0.0, kMaxSize); }
bool ValidColour(double v) { return InRange(v, 0.0, kMaxColour); }

// A REG_DWORD of exactly four bytes, else false (the field keeps its value).
bool ReadDword(HKEY key, const char *name, DWORD *value)
{
    DWORD type = 0, v = 0, size = sizeof v;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE *>(&v), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof v)
        return false;
    *value = v;
    return true;
}

bool ReadLong(HKEY key, const char *name, long *value)
{
    DWORD v = 0;
    if (!ReadDword(key, name, &v))
        return false;
    *value = static_cast<long>(static_cast<LONG>(v));
    return true;
}

// "Size": REG_BINARY holding exactly one finite double.
bool ReadSize(HKEY key, double *value)
{
    DWORD type = 0, size = sizeof(double);
    double v = 0.0;
    if (RegQueryValueExA(key, kSizeValue, nullptr, &type, reinterpret_cast<BYTE *>(&v), &size) !=
            ERROR_SUCCESS ||
        type != REG_BINARY || size != sizeof v || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

bool ReadColour(HKEY key, const char *name, double *value)
{
    DWORD v = 0;
    if (!ReadDword(key, name, &v))
        return false;
    const double d = v / kColourScale;
    if (!ValidColour(d))
        return false;
    *value = d;
    return true;
}

void WriteDword(HKEY key, const char *name, DWORD v)
{
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&v), sizeof v);
}

void WriteColour(HKEY key, const char *name, double v)
{
    WriteDword(key, name,
               ValidColour(v) ? static_cast<DWORD>(v * kColourScale) : static_cast<DWORD>(kColourScale));
}

HRESULT CreateControllerByClass(IExternalStereoController **controller)
{
    return CoCreateInstance(CLSID_ExternalStereoController, nullptr, CLSCTX_LOCAL_SERVER,
                            IID_IExternalStereoController, reinterpret_cast<void **>(controller));
}

CJovMediaPlayerXCtrl::ExternalControllerFactory g_controllerFactory = nullptr;

}  // namespace

// ---- external stereo controller

void CJovMediaPlayerXCtrl::SetExternalControllerFactory(ExternalControllerFactory factory)
{
    g_controllerFactory = factory;
}

void CJovMediaPlayerXCtrl::CreateExternalController()
{
    IExternalStereoController *controller = nullptr;
    HRESULT hr = (g_controllerFactory ? g_controllerFactory : CreateControllerByClass)(&controller);
    if (FAILED(hr) || !controller)
        return;  // the control runs without it
    m_external = controller;
    m_external->put_StereoState(VARIANT_FALSE);
}

bool CJovMediaPlayerXCtrl::ExternalStereoState()
{
    VARIANT_BOOL state = VARIANT_FALSE;
    // A failed call counts as off: the controller is optional and lies outside the system.
    return m_external && SUCCEEDED(m_external->get_StereoState(&state)) && state == VARIANT_TRUE;
}

long CJovMediaPlayerXCtrl::ExternalControllerOptions()
{
    if (m_external)
        m_external->ShowOptions();
    return 0;
}

// ---- applying the settings to the renderer

void CJovMediaPlayerXCtrl::ApplyCorrections()
{
    if (!m_jov)
        return;
    m_jov->SetHorizontalCorrection(m_crossCorrection);
    m_jov->SetVerticalCorrection(m_verticalCorrection);
    m_jov->SetExtraCorrectionA(m_extraCorrectionA);
    m_jov->SetExtraCorrectionB(m_extraCorrectionB);
    m_jov->SetThetaCorrection(m_appliedRotation);
    m_jov->SetBarrelCorrection(m_barrelCorrection);
    m_jov->SetGammaRed(m_gammaRed);
    m_jov->SetGammaGreen(m_gammaGreen);
    m_jov->SetGammaBlue(m_gammaBlue);
    m_jov->SetIntensity(m_brightness);
    m_jov->SetColorTransformType(m_colorTransformType);
}

void CJovMediaPlayerXCtrl::ApplyRendererSettings()
{
    if (!m_jov)
        return;
    const bool externalOn = ExternalStereoState();
    // Nothing plays while nothing is open or the graph has not started.
    const bool blank = (m_playState == 4 || m_playState == 0) && !m_stillShown;
    if (m_splitter == 3) {
        // 2-D material shows its one view whatever output was chosen.
        m_flipped = 0;
        m_renderer = 2;
    }
    long mode = ShownOutput(m_splitter, m_allow3D, m_renderer);
    const bool oneEye = IsOneEyeOutput(mode);
    if (oneEye && m_flipped)
        mode = OtherEyeOutput(mode);
    ApplyDrawLibrary();
    m_jov->SetOutputMode(blank ? GUID_StereoOutput_MonoLeft : StereoOutputIndexToGuid(mode));
    m_jov->SetLeftFirst(LeftFirstOf(oneEye ? 0 : m_flipped));
    m_jov->SetSourceRectMode(m_splitter != 7 ? 1 : 0);
    m_jov->SetGammaRed(m_gammaRed);
    m_jov->SetGammaGreen(m_gammaGreen);
    m_jov->SetGammaBlue(m_gammaBlue);
    m_jov->SetIntensity(m_brightness);
    m_jov->SetColorTransformType(m_colorTransformType);
    BYTE stereo = 0;
    m_jov->IsStereoOutput(&stereo);
    if (m_external && externalOn != (stereo != 0))
        m_external->put_StereoState(stereo ? VARIANT_TRUE : VARIANT_FALSE);
    // A still picture gets no further frames: it is drawn again in the new mode.
    if (m_stillShown)
        m_jov->Repaint();
}

// The drawing library and its quality, each only once one was chosen.
void CJovMediaPlayerXCtrl::ApplyDrawLibrary()
{
    if (!m_jov)
        return;
    if (m_drawLibrary >= 0)
        m_jov->SetDrawLibrary(m_drawLibrary);
    if (m_drawLibraryQuality >= 0)
        m_jov->SetDrawLibraryQuality(m_drawLibraryQuality);
}

void CJovMediaPlayerXCtrl::SetZoomOnRenderer()
{
    if (m_jov)
        m_jov->SetZoom(m_size == kSizeNotSet ? 0.0 : m_size);
}

void CJovMediaPlayerXCtrl::ApplyVideoWindow()
{
    if (!m_videoWindow)
        return;
    m_videoWindow->put_MessageDrain(reinterpret_cast<OAHWND>(GetHwnd()));
    m_videoWindow->put_Visible(OAFALSE);
    m_videoWindow->put_AutoShow(OAFALSE);
    m_videoWindow->put_FullScreenMode(m_fullscreen ? OATRUE : OAFALSE);
    ApplyCorrections();
    SetZoomOnRenderer();
    ApplyDrawLibrary();
    LayoutVideoWindow();
    m_videoWindow->put_Visible(OATRUE);
    m_videoWindow->put_AutoShow(OATRUE);
}

// ---- viewing preferences

void CJovMediaPlayerXCtrl::LoadViewingPreferences()
{
    m_loadingPreferences = true;
    HKEY key = nullptr;
    LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPreferencesKey, 0, KEY_READ, &key);
    if (status != ERROR_SUCCESS) {
        // First start on this machine: these defaults become the preferences.
        m_renderer = 11;
        m_useEntireDesktop = 0;
        m_loopPlay = 0;
        m_size = 0.0;
        SetZoomOnRenderer();
        m_drawLibrary = 5;
        m_drawLibraryQuality = 0;
        m_loadingPreferences = false;
        SaveViewingPreferences();
        m_loadingPreferences = true;
        status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPreferencesKey, 0, KEY_READ, &key);
    }
    if (status == ERROR_SUCCESS) {
        long l = 0;
        DWORD d = 0;
        double v = 0.0;
        if (ReadLong(key, kRendererValue, &l) && (l < 0 || ValidRenderer(l)))
            m_renderer = l;
        if (ReadDword(key, kUseEntireDesktopValue, &d))
            m_useEntireDesktop = d ? 1 : 0;
        if (ReadDword(key, kLoopPlayValue, &d))
            m_loopPlay = d ? 1 : 0;
        // A host's persisted zoom wins until the first draw. A key without a
        // zoom was made by another program (the stereo renderer filter makes
        // it, empty, whenever it runs) before this control first started
        // here: the zoom is then the first start's, fitted, not 100 %.
        if ((m_size == kSizeNotSet || m_firstDraw) && ReadSize(key, &v) && (v < 0 || ValidSize(v)))
            m_size = v;
        else if (m_size == kSizeNotSet &&
                 RegQueryValueExA(key, kSizeValue, nullptr, nullptr, nullptr, nullptr) == ERROR_FILE_NOT_FOUND)
            m_size = 0.0;
        if (ReadLong(key, kDrawLibraryValue, &l) && l >= -1 && l <= kMaxDrawLibrary)
            m_drawLibrary = l;
        if (ReadLong(key, kDrawLibraryQualityValue, &l) && l >= -1 && l <= kMaxDrawLibraryQuality)
            m_drawLibraryQuality = l;
        ReadColour(key, kGammaRedValue, &m_gammaRed);
        ReadColour(key, kGammaBlueValue, &m_gammaBlue);
        ReadColour(key, kGammaGreenValue, &m_gammaGreen);
        ReadColour(key, kIntensityValue, &m_brightness);
        if (ReadLong(key, kColorTransformTypeValue, &l))
            m_colorTransformType = l;
        if (ReadDword(key, kLeftFirstValue, &d))
            m_flipped = FlippedOf(static_cast<LONG>(d));
        RegCloseKey(key);
    }
    if (m_renderer < 0)
        m_renderer = 0;
    if (m_size < 0)
        m_size = 100.0;
    // While a graph is built the renderer gets them once the building is over.
    if (m_firstDraw && !m_building)
        ApplyRendererSettings();
    m_loadingPreferences = false;
    m_preferencesLoaded = true;
}

void CJovMediaPlayerXCtrl::SaveViewingPreferences()
{
    if (m_loadingPreferences)
        return;
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kPreferencesKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return;
    WriteDword(key, kRendererValue, static_cast<DWORD>(GetRenderer()));
    WriteDword(key, kUseEntireDesktopValue, static_cast<DWORD>(m_useEntireDesktop));
    WriteDword(key, kLoopPlayValue, static_cast<DWORD>(m_loopPlay));
    const double size = GetSize();
    RegSetValueExA(key, kSizeValue, 0, REG_BINARY, reinterpret_cast<const BYTE *>(&size), sizeof size);
    WriteDword(key, kDrawLibraryValue, static_cast<DWORD>(m_drawLibrary));
    WriteDword(key, kDrawLibraryQualityValue, static_cast<DWORD>(m_drawLibraryQuality));
    WriteColour(key, kGammaRedValue, m_gammaRed);
    WriteColour(key, kGammaGreenValue, m_gammaGreen);
    WriteColour(key, kGammaBlueValue, m_gammaBlue);
    WriteColour(key, kIntensityValue, m_brightness);
    WriteDword(key, kColorTransformTypeValue, static_cast<DWORD>(m_colorTransformType));
    RegCloseKey(key);
    BroadcastPreferencesSaved();
}

void CJovMediaPlayerXCtrl::ReloadViewingPreferences() { LoadViewingPreferences(); }

void CJovMediaPlayerXCtrl::PreferencesChangedElsewhere()
{
    // Read at once, so that a save of this control's own meanwhile keeps them.
    if (m_building)
        m_preferencesChangedWhileBuilding = true;
    LoadViewingPreferences();
}

// ---- view properties

long CJovMediaPlayerXCtrl::GetRenderer() { return m_renderer; }

void CJovMediaPlayerXCtrl::SetRenderer(long v)
{
    if (!ValidRenderer(v))
        return;
    SetRendererValue(v);
    SetModifiedFlag();
}

void CJovMediaPlayerXCtrl::SetRendererValue(long v)
{
    if (v != m_renderer) {
        m_allow3D = 1;
        m_renderer = v;
        ApplyRendererSettings();
        SaveViewingPreferences();
    }
    UpdateControls();
}

long CJovMediaPlayerXCtrl::GetSplitter() { return m_splitter; }

void CJovMediaPlayerXCtrl::SetSplitter(long v)
{
    if (!ValidSplitter(v))
        return;
    SetSplitterValue(v);
    SetModifiedFlag();
}

void CJovMediaPlayerXCtrl::SetSplitterValue(long v)
{
    if (v == m_splitter)
        return;
    m_splitter = v;
    if (m_jov)
        ApplySplitter();
}

bool CJovMediaPlayerXCtrl::ShowsOneEye() const
{
    return IsOneEyeOutput(ShownOutput(m_splitter, m_allow3D, m_renderer));
}

// While one eye is shown the renderer draws it unswapped, so the order in
// force is the field's.
short CJovMediaPlayerXCtrl::GetFlipped()
{
    LONG leftFirst = 0;
    if (m_jov && !ShowsOneEye() && SUCCEEDED(m_jov->GetLeftFirst(&leftFirst)))
        return FlippedOf(leftFirst);
    return m_flipped;
}

// The eye order never changes the chosen output: with one eye shown it picks
// which eye that output shows.
void CJovMediaPlayerXCtrl::SetFlipped(short v)
{
    const short before = m_flipped;
    m_flipped = v;
    SetModifiedFlag();
    if (!m_jov)
        return;
    m_jov->SetFlippedInput(m_flippedInput);
    if (v < 0) {
        // No order given: keep the one in force.
        m_flipped = before;
        m_flipped = GetFlipped();
    } else if (ShowsOneEye()) {
        ApplyRendererSettings();
    } else {
        m_jov->SetLeftFirst(LeftFirstOf(v));
    }
    SaveViewingPreferences();
    UpdateControls();
}

double CJovMediaPlayerXCtrl::GetSize()
{
    double zoom = 0.0;
    if (m_jov && SUCCEEDED(m_jov->GetZoom(&zoom)))
        return zoom;
    return m_size;
}

void CJovMediaPlayerXCtrl::SetSize(double v)
{
    if (!ValidSize(v))
        return;
    m_size = v;
    SetZoomOnRenderer();
    if (m_firstDraw)
        SaveViewingPreferences();
    UpdateControls();
    SetModifiedFlag();
}

long CJovMediaPlayerXCtrl::GetDrawLibrary() { return m_drawLibrary; }

void CJovMediaPlayerXCtrl::SetDrawLibrary(long v)
{
    if (v < -1 || v > kMaxDrawLibrary)
        return;
    m_drawLibrary = v;
    ApplyDrawLibrary();
    SaveViewingPreferences();
    ApplyRendererSettings();
    SetModifiedFlag();
}

long CJovMediaPlayerXCtrl::GetDrawLibraryQuality() { return m_drawLibraryQuality; }

void CJovMediaPlayerXCtrl::SetDrawLibraryQuality(long v)
{
    if (v < -1 || v > kMaxDrawLibraryQuality)
        return;
    m_drawLibraryQuality = v;
    ApplyDrawLibrary();
    SaveViewingPreferences();
    SetModifiedFlag();
}

short CJovMediaPlayerXCtrl::GetFullscreen() { return m_fullscreen; }

void CJovMediaPlayerXCtrl::SetFullscreen(short v)
{
    const short value = v < 1 ? 0 : 1;
    SetModifiedFlag();
    if (value == m_fullscreen)
        return;
    m_fullscreen = value;
    ApplyVideoWindow();
}

short CJovMediaPlayerXCtrl::GetUseEntireDesktopForFullscreen() { return m_useEntireDesktop; }

void CJovMediaPlayerXCtrl::SetUseEntireDesktopForFullscreen(short v)
{
    const short value = v < 1 ? 0 : 1;
    SetModifiedFlag();
    if (value != m_useEntireDesktop) {
        m_useEntireDesktop = value;
        ApplyVideoWindow();
    }
    SaveViewingPreferences();
}

// A picture correction the caller checked: stored, handed to the renderer,
// and the control marked dirty; an out-of-range value changes nothing.
void CJovMediaPlayerXCtrl::StoreCorrection(double &field, double v, bool valid)
{
    if (!valid)
        return;
    field = v;
    ApplyCorrections();
    SetModifiedFlag();
}

void CJovMediaPlayerXCtrl::SetVerticalCorrection(double v)
{
    StoreCorrection(m_verticalCorrection, v, InRange(v, -kMaxShift, kMaxShift));
}

void CJovMediaPlayerXCtrl::SetCrossCorrection(double v)
{
    StoreCorrection(m_crossCorrection, v, InRange(v, -kMaxShift, kMaxShift));
}

void CJovMediaPlayerXCtrl::SetThetaCorrection(double v)
{
    if (!InRange(v, -kMaxRotation, kMaxRotation))
        return;
    m_appliedRotation = v;
    StoreCorrection(m_thetaCorrection, v, true);
}

void CJovMediaPlayerXCtrl::SetBarrelCorrection(double v)
{
    StoreCorrection(m_barrelCorrection, v, InRange(v, -kMaxBarrel, kMaxBarrel));
}

void CJovMediaPlayerXCtrl::SetGammaRed(double v) { StoreCorrection(m_gammaRed, v, ValidColour(v)); }

void CJovMediaPlayerXCtrl::SetGammaGreen(double v) { StoreCorrection(m_gammaGreen, v, ValidColour(v)); }

void CJovMediaPlayerXCtrl::SetGammaBlue(double v) { StoreCorrection(m_gammaBlue, v, ValidColour(v)); }

void CJovMediaPlayerXCtrl::SetBrightness(double v) { StoreCorrection(m_brightness, v, ValidColour(v)); }

void CJovMediaPlayerXCtrl::SetColorTransformType(long v)
{
    m_colorTransformType = v;
    ApplyCorrections();
    SetModifiedFlag();
}

void CJovMediaPlayerXCtrl::SetAllow3D(short v)
{
    m_allow3D = v;
    ApplyRendererSettings();
    SetModifiedFlag();
}

void CJovMediaPlayerXCtrl::SetLoopPlay(short v)
{
    m_loopPlay = v;
    SetModifiedFlag();
    SaveViewingPreferences();
}

double CJovMediaPlayerXCtrl::GetRate() { return m_rate; }

void CJovMediaPlayerXCtrl::SetRate(double v)
{
    if (!InRange(v, 0.0, kMaxRate) || v == 0.0)
        return;
    m_rate = v;
    if (m_mediaPosition)
        m_mediaPosition->put_Rate(v);
    SetModifiedFlag();
    UpdateControls();
}

void CJovMediaPlayerXCtrl::ResetCorrection()
{
    m_crossCorrection = 0.0;
    m_verticalCorrection = 0.0;
    m_thetaCorrection = 0.0;
    m_appliedRotation = 0.0;
    m_barrelCorrection = 0.0;
    m_rate = 1.0;
    ApplyCorrections();
    if (m_mediaPosition)
        m_mediaPosition->put_Rate(1.0);
    SetModifiedFlag();
    FireUpdateMenu();
}
