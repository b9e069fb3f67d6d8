// The ASF container's object ids and little-endian field helpers, shared by the
// writer stand-in (which builds headers and packets) and the HTTP reader (which
// parses them).
#pragma once
#include <windows.h>
#include <cstring>
#include <vector>

namespace asf {

constexpr GUID kHeaderObject = {0x75b22630, 0x668e, 0x11cf, {0xa6, 0xd9, 0x00, 0xaa, 0x00, 0x62, 0xce, 0x6c}};
constexpr GUID kDataObject = {0x75b22636, 0x668e, 0x11cf, {0xa6, 0xd9, 0x00, 0xaa, 0x00, 0x62, 0xce, 0x6c}};
constexpr GUID kFilePropertiesObject = {
    0x8cabdca1, 0xa947, 0x11cf, {0x8e, 0xe4, 0x00, 0xc0, 0x0c, 0x20, 0x53, 0x65}};
constexpr GUID kStreamPropertiesObject = {
    0xb7dc0791, 0xa9b7, 0x11cf, {0x8e, 0xe6, 0x00, 0xc0, 0x0c, 0x20, 0x53, 0x65}};
constexpr GUID kHeaderExtensionObject = {
    0x5fbf03b5, 0xa92e, 0x11cf, {0x8e, 0xe3, 0x00, 0xc0, 0x0c, 0x20, 0x53, 0x65}};
constexpr GUID kHeaderExtensionReserved = {
    0xabd3d211, 0xa9ba, 0x11cf, {0x8e, 0xe6, 0x00, 0xc0, 0x0c, 0x20, 0x53, 0x65}};
constexpr GUID kExtendedStreamPropertiesObject = {
    0x14e6a5cb, 0xc672, 0x4332, {0x83, 0x99, 0xa9, 0x69, 0x52, 0x06, 0x5b, 0x5a}};
constexpr GUID kExtendedContentDescriptionObject = {
    0xd2d0a440, 0xe307, 0x11d2, {0x97, 0xf0, 0x00, 0xa0, 0xc9, 0x5e, 0xa8, 0x50}};
constexpr GUID kAudioMedia = {0xf8699e40, 0x5b4d, 0x11cf, {0xa8, 0xfd, 0x00, 0x80, 0x5f, 0x5c, 0x44, 0x2b}};
constexpr GUID kVideoMedia = {0xbc19efc0, 0x5b4d, 0x11cf, {0xa8, 0xfd, 0x00, 0x80, 0x5f, 0x5c, 0x44, 0x2b}};
constexpr GUID kNoErrorCorrection = {
    0x20fb5700, 0x5b55, 0x11cf, {0xa8, 0xfd, 0x00, 0x80, 0x5f, 0x5c, 0x44, 0x2b}};

constexpr size_t kObjectHeaderSize = 24;      // id, size
constexpr size_t kHeaderObjectSize = 30;      // id, size, object count, two reserved bytes
constexpr size_t kDataObjectHeaderSize = 50;  // id, size, file id, packet count, reserved
constexpr BYTE kStreamNumberMask = 0x7f;
constexpr BYTE kKeyFrameFlag = 0x80;
constexpr DWORD kBroadcastFlag = 0x1;  // file properties: sizes and counts unknown
constexpr DWORD kSeekableFlag = 0x2;   // file properties: a reader may start anywhere

// What a file or a server may declare before it is refused: a video frame of
// at most kMaxFrameSide on either side and kMaxFramePixels in all (two
// 1920x1080 views side by side or one above the other fit, so do two 3840x1080
// views; a decoded frame then takes at most 24 MB), a second of audio of at
// most kMaxAudioSecond bytes.
constexpr int kMaxFrameSide = 8192;
constexpr DWORD kMaxFramePixels = 3840 * 2160;
constexpr DWORD kMaxAudioSecond = 2 * 1024 * 1024;

template <class T> T Read(const BYTE *p)
{
    T v;
    memcpy(&v, p, sizeof v);
    return v;
}

template <class T> void Put(BYTE *p, T v) { memcpy(p, &v, sizeof v); }

// Appends fields to a growing buffer.
class Writer {
public:
    explicit Writer(std::vector<BYTE> &out) : m_out(out) {}
    template <class T> void Add(T v)
    {
        const size_t at = m_out.size();
        m_out.resize(at + sizeof v);
        memcpy(m_out.data() + at, &v, sizeof v);
    }
    void Bytes(const void *p, size_t n)
    {
        const BYTE *b = static_cast<const BYTE *>(p);
        m_out.insert(m_out.end(), b, b + n);
    }
    size_t Position() const { return m_out.size(); }
    // Starts an object; End patches its size.
    size_t Begin(const GUID &id)
    {
        const size_t at = Position();
        Add(id);
        Add<ULONGLONG>(0);
        return at;
    }
    void End(size_t at) { Put<ULONGLONG>(m_out.data() + at + 16, static_cast<ULONGLONG>(m_out.size() - at)); }

private:
    std::vector<BYTE> &m_out;
};

}  // namespace asf
