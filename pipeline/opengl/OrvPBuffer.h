// A WGL pixel buffer: an off-screen drawable with its own device context and
// rendering context, described by a space-separated mode string ("rgb",
// "rgba", "depth=24 stencil", "float=16 textureRECT", ...).
#pragma once
#include <windows.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/wglext.h>
#include <string>
#include <vector>

// What a mode string asks for: the attribute pairs for wglChoosePixelFormatARB
// and wglCreatePbufferARB, each list ending with 0, and the colour
// components and bits per component it settled on.
struct PBufferModeAttributes {
    std::vector<int> pixelFormat;
    std::vector<int> pbuffer;
    int componentCount = 0;
    int bitsPerComponent = 8;
};

// Unknown tokens, and component tokens that do not fit the count so far, are
// ignored.
PBufferModeAttributes ParsePBufferMode(const char *mode);

class OrvPBuffer {
public:
    // A null DC or context means the one current when Create runs.
    OrvPBuffer(HDC hdcShared, HGLRC hglrcShared, const char *mode, bool destroyOnDelete);
    ~OrvPBuffer();
    OrvPBuffer(const OrvPBuffer &) = delete;
    OrvPBuffer &operator=(const OrvPBuffer &) = delete;

    // With shareContext the pbuffer uses the shared DC's own pixel format and
    // the shared context; with shareObjects its own context shares display
    // lists and textures with the shared one. The created size may be smaller
    // than asked (the largest available pbuffer is taken).
    bool Create(int width, int height, bool shareContext, bool shareObjects);
    void Destroy();

    // The text after the first '=' of a token; empty when there is none.
    static std::string GetValueString(const std::string &token);
    // atoi of that text; 1 when the token has no value.
    static int GetValueInt(const std::string &token);

    HDC GetDC() const { return m_hdc; }
    HGLRC GetContext() const { return m_hglrc; }
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    bool IsTexture() const { return m_bRenderToTexture; }
    int GetComponentCount() const { return m_attributes.componentCount; }
    const std::string &GetMode() const { return m_strMode; }
    const std::vector<int> &GetPixelFormatAttributes() const { return m_attributes.pixelFormat; }
    const std::vector<int> &GetPBufferAttributes() const { return m_attributes.pbuffer; }

private:
    HDC m_hdcShared = nullptr;
    HGLRC m_hglrcShared = nullptr;
    HDC m_hdc = nullptr;
    HGLRC m_hglrc = nullptr;
    HPBUFFERARB m_hPBuffer = nullptr;
    PBufferModeAttributes m_attributes;
    bool m_bRenderToTexture = false;
    int m_nWidth = 0;
    int m_nHeight = 0;
    std::string m_strMode;
    bool m_bShareContext = false;
    bool m_bShareObjects = false;
    bool m_bDestroyOnDelete = false;
};
