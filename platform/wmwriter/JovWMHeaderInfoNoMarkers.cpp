/*
 * Answers every marker and script query as an empty list. Counts come back as zero, lookups and
 * removals by index fail with E_INVALIDARG, and additions report E_NOTIMPL.
 */
#include "platform/wmwriter/JovWMHeaderInfoNoMarkers.h"

STDMETHODIMP CJovWMHeaderInfoNoMarkers::GetMarkerCount(WORD *markers)
{
    if (!markers)
        return E_POINTER;
    *markers = 0;
    return S_OK;
}

// While the count is zero no index can be in range, so the output buffers are left untouched.
STDMETHODIMP CJovWMHeaderInfoNoMarkers::GetMarker(WORD, WCHAR *, WORD *, QWORD *) { return E_INVALIDARG; }

STDMETHODIMP CJovWMHeaderInfoNoMarkers::AddMarker(LPCWSTR_WMSDK_TYPE_SAFE, QWORD) { return E_NOTIMPL; }

STDMETHODIMP CJovWMHeaderInfoNoMarkers::RemoveMarker(WORD) { return E_INVALIDARG; }

STDMETHODIMP CJovWMHeaderInfoNoMarkers::GetScriptCount(WORD *scripts)
{
    if (!scripts)
        return E_POINTER;
    *scripts = 0;
    return S_OK;
}

STDMETHODIMP CJovWMHeaderInfoNoMarkers::GetScript(WORD, WCHAR *, WORD *, WCHAR *, WORD *, QWORD *)
{
    return E_INVALIDARG;
}

STDMETHODIMP CJovWMHeaderInfoNoMarkers::AddScript(LPCWSTR_WMSDK_TYPE_SAFE, LPCWSTR_WMSDK_TYPE_SAFE, QWORD)
{
    return E_NOTIMPL;
}

STDMETHODIMP CJovWMHeaderInfoNoMarkers::RemoveScript(WORD) { return E_INVALIDARG; }
