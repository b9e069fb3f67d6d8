// The camera multiplexer without a running graph: its members and defaults,
// the IJovDuvoMuxSource setters' checks, the input pins' media types, parking
// and allocator rule, and the push source stream's edge cases.
#include <gtest/gtest.h>
#include "MuxTestSupport.h"
#include "mux/PushMuxInputPin.h"
#include "mux/PushMuxOutputPin.h"
#include "mux/PushSourceStream.h"
#include "pipeline/BaseStereoSampleRenderer.h"
#include "pipeline/BaseStereoSampleSplitter.h"
#include "pipeline/FrameGeometry.h"
#include "pipeline/StereoFormats.h"
#include "FakeMediaSample.h"
#include "MuxDebugLines.h"
#include "TestVideoTypes.h"
#include "../filters/olesource/PixelSink.h"
#include <cmath>
#include <limits>
#include <string>

namespace {

// Checks the stereo camera multiplexer through its public COM surface, without a running capture
// graph. Each test builds a MuxHolder, which gives the filter (mux) and its IJovDuvoMuxSource
// control interface (source), then checks defaults, setter validation, pin media types, sample
// parking, allocator negotiation, property pages and settings that persist between instances. The
// later tests check CPushSourceStream on its own. CStreamHost wraps a single CTestPushStream, and
// its worker is driven in one of two ways: directly with CallWorker, or by connecting it to a
// CPixelSink inside a CTestGraph and pausing or stopping that graph. COM is initialised for the
// multithreaded apartment once for the whole suite, because the worker threads and the graph
// manager need it.
class MuxFilter : public ::testing::Test {
protected:
    // Runs once before the first test. Every test then shares the multithreaded apartment.
    static void SetUpTestSuite() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    // Each test gets its own instance. Only CameraSettingsOutliveTheFilter checks it, and that
    // test requires ok() before it relies on saved settings.
    PrivateMachineKey m_machineKey;
};

// Returns the pin's name as a wide string, for comparing against the expected names.
std::wstring PinName(IPin *pin)
{
    PIN_INFO info = {};
    // QueryPinInfo adds a reference to the owning filter. That reference is released below so the
    // holder's Reset can still count down to zero.
    pin->QueryPinInfo(&info);
    if (info.pFilter)
        info.pFilter->Release();
    return info.achName;
}

}  // namespace

TEST_F(MuxFilter, NewFilterDefaults)
{
    MuxHolder m;
    ASSERT_EQ(S_OK, m.created);
    ASSERT_NE(nullptr, m.source);
    GUID g;
    ASSERT_EQ(S_OK, m.source->GetOutputMode(&g));
    EXPECT_EQ(GUID_StereoOutput_VHalfLR, g);
    ASSERT_EQ(S_OK, m.source->GetInputLayout(&g));
    EXPECT_EQ(GUID_StereoLayout_Separate, g);
    double d = 0.0;
    ASSERT_EQ(S_OK, m.source->GetExposure(&d));
    EXPECT_EQ(30.0, d);
    short s = 0;
    ASSERT_EQ(S_OK, m.source->GetAnalyseFrames(&s));
    EXPECT_EQ(1, s);
    ASSERT_EQ(S_OK, m.source->GetRenderTestPattern(&s));
    EXPECT_EQ(0, s);
    LONG v = 0;
    ASSERT_EQ(S_OK, m.source->GetInputWidth(&v));
    EXPECT_EQ(640, v);
    ASSERT_EQ(S_OK, m.source->GetInputHeight(&v));
    EXPECT_EQ(480, v);
    ASSERT_EQ(S_OK, m.source->GetOutputWidth(&v));
    EXPECT_EQ(640, v);
    ASSERT_EQ(S_OK, m.source->GetOutputHeight(&v));
    EXPECT_EQ(480, v);
    ASSERT_EQ(S_OK, m.source->GetFrameRate(&d));
    EXPECT_NEAR(30.0, d, 0.001);
    ASSERT_EQ(S_OK, m.source->GetAutoCalibrateStatus(&v));
    EXPECT_EQ(0, v);
    EXPECT_EQ(0, m.source->IsStereoConnected());
    EXPECT_EQ(1, m.source->CalibrationStub());
    // The buffer starts as "x". The check below then proves that the getter really writes an empty
    // string into it rather than leaving it untouched.
    char name[MuxSourceNameSize] = "x";
    ASSERT_EQ(S_OK, m.source->GetLeftSource(name));
    EXPECT_STREQ("", name);

    // Pin 0 is the output pin and pins 1 and 2 are the inputs. Any index outside 0 to 2, negative
    // ones included, answers null.
    EXPECT_EQ(3, m.mux->GetPinCount());
    EXPECT_EQ(L"Capture", PinName(m.mux->GetPin(0)));
    EXPECT_EQ(L"InputLeft", PinName(m.mux->GetPin(1)));
    EXPECT_EQ(L"InputRight", PinName(m.mux->GetPin(2)));
    EXPECT_EQ(nullptr, m.mux->GetPin(3));
    EXPECT_EQ(nullptr, m.mux->GetPin(-1));
    EXPECT_EQ(0u, m.Reset());
}

TEST_F(MuxFilter, InterfacesAndPages)
{
    MuxHolder m;
    IUnknown *u = nullptr;
    // The output pin hands out the filter's control interface.
    ASSERT_EQ(S_OK, m.mux->GetPin(0)->QueryInterface(IID_IJovDuvoMuxSource, reinterpret_cast<void **>(&u)));
    // The pointer handed out must be the same object as the holder's source, not a separate
    // wrapper.
    EXPECT_EQ(static_cast<IUnknown *>(m.source), u);
    u->Release();
    ISpecifyPropertyPages *pages = nullptr;
    ASSERT_EQ(S_OK, m.Filter()->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void **>(&pages)));
    CAUUID ids = {};
    ASSERT_EQ(S_OK, pages->GetPages(&ids));
    // Three pages are listed. Only the first is pinned to a fixed class id.
    ASSERT_EQ(3u, ids.cElems);
    const CLSID first = {0x146984c7, 0x07d9, 0x4620, {0x86, 0x77, 0x0f, 0xee, 0x61, 0x52, 0xba, 0x65}};
    EXPECT_EQ(first, ids.pElems[0]);
    // The caller owns the CAUUID array and frees it with the COM task allocator.
    CoTaskMemFree(ids.pElems);
    pages->Release();
    IPersistPropertyBag *bag = nullptr;
    ASSERT_EQ(S_OK, m.Filter()->QueryInterface(IID_IPersistPropertyBag, reinterpret_cast<void **>(&bag)));
    EXPECT_EQ(S_OK, bag->InitNew());
    // Loading from a null bag with no error log still succeeds, so it needs no stored properties.
    EXPECT_EQ(S_OK, bag->Load(nullptr, nullptr));
    EXPECT_EQ(S_OK, bag->Save(nullptr, FALSE, FALSE));
    CLSID clsid;
    EXPECT_EQ(S_OK, bag->GetClassID(&clsid));
    EXPECT_EQ(CLSID_StereoCamera, clsid);
    bag->Release();
    EXPECT_EQ(0u, m.Reset());
}

TEST_F(MuxFilter, CameraCalibrationKeepsOutOfRangeThetaAndBarrel)
{
    MuxHolder m;
    // A theta of 12 is refused and leaves the previous 0. The barrel value of 0.5 is kept. The
    // call still answers S_OK.
    ASSERT_EQ(S_OK, m.source->SetCameraCalibration(1.0, 2.0, 12.0, 0.5, 0.0));
    double x, y, theta, barrel, zoom;
    ASSERT_EQ(S_OK, m.source->GetCameraCalibration(&x, &y, &theta, &barrel, &zoom));
    EXPECT_EQ(1.0, x);
    EXPECT_EQ(2.0, y);
    EXPECT_EQ(0.0, theta);
    EXPECT_EQ(0.5, barrel);
    EXPECT_EQ(0.0, zoom);
    // A stored zoom of 0 reaches the renderer as 100. The renderer's cross correction follows the
    // horizontal value x.
    EXPECT_EQ(100.0, m.mux->GetRenderer()->GetZoom());
    EXPECT_EQ(0.5, m.mux->GetRenderer()->GetBarrelCorrection());
    EXPECT_EQ(1.0, m.mux->GetRenderer()->GetCrossCorrection());
    // This time theta -3 is accepted but barrel 10 is refused, so barrel stays 0.5. A zoom of 120
    // reaches the renderer unchanged.
    ASSERT_EQ(S_OK, m.source->SetCameraCalibration(-1.5, 0.25, -3.0, 10.0, 120.0));
    ASSERT_EQ(S_OK, m.source->GetCameraCalibration(&x, &y, &theta, &barrel, &zoom));
    EXPECT_EQ(-3.0, theta);
    EXPECT_EQ(0.5, barrel);
    EXPECT_EQ(120.0, m.mux->GetRenderer()->GetZoom());

    // Values a script can pass that are no numbers at all change nothing.
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
    for (double b : bad) {
        for (int arg = 0; arg < 5; ++arg) {
            // The baseline values would be accepted on their own. Only the one slot replaced with
            // b makes the call invalid.
            double a[5] = {4.0, 4.0, 4.0, 0.25, 0.0};
            a[arg] = b;
            EXPECT_EQ(E_INVALIDARG, m.source->SetCameraCalibration(a[0], a[1], a[2], a[3], a[4])) << arg;
        }
    }
    // None of the fifteen refused calls changed anything, x included, even though the baseline
    // passed 4.0. A call with one bad argument is refused as a whole, not applied in part.
    ASSERT_EQ(S_OK, m.source->GetCameraCalibration(&x, &y, &theta, &barrel, &zoom));
    EXPECT_EQ(-1.5, x);
    EXPECT_EQ(0.25, y);
    EXPECT_EQ(-3.0, theta);
    EXPECT_EQ(0.5, barrel);
    ASSERT_EQ(S_OK, m.source->GetHorizontalCorrection(&x));
    EXPECT_EQ(-1.5, x);
    // Each single-value getter answers E_FAIL for a null out pointer rather than E_POINTER.
    EXPECT_EQ(E_FAIL, m.source->GetHorizontalCorrection(nullptr));
    EXPECT_EQ(E_FAIL, m.source->GetVerticalCorrection(nullptr));
    EXPECT_EQ(E_FAIL, m.source->GetThetaCorrection(nullptr));
    EXPECT_EQ(E_FAIL, m.source->GetBarrelCorrection(nullptr));
}

TEST_F(MuxFilter, CalibrationFromPointsUsesTheOutputSize)
{
    MuxHolder m;
    // The offsets are 332 - 300 = 32 and 250 - 238 = 12 pixels. Each is scaled by 200 over the
    // output size, so the horizontal correction is 32 * 200 / 640 = 10 and the vertical one is 12
    // * 200 / 480 = 5.
    ASSERT_EQ(S_OK, m.source->SetCalibrationFromPoints(332, 250, 300, 238));
    double x, y;
    m.source->GetHorizontalCorrection(&x);
    m.source->GetVerticalCorrection(&y);
    EXPECT_NEAR(32 * 200.0 / 640, x, 1e-5);
    EXPECT_NEAR(12 * 200.0 / 480, y, 1e-5);
}

TEST_F(MuxFilter, FrameRateKeepsADurationOfAtLeastOneUnit)
{
    MuxHolder m;
    ASSERT_EQ(S_OK, m.source->SetFrameRate(25.0));
    double rate = 0.0;
    ASSERT_EQ(S_OK, m.source->GetFrameRate(&rate));
    EXPECT_NEAR(25.0, rate, 1e-9);
    const double refused[] = {
        0.0,   -5.0,   std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
        2.0e7, 1.0e300};
    for (double r : refused) {
        // Each refusal leaves the stored rate at 25.
        EXPECT_EQ(E_FAIL, m.source->SetFrameRate(r)) << r;
        ASSERT_EQ(S_OK, m.source->GetFrameRate(&rate));
        EXPECT_NEAR(25.0, rate, 1e-9) << r;
    }
    // One unit per frame is still a duration.
    EXPECT_EQ(S_OK, m.source->SetFrameRate(1.0e7));
    EXPECT_EQ(E_FAIL, m.source->GetFrameRate(nullptr));
}

TEST_F(MuxFilter, InputLayoutFallsBackToSeparate)
{
    MuxHolder m;
    const GUID unknown = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    GUID g;
    ASSERT_EQ(S_OK, m.source->SetInputLayout(&GUID_StereoLayout_HLR));
    m.source->GetInputLayout(&g);
    EXPECT_EQ(GUID_StereoLayout_HLR, g);
    // An unrecognised layout GUID still answers S_OK, but the layout becomes Separate.
    ASSERT_EQ(S_OK, m.source->SetInputLayout(&unknown));
    m.source->GetInputLayout(&g);
    EXPECT_EQ(GUID_StereoLayout_Separate, g);
    ASSERT_NE(nullptr, m.mux->GetSplitter());
    // The renderer draws from the new splitter's pair, not the deleted one's.
    EXPECT_EQ(m.mux->GetSplitter()->GetContainer(), m.mux->GetRenderer()->GetStereoContainer());
    EXPECT_EQ(E_POINTER, m.source->SetInputLayout(nullptr));
}

TEST_F(MuxFilter, ConsumerKeepsItsOutputMode)
{
    MuxHolder m;
    ASSERT_EQ(S_OK, m.source->SetOutputMode(&GUID_StereoOutput_HLR));
    GUID g;
    m.source->GetOutputMode(&g);
    EXPECT_EQ(GUID_StereoOutput_HLR, g);
    // Once the filter is not the camera owner, SetOutputMode still answers S_OK but leaves HLR in
    // place.
    ASSERT_EQ(S_OK, m.mux->SetCameraOwner(false));
    ASSERT_EQ(S_OK, m.source->SetOutputMode(&GUID_StereoOutput_AnaglyphRedCyan));
    m.source->GetOutputMode(&g);
    EXPECT_EQ(GUID_StereoOutput_HLR, g);
}

TEST_F(MuxFilter, ScalarMembers)
{
    MuxHolder m;
    short s = 7;
    // Asking for automatic exposure reads back as 0 on this filter.
    ASSERT_EQ(S_OK, m.source->SetExposureAuto(1));
    ASSERT_EQ(S_OK, m.source->GetExposureAuto(&s));
    EXPECT_EQ(0, s);
    // The analyse-frames setting is pulled into 0 or 1: -3 reads back as 0 and 5 as 1. The test
    // pattern value 2, by contrast, is kept as given.
    ASSERT_EQ(S_OK, m.source->SetAnalyseFrames(-3));
    m.source->GetAnalyseFrames(&s);
    EXPECT_EQ(0, s);
    ASSERT_EQ(S_OK, m.source->SetAnalyseFrames(5));
    m.source->GetAnalyseFrames(&s);
    EXPECT_EQ(1, s);
    ASSERT_EQ(S_OK, m.source->SetRenderTestPattern(2));
    m.source->GetRenderTestPattern(&s);
    EXPECT_EQ(2, s);
    ASSERT_EQ(S_OK, m.source->SetExposure(55.5));
    double d;
    m.source->GetExposure(&d);
    EXPECT_EQ(55.5, d);
    ASSERT_EQ(S_OK, m.source->SetInterpolationMode(7));
    LONG v;
    m.source->GetInterpolationMode(&v);
    EXPECT_EQ(7, v);
    // The interpolation mode is passed on to the renderer as its drawing quality.
    EXPECT_EQ(7, m.mux->GetRenderer()->GetDrawLibraryQuality());
    EXPECT_EQ(E_FAIL, m.source->GetInterpolationMode(nullptr));
    EXPECT_EQ(E_FAIL, m.source->GetInputWidth(nullptr));
    EXPECT_EQ(E_FAIL, m.source->GetOutputWidth(nullptr));
    m.source->SetInputWidth(1280);
    m.source->SetInputHeight(720);
    m.source->GetInputWidth(&v);
    EXPECT_EQ(1280, v);
    m.source->GetInputHeight(&v);
    EXPECT_EQ(720, v);
    // Only the left pin connected (here: none) leaves the eye as wide as
    // the output.
    m.source->GetEyeWidth(&v);
    EXPECT_EQ(640, v);
    // The pointer is preset to a non-null value so the check below proves that a refused call
    // clears it to null.
    IMediaSample *sample = reinterpret_cast<IMediaSample *>(1);
    EXPECT_EQ(VFW_E_NOT_CONNECTED, m.source->GetLeftSample(&sample));
    EXPECT_EQ(nullptr, sample);
    EXPECT_EQ(VFW_E_NOT_CONNECTED, m.source->GetRightSample(&sample));
    AM_MEDIA_TYPE mt = {};
    EXPECT_EQ(VFW_E_NOT_CONNECTED, m.source->GetLeftMediaType(&mt));
    EXPECT_EQ(VFW_E_NOT_CONNECTED, m.source->GetOutputMediaType(&mt));
    // Without a connection, the output sample getter answers E_FAIL while the other getters answer
    // VFW_E_NOT_CONNECTED.
    EXPECT_EQ(E_FAIL, m.source->GetOutputSample(&sample));
}

TEST_F(MuxFilter, AutoCalibrateStatus)
{
    MuxHolder m;
    LONG v = 5;
    // Cancelling while idle leaves the status at 0. Cancelling after a start leaves -1.
    ASSERT_EQ(S_OK, m.source->CancelAutoCalibrate());
    m.source->GetAutoCalibrateStatus(&v);
    EXPECT_EQ(0, v);
    m.source->StartAutoCalibrate();
    m.source->GetAutoCalibrateStatus(&v);
    EXPECT_EQ(1, v);
    m.source->CancelAutoCalibrate();
    m.source->GetAutoCalibrateStatus(&v);
    EXPECT_EQ(-1, v);
    // Any status can also be set directly and read back, such as 2.
    m.source->SetAutoCalibrateStatus(2);
    m.source->GetAutoCalibrateStatus(&v);
    EXPECT_EQ(2, v);
}

TEST_F(MuxFilter, SourceNamesAreHeldToTheirBuffer)
{
    MuxHolder m;
    const std::string longName(5000, 'a');
    ASSERT_EQ(S_OK, m.source->SetLeftSource(longName.c_str()));
    // The target is padded with '#' beyond the name buffer. A byte past MuxSourceNameSize that is
    // still '#' shows the getter wrote nothing outside its buffer.
    std::string out(MuxSourceNameSize + 16, '#');
    ASSERT_EQ(S_OK, m.source->GetLeftSource(&out[0]));
    // The 5000-character name comes back cut to MuxSourceNameMax characters, followed by the
    // terminator.
    EXPECT_EQ(MuxSourceNameMax, strlen(out.c_str()));
    EXPECT_EQ('#', out[MuxSourceNameSize]);
    // A long name containing backslashes, ampersands, hashes and braces must round-trip unchanged.
    const char *name = "@device:pnp:\\\\?\\usb#vid_1234&pid_2750#5&1#{65e8773d}\\global";
    ASSERT_EQ(S_OK, m.source->SetRightSource(name));
    ASSERT_EQ(S_OK, m.source->GetRightSource(&out[0]));
    EXPECT_STREQ(name, out.c_str());
    EXPECT_EQ(E_POINTER, m.source->SetLeftSource(nullptr));
    EXPECT_EQ(E_POINTER, m.source->GetRightSource(nullptr));
}

TEST_F(MuxFilter, InputTypesAreOneTable)
{
    struct Case {
        const char *what;
        CMediaType mt;
        HRESULT expected;
    };
    CMediaType interlaced = MakeVideoType(320, 240, 24, true);
    // With VIDEOINFOHEADER2, a set 0x1 interlace flag is refused. A value of 0x2 on its own is
    // accepted.
    reinterpret_cast<VIDEOINFOHEADER2 *>(interlaced.pbFormat)->dwInterlaceFlags = 0x1;
    CMediaType progressive2 = MakeVideoType(320, 240, 24, true);
    reinterpret_cast<VIDEOINFOHEADER2 *>(progressive2.pbFormat)->dwInterlaceFlags = 0x2;
    CMediaType argb = MakeVideoType(320, 240, 32);
    argb.SetSubtype(&MEDIASUBTYPE_ARGB32);
    CMediaType variable = MakeVideoType(320, 240, 32);
    // A variable sample size is refused even though the type is otherwise RGB32.
    variable.SetVariableSize();
    CMediaType audio = MakeVideoType(320, 240, 32);
    audio.SetType(&MEDIATYPE_Audio);
    // The major type and subtype are both right, but there is no format block, which is enough to
    // refuse the type.
    CMediaType noFormat(&MEDIATYPE_Video);
    noFormat.SetSubtype(&MEDIASUBTYPE_RGB32);
    const Case cases[] = {
        {"RGB32", MakeVideoType(320, 240, 32), S_OK},
        {"RGB24", MakeVideoType(320, 240, 24), S_OK},
        {"RGB24 VIH2", MakeVideoType(320, 240, 24, true), S_OK},
        {"ARGB32", argb, S_OK},
        {"bottom-field flag only", progressive2, S_OK},
        {"YUY2", MakeVideoType(320, 240, 16), E_INVALIDARG},
        {"interlaced RGB24", interlaced, E_INVALIDARG},
        {"variable size", variable, E_INVALIDARG},
        {"audio", audio, E_INVALIDARG},
        {"no format", noFormat, E_INVALIDARG},
    };
    MuxHolder m;
    for (const Case &c : cases)
        EXPECT_EQ(c.expected, m.mux->GetPin(1)->CheckMediaType(&c.mt)) << c.what;
}

TEST_F(MuxFilter, ParkingKeepsOnlyTheNewestSample)
{
    MuxHolder m;
    FakeMediaSample first(16), second(16);
    IMemInputPin *input = nullptr;
    ASSERT_EQ(S_OK, m.mux->GetPin(1)->QueryInterface(IID_IMemInputPin, reinterpret_cast<void **>(&input)));
    // A stopped pin refuses the samples, but the newest is parked anyway.
    EXPECT_NE(S_OK, input->Receive(&first));
    EXPECT_EQ(2, first.refs());
    EXPECT_NE(S_OK, input->Receive(&second));
    // Parking the second sample releases the first, so at most one sample is held at a time.
    EXPECT_EQ(1, first.refs());
    EXPECT_EQ(2, second.refs());
    // S_FALSE tells upstream that Receive does not block.
    EXPECT_EQ(S_FALSE, input->ReceiveCanBlock());
    input->Release();
    EXPECT_EQ(0u, m.Reset());
    // Resetting the holder releases the parked sample, and the first one was never touched after
    // its release.
    EXPECT_EQ(1, second.refs());
    EXPECT_FALSE(first.usedAfterFree());
}

namespace {

// An allocator that keeps the buffer count it was made with, whatever it is
// asked for.
class FixedCountAllocator : public CMemAllocator {
public:
    // The allocator remembers the buffer count it must always report, whatever count is later
    // requested.
    FixedCountAllocator(long count, HRESULT *phr) : CMemAllocator("fixed", nullptr, phr), m_count(count) {}
    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES *pRequest, ALLOCATOR_PROPERTIES *pActual) override
    {
        // The request is copied so that only the count is forced and the caller's structure is
        // left as it was.
        ALLOCATOR_PROPERTIES fixed = *pRequest;
        fixed.cBuffers = m_count;
        return CMemAllocator::SetProperties(&fixed, pActual);
    }

private:
    long m_count;
};

}  // namespace

TEST_F(MuxFilter, AllocatorMustGiveTenBuffers)
{
    MuxHolder m;
    IMemInputPin *input = nullptr;
    ASSERT_EQ(S_OK, m.mux->GetPin(2)->QueryInterface(IID_IMemInputPin, reinterpret_cast<void **>(&input)));
    ALLOCATOR_PROPERTIES wish = {};
    // The right input asks for 10 buffers.
    ASSERT_EQ(S_OK, input->GetAllocatorRequirements(&wish));
    EXPECT_EQ(10, wish.cBuffers);
    IMemAllocator *own = nullptr;
    ASSERT_EQ(S_OK, input->GetAllocator(&own));
    ASSERT_NE(nullptr, own);
    own->Release();
    EXPECT_EQ(E_POINTER, input->GetAllocator(nullptr));

    HRESULT hr = S_OK;
    auto *four = new FixedCountAllocator(4, &hr);
    // Objects derived from CUnknown start with a reference count of 0, so the test takes the first
    // reference itself.
    four->NonDelegatingAddRef();
    // The fields are, in order, 4 buffers of 1000 bytes, alignment 1 and no prefix.
    ALLOCATOR_PROPERTIES req = {4, 1000, 1, 0}, act = {};
    four->SetProperties(&req, &act);
    // An allocator that cannot be raised to 10 buffers is refused.
    EXPECT_EQ(E_FAIL, input->NotifyAllocator(four, FALSE));
    four->NonDelegatingRelease();

    auto *plain = new CMemAllocator("plain", nullptr, &hr);
    plain->NonDelegatingAddRef();
    plain->SetProperties(&req, &act);
    // A normal allocator is accepted and raised to 10 buffers. The 1000-byte size it was given is
    // kept.
    EXPECT_EQ(S_OK, input->NotifyAllocator(plain, FALSE));
    ALLOCATOR_PROPERTIES now = {};
    plain->GetProperties(&now);
    EXPECT_EQ(10, now.cBuffers);
    EXPECT_EQ(1000, now.cbBuffer);
    input->Release();
    EXPECT_EQ(0u, m.Reset());
    // The pin has released its reference by now, so this release drops the allocator's last one.
    plain->NonDelegatingRelease();
}

namespace {

// A filter with one push source stream for the stream's own edge cases.
class CStreamHost;

// A minimal push stream whose worker thread can be observed and driven from the test.
class CTestPushStream : public CPushSourceStream {
public:
    CTestPushStream(HRESULT *phr, CBaseFilter *pFilter, CCritSec *pLock, HRESULT createResult)
        : CPushSourceStream(phr, pFilter, pLock, L"Out"), m_createResult(createResult)
    {
    }
    HRESULT FillBuffer(IMediaSample *pSample) override
    {
        // One frame, then the next waits for a command (the stop).
        pSample->SetActualDataLength(0);
        // The first call returns at once. Every later call blocks on the request event, which the
        // next CallWorker command signals, so only one frame is delivered before a command
        // arrives.
        if (InterlockedIncrement(&m_filled) > 1)
            WaitForSingleObject(GetRequestHandle(), INFINITE);
        return S_OK;
    }
    // This lets a test make thread start-up fail with any result it chooses.
    HRESULT OnThreadCreate() override { return m_createResult; }
    HRESULT OnThreadDestroy() override
    {
        // Counts worker shutdowns, so tests can check that the clean-up ran exactly once.
        InterlockedIncrement(&m_destroyed);
        return S_OK;
    }
    HRESULT CheckMediaType(const CMediaType *pmt) override
    {
        return pmt->majortype == MEDIATYPE_Video ? S_OK : E_INVALIDARG;
    }
    // Offers one 32 x 32 RGB32 type at position 0. Negative positions are invalid, and anything
    // above 0 is past the end.
    HRESULT GetMediaType(int iPosition, CMediaType *pmt) override
    {
        if (iPosition < 0)
            return E_INVALIDARG;
        if (iPosition > 0)
            return VFW_S_NO_MORE_ITEMS;
        *pmt = MakeVideoType(32, 32, 32);
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator *pAlloc, ALLOCATOR_PROPERTIES *pRequest) override
    {
        // Two buffers of 32 * 32 * 4 = 4096 bytes, which matches the single offered type.
        pRequest->cBuffers = 2;
        pRequest->cbBuffer = 32 * 32 * 4;
        pRequest->cbAlign = 1;
        ALLOCATOR_PROPERTIES actual = {};
        return pAlloc->SetProperties(pRequest, &actual);
    }
    using CAMThread::CallWorker;
    using CAMThread::Close;
    using CAMThread::Create;
    using CAMThread::ThreadExists;
    // Both counters are changed with Interlocked calls on the worker thread and read by the test
    // thread.
    volatile LONG m_filled = 0;
    volatile LONG m_destroyed = 0;

private:
    HRESULT m_createResult;
};

// A filter with one output pin, just enough to host the test stream in a graph.
class CStreamHost : public CBaseFilter {
public:
    explicit CStreamHost(HRESULT createResult)
        : CBaseFilter(TEXT("stream host"), nullptr, &m_csFilter, GUID_NULL),
          m_stream(&m_hr, this, &m_csFilter, createResult)
    {
    }
    int GetPinCount() override { return 1; }
    CBasePin *GetPin(int n) override { return n == 0 ? &m_stream : nullptr; }
    CCritSec m_csFilter;
    // This must be declared before m_stream. Members are initialised in declaration order, and the
    // stream's constructor writes its result through this pointer.
    HRESULT m_hr = S_OK;
    CTestPushStream m_stream;
};

}  // namespace

TEST_F(MuxFilter, PushStreamActiveAndInactiveEdges)
{
    auto *host = new CStreamHost(S_OK);
    host->NonDelegatingAddRef();
    // Unconnected: no worker, and deactivating a worker that never started
    // sends nothing.
    EXPECT_EQ(S_OK, host->m_stream.Active());
    EXPECT_FALSE(host->m_stream.ThreadExists());
    EXPECT_EQ(S_OK, host->m_stream.Inactive());
    // Inactive does not call OnThreadDestroy for a worker that never existed.
    EXPECT_EQ(0, host->m_stream.m_destroyed);
    // The host's own pin is a member, so this last release leaves no reference behind.
    EXPECT_EQ(0u, host->NonDelegatingRelease());
}

TEST_F(MuxFilter, PushStreamRunsItsWorkerAndFailedCreationLeavesNone)
{
    // The same graph is run once with successful thread creation and once with creation failing.
    for (HRESULT create : {S_OK, E_ACCESSDENIED}) {
        auto *host = new CStreamHost(create);
        host->NonDelegatingAddRef();
        auto *sink = new CPixelSink();
        sink->NonDelegatingAddRef();
        {
            CTestGraph graph;
            ASSERT_EQ(S_OK, graph.Add(host, L"host"));
            ASSERT_EQ(S_OK, graph.Add(sink, L"sink"));
            ASSERT_EQ(S_OK, graph.ConnectChain(host, sink));
            // The filter's own Pause answers what its pin's activation did.
            HRESULT hr = create == S_OK ? graph.Pause() : host->Pause();
            if (create == S_OK) {
                EXPECT_TRUE(SUCCEEDED(hr));
                EXPECT_TRUE(host->m_stream.IsWorkerRunning());
                // Paused, the default loop already delivers.
                EXPECT_TRUE(sink->WaitForCount(1, 10000));
                EXPECT_EQ(S_OK, graph.Stop());
                // Stop joins the worker and runs OnThreadDestroy once.
                EXPECT_FALSE(host->m_stream.ThreadExists());
                EXPECT_EQ(1, host->m_stream.m_destroyed);
            } else {
                EXPECT_EQ(E_ACCESSDENIED, hr);
                EXPECT_FALSE(host->m_stream.ThreadExists());
                EXPECT_FALSE(host->m_stream.IsWorkerRunning());
                // A failed OnThreadCreate leaves no thread behind, and FillBuffer was never
                // called.
                EXPECT_EQ(0, host->m_stream.m_filled);
                host->Stop();
            }
        }
        // Both objects must reach zero references once the graph has been destroyed.
        EXPECT_EQ(0u, sink->NonDelegatingRelease());
        EXPECT_EQ(0u, host->NonDelegatingRelease());
    }
}

TEST_F(MuxFilter, CameraSettingsOutliveTheFilter)
{
    // The persistence check below depends on this passing first.
    ASSERT_TRUE(m_machineKey.ok());
    {
        MuxHolder first;
        ASSERT_EQ(S_OK, first.source->SetOutputMode(&GUID_StereoOutput_HLR));
        ASSERT_EQ(S_OK, first.source->SetFrameRate(25.0));
        ASSERT_EQ(S_OK, first.source->SetExposure(44.0));
        ASSERT_EQ(S_OK, first.source->SetCameraCalibration(1.5, -0.5, 2.0, 0.125, 0.0));
        ASSERT_EQ(S_OK, first.source->SetInputWidth(320));
        ASSERT_EQ(S_OK, first.source->SetInputHeight(240));
        ASSERT_EQ(S_OK, first.source->SetLeftSource("left head"));
        // The settings are saved explicitly before the first holder is destroyed. The second
        // holder must then load them when it is constructed.
        ASSERT_EQ(S_OK, first.source->SaveSettings());
        EXPECT_EQ(0u, first.Reset());  // the owner writes its camera settings as it goes
    }
    MuxHolder second;
    GUID mode;
    second.source->GetOutputMode(&mode);
    EXPECT_EQ(GUID_StereoOutput_HLR, mode);
    double v = 0.0;
    second.source->GetFrameRate(&v);
    EXPECT_NEAR(25.0, v, 1e-9);
    second.source->GetExposure(&v);
    EXPECT_EQ(44.0, v);
    double x, y, theta, barrel, zoom;
    second.source->GetCameraCalibration(&x, &y, &theta, &barrel, &zoom);
    EXPECT_EQ(1.5, x);
    EXPECT_EQ(-0.5, y);
    EXPECT_EQ(2.0, theta);
    EXPECT_EQ(0.125, barrel);
    short automatic = 1;
    // The value is preset to 1. The reload gives 0.
    second.source->GetExposureAuto(&automatic);
    EXPECT_EQ(0, automatic);
    LONG size = 0;
    second.source->GetInputWidth(&size);
    EXPECT_EQ(320, size);
    second.source->GetInputHeight(&size);
    EXPECT_EQ(240, size);
    char name[MuxSourceNameSize];
    second.source->GetLeftSource(name);
    EXPECT_STREQ("left head", name);
    // The renderer got the loaded corrections.
    EXPECT_EQ(1.5, second.mux->GetRenderer()->GetCrossCorrection());
    EXPECT_EQ(2.0, second.mux->GetRenderer()->GetThetaCorrection());
}

TEST_F(MuxFilter, JoiningAndLeavingAGraphIsReported)
{
    MuxDebugLines lines;
    MuxHolder m;
    IGraphBuilder *graph = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     reinterpret_cast<void **>(&graph)));
    ASSERT_EQ(S_OK, graph->AddFilter(m.Filter(), L"3D Multiplexer"));
    // Adding the filter to a graph writes a debug line about registering in the running object
    // table. Removing it writes the matching line.
    EXPECT_TRUE(lines.Has(" ********** CPushMux::AddGraphToROT()\n"));
    ASSERT_EQ(S_OK, graph->RemoveFilter(m.Filter()));
    EXPECT_TRUE(lines.Has(" ********** CPushMux::RemoveGraphFromROT()\n"));
    // The graph holds no filters by now, so this last release frees it.
    EXPECT_EQ(0u, graph->Release());
    EXPECT_EQ(0u, m.Reset());
}

TEST_F(MuxFilter, PushStreamWorkerAnswersEveryCommand)
{
    auto *host = new CStreamHost(S_OK);
    host->NonDelegatingAddRef();
    CTestPushStream &stream = host->m_stream;
    // Before init, every other request is refused.
    ASSERT_TRUE(stream.Create());
    // CallWorker returns a DWORD, which is cast back so the result can be compared as an HRESULT.
    EXPECT_EQ(E_UNEXPECTED, static_cast<HRESULT>(stream.CallWorker(CPushSourceStream::CMD_PAUSE)));
    EXPECT_EQ(E_UNEXPECTED, static_cast<HRESULT>(stream.CallWorker(CPushSourceStream::CMD_STOP)));
    // Only CMD_INIT is accepted before initialisation.
    EXPECT_EQ(S_OK, static_cast<HRESULT>(stream.CallWorker(CPushSourceStream::CMD_INIT)));
    EXPECT_TRUE(stream.IsWorkerRunning());
    // Waiting between runs: a second init and unknown values are not known.
    EXPECT_EQ(E_NOTIMPL, static_cast<HRESULT>(stream.CallWorker(CPushSourceStream::CMD_INIT)));
    // The value 9 is not one of the commands, so it is refused like a second init.
    EXPECT_EQ(E_NOTIMPL, static_cast<HRESULT>(stream.CallWorker(9)));
    EXPECT_EQ(S_OK, static_cast<HRESULT>(stream.CallWorker(CPushSourceStream::CMD_STOP)));
    // CMD_EXIT ends the thread, and Close waits for it to finish.
    EXPECT_EQ(S_OK, static_cast<HRESULT>(stream.CallWorker(CPushSourceStream::CMD_EXIT)));
    stream.Close();
    EXPECT_FALSE(stream.IsWorkerRunning());
    // OnThreadDestroy ran once, as the worker left.
    EXPECT_EQ(1, stream.m_destroyed);
    EXPECT_EQ(0u, host->NonDelegatingRelease());
}

TEST_F(MuxFilter, PushStreamLoopAnswersPauseAndRunAndEndsOnStop)
{
    auto *host = new CStreamHost(S_OK);
    host->NonDelegatingAddRef();
    auto *sink = new CPixelSink();
    sink->NonDelegatingAddRef();
    {
        CTestGraph graph;
        ASSERT_EQ(S_OK, graph.Add(host, L"host"));
        ASSERT_EQ(S_OK, graph.Add(sink, L"sink"));
        ASSERT_EQ(S_OK, graph.ConnectChain(host, sink));
        ASSERT_EQ(S_OK, graph.Pause());
        // By now FillBuffer is blocked on its second call, waiting for the request event.
        ASSERT_TRUE(sink->WaitForCount(1, 10000));
        CTestPushStream &stream = host->m_stream;
        // In the processing loop: pause and run go on, others are refused.
        EXPECT_EQ(S_OK, static_cast<HRESULT>(stream.CallWorker(CPushSourceStream::CMD_RUN)));
        EXPECT_EQ(S_OK, static_cast<HRESULT>(stream.CallWorker(CPushSourceStream::CMD_PAUSE)));
        EXPECT_EQ(E_UNEXPECTED, static_cast<HRESULT>(stream.CallWorker(CPushSourceStream::CMD_INIT)));
        EXPECT_TRUE(stream.IsWorkerRunning());
        EXPECT_EQ(S_OK, graph.Stop());
        // Stop ends the loop and joins the thread.
        EXPECT_FALSE(stream.ThreadExists());
    }
    EXPECT_EQ(0u, sink->NonDelegatingRelease());
    EXPECT_EQ(0u, host->NonDelegatingRelease());
}

TEST_F(MuxFilter, OutputOffersOneTypeAndRefusesSmallOrForeignOnes)
{
    MuxHolder m;
    CBasePin *out = m.mux->GetPin(0);
    CMediaType mt;
    EXPECT_EQ(E_INVALIDARG, out->GetMediaType(-1, &mt));
    EXPECT_EQ(VFW_S_NO_MORE_ITEMS, out->GetMediaType(1, &mt));
    // Only position 0 exists. -1 is invalid and 1 is past the end.
    ASSERT_EQ(S_OK, out->GetMediaType(0, &mt));
    EXPECT_EQ(MEDIATYPE_Video, mt.majortype);
    EXPECT_EQ(MEDIASUBTYPE_RGB32, mt.subtype);
    EXPECT_EQ(FORMAT_VideoInfo, mt.formattype);
    EXPECT_EQ(1128u, mt.cbFormat);
    const auto *vi = reinterpret_cast<const VIDEOINFOHEADER *>(mt.pbFormat);
    EXPECT_EQ(640, vi->bmiHeader.biWidth);
    EXPECT_EQ(480, vi->bmiHeader.biHeight);
    EXPECT_EQ(32, vi->bmiHeader.biBitCount);
    // 640 * 480 * 4 bytes = 1228800, which appears both in the header and as the sample size.
    EXPECT_EQ(1228800u, vi->bmiHeader.biSizeImage);
    EXPECT_EQ(1228800u, mt.lSampleSize);
    // 1e7 / 30 = 333333 units of 100 ns, truncated, which is 30 frames a second.
    EXPECT_EQ(333333, vi->AvgTimePerFrame);
    EXPECT_EQ(S_OK, out->CheckMediaType(&mt));

    struct Case {
        const char *what;
        CMediaType type;
    };
    CMediaType audio = MakeVideoType(320, 240, 32);
    audio.SetType(&MEDIATYPE_Audio);
    const Case refused[] = {
        {"YUY2", MakeVideoType(320, 240, 16)},
        {"16 x 16", MakeVideoType(16, 16, 32)},
        {"19 rows", MakeVideoType(320, 19, 24)},
        {"audio", audio},
    };
    for (const Case &c : refused)
        EXPECT_EQ(E_INVALIDARG, out->CheckMediaType(&c.type)) << c.what;
    // 20 x 20 is accepted, so 20 rows and columns pass where 19 do not.
    const CMediaType smallest = MakeVideoType(20, 20, 24);
    EXPECT_EQ(S_OK, out->CheckMediaType(&smallest));
}

TEST_F(MuxFilter, OutputPinAnswersCaptureProgramInterfaces)
{
    MuxHolder m;
    IPin *out = m.mux->GetPin(0);
    // The pin category, read only.
    IKsPropertySet *props = nullptr;
    ASSERT_EQ(S_OK, out->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void **>(&props)));
    GUID category = GUID_NULL;
    DWORD returned = 0;
    EXPECT_EQ(S_OK, props->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category,
                               sizeof category, &returned));
    EXPECT_EQ(PIN_CATEGORY_CAPTURE, category);
    // 16 bytes, the size of one GUID.
    EXPECT_EQ(16u, returned);
    struct GetCase {
        const char *what;
        const GUID *set;
        DWORD id;
        bool data, size;
        DWORD bytes;
        HRESULT want;
    };
    const GetCase getCases[] = {
        {"other set", &PIN_CATEGORY_PREVIEW, 0, true, true, 16, E_PROP_SET_UNSUPPORTED},
        {"other item", &AMPROPSETID_Pin, 1, true, true, 16, E_PROP_ID_UNSUPPORTED},
        {"no data", &AMPROPSETID_Pin, 0, false, true, 16, E_POINTER},
        {"no size", &AMPROPSETID_Pin, 0, true, false, 16, E_POINTER},
        {"short buffer", &AMPROPSETID_Pin, 0, true, true, 15, E_UNEXPECTED},
    };
    for (const GetCase &c : getCases) {
        returned = 0;
        EXPECT_EQ(c.want, props->Get(*c.set, c.id, nullptr, 0, c.data ? &category : nullptr, c.bytes,
                                     c.size ? &returned : nullptr))
            << c.what;
    }
    DWORD support = 0;
    EXPECT_EQ(S_OK, props->QuerySupported(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, &support));
    // The category can only be read. Set answers E_NOTIMPL.
    EXPECT_EQ(static_cast<DWORD>(KSPROPERTY_SUPPORT_GET), support);
    EXPECT_EQ(E_PROP_ID_UNSUPPORTED, props->QuerySupported(AMPROPSETID_Pin, 7, &support));
    EXPECT_EQ(E_NOTIMPL, props->Set(AMPROPSETID_Pin, 0, nullptr, 0, &category, sizeof category));
    props->Release();

    // Frame rates: 1 to 30 frames a second.
    IAMVideoControl *video = nullptr;
    ASSERT_EQ(S_OK, out->QueryInterface(IID_IAMVideoControl, reinterpret_cast<void **>(&video)));
    LONG count = 0;
    LONGLONG *rates = nullptr;
    ASSERT_EQ(S_OK, video->GetFrameRateList(out, 0, SIZE{640, 480}, &count, &rates));
    // 1e7 divided by 1, 5, 10, 15, 20, 25 and 30 frames a second, each truncated to whole units of
    // 100 ns.
    const LONGLONG want[] = {10000000, 2000000, 1000000, 666666, 500000, 400000, 333333};
    ASSERT_EQ(7, count);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(want[i], rates[i]);
    // The rate array belongs to the caller and is freed with the COM task allocator.
    CoTaskMemFree(rates);
    LONGLONG rate = 0;
    ASSERT_EQ(S_OK, m.source->SetFrameRate(10.0));
    EXPECT_EQ(S_OK, video->GetCurrentActualFrameRate(out, &rate));
    // After SetFrameRate(10), the current interval is 1e7 / 10 = 1000000.
    EXPECT_EQ(1000000, rate);
    EXPECT_EQ(S_OK, video->GetMaxAvailableFrameRate(out, 0, SIZE{640, 480}, &rate));
    // The maximum rate is the shortest interval in the list, which is 30 frames a second.
    EXPECT_EQ(333333, rate);
    LONG flags = -1;
    EXPECT_EQ(S_OK, video->GetCaps(out, &flags));
    // No capability flags are reported, and SetMode is not implemented.
    EXPECT_EQ(0, flags);
    EXPECT_EQ(E_NOTIMPL, video->SetMode(out, 1));
    video->Release();

    ISpecifyPropertyPages *pages = nullptr;
    ASSERT_EQ(S_OK, out->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void **>(&pages)));
    CAUUID uuids = {};
    ASSERT_EQ(S_OK, pages->GetPages(&uuids));
    ASSERT_EQ(1u, uuids.cElems);
    const CLSID streamPage = {0x71f96467, 0x78f3, 0x11d0, {0xa1, 0x8c, 0x00, 0xa0, 0xc9, 0x11, 0x89, 0x56}};
    EXPECT_EQ(streamPage, uuids.pElems[0]);
    CoTaskMemFree(uuids.pElems);
    pages->Release();
}

TEST_F(MuxFilter, StreamConfigChecksTheFormatItStores)
{
    MuxHolder m;
    IPin *out = m.mux->GetPin(0);
    IAMStreamConfig *config = nullptr;
    ASSERT_EQ(S_OK, out->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void **>(&config)));
    int count = 0, size = 0;
    ASSERT_EQ(S_OK, config->GetNumberOfCapabilities(&count, &size));
    EXPECT_EQ(1, count);
    // The caps size matches VIDEO_STREAM_CONFIG_CAPS, as the static_assert below enforces.
    EXPECT_EQ(128, size);
    static_assert(sizeof(VIDEO_STREAM_CONFIG_CAPS) == 128, "the structure the count above describes");
    // Every field is written, whatever the caller's structure held.
    BYTE caps[128];
    // Filling with 0xAB means any field the call leaves unwritten would fail the checks below.
    memset(caps, 0xAB, sizeof caps);
    AM_MEDIA_TYPE *pmt = nullptr;
    ASSERT_EQ(S_OK, config->GetStreamCaps(0, &pmt, caps));
    ASSERT_NE(nullptr, pmt);
    const VIDEO_STREAM_CONFIG_CAPS &c = *reinterpret_cast<VIDEO_STREAM_CONFIG_CAPS *>(caps);
    EXPECT_EQ(FORMAT_VideoInfo, c.guid);
    EXPECT_EQ(0u, c.VideoStandard);
    EXPECT_EQ(640, reinterpret_cast<VIDEOINFOHEADER *>(pmt->pbFormat)->bmiHeader.biWidth);
    const SIZE offered = {640, 480};
    for (const SIZE &size : {c.InputSize, c.MinCroppingSize, c.MaxCroppingSize, c.MinOutputSize, c.MaxOutputSize}) {
        EXPECT_EQ(offered.cx, size.cx);
        EXPECT_EQ(offered.cy, size.cy);
    }
    for (int granularity : {c.CropGranularityX, c.CropGranularityY, c.CropAlignX, c.CropAlignY,
                            c.OutputGranularityX, c.OutputGranularityY})
        EXPECT_EQ(1, granularity);
    for (int taps : {c.StretchTapsX, c.StretchTapsY, c.ShrinkTapsX, c.ShrinkTapsY})
        EXPECT_EQ(0, taps);
    // The frame-rate list's ends: 30 and 1 frames a second of 640 x 480 x 32 bits.
    EXPECT_EQ(333333, c.MinFrameInterval);
    EXPECT_EQ(10000000, c.MaxFrameInterval);
    // 1228800 bytes * 8 bits = 9830400 bits for each frame, which is the minimum at one frame a
    // second.
    EXPECT_EQ(9830400, c.MinBitsPerSecond);
    // 9830400 * 1e7 / 333333 = 294912294.9, truncated. The maximum comes from the shortest
    // interval, not from exactly 30 * 9830400.
    EXPECT_EQ(294912294, c.MaxBitsPerSecond);
    DeleteMediaType(pmt);
    pmt = nullptr;
    // Only index 0 exists. Past the end, the out pointer stays null.
    EXPECT_EQ(VFW_S_NO_MORE_ITEMS, config->GetStreamCaps(1, &pmt, caps));
    EXPECT_EQ(nullptr, pmt);

    // Unconnected and never set: the offered type.
    ASSERT_EQ(S_OK, config->GetFormat(&pmt));
    EXPECT_EQ(MEDIASUBTYPE_RGB32, pmt->subtype);
    DeleteMediaType(pmt);

    // A type the pin could not compose with is refused and not stored.
    struct Case {
        const char *what;
        CMediaType type;
    };
    const Case refused[] = {
        {"YUY2", MakeVideoType(320, 240, 16)},
        {"top-down rows", MakeVideoType(320, -240, 32)},
        {"16 x 16", MakeVideoType(16, 16, 32)},
    };
    for (const Case &c : refused) {
        CMediaType t = c.type;
        EXPECT_EQ(E_INVALIDARG, config->SetFormat(&t)) << c.what;
        ASSERT_EQ(S_OK, config->GetFormat(&pmt));
        // After each refusal, GetFormat still returns the offered 640-wide type, so nothing was
        // stored.
        EXPECT_EQ(640, reinterpret_cast<VIDEOINFOHEADER *>(pmt->pbFormat)->bmiHeader.biWidth) << c.what;
        DeleteMediaType(pmt);
    }
    EXPECT_EQ(E_POINTER, config->SetFormat(nullptr));
    // An acceptable one is the pin's type from then on.
    CMediaType good = MakeVideoType(320, 240, 24);
    // The accepted 320 x 240 RGB24 type replaces the offered one and is what GetFormat returns
    // afterwards.
    ASSERT_EQ(S_OK, config->SetFormat(&good));
    ASSERT_EQ(S_OK, config->GetFormat(&pmt));
    const BITMAPINFOHEADER *bih = GetVideoBitmapHeader(pmt);
    ASSERT_NE(nullptr, bih);
    EXPECT_EQ(320, bih->biWidth);
    EXPECT_EQ(240, bih->biHeight);
    EXPECT_EQ(24, bih->biBitCount);
    DeleteMediaType(pmt);
    config->Release();
}
