// "ASF Source" over the platform's own Windows Media reader, on a WMV made by
// ffmpeg: the stream pins, then playback to the end of the file.
#include <gtest/gtest.h>
#include <mutex>
#include <vector>
#include "TestSink.h"
#include "filters/asfsource/ORVASFOutputPin.h"
#include "filters/asfsource/ORVASFReaderBaseFilter.h"

namespace {

class StatusLog : public IWMStatusCallback {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        *ppv = (riid == IID_IUnknown || riid == IID_IWMStatusCallback) ? this : nullptr;
        return *ppv ? S_OK : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP OnStatus(WMT_STATUS s, HRESULT, WMT_ATTR_DATATYPE, BYTE *, void *) override
    {
        if (s == WMT_END_OF_FILE)
            SetEvent(m_eof);
        return S_OK;
    }
    HANDLE m_eof = CreateEventA(nullptr, TRUE, FALSE, nullptr);
};

class ComInit {
public:
    ComInit() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComInit() { CoUninitialize(); }
};

std::wstring FixturePath()
{
    WCHAR full[MAX_PATH];
    GetFullPathNameW(L"clip.wmv", MAX_PATH, full, nullptr);
    return full;
}

}  // namespace

TEST(ASFSourceOnPlatformReader, PlaysAWmvToTheEndOfTheFile)
{
    ComInit com;
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(FixturePath().c_str())) << "fixture missing";
    HRESULT hr = S_OK;
    auto *filter = new CORVASFReaderBaseFilter(nullptr, &hr);
    filter->AddRef();
    StatusLog status;
    filter->SetStatusCallback(&status);
    ASSERT_EQ(S_OK, filter->Load(FixturePath().c_str(), nullptr));

    ASSERT_EQ(2, filter->GetPinCount());
    EXPECT_STREQ(L"Right", filter->GetPin(0)->Name());
    EXPECT_STREQ(L"Audio", filter->GetPin(1)->Name());

    CTestSink *video = new CTestSink(MEDIATYPE_Video);
    CTestSink *audio = new CTestSink(MEDIATYPE_Audio);
    video->AddRef();
    audio->AddRef();
    ASSERT_EQ(S_OK, filter->GetPin(0)->Connect(video->Pin(), nullptr));
    ASSERT_EQ(S_OK, filter->GetPin(1)->Connect(audio->Pin(), nullptr));

    video->Run(0);
    audio->Run(0);
    ASSERT_EQ(S_OK, filter->Run(0));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(status.m_eof, 30000)) << "no end of file reported";

    // Two seconds at ten frames a second, in order, each a whole frame.
    // They may still be on their way after the end of file, and the
    // platform's reader may drop a frame or two on a loaded machine.
    if (video->WaitForCount(18, 30000))
        video->WaitForCount(20, 1000);
    auto frames = video->Samples();
    EXPECT_GE(frames.size(), 18u);
    EXPECT_LE(frames.size(), 21u);
    CMediaType mt;
    static_cast<CORVASFOutputPin *>(filter->GetPin(0))->ConnectionMediaType(&mt);
    for (size_t i = 1; i < frames.size(); ++i) {
        EXPECT_GT(frames[i].mediaStart, frames[i - 1].mediaStart) << i;
        EXPECT_EQ(frames[0].length, frames[i].length) << i;
    }
    EXPECT_GT(audio->Count(), 0u);
    EXPECT_EQ(0, video->EndOfStreams());
    FreeMediaType(mt);

    // Seek through the clock pin (the video pin, connected first): the reader
    // starts again from one second.
    ResetEvent(status.m_eof);
    size_t before = video->Count();
    IMediaSeeking *seek = nullptr;
    ASSERT_EQ(S_OK, filter->GetPin(0)->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void **>(&seek)));
    LONGLONG pos = 10000000;
    EXPECT_EQ(S_OK, seek->SetPositions(&pos, AM_SEEKING_AbsolutePositioning, nullptr, 0));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(status.m_eof, 30000)) << "no end of file after the seek";
    seek->Release();
    // The second from one second to the end: ten frames, some of which the
    // reader may still be handing over after it said so.
    if (video->WaitForCount(before + 5, 30000))
        video->WaitForCount(before + 10, 1000);
    auto again = video->Samples();
    ASSERT_GT(again.size(), before);
    EXPECT_LE(again.size() - before, 12u);
    EXPECT_GE(again.size() - before, 5u);
    EXPECT_GE(again.back().mediaStart, 18000000);

    filter->Stop();
    video->Stop();
    audio->Stop();
    filter->JoinFilterGraph(nullptr, nullptr);
    filter->Release();
    video->Release();
    audio->Release();
}

// As the media player control uses it: added to a filter graph under its
// name, loaded, rendered into the platform's video renderer and run by the
// graph; leaving the graph closes the reader.
TEST(ASFSourceOnPlatformReader, PlaysInAFilterGraphIntoTheVideoRenderer)
{
    ComInit com;
    IGraphBuilder *graph = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     reinterpret_cast<void **>(&graph)));
    HRESULT hr = S_OK;
    auto *filter = new CORVASFReaderBaseFilter(nullptr, &hr);
    filter->AddRef();
    StatusLog status;
    filter->SetStatusCallback(&status);
    ASSERT_EQ(S_OK, graph->AddFilter(filter, L"ASF Source"));
    ASSERT_EQ(S_OK, filter->Load(FixturePath().c_str(), nullptr));
    ASSERT_EQ(S_OK, graph->Render(filter->GetPin(0)));
    EXPECT_TRUE(filter->GetPin(0)->IsConnected());

    IMediaControl *control = nullptr;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&control));
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(status.m_eof, 30000)) << "no end of file reported";
    OAFilterState state = State_Stopped;
    control->GetState(1000, &state);
    EXPECT_EQ(State_Running, state);
    control->Stop();
    control->Release();

    EXPECT_TRUE(filter->IsOpen());
    graph->RemoveFilter(filter);  // leaving the graph closes everything
    EXPECT_FALSE(filter->IsOpen());
    EXPECT_EQ(0, filter->GetPinCount());
    graph->Release();
    filter->SetStatusCallback(nullptr);
    EXPECT_EQ(0u, filter->Release());
}
