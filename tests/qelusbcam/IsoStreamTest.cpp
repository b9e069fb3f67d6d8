// Native frames from the simulated head's isochronous packets to the YUY2
// image a client copies out.
#include "CameraFixture.h"

#include <cstring>

namespace {

class IsoStream : public CameraTest {
protected:
    void StartAt(ULONG width, ULONG height)
    {
        StartCamera();
        ASSERT_EQ(camera->SetFormat(kFourCCYUY2, width, height, 16), STATUS_SUCCESS);
        ASSERT_EQ(camera->StartStreaming(), STATUS_SUCCESS);
        director = camera->GetUSBIsoRequestDirector();
        ASSERT_NE(director, nullptr);
    }
    void TearDown() override
    {
        if (director)
            director->Release();
        CameraTest::TearDown();
    }

    // Sends packets through the director's own isochronous transfers, as the
    // head fills them; each completion cuts its packets into frames.
    void Transfer(std::vector<std::vector<UCHAR>> packets)
    {
        while (!packets.empty()) {
            ASSERT_TRUE(WaitFor([&] { return head->PendingIsoCount() > 0; }));
            packets = head->CompleteIso(std::move(packets));
        }
    }

    std::vector<UCHAR> ReadImage()
    {
        CAMERA_CONTEXT s = Settings();
        std::vector<UCHAR> image(s.OutputFormat.ImageSize);
        // Clients read from their filter's processing, at dispatch level.
        ULONG copied = 0;
        AtDispatch([&] {
            copied =
                camera->CopyToImageBuffer(image.data(), s.OutputFormat.Stride, ULONG(image.size()), FALSE);
        });
        EXPECT_EQ(copied, ULONG(image.size()));
        return image;
    }

    CUSBIsoRequestDirector *director = nullptr;
};

struct StreamCase {
    ULONG width, height;
    ULONG nativeFourCC;
};

TEST_F(IsoStream, EveryNativePackingArrivesAsYuy2)
{
    const StreamCase cases[] = {
        {640, 480, kFourCCYUY2},
        {800, 600, kFourCCY411},
        {1024, 768, kFourCCY211},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        StartAt(c.width, c.height);
        ASSERT_EQ(Settings().StreamFormat.FourCC, c.nativeFourCC);
        NativeFrame frame = MakeNativeFrame(c.nativeFourCC, c.width, c.height, 0);
        Transfer(SimCameraHead::Packetize(frame.native, SimCameraHead::kMaxPacketSize));
        EXPECT_EQ(director->GetFrameCount(), 1u);
        EXPECT_EQ(director->GetDroppedFrameCount(), 0u);
        std::vector<UCHAR> image = ReadImage();
        if (c.nativeFourCC == kFourCCY211) {
            // The luma ramp wraps at 256 further right and down, where averaging
            // neighbours no longer gives the ramp back; the top-left corner does not.
            for (ULONG y = 0; y < 64; ++y)
                for (ULONG x = 0; x < 64; ++x) {
                    size_t i = (size_t(y) * c.width + x) * 2;
                    ASSERT_EQ(image[i], frame.expected[i]) << "y " << y << " x " << x;
                    ASSERT_EQ(image[i + 1], frame.expected[i + 1]) << "y " << y << " x " << x;
                }
        } else {
            EXPECT_TRUE(image == frame.expected);
        }
        // A frame whose trailer reports a bad status is dropped; readers keep the last good one.
        NativeFrame other = MakeNativeFrame(c.nativeFourCC, c.width, c.height, 77);
        Transfer(SimCameraHead::Packetize(other.native, SimCameraHead::kMaxPacketSize, 0x92));
        EXPECT_EQ(director->GetFrameCount(), 1u);
        EXPECT_EQ(director->GetDroppedFrameCount(), 1u);
        EXPECT_TRUE(ReadImage() == image);

        director->Release();
        director = nullptr;
        DropCamera();
        delete head;
        head = nullptr;
    }
}

// Packet assembly on a small frame (64 x 32, native YUY2, 4096 bytes).
class PacketAssembly : public IsoStream {
protected:
    void SetUp() override
    {
        IsoStream::SetUp();
        StartAt(64, 32);
        good = MakeNativeFrame(kFourCCYUY2, 64, 32, 5).native;
    }
    void Feed(const std::vector<std::vector<UCHAR>> &packets)
    {
        AtDispatch([&] {
            for (const auto &p : packets)
                director->ProcessPacket(p.data(), ULONG(p.size()));
        });
    }
    std::vector<UCHAR> good;
};

TEST_F(PacketAssembly, GoodAndBadFrames)
{
    auto *client = reinterpret_cast<PKSFILTER>(uintptr_t(0xC0));
    camera->RegisterFilterForDelivery(client);
    Feed(SimCameraHead::Packetize(good, 512));
    EXPECT_EQ(director->GetFrameCount(), 1u);
    EXPECT_EQ(kstest::AttemptProcessingCount(client), 1u);

    std::vector<UCHAR> shortFrame(good.begin(), good.end() - 1);
    Feed(SimCameraHead::Packetize(shortFrame, 512));
    EXPECT_EQ(director->GetDroppedFrameCount(), 1u);
    EXPECT_TRUE(kstest::DebugContains("size dropped frame 1   framesize=4096  m_ulCurrentFrameLength=4095"));

    // Too long: the copy overruns the stream buffer and ends the frame at once
    // (what follows up to the trailer is dropped as a frame of its own).
    std::vector<UCHAR> longFrame(good);
    longFrame.resize(good.size() + 600, 1);
    Feed(SimCameraHead::Packetize(longFrame, 512));
    EXPECT_GE(director->GetDroppedFrameCount(), 2u);
    EXPECT_EQ(director->GetFrameCount(), 1u);
    ULONG dropped = director->GetDroppedFrameCount();

    // A new frame while one is half filled starts over.
    auto packets = SimCameraHead::Packetize(good, 512);
    Feed({packets[0], packets[1]});
    Feed(packets);
    EXPECT_TRUE(kstest::DebugContains("New video frame with outstanding bytes"));
    EXPECT_EQ(director->GetFrameCount(), 2u);

    // Short packets: never a trailer below 8 bytes, and headers must be known.
    Feed({{0x22, 0x5A, 0, 0}, {0x88, 0, 0, 0, 0xC6, 0x93, 0x93}, {0x01, 0x02, 0x03, 0x04, 0x05}, {0x88, 0}});
    EXPECT_EQ(director->GetFrameCount(), 2u);
    EXPECT_EQ(director->GetDroppedFrameCount(), dropped);
    EXPECT_TRUE(kstest::DebugContains("frame is not complete"));
    camera->UnregisterFilterForDelivery(client);
}

TEST_F(PacketAssembly, ReaderKeepsItsBufferWhileFramesRotate)
{
    Feed(SimCameraHead::Packetize(good, 512));
    CUSBIsoFrameBuffer *held = director->GetFrontBuffer();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(director->GetFrontBuffer(), nullptr);  // locked by the first reader
    std::vector<UCHAR> before(held->StreamBuffer(), held->StreamBuffer() + good.size());
    for (UCHAR seed : {20, 40})
        Feed(SimCameraHead::Packetize(MakeNativeFrame(kFourCCYUY2, 64, 32, seed).native, 512));
    EXPECT_EQ(director->GetFrameCount(), 3u);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), held->StreamBuffer()));
    held->Unlock();
    held->Release();
    EXPECT_TRUE(ReadImage() == MakeNativeFrame(kFourCCYUY2, 64, 32, 40).expected);
}

// Three readers each hold the frame that was newest when they came (several
// clients on one head): the fourth frame has no buffer to go to. It is lost,
// so it counts as dropped, and nobody is told of a new frame.
TEST_F(PacketAssembly, AFrameWithNoFreeBufferIsDroppedAndWakesNoReader)
{
    auto *client = reinterpret_cast<PKSFILTER>(uintptr_t(0xC4));
    camera->RegisterFilterForDelivery(client);
    CUSBIsoFrameBuffer *held[3] = {};
    for (int i = 0; i < 3; ++i) {
        Feed(SimCameraHead::Packetize(MakeNativeFrame(kFourCCYUY2, 64, 32, UCHAR(10 + i)).native, 512));
        held[i] = director->GetFrontBuffer();
        ASSERT_NE(held[i], nullptr) << "reader " << i;
    }
    EXPECT_EQ(director->GetFrameCount(), 3u);
    EXPECT_EQ(director->GetDroppedFrameCount(), 0u);
    EXPECT_EQ(kstest::AttemptProcessingCount(client), 3u);
    BOOLEAN signalled = FALSE;
    camera->TestNewFrame(TRUE, &signalled);
    EXPECT_TRUE(signalled);

    Feed(SimCameraHead::Packetize(MakeNativeFrame(kFourCCYUY2, 64, 32, 60).native, 512));
    EXPECT_EQ(director->GetFrameCount(), 3u);
    EXPECT_EQ(director->GetDroppedFrameCount(), 1u);
    EXPECT_TRUE(kstest::DebugContains("ring full dropped frame 1"));
    EXPECT_EQ(kstest::AttemptProcessingCount(client), 3u);
    camera->TestNewFrame(FALSE, &signalled);
    EXPECT_FALSE(signalled);

    // The readers' frames stayed as they were, and the newest good frame is
    // still the one offered once they let go.
    for (int i = 0; i < 3; ++i) {
        const std::vector<UCHAR> frame = MakeNativeFrame(kFourCCYUY2, 64, 32, UCHAR(10 + i)).native;
        EXPECT_TRUE(std::equal(frame.begin(), frame.end(), held[i]->StreamBuffer())) << "reader " << i;
        held[i]->Unlock();
        held[i]->Release();
    }
    EXPECT_TRUE(ReadImage() == MakeNativeFrame(kFourCCYUY2, 64, 32, 12).expected);

    // With a buffer free again the next frame goes through.
    Feed(SimCameraHead::Packetize(MakeNativeFrame(kFourCCYUY2, 64, 32, 70).native, 512));
    EXPECT_EQ(director->GetFrameCount(), 4u);
    EXPECT_EQ(director->GetDroppedFrameCount(), 1u);
    EXPECT_EQ(kstest::AttemptProcessingCount(client), 4u);
    EXPECT_TRUE(ReadImage() == MakeNativeFrame(kFourCCYUY2, 64, 32, 70).expected);
    camera->UnregisterFilterForDelivery(client);
}

}  // namespace
