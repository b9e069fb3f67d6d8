/*
 * Turns a BGR or BGRx picture into one baseline JPEG frame with chroma at half the width and half
 * the rows. The constructor scales the base quantisation tables by quality and builds the Huffman
 * code lookups once. Encode writes the header segments, converts sixteen source rows at a time
 * into Y, Cb and Cr planes with padded edges, and codes each 16x16 MCU as four luma blocks and one
 * block each of Cb and Cr. EncodeBlock runs the DCT, quantises, reorders into zigzag order and
 * puts the DC difference and the AC run/size codes through BitWriter. The planes and output buffer
 * are members reused from frame to frame, so calls on one encoder must not overlap.
 */
#include "platform/wmwriter/JpegEncoder.h"

#include <algorithm>
#include <cstring>
#include "platform/asfstream/JpegKernels.h"
#include "platform/asfstream/JpegTables.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Assigns canonical codes: within a length the codes count up by one, and each longer length
// starts from the next code shifted left. With no 1-bit codes and one 2-bit symbol, that symbol
// gets 00 and the first 3-bit code is 010. A symbol at or above N gets no entry but still uses up
// a code, so the codes after it stay aligned with the table.
template <size_t N> void BuildCodes(const jpeg::HuffmanSpec &spec, CJpegEncoder::Code *out)
{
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

// Where each zigzag position's coefficient is in the DCT's transposed block.
struct TransposedZigzag {
    BYTE position[64];
    TransposedZigzag()
    {
        for (int k = 0; k < 64; ++k) {
            const int natural = jpeg::kZigzag[k];
            // Swaps row and column: natural 1 (row 0, column 1) maps to 8, and natural 10 (row 1,
            // column 2) maps to 17.
            position[k] = static_cast<BYTE>((natural % 8) * 8 + natural / 8);
        }
    }
};
const TransposedZigzag kOrder;

// The most a block can take: a 16-bit DC code with 11 value bits and 63
// 16-bit AC codes with 10 value bits each, every byte of it stuffed.
constexpr size_t kBlockMost = 2 * ((16 + 11 + 63 * (16 + 10)) / 8 + 1);
// One MCU is four luma blocks and one each of Cb and Cr; Encode keeps at least this much free in
// its buffer before each MCU.
constexpr size_t kMcuMost = 6 * kBlockMost + 16;

// Bits into bytes, 32 at a time, a 0 after every 0xff byte so that no marker
// is seen in the data. The caller makes room for what it puts.
struct BitWriter {
    BYTE *p = nullptr;
    uint64_t bits = 0;  // the last count bits put, at the bottom
    int count = 0;

    void Byte(BYTE b)
    {
        *p++ = b;
        if (b == 0xff)
            *p++ = 0;
    }
    void Word32(uint32_t w)
    {
        const uint32_t n = ~w;
        // A byte of w is 0xff exactly when that byte of n is zero, and this test is nonzero when
        // any byte of n is zero. On a little-endian host the byte swap puts the top byte first,
        // the same order the byte-by-byte path uses.
        if (!((n - 0x01010101u) & ~n & 0x80808080u)) {
            const uint32_t big = __builtin_bswap32(w);  // no 0xff byte: all four at once
            memcpy(p, &big, 4);
            p += 4;
            return;
        }
        for (int shift = 24; shift >= 0; shift -= 8)
            Byte(static_cast<BYTE>(w >> shift));
    }
    // length (0..27) bits, the bits above them clear.
    void Put(uint32_t value, int length)
    {
        // Fewer than 32 bits are pending before the call and length is at most 27, so count stays
        // at or below 58 and fits in 64 bits. Bits above count are left in place and ignored,
        // because only the 32 bits just above count are written. Example: count 30 and length 5
        // give 35, so the 32 bits above the lowest 3 go out and count becomes 3.
        bits = (bits << length) | value;
        count += length;
        if (count >= 32) {
            count -= 32;
            Word32(static_cast<uint32_t>(bits >> count));
        }
    }
    // The last byte padded with ones.
    void Flush()
    {
        // Example: count 13 gives pad 3, and the 16 bits then leave as two bytes; count 0 gives
        // pad 0, and Put(0, 0) changes nothing.
        const int pad = (8 - count % 8) % 8;
        Put((1u << pad) - 1, pad);
        while (count > 0) {
            count -= 8;
            Byte(static_cast<BYTE>(bits >> count));
        }
    }
};

inline int Magnitude(int v)
{
    // Bits needed for the absolute value: -5 gives 3, 1 gives 1, 0 gives 0. The zero check keeps 0
    // away from __builtin_clz.
    const unsigned a = static_cast<unsigned>(v < 0 ? -v : v);
    return a ? 32 - __builtin_clz(a) : 0;
}

// Which of the 64 coefficients are not zero, bit k for coefficient k.
inline uint64_t NonZero(const short *zz)
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    uint64_t mask = 0;
    for (int i = 0; i < 4; ++i) {
        // Each compare sets a lane to all ones where a coefficient is zero. Packing keeps those
        // lanes as 0xff bytes, and movemask then gives 16 bits per pass, with bit j set for a zero
        // at coefficient 16i+j. The final inversion leaves bits set for the nonzero coefficients.
        const __m128i a =
            _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(zz + 16 * i)), zero);
        const __m128i b =
            _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(zz + 16 * i + 8)), zero);
        mask |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(a, b))))
                << (16 * i);
    }
    return ~mask;
#else
    uint64_t mask = 0;
    for (int k = 0; k < 64; ++k)
        mask |= static_cast<uint64_t>(zz[k] != 0) << k;
    return mask;
#endif
}

// Puts a value's magnitude category code and its bits.
inline void PutValue(BitWriter &w, const CJpegEncoder::Code &code, int size, int v)
{
    // A negative value is written as v - 1 in size bits: -5 with size 3 gives -6 & 7 = 2 (010),
    // while +5 is 101. The code's bits go above the value, so code.length + size is at most 16 +
    // 11 = 27, within Put's range.
    const uint32_t bits = static_cast<uint32_t>(v < 0 ? v - 1 : v) & ((1u << size) - 1);
    w.Put((static_cast<uint32_t>(code.bits) << size) | bits, code.length + size);
}

void EncodeBlock(BitWriter &w, const short *samples, int stride, const WORD *reciprocals, const WORD *biases,
                 int *previousDc, const CJpegEncoder::Code *dc, const CJpegEncoder::Code *ac)
{
    alignas(16) short coefficients[64], quantised[64];
    short zz[64];
    // The DCT leaves its block transposed, and the quantiser tables are held in that same order,
    // so kOrder maps the result into zigzag order in one pass.
    jpeg::Fdct(samples, stride, coefficients);
    jpeg::Quantise(coefficients, reciprocals, biases, quantised);
    for (int k = 0; k < 64; ++k)
        zz[k] = quantised[kOrder.position[k]];
    // DC is coded as the difference from the previous block of the same component; Encode starts
    // each prediction at 0 for every frame.
    const int diff = zz[0] - *previousDc;
    *previousDc = zz[0];
    const int size = Magnitude(diff);
    PutValue(w, dc[size], size, diff);
    int last = 0;
    // Walks only the nonzero AC positions, with bit 0 (DC) cleared. Example: last 2 and the next
    // nonzero at 20 give run 17, so one 0xf0 symbol covers 16 zeros and the value goes out with
    // run 1.
    for (uint64_t mask = NonZero(zz) & ~1ull; mask; mask &= mask - 1) {
        const int k = __builtin_ctzll(mask);
        int run = k - last - 1;
        for (; run > 15; run -= 16)
            w.Put(ac[0xf0].bits, ac[0xf0].length);
        const int bits = Magnitude(zz[k]);
        PutValue(w, ac[(run << 4) | bits], bits, zz[k]);
        last = k;
    }
    // No end-of-block symbol is put when coefficient 63 was the last one coded.
    if (last != 63)
        w.Put(ac[0].bits, ac[0].length);  // end of block
}

void PutMarker(BYTE *&p, BYTE marker, size_t bodyLength)
{
    // The length field counts its own two bytes: a 65-byte body gives 67, written high byte first.
    const size_t length = bodyLength + 2;
    *p++ = 0xff;
    *p++ = marker;
    *p++ = static_cast<BYTE>(length >> 8);
    *p++ = static_cast<BYTE>(length);
}

void PutBytes(BYTE *&p, const BYTE *bytes, size_t n)
{
    memcpy(p, bytes, n);
    p += n;
}

}  // namespace

CJpegEncoder::CJpegEncoder(int quality)
{
    // Quality is clamped to 1..100. Example: quality 90 gives scale 20, so a base entry of 16
    // becomes (320 + 50) / 100 = 3; quality 25 gives scale 200, which doubles the entries. Each
    // entry is then kept within 1..255.
    quality = std::min(100, std::max(1, quality));
    const int scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
    const BYTE *bases[2] = {jpeg::kLumaQuant, jpeg::kChromaQuant};
    for (int t = 0; t < 2; ++t)
        for (int k = 0; k < 64; ++k) {
            const int natural = jpeg::kZigzag[k];
            const int q = std::min(255, std::max(1, (bases[t][natural] * scale + 50) / 100));
            m_quant[t][k] = static_cast<BYTE>(q);
            // m_quant keeps the header's zigzag order, while the reciprocal and bias for the same
            // entry go to its transposed position, where Quantise meets that coefficient.
            const int transposed = kOrder.position[k];
            jpeg::Quantiser(q, &m_reciprocals[t][transposed], &m_biases[t][transposed]);
        }
    // DC symbols are sizes 0..11; AC symbols can be any byte, with the run in the high four bits
    // and the size in the low four.
    BuildCodes<12>(jpeg::kLumaDc, m_dc[0]);
    BuildCodes<12>(jpeg::kChromaDc, m_dc[1]);
    BuildCodes<256>(jpeg::kLumaAc, m_ac[0]);
    BuildCodes<256>(jpeg::kChromaAc, m_ac[1]);
}

HRESULT CJpegEncoder::Encode(const BYTE *top, LONG stride, int width, int height, int bytesPerPixel,
                             std::vector<BYTE> *out)
{
    if (!top || !out)
        return E_POINTER;
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535 ||
        (bytesPerPixel != 3 && bytesPerPixel != 4))
        return E_INVALIDARG;
    // Width and height are rounded up to whole 16-pixel MCUs: width 100 gives 7 MCUs, luma rows of
    // 112 samples and chroma rows of 56.
    const int mcusAcross = (width + 15) / 16, mcusDown = (height + 15) / 16;
    const int lumaWidth = 16 * mcusAcross, chromaWidth = 8 * mcusAcross;
    // Holds one row of MCUs: 16 luma rows, then 8 rows each of Cb and Cr.
    m_planes.resize(static_cast<size_t>(16 * lumaWidth + 2 * 8 * chromaWidth));
    short *const luma = m_planes.data(), *const cb = luma + 16 * lumaWidth, *const cr = cb + 8 * chromaWidth;
    // 1024 bytes are set aside for the header segments, ahead of the first MCU's worst case.
    const size_t headerMost = 1024;
    if (m_buffer.size() < headerMost + kMcuMost)
        m_buffer.resize(headerMost + kMcuMost);

    BYTE *p = m_buffer.data();
    *p++ = 0xff;
    *p++ = 0xd8;  // start of image
    // Two table segments, each a one-byte table number followed by 64 entries in zigzag order,
    // which makes the 65-byte body.
    for (int t = 0; t < 2; ++t) {
        PutMarker(p, 0xdb, 65);
        *p++ = static_cast<BYTE>(t);
        PutBytes(p, m_quant[t], 64);
    }
    // Height and width go into the frame segment high byte first, which is why Encode refuses
    // sizes above 65535.
    const BYTE frame[] = {8,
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
    PutMarker(p, 0xc0, sizeof frame);
    PutBytes(p, frame, sizeof frame);
    const jpeg::HuffmanSpec *specs[4] = {&jpeg::kLumaDc, &jpeg::kLumaAc, &jpeg::kChromaDc, &jpeg::kChromaAc};
    const BYTE ids[4] = {0x00, 0x10, 0x01, 0x11};
    for (int i = 0; i < 4; ++i) {
        // The body is the table id byte, the 16 code-length counts and then the symbols.
        PutMarker(p, 0xc4, 17 + static_cast<size_t>(specs[i]->symbolCount));
        *p++ = ids[i];
        PutBytes(p, specs[i]->counts, 16);
        PutBytes(p, specs[i]->symbols, static_cast<size_t>(specs[i]->symbolCount));
    }
    const BYTE scan[] = {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0};
    PutMarker(p, 0xda, sizeof scan);
    PutBytes(p, scan, sizeof scan);

    BitWriter w;
    w.p = p;
    int dc[3] = {0, 0, 0};
    // Chroma has half as many columns, rounded up: width 101 gives 51.
    const int chromaColumns = (width + 1) / 2;
    for (int my = 0; my < mcusDown; ++my) {
        // Sixteen rows as Y, Cb and Cr; edges repeated into the padding.
        for (int pair = 0; pair < 8; ++pair) {
            // Rows past the bottom repeat the last row: with height 20, MCU row 1 and pair 3 ask
            // for rows 18 + 4 = 22 and 23, and both read row 19. A negative stride walks a
            // bottom-up bitmap through the same multiplication.
            const int y0 = std::min(16 * my + 2 * pair, height - 1), y1 = std::min(y0 + 1, height - 1);
            short *l0 = luma + 2 * pair * lumaWidth, *l1 = l0 + lumaWidth;
            short *b = cb + pair * chromaWidth, *r = cr + pair * chromaWidth;
            jpeg::BgrRowPairToYCbCr(top + static_cast<LONG_PTR>(stride) * y0,
                                    top + static_cast<LONG_PTR>(stride) * y1, bytesPerPixel, width, l0, l1, b,
                                    r);
            // Columns past the picture repeat the last real sample, so the padding adds no sharp
            // edge for the DCT.
            std::fill(l0 + width, l0 + lumaWidth, l0[width - 1]);
            std::fill(l1 + width, l1 + lumaWidth, l1[width - 1]);
            std::fill(b + chromaColumns, b + chromaWidth, b[chromaColumns - 1]);
            std::fill(r + chromaColumns, r + chromaWidth, r[chromaColumns - 1]);
        }
        for (int mx = 0; mx < mcusAcross; ++mx) {
            const size_t used = static_cast<size_t>(w.p - m_buffer.data());
            // Checked before each MCU so that one worst-case MCU always fits. Resize may move the
            // data, so w.p is rebuilt from its byte offset.
            if (m_buffer.size() - used < kMcuMost + 2) {
                m_buffer.resize(2 * m_buffer.size() + kMcuMost);
                w.p = m_buffer.data() + used;
            }
            const short *block = luma + 16 * mx;
            // i >> 1 picks the upper or lower 8 rows and i & 1 picks the left or right 8 columns,
            // giving top-left, top-right, bottom-left, bottom-right.
            for (int i = 0; i < 4; ++i)
                EncodeBlock(w, block + (i >> 1) * 8 * lumaWidth + (i & 1) * 8, lumaWidth, m_reciprocals[0],
                            m_biases[0], &dc[0], m_dc[0], m_ac[0]);
            // Cb and Cr share the chroma tables but each keeps its own DC prediction.
            EncodeBlock(w, cb + 8 * mx, chromaWidth, m_reciprocals[1], m_biases[1], &dc[1], m_dc[1], m_ac[1]);
            EncodeBlock(w, cr + 8 * mx, chromaWidth, m_reciprocals[1], m_biases[1], &dc[2], m_dc[1], m_ac[1]);
        }
    }
    w.Flush();
    *w.p++ = 0xff;
    *w.p++ = 0xd9;  // end of image
    // The frame is copied out, and m_buffer keeps its size for the next frame.
    out->assign(m_buffer.data(), w.p);
    return S_OK;
}
