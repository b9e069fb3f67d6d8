// The tee filter in a real graph: a kit camera head split into several
// branches, each getting every frame whole and in order, a failing branch
// leaving the others running, and pins appearing as outputs connect.
#include <gtest/gtest.h>
#include "FakeCameraKit.h"
#include "FakeCameraPattern.h"
#include "FilterPins.h"
#include "RecordingSink.h"
#include "platform/dshowbase/streams.h"
#include "platform/tee/InfTee.h"

#include <vector>

namespace {

struct Com {
    Com() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~Com() { CoUninitialize(); }
};

int PinCount(IBaseFilter *f)
{
    int n = 0;
    while (IPin *p = PinAt(f, n)) {
        p->Release();
        ++n;
    }
    return n;
}

std::wstring PinName(IPin *p)
{
    PIN_INFO info{};
    p->QueryPinInfo(&info);
    if (info.pFilter)
        info.pFilter->Release();
    return info.achName;
}

// A one-pin branch that takes video; what it does with each sample is the
// subclass's.
class CVideoBranch : public CBaseFilter {
public:
    explicit CVideoBranch(LPCTSTR name)
        : CBaseFilter(name, nullptr, &m_lock, GUID_NULL), m_pin(this, &m_lock, &m_hr)
    {
    }
    int GetPinCount() override { return 1; }
    CBasePin *GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
    CBaseInputPin *InputPin() { return &m_pin; }

protected:
    virtual HRESULT OnSample() = 0;

private:
    class Pin : public CBaseInputPin {
    public:
        Pin(CVideoBranch *f, CCritSec *lock, HRESULT *phr)
            : CBaseInputPin(TEXT("branch pin"), f, lock, phr, L"In"), m_branch(f)
        {
        }
        HRESULT CheckMediaType(const CMediaType *mt) override
        {
            return mt->majortype == MEDIATYPE_Video ? S_OK : S_FALSE;
        }
        STDMETHODIMP Receive(IMediaSample *) override { return m_branch->OnSample(); }

    private:
        CVideoBranch *m_branch;
    };
    HRESULT m_hr = S_OK;
    CCritSec m_lock;
    Pin m_pin;
};

// A branch that takes the type but refuses every sample.
class CFailingSink : public CVideoBranch {
public:
    CFailingSink() : CVideoBranch(TEXT("failing sink")) {}
    volatile LONG refused = 0;

protected:
    HRESULT OnSample() override
    {
        InterlockedIncrement(&refused);
        return E_FAIL;
    }
};

// A branch that keeps the first sample it gets until told to let go, as a
// paused renderer keeps its first frame until the graph runs.
class CHoldingSink : public CVideoBranch {
public:
    CHoldingSink() : CVideoBranch(TEXT("holding sink")) {}
    ~CHoldingSink() override
    {
        CloseHandle(entered);
        CloseHandle(release);
    }
    HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);

protected:
    HRESULT OnSample() override
    {
        SetEvent(entered);
        WaitForSingleObject(release, INFINITE);
        return S_OK;
    }
};

class Tee : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(session.Ready());
        session.ResetHeads();
        session.Configure(kFakeCamLeft, [](FakeCamHeadConfig &c) { c.stampCounter = 1; });
        session.SetFormats(kFakeCamLeft, {{kFakeCamRGB24, 320, 240}});
        baseline = CBaseObject::ObjectsActive();
        ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                                  IID_IGraphBuilder, reinterpret_cast<void **>(&graph)));
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&control));
        ASSERT_HRESULT_SUCCEEDED(BindFakeHead(kFakeCamLeft, &head));
        ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(head, L"LeftSource"));
        ASSERT_EQ(S_OK, CreateInfTee(&tee));
        ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(tee, L"Video Splitter"));
    }
    void TearDown() override
    {
        if (control) {
            control->Stop();
            control->Release();
        }
        for (IBaseFilter *f : filters)
            graph->RemoveFilter(f);
        if (tee)
            graph->RemoveFilter(tee);
        if (head)
            graph->RemoveFilter(head);
        if (graph) {
            EXPECT_EQ(0u, graph->Release());
        }
        for (IBaseFilter *f : filters) {
            EXPECT_EQ(0u, f->Release());
        }
        if (tee) {
            EXPECT_EQ(0u, tee->Release());
        }
        if (head) {
            EXPECT_EQ(0u, head->Release());
        }
        EXPECT_EQ(baseline, CBaseObject::ObjectsActive());
    }
    CRecordingSink *AddSink(const wchar_t *name)
    {
        auto *sink = new CRecordingSink();
        sink->NonDelegatingAddRef();
        filters.push_back(sink);
        EXPECT_HRESULT_SUCCEEDED(graph->AddFilter(sink, name));
        return sink;
    }
    HRESULT ConnectInput()
    {
        IPin *out = PinAt(head, 0), *in = PinAt(tee, 0);
        HRESULT hr = out && in ? graph->ConnectDirect(out, in, nullptr) : E_FAIL;
        if (out)
            out->Release();
        if (in)
            in->Release();
        return hr;
    }
    // Connects the tee's last (free) output to the pin.
    HRESULT ConnectBranch(IPin *to)
    {
        IPin *out = PinAt(tee, PinCount(tee) - 1);
        HRESULT hr = out ? graph->ConnectDirect(out, to, nullptr) : E_FAIL;
        if (out)
            out->Release();
        return hr;
    }

    Com com;
    FakeCameraSession session;
    LONG baseline = 0;
    IGraphBuilder *graph = nullptr;
    IMediaControl *control = nullptr;
    IBaseFilter *head = nullptr;
    IBaseFilter *tee = nullptr;
    std::vector<IBaseFilter *> filters;
};

TEST_F(Tee, TheProjectsOwnTeeStandsInWhereThePlatformHasNone)
{
    IBaseFilter *system = nullptr;
    const HRESULT hr = CoCreateInstance(CLSID_InfTee, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                        reinterpret_cast<void **>(&system));
    if (SUCCEEDED(hr)) {
        system->Release();
        GTEST_SKIP() << "the platform has its own tee";
    }
    CLSID clsid = GUID_NULL;
    EXPECT_HRESULT_SUCCEEDED(tee->GetClassID(&clsid));
    EXPECT_TRUE(IsEqualGUID(CLSID_JovInfTee, clsid));
}

TEST_F(Tee, AFreeOutputIsAlwaysThereAndOutputsWaitForTheInput)
{
    ASSERT_EQ(2, PinCount(tee));
    IPin *in = PinAt(tee, 0), *first = PinAt(tee, 1);
    EXPECT_EQ(L"Input", PinName(in));
    EXPECT_EQ(L"Output1", PinName(first));
    CRecordingSink *a = AddSink(L"A");
    // No type to offer before the input has one.
    EXPECT_TRUE(FAILED(graph->ConnectDirect(first, a->Pin(), nullptr)));
    EXPECT_EQ(2, PinCount(tee));
    ASSERT_EQ(S_OK, ConnectInput());
    ASSERT_EQ(S_OK, graph->ConnectDirect(first, a->Pin(), nullptr));
    ASSERT_EQ(3, PinCount(tee));
    IPin *second = PinAt(tee, 2);
    EXPECT_EQ(L"Output2", PinName(second));
    // Each branch runs in the input's type.
    AM_MEDIA_TYPE got{};
    ASSERT_EQ(S_OK, first->ConnectionMediaType(&got));
    AM_MEDIA_TYPE input{};
    ASSERT_EQ(S_OK, in->ConnectionMediaType(&input));
    EXPECT_TRUE(CMediaType(got) == CMediaType(input));
    FreeMediaType(got);
    FreeMediaType(input);
    in->Release();
    first->Release();
    second->Release();
}

TEST_F(Tee, EveryBranchGetsEveryFrameWholeAndInOrder)
{
    ASSERT_EQ(S_OK, ConnectInput());
    CRecordingSink *sinks[3] = {AddSink(L"A"), AddSink(L"B"), AddSink(L"C")};
    for (CRecordingSink *s : sinks)
        ASSERT_EQ(S_OK, ConnectBranch(s->Pin()));
    EXPECT_EQ(5, PinCount(tee));  // input, three branches, one free output
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_HRESULT_SUCCEEDED(control->Run());
        for (CRecordingSink *s : sinks)
            ASSERT_TRUE(s->WaitForSamples(10 * (run + 1), 20000));
        // Stopping waits for the branch being fed, so the counts settle.
        ASSERT_HRESULT_SUCCEEDED(control->Stop());
    }
    const std::vector<CRecordingSink::Sample> a = sinks[0]->Samples();
    for (CRecordingSink *s : sinks) {
        const std::vector<CRecordingSink::Sample> got = s->Samples();
        ASSERT_EQ(a.size(), got.size());
        for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_TRUE(got[i].hasCounter);
            EXPECT_EQ(a[i].counter, got[i].counter);
            EXPECT_EQ(a[i].start, got[i].start);
            EXPECT_EQ(a[i].stop, got[i].stop);
            EXPECT_EQ(320 * 240 * 3, got[i].length);
        }
        EXPECT_EQ(sinks[0]->LastBuffer(), s->LastBuffer());
    }
    // In order within a run: the head's counter only goes up.
    for (size_t i = 1; i < 10; ++i)
        EXPECT_LT(a[i - 1].counter, a[i].counter);
}

TEST_F(Tee, ABranchThatRefusesSamplesLeavesTheOthersRunning)
{
    ASSERT_EQ(S_OK, ConnectInput());
    auto *failing = new CFailingSink();
    failing->NonDelegatingAddRef();
    filters.push_back(failing);
    ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(failing, L"F"));
    ASSERT_EQ(S_OK, ConnectBranch(failing->InputPin()));
    CRecordingSink *a = AddSink(L"A");
    ASSERT_EQ(S_OK, ConnectBranch(a->Pin()));
    ASSERT_HRESULT_SUCCEEDED(control->Run());
    EXPECT_TRUE(a->WaitForSamples(10, 20000));
    ASSERT_HRESULT_SUCCEEDED(control->Stop());
    // The refusing branch was asked once and then left alone.
    EXPECT_EQ(1, failing->refused);
}

}  // namespace

namespace {

DWORD WINAPI CountPins(void *filter)
{
    return static_cast<DWORD>(PinCount(static_cast<IBaseFilter *>(filter)));
}

// Starting a graph asks every filter for its pins while the source may
// already be delivering: a branch keeping a sample must not keep the tee's
// pins from being listed, or the graph never gets to run the branch.
TEST_F(Tee, ItsPinsCanBeListedWhileABranchKeepsASample)
{
    ASSERT_EQ(S_OK, ConnectInput());
    auto *holding = new CHoldingSink();
    holding->NonDelegatingAddRef();
    filters.push_back(holding);
    ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(holding, L"H"));
    ASSERT_EQ(S_OK, ConnectBranch(holding->InputPin()));
    ASSERT_HRESULT_SUCCEEDED(control->Run());
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(holding->entered, 30000));
    HANDLE counter = CreateThread(nullptr, 0, CountPins, tee, 0, nullptr);
    ASSERT_NE(nullptr, counter);
    const DWORD waited = WaitForSingleObject(counter, 30000);
    // Let go either way, so that a stuck listing ends with the delivery.
    SetEvent(holding->release);
    WaitForSingleObject(counter, INFINITE);
    DWORD pins = 0;
    GetExitCodeThread(counter, &pins);
    CloseHandle(counter);
    EXPECT_EQ(WAIT_OBJECT_0, waited) << "listing the pins waited for the branch";
    EXPECT_EQ(3u, pins);
    ASSERT_HRESULT_SUCCEEDED(control->Stop());
}

}  // namespace
