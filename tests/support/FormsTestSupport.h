// Helpers for tests of the form layer and the programs: a message pump that
// waits for a condition (on messages, not on time), and a recording stand-in
// for the system dialog seam that answers from a script.
#pragma once
#include <windows.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/forms/Application.h"
#include "platform/forms/SystemDialogs.h"

// Handles messages (and the idle step when the queue runs empty) until done
// answers true or timeoutMs pass (a deadline for a loaded machine, never a
// pace); answers done(). done() is asked again after each message; a
// condition that no message of this thread follows (what the screen shows,
// drawn by another thread) names how often it is asked besides, askEveryMs.
inline bool PumpUntil(const std::function<bool()> &done, DWORD timeoutMs = 30000, DWORD askEveryMs = INFINITE)
{
    DWORD start = GetTickCount();
    for (;;) {
        Application().ProcessMessages();
        if (done())
            return true;
        Application().Idle();
        if (done())
            return true;
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= timeoutMs)
            return done();
        const DWORD left = timeoutMs - elapsed;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, left < askEveryMs ? left : askEveryMs, QS_ALLINPUT);
    }
}

class CRecordingDialogs : public ISystemDialogs {
public:
    struct Box {
        std::string text, caption;
        UINT type;
    };
    std::vector<Box> boxes;
    std::deque<int> boxAnswers;           // default IDOK
    std::deque<std::string> openAnswers;  // "" cancels
    std::deque<UINT> popupAnswers;        // command ids; 0 picks nothing
    std::vector<HMENU> popups;
    std::vector<std::string> shell;
    int propertyFrames = 0;
    int compressorDialogs = 0;

    CRecordingDialogs() { SetSystemDialogs(this); }
    ~CRecordingDialogs() override { SetSystemDialogs(nullptr); }

    int MessageBox(HWND, const std::string &text, const std::string &caption, UINT type) override
    {
        boxes.push_back({text, caption, type});
        return Take(boxAnswers, IDOK);
    }
    bool OpenFileDialog(HWND, TFileDialogOptions &o) override { return Answer(o); }
    bool SaveFileDialog(HWND, TFileDialogOptions &o) override { return Answer(o); }
    HRESULT PropertyFrame(HWND, const std::string &, IUnknown *, const CLSID *, ULONG) override
    {
        ++propertyFrames;
        return S_OK;
    }
    HRESULT CompressorDialog(HWND, IUnknown *) override
    {
        ++compressorDialogs;
        return S_OK;
    }
    UINT TrackPopupMenu(HMENU menu, int, int, HWND) override
    {
        popups.push_back(menu);
        return Take(popupAnswers, 0u);
    }
    INT_PTR ShellExecute(HWND, const std::string &verb, const std::string &file, const std::string &,
                         const std::string &, int) override
    {
        shell.push_back(verb + " " + file);
        return 33;
    }

private:
    template <class T> static T Take(std::deque<T> &q, T fallback)
    {
        if (q.empty())
            return fallback;
        T v = q.front();
        q.pop_front();
        return v;
    }
    bool Answer(TFileDialogOptions &o)
    {
        std::string f = Take(openAnswers, std::string());
        if (f.empty())
            return false;
        o.fileName = f;
        return true;
    }
};
