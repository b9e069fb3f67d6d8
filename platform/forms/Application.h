// The program's application object: the message loop with key preview,
// dialog keys without Enter or Escape turned into IDOK and IDCANCEL, the
// hosted controls' accelerators, action updates when the queue runs empty,
// and the error box for exceptions caught in window procedures.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/forms/FormTypes.h"

class CComponent;
class CControl;
class CForm;

// Marks the window of a control hosted in place: its keys are previewed by
// its subclassed window procedure rather than by the loop.
constexpr char kHostedWindowProp[] = "JovForms.Hosted";

class CApplication {
public:
    // Initialises OLE and the common controls (once).
    void Initialize();
    std::string Title;

    CForm *MainForm() const { return m_mainForm; }
    void SetMainForm(CForm *form) { m_mainForm = form; }
    // Shows the main form and runs the loop until the program ends.
    void Run();
    // Takes one message and handles it; with none waiting, runs the idle
    // step and waits for the next. Answers false once the loop should end.
    bool HandleMessage();
    // Handles every waiting message, then returns (no idle step, no wait).
    void ProcessMessages();
    void Terminate();
    bool Terminated() const { return m_terminated; }
    // The idle step: OnIdle, then the action updates of every visible form.
    void Idle();
    TNotifyEvent OnIdle;

    // Shows an error caught while a handler ran (the text in the error box
    // through the system dialog seam). OnException replaces the box.
    void HandleException(CComponent *sender, const std::string &message);
    std::function<void(CComponent *sender, const std::string &message)> OnException;

    // Forms register themselves for idle updates and key preview.
    void AddForm(CForm *form);
    void RemoveForm(CForm *form);
    const std::vector<CForm *> &Forms() const { return m_forms; }

    // Hosts of in-place controls offer their accelerators here.
    using TAcceleratorHook = std::function<bool(MSG &msg)>;
    void AddAcceleratorHook(void *key, TAcceleratorHook hook);
    void RemoveAcceleratorHook(void *key);

    // Runs the form's key preview for a key message; true when the form
    // consumed the key.
    static bool PreviewKey(CForm *form, UINT msg, WPARAM &wp);
    static bool InsideHostedControl(HWND hwnd);

private:
    bool ProcessMessage(MSG &msg);
    bool IsDialogKey(MSG &msg);

    CForm *m_mainForm = nullptr;
    bool m_terminated = false;
    bool m_initialized = false;
    std::vector<CForm *> m_forms;
    std::vector<std::pair<void *, TAcceleratorHook>> m_accelerators;
};

CApplication &Application();
