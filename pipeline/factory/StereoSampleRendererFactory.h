// Creates the sample renderer of an output mode for one drawing family. The
// caller owns the result and deletes it through the virtual destructor; null
// answers a mode that is not known (the caller then falls back to row
// interlaced) or a failed allocation.
//
// Family: the GDI family (GDI, DrawDib, GDI+ chosen at draw time) when force
// GDI is set; otherwise OpenGL for drawing library 3 and Direct3D for every
// other library. Modes bound to a display device (page flipping, head-mounted
// displays, nine-view) are created only when the device is available, else as
// MonoLeft of the same family.
#pragma once
#include "pipeline/BaseStereoSampleRenderer.h"

CBaseStereoSampleRenderer *CreateStereoSampleRenderer(REFGUID mode, int drawLibrary, bool forceGdi,
                                                      bool deviceAvailable);

// By the control's Renderer index 0 to 28. The single-eye indices 2/3 and
// 27/28 pick their eye from rightEye; 20 and anything outside 0..28 give null.
CBaseStereoSampleRenderer *CreateStereoSampleRendererByIndex(int index, int drawLibrary, bool rightEye,
                                                             bool forceGdi, bool deviceAvailable);
