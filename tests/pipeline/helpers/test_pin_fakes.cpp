// Pin and capture helpers against small stand-ins whose offered media types,
// pin category and crossbars are chosen by the test.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "pipeline/GraphHelpers.h"
#include "pipeline/PinHelpers.h"

namespace {

// Offers a list of media types; owns copies of them.
class FakeEnumMediaTypes final : public IEnumMediaTypes {
public:
    // Only a pointer to the pin's vector is kept, so the vector must outlive the enumerator. Each
    // Next call hands out a new copy made by CreateMediaType, which the caller must free.
    explicit FakeEnumMediaTypes(const std::vector<CMediaType> *types) : m_types(types) {}
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IEnumMediaTypes)) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The count starts at 1 for whoever called EnumMediaTypes. Release deletes the enumerator at
    // zero, so the helper under test must release it exactly once.
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        ULONG r = --m_refs;
        if (!r)
            delete this;
        return r;
    }
    // Copies up to count types from the current position and returns S_FALSE when fewer were
    // available. For example, with 6 types, position 5 and count 2, one type is copied, fetched
    // becomes 1, and the result is S_FALSE.
    STDMETHODIMP Next(ULONG count, AM_MEDIA_TYPE **out, ULONG *fetched) override
    {
        ULONG n = 0;
        while (n < count && m_pos < m_types->size())
            out[n++] = CreateMediaType(&(*m_types)[m_pos++]);
        if (fetched)
            *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    // The position may move past the end. Later Next calls then copy nothing because m_pos <
    // size() fails. For example, with 2 types, Skip(3) leaves m_pos at 3 and returns S_FALSE.
    STDMETHODIMP Skip(ULONG count) override
    {
        m_pos += count;
        return m_pos <= m_types->size() ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override
    {
        m_pos = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(IEnumMediaTypes **) override { return E_NOTIMPL; }

private:
    ULONG m_refs = 1;
    const std::vector<CMediaType> *m_types;
    size_t m_pos = 0;
};

// An output pin that only offers media types and, when it has one, reports a
// pin category through IKsPropertySet.
class FakePin : public IPin, public IKsPropertySet {
public:
    std::vector<CMediaType> types;
    // When this is null, QueryInterface refuses IKsPropertySet, so these pins exercise a helper's
    // no-property-set path.
    const GUID *category = nullptr;  // null: no IKsPropertySet
    // Counts the enumerators handed out by EnumMediaTypes.
    int enumerations = 0;

    // Every successful lookup AddRefs the same object, whichever interface it returns. Tests read
    // refs to check that each of those references was released.
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPin)) {
            *ppv = static_cast<IPin *>(this);
        } else if (IsEqualIID(riid, IID_IKsPropertySet) && category) {
            *ppv = static_cast<IKsPropertySet *>(this);
        } else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Release never deletes. refs returning to 1 is how the tests show every reference from
    // QueryInterface was given back.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }  // lives on the test's stack
    ULONG refs = 1;

    // IPin
    STDMETHODIMP Connect(IPin *, const AM_MEDIA_TYPE *) override { return E_NOTIMPL; }
    STDMETHODIMP ReceiveConnection(IPin *, const AM_MEDIA_TYPE *) override { return E_NOTIMPL; }
    STDMETHODIMP Disconnect() override { return S_FALSE; }
    STDMETHODIMP ConnectedTo(IPin **pin) override
    {
        *pin = nullptr;
        return VFW_E_NOT_CONNECTED;
    }
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE *) override { return VFW_E_NOT_CONNECTED; }
    STDMETHODIMP QueryPinInfo(PIN_INFO *) override { return E_NOTIMPL; }
    STDMETHODIMP QueryDirection(PIN_DIRECTION *dir) override
    {
        *dir = PINDIR_OUTPUT;
        return S_OK;
    }
    STDMETHODIMP QueryId(LPWSTR *) override { return E_NOTIMPL; }
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE *) override { return S_FALSE; }
    // Each call starts a new enumerator at position 0 over the current types vector.
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes **out) override
    {
        ++enumerations;
        *out = new FakeEnumMediaTypes(&types);
        return S_OK;
    }
    STDMETHODIMP QueryInternalConnections(IPin **, ULONG *) override { return E_NOTIMPL; }
    STDMETHODIMP EndOfStream() override { return S_OK; }
    STDMETHODIMP BeginFlush() override { return S_OK; }
    STDMETHODIMP EndFlush() override { return S_OK; }
    STDMETHODIMP NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

    // IKsPropertySet
    STDMETHODIMP Set(REFGUID, DWORD, void *, DWORD, void *, DWORD) override { return E_NOTIMPL; }
    // Answers only the pin-category property. A buffer smaller than a GUID is refused with
    // E_UNEXPECTED; otherwise the category and its size are written.
    STDMETHODIMP Get(REFGUID set, DWORD id, void *, DWORD, void *data, DWORD size, DWORD *returned) override
    {
        if (!IsEqualGUID(set, AMPROPSETID_Pin) || id != AMPROPERTY_PIN_CATEGORY)
            return E_PROP_ID_UNSUPPORTED;
        if (size < sizeof(GUID))
            return E_UNEXPECTED;
        *static_cast<GUID *>(data) = *category;
        if (returned)
            *returned = sizeof(GUID);
        return S_OK;
    }
    STDMETHODIMP QuerySupported(REFGUID, DWORD, DWORD *) override { return E_NOTIMPL; }
};

// Builds an RGB24 video type with a format block of the given type. A length of 0 means the full
// header size. A shorter length gives a block whose header cannot fit.
CMediaType VideoType(const GUID &format, LONG width, LONG height, ULONG length = 0)
{
    CMediaType mt(&MEDIATYPE_Video);
    mt.SetSubtype(&MEDIASUBTYPE_RGB24);
    mt.SetFormatType(&format);
    const bool v2 = IsEqualGUID(format, FORMAT_VideoInfo2);
    if (!length)
        length = v2 ? sizeof(VIDEOINFOHEADER2) : sizeof(VIDEOINFOHEADER);
    BYTE *block = mt.AllocFormatBuffer(length);
    BITMAPINFOHEADER *bih = v2 ? &reinterpret_cast<VIDEOINFOHEADER2 *>(block)->bmiHeader
                               : &reinterpret_cast<VIDEOINFOHEADER *>(block)->bmiHeader;
    // Width and height are written only when the whole header fits. A 60-byte block is smaller
    // than VIDEOINFOHEADER, so its size fields are left as allocated.
    if (length >= (v2 ? sizeof(VIDEOINFOHEADER2) : sizeof(VIDEOINFOHEADER))) {
        bih->biWidth = width;
        bih->biHeight = height;
    }
    return mt;
}

TEST(PinHelpers, PinHasCategory)
{
    FakePin plain;
    FakePin capture;
    capture.category = &PIN_CATEGORY_CAPTURE;
    FakePin preview;
    preview.category = &PIN_CATEGORY_PREVIEW;
    struct Case {
        FakePin *pin;
        const GUID *category;
        int want;
    } cases[] = {
        {&plain, &GUID_NULL, 1},             // no category asked: every pin
        {&plain, &PIN_CATEGORY_CAPTURE, 0},  // no property set
        {&capture, &PIN_CATEGORY_CAPTURE, 1},
        {&capture, &PIN_CATEGORY_PREVIEW, 0},
        {&preview, &PIN_CATEGORY_PREVIEW, 1},
        {&preview, &GUID_NULL, 1},
    };
    // PinHasCategory returns 1 for a match and 0 otherwise. Asking for GUID_NULL matches every
    // pin, including one with no property set.
    for (const Case &c : cases)
        EXPECT_EQ(c.want, PinHasCategory(c.pin, *c.category));
    EXPECT_EQ(E_POINTER, PinHasCategory(nullptr, PIN_CATEGORY_CAPTURE));
    // Each pin must be back at 1, so PinHasCategory released every interface it queried.
    for (FakePin *p : {&plain, &capture, &preview})
        EXPECT_EQ(1u, p->refs);  // the property set was released again
}

TEST(PinHelpers, GetPinMediaType)
{
    FakePin pin;
    pin.types.push_back(VideoType(FORMAT_VideoInfo, 10, 20));
    pin.types.push_back(VideoType(FORMAT_VideoInfo2, 30, 40));
    for (int n = 0; n < 2; ++n) {
        CMediaType got;
        ASSERT_EQ(S_OK, GetPinMediaType(&pin, n, &got));
        // CMediaType's == compares the types, the format type and the format block, so the copy
        // must match byte for byte.
        EXPECT_TRUE(got == pin.types[n]) << n;
    }
    CMediaType untouched = VideoType(FORMAT_VideoInfo, 1, 1);
    const CMediaType before(untouched);
    // Indices past the end, and negative ones, give E_FAIL and leave the out type unchanged, as
    // the check below shows.
    for (int n : {2, 100, -1})
        EXPECT_EQ(E_FAIL, GetPinMediaType(&pin, n, &untouched)) << n;
    EXPECT_TRUE(untouched == before);
    EXPECT_EQ(E_FAIL, GetPinMediaType(nullptr, 0, &untouched));
    EXPECT_EQ(E_FAIL, GetPinMediaType(&pin, 0, nullptr));
}

TEST(PinHelpers, FindPinVideoMediaTypeBySize)
{
    FakePin pin;
    CMediaType audio(&MEDIATYPE_Audio);
    audio.SetFormatType(&FORMAT_WaveFormatEx);
    audio.AllocFormatBuffer(sizeof(WAVEFORMATEX));
    pin.types.push_back(audio);
    pin.types.push_back(VideoType(FORMAT_VideoInfo, 320, 240));
    pin.types.push_back(VideoType(FORMAT_VideoInfo2, 640, 480));
    // The match uses the signed height as it stands, so -240 (top-down) is a different size from
    // 240.
    pin.types.push_back(VideoType(FORMAT_VideoInfo, 320, -240));  // top-down is another size
    // A block too short for its header is never read, whatever it holds.
    pin.types.push_back(VideoType(FORMAT_VideoInfo, 0, 0, 60));
    // A video type with the VideoInfo format type but no block at all. The helper must skip it
    // without reading anything.
    CMediaType noBlock(&MEDIATYPE_Video);
    noBlock.SetFormatType(&FORMAT_VideoInfo);
    pin.types.push_back(noBlock);

    struct Case {
        LONG width, height;
        HRESULT want;
        size_t index;  // which offered type ends in the out type
    } cases[] = {
        {320, 240, S_OK, 1},  {640, 480, S_OK, 2},
        {320, -240, S_OK, 3}, {0, 0, E_FAIL, 0},  // the short block's zeroed header is not read
        {1, 1, E_FAIL, 0},                        // no match: the first offered type
    };
    // Whatever the result, the out type ends as the offered type at index, so a failed search
    // still yields the first offered type, which here is audio. Asking for 0x0 fails because
    // neither the short block nor the blockless type is read.
    for (const Case &c : cases) {
        CMediaType got;
        EXPECT_EQ(c.want, FindPinVideoMediaTypeBySize(&pin, c.width, c.height, &got)) << c.width;
        EXPECT_TRUE(got == pin.types[c.index]) << c.width;
    }
    FakePin empty;
    CMediaType got;
    // A pin that offers no types fails, as does a null pin or a null out pointer.
    EXPECT_EQ(E_FAIL, FindPinVideoMediaTypeBySize(&empty, 1, 1, &got));
    EXPECT_EQ(E_FAIL, FindPinVideoMediaTypeBySize(nullptr, 1, 1, &got));
    EXPECT_EQ(E_FAIL, FindPinVideoMediaTypeBySize(&pin, 1, 1, nullptr));
}

// A crossbar that is also a filter, as a capture graph builder hands it back.
class FakeCrossbar : public IAMCrossbar, public IBaseFilter {
public:
    ULONG refs = 1;
    // IUnknown resolves to the IAMCrossbar base and IBaseFilter to the other, so a helper holding
    // the crossbar can query its filter side. Both share refs.
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IAMCrossbar)) {
            *ppv = static_cast<IAMCrossbar *>(this);
        } else if (IsEqualIID(riid, IID_IBaseFilter)) {
            *ppv = static_cast<IBaseFilter *>(this);
        } else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    // IAMCrossbar
    STDMETHODIMP get_PinCounts(LONG *, LONG *) override { return E_NOTIMPL; }
    STDMETHODIMP CanRoute(LONG, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP Route(LONG, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP get_IsRoutedTo(LONG, LONG *) override { return E_NOTIMPL; }
    STDMETHODIMP get_CrossbarPinInfo(BOOL, LONG, LONG *, LONG *) override { return E_NOTIMPL; }
    // IBaseFilter
    STDMETHODIMP GetClassID(CLSID *) override { return E_NOTIMPL; }
    STDMETHODIMP Stop() override { return E_NOTIMPL; }
    STDMETHODIMP Pause() override { return E_NOTIMPL; }
    STDMETHODIMP Run(REFERENCE_TIME) override { return E_NOTIMPL; }
    STDMETHODIMP GetState(DWORD, FILTER_STATE *) override { return E_NOTIMPL; }
    STDMETHODIMP SetSyncSource(IReferenceClock *) override { return E_NOTIMPL; }
    STDMETHODIMP GetSyncSource(IReferenceClock **) override { return E_NOTIMPL; }
    STDMETHODIMP EnumPins(IEnumPins **) override { return E_NOTIMPL; }
    STDMETHODIMP FindPin(LPCWSTR, IPin **) override { return E_NOTIMPL; }
    STDMETHODIMP QueryFilterInfo(FILTER_INFO *) override { return E_NOTIMPL; }
    STDMETHODIMP JoinFilterGraph(IFilterGraph *, LPCWSTR) override { return E_NOTIMPL; }
    STDMETHODIMP QueryVendorInfo(LPWSTR *) override { return E_NOTIMPL; }
};

// Answers FindInterface from a script and records each call.
class FakeCaptureBuilder : public ICaptureGraphBuilder2 {
public:
    // One recorded FindInterface call. A null category or type pointer is stored as GUID_NULL, so
    // tests cannot tell null apart from GUID_NULL.
    struct Call {
        GUID category;
        GUID type;  // GUID_NULL for none
        IBaseFilter *from;
    };
    std::vector<Call> calls;
    // A crossbar is returned only when the requested type pointer is non-null and equal to this
    // GUID.
    const GUID *crossbarOnType = nullptr;  // media type that finds the crossbar (GUID_NULL: any)
    // Returned for every LOOK_UPSTREAM_ONLY request, without handing out an interface.
    HRESULT upstreamResult = E_NOINTERFACE;
    FakeCrossbar crossbar;

    STDMETHODIMP QueryInterface(REFIID, void **ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP SetFiltergraph(IGraphBuilder *) override { return E_NOTIMPL; }
    STDMETHODIMP GetFiltergraph(IGraphBuilder **) override { return E_NOTIMPL; }
    STDMETHODIMP SetOutputFileName(const GUID *, LPCOLESTR, IBaseFilter **, IFileSinkFilter **) override
    {
        return E_NOTIMPL;
    }
    // Records the call first, then resolves it. Only IAMCrossbar requests can succeed. An
    // upstream-only search returns upstreamResult with *out left null. Otherwise the crossbar is
    // handed out only on a matching type, and anything else gives E_FAIL.
    STDMETHODIMP FindInterface(const GUID *category, const GUID *type, IBaseFilter *from, REFIID riid,
                               void **out) override
    {
        calls.push_back({category ? *category : GUID_NULL, type ? *type : GUID_NULL, from});
        *out = nullptr;
        if (!IsEqualIID(riid, IID_IAMCrossbar))
            return E_NOINTERFACE;
        if (category && IsEqualGUID(*category, LOOK_UPSTREAM_ONLY))
            return upstreamResult;
        if (crossbarOnType && type && IsEqualGUID(*type, *crossbarOnType)) {
            // The AddRef balances the caller's Release, so tests can expect refs to end at 1.
            crossbar.AddRef();
            *out = static_cast<IAMCrossbar *>(&crossbar);
            return S_OK;
        }
        return E_FAIL;
    }
    STDMETHODIMP RenderStream(const GUID *, const GUID *, IUnknown *, IBaseFilter *, IBaseFilter *) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP ControlStream(const GUID *, const GUID *, IBaseFilter *, REFERENCE_TIME *, REFERENCE_TIME *,
                               WORD, WORD) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP AllocCapFile(LPCOLESTR, DWORDLONG) override { return E_NOTIMPL; }
    STDMETHODIMP CopyCaptureFile(LPOLESTR, LPOLESTR, int, IAMCopyCaptureFileProgress *) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP FindPin(IUnknown *, PIN_DIRECTION, const GUID *, const GUID *, BOOL, int, IPin **) override
    {
        return E_NOTIMPL;
    }
};

// The order the calls show: search the capture category for an interleaved crossbar, then for a
// video one from the same device. Once one is found, search upstream of it with no type. The
// upstream search's HRESULT is what FindCaptureCrossbars returns.
TEST(CaptureHelpers, FindCaptureCrossbars)
{
    // Only an IBaseFilter pointer is needed for the device. The builder records it but never calls
    // it.
    FakeCrossbar capture;  // any filter will do as the capture device
    IBaseFilter *device = &capture;

    // No crossbar: interleaved, then video, both fail.
    FakeCaptureBuilder none;
    // Both searches fail, so the helper fails after exactly two calls.
    EXPECT_TRUE(FAILED(FindCaptureCrossbars(&none, device)));
    ASSERT_EQ(2u, none.calls.size());
    EXPECT_TRUE(IsEqualGUID(PIN_CATEGORY_CAPTURE, none.calls[0].category));
    EXPECT_TRUE(IsEqualGUID(MEDIATYPE_Interleaved, none.calls[0].type));
    EXPECT_TRUE(IsEqualGUID(MEDIATYPE_Video, none.calls[1].type));
    EXPECT_EQ(device, none.calls[1].from);

    // A video crossbar with a second one upstream of it.
    FakeCaptureBuilder two;
    two.crossbarOnType = &MEDIATYPE_Video;
    two.upstreamResult = S_OK;
    // The interleaved search fails, the video search finds the crossbar, and the upstream search
    // returns S_OK, making three calls in all.
    EXPECT_EQ(S_OK, FindCaptureCrossbars(&two, device));
    ASSERT_EQ(3u, two.calls.size());
    EXPECT_TRUE(IsEqualGUID(LOOK_UPSTREAM_ONLY, two.calls[2].category));
    EXPECT_TRUE(IsEqualGUID(GUID_NULL, two.calls[2].type));
    // The upstream search starts from the crossbar's IBaseFilter side, which means the helper
    // queried IBaseFilter from the IAMCrossbar it received.
    EXPECT_EQ(static_cast<IBaseFilter *>(&two.crossbar), two.calls[2].from);
    EXPECT_EQ(1u, two.crossbar.refs);  // every interface found was released

    // Found on the interleaved type at once: the video search is not made; the
    // upstream search's result is the answer.
    FakeCaptureBuilder interleaved;
    interleaved.crossbarOnType = &MEDIATYPE_Interleaved;
    interleaved.upstreamResult = E_NOINTERFACE;
    // The interleaved search succeeds at once, so only two calls are made and the upstream
    // E_NOINTERFACE is returned unchanged.
    EXPECT_EQ(E_NOINTERFACE, FindCaptureCrossbars(&interleaved, device));
    ASSERT_EQ(2u, interleaved.calls.size());
    EXPECT_TRUE(IsEqualGUID(LOOK_UPSTREAM_ONLY, interleaved.calls[1].category));
    EXPECT_EQ(1u, interleaved.crossbar.refs);

    // A null builder or a null device gives E_FAIL.
    EXPECT_EQ(E_FAIL, FindCaptureCrossbars(nullptr, device));
    EXPECT_EQ(E_FAIL, FindCaptureCrossbars(&none, nullptr));
}

}  // namespace
