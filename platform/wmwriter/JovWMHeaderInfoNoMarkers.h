// IWMHeaderInfo for the stand-ins that neither write nor read markers and
// scripts: no markers, no scripts, and none can be added. The writer and the
// HTTP reader derive from it and keep only the attribute members.
#pragma once
#include <windows.h>
#include <wmsdk.h>

class CJovWMHeaderInfoNoMarkers : public IWMHeaderInfo {
public:
    // IWMHeaderInfo: markers and scripts
    STDMETHODIMP GetMarkerCount(WORD *markers) override;
    STDMETHODIMP GetMarker(WORD index, WCHAR *marker_name, WORD *marker_len, QWORD *marker_time) override;
    STDMETHODIMP AddMarker(LPCWSTR_WMSDK_TYPE_SAFE marker_name, QWORD marker_time) override;
    STDMETHODIMP RemoveMarker(WORD index) override;
    STDMETHODIMP GetScriptCount(WORD *scripts) override;
    STDMETHODIMP GetScript(WORD index, WCHAR *type, WORD *type_len, WCHAR *command, WORD *command_len,
                           QWORD *script_time) override;
    STDMETHODIMP AddScript(LPCWSTR_WMSDK_TYPE_SAFE type, LPCWSTR_WMSDK_TYPE_SAFE command,
                           QWORD script_time) override;
    STDMETHODIMP RemoveScript(WORD index) override;

protected:
    virtual ~CJovWMHeaderInfoNoMarkers() = default;
};
