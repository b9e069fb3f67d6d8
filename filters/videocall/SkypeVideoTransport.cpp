/*
 * Reads and writes the 128-byte control block through CSkypeSharedSurface. OpenOrCreate either
 * builds a new block with both descriptors empty or opens an existing one. RequestFormat writes
 * one wanted pixel format. GetCurrentFrame uses the low two bits of the control word to pick the
 * current descriptor, then opens and keeps the frame surface it names, one per slot. Each
 * descriptor is copied into a local value and checked with FrameBytes before its surface is used.
 */
#include "filters/videocall/SkypeVideoTransport.h"
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Fields are written with memcpy, so offsets need not be aligned.
void WriteU32(BYTE *block, size_t offset, uint32_t value)
{
    std::memcpy(block + offset, &value, sizeof value);
}

void WriteU64(BYTE *block, size_t offset, uint64_t value)
{
    std::memcpy(block + offset, &value, sizeof value);
}

// Offset of the index field inside a descriptor: after five 4-byte fields and two reserved words.
constexpr size_t DescriptorIndexOffset = 28;

}  // namespace

CSkypeVideoTransport::CSkypeVideoTransport(uint32_t key) { OpenOrCreate(key); }

CSkypeVideoTransport::~CSkypeVideoTransport()
{
    CloseFrameSurfaces();
    m_control.Destroy();
}

void CSkypeVideoTransport::CloseFrameSurfaces()
{
    for (CSkypeSharedSurface *&s : m_pSurfaces) {
        delete s;
        s = nullptr;
    }
}

bool CSkypeVideoTransport::OpenOrCreate(uint32_t key)
{
    using namespace SkypeControl;
    // Any earlier block and its surfaces are dropped and the started flag reset, so the new block
    // begins in its initial state.
    CloseFrameSurfaces();
    m_control.Close();
    m_pControl = nullptr;
    m_bStarted = false;
    if (static_cast<int32_t>(key) <= 0) {
        if (!m_control.Create(Size))
            return false;
        m_pControl = m_control.GetView();
        // A new block starts with control word 1, both descriptors naming no surface, index fields
        // 0 and 1, and no requested format.
        WriteU32(m_pControl, ControlWord, 1);
        WriteU32(m_pControl, FirstDescriptor, NoSurface);
        WriteU32(m_pControl, SecondDescriptor, NoSurface);
        WriteU64(m_pControl, FirstDescriptor + DescriptorIndexOffset, 0);
        WriteU64(m_pControl, SecondDescriptor + DescriptorIndexOffset, 1);
        WriteU32(m_pControl, RequestedFormatCount, 0);
        const char *platform = CSkypeSharedSurface::GetPlatformName();
        // GetPlatformName returns "Win" here, so the platform code written is 2.
        const uint32_t code = std::strcmp(platform, "SysV") == 0  ? 0
                              : std::strcmp(platform, "Win") == 0 ? 2
                                                                  : 1;
        WriteU32(m_pControl, PlatformCode, code);
        return true;
    }
    // A block that another process made is only used when it is whole.
    if (!m_control.Open(key) || m_control.GetSize() < Size) {
        m_control.Close();
        return false;
    }
    m_pControl = m_control.GetView();
    // An existing block only has its two descriptor index fields rewritten.
    WriteU64(m_pControl, FirstDescriptor + DescriptorIndexOffset, 0);
    WriteU64(m_pControl, SecondDescriptor + DescriptorIndexOffset, 1);
    return true;
}

void CSkypeVideoTransport::RequestFormat(int bitsPerPixel)
{
    using namespace SkypeControl;
    if (!m_pControl)
        return;
    // 16 asks for YUY2 and 32 for BI32; any other depth asks for BI24. The four characters are
    // copied without a terminator.
    const char *fourcc = bitsPerPixel == 16 ? "YUY2" : bitsPerPixel == 32 ? "BI32" : "BI24";
    WriteU32(m_pControl, RequestedFormatCount, 1);
    std::memcpy(m_pControl + RequestedFormats, fourcc, 4);
}

uint64_t CSkypeVideoTransport::FrameBytes(const SkypeFrameDescriptor &d)
{
    // Example: 640x480 at 24 bits gives 640 * 480 * 3 = 921600 bytes.
    if (d.width <= 0 || d.height <= 0)
        return 0;
    if (d.bitsPerPixel != 16 && d.bitsPerPixel != 24 && d.bitsPerPixel != 32)
        return 0;
    // YUY2 pixels come in pairs.
    if (d.bitsPerPixel == 16 && (d.width & 1))
        return 0;
    // Each factor is below 2^31, so the product stays below 2^64.
    return static_cast<uint64_t>(d.width) * static_cast<uint64_t>(d.height) *
           static_cast<uint64_t>(d.bitsPerPixel / 8);
}

bool CSkypeVideoTransport::GetCurrentFrame(SkypeFrameDescriptor *pFrame, CSkypeSharedSurface **ppSurface)
{
    using namespace SkypeControl;
    if (!m_pControl || !pFrame || !ppSurface)
        return false;
    // The low two bits of the control word select the descriptor: 1 is the first and 2 the second.
    LONG c = *ControlWordPtr() & 3;
    if (!m_bStarted) {
        // The creator's initial value: no frame has been written yet.
        if (c == 1)
            return false;
        m_bStarted = true;
    }
    // A 0 becomes 2 and a 3 becomes 1 through interlocked bit operations on the shared word. After
    // that only 1 or 2 is accepted. Example: a word of 3 has bit 1 cleared, leaving 1, which
    // selects slot 0.
    if (c == 0)
        InterlockedOr(ControlWordPtr(), 2);
    else if (c == 3)
        InterlockedAnd(ControlWordPtr(), ~2L);
    c = *ControlWordPtr() & 3;
    if (c != 1 && c != 2)
        return false;
    const int slot = c - 1;

    // One copy, taken once: the peer may rewrite the block while we read it.
    SkypeFrameDescriptor d;
    std::memcpy(&d, m_pControl + (slot == 0 ? FirstDescriptor : SecondDescriptor), sizeof d);
    MemoryBarrier();
    const uint64_t bytes = FrameBytes(d);
    // The surface key must be positive as a signed number, like the keys Create hands out.
    if (bytes == 0 || d.surfaceKey == NoSurface || static_cast<int32_t>(d.surfaceKey) <= 0)
        return false;

    CSkypeSharedSurface *surface = m_pSurfaces[slot];
    if (surface) {
        // A kept surface is reused while its key is unchanged and it is large enough. Otherwise it
        // is reported, freed and opened again.
        if (surface->GetKey() == d.surfaceKey && surface->GetSize() >= bytes && surface->GetView()) {
            *pFrame = d;
            *ppSurface = surface;
            return true;
        }
        if (surface->GetKey() == d.surfaceKey)
            printf("Shared memory buffer is too small for %dx%d, discarding this buffer.\n", d.width,
                   d.height);
        else
            printf("Shared memory key change, was %d, now %d\n", static_cast<int>(surface->GetKey()),
                   static_cast<int>(d.surfaceKey));
        fflush(stdout);
        delete surface;
        m_pSurfaces[slot] = nullptr;
    }
    surface = new (std::nothrow) CSkypeSharedSurface;
    if (!surface)
        return false;
    // Kept even when opening fails, so the next call reports and retries.
    m_pSurfaces[slot] = surface;
    // A surface smaller than the frame is refused. It stays in the slot, so the next call logs it
    // as too small and opens it again.
    if (!surface->Open(d.surfaceKey) || surface->GetSize() < bytes)
        return false;
    *pFrame = d;
    *ppSurface = surface;
    return true;
}
