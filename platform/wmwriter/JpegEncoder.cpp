#include "platform/wmwriter/JpegEncoder.h"

#include <algorithm>
#include <cmath>
#include "platform/asfstream/JpegTables.h"

namespace {

// Scale factors of the fast DCT's outputs: cos(k*pi/16)*sqrt(2), 1 for k = 0.
constexpr float kAanScale[8] = {1.0f, 1.387039845f, 1.306562965f, 1.175875602f,
                                1.0f, 0.785694958f, 0.541196100f, 0.275899379f};

// In place, one row or column of eight values at the given step.
void ForwardDct8(float *d, int step)
{
    float *p0 = d, *p1 = d + step, *p2 = d + 2 * step, *p3 = d + 3 * step;
    float *p4 = d + 4 * step, *p5 = d + 5 * step, *p6 = d + 6 * step, *p7 = d + 7 * step;
    const float t0 = *p0 + *p7, t7 = *p0 - *p7, t1 = *p1 + *p6, t6 = *p1 - *p6;
    const float t2 = *p2 + *p5, t5 = *p2 - *p5, t3 = *p3 + *p4, t4 = *p3 - *p4;
    float t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
    *p0 = t10 + t11;
    *p4 = t10 - t11;
    const float z1 = (t12 + t13) * 0.707106781f;
    *p2 = t13 + z1;
    *p6 = t13 - z1;
    t10 = t4 + t5;
    t11 = t5 + t6;
    t12 = t6 + t7;
    const float z5 = (t10 - t12) * 0.382683433f;
    const float z2 = 0.541196100f * t10 + z5;
    const float z4 = 1.306562965f * t12 + z5;
    const float z3 = t11 * 0.707106781f;
    const float z11 = t7 + z3, z13 = t7 - z3;
    *p5 = z13 + z2;
    *p3 = z13 - z2;
    *p1 = z11 + z4;
    *p7 = z11 - z4;
}

template <size_t N> void BuildCodes(const jpeg::HuffmanSpec &spec, void *codes)
{
    struct Code {
        WORD bits;
        BYTE length;
    };
    Code *out = static_cast<Code *>(codes);
    WORD code = 0;
    int k = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < spec.counts[length - 1]; ++i, ++k) {
            const BYTE symbol = spec.symbols[k];
            if (symbol < N) {
                out[symbol].bits = code;
                out[symbol].length = static_cast<BYTE>(length);
            }
            ++code;
        }
        code <<= 1;
    }
}

int Magnitude(int v)
{
    int n = 0;
    for (v = v < 0 ? -v : v; v; v >>= 1)
        ++n;
    return n;
}

void PutSegment(std::vector<BYTE> *out, BYTE marker, const std::vector<BYTE> &body)
{
    out->push_back(0xff);
    out->push_back(marker);
    const size_t length = body.size() + 2;
    out->push_back(static_cast<BYTE>(length >> 8));
    out->push_back(static_cast<BYTE>(length));
    out->insert(out->end(), body.begin(), body.end());
}

}  // namespace

CJpegEncoder::CJpegEncoder(int quality)
{
    quality = std::min(100, std::max(1, quality));
    const int scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
    const BYTE *bases[2] = {jpeg::kLumaQuant, jpeg::kChromaQuant};
    for (int t = 0; t < 2; ++t) {
        for (int i = 0; i < 64; ++i) {
            const int q = std::min(255, std::max(1, (bases[t][i] * scale + 50) / 100));
            m_quant[t][i] = static_cast<BYTE>(q);
        }
        // Natural order: row r, column c of the block.
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c)
                m_divisors[t][r * 8 + c] =
                    1.0f / (m_quant[t][r * 8 + c] * kAanScale[r] * kAanScale[c] * 8.0f);
    }
    BuildCodes<12>(jpeg::kLumaDc, m_dc[0]);
    BuildCodes<12>(jpeg::kChromaDc, m_dc[1]);
    BuildCodes<256>(jpeg::kLumaAc, m_ac[0]);
    BuildCodes<256>(jpeg::kChromaAc, m_ac[1]);
}

void CJpegEncoder::PutBits(DWORD bits, int count)
{
    m_bitBuffer = (m_bitBuffer << count) | (bits & ((1u << count) - 1));
    m_bitCount += count;
    while (m_bitCount >= 8) {
        const BYTE b = static_cast<BYTE>(m_bitBuffer >> (m_bitCount - 8));
        m_out->push_back(b);
        if (b == 0xff)
            m_out->push_back(0);  // stuffed, so no marker is seen in the data
        m_bitCount -= 8;
    }
}

void CJpegEncoder::FlushBits()
{
    if (m_bitCount > 0)
        PutBits(0x7f, 8 - m_bitCount);  // pad with ones
    m_bitBuffer = 0;
    m_bitCount = 0;
}

void CJpegEncoder::EncodeBlock(float *block, const float *divisors, int *previousDc, const Code *dc,
                               const Code *ac)
{
    for (int r = 0; r < 8; ++r)
        ForwardDct8(block + r * 8, 1);
    for (int c = 0; c < 8; ++c)
        ForwardDct8(block + c, 8);
    int q[64];
    for (int i = 0; i < 64; ++i) {
        const int natural = jpeg::kZigzag[i];
        q[i] = static_cast<int>(std::lround(block[natural] * divisors[natural]));
    }
    const int diff = q[0] - *previousDc;
    *previousDc = q[0];
    int size = Magnitude(diff);
    PutBits(dc[size].bits, dc[size].length);
    if (size)
        PutBits(static_cast<DWORD>(diff < 0 ? diff - 1 : diff), size);
    int run = 0;
    for (int i = 1; i < 64; ++i) {
        if (q[i] == 0) {
            ++run;
            continue;
        }
        while (run > 15) {
            PutBits(ac[0xf0].bits, ac[0xf0].length);
            run -= 16;
        }
        size = Magnitude(q[i]);
        const int symbol = (run << 4) | size;
        PutBits(ac[symbol].bits, ac[symbol].length);
        PutBits(static_cast<DWORD>(q[i] < 0 ? q[i] - 1 : q[i]), size);
        run = 0;
    }
    if (run)
        PutBits(ac[0].bits, ac[0].length);  // end of block
}

HRESULT CJpegEncoder::Encode(const BYTE *top, LONG stride, int width, int height, int bytesPerPixel,
                             std::vector<BYTE> *out)
{
    if (!top || !out)
        return E_POINTER;
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535 ||
        (bytesPerPixel != 3 && bytesPerPixel != 4))
        return E_INVALIDARG;
    out->clear();
    m_out = out;
    m_bitBuffer = 0;
    m_bitCount = 0;
    out->push_back(0xff);
    out->push_back(0xd8);  // start of image

    std::vector<BYTE> body;
    for (int t = 0; t < 2; ++t) {
        body.clear();
        body.push_back(static_cast<BYTE>(t));
        for (int i = 0; i < 64; ++i)
            body.push_back(m_quant[t][jpeg::kZigzag[i]]);
        PutSegment(out, 0xdb, body);
    }
    body = {8,
            static_cast<BYTE>(height >> 8),
            static_cast<BYTE>(height),
            static_cast<BYTE>(width >> 8),
            static_cast<BYTE>(width),
            3,
            1,
            0x22,
            0,
            2,
            0x11,
            1,
            3,
            0x11,
            1};
    PutSegment(out, 0xc0, body);
    const jpeg::HuffmanSpec *specs[4] = {&jpeg::kLumaDc, &jpeg::kLumaAc, &jpeg::kChromaDc, &jpeg::kChromaAc};
    const BYTE ids[4] = {0x00, 0x10, 0x01, 0x11};
    for (int i = 0; i < 4; ++i) {
        body.clear();
        body.push_back(ids[i]);
        body.insert(body.end(), specs[i]->counts, specs[i]->counts + 16);
        body.insert(body.end(), specs[i]->symbols, specs[i]->symbols + specs[i]->symbolCount);
        PutSegment(out, 0xc4, body);
    }
    body = {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0};
    PutSegment(out, 0xda, body);

    int dc[3] = {0, 0, 0};
    float y[4][64], cb[64], cr[64];
    for (int my = 0; my < height; my += 16) {
        for (int mx = 0; mx < width; mx += 16) {
            std::fill(std::begin(cb), std::end(cb), 0.0f);
            std::fill(std::begin(cr), std::end(cr), 0.0f);
            for (int py = 0; py < 16; ++py) {
                // Edges are repeated into the padding of the last blocks.
                const int sy = std::min(my + py, height - 1);
                const BYTE *row = top + static_cast<LONG_PTR>(stride) * sy;
                for (int px = 0; px < 16; ++px) {
                    const int sx = std::min(mx + px, width - 1);
                    const BYTE *p = row + sx * bytesPerPixel;
                    const float b = p[0], g = p[1], r = p[2];
                    const int block = (py >> 3) * 2 + (px >> 3);
                    y[block][(py & 7) * 8 + (px & 7)] = 0.299f * r + 0.587f * g + 0.114f * b - 128.0f;
                    const int c = (py >> 1) * 8 + (px >> 1);
                    cb[c] += 0.25f * (-0.168736f * r - 0.331264f * g + 0.5f * b);
                    cr[c] += 0.25f * (0.5f * r - 0.418688f * g - 0.081312f * b);
                }
            }
            for (int b = 0; b < 4; ++b)
                EncodeBlock(y[b], m_divisors[0], &dc[0], m_dc[0], m_ac[0]);
            EncodeBlock(cb, m_divisors[1], &dc[1], m_dc[1], m_ac[1]);
            EncodeBlock(cr, m_divisors[1], &dc[2], m_dc[2 - 1], m_ac[1]);
        }
    }
    FlushBits();
    out->push_back(0xff);
    out->push_back(0xd9);  // end of image
    m_out = nullptr;
    return S_OK;
}
