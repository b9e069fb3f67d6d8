/*
 * The system implementation of the dialog seam, and the switch that replaces it. SystemDialogs
 * returns the installed replacement when one is set, otherwise a static CSystemDialogs. Both file
 * dialogs share RunFileDialog, which turns the options into an OPENFILENAMEA and copies the chosen
 * name back.
 */
#include "platform/forms/SystemDialogs.h"

#include <commdlg.h>
#include <olectl.h>
#include <shellapi.h>
#include <strmif.h>

#include <vector>

namespace {

// The replacement set by SetSystemDialogs; this module does not own it.
ISystemDialogs *g_dialogs = nullptr;

std::wstring Wide(const std::string &s)
{
    // The first call only measures the length, terminator included. It answers 0 on failure, so
    // the buffer keeps one character and the resize leaves an empty string.
    int n = MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, nullptr, 0);
    std::wstring w(static_cast<size_t>(n > 0 ? n : 1), L'\0');
    MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, &w[0], n);
    // Drops the terminator that n counted.
    w.resize(w.size() - 1);
    return w;
}

bool RunFileDialog(HWND owner, TFileDialogOptions &o, bool save)
{
    std::vector<char> filter(o.filter.begin(), o.filter.end());
    // "Text|*.txt|All|*.*" becomes "Text\0*.txt\0All\0*.*\0\0": null-separated pairs ended by a
    // double zero, as the dialog expects.
    for (char &c : filter)
        if (c == '|')
            c = '\0';
    filter.push_back('\0');
    filter.push_back('\0');
    // The proposed name is copied into a 32768-character buffer, cut short if needed so at least
    // one zero terminator remains.
    std::vector<char> file(32768, '\0');
    o.fileName.copy(file.data(), file.size() - 1);
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = o.filter.empty() ? nullptr : filter.data();
    ofn.nFilterIndex = o.filterIndex;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrTitle = o.title.empty() ? nullptr : o.title.c_str();
    ofn.lpstrDefExt = o.defaultExt.empty() ? nullptr : o.defaultExt.c_str();
    ofn.lpstrInitialDir = o.initialDir.empty() ? nullptr : o.initialDir.c_str();
    // Saving asks before overwriting; opening requires the file to exist. The caller's flags are
    // added to these.
    ofn.Flags = o.flags | OFN_EXPLORER | OFN_HIDEREADONLY | (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
    BOOL ok = save ? GetSaveFileNameA(&ofn) : GetOpenFileNameA(&ofn);
    if (ok)
        o.fileName = file.data();
    return ok != FALSE;
}

}  // namespace

ISystemDialogs &SystemDialogs()
{
    static CSystemDialogs system;
    return g_dialogs ? *g_dialogs : system;
}

void SetSystemDialogs(ISystemDialogs *dialogs) { g_dialogs = dialogs; }

// The system's functions are named with the global scope: <windows.h> makes
// this class's MessageBox and ShellExecute MessageBoxA and ShellExecuteA,
// and an unqualified call inside them would find the member itself (the
// text converts to std::string) and recurse until the stack ran out.
int CSystemDialogs::MessageBox(HWND owner, const std::string &text, const std::string &caption, UINT type)
{
    return ::MessageBoxA(owner, text.c_str(), caption.c_str(), type);
}

bool CSystemDialogs::OpenFileDialog(HWND owner, TFileDialogOptions &options)
{
    return RunFileDialog(owner, options, false);
}

bool CSystemDialogs::SaveFileDialog(HWND owner, TFileDialogOptions &options)
{
    return RunFileDialog(owner, options, true);
}

HRESULT CSystemDialogs::PropertyFrame(HWND owner, const std::string &caption, IUnknown *object,
                                      const CLSID *pages, ULONG pageCount)
{
    std::wstring title = Wide(caption);
    return OleCreatePropertyFrame(owner, 0, 0, title.c_str(), 1, &object, pageCount,
                                  const_cast<CLSID *>(pages), 0, 0, nullptr);
}

HRESULT CSystemDialogs::CompressorDialog(HWND owner, IUnknown *filter)
{
    if (!filter)
        return E_POINTER;
    IAMVfwCompressDialogs *dialogs = nullptr;
    // The dialog opens only if the filter has the compressor-dialog interface; otherwise the
    // QueryInterface error is returned.
    HRESULT hr = filter->QueryInterface(IID_IAMVfwCompressDialogs, reinterpret_cast<void **>(&dialogs));
    if (FAILED(hr))
        return hr;
    hr = dialogs->ShowDialog(VfwCompressDialog_Config, owner);
    dialogs->Release();
    return hr;
}

UINT CSystemDialogs::TrackPopupMenu(HMENU menu, int x, int y, HWND owner)
{
    // TPM_RETURNCMD makes the call return the chosen command id (0 when cancelled) instead of
    // posting WM_COMMAND to the owner.
    return static_cast<UINT>(::TrackPopupMenu(
        menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RETURNCMD | TPM_RIGHTBUTTON, x, y, 0, owner, nullptr));
}

INT_PTR CSystemDialogs::ShellExecute(HWND owner, const std::string &verb, const std::string &file,
                                     const std::string &parameters, const std::string &directory, int show)
{
    // Empty strings become null, so the shell uses its defaults; a null verb runs the default
    // action.
    return reinterpret_cast<INT_PTR>(::ShellExecuteA(owner, verb.empty() ? nullptr : verb.c_str(), file.c_str(),
                                                   parameters.empty() ? nullptr : parameters.c_str(),
                                                   directory.empty() ? nullptr : directory.c_str(), show));
}
