/*
 * Wraps the player ActiveX control behind typed C++ calls. Each property accessor and method sends
 * its DISPID through GetProperty, PutProperty or Call on the default dispatch. The VARIANT that
 * comes back goes to As<T>, which takes it over, converts it with VariantChangeType and clears it.
 * Call and PutProperty clear the argument VARIANTs after the invoke, whether it failed or not, so
 * each wrapper builds fresh ones. A failed invoke or conversion throws EOleException naming the
 * member. InvokeEvent routes incoming event DISPIDs to the On* handlers, reading arguments by
 * position through Arg.
 */
#include "mediacenter/JovMediaPlayerXLib.h"

#include "JovMediaPlayerX/JovMediaPlayerXIds.h"
#include "platform/axhost/AxDispatchCall.h"

namespace {

// Declared only. Each usable T has a specialization below, so asking for any other type fails at
// link time.
template <class T> T As(VARIANT v);

// v is taken by value and cleared here, so the caller's VARIANT is used up. The wrappers pass the
// result of GetProperty or Call straight in, and nothing else frees it.
VARIANT Coerced(VARIANT v, VARTYPE vt)
{
    VARIANT r;
    VariantInit(&r);
    // An empty answer becomes zero of the wanted type without calling VariantChangeType. Setting
    // llVal clears all 8 bytes of the union, so lVal, iVal and dblVal each read as 0.
    if (v.vt == VT_EMPTY && vt != VT_BSTR) {
        VariantClear(&v);
        r.vt = vt;
        r.llVal = 0;
        return r;
    }
    // Converts with flags 0: a VT_I2 of 5 asked as long gives 5, and a VT_BOOL true asked as short
    // gives -1. A BSTR of digits is parsed, while a BSTR such as "abc" fails with the HRESULT
    // thrown below.
    HRESULT hr = VariantChangeType(&r, &v, 0, vt);
    // The input is cleared before any throw, so a failed conversion still frees a BSTR answer.
    VariantClear(&v);
    if (FAILED(hr))
        throw EOleException("The control answered a value of an unexpected type", hr);
    return r;
}

// Each numeric specialization returns the union field for the VARTYPE it asked for. That result
// holds no resource, so it is not cleared.
template <> long As<long>(VARIANT v) { return Coerced(v, VT_I4).lVal; }
template <> short As<short>(VARIANT v) { return Coerced(v, VT_I2).iVal; }
template <> double As<double>(VARIANT v) { return Coerced(v, VT_R8).dblVal; }
template <> LONGLONG As<LONGLONG>(VARIANT v) { return Coerced(v, VT_I8).llVal; }
// An empty answer reaches VariantChangeType here, because Coerced keeps its zero shortcut for
// non-string types only.
template <> std::string As<std::string>(VARIANT v)
{
    VARIANT r = Coerced(v, VT_BSTR);
    std::string s = AxBstrToString(r.bstrVal);
    // Frees the BSTR once its text has been turned into s.
    VariantClear(&r);
    return s;
}
// Used for the members whose table return type is VT_VOID. The answer is only freed, and its value
// is ignored.
template <> void As<void>(VARIANT v) { VariantClear(&v); }

// Event arguments are read without taking ownership.
template <class T> T Arg(const std::vector<VARIANT> &args, size_t i)
{
    // An index past the arguments received gives T(), which is 0 for the numeric types, so an
    // event fired with fewer arguments does not index past the vector.
    if (i >= args.size())
        return T();
    VARIANT copy;
    VariantInit(&copy);
    // As<T> clears what it is given, so it gets a copy and the dispatcher's VARIANT stays intact.
    VariantCopy(&copy, const_cast<VARIANT *>(&args[i]));
    return As<T>(copy);
}

// Builds the VT_BOOL arguments the table lists for the hasSound and isStereo parameters.
VARIANT Boolean(bool v) { return AxArgBool(v); }

// The call releases its arguments: an interface argument gets a reference of its own.
VARIANT AddRefArg(IUnknown *p)
{
    // Call clears every argument afterwards, and clearing an interface VARIANT releases it. This
    // AddRef pays for that release, so the caller's own reference survives. A null pointer gets no
    // AddRef.
    if (p)
        p->AddRef();
    return AxVar(p);
}

}  // namespace

// One row per dispatch member: name, DISPID, kind, return VARTYPE, argument count, and argument
// VARTYPEs in call order. The wrappers below build their arguments in this order. VT_BYREF types
// mark out-parameters filled through caller pointers.
const JovMember kJovPlayerMembers[] = {
    {"ReadyState", JovDispId::ReadyState, JovMemberKind::ReadOnlyProperty, VT_I4, 0, {}},
    {"Rate", JovDispId::Rate, JovMemberKind::Property, VT_R8, 0, {}},
    {"Size", JovDispId::Size, JovMemberKind::Property, VT_R8, 0, {}},
    {"Renderer", JovDispId::Renderer, JovMemberKind::Property, VT_I4, 0, {}},
    {"Flipped", JovDispId::Flipped, JovMemberKind::Property, VT_I2, 0, {}},
    {"Fullscreen", JovDispId::Fullscreen, JovMemberKind::Property, VT_I2, 0, {}},
    {"ShowToolbar", JovDispId::ShowToolbar, JovMemberKind::Property, VT_I2, 0, {}},
    {"VerticalCorrection", JovDispId::VerticalCorrection, JovMemberKind::Property, VT_R8, 0, {}},
    {"CrossCorrection", JovDispId::CrossCorrection, JovMemberKind::Property, VT_R8, 0, {}},
    {"Splitter", JovDispId::Splitter, JovMemberKind::Property, VT_I4, 0, {}},
    {"LoopPlay", JovDispId::LoopPlay, JovMemberKind::Property, VT_I2, 0, {}},
    {"UseEntireDesktopForFullscreen",
     JovDispId::UseEntireDesktopForFullscreen,
     JovMemberKind::Property,
     VT_I2,
     0,
     {}},
    {"FlashFPS", JovDispId::FlashFPS, JovMemberKind::Property, VT_R8, 0, {}},
    {"DrawLibrary", JovDispId::DrawLibrary, JovMemberKind::Property, VT_I4, 0, {}},
    {"DrawLibraryQuality", JovDispId::DrawLibraryQuality, JovMemberKind::Property, VT_I4, 0, {}},
    {"Src", JovDispId::Src, JovMemberKind::Property, VT_BSTR, 0, {}},
    {"ThetaCorrection", JovDispId::ThetaCorrection, JovMemberKind::Property, VT_R8, 0, {}},
    {"FlippedInput", JovDispId::FlippedInput, JovMemberKind::Property, VT_I2, 0, {}},
    {"BarrelCorrection", JovDispId::BarrelCorrection, JovMemberKind::Property, VT_R8, 0, {}},
    {"AllowPopup", JovDispId::AllowPopup, JovMemberKind::Property, VT_I2, 0, {}},
    {"RenderTestPattern", JovDispId::RenderTestPattern, JovMemberKind::Property, VT_I2, 0, {}},
    {"PopupMenuMode", JovDispId::PopupMenuMode, JovMemberKind::Property, VT_I2, 0, {}},
    {"Allow3D", JovDispId::Allow3D, JovMemberKind::Property, VT_I2, 0, {}},
    {"GammaRed", JovDispId::GammaRed, JovMemberKind::Property, VT_R8, 0, {}},
    {"GammaGreen", JovDispId::GammaGreen, JovMemberKind::Property, VT_R8, 0, {}},
    {"GammaBlue", JovDispId::GammaBlue, JovMemberKind::Property, VT_R8, 0, {}},
    {"Brightness", JovDispId::Brightness, JovMemberKind::Property, VT_R8, 0, {}},
    {"ColorTransformType", JovDispId::ColorTransformType, JovMemberKind::Property, VT_I4, 0, {}},
    {"Exposure", JovDispId::Exposure, JovMemberKind::Property, VT_R8, 0, {}},
    {"ExposureAuto", JovDispId::ExposureAuto, JovMemberKind::Property, VT_I2, 0, {}},
    {"FoundLeftCamera", JovDispId::FoundLeftCamera, JovMemberKind::ReadOnlyProperty, VT_I2, 0, {}},
    {"FoundRightCamera", JovDispId::FoundRightCamera, JovMemberKind::ReadOnlyProperty, VT_I2, 0, {}},
    {"SharedKey", JovDispId::SharedKey, JovMemberKind::Property, VT_I4, 0, {}},
    {"AboutBox", JovDispId::AboutBox, JovMemberKind::Method, VT_VOID, 0, {}},
    {"Play", JovDispId::Play, JovMemberKind::Method, VT_I4, 0, {}},
    {"Pause", JovDispId::Pause, JovMemberKind::Method, VT_I4, 0, {}},
    {"Stop", JovDispId::Stop, JovMemberKind::Method, VT_I4, 0, {}},
    {"Step", JovDispId::Step, JovMemberKind::Method, VT_I4, 1, {VT_I4}},
    {"Restart", JovDispId::Restart, JovMemberKind::Method, VT_I4, 0, {}},
    {"SeekFrame", JovDispId::SeekFrame, JovMemberKind::Method, VT_I4, 1, {VT_I8}},
    {"OpenFile", JovDispId::OpenFile, JovMemberKind::Method, VT_I4, 1, {VT_BSTR}},
    {"OpenURL", JovDispId::OpenURL, JovMemberKind::Method, VT_I4, 1, {VT_BSTR}},
    {"Close", JovDispId::Close, JovMemberKind::Method, VT_I4, 0, {}},
    {"IsOpen", JovDispId::IsOpen, JovMemberKind::Method, VT_I2, 0, {}},
    {"GetState", JovDispId::GetState, JovMemberKind::Method, VT_I4, 0, {}},
    {"GetFrame", JovDispId::GetFrame, JovMemberKind::Method, VT_I8, 0, {}},
    {"SetFrame", JovDispId::SetFrame, JovMemberKind::Method, VT_I4, 1, {VT_I8}},
    {"IsRewindEnabled", JovDispId::IsRewindEnabled, JovMemberKind::Method, VT_I2, 0, {}},
    {"IsStepBackEnabled", JovDispId::IsStepBackEnabled, JovMemberKind::Method, VT_I2, 0, {}},
    {"IsPlayEnabled", JovDispId::IsPlayEnabled, JovMemberKind::Method, VT_I2, 0, {}},
    {"IsStopEnabled", JovDispId::IsStopEnabled, JovMemberKind::Method, VT_I2, 0, {}},
    {"IsPauseEnabled", JovDispId::IsPauseEnabled, JovMemberKind::Method, VT_I2, 0, {}},
    {"IsStepForwardEnabled", JovDispId::IsStepForwardEnabled, JovMemberKind::Method, VT_I2, 0, {}},
    {"IsFastForwardEnabled", JovDispId::IsFastForwardEnabled, JovMemberKind::Method, VT_I2, 0, {}},
    {"GetVersion", JovDispId::GetVersion, JovMemberKind::Method, VT_R8, 0, {}},
    {"CheckVersion", JovDispId::CheckVersion, JovMemberKind::Method, VT_I2, 1, {VT_R8}},
    {"IsOpenGLStereoAvailable", JovDispId::IsOpenGLStereoAvailable, JovMemberKind::Method, VT_I2, 0, {}},
    {"GetDurationTime", JovDispId::GetDurationTime, JovMemberKind::Method, VT_I8, 0, {}},
    {"GetDurationFrame", JovDispId::GetDurationFrame, JovMemberKind::Method, VT_I8, 0, {}},
    {"GetPosition", JovDispId::GetPosition, JovMemberKind::Method, VT_I8, 0, {}},
    {"SeekPosition", JovDispId::SeekPosition, JovMemberKind::Method, VT_I4, 1, {VT_I8}},
    {"PreviewDuvoCamera",
     JovDispId::PreviewDuvoCamera,
     JovMemberKind::Method,
     VT_I4,
     4,
     {VT_BSTR, VT_BSTR, VT_I2, VT_R8}},
    {"PreviewDuvoCameraSingle",
     JovDispId::PreviewDuvoCameraSingle,
     JovMemberKind::Method,
     VT_I4,
     3,
     {VT_BSTR, VT_I4, VT_R8}},
    {"CameraProperties", JovDispId::CameraProperties, JovMemberKind::Method, VT_I4, 0, {}},
    {"IsPreview", JovDispId::IsPreview, JovMemberKind::Method, VT_I2, 0, {}},
    {"ConferenceConnect",
     JovDispId::ConferenceConnect,
     JovMemberKind::Method,
     VT_I4,
     3,
     {VT_BSTR, VT_I4, VT_BSTR}},
    {"ConferenceDuvoCameraSingle",
     JovDispId::ConferenceDuvoCameraSingle,
     JovMemberKind::Method,
     VT_I4,
     6,
     {VT_BSTR, VT_I4, VT_R8, VT_BSTR, VT_I4, VT_BSTR}},
    {"ConferenceDuvoCamera",
     JovDispId::ConferenceDuvoCamera,
     JovMemberKind::Method,
     VT_I4,
     7,
     {VT_BSTR, VT_BSTR, VT_I2, VT_R8, VT_BSTR, VT_I4, VT_BSTR}},
    {"GetDefaultMediaTypeForSource",
     JovDispId::GetDefaultMediaTypeForSource,
     JovMemberKind::Method,
     VT_I4,
     2,
     {VT_BSTR, VT_BYREF | VT_I4}},
    {"SetDefaultMediaTypeForSource",
     JovDispId::SetDefaultMediaTypeForSource,
     JovMemberKind::Method,
     VT_I4,
     2,
     {VT_BSTR, VT_I4}},
    {"AttachToFlash",
     JovDispId::AttachToFlash,
     JovMemberKind::Method,
     VT_I4,
     6,
     {VT_UNKNOWN, VT_I4, VT_I4, VT_I4, VT_I4, VT_I4}},
    {"ExternalControllerOptions", JovDispId::ExternalControllerOptions, JovMemberKind::Method, VT_I4, 0, {}},
    {"OpenWMEHttpHost",
     JovDispId::OpenWMEHttpHost,
     JovMemberKind::Method,
     VT_I4,
     3,
     {VT_BSTR, VT_I4, VT_BSTR}},
    {"OpenWMEWebHost",
     JovDispId::OpenWMEWebHost,
     JovMemberKind::Method,
     VT_I4,
     8,
     {VT_I4, VT_BSTR, VT_I4, VT_R8, VT_I4, VT_I4, VT_BOOL, VT_BOOL}},
    {"OpenURLCredentials",
     JovDispId::OpenURLCredentials,
     JovMemberKind::Method,
     VT_I4,
     3,
     {VT_BSTR, VT_BSTR, VT_BSTR}},
    {"OpenJPS", JovDispId::OpenJPS, JovMemberKind::Method, VT_I4, 1, {VT_BSTR}},
    {"OpenWMEFileCapture",
     JovDispId::OpenWMEFileCapture,
     JovMemberKind::Method,
     VT_I4,
     3,
     {VT_BSTR, VT_BSTR, VT_BSTR}},
    {"OpenWMEFileCapture2",
     JovDispId::OpenWMEFileCapture2,
     JovMemberKind::Method,
     VT_I4,
     9,
     {VT_BSTR, VT_BSTR, VT_BSTR, VT_I4, VT_R8, VT_I4, VT_I4, VT_BOOL, VT_BOOL}},
    {"OpenDSFileCapture",
     JovDispId::OpenDSFileCapture,
     JovMemberKind::Method,
     VT_I4,
     4,
     {VT_BSTR, VT_BSTR, VT_BSTR, VT_BSTR}},
    {"OpenDSFileCapture2",
     JovDispId::OpenDSFileCapture2,
     JovMemberKind::Method,
     VT_I4,
     10,
     {VT_BSTR, VT_BSTR, VT_BSTR, VT_BSTR, VT_I4, VT_R8, VT_I4, VT_I4, VT_BOOL, VT_BOOL}},
    {"IsOpenGLSoftwareStereoAvailable",
     JovDispId::IsOpenGLSoftwareStereoAvailable,
     JovMemberKind::Method,
     VT_I2,
     0,
     {}},
    {"IsOpenGLDrawLibraryAvailable",
     JovDispId::IsOpenGLDrawLibraryAvailable,
     JovMemberKind::Method,
     VT_I2,
     0,
     {}},
    {"ResetCorrection", JovDispId::ResetCorrection, JovMemberKind::Method, VT_VOID, 0, {}},
    {"PreviewVirtualCamera", JovDispId::PreviewVirtualCamera, JovMemberKind::Method, VT_I4, 1, {VT_I2}},
    {"GetCameraSample", JovDispId::GetCameraSample, JovMemberKind::Method, VT_I4, 1, {VT_BYREF | VT_UNKNOWN}},
    {"AutoCalibrate", JovDispId::AutoCalibrate, JovMemberKind::Method, VT_I4, 0, {}},
    {"CancelAutoCalibrate", JovDispId::CancelAutoCalibrate, JovMemberKind::Method, VT_I4, 0, {}},
    {"GetAutoCalibrateStatus",
     JovDispId::GetAutoCalibrateStatus,
     JovMemberKind::Method,
     VT_I4,
     1,
     {VT_BYREF | VT_I4}},
    {"SetCameraCalibration",
     JovDispId::SetCameraCalibration,
     JovMemberKind::Method,
     VT_I4,
     5,
     {VT_R8, VT_R8, VT_R8, VT_R8, VT_R8}},
    {"GetCameraCalibration",
     JovDispId::GetCameraCalibration,
     JovMemberKind::Method,
     VT_I4,
     5,
     {VT_BYREF | VT_R8, VT_BYREF | VT_R8, VT_BYREF | VT_R8, VT_BYREF | VT_R8, VT_BYREF | VT_R8}},
    {"ReloadViewingPreferences", JovDispId::ReloadViewingPreferences, JovMemberKind::Method, VT_VOID, 0, {}},
    {"FastForward", JovDispId::FastForward, JovMemberKind::Method, VT_I4, 0, {}},
    {"IsCameraSharing", JovDispId::IsCameraSharing, JovMemberKind::Method, VT_I2, 0, {}},
    {"FindCameras", JovDispId::FindCameras, JovMemberKind::Method, VT_I4, 0, {}},
};
// Taken from the array size, so adding a row keeps the count right.
const size_t kJovPlayerMemberCount = sizeof(kJovPlayerMembers) / sizeof(kJovPlayerMembers[0]);

// Event rows use the same layout. Their argument types match what InvokeEvent reads: VT_I4 as long
// and VT_I2 as short.
const JovMember kJovPlayerEvents[] = {
    {"OnGraphEvent", JovEventId::OnGraphEvent, JovMemberKind::Method, VT_VOID, 3, {VT_I4, VT_I4, VT_I4}},
    {"OnUpdateMenu", JovEventId::OnUpdateMenu, JovMemberKind::Method, VT_VOID, 0, {}},
    {"OnSharingChange", JovEventId::OnSharingChange, JovMemberKind::Method, VT_VOID, 0, {}},
    {"ReadyStateChange", JovEventId::ReadyStateChange, JovMemberKind::Method, VT_VOID, 1, {VT_I4}},
    {"Click", JovEventId::Click, JovMemberKind::Method, VT_VOID, 0, {}},
    {"MouseDown", JovEventId::MouseDown, JovMemberKind::Method, VT_VOID, 4, {VT_I2, VT_I2, VT_I4, VT_I4}},
    {"MouseUp", JovEventId::MouseUp, JovMemberKind::Method, VT_VOID, 4, {VT_I2, VT_I2, VT_I4, VT_I4}},
    {"MouseMove", JovEventId::MouseMove, JovMemberKind::Method, VT_VOID, 4, {VT_I2, VT_I2, VT_I4, VT_I4}},
    {"DblClick", JovEventId::DblClick, JovMemberKind::Method, VT_VOID, 0, {}},
};
// Taken from the array size, like the member count.
const size_t kJovPlayerEventCount = sizeof(kJovPlayerEvents) / sizeof(kJovPlayerEvents[0]);

// The CLSID picks the control to create, and the DIID names the events interface whose DISPIDs
// InvokeEvent handles.
TJovMediaPlayerX::TJovMediaPlayerX(CComponent *owner, CControl *parent)
    : COleControl(owner, parent, CLSID_JovMediaPlayerXCtrl, DIID_DJovMediaPlayerXEvents)
{
}

VARIANT TJovMediaPlayerX::GetProperty(DISPID id, const char *name)
{
    VARIANT r;
    // Once returned, the property's VARIANT belongs to the caller. Each getter here hands it
    // straight to As<T>, which frees it.
    HRESULT hr = AxGetProperty(DefaultDispatch(), id, &r);
    if (FAILED(hr))
        throw EOleException(std::string("Reading the player's ") + name + " failed", hr);
    return r;
}

void TJovMediaPlayerX::PutProperty(DISPID id, const char *name, VARIANT value)
{
    // value is used up: it is cleared after the put whether or not the put failed, so a BSTR built
    // by AxArgStr is freed on both paths.
    HRESULT hr = AxPutProperty(DefaultDispatch(), id, value);
    VariantClear(&value);
    if (FAILED(hr))
        throw EOleException(std::string("Setting the player's ") + name + " failed", hr);
}

VARIANT TJovMediaPlayerX::Call(DISPID id, const char *name, std::initializer_list<VARIANT> args)
{
    VARIANT r;
    // The arguments go to AxCallMethod in the order the wrapper lists them, which is the table's
    // argument order.
    HRESULT hr = AxCallMethod(DefaultDispatch(), id, args, &r);
    // Each argument is cleared after the invoke, failing or not. BSTRs are freed and interfaces
    // released, while VT_BYREF arguments are only emptied, so the caller's out-variables keep what
    // the control wrote.
    for (const VARIANT &a : args)
        VariantClear(const_cast<VARIANT *>(&a));
    // Only a failed invoke throws. A status the member returns comes back in r, and the wrapper
    // hands it out unchanged.
    if (FAILED(hr))
        throw EOleException(std::string("The player's ") + name + " failed", hr);
    return r;
}

// ReadyState is read-only in the table, so it has no setter. An empty answer reads as 0.
long TJovMediaPlayerX::ReadyState() { return As<long>(GetProperty(JovDispId::ReadyState, "ReadyState")); }
// Rate and Size travel as VT_R8 both ways, so no rounding happens in this wrapper.
double TJovMediaPlayerX::Rate() { return As<double>(GetProperty(JovDispId::Rate, "Rate")); }
void TJovMediaPlayerX::SetRate(double value) { PutProperty(JovDispId::Rate, "Rate", AxArgR8(value)); }
double TJovMediaPlayerX::Size() { return As<double>(GetProperty(JovDispId::Size, "Size")); }
void TJovMediaPlayerX::SetSize(double value) { PutProperty(JovDispId::Size, "Size", AxArgR8(value)); }
// Renderer goes both ways as a VT_I4. The value is passed to the control as given.
long TJovMediaPlayerX::Renderer() { return As<long>(GetProperty(JovDispId::Renderer, "Renderer")); }
void TJovMediaPlayerX::SetRenderer(long value)
{
    PutProperty(JovDispId::Renderer, "Renderer", AxArgI4(value));
}
// A VT_I2 flag. If the control answers a VT_BOOL instead, true arrives here as -1, so test it
// against 0 rather than 1.
short TJovMediaPlayerX::Flipped() { return As<short>(GetProperty(JovDispId::Flipped, "Flipped")); }
// Sent as VT_I2 holding exactly the given short, so 1 goes out as 1 and not as VARIANT_TRUE.
void TJovMediaPlayerX::SetFlipped(short value) { PutProperty(JovDispId::Flipped, "Flipped", AxArgI2(value)); }
// Read and written like Flipped: a short converted from whatever the control answers.
short TJovMediaPlayerX::Fullscreen() { return As<short>(GetProperty(JovDispId::Fullscreen, "Fullscreen")); }
void TJovMediaPlayerX::SetFullscreen(short value)
{
    PutProperty(JovDispId::Fullscreen, "Fullscreen", AxArgI2(value));
}
short TJovMediaPlayerX::ShowToolbar()
{
    return As<short>(GetProperty(JovDispId::ShowToolbar, "ShowToolbar"));
}
void TJovMediaPlayerX::SetShowToolbar(short value)
{
    PutProperty(JovDispId::ShowToolbar, "ShowToolbar", AxArgI2(value));
}
double TJovMediaPlayerX::VerticalCorrection()
{
    return As<double>(GetProperty(JovDispId::VerticalCorrection, "VerticalCorrection"));
}
void TJovMediaPlayerX::SetVerticalCorrection(double value)
{
    PutProperty(JovDispId::VerticalCorrection, "VerticalCorrection", AxArgR8(value));
}
double TJovMediaPlayerX::CrossCorrection()
{
    return As<double>(GetProperty(JovDispId::CrossCorrection, "CrossCorrection"));
}
void TJovMediaPlayerX::SetCrossCorrection(double value)
{
    PutProperty(JovDispId::CrossCorrection, "CrossCorrection", AxArgR8(value));
}
// Splitter goes both ways as VT_I4; a negative value such as -1 passes through with its sign.
long TJovMediaPlayerX::Splitter() { return As<long>(GetProperty(JovDispId::Splitter, "Splitter")); }
void TJovMediaPlayerX::SetSplitter(long value)
{
    PutProperty(JovDispId::Splitter, "Splitter", AxArgI4(value));
}
short TJovMediaPlayerX::LoopPlay() { return As<short>(GetProperty(JovDispId::LoopPlay, "LoopPlay")); }
void TJovMediaPlayerX::SetLoopPlay(short value)
{
    PutProperty(JovDispId::LoopPlay, "LoopPlay", AxArgI2(value));
}
// The long name serves as both the DISPID constant and the text for the exception message.
short TJovMediaPlayerX::UseEntireDesktopForFullscreen()
{
    return As<short>(GetProperty(JovDispId::UseEntireDesktopForFullscreen, "UseEntireDesktopForFullscreen"));
}
void TJovMediaPlayerX::SetUseEntireDesktopForFullscreen(short value)
{
    PutProperty(JovDispId::UseEntireDesktopForFullscreen, "UseEntireDesktopForFullscreen", AxArgI2(value));
}
// Frames per second as a double, sent and read as VT_R8.
double TJovMediaPlayerX::FlashFPS() { return As<double>(GetProperty(JovDispId::FlashFPS, "FlashFPS")); }
void TJovMediaPlayerX::SetFlashFPS(double value)
{
    PutProperty(JovDispId::FlashFPS, "FlashFPS", AxArgR8(value));
}
// DrawLibrary and DrawLibraryQuality are VT_I4 values in the table.
long TJovMediaPlayerX::DrawLibrary() { return As<long>(GetProperty(JovDispId::DrawLibrary, "DrawLibrary")); }
void TJovMediaPlayerX::SetDrawLibrary(long value)
{
    PutProperty(JovDispId::DrawLibrary, "DrawLibrary", AxArgI4(value));
}
long TJovMediaPlayerX::DrawLibraryQuality()
{
    return As<long>(GetProperty(JovDispId::DrawLibraryQuality, "DrawLibraryQuality"));
}
void TJovMediaPlayerX::SetDrawLibraryQuality(long value)
{
    PutProperty(JovDispId::DrawLibraryQuality, "DrawLibraryQuality", AxArgI4(value));
}
// The BSTR answer becomes a std::string through As<std::string>, which frees it.
std::string TJovMediaPlayerX::Src() { return As<std::string>(GetProperty(JovDispId::Src, "Src")); }
void TJovMediaPlayerX::SetSrc(const std::string &value)
{
    // PutProperty clears the string VARIANT after the put, so no BSTR outlives this call.
    PutProperty(JovDispId::Src, "Src", AxArgStr(value.c_str()));
}
double TJovMediaPlayerX::ThetaCorrection()
{
    return As<double>(GetProperty(JovDispId::ThetaCorrection, "ThetaCorrection"));
}
void TJovMediaPlayerX::SetThetaCorrection(double value)
{
    PutProperty(JovDispId::ThetaCorrection, "ThetaCorrection", AxArgR8(value));
}
// Another VT_I2 flag, read and written like Flipped.
short TJovMediaPlayerX::FlippedInput()
{
    return As<short>(GetProperty(JovDispId::FlippedInput, "FlippedInput"));
}
void TJovMediaPlayerX::SetFlippedInput(short value)
{
    PutProperty(JovDispId::FlippedInput, "FlippedInput", AxArgI2(value));
}
double TJovMediaPlayerX::BarrelCorrection()
{
    return As<double>(GetProperty(JovDispId::BarrelCorrection, "BarrelCorrection"));
}
void TJovMediaPlayerX::SetBarrelCorrection(double value)
{
    PutProperty(JovDispId::BarrelCorrection, "BarrelCorrection", AxArgR8(value));
}
short TJovMediaPlayerX::AllowPopup() { return As<short>(GetProperty(JovDispId::AllowPopup, "AllowPopup")); }
void TJovMediaPlayerX::SetAllowPopup(short value)
{
    PutProperty(JovDispId::AllowPopup, "AllowPopup", AxArgI2(value));
}
short TJovMediaPlayerX::RenderTestPattern()
{
    return As<short>(GetProperty(JovDispId::RenderTestPattern, "RenderTestPattern"));
}
void TJovMediaPlayerX::SetRenderTestPattern(short value)
{
    PutProperty(JovDispId::RenderTestPattern, "RenderTestPattern", AxArgI2(value));
}
short TJovMediaPlayerX::PopupMenuMode()
{
    return As<short>(GetProperty(JovDispId::PopupMenuMode, "PopupMenuMode"));
}
void TJovMediaPlayerX::SetPopupMenuMode(short value)
{
    PutProperty(JovDispId::PopupMenuMode, "PopupMenuMode", AxArgI2(value));
}
// Allow3D is a VT_I2 flag like the others, despite holding a yes/no meaning.
short TJovMediaPlayerX::Allow3D() { return As<short>(GetProperty(JovDispId::Allow3D, "Allow3D")); }
void TJovMediaPlayerX::SetAllow3D(short value) { PutProperty(JovDispId::Allow3D, "Allow3D", AxArgI2(value)); }
// The three gamma channels and Brightness are separate VT_R8 properties, each set with its own
// invoke.
double TJovMediaPlayerX::GammaRed() { return As<double>(GetProperty(JovDispId::GammaRed, "GammaRed")); }
void TJovMediaPlayerX::SetGammaRed(double value)
{
    PutProperty(JovDispId::GammaRed, "GammaRed", AxArgR8(value));
}
double TJovMediaPlayerX::GammaGreen() { return As<double>(GetProperty(JovDispId::GammaGreen, "GammaGreen")); }
void TJovMediaPlayerX::SetGammaGreen(double value)
{
    PutProperty(JovDispId::GammaGreen, "GammaGreen", AxArgR8(value));
}
double TJovMediaPlayerX::GammaBlue() { return As<double>(GetProperty(JovDispId::GammaBlue, "GammaBlue")); }
void TJovMediaPlayerX::SetGammaBlue(double value)
{
    PutProperty(JovDispId::GammaBlue, "GammaBlue", AxArgR8(value));
}
double TJovMediaPlayerX::Brightness() { return As<double>(GetProperty(JovDispId::Brightness, "Brightness")); }
void TJovMediaPlayerX::SetBrightness(double value)
{
    PutProperty(JovDispId::Brightness, "Brightness", AxArgR8(value));
}
// ColorTransformType is a VT_I4 in the table, unlike the VT_R8 colour values around it.
long TJovMediaPlayerX::ColorTransformType()
{
    return As<long>(GetProperty(JovDispId::ColorTransformType, "ColorTransformType"));
}
void TJovMediaPlayerX::SetColorTransformType(long value)
{
    PutProperty(JovDispId::ColorTransformType, "ColorTransformType", AxArgI4(value));
}
// Exposure is a VT_R8 and ExposureAuto a VT_I2 flag; they are two independent properties here.
double TJovMediaPlayerX::Exposure() { return As<double>(GetProperty(JovDispId::Exposure, "Exposure")); }
void TJovMediaPlayerX::SetExposure(double value)
{
    PutProperty(JovDispId::Exposure, "Exposure", AxArgR8(value));
}
short TJovMediaPlayerX::ExposureAuto()
{
    return As<short>(GetProperty(JovDispId::ExposureAuto, "ExposureAuto"));
}
void TJovMediaPlayerX::SetExposureAuto(short value)
{
    PutProperty(JovDispId::ExposureAuto, "ExposureAuto", AxArgI2(value));
}
// FoundLeftCamera and FoundRightCamera are read-only in the table, so only getters exist.
short TJovMediaPlayerX::FoundLeftCamera()
{
    return As<short>(GetProperty(JovDispId::FoundLeftCamera, "FoundLeftCamera"));
}
short TJovMediaPlayerX::FoundRightCamera()
{
    return As<short>(GetProperty(JovDispId::FoundRightCamera, "FoundRightCamera"));
}
// SharedKey goes both ways as VT_I4.
long TJovMediaPlayerX::SharedKey() { return As<long>(GetProperty(JovDispId::SharedKey, "SharedKey")); }
void TJovMediaPlayerX::SetSharedKey(long value)
{
    PutProperty(JovDispId::SharedKey, "SharedKey", AxArgI4(value));
}

// AboutBox returns VT_VOID, so As<void> only frees whatever came back.
void TJovMediaPlayerX::AboutBox() { As<void>(Call(JovDispId::AboutBox, "AboutBox", {})); }

// Play, Pause and Stop return the control's VT_I4 answer as it is. A status inside that answer
// raises no exception here.
long TJovMediaPlayerX::Play() { return As<long>(Call(JovDispId::Play, "Play", {})); }

long TJovMediaPlayerX::Pause() { return As<long>(Call(JovDispId::Pause, "Pause", {})); }

long TJovMediaPlayerX::Stop() { return As<long>(Call(JovDispId::Stop, "Stop", {})); }

// numsteps goes as the single VT_I4 argument the table lists for Step.
long TJovMediaPlayerX::Step(long numsteps)
{
    return As<long>(Call(JovDispId::Step, "Step", {AxArgI4(numsteps)}));
}

long TJovMediaPlayerX::Restart() { return As<long>(Call(JovDispId::Restart, "Restart", {})); }

// Frame numbers are 64-bit: AxArgI8 sends the LONGLONG as VT_I8 without narrowing.
long TJovMediaPlayerX::SeekFrame(LONGLONG framenum)
{
    return As<long>(Call(JovDispId::SeekFrame, "SeekFrame", {AxArgI8(framenum)}));
}

// The file name goes as a BSTR, which Call frees after the invoke.
long TJovMediaPlayerX::OpenFile(const std::string &filename)
{
    return As<long>(Call(JovDispId::OpenFile, "OpenFile", {AxArgStr(filename.c_str())}));
}

long TJovMediaPlayerX::OpenURL(const std::string &url)
{
    return As<long>(Call(JovDispId::OpenURL, "OpenURL", {AxArgStr(url.c_str())}));
}

long TJovMediaPlayerX::Close() { return As<long>(Call(JovDispId::Close, "Close", {})); }

// IsOpen answers a VT_I2; an empty answer reads as 0.
short TJovMediaPlayerX::IsOpen() { return As<short>(Call(JovDispId::IsOpen, "IsOpen", {})); }

long TJovMediaPlayerX::GetState() { return As<long>(Call(JovDispId::GetState, "GetState", {})); }

// The VT_I8 answer is read whole into a LONGLONG.
LONGLONG TJovMediaPlayerX::GetFrame() { return As<LONGLONG>(Call(JovDispId::GetFrame, "GetFrame", {})); }

// Takes the same VT_I8 frame number as SeekFrame, under its own DISPID.
long TJovMediaPlayerX::SetFrame(LONGLONG framenum)
{
    return As<long>(Call(JovDispId::SetFrame, "SetFrame", {AxArgI8(framenum)}));
}

// Each Is*Enabled query takes no arguments and answers a VT_I2 flag through As<short>.
short TJovMediaPlayerX::IsRewindEnabled()
{
    return As<short>(Call(JovDispId::IsRewindEnabled, "IsRewindEnabled", {}));
}

short TJovMediaPlayerX::IsStepBackEnabled()
{
    return As<short>(Call(JovDispId::IsStepBackEnabled, "IsStepBackEnabled", {}));
}

short TJovMediaPlayerX::IsPlayEnabled()
{
    return As<short>(Call(JovDispId::IsPlayEnabled, "IsPlayEnabled", {}));
}

short TJovMediaPlayerX::IsStopEnabled()
{
    return As<short>(Call(JovDispId::IsStopEnabled, "IsStopEnabled", {}));
}

short TJovMediaPlayerX::IsPauseEnabled()
{
    return As<short>(Call(JovDispId::IsPauseEnabled, "IsPauseEnabled", {}));
}

short TJovMediaPlayerX::IsStepForwardEnabled()
{
    return As<short>(Call(JovDispId::IsStepForwardEnabled, "IsStepForwardEnabled", {}));
}

short TJovMediaPlayerX::IsFastForwardEnabled()
{
    return As<short>(Call(JovDispId::IsFastForwardEnabled, "IsFastForwardEnabled", {}));
}

// The version comes back as a VT_R8 double.
double TJovMediaPlayerX::GetVersion() { return As<double>(Call(JovDispId::GetVersion, "GetVersion", {})); }

// The required version goes as VT_R8, and the answer is a VT_I2 flag.
short TJovMediaPlayerX::CheckVersion(double requiredVersion)
{
    return As<short>(Call(JovDispId::CheckVersion, "CheckVersion", {AxArgR8(requiredVersion)}));
}

// No arguments; the answer is a VT_I2 flag, like the other availability queries.
short TJovMediaPlayerX::IsOpenGLStereoAvailable()
{
    return As<short>(Call(JovDispId::IsOpenGLStereoAvailable, "IsOpenGLStereoAvailable", {}));
}

// Durations and positions are VT_I8 answers read into LONGLONG, so values past 32 bits keep their
// full size.
LONGLONG TJovMediaPlayerX::GetDurationTime()
{
    return As<LONGLONG>(Call(JovDispId::GetDurationTime, "GetDurationTime", {}));
}

LONGLONG TJovMediaPlayerX::GetDurationFrame()
{
    return As<LONGLONG>(Call(JovDispId::GetDurationFrame, "GetDurationFrame", {}));
}

LONGLONG TJovMediaPlayerX::GetPosition()
{
    return As<LONGLONG>(Call(JovDispId::GetPosition, "GetPosition", {}));
}

// The position goes as VT_I8, matching what GetPosition returns.
long TJovMediaPlayerX::SeekPosition(LONGLONG position)
{
    return As<long>(Call(JovDispId::SeekPosition, "SeekPosition", {AxArgI8(position)}));
}

// Four arguments in table order: the left and right display names as BSTRs, the deinterlace flag
// as VT_I2, and the frame rate as VT_R8.
long TJovMediaPlayerX::PreviewDuvoCamera(const std::string &LeftDisplayName,
                                         const std::string &RightDisplayName, short NeedsDeinterlace,
                                         double FrameRate)
{
    return As<long>(Call(JovDispId::PreviewDuvoCamera, "PreviewDuvoCamera",
                         {AxArgStr(LeftDisplayName.c_str()), AxArgStr(RightDisplayName.c_str()),
                          AxArgI2(NeedsDeinterlace), AxArgR8(FrameRate)}));
}

// The single-source form drops the right name and the deinterlace flag, and adds a VT_I4 Splitter
// after the display name.
long TJovMediaPlayerX::PreviewDuvoCameraSingle(const std::string &LeftDisplayName, long Splitter,
                                               double FrameRate)
{
    return As<long>(Call(JovDispId::PreviewDuvoCameraSingle, "PreviewDuvoCameraSingle",
                         {AxArgStr(LeftDisplayName.c_str()), AxArgI4(Splitter), AxArgR8(FrameRate)}));
}

// No arguments; the answer is the control's VT_I4 value.
long TJovMediaPlayerX::CameraProperties()
{
    return As<long>(Call(JovDispId::CameraProperties, "CameraProperties", {}));
}

short TJovMediaPlayerX::IsPreview() { return As<short>(Call(JovDispId::IsPreview, "IsPreview", {})); }

// Three arguments: host and sessionName as BSTRs on either side of the VT_I4 port.
long TJovMediaPlayerX::ConferenceConnect(const std::string &host, long port, const std::string &sessionName)
{
    return As<long>(Call(JovDispId::ConferenceConnect, "ConferenceConnect",
                         {AxArgStr(host.c_str()), AxArgI4(port), AxArgStr(sessionName.c_str())}));
}

// Six arguments in table order. The preview arguments of the single-source form come first, then
// the compressor name, port and session name.
long TJovMediaPlayerX::ConferenceDuvoCameraSingle(const std::string &LeftDisplayName, long Splitter,
                                                  double FrameRate, const std::string &compressorDisplayName,
                                                  long port, const std::string &sessionName)
{
    return As<long>(
        Call(JovDispId::ConferenceDuvoCameraSingle, "ConferenceDuvoCameraSingle",
             {AxArgStr(LeftDisplayName.c_str()), AxArgI4(Splitter), AxArgR8(FrameRate),
              AxArgStr(compressorDisplayName.c_str()), AxArgI4(port), AxArgStr(sessionName.c_str())}));
}

// Seven arguments. The two-source preview arguments are followed by the compressor name, the VT_I4
// port and the session name.
long TJovMediaPlayerX::ConferenceDuvoCamera(const std::string &LeftDisplayName,
                                            const std::string &RightDisplayName, short NeedsDeinterlace,
                                            double FrameRate, const std::string &compressorDisplayName,
                                            long port, const std::string &sessionName)
{
    return As<long>(
        Call(JovDispId::ConferenceDuvoCamera, "ConferenceDuvoCamera",
             {AxArgStr(LeftDisplayName.c_str()), AxArgStr(RightDisplayName.c_str()),
              AxArgI2(NeedsDeinterlace), AxArgR8(FrameRate), AxArgStr(compressorDisplayName.c_str()),
              AxArgI4(port), AxArgStr(sessionName.c_str())}));
}

// pMediaTypeNum travels as VT_BYREF|VT_I4, so it must point at a long that lives through the call.
// The clearing in Call leaves that long holding what the control wrote.
long TJovMediaPlayerX::GetDefaultMediaTypeForSource(const std::string &sourceDisplayName, long *pMediaTypeNum)
{
    return As<long>(Call(JovDispId::GetDefaultMediaTypeForSource, "GetDefaultMediaTypeForSource",
                         {AxArgStr(sourceDisplayName.c_str()), AxArgRef(VT_I4, pMediaTypeNum)}));
}

// The setter's counterpart takes the media type by value as a plain VT_I4.
long TJovMediaPlayerX::SetDefaultMediaTypeForSource(const std::string &sourceDisplayName, long mediaTypeNum)
{
    return As<long>(Call(JovDispId::SetDefaultMediaTypeForSource, "SetDefaultMediaTypeForSource",
                         {AxArgStr(sourceDisplayName.c_str()), AxArgI4(mediaTypeNum)}));
}

// flashControl gets an extra reference through AddRefArg, which the clearing in Call gives back,
// so the caller's count ends where it began.
long TJovMediaPlayerX::AttachToFlash(IUnknown *flashControl, long Splitter, long left, long top, long width,
                                     long height)
{
    return As<long>(Call(JovDispId::AttachToFlash, "AttachToFlash",
                         {AddRefArg(flashControl), AxArgI4(Splitter), AxArgI4(left), AxArgI4(top),
                          AxArgI4(width), AxArgI4(height)}));
}

long TJovMediaPlayerX::ExternalControllerOptions()
{
    return As<long>(Call(JovDispId::ExternalControllerOptions, "ExternalControllerOptions", {}));
}

// Three arguments: the audio name as a BSTR, the port as VT_I4, and the profile file name as a
// BSTR.
long TJovMediaPlayerX::OpenWMEHttpHost(const std::string &audioDisplayName, long broadcastPort,
                                       const std::string &profileFilename)
{
    return As<long>(Call(
        JovDispId::OpenWMEHttpHost, "OpenWMEHttpHost",
        {AxArgStr(audioDisplayName.c_str()), AxArgI4(broadcastPort), AxArgStr(profileFilename.c_str())}));
}

// Eight arguments. The two bools go as VT_BOOL through Boolean, and the other numbers as VT_I4 or
// VT_R8, in table order.
long TJovMediaPlayerX::OpenWMEWebHost(long port, const std::string &profilePath, long Renderer,
                                      double FrameRate, long width, long height, bool hasSound, bool isStereo)
{
    return As<long>(Call(JovDispId::OpenWMEWebHost, "OpenWMEWebHost",
                         {AxArgI4(port), AxArgStr(profilePath.c_str()), AxArgI4(Renderer), AxArgR8(FrameRate),
                          AxArgI4(width), AxArgI4(height), Boolean(hasSound), Boolean(isStereo)}));
}

// The URL, user name and password go as three BSTRs, in that order.
long TJovMediaPlayerX::OpenURLCredentials(const std::string &url, const std::string &uname,
                                          const std::string &pword)
{
    return As<long>(Call(JovDispId::OpenURLCredentials, "OpenURLCredentials",
                         {AxArgStr(url.c_str()), AxArgStr(uname.c_str()), AxArgStr(pword.c_str())}));
}

// The file name goes as the single BSTR argument the table lists.
long TJovMediaPlayerX::OpenJPS(const std::string &filename)
{
    return As<long>(Call(JovDispId::OpenJPS, "OpenJPS", {AxArgStr(filename.c_str())}));
}

// Three BSTRs in order: audio device, profile file, then output file.
long TJovMediaPlayerX::OpenWMEFileCapture(const std::string &audioDisplayName,
                                          const std::string &profileFilename,
                                          const std::string &outputFilename)
{
    return As<long>(Call(JovDispId::OpenWMEFileCapture, "OpenWMEFileCapture",
                         {AxArgStr(audioDisplayName.c_str()), AxArgStr(profileFilename.c_str()),
                          AxArgStr(outputFilename.c_str())}));
}

// Unlike OpenWMEFileCapture, the output file name comes first here. The nine arguments end with
// two VT_BOOL flags.
long TJovMediaPlayerX::OpenWMEFileCapture2(const std::string &outputFilename,
                                           const std::string &audioDisplayName,
                                           const std::string &profileFilename, long Renderer,
                                           double FrameRate, long width, long height, bool hasSound,
                                           bool isStereo)
{
    return As<long>(Call(JovDispId::OpenWMEFileCapture2, "OpenWMEFileCapture2",
                         {AxArgStr(outputFilename.c_str()), AxArgStr(audioDisplayName.c_str()),
                          AxArgStr(profileFilename.c_str()), AxArgI4(Renderer), AxArgR8(FrameRate),
                          AxArgI4(width), AxArgI4(height), Boolean(hasSound), Boolean(isStereo)}));
}

// Four BSTRs: the audio device, the two compressors, and then the output file.
long TJovMediaPlayerX::OpenDSFileCapture(const std::string &audioDisplayName,
                                         const std::string &audioCompressor,
                                         const std::string &videoCompressor,
                                         const std::string &outputFilename)
{
    return As<long>(Call(JovDispId::OpenDSFileCapture, "OpenDSFileCapture",
                         {AxArgStr(audioDisplayName.c_str()), AxArgStr(audioCompressor.c_str()),
                          AxArgStr(videoCompressor.c_str()), AxArgStr(outputFilename.c_str())}));
}

// Ten arguments. As in OpenWMEFileCapture2, the output file name comes first, and two VT_BOOL
// flags end the list.
long TJovMediaPlayerX::OpenDSFileCapture2(const std::string &outputFilename,
                                          const std::string &audioDisplayName,
                                          const std::string &audioCompressor,
                                          const std::string &videoCompressor, long Renderer, double FrameRate,
                                          long width, long height, bool hasSound, bool isStereo)
{
    return As<long>(
        Call(JovDispId::OpenDSFileCapture2, "OpenDSFileCapture2",
             {AxArgStr(outputFilename.c_str()), AxArgStr(audioDisplayName.c_str()),
              AxArgStr(audioCompressor.c_str()), AxArgStr(videoCompressor.c_str()), AxArgI4(Renderer),
              AxArgR8(FrameRate), AxArgI4(width), AxArgI4(height), Boolean(hasSound), Boolean(isStereo)}));
}

// No arguments; the answer is a VT_I2 flag read through As<short>.
short TJovMediaPlayerX::IsOpenGLSoftwareStereoAvailable()
{
    return As<short>(Call(JovDispId::IsOpenGLSoftwareStereoAvailable, "IsOpenGLSoftwareStereoAvailable", {}));
}

short TJovMediaPlayerX::IsOpenGLDrawLibraryAvailable()
{
    return As<short>(Call(JovDispId::IsOpenGLDrawLibraryAvailable, "IsOpenGLDrawLibraryAvailable", {}));
}

// Returns VT_VOID, so the answer is only freed.
void TJovMediaPlayerX::ResetCorrection()
{
    As<void>(Call(JovDispId::ResetCorrection, "ResetCorrection", {}));
}

// render goes as the single VT_I2 argument.
long TJovMediaPlayerX::PreviewVirtualCamera(short render)
{
    return As<long>(Call(JovDispId::PreviewVirtualCamera, "PreviewVirtualCamera", {AxArgI2(render)}));
}

// ppSample goes as VT_BYREF|VT_UNKNOWN. Clearing a by-reference VARIANT does not release
// *ppSample, so the interface the control stores there is left to the caller.
long TJovMediaPlayerX::GetCameraSample(IUnknown **ppSample)
{
    return As<long>(Call(JovDispId::GetCameraSample, "GetCameraSample", {AxArgRef(VT_UNKNOWN, ppSample)}));
}

long TJovMediaPlayerX::AutoCalibrate()
{
    return As<long>(Call(JovDispId::AutoCalibrate, "AutoCalibrate", {}));
}

long TJovMediaPlayerX::CancelAutoCalibrate()
{
    return As<long>(Call(JovDispId::CancelAutoCalibrate, "CancelAutoCalibrate", {}));
}

// pStatus goes by reference as VT_BYREF|VT_I4 and must stay valid for the call. The status is
// written there, apart from the returned long.
long TJovMediaPlayerX::GetAutoCalibrateStatus(long *pStatus)
{
    return As<long>(
        Call(JovDispId::GetAutoCalibrateStatus, "GetAutoCalibrateStatus", {AxArgRef(VT_I4, pStatus)}));
}

// Five VT_R8 values in the order correctX, correctY, theta, barrel, zoom.
long TJovMediaPlayerX::SetCameraCalibration(double correctX, double correctY, double theta, double barrel,
                                            double zoom)
{
    return As<long>(
        Call(JovDispId::SetCameraCalibration, "SetCameraCalibration",
             {AxArgR8(correctX), AxArgR8(correctY), AxArgR8(theta), AxArgR8(barrel), AxArgR8(zoom)}));
}

// Five out-pointers, each VT_BYREF|VT_R8, in the same order SetCameraCalibration takes the values.
long TJovMediaPlayerX::GetCameraCalibration(double *correctX, double *correctY, double *theta, double *barrel,
                                            double *zoom)
{
    return As<long>(Call(JovDispId::GetCameraCalibration, "GetCameraCalibration",
                         {AxArgRef(VT_R8, correctX), AxArgRef(VT_R8, correctY), AxArgRef(VT_R8, theta),
                          AxArgRef(VT_R8, barrel), AxArgRef(VT_R8, zoom)}));
}

// Returns VT_VOID, so the answer is only freed.
void TJovMediaPlayerX::ReloadViewingPreferences()
{
    As<void>(Call(JovDispId::ReloadViewingPreferences, "ReloadViewingPreferences", {}));
}

long TJovMediaPlayerX::FastForward() { return As<long>(Call(JovDispId::FastForward, "FastForward", {})); }

short TJovMediaPlayerX::IsCameraSharing()
{
    return As<short>(Call(JovDispId::IsCameraSharing, "IsCameraSharing", {}));
}

// No arguments; the VT_I4 answer is returned as it is.
long TJovMediaPlayerX::FindCameras() { return As<long>(Call(JovDispId::FindCameras, "FindCameras", {})); }

// Routes an event by DISPID to its handler. Arguments are converted only when a handler is set,
// and a conversion that fails throws EOleException out of this call.
void TJovMediaPlayerX::InvokeEvent(DISPID id, const std::vector<VARIANT> &args)
{
    switch (id) {
    case JovEventId::OnGraphEvent:
        if (OnGraphEvent)
            OnGraphEvent(this, Arg<long>(args, 0), Arg<long>(args, 1), Arg<long>(args, 2));
        break;
    case JovEventId::OnUpdateMenu:
        if (OnUpdateMenu)
            OnUpdateMenu(this);
        break;
    case JovEventId::OnSharingChange:
        if (OnSharingChange)
            OnSharingChange(this);
        break;
    case JovEventId::ReadyStateChange:
        if (OnReadyStateChange)
            OnReadyStateChange(this, Arg<long>(args, 0));
        break;
    case JovEventId::Click:
        if (OnClick)
            OnClick(this);
        break;
    case JovEventId::MouseDown:
        if (OnMouseDown)
            OnMouseDown(this, Arg<short>(args, 0), Arg<short>(args, 1), Arg<long>(args, 2),
                        Arg<long>(args, 3));
        break;
    case JovEventId::MouseUp:
        if (OnMouseUp)
            OnMouseUp(this, Arg<short>(args, 0), Arg<short>(args, 1), Arg<long>(args, 2), Arg<long>(args, 3));
        break;
    case JovEventId::MouseMove:
        if (OnMouseMove)
            OnMouseMove(this, Arg<short>(args, 0), Arg<short>(args, 1), Arg<long>(args, 2),
                        Arg<long>(args, 3));
        break;
    case JovEventId::DblClick:
        if (OnDblClick)
            OnDblClick(this);
        break;
    // Any other DISPID is ignored without error.
    default:
        break;
    }
}
