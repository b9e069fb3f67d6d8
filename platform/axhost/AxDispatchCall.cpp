/*
 * Builds a by-reference argument that points at caller-owned storage.
 */
#include "platform/axhost/AxDispatchCall.h"

VARIANT AxArgRef(VARTYPE vt, void *target)
{
    VARIANT r;
    VariantInit(&r);
    r.vt = static_cast<VARTYPE>(vt | VT_BYREF);
    r.byref = target;
    return r;
}
