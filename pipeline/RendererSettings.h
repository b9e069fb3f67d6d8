// Named values of the renderer settings that callers pass as plain integers
// (the drawing library, the eye, the full-screen state), so no caller writes
// the numbers themselves.
#pragma once

// DrawLibrary values.
enum StereoDrawLibrary : int {
    DrawLibrary_GDI = 0,
    DrawLibrary_DrawDib = 1,
    DrawLibrary_GdiPlus = 2,
    DrawLibrary_OpenGL = 3,
    DrawLibrary_Compose = 4,  // per-pixel composition when rendering into a frame
    DrawLibrary_Direct3D = 5,
};

// Eyes are numbered 0 (left) and 1 (right).
enum StereoEye : int { Eye_Left = 0, Eye_Right = 1 };

// Full-screen states that the video window reports around its transitions
// (0 at start; -1 then 1 entering full screen; -2 then 2 leaving it). A
// negative state asks device-bound renderers to let their device go, a
// positive one to (re)create it; only FullScreen_On is full screen.
enum StereoFullScreenState : int {
    FullScreen_Leaving = -2,
    FullScreen_Entering = -1,
    FullScreen_Initial = 0,
    FullScreen_On = 1,
    FullScreen_Windowed = 2,
};
