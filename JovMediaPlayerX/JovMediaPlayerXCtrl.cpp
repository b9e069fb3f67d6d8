/*
 * Gives the scriptable player control its COM identity: dispatch, persistence and property-page
 * tables handed to CAxControl, plus the class factory and registration. It also implements object
 * safety and the Windows Media reader callbacks. Reader status arrives on the reader's thread, is
 * copied into a CoTaskMem record and posted to the control window. WindowProc acts on the record
 * and frees it, and DropQueuedStatus frees any still queued when the window or control goes.
 * Credentials are stored under m_csCredentials and handed back by AcquireCredentials only to the
 * host they were stored for.
 */
#include "JovMediaPlayerX/JovMediaPlayerXCtrl.h"

#include "JovMediaPlayerX/AuthenticateDialog.h"
#include "common/UrlAllowList.h"
#include "filters/stereorenderer/IJovStereoRenderer.h"
#include "JovMediaPlayerX/resource.h"
#include "common/Cathelp.h"
#include "platform/axcontrol/AxRegistry.h"

namespace {

// Interface ids the import libraries do not carry.
constexpr IID kIidObjectSafety = {
    0xcb5bdc81, 0x93c1, 0x11cf, {0x8f, 0x20, 0x00, 0x80, 0x5f, 0x2c, 0xd0, 0x64}};
constexpr IID kIidWMStatusCallback = {
    0x6d7cdc70, 0x9888, 0x11d3, {0x8e, 0xdc, 0x00, 0xc0, 0x4f, 0x61, 0x09, 0xcf}};
constexpr IID kIidWMCredentialCallback = {
    0x342e0eb7, 0xe651, 0x450c, {0x97, 0x5b, 0x2a, 0xce, 0x2c, 0x90, 0xc4, 0x8e}};

// Safe-for-scripting and safe-for-initializing categories: the control declares
// its safety at run time only, and removes itself from both on unregistration.
constexpr CATID kCatidSafeForScripting = {
    0x7dd95801, 0x9882, 0x11cf, {0x9f, 0xa9, 0x00, 0xaa, 0x00, 0x6c, 0x42, 0xc4}};
constexpr CATID kCatidSafeForInitializing = {
    0x7dd95802, 0x9882, 0x11cf, {0x9f, 0xa9, 0x00, 0xaa, 0x00, 0x6c, 0x42, 0xc4}};

// The safety each interface claims: callers for automation, data for persistence.
struct SafetyRow {
    // The interface this row covers.
    const IID *iid;
    // The single safety bit reported as enabled for the interface. SetInterfaceSafetyOptions
    // accepts only this exact value.
    DWORD option;
};
// An interface the control exposes but that is not listed here reports E_NOINTERFACE from both
// safety methods.
const SafetyRow kSafety[] = {
    {&IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_CALLER},
    {&IID_IPersistPropertyBag, INTERFACESAFE_FOR_UNTRUSTED_DATA},
    {&IID_IPersistStreamInit, INTERFACESAFE_FOR_UNTRUSTED_DATA},
    {&IID_IPersistStorage, INTERFACESAFE_FOR_UNTRUSTED_DATA},
    {&IID_IPersistMemory, INTERFACESAFE_FOR_UNTRUSTED_DATA},
};

// Linear scan of kSafety; returns nullptr when the interface is not listed.
const SafetyRow *FindSafety(REFIID iid)
{
    for (const SafetyRow &row : kSafety)
        if (IsEqualIID(iid, *row.iid))
            return &row;
    return nullptr;
}

// Converts through a BSTR, taking the length from SysStringLen. A null BSTR yields an empty
// string.
std::wstring WideOf(const std::string &text)
{
    BSTR b = AxStringToBstr(text);
    std::wstring w(b ? b : L"", b ? SysStringLen(b) : 0);
    SysFreeString(b);
    return w;
}

// A null pointer yields an empty string without allocating.
std::string NarrowOf(const WCHAR *text)
{
    if (!text)
        return std::string();
    BSTR b = SysAllocString(text);
    std::string s = AxBstrToString(b);
    SysFreeString(b);
    return s;
}

// Frees the copied value, then the record. Both come from CoTaskMemAlloc in OnStatus. A null
// record is ignored.
void FreeStatusRecord(JovWmStatusRecord *record)
{
    if (!record)
        return;
    CoTaskMemFree(record->value);
    CoTaskMemFree(record);
}

// Copies text with its terminating zero into a buffer of size characters,
// cutting it short rather than leaving the buffer unterminated.
bool CopyToBuffer(const std::wstring &text, WCHAR *buffer, DWORD size)
{
    if (!buffer || size == 0)
        return false;
    // Keeps at most size - 1 characters. With size 4, "abcdef" becomes "abc" plus the zero; with
    // size 1, only the zero is written.
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    for (size_t i = 0; i < n; ++i)
        buffer[i] = text[i];
    buffer[n] = 0;
    return true;
}

}  // namespace

// The static tables behind ControlInfo, gathered in one struct so one alias names them.
struct CJovMediaPlayerXCtrlTables {
    using C = CJovMediaPlayerXCtrl;

    // Each entry binds a dispatch id to a method or a getter/setter pair. Scripts reach members by
    // these numbers, so renumbering one changes what existing callers reach.
    static constexpr AxDispEntry kMembers[] = {
        AxMethod<&C::AboutBox>(DISPID_ABOUTBOX),
        AxReadOnlyProperty<&CAxControl::GetReadyState>(DISPID_READYSTATE),
        AxMethod<&C::Play>(1),
        AxMethod<&C::Pause>(2),
        AxMethod<&C::Stop>(3),
        AxMethod<&C::Step>(4),
        AxMethod<&C::Restart>(5),
        AxMethod<&C::SeekFrame>(6),
        AxProperty<&C::GetRate, &C::SetRate>(7),
        AxMethod<&C::OpenFile>(8),
        AxMethod<&C::OpenURL>(9),
        AxMethod<&C::Close>(10),
        AxMethod<&C::IsOpen>(11),
        AxProperty<&C::GetSize, &C::SetSize>(12),
        AxProperty<&C::GetRenderer, &C::SetRenderer>(15),
        AxProperty<&C::GetFlipped, &C::SetFlipped>(16),
        AxMethod<&C::GetState>(17),
        AxMethod<&C::GetFrame>(18),
        AxMethod<&C::SetFrame>(19),
        AxProperty<&C::GetFullscreen, &C::SetFullscreen>(20),
        AxProperty<&C::GetShowToolbar, &C::SetShowToolbar>(21),
        AxMethod<&C::IsRewindEnabled>(23),
        AxMethod<&C::IsStepBackEnabled>(24),
        AxMethod<&C::IsPlayEnabled>(25),
        AxMethod<&C::IsStopEnabled>(26),
        AxMethod<&C::IsPauseEnabled>(27),
        AxMethod<&C::IsStepForwardEnabled>(28),
        AxMethod<&C::IsFastForwardEnabled>(29),
        AxMethod<&C::GetVersion>(30),
        AxMethod<&C::CheckVersion>(31),
        AxProperty<&C::GetVerticalCorrection, &C::SetVerticalCorrection>(32),
        AxProperty<&C::GetCrossCorrection, &C::SetCrossCorrection>(33),
        AxProperty<&C::GetSplitter, &C::SetSplitter>(34),
        AxMethod<&C::IsOpenGLStereoAvailable>(35),
        AxProperty<&C::GetLoopPlay, &C::SetLoopPlay>(36),
        AxMethod<&C::GetDurationTime>(37),
        AxMethod<&C::GetDurationFrame>(38),
        AxMethod<&C::GetPosition>(39),
        AxMethod<&C::SeekPosition>(40),
        AxMethod<&C::PreviewDuvoCamera>(41),
        AxMethod<&C::PreviewDuvoCameraSingle>(42),
        AxMethod<&C::CameraProperties>(43),
        AxMethod<&C::IsPreview>(44),
        AxMethod<&C::ConferenceConnect>(53),
        AxMethod<&C::ConferenceDuvoCameraSingle>(54),
        AxMethod<&C::ConferenceDuvoCamera>(55),
        AxProperty<&C::GetUseEntireDesktopForFullscreen, &C::SetUseEntireDesktopForFullscreen>(59),
        AxMethod<&C::GetDefaultMediaTypeForSource>(60),
        AxMethod<&C::SetDefaultMediaTypeForSource>(61),
        AxProperty<&C::GetFlashFPS, &C::SetFlashFPS>(66),
        AxMethod<&C::AttachToFlash>(67),
        AxMethod<&C::ExternalControllerOptions>(68),
        AxMethod<&C::OpenWMEHttpHost>(69),
        AxProperty<&C::GetDrawLibrary, &C::SetDrawLibrary>(70),
        AxProperty<&C::GetDrawLibraryQuality, &C::SetDrawLibraryQuality>(71),
        AxMethod<&C::OpenWMEWebHost>(72),
        AxMethod<&C::OpenURLCredentials>(73),
        AxMethod<&C::OpenJPS>(74),
        AxProperty<&C::GetSrc, &C::SetSrc>(76),
        AxMethod<&C::OpenWMEFileCapture>(77),
        AxMethod<&C::OpenWMEFileCapture2>(78),
        AxMethod<&C::OpenDSFileCapture>(80),
        AxMethod<&C::OpenDSFileCapture2>(81),
        AxMethod<&C::IsOpenGLSoftwareStereoAvailable>(82),
        AxMethod<&C::IsOpenGLDrawLibraryAvailable>(83),
        AxProperty<&C::GetThetaCorrection, &C::SetThetaCorrection>(84),
        AxProperty<&C::GetFlippedInput, &C::SetFlippedInput>(85),
        AxMethod<&C::ResetCorrection>(86),
        AxProperty<&C::GetBarrelCorrection, &C::SetBarrelCorrection>(87),
        AxMethod<&C::PreviewVirtualCamera>(88),
        AxProperty<&C::GetAllowPopup, &C::SetAllowPopup>(90),
        AxMethod<&C::GetCameraSample>(91),
        AxProperty<&C::GetRenderTestPattern, &C::SetRenderTestPattern>(92),
        AxProperty<&C::GetPopupMenuMode, &C::SetPopupMenuMode>(93),
        AxMethod<&C::AutoCalibrate>(94),
        AxMethod<&C::CancelAutoCalibrate>(95),
        AxMethod<&C::GetAutoCalibrateStatus>(96),
        AxMethod<&C::SetCameraCalibration>(97),
        AxMethod<&C::GetCameraCalibration>(98),
        AxProperty<&C::GetAllow3D, &C::SetAllow3D>(99),
        AxProperty<&C::GetGammaRed, &C::SetGammaRed>(100),
        AxProperty<&C::GetGammaGreen, &C::SetGammaGreen>(101),
        AxProperty<&C::GetGammaBlue, &C::SetGammaBlue>(102),
        AxProperty<&C::GetBrightness, &C::SetBrightness>(103),
        AxProperty<&C::GetColorTransformType, &C::SetColorTransformType>(104),
        AxMethod<&C::ReloadViewingPreferences>(105),
        AxMethod<&C::FastForward>(106),
        AxMethod<&C::IsCameraSharing>(107),
        AxProperty<&C::GetExposure, &C::SetExposure>(108),
        AxProperty<&C::GetExposureAuto, &C::SetExposureAuto>(109),
        AxMethod<&C::FindCameras>(110),
        AxReadOnlyProperty<&C::GetFoundLeftCamera>(111),
        AxReadOnlyProperty<&C::GetFoundRightCamera>(112),
        AxProperty<&C::GetSharedKey, &C::SetSharedKey>(113),
    };

    // Exchanged in this order, after the framework's own version and extent.
    static inline const AxPersistEntry kPersist[] = {
        {"Rate", VT_R8, AX_PERSIST_FIELD(C, m_rate), 1.0, nullptr},
        {"Size", VT_R8, AX_PERSIST_FIELD(C, m_size), -2.0, nullptr},
        {"Splitter", VT_I4, AX_PERSIST_FIELD(C, m_splitter), 0, nullptr},
        {"VerticalCorrection", VT_R8, AX_PERSIST_FIELD(C, m_verticalCorrection), 0.0, nullptr},
        {"CrossCorrection", VT_R8, AX_PERSIST_FIELD(C, m_crossCorrection), 0.0, nullptr},
        {"ThetaCorrection", VT_R8, AX_PERSIST_FIELD(C, m_thetaCorrection), 0.0, nullptr},
        {"BarrelCorrection", VT_R8, AX_PERSIST_FIELD(C, m_barrelCorrection), 0.0, nullptr},
        {"Src", VT_BSTR, AX_PERSIST_FIELD(C, m_src), 0, ""},
        {"ShowToolbar", VT_I2, AX_PERSIST_FIELD(C, m_showToolbar), 1, nullptr},
        {"Flipped", VT_I2, AX_PERSIST_FIELD(C, m_flipped), 0, nullptr},
        {"FlippedInput", VT_I2, AX_PERSIST_FIELD(C, m_flippedInput), 0, nullptr},
        {"AllowPopup", VT_I2, AX_PERSIST_FIELD(C, m_allowPopup), 0, nullptr},
    };

    // The single property page the control offers.
    static constexpr CLSID kPages[] = {CLSID_JovMediaPlayerXPropPage};
};

// Built once, on the first call, as a function-local static. Every count is taken from its array's
// size, so adding a table row needs no other edit.
const AxControlInfo &CJovMediaPlayerXCtrl::ControlInfo()
{
    using T = CJovMediaPlayerXCtrlTables;
    static const AxControlInfo info = {
        &CLSID_JovMediaPlayerXCtrl,
        &DIID_DJovMediaPlayerX,
        &DIID_DJovMediaPlayerXEvents,
        &LIBID_JovMediaPlayerXLib,
        kJovTypeLibMajor,
        kJovTypeLibMinor,
        IDS_JOVMEDIAPLAYERX,
        kJovControlMiscStatus,
        T::kPages,
        sizeof T::kPages / sizeof T::kPages[0],
        T::kMembers,
        sizeof T::kMembers / sizeof T::kMembers[0],
        T::kPersist,
        sizeof T::kPersist / sizeof T::kPersist[0],
        kJovPersistVersion,
    };
    return info;
}

// ---- factory

HRESULT CJovMediaPlayerXCtrl::CJovMediaPlayerXCtrlFactory::CreateObject(REFIID iid, void **ppv)
{
    // Calling Release right after QueryInterface drops the creating reference and leaves only the
    // one handed to the caller. When QueryInterface fails, the same Release ends the new object.
    CJovMediaPlayerXCtrl *control = new CJovMediaPlayerXCtrl();
    HRESULT hr = control->QueryInterface(iid, ppv);
    control->Release();
    return hr;
}

HRESULT CJovMediaPlayerXCtrl::CJovMediaPlayerXCtrlFactory::UpdateRegistry(bool reg)
{
    // The registered type name is read from the module's string table, so it matches
    // IDS_JOVMEDIAPLAYERX shown elsewhere.
    if (reg) {
        const std::string typeName = CAxControl::LoadModuleString(IDS_JOVMEDIAPLAYERX);
        ax::ControlRegistration r = {
            &CLSID_JovMediaPlayerXCtrl, kJovControlProgId,     typeName.c_str(),
            IDB_JOVMEDIAPLAYERX,        kJovControlMiscStatus, &LIBID_JovMediaPlayerXLib,
            kJovTypeLibMajor,           kJovTypeLibMinor,      true};
        return ax::RegisterServerClass(r);
    }
    // A failed category removal is not reported: the class may never have been in one.
    UnregisterClassInCategory(CLSID_JovMediaPlayerXCtrl, kCatidSafeForScripting);
    UnregisterClassInCategory(CLSID_JovMediaPlayerXCtrl, kCatidSafeForInitializing);
    // Only the server class removal decides the result.
    return ax::UnregisterServerClass(CLSID_JovMediaPlayerXCtrl, kJovControlProgId);
}

// ---- lifetime and identity

CJovMediaPlayerXCtrl::CJovMediaPlayerXCtrl() : CAxControl(ControlInfo())
{
    // Both are paired with cleanup in the destructor: GDI+ is stopped there, and m_external is
    // released if it was set.
    StartGdiplus();
    CreateExternalController();
}

CJovMediaPlayerXCtrl::~CJovMediaPlayerXCtrl()
{
    // Queued status records are freed first, while a window may still exist to peek from. GDI+ is
    // stopped last, pairing the constructor.
    DropQueuedStatus();
    ReleaseStillResources();
    DeleteSharedTransport();
    // Without a window (a script host) the graph and renderer end here.
    if (m_graph)
        CloseGraph();
    // Each held interface is released once, and only if set; m_external is null when no controller
    // was created.
    for (IUnknown *held : {static_cast<IUnknown *>(m_videoWindow), static_cast<IUnknown *>(m_rendererFilter),
                           static_cast<IUnknown *>(m_jov), static_cast<IUnknown *>(m_external)})
        if (held)
            held->Release();
    StopGdiplus();
}

// Takes the same lock AcquireCredentials reads m_currentUrl under.
void CJovMediaPlayerXCtrl::SetCurrentUrl(const std::string &url)
{
    CAutoLock lock(&m_csCredentials);
    m_currentUrl = url;
}

void CJovMediaPlayerXCtrl::DropQueuedStatus()
{
    // Records still queued for the window would never be freed once it is gone.
    MSG pending;
    HWND hwnd = GetHwnd();
    // Removes only WM_JOV_WMSTATUS messages, freeing each record they carry. Without a window
    // there is no queue to drain.
    while (hwnd && PeekMessageA(&pending, hwnd, WM_JOV_WMSTATUS, WM_JOV_WMSTATUS, PM_REMOVE))
        FreeStatusRecord(reinterpret_cast<JovWmStatusRecord *>(pending.lParam));
}

HRESULT CJovMediaPlayerXCtrl::QueryControlInterface(REFIID iid, void **ppv)
{
    using C = CJovMediaPlayerXCtrl;
    // The control-specific interfaces beyond the framework's. IBindStatusCallback uses AxEntry's
    // default id.
    const AxInterfaceEntry table[] = {
        AxEntry<C, IObjectSafety>(kIidObjectSafety),
        AxEntry<C, IWMStatusCallback>(kIidWMStatusCallback),
        AxEntry<C, IWMCredentialCallback>(kIidWMCredentialCallback),
        AxEntry<C, IBindStatusCallback>(),
    };
    return TableQueryInterface(this, table, sizeof table / sizeof table[0], iid, ppv);
}

// ---- IObjectSafety

STDMETHODIMP CJovMediaPlayerXCtrl::GetInterfaceSafetyOptions(REFIID iid, DWORD *supported, DWORD *enabled)
{
    // Both pointers are checked before anything is written.
    if (!supported || !enabled)
        return E_POINTER;
    *supported = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
    *enabled = 0;
    // The control must expose the interface; a listed interface it does not answer for is refused.
    // For example, IPersistStorage reports enabled = INTERFACESAFE_FOR_UNTRUSTED_DATA, while a
    // listed but unanswered interface gets E_NOINTERFACE with enabled left 0.
    IUnknown *unk = nullptr;
    if (FAILED(QueryInterface(iid, reinterpret_cast<void **>(&unk))))
        return E_NOINTERFACE;
    unk->Release();
    const SafetyRow *row = FindSafety(iid);
    if (!row)
        return E_NOINTERFACE;
    *enabled = row->option;
    return S_OK;
}

STDMETHODIMP CJovMediaPlayerXCtrl::SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled)
{
    // A request that sets and clears nothing succeeds for any iid, without any lookup.
    if (mask == 0 && enabled == 0)
        return S_OK;
    IUnknown *unk = nullptr;
    if (FAILED(QueryInterface(iid, reinterpret_cast<void **>(&unk))))
        return E_FAIL;
    unk->Release();
    const SafetyRow *row = FindSafety(iid);
    // Only the exact option of the row succeeds. IDispatch with mask and enabled both
    // INTERFACESAFE_FOR_UNTRUSTED_CALLER gives S_OK, while asking for both bits gives E_FAIL.
    return row && mask == row->option && enabled == row->option ? S_OK : E_FAIL;
}

// ---- IWMStatusCallback

namespace {

// Byte size of the value to copy. A string counts its terminator: "ab" is (2 + 1) * 2 = 6 bytes. A
// type with size 0 is not copied.
ULONG StatusValueSize(WMT_ATTR_DATATYPE type, const BYTE *value)
{
    switch (type) {
    case WMT_TYPE_DWORD:
    case WMT_TYPE_BOOL:
        return 4;
    case WMT_TYPE_QWORD:
        return 8;
    case WMT_TYPE_WORD:
        return 2;
    case WMT_TYPE_GUID:
        return sizeof(GUID);
    case WMT_TYPE_STRING:
        return static_cast<ULONG>((lstrlenW(reinterpret_cast<const WCHAR *>(value)) + 1) * sizeof(WCHAR));
    default:
        return 0;  // binary values carry no length here; nothing reads the copy
    }
}

}  // namespace

STDMETHODIMP CJovMediaPlayerXCtrl::OnStatus(WMT_STATUS status, HRESULT result, WMT_ATTR_DATATYPE type,
                                            BYTE *value, void *)
{
    // If the record cannot be allocated, the status is dropped; the reader always gets S_OK.
    JovWmStatusRecord *record = static_cast<JovWmStatusRecord *>(CoTaskMemAlloc(sizeof(JovWmStatusRecord)));
    if (!record)
        return S_OK;
    record->status = status;
    record->result = result;
    record->attributeType = type;
    // value stays null unless a copy was made, so FreeStatusRecord can free it unconditionally.
    record->value = nullptr;
    if (value) {
        ULONG size = StatusValueSize(type, value);
        if (size) {
            record->value = static_cast<BYTE *>(CoTaskMemAlloc(size));
            if (record->value)
                memcpy(record->value, value, size);
        }
    }
    // Called on the reader's thread: only post. Without a window nobody would free it.
    HWND hwnd = GetHwnd();
    // A successful post hands the record to WindowProc. Otherwise it is freed here.
    if (!hwnd || !PostMessageA(hwnd, WM_JOV_WMSTATUS, status, reinterpret_cast<LPARAM>(record)))
        FreeStatusRecord(record);
    return S_OK;
}

LRESULT CJovMediaPlayerXCtrl::WindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    LRESULT handled = 0;
    // Framework-handled messages go first and return their own result.
    if (HandleWindowMessage(msg, wp, lp, &handled))
        return handled;
    if (msg == WM_JOV_WMSTATUS) {
        // End of file ends the reader stream. Every status record is freed whatever its status,
        // and the message reports 1.
        if (wp == WMT_EOF)
            EndReaderStream();
        FreeStatusRecord(reinterpret_cast<JovWmStatusRecord *>(lp));
        return 1;
    }
    if (msg == WM_JOV_GRAPHNOTIFY)
        return OnGraphNotify();
    if (msg == WM_JOV_STILLREAD) {
        OnStillReadEnded(static_cast<UINT>(wp));
        return 1;
    }
    // Records still queued are freed before the window goes; the message then continues to the
    // base class.
    if (msg == WM_DESTROY)
        DropQueuedStatus();
    // A size change lays the video window out again.
    if (msg == WM_SIZE || msg == WM_SIZING)
        LayoutVideoWindow();
    return CAxControl::WindowProc(msg, wp, lp);
}

// ---- IWMCredentialCallback

void CJovMediaPlayerXCtrl::SetCredentials(const std::string &url, const std::string &user,
                                          const std::string &password)
{
    // The host is cleared when there is no user or the URL yields no host name.
    // CredentialsBelongTo then answers false for every site.
    CAutoLock lock(&m_csCredentials);
    m_currentUrl = url;
    m_userName = user;
    m_password = password;
    if (user.empty() || !UrlHostName(url.c_str(), m_credentialHost))
        m_credentialHost.clear();
}

// Reads m_credentialHost, so the caller holds m_csCredentials, as AcquireCredentials does.
bool CJovMediaPlayerXCtrl::CredentialsBelongTo(const WCHAR *site) const
{
    if (m_credentialHost.empty())
        return false;
    // The reader names the site as a host, possibly with a port.
    std::string asked = NarrowOf(site);
    if (asked.find("://") == std::string::npos)
        asked = "http://" + asked + "/";
    std::string host;
    return UrlHostName(asked.c_str(), host) && host == m_credentialHost;
}

STDMETHODIMP CJovMediaPlayerXCtrl::AcquireCredentials(WCHAR *realm, WCHAR *site, WCHAR *user, DWORD userSize,
                                                      WCHAR *password, DWORD passwordSize, HRESULT,
                                                      DWORD *flags)
{
    // Null or zero-length buffers fail before the lock is taken or a dialog is shown.
    if (!user || !password || userSize == 0 || passwordSize == 0)
        return E_FAIL;
    std::string storedUser, storedPassword, currentUrl;
    bool ours = false;
    {
        CAutoLock lock(&m_csCredentials);
        ours = CredentialsBelongTo(site);
        if (ours) {
            storedUser = m_userName;
            storedPassword = m_password;
        }
        currentUrl = m_currentUrl;
    }
    // The stored pair answers without a dialog only when the site matches and both user and
    // password are non-empty.
    if (ours && !storedUser.empty() && !storedPassword.empty()) {
        CopyToBuffer(WideOf(storedUser), user, userSize);
        CopyToBuffer(WideOf(storedPassword), password, passwordSize);
        if (flags)
            *flags = 0;
        return S_OK;
    }
    // Any other site gets an empty dialog: the stored password must not travel to it.
    CAuthenticateDialog dialog(NarrowOf(site), NarrowOf(realm));
    // The dialog starts filled only when the site matched; otherwise storedUser and storedPassword
    // are empty.
    dialog.m_userName = storedUser;
    dialog.m_password = storedPassword;
    // Anything but OK fails the request.
    if (dialog.DoModal(GetHwnd()) != IDOK)
        return E_FAIL;
    // The password handed back is the typed one, a colon, and the last ten characters of the
    // current URL at most. A 25-character URL contributes its last 10, a 6-character URL all 6,
    // and an empty URL leaves the password plus ":".
    const size_t tail = currentUrl.size() < 10 ? currentUrl.size() : 10;
    const std::string handed = dialog.m_password + ":" + currentUrl.substr(currentUrl.size() - tail);
    CopyToBuffer(WideOf(dialog.m_userName), user, userSize);
    CopyToBuffer(WideOf(handed), password, passwordSize);
    if (flags)
        *flags = 0;
    return S_OK;
}

// ---- IBindStatusCallback
// Still pictures are read by the control's own web reader, not through a URL
// moniker (see JovMediaPlayerXCtrlStills.cpp): a binding made by someone else
// with this callback gets no picture shown.

STDMETHODIMP CJovMediaPlayerXCtrl::OnStartBinding(DWORD, IBinding *) { return S_OK; }
// These binding notifications are accepted and ignored.
STDMETHODIMP CJovMediaPlayerXCtrl::GetPriority(LONG *) { return S_OK; }
STDMETHODIMP CJovMediaPlayerXCtrl::OnLowResource(DWORD) { return S_OK; }
STDMETHODIMP CJovMediaPlayerXCtrl::OnProgress(ULONG, ULONG, ULONG, LPCWSTR) { return S_OK; }
STDMETHODIMP CJovMediaPlayerXCtrl::OnObjectAvailable(REFIID, IUnknown *) { return S_OK; }

STDMETHODIMP CJovMediaPlayerXCtrl::OnStopBinding(HRESULT, LPCWSTR) { return S_OK; }

// Asks for an asynchronous binding and leaves BINDINFO untouched. A null flags pointer fails.
STDMETHODIMP CJovMediaPlayerXCtrl::GetBindInfo(DWORD *bindf, BINDINFO *)
{
    if (!bindf)
        return E_FAIL;
    *bindf = BINDF_ASYNCHRONOUS;
    return S_OK;
}

STDMETHODIMP CJovMediaPlayerXCtrl::OnDataAvailable(DWORD, DWORD, FORMATETC *, STGMEDIUM *) { return S_OK; }

// ---- members whose behaviour is complete here

double CJovMediaPlayerXCtrl::GetVersion()
{
    // The library's minor version in tenths, whole numbers only: 0.0 for 4.0.
    return static_cast<double>(kJovTypeLibMinor / 10);
}

// Returns 1 when GetVersion is at least the requested version. A request of 0 always gets 1.
short CJovMediaPlayerXCtrl::CheckVersion(double requiredVersion)
{
    return GetVersion() >= requiredVersion ? 1 : 0;
}

// Fixed answers: software stereo is reported as absent and the OpenGL drawing library as present.
short CJovMediaPlayerXCtrl::IsOpenGLSoftwareStereoAvailable() { return 0; }
short CJovMediaPlayerXCtrl::IsOpenGLDrawLibraryAvailable() { return 1; }

// Fires event id 2 of the control's event interface.
void CJovMediaPlayerXCtrl::FireUpdateMenu() { FireEvent(2); }

// Stored members: the value is kept and the control marked modified.
void CJovMediaPlayerXCtrl::SetShowToolbar(short v)
{
    // The layout is redone because showing or hiding the toolbar changes the area left for the
    // video.
    m_showToolbar = v;
    LayoutVideoWindow();
    SetModifiedFlag();
}

void CJovMediaPlayerXCtrl::SetFlippedInput(short v)
{
    m_flippedInput = v;
    SetModifiedFlag();
}

void CJovMediaPlayerXCtrl::SetAllowPopup(short v)
{
    m_allowPopup = v;
    SetModifiedFlag();
}

void CJovMediaPlayerXCtrl::SetPopupMenuMode(short v)
{
    // The controls are refreshed so the new popup mode shows at once.
    m_popupMenuMode = v;
    UpdateControls();
    SetModifiedFlag();
}
