// Shared-memory contract between the iwrstdrv stand-in and the tests that drive it.
#pragma once
#include <windows.h>
#include <stdio.h>

namespace IwrStandIn {

enum CallKind : LONG { Open = 1, Close = 2, SetStereo = 3, SetLR = 4, WaitForAck = 5 };

struct Call {
    LONG kind;
    LONG arg;         // on flag for SetStereo, eye for SetLR and WaitForAck
    LONGLONG handle;  // handle passed in (Open: the handle answered)
};

constexpr LONG kMaxCalls = 1024;
constexpr LONGLONG kHandle = 0x5EED;

struct Block {
    // Set by the test.
    LONG failOpen;    // IWRSTEREO_Open answers -1
    LONG delayMs[6];  // per CallKind: how long that call blocks
    // Written by the stand-in.
    LONG attachCount;  // DLL_PROCESS_ATTACH seen
    LONG detachCount;  // DLL_PROCESS_DETACH seen
    LONG callCount;    // total calls, may exceed kMaxCalls
    Call calls[kMaxCalls];
};

// One block per process, so parallel test programs do not see each other.
inline void MappingName(char (&name)[64], DWORD pid = GetCurrentProcessId())
{
    snprintf(name, sizeof name, "JovIwrStandIn.%lu", static_cast<unsigned long>(pid));
}

// Opens (or creates) this process's block; the caller keeps the mapping handle
// open for as long as the block must survive and unmaps the view it got.
inline Block *OpenBlock(HANDLE *mapping)
{
    char name[64];
    MappingName(name);
    *mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(Block), name);
    if (!*mapping)
        return nullptr;
    void *view = MapViewOfFile(*mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Block));
    if (!view) {
        CloseHandle(*mapping);
        *mapping = nullptr;
    }
    return static_cast<Block *>(view);
}

}  // namespace IwrStandIn
