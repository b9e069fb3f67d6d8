#include "platform/asfstream/JpegDecoder.h"

#include <algorithm>
#include <cstring>
#include "platform/asfstream/AsfObjects.h"
#include "platform/asfstream/JpegKernels.h"
#include "platform/asfstream/JpegTables.h"

namespace {

const HRESULT kMalformed = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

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

// Builds the canonical codes of a DHT table body (counts, then symbols) and
// their lookahead tables. False for counts that no prefix code can have.
bool BuildHuffman(const BYTE *counts, const BYTE *symbols, int total, bool ac, CJpegDecoder::Huffman *h)
{
    constexpr int kLook = CJpegDecoder::kLookBits;
    *h = CJpegDecoder::Huffman();
    int code = 0, k = 0;
    for (int len = 1; len <= 16; ++len) {
        const int count = counts[len - 1];
        h->valueOffset[len] = k - code;
        for (int i = 0; i < count; ++i, ++code, ++k) {
            if (len > kLook)
                continue;
            if (code >= (1 << len))
                return false;
            const BYTE symbol = symbols[k];
            const int first = code << (kLook - len), last = (code + 1) << (kLook - len);
            for (int at = first; at < last; ++at)
                h->look[at] = static_cast<WORD>((len << 8) | symbol);
            // A code and its value bits within the lookahead: decoded at once.
            const int run = symbol >> 4, bits = symbol & 15;
            if (ac && bits && len + bits <= kLook)
                for (int at = first; at < last; ++at) {
                    int v = (at >> (kLook - len - bits)) & ((1 << bits) - 1);
                    if (v < (1 << (bits - 1)))
                        v -= (1 << bits) - 1;
                    h->fastAc[at] =
                        static_cast<int32_t>(static_cast<uint32_t>(v) << 8) | (run << 4) | (len + bits);
                }
        }
        h->maxCode[len] = count ? code - 1 : -1;
        if (code > (1 << len))
            return false;
        code <<= 1;
    }
    h->maxCode[17] = 0x7fffffff;
    memcpy(h->symbols, symbols, static_cast<size_t>(total));
    h->present = true;
    return true;
}

// The entropy-coded data as bits, most significant first, 64 at a time. Where
// the data ends or a marker begins, zero bits are fed instead and counted: a
// block that used any of them was cut short (checked once per block, not per
// bit).
struct BitReader {
    const BYTE *at = nullptr, *end = nullptr;
    uint64_t buffer = 0;  // the next bits at the top; bits below count are zero
    int count = 0;
    int padding = 0;  // zero bits at the end of count that are not data

    void Refill()
    {
        // Eight bytes without a 0xff are taken whole.
        if (end - at >= 8) {
            uint64_t x;
            memcpy(&x, at, 8);
            // Whether any byte is 0xff: a zero byte of ~x.
            const uint64_t n = ~x;
            if (!((n - 0x0101010101010101ull) & ~n & 0x8080808080808080ull)) {
                x = __builtin_bswap64(x);
                const int bytes = (64 - count) >> 3;
                buffer |= x >> count;
                count += 8 * bytes;
                at += bytes;
                if (count < 64)
                    buffer &= ~0ull << (64 - count);
                return;
            }
        }
        while (count <= 56) {
            unsigned b = 0;
            if (at < end && *at != 0xff) {
                b = *at++;
            } else if (end - at >= 2 && at[1] == 0) {
                b = 0xff;  // a stuffed 0xff
                at += 2;
            } else {
                padding += 8;  // the data ends or a marker follows: at stays on it
            }
            buffer |= static_cast<uint64_t>(b) << (56 - count);
            count += 8;
        }
    }
    // The next n (1..32) bits, not taken.
    unsigned Peek(int n) const { return static_cast<unsigned>(buffer >> (64 - n)); }
    void Skip(int n)
    {
        buffer <<= n;
        count -= n;
    }
    // Takes n (1..16) bits as a signed value of that magnitude category.
    int Receive(int n)
    {
        int v = static_cast<int>(Peek(n));
        Skip(n);
        return v < (1 << (n - 1)) ? v - ((1 << n) - 1) : v;
    }
    bool Overrun() const { return count < padding; }
};

// One symbol, or -1 for a code the table does not have. The buffer holds at
// least 16 bits.
inline int DecodeSymbol(BitReader &br, const CJpegDecoder::Huffman &h)
{
    const unsigned look = h.look[br.Peek(CJpegDecoder::kLookBits)];
    if (look) {
        br.Skip(look >> 8);
        return look & 0xff;
    }
    for (int len = CJpegDecoder::kLookBits + 1; len <= 16; ++len) {
        const int code = static_cast<int>(br.Peek(len));
        if (code <= h.maxCode[len]) {
            const int index = h.valueOffset[len] + code;
            if (index < 0 || index > 255)
                return -1;
            br.Skip(len);
            return h.symbols[index];
        }
    }
    return -1;
}

inline short Saturate16(int v) { return static_cast<short>(std::min(32767, std::max(-32768, v))); }

// Where each coefficient goes in the block the inverse DCT takes (transposed:
// horizontal frequency major), in zigzag order; and whether it lies outside
// the low 4x4 frequencies.
struct BlockOrder {
    BYTE position[64];
    bool high[64];
    BlockOrder()
    {
        for (int k = 0; k < 64; ++k) {
            const int natural = jpeg::kZigzag[k], row = natural / 8, column = natural % 8;
            position[k] = static_cast<BYTE>(column * 8 + row);
            high[k] = row >= 4 || column >= 4;
        }
    }
};
const BlockOrder kOrder;

// What a block holds once decoded, for the inverse DCT's shortcuts.
enum class BlockKind { DcOnly, Low, Full };

// Decodes one block's coefficients, dequantised, into coefficients (all zero
// on entry). False for a code or value the frame cannot have.
inline bool DecodeBlock(BitReader &br, const CJpegDecoder::Huffman &dc, const CJpegDecoder::Huffman &ac,
                        const WORD *q, int *previousDc, short *coefficients, BlockKind *kind)
{
    if (br.count < 32)
        br.Refill();
    const int size = DecodeSymbol(br, dc);
    if (size < 0 || size > 11)
        return false;
    if (size)
        *previousDc += br.Receive(size);
    // The prediction can only drift so far in a frame of the limited size,
    // but its product with a 16-bit table entry can leave 32 bits.
    coefficients[0] = static_cast<short>(
        std::min<int64_t>(32767, std::max<int64_t>(-32768, static_cast<int64_t>(*previousDc) * q[0])));
    bool high = false, any = false;
    for (int k = 1; k < 64;) {
        if (br.count < 32)
            br.Refill();
        const int32_t fast = ac.fastAc[br.Peek(CJpegDecoder::kLookBits)];
        if (fast) {
            k += (fast >> 4) & 15;
            if (k > 63)
                return false;
            br.Skip(fast & 15);
            coefficients[kOrder.position[k]] = Saturate16((fast >> 8) * q[k]);
            high |= kOrder.high[k];
            any = true;
            ++k;
            continue;
        }
        const int symbol = DecodeSymbol(br, ac);
        if (symbol < 0)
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
        coefficients[kOrder.position[k]] = Saturate16(br.Receive(bits) * q[k]);
        high |= kOrder.high[k];
        any = true;
        ++k;
    }
    *kind = !any ? BlockKind::DcOnly : (high ? BlockKind::Full : BlockKind::Low);
    return !br.Overrun();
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
    size_t n = m_rows.capacity();
    for (const Component &c : m_components)
        n += c.plane.capacity();
    return n;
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
        case 0xdb:  // quantisation tables, kept in zigzag order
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
                if (!BuildHuffman(b + i + 1, b + i + 17, total, cls == 1, cls ? &m_ac[id] : &m_dc[id]))
                    return kMalformed;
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
                m_components.push_back(std::move(c));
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
    // One row of MCUs per component, and a row of the picture's width for
    // each component to be upsampled (with room for whole vectors).
    const size_t rowBytes = static_cast<size_t>(mcusAcross) * mcuWidth + 32;
    for (Component &c : m_components) {
        c.planeWidth = mcusAcross * c.h * 8;
        c.plane.resize(static_cast<size_t>(c.planeWidth) * c.v * 8 + 32);
        c.previousDc = 0;
    }
    m_rows.resize(rowBytes * m_components.size());

    BitReader br;
    br.at = data + at;
    br.end = data + size;
    alignas(16) short coefficients[64] = {};
    int untilRestart = restartInterval;
    const size_t count = m_components.size();
    for (int my = 0; my < mcusDown; ++my) {
        if (m_cancel && *m_cancel)
            return E_ABORT;
        for (int mx = 0; mx < mcusAcross; ++mx) {
            if (restartInterval && untilRestart == 0) {
                // Only the fill bits of the last byte may be left before the
                // restart marker; then the predictions start again.
                if (br.count - br.padding >= 8 || br.end - br.at < 2 || br.at[0] != 0xff ||
                    (br.at[1] & 0xf8) != 0xd0)
                    return kMalformed;
                br.at += 2;
                br.buffer = 0;
                br.count = br.padding = 0;
                for (Component &c : m_components)
                    c.previousDc = 0;
                untilRestart = restartInterval;
            }
            for (Component &c : m_components) {
                const Huffman &dc = m_dc[c.dcTable], &ac = m_ac[c.acTable];
                const WORD *q = m_quant[c.quant];
                for (int by = 0; by < c.v; ++by)
                    for (int bx = 0; bx < c.h; ++bx) {
                        BlockKind kind = BlockKind::Full;
                        if (!DecodeBlock(br, dc, ac, q, &c.previousDc, coefficients, &kind))
                            return kMalformed;
                        BYTE *p =
                            c.plane.data() + static_cast<size_t>(by * 8) * c.planeWidth + (mx * c.h + bx) * 8;
                        if (kind == BlockKind::DcOnly) {
                            jpeg::IdctDcOnly(coefficients[0], p, c.planeWidth);
                            coefficients[0] = 0;
                        } else {
                            jpeg::Idct(coefficients, p, c.planeWidth, kind == BlockKind::Low);
                        }
                    }
            }
            if (restartInterval)
                --untilRestart;
        }
        // The rows of this MCU row, each component at full width.
        const int rows = std::min(mcuHeight, height - my * mcuHeight);
        for (int ly = 0; ly < rows; ++ly) {
            const BYTE *in[3] = {};
            for (size_t i = 0; i < count; ++i) {
                const Component &c = m_components[i];
                const BYTE *row = c.plane.data() + static_cast<size_t>(ly * c.v / vMax) * c.planeWidth;
                if (c.h == hMax) {
                    in[i] = row;
                } else {
                    BYTE *wide = m_rows.data() + rowBytes * i;
                    jpeg::UpsampleRow(row, wide, (width + 1) / 2);
                    in[i] = wide;
                }
            }
            BYTE *out = top + static_cast<LONG_PTR>(stride) * (my * mcuHeight + ly);
            if (count == 3)
                jpeg::YCbCrRowToBgr(in[0], in[1], in[2], out, width);
            else
                jpeg::GreyRowToBgr(in[0], out, width);
        }
    }
    return S_OK;
}
