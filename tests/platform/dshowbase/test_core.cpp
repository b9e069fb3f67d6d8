/*
 * Unit tests that drive the base-class thread, event, aggregation, allocator, sample and
 * source-seeking helpers one class at a time, with no filter graph. Calls that could block run
 * through FinishesWithin, so a wrong wait fails the test instead of hanging the run. Objects made
 * with new get a NonDelegatingAddRef before use because they start with no references, and the
 * aggregation and allocator tests compare CBaseObject::ObjectsActive before and after to catch
 * objects left alive.
 */
#include <gtest/gtest.h>
#include "platform/dshowbase/streams.h"
#include <atomic>

namespace {

// Runs fn on another thread and reports whether it finished in time, so a
// wrong blocking call fails the test instead of hanging it.
template <class F> bool FinishesWithin(DWORD ms, F fn)
{
    // Both fn and ctx live on this stack frame and the thread only gets their address, so this
    // function must not return while the thread can still touch them: it either sees the thread
    // finish or ends it first.
    struct Ctx {
        F *fn;
    } ctx{&fn};
    HANDLE h = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            (*static_cast<Ctx *>(p)->fn)();
            return 0;
        },
        &ctx, 0, nullptr);
    // done is true only if the thread signalled within ms. For example, a GetBuffer that never
    // returns makes FinishesWithin(10000, ...) give false after ten seconds.
    bool done = WaitForSingleObject(h, ms) == WAIT_OBJECT_0;
    if (!done)
        TerminateThread(h, 1);
    CloseHandle(h);
    return done;
}

// Each request r is answered with r * 10, so CMD_ECHO (1) gets 10 and CMD_QUIT (2) gets 20 before
// the worker ends. CMD_DIE ends the worker with no reply, which leaves any caller waiting on a
// reply that never comes.
class EchoThread : public CAMThread {
public:
    enum { CMD_ECHO = 1, CMD_QUIT = 2, CMD_DIE = 3 };
    std::atomic<int> handled{0};

protected:
    DWORD ThreadProc() override
    {
        for (;;) {
            DWORD r = GetRequest();
            // Counted before the reply and before either exit, so the last request taken is
            // counted too.
            ++handled;
            if (r == CMD_DIE)
                return 0;  // ends without a reply
            Reply(r * 10);
            if (r == CMD_QUIT)
                return 0;
        }
    }
};

// Before Create there is no worker, so CallWorker returns E_FAIL at once. A second Create is
// refused while the first worker lives. handled ends at 3: two echoes plus the quit.
TEST(CAMThread, RequestsAreAnsweredInTurn)
{
    EchoThread t;
    EXPECT_EQ(static_cast<DWORD>(E_FAIL), t.CallWorker(EchoThread::CMD_ECHO)) << "no worker yet";
    ASSERT_TRUE(t.Create());
    EXPECT_FALSE(t.Create()) << "one worker at a time";
    EXPECT_EQ(10u, t.CallWorker(EchoThread::CMD_ECHO));
    EXPECT_EQ(10u, t.CallWorker(EchoThread::CMD_ECHO));
    EXPECT_EQ(20u, t.CallWorker(EchoThread::CMD_QUIT));
    // The quit reply has already been received, so Close only has to wait for a thread that is
    // ending, and ThreadExists then reports false.
    t.Close();
    EXPECT_FALSE(t.ThreadExists());
    EXPECT_EQ(3, t.handled.load());
}

// Covers both ways a worker can end. After CMD_QUIT the first call still gets its reply of 20.
// After CMD_DIE no reply ever comes, so the first call must itself return E_FAIL when the worker
// exits. In both cases the next call must fail at once instead of waiting on a worker that no
// longer exists.
TEST(CAMThread, CallWorkerFailsOnceTheWorkerHasEnded)
{
    struct Case {
        const char *name;
        DWORD last;
    } cases[] = {{"worker ended after replying", EchoThread::CMD_QUIT},
                 {"worker ended without replying", EchoThread::CMD_DIE}};
    for (const Case &c : cases) {
        EchoThread t;
        ASSERT_TRUE(t.Create());
        DWORD first = 0, second = 0;
        bool done = FinishesWithin(10000, [&] {
            first = t.CallWorker(c.last);
            // Gives the worker time to finish exiting before the second call, so that call meets
            // an ended worker.
            Sleep(50);
            second = t.CallWorker(EchoThread::CMD_ECHO);
        });
        ASSERT_TRUE(done) << c.name << ": CallWorker hung";
        if (c.last == EchoThread::CMD_QUIT)
            EXPECT_EQ(20u, first) << c.name;
        else
            EXPECT_EQ(static_cast<DWORD>(E_FAIL), first) << c.name;
        EXPECT_EQ(static_cast<DWORD>(E_FAIL), second) << c.name;
        t.Close();
    }
}

// The worker polls CheckRequest until the caller's 7 shows up. Peeking must leave the request in
// place, so GetRequest still takes the same 7 and the reply 7 + 1 = 8 reaches the caller.
TEST(CAMThread, CheckRequestLooksWithoutTaking)
{
    class Peeker : public CAMThread {
    public:
        DWORD peeked = 0, taken = 0;

    protected:
        DWORD ThreadProc() override
        {
            while (!CheckRequest(&peeked))
                Sleep(1);
            taken = GetRequest();
            Reply(taken + 1);
            return 0;
        }
    } t;
    ASSERT_TRUE(t.Create());
    EXPECT_EQ(8u, t.CallWorker(7));
    t.Close();
    EXPECT_EQ(7u, t.peeked);
    EXPECT_EQ(7u, t.taken);
}

// The auto-reset event is cleared by the first Check that sees it set. The manual-reset one stays
// set through Check and Wait(0) until Reset, after which Wait(10) times out.
TEST(CAMEvent, ManualAndAutoReset)
{
    CAMEvent autoEv, manualEv(TRUE);
    EXPECT_FALSE(autoEv.Check());
    autoEv.Set();
    EXPECT_TRUE(autoEv.Check());
    EXPECT_FALSE(autoEv.Check()) << "auto reset after one wait";
    manualEv.Set();
    EXPECT_TRUE(manualEv.Check());
    EXPECT_TRUE(manualEv.Wait(0));
    manualEv.Reset();
    EXPECT_FALSE(manualEv.Wait(10));
}

// An object that an outer object aggregates.
class CInner : public CUnknown, public IPersist {
public:
    // Passing the outer unknown makes this object's public IUnknown calls go to the outer, so its
    // interfaces share the outer's identity and reference count.
    explicit CInner(LPUNKNOWN outer) : CUnknown(TEXT("inner"), outer) {}
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override
    {
        // Only IPersist is answered here. Any other IID goes to CUnknown, which answers IUnknown
        // with the inner's non-delegating unknown.
        if (riid == IID_IPersist)
            return GetInterface(static_cast<IPersist *>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    STDMETHODIMP GetClassID(CLSID *p) override
    {
        *p = CLSID_NULL;
        return S_OK;
    }
};

class COuter : public CUnknown, public IMarshal {
public:
    COuter() : CUnknown(TEXT("outer"), nullptr)
    {
        // The inner is built with the outer's owner and gets one non-delegating reference. That
        // reference is the outer's alone and is dropped in the destructor.
        m_inner = new CInner(GetOwner());
        m_inner->NonDelegatingAddRef();
    }
    ~COuter() override { m_inner->NonDelegatingRelease(); }
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override
    {
        // Routes IPersist to the inner's non-delegating query. The interface handed back still
        // delegates AddRef and Release to the outer.
        if (riid == IID_IPersist)
            return m_inner->NonDelegatingQueryInterface(riid, ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    // Never queried: only here so the outer has a second interface table.
    STDMETHODIMP GetUnmarshalClass(REFIID, void *, DWORD, void *, DWORD, CLSID *) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP GetMarshalSizeMax(REFIID, void *, DWORD, void *, DWORD, DWORD *) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP MarshalInterface(IStream *, REFIID, void *, DWORD, void *, DWORD) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP UnmarshalInterface(IStream *, REFIID, void **) override { return E_NOTIMPL; }
    STDMETHODIMP ReleaseMarshalData(IStream *) override { return E_NOTIMPL; }
    STDMETHODIMP DisconnectObject(DWORD) override { return E_NOTIMPL; }

    CInner *m_inner;
};

// Creating the outer makes two base-class objects, the outer and the inner. Counts run as follows:
// 1 after our AddRef, 2 after the IPersist query, 3 after the IUnknown query, back to 2 after
// id->Release, and 1 after persist->Release, which must return 1. The final Release through the
// owner then returns 0 and destroys both objects, so ObjectsActive is back to before.
TEST(CUnknown, AggregatedObjectSharesTheOuterIdentityAndCount)
{
    LONG before = CBaseObject::ObjectsActive();
    auto *outer = new COuter();
    outer->NonDelegatingAddRef();
    EXPECT_EQ(before + 2, CBaseObject::ObjectsActive());

    IPersist *persist = nullptr;
    ASSERT_EQ(S_OK, outer->GetOwner()->QueryInterface(IID_IPersist, reinterpret_cast<void **>(&persist)));
    // The inner's interfaces count on the outer and lead back to its identity.
    IUnknown *id = nullptr;
    ASSERT_EQ(S_OK, persist->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&id)));
    // The IUnknown reached from the inner's interface must be the very pointer of the outer's
    // identity, not the inner's own unknown.
    EXPECT_EQ(outer->GetOwner(), id);
    id->Release();
    EXPECT_EQ(1u, persist->Release());
    EXPECT_EQ(0u, outer->GetOwner()->Release());
    EXPECT_EQ(before, CBaseObject::ObjectsActive());
}

// Returns an allocator holding one reference that the caller must Release. The hr filled by the
// constructor is not looked at.
CMemAllocator *NewAllocator()
{
    HRESULT hr = S_OK;
    auto *a = new CMemAllocator(TEXT("test"), nullptr, &hr);
    a->NonDelegatingAddRef();
    return a;
}

// cbBuffer is the requested size rounded up so that prefix plus buffer fills whole alignment
// units. With align 16 and no prefix, 100 rounds to 112. With a prefix of 8, 8 + 100 = 108 rounds
// to 112, which leaves 104 for the buffer. An alignment of 0 acts as 1, and 12 is refused because
// it is not a power of two.
TEST(CMemAllocator, SetPropertiesRoundsAndRefuses)
{
    struct Case {
        const char *name;
        ALLOCATOR_PROPERTIES req;
        HRESULT hr;
        LONG cbBuffer;
    } cases[] = {
        {"plain", {3, 100, 1, 0}, S_OK, 100},
        {"zero align means one", {3, 100, 0, 0}, S_OK, 100},
        {"rounded to alignment", {3, 100, 16, 0}, S_OK, 112},
        {"prefix counts in the slot", {3, 100, 16, 8}, S_OK, 104},
        {"alignment not a power of two", {3, 100, 12, 0}, VFW_E_BADALIGN, 0},
        {"negative size", {3, -1, 1, 0}, E_INVALIDARG, 0},
    };
    for (const Case &c : cases) {
        // A fresh allocator for each case, so no properties set by one case carry into the next.
        CMemAllocator *a = NewAllocator();
        ALLOCATOR_PROPERTIES req = c.req, actual{};
        EXPECT_EQ(c.hr, a->SetProperties(&req, &actual)) << c.name;
        if (c.hr == S_OK) {
            EXPECT_EQ(c.cbBuffer, actual.cbBuffer) << c.name;
            EXPECT_EQ(c.req.cBuffers, actual.cBuffers) << c.name;
        }
        a->Release();
    }
}

// Two 64-byte buffers. GetBuffer fails before Commit. Once both samples are out, a NOWAIT request
// gets VFW_E_TIMEOUT, and properties can no longer change while committed.
TEST(CMemAllocator, LendsBuffersAndWakesWaitersOnDecommit)
{
    CMemAllocator *a = NewAllocator();
    ALLOCATOR_PROPERTIES req{2, 64, 1, 0}, actual{};
    ASSERT_EQ(S_OK, a->SetProperties(&req, &actual));
    IMediaSample *s = nullptr;
    EXPECT_EQ(VFW_E_NOT_COMMITTED, a->GetBuffer(&s, nullptr, nullptr, 0));
    ASSERT_EQ(S_OK, a->Commit());

    IMediaSample *s1 = nullptr, *s2 = nullptr, *s3 = nullptr;
    ASSERT_EQ(S_OK, a->GetBuffer(&s1, nullptr, nullptr, 0));
    ASSERT_EQ(S_OK, a->GetBuffer(&s2, nullptr, nullptr, 0));
    EXPECT_EQ(64, s1->GetSize());
    BYTE *p1 = nullptr, *p2 = nullptr;
    s1->GetPointer(&p1);
    s2->GetPointer(&p2);
    EXPECT_NE(p1, p2);
    EXPECT_EQ(VFW_E_TIMEOUT, a->GetBuffer(&s3, nullptr, nullptr, AM_GBF_NOWAIT));
    ALLOCATOR_PROPERTIES again = req;
    EXPECT_EQ(VFW_E_ALREADY_COMMITTED, a->SetProperties(&again, &actual));

    // A waiting GetBuffer gets the buffer that comes back.
    HRESULT hrWait = E_FAIL;
    // After 100 ms this thread releases s1, which returns its buffer to the allocator. The
    // GetBuffer blocked meanwhile must wake up and get that same memory, so p3 must equal p1.
    HANDLE th = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            Sleep(100);
            static_cast<IMediaSample *>(p)->Release();
            return 0;
        },
        s1, 0, nullptr);
    bool got = FinishesWithin(10000, [&] { hrWait = a->GetBuffer(&s3, nullptr, nullptr, 0); });
    WaitForSingleObject(th, 10000);
    CloseHandle(th);
    ASSERT_TRUE(got);
    ASSERT_EQ(S_OK, hrWait);
    BYTE *p3 = nullptr;
    s3->GetPointer(&p3);
    EXPECT_EQ(p1, p3);

    // Decommit releases a waiter with an error instead of leaving it blocked.
    HANDLE dt = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            Sleep(100);
            static_cast<IMemAllocator *>(p)->Decommit();
            return 0;
        },
        static_cast<IMemAllocator *>(a), 0, nullptr);
    IMediaSample *s4 = nullptr;
    got = FinishesWithin(10000, [&] { hrWait = a->GetBuffer(&s4, nullptr, nullptr, 0); });
    WaitForSingleObject(dt, 10000);
    CloseHandle(dt);
    ASSERT_TRUE(got);
    EXPECT_EQ(VFW_E_NOT_COMMITTED, hrWait);

    // Buffers still out keep the allocator alive after our own release.
    EXPECT_EQ(VFW_E_BUFFERS_OUTSTANDING, a->SetProperties(&again, &actual));
    LONG before = CBaseObject::ObjectsActive();
    // s2 and s3 still hold references on the allocator, so our Release does not reach zero and
    // nothing is destroyed yet. Once the last sample comes back, exactly one base-class object
    // goes away.
    EXPECT_NE(0u, a->Release());
    EXPECT_EQ(before, CBaseObject::ObjectsActive());
    s2->Release();
    s3->Release();
    EXPECT_EQ(before - 1, CBaseObject::ObjectsActive());
}

// One 32-byte buffer, so every GetBuffer hands out the same sample.
TEST(CMediaSample, TimesFlagsAndPropertiesRoundTrip)
{
    CMemAllocator *a = NewAllocator();
    ALLOCATOR_PROPERTIES req{1, 32, 1, 0}, actual{};
    ASSERT_EQ(S_OK, a->SetProperties(&req, &actual));
    ASSERT_EQ(S_OK, a->Commit());
    IMediaSample *s = nullptr;
    ASSERT_EQ(S_OK, a->GetBuffer(&s, nullptr, nullptr, 0));

    REFERENCE_TIME t0 = 0, t1 = 0;
    EXPECT_EQ(VFW_E_SAMPLE_TIME_NOT_SET, s->GetTime(&t0, &t1));
    REFERENCE_TIME a0 = 100, a1 = 200;
    s->SetTime(&a0, nullptr);
    // With only a start time set, GetTime returns VFW_S_NO_STOP_TIME and still fills the start.
    EXPECT_EQ(VFW_S_NO_STOP_TIME, s->GetTime(&t0, &t1));
    EXPECT_EQ(100, t0);
    s->SetTime(&a0, &a1);
    EXPECT_EQ(S_OK, s->GetTime(&t0, &t1));
    EXPECT_EQ(200, t1);

    // 33 bytes is one more than the 32-byte buffer holds, so it is refused, while 10 fits.
    EXPECT_EQ(VFW_E_BUFFER_OVERFLOW, s->SetActualDataLength(33));
    EXPECT_EQ(S_OK, s->SetActualDataLength(10));
    s->SetDiscontinuity(TRUE);
    s->SetSyncPoint(TRUE);

    CMediaType mt(&MEDIATYPE_Video);
    mt.SetFormat(reinterpret_cast<const BYTE *>("fmt"), 3);
    // Attaching a type also sets the type-changed flag that the properties record shows below.
    EXPECT_EQ(S_OK, s->SetMediaType(&mt));
    AM_MEDIA_TYPE *back = nullptr;
    ASSERT_EQ(S_OK, s->GetMediaType(&back));
    EXPECT_EQ(3u, back->cbFormat);
    DeleteMediaType(back);

    IMediaSample2 *s2 = nullptr;
    ASSERT_EQ(S_OK, s->QueryInterface(IID_IMediaSample2, reinterpret_cast<void **>(&s2)));
    AM_SAMPLE2_PROPERTIES props{};
    ASSERT_EQ(S_OK, s2->GetProperties(sizeof(props), reinterpret_cast<BYTE *>(&props)));
    EXPECT_EQ(10, props.lActual);
    EXPECT_EQ(100, props.tStart);
    EXPECT_EQ(200, props.tStop);
    EXPECT_TRUE(props.dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY);
    EXPECT_TRUE(props.dwSampleFlags & AM_SAMPLE_TYPECHANGED);
    // Handing the same record back (as a transform copying flags does) keeps
    // the sample's own type intact.
    ASSERT_EQ(S_OK,
              s2->SetProperties(offsetof(AM_SAMPLE2_PROPERTIES, pbBuffer), reinterpret_cast<BYTE *>(&props)));
    // Passing a length up to pbBuffer includes pMediaType, which still points at the sample's own
    // type. The type must survive being set from itself.
    ASSERT_EQ(S_OK, s->GetMediaType(&back));
    EXPECT_EQ(3u, back->cbFormat);
    EXPECT_EQ(0, memcmp(back->pbFormat, "fmt", 3));
    DeleteMediaType(back);
    // The type-changed flag never stands without a type: a record too short
    // to hold the pointer keeps the attached type, a null pointer drops both.
    ASSERT_EQ(S_OK, s2->SetProperties(offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId),
                                      reinterpret_cast<BYTE *>(&props)));
    // The dwStreamId length stops just before pMediaType, so the pointer is not read and the type
    // stays.
    ASSERT_EQ(S_OK, s->GetMediaType(&back));
    EXPECT_EQ(3u, back->cbFormat);
    DeleteMediaType(back);
    // This record again reaches past pMediaType, so the null is read and the sample loses both its
    // type and the type-changed flag.
    props.pMediaType = nullptr;
    ASSERT_EQ(S_OK,
              s2->SetProperties(offsetof(AM_SAMPLE2_PROPERTIES, pbBuffer), reinterpret_cast<BYTE *>(&props)));
    EXPECT_EQ(S_FALSE, s->GetMediaType(&back));
    ASSERT_EQ(S_OK, s2->GetProperties(sizeof(props), reinterpret_cast<BYTE *>(&props)));
    EXPECT_FALSE(props.dwSampleFlags & AM_SAMPLE_TYPECHANGED);
    EXPECT_EQ(nullptr, props.pMediaType);
    s2->Release();

    // Going back to the allocator wipes what belonged to the delivery.
    s->Release();
    ASSERT_EQ(S_OK, a->GetBuffer(&s, nullptr, nullptr, 0));
    EXPECT_EQ(S_FALSE, s->IsDiscontinuity());
    EXPECT_EQ(S_FALSE, s->GetMediaType(&back));
    EXPECT_EQ(VFW_E_SAMPLE_TIME_NOT_SET, s->GetTime(&t0, &t1));
    s->Release();
    // Decommit comes before the last Release. No sample is out, so Release returns 0.
    a->Decommit();
    EXPECT_EQ(0u, a->Release());
}

}  // namespace

namespace {

// Starts with a duration and stop of 1000 and counts each change hook. The tests read the counters
// to see which changes SetPositions reported.
class CSeekState : public CSourceSeeking {
public:
    explicit CSeekState(HRESULT *phr) : CSourceSeeking(TEXT("seek state"), nullptr, phr, &m_lock)
    {
        m_rtDuration = 1000;
        m_rtStop = 1000;
    }
    int starts = 0, stops = 0, rates = 0;

protected:
    // Each hook only counts and succeeds, so it never causes a SetPositions failure.
    HRESULT ChangeStart() override { return ++starts, S_OK; }
    HRESULT ChangeStop() override { return ++stops, S_OK; }
    HRESULT ChangeRate() override { return ++rates, S_OK; }
    CCritSec m_lock;
};

// Every case starts from start 100 and stop 1000. For example, relative 50 gives 100 + 50 = 150.
// Setting only the stop leaves the start at 100 and calls only ChangeStop. "nothing" calls no
// hook. Incremental positioning is refused for the start and leaves both positions as they were.
TEST(CSourceSeeking, SetPositionsFlagsAndHooks)
{
    struct Case {
        const char *name;
        LONGLONG cur;
        DWORD curFlags;
        LONGLONG stop;
        DWORD stopFlags;
        HRESULT hr;
        LONGLONG wantStart, wantStop;
        int starts, stops;
    } cases[] = {
        {"absolute start", 300, AM_SEEKING_AbsolutePositioning, 0, AM_SEEKING_NoPositioning, S_OK, 300, 1000,
         1, 0},
        {"relative start", 50, AM_SEEKING_RelativePositioning, 0, AM_SEEKING_NoPositioning, S_OK, 150, 1000,
         1, 0},
        {"absolute stop", 0, AM_SEEKING_NoPositioning, 700, AM_SEEKING_AbsolutePositioning, S_OK, 100, 700, 0,
         1},
        {"both", 200, AM_SEEKING_AbsolutePositioning, 800, AM_SEEKING_AbsolutePositioning, S_OK, 200, 800, 1,
         1},
        {"nothing", 0, AM_SEEKING_NoPositioning, 0, AM_SEEKING_NoPositioning, S_OK, 100, 1000, 0, 0},
        {"incremental is not a start mode", 5, AM_SEEKING_IncrementalPositioning, 0, AM_SEEKING_NoPositioning,
         E_INVALIDARG, 100, 1000, 0, 0},
    };
    for (const Case &c : cases) {
        HRESULT hr = S_OK;
        CSeekState s(&hr);
        LONGLONG start = 100;
        // Sets the baseline start of 100. That call fires ChangeStart, so the count is zeroed
        // before the case runs.
        s.SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
        s.starts = 0;
        LONGLONG cur = c.cur, stop = c.stop;
        EXPECT_EQ(c.hr, s.SetPositions(&cur, c.curFlags, &stop, c.stopFlags)) << c.name;
        LONGLONG a = -1, b = -1;
        s.GetPositions(&a, &b);
        EXPECT_EQ(c.wantStart, a) << c.name;
        EXPECT_EQ(c.wantStop, b) << c.name;
        EXPECT_EQ(c.starts, s.starts) << c.name;
        EXPECT_EQ(c.stops, s.stops) << c.name;
    }

    HRESULT hr = S_OK;
    CSeekState s(&hr);
    LONGLONG cur = 10;
    // Relative 10 from a start of 0 gives 10, and ReturnTime writes the result back into cur.
    EXPECT_EQ(S_OK, s.SetPositions(&cur, AM_SEEKING_RelativePositioning | AM_SEEKING_ReturnTime, nullptr,
                                   AM_SEEKING_NoPositioning));
    EXPECT_EQ(10, cur) << "the resulting start is handed back";
    // A rate of zero is refused without a hook call. A rate of 2.0 calls ChangeRate once.
    EXPECT_EQ(E_INVALIDARG, s.SetRate(0.0));
    EXPECT_EQ(S_OK, s.SetRate(2.0));
    EXPECT_EQ(1, s.rates);
    DWORD caps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanPlayBackwards;
    // Unsupported bits are cleared from caps. Only CanSeekAbsolute is left, and S_FALSE reports
    // that only part of the request is supported.
    EXPECT_EQ(S_FALSE, s.CheckCapabilities(&caps));
    EXPECT_EQ(static_cast<DWORD>(AM_SEEKING_CanSeekAbsolute), caps);
    // Only the default time format is taken, so frame units are neither reported as supported nor
    // accepted.
    EXPECT_EQ(S_FALSE, s.IsFormatSupported(&TIME_FORMAT_FRAME));
    EXPECT_EQ(E_INVALIDARG, s.SetTimeFormat(&TIME_FORMAT_FRAME));
}

}  // namespace
