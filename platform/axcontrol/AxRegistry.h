// Registry entries that an in-process ActiveX control server writes for its
// classes and type library.
#pragma once
#include <windows.h>
#include <ole2.h>

namespace ax {

struct ControlRegistration {
    const CLSID *clsid;
    const char *progId;    // may be null
    const char *typeName;  // default value of the class key
    int toolboxBitmapId;   // resource id in the module; 0 writes no ToolboxBitmap32
    DWORD miscStatus;      // OLEMISC_* for DVASPECT_CONTENT
    const GUID *typeLib;   // may be null
    WORD typeLibMajor;
    WORD typeLibMinor;
    bool control;  // writes the "Control" marker key
};

// Class key, InprocServer32 (this module, apartment threaded), ProgID and, for a
// control, Control, ToolboxBitmap32, MiscStatus, TypeLib and Version.
HRESULT RegisterServerClass(const ControlRegistration &reg);
// Removes the class key and the ProgID key (a missing key is not an error).
HRESULT UnregisterServerClass(const CLSID &clsid, const char *progId);

// Registers the type library embedded as resource TYPELIB 1 of this module.
HRESULT RegisterModuleTypeLib();
HRESULT UnregisterTypeLib(const GUID &libid, WORD major, WORD minor);
// The registered library, or the one embedded in this module when it is not registered.
HRESULT LoadTypeLib(const GUID &libid, WORD major, WORD minor, LCID lcid, ITypeLib **lib);

// "{xxxxxxxx-...}" in 8-bit text.
void GuidToString(const GUID &guid, char (&text)[40]);

}  // namespace ax
