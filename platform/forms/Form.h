// A top-level window of the program: created hidden, shown plainly or
// modally (ShowModal answers the modal result set by a button, an action or
// the close box), with key preview, size constraints, a main menu, hints and
// the action lists it updates when the application is idle. A form's own
// teardown goes in its destructor, which runs before the components it owns
// are freed.
#pragma once
#include "platform/forms/Control.h"

class CActionList;
class CMainMenu;

enum class TCloseAction { None, Hide, Free, Minimize };

class CForm : public CControl {
public:
    // owner: the owning form (modal forms centre on it), or null.
    explicit CForm(CComponent *owner);
    ~CForm() override;

    void SetVisible(bool visible) override;
    // Shows the form modally and runs messages until a modal result is set.
    int ShowModal();
    int ModalResult() const { return m_modalResult; }
    void SetModalResult(int result) { m_modalResult = result; }
    bool InModal() const { return m_modalLevel > 0; }
    // Asks the form to close (OnCloseQuery, OnClose); a modal form answers
    // Cancel, the main form ends the program.
    void Close();

    bool KeyPreview = false;
    TKeyEvent OnKeyDown;
    TKeyEvent OnKeyUp;
    TKeyPressEvent OnKeyPress;
    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    TNotifyEvent OnActivate;
    std::function<void(CComponent *sender, bool &canClose)> OnCloseQuery;
    std::function<void(CComponent *sender, TCloseAction &action)> OnClose;

    // Size limits of the window (0: none).
    int MinWidth = 0, MinHeight = 0, MaxWidth = 0, MaxHeight = 0;
    // Centre on the owning form when shown modally.
    bool CenterOnOwner = true;
    // A fixed dialog frame without border icons: no system menu, close,
    // minimise or maximise box.
    void SetDialogStyle(bool dialog);
    // The client area's colour (button face unless set); labels and check
    // and radio buttons sitting directly on the form are drawn on it too.
    void SetColor(COLORREF color);
    void SetMenu(CMainMenu *menu);
    CMainMenu *Menu() const { return m_menu; }

    // Runs the key preview handlers (called by the message loop and by
    // hosted controls' window procedures).
    void DoKey(bool down, WORD &key, TShiftState shift);
    void DoKeyPress(char &key);

    void AddActionList(CActionList *list);
    void RemoveActionList(CActionList *list);
    // Runs every action's update handler, list by list, in order.
    void UpdateActions();
    // The tooltip window that shows the hints of the form's controls.
    HWND HintWindow();

protected:
    void GetCreateParams(TCreateParams &params) override;
    LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    static const char *FormClass();
    void CloseModal();

    int m_modalResult = mrNone;
    int m_modalLevel = 0;
    bool m_dialog = false;
    HBRUSH m_brush = nullptr;  // the set colour's, or null for the class's
    COLORREF m_color = 0;
    CMainMenu *m_menu = nullptr;
    HWND m_hint = nullptr;
    std::vector<CActionList *> m_actionLists;
};
