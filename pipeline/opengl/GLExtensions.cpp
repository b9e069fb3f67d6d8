/*
 * Checks a blank-separated list of extension names and GL_VERSION_x_y tokens against version and
 * extension strings, and binds the entry points of the listed extensions. ForEachToken splits both
 * the list and the driver's strings, and HasWord and VersionAtLeast judge each token.
 * GLExtensionsSupported reads the strings of the context current on the calling thread and then
 * fills the glext slots named in kEntryPoints.
 */
#include "pipeline/opengl/GLExtensions.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace glext {
PFNWGLSWAPINTERVALEXTPROC wglSwapIntervalEXT = nullptr;
PFNWGLGETSWAPINTERVALEXTPROC wglGetSwapIntervalEXT = nullptr;
PFNWGLCREATEPBUFFERARBPROC wglCreatePbufferARB = nullptr;
PFNWGLGETPBUFFERDCARBPROC wglGetPbufferDCARB = nullptr;
PFNWGLRELEASEPBUFFERDCARBPROC wglReleasePbufferDCARB = nullptr;
PFNWGLDESTROYPBUFFERARBPROC wglDestroyPbufferARB = nullptr;
PFNWGLQUERYPBUFFERARBPROC wglQueryPbufferARB = nullptr;
PFNWGLCHOOSEPIXELFORMATARBPROC wglChoosePixelFormatARB = nullptr;
PFNWGLGETPIXELFORMATATTRIBIVARBPROC wglGetPixelFormatAttribivARB = nullptr;
PFNWGLBINDTEXIMAGEARBPROC wglBindTexImageARB = nullptr;
PFNWGLRELEASETEXIMAGEARBPROC wglReleaseTexImageARB = nullptr;
PFNWGLSETPBUFFERATTRIBARBPROC wglSetPbufferAttribARB = nullptr;
PFNGLACTIVETEXTUREARBPROC glActiveTextureARB = nullptr;
}  // namespace glext

namespace {

// One entry point: the extension that brings it, its exported name and the slot.
struct EntryPoint {
    const char *extension;
    const char *name;
    PROC *slot;
};

// Lets the table hold any typed function-pointer variable as a PROC slot; a PROC written through
// it fills the typed variable.
template <class Fn> PROC *Slot(Fn &fn) { return reinterpret_cast<PROC *>(&fn); }

// Several entries share one extension, so a list naming WGL_ARB_pbuffer binds all five pbuffer
// functions.
const EntryPoint kEntryPoints[] = {
    {"WGL_EXT_swap_control", "wglSwapIntervalEXT", Slot(glext::wglSwapIntervalEXT)},
    {"WGL_EXT_swap_control", "wglGetSwapIntervalEXT", Slot(glext::wglGetSwapIntervalEXT)},
    {"WGL_ARB_pbuffer", "wglCreatePbufferARB", Slot(glext::wglCreatePbufferARB)},
    {"WGL_ARB_pbuffer", "wglGetPbufferDCARB", Slot(glext::wglGetPbufferDCARB)},
    {"WGL_ARB_pbuffer", "wglReleasePbufferDCARB", Slot(glext::wglReleasePbufferDCARB)},
    {"WGL_ARB_pbuffer", "wglDestroyPbufferARB", Slot(glext::wglDestroyPbufferARB)},
    {"WGL_ARB_pbuffer", "wglQueryPbufferARB", Slot(glext::wglQueryPbufferARB)},
    {"WGL_ARB_pixel_format", "wglChoosePixelFormatARB", Slot(glext::wglChoosePixelFormatARB)},
    {"WGL_ARB_pixel_format", "wglGetPixelFormatAttribivARB", Slot(glext::wglGetPixelFormatAttribivARB)},
    {"WGL_ARB_render_texture", "wglBindTexImageARB", Slot(glext::wglBindTexImageARB)},
    {"WGL_ARB_render_texture", "wglReleaseTexImageARB", Slot(glext::wglReleaseTexImageARB)},
    {"WGL_ARB_render_texture", "wglSetPbufferAttribARB", Slot(glext::wglSetPbufferAttribARB)},
    {"GL_ARB_multitexture", "glActiveTextureARB", Slot(glext::glActiveTextureARB)},
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Calls use(token, length) for each blank-separated token; stops at the first false.
template <class Use> bool ForEachToken(const char *list, Use use)
{
    // A null list counts as empty, so it holds for every check.
    if (!list)
        return true;
    const char *p = list;
    while (*p) {
        while (*p && IsBlank(*p))
            ++p;
        const char *start = p;
        while (*p && !IsBlank(*p))
            ++p;
        // Trailing blanks end the loop with an empty run, which is skipped, so "WGL_ARB_pbuffer
        // WGL_ARB_pixel_format " gives exactly two tokens.
        if (p > start && !use(start, static_cast<size_t>(p - start)))
            return false;
    }
    return true;
}

bool HasWord(const char *words, const char *token, size_t length)
{
    // The callback answers false on a match, which stops the walk, so the negated result is true
    // only when the token equals a whole word: GL_ARB_multi does not match GL_ARB_multitexture,
    // and null words match nothing.
    return !ForEachToken(words,
                         [&](const char *w, size_t n) { return !(n == length && !memcmp(w, token, n)); });
}

bool StartsWith(const char *token, size_t length, const char *prefix)
{
    const size_t n = strlen(prefix);
    return length >= n && !memcmp(token, prefix, n);
}

// "GL_VERSION_1_2" against a version string "major.minor...".
bool VersionAtLeast(const char *token, size_t length, const char *glVersion)
{
    if (!glVersion)
        return false;
    // Callers pass only tokens that start with "GL_VERSION_", so at least 11 characters exist and
    // the copy keeps "_<major>_<minor>".
    const std::string t(token + 10, length - 10);  // after "GL_VERSION"
    int wantMajor = 0, wantMinor = 0;
    if (sscanf(t.c_str(), "_%d_%d", &wantMajor, &wantMinor) != 2)
        return false;
    int major = 0, minor = 0;
    if (sscanf(glVersion, "%d.%d", &major, &minor) != 2)
        return false;
    // E.g. "GL_VERSION_1_2" against "4.5 ...": 4 > 1 holds; against "1.1": 1 == 1 and 1 < 2 fails.
    // "GL_VERSION_2" fails the two-field scan.
    return major > wantMajor || (major == wantMajor && minor >= wantMinor);
}

const char *CurrentWglExtensions()
{
    HDC dc = wglGetCurrentDC();
    auto arb =
        reinterpret_cast<PFNWGLGETEXTENSIONSSTRINGARBPROC>(wglGetProcAddress("wglGetExtensionsStringARB"));
    // The ARB query needs the current DC. Without the ARB function or a DC the EXT query is tried,
    // and with neither the result is null, so every WGL_ token then fails.
    if (arb && dc)
        return arb(dc);
    auto ext =
        reinterpret_cast<PFNWGLGETEXTENSIONSSTRINGEXTPROC>(wglGetProcAddress("wglGetExtensionsStringEXT"));
    return ext ? ext() : nullptr;
}

// wglGetProcAddress answers some small values instead of null for an unknown name.
PROC GetEntryPoint(const char *name)
{
    PROC p = wglGetProcAddress(name);
    const INT_PTR v = reinterpret_cast<INT_PTR>(p);
    if (v == 0 || v == 1 || v == 2 || v == 3 || v == -1)
        return nullptr;
    return p;
}

}  // namespace

bool ExtensionListSupported(const char *list, const char *glVersion, const char *glExtensions,
                            const char *wglExtensions)
{
    return ForEachToken(list, [&](const char *token, size_t n) {
        if (StartsWith(token, n, "GL_VERSION_"))
            return VersionAtLeast(token, n, glVersion);
        if (StartsWith(token, n, "WGL_"))
            return HasWord(wglExtensions, token, n);
        return HasWord(glExtensions, token, n);
    });
}

bool GLExtensionsSupported(const char *list)
{
    // glGetString and wglGetProcAddress answer for the current context, so without one nothing can
    // be checked or bound.
    if (!wglGetCurrentContext())
        return false;
    const char *version = reinterpret_cast<const char *>(glGetString(GL_VERSION));
    const char *extensions = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
    // On failure every slot keeps its earlier value.
    if (!ExtensionListSupported(list, version, extensions, CurrentWglExtensions()))
        return false;
    bool bound = true;
    for (const EntryPoint &e : kEntryPoints) {
        if (!HasWord(list, e.extension, strlen(e.extension)))
            continue;
        *e.slot = GetEntryPoint(e.name);
        bound = bound && *e.slot != nullptr;
    }
    // A list naming none of the table's extensions binds nothing and answers true once the support
    // check passed.
    return bound;
}

void ReportMissingGLExtensions()
{
    fputs("Error - required extensions were not supported", stderr);
    fflush(stderr);
}
