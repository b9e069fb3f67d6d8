// Anaglyph mixing: one output pixel from a left and a right pixel, with a
// colour treatment applied to both first. Pixels are in DIB byte order (blue,
// green, red, and a fourth byte at 32 bits, which comes from the left pixel).
#pragma once
#include <windows.h>

// AnaglyphColorScheme values.
enum AnaglyphScheme : int {
    Anaglyph_RedCyan = 1,
    Anaglyph_RedBlue = 2,
    Anaglyph_RedGreen = 3,
    Anaglyph_GreenPurple = 4,
    Anaglyph_GreenBlue = 5,
    Anaglyph_BlueYellow = 6,
};

// ColorTransformType values: 1 grey, 2 red replaced by the grey value, 3 red
// replaced by 30 % blue and 70 % green; anything else leaves the pixels as
// they are.
enum AnaglyphTreatment : int {
    Treatment_None = 0,
    Treatment_Grey = 1,
    Treatment_GreyRed = 2,
    Treatment_BlueGreenRed = 3,
};

// Combines count pixels of one row: dst[i] from left[i] and right[i].
typedef void (*AnaglyphRowFn)(BYTE *dst, const BYTE *left, const BYTE *right, LONG count);

// The row kernel for a scheme (1 to 6), a treatment (any value) and 3 or 4
// bytes per pixel; null for another scheme or depth.
AnaglyphRowFn GetAnaglyphRowKernel(int scheme, int treatment, int bytesPerPixel);
