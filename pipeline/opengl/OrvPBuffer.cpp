/*
 * Turns a space-separated mode string into WGL attribute lists, then uses them to create and
 * destroy a pbuffer. ParsePBufferMode first scans every token for float, texture and alpha words,
 * so how one token is handled can depend on the whole string. It then applies the tokens in order,
 * appending pixel-format and pbuffer pairs and counting colour components, and ends with the
 * colour bit sizes and zero terminators. The constructor parses once. Create chooses a format (or
 * takes the shared DC's), makes the pbuffer, its DC and a context, and reads back the real size.
 * Destroy releases them in reverse and may run repeatedly.
 */
#include "pipeline/opengl/OrvPBuffer.h"
#include "pipeline/opengl/GLExtensions.h"
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

// WGL attribute lists are flat key/value arrays, so every entry is pushed as two ints.
void AddPair(std::vector<int> &list, int attribute, int value)
{
    list.push_back(attribute);
    list.push_back(value);
}

// Matches anywhere in the token, so "ati_float" also counts as containing "float".
bool Contains(const std::string &s, const char *word) { return s.find(word) != std::string::npos; }
// Lets tokens carry a value, e.g. "depth=24" begins with "depth".
bool BeginsWith(const std::string &s, const char *word) { return s.compare(0, strlen(word), word) == 0; }

// Summarises the whole string before any token is applied, so a token earlier in the string sees
// flags set by later ones.
struct ModeFlags {
    bool atiFloat = false;
    bool nvFloat = false;
    bool texture = false;
    bool alpha = false;
};

// Render-to-texture attributes of one texture token.
void AddTextureAttributes(const std::string &token, const ModeFlags &flags, PBufferModeAttributes &a)
{
    // The target is rectangle for "textureRECT" or any NV float mode, cube map for "textureCUBE",
    // and 2D otherwise.
    int target = WGL_TEXTURE_2D_ARB;
    if (BeginsWith(token, "textureRECT") || flags.nvFloat)
        target = WGL_TEXTURE_RECTANGLE_NV;
    else if (BeginsWith(token, "textureCUBE"))
        target = WGL_TEXTURE_CUBE_MAP_ARB;
    AddPair(a.pbuffer, WGL_TEXTURE_TARGET_ARB, target);

    // A float mode with no colour token before this one gets four components at bitsPerComponent
    // each; for example, "float=16 texture" gives red, green, blue and alpha 16 bits each.
    if ((flags.nvFloat || flags.atiFloat) && a.componentCount == 0) {
        for (int attribute : {WGL_RED_BITS_ARB, WGL_GREEN_BITS_ARB, WGL_BLUE_BITS_ARB, WGL_ALPHA_BITS_ARB})
            AddPair(a.pixelFormat, attribute, a.bitsPerComponent);
        a.componentCount = 4;
    }
    static const int kFloatBind[] = {
        WGL_BIND_TO_TEXTURE_RECTANGLE_FLOAT_R_NV, WGL_BIND_TO_TEXTURE_RECTANGLE_FLOAT_RG_NV,
        WGL_BIND_TO_TEXTURE_RECTANGLE_FLOAT_RGB_NV, WGL_BIND_TO_TEXTURE_RECTANGLE_FLOAT_RGBA_NV};
    static const int kFloatFormat[] = {WGL_TEXTURE_FLOAT_R_NV, WGL_TEXTURE_FLOAT_RG_NV,
                                       WGL_TEXTURE_FLOAT_RGB_NV, WGL_TEXTURE_FLOAT_RGBA_NV};
    // The component count picks the bind attribute and texture format. NV float indexes its tables
    // by n-1 for 1 to 4 components, while the other modes bind only 3 or 4 components; a count of
    // 1 or 2 gets no format pair.
    const int n = a.componentCount;
    if (flags.nvFloat) {
        if (n >= 1 && n <= 4) {
            AddPair(a.pixelFormat, kFloatBind[n - 1], 1);
            AddPair(a.pbuffer, WGL_TEXTURE_FORMAT_ARB, kFloatFormat[n - 1]);
        }
    } else if (n == 3) {
        AddPair(a.pixelFormat, WGL_BIND_TO_TEXTURE_RGB_ARB, 1);
        AddPair(a.pbuffer, WGL_TEXTURE_FORMAT_ARB, WGL_TEXTURE_RGB_ARB);
    } else if (n == 4) {
        AddPair(a.pixelFormat, WGL_BIND_TO_TEXTURE_RGBA_ARB, 1);
        AddPair(a.pbuffer, WGL_TEXTURE_FORMAT_ARB, WGL_TEXTURE_RGBA_ARB);
    }
    // "texture=depth" additionally binds the depth buffer as a depth texture.
    if (OrvPBuffer::GetValueString(token) == "depth") {
        AddPair(a.pixelFormat, WGL_BIND_TO_TEXTURE_DEPTH_NV, 1);
        AddPair(a.pbuffer, WGL_DEPTH_TEXTURE_FORMAT_NV, WGL_TEXTURE_DEPTH_COMPONENT_NV);
    }
}

void ApplyToken(const std::string &token, const ModeFlags &flags, PBufferModeAttributes &a)
{
    int &count = a.componentCount;
    // n is 1 for a token without "=value", so a bare "depth" asks for 1 depth bit and "samples=4"
    // for 4 samples.
    const int n = OrvPBuffer::GetValueInt(token);
    // "rgb" adds 3 only from a count of 0 or 1; "rgb alpha" gives 3 then 4, while "rgba rgb" stays
    // at 4.
    if (token == "rgb") {
        if (count < 2)
            count += 3;
    } else if (token == "rgba") {
        if (count == 0)
            count = 4;
    } else if (token == "alpha") {
        // "alpha" can raise any count below 4 by one.
        if (count < 4)
            count += 1;
    } else if (token == "r") {
        // "r" and "rg" apply only while fewer than two components are counted.
        if (count < 2)
            count += 1;
    } else if (token == "rg") {
        if (count < 2)
            count += 2;
    } else if (token == "double") {
        AddPair(a.pixelFormat, WGL_DOUBLE_BUFFER_ARB, 1);
    } else if (token == "mipmap") {
        // The texture flag comes from the pre-scan, so "mipmap texture" works in either order.
        if (flags.texture)
            AddPair(a.pbuffer, WGL_MIPMAP_TEXTURE_ARB, 1);
    } else if (BeginsWith(token, "depth")) {
        AddPair(a.pixelFormat, WGL_DEPTH_BITS_ARB, n);
    } else if (BeginsWith(token, "stencil")) {
        // Any stencil request takes the usual 8 bits.
        AddPair(a.pixelFormat, WGL_STENCIL_BITS_ARB, 8);
    } else if (BeginsWith(token, "samples")) {
        AddPair(a.pixelFormat, WGL_SAMPLE_BUFFERS_ARB, 1);
        AddPair(a.pixelFormat, WGL_SAMPLES_ARB, n);
    } else if (BeginsWith(token, "aux")) {
        AddPair(a.pixelFormat, WGL_AUX_BUFFERS_ARB, n);
    } else if (BeginsWith(token, "ati_float")) {
        // ATI float sets only the bit size: its float-ness is carried by the pixel type chosen
        // before the tokens are applied.
        a.bitsPerComponent = n;
    } else if (BeginsWith(token, "float")) {
        a.bitsPerComponent = n;
        // NV float also requests float components in the pixel format.
        AddPair(a.pixelFormat, WGL_FLOAT_COMPONENTS_NV, 1);
    } else if (BeginsWith(token, "texture")) {
        AddTextureAttributes(token, flags, a);
    }
}

}  // namespace

// Returns lists that always hold the draw-to-pbuffer, OpenGL-support and largest-pbuffer pairs,
// even for an empty or null mode.
PBufferModeAttributes ParsePBufferMode(const char *mode)
{
    PBufferModeAttributes a;
    AddPair(a.pixelFormat, WGL_DRAW_TO_PBUFFER_ARB, 1);
    AddPair(a.pixelFormat, WGL_SUPPORT_OPENGL_ARB, 1);
    AddPair(a.pbuffer, WGL_PBUFFER_LARGEST_ARB, 1);
    std::vector<std::string> tokens;
    // A null mode is read as empty; with no tokens only the fixed pairs and the terminators are
    // produced.
    std::istringstream words(mode ? mode : "");
    for (std::string t; words >> t;)
        tokens.push_back(t);
    if (!tokens.empty()) {
        ModeFlags flags;
        for (const std::string &t : tokens) {
            flags.atiFloat = flags.atiFloat || Contains(t, "ati_float");
            flags.nvFloat = flags.nvFloat || Contains(t, "float");
            flags.texture = flags.texture || Contains(t, "texture");
            flags.alpha = flags.alpha || Contains(t, "alpha");
        }
        // Because "ati_float" contains "float", both flags would be set; the ATI form wins.
        if (flags.atiFloat)
            flags.nvFloat = false;
        AddPair(a.pixelFormat, WGL_PIXEL_TYPE_ARB,
                flags.atiFloat ? WGL_TYPE_RGBA_FLOAT_ATI : WGL_TYPE_RGBA_ARB);
        for (const std::string &t : tokens)
            ApplyToken(t, flags, a);
        const int bits[] = {WGL_RED_BITS_ARB, WGL_GREEN_BITS_ARB, WGL_BLUE_BITS_ARB, WGL_ALPHA_BITS_ARB};
        // Colour bits go out for each counted component, at most four; for example, "rgb float=16"
        // adds red, green and blue at 16 bits each.
        for (int i = 0; i < 4 && i < a.componentCount; ++i)
            AddPair(a.pixelFormat, bits[i], a.bitsPerComponent);
    }
    // The WGL calls read the lists up to a zero attribute.
    a.pixelFormat.push_back(0);
    a.pbuffer.push_back(0);
    return a;
}

std::string OrvPBuffer::GetValueString(const std::string &token)
{
    const size_t eq = token.find('=');
    return eq == std::string::npos ? std::string() : token.substr(eq + 1);
}

int OrvPBuffer::GetValueInt(const std::string &token)
{
    const std::string value = GetValueString(token);
    // A value that is not a number gives atoi's 0.
    return value.empty() ? 1 : atoi(value.c_str());
}

// Parses the mode once here; no GL object exists until Create.
OrvPBuffer::OrvPBuffer(HDC hdcShared, HGLRC hglrcShared, const char *mode, bool destroyOnDelete)
    : m_hdcShared(hdcShared), m_hglrcShared(hglrcShared), m_attributes(ParsePBufferMode(mode)),
      m_strMode(mode ? mode : ""), m_bDestroyOnDelete(destroyOnDelete)
{
}

OrvPBuffer::~OrvPBuffer()
{
    if (m_bDestroyOnDelete)
        Destroy();
}

bool OrvPBuffer::Create(int width, int height, bool shareContext, bool shareObjects)
{
    // Null shared handles fall back to whatever DC and context are current on the calling thread
    // when Create runs.
    HDC hdc = m_hdcShared ? m_hdcShared : wglGetCurrentDC();
    HGLRC hglrc = m_hglrcShared ? m_hglrcShared : wglGetCurrentContext();
    // The requested values are stored before any check, so after a failure GetWidth and GetHeight
    // report the requested size.
    m_nWidth = width;
    m_nHeight = height;
    m_bShareContext = shareContext;
    m_bShareObjects = shareObjects;
    // The extension entry points may be null; without these two nothing can be created.
    if (!hdc || !glext::wglCreatePbufferARB || !glext::wglGetPbufferDCARB)
        return false;

    int format = 0;
    if (shareContext) {
        // Sharing a context requires the pbuffer to use the DC's own pixel format, so the parsed
        // pixel-format list is not used here.
        format = GetPixelFormat(hdc);
    } else if (glext::wglChoosePixelFormatARB) {
        UINT found = 0;
        if (!glext::wglChoosePixelFormatARB(hdc, m_attributes.pixelFormat.data(), nullptr, 1, &format,
                                            &found) ||
            found == 0)
            format = 0;
    }
    if (format == 0)
        return false;

    m_hPBuffer = glext::wglCreatePbufferARB(hdc, format, width, height, m_attributes.pbuffer.data());
    // On a failure from here on, handles already made stay in the members for Destroy to release.
    if (!m_hPBuffer)
        return false;  // the cause stays in GetLastError for the caller
    m_hdc = glext::wglGetPbufferDCARB(m_hPBuffer);
    if (!m_hdc)
        return false;
    if (shareContext) {
        m_hglrc = hglrc;
    } else {
        m_hglrc = wglCreateContext(m_hdc);
        if (!m_hglrc)
            return false;
        // Sharing objects needs a source context; if there is none, or sharing fails, Create
        // returns false and leaves the new context to Destroy.
        if (shareObjects && (!hglrc || !wglShareLists(hglrc, m_hglrc)))
            return false;
    }
    if (glext::wglQueryPbufferARB) {
        int textureFormat = WGL_NO_TEXTURE_ARB;
        glext::wglQueryPbufferARB(m_hPBuffer, WGL_TEXTURE_FORMAT_ARB, &textureFormat);
        // Whether the pbuffer renders to a texture is read back from the driver, not taken from
        // the mode string.
        m_bRenderToTexture = textureFormat != WGL_NO_TEXTURE_ARB;
        // Replaces the requested size with the actual one.
        glext::wglQueryPbufferARB(m_hPBuffer, WGL_PBUFFER_WIDTH_ARB, &m_nWidth);
        glext::wglQueryPbufferARB(m_hPBuffer, WGL_PBUFFER_HEIGHT_ARB, &m_nHeight);
    }
    return true;
}

void OrvPBuffer::Destroy()
{
    // With no pbuffer there is nothing to release, so a second call, or a call after a Create that
    // failed early, returns here.
    if (!m_hPBuffer)
        return;
    // Deletes only a context this object made, and unbinds it first if it is current on this
    // thread.
    if (m_hglrc && m_hglrc != m_hglrcShared && !m_bShareContext) {
        if (wglGetCurrentContext() == m_hglrc)
            wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(m_hglrc);
    }
    // Each handle is cleared after release, so repeated calls do nothing.
    m_hglrc = nullptr;
    if (m_hdc && glext::wglReleasePbufferDCARB)
        glext::wglReleasePbufferDCARB(m_hPBuffer, m_hdc);
    m_hdc = nullptr;
    if (glext::wglDestroyPbufferARB)
        glext::wglDestroyPbufferARB(m_hPBuffer);
    m_hPBuffer = nullptr;
}
