// Declarations of the Windows Media writer and network pieces that mingw-w64's
// wmsdkidl.h and dshowasf.h leave out: the network sink, its address access
// lists, the file sink and the ASF writer filter's configuration interface.
// Layouts and ids follow the platform's so that the platform's objects and the
// project's stand-ins answer the same calls.
#pragma once
#include <windows.h>
#include <strmif.h>
#include <wmsdk.h>
#include <nserror.h>

typedef enum WMT_NET_PROTOCOL { WMT_PROTOCOL_HTTP = 0 } WMT_NET_PROTOCOL;

typedef enum WM_AETYPE { WM_AETYPE_INCLUDE = 0x69, WM_AETYPE_EXCLUDE = 0x65 } WM_AETYPE;

typedef struct _WMAddressAccessEntry {
    DWORD dwIPAddress;
    DWORD dwMask;
} WM_ADDRESS_ACCESSENTRY;

// {96406BE5-2B2B-11D3-B36B-00C04F6108FF}
EXTERN_C const IID IID_IWMWriterFileSink;
// {96406BE7-2B2B-11D3-B36B-00C04F6108FF}
EXTERN_C const IID IID_IWMWriterNetworkSink;
// {BB3C6389-1633-4E92-AF14-9F3173BA39D0}
EXTERN_C const IID IID_IWMAddressAccess;
// {65A83FC2-3E98-4D4D-81B5-2A742886B33D}
EXTERN_C const IID IID_IWMAddressAccess2;
// {45086030-F7E4-486A-B504-826BB5792A3B}
EXTERN_C const IID IID_IConfigAsfWriter;
// The system's "WM ASF Writer" filter {7C23220E-55BB-11D3-8B16-00C04FB6BD3D}.
EXTERN_C const CLSID CLSID_WMAsfWriter;

struct IWMWriterFileSink : public IWMWriterSink {
    virtual HRESULT STDMETHODCALLTYPE Open(const WCHAR *pwszFilename) = 0;
};

struct IWMWriterNetworkSink : public IWMWriterSink {
    virtual HRESULT STDMETHODCALLTYPE SetMaximumClients(DWORD dwMaxClients) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMaximumClients(DWORD *pdwMaxClients) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetNetworkProtocol(WMT_NET_PROTOCOL protocol) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNetworkProtocol(WMT_NET_PROTOCOL *pProtocol) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetHostURL(WCHAR *pwszURL, DWORD *pcchURL) = 0;
    // *pdwPortNum 0 asks for any free port; the port taken is answered in it.
    virtual HRESULT STDMETHODCALLTYPE Open(DWORD *pdwPortNum) = 0;
    virtual HRESULT STDMETHODCALLTYPE Disconnect() = 0;
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
};

struct IWMAddressAccess : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetAccessEntryCount(WM_AETYPE aeType, DWORD *pcEntries) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAccessEntry(WM_AETYPE aeType, DWORD dwEntryNum,
                                                     WM_ADDRESS_ACCESSENTRY *pAddrAccessEntry) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddAccessEntry(WM_AETYPE aeType,
                                                     WM_ADDRESS_ACCESSENTRY *pAddrAccessEntry) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveAccessEntry(WM_AETYPE aeType, DWORD dwEntryNum) = 0;
};

struct IWMAddressAccess2 : public IWMAddressAccess {
    virtual HRESULT STDMETHODCALLTYPE GetAccessEntryEx(WM_AETYPE aeType, DWORD dwEntryNum, BSTR *pbstrAddress,
                                                       BSTR *pbstrMask) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddAccessEntryEx(WM_AETYPE aeType, BSTR bstrAddress, BSTR bstrMask) = 0;
};

struct IConfigAsfWriter : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE ConfigureFilterUsingProfileId(DWORD dwProfileId) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentProfileId(DWORD *pdwProfileId) = 0;
    virtual HRESULT STDMETHODCALLTYPE ConfigureFilterUsingProfileGuid(REFGUID guidProfile) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentProfileGuid(GUID *pProfileGuid) = 0;
    virtual HRESULT STDMETHODCALLTYPE ConfigureFilterUsingProfile(IWMProfile *pProfile) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentProfile(IWMProfile **ppProfile) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetIndexMode(BOOL bIndexFile) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetIndexMode(BOOL *pbIndexFile) = 0;
};

// So that __uuidof (and ComPtr::As) know them.
__CRT_UUID_DECL(IWMWriterFileSink, 0x96406be5, 0x2b2b, 0x11d3, 0xb3, 0x6b, 0x00, 0xc0, 0x4f, 0x61, 0x08, 0xff)
__CRT_UUID_DECL(IWMWriterNetworkSink, 0x96406be7, 0x2b2b, 0x11d3, 0xb3, 0x6b, 0x00, 0xc0, 0x4f, 0x61, 0x08,
                0xff)
__CRT_UUID_DECL(IWMAddressAccess, 0xbb3c6389, 0x1633, 0x4e92, 0xaf, 0x14, 0x9f, 0x31, 0x73, 0xba, 0x39, 0xd0)
__CRT_UUID_DECL(IWMAddressAccess2, 0x65a83fc2, 0x3e98, 0x4d4d, 0x81, 0xb5, 0x2a, 0x74, 0x28, 0x86, 0xb3, 0x3d)
__CRT_UUID_DECL(IConfigAsfWriter, 0x45086030, 0xf7e4, 0x486a, 0xb5, 0x04, 0x82, 0x6b, 0xb5, 0x79, 0x2a, 0x3b)
