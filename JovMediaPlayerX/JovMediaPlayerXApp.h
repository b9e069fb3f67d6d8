// The control module's application object: module-wide values other parts share.
#pragma once
#include <windows.h>

class CJovMediaPlayerXApp {
public:
    // At module load: records the module instance and registers the
    // camera-sharing message.
    BOOL InitInstance(HINSTANCE instance);
    int ExitInstance();

    HINSTANCE ModuleInstanceValue() const { return m_instance; }
    UINT CameraSharingMessage() const { return m_cameraSharingMessage; }

private:
    HINSTANCE m_instance = nullptr;
    UINT m_cameraSharingMessage = 0;
};

extern CJovMediaPlayerXApp theApp;
