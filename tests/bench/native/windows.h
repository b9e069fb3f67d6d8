// Just enough of <windows.h> to build the JPEG codec natively on Linux, for
// the codec benchmark and the native fuzz run (tests/bench/jpeg_compare.sh).
#pragma once
#include <cstddef>
#include <cstdint>

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef int32_t HRESULT;
typedef intptr_t LONG_PTR;
typedef uint64_t ULONGLONG;

#define S_OK ((HRESULT)0)
#define E_POINTER ((HRESULT)0x80004003L)
#define E_INVALIDARG ((HRESULT)0x80070057L)
#define E_NOTIMPL ((HRESULT)0x80004001L)
#define E_ABORT ((HRESULT)0x80004004L)
#define ERROR_INVALID_DATA 13L
#define HRESULT_FROM_WIN32(x) ((HRESULT)(((x)&0x0000FFFF) | (7 << 16) | 0x80000000))
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)

struct GUID {
    uint32_t Data1;
    uint16_t Data2, Data3;
    uint8_t Data4[8];
};
