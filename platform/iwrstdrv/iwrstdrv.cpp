// Stand-in for the head-mounted display vendor's stereo-switch library: records
// every call and misbehaves on request, as the shared block says.
#include "platform/iwrstdrv/IwrStandIn.h"

namespace {

HANDLE g_mapping = nullptr;
// Null when the block could not be mapped; every export then still answers but records nothing.
IwrStandIn::Block *g_block = nullptr;

void Record(IwrStandIn::CallKind kind, HANDLE handle, LONG arg)
{
    if (!g_block)
        return;
    // delayMs is indexed directly by CallKind, whose values 1 to 5 fit its six entries.
    LONG delay = g_block->delayMs[kind];
    // Each call, from any thread, gets its own slot; callCount keeps growing past kMaxCalls, so a
    // test can tell how many calls went unrecorded.
    LONG slot = InterlockedIncrement(&g_block->callCount) - 1;
    if (slot < IwrStandIn::kMaxCalls) {
        IwrStandIn::Call &c = g_block->calls[slot];
        c.kind = kind;
        c.arg = arg;
        c.handle = reinterpret_cast<LONGLONG>(handle);
    }
    // The sleep follows the recording, so a test sees the call while it is still blocking.
    if (delay > 0)
        Sleep(static_cast<DWORD>(delay));
}

}  // namespace

extern "C" {

__declspec(dllexport) HANDLE IWRSTEREO_Open(void)
{
    HANDLE h = reinterpret_cast<HANDLE>(IwrStandIn::kHandle);
    if (g_block && g_block->failOpen)
        h = INVALID_HANDLE_VALUE;
    Record(IwrStandIn::Open, h, 0);
    return h;
}

__declspec(dllexport) BOOL IWRSTEREO_Close(HANDLE handle)
{
    Record(IwrStandIn::Close, handle, 0);
    return TRUE;
}

__declspec(dllexport) BOOL IWRSTEREO_SetStereo(HANDLE handle, BOOL on)
{
    Record(IwrStandIn::SetStereo, handle, on);
    return TRUE;
}

__declspec(dllexport) BOOL IWRSTEREO_SetLR(HANDLE handle, BOOL eye)
{
    Record(IwrStandIn::SetLR, handle, eye);
    return TRUE;
}

__declspec(dllexport) BOOL IWRSTEREO_WaitForAck(HANDLE handle, BOOL eye)
{
    Record(IwrStandIn::WaitForAck, handle, eye);
    return TRUE;
}

}  // extern "C"

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        // The mapping name is per process, so this DLL and the test in the same process share one
        // block.
        g_block = IwrStandIn::OpenBlock(&g_mapping);
        if (g_block)
            InterlockedIncrement(&g_block->attachCount);
    } else if (reason == DLL_PROCESS_DETACH) {
        if (g_block) {
            InterlockedIncrement(&g_block->detachCount);
            UnmapViewOfFile(g_block);
            g_block = nullptr;
        }
        if (g_mapping) {
            CloseHandle(g_mapping);
            g_mapping = nullptr;
        }
    }
    return TRUE;
}
