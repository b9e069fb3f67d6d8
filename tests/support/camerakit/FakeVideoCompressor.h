// The kit's video compressor: a filter registered in the video compressor
// category that stores the frames it is given as they are (uncompressed RGB,
// as a "full frames" codec does), since none of the system's compressors here
// encodes. It counts the frames it passes in the session's control block, so
// a test sees that a capture went through it.
#pragma once
#include "platform/dshowbase/streams.h"
#include "FakeCameraControl.h"

class CFakeVideoCompressor : public CTransformFilter {
public:
    CFakeVideoCompressor(LPUNKNOWN outer, HRESULT *phr);
    ~CFakeVideoCompressor() override;
    static CUnknown *CALLBACK Create(LPUNKNOWN outer, HRESULT *phr);

    HRESULT CheckInputType(const CMediaType *mtIn) override;
    HRESULT CheckTransform(const CMediaType *mtIn, const CMediaType *mtOut) override;
    HRESULT DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request) override;
    HRESULT GetMediaType(int position, CMediaType *mt) override;
    HRESULT Transform(IMediaSample *in, IMediaSample *out) override;

private:
    static bool IsRgbVideo(const CMediaType *mt);
    HANDLE m_mapping = nullptr;
    FakeCamControlBlock *m_block = nullptr;
};
