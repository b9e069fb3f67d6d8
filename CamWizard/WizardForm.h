// The camera connection wizard's one window: checks that both heads of the
// stereo camera are attached, shows each head alone for focusing, switches
// the player control to OpenGL drawing and aligns the two views from a click
// on the same far point in each, with fine nudges. The control keeps the
// calibration; the virtual camera setup in the registry gets the output mode
// each step needs.
#pragma once
#include <string>

#include "mediacenter/JovMediaPlayerXLib.h"
#include "platform/forms/Forms.h"

class TfrmAutoSetup;
class tDirectoryProcessor;

// The five values of the control's calibration members, in their order.
struct TCameraCalibration {
    double correctX = 0.0;
    double correctY = 0.0;
    double theta = 0.0;
    double barrel = 0.0;
    double zoom = 0.0;
};

// The horizontal and vertical correction (percent of the view) that brings
// the point clicked at (x2, y2) in the right view onto the same far point
// clicked at (x1, y1) in the left view, in a control width x height pixels.
struct TAlignmentShift {
    double correctX;
    double correctY;
};
TAlignmentShift AlignmentFromClicks(int x1, int y1, int x2, int y2, int width, int height);

class TfrmCamWizard : public CForm {
public:
    // Where the camera vendor's own capture program is installed.
    static constexpr char kVendorFolder[] = "C:\\Program Files\\USB CAMERA\\";

    // The player is created in place by its class id; a test may hand in an
    // automation object instead (player) and another vendor folder. The
    // virtual camera setup is that of autoSetup, which the caller owns.
    TfrmCamWizard(CComponent *owner, TfrmAutoSetup *autoSetup, IDispatch *player = nullptr,
                  const std::string &vendorFolder = kVendorFolder);
    ~TfrmCamWizard() override;
    void SetAutoSetup(TfrmAutoSetup *autoSetup) { m_autoSetup = autoSetup; }

    // Steps: 0 hardware, 1 and 2 focus left and right, 3 drawing library,
    // 5 and 6 first and second point, 7 test.
    unsigned char Step() const { return m_step; }
    void GoToStep(unsigned char n);
    bool HardwareOK() const { return m_hardwareOK; }
    long SavedRenderer() const { return m_savedRenderer; }
    const TCameraCalibration &SavedCalibration() const { return m_savedCalibration; }
    POINT FirstPoint() const { return m_first; }
    POINT SecondPoint() const { return m_second; }

    // Components (named as the program's form names them).
    CPanel *pnlTop;
    CLabel *lblTitle;
    CPanel *pnlBottom;
    CLabel *lblStatus;
    CButton *btnPrev;
    CButton *btnNext;
    CPageControl *pgWizard;
    CTabSheet *tsCameras;
    CStatusLamp *statusLeft;
    CStatusLamp *statusRight;
    CStatusLamp *statusMike;
    CTabSheet *tsFocus;
    TJovMediaPlayerX *player;
    CLabel *lblCamInfo;
    CLabel *lblFocusInfo;
    CLabel *lblAlign1;
    CLabel *lblAlign2;
    CLabel *lblAlign3;
    CLabel *lblAlign4;
    CPanel *pnlNudge;
    CLabel *lblNudge;
    CButton *btnNudgeLeft;
    CButton *btnNudgeRight;
    CButton *btnNudgeUp;
    CButton *btnNudgeDown;
    CActionList *actions;
    CAction *actPrev;
    CAction *actNext;
    CAction *actCheck;
    CAction *actFocusLeft;
    CAction *actFocusRight;
    CAction *actGraphics;
    CAction *actAlignCamerasLeft;
    CAction *actAlignCamerasRight;
    CAction *actAlignCamerasTest;
    CTimer *timerCheck;
    tDirectoryProcessor *dpEtamcap;

    // The status text colour (black, red for a failed check).
    COLORREF StatusColor() const { return m_statusColor; }

protected:
    LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    void BuildWindow();
    void FormCreate();
    void FormShow();
    void FormClose();
    void timerCheckTimer();
    void actCheckExecute();
    void actNextUpdate();
    void actNextExecute();
    void actPrevExecute();
    void actFocusLeftExecute();
    void actFocusRightExecute();
    void actGraphicsExecute();
    void actAlignCamerasLeftExecute();
    void actAlignCamerasRightExecute();
    void actAlignCamerasTestExecute();
    void Nudge(double dx, double dy);
    void Finish();
    void tsFocusShow();
    void tsFocusHide();
    void playerMouseDown(long x, long y);
    void playerClick();
    bool ConnectCamera();
    void StopPicture();
    void ProcessVendorFile(const std::string &name);
    // Writes the output mode into the virtual camera setup as it is stored
    // now, changing nothing else.
    void SaveSetupOutputMode(int outputMode);
    void SetStatus(const std::string &text, COLORREF color = RGB(0, 0, 0));
    void ShowAlignGroup(bool show);
    void ShowStepLabels(int upTo);
    void Focus(long renderer, const char *camera, bool clearFlipped);
    bool FocusPageShown() const;

    TfrmAutoSetup *m_autoSetup;
    unsigned char m_step = 0;
    bool m_hardwareOK = false;
    long m_savedRenderer = 0;
    TCameraCalibration m_savedCalibration;
    POINT m_mouseDown = {0, 0};
    POINT m_first = {0, 0};
    POINT m_second = {0, 0};
    // The wizard paused the camera picture itself (the first point's frame
    // stands still): a live picture that is paused counts as stopped for
    // the control, yet the camera graph is still there.
    bool m_pausedByWizard = false;
    bool m_closed = false;
    COLORREF m_statusColor = RGB(0, 0, 0);
};
