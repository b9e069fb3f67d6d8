// The AVI INFO reader and the ASX playlist reader against files made as the
// recorders and pages make them and as a hostile page or share could make
// them: each AVI file is read from memory and from disk, and fixed-seed
// mutation runs check that no file, however cut or bent, makes a reader
// misbehave.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "FuzzLoop.h"
#include "JovMediaPlayerX/AsxPlaylist.h"
#include "JovMediaPlayerX/AviInfoReader.h"

namespace {

using Bytes = std::vector<BYTE>;

const std::string kLayout = "{D499D47E-06ED-4B57-B026-7F0CE2461213}";

void PutDword(Bytes &v, DWORD x)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<BYTE>(x >> (8 * i)));
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes v;
    for (const Bytes &p : parts)
        v.insert(v.end(), p.begin(), p.end());
    return v;
}

Bytes Many(const Bytes &part, size_t n)
{
    Bytes v;
    for (size_t i = 0; i < n; ++i)
        v.insert(v.end(), part.begin(), part.end());
    return v;
}

// One chunk; an odd body gets its pad byte unless the writer "forgot" it.
Bytes Chunk(const char *id, const Bytes &body, bool pad = true)
{
    Bytes v(id, id + 4);
    PutDword(v, static_cast<DWORD>(body.size()));
    v.insert(v.end(), body.begin(), body.end());
    if (pad && (body.size() & 1))
        v.push_back(0);
    return v;
}

Bytes Text(const std::string &s) { return Bytes(s.c_str(), s.c_str() + s.size() + 1); }

Bytes List(const char *type, const Bytes &children, bool pad = true)
{
    return Chunk("LIST", Cat({Bytes(type, type + 4), children}), pad);
}

Bytes Info(const std::string &splt)
{
    return List("INFO", Cat({Chunk("ISFT", Text("Lavf")), Chunk("SPLT", Text(splt))}));
}

// The RIFF form around its chunks, its size what they take.
Bytes Riff(const Bytes &chunks)
{
    Bytes v = {'R', 'I', 'F', 'F'};
    PutDword(v, static_cast<DWORD>(4 + chunks.size()));
    v.insert(v.end(), {'A', 'V', 'I', ' '});
    v.insert(v.end(), chunks.begin(), chunks.end());
    return v;
}

// The parts of a one-stream recording.
Bytes Header(const Bytes &more = {})
{
    return List("hdrl", Cat({Chunk("avih", Bytes(56)),
                             List("strl", Cat({Chunk("strh", Bytes(56)), Chunk("strf", Bytes(40))})), more}));
}
Bytes Movie() { return List("movi", Cat({Chunk("00dc", Bytes(10, 0x55)), Chunk("00dc", Bytes(12, 0x66))})); }
Bytes Index() { return Chunk("idx1", Bytes(32)); }

// A file with one byte changed (a size field, to lie about a length).
Bytes Patched(Bytes v, size_t at, BYTE b)
{
    v[at] = b;
    return v;
}

std::wstring TempPath(const wchar_t *name)
{
    wchar_t dir[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, dir);
    return std::wstring(dir) + L"\\" + name;
}

void WriteFileBytes(const std::wstring &path, const BYTE *data, size_t size)
{
    HANDLE f =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, f);
    DWORD put = 0;
    ASSERT_TRUE(!size || WriteFile(f, data, static_cast<DWORD>(size), &put, nullptr));
    CloseHandle(f);
}

void WriteFileBytes(const std::wstring &path, const Bytes &data)
{
    WriteFileBytes(path, data.data(), data.size());
}

struct Case {
    const char *what;
    Bytes data;
    HRESULT answer;  // S_OK (the layout), S_FALSE, or any failure (E_FAIL)
};

void Expect(const Case &c, HRESULT hr, const std::string &value, const char *how)
{
    if (c.answer == E_FAIL)
        EXPECT_TRUE(FAILED(hr)) << c.what << " " << how << ": " << std::hex << hr;
    else
        EXPECT_EQ(c.answer, hr) << c.what << " " << how;
    EXPECT_EQ(c.answer == S_OK ? kLayout : std::string(), value) << c.what << " " << how;
}

// Every case from memory and from a file: both walks answer alike.
void ExpectCases(const std::vector<Case> &cases)
{
    const std::wstring path = TempPath(L"case.avi");
    for (const Case &c : cases) {
        std::string value = "stale";
        Expect(c, CAviInfoReader::ParseValue(c.data.data(), c.data.size(), "SPLT", &value), value,
               "in memory");
        WriteFileBytes(path, c.data);
        value = "stale";
        Expect(c, CAviInfoReader::ReadValue(path.c_str(), "SPLT", &value), value, "from the file");
    }
    DeleteFileW(path.c_str());
}

TEST(AviInfo, TheListIsFoundWhereRecordersPutIt)
{
    ExpectCases({
        {"behind the index, as the recordings are finished",
         Riff(Cat({Header(), Movie(), Index(), Info(kLayout)})), S_OK},
        {"inside the header list, as a multiplexer writes it",
         Riff(Cat({Header(Info(kLayout)), Movie(), Index()})), S_OK},
        {"between the header and the movie", Riff(Cat({Header(), Info(kLayout), Movie(), Index()})), S_OK},
        {"no list", Riff(Cat({Header(), Movie(), Index()})), S_FALSE},
        {"a list without the value", Riff(Cat({Header(List("INFO", Chunk("ISFT", Text("x")))), Movie()})),
         S_FALSE},
        {"an odd last value of the list without its pad byte",
         Riff(Cat({Header(List("INFO", Chunk("ISFT", Text("Lavf"), false), false)), Movie()})), S_FALSE},
        {"a RIFF form of another kind", Cat({Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}}),
         S_FALSE},
        // The header list's last chunk lacks its pad byte: the form's walk
        // goes on behind the list's own pad byte.
        {"an odd last chunk in the header list",
         Riff(Cat(
             {List("hdrl", Cat({Chunk("avih", Bytes(56)), Chunk("JUNK", Bytes(3), false)})), Info(kLayout)})),
         S_OK},
    });
}

TEST(AviInfo, HostileFilesAreRefusedOrEndTheWalkInsideTheForm)
{
    const Bytes emptyChunk = Chunk("JUNK", {});
    const Bytes bigList = List("INFO", Chunk("ISFT", Text(std::string(60000, 'x'))));
    ExpectCases({
        // The form's last chunk is odd and has no pad byte; behind the form
        // lies a list that is not the file's.
        {"a list behind the form after an unpadded chunk",
         Cat({Riff(Cat({Header(), Chunk("JUNK", Bytes(3), false)})), Bytes{0}, Info(kLayout)}), S_FALSE},
        {"a list behind the form", Cat({Riff(Cat({Header(), Movie()})), Info(kLayout)}), S_FALSE},
        {"more chunks than any file holds",
         Riff(Cat({Many(emptyChunk, CAviInfoReader::kMaxChunks + 1), Info(kLayout)})), E_FAIL},
        {"more lists than the reader reads", Riff(Cat({Many(bigList, 20), Info(kLayout)})), E_FAIL},
        {"a chunk past its list", Patched(Riff(List("INFO", Chunk("SPLT", Text(kLayout)))), 29, 0x10),
         E_FAIL},
        {"a list past the form", Patched(Riff(Info(kLayout)), 16, 0xF0), E_FAIL},
        {"a value too long", Riff(List("INFO", Chunk("SPLT", Text(std::string(2000, 'x'))))), E_FAIL},
        {"a form cut short",
         [] {
             Bytes v = Riff(Cat({Header(), Info(kLayout)}));
             v.resize(v.size() - 4);
             return v;
         }(),
         E_FAIL},
    });
}

// The first part of a file, as a download or a full disk leaves it.
Bytes Cut(const Bytes &v, size_t keep) { return Bytes(v.begin(), v.begin() + keep); }

// A file cut short, or still downloading, keeps a value that lies whole
// before its end; a value the file ends inside of or before is refused.
TEST(AviInfo, ACutFileKeepsAWholeValue)
{
    const Bytes inHeader = Riff(Cat({Header(Info(kLayout)), Movie(), Index()}));
    const Bytes behindHeader = Riff(Cat({Header(), Info(kLayout), Movie(), Index()}));
    const Bytes valueFirst =
        Riff(Cat({List("INFO", Cat({Chunk("SPLT", Text(kLayout)), Chunk("ISFT", Text("Lavf"))})), Movie()}));
    const Bytes atTheEnd = Riff(Cat({Header(), Movie(), Index(), Info(kLayout)}));
    const size_t splt = 12 + 12;  // the value chunk in valueFirst
    ExpectCases({
        {"cut inside the movie, the list in the header", Cut(inHeader, inHeader.size() - 40), S_OK},
        {"cut inside the movie, the list before it", Cut(behindHeader, behindHeader.size() - 40), S_OK},
        {"cut inside the list behind the value", Cut(valueFirst, splt + 8 + kLayout.size() + 1 + 4), S_OK},
        {"cut right behind the value", Cut(valueFirst, splt + 8 + kLayout.size() + 1), S_OK},
        {"cut inside the value", Cut(valueFirst, splt + 8 + kLayout.size()), E_FAIL},
        {"cut inside the value's chunk header", Cut(valueFirst, splt + 6), E_FAIL},
        {"cut before the list", Cut(atTheEnd, atTheEnd.size() - 80), E_FAIL},
        {"cut inside the header list before its list", Cut(inHeader, 12 + 12 + 8 + 56 + 10), E_FAIL},
        {"cut, and a chunk past its list as written",
         Cut(Patched(Riff(Cat({List("INFO", Chunk("SPLT", Text(kLayout))), Movie()})), 29, 0x10), 80), E_FAIL},
    });
}

TEST(AviInfo, MutatedFilesGetAnAnswerAndNoValueFromOutsideTheRules)
{
    const std::vector<jovfuzz::Bytes> seeds = {
        Riff(Cat({Header(), Movie(), Index(), Info(kLayout)})),
        Riff(Cat({Header(Info(kLayout)), Movie(), Index()})),
        Riff(Cat({Header(Chunk("JUNK", Bytes(3), false)), Info("{0}")})),
        Cat({Riff(Cat({Header(), Chunk("JUNK", Bytes(3), false)})), Bytes{0}, Info(kLayout)}),
    };
    const size_t parsed = jovfuzz::Run(seeds, 6000, 0xA71F0, [](const uint8_t *data, size_t size) {
        std::string value = "stale";
        const HRESULT hr = CAviInfoReader::ParseValue(data, size, "SPLT", &value);
        ASSERT_TRUE(hr == S_OK || hr == S_FALSE || FAILED(hr)) << std::hex << hr;
        ASSERT_LE(value.size(), CAviInfoReader::kMaxValueSize);
        ASSERT_TRUE(hr == S_OK || value.empty()) << "a value only with S_OK";
    });
    EXPECT_EQ(seeds.size() + 6000, parsed);
}

TEST(AsxPlaylist, MutatedPlaylistsLoadWholeOrNotAtAll)
{
    CoInitialize(nullptr);
    auto seed = [](const std::string &s) { return jovfuzz::Bytes(s.begin(), s.end()); };
    const std::vector<jovfuzz::Bytes> seeds = {
        seed("<ASX version=\"3.0\"><ENTRY><REF HREF=\"a.avi\"/></ENTRY>"
             "<REPEAT COUNT=\"3\"><ENTRY><REF HREF=\"b.avi\"/></ENTRY></REPEAT></ASX>"),
        seed("<asx><base href=\"http://host/dir/\"/><entry><ref href=\"c.wmv\"/></entry>"
             "<Repeat><Entry><Ref Href=\"mms://x/y\"/></Entry></Repeat></asx>"),
        seed("<ASX><REPEAT COUNT=\"65535\"><REPEAT COUNT=\"2\"><ENTRY><REF HREF=\"d\"/></ENTRY></REPEAT>"
             "</REPEAT><ENTRY/><ENTRY><REF/></ENTRY></ASX>"),
    };
    const std::wstring path = TempPath(L"fuzz.asx");
    const std::string narrow(path.begin(), path.end());
    const size_t runs = 600;
    const size_t parsed = jovfuzz::Run(
        seeds, runs, 0xA5C,
        [&](const uint8_t *data, size_t size) {
            WriteFileBytes(path, data, size);
            CAsxPlaylist list;
            const HRESULT hr = list.Load(narrow.c_str());
            ASSERT_LE(list.GetCount(), CAsxPlaylist::kMaxEntries);
            ASSERT_TRUE(SUCCEEDED(hr) || list.GetCount() == 0) << "a playlist is taken whole or not at all";
            for (int i = 0; i < list.GetCount(); ++i)
                ASSERT_FALSE(list.GetLocation(i).empty());
            BSTR url = list.GetCurrentUrl();
            SysFreeString(url);
        },
        4096);
    EXPECT_EQ(seeds.size() + runs, parsed);
    DeleteFileW(path.c_str());
    CoUninitialize();
}

}  // namespace
