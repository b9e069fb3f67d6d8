// The camera's fake microphone: an audio capture filter whose one pin
// delivers 16-bit mono PCM at 44,100 samples a second (a 440 Hz tone) in
// 100 ms buffers on the graph clock.
#pragma once
#include "FakeLiveStream.h"

class CFakeMicrophone : public CFakeLiveSource {
public:
    CFakeMicrophone(LPUNKNOWN outer, HRESULT *phr);
    static CUnknown *CALLBACK Create(LPUNKNOWN outer, HRESULT *phr);
};

class CFakeMicrophoneStream : public CFakeLiveStream {
public:
    CFakeMicrophoneStream(HRESULT *phr, CFakeMicrophone *filter);

    DECLARE_IUNKNOWN

    HRESULT GetMediaType(CMediaType *mt) override;
    HRESULT DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request) override;

    static constexpr LONG kRate = 44100;
    static constexpr LONG kSamplesPerBuffer = kRate / 10;

protected:
    REFERENCE_TIME Period() override { return 1000000; }
    HRESULT FillNext(IMediaSample *sample, LONGLONG n) override;
    void OnDelivered() override;

private:
    CFakeMicrophone *m_mic;
};
