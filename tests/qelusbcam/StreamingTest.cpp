// The streaming engine end to end: the director's transfers in flight on the
// simulated head, frames cut from them, readers at dispatch level, stopping,
// restarting and removal.
#include "CameraFixture.h"

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

namespace {

constexpr ULONG kWidth = 64, kHeight = 32;

class Streaming : public CameraTest {
protected:
    void Start()
    {
        if (!camera)
            StartCamera();
        ASSERT_EQ(camera->SetFormat(kFourCCYUY2, kWidth, kHeight, 16), STATUS_SUCCESS);
        ASSERT_EQ(camera->StartStreaming(), STATUS_SUCCESS);
        director.reset(camera->GetUSBIsoRequestDirector());
        ASSERT_TRUE(director.get());
        ASSERT_TRUE(director->IsStreaming());
        ASSERT_TRUE(WaitFor([&] { return head->PendingIsoCount() == director->GetMemberCount(); }));
    }
    void TearDown() override
    {
        director.reset();
        CameraTest::TearDown();
    }
    // Hands packets to the transfers in flight as the head fills them; false
    // when no transfer came back in time to take the rest.
    bool Send(std::vector<std::vector<UCHAR>> packets, USBD_STATUS packetStatus = 0)
    {
        while (!packets.empty()) {
            if (!WaitFor([&] { return head->PendingIsoCount() > 0; }))
                return false;
            packets = head->CompleteIso(std::move(packets), packetStatus);
        }
        return true;
    }
    static std::vector<std::vector<UCHAR>> Frame(UCHAR seed, UCHAR status = 0x93)
    {
        return SimCameraHead::Packetize(MakeNativeFrame(kFourCCYUY2, kWidth, kHeight, seed).native,
                                        SimCameraHead::kMaxPacketSize, status);
    }
    std::vector<UCHAR> Read(ULONG *copied = nullptr)
    {
        std::vector<UCHAR> image(size_t(kWidth) * kHeight * 2);
        ULONG n = 0;
        AtDispatch(
            [&] { n = camera->CopyToImageBuffer(image.data(), kWidth * 2, ULONG(image.size()), FALSE); });
        if (copied)
            *copied = n;
        return image;
    }

    struct DirectorRef {
        CUSBIsoRequestDirector *p = nullptr;
        void reset(CUSBIsoRequestDirector *d = nullptr)
        {
            if (p)
                p->Release();
            p = d;
        }
        CUSBIsoRequestDirector *get() const { return p; }
        CUSBIsoRequestDirector *operator->() const { return p; }
    } director;
};

TEST_F(Streaming, TransfersInFlightCarryFramesToReaders)
{
    Start();
    // 64 x 32 YUY2 is 4096 bytes: two packets of 3072, plus header room and one spare slot.
    EXPECT_EQ(director->GetPacketsPerTransfer(), 4u);
    ASSERT_TRUE(Send(Frame(9)));
    ASSERT_TRUE(WaitFor([&] { return director->GetFrameCount() == 1; }));
    EXPECT_TRUE(Read() == MakeNativeFrame(kFourCCYUY2, kWidth, kHeight, 9).expected);
    // Each completion went back to the head: the same number stays in flight.
    ASSERT_TRUE(WaitFor([&] { return head->PendingIsoCount() == director->GetMemberCount(); }));
}

struct FrameFault {
    const char *name;
    std::vector<std::vector<UCHAR>> (*packets)();
    USBD_STATUS packetStatus;
};

std::vector<std::vector<UCHAR>> OneByteShort()
{
    auto native = MakeNativeFrame(kFourCCYUY2, kWidth, kHeight, 3).native;
    native.pop_back();
    return SimCameraHead::Packetize(native, SimCameraHead::kMaxPacketSize);
}
std::vector<std::vector<UCHAR>> BadStatus()
{
    return SimCameraHead::Packetize(MakeNativeFrame(kFourCCYUY2, kWidth, kHeight, 3).native,
                                    SimCameraHead::kMaxPacketSize, 0x92);
}
std::vector<std::vector<UCHAR>> Overrun()
{
    auto native = MakeNativeFrame(kFourCCYUY2, kWidth, kHeight, 3).native;
    native.resize(native.size() + 3000, 7);
    auto packets = SimCameraHead::Packetize(native, SimCameraHead::kMaxPacketSize);
    packets.pop_back();  // no trailer: the overrun alone must end the frame
    return packets;
}
std::vector<std::vector<UCHAR>> GoodPackets()
{
    return SimCameraHead::Packetize(MakeNativeFrame(kFourCCYUY2, kWidth, kHeight, 3).native,
                                    SimCameraHead::kMaxPacketSize);
}

TEST_F(Streaming, BadFramesAreDroppedAndTheLastGoodFrameStays)
{
    const FrameFault faults[] = {
        {"one byte short", OneByteShort, 0},
        {"status byte not good", BadStatus, 0},
        {"payload overruns the frame", Overrun, 0},
        {"transfer with packet errors", GoodPackets, USBD_STATUS_ISOCH_REQUEST_FAILED},
    };
    Start();
    ASSERT_TRUE(Send(Frame(50)));
    ASSERT_TRUE(WaitFor([&] { return director->GetFrameCount() == 1; }));
    const auto good = MakeNativeFrame(kFourCCYUY2, kWidth, kHeight, 50).expected;
    ULONG dropped = 0;
    for (const auto &f : faults) {
        SCOPED_TRACE(f.name);
        ASSERT_TRUE(Send(f.packets(), f.packetStatus));
        if (!f.packetStatus)
            ++dropped;
        EXPECT_TRUE(WaitFor([&] { return director->GetDroppedFrameCount() == dropped; }));
        EXPECT_EQ(director->GetFrameCount(), 1u);
        EXPECT_TRUE(Read() == good);
    }
    // A new frame that starts while one is half filled: the fill starts over.
    auto partial = Frame(60);
    partial.pop_back();
    ASSERT_TRUE(Send(partial));
    ASSERT_TRUE(Send(Frame(61)));
    ASSERT_TRUE(WaitFor([&] { return director->GetFrameCount() == 2; }));
    EXPECT_TRUE(Read() == MakeNativeFrame(kFourCCYUY2, kWidth, kHeight, 61).expected);
    // After all that the transfers are all still in flight.
    EXPECT_TRUE(WaitFor([&] { return head->PendingIsoCount() == director->GetMemberCount(); }));
}

TEST_F(Streaming, StopReleasesTheHeadAndAStartAgainDelivers)
{
    Start();
    ASSERT_TRUE(Send(Frame(1)));
    ASSERT_TRUE(WaitFor([&] { return director->GetFrameCount() == 1; }));
    // The transfers stay with the head; stopping must cancel them.
    ASSERT_EQ(camera->StopStreaming(), STATUS_SUCCESS);
    EXPECT_FALSE(director->IsStreaming());
    EXPECT_EQ(head->PendingIsoCount(), 0u);
    EXPECT_EQ(director->GetMemberCount() > 0, true);

    ASSERT_EQ(camera->StartStreaming(), STATUS_SUCCESS);
    EXPECT_TRUE(director->IsStreaming());
    ASSERT_TRUE(WaitFor([&] { return head->PendingIsoCount() == director->GetMemberCount(); }));
    ASSERT_TRUE(Send(Frame(2)));
    ASSERT_TRUE(WaitFor([&] { return director->GetFrameCount() == 1; }));
    EXPECT_TRUE(Read() == MakeNativeFrame(kFourCCYUY2, kWidth, kHeight, 2).expected);
    director.reset();
    // The device's stop waits for the remove lock: a director that kept it
    // would hang here (the stand-in reports the wait that never ends).
    auto before = std::chrono::steady_clock::now();
    DropCamera();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
}

TEST_F(Streaming, NotStreamingReadsNothing)
{
    Start();
    ASSERT_TRUE(Send(Frame(4)));
    ASSERT_TRUE(WaitFor([&] { return director->GetFrameCount() == 1; }));
    ASSERT_EQ(camera->StopStreaming(), STATUS_SUCCESS);
    ULONG copied = 1;
    Read(&copied);
    EXPECT_EQ(copied, 0u);
}

TEST_F(Streaming, SurpriseRemovalWhileStreamingEndsWithoutHanging)
{
    Start();
    ASSERT_TRUE(Send(Frame(1)));
    head->Unplug();
    camera->CancelPipes();
    camera->SetDeviceInvalid(TRUE);
    auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(camera->AbortStreaming(), STATUS_SUCCESS);
    director.reset();
    DropCamera();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
}

// The head streams while several readers copy frames at dispatch level: every
// image read is one whole frame, and stopping in the middle leaks nothing.
TEST_F(Streaming, ThreadedReadersAndStopUnderLoad)
{
    Start();
    std::map<UCHAR, std::vector<UCHAR>> pictures;
    for (int s = 1; s <= 40; ++s)
        pictures[UCHAR(s)] = MakeNativeFrame(kFourCCYUY2, kWidth, kHeight, UCHAR(s)).expected;
    ASSERT_TRUE(Send(Frame(1)));
    ASSERT_TRUE(WaitFor([&] { return director->GetFrameCount() == 1; }));

    std::atomic<bool> quit{false};
    std::atomic<unsigned> torn{0}, reads{0};
    std::thread pump([&] {
        for (int s = 0; !quit; s = (s + 1) % 40) {
            auto packets = Frame(UCHAR(s + 1));
            while (!packets.empty() && !quit)
                packets = head->CompleteIso(std::move(packets));
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            std::vector<UCHAR> image(size_t(kWidth) * kHeight * 2);
            while (!quit) {
                ULONG n = 0;
                AtDispatch([&] {
                    n = camera->CopyToImageBuffer(image.data(), kWidth * 2, ULONG(image.size()), FALSE);
                });
                std::this_thread::yield();
                if (!n)
                    continue;
                ++reads;
                auto it = pictures.find(image[0]);
                if (it == pictures.end() || it->second != image)
                    ++torn;
            }
        });
    EXPECT_TRUE(WaitFor([&] { return director->GetFrameCount() >= 60 && reads >= 60; }, 20000));
    // Stop while transfers complete and readers read.
    EXPECT_EQ(camera->StopStreaming(), STATUS_SUCCESS);
    quit = true;
    pump.join();
    for (auto &t : readers)
        t.join();
    EXPECT_EQ(torn, 0u);
    EXPECT_EQ(head->PendingIsoCount(), 0u);
}

}  // namespace
