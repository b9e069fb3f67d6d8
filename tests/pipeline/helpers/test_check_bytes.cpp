// Byte-stream sub-type detection: the check-bytes patterns on their own, then
// the walk over Wine's real "Media Type" tree and over a private tree put in
// place of HKEY_CLASSES_ROOT.
#include <gtest/gtest.h>
#include <string>
#include <shlwapi.h>
#include "pipeline/StreamTypeDetection.h"

namespace {

class MemStream {
public:
    // Not CreateStreamOnHGlobal: Wine's version reads on past the stream's end
    // into the spare allocation.
    explicit MemStream(const std::string &bytes)
        : m_stream(SHCreateMemStream(reinterpret_cast<const BYTE *>(bytes.data()),
                                     static_cast<UINT>(bytes.size())))
    {
    }
    ~MemStream() { m_stream->Release(); }
    IStream *Get() const { return m_stream; }

private:
    IStream *m_stream = nullptr;
};

const std::string kRiffAvi("RIFF\x10\0\0\0AVI LIST\0\0\0\0", 20);
const std::string kRiffWave("RIFF\x10\0\0\0WAVEfmt \0\0\0\0", 20);

TEST(CheckBytes, PatternTable)
{
    struct Case {
        const char *pattern;
        std::string bytes;
        LONGLONG base;
        bool match;
    } cases[] = {
        {"0,4,,52494646", kRiffAvi, 0, true},
        {"0,4,,52494646", "RIFX", 0, false},
        {"0,4,FFFFFF00,52494600", "RIFX", 0, true},
        {"0,4,FFFFFF00,52494600", "RIGF", 0, false},
        {"0, 4, , 52494646", kRiffAvi, 0, true},             // blanks before mask and value
        {"0,4,,52494646,8,4,,41564920", kRiffAvi, 0, true},  // every group must match
        {"0,4,,52494646,8,4,,41564920", kRiffWave, 0, false},
        {"0,4,,52494646,8,4,,57415645", kRiffAvi, 0, false},  // a later group fails
        {"0,4,,52494646,8,4,,", kRiffAvi, 0, true},           // empty value ends with the result so far
        {"0,4,,", kRiffAvi, 0, false},                        // ... which is false before any group
        {"0,4", kRiffAvi, 0, false},
        {"", kRiffAvi, 0, false},
        {"0,0,,00,0,4,,52494646", kRiffAvi, 0, true},  // cb < 1 is skipped
        {"0,-1,,00", kRiffAvi, 0, false},
        {"0,2,,5", std::string("\0\0", 2), 0, true},  // short value text: zero bytes
        {"0,2,,5", "RI", 0, false},
        {"0,2,,5249FFFF", "RI", 0, true},  // long value text is cut to cb bytes
        {"0,2,F,5249", "RI", 0, true},     // short mask text: all ones
        {"0,2,0000,0000", "xy", 0, true},
        {"4,4,,6d646174", std::string("\0\0\0\x08mdat", 8), 0, true},
        {"4,4,,6D646174", std::string("\0\0\0\x08mdat", 8), 0, true},
        {"100,4,,00000000", kRiffAvi, 0, false},  // past the end
        {"18,4,,00000000", kRiffAvi, 0, false},   // short read
        {"0,2,,4646", "RIFF", 2, true},           // offsets count from the base
        {"0,4,,52494646", "xxRIFF", 2, true},
        {"0,4,,52494646", "xxRIFF", 0, false},
        {"-1,1,,00", "RIFF", 0, false},
        {"0,2,,zz00", std::string("\0\0", 2), 0, false},  // not hexadecimal
        {"0,2,zzzz,0000", std::string("\0\0", 2), 0, false},
    };
    for (const Case &c : cases) {
        MemStream s(c.bytes);
        EXPECT_EQ(c.match, MatchCheckBytes(s.Get(), c.pattern, c.base))
            << '"' << c.pattern << "\" base " << c.base;
    }
    MemStream s(kRiffAvi);
    EXPECT_FALSE(MatchCheckBytes(nullptr, "0,4,,52494646", 0));
    EXPECT_FALSE(MatchCheckBytes(s.Get(), nullptr, 0));
}

// A stream over a few bytes that keeps the largest read it was asked for.
class ReadSizeStream : public IStream {
public:
    explicit ReadSizeStream(const std::string &bytes) : m_inner(bytes) {}
    ULONG largestRead = 0;
    bool statFails = false;

    STDMETHODIMP QueryInterface(REFIID iid, void **ppv) override
    {
        if (iid == IID_IUnknown || iid == IID_IStream || iid == IID_ISequentialStream) {
            *ppv = static_cast<IStream *>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP Read(void *pv, ULONG cb, ULONG *read) override
    {
        largestRead = cb > largestRead ? cb : largestRead;
        return m_inner.Get()->Read(pv, cb, read);
    }
    STDMETHODIMP Write(const void *pv, ULONG cb, ULONG *written) override
    {
        return m_inner.Get()->Write(pv, cb, written);
    }
    STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER *pos) override
    {
        return m_inner.Get()->Seek(move, origin, pos);
    }
    STDMETHODIMP SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    STDMETHODIMP CopyTo(IStream *, ULARGE_INTEGER, ULARGE_INTEGER *, ULARGE_INTEGER *) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP Commit(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Revert() override { return E_NOTIMPL; }
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Stat(STATSTG *stat, DWORD flags) override
    {
        return statFails ? E_NOTIMPL : m_inner.Get()->Stat(stat, flags);
    }
    STDMETHODIMP Clone(IStream **) override { return E_NOTIMPL; }

private:
    MemStream m_inner;
};

// A crafted length (a registry value is anyone's to write) must not size a
// buffer or a read beyond what the stream holds, with or without Stat.
TEST(CheckBytes, LengthIsBoundedByTheStream)
{
    const char *patterns[] = {
        "0,100000000,,00",
        "0,2147483647,,00",
        "16,5,,00",                      // runs one byte past the end
        "0,4,,52494646,4,99999999,,00",  // after a group that matched
        "2147483647,4,,00",
    };
    for (bool statFails : {false, true}) {
        for (const char *pattern : patterns) {
            ReadSizeStream s(kRiffAvi);
            s.statFails = statFails;
            EXPECT_FALSE(MatchCheckBytes(&s, pattern, 0)) << pattern;
            EXPECT_LE(s.largestRead, kRiffAvi.size()) << pattern << (statFails ? " without Stat" : "");
        }
        ReadSizeStream whole(kRiffAvi);
        whole.statFails = statFails;
        EXPECT_TRUE(MatchCheckBytes(&whole, "16,4,,00000000", 0)) << "the last bytes still count";
        EXPECT_TRUE(MatchCheckBytes(&whole, "0,20,,5249464610000000415649204C49535400000000", 0))
            << "the whole stream still counts";
    }
}

std::string GuidText(REFGUID g)
{
    WCHAR w[40];
    StringFromGUID2(g, w, 40);
    char a[40];
    WideCharToMultiByte(CP_ACP, 0, w, -1, a, sizeof a, nullptr, nullptr);
    return a;
}

// Against the tree the Wine prefix really has (the same entries Windows ships
// for these types).
TEST(StreamSubtypeDetection, RealRegistryTree)
{
    struct Case {
        const char *what;
        std::string bytes;
        LONGLONG base;
        const GUID *subtype;
    } cases[] = {
        {"AVI", kRiffAvi, 0, &MEDIASUBTYPE_Avi},
        {"WAVE", kRiffWave, 0, &MEDIASUBTYPE_WAVE},
        {"AVI after a prefix", "junk!" + kRiffAvi, 5, &MEDIASUBTYPE_Avi},
        {"MPEG-1 system", std::string("\x00\x00\x01\xba\x21\x00\x01\x00\x01\x80\x00\x01\x00\x00\x01\xbb", 16),
         0, &MEDIASUBTYPE_MPEG1System},
        {"MPEG-1 video", std::string("\x00\x00\x01\xb3\x16\x00\xf0\x13", 8), 0, &MEDIASUBTYPE_MPEG1Video},
        // QuickTime lists "mdat" and "moov" as two alternative values: either
        // one identifies the file.
        {"QuickTime mdat", std::string("\0\0\0\x08mdat", 8), 0, &MEDIASUBTYPE_QTMovie},
        {"QuickTime moov", std::string("\0\0\0\x08moov", 8), 0, &MEDIASUBTYPE_QTMovie},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MemStream s(c.bytes);
        GUID major = GUID_NULL, sub = GUID_NULL;
        ASSERT_TRUE(DetectStreamSubtypeFromRegistry(s.Get(), &major, &sub, c.base));
        EXPECT_EQ(GuidText(MEDIATYPE_Stream), GuidText(major));
        EXPECT_EQ(GuidText(*c.subtype), GuidText(sub));
    }

    MemStream empty("");
    GUID major = GUID_NULL, sub = GUID_NULL;
    EXPECT_FALSE(DetectStreamSubtypeFromRegistry(empty.Get(), &major, &sub, 0));
    EXPECT_TRUE(IsEqualGUID(GUID_NULL, major));
    MemStream avi(kRiffAvi);
    EXPECT_FALSE(DetectStreamSubtypeFromRegistry(nullptr, &major, &sub, 0));
    EXPECT_FALSE(DetectStreamSubtypeFromRegistry(avi.Get(), nullptr, &sub, 0));
    EXPECT_FALSE(DetectStreamSubtypeFromRegistry(avi.Get(), &major, nullptr, 0));
}

// A private tree in place of HKEY_CLASSES_ROOT, for the rules the real tree
// has no example of.
class PrivateMediaTypeTree : public ::testing::Test {
protected:
    static constexpr const char *kRoot = "Software\\JovStereoTests\\Classes";

    void SetUp() override
    {
        RegDeleteTreeA(HKEY_CURRENT_USER, kRoot);
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, kRoot, 0, nullptr, 0, KEY_ALL_ACCESS,
                                                 nullptr, &m_classes, nullptr));
        ASSERT_EQ(ERROR_SUCCESS, RegOverridePredefKey(HKEY_CLASSES_ROOT, m_classes));
    }
    void TearDown() override
    {
        RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
        if (m_classes)
            RegCloseKey(m_classes);
        RegDeleteTreeA(HKEY_CURRENT_USER, kRoot);
    }
    void AddValue(const char *subKey, const char *name, const char *pattern)
    {
        std::string path = std::string("Media Type\\{e436eb83-524f-11ce-9f53-0020af0ba770}\\") + subKey;
        HKEY k;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(m_classes, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                                 nullptr, &k, nullptr));
        if (name)
            RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(pattern),
                           static_cast<DWORD>(strlen(pattern) + 1));
        RegCloseKey(k);
    }
    std::string Detect(const std::string &bytes)
    {
        MemStream s(bytes);
        GUID major = GUID_NULL, sub = GUID_NULL;
        if (!DetectStreamSubtypeFromRegistry(s.Get(), &major, &sub, 0))
            return "none";
        EXPECT_TRUE(IsEqualGUID(MEDIATYPE_Stream, major));
        return GuidText(sub);
    }

    HKEY m_classes = nullptr;
};

TEST_F(PrivateMediaTypeTree, RulesOfTheWalk)
{
    EXPECT_EQ("none", Detect(kRiffAvi));  // no "Media Type" key at all
    // Keys are enumerated in name order.
    AddValue("{00000001-0000-0000-0000-000000000000}", "1", "0,4,,52494646");  // no value "0": never matches
    AddValue("{00000002-0000-0000-0000-000000000000}", "0", "0,4,,58585858");
    AddValue("{00000002-0000-0000-0000-000000000000}", "2", "0,4,,52494646");  // behind a gap: not read
    AddValue("{00000003-0000-0000-0000-00000000000}", "0", "0,4,,52494646");   // name is no GUID: skipped
    AddValue("{00000004-0000-0000-0000-000000000000}", nullptr, nullptr);      // no values at all
    AddValue("{00000005-0000-0000-0000-000000000000}", "0", "0,4,,57415645");
    AddValue("{00000005-0000-0000-0000-000000000000}", "1", "0,4,,52494646,8,4,,41564920");
    AddValue("{00000006-0000-0000-0000-000000000000}", "0", "0,4,,52494646");
    EXPECT_EQ("{00000005-0000-0000-0000-000000000000}", Detect(kRiffAvi));
    EXPECT_EQ("{00000006-0000-0000-0000-000000000000}", Detect(kRiffWave));
    EXPECT_EQ("none", Detect("YYYY"));
}

}  // namespace
