// CFileStream: the COM stream over a file that the asynchronous source opens
// local media through.
#include <gtest/gtest.h>
#include <cstdio>
#include <vector>
#include "filters/asyncsource/FileStream.h"

namespace {

// Writes 700 bytes where byte i is i % 253, so the byte at any offset can be predicted: offset 690
// holds 184.
void WriteFile700(const char *name)
{
    FILE *f = fopen(name, "wb");
    for (int i = 0; i < 700; ++i)
        fputc(i % 253, f);
    fclose(f);
}

// Returns an IStream reference, or null when the object does not answer IStream; the AddRef taken
// at creation is given back, leaving the query's reference as the only one.
IStream *OpenStream(const char *name, DWORD mode)
{
    CFileStream *fs = new CFileStream(name, mode);
    fs->AddRef();
    IStream *s = nullptr;
    fs->QueryInterface(IID_IStream, reinterpret_cast<void **>(&s));
    fs->Release();
    return s;
}

}  // namespace

// For a missing file and for a null name the object still exists but answers no interface, not
// even IUnknown, and its single reference drops to zero.
TEST(CFileStream, AFileThatCannotBeOpenedAnswersNoInterface)
{
    for (const char *path : {"no-such-file.bin", static_cast<const char *>(nullptr)}) {
        CFileStream *fs = new CFileStream(path, STGM_READ);
        fs->AddRef();
        // A non-null sentinel, so the check shows the failed query wrote null.
        IUnknown *p = reinterpret_cast<IUnknown *>(1);
        EXPECT_EQ(E_NOINTERFACE, fs->QueryInterface(IID_IStream, reinterpret_cast<void **>(&p)));
        EXPECT_EQ(nullptr, p);
        EXPECT_EQ(E_NOINTERFACE, fs->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&p)));
        EXPECT_EQ(0u, fs->Release());
    }
}

TEST(CFileStream, ReadSeekStatAndCopy)
{
    WriteFile700("seven.bin");
    IStream *s = OpenStream("seven.bin", STGM_READ);
    ASSERT_NE(nullptr, s);

    STATSTG st;
    // The 0xAB fill makes every field non-zero, so the checks show Stat itself writes the type,
    // size, mode and a null name.
    memset(&st, 0xAB, sizeof(st));
    ASSERT_EQ(S_OK, s->Stat(&st, STATFLAG_DEFAULT));
    EXPECT_EQ(static_cast<DWORD>(STGTY_STREAM), st.type);
    EXPECT_EQ(700u, st.cbSize.QuadPart);
    // Opening for read shows up in the reported mode together with STGM_SHARE_DENY_WRITE.
    EXPECT_EQ(static_cast<DWORD>(STGM_READ | STGM_SHARE_DENY_WRITE), st.grfMode);
    EXPECT_EQ(nullptr, st.pwcsName);

    struct SeekCase {
        LONGLONG move;
        DWORD origin;
        ULONGLONG expect;
    } seeks[] = {{100, STREAM_SEEK_SET, 100}, {49, STREAM_SEEK_CUR, 150}, {-10, STREAM_SEEK_END, 690}};
    // Each seek is followed by a one-byte read, so the CUR seek starts from 101: 101 + 49 = 150;
    // END minus 10 from 700 gives 690.
    for (const SeekCase &c : seeks) {
        LARGE_INTEGER li;
        li.QuadPart = c.move;
        ULARGE_INTEGER pos;
        ASSERT_EQ(S_OK, s->Seek(li, c.origin, &pos));
        EXPECT_EQ(c.expect, pos.QuadPart);
        BYTE b = 0;
        ULONG got = 0;
        EXPECT_EQ(S_OK, s->Read(&b, 1, &got));
        EXPECT_EQ(1u, got);
        EXPECT_EQ(c.expect % 253, b);
    }
    LARGE_INTEGER before;
    before.QuadPart = -1;
    // Seeking before the start of the file fails with STG_E_SEEKERROR.
    EXPECT_EQ(STG_E_SEEKERROR, s->Seek(before, STREAM_SEEK_SET, nullptr));

    // Copying more than the file holds stops at its end.
    IStream *dst = nullptr;
    ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &dst));
    LARGE_INTEGER zero = {};
    s->Seek(zero, STREAM_SEEK_SET, nullptr);
    ULARGE_INTEGER want, read, written;
    want.QuadPart = 1000;
    // From offset 0 with 1000 requested and 700 present, the read count, the written count and the
    // target's size all come out 700.
    EXPECT_EQ(S_OK, s->CopyTo(dst, want, &read, &written));
    EXPECT_EQ(700u, read.QuadPart);
    EXPECT_EQ(700u, written.QuadPart);
    STATSTG dstStat;
    dst->Stat(&dstStat, STATFLAG_NONAME);
    EXPECT_EQ(700u, dstStat.cbSize.QuadPart);
    dst->Release();

    ULARGE_INTEGER any = {};
    // Revert, region locks and cloning each return STG_E_INVALIDFUNCTION.
    EXPECT_EQ(STG_E_INVALIDFUNCTION, s->Revert());
    EXPECT_EQ(STG_E_INVALIDFUNCTION, s->LockRegion(any, any, 0));
    EXPECT_EQ(STG_E_INVALIDFUNCTION, s->UnlockRegion(any, any, 0));
    IStream *clone = nullptr;
    EXPECT_EQ(STG_E_INVALIDFUNCTION, s->Clone(&clone));
    s->Release();
    DeleteFileA("seven.bin");
}

// A writable stream created with delete-on-release: five bytes are written and then cut to three
// by SetSize, and the file stays on disk until the last Release, after which it is gone.
TEST(CFileStream, WriteCreateAndDeleteOnRelease)
{
    IStream *s = OpenStream("made.bin", STGM_READWRITE | STGM_CREATE | STGM_DELETEONRELEASE);
    ASSERT_NE(nullptr, s);
    ULONG put = 0;
    EXPECT_EQ(S_OK, s->Write("hello", 5, &put));
    EXPECT_EQ(5u, put);
    ULARGE_INTEGER size;
    size.QuadPart = 3;
    EXPECT_EQ(S_OK, s->SetSize(size));
    STATSTG st;
    s->Stat(&st, STATFLAG_NONAME);
    EXPECT_EQ(3u, st.cbSize.QuadPart);
    // Commit succeeds and the file is still there: deletion waits for Release.
    EXPECT_EQ(S_OK, s->Commit(0));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("made.bin"));
    s->Release();
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("made.bin"));
}
