#include "mux/CameraShareReader.h"
#include "mux/CameraShareRecord.h"
#include "pipeline/FrameGeometry.h"
#include "pipeline/TickHeartbeat.h"
#include <cstring>
#include <dvdmedia.h>

HRESULT CCameraShareReader::Open(const char *name, View *view)
{
    Release(view);
    view->mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, name);
    if (!view->mapping)
        return E_FAIL;
    view->bits = static_cast<const BYTE *>(MapViewOfFile(view->mapping, FILE_MAP_READ, 0, 0, 0));
    MEMORY_BASIC_INFORMATION info{};
    if (!view->bits || !VirtualQuery(view->bits, &info, sizeof info)) {
        Release(view);
        return E_FAIL;
    }
    view->size = info.RegionSize;
    return S_OK;
}

void CCameraShareReader::Release(View *view)
{
    if (view->bits)
        UnmapViewOfFile(view->bits);
    if (view->mapping)
        CloseHandle(view->mapping);
    *view = View();
}

HRESULT CCameraShareReader::ReadSharedMediaType(CMediaType *mt)
{
    if (!mt)
        return E_POINTER;
    if (!m_sizeView.bits && FAILED(Open(kShareTypeSizeName, &m_sizeView)))
        return E_FAIL;
    if (m_sizeView.size < sizeof(uint32_t))
        return E_FAIL;
    uint32_t size = 0;
    std::memcpy(&size, m_sizeView.bits, sizeof size);
    MemoryBarrier();
    if (size != m_typeSize) {
        Release(&m_typeView);
        m_typeSize = size;
    }
    if (size < sizeof(SharedMediaTypeRecord) || size > sizeof(SharedMediaTypeRecord) + kShareMaxFormatSize)
        return E_FAIL;
    if (!m_typeView.bits && FAILED(Open(kShareTypeName, &m_typeView)))
        return E_FAIL;
    if (m_typeView.size < size)
        return E_FAIL;
    SharedMediaTypeRecord head;
    std::memcpy(&head, m_typeView.bits, sizeof head);
    if (head.formatSize != size - sizeof head)
        return E_FAIL;
    // A video format block must hold the header its type names.
    if ((IsEqualGUID(head.formattype, FORMAT_VideoInfo) && head.formatSize < sizeof(VIDEOINFOHEADER)) ||
        (IsEqualGUID(head.formattype, FORMAT_VideoInfo2) && head.formatSize < sizeof(VIDEOINFOHEADER2)))
        return E_FAIL;
    CMediaType read;
    read.SetType(&head.majortype);
    read.SetSubtype(&head.subtype);
    read.bFixedSizeSamples = head.fixedSizeSamples != 0;
    read.bTemporalCompression = head.temporalCompression != 0;
    read.lSampleSize = head.sampleSize;
    read.SetFormatType(&head.formattype);
    if (head.formatSize) {
        BYTE *format = read.AllocFormatBuffer(head.formatSize);
        if (!format)
            return E_OUTOFMEMORY;
        std::memcpy(format, m_typeView.bits + sizeof head, head.formatSize);
    }
    *mt = read;
    return S_OK;
}

HRESULT CCameraShareReader::ReadSharedSample(BYTE *data, LONG length)
{
    if (!data || length <= 0)
        return E_FAIL;
    if (!m_dataView.bits) {
        // No owner lives without its heartbeat: a frame object that another
        // consumer still holds is not taken up anew.
        if (ReadTickHeartbeat(kShareTicksName, kShareHeartbeatThresholdMs) == E_FAIL)
            return E_FAIL;
        if (FAILED(Open(kShareDataName, &m_dataView)))
            return E_FAIL;
    }
    if (m_dataView.size < kShareFrameStampSize ||
        m_dataView.size - kShareFrameStampSize < static_cast<SIZE_T>(length))
        return E_FAIL;
    // The owner makes the object, copies a frame in and only then counts it
    // in the object's own stamp. An object found before that, such as the
    // one an owner makes after a size change while the heartbeat of its
    // earlier frames is still there, is still empty: copied, it would be a
    // frame nobody published. The view is kept for the frame to come.
    const uint32_t frames = *reinterpret_cast<const volatile uint32_t *>(m_dataView.bits + m_dataView.size -
                                                                         kShareFrameStampSize);
    MemoryBarrier();
    if (frames == 0)
        return E_FAIL;
    std::memcpy(data, m_dataView.bits, static_cast<size_t>(length));
    return S_OK;
}

void CCameraShareReader::DropDataView() { Release(&m_dataView); }

void CCameraShareReader::Close()
{
    Release(&m_dataView);
    Release(&m_typeView);
    Release(&m_sizeView);
    m_typeSize = 0;
}

bool CCameraShareReader::SameFrames(const AM_MEDIA_TYPE &a, const AM_MEDIA_TYPE &b)
{
    if (!IsEqualGUID(a.majortype, b.majortype))
        return false;
    const BITMAPINFOHEADER *ha = GetVideoBitmapHeader(&a);
    const BITMAPINFOHEADER *hb = GetVideoBitmapHeader(&b);
    if (!ha || !hb)
        return false;
    return ha->biSize == hb->biSize && ha->biWidth == hb->biWidth && ha->biHeight == hb->biHeight &&
           ha->biBitCount == hb->biBitCount && ha->biCompression == hb->biCompression;
}
