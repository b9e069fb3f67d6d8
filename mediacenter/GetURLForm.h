// The "Open URL" dialog: one edit for the URL, OK (enabled while the edit is
// not empty) and Cancel. The last URL entered is offered again the next time
// during the whole run.
#pragma once
#include <string>

#include "platform/forms/Forms.h"

class TfrmGetURL : public CForm {
public:
    explicit TfrmGetURL(CComponent *owner);

    // Asks for a URL in a dialog owned by owner; empty when cancelled.
    static std::string GetURL(CComponent *owner);
    // The URL remembered from the last OK.
    static const std::string &LastURL();

    CLabel *lblURL = nullptr;
    CEdit *edtURL = nullptr;
    CButton *btnOk = nullptr;
    CButton *btnCancel = nullptr;

    void edtURLChange(CComponent *sender);
};
