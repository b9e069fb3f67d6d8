// Component categories of a class, through the Standard Component Categories
// Manager.
#pragma once
#include <windows.h>
#include <comcat.h>

// Adds the category to the registry's category list (description in the
// user's language) when it is not there yet.
HRESULT CreateComponentCategory(REFCATID catid, const wchar_t *description);
HRESULT RegisterClassInCategory(REFCLSID clsid, REFCATID catid);
// Answers the manager's HRESULT, or its creation failure.
HRESULT UnregisterClassInCategory(REFCLSID clsid, REFCATID catid);
