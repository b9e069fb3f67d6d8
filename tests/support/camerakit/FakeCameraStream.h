// The fake head's output pin: the formats of the head's configuration (or
// the one chosen through IAMStreamConfig::SetFormat), each frame drawn from
// the head's pattern and optionally stamped with its number. The pin
// category comes from the kit's live stream.
#pragma once
#include "FakeLiveStream.h"
#include <vector>

class CFakeCameraHead;

class CFakeCameraStream : public CFakeLiveStream, public IAMStreamConfig {
public:
    CFakeCameraStream(HRESULT *phr, CFakeCameraHead *filter);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    HRESULT GetMediaType(int position, CMediaType *mt) override;
    HRESULT CheckMediaType(const CMediaType *mt) override;
    HRESULT SetMediaType(const CMediaType *mt) override;
    HRESULT DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request) override;
    HRESULT CheckConnect(IPin *pin) override;
    HRESULT BreakConnect() override;

    // IAMStreamConfig
    STDMETHODIMP SetFormat(AM_MEDIA_TYPE *mt) override;
    STDMETHODIMP GetFormat(AM_MEDIA_TYPE **mt) override;
    STDMETHODIMP GetNumberOfCapabilities(int *count, int *size) override;
    STDMETHODIMP GetStreamCaps(int index, AM_MEDIA_TYPE **mt, BYTE *caps) override;

protected:
    REFERENCE_TIME Period() override;
    HRESULT FillNext(IMediaSample *sample, LONGLONG n) override;
    void OnDelivered() override;
    bool DeviceGone() override;
    void OnFaultReported() override;

private:
    // The formats offered now (the chosen one only, after SetFormat).
    std::vector<FakeCamFormat> Offered();
    bool MakeType(const FakeCamFormat &f, CMediaType *mt, bool shortImage = false);
    bool FormatOf(const AM_MEDIA_TYPE *mt, FakeCamFormat *f);

    CFakeCameraHead *m_head;
    bool m_haveChosen = false;
    FakeCamFormat m_chosen{};
    FakeCamFormat m_current{};
    // The drawn picture for the current format and configuration, copied into
    // every buffer (redrawn only when either changes).
    std::vector<BYTE> m_picture;
    LONG m_pictureGeneration = -1;
    FakeCamFormat m_pictureFormat{};
};
