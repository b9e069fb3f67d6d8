// The YUY2/UYVY decompressor that stands in for the platform's YUV codec:
// registered in the prefix where the platform has none (the fixture of the
// tests that decode camera YUY2), its kernel against the plain formula, the
// driver through the video compression manager, and the system's AVI
// Decompressor turning a kit camera's YUY2 into RGB with it.
#include <gtest/gtest.h>
#include "FakeCameraKit.h"
#include "FuzzLoop.h"
#include "ModuleRegistration.h"
#include "platform/yuvcodec/PackedYuvToRgb.h"
#include "../filters/olesource/PixelSink.h"

#include <mmsystem.h>
#include <vfw.h>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr DWORD Yuy2 = MAKEFOURCC('Y', 'U', 'Y', '2');
constexpr DWORD Uyvy = MAKEFOURCC('U', 'Y', 'V', 'Y');

std::string CodecPath() { return WinPath(JOV_YUV_CODEC_PATH); }

BITMAPINFOHEADER Header(DWORD compression, LONG width, LONG height, WORD bits)
{
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = bits;
    h.biCompression = compression;
    h.biSizeImage = ((width * bits / 8 + 3) & ~3) * std::abs(height);
    return h;
}

// BT.601 studio range in floating point, 0x00RRGGBB.
DWORD Reference(int y, int u, int v)
{
    const double c = 1.164383 * (y - 16), d = u - 128.0, e = v - 128.0;
    const double rgb[3] = {c + 1.596027 * e, c - 0.391762 * d - 0.812968 * e, c + 2.017232 * d};
    DWORD out = 0;
    for (double x : rgb)
        out = (out << 8) | static_cast<DWORD>(std::lround(std::min(255.0, std::max(0.0, x))));
    return out;
}

bool Within(DWORD a, DWORD b, int tolerance)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) >
            tolerance)
            return false;
    return true;
}

// A buffer of `size` bytes that ends where a page without access begins:
// reading or writing one byte past it faults at once. Filled with `fill`.
class GuardedBuffer {
public:
    explicit GuardedBuffer(size_t size, BYTE fill = 0x5A) : m_size(size)
    {
        SYSTEM_INFO si;
        GetSystemInfo(&si);
        const size_t page = si.dwPageSize, span = (size + page - 1) / page * page;
        m_base =
            static_cast<BYTE *>(VirtualAlloc(nullptr, span + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old = 0;
        if (!m_base || !VirtualProtect(m_base + span, page, PAGE_NOACCESS, &old))
            return;
        m_data = m_base + span - size;
        memset(m_data, fill, size);
    }
    ~GuardedBuffer()
    {
        if (m_base)
            VirtualFree(m_base, 0, MEM_RELEASE);
    }
    GuardedBuffer(const GuardedBuffer &) = delete;
    GuardedBuffer &operator=(const GuardedBuffer &) = delete;
    BYTE *Data() const { return m_data; }
    size_t Size() const { return m_size; }
    bool Holds(BYTE value) const
    {
        for (size_t i = 0; i < m_size; ++i)
            if (m_data[i] != value)
                return false;
        return true;
    }

private:
    BYTE *m_base = nullptr;
    BYTE *m_data = nullptr;
    size_t m_size = 0;
};

// Names the case that runs when the process faults. A read or write past a
// buffer that ends at a page without access ends the program at once, before
// any check can report; the line this writes first says in which case.
class CaseNamedOnFault {
public:
    CaseNamedOnFault() : m_handler(AddVectoredExceptionHandler(1, Handler)) { s_current = this; }
    ~CaseNamedOnFault()
    {
        s_current = nullptr;
        if (m_handler)
            RemoveVectoredExceptionHandler(m_handler);
    }
    CaseNamedOnFault(const CaseNamedOnFault &) = delete;
    CaseNamedOnFault &operator=(const CaseNamedOnFault &) = delete;
    void Set(std::string name) { m_name = std::move(name); }

private:
    static LONG CALLBACK Handler(EXCEPTION_POINTERS *e)
    {
        const EXCEPTION_RECORD *r = e->ExceptionRecord;
        if (s_current && r->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && r->NumberParameters >= 2) {
            char line[768];
            const int n = snprintf(line, sizeof line, "%s: faulted %s %p\n", s_current->m_name.c_str(),
                                   r->ExceptionInformation[0] ? "writing" : "reading",
                                   reinterpret_cast<void *>(r->ExceptionInformation[1]));
            DWORD written = 0;
            WriteFile(GetStdHandle(STD_ERROR_HANDLE), line,
                      static_cast<DWORD>(std::min<int>(n, sizeof line - 1)), &written, nullptr);
        }
        return EXCEPTION_CONTINUE_SEARCH;
    }

    static CaseNamedOnFault *s_current;
    PVOID m_handler;
    std::string m_name;
};
CaseNamedOnFault *CaseNamedOnFault::s_current = nullptr;

// {6A1F0C52-3B7E-4D21-8C9A-5E2D7B4F1A63}
const GUID CLSID_Yuy2FrameSource = {
    0x6a1f0c52, 0x3b7e, 0x4d21, {0x8c, 0x9a, 0x5e, 0x2d, 0x7b, 0x4f, 0x1a, 0x63}};

// A push source of YUY2 frames of one grey level each; a level below 0 sends
// the frame with no bytes at all, as an AVI's zero-length chunk arrives.
class CYuy2FrameSource : public CSource {
public:
    CYuy2FrameSource(LONG width, LONG height, std::vector<int> levels)
        : CSource("yuy2 frames", nullptr, CLSID_Yuy2FrameSource)
    {
        HRESULT hr = S_OK;
        new (std::nothrow) Stream(&hr, this, width, height, std::move(levels));
    }

private:
    class Stream : public CSourceStream {
    public:
        Stream(HRESULT *phr, CSource *filter, LONG w, LONG h, std::vector<int> levels)
            : CSourceStream("yuy2 frames", phr, filter, L"Out"), m_w(w), m_h(h), m_levels(std::move(levels))
        {
        }
        HRESULT GetMediaType(CMediaType *pmt) override
        {
            auto *vih = reinterpret_cast<VIDEOINFOHEADER *>(pmt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
            if (!vih)
                return E_OUTOFMEMORY;
            ZeroMemory(vih, sizeof(VIDEOINFOHEADER));
            vih->AvgTimePerFrame = 400000;
            vih->bmiHeader = Header(Yuy2, m_w, m_h, 16);
            pmt->SetType(&MEDIATYPE_Video);
            pmt->SetSubtype(&MEDIASUBTYPE_YUY2);
            pmt->SetFormatType(&FORMAT_VideoInfo);
            pmt->SetTemporalCompression(FALSE);
            pmt->SetSampleSize(vih->bmiHeader.biSizeImage);
            return S_OK;
        }
        HRESULT DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request) override
        {
            request->cBuffers = 2;
            request->cbBuffer = m_w * 2 * m_h;
            if (request->cbAlign < 1)
                request->cbAlign = 1;
            ALLOCATOR_PROPERTIES actual = {};
            const HRESULT hr = allocator->SetProperties(request, &actual);
            return FAILED(hr) ? hr : actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
        }
        HRESULT FillBuffer(IMediaSample *sample) override
        {
            if (m_next >= m_levels.size())
                return S_FALSE;
            const int level = m_levels[m_next];
            BYTE *p = nullptr;
            sample->GetPointer(&p);
            for (LONG i = 0; level >= 0 && i < m_w * m_h; ++i) {
                p[i * 2] = static_cast<BYTE>(level);
                p[i * 2 + 1] = 128;
            }
            REFERENCE_TIME start = static_cast<REFERENCE_TIME>(m_next) * 400000, stop = start + 400000;
            sample->SetTime(&start, &stop);
            sample->SetSyncPoint(TRUE);
            sample->SetActualDataLength(level >= 0 ? m_w * 2 * m_h : 0);
            ++m_next;
            return S_OK;
        }

    private:
        LONG m_w, m_h;
        std::vector<int> m_levels;
        size_t m_next = 0;
    };
};

// `upstream` -> the system's AVI Decompressor -> the sink in `graph`: the
// upstream pin straight onto the decompressor, the decompressor's output by
// negotiation. Answers the first step that did not give S_OK.
HRESULT BuildDecompressorGraph(CTestGraph &graph, IBaseFilter *upstream, const wchar_t *upstreamName,
                               IBaseFilter *decompressor, CPixelSink *sink)
{
    HRESULT hr = graph.Add(upstream, upstreamName);
    if (hr == S_OK)
        hr = graph.Add(decompressor, L"AVI Decompressor");
    if (hr == S_OK)
        hr = graph.Add(sink, L"sink");
    if (hr != S_OK)
        return hr;
    IPin *out = FirstPin(upstream, PINDIR_OUTPUT), *in = FirstPin(decompressor, PINDIR_INPUT);
    IPin *decoded = FirstPin(decompressor, PINDIR_OUTPUT);
    hr = graph.Graph()->ConnectDirect(out, in, nullptr);
    if (hr == S_OK)
        hr = graph.Graph()->Connect(decoded, sink->Pin());
    out->Release();
    in->Release();
    decoded->Release();
    return hr;
}

}  // namespace

// Registration where the platform has no YUV codec: the video compression
// manager then finds a decompressor for both layouts. Run first: the other
// programs that decode camera YUY2 depend on it.
TEST(YuvCodec, RegisteredWhereThePlatformHasNone)
{
    ASSERT_EQ(0u, RunChildProcess("regsvr32.exe /s \"" + CodecPath() + "\"", 60000));
    for (DWORD fourcc : {Yuy2, Uyvy}) {
        BITMAPINFOHEADER in = Header(fourcc, 64, 48, 16);
        HIC hic = ICLocate(ICTYPE_VIDEO, fourcc, &in, nullptr, ICMODE_DECOMPRESS);
        ASSERT_NE(nullptr, hic) << std::hex << fourcc;
        ICClose(hic);
    }
}

TEST(YuvCodec, KernelFollowsTheFormula)
{
    // Corners of the colour space, the studio range's ends and a grey.
    const int samples[][3] = {{16, 128, 128},  {235, 128, 128}, {0, 0, 0},
                              {255, 255, 255}, {81, 90, 240},   {145, 54, 34},
                              {41, 240, 110},  {126, 128, 128}, {210, 16, 146}};
    for (const auto &s : samples)
        EXPECT_TRUE(Within(Reference(s[0], s[1], s[2]), PackedYuvPixel(s[0], s[1], s[2]), 1))
            << s[0] << " " << s[1] << " " << s[2] << ": " << std::hex << PackedYuvPixel(s[0], s[1], s[2]);

    // Every row in both layouts and depths, eight pixels at a time and the
    // rest, gives the pixel of the formula at its place; a bottom-up
    // destination is filled from its last row.
    constexpr LONG W = 22, H = 5;
    std::vector<BYTE> src(W * 2 * H);
    srand(7);
    for (BYTE &b : src)
        b = static_cast<BYTE>(rand());
    for (PackedYuvLayout layout : {PackedYuvLayout::Yuy2, PackedYuvLayout::Uyvy})
        for (int bpp : {3, 4})
            for (bool bottomUp : {false, true}) {
                const LONG stride = (W * bpp + 3) & ~3;
                std::vector<BYTE> dst(stride * H, 0xEE);
                BYTE *first = bottomUp ? dst.data() + (H - 1) * stride : dst.data();
                PackedYuvToRgb(layout, src.data(), W * 2, W, H, first, bottomUp ? -stride : stride, bpp);
                for (LONG y = 0; y < H; ++y)
                    for (LONG x = 0; x < W; ++x) {
                        const BYTE *p = src.data() + y * W * 2 + (x & ~1) * 2;
                        const bool yuy2 = layout == PackedYuvLayout::Yuy2;
                        const int luma = yuy2 ? p[(x & 1) * 2] : p[(x & 1) * 2 + 1];
                        const int u = yuy2 ? p[1] : p[0], v = yuy2 ? p[3] : p[2];
                        const BYTE *o = dst.data() + (bottomUp ? H - 1 - y : y) * stride + x * bpp;
                        const DWORD got = (DWORD(o[2]) << 16) | (DWORD(o[1]) << 8) | o[0];
                        ASSERT_EQ(PackedYuvPixel(luma, u, v), got)
                            << "layout " << int(layout) << " bpp " << bpp << " at " << x << "," << y;
                        if (bpp == 4) {
                            ASSERT_EQ(0, o[3]);
                        }
                    }
            }
}

// The driver as the AVI Decompressor meets it: it takes YUY2 and UYVY of an
// even width into 24-bit or 32-bit RGB of the same size, and refuses the
// rest; a decoded frame has the picture's top row where the output's
// orientation puts it.
TEST(YuvCodec, DecompressesThroughTheCompressionManager)
{
    HIC hic = ICOpen(ICTYPE_VIDEO, Yuy2, ICMODE_DECOMPRESS);
    ASSERT_NE(nullptr, hic);
    ICINFO info{};
    EXPECT_EQ(static_cast<LRESULT>(sizeof info), ICGetInfo(hic, &info, sizeof info));
    EXPECT_EQ(ICTYPE_VIDEO, info.fccType);

    BITMAPINFOHEADER in = Header(Yuy2, 4, 2, 16);
    BITMAPINFOHEADER rgb24 = Header(BI_RGB, 4, 2, 24);
    EXPECT_EQ(ICERR_OK, ICDecompressQuery(hic, &in, nullptr));
    EXPECT_EQ(ICERR_OK, ICDecompressQuery(hic, &in, &rgb24));
    struct Refused {
        const char *what;
        BITMAPINFOHEADER in, out;
    } refused[] = {
        {"odd width", Header(Yuy2, 3, 2, 16), Header(BI_RGB, 3, 2, 24)},
        {"image size short of the rows",
         [] {
             auto h = Header(Yuy2, 4, 2, 16);
             h.biSizeImage = 8;
             return h;
         }(),
         rgb24},
        {"other compression", Header(MAKEFOURCC('Y', 'V', '1', '2'), 4, 2, 12), rgb24},
        {"16-bit output", in, Header(BI_RGB, 4, 2, 16)},
        {"other output size", in, Header(BI_RGB, 8, 2, 24)},
        {"compressed output", in, Header(Yuy2, 4, 2, 16)},
        {"output image size short of the rows",
         [] {
             auto h = Header(BI_RGB, 4, 2, 24);
             h.biSizeImage = 16;
             return h;
         }(),
         rgb24},
    };
    for (const Refused &r : refused) {
        EXPECT_EQ(ICERR_BADFORMAT, ICDecompressQuery(hic, &r.in, &r.out)) << r.what;
        // Beginning takes the input's own format in place of the output, as
        // the platform's AVI Decompressor begins; nothing else it refuses.
        const bool inputAsOutput = r.out.biCompression == r.in.biCompression &&
                                   r.out.biWidth == r.in.biWidth && r.out.biHeight == r.in.biHeight;
        if (!inputAsOutput) {
            EXPECT_EQ(ICERR_BADFORMAT, ICDecompressBegin(hic, &r.in, &r.out)) << r.what;
        }
    }
    EXPECT_EQ(ICERR_OK, ICDecompressBegin(hic, &in, &in));
    ICDecompressEnd(hic);

    BITMAPINFOHEADER proposed{};
    ASSERT_EQ(ICERR_OK, ICDecompressGetFormat(hic, &in, &proposed));
    EXPECT_EQ(BI_RGB, proposed.biCompression);
    EXPECT_EQ(4, proposed.biWidth);
    EXPECT_EQ(2, proposed.biHeight);

    // Top row: black, white; bottom row: two grey pixel pairs.
    const BYTE frame[] = {16, 128, 16, 128, 235, 128, 235, 128, 126, 128, 126, 128, 126, 128, 126, 128};
    for (bool bottomUp : {true, false}) {
        BITMAPINFOHEADER out = Header(BI_RGB, 4, bottomUp ? 2 : -2, 32);
        BYTE pixels[32] = {};
        ASSERT_EQ(ICERR_OK, ICDecompressBegin(hic, &in, &out));
        ASSERT_EQ(ICERR_OK, ICDecompress(hic, 0, &in, const_cast<BYTE *>(frame), &out, pixels));
        ICDecompressEnd(hic);
        const BYTE *top = pixels + (bottomUp ? 16 : 0), *bottom = pixels + (bottomUp ? 0 : 16);
        EXPECT_EQ(0, top[0]) << bottomUp;
        EXPECT_EQ(255, top[8]) << bottomUp;
        EXPECT_EQ(128, bottom[0]) << bottomUp;
    }
    ICClose(hic);
}

// Heights and widths whose magnitude or products do not fit are refused when
// the formats are agreed, before any frame: the format answer never names a
// negative or wrapped size.
TEST(YuvCodec, SizesThatOverflowAreRefusedAtNegotiation)
{
    HIC hic = ICOpen(ICTYPE_VIDEO, Yuy2, ICMODE_DECOMPRESS);
    ASSERT_NE(nullptr, hic);
    const struct {
        LONG width, height;
    } sizes[] = {{64, INT_MIN}, {64, INT_MAX},    {64, -16385},
                 {64, 16385},   {INT_MAX - 1, 2}, {0x40000000, 0x40000000},
                 {-64, 48},     {0, 48},          {64, 0}};
    for (const auto &z : sizes) {
        BITMAPINFOHEADER in = Header(Yuy2, 64, 48, 16);
        in.biWidth = z.width;
        in.biHeight = z.height;
        in.biSizeImage = 0;
        BITMAPINFOHEADER out = Header(BI_RGB, 64, 48, 32);
        out.biWidth = z.width;
        out.biHeight = z.height;
        out.biSizeImage = 0;
        EXPECT_EQ(ICERR_BADFORMAT, ICDecompressQuery(hic, &in, nullptr)) << z.width << "x" << z.height;
        EXPECT_EQ(ICERR_BADFORMAT, ICDecompressQuery(hic, &in, &out)) << z.width << "x" << z.height;
        BITMAPINFOHEADER proposed = Header(BI_RGB, 1, 1, 24);
        EXPECT_EQ(ICERR_BADFORMAT, ICDecompressGetFormat(hic, &in, &proposed)) << z.width << "x" << z.height;
        EXPECT_EQ(1, proposed.biWidth);
        EXPECT_EQ(ICERR_BADFORMAT, ICDecompressBegin(hic, &in, &out)) << z.width << "x" << z.height;
        EXPECT_EQ(ICERR_BADFORMAT, ICDecompressBegin(hic, &in, &in)) << z.width << "x" << z.height;
        // A good input with such an output.
        const BITMAPINFOHEADER good = Header(Yuy2, 64, 48, 16);
        EXPECT_EQ(ICERR_BADFORMAT, ICDecompressQuery(hic, &good, &out)) << z.width << "x" << z.height;
        EXPECT_EQ(ICERR_BADFORMAT, ICDecompressBegin(hic, &good, &out)) << z.width << "x" << z.height;
    }
    // The largest side taken, both ways up.
    for (LONG h : {16384L, -16384L}) {
        BITMAPINFOHEADER in = Header(Yuy2, 16384, h, 16), out = Header(BI_RGB, 16384, h, 32);
        EXPECT_EQ(ICERR_OK, ICDecompressQuery(hic, &in, &out)) << h;
    }
    ICClose(hic);
}

// Every size a caller declares is held against what the format needs before
// a byte is read or written. Each case runs twice. First with buffers that
// have room for the whole frame past what the case declares, the room
// filled with a mark: a size check that lets the frame through answers
// wrongly and writes over the mark, and the case fails by name. Then, once
// the answer is right, with buffers that end where the case says, at a page
// without access: a read or write past them faults at once (the fault's line
// names the case). A frame with no bytes (a dropped frame, as a zero-length
// chunk of a captured AVI arrives) reads nothing and leaves the output as it
// was.
TEST(YuvCodec, DeclaredSizesBoundEveryReadAndWrite)
{
    HIC hic = ICOpen(ICTYPE_VIDEO, Yuy2, ICMODE_DECOMPRESS);
    ASSERT_NE(nullptr, hic);
    // 18 pixels a row: two groups of eight and a pair, rows padded in RGB24.
    constexpr LONG W = 18, H = 3;
    const DWORD inBytes = W * 2 * H;
    struct Case {
        const char *what;
        LONG height;       // of both headers
        DWORD inDeclared;  // the input header's biSizeImage
        size_t inBuffer;   // bytes the input really has
        WORD bits;
        DWORD outDeclared;  // the output header's biSizeImage
        size_t outBuffer;   // bytes the output really has
        LRESULT result;
    };
    const DWORD rgb24 = ((W * 3 + 3) & ~3) * H, rgb32 = W * 4 * H;
    const Case cases[] = {
        {"empty dropped frame", H, 0, 0, 24, rgb24, rgb24, ICERR_OK},
        {"one-byte frame declared empty", H, 0, 1, 32, rgb32, rgb32, ICERR_OK},
        {"one-byte frame", H, 1, 1, 24, rgb24, rgb24, ICERR_BADIMAGESIZE},
        {"frame a row short", H, inBytes - W * 2, inBytes - W * 2, 24, rgb24, rgb24, ICERR_BADIMAGESIZE},
        {"output a row short", H, inBytes, inBytes, 24, rgb24 - rgb24 / H, rgb24 - rgb24 / H,
         ICERR_BADIMAGESIZE},
        {"output a byte short", -H, inBytes, inBytes, 32, rgb32 - 1, rgb32 - 1, ICERR_BADIMAGESIZE},
        {"output without its row padding", H, inBytes, inBytes, 24, W * 3 * H, W * 3 * H, ICERR_BADIMAGESIZE},
        {"height INT_MIN", INT_MIN, 1, 1, 24, 16, 16, ICERR_BADFORMAT},
        {"height INT_MIN, no sizes declared", INT_MIN, 0, 0, 32, 0, 0, ICERR_BADFORMAT},
        {"whole frame, RGB24 bottom-up", H, inBytes, inBytes, 24, rgb24, rgb24, ICERR_OK},
        {"whole frame, RGB24 top-down", -H, inBytes, inBytes, 24, rgb24, rgb24, ICERR_OK},
        {"whole frame, RGB32 bottom-up", H, inBytes, inBytes, 32, rgb32, rgb32, ICERR_OK},
        {"whole frame, output size left to the format", -H, inBytes, inBytes, 32, 0, rgb32, ICERR_OK},
    };
    CaseNamedOnFault naming;
    for (const Case &c : cases) {
        BITMAPINFOHEADER in = Header(Yuy2, W, H, 16), out = Header(BI_RGB, W, H, c.bits);
        in.biHeight = out.biHeight = c.height;
        in.biSizeImage = c.inDeclared;
        out.biSizeImage = c.outDeclared;
        // The whole frame's room where the height names one.
        const LONG stride = (W * c.bits / 8 + 3) & ~3;
        const bool sized = c.height == H || c.height == -H;
        {
            naming.Set(std::string(c.what) + ", with room for the whole frame");
            GuardedBuffer input(std::max<size_t>(c.inBuffer, sized ? inBytes : 0), 128),
                output(std::max<size_t>(c.outBuffer, sized ? stride * H : 0), 0x5A);
            ASSERT_TRUE(input.Data() && output.Data());
            const LONG result =
                static_cast<LONG>(ICDecompress(hic, 0, &in, input.Data(), &out, output.Data()));
            EXPECT_EQ(c.result, result) << c.what;
            const size_t past =
                static_cast<size_t>(std::find_if(output.Data() + c.outBuffer, output.Data() + output.Size(),
                                                 [](BYTE b) { return b != 0x5A; }) -
                                    output.Data());
            EXPECT_EQ(output.Size(), past) << c.what << ": the byte at " << past << " was written, past the "
                                           << c.outBuffer << " bytes the output has";
            if (result != c.result || past != output.Size())
                continue;
            if (c.result != ICERR_OK || c.inDeclared == 0) {
                EXPECT_TRUE(output.Holds(0x5A)) << c.what << ": the output was written";
            } else {
                // Grey throughout; the row padding of RGB24 is left alone.
                for (LONG y = 0; y < H; ++y)
                    for (LONG x = 0; x < stride; ++x) {
                        const BYTE got = output.Data()[y * stride + x];
                        if (x < W * c.bits / 8)
                            EXPECT_EQ(c.bits == 32 && x % 4 == 3 ? 0 : 130, got)
                                << c.what << " at " << x << "," << y;
                        else
                            EXPECT_EQ(0x5A, got) << c.what << " padding at " << x << "," << y;
                    }
            }
        }
        naming.Set(std::string(c.what) + ", with buffers of the declared sizes");
        GuardedBuffer input(c.inBuffer, 128), output(c.outBuffer, 0x5A);
        ASSERT_TRUE(input.Data() && output.Data());
        EXPECT_EQ(c.result, static_cast<LONG>(ICDecompress(hic, 0, &in, input.Data(), &out, output.Data())))
            << c.what;
    }
    // A frame flagged as holding no data is a dropped frame too.
    naming.Set("a frame flagged as holding no data");
    BITMAPINFOHEADER in = Header(Yuy2, W, H, 16), out = Header(BI_RGB, W, H, 24);
    GuardedBuffer none(0), output(rgb24, 0x5A);
    EXPECT_EQ(ICERR_OK, static_cast<LONG>(ICDecompress(hic, ICDECOMPRESS_NULLFRAME, &in, none.Data(), &out,
                                                       output.Data())));
    EXPECT_TRUE(output.Holds(0x5A));
    ICClose(hic);
}

// A fixed-seed run of hostile headers and frames through the compression
// manager: each mutant is two headers, the flags and the frame's bytes, and
// every buffer is exactly as large as its header declares, ending at a page
// without access. Only that every call returns is judged.
TEST(HostileInputRuns, YuvDecompressor)
{
    HIC hic = ICOpen(ICTYPE_VIDEO, Yuy2, ICMODE_DECOMPRESS);
    ASSERT_NE(nullptr, hic);
    constexpr DWORD kLargest = 256 * 1024;  // bytes a mutant's buffer may have
    struct Head {
        BITMAPINFOHEADER in, out;
        DWORD flags;
    };
    auto seed = [](DWORD fourcc, LONG w, LONG h, WORD bits, LONG outH, DWORD inDeclared) {
        Head head{Header(fourcc, w, h, 16), Header(BI_RGB, w, outH, bits), 0};
        head.in.biSizeImage = inDeclared;
        jovfuzz::Bytes b(reinterpret_cast<const BYTE *>(&head), reinterpret_cast<const BYTE *>(&head + 1));
        for (LONG i = 0; i < w * 2 * (h < 0 ? -h : h); ++i)
            b.push_back(static_cast<BYTE>(i * 37));
        return b;
    };
    const std::vector<jovfuzz::Bytes> seeds = {seed(Yuy2, 64, 48, 24, 48, 64 * 2 * 48),
                                               seed(Uyvy, 22, -6, 32, -6, 22 * 2 * 6),
                                               seed(Yuy2, 16, 4, 24, -4, 0)};
    size_t decoded = 0, mutant = 0;
    CaseNamedOnFault naming;
    const size_t n = jovfuzz::Run(seeds, 3000, 49, [&](const uint8_t *p, size_t size) {
        Head head{};
        memcpy(&head, p, std::min(size, sizeof head));
        char name[256];
        snprintf(name, sizeof name,
                 "mutant %u: input %ldx%ld, %u bits, %lu bytes declared; output %ldx%ld, %u bits, %lu bytes "
                 "declared; flags %lx",
                 static_cast<unsigned>(mutant++), static_cast<long>(head.in.biWidth),
                 static_cast<long>(head.in.biHeight), head.in.biBitCount,
                 static_cast<unsigned long>(head.in.biSizeImage), static_cast<long>(head.out.biWidth),
                 static_cast<long>(head.out.biHeight), head.out.biBitCount,
                 static_cast<unsigned long>(head.out.biSizeImage), static_cast<unsigned long>(head.flags));
        naming.Set(name);
        const BYTE *frame = p + std::min(size, sizeof head);
        const size_t frameBytes = size - std::min(size, sizeof head);
        ICSendMessage(hic, ICM_DECOMPRESS_QUERY, reinterpret_cast<DWORD_PTR>(&head.in),
                      reinterpret_cast<DWORD_PTR>(&head.out));
        BITMAPINFOHEADER proposed{};
        ICSendMessage(hic, ICM_DECOMPRESS_GET_FORMAT, reinterpret_cast<DWORD_PTR>(&head.in),
                      reinterpret_cast<DWORD_PTR>(&proposed));
        ICSendMessage(hic, ICM_DECOMPRESS_BEGIN, reinterpret_cast<DWORD_PTR>(&head.in),
                      reinterpret_cast<DWORD_PTR>(&head.out));
        // The buffers a truthful caller has: as many bytes as declared. An
        // output that declares none is given a size of its own here, as the
        // format is then trusted.
        head.in.biSizeImage = std::min(head.in.biSizeImage, kLargest);
        if (head.out.biSizeImage == 0 || head.out.biSizeImage > kLargest)
            head.out.biSizeImage = kLargest;
        GuardedBuffer input(head.in.biSizeImage, 0), output(head.out.biSizeImage);
        if (!input.Data() || !output.Data())
            return;
        memcpy(input.Data(), frame, std::min<size_t>(frameBytes, head.in.biSizeImage));
        if (ICDecompress(hic, head.flags, &head.in, input.Data(), &head.out, output.Data()) == ICERR_OK)
            ++decoded;
        ICDecompressEnd(hic);
    });
    EXPECT_EQ(3003u, n);
    EXPECT_GE(decoded, 3u) << "the seeds decode";
    ICClose(hic);
}

// The system's AVI Decompressor between a kit camera that offers only YUY2
// and a sink: it connects with the driver and delivers the camera's colour
// as RGB.
TEST(YuvCodec, AviDecompressorDecodesACameraHead)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    FakeCameraSession session;
    ASSERT_TRUE(session.Ready());
    session.ResetHeads();
    session.SetFormats(kFakeCamLeft, {{kFakeCamYUY2, 320, 240}});
    constexpr DWORD Colour = 0xC02010;
    session.SetSolid(kFakeCamLeft, Colour);
    IBaseFilter *head = nullptr;
    ASSERT_EQ(S_OK,
              BindDevice(FakeCamDisplayName(kFakeCamHeads[kFakeCamLeft], kFakeCamVideoInputCategory), &head));
    IBaseFilter *decompressor = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_AVIDec, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     reinterpret_cast<void **>(&decompressor)));
    auto *sink = new CPixelSink();
    sink->NonDelegatingAddRef();
    {
        CTestGraph graph;
        ASSERT_EQ(S_OK, BuildDecompressorGraph(graph, head, L"camera", decompressor, sink));
        const CMediaType mt = sink->ConnectedType();
        EXPECT_TRUE(mt.subtype == MEDIASUBTYPE_RGB32 || mt.subtype == MEDIASUBTYPE_RGB24);

        ASSERT_EQ(S_OK, graph.Run());
        ASSERT_TRUE(sink->WaitForCount(2, 30000));
        const PixelFrame frame = sink->Frames().back();
        // The camera's colour went through its own conversion to YUY2 first.
        for (const POINT p : {POINT{0, 0}, POINT{160, 120}, POINT{319, 239}})
            EXPECT_TRUE(Within(frame.Pixel(p.x, p.y), Colour, 4))
                << p.x << "," << p.y << ": " << std::hex << frame.Pixel(p.x, p.y);
        ASSERT_EQ(S_OK, graph.Stop());
    }
    EXPECT_EQ(0u, sink->NonDelegatingRelease());
    EXPECT_EQ(0u, decompressor->Release());
    EXPECT_EQ(0u, head->Release());
    CoUninitialize();
}

// A dropped frame (no bytes) between two frames, through the system's AVI
// Decompressor as a captured AVI's zero-length chunk reaches it: the stream
// goes on to its end, and the frames on either side arrive with their own
// pictures.
TEST(YuvCodec, AviDecompressorPassesADroppedFrame)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    auto *source = new CYuy2FrameSource(64, 48, {40, -1, 200});
    source->AddRef();
    IBaseFilter *decompressor = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_AVIDec, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     reinterpret_cast<void **>(&decompressor)));
    auto *sink = new CPixelSink();
    sink->NonDelegatingAddRef();
    {
        CTestGraph graph;
        ASSERT_EQ(S_OK, BuildDecompressorGraph(graph, source, L"source", decompressor, sink));
        ASSERT_EQ(S_OK, graph.Run());
        EXPECT_TRUE(sink->WaitForEnd(30000)) << "the stream stopped at the dropped frame";
        // Both pictures arrive at their times. (This platform's AVI
        // Decompressor delivers its output buffer for the dropped frame too,
        // whatever the decompressor answers; left untouched, it holds a
        // picture the decompressor made before.)
        const std::vector<PixelFrame> frames = sink->Frames();
        const struct {
            REFERENCE_TIME start;
            DWORD colour;
        } expected[] = {{0, 0x1C1C1C}, {800000, 0xD6D6D6}};
        for (const auto &e : expected) {
            auto f = std::find_if(frames.begin(), frames.end(),
                                  [&](const PixelFrame &p) { return p.hasTime && p.start == e.start; });
            ASSERT_NE(frames.end(), f) << "no frame at " << e.start;
            EXPECT_EQ(e.colour, f->Pixel(3, 3)) << "at " << e.start;
        }
        ASSERT_EQ(S_OK, graph.Stop());
    }
    EXPECT_EQ(0u, sink->NonDelegatingRelease());
    EXPECT_EQ(0u, decompressor->Release());
    EXPECT_EQ(0u, source->Release());
    CoUninitialize();
}
