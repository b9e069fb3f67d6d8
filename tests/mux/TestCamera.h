// A camera head stand-in for the multiplexer's graph tests: a capture-like
// source whose one pin delivers RGB frames on the graph clock (one every
// frame period from the run's start), painted by a test function, and counts
// what it delivered. Without a clock it delivers at the same rate on its own.
#pragma once
#include "platform/dshowbase/streams.h"
#include "TargetFrames.h"
#include <functional>

// Paints frame n into f.
typedef std::function<void(TestFrame &f, LONG n)> CameraPainter;

class CTestCamera : public CSource {
public:
    // A negative height gives top-down rows.
    CTestCamera(LONG width, LONG height, WORD bits, CameraPainter painter);
    ~CTestCamera() override;

    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Stop() override;

    IPin *Pin();  // no reference added
    LONG Delivered() const { return m_delivered; }
    // Waits until at least n frames went downstream.
    bool WaitForDelivered(LONG n, DWORD timeoutMs);

    // For the stream.
    IReferenceClock *TakeClock();
    REFERENCE_TIME RunStart() const { return m_tStart; }
    HANDLE RunningEvent() const { return m_hRunning; }
    void CountDelivery();

private:
    IReferenceClock *m_pRunClock = nullptr;
    HANDLE m_hRunning;
    HANDLE m_hDelivered;
    volatile LONG m_delivered = 0;
};
