#include "platform/avimux/AviFileWriter.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

constexpr DWORD Fourcc(const char (&s)[5])
{
    return static_cast<DWORD>(static_cast<BYTE>(s[0])) | static_cast<DWORD>(static_cast<BYTE>(s[1])) << 8 |
           static_cast<DWORD>(static_cast<BYTE>(s[2])) << 16 |
           static_cast<DWORD>(static_cast<BYTE>(s[3])) << 24;
}

constexpr LONGLONG kUnitsPerSecond = 10000000;
constexpr LONGLONG kDefaultFrameTime = 333333;  // 30 frames a second
constexpr DWORD kNotKeyFrame = 0x80000000u;
constexpr DWORD kIdx1KeyFrame = 0x10;         // AVIIF_KEYFRAME
constexpr DWORD kAvifHasIndex = 0x10;         // AVIF_HASINDEX
constexpr DWORD kAvifIsInterleaved = 0x100;   // AVIF_ISINTERLEAVED
constexpr DWORD kAvifTrustChunkType = 0x800;  // AVIF_TRUSTCKTYPE
constexpr ULONG kStdIndexHeader = 32;         // ix## header with its chunk header
constexpr ULONG kSuperIndexHeader = 24;       // indx body before its entries
constexpr ULONG kDmlhBytes = 248;

// Appends little-endian fields to a byte vector and patches them later.
class Bytes {
public:
    explicit Bytes(std::vector<BYTE> &b) : m_b(b) {}
    size_t At() const { return m_b.size(); }
    size_t Dword(DWORD v)
    {
        const size_t at = At();
        for (int i = 0; i < 4; ++i)
            m_b.push_back(static_cast<BYTE>(v >> (8 * i)));
        return at;
    }
    void Word(WORD v)
    {
        m_b.push_back(static_cast<BYTE>(v));
        m_b.push_back(static_cast<BYTE>(v >> 8));
    }
    void Zero(size_t n) { m_b.insert(m_b.end(), n, 0); }
    void Raw(const void *p, size_t n)
    {
        const BYTE *b = static_cast<const BYTE *>(p);
        m_b.insert(m_b.end(), b, b + n);
    }
    // A chunk (or a list with its type) whose size End fills in.
    size_t Open(DWORD id, DWORD listType = 0)
    {
        Dword(id);
        const size_t sizeAt = Dword(0);
        if (listType)
            Dword(listType);
        return sizeAt;
    }
    void Close(size_t sizeAt)
    {
        Set(sizeAt, static_cast<DWORD>(At() - sizeAt - 4));
        if (At() & 1)
            m_b.push_back(0);
    }
    void Set(size_t at, DWORD v) { memcpy(&m_b[at], &v, 4); }
    void Set64(size_t at, ULONGLONG v) { memcpy(&m_b[at], &v, 8); }

private:
    std::vector<BYTE> &m_b;
};

ULONGLONG Gcd(ULONGLONG a, ULONGLONG b)
{
    while (b) {
        const ULONGLONG t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// The frame time as a scale and rate of the stream header: whole frame rates
// exact, others reduced.
void FrameRate(LONGLONG frameTime, DWORD *scale, DWORD *rate)
{
    const double fps = static_cast<double>(kUnitsPerSecond) / static_cast<double>(frameTime);
    const double whole = static_cast<double>(static_cast<LONGLONG>(fps + 0.5));
    if (whole >= 1.0 && (fps - whole) * (fps - whole) < 1e-8 * whole * whole) {
        *scale = 1;
        *rate = static_cast<DWORD>(whole);
        return;
    }
    ULONGLONG s = static_cast<ULONGLONG>(frameTime), r = kUnitsPerSecond;
    const ULONGLONG g = Gcd(s, r);
    s /= g;
    r /= g;
    while (s > 0xFFFFFFFFull || r > 0xFFFFFFFFull) {
        s /= 2;
        r /= 2;
    }
    *scale = static_cast<DWORD>(s ? s : 1);
    *rate = static_cast<DWORD>(r ? r : 1);
}

DWORD Low32(ULONGLONG v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(v); }

// Bytes of an uncompressed picture of the format (rows padded to 4 bytes).
ULONGLONG DibBytes(const BITMAPINFOHEADER &bih)
{
    const ULONGLONG h = static_cast<ULONGLONG>(bih.biHeight < 0 ? -static_cast<LONGLONG>(bih.biHeight)
                                                                : static_cast<LONGLONG>(bih.biHeight));
    return (static_cast<ULONGLONG>(bih.biWidth) * bih.biBitCount + 31) / 32 * 4 * h;
}

}  // namespace

const HRESULT CAviFileWriter::kFileFull = HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);

CAviFileWriter::CAviFileWriter(const AviWriterLimits &limits) : m_limits(limits)
{
    if (m_limits.entriesPerIndexChunk < 1)
        m_limits.entriesPerIndexChunk = 1;
    if (m_limits.superIndexEntries < 1)
        m_limits.superIndexEntries = 1;
    m_streams[kVideo].indexId = Fourcc("ix00");
    m_streams[kAudio].indexId = Fourcc("ix01");
    m_streams[kAudio].chunkId = Fourcc("01wb");
}

void CAviFileWriter::Reset()
{
    for (StreamState &st : m_streams) {
        st.present = false;
        st.format.clear();
    }
    m_info.clear();
    m_frameTime = 0;
}

HRESULT CAviFileWriter::SetVideo(const BITMAPINFOHEADER *format, ULONG formatBytes, LONGLONG frameTime)
{
    if (IsOpen())
        return E_UNEXPECTED;
    if (!format || formatBytes < sizeof(BITMAPINFOHEADER) || format->biSize < sizeof(BITMAPINFOHEADER) ||
        format->biSize > formatBytes || format->biWidth <= 0 || format->biHeight == 0 || frameTime < 0)
        return E_INVALIDARG;
    StreamState &st = m_streams[kVideo];
    // The header with the masks and palette it uses; a format block often
    // has room for more (a whole palette), which is no part of the stream.
    ULONGLONG used = format->biSize;
    if (format->biCompression == BI_BITFIELDS)
        used += 3 * sizeof(DWORD);
    if (format->biClrUsed)
        used += static_cast<ULONGLONG>(format->biClrUsed) * sizeof(RGBQUAD);
    else if (format->biBitCount && format->biBitCount <= 8)
        used += (1ull << format->biBitCount) * sizeof(RGBQUAD);
    if (used > formatBytes)
        return E_INVALIDARG;
    const BYTE *p = reinterpret_cast<const BYTE *>(format);
    st.format.assign(p, p + used);
    // Uncompressed frames are DIB chunks, everything else compressed ones.
    st.chunkId = format->biCompression == BI_RGB || format->biCompression == BI_BITFIELDS ? Fourcc("00db")
                                                                                          : Fourcc("00dc");
    st.present = true;
    m_frameTime = frameTime > 0 ? frameTime : kDefaultFrameTime;
    return S_OK;
}

HRESULT CAviFileWriter::SetAudio(const WAVEFORMATEX *format, ULONG formatBytes)
{
    if (IsOpen())
        return E_UNEXPECTED;
    if (!format || formatBytes < sizeof(WAVEFORMATEX) - sizeof(WORD) || format->nBlockAlign == 0 ||
        format->nAvgBytesPerSec == 0)
        return E_INVALIDARG;
    StreamState &st = m_streams[kAudio];
    // The stream format is a whole WAVEFORMATEX with its extra bytes.
    const ULONG extra = formatBytes >= sizeof(WAVEFORMATEX) ? format->cbSize : 0;
    if (sizeof(WAVEFORMATEX) + extra > formatBytes && extra)
        return E_INVALIDARG;
    st.format.assign(sizeof(WAVEFORMATEX) + extra, 0);
    memcpy(st.format.data(), format, formatBytes < st.format.size() ? formatBytes : st.format.size());
    reinterpret_cast<WAVEFORMATEX *>(st.format.data())->cbSize = static_cast<WORD>(extra);
    st.blockAlign = format->nBlockAlign;
    st.bytesPerSecond = format->nAvgBytesPerSec;
    st.present = true;
    return S_OK;
}

HRESULT CAviFileWriter::CheckInfo(const InfoValues &values)
{
    size_t list = 12;
    for (const auto &v : values) {
        if (v.first.size() != 4 || v.second.size() > kMaxInfoText)
            return E_INVALIDARG;
        for (char c : v.first)
            if (c < 0x20 || c > 0x7e)
                return E_INVALIDARG;
        list += 8 + ((v.second.size() + 2) & ~size_t(1));
    }
    return list <= kMaxInfoList ? S_OK : E_INVALIDARG;
}

HRESULT CAviFileWriter::SetInfo(const InfoValues &values)
{
    if (IsOpen())
        return E_UNEXPECTED;
    const HRESULT hr = CheckInfo(values);
    if (SUCCEEDED(hr))
        m_info = values;
    return hr;
}

LONGLONG CAviFileWriter::AudioDuration() const
{
    const StreamState &a = m_streams[kAudio];
    return a.bytesPerSecond ? static_cast<LONGLONG>(a.bytes * kUnitsPerSecond / a.bytesPerSecond) : 0;
}

LONGLONG CAviFileWriter::Duration() const
{
    const LONGLONG video = static_cast<LONGLONG>(m_streams[kVideo].ticks) * m_frameTime;
    const LONGLONG audio = AudioDuration();
    return video > audio ? video : audio;
}

void CAviFileWriter::SetVideoFrameTime(LONGLONG frameTime)
{
    if (frameTime > 0)
        m_frameTime = frameTime;
}

DWORD CAviFileWriter::SuggestedBuffer(const StreamState &st) const
{
    if (!st.present)
        return 0;
    // What the format says a chunk takes, until a larger one came.
    ULONGLONG expected = st.blockAlign;
    if (&st == &m_streams[kVideo]) {
        const BITMAPINFOHEADER &bih = *reinterpret_cast<const BITMAPINFOHEADER *>(st.format.data());
        expected = bih.biSizeImage ? bih.biSizeImage : DibBytes(bih);
    }
    return st.largestChunk > expected ? st.largestChunk : Low32(expected);
}

HRESULT CAviFileWriter::Put(ULONGLONG offset, const void *data, ULONG size)
{
    if (FAILED(m_fault))
        return m_fault;
    const HRESULT hr = m_sink->WriteAt(offset, data, size);
    if (FAILED(hr))
        m_fault = hr;
    return hr;
}

HRESULT CAviFileWriter::PatchDword(ULONGLONG offset, DWORD value) { return Put(offset, &value, 4); }

void CAviFileWriter::BuildHeader()
{
    m_header.clear();
    Bytes b(m_header);
    b.Open(Fourcc("RIFF"), Fourcc("AVI "));
    const size_t hdrl = b.Open(Fourcc("LIST"), Fourcc("hdrl"));
    const size_t avih = b.Open(Fourcc("avih"));
    m_avihAt = b.At();
    b.Zero(56);
    b.Close(avih);
    int streams = 0;
    for (StreamState &st : m_streams) {
        if (!st.present)
            continue;
        const bool video = &st == &m_streams[kVideo];
        // Streams are numbered in the order they stand in the header.
        const char digit = static_cast<char>('0' + streams++);
        BYTE *id = reinterpret_cast<BYTE *>(&st.chunkId);
        id[1] = static_cast<BYTE>(digit);
        id = reinterpret_cast<BYTE *>(&st.indexId);
        id[3] = static_cast<BYTE>(digit);
        const size_t strl = b.Open(Fourcc("LIST"), Fourcc("strl"));
        const size_t strh = b.Open(Fourcc("strh"));
        st.strhAt = b.At();
        b.Zero(56);
        b.Close(strh);
        const size_t strf = b.Open(Fourcc("strf"));
        b.Raw(st.format.data(), st.format.size());
        b.Close(strf);
        const size_t indx = b.Open(Fourcc("indx"));
        st.indxAt = b.At();
        b.Word(4);  // longs per entry
        b.Zero(2);  // sub type, index of indexes
        b.Dword(0);
        b.Dword(st.chunkId);
        b.Zero(12);
        b.Zero(16ull * m_limits.superIndexEntries);
        b.Close(indx);
        b.Close(strl);
        // Fixed fields of the stream header; counts come at the end.
        if (video) {
            const BITMAPINFOHEADER *bih = reinterpret_cast<const BITMAPINFOHEADER *>(st.format.data());
            b.Set(st.strhAt, Fourcc("vids"));
            b.Set(st.strhAt + 4, bih->biCompression == BI_RGB ? 0 : bih->biCompression);
            const LONG h = bih->biHeight < 0 ? -bih->biHeight : bih->biHeight;
            // The frame rectangle: left and top 0, right and bottom.
            b.Set(st.strhAt + 52, static_cast<DWORD>(bih->biWidth & 0xFFFF) | static_cast<DWORD>(h & 0xFFFF)
                                                                                  << 16);
        } else {
            b.Set(st.strhAt, Fourcc("auds"));
            b.Set(st.strhAt + 20, st.blockAlign);
            b.Set(st.strhAt + 24, st.bytesPerSecond);
            b.Set(st.strhAt + 44, st.blockAlign);
        }
        b.Set(st.strhAt + 40, 0xFFFFFFFFu);  // quality: default
    }
    const size_t odml = b.Open(Fourcc("LIST"), Fourcc("odml"));
    const size_t dmlh = b.Open(Fourcc("dmlh"));
    m_dmlhAt = b.At();
    b.Zero(kDmlhBytes);
    b.Close(dmlh);
    b.Close(odml);
    b.Close(hdrl);
    if (!m_info.empty()) {
        const size_t info = b.Open(Fourcc("LIST"), Fourcc("INFO"));
        for (const auto &v : m_info) {
            DWORD id;
            memcpy(&id, v.first.data(), 4);
            const size_t chunk = b.Open(id);
            b.Raw(v.second.c_str(), v.second.size() + 1);
            b.Close(chunk);
        }
        b.Close(info);
    }
    b.Open(Fourcc("LIST"), Fourcc("movi"));
    // Rates, frame size and buffer sizes are known now: a reader of a file
    // whose end was never written finds them.
    PatchHeader();
}

HRESULT CAviFileWriter::Begin(IAviByteSink *sink)
{
    if (!sink)
        return E_POINTER;
    if (IsOpen())
        return E_UNEXPECTED;
    if (!m_streams[kVideo].present && !m_streams[kAudio].present)
        return E_UNEXPECTED;
    for (StreamState &st : m_streams) {
        st.ticks = st.bytes = 0;
        st.largestChunk = 0;
        st.pending.clear();
        st.pending.reserve(m_limits.entriesPerIndexChunk);
        st.pendingTicks = 0;
        st.copyAt = 0;
        st.copyBytes = 0;
        st.copyEntries = 0;
        st.copyTicks = 0;
        st.copies = 0;
        st.super.clear();
        st.super.reserve(m_limits.superIndexEntries);
    }
    m_scratch.reserve(kStdIndexHeader + 8ull * m_limits.entriesPerIndexChunk);
    m_idx1.clear();
    m_idx1.reserve(4096);
    m_fault = S_OK;
    m_riffIndex = 0;
    m_firstRiffFrames = 0;
    m_riffHasChunks = false;
    m_nextCheckpoint = m_limits.checkpointTime;
    m_checkpoints = 0;
    m_stale.clear();
    BuildHeader();
    m_sink = sink;
    m_pos = m_header.size();
    m_riffStart = 0;
    m_moviStart = m_pos - 12;
    // An empty movi list: a valid file from the first write on.
    SetFormSizes(m_pos);
    const HRESULT hr = Put(0, m_header.data(), static_cast<ULONG>(m_header.size()));
    if (FAILED(hr)) {
        m_sink = nullptr;
        return hr;
    }
    return S_OK;
}

ULONGLONG CAviFileWriter::ClosingBytes(Stream s) const
{
    ULONGLONG bytes = 0;
    for (int i = 0; i < kStreams; ++i) {
        const StreamState &st = m_streams[i];
        const size_t entries = st.pending.size() + (i == s ? 1 : 0);
        if (entries)
            bytes += kStdIndexHeader + 8ull * entries;
        // A full standard index is written before the chunk: one more header.
        if (i == s && st.pending.size() >= m_limits.entriesPerIndexChunk)
            bytes += kStdIndexHeader;
    }
    if (m_riffIndex == 0)
        bytes += 8 + 16ull * (m_idx1.size() + (s < kStreams ? 1 : 0));
    return bytes;
}

HRESULT CAviFileWriter::WriteIndexCopy(StreamState &st)
{
    const ULONG n = static_cast<ULONG>(st.pending.size());
    m_scratch.clear();
    Bytes b(m_scratch);
    b.Dword(st.indexId);
    b.Dword(kStdIndexHeader - 8 + 8 * n);
    b.Word(2);               // longs per entry
    b.Zero(1);               // sub type
    m_scratch.push_back(1);  // index of chunks
    b.Dword(n);
    b.Dword(st.chunkId);
    b.Zero(8);
    b.Set64(12 + 8, m_riffStart);
    b.Dword(0);
    for (const IndexEntry &e : st.pending) {
        b.Dword(e.offset);
        b.Dword(e.size);
    }
    const HRESULT hr = Put(m_pos, m_scratch.data(), static_cast<ULONG>(m_scratch.size()));
    if (FAILED(hr))
        return hr;
    // The copy it replaces stays valid until a header points at this one.
    if (st.copyAt)
        m_stale.push_back(st.copyAt);
    st.copyAt = m_pos;
    st.copyBytes = static_cast<DWORD>(m_scratch.size());
    st.copyEntries = n;
    st.copyTicks = st.pendingTicks;
    ++st.copies;
    m_pos += m_scratch.size();
    return S_OK;
}

HRESULT CAviFileWriter::FlushIndex(StreamState &st)
{
    if (st.pending.empty())
        return S_OK;
    if (!st.copyAt || st.copyEntries != st.pending.size()) {
        const HRESULT hr = WriteIndexCopy(st);
        if (FAILED(hr))
            return hr;
    }
    st.super.push_back({st.copyAt, st.copyBytes, st.pendingTicks});
    st.pending.clear();
    st.pendingTicks = 0;
    st.copyAt = 0;
    st.copyBytes = 0;
    st.copyEntries = 0;
    st.copyTicks = 0;
    st.copies = 0;
    return S_OK;
}

HRESULT CAviFileWriter::SetFormSizes(ULONGLONG moviEnd)
{
    const DWORD moviSize = static_cast<DWORD>(moviEnd - m_moviStart - 8);
    const DWORD riffSize = static_cast<DWORD>(m_pos - m_riffStart - 8);
    if (m_riffIndex == 0) {
        // The first form's sizes go out with the header.
        Bytes(m_header).Set(m_moviStart + 4, moviSize);
        Bytes(m_header).Set(4, riffSize);
        return S_OK;
    }
    // Both sizes in one write: a file cut between two writes never has a
    // movi list that runs past its form.
    const DWORD sizes[4] = {riffSize, Fourcc("AVIX"), Fourcc("LIST"), moviSize};
    return Put(m_riffStart + 4, sizes, sizeof sizes);
}

HRESULT CAviFileWriter::WriteHeader()
{
    PatchHeader();
    HRESULT hr = Put(0, m_header.data(), static_cast<ULONG>(m_header.size()));
    for (ULONGLONG at : m_stale)
        if (SUCCEEDED(hr))
            hr = PatchDword(at, Fourcc("JUNK"));
    m_stale.clear();
    return hr;
}

HRESULT CAviFileWriter::Checkpoint()
{
    if (!IsOpen())
        return S_FALSE;
    if (FAILED(m_fault))
        return m_fault;
    ULONGLONG copies = 0;
    for (const StreamState &st : m_streams)
        if (st.pending.size() > st.copyEntries)
            copies += kStdIndexHeader + 8ull * st.pending.size();
    HRESULT hr = S_OK;
    if (m_riffHasChunks && m_pos - m_riffStart + copies + ClosingBytes(kStreams) > m_limits.riffBytes) {
        // The copies would not leave room to close the form: it closes now.
        hr = CloseRiff();
        if (SUCCEEDED(hr))
            hr = OpenAvix();
    } else {
        for (StreamState &st : m_streams) {
            if (st.pending.size() > st.copyEntries)
                hr = WriteIndexCopy(st);
            if (SUCCEEDED(hr) && st.copies >= kCopiesPerIndex)
                hr = FlushIndex(st);
            if (FAILED(hr))
                return hr;
        }
        hr = SetFormSizes(m_pos);
    }
    if (SUCCEEDED(hr))
        hr = WriteHeader();
    if (SUCCEEDED(hr))
        hr = m_sink->Flush();
    if (FAILED(hr) && SUCCEEDED(m_fault))
        m_fault = hr;
    m_nextCheckpoint = Duration() + m_limits.checkpointTime;
    ++m_checkpoints;
    return hr;
}

HRESULT CAviFileWriter::CloseRiff()
{
    for (StreamState &st : m_streams) {
        const HRESULT hr = FlushIndex(st);
        if (FAILED(hr))
            return hr;
    }
    const ULONGLONG moviEnd = m_pos;
    if (m_riffIndex == 0) {
        m_firstRiffFrames = m_streams[kVideo].ticks;
        // The legacy index of the first form, for readers of AVI 1.0.
        const ULONG bytes = static_cast<ULONG>(8 + 16 * m_idx1.size());
        DWORD head[2] = {Fourcc("idx1"), bytes - 8};
        HRESULT hr = Put(m_pos, head, 8);
        if (SUCCEEDED(hr) && !m_idx1.empty())
            hr = Put(m_pos + 8, m_idx1.data(), bytes - 8);
        if (FAILED(hr))
            return hr;
        m_pos += bytes;
    }
    return SetFormSizes(moviEnd);
}

HRESULT CAviFileWriter::OpenAvix()
{
    // Sizes of an empty form: valid before the first checkpoint counts its chunks.
    const DWORD head[6] = {Fourcc("RIFF"), 16, Fourcc("AVIX"), Fourcc("LIST"), 4, Fourcc("movi")};
    const HRESULT hr = Put(m_pos, head, sizeof head);
    if (FAILED(hr))
        return hr;
    ++m_riffIndex;
    m_riffStart = m_pos;
    m_moviStart = m_pos + 12;
    m_pos += sizeof head;
    m_riffHasChunks = false;
    return S_OK;
}

HRESULT CAviFileWriter::WriteChunk(Stream s, const BYTE *data, ULONG size, bool key)
{
    if (!IsOpen() || s < 0 || s >= kStreams || !m_streams[s].present)
        return E_UNEXPECTED;
    if (FAILED(m_fault))
        return m_fault;
    if (!data && size)
        return E_POINTER;
    if (size >= kNotKeyFrame)
        return E_INVALIDARG;
    StreamState &st = m_streams[s];
    const bool firstOfStream = !HasChunks(st);
    const ULONGLONG chunkBytes = 8ull + size + (size & 1);
    const bool newForm =
        m_riffHasChunks && m_pos - m_riffStart + chunkBytes + ClosingBytes(s) > m_limits.riffBytes;
    // A chunk that starts a standard index needs a free entry in the super
    // index (and the one being filled keeps its own).
    const bool newIndex = newForm || st.pending.empty() || st.pending.size() >= m_limits.entriesPerIndexChunk;
    if (newIndex && st.super.size() + (st.pending.empty() ? 0 : 1) + 1 > m_limits.superIndexEntries) {
        m_fault = kFileFull;
        return m_fault;
    }
    HRESULT hr = S_OK;
    if (newForm) {
        // A new form is a checkpoint: the closed one's indexes and sizes are
        // in the header before the first chunk of the next.
        hr = CloseRiff();
        if (SUCCEEDED(hr))
            hr = OpenAvix();
        if (SUCCEEDED(hr))
            hr = WriteHeader();
    } else if (st.pending.size() >= m_limits.entriesPerIndexChunk) {
        hr = FlushIndex(st);
    }
    if (FAILED(hr))
        return hr;

    const ULONGLONG at = m_pos;
    const DWORD head[2] = {st.chunkId, size};
    hr = Put(at, head, 8);
    if (SUCCEEDED(hr) && size)
        hr = Put(at + 8, data, size);
    if (SUCCEEDED(hr) && (size & 1)) {
        const BYTE pad = 0;
        hr = Put(at + 8 + size, &pad, 1);
    }
    if (FAILED(hr))
        return hr;
    m_pos += chunkBytes;
    m_riffHasChunks = true;

    const bool isKey = key || s == kAudio;
    const DWORD ticks = s == kAudio ? size / st.blockAlign : 1;
    st.pending.push_back({static_cast<DWORD>(at + 8 - m_riffStart), size | (isKey ? 0 : kNotKeyFrame)});
    st.pendingTicks += ticks;
    st.ticks += ticks;
    st.bytes += size;
    if (size > st.largestChunk)
        st.largestChunk = size;
    if (m_riffIndex == 0)
        m_idx1.push_back(
            {st.chunkId, isKey ? kIdx1KeyFrame : 0, static_cast<DWORD>(at - (m_moviStart + 8)), size});
    // The first checkpoint comes as soon as every stream has a chunk, not a
    // second in: readers drop a stream whose indexes are empty (the
    // platform's AVI splitter does), and a file cut within its first second
    // then still has its pictures and its sound.
    const bool everyStreamStarted = firstOfStream && std::all_of(std::begin(m_streams), std::end(m_streams),
                                                                 [](const StreamState &other) {
                                                                     return !other.present || HasChunks(other);
                                                                 });
    return everyStreamStarted || Duration() >= m_nextCheckpoint ? Checkpoint() : S_OK;
}

void CAviFileWriter::PatchHeader()
{
    Bytes b(m_header);
    const StreamState &v = m_streams[kVideo];
    const StreamState &a = m_streams[kAudio];
    const int streams = (v.present ? 1 : 0) + (a.present ? 1 : 0);
    const DWORD largest = SuggestedBuffer(v) > SuggestedBuffer(a) ? SuggestedBuffer(v) : SuggestedBuffer(a);
    DWORD scale = 1, rate = 1;
    FrameRate(m_frameTime, &scale, &rate);
    const LONGLONG seconds = Duration() / kUnitsPerSecond;
    const ULONGLONG bytesPerSecond =
        seconds > 0 ? (v.bytes + a.bytes) / static_cast<ULONGLONG>(seconds) : v.bytes + a.bytes;
    b.Set(m_avihAt, v.present ? static_cast<DWORD>(m_frameTime / 10) : 0);
    b.Set(m_avihAt + 4, Low32(bytesPerSecond));
    b.Set(m_avihAt + 12, kAvifHasIndex | kAvifTrustChunkType | (streams > 1 ? kAvifIsInterleaved : 0));
    // The first form's frames here; every frame in the OpenDML header.
    b.Set(m_avihAt + 16, Low32(m_riffIndex == 0 ? v.ticks : m_firstRiffFrames));
    b.Set(m_avihAt + 24, static_cast<DWORD>(streams));
    b.Set(m_avihAt + 28, largest + 8);
    if (v.present) {
        const BITMAPINFOHEADER *bih = reinterpret_cast<const BITMAPINFOHEADER *>(v.format.data());
        b.Set(m_avihAt + 32, static_cast<DWORD>(bih->biWidth));
        b.Set(m_avihAt + 36, static_cast<DWORD>(bih->biHeight < 0 ? -bih->biHeight : bih->biHeight));
        b.Set(v.strhAt + 20, scale);
        b.Set(v.strhAt + 24, rate);
    }
    b.Set(m_dmlhAt, Low32(v.ticks));
    for (const StreamState &st : m_streams) {
        if (!st.present)
            continue;
        b.Set(st.strhAt + 32, Low32(st.ticks));
        b.Set(st.strhAt + 36, SuggestedBuffer(st));
        // The closed standard indexes, then the last copy of the one being filled.
        const bool copy = st.copyAt != 0;
        b.Set(st.indxAt + 4, static_cast<DWORD>(st.super.size() + (copy ? 1 : 0)));
        size_t at = st.indxAt + kSuperIndexHeader;
        for (const SuperEntry &e : st.super) {
            b.Set64(at, e.offset);
            b.Set(at + 8, e.size);
            b.Set(at + 12, e.duration);
            at += 16;
        }
        if (copy) {
            b.Set64(at, st.copyAt);
            b.Set(at + 8, st.copyBytes);
            b.Set(at + 12, st.copyTicks);
        }
    }
}

HRESULT CAviFileWriter::Finish()
{
    if (!IsOpen())
        return S_FALSE;
    // After a failed write the header and indexes still go out, so that what
    // reached the file plays; the first fault is the answer.
    const HRESULT fault = m_fault;
    m_fault = S_OK;
    HRESULT hr = CloseRiff();
    const HRESULT header = WriteHeader();
    if (SUCCEEDED(hr))
        hr = header;
    if (SUCCEEDED(hr))
        hr = m_sink->Flush();
    m_sink = nullptr;
    return FAILED(fault) ? fault : hr;
}
