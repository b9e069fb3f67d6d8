// A file stream's failed reads and writes answer failure codes, so a caller
// that checks SUCCEEDED does not take them for data.
#include "filters/asyncsource/FileStream.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

TEST(FileStreamErrors, FailedReadAndWriteAnswerFailureCodes)
{
    FILE *f = fopen("stream-errors.bin", "wb");
    ASSERT_NE(nullptr, f);
    fputs("0123456789", f);
    fclose(f);
    CFileStream *s = new CFileStream("stream-errors.bin", STGM_READ);
    IStream *stream = nullptr;
    ASSERT_EQ(S_OK, s->QueryInterface(IID_IStream, reinterpret_cast<void **>(&stream)));

    // Opened for reading only: the write fails.
    ULONG n = 99;
    const HRESULT write = stream->Write("x", 1, &n);
    EXPECT_TRUE(FAILED(write)) << std::hex << write;
    EXPECT_EQ(0u, n);

    // A read into memory that cannot be written fails.
    void *readOnly = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READONLY);
    ASSERT_NE(nullptr, readOnly);
    const HRESULT read = stream->Read(readOnly, 4, &n);
    EXPECT_TRUE(FAILED(read)) << std::hex << read;
    VirtualFree(readOnly, 0, MEM_RELEASE);

    // A good read still answers S_OK with the bytes.
    LARGE_INTEGER zero = {};
    ASSERT_EQ(S_OK, stream->Seek(zero, STREAM_SEEK_SET, nullptr));
    char buf[4] = {};
    EXPECT_EQ(S_OK, stream->Read(buf, 4, &n));
    EXPECT_EQ(4u, n);
    EXPECT_EQ(0, memcmp(buf, "0123", 4));
    stream->Release();
    DeleteFileA("stream-errors.bin");
}

}  // namespace
