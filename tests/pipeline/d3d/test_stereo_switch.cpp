// The VR920 stereo-switch binding against the iwrstdrv stand-in that the build
// copies beside this program.
#include "pipeline/d3d/VR920StereoSwitch.h"
#include "platform/iwrstdrv/IwrStandIn.h"
#include "SwitchLog.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using IwrStandIn::Call;

class StereoSwitchTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_block = IwrStandIn::OpenBlock(&m_mapping);
        ASSERT_NE(m_block, nullptr);
        ZeroMemory(m_block, sizeof *m_block);
        ResetStereoSwitchBinding("iwrstdrv.dll");
    }
    void TearDown() override
    {
        // Rebinding here as well keeps the next test from inheriting a binding to another file
        // name, such as those the unavailable cases set.
        ResetStereoSwitchBinding("iwrstdrv.dll");
        if (m_block)
            UnmapViewOfFile(m_block);
        if (m_mapping)
            CloseHandle(m_mapping);
    }

    // Returns the logged calls from index from on, clamped to the block's capacity; when from is
    // past the last call, max(from, n) makes the range empty, e.g. from 3 with two calls gives an
    // empty vector.
    std::vector<Call> Calls(LONG from = 0) const
    {
        LONG n = std::min(m_block->callCount, IwrStandIn::kMaxCalls);
        return std::vector<Call>(m_block->calls + from, m_block->calls + std::max(from, n));
    }
    // Log(3), for example, skips the first three calls.
    std::string Log(LONG from = 0) const { return SwitchLog(*m_block, from); }
    static bool LibraryLoaded() { return GetModuleHandleA("iwrstdrv.dll") != nullptr; }

    HANDLE m_mapping = nullptr;
    IwrStandIn::Block *m_block = nullptr;
};

TEST_F(StereoSwitchTest, LoadsAtFirstUseAndPassesTheOpenedHandle)
{
    EXPECT_FALSE(LibraryLoaded());
    EXPECT_EQ(GetStereoSwitchState(), kStereoSwitchUnknown);

    OpenStereoSwitch();
    EXPECT_TRUE(LibraryLoaded());
    EXPECT_EQ(GetStereoSwitchState(), kStereoSwitchAvailable);
    EXPECT_EQ(GetStereoSwitchUsers(), 1);
    SetStereoEye(0);
    SetStereoEye(1);
    CloseStereoSwitch();

    // The first eye also turns stereo on, each eye change is SetLR followed by WaitForAck with the
    // same eye, and the last close turns stereo off before Close.
    EXPECT_EQ(Log(), "Open SetStereo(1) SetLR(0) WaitForAck(0) SetLR(1) WaitForAck(1) "
                     "SetStereo(0) Close");
    for (const Call &c : Calls())
        EXPECT_EQ(c.handle, IwrStandIn::kHandle);
    EXPECT_EQ(GetStereoSwitchUsers(), 0);
}

TEST_F(StereoSwitchTest, SharedSwitchIsClosedByTheLastUserOnly)
{
    OpenStereoSwitch();
    OpenStereoSwitch();
    EXPECT_EQ(GetStereoSwitchUsers(), 2);
    EXPECT_EQ(Log(), "Open");

    CloseStereoSwitch();
    EXPECT_EQ(GetStereoSwitchUsers(), 1);
    // A close that leaves another user only turns stereo off; Close waits for the last user.
    EXPECT_EQ(Log(), "Open SetStereo(0)");

    CloseStereoSwitch();
    EXPECT_EQ(GetStereoSwitchUsers(), 0);
    EXPECT_EQ(Log(), "Open SetStereo(0) SetStereo(0) Close");

    // A close nobody opened for must not count below zero nor touch the switch.
    CloseStereoSwitch();
    EXPECT_EQ(GetStereoSwitchUsers(), 0);
    EXPECT_EQ(Log(), "Open SetStereo(0) SetStereo(0) Close");

    // The next open opens the switch again.
    OpenStereoSwitch();
    // Calls 0 to 3 are the first open-close cycle, so Log(3) starts at its Close and shows the new
    // Open after it.
    EXPECT_EQ(Log(3), "Close Open");
}

TEST_F(StereoSwitchTest, EyeCallsOnlyOnChangeAndStereoReassertedAfterHalfASecond)
{
    OpenStereoSwitch();
    SetStereoEye(1);
    SetStereoEye(1);
    // Log(1) skips the Open; the repeated eye adds no calls.
    EXPECT_EQ(Log(1), "SetStereo(1) SetLR(1) WaitForAck(1)");

    // Once the reassert interval has passed, the same eye resends SetStereo(1) but no eye switch.
    Sleep(kStereoSwitchReassertMs + 150);
    SetStereoEye(1);
    EXPECT_EQ(Log(4), "SetStereo(1)");
    SetStereoEye(0);
    EXPECT_EQ(Log(5), "SetLR(0) WaitForAck(0)");

    // A reopen forgets the eye, so the same eye is sent again.
    OpenStereoSwitch();
    SetStereoEye(0);
    EXPECT_EQ(Log(7), "SetLR(0) WaitForAck(0)");
}

TEST_F(StereoSwitchTest, FirstCloseOnAnUnknownStateProbesTheSwitch)
{
    // With no open before it, close finds the state unknown, opens the library to learn whether
    // the switch works, turns stereo off and closes again, leaving zero users.
    CloseStereoSwitch();
    EXPECT_EQ(Log(), "Open SetStereo(0) Close");
    EXPECT_EQ(GetStereoSwitchState(), kStereoSwitchAvailable);
    EXPECT_EQ(GetStereoSwitchUsers(), 0);
}

TEST_F(StereoSwitchTest, EyeWithoutAnOpenSwitchSendsNothing)
{
    SetStereoEye(0);  // probes, then finds no open switch
    EXPECT_EQ(Log(), "Open SetStereo(0) Close");
    EXPECT_EQ(GetStereoSwitchState(), kStereoSwitchAvailable);
}

struct UnavailableCase {
    const char *name;
    const char *library;  // file name bound
    bool failOpen;
    const char *log;  // calls seen over all attempts
};

class StereoSwitchUnavailable : public StereoSwitchTest,
                                public testing::WithParamInterface<UnavailableCase> {};

TEST_P(StereoSwitchUnavailable, IsFinalAndEveryOperationIsHarmless)
{
    const UnavailableCase &c = GetParam();
    ResetStereoSwitchBinding(c.library);
    m_block->failOpen = c.failOpen;

    // Three rounds with eyes 0, 1, 0 show that an unavailable state is never retried: the expected
    // log covers all rounds, so OpenFails shows a single Open.
    for (int round = 0; round < 3; ++round) {
        OpenStereoSwitch();
        SetStereoEye(round & 1);
        CloseStereoSwitch();
        EXPECT_EQ(GetStereoSwitchState(), kStereoSwitchUnavailable);
        EXPECT_EQ(GetStereoSwitchUsers(), 0);
    }
    EXPECT_EQ(Log(), c.log);
}

INSTANTIATE_TEST_SUITE_P(Cases, StereoSwitchUnavailable,
                         testing::Values(
                             // No library at all: never loaded again after the first try.
                             UnavailableCase{"MissingLibrary", "iwrstdrv_not_installed.dll", false, ""},
                             // A library that lacks the switch's calls.
                             UnavailableCase{"WrongLibrary", "kernel32.dll", false, ""},
                             // The switch cannot be opened: asked once only.
                             UnavailableCase{"OpenFails", "iwrstdrv.dll", true, "Open"}),
                         [](const testing::TestParamInfo<UnavailableCase> &i) {
                             // The case name becomes the test's name suffix.
                             return std::string(i.param.name);
                         });

struct HangCase {
    const char *name;
    LONG setStereoMs, setLRMs, waitForAckMs;
    bool fires;
};

class StereoSwitchWatchdog : public StereoSwitchTest, public testing::WithParamInterface<HangCase> {};

TEST_P(StereoSwitchWatchdog, UnloadsTheLibraryWhenACallHangs)
{
    const HangCase &c = GetParam();
    OpenStereoSwitch();
    // Two users, so a fire that drops the count to zero shows the watchdog drops every user, not
    // just one.
    OpenStereoSwitch();
    m_block->delayMs[IwrStandIn::SetStereo] = c.setStereoMs;
    m_block->delayMs[IwrStandIn::SetLR] = c.setLRMs;
    m_block->delayMs[IwrStandIn::WaitForAck] = c.waitForAckMs;
    SetStereoEye(0);
    // Delays cleared so the calls below run at full speed.
    m_block->delayMs[IwrStandIn::SetStereo] = 0;
    m_block->delayMs[IwrStandIn::SetLR] = 0;
    m_block->delayMs[IwrStandIn::WaitForAck] = 0;

    // A fire frees the library exactly once, detachCount 1, and makes the state unavailable.
    EXPECT_EQ(LibraryLoaded(), !c.fires);
    EXPECT_EQ(m_block->detachCount, c.fires ? 1 : 0);
    EXPECT_EQ(GetStereoSwitchState(), c.fires ? kStereoSwitchUnavailable : kStereoSwitchAvailable);
    EXPECT_EQ(GetStereoSwitchUsers(), c.fires ? 0 : 2);

    // seen marks the log position so only the calls below are compared.
    LONG seen = m_block->callCount;
    SetStereoEye(1);
    CloseStereoSwitch();
    OpenStereoSwitch();
    if (c.fires) {
        // After a fire the eye change, close and open send nothing, and the library is never
        // loaded again, attachCount staying at 1.
        EXPECT_EQ(m_block->callCount, seen) << Log(seen);
        EXPECT_FALSE(LibraryLoaded());
        EXPECT_EQ(m_block->attachCount, 1);
    } else {
        // Without a fire: the eye change, then the close from two users to one turns stereo off
        // without Close, and the reopen to two users calls nothing.
        EXPECT_EQ(Log(seen), "SetLR(1) WaitForAck(1) SetStereo(0)");
    }
}

// 700 ms in one call, or 350 + 350 over a SetLR and WaitForAck pair, fires; 200 + 200 stays within
// the limit.
INSTANTIATE_TEST_SUITE_P(Cases, StereoSwitchWatchdog,
                         testing::Values(HangCase{"SetStereoHangs", 700, 0, 0, true},
                                         HangCase{"EyePairTogetherTooSlow", 0, 350, 350, true},
                                         HangCase{"SlowButWithinLimit", 200, 200, 0, false}),
                         [](const testing::TestParamInfo<HangCase> &i) { return std::string(i.param.name); });

// Two renderers present from two draw threads while one of them trips the
// watchdog: the other must never call into the library after it was freed.
TEST_F(StereoSwitchTest, TwoDrawThreadsShareTheSwitchSafely)
{
    // Each thread is one user making 200 eye changes, the two starting on opposite eyes so they
    // keep switching the eye.
    auto drawThread = [](int first) {
        OpenStereoSwitch();
        for (int i = 0; i < 200; ++i)
            SetStereoEye((i + first) & 1);
        CloseStereoSwitch();
    };
    std::thread a(drawThread, 0), b(drawThread, 1);
    a.join();
    b.join();
    EXPECT_EQ(GetStereoSwitchUsers(), 0);
    int opens = 0, closes = 0;
    for (const Call &c : Calls()) {
        opens += c.kind == IwrStandIn::Open;
        closes += c.kind == IwrStandIn::Close;
    }
    EXPECT_GE(opens, 1);
    // Every Open is matched by a Close however the threads interleave.
    EXPECT_EQ(opens, closes);

    // Rebind and clear the block so the second run starts from the unknown state with an empty
    // log.
    ResetStereoSwitchBinding("iwrstdrv.dll");
    ZeroMemory(m_block, sizeof *m_block);
    // 600 ms in each acknowledgement trips the watchdog during this run; the checks below need it
    // to end with the library freed and no users left.
    m_block->delayMs[IwrStandIn::WaitForAck] = 600;
    std::thread c(drawThread, 0), d(drawThread, 1);
    c.join();
    d.join();
    EXPECT_EQ(GetStereoSwitchState(), kStereoSwitchUnavailable);
    EXPECT_FALSE(LibraryLoaded());
    EXPECT_EQ(GetStereoSwitchUsers(), 0);
}

}  // namespace
