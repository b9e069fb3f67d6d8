#include "mux/MuxedImage.h"
#include "pipeline/BaseStereoSampleRenderer.h"
#include "pipeline/FrameGeometry.h"
#include "pipeline/SampleContainer.h"
#include "pipeline/StereoSampleContainer.h"
#include <algorithm>
#include <cmath>
#include <gdiplus.h>

namespace {

constexpr int ProbePoints = 60;
// The brightness grid and its answer when nothing could be measured.
constexpr LONG BrightnessColumns = 160;
constexpr LONG BrightnessRows = 120;
constexpr double NoBrightness = -1.0;
constexpr double Pi = 3.14159265358979323846;
// The whole-view search reads a grid of at most this many steps per side.
constexpr LONG SearchGrid = 64;
// Rows skipped at the top of a view before the search starts.
constexpr LONG SearchTopMargin = 5;
// Corrections (percent of the view size) beyond this are not a target pair.
constexpr double MaxCorrection = 20.0;
// A settling correction this far from the mean restarts the mean.
constexpr double RestartDistance = 10.0;
// After settling, a correction this far from the mean is not counted.
constexpr double StableDistance = 3.0;
// Samples counted before a settled mean is trusted.
constexpr LONG StableMinimumSamples = 20;
// Slopes of the three edge points (x100) may differ by this much.
constexpr LONG SlopeTolerance = 10;
// The radius walk turns this far back from a crossing into the segment before it.
constexpr double WalkTurn = Pi / 10.0;

constexpr Gdiplus::ARGB LabelColour = 0xFFFFFF00;       // opaque yellow
constexpr Gdiplus::ARGB TrackMarkColour = 0xFF0000FF;   // opaque blue
constexpr Gdiplus::ARGB SearchMarkColour = 0xFFFF0000;  // opaque red

// Runs use(bitmap) on a GDI+ bitmap over a frame's own rows (top row
// first); false for formats GDI+ cannot address in place.
template <class Use> bool WithBitmapOver(const FrameBuffer &f, Use use)
{
    Gdiplus::PixelFormat format = 0;
    if (f.bytesPerPixel == 3)
        format = PixelFormat24bppRGB;
    else if (f.bytesPerPixel == 4)
        format = PixelFormat32bppRGB;
    if (!format || f.packedPairs || !f.bits)
        return false;
    BYTE *top = f.Row(f.BufferRow(0));
    Gdiplus::Bitmap bitmap(f.width, f.height, f.topDown ? f.stride : -f.stride, format, top);
    return bitmap.GetLastStatus() == Gdiplus::Ok && use(bitmap);
}

bool DescribeSample(IMediaSample *pSample, const BITMAPINFOHEADER *pbih, FrameBuffer *pFrame)
{
    BYTE *bits = nullptr;
    if (!pSample || !pbih || FAILED(pSample->GetPointer(&bits)) || !bits)
        return false;
    if (!DescribeFrame(pbih, bits, pFrame))
        return false;
    const LONG size = pSample->GetSize();
    return size >= 0 && static_cast<size_t>(size) >= pFrame->size;
}

void MarkHit(const FrameBuffer &frame, LONG x, LONG y, Gdiplus::ARGB colour)
{
    WithBitmapOver(frame, [&](Gdiplus::Bitmap &bitmap) {
        Gdiplus::Graphics graphics(&bitmap);
        Gdiplus::Pen pen(Gdiplus::Color(colour), 2.0f);
        graphics.DrawEllipse(&pen, static_cast<INT>(x - 1), static_cast<INT>(y - 1), 3, 3);
        return true;
    });
}

LONG Round(double v) { return static_cast<LONG>(std::floor(v + 0.5)); }

// Rise over run times 100 as an integer quotient.
LONG Slope100(const POINT &a, const POINT &b) { return (b.y - a.y) * 100 / (b.x - a.x); }

// A run of samples of one class in a scanned row.
struct Run {
    bool bright;
    LONG first, last;  // x of its first and last sample
    LONG span(LONG step) const { return last - first + step; }
};

// Whether a row shows dark, bright, dark runs of the search's proportions;
// the middle of the bright run when it does.
bool RowShowsTarget(const ViewPixels &view, LONG y, LONG step, LONG *pMiddle)
{
    const RECT &rc = view.rect;
    const double w = static_cast<double>(rc.right - rc.left);
    Run runs[3];
    int n = 0;
    for (LONG x = rc.left; x < rc.right; x += step) {
        const bool bright = CMuxedImage::IsBrightPixel(view, x, y, rc);
        if (n > 0 && runs[n - 1].bright == bright) {
            runs[n - 1].last = x;
        } else {
            if (n == 3) {
                runs[0] = runs[1];
                runs[1] = runs[2];
                n = 2;
            }
            runs[n++] = {bright, x, x};
        }
        // Judged on every sample: a dark run long enough after a suitable
        // pair ends the row's scan.
        if (n == 3 && !runs[0].bright && runs[1].bright && !runs[2].bright && runs[0].span(step) > w / 16.0 &&
            runs[1].span(step) > w / 8.0 && runs[2].span(step) > w / 16.0) {
            *pMiddle = (runs[1].first + runs[1].last) / 2;
            return true;
        }
    }
    return false;
}

}  // namespace

bool ViewPixels::Read(LONG x, LONG y, int *r, int *g, int *b) const
{
    if (!frame.bits || x < 0 || y < 0 || x >= frame.width || y >= frame.height || frame.packedPairs)
        return false;
    const BYTE *p = frame.Row(frame.BufferRow(y)) + static_cast<size_t>(x) * frame.bytesPerPixel;
    switch (frame.bytesPerPixel) {
    case 3:
    case 4:
        *b = p[0];
        *g = p[1];
        *r = p[2];
        return true;
    case 2: {
        const WORD v = static_cast<WORD>(p[0] | (p[1] << 8));
        *r = ((v >> 10) & 31) * 255 / 31;
        *g = ((v >> 5) & 31) * 255 / 31;
        *b = (v & 31) * 255 / 31;
        return true;
    }
    default:
        return false;
    }
}

CMuxedImage::CMuxedImage(LONG width, LONG height) : m_nHeight(height), m_nWidth(width)
{
    Gdiplus::GdiplusStartupInput input;
    if (Gdiplus::GdiplusStartup(&m_gdiplusToken, &input, nullptr) != Gdiplus::Ok)
        m_gdiplusToken = 0;
}

CMuxedImage::~CMuxedImage()
{
    if (m_gdiplusToken)
        Gdiplus::GdiplusShutdown(m_gdiplusToken);
}

void CMuxedImage::ResetCalibration()
{
    m_nRequiredCount = 50;
    m_nSampleCount = 0;
    m_fMeanX = m_fMeanY = 0.0f;
    m_dXOffset = 0.0;
    m_bStable = 0;
    m_bCalibrating = false;
    m_bResultReady = false;
    m_nStableCount = 0;
    // Tracking starts afresh with a new calibration.
    m_nLastDisparityX = m_nLastDisparityY = -1;
    m_nLastLeftX = m_nLastLeftY = -1;
    m_nLastRadius = -1;
}

void CMuxedImage::StartCalibration()
{
    ResetCalibration();
    m_bCalibrating = true;
}

void CMuxedImage::GetCalibrationResult(double *px, double *py) const
{
    if (px)
        *px = m_bResultReady ? m_fMeanX : 0.0;
    if (py)
        *py = m_bResultReady ? m_fMeanY : 0.0;
}

HRESULT CMuxedImage::Compose(IMediaSample *pSample, const CMediaType *pmt,
                             CBaseStereoSampleRenderer *pRenderer, bool testPattern)
{
    if (!pSample || !pmt)
        return E_FAIL;
    if (!pRenderer)
        return S_OK;
    HRESULT hr = CheckBuffers(pSample, pmt, pRenderer);
    if (FAILED(hr))
        return hr;
    if (m_bCalibrating)
        AnalyseCalibration(pRenderer);
    pRenderer->RenderIntoSample(pSample, pmt, false);
    if (testPattern)
        DrawEyeLabels(pSample, pmt, pRenderer);
    return S_OK;
}

HRESULT CMuxedImage::CheckBuffers(IMediaSample *pSample, const CMediaType *pmt,
                                  CBaseStereoSampleRenderer *pRenderer)
{
    const BITMAPINFOHEADER *pbih = GetVideoBitmapHeader(pmt);
    if (!pbih)
        return VFW_E_INVALIDMEDIATYPE;
    // The type may have changed since this object was sized for the connection.
    if (pbih->biWidth != m_nWidth || std::labs(pbih->biHeight) != m_nHeight)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const size_t need = FrameBufferBytes(pbih);
    if (need == 0 || pSample->GetSize() < 0 || static_cast<size_t>(pSample->GetSize()) < need)
        return VFW_E_BUFFER_OVERFLOW;
    CStereoSampleContainer *pair = pRenderer->GetStereoContainer();
    if (!pair)
        return S_OK;
    for (int eye = 0; eye < 2; ++eye) {
        CSampleContainer *view = pair->GetView(eye);
        IMediaSample *eyeSample = nullptr;
        view->GetSample(&eyeSample);
        if (!eyeSample)
            continue;
        const BITMAPINFOHEADER *eyeHeader = view->GetBitmapHeader();
        const size_t eyeNeed = eyeHeader ? FrameBufferBytes(eyeHeader) : 0;
        const LONG have = eyeSample->GetSize();
        eyeSample->Release();
        if (eyeNeed == 0 || have < 0 || static_cast<size_t>(have) < eyeNeed)
            return VFW_E_SAMPLE_REJECTED;
    }
    return S_OK;
}

double CMuxedImage::MeasureBrightness(CBaseStereoSampleRenderer *pRenderer, int eye)
{
    CStereoSampleContainer *pair = pRenderer ? pRenderer->GetStereoContainer() : nullptr;
    if (!pair)
        return NoBrightness;
    CSampleContainer *view = pair->GetView(eye);
    const BITMAPINFOHEADER *pbih = view ? view->GetBitmapHeader() : nullptr;
    IMediaSample *sample = nullptr;
    if (view)
        view->GetSample(&sample);
    double result = NoBrightness;
    BYTE *bits = nullptr;
    if (pbih && sample && SUCCEEDED(sample->GetPointer(&bits)) && bits && sample->GetSize() > 0)
        result = MeasureBrightness(pbih, bits, static_cast<size_t>(sample->GetSize()));
    if (sample)
        sample->Release();
    return result;
}

double CMuxedImage::MeasureBrightness(const BITMAPINFOHEADER *pbih, const BYTE *pBits, size_t available)
{
    if (!pbih || !pBits)
        return NoBrightness;
    const LONG width = pbih->biWidth;
    const LONG height = std::labs(pbih->biHeight);
    if (width < 1 || height < 1)
        return NoBrightness;
    LONG colStep = width / BrightnessColumns, rowStep = height / BrightnessRows;
    if (colStep == 0 || rowStep == 0) {
        colStep = width / 4;
        rowStep = height / 3;
    }
    size_t bytesPerPixel = 0;
    if (pbih->biBitCount == 24)
        bytesPerPixel = 3;
    else if (pbih->biBitCount == 32)
        bytesPerPixel = 4;
    if (colStep == 0 || rowStep == 0 || bytesPerPixel == 0)
        return NoBrightness;
    // The stride comes from the header's image size; the buffer bounds every
    // read whatever the header claims.
    const size_t stride = pbih->biSizeImage ? pbih->biSizeImage / static_cast<size_t>(height)
                                            : (static_cast<size_t>(width) * pbih->biBitCount + 31) / 32 * 4;
    double sum = 0.0;
    size_t count = 0;
    for (LONG row = rowStep; row < height; row += rowStep) {
        const size_t rowStart = static_cast<size_t>(row) * stride;
        for (LONG col = colStep; col < width; col += colStep) {
            const size_t at = rowStart + static_cast<size_t>(col) * bytesPerPixel;
            if (at + 3 > available)
                break;
            const BYTE *p = pBits + at;
            sum += 0.299 * p[2] + 0.587 * p[1] + 0.114 * p[0];
            ++count;
        }
    }
    return count ? sum / static_cast<double>(count) / 255.0 : NoBrightness;
}

HRESULT CMuxedImage::DrawEyeLabels(IMediaSample *pSample, const CMediaType *pmt,
                                   CBaseStereoSampleRenderer *pRenderer)
{
    FrameBuffer frame;
    if (!pSample || !pmt || !pmt->pbFormat || !DescribeSample(pSample, GetVideoBitmapHeader(pmt), &frame))
        return E_FAIL;
    CStereoSampleContainer *pair = pRenderer ? pRenderer->GetStereoContainer() : nullptr;
    if (!pair)
        return S_OK;
    const bool drawn = WithBitmapOver(frame, [&](Gdiplus::Bitmap &bitmap) {
        Gdiplus::Graphics graphics(&bitmap);
        const RECT rcLeft = pair->GetLeft()->GetTargetRect();
        const RECT rcRight = pair->GetRight()->GetTargetRect();
        const float points = static_cast<float>(rcLeft.bottom - rcLeft.top) / 4.0f;
        Gdiplus::FontFamily arial(L"Arial");
        // A machine without Arial (or a stand-in for it) still gets labels.
        const Gdiplus::FontFamily *family =
            arial.GetLastStatus() == Gdiplus::Ok ? &arial : Gdiplus::FontFamily::GenericSansSerif();
        Gdiplus::Font font(family, points > 0.0f ? points : 1.0f, Gdiplus::FontStyleBold, Gdiplus::UnitPoint);
        Gdiplus::SolidBrush brush{Gdiplus::Color(LabelColour)};
        const struct {
            const wchar_t *text;
            RECT rc;
        } labels[] = {{L"Left", rcLeft}, {L"Right", rcRight}};
        for (const auto &label : labels) {
            Gdiplus::RectF box;
            graphics.MeasureString(label.text, -1, &font, Gdiplus::PointF(0.0f, 0.0f), &box);
            const float w = static_cast<float>(label.rc.right - label.rc.left);
            const float h = static_cast<float>(label.rc.bottom - label.rc.top);
            const Gdiplus::PointF at(label.rc.left + w / 2 - box.Width / 2,
                                     label.rc.top + h / 2 - box.Height / 2);
            graphics.DrawString(label.text, -1, &font, at, &brush);
        }
        return true;
    });
    return drawn ? S_OK : E_FAIL;
}

bool CMuxedImage::IsBrightPixel(const ViewPixels &view, LONG x, LONG y, const RECT &rc)
{
    if (x < rc.left || x >= rc.right || y < rc.top || y >= rc.bottom)
        return false;
    int r = 0, g = 0, b = 0;
    if (!view.Read(x, y, &r, &g, &b))
        r = g = b = 0;
    return IsBrightColour(r, g, b);
}

TargetHit CMuxedImage::ProbeCircle(const ViewPixels &view, LONG cx, LONG cy, LONG radius)
{
    TargetHit none;
    if (radius < 1)
        return none;
    POINT pts[ProbePoints];
    bool bright[ProbePoints];
    for (int k = 0; k < ProbePoints; ++k) {
        const double a = k * 2.0 * Pi / ProbePoints;
        pts[k] = {Round(cx + radius * std::cos(a)), Round(cy + radius * std::sin(a))};
        bright[k] = IsBrightPixel(view, pts[k].x, pts[k].y, view.rect);
    }
    int changes = 0;
    int at[4] = {0, 0, 0, 0};
    for (int k = 0; k < ProbePoints; ++k) {
        if (bright[k] == bright[(k + ProbePoints - 1) % ProbePoints])
            continue;
        if (changes < 4)
            at[changes] = k;
        ++changes;
    }
    if (changes != 4)
        return none;

    // Where the outline crosses the circle, between the last sample of one
    // class and the first of the next: halving that arc a few times places
    // the crossing within a fraction of a pixel, so that the chords meet at
    // the centre however the samples fall.
    double cross[4][2];
    for (int i = 0; i < 4; ++i) {
        double lo = (at[i] - 1) * 2.0 * Pi / ProbePoints, hi = at[i] * 2.0 * Pi / ProbePoints;
        const bool after = bright[at[i]];
        for (int step = 0; step < 8; ++step) {
            const double mid = (lo + hi) / 2.0;
            const bool b = IsBrightPixel(view, Round(cx + radius * std::cos(mid)),
                                         Round(cy + radius * std::sin(mid)), view.rect);
            (b == after ? hi : lo) = mid;
        }
        const double a = (lo + hi) / 2.0;
        cross[i][0] = cx + radius * std::cos(a);
        cross[i][1] = cy + radius * std::sin(a);
    }

    // Chord from the first to the third crossing against the chord from the
    // second to the fourth.
    const double d1x = cross[2][0] - cross[0][0], d1y = cross[2][1] - cross[0][1];
    const double d2x = cross[3][0] - cross[1][0], d2y = cross[3][1] - cross[1][1];
    const double det = d1x * d2y - d1y * d2x;
    if (det == 0.0)
        return none;
    const double ex = cross[1][0] - cross[0][0], ey = cross[1][1] - cross[0][1];
    const double t = (ex * d2y - ey * d2x) / det;
    const double u = (ex * d1y - ey * d1x) / det;
    if (t < 0.0 || t > 1.0 || u < 0.0 || u > 1.0)
        return none;
    TargetHit hit;
    hit.x = Round(cross[0][0] + t * d1x);
    hit.y = Round(cross[0][1] + t * d1y);

    // The new radius: half the way from the centre to the figure along a
    // direction just before a crossing that leads into the dark part.
    for (int i = 0; i < 4; ++i) {
        const double a = at[i] * 2.0 * Pi / ProbePoints - WalkTurn;
        const double dx = std::cos(a), dy = std::sin(a);
        if (IsBrightPixel(view, Round(hit.x + radius * dx), Round(hit.y + radius * dy), view.rect))
            continue;
        // The ray starts on the crossing lines, where a pixel may still be
        // bright: the walk counts from the first dark pixel on.
        const LONG limit = (view.rect.right - view.rect.left) + (view.rect.bottom - view.rect.top);
        bool inDark = false;
        for (LONG d = 1; d <= limit; ++d) {
            const LONG x = Round(hit.x + d * dx), y = Round(hit.y + d * dy);
            if (x < view.rect.left || x >= view.rect.right || y < view.rect.top || y >= view.rect.bottom)
                return none;
            const bool brightHere = IsBrightPixel(view, x, y, view.rect);
            if (!brightHere) {
                inDark = true;
            } else if (inDark) {
                hit.radius = static_cast<LONG>((d - 1) * 0.5);
                return hit;
            } else if (d >= radius) {
                break;  // no dark part along this ray
            }
        }
    }
    return none;
}

TargetHit CMuxedImage::RefineTarget(const ViewPixels &view, LONG x, LONG y)
{
    TargetHit none;
    const RECT &rc = view.rect;
    auto bright = [&](LONG px, LONG py) { return IsBrightPixel(view, px, py, rc); };
    if (!bright(x, y))
        return none;
    // T: the topmost bright pixel of the column.
    POINT T = {x, y};
    while (bright(T.x, T.y - 1))
        --T.y;
    // Follows the upper edge one column at a time: up while the pixel above
    // is bright (at most the view's height), down one row where the edge
    // pixel is dark, ending where neither is bright.
    const LONG climbLimit = rc.bottom - rc.top;
    auto walk = [&](int dir) {
        POINT p = T;
        for (;;) {
            const LONG nx = p.x + dir;
            if (bright(nx, p.y)) {
                LONG ny = p.y;
                for (LONG c = 0; c < climbLimit && bright(nx, ny - 1); ++c)
                    --ny;
                p = {nx, ny};
            } else if (bright(nx, p.y + 1)) {
                p = {nx, p.y + 1};
            } else {
                return p;
            }
        }
    };
    const POINT R = walk(1);
    const POINT L = walk(-1);
    if (L.x == T.x || T.x == R.x || L.x == R.x)
        return none;
    const LONG sLT = Slope100(L, T), sLR = Slope100(L, R), sTR = Slope100(T, R);
    if (std::labs(sLT - sLR) > SlopeTolerance || std::labs(sLT - sTR) > SlopeTolerance ||
        std::labs(sLR - sTR) > SlopeTolerance)
        return none;
    const double ex = R.x - L.x, ey = R.y - L.y;
    const LONG radius = static_cast<LONG>(std::sqrt(ex * ex + ey * ey) / 6.0);
    // Half a side below the edge: the edge vector turned a quarter turn
    // towards larger y, halved, from the edge's middle.
    const double cx = (L.x + R.x) / 2.0 - ey / 2.0;
    const double cy = (L.y + R.y) / 2.0 + ex / 2.0;
    return ProbeCircle(view, Round(cx), Round(cy), radius);
}

TargetHit CMuxedImage::SearchView(const ViewPixels &view)
{
    const RECT &rc = view.rect;
    // Views under 64 pixels still advance one pixel at a time.
    const LONG stepX = std::max<LONG>(1, (rc.right - rc.left) / SearchGrid);
    const LONG stepY = std::max<LONG>(1, (rc.bottom - rc.top) / SearchGrid);
    bool previousShows = false;
    for (LONG y = rc.top + SearchTopMargin; y < rc.bottom; y += stepY) {
        LONG middle = 0;
        const bool shows = RowShowsTarget(view, y, stepX, &middle);
        if (shows && previousShows) {
            TargetHit hit = RefineTarget(view, middle, y);
            if (hit.Found())
                return hit;
        }
        previousShows = shows;
    }
    return TargetHit{};
}

TargetHit CMuxedImage::FindTargetIn(const ViewPixels &view, LONG expectedX, LONG expectedY, LONG radius)
{
    if (expectedX > 0 && expectedY > 0 && radius > 0)
        return ProbeCircle(view, expectedX, expectedY, radius);
    return SearchView(view);
}

TargetHit CMuxedImage::FindTarget(CSampleContainer *pView, LONG expectedX, LONG expectedY, LONG radius)
{
    TargetHit none;
    IMediaSample *sample = nullptr;
    if (!pView || pView->GetSample(&sample) != S_OK || !sample)
        return none;
    ViewPixels view;
    if (DescribeSample(sample, pView->GetBitmapHeader(), &view.frame)) {
        // The view's source rectangle counts buffer rows; the search counts
        // picture rows from the top.
        RECT src = pView->GetSourceRect();
        view.rect = src;
        if (!view.frame.topDown) {
            view.rect.top = view.frame.height - src.bottom;
            view.rect.bottom = view.frame.height - src.top;
        }
        const bool tracking = expectedX > 0 && expectedY > 0 && radius > 0;
        TargetHit hit = FindTargetIn(view, expectedX, expectedY, radius);
        if (hit.Found())
            MarkHit(view.frame, hit.x, hit.y, tracking ? TrackMarkColour : SearchMarkColour);
        sample->Release();
        return hit;
    }
    sample->Release();
    return none;
}

void CMuxedImage::AnalyseCalibration(CBaseStereoSampleRenderer *pRenderer)
{
    CStereoSampleContainer *pair = pRenderer ? pRenderer->GetStereoContainer() : nullptr;
    if (!pair)
        return;
    const SIZE leftSize = pair->GetLeft()->GetSourceSize();
    const SIZE rightSize = pair->GetRight()->GetSourceSize();
    if (leftSize.cx != rightSize.cx || leftSize.cy != rightSize.cy || leftSize.cx < 1 || leftSize.cy < 1)
        return;
    const double w = leftSize.cx, h = leftSize.cy;

    TargetHit left;
    if (m_nLastLeftX > 0 && m_nLastLeftY >= 1 && m_nLastRadius >= 1) {
        left = FindTarget(pair->GetLeft(), m_nLastLeftX, m_nLastLeftY, m_nLastRadius);
    } else {
        m_nLastLeftX = m_nLastLeftY = -1;
        m_nLastRadius = -1;
    }
    if (!left.Found()) {
        m_nLastLeftX = m_nLastLeftY = -1;
        m_nLastRadius = -1;
        left = FindTarget(pair->GetLeft(), -1, -1, -1);
    }

    TargetHit right;
    if (left.x > 0 && left.y > 0) {
        LONG ex = -1, ey = -1;
        if (m_nLastDisparityX >= 0 && m_nLastDisparityY >= 0) {
            ex = left.x - m_nLastDisparityX;
            ey = left.y - m_nLastDisparityY;
        }
        right = FindTarget(pair->GetRight(), ex, ey, left.radius);
    }
    if (!(right.x > 0 && right.y > 0 && left.y > 0)) {
        m_nLastDisparityX = m_nLastDisparityY = -1;
        return;
    }

    m_nLastDisparityX = left.x - right.x;
    m_nLastDisparityY = left.y - right.y;
    m_nLastLeftX = left.x;
    m_nLastLeftY = left.y;
    m_nLastRadius = left.radius;
    const double xc = ((w * m_dXOffset - left.radius) * m_dXFactor + (left.x - right.x)) * 0.5 * 200.0 / w;
    const double yc = (left.y - right.y) * 0.5 * 200.0 / h;
    if (std::fabs(xc) < MaxCorrection && std::fabs(yc) < MaxCorrection) {
        bool counts = true;
        if (!m_bStable) {
            if (m_nSampleCount < m_nRequiredCount) {
                if (std::fabs(xc - m_fMeanX) > RestartDistance) {
                    m_nSampleCount = 0;
                    m_fMeanX = m_fMeanY = 0.0f;
                }
            } else {
                m_bStable = 1;
                m_nSampleCount = 1;
            }
        } else if (m_nSampleCount > StableMinimumSamples) {
            if (std::fabs(xc - m_fMeanX) >= StableDistance || std::fabs(yc - m_fMeanY) >= StableDistance)
                counts = false;
            else
                ++m_nStableCount;
        }
        if (counts) {
            const double n = m_nSampleCount;
            m_fMeanX = static_cast<float>((m_fMeanX * n + xc) / (n + 1.0));
            m_fMeanY = static_cast<float>((m_fMeanY * n + yc) / (n + 1.0));
            ++m_nSampleCount;
        }
    }
    if (m_nStableCount >= m_nRequiredCount) {
        m_bCalibrating = false;
        m_bResultReady = true;
    }
}
