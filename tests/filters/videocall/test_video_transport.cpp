// The reading side of the video-call surface protocol against control blocks
// and frame surfaces written in this process: control word handling, surface
// caching, and descriptors no honest peer would write.
#include <gtest/gtest.h>
#include "filters/videocall/SkypeVideoTransport.h"
#include <cstring>

namespace {

// A frame surface made the way the peer makes one.
struct PeerSurface {
    HANDLE handle = nullptr;
    BYTE *view = nullptr;
    PeerSurface(uint32_t key, DWORD bytes)
    {
        char name[80];
        CSkypeSharedSurface::FormatName(name, key);
        handle = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, bytes, name);
        view = handle ? static_cast<BYTE *>(MapViewOfFile(handle, FILE_MAP_ALL_ACCESS, 0, 0, 0)) : nullptr;
    }
    ~PeerSurface()
    {
        if (view)
            UnmapViewOfFile(view);
        if (handle)
            CloseHandle(handle);
    }
};

void WriteDescriptor(BYTE *block, int which, uint32_t key, int32_t w, int32_t h, int32_t bpp)
{
    BYTE *d = block + (which == 1 ? SkypeControl::FirstDescriptor : SkypeControl::SecondDescriptor);
    std::memcpy(d, &key, 4);
    std::memcpy(d + 8, &w, 4);
    std::memcpy(d + 12, &h, 4);
    std::memcpy(d + 16, &bpp, 4);
}

uint32_t ReadU32(const BYTE *block, size_t offset)
{
    uint32_t v;
    std::memcpy(&v, block + offset, 4);
    return v;
}

LONG &Word(BYTE *block) { return *reinterpret_cast<LONG *>(block); }

// Keys far from the ones control blocks take (1, 2, ...).
constexpr uint32_t SurfaceKeyA = 7301;
constexpr uint32_t SurfaceKeyB = 7302;

TEST(VideoTransport, NewControlBlockIsLaidOutForThePeer)
{
    CSkypeVideoTransport transport(0);
    BYTE *block = transport.GetControlBlock();
    ASSERT_NE(nullptr, block);
    EXPECT_GE(transport.GetKey(), 1u);
    EXPECT_EQ(1u, ReadU32(block, SkypeControl::ControlWord));
    EXPECT_EQ(SkypeControl::NoSurface, ReadU32(block, SkypeControl::FirstDescriptor));
    EXPECT_EQ(SkypeControl::NoSurface, ReadU32(block, SkypeControl::SecondDescriptor));
    EXPECT_EQ(0u, ReadU32(block, SkypeControl::FirstDescriptor + 28));
    EXPECT_EQ(1u, ReadU32(block, SkypeControl::SecondDescriptor + 28));
    EXPECT_EQ(2u, ReadU32(block, SkypeControl::PlatformCode));
    EXPECT_EQ(0u, ReadU32(block, SkypeControl::RequestedFormatCount));

    // A second block takes the next free key; opening by key reaches the first.
    CSkypeVideoTransport second(0);
    EXPECT_NE(transport.GetKey(), second.GetKey());
    CSkypeVideoTransport opened(transport.GetKey());
    ASSERT_NE(nullptr, opened.GetControlBlock());
    Word(block) = 0x55;
    EXPECT_EQ(0x55u, ReadU32(opened.GetControlBlock(), 0));

    struct Request {
        int bits;
        const char *fourcc;
    } requests[] = {{16, "YUY2"}, {24, "BI24"}, {32, "BI32"}, {8, "BI24"}};
    for (const Request &r : requests) {
        transport.RequestFormat(r.bits);
        EXPECT_EQ(1u, ReadU32(block, SkypeControl::RequestedFormatCount));
        EXPECT_EQ(0, std::memcmp(block + SkypeControl::RequestedFormats, r.fourcc, 4)) << r.bits;
    }
}

TEST(VideoTransport, MissingControlBlockGivesNoFrame)
{
    CSkypeVideoTransport transport(0x7FFFFF00u);
    EXPECT_EQ(nullptr, transport.GetControlBlock());
    EXPECT_EQ(0u, transport.GetKey());
    SkypeFrameDescriptor d;
    CSkypeSharedSurface *s = nullptr;
    EXPECT_FALSE(transport.GetCurrentFrame(&d, &s));
}

TEST(VideoTransport, ControlWordSelectsTheDescriptor)
{
    PeerSurface a(SurfaceKeyA, 64 * 48 * 3);
    PeerSurface b(SurfaceKeyB, 32 * 16 * 4);
    ASSERT_NE(nullptr, a.view);
    ASSERT_NE(nullptr, b.view);
    CSkypeVideoTransport transport(0);
    BYTE *block = transport.GetControlBlock();
    ASSERT_NE(nullptr, block);
    WriteDescriptor(block, 1, SurfaceKeyA, 64, 48, 24);
    WriteDescriptor(block, 2, SurfaceKeyB, 32, 16, 32);
    SkypeFrameDescriptor d;
    CSkypeSharedSurface *s = nullptr;

    // The creator's 1 means no frame yet, until the word first moves.
    EXPECT_FALSE(transport.GetCurrentFrame(&d, &s));

    struct Step {
        LONG word;
        LONG after;
        uint32_t key;
    } steps[] = {
        {0, 2, SurfaceKeyB},  // 0 becomes 2
        {1, 1, SurfaceKeyA},  // once started, 1 is the first descriptor
        {3, 1, SurfaceKeyA},  // 3 becomes 1
        {2, 2, SurfaceKeyB},
    };
    for (const Step &st : steps) {
        SCOPED_TRACE(st.word);
        Word(block) = st.word;
        ASSERT_TRUE(transport.GetCurrentFrame(&d, &s));
        EXPECT_EQ(st.after, Word(block) & 3);
        EXPECT_EQ(st.key, d.surfaceKey);
        EXPECT_EQ(st.key, s->GetKey());
        EXPECT_GE(s->GetSize(), CSkypeVideoTransport::FrameBytes(d));
    }
    // The cached surface is the same mapping the peer writes.
    a.view[5] = 0xA5;
    Word(block) = 1;
    ASSERT_TRUE(transport.GetCurrentFrame(&d, &s));
    EXPECT_EQ(0xA5, s->GetView()[5]);
}

TEST(VideoTransport, KeyChangeReopensAndAMissingSurfaceIsRetried)
{
    PeerSurface a(SurfaceKeyA, 64 * 48 * 3);
    CSkypeVideoTransport transport(0);
    BYTE *block = transport.GetControlBlock();
    ASSERT_NE(nullptr, block);
    WriteDescriptor(block, 2, SurfaceKeyA, 64, 48, 24);
    Word(block) = 2;
    SkypeFrameDescriptor d;
    CSkypeSharedSurface *s = nullptr;
    ASSERT_TRUE(transport.GetCurrentFrame(&d, &s));

    // The peer names a surface it has not made yet: no frame, and no crash.
    WriteDescriptor(block, 2, SurfaceKeyB, 64, 48, 24);
    EXPECT_FALSE(transport.GetCurrentFrame(&d, &s));
    EXPECT_FALSE(transport.GetCurrentFrame(&d, &s));
    PeerSurface b(SurfaceKeyB, 64 * 48 * 3);
    b.view[0] = 0x42;
    ASSERT_TRUE(transport.GetCurrentFrame(&d, &s));
    EXPECT_EQ(SurfaceKeyB, s->GetKey());
    EXPECT_EQ(0x42, s->GetView()[0]);
}

TEST(VideoTransport, HostileDescriptorsAreRefused)
{
    // A surface of 16 KiB: the real mapping is what bounds every frame.
    const DWORD surfaceBytes = 16384;
    PeerSurface a(SurfaceKeyA, surfaceBytes);
    ASSERT_NE(nullptr, a.view);
    struct Case {
        const char *what;
        uint32_t key;
        int32_t w, h, bpp;
        bool accepted;
    } cases[] = {
        {"fits", SurfaceKeyA, 64, 64, 32, true},
        {"fits exactly at 24 bits", SurfaceKeyA, 128, 42, 24, true},
        {"same size at 32 bits is too long", SurfaceKeyA, 128, 42, 32, false},
        {"one row too many", SurfaceKeyA, 64, 65, 32, false},
        {"negative width", SurfaceKeyA, -64, 64, 32, false},
        {"negative height", SurfaceKeyA, 64, -64, 32, false},
        {"zero height", SurfaceKeyA, 64, 0, 24, false},
        {"8 bits", SurfaceKeyA, 64, 64, 8, false},
        {"negative depth", SurfaceKeyA, 64, 64, -32, false},
        {"odd YUY2 width", SurfaceKeyA, 63, 64, 16, false},
        {"YUY2 fits", SurfaceKeyA, 64, 64, 16, true},
        // 65536 x 65536 x 4 is 0 in 32 bits, and 0x7FFFFFFF squared wraps to 1.
        {"product wraps in 32 bits", SurfaceKeyA, 65536, 65536, 32, false},
        {"huge", SurfaceKeyA, 0x7FFFFFFF, 0x7FFFFFFF, 32, false},
        {"no surface", SkypeControl::NoSurface, 64, 64, 32, false},
        {"surface that does not exist", 7399, 16, 16, 32, false},
        {"negative key", 0x80000001u, 16, 16, 32, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh transport each time: nothing cached from the case before.
        CSkypeVideoTransport transport(0);
        BYTE *block = transport.GetControlBlock();
        ASSERT_NE(nullptr, block);
        WriteDescriptor(block, 2, c.key, c.w, c.h, c.bpp);
        Word(block) = 2;
        SkypeFrameDescriptor d;
        CSkypeSharedSurface *s = nullptr;
        EXPECT_EQ(c.accepted, transport.GetCurrentFrame(&d, &s));
        if (c.accepted) {
            EXPECT_EQ(c.w, d.width);
            EXPECT_LE(CSkypeVideoTransport::FrameBytes(d), s->GetSize());
        }
    }
}

TEST(VideoTransport, CachedSurfaceIsRecheckedWhenTheFrameGrows)
{
    PeerSurface a(SurfaceKeyA, 8192);
    CSkypeVideoTransport transport(0);
    BYTE *block = transport.GetControlBlock();
    WriteDescriptor(block, 2, SurfaceKeyA, 32, 32, 32);  // 4096 bytes
    Word(block) = 2;
    SkypeFrameDescriptor d;
    CSkypeSharedSurface *s = nullptr;
    ASSERT_TRUE(transport.GetCurrentFrame(&d, &s));
    // Same surface, a frame that no longer fits: refused, also after the reopen.
    WriteDescriptor(block, 2, SurfaceKeyA, 64, 64, 32);
    EXPECT_FALSE(transport.GetCurrentFrame(&d, &s));
    EXPECT_FALSE(transport.GetCurrentFrame(&d, &s));
    WriteDescriptor(block, 2, SurfaceKeyA, 32, 64, 32);  // 8192 bytes
    ASSERT_TRUE(transport.GetCurrentFrame(&d, &s));
    EXPECT_EQ(64, d.height);
}

}  // namespace
