// Kernels that turn the camera's native packings into the YUY2 delivered to
// clients. Plain functions over (source, stride, size, destination); each
// checks every row against both buffers and stops rather than overrun.
#pragma once
#include "qelusbcam/CameraSettings.h"

// One buffer: its bytes, size and format.
struct FrameView {
  UCHAR* data;
  ULONG size;
  const FRAME_FORMAT* format;
};

// Y211: groups (Y0 U Y2 V) of four pixels; the missing lumas are averaged.
void ConvertY211ToYuy2(const FrameView& source, const FrameView& output);
// Y411: per row pair, the upper row in YUY2 order then the lower row's lumas.
void ConvertY411ToYuy2(const FrameView& source, const FrameView& output);
// Same packing: a plain copy of the smaller size.
void CopyNativeFrame(const FrameView& source, const FrameView& output);
