// A driver that draws a Direct3D renderer into the shared test window and
// reads the screen back.
#pragma once
#include "pipeline/d3d/BaseDirect3DStereoSampleRenderer.h"
#include "D3DTestSupport.h"
// Solid and striped frames in fake samples, attached to eyes and pairs.
#include "../renderers/RendererTestSupport.h"

// Gives the renderer the shared window placed at (x, y, w, h), the matching
// screen origin and target, and waits for its device.
bool ShowInWindow(CBaseDirect3DStereoSampleRenderer *r, int x, int y, int w, int h);
// Waits (bounded) until the device exists and no request is pending.
bool WaitForDevice(CBaseDirect3DStereoSampleRenderer *r, DWORD timeoutMs = 5000);
// Draws the pair until a frame went through (a pending device request skips
// drawing), then reads what the screen shows in the window once it has
// settled. A screen that cannot be read, a renderer that presents nothing
// and a picture that never settles fail the test, each saying so.
Pixels DrawAndRead(CBaseDirect3DStereoSampleRenderer *r, CStereoSampleContainer &pair, bool repaint = false);
