// The size a picture file names in its own header, read from its first bytes
// before the whole file has arrived.
#pragma once
#include <windows.h>

#include <cstddef>

// Bytes from the start of a file within which the size is looked for.
constexpr size_t kPictureHeaderBytes = 64 * 1024;

// Width and height from a PNG, GIF, BMP or JPEG header among the first
// bytes given; false when the format is not one of these or the bytes so far
// do not hold the size.
bool PictureSizeFromHeader(const BYTE *data, size_t size, UINT *width, UINT *height);
