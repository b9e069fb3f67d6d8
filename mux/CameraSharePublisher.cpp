#include "mux/CameraSharePublisher.h"
#include "mux/CameraShareRecord.h"
#include "pipeline/SharedHelpers.h"
#include <cstring>

HRESULT CCameraSharePublisher::Create(const char *name, DWORD size, View *view)
{
    Release(view);
    if (size == 0)
        return E_FAIL;
    view->mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name);
    if (!view->mapping)
        return E_FAIL;
    view->bits = static_cast<BYTE *>(MapViewOfFile(view->mapping, FILE_MAP_WRITE, 0, 0, 0));
    MEMORY_BASIC_INFORMATION info{};
    if (!view->bits || !VirtualQuery(view->bits, &info, sizeof info)) {
        Release(view);
        return E_FAIL;
    }
    // An object of that name made by an older run keeps its older size.
    view->size = info.RegionSize;
    if (view->size < size) {
        Release(view);
        return E_FAIL;
    }
    return S_OK;
}

void CCameraSharePublisher::Release(View *view)
{
    if (view->bits)
        UnmapViewOfFile(view->bits);
    if (view->mapping)
        CloseHandle(view->mapping);
    *view = View();
}

HRESULT CCameraSharePublisher::PublishMediaType(const AM_MEDIA_TYPE &mt)
{
    if (mt.cbFormat > kShareMaxFormatSize || (mt.cbFormat && !mt.pbFormat))
        return E_FAIL;
    const DWORD total = static_cast<DWORD>(sizeof(SharedMediaTypeRecord) + mt.cbFormat);
    if (!m_sizeView.bits && FAILED(Create(kShareTypeSizeName, sizeof(uint32_t), &m_sizeView)))
        return E_FAIL;
    if ((!m_typeView.bits || m_typeView.size < total) && FAILED(Create(kShareTypeName, total, &m_typeView)))
        return E_FAIL;
    SharedMediaTypeRecord head{};
    head.majortype = mt.majortype;
    head.subtype = mt.subtype;
    head.fixedSizeSamples = mt.bFixedSizeSamples ? 1 : 0;
    head.temporalCompression = mt.bTemporalCompression ? 1 : 0;
    head.sampleSize = mt.lSampleSize;
    head.formattype = mt.formattype;
    head.formatSize = mt.cbFormat;
    std::memcpy(m_typeView.bits, &head, sizeof head);
    if (mt.cbFormat)
        std::memcpy(m_typeView.bits + sizeof head, mt.pbFormat, mt.cbFormat);
    MemoryBarrier();
    // The size last: a reader that sees it finds the record complete.
    const uint32_t size = total;
    std::memcpy(m_sizeView.bits, &size, sizeof size);
    return S_OK;
}

HRESULT CCameraSharePublisher::PublishSample(IMediaSample *sample)
{
    if (!sample)
        return E_POINTER;
    BYTE *data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || !data)
        return E_FAIL;
    const LONG length = sample->GetActualDataLength();
    if (length <= 0)
        return E_FAIL;
    if (!m_dataView.bits || m_dataSize - kShareFrameStampSize < static_cast<SIZE_T>(length)) {
        // A too-small mapping found here belongs to an older run that another
        // process still holds; retrying at each frame gets a fresh one as
        // soon as that process lets go.
        if (FAILED(Create(kShareDataName, DataObjectSize(length), &m_dataView))) {
            m_dataSize = 0;
            WriteTickHeartbeat(&m_ticksMapping, &m_ticksView, kShareTicksName);
            return E_FAIL;
        }
        m_dataSize = m_dataView.size;
    }
    const SIZE_T room = m_dataSize - kShareFrameStampSize;
    const SIZE_T n = static_cast<SIZE_T>(length) < room ? static_cast<SIZE_T>(length) : room;
    std::memcpy(m_dataView.bits, data, n);
    // The stamp only after the whole frame: a reader that finds it set finds
    // a frame this owner published in this object.
    MemoryBarrier();
    auto *stamp = reinterpret_cast<volatile uint32_t *>(m_dataView.bits + room);
    uint32_t frames = *stamp + 1;
    if (frames == 0)
        frames = 1;
    *stamp = frames;
    return WriteTickHeartbeat(&m_ticksMapping, &m_ticksView, kShareTicksName);
}

DWORD CCameraSharePublisher::DataObjectSize(LONG length)
{
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    const DWORD page = info.dwPageSize ? info.dwPageSize : 4096;
    const DWORD bytes = static_cast<DWORD>(length) + static_cast<DWORD>(kShareFrameStampSize);
    return (bytes + page - 1) / page * page;
}

void CCameraSharePublisher::Close()
{
    Release(&m_dataView);
    m_dataSize = 0;
    Release(&m_typeView);
    Release(&m_sizeView);
    if (m_ticksView)
        UnmapViewOfFile(m_ticksView);
    if (m_ticksMapping)
        CloseHandle(m_ticksMapping);
    m_ticksView = nullptr;
    m_ticksMapping = nullptr;
}
