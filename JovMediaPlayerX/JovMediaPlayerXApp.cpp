/*
 * Holds the module instance and a registered window message id, both set once at DLL load by
 * InitInstance and read through theApp's accessors.
 */
#include "JovMediaPlayerX/JovMediaPlayerXApp.h"

#include "platform/axcontrol/AxControl.h"
#include "platform/axcontrol/AxModule.h"

CJovMediaPlayerXApp theApp;

BOOL CJovMediaPlayerXApp::InitInstance(HINSTANCE instance)
{
    if (!instance)
        return FALSE;
    ax::SetModuleInstance(instance);
    m_instance = instance;
    m_cameraSharingMessage = RegisterWindowMessageA("QuendaraInc.CameraSharingChange");
    return TRUE;
}

int CJovMediaPlayerXApp::ExitInstance()
{
    CAxControl::UnregisterWindowClass();
    return 0;
}
