// Small shared types of the form layer: alignment, modal results, shift
// state, cursors and the handler types that components fire.
#pragma once
#include <windows.h>

#include <functional>
#include <stdexcept>
#include <string>

class CComponent;

enum class TAlign { None, Top, Bottom, Left, Right, Client };

// Modal results answered by CForm::ShowModal (the values of IDOK, IDCANCEL...).
enum TModalResult : int {
    mrNone = 0,
    mrOk = IDOK,
    mrCancel = IDCANCEL,
    mrAbort = IDABORT,
    mrRetry = IDRETRY,
    mrIgnore = IDIGNORE,
    mrYes = IDYES,
    mrNo = IDNO,
};

// Modifier keys held with a key or mouse event.
enum TShiftFlag : unsigned { ssShift = 1, ssAlt = 2, ssCtrl = 4 };
using TShiftState = unsigned;
// The modifier keys held now.
TShiftState CurrentShiftState();

enum class TCursor { Default, HourGlass, Arrow, Hand };

enum class TTextAlignment { Left, Right, Center };

using TNotifyEvent = std::function<void(CComponent *sender)>;
// key may be set to 0 to consume the key.
using TKeyEvent = std::function<void(CComponent *sender, WORD &key, TShiftState shift)>;
using TKeyPressEvent = std::function<void(CComponent *sender, char &key)>;

// A text-to-number conversion that failed (raised by the numeric edit and
// caught by the window procedure that ran it).
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
