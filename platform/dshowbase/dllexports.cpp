// The standard COM exports of a filter library built on g_Templates. This
// file is pulled in only by a module that exports these names.
#include "platform/dshowbase/factory.h"

STDAPI DllGetClassObject(REFCLSID rClsID, REFIID riid, void **pv)
{
    return DShowDllGetClassObject(rClsID, riid, pv);
}

STDAPI DllCanUnloadNow() { return DShowDllCanUnloadNow(); }
