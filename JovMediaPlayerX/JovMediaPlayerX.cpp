// Entry points of the control module: DLL load and unload, class objects and
// self-registration.
#include <windows.h>
#include <olectl.h>

#include "JovMediaPlayerX/JovMediaPlayerXApp.h"
#include "JovMediaPlayerX/JovMediaPlayerXCtrl.h"
#include "JovMediaPlayerX/JovMediaPlayerXPropPage.h"
#include "platform/axcontrol/AxModule.h"
#include "platform/axcontrol/AxRegistry.h"

namespace {

// The module's class factories, registered in this order.
CJovMediaPlayerXCtrl::CJovMediaPlayerXCtrlFactory g_controlFactory;
CJovMediaPlayerXPropPage::CJovMediaPlayerXPropPageFactory g_pageFactory;

}  // namespace

// On attach, per-thread notifications are switched off and the load fails if InitInstance returns
// FALSE. On detach the app releases the control's window class. Every other reason returns TRUE.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        return theApp.InitInstance(instance);
    }
    if (reason == DLL_PROCESS_DETACH)
        theApp.ExitInstance();
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID *ppv)
{
    // Looks up the requested class among the module's registered factories.
    return CAxClassFactory::GetClassObject(clsid, iid, ppv);
}

STDAPI DllCanUnloadNow() { return ax::CanUnloadNow(); }

// The type library is registered first, then every class factory, stopping at the first failure.
// Each failing step returns its own SELFREG error code.
STDAPI DllRegisterServer()
{
    if (FAILED(ax::RegisterModuleTypeLib()))
        return SELFREG_E_TYPELIB;
    if (FAILED(CAxClassFactory::UpdateRegistryAll(true)))
        return SELFREG_E_CLASS;
    return S_OK;
}

// Mirrors registration. The type library is removed by its id and version, then every factory is
// called with false.
STDAPI DllUnregisterServer()
{
    if (FAILED(ax::UnregisterTypeLib(LIBID_JovMediaPlayerXLib, kJovTypeLibMajor, kJovTypeLibMinor)))
        return SELFREG_E_TYPELIB;
    if (FAILED(CAxClassFactory::UpdateRegistryAll(false)))
        return SELFREG_E_CLASS;
    return S_OK;
}
