/*
 * Hands out the platform's Windows Media profile manager, writer and ASF writer filter when the
 * system can create them, and the project's own versions otherwise. Each factory clears its out
 * pointer before trying anything, so a failed call leaves null there.
 */
#include "platform/wmwriter/WMWriterStandIn.h"

#include "platform/wmwriter/JovWMAsfWriterFilter.h"
#include "platform/wmwriter/JovWMProfileManager.h"
#include "platform/wmwriter/JovWMWriter.h"

namespace {

// Signatures of the run time's exported factories, used to cast what GetProcAddress returns.
typedef HRESULT(WINAPI *PFN_WMCreateProfileManager)(IWMProfileManager **);
typedef HRESULT(WINAPI *PFN_WMCreateWriter)(IUnknown *, IWMWriter **);

// The run time's entry point, or null when it has none.
FARPROC RunTimeEntry(const char *name)
{
    // Kept loaded for the process: objects made from it may outlive any caller.
    static HMODULE module = LoadLibraryA("wmvcore.dll");
    // The library is loaded on the first call only, as a function-local static, and a failed load
    // is not retried.
    return module ? GetProcAddress(module, name) : nullptr;
}

}  // namespace

bool JovWMPlatformWriterPresent()
{
    // The system's ASF writer filter serves as the presence test for the whole run time: it is
    // made and released at once, and only its creation counts.
    IBaseFilter *filter = nullptr;
    if (FAILED(CoCreateInstance(CLSID_WMAsfWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void **>(&filter))))
        return false;
    filter->Release();
    return true;
}

HRESULT JovWMCreateProfileManager(IWMProfileManager **ppManager)
{
    if (!ppManager)
        return E_POINTER;
    *ppManager = nullptr;
    if (JovWMPlatformWriterPresent()) {
        auto create = reinterpret_cast<PFN_WMCreateProfileManager>(RunTimeEntry("WMCreateProfileManager"));
        if (create && SUCCEEDED(create(ppManager)) && *ppManager)
            return S_OK;
        *ppManager = nullptr;
    }
    *ppManager = CJovWMProfileManager::Create();
    return *ppManager ? S_OK : E_OUTOFMEMORY;
}

HRESULT JovWMCreateWriter(IWMWriter **ppWriter)
{
    if (!ppWriter)
        return E_POINTER;
    *ppWriter = nullptr;
    if (JovWMPlatformWriterPresent()) {
        auto create = reinterpret_cast<PFN_WMCreateWriter>(RunTimeEntry("WMCreateWriter"));
        if (create && SUCCEEDED(create(nullptr, ppWriter)) && *ppWriter)
            return S_OK;
        *ppWriter = nullptr;
    }
    *ppWriter = CJovWMWriter::Create();
    return *ppWriter ? S_OK : E_OUTOFMEMORY;
}

HRESULT JovCreateWMAsfWriterFilter(IBaseFilter **ppFilter)
{
    if (!ppFilter)
        return E_POINTER;
    *ppFilter = nullptr;
    // Unlike the two factories above, this one runs no presence test; it tries to create the
    // system filter directly.
    if (SUCCEEDED(CoCreateInstance(CLSID_WMAsfWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void **>(ppFilter))) &&
        *ppFilter)
        return S_OK;
    *ppFilter = nullptr;
    HRESULT hr = S_OK;
    CJovWMAsfWriterFilter *filter = CJovWMAsfWriterFilter::Create(&hr);
    // A failure that leaves hr successful is reported as out of memory.
    if (!filter)
        return FAILED(hr) ? hr : E_OUTOFMEMORY;
    *ppFilter = static_cast<IBaseFilter *>(filter);
    return S_OK;
}
