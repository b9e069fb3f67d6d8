/*
 * Registers component categories, and the categories a class implements, through the Standard
 * Component Categories Manager. Each function creates its own in-process ICatRegister, makes one
 * call for a single category, releases the register and returns the manager's HRESULT, or the
 * creation failure when the register cannot be made.
 */
#include "common/Cathelp.h"

namespace {

HRESULT OpenCategoryRegister(ICatRegister **reg)
{
    return CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ICatRegister,
                            reinterpret_cast<void **>(reg));
}

}  // namespace

HRESULT CreateComponentCategory(REFCATID catid, const wchar_t *description)
{
    ICatRegister *reg = nullptr;
    HRESULT hr = OpenCategoryRegister(&reg);
    if (FAILED(hr))
        return hr;
    CATEGORYINFO info = {};
    info.catid = catid;
    // The description is registered under locale 0x0409, English (United States).
    info.lcid = 0x0409;
    // The copy is cut to the field's size, terminator included. A null description is stored as an
    // empty one.
    lstrcpynW(info.szDescription, description ? description : L"",
              sizeof info.szDescription / sizeof(wchar_t));
    hr = reg->RegisterCategories(1, &info);
    reg->Release();
    return hr;
}

HRESULT RegisterClassInCategory(REFCLSID clsid, REFCATID catid)
{
    ICatRegister *reg = nullptr;
    HRESULT hr = OpenCategoryRegister(&reg);
    if (FAILED(hr))
        return hr;
    CATID ids[1] = {catid};
    hr = reg->RegisterClassImplCategories(clsid, 1, ids);
    reg->Release();
    return hr;
}

HRESULT UnregisterClassInCategory(REFCLSID clsid, REFCATID catid)
{
    ICatRegister *reg = nullptr;
    HRESULT hr = OpenCategoryRegister(&reg);
    if (FAILED(hr))
        return hr;
    CATID ids[1] = {catid};
    hr = reg->UnRegisterClassImplCategories(clsid, 1, ids);
    reg->Release();
    return hr;
}
