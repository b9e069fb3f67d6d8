// A control of the form layer: one Win32 window, subclassed so that every
// message runs through the object's window procedure inside an exception
// guard (a handler's exception reaches the application's error box, never
// Windows). Children are laid out by their alignment; notifications that
// Windows sends to a parent (commands, scrolls, notify) are handed back to
// the child that sent them.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/forms/Component.h"
#include "platform/forms/FormTypes.h"

class CForm;
class CPopupMenu;

class CControl : public CComponent {
public:
    CControl(CComponent *owner, CControl *parent);
    ~CControl() override;

    HWND Handle() const { return m_handle; }
    CControl *Parent() const { return m_parent; }
    const std::vector<CControl *> &Controls() const { return m_controls; }
    // The form this control sits on (itself for a form).
    CForm *ParentForm() const;
    // The form-layer control of a window, or null.
    static CControl *FromHandle(HWND hwnd);
    // The nearest form-layer control of a window or of one of its parents.
    static CControl *FindControl(HWND hwnd);

    void SetBounds(int left, int top, int width, int height);
    int Left() const { return m_bounds.left; }
    int Top() const { return m_bounds.top; }
    int Width() const { return m_bounds.right - m_bounds.left; }
    int Height() const { return m_bounds.bottom - m_bounds.top; }
    void SetLeft(int v) { SetBounds(v, Top(), Width(), Height()); }
    void SetTop(int v) { SetBounds(Left(), v, Width(), Height()); }
    void SetWidth(int v) { SetBounds(Left(), Top(), v, Height()); }
    void SetHeight(int v) { SetBounds(Left(), Top(), Width(), v); }
    RECT ClientRect() const;

    void SetAlign(TAlign align);
    TAlign Align() const { return m_align; }
    virtual void SetVisible(bool visible);
    bool Visible() const { return m_visible; }
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    virtual void SetEnabled(bool enabled);
    bool Enabled() const { return m_enabled; }
    virtual void SetCaption(const std::string &text);
    std::string Caption() const;
    void SetHint(const std::string &hint);
    const std::string &Hint() const { return m_hint; }
    void SetShowHint(bool show);
    bool ShowHint() const { return m_showHint; }
    void SetFocus();
    bool Focused() const;
    void Invalidate();
    // The menu shown on a right click (WM_CONTEXTMENU).
    CPopupMenu *PopupMenu = nullptr;
    // The cursor over the control's client area (the screen cursor, when
    // not the default, takes precedence).
    TCursor Cursor = TCursor::Default;
    TNotifyEvent OnResize;

    // The window procedure, replaceable at run time like a property: keep
    // the previous value and call it for the messages a replacement does not
    // handle. By default it runs WndProc.
    using TWndMethod = std::function<LRESULT(UINT msg, WPARAM wp, LPARAM lp)>;
    TWndMethod WindowProc;
    // Sends a message through the control's window procedure.
    LRESULT Perform(UINT msg, WPARAM wp, LPARAM lp);

    // Lays out the aligned children: top, bottom, left, right, then client.
    void Realign();

protected:
    struct TCreateParams {
        const char *className = nullptr;
        DWORD style = 0;
        DWORD exStyle = 0;
    };
    // Builds the window; concrete controls call it at the end of their
    // constructor, after filling the create parameters.
    void CreateHandle();
    virtual void GetCreateParams(TCreateParams &params) = 0;
    // The window exists: push state that needs it.
    virtual void HandleCreated() {}

    virtual LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp);
    // The window class's own procedure (the handling a handler may skip).
    LRESULT DefaultHandler(UINT msg, WPARAM wp, LPARAM lp);
    // Messages Windows sends to the parent, handed back to the sender.
    virtual void CommandNotify(WORD code) { (void)code; }
    virtual LRESULT NotifyReflect(NMHDR *header)
    {
        (void)header;
        return 0;
    }
    virtual void ScrollNotify(WORD code) { (void)code; }
    // A window class of the layer (our own containers), registered once.
    static const char *ContainerClass();
    void DestroyHandle();

private:
    static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT Dispatch(UINT msg, WPARAM wp, LPARAM lp);
    void AttachToParent(CControl *parent);
    void UpdateTool();

    HWND m_handle = nullptr;
    WNDPROC m_defProc = nullptr;
    CControl *m_parent = nullptr;
    std::vector<CControl *> m_controls;
    RECT m_bounds = {0, 0, 0, 0};
    TAlign m_align = TAlign::None;
    bool m_visible = true;
    bool m_enabled = true;
    bool m_showHint = true;
    bool m_realigning = false;
    bool m_toolAdded = false;
    std::string m_hint;
};
