// The media center's main window: hosts the player control over the whole
// middle of the window and drives it only through the control's dispatch
// interface. Its commands are the actions of one table (see
// MoviePlayerFormActions.cpp, one row per action), menus and buttons follow
// them; it opens movies, ".jov" playlists and per-movie alignment files
// (MoviePlayerFormFiles.cpp), keeps the seek bar, duration text, correction
// sliders and camera state pictures up to date, and reacts to the control's
// events, to device changes, keys and dropped files.
#pragma once
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "mediacenter/JovMediaPlayerXLib.h"
#include "platform/forms/Forms.h"

class TfrmMoviePlayer : public CForm {
public:
    // control: an automation object to drive in place of the player control
    // (a test's recording fake); null creates and hosts the control.
    explicit TfrmMoviePlayer(CComponent *owner, IDispatch *control = nullptr);
    ~TfrmMoviePlayer() override;

    // WM_COPYDATA code of the drop seam: the data holds file names, each
    // ended by a zero. The window builds a shell drop of them and hands it
    // to the control's window as the shell would (a drop handle cannot
    // cross processes, so a driver outside the program uses this).
    static constexpr ULONG_PTR kDropFilesCopyData = 0x4A4F5644;
    static constexpr int kMinWidth = 425;
    static constexpr int kMinHeight = 320;

    // Components
    TJovMediaPlayerX *player = nullptr;
    CPanel *pnlMiddle = nullptr;
    CPanel *pnlHCorr = nullptr;
    CTrackBar *hCorr = nullptr;
    CTrackBar *theta = nullptr;
    CPanel *pnlVCorr = nullptr;
    CTrackBar *vCorr = nullptr;
    CPanel *pnlProgress = nullptr;
    CTrackBar *progress = nullptr;
    CLabel *lblDuration = nullptr;
    CPanel *pnlPlayControl = nullptr;
    CStatusLamp *imgNoCam = nullptr;
    CStatusLamp *imgSharing = nullptr;
    CStatusLamp *imgConnected = nullptr;
    CButton *btnStop = nullptr;
    CButton *btnRewind = nullptr;
    CButton *btnPause = nullptr;
    CButton *btnPlay = nullptr;
    CButton *btnForward = nullptr;
    CButton *btnFlip = nullptr;
    CLabel *lblRenderer = nullptr;
    CButton *btnRenderer = nullptr;
    CButton *btnFullscreen = nullptr;
    CActionList *ActionList1 = nullptr;
    CMainMenu *MainMenu1 = nullptr;
    CPopupMenu *PopupMenu1 = nullptr;
    CMenuItem *miFormat = nullptr;
    CMenuItem *miSpeed = nullptr;
    CTimer *updater = nullptr;
    CTimer *camconnectedTimer = nullptr;

    // What creating the player control answered (S_OK for a bound object).
    // Without a control the window is not set up and must not be shown.
    HRESULT ControlResult = S_OK;

    // The action of that name ("actPlay"); null when there is none.
    CAction *Action(const std::string &name) const;
    // The menu item of a caption path ("View/Anaglyph/Red Blue"), or null.
    CMenuItem *MenuItem(const std::string &path) const;

    // State
    bool CameraAttached = false;
    bool LiveSession = false;
    bool Looping = false;
    std::vector<std::string> Playlist;
    int PlaylistIndex = 0;
    std::string PlaylistFileName;
    bool PlaylistActive = false;
    std::string CurrentFileName;
    bool FirstActivation = true;
    // The first argument of the command line, opened at the first activation.
    std::string CommandLineFile;

    // Opening (every open goes through OpenMediaFile)
    bool OpenMediaFile(const std::string &name);
    void OpenPlaylist(const std::string &path);
    bool PlayPlaylistItem();
    void NextPlaylistItem();
    // Writes the control's alignment beside the current file as name.lic.
    void SaveAlignment();

    // Window operations
    void UpdateMenus();
    void UpdateDuration();
    void UpdateLoopPlay();
    void EnterFullscreen();
    void LeaveFullscreen();

    // Handlers
    void camconnectedTimerTimer(CComponent *sender);
    void updaterTimer(CComponent *sender);
    void playerGraphEvent(CComponent *sender, long code, long param1, long param2);
    void playerSharingChange(CComponent *sender);
    void playerUpdateMenu(CComponent *sender);
    void progressChange(CComponent *sender);
    void vCorrChange(CComponent *sender);
    void FormKeyUp(CComponent *sender, WORD &key, TShiftState shift);
    void btnRendererClick(CComponent *sender);

    // Action handlers; a group's handlers read the value from the action's tag.
    void OutputModeExecute(CComponent *sender);
    void OutputModeUpdate(CComponent *sender);
    void actMonoUpdate(CComponent *sender);
    void actOpenGLExecute(CComponent *sender);
    void actOpenGLUpdate(CComponent *sender);
    void FreeViewingExecute(CComponent *sender);
    void InputLayoutExecute(CComponent *sender);
    void InputLayoutUpdate(CComponent *sender);
    void DrawLibraryExecute(CComponent *sender);
    void DrawLibraryUpdate(CComponent *sender);
    void actDrawLibOpenGLUpdate(CComponent *sender);
    void SizeExecute(CComponent *sender);
    void SizeUpdate(CComponent *sender);
    void SpeedExecute(CComponent *sender);
    void SpeedUpdate(CComponent *sender);
    void actFlipFieldsExecute(CComponent *sender);
    void actFlipFieldsUpdate(CComponent *sender);
    void actShowCorrectionExecute(CComponent *sender);
    void actLoopMovieExecute(CComponent *sender);
    void actLoopMovieUpdate(CComponent *sender);
    void actUseEntireDesktopExecute(CComponent *sender);
    void actUseEntireDesktopUpdate(CComponent *sender);
    void actShowControllerOptionsExecute(CComponent *sender);
    void actFullscreenExecute(CComponent *sender);
    void actFullscreenUpdate(CComponent *sender);
    void actFullscreen2Update(CComponent *sender);
    void actPlayExecute(CComponent *sender);
    void actPlayUpdate(CComponent *sender);
    void actPauseExecute(CComponent *sender);
    void actPauseUpdate(CComponent *sender);
    void actStopExecute(CComponent *sender);
    void actStopUpdate(CComponent *sender);
    void actRewindExecute(CComponent *sender);
    void actRewindUpdate(CComponent *sender);
    void actForwardExecute(CComponent *sender);
    void actForwardUpdate(CComponent *sender);
    void actCloseExecute(CComponent *sender);
    void actExitExecute(CComponent *sender);
    void actAboutExecute(CComponent *sender);
    void actOpenExecute(CComponent *sender);
    void actOpenURLExecute(CComponent *sender);
    void actSaveLicFileExecute(CComponent *sender);
    void actSaveLicFileUpdate(CComponent *sender);

    // Live camera and network sessions (MoviePlayerFormLive.cpp).
    // -1 no camera, 0 cancelled or the heads not found, 1 camera ready.
    int CheckCamera();
    void LiveCameraUpdate(CComponent *sender);
    void actDualJovDuvoViewExecute(CComponent *sender);
    void actDuvoCaptureExecute(CComponent *sender);
    void actWMEHostExecute(CComponent *sender);
    void actWMEReceiveExecute(CComponent *sender);
    // A message box with an OK button, the program's title and the icon.
    void LiveMessage(const std::string &text, UINT icon);

    // One action of the table: its name, caption, hint, value (the tag that
    // a group's shared handlers read) and handlers (null: none).
    struct TActionRow {
        const char *name;
        const char *caption;
        const char *hint;
        long value;
        void (TfrmMoviePlayer::*execute)(CComponent *);
        void (TfrmMoviePlayer::*update)(CComponent *);
    };
    static const TActionRow kActions[];
    static const size_t kActionCount;

protected:
    LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    void CreateComponents();
    void CreateActions();
    void CreateMenus();
    void FormCreate();
    void FormDestroy();
    void FormActivate(CComponent *sender);
    void FormClose(CComponent *sender, TCloseAction &action);
    LRESULT PlayerWindowProc(UINT msg, WPARAM wp, LPARAM lp);
    void PlayerImageDrop(HDROP drop);
    void DropFromCopyData(const COPYDATASTRUCT *data);
    void LayoutPlayControl();
    void ApplyAlignment(const std::string &movie);
    static bool HasAlignment(const std::string &movie);
    void ResetAlignment();

    // Handlers of the three correction sliders, detached while the menus
    // refresh them.
    void DetachSliders();
    void AttachSliders();
    TWndMethod m_oldPlayerWindowProc;
    std::vector<CAction *> m_actions;
};
