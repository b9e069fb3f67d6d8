// The property frame of the control framework: a modal window that shows a
// control's property page with OK, Cancel and Apply. It stands in for
// OleCreatePropertyFrame, whose frame under Wine never calls
// IPropertyPage::Apply (neither for OK nor for Apply, which it keeps
// disabled), so no page could ever change its object.
#pragma once
#include <windows.h>
#include <ocidl.h>

// Shows the pages (by class id) editing one object; returns when the user
// closes the frame. The first page is shown.
HRESULT AxShowPropertyFrame(HWND owner, const wchar_t *caption, IUnknown *object, const CLSID *pages,
                            ULONG count);
