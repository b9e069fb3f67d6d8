// The typed wrapper of the media player control for the programs: every
// member of _DJovMediaPlayerX as a C++ member called by its fixed dispatch
// id, and the events of _DJovMediaPlayerXEvents as handlers. Made from the
// control's IDL; the member table below is what a test checks against the
// control's type library. A failed call raises EOleException (caught by the
// window procedure that ran the handler). Bind puts a recording fake behind it.
#pragma once
#include <windows.h>
#include <oleauto.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "platform/forms/OleControl.h"

// Dispatch ids of the control's members and events.
namespace JovDispId {
// Pairs each member and event of the media player control with the fixed dispatch id it is called
// by, and declares TJovMediaPlayerX, which gives those members typed C++ getters, setters, methods
// and event handlers. A property read or write goes through GetProperty or PutProperty and a
// method through Call, each given the member's id and name. Incoming events reach InvokeEvent as a
// list of VARIANTs and leave through the std::function fields. JovMember and its extern tables
// describe the same members by kind, result type and argument types, apart from the class.
enum : DISPID {
    // ReadyState and AboutBox carry the standard OLE ids of the stock ReadyState property and
    // AboutBox method, which is why they are negative; every other id here belongs to the control
    // itself.
    ReadyState = -525,
    // Properties come first and methods follow from Play on; the order is not by value, and no
    // value appears twice across the two groups, so each id names exactly one member.
    Rate = 7,
    Size = 12,
    Renderer = 15,
    Flipped = 16,
    Fullscreen = 20,
    ShowToolbar = 21,
    VerticalCorrection = 32,
    CrossCorrection = 33,
    Splitter = 34,
    LoopPlay = 36,
    UseEntireDesktopForFullscreen = 59,
    FlashFPS = 66,
    DrawLibrary = 70,
    DrawLibraryQuality = 71,
    Src = 76,
    ThetaCorrection = 84,
    FlippedInput = 85,
    BarrelCorrection = 87,
    AllowPopup = 90,
    RenderTestPattern = 92,
    PopupMenuMode = 93,
    Allow3D = 99,
    GammaRed = 100,
    GammaGreen = 101,
    GammaBlue = 102,
    Brightness = 103,
    ColorTransformType = 104,
    Exposure = 108,
    ExposureAuto = 109,
    // FoundLeftCamera and FoundRightCamera, like ReadyState, get no setter in TJovMediaPlayerX
    // below.
    FoundLeftCamera = 111,
    FoundRightCamera = 112,
    SharedKey = 113,
    AboutBox = -552,
    // Methods start here; ids left out of both groups, such as 13 or 14, belong to no member in
    // this list.
    Play = 1,
    Pause = 2,
    Stop = 3,
    Step = 4,
    Restart = 5,
    SeekFrame = 6,
    OpenFile = 8,
    OpenURL = 9,
    Close = 10,
    IsOpen = 11,
    GetState = 17,
    GetFrame = 18,
    SetFrame = 19,
    IsRewindEnabled = 23,
    IsStepBackEnabled = 24,
    IsPlayEnabled = 25,
    IsStopEnabled = 26,
    IsPauseEnabled = 27,
    IsStepForwardEnabled = 28,
    IsFastForwardEnabled = 29,
    GetVersion = 30,
    CheckVersion = 31,
    IsOpenGLStereoAvailable = 35,
    GetDurationTime = 37,
    GetDurationFrame = 38,
    GetPosition = 39,
    SeekPosition = 40,
    PreviewDuvoCamera = 41,
    PreviewDuvoCameraSingle = 42,
    CameraProperties = 43,
    IsPreview = 44,
    ConferenceConnect = 53,
    ConferenceDuvoCameraSingle = 54,
    ConferenceDuvoCamera = 55,
    GetDefaultMediaTypeForSource = 60,
    SetDefaultMediaTypeForSource = 61,
    AttachToFlash = 67,
    ExternalControllerOptions = 68,
    OpenWMEHttpHost = 69,
    OpenWMEWebHost = 72,
    OpenURLCredentials = 73,
    OpenJPS = 74,
    OpenWMEFileCapture = 77,
    OpenWMEFileCapture2 = 78,
    OpenDSFileCapture = 80,
    OpenDSFileCapture2 = 81,
    IsOpenGLSoftwareStereoAvailable = 82,
    IsOpenGLDrawLibraryAvailable = 83,
    ResetCorrection = 86,
    PreviewVirtualCamera = 88,
    GetCameraSample = 91,
    AutoCalibrate = 94,
    CancelAutoCalibrate = 95,
    GetAutoCalibrateStatus = 96,
    SetCameraCalibration = 97,
    GetCameraCalibration = 98,
    ReloadViewingPreferences = 105,
    FastForward = 106,
    IsCameraSharing = 107,
    FindCameras = 110,
};
}  // namespace JovDispId

namespace JovEventId {
enum : DISPID {
    // The three events of the control itself use small positive ids; the negative ones are the
    // standard OLE ids of the stock ReadyStateChange, Click, MouseDown, MouseUp, MouseMove and
    // DblClick events.
    OnGraphEvent = 1,
    OnUpdateMenu = 2,
    OnSharingChange = 3,
    ReadyStateChange = -609,
    Click = -600,
    MouseDown = -605,
    MouseUp = -607,
    MouseMove = -606,
    DblClick = -601,
};
}  // namespace JovEventId

// Separates a property that can be written, one that can only be read, and a method; the class
// mirrors this by giving read-only properties no Set member.
enum class JovMemberKind { Property, ReadOnlyProperty, Method };

// One member as the type library declares it: kind, type (the property's
// or the method's answer) and argument types.
struct JovMember {
    const char *name;
    DISPID id;
    JovMemberKind kind;
    VARTYPE type;
    // Number of entries of args in use, counted from the front.
    int argc;
    // Ten slots fit the widest member: OpenDSFileCapture2 takes ten arguments (four strings,
    // Renderer, FrameRate, width, height, hasSound, isStereo), and OpenWMEFileCapture2 takes nine.
    VARTYPE args[10];
};

// Each array's size is kept in the matching Count variable, since an extern array of unknown bound
// carries no length; loops over the arrays must stop at that count.
extern const JovMember kJovPlayerMembers[];
extern const size_t kJovPlayerMemberCount;
extern const JovMember kJovPlayerEvents[];
extern const size_t kJovPlayerEventCount;

// A late-bound call the control refused (or that never reached it).
class EOleException : public std::runtime_error {
public:
    // The what text becomes the std::exception message; Result keeps the HRESULT the call failed
    // with, so a handler can tell one refusal from another.
    EOleException(const std::string &what, HRESULT hr) : std::runtime_error(what), Result(hr) {}
    HRESULT Result;
};

// Wraps the control as a COleControl placed on a parent control and belonging to an owner
// component, which the constructor takes in that order.
class TJovMediaPlayerX : public COleControl {
public:
    TJovMediaPlayerX(CComponent *owner, CControl *parent);

    // Properties
    long ReadyState();
    // Each property is a pair: the plain-named member reads it and the Set member writes it. The
    // flag properties are short, and the main form sets them to 1 and 0.
    double Rate();
    void SetRate(double value);
    double Size();
    void SetSize(double value);
    long Renderer();
    void SetRenderer(long value);
    short Flipped();
    void SetFlipped(short value);
    short Fullscreen();
    void SetFullscreen(short value);
    short ShowToolbar();
    void SetShowToolbar(short value);
    double VerticalCorrection();
    void SetVerticalCorrection(double value);
    double CrossCorrection();
    void SetCrossCorrection(double value);
    long Splitter();
    void SetSplitter(long value);
    short LoopPlay();
    void SetLoopPlay(short value);
    short UseEntireDesktopForFullscreen();
    void SetUseEntireDesktopForFullscreen(short value);
    double FlashFPS();
    void SetFlashFPS(double value);
    long DrawLibrary();
    void SetDrawLibrary(long value);
    long DrawLibraryQuality();
    void SetDrawLibraryQuality(long value);
    std::string Src();
    void SetSrc(const std::string &value);
    double ThetaCorrection();
    void SetThetaCorrection(double value);
    short FlippedInput();
    void SetFlippedInput(short value);
    double BarrelCorrection();
    void SetBarrelCorrection(double value);
    short AllowPopup();
    void SetAllowPopup(short value);
    short RenderTestPattern();
    void SetRenderTestPattern(short value);
    short PopupMenuMode();
    void SetPopupMenuMode(short value);
    short Allow3D();
    void SetAllow3D(short value);
    double GammaRed();
    void SetGammaRed(double value);
    double GammaGreen();
    void SetGammaGreen(double value);
    double GammaBlue();
    void SetGammaBlue(double value);
    double Brightness();
    void SetBrightness(double value);
    long ColorTransformType();
    void SetColorTransformType(long value);
    double Exposure();
    void SetExposure(double value);
    short ExposureAuto();
    void SetExposureAuto(short value);
    // Read-only: these two are reported by the control and have no setter.
    short FoundLeftCamera();
    short FoundRightCamera();
    long SharedKey();
    void SetSharedKey(long value);

    // Methods
    void AboutBox();
    // Most methods answer with a long. The main form compares FindCameras' answer with 0, and
    // treats the short answers of IsOpen, IsPauseEnabled and IsCameraSharing as true when they are
    // above 0.
    long Play();
    long Pause();
    long Stop();
    long Step(long numsteps);
    long Restart();
    // Frame numbers, positions and durations are 64-bit LONGLONG values; the main form narrows
    // GetDurationTime and GetPosition to int for its progress bar.
    long SeekFrame(LONGLONG framenum);
    long OpenFile(const std::string &filename);
    long OpenURL(const std::string &url);
    long Close();
    short IsOpen();
    long GetState();
    LONGLONG GetFrame();
    long SetFrame(LONGLONG framenum);
    short IsRewindEnabled();
    short IsStepBackEnabled();
    short IsPlayEnabled();
    short IsStopEnabled();
    short IsPauseEnabled();
    short IsStepForwardEnabled();
    short IsFastForwardEnabled();
    double GetVersion();
    short CheckVersion(double requiredVersion);
    short IsOpenGLStereoAvailable();
    LONGLONG GetDurationTime();
    LONGLONG GetDurationFrame();
    LONGLONG GetPosition();
    long SeekPosition(LONGLONG position);
    long PreviewDuvoCamera(const std::string &LeftDisplayName, const std::string &RightDisplayName,
                           short NeedsDeinterlace, double FrameRate);
    long PreviewDuvoCameraSingle(const std::string &LeftDisplayName, long Splitter, double FrameRate);
    long CameraProperties();
    short IsPreview();
    long ConferenceConnect(const std::string &host, long port, const std::string &sessionName);
    long ConferenceDuvoCameraSingle(const std::string &LeftDisplayName, long Splitter, double FrameRate,
                                    const std::string &compressorDisplayName, long port,
                                    const std::string &sessionName);
    long ConferenceDuvoCamera(const std::string &LeftDisplayName, const std::string &RightDisplayName,
                              short NeedsDeinterlace, double FrameRate,
                              const std::string &compressorDisplayName, long port,
                              const std::string &sessionName);
    // pMediaTypeNum is an out argument the call writes through.
    long GetDefaultMediaTypeForSource(const std::string &sourceDisplayName, long *pMediaTypeNum);
    long SetDefaultMediaTypeForSource(const std::string &sourceDisplayName, long mediaTypeNum);
    long AttachToFlash(IUnknown *flashControl, long Splitter, long left, long top, long width, long height);
    long ExternalControllerOptions();
    long OpenWMEHttpHost(const std::string &audioDisplayName, long broadcastPort,
                         const std::string &profileFilename);
    long OpenWMEWebHost(long port, const std::string &profilePath, long Renderer, double FrameRate,
                        long width, long height, bool hasSound, bool isStereo);
    long OpenURLCredentials(const std::string &url, const std::string &uname, const std::string &pword);
    long OpenJPS(const std::string &filename);
    long OpenWMEFileCapture(const std::string &audioDisplayName, const std::string &profileFilename,
                            const std::string &outputFilename);
    long OpenWMEFileCapture2(const std::string &outputFilename, const std::string &audioDisplayName,
                             const std::string &profileFilename, long Renderer, double FrameRate, long width,
                             long height, bool hasSound, bool isStereo);
    long OpenDSFileCapture(const std::string &audioDisplayName, const std::string &audioCompressor,
                           const std::string &videoCompressor, const std::string &outputFilename);
    long OpenDSFileCapture2(const std::string &outputFilename, const std::string &audioDisplayName,
                            const std::string &audioCompressor, const std::string &videoCompressor,
                            long Renderer, double FrameRate, long width, long height, bool hasSound,
                            bool isStereo);
    short IsOpenGLSoftwareStereoAvailable();
    short IsOpenGLDrawLibraryAvailable();
    void ResetCorrection();
    long PreviewVirtualCamera(short render);
    // ppSample is an out argument the control writes through, like pStatus and the
    // GetCameraCalibration pointers below.
    long GetCameraSample(IUnknown **ppSample);
    long AutoCalibrate();
    long CancelAutoCalibrate();
    long GetAutoCalibrateStatus(long *pStatus);
    // Takes the same five values that GetCameraCalibration hands back, in the same order.
    long SetCameraCalibration(double correctX, double correctY, double theta, double barrel, double zoom);
    long GetCameraCalibration(double *correctX, double *correctY, double *theta, double *barrel,
                              double *zoom);
    void ReloadViewingPreferences();
    long FastForward();
    short IsCameraSharing();
    long FindCameras();

    // Events (the sender is the wrapper)
    std::function<void(CComponent *sender, long, long, long)> OnGraphEvent;
    std::function<void(CComponent *sender)> OnUpdateMenu;
    std::function<void(CComponent *sender)> OnSharingChange;
    std::function<void(CComponent *sender, long)> OnReadyStateChange;
    std::function<void(CComponent *sender)> OnClick;
    // The mouse events carry two shorts and two longs, as the stock OLE mouse events carry button,
    // shift state, x and y.
    std::function<void(CComponent *sender, short, short, long, long)> OnMouseDown;
    std::function<void(CComponent *sender, short, short, long, long)> OnMouseUp;
    std::function<void(CComponent *sender, short, short, long, long)> OnMouseMove;
    std::function<void(CComponent *sender)> OnDblClick;

protected:
    // Overrides the base's event hook: it receives the event's dispatch id, one of the JovEventId
    // values, and the event's arguments as VARIANTs.
    void InvokeEvent(DISPID id, const std::vector<VARIANT> &args) override;

private:
    // Shared helpers for the typed members: read a property, write one, or call a method with its
    // arguments as VARIANTs, each given a dispatch id and a name.
    VARIANT GetProperty(DISPID id, const char *name);
    void PutProperty(DISPID id, const char *name, VARIANT value);
    VARIANT Call(DISPID id, const char *name, std::initializer_list<VARIANT> args);
};
