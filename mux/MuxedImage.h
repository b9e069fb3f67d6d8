// The composition object of the multiplexer's output pin: lets the
// multiplexer's own renderer draw the stereo pair into an output buffer,
// writes the eye labels over it when asked, and while an automatic calibration
// runs finds the calibration target in both views and averages the disparity
// into a horizontal and vertical correction until it is stable.
//
// The calibration target is a bright figure with a straight top edge whose
// outline crosses a circle around its centre exactly four times (a bright
// square with a dark chequer in its middle). View coordinates count pixels
// from the view's top-left corner as the viewer sees the picture.
#pragma once
#include "platform/dshowbase/streams.h"
#include "pipeline/kernels/FrameBuffer.h"

class CBaseStereoSampleRenderer;
class CSampleContainer;

// The pixels of one view: a frame and the view's rectangle in picture
// coordinates (rows counted from the picture's top).
struct ViewPixels {
    FrameBuffer frame;
    RECT rect = {0, 0, 0, 0};

    // Red, green and blue of a picture pixel; false outside the frame.
    bool Read(LONG x, LONG y, int *r, int *g, int *b) const;
};

// A found target (or x = y = -1 when none).
struct TargetHit {
    LONG x = -1, y = -1;
    LONG radius = -1;
    bool Found() const { return x >= 0 && y >= 0; }
};

class CMuxedImage {
public:
    CMuxedImage(LONG width, LONG height);
    virtual ~CMuxedImage();
    CMuxedImage(const CMuxedImage &) = delete;
    CMuxedImage &operator=(const CMuxedImage &) = delete;

    // Draws the renderer's pair into the sample with the output type, after the
    // calibration analysis of the inputs when one runs; the labels on top when
    // testPattern is set. E_FAIL for a null sample or type; S_OK without
    // effect for a null renderer. Nothing is drawn, and another failure is
    // answered, when a buffer does not fit its type (CheckBuffers).
    virtual HRESULT Compose(IMediaSample *pSample, const CMediaType *pmt,
                            CBaseStereoSampleRenderer *pRenderer, bool testPattern);
    // VFW_E_TYPE_NOT_ACCEPTED when the type's size is not this object's,
    // VFW_E_BUFFER_OVERFLOW when the output sample is smaller than the type's
    // frame, VFW_E_SAMPLE_REJECTED when an eye's sample is smaller than its
    // view's type says.
    HRESULT CheckBuffers(IMediaSample *pSample, const CMediaType *pmt, CBaseStereoSampleRenderer *pRenderer);
    // "Left" and "Right" centred over each eye's place in the output frame.
    virtual HRESULT DrawEyeLabels(IMediaSample *pSample, const CMediaType *pmt,
                                  CBaseStereoSampleRenderer *pRenderer);

    void ResetCalibration();
    void StartCalibration();
    void StopCalibration() { m_bCalibrating = false; }
    bool IsCalibrating() const { return m_bCalibrating; }
    bool IsResultReady() const { return m_bResultReady; }
    // Mean horizontal and vertical correction in percent when ready, else 0, 0.
    void GetCalibrationResult(double *px, double *py) const;
    LONG GetWidth() const { return m_nWidth; }
    LONG GetHeight() const { return m_nHeight; }

    // One analysed frame of the running calibration.
    void AnalyseCalibration(CBaseStereoSampleRenderer *pRenderer);

    // The bright-pixel rule: bright and not yellow-green.
    static bool IsBrightColour(int r, int g, int b) { return r + g + b >= 651 && 4 * (r + g + b) > 10 * g; }
    // False outside the rectangle (right and bottom edges excluded); a pixel
    // that cannot be read counts as black.
    static bool IsBrightPixel(const ViewPixels &view, LONG x, LONG y, const RECT &rc);
    // The target centre from the four crossings of a circle, with a new radius.
    static TargetHit ProbeCircle(const ViewPixels &view, LONG cx, LONG cy, LONG radius);
    // Whole-view search: the first refined candidate from the top.
    static TargetHit SearchView(const ViewPixels &view);
    // Tracking around an expected place when expected x, y and radius are all
    // above 0, else the whole-view search.
    static TargetHit FindTargetIn(const ViewPixels &view, LONG expectedX, LONG expectedY, LONG radius);

    // Mean brightness (0.0 to 1.0) of one view of the renderer's pair, from
    // a grid of about 160 x 120 pixels; -1.0 without a sample or format, for
    // depths other than 24 and 32 bits, or when nothing could be read.
    static double MeasureBrightness(CBaseStereoSampleRenderer *pRenderer, int eye);
    // The same over one frame: the header's image size sets the row stride,
    // and no read goes past the first `available` bytes of the buffer.
    static double MeasureBrightness(const BITMAPINFOHEADER *pbih, const BYTE *pBits, size_t available);

    // Calibration state, readable for callers that show progress.
    LONG GetSampleCount() const { return m_nSampleCount; }
    LONG GetStableCount() const { return m_nStableCount; }
    bool IsStable() const { return m_bStable != 0; }

private:
    // The target in one view of the renderer's pair; marks a hit on the frame.
    TargetHit FindTarget(CSampleContainer *pView, LONG expectedX, LONG expectedY, LONG radius);
    static TargetHit RefineTarget(const ViewPixels &view, LONG x, LONG y);

    LONG m_nLastDisparityX = -1, m_nLastDisparityY = -1;
    LONG m_nLastLeftX = -1, m_nLastLeftY = -1;
    LONG m_nLastRadius = -1;
    LONG m_bStable = 0;
    LONG m_nSampleCount = 0;
    float m_fMeanX = 0.0f, m_fMeanY = 0.0f;
    double m_dXFactor = 1.8;
    double m_dXOffset = 0.0;
    bool m_bCalibrating = false;
    bool m_bResultReady = false;
    LONG m_nStableCount = 0;
    LONG m_nRequiredCount = 50;
    LONG m_nHeight;
    LONG m_nWidth;
    ULONG_PTR m_gdiplusToken = 0;
};
