// A filter graph manager holding test filters, with the checks every graph
// test ends with: the graph and each filter go back to zero references and
// no base-class object is left alive.
#pragma once
#include <gtest/gtest.h>
#include "platform/dshowbase/streams.h"
#include <vector>

class TestGraph {
public:
    TestGraph()
    {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        m_baseline = CBaseObject::ObjectsActive();
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                         reinterpret_cast<void **>(&graph));
        if (graph) {
            graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&control));
            graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void **>(&events));
            graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void **>(&seeking));
        }
    }

    ~TestGraph()
    {
        if (control)
            control->Stop();
        if (seeking)
            seeking->Release();
        if (events)
            events->Release();
        if (control)
            control->Release();
        if (graph) {
            EXPECT_EQ(0u, graph->Release()) << "graph references left";
        }
        // The graph has let go of every filter: ours are the last references.
        for (size_t i = 0; i < m_filters.size(); ++i) {
            EXPECT_EQ(0u, m_filters[i]->Release()) << "filter " << i << " references left";
        }
        EXPECT_EQ(m_baseline, CBaseObject::ObjectsActive()) << "base-class objects left alive";
        CoUninitialize();
    }

    bool Ready() const { return graph && control && events && seeking; }

    // Takes a filter made with new (no references yet), adds it to the graph.
    template <class T> T *Add(T *filter, LPCWSTR name)
    {
        filter->NonDelegatingAddRef();
        m_filters.push_back(static_cast<IBaseFilter *>(filter));
        EXPECT_HRESULT_SUCCEEDED(graph->AddFilter(filter, name));
        return filter;
    }

    void Connect(CBaseFilter *from, int outPin, CBaseFilter *to, int inPin)
    {
        ASSERT_HRESULT_SUCCEEDED(graph->ConnectDirect(from->GetPin(outPin), to->GetPin(inPin), nullptr));
    }

    // The next event code within ms, or -1.
    long WaitForCompletion(DWORD ms)
    {
        long code = 0;
        if (events->WaitForCompletion(static_cast<long>(ms), &code) != S_OK)
            return -1;
        return code;
    }

    IGraphBuilder *graph = nullptr;
    IMediaControl *control = nullptr;
    IMediaEvent *events = nullptr;
    IMediaSeeking *seeking = nullptr;

private:
    LONG m_baseline = 0;
    std::vector<IBaseFilter *> m_filters;
};
