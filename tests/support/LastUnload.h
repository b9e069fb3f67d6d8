// Hearing the last step of a program's exit: the loader tells a registered
// callback of every module it unloads, and unloads ntdll.dll last, once every
// other module's unload has run. Kept free of the C++ library: the callback
// runs after the exit has destroyed the program's objects.
#pragma once
#include <windows.h>

#include <winternl.h>

namespace lastunload {

struct DllNotificationData {
    ULONG flags;
    const UNICODE_STRING *fullName;
    const UNICODE_STRING *baseName;
    void *base;
    ULONG size;
};
using Callback = void(CALLBACK *)(ULONG, const DllNotificationData *, void *);

// True for the notice that ntdll.dll is unloaded.
inline bool IsLast(ULONG reason, const DllNotificationData *data)
{
    constexpr ULONG kUnloaded = 2;
    if (reason != kUnloaded || !data || !data->baseName || !data->baseName->Buffer)
        return false;
    static const char kLast[] = "ntdll.dll";
    const UNICODE_STRING &name = *data->baseName;
    if (name.Length != (sizeof kLast - 1) * sizeof(wchar_t))
        return false;
    for (size_t i = 0; i < sizeof kLast - 1; ++i) {
        const wchar_t c = name.Buffer[i];
        if ((c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c) != static_cast<wchar_t>(kLast[i]))
            return false;
    }
    return true;
}

// Registers the callback for the loader's notices; false when it cannot.
inline bool Watch(Callback callback)
{
    using Register = NTSTATUS(NTAPI *)(ULONG, Callback, void *, void **);
    const auto registerNotification =
        reinterpret_cast<Register>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "LdrRegisterDllNotification"));
    void *cookie = nullptr;
    return registerNotification && registerNotification(0, callback, nullptr, &cookie) == 0;
}

}  // namespace lastunload
