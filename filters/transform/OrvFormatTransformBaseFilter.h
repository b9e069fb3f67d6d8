// Transform filter that re-lays a stereo RGB video from one input layout into
// another picture arrangement: a splitter cuts each input frame into the two
// views and a GDI-family sample renderer composes the pair into the output
// frame with the shared per-pixel kernels.
// A single view (MonoLeft) drawn into a stereo output becomes a pseudo-stereo
// pair. Through IStereoSourceInfo it tells the graph how its output is laid out.
#pragma once
#include "platform/dshowbase/streams.h"
#include "filters/transform/IOrvVideoFormatTransform.h"
#include "filters/common/IStereoSourceInfo.h"
#include <ocidl.h>

// {2DB6965D-0EEC-4448-BC57-507ACAA08D6D}
static const GUID CLSID_OrvFormatTransform = {
    0x2db6965d, 0x0eec, 0x4448, {0xbc, 0x57, 0x50, 0x7a, 0xca, 0xa0, 0x8d, 0x6d}};

class CBaseStereoSampleSplitter;
class CBaseStereoSampleRenderer;

class COrvFormatTransformBaseFilter : public CTransformFilter,
                                      public IOrvVideoFormatTransform,
                                      public IStereoSourceInfo,
                                      public ISpecifyPropertyPages {
public:
    explicit COrvFormatTransformBaseFilter(LPUNKNOWN pUnk = nullptr);
    ~COrvFormatTransformBaseFilter() override;
    static CUnknown *WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT *phr);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    // IOrvVideoFormatTransform
    STDMETHODIMP SetFormat(int inputLayout, int outputMode, double horizontal, double vertical,
                           double theta) override;
    STDMETHODIMP GetFormat(int *pInputLayout, int *pOutputMode, double *pHorizontal, double *pVertical,
                           double *pTheta) override;

    // IStereoSourceInfo: the layout of the output, with no corrections left.
    STDMETHODIMP GetIsStereo(short *pIsStereo) override;
    STDMETHODIMP GetStereoLayout(GUID *pLayout) override;
    STDMETHODIMP GetHorizontalCorrection(double *pValue) override;
    STDMETHODIMP GetVerticalCorrection(double *pValue) override;
    STDMETHODIMP GetExtraCorrectionA(double *pValue) override;
    STDMETHODIMP GetExtraCorrectionB(double *pValue) override;
    STDMETHODIMP GetThetaCorrection(double *pValue) override;
    STDMETHODIMP GetBarrelCorrection(double *pValue) override;

    // ISpecifyPropertyPages
    STDMETHODIMP GetPages(CAUUID *pPages) override;

    // CTransformFilter
    HRESULT CheckInputType(const CMediaType *mtIn) override;
    HRESULT GetMediaType(int iPosition, CMediaType *pMediaType) override;
    HRESULT CheckTransform(const CMediaType *mtIn, const CMediaType *mtOut) override;
    HRESULT DecideBufferSize(IMemAllocator *pAllocator, ALLOCATOR_PROPERTIES *pprop) override;
    HRESULT CompleteConnect(PIN_DIRECTION direction, IPin *pPin) override;
    HRESULT BreakConnect(PIN_DIRECTION direction) override;
    HRESULT Receive(IMediaSample *pSample) override;
    HRESULT Transform(IMediaSample *pIn, IMediaSample *pOut) override;

    // The picture aspect ratio reported for an output size.
    static void PictureAspectRatio(LONG width, LONG height, DWORD *px, DWORD *py);

protected:
    HRESULT TransformFailed(HRESULT hr) override;

private:
    HRESULT AdoptOutputType(const AM_MEDIA_TYPE &mt);
    HRESULT CopySampleProperties(IMediaSample *pIn, IMediaSample *pOut);
    void ClearOutsideViews(const BITMAPINFOHEADER &bih, BYTE *pBits);

    CMediaType m_mtOut;                  // kept with a VIDEOINFOHEADER2 block
    bool m_bDrawThroughGdiPlus = false;  // a single view drawn as a pseudo-stereo pair
    bool m_bOutputTypePending = true;
    CBaseStereoSampleSplitter *m_pSplitter = nullptr;
    CBaseStereoSampleRenderer *m_pRenderer = nullptr;
    GUID m_guidOutputLayout = GUID_NULL;
    int m_nInputLayout = 0;
    int m_nOutputMode = 0;
    double m_dHorizontal = 0.0;
    double m_dVertical = 0.0;
    double m_dTheta = 0.0;
};
