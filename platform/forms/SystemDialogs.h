// Every modal system dialog the programs open goes through this seam, so a
// test replaces it and drives the programs unattended: message boxes, the
// open and save dialogs, property frames, a compressor's configuration
// dialog, popup menus and the shell.
#pragma once
#include <windows.h>
#include <ole2.h>

#include <string>

struct TFileDialogOptions {
    std::string title;
    std::string filter;     // "Text|*.txt|All|*.*"
    DWORD filterIndex = 0;  // the filter chosen at first, from 1 (0: the first)
    std::string defaultExt;
    std::string initialDir;
    std::string fileName;  // in: proposed name; out: the chosen file
    DWORD flags = 0;       // OFN_* added to the dialog's own
};

class ISystemDialogs {
public:
    virtual ~ISystemDialogs() = default;
    virtual int MessageBox(HWND owner, const std::string &text, const std::string &caption, UINT type) = 0;
    // True when the user chose a file (options.fileName holds it).
    virtual bool OpenFileDialog(HWND owner, TFileDialogOptions &options) = 0;
    virtual bool SaveFileDialog(HWND owner, TFileDialogOptions &options) = 0;
    virtual HRESULT PropertyFrame(HWND owner, const std::string &caption, IUnknown *object,
                                  const CLSID *pages, ULONG pageCount) = 0;
    // The configuration dialog of a video compressor filter.
    virtual HRESULT CompressorDialog(HWND owner, IUnknown *filter) = 0;
    // The command chosen from a popup menu, 0 when none.
    virtual UINT TrackPopupMenu(HMENU menu, int x, int y, HWND owner) = 0;
    // Answers the ShellExecute result (above 32 on success).
    virtual INT_PTR ShellExecute(HWND owner, const std::string &verb, const std::string &file,
                                 const std::string &parameters, const std::string &directory, int show) = 0;
};

// The dialogs of the system.
class CSystemDialogs : public ISystemDialogs {
public:
    int MessageBox(HWND owner, const std::string &text, const std::string &caption, UINT type) override;
    bool OpenFileDialog(HWND owner, TFileDialogOptions &options) override;
    bool SaveFileDialog(HWND owner, TFileDialogOptions &options) override;
    HRESULT PropertyFrame(HWND owner, const std::string &caption, IUnknown *object, const CLSID *pages,
                          ULONG pageCount) override;
    HRESULT CompressorDialog(HWND owner, IUnknown *filter) override;
    UINT TrackPopupMenu(HMENU menu, int x, int y, HWND owner) override;
    INT_PTR ShellExecute(HWND owner, const std::string &verb, const std::string &file,
                         const std::string &parameters, const std::string &directory, int show) override;
};

// The seam in use (the system's unless replaced).
ISystemDialogs &SystemDialogs();
// Replaces the seam; null puts the system's dialogs back. The caller keeps
// ownership.
void SetSystemDialogs(ISystemDialogs *dialogs);
