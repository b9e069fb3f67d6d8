// The DirectShow video renderer at the end of every video path: each frame
// that reaches its input pin is parked as the current sample, and a draw
// thread of its own has the splitter of the current input layout cut it into
// the two views and the sample renderer of the current output mode draw the
// pair into the filter's video window. Created directly (no class factory).
#pragma once
#include "common/HeldSample.h"
#include "filters/stereorenderer/IJovStereoRenderer.h"
#include "filters/common/IStereoSourceInfo.h"
#include "mux/IJovDuvoMuxSource.h"
#include "filters/stereorenderer/JovStereoRendererInputPin.h"
#include "filters/stereorenderer/SizedImageAllocator.h"
#include "pipeline/VerticalRetraceMonitor.h"
#include "pipeline/RendererSettings.h"
#include "pipeline/WindowHelpers.h"
#include "platform/dshowbase/streams.h"

class CBaseStereoSampleSplitter;
class CJovStereoVideo;
class CJovStereoDrawImage;

// The property page the filter names; no part of the system implements it.
// {7DB570E4-D09F-4D7E-98D7-2761E1FDCCE7}
static const CLSID CLSID_JovStereoRendererPropertyPage = {
    0x7db570e4, 0xd09f, 0x4d7e, {0x98, 0xd7, 0x27, 0x61, 0xe1, 0xfd, 0xcc, 0xe7}};

class CJovStereoRenderer : public ISpecifyPropertyPages,
                           public CAMThread,
                           public CBaseVideoRenderer,
                           public IJovStereoRenderer {
public:
    // The filter name the control adds it under.
    static constexpr const wchar_t *kFilterName = L"Vistrel Stereoscopic Renderer";

    CJovStereoRenderer(LPUNKNOWN pUnk, HRESULT *phr);
    ~CJovStereoRenderer() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;
    // The last reference never destroys the filter on its own draw thread.
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

    // ISpecifyPropertyPages
    STDMETHODIMP GetPages(CAUUID *pPages) override;
    virtual void SetFullScreenState(int state);

    // IJovStereoRenderer
    STDMETHODIMP GetCurrentSample(IMediaSample **ppSample) override;
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE *pmt) override;
    STDMETHODIMP GetVideoWidth(LONG *pWidth) override;
    STDMETHODIMP GetVideoHeight(LONG *pHeight) override;
    STDMETHODIMP GetLeftFirst(LONG *pLeftFirst) override;
    STDMETHODIMP SetLeftFirst(LONG leftFirst) override;
    STDMETHODIMP GetZoom(double *pZoom) override;
    STDMETHODIMP SetZoom(double zoom) override;
    STDMETHODIMP SetOutputMode(REFGUID mode) override;
    STDMETHODIMP SetInputLayout(REFGUID layout) override;
    STDMETHODIMP SetVerticalCorrection(double value) override;
    STDMETHODIMP GetVerticalCorrection(double *pValue) override;
    STDMETHODIMP SetHorizontalCorrection(double value) override;
    STDMETHODIMP GetHorizontalCorrection(double *pValue) override;
    STDMETHODIMP SetUseMuxSource(short value) override;
    STDMETHODIMP GetUseMuxSource(short *pValue) override;
    STDMETHODIMP SetAuxFlag(short value) override;
    STDMETHODIMP GetAuxFlag(short *pValue) override;
    STDMETHODIMP SetThetaCorrection(double value) override;
    STDMETHODIMP GetThetaCorrection(double *pValue) override;
    STDMETHODIMP SetBarrelCorrection(double value) override;
    STDMETHODIMP GetBarrelCorrection(double *pValue) override;
    STDMETHODIMP SetExtraCorrectionA(double value) override;
    STDMETHODIMP GetExtraCorrectionA(double *pValue) override;
    STDMETHODIMP SetExtraCorrectionB(double value) override;
    STDMETHODIMP GetExtraCorrectionB(double *pValue) override;
    STDMETHODIMP GetDrawLibrary(LONG *pLibrary) override;
    STDMETHODIMP SetDrawLibrary(LONG library) override;
    STDMETHODIMP GetDrawLibraryQuality(LONG *pQuality) override;
    STDMETHODIMP SetDrawLibraryQuality(LONG quality) override;
    STDMETHODIMP SetMediaType(const AM_MEDIA_TYPE *pmt) override;
    STDMETHODIMP SetCurrentSample(IMediaSample *pSample) override;
    STDMETHODIMP Repaint() override;
    STDMETHODIMP GetFlippedInput(LONG *pFlipped) override;
    STDMETHODIMP SetFlippedInput(LONG flipped) override;
    STDMETHODIMP GetSourceRectMode(BYTE *pMode) override;
    STDMETHODIMP SetSourceRectMode(BYTE mode) override;
    STDMETHODIMP IsStereoOutput(BYTE *pStereo) override;
    STDMETHODIMP GetGammaRed(double *pValue) override;
    STDMETHODIMP SetGammaRed(double value) override;
    STDMETHODIMP GetGammaGreen(double *pValue) override;
    STDMETHODIMP SetGammaGreen(double value) override;
    STDMETHODIMP GetGammaBlue(double *pValue) override;
    STDMETHODIMP SetGammaBlue(double value) override;
    STDMETHODIMP GetIntensity(double *pValue) override;
    STDMETHODIMP SetIntensity(double value) override;
    STDMETHODIMP GetColorTransformType(LONG *pType) override;
    STDMETHODIMP SetColorTransformType(LONG type) override;

    // CBaseFilter / CBaseRenderer
    CBasePin *GetPin(int n) override;
    STDMETHODIMP JoinFilterGraph(IFilterGraph *pGraph, LPCWSTR pName) override;
    HRESULT CheckMediaType(const CMediaType *pmt) override;
    HRESULT SetMediaType(const CMediaType *pmt) override;
    HRESULT CompleteConnect(IPin *pReceivePin) override;
    HRESULT BreakConnect() override;
    HRESULT Active() override;
    void PrepareRender() override;
    void OnReceiveFirstSample(IMediaSample *pSample) override;
    HRESULT ShouldDrawSampleNow(IMediaSample *pSample, REFERENCE_TIME *ptrStart,
                                REFERENCE_TIME *ptrEnd) override;
    HRESULT DoRenderSample(IMediaSample *pSample) override;

    // Used by the input pin and the video window.
    CSizedImageAllocator *GetImageAllocator() { return &m_ImageAllocator; }
    CJovStereoDrawImage *GetDrawImage() { return m_pDrawImage; }
    CJovStereoVideo *GetVideo() { return m_pVideo; }
    bool HasCurrentSample();
    void RequestDraw() { SetEvent(m_hDrawRequest); }
    const CMediaType &ConnectionType() const { return m_mtConnection; }
    CImageDisplay *GetDisplay() { return &m_Display; }
    LONG VideoWidth() const { return m_nVideoWidth; }
    LONG VideoHeight() const { return m_nVideoHeight; }
    // Draws that reached the video window since the filter was made; the
    // event (auto-reset, for one waiter) is set after each one is counted.
    LONG DrawCount() const { return m_nDraws; }
    HANDLE DrawnEvent() const { return m_hDrawn; }
    // The client size at which the current output mode shows the connected
    // video without scaling; {0, 0} before a connection.
    SIZE NaturalOutputSize();
    bool IsDrawThreadRunning() const { return m_bDrawThreadRunning != 0; }

    HRESULT LoadLeftFirst();
    HRESULT SaveLeftFirst();
    HRESULT ReadSourceStereoInfo();
    // Looks for the camera multiplexer in the graph by its names and takes
    // its output mode as the input layout, or, in camera mode (use mux
    // source), sets the splitter up for the multiplexer's own input samples.
    HRESULT FindMuxSource();
    // Camera mode: draws the multiplexer's newest left and right samples.
    HRESULT DrawMuxFrame();
    // The multiplexer found, with a reference added, or null.
    IJovDuvoMuxSource *GetMuxSource();
    HRESULT DrawFrame();
    bool LetWaitingCallersGoFirst();

    // Names the multiplexer is added to a graph under, in the order looked for.
    static constexpr const wchar_t *kMuxFilterNames[] = {L"3D Multiplexer", L"3D Camera",
                                                         L"FStereoMuxFilter"};

protected:
    DWORD ThreadProc() override;

private:
    bool StartDrawThread();
    void StopDrawThread();
    // The renderer for the mode with the current drawing library, row
    // interlaced when the mode has none; stores the mode that was made.
    void RebuildRenderer(REFGUID mode);
    void ReleaseSourceInfo();
    void ReleaseMuxSource();
    static DWORD WINAPI ReleaseOrphan(LPVOID pv);
    template <class Arg, class V>
    HRESULT SetBridge(bool (CJovStereoDrawImage::*set)(Arg), V value, bool redraw);
    template <class R, class Out> HRESULT GetBridge(R (CJovStereoDrawImage::*get)() const, Out *pOut);
    template <class Fn> HRESULT WithRenderer(Fn fn);

    volatile LONG m_bDrawThreadRunning = 0;
    LONG m_nFlippedInput = 0;
    volatile LONG m_nFullScreenState = FullScreen_Initial;
    HANDLE m_hDrawRequest = nullptr;  // manual reset: draw the current sample now
    HANDLE m_hDrawOnce = nullptr;     // manual reset: repaint once
    HANDLE m_hQuit = nullptr;         // manual reset: the draw loop ends
    HANDLE m_hDrawn = nullptr;        // auto reset: a draw reached the window
    CVerticalRetraceMonitor m_RetraceMonitor;
    short m_bUseMuxSource = 0;
    short m_bMuxSeparateSamples = 0;
    volatile LONG m_bResetRateWindow = 0;
    short m_bAuxFlag = 0;
    CSizedImageAllocator m_ImageAllocator;
    CJovStereoRendererInputPin m_InputPin;
    CImageDisplay m_Display;
    GUID m_OutputMode;
    CMediaType m_mtConnection;
    CJovStereoVideo *m_pVideo = nullptr;
    CJovStereoDrawImage *m_pDrawImage = nullptr;
    LONG m_nVideoWidth = 0;
    LONG m_nVideoHeight = 0;
    CHeldSample m_CurrentSample;  // the frame to draw, with the sample lock
    CCallerFirstLock m_csSplitter;  // keeps a splitter swap from overlapping a draw
    CBaseStereoSampleSplitter *m_pSplitter = nullptr;
    IStereoSourceInfo *m_pSourceInfo = nullptr;
    CCritSec m_csMux;  // the multiplexer pointer against the draw thread
    IJovDuvoMuxSource *m_pMuxSource = nullptr;
    volatile DWORD m_dwDrawThreadId = 0;
    volatile LONG m_bOrphaned = 0;  // the last reference went on the draw thread
    volatile LONG m_nDraws = 0;
};
