/*
 * Registers the camera-sharing window message, keeps its id in a process-wide value read and
 * written with interlocked calls, and broadcasts change codes, registering on demand when no id is
 * known yet.
 */
#include "mux/CameraSharingMessage.h"

namespace {

volatile LONG g_message = 0;

HMODULE ThisModule()
{
    HMODULE module = nullptr;
    // Finds the module that holds this code from an address inside it, without taking a reference,
    // so nothing has to be freed.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&RegisterCameraSharingMessage), &module);
    return module;
}

}  // namespace

UINT RegisterCameraSharingMessage()
{
    const UINT id = RegisterWindowMessageA(kCameraSharingMessageName);
    InterlockedExchange(&g_message, static_cast<LONG>(id));
    return id;
}

// A compare-exchange of 0 with 0 changes nothing and so only reads the value atomically.
UINT CameraSharingMessage() { return static_cast<UINT>(InterlockedCompareExchange(&g_message, 0, 0)); }

void BroadcastCameraSharingChange(CameraSharingChangeCode code)
{
    UINT id = CameraSharingMessage();
    if (!id)
        id = RegisterCameraSharingMessage();
    if (!id)
        return;
    SendNotifyMessageA(HWND_BROADCAST, id, code, reinterpret_cast<LPARAM>(ThisModule()));
}
