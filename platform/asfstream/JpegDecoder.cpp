#include "platform/asfstream/JpegDecoder.h"

#include <algorithm>
#include <cmath>
#include "platform/asfstream/AsfObjects.h"
#include "platform/asfstream/JpegTables.h"

namespace {

const HRESULT kMalformed = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

// c[x][u] = C(u)/2 cos((2x+1)u pi/16): the inverse DCT as two passes of a
// matrix product.
struct IdctTable {
    float c[8][8];
    IdctTable()
    {
        for (int x = 0; x < 8; ++x)
            for (int u = 0; u < 8; ++u)
                c[x][u] = static_cast<float>((u == 0 ? std::sqrt(0.5) : 1.0) / 2.0 *
                                             std::cos((2 * x + 1) * u * 3.14159265358979323846 / 16.0));
    }
};
const IdctTable kIdct;

void InverseDct(const float *in, float *out)
{
    float rows[64];
    for (int v = 0; v < 8; ++v)
        for (int x = 0; x < 8; ++x) {
            float s = 0;
            for (int u = 0; u < 8; ++u)
                s += kIdct.c[x][u] * in[v * 8 + u];
            rows[v * 8 + x] = s;
        }
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y) {
            float s = 0;
            for (int v = 0; v < 8; ++v)
                s += kIdct.c[y][v] * rows[v * 8 + x];
            out[y * 8 + x] = s;
        }
}

BYTE Clamp(float v)
{
    return static_cast<BYTE>(v < 0.0f ? 0 : (v > 255.0f ? 255 : static_cast<int>(v + 0.5f)));
}

WORD Word(const BYTE *p) { return static_cast<WORD>((p[0] << 8) | p[1]); }

// One marker segment of the header part: its marker, its body and the body's
// length. False when the data ends first or the segment runs past it; *at then
// says nothing. Fill bytes before a marker are skipped.
struct Segment {
    BYTE marker = 0;
    const BYTE *body = nullptr;
    size_t length = 0;
};

bool NextSegment(const BYTE *data, size_t size, size_t *at, Segment *segment)
{
    for (;;) {
        if (*at + 4 > size || data[*at] != 0xff)
            return false;
        if (data[*at + 1] != 0xff)
            break;
        ++*at;
    }
    const size_t n = Word(data + *at + 2);
    if (n < 2 || *at + 2 + n > size)
        return false;
    segment->marker = data[*at + 1];
    segment->body = data + *at + 4;
    segment->length = n - 2;
    *at += 2 + n;
    return true;
}

// Finds the SOF0/SOF1 segment's body; false when there is none before the scan.
bool FindFrameHeader(const BYTE *data, size_t size, const BYTE **body, size_t *length)
{
    if (size < 4 || data[0] != 0xff || data[1] != 0xd8)
        return false;
    size_t at = 2;
    Segment segment;
    while (NextSegment(data, size, &at, &segment)) {
        if (segment.marker == 0xc0 || segment.marker == 0xc1) {
            *body = segment.body;
            *length = segment.length;
            return true;
        }
        if (segment.marker == 0xda || segment.marker == 0xd9)
            return false;
    }
    return false;
}

}  // namespace

HRESULT CJpegDecoder::ReadSize(const BYTE *data, size_t size, int *width, int *height)
{
    const BYTE *body = nullptr;
    size_t length = 0;
    if (!data || !FindFrameHeader(data, size, &body, &length) || length < 6)
        return kMalformed;
    *height = Word(body + 1);
    *width = Word(body + 3);
    return *width > 0 && *height > 0 ? S_OK : kMalformed;
}

size_t CJpegDecoder::HeldBytes() const
{
    size_t n = 0;
    for (const Component &c : m_components)
        n += c.plane.capacity();
    return n;
}

bool CJpegDecoder::Bit(int *bit)
{
    if (m_bitCount == 0) {
        if (m_marker || m_at >= m_size)
            return false;
        BYTE b = m_data[m_at++];
        if (b == 0xff) {
            if (m_at >= m_size)
                return false;
            const BYTE next = m_data[m_at];
            if (next == 0) {
                ++m_at;  // a stuffed 0xff
            } else {
                m_marker = true;  // a marker: the data ends here
                --m_at;
                return false;
            }
        }
        m_bitBuffer = b;
        m_bitCount = 8;
    }
    --m_bitCount;
    *bit = (m_bitBuffer >> m_bitCount) & 1;
    return true;
}

bool CJpegDecoder::Bits(int count, int *value)
{
    int v = 0;
    for (int i = 0; i < count; ++i) {
        int b;
        if (!Bit(&b))
            return false;
        v = (v << 1) | b;
    }
    *value = v;
    return true;
}

bool CJpegDecoder::DecodeSymbol(const Huffman &h, int *symbol)
{
    int code = 0;
    for (int length = 1; length <= 16; ++length) {
        int b;
        if (!Bit(&b))
            return false;
        code = (code << 1) | b;
        if (code <= h.maxCode[length]) {
            const int index = h.valueOffset[length] + code;
            if (index < 0 || index > 255)
                return false;
            *symbol = h.symbols[index];
            return true;
        }
    }
    return false;
}

bool CJpegDecoder::DecodeBlock(Component &c, float *out)
{
    float coefficients[64] = {};
    const Huffman &dc = m_dc[c.dcTable];
    const Huffman &ac = m_ac[c.acTable];
    int size = 0;
    if (!DecodeSymbol(dc, &size) || size > 11)
        return false;
    int diff = 0;
    if (size) {
        if (!Bits(size, &diff))
            return false;
        if (diff < (1 << (size - 1)))
            diff -= (1 << size) - 1;
    }
    c.previousDc += diff;
    const WORD *q = m_quant[c.quant];
    coefficients[0] = static_cast<float>(c.previousDc * q[0]);
    for (int k = 1; k < 64;) {
        int symbol = 0;
        if (!DecodeSymbol(ac, &symbol))
            return false;
        const int run = symbol >> 4, bits = symbol & 15;
        if (bits == 0) {
            if (run != 15)
                break;  // end of block
            k += 16;
            continue;
        }
        k += run;
        if (k > 63 || bits > 10)
            return false;
        int v = 0;
        if (!Bits(bits, &v))
            return false;
        if (v < (1 << (bits - 1)))
            v -= (1 << bits) - 1;
        coefficients[jpeg::kZigzag[k]] = static_cast<float>(v * q[k]);
        ++k;
    }
    InverseDct(coefficients, out);
    return true;
}

HRESULT CJpegDecoder::Decode(const BYTE *data, size_t size, BYTE *top, LONG stride, int width, int height)
{
    if (!data || !top)
        return E_POINTER;
    if (size < 4 || data[0] != 0xff || data[1] != 0xd8)
        return kMalformed;
    m_components.clear();
    for (auto &h : m_dc)
        h.present = false;
    for (auto &h : m_ac)
        h.present = false;
    int restartInterval = 0;
    int frameWidth = 0, frameHeight = 0, hMax = 1, vMax = 1;
    size_t at = 2;
    bool scanned = false;
    Segment segment;
    while (!scanned) {
        if (!NextSegment(data, size, &at, &segment))
            return kMalformed;
        const BYTE *b = segment.body;
        const size_t length = segment.length;
        switch (segment.marker) {
        case 0xdb:  // quantisation tables
            for (size_t i = 0; i < length;) {
                const int precision = b[i] >> 4, id = b[i] & 15;
                const size_t need = 1 + 64 * (precision ? 2 : 1);
                if (id > 3 || precision > 1 || length - i < need)
                    return kMalformed;
                for (int k = 0; k < 64; ++k)
                    m_quant[id][k] = precision ? Word(b + i + 1 + 2 * k) : b[i + 1 + k];
                i += need;
            }
            break;
        case 0xc4:  // Huffman tables
            for (size_t i = 0; i < length;) {
                if (length - i < 17)
                    return kMalformed;
                const int cls = b[i] >> 4, id = b[i] & 15;
                if (cls > 1 || id > 3)
                    return kMalformed;
                int total = 0;
                for (int k = 0; k < 16; ++k)
                    total += b[i + 1 + k];
                if (total > 256 || length - i - 17 < static_cast<size_t>(total))
                    return kMalformed;
                Huffman &h = cls ? m_ac[id] : m_dc[id];
                h = Huffman();
                int code = 0, k = 0;
                for (int len = 1; len <= 16; ++len) {
                    const int count = b[i + len];
                    h.valueOffset[len] = k - code;
                    code += count;
                    k += count;
                    h.maxCode[len] = count ? code - 1 : -1;
                    if (code > (1 << len))
                        return kMalformed;
                    code <<= 1;
                }
                memcpy(h.symbols, b + i + 17, static_cast<size_t>(total));
                h.present = true;
                i += 17 + static_cast<size_t>(total);
            }
            break;
        case 0xc0:
        case 0xc1: {
            // One frame header, of grey or YCbCr: what the colour conversion takes.
            if (!m_components.empty() || length < 6 || b[0] != 8)
                return kMalformed;
            frameHeight = Word(b + 1);
            frameWidth = Word(b + 3);
            const int count = b[5];
            if ((count != 1 && count != 3) || length < 6 + 3u * count || frameWidth <= 0 ||
                frameHeight <= 0 || frameWidth > asf::kMaxFrameSide || frameHeight > asf::kMaxFrameSide ||
                static_cast<DWORD>(frameWidth) * static_cast<DWORD>(frameHeight) > asf::kMaxFramePixels)
                return kMalformed;
            for (int i = 0; i < count; ++i) {
                Component c;
                c.id = b[6 + 3 * i];
                c.h = b[7 + 3 * i] >> 4;
                c.v = b[7 + 3 * i] & 15;
                c.quant = b[8 + 3 * i];
                if (c.h < 1 || c.h > 2 || c.v < 1 || c.v > 2 || c.quant > 3)
                    return kMalformed;
                hMax = std::max(hMax, c.h);
                vMax = std::max(vMax, c.v);
                m_components.push_back(c);
            }
            break;
        }
        case 0xdd:
            if (length < 2)
                return kMalformed;
            restartInterval = Word(b);
            break;
        case 0xda: {
            if (m_components.empty() || length < 1 || b[0] != m_components.size() ||
                length < 1 + 2 * m_components.size() + 3)
                return kMalformed;
            for (size_t i = 0; i < m_components.size(); ++i) {
                Component &c = m_components[i];
                if (b[1 + 2 * i] != c.id)
                    return kMalformed;
                c.dcTable = b[2 + 2 * i] >> 4;
                c.acTable = b[2 + 2 * i] & 15;
                if (c.dcTable > 3 || c.acTable > 3 || !m_dc[c.dcTable].present || !m_ac[c.acTable].present)
                    return kMalformed;
            }
            scanned = true;
            break;
        }
        case 0xc2:
        case 0xc3:
        case 0xc5:
        case 0xc6:
        case 0xc7:
        case 0xc9:
        case 0xca:
        case 0xcb:
        case 0xcd:
        case 0xce:
        case 0xcf:
            return E_NOTIMPL;  // progressive, lossless and arithmetic frames
        default:
            break;  // application data, comments
        }
    }
    if (frameWidth != width || frameHeight != height)
        return kMalformed;

    const int mcuWidth = 8 * hMax, mcuHeight = 8 * vMax;
    const int mcusAcross = (width + mcuWidth - 1) / mcuWidth, mcusDown = (height + mcuHeight - 1) / mcuHeight;
    // Every block takes at least two bits (a DC and an end-of-block code):
    // data too short for the blocks declared is refused before any work.
    ULONGLONG blocks = 0;
    for (const Component &c : m_components)
        blocks += static_cast<ULONGLONG>(mcusAcross) * mcusDown * c.h * c.v;
    if (blocks > 4 * static_cast<ULONGLONG>(size - at))
        return kMalformed;
    for (Component &c : m_components) {
        c.planeWidth = mcusAcross * c.h * 8;
        c.planeHeight = mcusDown * c.v * 8;
        c.plane.resize(static_cast<size_t>(c.planeWidth) * c.planeHeight);
        c.previousDc = 0;
    }
    m_data = data;
    m_size = size;
    m_at = at;
    m_bitBuffer = 0;
    m_bitCount = 0;
    m_marker = false;
    float block[64];
    int untilRestart = restartInterval;
    for (int my = 0; my < mcusDown; ++my) {
        if (m_cancel && *m_cancel)
            return E_ABORT;
        for (int mx = 0; mx < mcusAcross; ++mx) {
            if (restartInterval && untilRestart == 0) {
                // Skip to the restart marker and start the predictions again.
                m_bitCount = 0;
                if (m_at + 2 > m_size || m_data[m_at] != 0xff || (m_data[m_at + 1] & 0xf8) != 0xd0)
                    return kMalformed;
                m_at += 2;
                m_marker = false;
                for (Component &c : m_components)
                    c.previousDc = 0;
                untilRestart = restartInterval;
            }
            for (Component &c : m_components) {
                for (int by = 0; by < c.v; ++by)
                    for (int bx = 0; bx < c.h; ++bx) {
                        if (!DecodeBlock(c, block))
                            return kMalformed;
                        BYTE *p = c.plane.data() + static_cast<size_t>((my * c.v + by) * 8) * c.planeWidth +
                                  (mx * c.h + bx) * 8;
                        for (int y = 0; y < 8; ++y)
                            for (int x = 0; x < 8; ++x)
                                p[y * c.planeWidth + x] = Clamp(block[y * 8 + x] + 128.0f);
                    }
            }
            if (restartInterval)
                --untilRestart;
        }
    }
    for (int y = 0; y < height; ++y) {
        BYTE *row = top + static_cast<LONG_PTR>(stride) * y;
        for (int x = 0; x < width; ++x) {
            float s[3] = {0, 128, 128};
            for (size_t i = 0; i < m_components.size(); ++i) {
                const Component &c = m_components[i];
                const int cx = x * c.h / hMax, cy = y * c.v / vMax;
                s[i] = c.plane[static_cast<size_t>(cy) * c.planeWidth + cx];
            }
            const float Y = s[0], cb = s[1] - 128.0f, cr = s[2] - 128.0f;
            row[3 * x + 0] = Clamp(Y + 1.772f * cb);
            row[3 * x + 1] = Clamp(Y - 0.344136f * cb - 0.714136f * cr);
            row[3 * x + 2] = Clamp(Y + 1.402f * cr);
        }
    }
    return S_OK;
}
