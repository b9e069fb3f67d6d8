/*
 * Passes RGB24 and RGB32 video through unchanged, presenting itself as a compressor. The output
 * type is always the input's connected type. Each output buffer gets a byte copy of the input with
 * its sync point set, and every transformed frame is counted in the shared control block. That
 * block is opened in the constructor and unmapped in the destructor.
 */
#include "FakeVideoCompressor.h"

#include <cstdlib>
#include <cstring>
#include <new>

CFakeVideoCompressor::CFakeVideoCompressor(LPUNKNOWN outer, HRESULT *phr)
    : CTransformFilter(TEXT("Jov Fake Video Compressor"), outer, CLSID_JovFakeVideoCompressor)
{
    m_block = FakeCamOpenBlock(FakeCamSessionName(), &m_mapping);
    if (phr && !m_block)
        *phr = E_OUTOFMEMORY;
}

CFakeVideoCompressor::~CFakeVideoCompressor()
{
    if (m_block)
        UnmapViewOfFile(m_block);
    if (m_mapping)
        CloseHandle(m_mapping);
}

CUnknown *CALLBACK CFakeVideoCompressor::Create(LPUNKNOWN outer, HRESULT *phr)
{
    auto *filter = new (std::nothrow) CFakeVideoCompressor(outer, phr);
    if (!filter && phr)
        *phr = E_OUTOFMEMORY;
    return filter;
}

bool CFakeVideoCompressor::IsRgbVideo(const CMediaType *mt)
{
    if (!mt || *mt->Type() != MEDIATYPE_Video || !mt->Format())
        return false;
    if (*mt->Subtype() != MEDIASUBTYPE_RGB24 && *mt->Subtype() != MEDIASUBTYPE_RGB32)
        return false;
    // The format length is checked against the declared format type, so later reads of bmiHeader
    // stay within the block.
    if (*mt->FormatType() == FORMAT_VideoInfo)
        return mt->FormatLength() >= sizeof(VIDEOINFOHEADER);
    if (*mt->FormatType() == FORMAT_VideoInfo2)
        return mt->FormatLength() >= sizeof(VIDEOINFOHEADER2);
    return false;
}

HRESULT CFakeVideoCompressor::CheckInputType(const CMediaType *mtIn)
{
    return IsRgbVideo(mtIn) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CFakeVideoCompressor::CheckTransform(const CMediaType *mtIn, const CMediaType *mtOut)
{
    // The output type must equal the input type exactly.
    return IsRgbVideo(mtIn) && mtOut && *mtIn == *mtOut ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CFakeVideoCompressor::GetMediaType(int position, CMediaType *mt)
{
    if (position < 0)
        return E_INVALIDARG;
    // Output types exist only once the input is connected, and there is exactly one.
    if (!m_pInput || !m_pInput->IsConnected())
        return E_UNEXPECTED;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    *mt = m_pInput->CurrentMediaType();
    return S_OK;
}

HRESULT CFakeVideoCompressor::DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request)
{
    const CMediaType &mt = m_pInput->CurrentMediaType();
    // The header is read from VIDEOINFOHEADER2 or VIDEOINFOHEADER, as the input type declares;
    // CheckInputType admitted only these two.
    const BITMAPINFOHEADER *bih = *mt.FormatType() == FORMAT_VideoInfo2
                                      ? &reinterpret_cast<const VIDEOINFOHEADER2 *>(mt.Format())->bmiHeader
                                      : &reinterpret_cast<const VIDEOINFOHEADER *>(mt.Format())->bmiHeader;
    // Rows are rounded up to 4 bytes: width 641 at 24 bits gives (15,384 + 31) / 32 x 4 = 1,924
    // bytes.
    const LONG stride = ((bih->biWidth * bih->biBitCount + 31) / 32) * 4;
    // A declared biSizeImage wins; otherwise stride times the height's magnitude is used.
    LONG bytes = bih->biSizeImage ? static_cast<LONG>(bih->biSizeImage) : stride * std::abs(bih->biHeight);
    if (bytes <= 0)
        return E_UNEXPECTED;
    // At least 2 buffers; if the allocator grants smaller ones than a frame, the result is E_FAIL.
    if (request->cBuffers < 2)
        request->cBuffers = 2;
    if (request->cbBuffer < bytes)
        request->cbBuffer = bytes;
    if (request->cbAlign < 1)
        request->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr))
        return hr;
    return actual.cbBuffer < bytes ? E_FAIL : S_OK;
}

HRESULT CFakeVideoCompressor::Transform(IMediaSample *in, IMediaSample *out)
{
    BYTE *from = nullptr, *to = nullptr;
    if (FAILED(in->GetPointer(&from)) || FAILED(out->GetPointer(&to)) || !from || !to)
        return E_POINTER;
    const LONG length = in->GetActualDataLength();
    // A negative length, or one larger than the output buffer, is refused before copying.
    if (length < 0 || length > out->GetSize())
        return E_UNEXPECTED;
    memcpy(to, from, length);
    out->SetActualDataLength(length);
    out->SetSyncPoint(TRUE);
    // Counted only when the control block was opened.
    if (m_block)
        InterlockedIncrement(&m_block->compressorFrames);
    return S_OK;
}
