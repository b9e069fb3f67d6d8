// One process's link to a video-call control block: which of the two frame
// descriptors is current, and the frame surfaces they name, opened once per
// key and kept. Everything read from shared memory is copied and checked
// before use: the other process may change it at any moment.
#pragma once
#include "filters/videocall/SkypeSharedSurface.h"
#include <cstdint>

// Layout of the 128-byte control block.
namespace SkypeControl {
constexpr size_t ControlWord = 0;
constexpr size_t FirstDescriptor = 4;
constexpr size_t SecondDescriptor = 40;
constexpr size_t PlatformCode = 76;
constexpr size_t RequestedFormatCount = 84;
constexpr size_t RequestedFormats = 88;
constexpr size_t Size = 128;
constexpr uint32_t NoSurface = 0xFFFFFFFFu;
}  // namespace SkypeControl

// A frame descriptor (36 bytes in the block), as copied out of it.
#pragma pack(push, 4)
struct SkypeFrameDescriptor {
    uint32_t surfaceKey;
    uint32_t unused1;
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;  // 16 (YUY2), 24 or 32
    uint32_t unused2[2];
    uint64_t index;  // 0 in the first descriptor, 1 in the second
};
#pragma pack(pop)
static_assert(sizeof(SkypeFrameDescriptor) == 36, "frame descriptor layout");

class CSkypeVideoTransport {
public:
    // Key 0 or below (as a signed number) creates a new control block.
    explicit CSkypeVideoTransport(uint32_t key);
    ~CSkypeVideoTransport();
    CSkypeVideoTransport(const CSkypeVideoTransport &) = delete;
    CSkypeVideoTransport &operator=(const CSkypeVideoTransport &) = delete;

    bool OpenOrCreate(uint32_t key);
    // The current frame: a checked copy of its descriptor and the surface that
    // holds at least the frame's bytes. False when there is no usable frame.
    bool GetCurrentFrame(SkypeFrameDescriptor *pFrame, CSkypeSharedSurface **ppSurface);
    // Asks the creator of the frames for one pixel format.
    void RequestFormat(int bitsPerPixel);

    BYTE *GetControlBlock() const { return m_pControl; }
    uint32_t GetKey() const { return m_control.GetKey(); }

    // Bytes of a frame (tight rows, top to bottom) or 0 for a descriptor that
    // cannot describe one: non-positive sizes, an unknown depth, an odd YUY2
    // width, or more than fits in memory.
    static uint64_t FrameBytes(const SkypeFrameDescriptor &d);

private:
    void CloseFrameSurfaces();
    volatile LONG *ControlWordPtr() const { return reinterpret_cast<volatile LONG *>(m_pControl); }

    BYTE *m_pControl = nullptr;
    CSkypeSharedSurface *m_pSurfaces[2] = {nullptr, nullptr};
    CSkypeSharedSurface m_control;
    bool m_bStarted = false;
};
