// The media player control: its automation members by fixed dispatch id, its
// persisted properties, its safety answers and the Windows Media and download
// callbacks it implements itself.
#pragma once
#include <windows.h>
#include <objsafe.h>
#include <urlmon.h>
#include <wmsdkidl.h>
#include <strmif.h>
#include <control.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "JovMediaPlayerX/AsxPlaylist.h"
#include "JovMediaPlayerX/ControlCommands.h"
#include "JovMediaPlayerX/IExternalStereoController.h"
#include "JovMediaPlayerX/JovMediaPlayerXIds.h"
#include "mux/StereoCameraFinder.h"
#include "JovMediaPlayerX/TransportTable.h"
#include "platform/axcontrol/AxControl.h"
#include "platform/dshowbase/wxutil.h"

// A Windows Media status as posted to the control's window (lParam of
// WM_JOV_WMSTATUS); record and value copy come from the COM task allocator.
struct JovWmStatusRecord {
    DWORD status;
    HRESULT result;
    DWORD attributeType;
    BYTE *value;
};

struct IJovDuvoMuxSource;
struct IWMWriterNetworkSink;
struct IJovStereoRenderer;
struct IORVASFReaderSource;
struct IOrvSkypeSource;
struct IStereoSourceInfo;
class CMessageReceiverWnd;
class CSkypeVideoTransport;
struct IOrvOleSource;
struct StillRead;
namespace Gdiplus {
class GpImage;
}

// Key of a video-call URL ("skype-client://key/" and a decimal key), -1 when
// the URL is not one.
long ParseSkypeKeyUrl(const char *url);

class CJovMediaPlayerXCtrl : public CAxControl,
                             public IObjectSafety,
                             public IWMStatusCallback,
                             public IWMCredentialCallback,
                             public IBindStatusCallback {
public:
    class CJovMediaPlayerXCtrlFactory : public CAxClassFactory {
    public:
        CJovMediaPlayerXCtrlFactory() : CAxClassFactory(CLSID_JovMediaPlayerXCtrl) {}
        HRESULT CreateObject(REFIID iid, void **ppv) override;
        HRESULT UpdateRegistry(bool reg) override;
    };

    CJovMediaPlayerXCtrl();
    ~CJovMediaPlayerXCtrl() override;

    // IUnknown (one count for the control and every callback interface)
    STDMETHODIMP QueryInterface(REFIID iid, void **ppv) override
    {
        return CAxControl::QueryInterface(iid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return CAxControl::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CAxControl::Release(); }

    // IObjectSafety
    STDMETHODIMP GetInterfaceSafetyOptions(REFIID iid, DWORD *supported, DWORD *enabled) override;
    STDMETHODIMP SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) override;
    // IWMStatusCallback
    STDMETHODIMP OnStatus(WMT_STATUS status, HRESULT result, WMT_ATTR_DATATYPE type, BYTE *value,
                          void *context) override;
    // IWMCredentialCallback
    STDMETHODIMP AcquireCredentials(WCHAR *realm, WCHAR *site, WCHAR *user, DWORD userSize, WCHAR *password,
                                    DWORD passwordSize, HRESULT status, DWORD *flags) override;
    // IBindStatusCallback
    STDMETHODIMP OnStartBinding(DWORD reserved, IBinding *binding) override;
    STDMETHODIMP GetPriority(LONG *priority) override;
    STDMETHODIMP OnLowResource(DWORD reserved) override;
    STDMETHODIMP OnProgress(ULONG progress, ULONG progressMax, ULONG statusCode, LPCWSTR statusText) override;
    STDMETHODIMP OnStopBinding(HRESULT result, LPCWSTR error) override;
    STDMETHODIMP GetBindInfo(DWORD *bindf, BINDINFO *bindinfo) override;
    STDMETHODIMP OnDataAvailable(DWORD flags, DWORD size, FORMATETC *format, STGMEDIUM *medium) override;
    STDMETHODIMP OnObjectAvailable(REFIID iid, IUnknown *object) override;

    // ---- automation members (dispatch ids in the type library)
    void AboutBox();
    long Play();
    long Pause();
    long Stop();
    long Step(long numsteps);
    long Restart();
    long SeekFrame(LONGLONG framenum);
    double GetRate();
    void SetRate(double rate);
    long OpenFile(std::string filename);
    long OpenURL(std::string url);
    long Close();
    short IsOpen();
    double GetSize();
    void SetSize(double size);
    long GetRenderer();
    void SetRenderer(long renderer);
    short GetFlipped();
    void SetFlipped(short flipped);
    long GetState();
    LONGLONG GetFrame();
    long SetFrame(LONGLONG framenum);
    short GetFullscreen();
    void SetFullscreen(short fullscreen);
    short GetShowToolbar() { return m_showToolbar; }
    void SetShowToolbar(short v);
    short IsRewindEnabled();
    short IsStepBackEnabled();
    short IsPlayEnabled();
    short IsStopEnabled();
    short IsPauseEnabled();
    short IsStepForwardEnabled();
    short IsFastForwardEnabled();
    double GetVersion();
    short CheckVersion(double requiredVersion);
    double GetVerticalCorrection() { return m_verticalCorrection; }
    void SetVerticalCorrection(double v);
    double GetCrossCorrection() { return m_crossCorrection; }
    void SetCrossCorrection(double v);
    long GetSplitter();
    void SetSplitter(long splitter);
    short IsOpenGLStereoAvailable();
    short GetLoopPlay() { return m_loopPlay; }
    void SetLoopPlay(short v);
    LONGLONG GetDurationTime();
    LONGLONG GetDurationFrame();
    LONGLONG GetPosition();
    long SeekPosition(LONGLONG position);
    long PreviewDuvoCamera(std::string left, std::string right, short needsDeinterlace, double frameRate);
    long PreviewDuvoCameraSingle(std::string left, long splitter, double frameRate);
    long CameraProperties();
    short IsPreview();
    long ConferenceConnect(std::string host, long port, std::string sessionName);
    long ConferenceDuvoCameraSingle(std::string left, long splitter, double frameRate, std::string compressor,
                                    long port, std::string sessionName);
    long ConferenceDuvoCamera(std::string left, std::string right, short needsDeinterlace, double frameRate,
                              std::string compressor, long port, std::string sessionName);
    short GetUseEntireDesktopForFullscreen();
    void SetUseEntireDesktopForFullscreen(short v);
    long GetDefaultMediaTypeForSource(std::string source, long *mediaTypeNum);
    long SetDefaultMediaTypeForSource(std::string source, long mediaTypeNum);
    double GetFlashFPS() { return m_flashFps; }
    void SetFlashFPS(double v);
    long AttachToFlash(IUnknown *flash, long splitter, long left, long top, long width, long height);
    long ExternalControllerOptions();
    long OpenWMEHttpHost(std::string audio, long port, std::string profile);
    long GetDrawLibrary();
    void SetDrawLibrary(long v);
    long GetDrawLibraryQuality();
    void SetDrawLibraryQuality(long v);
    long OpenWMEWebHost(long port, std::string profile, long renderer, double frameRate, long width,
                        long height, AxBool hasSound, AxBool isStereo);
    long OpenURLCredentials(std::string url, std::string user, std::string password);
    long OpenJPS(std::string filename);
    std::string GetSrc() { return m_src; }
    // Refuses (E_INVALIDARG) a location longer than the saved state holds.
    AxResult SetSrc(std::string src);
    long OpenWMEFileCapture(std::string audio, std::string profile, std::string output);
    long OpenWMEFileCapture2(std::string output, std::string audio, std::string profile, long renderer,
                             double frameRate, long width, long height, AxBool hasSound, AxBool isStereo);
    long OpenDSFileCapture(std::string audio, std::string audioCompressor, std::string videoCompressor,
                           std::string output);
    long OpenDSFileCapture2(std::string output, std::string audio, std::string audioCompressor,
                            std::string videoCompressor, long renderer, double frameRate, long width,
                            long height, AxBool hasSound, AxBool isStereo);
    short IsOpenGLSoftwareStereoAvailable();
    short IsOpenGLDrawLibraryAvailable();
    double GetThetaCorrection() { return m_thetaCorrection; }
    void SetThetaCorrection(double v);
    short GetFlippedInput() { return m_flippedInput; }
    void SetFlippedInput(short v);
    void ResetCorrection();
    double GetBarrelCorrection() { return m_barrelCorrection; }
    void SetBarrelCorrection(double v);
    long PreviewVirtualCamera(short render);
    short GetAllowPopup() { return m_allowPopup; }
    void SetAllowPopup(short v);
    long GetCameraSample(IUnknown **sample);
    short GetRenderTestPattern();
    void SetRenderTestPattern(short v);
    short GetPopupMenuMode() { return m_popupMenuMode; }
    void SetPopupMenuMode(short v);
    long AutoCalibrate();
    long CancelAutoCalibrate();
    long GetAutoCalibrateStatus(long *status);
    long SetCameraCalibration(double x, double y, double theta, double barrel, double zoom);
    long GetCameraCalibration(double *x, double *y, double *theta, double *barrel, double *zoom);
    short GetAllow3D() { return m_allow3D; }
    void SetAllow3D(short v);
    double GetGammaRed() { return m_gammaRed; }
    void SetGammaRed(double v);
    double GetGammaGreen() { return m_gammaGreen; }
    void SetGammaGreen(double v);
    double GetGammaBlue() { return m_gammaBlue; }
    void SetGammaBlue(double v);
    double GetBrightness() { return m_brightness; }
    void SetBrightness(double v);
    long GetColorTransformType() { return m_colorTransformType; }
    void SetColorTransformType(long v);
    void ReloadViewingPreferences();
    // Another control saved the viewing preferences (its broadcast).
    void PreferencesChangedElsewhere();
    long FastForward();
    short IsCameraSharing();
    double GetExposure();
    void SetExposure(double v);
    short GetExposureAuto();
    void SetExposureAuto(short v);
    long FindCameras();
    short GetFoundLeftCamera();
    short GetFoundRightCamera();
    long GetSharedKey();
    void SetSharedKey(long v);

    // Fires OnUpdateMenu (dispatch id 2 of the event interface).
    void FireUpdateMenu();

    // ---- graph building (also used by the camera, capture and Flash members)
    HRESULT OpenCurrentMedia();
    HRESULT BuildCurrentMedia();
    HRESULT CloseGraph();
    HRESULT AddStereoRenderer(IGraphBuilder *graph, IBaseFilter **filter, IJovStereoRenderer **renderer);
    void ApplySplitter();
    HRESULT AddSourceForUrl(IGraphBuilder *graph, IBaseFilter **filter, IStereoSourceInfo **info);
    // Adds the control's file source for the current URL, opened within the
    // building's deadline (jov::kNoAnswerInTime past it).
    HRESULT AddAsyncSource(IGraphBuilder *graph, IBaseFilter **filter);
    // Reads the current URL as the playlist, within the building's deadline
    // (jov::kNoAnswerInTime past it, with the playlist left empty).
    HRESULT LoadPlaylistInTime();
    HRESULT AddAsfReaderSource(IGraphBuilder *graph, IBaseFilter **filter);
    HRESULT AddSkypeSource(IGraphBuilder *graph, IBaseFilter **filter, IOrvSkypeSource **source, long key);
    static HRESULT AddDmoFilter(REFCLSID dmo, IGraphBuilder *graph, IBaseFilter **filter, const char *name);
    static HRESULT AddFilterByClsid(REFCLSID clsid, IGraphBuilder *graph, IBaseFilter **filter,
                                    const char *name);
    // Only device monikers ("@device:..."): a script must not bind files, URLs or classes.
    static HRESULT AddFilterByMonikerName(const char *displayName, IGraphBuilder *graph, IBaseFilter **filter,
                                          const char *name);
    HRESULT AttachGraphInterfaces();
    int DetectFrameStep();
    void UpdateControls();
    // Applies the stereo attributes of a Windows Media header; S_OK when it
    // named the layout, S_FALSE when it did not, an error for a malformed value.
    HRESULT ApplyHeaderAttributes(IWMHeaderInfo *header);

    // ---- viewing preferences and view settings
    void LoadViewingPreferences();
    void SaveViewingPreferences();
    void ApplyCorrections();
    void StoreCorrection(double &field, double v, bool valid);
    void ApplyRendererSettings();
    bool ShowsOneEye() const;
    void ApplyDrawLibrary();
    void ApplyVideoWindow();
    HRESULT LayoutVideoWindow();

    // Seams for tests: how the external stereo controller is made (null: the
    // local COM server by class id), and what the control holds.
    using ExternalControllerFactory = HRESULT (*)(IExternalStereoController **controller);
    static void SetExternalControllerFactory(ExternalControllerFactory factory);
    IJovStereoRenderer *StereoRenderer() const { return m_jov; }
    IGraphBuilder *Graph() const { return m_graph; }
    IVideoWindow *VideoWindow() const { return m_videoWindow; }
    const std::string &CurrentUrl() const { return m_currentUrl; }
    double StoredSize() const { return m_size; }
    const CAsxPlaylist &Playlist() const { return m_playlist; }

    static const AxControlInfo &ControlInfo();

protected:
    HRESULT QueryControlInterface(REFIID iid, void **ppv) override;
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    void OnDraw(HDC dc, const RECT &bounds) override;
    void OnCreateWindow() override;
    void OnDestroyWindow() override;

private:
    void DropQueuedStatus();
    // Credentials given with a URL belong to that URL's host only.
    bool CredentialsBelongTo(const WCHAR *site) const;
    // Stores (or, all empty, forgets) the credentials and the URL they came with.
    void SetCredentials(const std::string &url, const std::string &user, const std::string &password);

    friend struct CJovMediaPlayerXCtrlTables;

    // Opening helpers.
    using AttributeLookupFn = HRESULT (*)(void *context, const wchar_t *name, WMT_ATTR_DATATYPE *type,
                                          BYTE *value, WORD *length);
    HRESULT ApplyAttributes(AttributeLookupFn lookup, void *context);
    void SetCurrentUrl(const std::string &url);
    HRESULT OpenSrcValue(const std::string &value);
    // Moves to the playlist's next entry and opens it (the end of a stream
    // does); S_FALSE past the end.
    HRESULT OpenNextPlaylistEntry();
    HRESULT ApplyStereoMetadata(IBaseFilter *source);
    HRESULT ApplyFileMetadata();
    void ReleaseGraphInterfaces();
    // The open's deadline for building its graph: what is left of it (0 once
    // passed), a render step run within it, and the graph a step that did
    // not come back in time leaves behind.
    DWORD BuildTimeLeft() const;
    HRESULT CallInBuildTime(std::function<HRESULT()> call);
    HRESULT RenderInTime(std::function<HRESULT(IGraphBuilder *)> step);
    void AbandonGraph();
    DWORD m_buildStart = 0;
    // A step of this open was refused because too many earlier ones are
    // still stuck (jov::kTooManyCallsLeftRunning): the open answers that
    // instead of E_FAIL.
    bool m_openRefused = false;
    // While a graph is built, and preferences another control saved meanwhile.
    bool m_building = false;
    bool m_preferencesChangedWhileBuilding = false;
    void SetSplitterValue(long splitter);
    void SetRendererValue(long renderer);
    void SetZoomOnRenderer();
    bool ExternalStereoState();
    void CreateExternalController();

    // Persisted properties.
    double m_rate = 1.0;
    double m_size = -2.0;
    long m_splitter = 0;
    double m_verticalCorrection = 0.0;
    double m_crossCorrection = 0.0;
    double m_thetaCorrection = 0.0;
    double m_barrelCorrection = 0.0;
    std::string m_src;
    short m_showToolbar = 1;
    short m_flipped = 0;
    short m_flippedInput = 0;
    short m_allowPopup = 0;

    // View settings and stored members that are not persisted.
    long m_renderer = 0;
    long m_drawLibrary = -1;
    long m_drawLibraryQuality = -1;
    short m_fullscreen = 0;
    short m_loopPlay = 0;
    short m_useEntireDesktop = 0;
    double m_flashFps = 15.0;
    short m_popupMenuMode = 0;
    short m_allow3D = 1;
    double m_gammaRed = 1.0;
    double m_gammaGreen = 1.0;
    double m_gammaBlue = 1.0;
    double m_brightness = 1.0;
    long m_colorTransformType = 3;
    double m_appliedRotation = 0.0;
    double m_extraCorrectionA = 0.0;
    double m_extraCorrectionB = 0.0;
    bool m_loadingPreferences = false;
    bool m_preferencesLoaded = false;
    IExternalStereoController *m_external = nullptr;

    // The graph and what the control took from it. Window thread only; the
    // graph lock keeps a frame timer out while the graph is released.
    CCritSec m_csGraph;
    long m_playState = 4;
    long m_mediaTime = 1;
    long m_liveSource = 0;
    DWORD m_startTick = 0;
    bool m_firstDraw = false;
    UINT_PTR m_frameTimer = 0;
    IGraphBuilder *m_graph = nullptr;
    ICaptureGraphBuilder2 *m_captureBuilder = nullptr;
    IJovStereoRenderer *m_jov = nullptr;
    IBaseFilter *m_rendererFilter = nullptr;
    IVideoWindow *m_videoWindow = nullptr;
    IMediaControl *m_mediaControl = nullptr;
    IMediaEventEx *m_mediaEvent = nullptr;
    IMediaSeeking *m_mediaSeeking = nullptr;
    IMediaPosition *m_mediaPosition = nullptr;
    IBasicVideo *m_basicVideo = nullptr;
    IBasicAudio *m_basicAudio = nullptr;
    IVideoFrameStep *m_frameStep = nullptr;
    IORVASFReaderSource *m_asfReader = nullptr;
    IStereoSourceInfo *m_sourceInfo = nullptr;
    IBaseFilter *m_colorConverter = nullptr;
    IOrvSkypeSource *m_skypeSource = nullptr;

    // Network opening. The reader asks for credentials on its own thread.
    mutable CCritSec m_csCredentials;
    std::string m_currentUrl;
    std::string m_userName;
    std::string m_password;
    std::string m_credentialHost;  // host of the URL the credentials came with

    CAsxPlaylist m_playlist;

    // ---- window, toolbar, popup menu, keys, full screen and the broadcast
    // receiver (JovMediaPlayerXCtrlWindow.cpp)
public:
    // Seam for tests: shows a popup menu instead of TrackPopupMenu (null: the
    // system's); answers the chosen command or 0.
    using PopupTracker = UINT (*)(HMENU menu, POINT at, HWND owner);
    static void SetPopupTracker(PopupTracker tracker);
    // The popup menu as it would show now; the caller destroys it.
    HMENU BuildPopupMenu(bool full);
    // A command of the toolbar or the popup menu.
    void RunCommand(UINT command);
    void LeaveFullscreen();
    // Fires OnSharingChange (dispatch id 3 of the event interface).
    void FireSharingChange();
    HWND ToolbarWindow() const { return m_toolbar; }
    HWND ReceiverWindow() const;

private:
    bool HandleWindowMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT *result);
    bool OnKeyUp(WPARAM key);
    void ProbeStereoOpenGL();
    void CreateToolbar();
    void CreateReceiver();
    void DestroyWindowParts();
    void RefreshToolbar();
    void BroadcastPreferencesSaved();
    PopupMenuState CurrentMenuState();
    void ShowPopupMenu(POINT at, bool full);

    HWND m_toolbar = nullptr;
    HBITMAP m_toolbarImages = nullptr;
    CMessageReceiverWnd *m_receiver = nullptr;
    BYTE m_useOpenGL = 1;
    BYTE m_stereoGranted = 0;
    BYTE m_doubleBufferGranted = 0;

    // ---- still pictures (JovMediaPlayerXCtrlStills.cpp)
public:
    // Shows the downloaded picture (S_OK), or, without a stream, ends the
    // download (E_FAIL). Called when the picture's read has ended.
    HRESULT OnImageStreamReady(IStream *stream);
    // The picture's media type: a bottom-up RGB frame of the display's depth
    // (24 or 32 bits); a picture too large for memory is refused.
    HRESULT BuildImageMediaType(Gdiplus::GpImage *image, AM_MEDIA_TYPE *mt);
    bool Downloading() const { return m_downloading; }
    bool StillShown() const { return m_stillShown; }

private:
    void StartGdiplus();
    void StopGdiplus();
    void EndPendingDownload();
    void ReleaseStillResources();
    // The picture's read (number read) has ended: its bytes show the picture.
    void OnStillReadEnded(UINT read);
    void OnStillDownloadTimer(UINT_PTR timer);

    ULONG_PTR m_gdiplusToken = 0;
    bool m_downloading = false;
    std::shared_ptr<StillRead> m_stillRead;  // the picture's read now running
    UINT m_stillReadNumber = 0;
    bool m_stillShown = false;
    IMemAllocator *m_allocator = nullptr;

    // ---- attachments from outside: the video-call control block
    // (JovMediaPlayerXCtrlAttach.cpp)
public:
    HRESULT AddOleSource(IGraphBuilder *graph, IBaseFilter **filter, IOrvOleSource **source);
    IOrvOleSource *OleSource() const { return m_oleSource; }
    UINT_PTR FrameTimer() const { return m_frameTimer; }

private:
    void DeleteSharedTransport();
    // The Flash timer's tick: the OLE source draws its object into a frame.
    void DeliverFlashFrame(UINT_PTR timer);
    CSkypeVideoTransport *m_sharedTransport = nullptr;  // owned
    IOrvOleSource *m_oleSource = nullptr;

    // ---- cameras: preview graphs, the multiplexer they hold, the camera pair
    // finder, calibration and exposure (JovMediaPlayerXCtrlCamera.cpp)
public:
    // Adds a new multiplexer to the graph under "3D Multiplexer"; outputMode
    // below 0 and frameRate not above 0 keep the multiplexer's own values.
    HRESULT AddMuxSource(IGraphBuilder *graph, IBaseFilter **filter, IJovDuvoMuxSource **mux, bool ownSources,
                         bool stereo, long outputMode, double frameRate, long width, long height);
    HRESULT SetMuxInputLayout(long layout);
    IJovDuvoMuxSource *MuxSource() const { return m_mux; }
    // Seam for tests: the multiplexer the camera members talk to (a reference
    // is taken; null lets it go). A graph's close lets it go too.
    void HoldMuxSource(IJovDuvoMuxSource *mux);
    // Seam for tests: what shows the camera property frame (null: the system's
    // OleCreatePropertyFrame).
    using CameraPropertyFrameFn = HRESULT(WINAPI *)(HWND parent, UINT x, UINT y, LPCOLESTR caption,
                                                    ULONG objects, IUnknown **objectList, ULONG pages,
                                                    CLSID *pageList, LCID locale, DWORD reserved,
                                                    void *reserved2);
    static void SetCameraPropertyFrame(CameraPropertyFrameFn frame);

private:
    // Opens one capture device by its moniker display name into the graph
    // and finds its output pin and the media type stored for it (none when
    // no default is stored or the stored index is not offered).
    HRESULT AddCameraHead(const std::string &displayName, const char *filterName, IBaseFilter **filter,
                          IPin **pin, AM_MEDIA_TYPE **type);
    // Connects a head's output to a multiplexer input: directly with the
    // stored media type when there is one, else through the graph.
    HRESULT ConnectCameraHead(IPin *out, const AM_MEDIA_TYPE *type, IPin *in);
    // The multiplexer's output to the renderer, then the graph's interfaces
    // and the start; E_FAIL for a failing step, else the answer of Play.
    HRESULT FinishCameraGraph(IPin *muxOutput);
    // Answers E_FAIL after releasing the graph a failed build left.
    HRESULT FailCameraGraph();
    HRESULT PreviewTwoHeads(const std::string &left, const std::string &right, short needsDeinterlace,
                            double frameRate, long splitter, bool single);

    IJovDuvoMuxSource *m_mux = nullptr;
    CStereoCameraFinder m_cameraFinder;
    // ---- transport and graph events: the play-state machine, the enable
    // queries, seeking and the end of the stream.
public:
    // Drains the graph's events (WM_JOV_GRAPHNOTIFY); always 0.
    LRESULT OnGraphNotify();
    void FireOnGraphEvent(long code, long param1, long param2);
    // Seam for tests: how the filter graph of an open is made (null: the
    // system's filter graph manager).
    using GraphFactory = HRESULT (*)(IGraphBuilder **graph);
    static void SetGraphFactory(GraphFactory factory);
    static HRESULT CreateFilterGraph(IGraphBuilder **graph);
    // The system's filter graph manager, whatever the seam says (camera,
    // capture and attachment graphs).
    static HRESULT CreateSystemFilterGraph(IGraphBuilder **graph);
    // A new m_graph made by makeGraph, with m_captureBuilder working on it.
    HRESULT CreateGraphWithCaptureBuilder(GraphFactory makeGraph);

private:
    bool TransportEnabled(JovTransportQuery query);
    // Moves on in the playlist, or loops, at the end of the stream.
    void OnEndOfStream();
    // A camera graph's event that means the camera went away or failed; the
    // session is then closed before the event goes to the host.
    bool EndsCameraSession(long code, LONG_PTR param2) const;
    void EndCameraSession();
    // Opens the current location again the way it was opened (same playlist
    // position, credentials and host rule); E_FAIL when nothing was open.
    HRESULT ReopenCurrentMedia();
    // The own Windows Media reader tells its end only to its status
    // callback: the end goes on to the graph as the renderer's completion.
    void EndReaderStream();
    // Counts closed graphs: a drain of graph events stops when it moves.
    unsigned m_graphGeneration = 0;
    // Held sources of the camera and Flash members (false until those are built).
    bool MultiplexerHeld() const;
    bool OleSourceHeld() const;

    // ---- capture and broadcast, and the site lock (JovMediaPlayerXCtrlCapture.cpp)
public:
    // S_OK when the host may have the control write files, open a listening
    // port, write the machine-wide registry or fetch from a URL it names:
    // always for a host without a document, in a web page only when the page's
    // host passes the allow list; E_ACCESSDENIED otherwise.
    HRESULT CheckSiteAllows();
    virtual HRESULT BuildCaptureGraphWM(const std::string &audio, long port, const std::string &output,
                                        bool profileIsFile, const std::string &profile, bool sound,
                                        long width, long height);
    virtual HRESULT BuildCaptureGraphAVI(const std::string &audio, const std::string &audioCompressor,
                                         const std::string &videoCompressor, const std::string &output,
                                         bool sound, bool stereo, long outputMode, double frameRate,
                                         long width, long height);
    // The profile text at a URL or in a local file (UTF-16), as 8-bit text;
    // empty when it cannot be read or is larger than kMaxProfileBytes.
    std::string LoadWMProfile(const std::string &location);
    static constexpr ULONGLONG kMaxProfileBytes = 256 * 1024;
    void ReadCameraAudioSource(std::string &name);
    // Checks an output file name: not empty, no device name, an existing folder.
    static HRESULT CheckOutputPath(const std::string &path);

private:
    HRESULT WriteAviStereoInfo(IBaseFilter *aviMux);
    void ReleaseCapture();
    // Stops the recorded camera ahead of the rest of the graph.
    void StopCaptureSource();
    IWMWriterNetworkSink *m_networkSink = nullptr;  // the broadcast's, closed by CloseGraph
    bool m_recording = false;                       // the graph is a capture or broadcast graph
};

// How long a still picture may take to download before it is given up
// (milliseconds; a minute unless changed).
void SetStillDownloadTimeLimit(DWORD ms);
