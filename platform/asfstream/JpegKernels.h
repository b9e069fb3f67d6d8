// The per-block and per-row work of the MJPEG decoder and the writer's
// encoder, in fixed point: the 8x8 inverse and forward DCT, quantisation and
// the colour conversions. Each has a plain version and an SSE2 one (SSE2 is
// part of every x64 processor) that gives the same bytes; the plain ones are
// public so that tests can hold the two side by side.
//
// Blocks of coefficients are transposed: coefficient (vertical frequency v,
// horizontal frequency u) is at [u * 8 + v]. Samples are in natural order,
// row by row.
#pragma once
#include <windows.h>
#include <cstdint>

namespace jpeg {

// The inverse DCT of a block of dequantised coefficients (16-byte aligned)
// into 8x8 samples (0..255) at out, rows stride bytes apart; the
// coefficients are left all zero for the next block. low: only the 4x4
// lowest frequencies may be non-zero.
void Idct(short *coefficients, BYTE *out, int stride, bool low);
// The same for a block whose only non-zero coefficient is the DC.
void IdctDcOnly(short dc, BYTE *out, int stride);
// Each of n samples twice.
void UpsampleRow(const BYTE *in, BYTE *out, int n);
// width pixels of full-resolution Y, Cb and Cr into BGR 24-bit.
void YCbCrRowToBgr(const BYTE *y, const BYTE *cb, const BYTE *cr, BYTE *out, int width);
void GreyRowToBgr(const BYTE *y, BYTE *out, int width);

// The forward DCT of 8x8 level-shifted samples (-128..127, rows stride
// samples apart), into coefficients scaled by 16 (transposed, 16-byte
// aligned).
void Fdct(const short *samples, int stride, short *coefficients);
// Divides the scaled coefficients by their quantisers, rounding to the
// nearest, at most 1023 in magnitude (what baseline tables code):
// reciprocals[i] and biases[i] come from Quantiser (transposed
// order, like the coefficients).
void Quantise(const short *coefficients, const WORD *reciprocals, const WORD *biases, short *out);
// The reciprocal and bias with which Quantise divides by quantiser q (1..255).
void Quantiser(int q, WORD *reciprocal, WORD *bias);
// Two rows of width pixels (BGR, 3 or 4 bytes each) into level-shifted Y of
// each row and Cb, Cr of each 2x2 square: (width + 1) / 2 of each; an odd last
// column is repeated.
void BgrRowPairToYCbCr(const BYTE *row0, const BYTE *row1, int bytesPerPixel, int width, short *y0, short *y1,
                       short *cb, short *cr);

namespace plain {
void Idct(short *coefficients, BYTE *out, int stride, bool low);
void YCbCrRowToBgr(const BYTE *y, const BYTE *cb, const BYTE *cr, BYTE *out, int width);
void Fdct(const short *samples, int stride, short *coefficients);
void Quantise(const short *coefficients, const WORD *reciprocals, const WORD *biases, short *out);
void BgrRowPairToYCbCr(const BYTE *row0, const BYTE *row1, int bytesPerPixel, int width, short *y0, short *y1,
                       short *cb, short *cr);
}  // namespace plain

}  // namespace jpeg
