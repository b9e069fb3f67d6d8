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
        // The beat as it stood once this object was there: the owner beats
        // only after a copy, so the next beat follows a copy into this object.
        if (FAILED(ReadTickHeartbeatValue(kShareTicksName, &m_openBeat))) {
            Release(&m_dataView);
            return E_FAIL;
        }
        m_frameWhole = false;
    }
    const SIZE_T frameBytes = static_cast<SIZE_T>(length);
    if (m_dataView.size < frameBytes)
        return E_FAIL;
    if (!m_frameWhole) {
        m_frameWhole = FrameCounted(frameBytes) || BeatSinceOpen();
        // An object found before its first frame is in, such as the one an
        // owner makes after a size change while the heartbeat of its earlier
        // frames is still there, is still empty: copied, it would be a frame
        // nobody published. The view is kept for the frame to come.
        if (!m_frameWhole)
            return E_FAIL;
    }
    MemoryBarrier();
    std::memcpy(data, m_dataView.bits, frameBytes);
    return S_OK;
}

bool CCameraShareReader::FrameCounted(SIZE_T frameBytes) const
{
    // An owner of this layout counts each whole frame in the object's last
    // four bytes, past the frame. An owner that lays the object out as the
    // frame alone never writes there: the bytes stay 0 (a fresh mapping's
    // zero pages), or are the frame's own when it fills the object.
    if (m_dataView.size < kShareFrameStampSize || m_dataView.size - kShareFrameStampSize < frameBytes)
        return false;
    const uint32_t frames = *reinterpret_cast<const volatile uint32_t *>(m_dataView.bits + m_dataView.size -
                                                                         kShareFrameStampSize);
    return frames != 0;
}

bool CCameraShareReader::BeatSinceOpen() const
{
    // Every owner, whatever its layout, copies the whole frame before it
    // beats; one that counts frames counts before it beats as well. A beat
    // after the object was opened therefore follows a whole frame in it, and
    // an owner that leaves the count at 0 past that beat is one that lays
    // the object out as the frame alone. (An owner also beats when the object
    // another process holds is too small for its frames: that object holds
    // an earlier run's whole frame, never an empty one.)
    DWORD beat = 0;
    return SUCCEEDED(ReadTickHeartbeatValue(kShareTicksName, &beat)) && beat != m_openBeat;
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
