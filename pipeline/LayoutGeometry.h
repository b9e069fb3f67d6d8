// Geometry of the output modes that differ only in where each eye goes. All
// drawing families (GDI, Direct3D, OpenGL) read the same rows, so a mode puts
// the eyes in the same cells whichever library draws it.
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

namespace LayoutRows {
using C = LayoutCell;
// numX, numY, denX, denY, width factor, height factor, left cell, right cell.
// kInterlaced (both eyes over the whole target at the input size) is also the
// geometry of the Direct3D and OpenGL bases and of the anaglyph outputs.
inline constexpr LayoutGeometry kInterlaced = {1.0f, 1.0f, 1.0f, 1.0f, 1, 1, C::Whole, C::Whole};
inline constexpr LayoutGeometry kMonoLeft = {1.0f, 1.0f, 1.0f, 1.0f, 1, 1, C::Whole, C::Empty};
inline constexpr LayoutGeometry kMonoLeftHalfWidth = {0.5f, 1.0f, 1.0f, 1.0f, 1, 1, C::Whole, C::Empty};
inline constexpr LayoutGeometry kMonoRight = {1.0f, 1.0f, 1.0f, 1.0f, 1, 1, C::Empty, C::Whole};
inline constexpr LayoutGeometry kMonoRightHalfWidth = {0.5f, 1.0f, 1.0f, 1.0f, 1, 1, C::Empty, C::Whole};
inline constexpr LayoutGeometry kHLR = {1.0f, 1.0f, 2.0f, 1.0f, 2, 1, C::LeftHalf, C::RightHalf};
inline constexpr LayoutGeometry kHRL = {1.0f, 1.0f, 2.0f, 1.0f, 2, 1, C::RightHalf, C::LeftHalf};
inline constexpr LayoutGeometry kHHalfLR = {0.5f, 1.0f, 1.0f, 1.0f, 1, 1, C::LeftHalf, C::RightHalf};
inline constexpr LayoutGeometry kHHalfRL = {0.5f, 1.0f, 1.0f, 1.0f, 1, 1, C::RightHalf, C::LeftHalf};
inline constexpr LayoutGeometry kFullScreenSideBySide = {1.0f, 1.0f, 2.0f, 1.0f, 2, 1, C::LeftHalf, C::RightHalf};
inline constexpr LayoutGeometry kVLR = {1.0f, 1.0f, 1.0f, 2.0f, 1, 2, C::TopHalf, C::BottomHalf};
inline constexpr LayoutGeometry kVRL = {1.0f, 1.0f, 1.0f, 2.0f, 1, 2, C::BottomHalf, C::TopHalf};
inline constexpr LayoutGeometry kVHalfLR = {1.0f, 0.5f, 1.0f, 1.0f, 1, 1, C::TopHalf, C::BottomHalf};
inline constexpr LayoutGeometry kVHalfRL = {1.0f, 0.5f, 1.0f, 1.0f, 1, 1, C::BottomHalf, C::TopHalf};
inline constexpr LayoutGeometry kFullScreenTopBottom = {1.0f, 0.5f, 1.0f, 1.0f, 1, 1, C::BottomHalf, C::TopHalf};
}  // namespace LayoutRows
