// The OpenGL and WGL extensions the OpenGL renderers and the off-screen
// pbuffer rely on: whether a space-separated list of them is supported by the
// current context, and their entry points bound through wglGetProcAddress.
#pragma once
#include <windows.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/wglext.h>

// Whether every token of `list` is named by the given strings: a token of the
// form GL_VERSION_<major>_<minor> holds when `glVersion` (as glGetString gives
// it, "4.5 (Compatibility Profile) Mesa ...") is at least that version, a
// WGL_ token must be a whole word of `wglExtensions`, any other token a whole
// word of `glExtensions`. An empty list holds; a null string names nothing.
bool ExtensionListSupported(const char *list, const char *glVersion, const char *glExtensions,
                            const char *wglExtensions);

// The same check against the context current on the calling thread, and binds
// the entry points of every listed extension the loader knows. False without a
// current context, when a token is not supported, or when an entry point of a
// listed extension cannot be bound.
bool GLExtensionsSupported(const char *list);

// Writes the one line the OpenGL code ever prints, to standard error without a
// line end.
void ReportMissingGLExtensions();

// Entry points, null until an extension list naming them was checked on a
// context that offers them.
namespace glext {
extern PFNWGLSWAPINTERVALEXTPROC wglSwapIntervalEXT;
extern PFNWGLGETSWAPINTERVALEXTPROC wglGetSwapIntervalEXT;
extern PFNWGLCREATEPBUFFERARBPROC wglCreatePbufferARB;
extern PFNWGLGETPBUFFERDCARBPROC wglGetPbufferDCARB;
extern PFNWGLRELEASEPBUFFERDCARBPROC wglReleasePbufferDCARB;
extern PFNWGLDESTROYPBUFFERARBPROC wglDestroyPbufferARB;
extern PFNWGLQUERYPBUFFERARBPROC wglQueryPbufferARB;
extern PFNWGLCHOOSEPIXELFORMATARBPROC wglChoosePixelFormatARB;
extern PFNWGLGETPIXELFORMATATTRIBIVARBPROC wglGetPixelFormatAttribivARB;
extern PFNWGLBINDTEXIMAGEARBPROC wglBindTexImageARB;
extern PFNWGLRELEASETEXIMAGEARBPROC wglReleaseTexImageARB;
extern PFNWGLSETPBUFFERATTRIBARBPROC wglSetPbufferAttribARB;
extern PFNGLACTIVETEXTUREARBPROC glActiveTextureARB;
}  // namespace glext
