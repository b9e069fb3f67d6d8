// The asynchronous file source's I/O engine over an in-memory byte stream.
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>
#include "MemoryStream.h"
#include "filters/asyncsource/OrvAsyncIo.h"

// Five 100-byte requests at offsets 0, 150, 300, 450 and 600 are queued before any wait;
// WaitForNext returns them in submission order, and each is identified by its user value 10 + i.
TEST(OrvAsyncIo, QueuedRequestsCompleteInOrderIntoTheCallersBuffers)
{
    CMemoryStream stream;
    COrvAsyncIo io(&stream);
    std::vector<std::vector<BYTE>> buffers(5, std::vector<BYTE>(100));
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(S_OK, io.Request(i * 150, 100, TRUE, buffers[i].data(), nullptr, 10 + i));
    for (int i = 0; i < 5; ++i) {
        // ctx starts non-null and each request carried a null context, so the check shows
        // WaitForNext writes the stored context back.
        LPVOID ctx = reinterpret_cast<LPVOID>(1);
        DWORD_PTR user = 0;
        LONG got = 0;
        ASSERT_EQ(S_OK, io.WaitForNext(5000, &ctx, &user, &got));
        EXPECT_EQ(nullptr, ctx);
        EXPECT_EQ(static_cast<DWORD_PTR>(10 + i), user);
        EXPECT_EQ(100, got);
        // Each buffer is checked against the offset its own request named, so data from the wrong
        // range would not pass.
        EXPECT_TRUE(HoldsPattern(buffers[i].data(), i * 150, 100)) << i;
    }
    // With the queue drained, a short wait times out instead of blocking or reporting an error.
    EXPECT_EQ(VFW_E_TIMEOUT, io.WaitForNext(20, nullptr, nullptr, nullptr));
}

TEST(OrvAsyncIo, ReadsThatEndShort)
{
    // The cases trace reads at the end of the stream: 200 bytes asked from 900 stop at the end
    // with 100 and still succeed, a read that comes up 50 short inside the data fails with E_FAIL
    // yet reports the 150 it got, reading at the end succeeds with zero, and reading past it
    // fails.
    struct Case {
        const char *what;
        LONGLONG pos;
        LONG len;
        DWORD shortBy;
        HRESULT hr;
        LONG got;
    } cases[] = {
        {"up to the end of the stream", 900, 200, 0, S_OK, 100},
        {"exactly to the end", 900, 100, 0, S_OK, 100},
        {"short in the middle", 100, 200, 50, E_FAIL, 150},
        {"at the end", 1000, 10, 0, S_OK, 0},
        {"past the end", 1200, 10, 0, E_FAIL, 0},
    };
    for (const Case &c : cases) {
        CMemoryStream stream;
        // Set before the request is queued, so the worker's read already sees it.
        stream.m_shortBy = c.shortBy;
        COrvAsyncIo io(&stream);
        std::vector<BYTE> buf(256);
        // Every row, even the one past the end, is accepted at request time; the outcome of each
        // read only arrives through WaitForNext.
        ASSERT_EQ(S_OK, io.Request(c.pos, c.len, FALSE, buf.data(), nullptr, 0)) << c.what;
        // got starts at -1 so every case, including the zero-byte ones, shows that the count was
        // written.
        LONG got = -1;
        EXPECT_EQ(c.hr, io.WaitForNext(5000, nullptr, nullptr, &got)) << c.what;
        EXPECT_EQ(c.got, got) << c.what;
        // Only the bytes that arrived are compared; a zero count has nothing to check.
        if (c.got > 0) {
            EXPECT_TRUE(HoldsPattern(buf.data(), c.pos, c.got)) << c.what;
        }
    }
}

// The stream is built with an alignment demand: position 2, length 6 and an address one past a
// 16-byte boundary are each refused with VFW_E_BADALIGN, while 8 bytes at 0 into buf are not, and
// negative or null input is E_INVALIDARG.
TEST(OrvAsyncIo, BadRequestsAreRefused)
{
    CMemoryStream stream(1000, 4);
    COrvAsyncIo io(&stream);
    // alignas(16) makes buf itself aligned, so buf + 1 is the only row that can fail on its
    // address.
    alignas(16) BYTE buf[64];
    struct Case {
        LONGLONG pos;
        LONG len;
        BYTE *p;
        HRESULT hr;
    } cases[] = {
        {-4, 8, buf, E_INVALIDARG},  {0, -8, buf, E_INVALIDARG},  {0, 8, nullptr, E_INVALIDARG},
        {2, 8, buf, VFW_E_BADALIGN}, {0, 6, buf, VFW_E_BADALIGN}, {0, 8, buf + 1, VFW_E_BADALIGN},
    };
    for (const Case &c : cases) {
        // Request and SyncReadAligned must apply the same checks, so each row is sent to both and
        // expects the same result from each.
        EXPECT_EQ(c.hr, io.Request(c.pos, c.len, TRUE, c.p, nullptr, 0)) << c.pos << " " << c.len;
        LONG got = 0;
        EXPECT_EQ(c.hr, io.SyncReadAligned(c.pos, c.len, c.p, &got, nullptr)) << c.pos << " " << c.len;
    }
    // Unaligned synchronous reads go through unchecked.
    EXPECT_EQ(S_OK, io.SyncRead(3, 7, buf + 1));
    EXPECT_TRUE(HoldsPattern(buf + 1, 3, 7));
    // The count must come out at exactly one, the SyncRead; none of the twelve refused calls may
    // reach the stream.
    EXPECT_EQ(0, stream.m_reads.load() - 1);
}

TEST(OrvAsyncIo, FlushReturnsQueuedRequestsCancelledAndRefusesNewOnes)
{
    CMemoryStream stream;
    COrvAsyncIo io(&stream);
    std::vector<BYTE> buf(4 * 100);
    // Per the comments below, held reads block until ReleaseReads, which keeps the worker inside
    // request 1.
    stream.HoldReads();
    ASSERT_EQ(S_OK, io.Request(0, 100, FALSE, buf.data(), nullptr, 1));
    ASSERT_TRUE(stream.WaitReadEntered());  // the worker is inside the first read
    // Requests 2 to 4 cover offsets 100 to 399 with user values 2, 3 and 4, and wait in the queue
    // behind the held read.
    for (int i = 1; i < 4; ++i)
        ASSERT_EQ(S_OK, io.Request(i * 100, 100, FALSE, buf.data() + i * 100, nullptr, 1 + i));

    std::atomic<bool> flushed{false};
    std::thread flusher([&] {
        io.BeginFlush();  // waits for the read in progress
        flushed = true;
    });
    // The read is let go only once the flush has taken the queue.
    const DWORD start = GetTickCount();
    while (!io.IsFlushing() && GetTickCount() - start < 10000)
        Sleep(1);
    EXPECT_TRUE(io.IsFlushing());
    EXPECT_FALSE(flushed.load());
    stream.ReleaseReads();
    flusher.join();

    // While flushing, new requests are refused with VFW_E_WRONG_STATE.
    EXPECT_EQ(VFW_E_WRONG_STATE, io.Request(0, 10, FALSE, buf.data(), nullptr, 9));
    std::vector<std::pair<DWORD_PTR, HRESULT>> seen;
    // Four waits, one for each request made before the flush.
    for (int i = 0; i < 4; ++i) {
        DWORD_PTR user = 0;
        HRESULT hr = io.WaitForNext(1000, nullptr, &user, nullptr);
        seen.emplace_back(user, hr);
    }
    // Requests cancelled by the flush are handed back in queue order, with the
    // result they were created with; the one being read completes.
    std::vector<std::pair<DWORD_PTR, HRESULT>> want = {
        {2, VFW_E_TIMEOUT}, {3, VFW_E_TIMEOUT}, {4, VFW_E_TIMEOUT}, {1, S_OK}};
    EXPECT_EQ(want, seen);
    // Only one read reached the stream: the cancelled requests never touched it.
    EXPECT_EQ(1, stream.m_reads.load());
    // With everything handed back and the flush still on, a wait fails at once with
    // VFW_E_WRONG_STATE instead of timing out.
    EXPECT_EQ(VFW_E_WRONG_STATE, io.WaitForNext(1000, nullptr, nullptr, nullptr));

    // After EndFlush the queue is empty and working again: a short wait times out, and a fresh
    // request for offset 500 completes with its user value 7.
    io.EndFlush();
    EXPECT_EQ(VFW_E_TIMEOUT, io.WaitForNext(20, nullptr, nullptr, nullptr));
    ASSERT_EQ(S_OK, io.Request(500, 10, FALSE, buf.data(), nullptr, 7));
    DWORD_PTR user = 0;
    EXPECT_EQ(S_OK, io.WaitForNext(5000, nullptr, &user, nullptr));
    EXPECT_EQ(7u, user);
    EXPECT_TRUE(HoldsPattern(buf.data(), 500, 10));
}

// Ten requests are still queued or in progress when io leaves scope; the destructor has to stop
// its worker, and the test passes by returning at all.
TEST(OrvAsyncIo, DestroyingWithRequestsOutstandingEndsTheWorker)
{
    CMemoryStream stream;
    // buf outlives io, so any read the worker finishes before it stops writes into live memory.
    std::vector<BYTE> buf(1000);
    {
        COrvAsyncIo io(&stream);
        for (int i = 0; i < 10; ++i)
            ASSERT_EQ(S_OK, io.Request(i * 100, 100, FALSE, buf.data() + i * 100, nullptr, i));
    }
    SUCCEED();
}
