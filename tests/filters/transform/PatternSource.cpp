/*
 * A DirectShow push source for tests with one output pin, a CPatternStream that the filter's
 * constructor creates and that registers itself with the filter. The stream offers one
 * uncompressed RGB type of the given size, asks the allocator for four buffers of one frame each,
 * and on every FillBuffer call paints the next frame through the pattern function, stamping it 40
 * ms after the one before. Once the frame count is reached FillBuffer returns S_FALSE, which the
 * CSourceStream worker turns into end of stream.
 */
#include "PatternSource.h"
#include <new>

namespace {

// {5C1E3A20-6B0F-4E8A-9D55-2A7C4B1E9F31}
const GUID CLSID_PatternSource = {
    0x5c1e3a20, 0x6b0f, 0x4e8a, {0x9d, 0x55, 0x2a, 0x7c, 0x4b, 0x1e, 0x9f, 0x31}};

class CPatternStream : public CSourceStream {
public:
    CPatternStream(HRESULT *phr, CSource *pFilter, LONG w, LONG h, WORD bits, int frames, PatternFn pattern,
                   int painted)
        : CSourceStream("pattern stream", phr, pFilter, L"Out"), m_w(w), m_h(h), m_bits(bits),
          m_frames(frames), m_painted(painted), m_pattern(std::move(pattern))
    {
    }

    HRESULT GetMediaType(CMediaType *pmt) override
    {
        auto *vih = reinterpret_cast<VIDEOINFOHEADER *>(pmt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
        if (!vih)
            return E_OUTOFMEMORY;
        ZeroMemory(vih, sizeof(VIDEOINFOHEADER));
        // 400000 units of 100 ns is 40 ms, the same spacing FillBuffer gives the timestamps.
        vih->AvgTimePerFrame = 400000;
        vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        vih->bmiHeader.biWidth = m_w;
        // A positive height makes this a bottom-up DIB, which is why FillBuffer writes picture row
        // y into buffer row m_h - 1 - y.
        vih->bmiHeader.biHeight = m_h;
        vih->bmiHeader.biPlanes = 1;
        vih->bmiHeader.biBitCount = m_bits;
        vih->bmiHeader.biCompression = BI_RGB;
        vih->bmiHeader.biSizeImage = static_cast<DWORD>(Stride() * m_h);
        pmt->SetType(&MEDIATYPE_Video);
        // Any depth other than 32 is labelled RGB24.
        pmt->SetSubtype(m_bits == 32 ? &MEDIASUBTYPE_RGB32 : &MEDIASUBTYPE_RGB24);
        pmt->SetFormatType(&FORMAT_VideoInfo);
        pmt->SetTemporalCompression(FALSE);
        pmt->SetSampleSize(vih->bmiHeader.biSizeImage);
        return S_OK;
    }

    HRESULT DecideBufferSize(IMemAllocator *pAlloc, ALLOCATOR_PROPERTIES *pRequest) override
    {
        pRequest->cBuffers = 4;
        pRequest->cbBuffer = static_cast<long>(Stride() * m_h);
        // The base allocator rejects an alignment of zero.
        if (pRequest->cbAlign < 1)
            pRequest->cbAlign = 1;
        ALLOCATOR_PROPERTIES actual = {};
        HRESULT hr = pAlloc->SetProperties(pRequest, &actual);
        if (FAILED(hr))
            return hr;
        // The allocator may grant less than asked; a buffer smaller than one whole frame fails the
        // connection.
        return actual.cbBuffer < pRequest->cbBuffer ? E_FAIL : S_OK;
    }

    HRESULT FillBuffer(IMediaSample *pSample) override
    {
        if (m_next >= m_frames)
            return S_FALSE;
        BYTE *p = nullptr;
        pSample->GetPointer(&p);
        const int bpp = m_bits / 8;
        // With m_painted 4, frames 0 to 3 are painted; later frames leave the buffer as the
        // allocator handed it over, and the sample is still sent with a full length.
        for (LONG y = 0; (m_painted < 0 || m_next < m_painted) && y < m_h; ++y) {
            BYTE *row = p + static_cast<size_t>(m_h - 1 - y) * Stride();
            for (LONG x = 0; x < m_w; ++x) {
                const DWORD c = m_pattern(x, y, m_next);
                BYTE *px = row + static_cast<size_t>(x) * bpp;
                // The colour is 0xRRGGBB, so its low byte is blue; DIB pixels are stored blue,
                // green, red.
                px[0] = static_cast<BYTE>(c);
                px[1] = static_cast<BYTE>(c >> 8);
                px[2] = static_cast<BYTE>(c >> 16);
                if (bpp == 4)
                    px[3] = 0;
            }
        }
        // Frame n spans n x 40 ms to (n + 1) x 40 ms, so frame 1 starts at 400000.
        REFERENCE_TIME start = m_next * 400000LL, stop = start + 400000;
        pSample->SetTime(&start, &stop);
        pSample->SetSyncPoint(TRUE);
        pSample->SetActualDataLength(static_cast<long>(Stride() * m_h));
        ++m_next;
        return S_OK;
    }

private:
    // Rows are padded to 4 bytes: width 321 at 24 bits gives (321 x 24 + 31) / 32 = 241 dwords,
    // 964 bytes for 963 bytes of pixels.
    LONG Stride() const { return ((m_w * m_bits + 31) / 32) * 4; }
    LONG m_w, m_h;
    WORD m_bits;
    int m_frames;
    int m_painted;
    int m_next = 0;
    PatternFn m_pattern;
};

}  // namespace

CPatternSource::CPatternSource(LONG width, LONG height, WORD bits, int frames, PatternFn pattern,
                               int paintedFrames)
    : CSource("pattern source", nullptr, CLSID_PatternSource)
{
    // The stream is not kept by pointer: CSourceStream's constructor adds it to this filter's
    // pins, and CSource deletes its pins when it is destroyed.
    HRESULT hr = S_OK;
    new (std::nothrow)
        CPatternStream(&hr, this, width, height, bits, frames, std::move(pattern), paintedFrames);
}

CPatternSource::~CPatternSource() = default;
