// Geometry of the output modes that differ only in where each eye goes. All
// drawing families (GDI, Direct3D, OpenGL) read the same row of the
// output-mode table, so a mode puts the eyes in the same cells whichever
// library draws it.
#pragma once
#include <windows.h>

// The aspect numerators and denominators, whether the natural picture is two
// eyes wide or high, and the cell of each eye.
enum class LayoutCell { Empty, Whole, LeftHalf, RightHalf, TopHalf, BottomHalf };
struct LayoutGeometry {
    float numX, numY, denX, denY;
    int widthFactor, heightFactor;  // natural picture = eye size times these
    LayoutCell left, right;

    void GetAspect(float &nX, float &nY, float &dX, float &dY) const
    {
        nX = numX;
        nY = numY;
        dX = denX;
        dY = denY;
    }
    SIZE OutputSize(SIZE video) const { return SIZE{video.cx * widthFactor, video.cy * heightFactor}; }
};

// The cell rectangle of a target size (W, H); halves round toward zero.
RECT LayoutCellRect(LayoutCell cell, SIZE target);

// Both eyes over the whole target at the input size: the interlaced,
// anaglyph and device outputs, and the Direct3D and OpenGL bases. The rows
// of the other output modes are in the output-mode table.
inline constexpr LayoutGeometry kBothEyesWhole = {
    1.0f, 1.0f, 1.0f, 1.0f, 1, 1, LayoutCell::Whole, LayoutCell::Whole};
