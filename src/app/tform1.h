#pragma once

#include <QMargins>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/viewer_state.h"
#include "controls/control_table.h"
#include "movie/movie_reader.h"
#include "platform/file.h"
#include "playback/playback_clock.h"
#include "playback/transport.h"
#include "session/movie_session.h"
#include "view/present_geometry.h"

class QAction;
class QLabel;
class QMenu;
class QMimeData;
class QPushButton;
class QScrollArea;
class QShortcut;
class QSlider;
class QTimer;

namespace pelmora {

class PaintBoxWidget;
class RememberedChoices;
class UserServices;

// The title with no movie open; with a movie it is followed by the file name and the zoom.
inline const QString kWindowTitle = QStringLiteral("Pelmora Ver.0.03 ");

// The one window of the viewer: the picture area above a panel with the buttons, the frame
// slider and the frame counter. Every user action arrives as one of its handlers, named after
// the control and the event (OpenButtonClick, PaintBox1Paint). Handlers are connected through
// one wrapper: an error that ends a handler is reported in the error box and the handler keeps
// the state it had reached.
//
// The window owns the state that outlives a movie (the movie description, the frame index, the
// pixel table, the viewer state) and, while a movie is open, its file and working buffers.
class TForm1 final : public QWidget {
    Q_OBJECT

public:
    // Opens a movie file for reading; throws IoError when it cannot. Tests substitute one
    // that injects failures.
    using MovieFileOpener = std::function<std::unique_ptr<File>(const std::string& name)>;

    explicit TForm1(UserServices& services, QWidget* parent = nullptr);
    ~TForm1() override;

    // The controls, in the order the window declares them. The window owns them.
    QScrollArea* ScrollBox1 = nullptr;
    PaintBoxWidget* PaintBox1 = nullptr;
    QWidget* ButtonPanel = nullptr;
    QSlider* TrackBar1 = nullptr;
    QTimer* Timer1 = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* OpenButton = nullptr;
    QPushButton* CloseButton = nullptr;
    QPushButton* X1Button = nullptr;
    QPushButton* X2Button = nullptr;
    QPushButton* X3Button = nullptr;
    QPushButton* X4Button = nullptr;
    QPushButton* X8Button = nullptr;
    QPushButton* ReDrawButton = nullptr;
    QPushButton* PlayModeButton = nullptr;
    QPushButton* SaveButton = nullptr;
    QPushButton* ExitButton = nullptr;
    QPushButton* TopButton = nullptr;
    QPushButton* PreviousButton = nullptr;
    QPushButton* PlayButton = nullptr;
    QPushButton* StopButton = nullptr;
    QPushButton* NextButton = nullptr;
    QPushButton* BottomButton = nullptr;
    // Beside the panel: the playback speed shown after the counter when it is not 1, and the
    // picture's context menu.
    QLabel* SpeedLabel = nullptr;
    QMenu* PictureMenu = nullptr;

    // The control enable sets. Each sets every control it names, in a fixed order, and
    // nothing else; CanDrop and CanSeek are read when the set is applied.
    void ApplyControlSet(ControlSet set);
    void NoMovieControls() { ApplyControlSet(ControlSet::NoMovie); }
    void StoppedControls() { ApplyControlSet(ControlSet::Stopped); }
    void PlayingControls() { ApplyControlSet(ControlSet::Playing); }
    void SavingControls() { ApplyControlSet(ControlSet::Saving); }

    // The three ways a picture is fetched. Each sets Busy while it works; an error (IoError)
    // leaves the rest undone and Busy at 1. Callers set CurrentFrame first.
    void ShowPoster();
    void ShowFrame(std::int32_t n);
    void DecodeRange(std::int32_t start, std::int32_t end);

    // Draws the picture (ImageBuffer) into the picture area at the current scale.
    void PresentFrame(const std::uint8_t* picture);
    // What PresentFrame draws with now: the scale, the picture area's size and the scroll
    // positions.
    PresentPlan CurrentPlan() const;

    // Run once after the message loop has ended: releases a movie still open. May throw
    // IoError when the movie file does not close.
    void ShutDown();

    // Opens the named movie as the open dialog's choice is opened (same steps, same boxes, the
    // same window after a refusal), once the event loop runs: a movie given on the command line
    // or dropped on the window. Nothing happens if "Open" is no longer enabled by then.
    void OpenGivenMovie(const QString& name);

    void SetMovieFileOpener(MovieFileOpener opener) { openMovieFile_ = std::move(opener); }
    // Where the window keeps the user's choices from one run to the next; without it (the
    // default) nothing is kept. Set before the first open: the zoom and the Drop choice kept
    // there apply to every movie opened after. The choices must outlive the window.
    void SetRememberedChoices(RememberedChoices& choices);
    // The clock playback runs on; by default the window's own MonotonicClock. Tests and
    // benchmarks substitute theirs. The clock must outlive the window.
    void SetPlaybackClock(PlaybackClock& clock) { clock_ = &clock; }

    // Read access for the program's own tests and tools.
    const ViewerState& State() const { return state_; }
    const MovieHeader& Header() const { return *header_; }
    const QString& MovieFileName() const { return MovieFileName_; }
    const QString& SaveFileName() const { return SaveFileName_; }
    const WorkingBuffers* Buffers() const { return session_ ? &session_->buffers() : nullptr; }
    const File* MovieFile() const { return session_ ? &session_->file() : nullptr; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A movie file dropped on the window opens as one chosen in the open dialog, while "Open"
    // is enabled.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Handlers.
    void OpenButtonClick();
    void CloseButtonClick();
    void ExitButtonClick();
    void ZoomButtonClick(std::int32_t factor);
    void ReDrawButtonClick();
    void SaveButtonClick();
    void PaintBox1Paint();

    // Playback, stepping and seeking.
    void PlayButtonClick();
    void StopButtonClick();
    void PlayModeButtonClick();
    void Timer1Timer();
    void TopButtonClick();
    void PreviousButtonClick();
    void NextButtonClick();
    void BottomButtonClick();
    void TrackBar1Change();

    // The choices beside the panel (the action table): zoom to fit, loop, speed, full screen.
    void ActionUsed(const ActionRow& row);
    void FitZoomClick();
    void LoopClick();
    void SpeedChangeClick(SpeedChange change);
    void FullScreenClick();

    // The panel's controls are made, placed, connected and enabled from the control table.
    void CreateControls();
    QWidget* CreateControl(const ControlRow& row, const ControlPlace& place);
    template <typename Control>
    Control* ControlNamed(std::string_view name) const;
    // Points the named members (OpenButton, TrackBar1, ...) at their controls.
    void BindNamedControls();
    void SetTabOrder();
    void ConnectHandlers();
    // The handler of a row's button.
    void ControlUsed(const ControlRow& row);
    // Runs a handler; an exception ends it and is shown in the error box. A template, so that
    // a tick of Timer1 does not allocate to wrap its handler.
    template <typename Handler>
    void RunHandler(Handler&& handler);

    // The keys of the buttons.
    void CreateShortcuts();
    // The actions of the action table, with their keys, and the picture's context menu.
    void CreateActions();
    void CreatePictureMenu();
    // Enables the menu's items as their buttons are, and lists the recent files.
    void UpdatePictureMenu();
    QAction* ActionOf(ViewerAction action) const;

    // The open after the dialog: reads the named movie and shows its poster.
    void OpenMovie(const QString& name);
    // Whether a drop of mime would open a movie now.
    bool AcceptsDrop(const QMimeData* mime) const;

    // Carries out a transport plan on the controls, the viewer state and Timer1.
    void ApplyTransportPlan(const TransportPlan& plan);
    // The clock origin that makes CurrentFrame due now.
    void RebaseClock();
    // Starts Timer1; a movie whose tick interval is 0 does not run it at all.
    void EnableTimer1();
    // Sets the single-shot Timer1 for the moment the frame after CurrentFrame falls due.
    void ArmTimer1();

    // The window's part of the open, once the session holds the movie: zoom 1, title, picture
    // area, timer interval, playback variables, slider and captions, then the poster and the
    // controls of a stopped movie.
    void SetUpMovie();
    // Puts back everything an open that failed after its first allocation had taken.
    void UndoOpen();
    // Closes the movie file, then gives back the working buffers in reverse order.
    void ReleaseMovie();
    // Close, Exit and the end of the program: the release, then what each end resets.
    void EndMovie(MovieEnd end);
    void ResetAfterRelease(MovieEnd end);
    // Close's return to the no-movie window, after the release.
    void ResetToNoMovie();

    // Placing the window: centred on the screen with its frame, once the frame is known.
    QMargins FrameMargins() const;
    void CentreOnScreen();
    // Centres the window again when its frame first appears (seen in an event of its QWindow).
    void WatchForFrame(const QEvent& event);

    void SizePaintBox();
    // Zoom by factor (a button, Fit, the zoom kept from the last run): scale, title, picture
    // area and picture.
    void ApplyZoom(std::int32_t factor);
    // The zoom Fit chooses for the picture area as it is now.
    std::int32_t FitZoom() const;
    // While Fit is chosen, the zoom follows the picture area's size.
    void FollowPictureAreaSize();
    // The frame time of the playback clock: the movie's, at the chosen speed.
    double ClockFrameTime() const;
    void ShowSpeed();
    // What the window keeps for the next run, when it keeps anything.
    void RememberOpenedMovie();
    void RememberZoom();
    void SetLabel1(const QString& text);
    void SetTitleForZoom(std::int32_t factor);

    UserServices& services_;
    RememberedChoices* choices_ = nullptr;
    MovieFileOpener openMovieFile_;
    MonotonicClock ownClock_;
    PlaybackClock* clock_ = &ownClock_;

    // Each control of the panel beside its row of the control table, in the table's order.
    struct PanelControl {
        const ControlRow* row;
        QWidget* widget;
        ControlPlace place;  // where the table puts it
    };
    const PanelControl* PanelControlOf(const QWidget* widget) const;
    // The counter at its place, or further left when its text needs the room.
    void PlaceCounter();
    // At the open: the window grows to show the picture at zoom 1 where the screen allows.
    void GrowToShowPicture();
    std::vector<PanelControl> panelControls_;

    // Each key's shortcut and the button it clicks. A shortcut is enabled exactly while its
    // button is, so a key whose button is disabled reaches the focused control as usual.
    struct KeyBinding {
        QShortcut* shortcut;
        QPushButton* button;
    };
    std::vector<KeyBinding> keyBindings_;

    // The action of each row of the action table, in the table's order.
    std::vector<QAction*> actions_;
    // The panel's buttons that the picture's menu also offers, beside their menu items.
    std::vector<std::pair<QAction*, QPushButton*>> menuButtons_;
    QMenu* recentMenu_ = nullptr;

    ViewerState state_;
    // The description of the movie opened last, a large table taken once for the whole run.
    std::unique_ptr<MovieHeader> header_;

    QString MovieFileName_;
    QString SaveFileName_;

    // The open movie: MovieFile, the working buffers, the pixel table and the frame source.
    // Invariant: it exists exactly while MovieOpen is 1, or inside the open before it sets
    // MovieOpen.
    std::unique_ptr<MovieSession> session_;

    bool shownOnce_ = false;
    // The frame margins the window was last centred with, while it waits for its frame.
    std::optional<QMargins> centredWithMargins_;

    // Where the slider's thumb was when it was pressed.
    int sliderPressPosition_ = 0;
};

}  // namespace pelmora
