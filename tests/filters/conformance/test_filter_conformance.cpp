// One set of COM and DirectShow checks that every filter of the project
// passes: the interfaces it answers and their identity, aggregation under an
// outer object, pin enumeration, null out-pointers, joining and leaving a
// real filter graph, and reference counts back to zero.
#include "filters/asfsource/ORVASFReaderBaseFilter.h"
#include "filters/asyncsource/OrvAsyncFilter.h"
#include "filters/olesource/OrvOleSource.h"
#include "filters/stereorenderer/JovStereoRenderer.h"
#include "filters/transform/OrvFormatTransformBaseFilter.h"
#include "filters/videocall/OrvSkypeSource.h"
#include "platform/com/ComPtr.h"
#include "platform/dshowbase/streams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Adapts a constructor taking an outer unknown and an HRESULT pointer to the plain factory
// signature the cases store.
template <class T> CUnknown *Make(LPUNKNOWN pUnk, HRESULT *phr) { return new T(pUnk, phr); }

struct FilterCase {
    const char *name;
    CUnknown *(*create)(LPUNKNOWN pUnk, HRESULT *phr);
    int minPins;  // pins every fresh instance has
};

// Each filter is listed with its factory and the fewest pins a new instance has; the
// WindowsMediaSource entry allows zero.
const FilterCase kFilters[] = {
    {"StereoRenderer", Make<CJovStereoRenderer>, 1},
    {"WindowsMediaSource", Make<CORVASFReaderBaseFilter>, 0},
    {"AsyncFileSource", Make<COrvAsyncFilter>, 1},
    {"FormatTransform", COrvFormatTransformBaseFilter::CreateInstance, 1},
    {"OleSource", COrvOleSource::CreateInstance, 1},
    {"VideoCallSource", COrvSkypeSource::CreateInstance, 1},
};

// An outer object that aggregates a filter: it answers IUnknown itself and
// hands every other interface to the inner object, as COM aggregation asks.
class Outer : public IUnknown {
public:
    // Answering IUnknown itself gives the aggregate one identity; other interfaces come from the
    // inner object's non-delegating query, and their AddRef and Release land on this object's
    // count.
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown *>(this);
            AddRef();
            return S_OK;
        }
        return inner ? inner->NonDelegatingQueryInterface(riid, ppv) : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs); }
    // Release never deletes: the outer lives on the test's stack and its count is only read by the
    // checks.
    STDMETHODIMP_(ULONG) Release() override { return InterlockedDecrement(&refs); }

    // Starts at one for the test's own hold, so an aggregate with nothing outstanding shows 1.
    LONG refs = 1;
    CUnknown *inner = nullptr;
};

// COM is initialised once per suite, in a single-threaded apartment, around every filter's tests.
class FilterConformance : public testing::TestWithParam<FilterCase> {
protected:
    static void SetUpTestSuite() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    static void TearDownTestSuite() { CoUninitialize(); }

    // A fresh instance, held by one non-delegating reference.
    CUnknown *Create(LPUNKNOWN outer = nullptr)
    {
        // The factory's HRESULT must be S_OK; the AddRef is the non-delegating one, so the
        // instance is owned directly even when it is aggregated, and each test ends with
        // NonDelegatingRelease.
        HRESULT hr = S_OK;
        CUnknown *u = GetParam().create(outer, &hr);
        EXPECT_EQ(S_OK, hr);
        if (u)
            u->NonDelegatingAddRef();
        return u;
    }
};

// The non-delegating IUnknown query gives the identity that every other interface must lead back
// to.
TEST_P(FilterConformance, InterfacesAnswerWithOneIdentity)
{
    CUnknown *u = Create();
    ASSERT_NE(nullptr, u);
    {
        ComPtr<IUnknown> self;
        ASSERT_EQ(S_OK, u->NonDelegatingQueryInterface(IID_IUnknown,
                                                       reinterpret_cast<void **>(self.GetAddressOf())));
        ComPtr<IBaseFilter> filter;
        ASSERT_EQ(S_OK, self.As(&filter));
        ComPtr<IMediaFilter> media;
        ComPtr<IPersist> persist;
        EXPECT_EQ(S_OK, filter.As(&media));
        EXPECT_EQ(S_OK, filter.As(&persist));
        // Every interface leads back to the same IUnknown.
        for (IUnknown *p : {static_cast<IUnknown *>(filter.Get()), static_cast<IUnknown *>(media.Get()),
                            static_cast<IUnknown *>(persist.Get())}) {
            ComPtr<IUnknown> back;
            ASSERT_EQ(S_OK, p->QueryInterface(IID_PPV_ARGS(&back)));
            EXPECT_EQ(self.Get(), back.Get());
        }
        // A class id, and the standard answers for what it is not.
        CLSID clsid = GUID_NULL;
        EXPECT_EQ(S_OK, filter->GetClassID(&clsid));
        EXPECT_EQ(E_POINTER, filter->GetClassID(nullptr));
        // A non-null sentinel, so the check shows a refused query clears the out-pointer.
        void *none = reinterpret_cast<void *>(1);
        EXPECT_EQ(E_NOINTERFACE, filter->QueryInterface(IID_IClassFactory, &none));
        EXPECT_EQ(nullptr, none);
        EXPECT_EQ(E_POINTER, filter->QueryInterface(IID_IBaseFilter, nullptr));
        FILTER_STATE state = State_Running;
        // A live source may add VFW_S_CANT_CUE to a stopped state.
        EXPECT_TRUE(SUCCEEDED(filter->GetState(0, &state)));
        EXPECT_EQ(State_Stopped, state);
        EXPECT_EQ(E_POINTER, filter->GetState(0, nullptr));
        FILTER_INFO info = {};
        ASSERT_EQ(S_OK, filter->QueryFilterInfo(&info));
        EXPECT_EQ(nullptr, info.pGraph);
        EXPECT_EQ(E_POINTER, filter->QueryFilterInfo(nullptr));
    }
    // The ComPtrs are gone, so the creator's reference is the last one; releasing it must reach
    // zero, showing no reference was left behind.
    EXPECT_EQ(0u, u->NonDelegatingRelease());
}

// Pins are fetched one at a time until Next returns S_FALSE with none fetched, then walked again
// after Reset and through a clone, each checked against the filter that owns it.
TEST_P(FilterConformance, PinsEnumerateBelongToTheFilterAndAreFoundById)
{
    CUnknown *u = Create();
    ASSERT_NE(nullptr, u);
    {
        ComPtr<IBaseFilter> filter;
        ASSERT_EQ(S_OK, u->NonDelegatingQueryInterface(IID_IBaseFilter,
                                                       reinterpret_cast<void **>(filter.GetAddressOf())));
        EXPECT_EQ(E_POINTER, filter->EnumPins(nullptr));
        ComPtr<IEnumPins> pins;
        ASSERT_EQ(S_OK, filter->EnumPins(&pins));
        std::vector<ComPtr<IPin>> seen;
        for (;;) {
            ComPtr<IPin> pin;
            ULONG got = 0;
            const HRESULT hr = pins->Next(1, &pin, &got);
            if (hr != S_OK) {
                EXPECT_EQ(S_FALSE, hr);
                EXPECT_EQ(0u, got);
                break;
            }
            ASSERT_EQ(1u, got);
            seen.push_back(pin);
        }
        EXPECT_GE(static_cast<int>(seen.size()), GetParam().minPins);
        // A reset enumerator and a clone walk the same pins again.
        ASSERT_EQ(S_OK, pins->Reset());
        ComPtr<IEnumPins> clone;
        ASSERT_EQ(S_OK, pins->Clone(&clone));
        for (const ComPtr<IPin> &pin : seen) {
            ComPtr<IPin> again, cloned;
            ASSERT_EQ(S_OK, pins->Next(1, &again, nullptr));
            ASSERT_EQ(S_OK, clone->Next(1, &cloned, nullptr));
            EXPECT_EQ(pin.Get(), again.Get());
            EXPECT_EQ(pin.Get(), cloned.Get());

            PIN_INFO info = {};
            ASSERT_EQ(S_OK, pin->QueryPinInfo(&info));
            EXPECT_EQ(filter.Get(), info.pFilter);
            // QueryPinInfo hands back a reference to the owning filter, which must be released.
            if (info.pFilter)
                info.pFilter->Release();
            PIN_DIRECTION dir = PINDIR_INPUT;
            EXPECT_EQ(S_OK, pin->QueryDirection(&dir));
            EXPECT_EQ(info.dir, dir);

            LPWSTR id = nullptr;
            ASSERT_EQ(S_OK, pin->QueryId(&id));
            ComPtr<IPin> found;
            EXPECT_EQ(S_OK, filter->FindPin(id, &found));
            EXPECT_EQ(pin.Get(), found.Get());
            // The id is allocated with the task allocator and freed once FindPin has used it.
            CoTaskMemFree(id);

            ComPtr<IPin> peer;
            // A fresh pin is unconnected, and ConnectedTo must still clear the out-pointer.
            EXPECT_EQ(VFW_E_NOT_CONNECTED, pin->ConnectedTo(&peer));
            EXPECT_EQ(nullptr, peer.Get());

            // Null out-pointers on the standard pin interfaces.
            EXPECT_EQ(E_POINTER, pin->QueryDirection(nullptr));
            EXPECT_EQ(E_POINTER, pin->QueryPinInfo(nullptr));
            EXPECT_EQ(E_POINTER, pin->QueryId(nullptr));
            EXPECT_EQ(E_POINTER, pin->ConnectedTo(nullptr));
            EXPECT_EQ(E_POINTER, pin->EnumMediaTypes(nullptr));
            EXPECT_EQ(E_POINTER, pin->ConnectionMediaType(nullptr));
            ComPtr<IMemInputPin> memInput;
            // Only pins that answer IMemInputPin get these checks; GetAllocatorRequirements may be
            // unimplemented, so either result passes.
            if (SUCCEEDED(pin.As(&memInput))) {
                const HRESULT hr = memInput->GetAllocatorRequirements(nullptr);
                EXPECT_TRUE(hr == E_POINTER || hr == E_NOTIMPL) << std::hex << hr;
                EXPECT_EQ(E_POINTER, memInput->GetAllocator(nullptr));
            }
        }
        ComPtr<IPin> none;
        // An unknown id gives VFW_E_NOT_FOUND with the out-pointer cleared, and a null out-pointer
        // gives E_POINTER.
        EXPECT_EQ(VFW_E_NOT_FOUND, filter->FindPin(L"no such pin", &none));
        EXPECT_EQ(nullptr, none.Get());
        EXPECT_EQ(E_POINTER, filter->FindPin(L"no such pin", nullptr));
    }
    EXPECT_EQ(0u, u->NonDelegatingRelease());
}

// refs goes from 1 to 2 on the non-delegating IBaseFilter query, because that interface's AddRef
// reaches the outer; the IUnknown and IMediaFilter queries add one each for 4, and leaving the
// scope brings it back to 1.
TEST_P(FilterConformance, AggregatedFilterDelegatesToItsOuterObject)
{
    Outer outer;
    CUnknown *u = Create(&outer);
    ASSERT_NE(nullptr, u);
    outer.inner = u;
    {
        ComPtr<IBaseFilter> filter;
        ASSERT_EQ(S_OK, u->NonDelegatingQueryInterface(IID_IBaseFilter,
                                                       reinterpret_cast<void **>(filter.GetAddressOf())));
        // References taken through an interface count on the outer object.
        EXPECT_EQ(2, outer.refs);
        ComPtr<IUnknown> identity;
        ASSERT_EQ(S_OK, filter.As(&identity));
        EXPECT_EQ(static_cast<IUnknown *>(&outer), identity.Get());
        ComPtr<IMediaFilter> media;
        EXPECT_EQ(S_OK, filter.As(&media));
        EXPECT_EQ(4, outer.refs);
    }
    EXPECT_EQ(1, outer.refs);
    // inner is cleared before the inner object is destroyed, so the outer can no longer reach it.
    outer.inner = nullptr;
    EXPECT_EQ(0u, u->NonDelegatingRelease());
}

// Adding the filter names it and sets its graph, which QueryFilterInfo returns with a reference to
// release; removing it clears the graph again.
TEST_P(FilterConformance, JoinsAndLeavesARealGraphWithItsReferencesBack)
{
    CUnknown *u = Create();
    ASSERT_NE(nullptr, u);
    {
        ComPtr<IBaseFilter> filter;
        ASSERT_EQ(S_OK, u->NonDelegatingQueryInterface(IID_IBaseFilter,
                                                       reinterpret_cast<void **>(filter.GetAddressOf())));
        ComPtr<IGraphBuilder> graph;
        ASSERT_EQ(S_OK,
                  CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)));
        ASSERT_EQ(S_OK, graph->AddFilter(filter.Get(), L"under test"));
        FILTER_INFO info = {};
        ASSERT_EQ(S_OK, filter->QueryFilterInfo(&info));
        EXPECT_STREQ(L"under test", info.achName);
        ASSERT_NE(nullptr, info.pGraph);
        info.pGraph->Release();
        ASSERT_EQ(S_OK, graph->RemoveFilter(filter.Get()));
        ASSERT_EQ(S_OK, filter->QueryFilterInfo(&info));
        EXPECT_EQ(nullptr, info.pGraph);
        // The graph goes first, then the filter's own references.
    }
    EXPECT_EQ(0u, u->NonDelegatingRelease());
}

// Each filter case becomes its own set of tests, named after the case.
INSTANTIATE_TEST_SUITE_P(EveryFilter, FilterConformance, testing::ValuesIn(kFilters),
                         [](const testing::TestParamInfo<FilterCase> &i) {
                             return std::string(i.param.name);
                         });

}  // namespace
