// The about box: the product's name and line, the maker's web address (a
// click opens it in a browser window of its own through the shell, since no
// embedded browser exists here) and an OK button. Made once at start-up and
// kept for the whole run.
#pragma once
#include <string>

#include "platform/forms/Forms.h"

class TAboutBox : public CForm {
public:
    explicit TAboutBox(CComponent *owner);

    static constexpr char kProductName[] = "Vistrel Media Center";
    static constexpr char kWebAddress[] = "http://www.quendara.com/";

    CPanel *Panel1 = nullptr;
    CStatusLamp *ProgramIcon = nullptr;
    CLabel *ProductName = nullptr;
    CLabel *Comments = nullptr;
    CLabel *Label1 = nullptr;
    CButton *OKButton = nullptr;

    void Label1Click(CComponent *sender);
};

// The about box made at start-up (null until then).
extern TAboutBox *AboutBox;
