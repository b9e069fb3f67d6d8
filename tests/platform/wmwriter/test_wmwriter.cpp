// The Windows Media writer stand-in: profiles from PRX text, ASF files that the
// platform's reader, the project's "ASF Source" and the control's own header
// reader read back, and its DirectShow filter recording a real graph.
#include <gtest/gtest.h>

#include <fstream>

#include "JovMediaPlayerX/AsfHeaderReader.h"
#include "AsfFileFrames.h"
#include "KilledRecorder.h"
#include "PlayedToSinks.h"
#include "WMTestSupport.h"
#include "WindowsMediaProfile.h"
#include "filters/asfsource/ORVASFOutputPin.h"
#include "filters/asfsource/ORVASFReaderBaseFilter.h"
#include "platform/com/ComPtr.h"
#include "platform/asfstream/AsfHeader.h"
#include "platform/asfstream/AsfPacketReader.h"
#include "platform/asfstream/AsfPacketWriter.h"
#include "platform/wmwriter/WMWriterStandIn.h"

using namespace wmtest;

namespace {

ComPtr<IWMProfile> LoadProfile(const std::wstring &text, HRESULT *result = nullptr)
{
    ComPtr<IWMProfileManager> manager;
    EXPECT_EQ(S_OK, JovWMCreateProfileManager(&manager));
    ComPtr<IWMProfile> profile;
    HRESULT hr = manager->LoadProfileByData(text.c_str(), &profile);
    if (result)
        *result = hr;
    return profile;
}

// Writes `count` patterned frames through the writer into path, with the
// stereo layout attribute the capture graph sets.
void WriteClip(const std::wstring &path, int count, DWORD splitter)
{
    ComPtr<IWMWriter> writer;
    ASSERT_EQ(S_OK, JovWMCreateWriter(&writer));
    ComPtr<IWMProfile> profile = LoadProfile(VideoProfileText());
    ASSERT_TRUE(profile);
    ASSERT_EQ(S_OK, writer->SetProfile(profile.Get()));
    ASSERT_EQ(S_OK, writer->SetOutputFilename(path.c_str()));
    ComPtr<IWMHeaderInfo> header;
    ASSERT_EQ(S_OK, writer.As(&header));
    ASSERT_EQ(S_OK,
              header->SetAttribute(0, L"splitter", WMT_TYPE_DWORD, reinterpret_cast<BYTE *>(&splitter), 4));
    ASSERT_EQ(S_OK, writer->BeginWriting());
    EXPECT_EQ(NS_E_INVALID_REQUEST,
              header->SetAttribute(0, L"late", WMT_TYPE_DWORD, reinterpret_cast<BYTE *>(&splitter), 4));
    for (int i = 0; i < count; ++i) {
        ComPtr<INSSBuffer> sample;
        ASSERT_EQ(S_OK, writer->AllocateSample(kFrameBytes, &sample));
        BYTE *p = nullptr;
        sample->GetBuffer(&p);
        DrawFrame(i, p);
        ASSERT_EQ(S_OK, writer->WriteSample(0, i * kFrameTime, WM_SF_CLEANPOINT, sample.Get()));
    }
    ASSERT_EQ(S_OK, writer->EndWriting());
}

// Plays a file through "ASF Source" into a frame grabber until the reader
// reports the end; empty when the file holds the frames written (counted with
// the project's own readers) and every one of them came through, in order
// from the first, each the one written for its time.
std::string PlayThroughAsfSource(const std::wstring &url, size_t written)
{
    const AsfFileFrames held = ReadAsfFileFrames(std::string(url.begin(), url.end()), false);
    if (held.hr != S_OK || held.videoFrames != written)
        return "the file holds " + std::to_string(held.videoFrames) + " frames of " + std::to_string(written);
    HRESULT hr = S_OK;
    auto *source = new CORVASFReaderBaseFilter(nullptr, &hr);
    source->AddRef();
    CEndOfFileWatch eof;
    source->SetStatusCallback(&eof);
    auto *grabber = new CFrameGrabber();
    grabber->AddRef();
    std::string result;
    hr = source->Load(url.c_str(), nullptr);
    if (hr != S_OK || source->GetPinCount() != 1)
        result = "load answered " + std::to_string(hr);
    else if (FAILED(hr = source->GetPin(0)->Connect(grabber->Pin(), nullptr)))
        result = "connect answered " + std::to_string(hr);
    if (result.empty()) {
        grabber->Run(0);
        source->Run(0);
        if (!eof.Wait(30000))
            result = "no end of file";
        // The last frames may still be on their way downstream after the end of file.
        grabber->WaitFor(written, 30000);
        source->Stop();
        grabber->Stop();
        CMediaType mt = grabber->Type();
        auto *vih = reinterpret_cast<const VIDEOINFOHEADER *>(mt.Format());
        if (result.empty())
            result = CheckFrames(grabber->Frames(), vih->bmiHeader.biWidth, vih->bmiHeader.biHeight,
                                 vih->bmiHeader.biBitCount, written, written);
    }
    source->JoinFilterGraph(nullptr, nullptr);
    source->SetStatusCallback(nullptr);
    source->Release();
    grabber->Release();
    return result;
}

}  // namespace

TEST(WMProfileStandIn, LoadsTheCaptureProfileFromItsText)
{
    ComInit com;
    ComPtr<IWMProfile> profile = LoadProfile(VideoProfileText());
    ASSERT_TRUE(profile);
    DWORD count = 0;
    ASSERT_EQ(S_OK, profile->GetStreamCount(&count));
    ASSERT_EQ(1u, count);
    ComPtr<IWMStreamConfig> stream;
    ASSERT_EQ(S_OK, profile->GetStream(0, &stream));
    WORD number = 0;
    stream->GetStreamNumber(&number);
    EXPECT_EQ(1, number);
    DWORD bitrate = 0;
    stream->GetBitrate(&bitrate);
    EXPECT_EQ(300000u, bitrate);
    WCHAR name[64];
    WORD cch = 64;
    ASSERT_EQ(S_OK, stream->GetConnectionName(name, &cch));
    EXPECT_STREQ(L"Video409", name);
    ComPtr<IWMMediaProps> props;
    ASSERT_EQ(S_OK, stream.As(&props));
    DWORD cb = 0;
    ASSERT_EQ(S_OK, props->GetMediaType(nullptr, &cb));
    std::vector<BYTE> buffer(cb);
    auto *mt = reinterpret_cast<WM_MEDIA_TYPE *>(buffer.data());
    ASSERT_EQ(S_OK, props->GetMediaType(mt, &cb));
    EXPECT_EQ(WMMEDIATYPE_Video, mt->majortype);
    ASSERT_EQ(FORMAT_VideoInfo, mt->formattype);
    auto *vih = reinterpret_cast<const VIDEOINFOHEADER *>(mt->pbFormat);
    EXPECT_EQ(64, vih->bmiHeader.biWidth);
    EXPECT_EQ(48, vih->bmiHeader.biHeight);
    EXPECT_EQ(MAKEFOURCC('W', 'M', 'V', '3'), vih->bmiHeader.biCompression);
    EXPECT_EQ(1000000, vih->AvgTimePerFrame);
}

TEST(WMProfileStandIn, RefusesMalformedProfiles)
{
    ComInit com;
    const wchar_t *bad[] = {
        L"",
        L"<profile>",                     // never closed
        L"<profile></streamconfig>",      // crossed
        L"<profile name=\"x></profile>",  // quote left open
        L"<profile></profile>",           // no stream
        L"<notaprofile><streamconfig/></notaprofile>",
        L"<profile><streamconfig majortype=\"{73646976-0000-0010-8000-00AA00389B71}\" "
        L"streamnumber=\"0\"/></profile>",
        L"<profile><streamconfig majortype=\"{73646976-0000-0010-8000-00AA00389B71}\" "
        L"streamnumber=\"300\"/></profile>",
        L"<profile><streamconfig majortype=\"video\" streamnumber=\"1\"/></profile>",
        L"<profile><streamconfig majortype=\"{73646976-0000-0010-8000-00AA00389B71}\" streamnumber=\"1\"/>"
        L"<streamconfig majortype=\"{73646976-0000-0010-8000-00AA00389B71}\" streamnumber=\"1\"/></profile>",
        L"<profile><streamconfig majortype=\"{73646976-0000-0010-8000-00AA00389B71}\" streamnumber=\"1\">"
        L"<wmmediatype subtype=\"{33564D57-0000-0010-8000-00AA00389B71}\"><videoinfoheader>"
        L"<bitmapinfoheader biwidth=\"99999999\" biheight=\"48\"/></videoinfoheader></wmmediatype>"
        L"</streamconfig></profile>",
    };
    for (const wchar_t *text : bad) {
        HRESULT hr = S_OK;
        ComPtr<IWMProfile> profile = LoadProfile(text, &hr);
        EXPECT_TRUE(FAILED(hr)) << "accepted: " << std::string(text, text + wcslen(text));
        EXPECT_FALSE(profile);
    }
    // Deep nesting is bounded rather than followed.
    std::wstring deep = L"<profile>";
    for (int i = 0; i < 100; ++i)
        deep += L"<a>";
    for (int i = 0; i < 100; ++i)
        deep += L"</a>";
    deep += L"</profile>";
    HRESULT hr = S_OK;
    LoadProfile(deep, &hr);
    EXPECT_TRUE(FAILED(hr));
}

TEST(WMWriterStandIn, FileCarriesTheStereoAttributeWhereTheControlReadsIt)
{
    ComInit com;
    const std::wstring path = TempPath(L"attribute.asf");
    WriteClip(path, 5, 3);
    CAsfHeaderReader reader;
    ASSERT_EQ(S_OK, reader.ReadFile(path.c_str()));
    WMT_ATTR_DATATYPE type = WMT_TYPE_STRING;
    DWORD value = 0;
    WORD length = sizeof value;
    ASSERT_EQ(S_OK, reader.GetAttributeByName(L"splitter", &type, reinterpret_cast<BYTE *>(&value), &length));
    EXPECT_EQ(WMT_TYPE_DWORD, type);
    EXPECT_EQ(3u, value);
}

TEST(WMWriterStandIn, FilePlaysThroughThePlatformReader)
{
    ComInit com;
    const std::wstring path = TempPath(L"platform.asf");
    WriteClip(path, 10, 3);
    CPlatformReaderClient client;
    ASSERT_EQ(S_OK, client.Play(path, 30000));
    EXPECT_EQ(kWidth, client.Width());
    EXPECT_EQ(kHeight, client.Height());
    // Every frame, in order from the first.
    EXPECT_EQ("", CheckFrames(client.Frames(), client.Width(), client.Height(), client.BitCount(), 10, 10));
}

TEST(WMWriterStandIn, FilePlaysThroughTheAsfSource)
{
    ComInit com;
    const std::wstring path = TempPath(L"asfsource.asf");
    WriteClip(path, 10, 3);
    EXPECT_EQ("", PlayThroughAsfSource(path, 10));
}

// With sound, as the capture graph's audio branch feeds it: the profile's WMA
// stream takes PCM, stored as PCM beside the video; "ASF Source" offers both.
TEST(WMWriterStandIn, WritesSoundBesideTheVideo)
{
    ComInit com;
    const std::wstring text = WithSoundStream(VideoProfileText());
    ComPtr<IWMProfile> profile = LoadProfile(text);
    ASSERT_TRUE(profile);
    ComPtr<IBaseFilter> encoder;
    ASSERT_EQ(S_OK, JovCreateWMAsfWriterFilter(&encoder));
    ComPtr<IConfigAsfWriter> config;
    ASSERT_EQ(S_OK, encoder.As(&config));
    ASSERT_EQ(S_OK, config->ConfigureFilterUsingProfile(profile.Get()));
    ComPtr<IEnumPins> pins;
    encoder->EnumPins(&pins);
    ComPtr<IPin> video, sound;
    ASSERT_EQ(S_OK, pins->Next(1, &video, nullptr));
    ASSERT_EQ(S_OK, pins->Next(1, &sound, nullptr));
    PIN_INFO info;
    sound->QueryPinInfo(&info);
    info.pFilter->Release();
    EXPECT_STREQ(L"Audio Input 01", info.achName);
    // The audio input takes PCM, not the profile's codec.
    AM_MEDIA_TYPE *offered = nullptr;
    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(S_OK, sound->EnumMediaTypes(&types));
    ASSERT_EQ(S_OK, types->Next(1, &offered, nullptr));
    ASSERT_EQ(FORMAT_WaveFormatEx, offered->formattype);
    const auto *wfx = reinterpret_cast<const WAVEFORMATEX *>(offered->pbFormat);
    EXPECT_EQ(WAVE_FORMAT_PCM, wfx->wFormatTag);
    EXPECT_EQ(2, wfx->nChannels);
    EXPECT_EQ(44100u, wfx->nSamplesPerSec);
    DeleteMediaType(offered);

    ComPtr<IServiceProvider> services;
    ASSERT_EQ(S_OK, encoder.As(&services));
    ComPtr<IWMWriter> writer;
    ASSERT_EQ(S_OK, services->QueryService(IID_IWMWriter, IID_IWMWriter,
                                           reinterpret_cast<void **>(writer.GetAddressOf())));
    const std::wstring path = TempPath(L"sound.asf");
    ASSERT_EQ(S_OK, writer->SetOutputFilename(path.c_str()));
    ASSERT_EQ(S_OK, writer->BeginWriting());
    for (int i = 0; i < 5; ++i) {
        ComPtr<INSSBuffer> frame, block;
        ASSERT_EQ(S_OK, writer->AllocateSample(kFrameBytes, &frame));
        BYTE *p = nullptr;
        frame->GetBuffer(&p);
        DrawFrame(i, p);
        ASSERT_EQ(S_OK, writer->WriteSample(0, i * kFrameTime, 0, frame.Get()));
        ASSERT_EQ(S_OK, writer->AllocateSample(17640, &block));  // 100 ms of 16-bit stereo at 44.1 kHz
        block->GetBuffer(&p);
        memset(p, 0, 17640);
        ASSERT_EQ(S_OK, writer->WriteSample(1, i * kFrameTime, 0, block.Get()));
    }
    ASSERT_EQ(S_OK, writer->EndWriting());

    HRESULT hr = S_OK;
    auto *source = new CORVASFReaderBaseFilter(nullptr, &hr);
    source->AddRef();
    ASSERT_EQ(S_OK, source->Load(path.c_str(), nullptr));
    ASSERT_EQ(2, source->GetPinCount());
    EXPECT_STREQ(L"Right", source->GetPin(0)->Name());
    EXPECT_STREQ(L"Audio", source->GetPin(1)->Name());
    source->JoinFilterGraph(nullptr, nullptr);
    source->Release();
}

// As the capture graph uses it: "Encoder" in a running graph, configured with
// the loaded profile, its header attribute set through the filter.
TEST(WMAsfWriterFilterStandIn, RecordsARunningGraph)
{
    ComInit com;
    const std::wstring path = TempPath(L"graph.asf");
    DeleteFileW(path.c_str());
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     reinterpret_cast<void **>(graph.GetAddressOf())));
    HRESULT hr = S_OK;
    auto *source = new CPatternSource(&hr, 12);
    source->AddRef();
    ASSERT_EQ(S_OK, graph->AddFilter(source, L"Pattern"));
    ComPtr<IBaseFilter> encoder;
    ASSERT_EQ(S_OK, JovCreateWMAsfWriterFilter(&encoder));
    ASSERT_EQ(S_OK, graph->AddFilter(encoder.Get(), L"Encoder"));

    ComPtr<IServiceProvider> services;
    ASSERT_EQ(S_OK, encoder.As(&services));
    ComPtr<IWMWriterAdvanced2> advanced;
    ASSERT_EQ(S_OK, services->QueryService(IID_IWMWriterAdvanced2, IID_IWMWriterAdvanced2,
                                           reinterpret_cast<void **>(advanced.GetAddressOf())));
    ComPtr<IConfigAsfWriter> config;
    ASSERT_EQ(S_OK, encoder.As(&config));
    ComPtr<IFileSinkFilter> sink;
    ASSERT_EQ(S_OK, encoder.As(&sink));
    ComPtr<IWMHeaderInfo> header;
    ASSERT_EQ(S_OK, encoder.As(&header));

    ComPtr<IWMProfile> profile = LoadProfile(VideoProfileText());
    ASSERT_EQ(S_OK, config->ConfigureFilterUsingProfile(profile.Get()));
    ComPtr<IEnumPins> pins;
    encoder->EnumPins(&pins);
    ComPtr<IPin> input;
    ASSERT_EQ(S_OK, pins->Next(1, &input, nullptr));
    PIN_INFO info;
    input->QueryPinInfo(&info);
    info.pFilter->Release();
    EXPECT_STREQ(L"Video Input 01", info.achName);
    ASSERT_EQ(S_OK, sink->SetFileName(path.c_str(), nullptr));

    ComPtr<IPin> out;
    ComPtr<IEnumPins> sourcePins;
    source->EnumPins(&sourcePins);
    ASSERT_EQ(S_OK, sourcePins->Next(1, &out, nullptr));
    ASSERT_EQ(S_OK, graph->Connect(out.Get(), input.Get()));
    DWORD splitter = 8;
    ASSERT_EQ(S_OK,
              header->SetAttribute(0, L"splitter", WMT_TYPE_DWORD, reinterpret_cast<BYTE *>(&splitter), 4));

    ComPtr<IMediaControl> control;
    graph.As(&control);
    ComPtr<IMediaEvent> events;
    graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void **>(events.GetAddressOf()));
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    long code = 0;
    EXPECT_EQ(S_OK, events->WaitForCompletion(30000, &code));
    EXPECT_EQ(EC_COMPLETE, code);
    control->Stop();

    CAsfHeaderReader attributes;
    ASSERT_EQ(S_OK, attributes.ReadFile(path.c_str()));
    WMT_ATTR_DATATYPE type;
    DWORD value = 0;
    WORD length = 4;
    ASSERT_EQ(S_OK,
              attributes.GetAttributeByName(L"splitter", &type, reinterpret_cast<BYTE *>(&value), &length));
    EXPECT_EQ(8u, value);

    EXPECT_EQ("", PlayThroughAsfSource(path, 12));

    graph->RemoveFilter(source);
    source->Release();
}

// A file that cannot be created fails the filter's start (so the graph does
// not run into nothing), and it stays stopped.
TEST(WMAsfWriterFilterStandIn, AFileThatCannotBeCreatedFailsTheStart)
{
    ComInit com;
    ComPtr<IBaseFilter> encoder;
    ASSERT_EQ(S_OK, JovCreateWMAsfWriterFilter(&encoder));
    ComPtr<IConfigAsfWriter> config;
    ASSERT_EQ(S_OK, encoder.As(&config));
    ComPtr<IFileSinkFilter> sink;
    ASSERT_EQ(S_OK, encoder.As(&sink));
    ComPtr<IWMProfile> profile = LoadProfile(VideoProfileText());
    ASSERT_EQ(S_OK, config->ConfigureFilterUsingProfile(profile.Get()));
    EXPECT_EQ(E_INVALIDARG, sink->SetFileName(L"", nullptr));

    HRESULT hr = S_OK;
    auto *source = new CPatternSource(&hr, 3);
    source->AddRef();
    ComPtr<IEnumPins> a, b;
    ComPtr<IPin> out, in;
    source->EnumPins(&a);
    a->Next(1, &out, nullptr);
    encoder->EnumPins(&b);
    b->Next(1, &in, nullptr);
    ASSERT_EQ(S_OK, out->Connect(in.Get(), nullptr));
    const std::wstring bad = TempPath(L"no such folder\\x.asf");
    ASSERT_EQ(S_OK, sink->SetFileName(bad.c_str(), nullptr));
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), encoder->Pause());
    FILTER_STATE state = State_Running;
    encoder->GetState(0, &state);
    EXPECT_EQ(State_Stopped, state);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(bad.c_str()));

    // A good name starts it.
    const std::wstring good = TempPath(L"second.asf");
    ASSERT_EQ(S_OK, sink->SetFileName(good.c_str(), nullptr));
    EXPECT_EQ(S_OK, encoder->Pause());
    EXPECT_EQ(S_OK, encoder->Stop());
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(good.c_str()));
    out->Disconnect();
    in->Disconnect();
    source->Release();
}

namespace {

// Keeps every packet the packet writer hands over.
struct PacketList : IAsfPacketTarget {
    HRESULT OnPacket(const BYTE *packet, DWORD size) override
    {
        packets.emplace_back(packet, packet + size);
        return S_OK;
    }
    std::vector<std::vector<BYTE>> packets;
};

}  // namespace

// Where a client joining a live stream may start: a packet in which some
// payload starts a key frame, also after the tail of the frame before it.
TEST(AsfPacketReader, APacketHoldsAKeyFrameStartWhereverItsPayloadIs)
{
    constexpr DWORD kPacket = 1000;
    PacketList out;
    CAsfPacketWriter writer(kPacket, &out);
    const std::vector<BYTE> big(1500, 0x11), small(300, 0x22);
    ASSERT_EQ(S_OK, writer.WriteObject(1, 100, true, big.data(), static_cast<DWORD>(big.size())));
    ASSERT_EQ(S_OK, writer.WriteObject(1, 133, true, small.data(), static_cast<DWORD>(small.size())));
    ASSERT_EQ(S_OK, writer.WriteObject(1, 166, false, big.data(), static_cast<DWORD>(big.size())));
    ASSERT_EQ(S_OK, writer.WriteObject(1, 200, false, big.data(), static_cast<DWORD>(big.size())));
    ASSERT_EQ(S_OK, writer.Flush());
    // The first key frame fills the first packet; its tail, the second key
    // frame and the start of a frame that is no key share the second; the
    // rest holds no key frame's start.
    ASSERT_GE(out.packets.size(), 3u);
    for (size_t i = 0; i < out.packets.size(); ++i)
        EXPECT_EQ(i < 2, CAsfPacketReader::HoldsKeyObjectStart(out.packets[i].data(), kPacket))
            << "packet " << i;
    EXPECT_FALSE(CAsfPacketReader::HoldsKeyObjectStart(out.packets[1].data(), 10)) << "cut short";
}

// ---- a recording process killed while it writes

namespace {

// A file played to its end through "ASF Source" in a graph, its pins
// rendered into the sinks. The source tells its end by the reader's status,
// not by an end of stream downstream.
PlayedFile PlayThroughAsfSourceGraph(const std::wstring &path, DWORD timeoutMs)
{
    HRESULT hr = S_OK;
    ComPtr<CORVASFReaderBaseFilter> source;
    source.Attach(new CORVASFReaderBaseFilter(nullptr, &hr));
    source->AddRef();
    CEndOfFileWatch eof;
    source->SetStatusCallback(&eof);
    auto open = [&](IGraphBuilder *graph) {
        HRESULT result = graph->AddFilter(source.Get(), L"ASF Source");
        if (SUCCEEDED(result))
            result = source->Load(path.c_str(), nullptr);
        for (int i = 0; SUCCEEDED(result) && i < source->GetPinCount(); ++i)
            result = graph->Render(source->GetPin(i));
        return result;
    };
    auto waitForEnd = [&](DWORD ms) {
        const bool ended = eof.Wait(ms);
        // The last sample each pin's worker took may still be on its way.
        for (int i = 0; i < source->GetPinCount(); ++i)
            static_cast<CORVASFOutputPin *>(source->GetPin(i))->WaitForDeliveryDone();
        return ended;
    };
    PlayedFile played = PlayToSinks(open, timeoutMs, waitForEnd);
    source->SetStatusCallback(nullptr);
    return played;
}

constexpr char kAsfKillRoleVariable[] = "JOV_WMWRITER_KILL_FILE";
constexpr DWORD kSoundBlock = 17640;  // 100 ms of 16-bit stereo at 44.1 kHz

}  // namespace

// The recording process: the writer fed as a capture graph feeds it, a frame
// and 100 ms of sound every 100 ms of wall time, until the test ends it.
TEST(WMWriterKillRole, Run)
{
    CKillCounter counter(kAsfKillRoleVariable);
    if (!counter.InRole())
        GTEST_SKIP() << "runs as a child";
    ComInit com;
    ASSERT_TRUE(counter.Ok());
    ComPtr<IWMWriter> writer;
    ASSERT_EQ(S_OK, JovWMCreateWriter(&writer));
    ComPtr<IWMProfile> profile = LoadProfile(WithSoundStream(VideoProfileText()));
    ASSERT_TRUE(profile);
    ASSERT_EQ(S_OK, writer->SetProfile(profile.Get()));
    ASSERT_EQ(S_OK, writer->SetOutputFilename(counter.File().c_str()));
    ASSERT_EQ(S_OK, writer->BeginWriting());
    HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const DWORD start = GetTickCount();
    for (int i = 0; i < 1200; ++i) {
        const DWORD due = start + static_cast<DWORD>(i * kFrameTime / 10000), now = GetTickCount();
        if (static_cast<LONG>(due - now) > 0)
            WaitForSingleObject(never, due - now);  // the pace of a camera
        ComPtr<INSSBuffer> frame, block;
        ASSERT_EQ(S_OK, writer->AllocateSample(kFrameBytes, &frame));
        BYTE *p = nullptr;
        frame->GetBuffer(&p);
        DrawFrame(i, p);
        counter.Frame();
        ASSERT_EQ(S_OK, writer->WriteSample(0, i * kFrameTime, WM_SF_CLEANPOINT, frame.Get()));
        ASSERT_EQ(S_OK, writer->AllocateSample(kSoundBlock, &block));
        block->GetBuffer(&p);
        memset(p, 0, kSoundBlock);
        counter.SoundBuffer();
        ASSERT_EQ(S_OK, writer->WriteSample(1, i * kFrameTime, 0, block.Get()));
    }
    ADD_FAILURE() << "the recording process was not ended";
}

TEST(WMWriterKill, ARecordingProcessKilledEarlyOrMidWriteLeavesAllButItsLastSecondsReadable)
{
    ComInit com;
    struct Moment {
        const char *name;
        LONG frames;
    };
    const Moment moments[] = {{"kill-early.wmv", 3}, {"kill-later.wmv", 25}, {"kill-midwrite.wmv", 47}};
    for (const Moment &m : moments) {
        SCOPED_TRACE(m.name);
        bool stalled = true;
        std::wstring wide;
        const KillCounts k =
            RecordAndKill("WMWriterKillRole.*", kAsfKillRoleVariable, m.name, m.frames, &stalled, &wide);
        EXPECT_FALSE(stalled) << "the recording process ended or stalled";
        // The project's readers: the header (its counts as of the last
        // checkpoint) and every whole packet, those past the count too; at
        // most two seconds lost.
        const AsfFileFrames held = ReadAsfFileFrames(m.name, true);
        ASSERT_EQ(S_OK, held.hr);
        EXPECT_EQ(kWidth, held.width);
        EXPECT_EQ(kHeight, held.height);
        EXPECT_GE(held.videoFrames + 20, static_cast<size_t>(k.frames))
            << held.videoFrames << " frames in the file, " << k.frames << " handed to the writer";
        EXPECT_GE(held.soundObjects + 20, static_cast<size_t>(k.soundBuffers))
            << held.soundObjects << " sound blocks in the file, " << k.soundBuffers
            << " handed to the writer";
        // The last whole frame decodes.
        EXPECT_EQ(held.videoFrames > 0, !held.lastFrame.empty());
        CAsfHeaderReader reader;
        EXPECT_EQ(S_OK, reader.ReadFile(wide.c_str()));
        // "ASF Source" (the platform's reader inside) plays it to its end in
        // a graph: every frame and sound block in the packets the header
        // counts (the last checkpoint, at most one second before the last
        // whole frame), in order from time 0, nothing before and nothing
        // past them.
        const PlayedFile played = PlayThroughAsfSourceGraph(wide, 30000);
        ASSERT_EQ(S_OK, played.hr) << "the graph holds " << played.FilterList();
        EXPECT_TRUE(played.ended) << "no end of file";
        EXPECT_EQ(held.countedVideoFrames, played.video.size());
        EXPECT_EQ(held.countedSoundObjects, played.sound.size());
        for (const std::vector<SinkSample> *stream : {&played.video, &played.sound})
            for (size_t n = 0; n < stream->size(); ++n)
                ASSERT_EQ(static_cast<LONGLONG>(n) * kFrameTime, (*stream)[n].mediaStart)
                    << (stream == &played.video ? "frame " : "sound block ") << n;
        if (held.videoFrames > 10) {  // past the first second's checkpoint
            const LONGLONG heldEnd = static_cast<LONGLONG>(held.videoFrames) * kFrameTime;
            const LONGLONG videoEnd = static_cast<LONGLONG>(played.video.size()) * kFrameTime;
            const LONGLONG soundEnd = static_cast<LONGLONG>(played.sound.size()) * kFrameTime;
            EXPECT_GE(videoEnd + 20 * kFrameTime, heldEnd) << "the last frame played ends at " << videoEnd;
            EXPECT_GE(soundEnd + 20 * kFrameTime, heldEnd) << "the sound played ends at " << soundEnd;
        }
        // What ffprobe must find: test_wmwriter_ffprobe runs it once this program has passed.
        std::ofstream(std::string(m.name) + ".ffprobe")
            << "codec_type=video\ncodec_type=audio\nsample_rate=44100\n";
    }
}
