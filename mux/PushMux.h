// The camera multiplexer: joins two camera heads (or one stereo camera) into
// one stereo video stream. Two input pins park the newest frame of each head;
// the output pin's worker composes them with the multiplexer's own splitter
// and GDI-family renderer into one frame of the chosen output mode, on the
// graph clock. Controlled through IJovDuvoMuxSource.
#pragma once
#include "platform/dshowbase/streams.h"
#include "mux/IJovDuvoMuxSource.h"
#include "mux/ExposureStepper.h"
#include "mux/CameraSharingMessage.h"
#include <ocidl.h>

class CPushMuxInputPin;
class CPushMuxOutputPin;
class CBaseStereoSampleRenderer;
class CBaseStereoSampleSplitter;

// {1A711D9B-19CD-496D-A4A4-5698B98E7DA9}
static const CLSID CLSID_StereoCamera = {
    0x1a711d9b, 0x19cd, 0x496d, {0xa4, 0xa4, 0x56, 0x98, 0xb9, 0x8e, 0x7d, 0xa9}};

class CPushMux : public CCritSec,
                 public CBaseFilter,
                 public IJovDuvoMuxSource,
                 public ISpecifyPropertyPages,
                 public IPersistPropertyBag {
public:
    // The last flag has no effect. Every creator sets freeRunning.
    CPushMux(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT *phr, bool ownSources, bool freeRunning, bool stereo,
             LONG customWidth, LONG customHeight, bool unused);
    ~CPushMux() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    // CBaseFilter
    int GetPinCount() override { return 3; }
    CBasePin *GetPin(int n) override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    STDMETHODIMP Stop() override;
    // Paused, the multiplexer produces nothing (a live source cannot cue):
    // a renderer downstream must not hold the graph waiting for a frame.
    STDMETHODIMP GetState(DWORD ms, FILTER_STATE *state) override;
    STDMETHODIMP JoinFilterGraph(IFilterGraph *pGraph, LPCWSTR pName) override;
    STDMETHODIMP GetClassID(CLSID *pClsID) override { return CBaseFilter::GetClassID(pClsID); }

    // ISpecifyPropertyPages
    STDMETHODIMP GetPages(CAUUID *pPages) override;

    // IPersistPropertyBag
    STDMETHODIMP InitNew() override { return S_OK; }
    STDMETHODIMP Load(IPropertyBag *, IErrorLog *) override { return S_OK; }
    STDMETHODIMP Save(IPropertyBag *, BOOL, BOOL) override { return S_OK; }

    // IJovDuvoCameraCalibration
    STDMETHODIMP FindCameras() override;
    STDMETHODIMP SetCameraCalibration(double x, double y, double theta, double barrel, double zoom) override;
    STDMETHODIMP GetCameraCalibration(double *x, double *y, double *theta, double *barrel,
                                      double *zoom) override;
    STDMETHODIMP SetCalibrationFromPoints(LONG x1, LONG y1, LONG x2, LONG y2) override;
    STDMETHODIMP CalibrationStub() override { return 1; }
    STDMETHODIMP StartAutoCalibrate() override;
    STDMETHODIMP GetAutoCalibrateStatus(LONG *status) override;
    STDMETHODIMP SetAutoCalibrateStatus(LONG status) override;
    STDMETHODIMP CancelAutoCalibrate() override;

    // IJovDuvoMuxSource
    STDMETHODIMP GetLeftSource(char *name) override;
    STDMETHODIMP SetLeftSource(const char *name) override;
    STDMETHODIMP GetRightSource(char *name) override;
    STDMETHODIMP SetRightSource(const char *name) override;
    STDMETHODIMP GetInputWidth(LONG *width) override;
    STDMETHODIMP SetInputWidth(LONG width) override;
    STDMETHODIMP GetInputHeight(LONG *height) override;
    STDMETHODIMP SetInputHeight(LONG height) override;
    STDMETHODIMP SaveSettings() override;
    STDMETHODIMP LoadSettings() override;
    STDMETHODIMP SaveSharedSettings() override;
    STDMETHODIMP LoadSharedSettings() override;
    STDMETHODIMP GetOutputSample(IMediaSample **sample) override;
    STDMETHODIMP GetOutputMediaType(AM_MEDIA_TYPE *pmt) override;
    STDMETHODIMP GetOutputWidth(LONG *width) override;
    STDMETHODIMP GetOutputHeight(LONG *height) override;
    STDMETHODIMP GetEyeWidth(LONG *width) override;
    STDMETHODIMP GetFrameRate(double *rate) override;
    STDMETHODIMP SetFrameRate(double rate) override;
    STDMETHODIMP IsStereoConnected() override;
    STDMETHODIMP SetOutputMode(const GUID *mode) override;
    STDMETHODIMP GetOutputMode(GUID *mode) override;
    STDMETHODIMP SetAnalyseFrames(short analyse) override;
    STDMETHODIMP GetAnalyseFrames(short *analyse) override;
    STDMETHODIMP SetRenderTestPattern(short render) override;
    STDMETHODIMP GetRenderTestPattern(short *render) override;
    STDMETHODIMP GetLeftSample(IMediaSample **sample) override;
    STDMETHODIMP GetLeftMediaType(AM_MEDIA_TYPE *pmt) override;
    STDMETHODIMP GetRightSample(IMediaSample **sample) override;
    STDMETHODIMP GetRightMediaType(AM_MEDIA_TYPE *pmt) override;
    STDMETHODIMP SetInputLayout(const GUID *layout) override;
    STDMETHODIMP GetInputLayout(GUID *layout) override;
    STDMETHODIMP SetInterpolationMode(LONG mode) override;
    STDMETHODIMP GetInterpolationMode(LONG *mode) override;
    STDMETHODIMP GetBarrelCorrection(double *value) override;
    STDMETHODIMP GetThetaCorrection(double *value) override;
    STDMETHODIMP GetHorizontalCorrection(double *value) override;
    STDMETHODIMP GetVerticalCorrection(double *value) override;
    STDMETHODIMP GetExposure(double *value) override;
    STDMETHODIMP SetExposure(double value) override;
    STDMETHODIMP GetExposureAuto(short *value) override;
    STDMETHODIMP SetExposureAuto(short value) override;

    // Operations the multiplexer adds, in this order.
    virtual HRESULT SetCameraOwner(bool owner);
    virtual HRESULT StartSources();
    virtual HRESULT EnsureOutputRenderer();
    virtual HRESULT AddSourceFilters();
    virtual HRESULT RemoveSourceFilters();
    virtual HRESULT ReconnectOutput();
    virtual HRESULT UpdateOutputSize();
    virtual HRESULT AddFilterByClsid(REFCLSID clsid, IGraphBuilder *pGraph, IBaseFilter **ppFilter,
                                     LPCWSTR pName);
    virtual HRESULT OnInputConnected(CPushMuxInputPin *pPin, const CMediaType *pmt);

    // From the input pins.
    void OnInputDisconnected(CPushMuxInputPin *pPin);
    void OnInputSample(CPushMuxInputPin *pPin, IMediaSample *pSample);

    // Deletes the own renderer and makes the one the settings ask for; pChanging
    // is the input pin whose connection is going away, or null. Output size
    // and reconnection follow once the composition lock is released.
    HRESULT RebuildRenderer(CPushMuxInputPin *pChanging);

    // Serialises the settings that replace or reconfigure the splitter and
    // renderer with the worker's composition. Neither the filter lock nor the
    // output lock: Stop holds both while it waits for the worker.
    CCritSec *CompositionLock() { return &m_csComposition; }
    CBaseStereoSampleRenderer *GetRenderer() const { return m_pRenderer; }
    CBaseStereoSampleSplitter *GetSplitter() const { return m_pSplitter; }
    CPushMuxInputPin *GetLeftPin() const { return m_pLeftPin; }
    CPushMuxInputPin *GetRightPin() const { return m_pRightPin; }
    CPushMuxOutputPin *GetOutputPin() const { return m_pOutputPin; }
    bool IsCameraOwner() const { return m_bCameraOwner; }
    REFERENCE_TIME GetRunStart() const { return m_rtRunStart; }
    bool IsAnalysing() const { return m_nAnalyseFrames != 0; }
    bool IsTestPatternOn() const { return m_nRenderTestPattern > 0; }
    bool IsExposureAuto() const { return m_nExposureAuto != 0; }
    IReferenceClock *TakeClock();  // the graph clock with a reference added, or null
    // The internal switch behind SetExposureAuto: always stores off.
    HRESULT SwitchExposureAuto(short value, bool force);
    CExposureStepper *GetStepper(int eye) { return eye == 0 ? &m_leftStepper : &m_rightStepper; }
    // Camera tuning through the heads' kernel-streaming properties. The
    // source building hands over each head's property interface (or null);
    // the multiplexer holds a reference until the sources are removed.
    HRESULT SetHeadPropertySets(IKsPropertySet *pLeft, IKsPropertySet *pRight);
    // Hardware alignment when both heads answer every alignment item; then
    // the renderer is rebuilt.
    HRESULT ProbeHardwareAlignment();
    bool IsHardwareAlignment() const { return m_bHardwareAlignment; }
    // Pushes the exposure sequence to both heads (results are ignored).
    HRESULT ApplyCameraSettings(bool reset);
    // One automatic exposure step of each head for its view's brightness.
    HRESULT SetEyeExposureLeft(double measured);
    HRESULT SetEyeExposureRight(double measured);
    // The media type of the connected input, converted to VIDEOINFOHEADER2
    // (no format when none is connected).
    HRESULT GetSourceMediaType(CMediaType *pmt);

    // Defaults of a new multiplexer.
    static constexpr double DefaultExposure = 30.0;
    static constexpr LONG DefaultInputWidth = 640;
    static constexpr LONG DefaultInputHeight = 480;

private:
    HRESULT RebuildRendererLocked(CPushMuxInputPin *pChanging);
    // Applies the stored horizontal and vertical correction: in the heads
    // with hardware alignment, else (or when a head refuses) in the renderer.
    // Under the composition lock.
    void ApplyCameraCorrection();
    // Every alignment item of both heads written; false at the first failure.
    bool WriteHeadAlignment(LONG denominator, LONG horizontal, LONG vertical, bool log);
    void ReleaseHeadPropertySets();
    void FeedSplitterTypes();
    bool BothInputsConnected() const;
    // Binds the heads of the camera setup and connects them to the inputs.
    HRESULT BuildCameraSources();
    // side 0: right head, 1: left head.
    HRESULT ConnectCameraHead(int side, IBaseFilter *capture, IGraphBuilder *builder, IFilterGraph2 *graph2,
                              ICaptureGraphBuilder2 *capBuilder, IKsPropertySet **props);
    // Sends a camera-sharing change while this filter owns the camera and
    // an input is connected.
    void BroadcastSharingChange(CameraSharingChangeCode code);
    // Camera settings and setup in the registry.
    void LoadCameraSettings(bool fromShared);
    void SaveCameraSettings(bool toShared);
    void LoadSetupValues();
    void SaveSetupValues();

    CCritSec m_csOutput;       // the output pin's lock
    CCritSec m_csComposition;  // splitter, renderer and their settings against the worker
    CPushMuxOutputPin *m_pOutputPin = nullptr;
    CPushMuxInputPin *m_pLeftPin = nullptr;
    CPushMuxInputPin *m_pRightPin = nullptr;
    char m_szLeftSource[MuxSourceNameSize] = {};
    char m_szRightSource[MuxSourceNameSize] = {};
    LONG m_nInputWidth = DefaultInputWidth;
    LONG m_nInputHeight = DefaultInputHeight;
    CMediaType m_mtSource;
    REFERENCE_TIME m_rtRunStart = 0;
    bool m_bHardwareAlignment = false;
    bool m_bCameraOwner = true;
    bool m_bMaySave = true;
    bool m_bOwnSources;
    bool m_bSourcesAdded = false;
    bool m_bNeedsDeinterlace = false;
    bool m_bStereo;
    bool m_bSingleSource = false;
    bool m_bUseOpenGL = false;
    LONG m_nDrawLibrary = 5;
    LONG m_nSplitterIndex = 0;
    LONG m_nCustomWidth;
    LONG m_nCustomHeight;
    LONG m_nInterpolationMode = 5;
    LONG m_nColorTransformType = 3;
    double m_dThetaCorrection = 0.0;
    float m_fZoom = 0.0f;
    float m_fHorizontalCorrection = 0.0f;
    float m_fVerticalCorrection = 0.0f;
    double m_dBarrelCorrection = 0.0;
    short m_nAnalyseFrames = 1;
    short m_nRenderTestPattern = 0;
    bool m_bFreeRunning;
    short m_nExposureAuto = 0;
    double m_dExposure = DefaultExposure;
    IKsPropertySet *m_pHeadProperties[2] = {nullptr, nullptr};  // left, right
    CExposureStepper m_rightStepper;
    CExposureStepper m_leftStepper;
    CBaseStereoSampleSplitter *m_pSplitter = nullptr;
    CBaseStereoSampleRenderer *m_pRenderer = nullptr;
    GUID m_outputMode;
    GUID m_inputLayout;
    volatile LONG m_nAutoCalibrateStatus = AutoCalibrate_Idle;
    // The camera heads this filter added to its graph, and their properties.
    IBaseFilter *m_pLeftCapture = nullptr;
    IBaseFilter *m_pRightCapture = nullptr;
    IKsPropertySet *m_pLeftProps = nullptr;
    IKsPropertySet *m_pRightProps = nullptr;
};
