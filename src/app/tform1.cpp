#include "app/tform1.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <array>
#include <stdexcept>
#include <string_view>

#include "app/frame_counter_label.h"
#include "app/frame_slider.h"
#include "platform/qt/user_services.h"
#include "view/paint_box_widget.h"
#include "view/present_geometry.h"
#include "view/view_surface.h"

namespace pelmora {

namespace {

constexpr int kClientWidth = 512;
constexpr int kClientHeight = 453;
constexpr int kPanelHeight = 73;

const QString kNoFrameCaption = QStringLiteral("----/----");

QString Caption(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A proportional Japanese Gothic face at 12 pixels. When the IPA face is missing, the style
// hint keeps the fallback proportional (left alone, Qt may pick a fixed-width face).
QFont WindowFont() {
    QFont font(QStringLiteral("IPAPGothic"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(12);
    font.setWeight(QFont::Normal);
    if (QFontInfo(font).family() != QStringLiteral("IPAPGothic")) {
        font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        font.setPixelSize(12);
    }
    return font;
}

// Turns a size in screen pixels into a widget extent. The picture area grows with the frame
// size times the zoom, which for the largest frames goes past what a widget can be (and past
// 32 bits); it is held at the largest widget, whose view still shows the picture's top-left.
int PaintBoxExtent(double pixels) {
    constexpr double kLargest = QWIDGETSIZE_MAX;
    if (!(pixels < kLargest)) return QWIDGETSIZE_MAX;
    if (!(pixels > 0.0)) return 0;
    return RoundHalfEven(pixels);
}

QPushButton* MakeButton(QWidget* parent, const char* name, int left, int top, int width,
                        const QString& caption) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(left, top, width, 25);
    return button;
}

// The keys a focused slider keeps for itself rather than its buttons' shortcuts.
bool SliderKeepsKey(const QKeyEvent& key) {
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    if (modifiers != Qt::NoModifier) return false;
    switch (key.key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Home:
        case Qt::Key_End:
            return true;
        default:
            return false;
    }
}

// A drop carries one local file; several files, or anything else, are refused.
QString DroppedMovieFile(const QMimeData* mime) {
    if (mime == nullptr || !mime->hasUrls()) return {};
    const QList<QUrl> urls = mime->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile()) return {};
    return urls.front().toLocalFile();
}

}  // namespace

TForm1::TForm1(UserServices& services, QWidget* parent)
    : QWidget(parent),
      services_(services),
      openMovieFile_([](const std::string& name) -> std::unique_ptr<File> {
          return DiskFile::openReadOnly(name);
      }),
      header_(std::make_unique<MovieHeader>()) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(kWindowTitle);
    setFont(WindowFont());
    CreateControls();
    SetTabOrder();
    ConnectHandlers();
    CreateShortcuts();
    SetToolTips();
    setAcceptDrops(true);
    resize(kClientWidth, kClientHeight);
}

TForm1::~TForm1() = default;

// The window as it stands at start, showing the no-movie control set.
void TForm1::CreateControls() {
    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);  // 2 pixels on each side
    ScrollBox1->setWidgetResizable(false);
    ScrollBox1->setFocusPolicy(Qt::NoFocus);
    ScrollBox1->viewport()->setBackgroundRole(QPalette::Window);
    ScrollBox1->viewport()->setAutoFillBackground(true);

    PaintBox1 = new PaintBoxWidget;
    PaintBox1->setObjectName(QStringLiteral("PaintBox1"));
    PaintBox1->resize(508, 376);
    ScrollBox1->setWidget(PaintBox1);

    ButtonPanel = new QWidget(this);
    ButtonPanel->setObjectName(QStringLiteral("ButtonPanel"));
    ButtonPanel->setFixedHeight(kPanelHeight);
    // The panel's controls are placed for the window's stored width: narrower, the window
    // would cut off Save and Exit.
    ButtonPanel->setMinimumWidth(kClientWidth);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ScrollBox1, 1);
    layout->addWidget(ButtonPanel, 0);

    TrackBar1 = new FrameSlider(Qt::Horizontal, ButtonPanel);
    TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
    TrackBar1->setGeometry(160, 8, 273, 25);
    TrackBar1->setRange(0, 2700);
    TrackBar1->setValue(0);
    TrackBar1->setTickInterval(1);
    TrackBar1->setTickPosition(QSlider::NoTicks);
    TrackBar1->setSingleStep(1);
    TrackBar1->setPageStep(2);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setTimerType(Qt::PreciseTimer);
    Timer1->setInterval(11);

    Label1 = new FrameCounterLabel(ButtonPanel);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(440, 16);
    // The counter's texts are plain: no look for markup in every new one.
    Label1->setTextFormat(Qt::PlainText);
    SetLabel1(kNoFrameCaption);

    QWidget* panel = ButtonPanel;
    OpenButton = MakeButton(panel, "OpenButton", 8, 40, 73, QStringLiteral("Open"));
    CloseButton = MakeButton(panel, "CloseButton", 80, 40, 73, QStringLiteral("Close"));
    X1Button = MakeButton(panel, "X1Button", 160, 40, 25, QStringLiteral("X 1"));
    X2Button = MakeButton(panel, "X2Button", 184, 40, 25, QStringLiteral("X 2"));
    X3Button = MakeButton(panel, "X3Button", 208, 40, 25, QStringLiteral("X 3"));
    X4Button = MakeButton(panel, "X4Button", 232, 40, 25, QStringLiteral("X 4"));
    X8Button = MakeButton(panel, "X8Button", 256, 40, 25, QStringLiteral("X 8"));
    ReDrawButton = MakeButton(panel, "ReDrawButton", 280, 40, 25, QStringLiteral("Re"));
    PlayModeButton = MakeButton(panel, "PlayModeButton", 304, 40, 49, Caption(kNoDropCaption));
    SaveButton = MakeButton(panel, "SaveButton", 360, 40, 73, QStringLiteral("Save"));
    ExitButton = MakeButton(panel, "ExitButton", 432, 40, 73, QStringLiteral("Exit"));
    TopButton = MakeButton(panel, "TopButton", 8, 8, 25, QStringLiteral("|<<"));
    PreviousButton = MakeButton(panel, "PreviousButton", 32, 8, 25, QStringLiteral("<||"));
    PlayButton = MakeButton(panel, "PlayButton", 56, 8, 25, Caption(kStoppedCaption));
    StopButton = MakeButton(panel, "StopButton", 80, 8, 25, QStringLiteral("[]"));
    NextButton = MakeButton(panel, "NextButton", 104, 8, 25, QStringLiteral("||>"));
    BottomButton = MakeButton(panel, "BottomButton", 128, 8, 25, QStringLiteral(">>|"));
    NoMovieControls();
}

// The panel comes first, then the picture area; within the panel the order of the controls'
// tab indices.
void TForm1::SetTabOrder() {
    QWidget* const chain[] = {
        OpenButton,     CloseButton, TopButton,  X1Button,   PreviousButton,
        TrackBar1,      PlayButton,  StopButton, NextButton, BottomButton,
        X2Button,       X3Button,    X4Button,   X8Button,   ReDrawButton,
        PlayModeButton, SaveButton,  ExitButton, ScrollBox1,
    };
    for (std::size_t i = 1; i < std::size(chain); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

template <typename Handler>
void TForm1::RunHandler(Handler&& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        services_.ReportError(this, QString::fromLocal8Bit(error.what()));
    } catch (...) {
        services_.ReportError(this, QStringLiteral("Unknown error"));
    }
}

void TForm1::ConnectClick(QPushButton* button, void (TForm1::*handler)()) {
    connect(button, &QPushButton::clicked, this,
            [this, handler] { RunHandler([this, handler] { (this->*handler)(); }); });
}

void TForm1::ConnectHandlers() {
    ConnectClick(OpenButton, &TForm1::OpenButtonClick);
    ConnectClick(CloseButton, &TForm1::CloseButtonClick);
    ConnectClick(X1Button, &TForm1::X1ButtonClick);
    ConnectClick(X2Button, &TForm1::X2ButtonClick);
    ConnectClick(X3Button, &TForm1::X3ButtonClick);
    ConnectClick(X4Button, &TForm1::X4ButtonClick);
    ConnectClick(X8Button, &TForm1::X8ButtonClick);
    ConnectClick(ReDrawButton, &TForm1::ReDrawButtonClick);
    ConnectClick(SaveButton, &TForm1::SaveButtonClick);
    ConnectClick(ExitButton, &TForm1::ExitButtonClick);
    ConnectClick(TopButton, &TForm1::TopButtonClick);
    ConnectClick(PreviousButton, &TForm1::PreviousButtonClick);
    ConnectClick(PlayButton, &TForm1::PlayButtonClick);
    ConnectClick(StopButton, &TForm1::StopButtonClick);
    ConnectClick(NextButton, &TForm1::NextButtonClick);
    ConnectClick(BottomButton, &TForm1::BottomButtonClick);
    ConnectClick(PlayModeButton, &TForm1::PlayModeButtonClick);
    PaintBox1->SetPaintHandler([this] { RunHandler([this] { PaintBox1Paint(); }); });
    connect(Timer1, &QTimer::timeout, this, [this] { RunHandler([this] { Timer1Timer(); }); });
    // The slider's change is the user's: actionTriggered comes for a drag, a click beside the
    // thumb, a key or the wheel, never for the program's setValue. The new position is in
    // sliderPosition() then; the value follows after the handler.
    connect(TrackBar1, &QSlider::actionTriggered, this,
            [this](int) { RunHandler([this] { TrackBar1Change(); }); });
    // A press and release on the thumb that does not move it raises no action; the release
    // reports the position all the same, as the release after a drag does.
    connect(TrackBar1, &QSlider::sliderPressed, this,
            [this] { sliderPressPosition_ = TrackBar1->sliderPosition(); });
    connect(TrackBar1, &QSlider::sliderReleased, this, [this] {
        if (TrackBar1->sliderPosition() == sliderPressPosition_) {
            RunHandler([this] { TrackBar1Change(); });
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Keys and tooltips.
//
// Each key clicks its button, and only while that button is enabled: the shortcut follows its
// button's enabled state, so a key whose button is disabled goes to the focused control as it
// would without the shortcut (Space then presses a focused button). The keys work whatever
// has the focus, except that a focused slider keeps its own keys: Left, Right, Home and End
// move it, which seeks, as dragging it would.

void TForm1::CreateShortcuts() {
    // Held down, a stepping key steps on; the others act once per press (a held Space would
    // otherwise play and pause by turns).
    const struct {
        QKeySequence keys;
        QPushButton* button;
        bool repeats;
    } bindings[] = {
        {QKeySequence(Qt::Key_Space), PlayButton, false},
        {QKeySequence(Qt::Key_Escape), StopButton, false},
        {QKeySequence(Qt::Key_S), StopButton, false},
        {QKeySequence(Qt::Key_Left), PreviousButton, true},
        {QKeySequence(Qt::Key_Right), NextButton, true},
        {QKeySequence(Qt::Key_Home), TopButton, false},
        {QKeySequence(Qt::Key_End), BottomButton, false},
        {QKeySequence(Qt::Key_1), X1Button, false},
        {QKeySequence(Qt::Key_2), X2Button, false},
        {QKeySequence(Qt::Key_3), X3Button, false},
        {QKeySequence(Qt::Key_4), X4Button, false},
        {QKeySequence(Qt::Key_8), X8Button, false},
        {QKeySequence(Qt::CTRL | Qt::Key_O), OpenButton, false},
        {QKeySequence(Qt::CTRL | Qt::Key_S), SaveButton, false},
        {QKeySequence(Qt::CTRL | Qt::Key_W), CloseButton, false},
    };
    for (const auto& binding : bindings) {
        auto* shortcut = new QShortcut(binding.keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        shortcut->setAutoRepeat(binding.repeats);
        shortcut->setEnabled(binding.button->isEnabled());
        QPushButton* button = binding.button;
        connect(shortcut, &QShortcut::activated, button, [button] { button->click(); });
        keyBindings_.push_back({shortcut, button});
        button->installEventFilter(this);
    }
    TrackBar1->installEventFilter(this);
}

void TForm1::SetToolTips() {
    // The buttons whose captions are symbols: a screen reader reads their names, the words of
    // the tooltip without the keys.
    const struct {
        QPushButton* button;
        const char* name;
        const char* keys;
    } symbolButtons[] = {
        {TopButton, "First frame", "Home"},    {PreviousButton, "Previous frame", "Left"},
        {PlayButton, "Play / pause", "Space"}, {StopButton, "Stop", "Esc or S"},
        {NextButton, "Next frame", "Right"},   {BottomButton, "Last frame", "End"},
    };
    for (const auto& [button, name, keys] : symbolButtons) {
        button->setAccessibleName(QLatin1String(name));
        button->setToolTip(QStringLiteral("%1 (%2)").arg(QLatin1String(name), QLatin1String(keys)));
    }
    PlayModeButton->setToolTip(
        QStringLiteral("No Drop: every frame is shown. Drop: late frames are skipped"));
    TrackBar1->setToolTip(QStringLiteral("Frame"));
    OpenButton->setToolTip(QStringLiteral("Open a movie (Ctrl+O); or drop a movie file here"));
    CloseButton->setToolTip(QStringLiteral("Close the movie (Ctrl+W)"));
    SaveButton->setToolTip(QStringLiteral("Save the picture as BMP (Ctrl+S)"));
    X1Button->setToolTip(QStringLiteral("Zoom 1 (1)"));
    X2Button->setToolTip(QStringLiteral("Zoom 2 (2)"));
    X3Button->setToolTip(QStringLiteral("Zoom 3 (3)"));
    X4Button->setToolTip(QStringLiteral("Zoom 4 (4)"));
    X8Button->setToolTip(QStringLiteral("Zoom 8 (8)"));
    ReDrawButton->setToolTip(QStringLiteral("Redraw the picture"));
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == windowHandle()) {
        WatchForFrame(*event);
    } else if (event->type() == QEvent::EnabledChange) {
        for (const KeyBinding& binding : keyBindings_) {
            if (binding.button == watched)
                binding.shortcut->setEnabled(binding.button->isEnabled());
        }
    } else if (event->type() == QEvent::ShortcutOverride && watched == TrackBar1) {
        // Accepting the override hands the key to the slider instead of the shortcut.
        auto* key = static_cast<QKeyEvent*>(event);
        if (SliderKeepsKey(*key)) {
            key->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Centred on the screen the first time the window is shown; after that where the user puts it.
// The frame that the window manager draws around the window is known only once the window has
// been mapped (a window manager may put its frame around the window where it stands, which moves
// nothing), so the window is centred at its first show with the frame known then (usually none),
// and again, once, when its frame appears.
void TForm1::showEvent(QShowEvent* event) {
    if (!shownOnce_ && isWindow()) {
        shownOnce_ = true;
        CentreOnScreen();
        if (QWindow* window = windowHandle()) {
            centredWithMargins_ = FrameMargins();
            window->installEventFilter(this);
        }
    }
    QWidget::showEvent(event);
}

void TForm1::WatchForFrame(const QEvent& event) {
    if (!centredWithMargins_) return;
    switch (event.type()) {
        case QEvent::Expose:
        case QEvent::Move:
        case QEvent::Resize:
            if (FrameMargins() != *centredWithMargins_) {
                centredWithMargins_.reset();
                CentreOnScreen();
            }
            break;
        case QEvent::WindowStateChange:  // maximised or full screen: no longer ours to place
            centredWithMargins_.reset();
            break;
        default:
            break;
    }
}

QMargins TForm1::FrameMargins() const {
    const QWindow* window = windowHandle();
    return window != nullptr ? window->frameMargins() : QMargins();
}

// The window is placed through its QWindow, which knows the frame as soon as the platform does;
// QWidget::move() goes by a frame it learns only later, and would place the window itself
// where its frame should go.
void TForm1::CentreOnScreen() {
    const QScreen* screen = this->screen();
    QWindow* window = windowHandle();
    if (screen == nullptr || window == nullptr) return;
    const QSize frameSize = size().grownBy(FrameMargins());
    window->setFramePosition(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, frameSize,
                                                 screen->availableGeometry())
                                 .topLeft());
}

// ---------------------------------------------------------------------------------------------
// Control enable sets: one row per control, in the order the sets apply them, and one column
// per set. A flag column enables its control when the flag is set at the moment the set is
// applied; Unchanged leaves the control as it is.

namespace {

enum class Enable : std::uint8_t { Off, On, IfCanDrop, IfCanSeek, Unchanged };

struct ControlRow {
    QWidget* control;
    std::array<Enable, kControlSetCount> inSet;  // indexed by ControlSet
};

}  // namespace

void TForm1::ApplyControlSet(ControlSet set) {
    using enum Enable;
    // Columns: NoMovie, Stopped, Playing, Saving.
    const ControlRow table[] = {
        {OpenButton, {On, Off, Off, Off}},
        {CloseButton, {Off, On, Off, Unchanged}},
        {X1Button, {Off, On, On, Off}},
        {X2Button, {Off, On, On, Off}},
        {X3Button, {Off, On, On, Off}},
        {X4Button, {Off, On, On, Off}},
        {X8Button, {Off, On, On, Off}},
        {ReDrawButton, {Off, On, Off, Off}},
        {PlayModeButton, {Off, IfCanDrop, IfCanDrop, Off}},
        {SaveButton, {Off, On, Off, Off}},
        {ExitButton, {On, On, Off, Off}},
        {TopButton, {Off, On, Off, Off}},
        {PreviousButton, {Off, On, Off, Off}},
        {PlayButton, {Off, On, On, Off}},
        {StopButton, {Off, Off, On, Off}},
        {NextButton, {Off, On, Off, Off}},
        {BottomButton, {Off, On, Off, Off}},
        {TrackBar1, {Off, IfCanSeek, IfCanSeek, Off}},
    };
    const MovieInfo& info = header_->info;
    const auto column = static_cast<std::size_t>(set);
    for (const ControlRow& row : table) {
        switch (row.inSet[column]) {
            case Off:
                row.control->setEnabled(false);
                break;
            case On:
                row.control->setEnabled(true);
                break;
            case IfCanDrop:
                row.control->setEnabled(info.CanDrop != 0);
                break;
            case IfCanSeek:
                row.control->setEnabled(info.CanSeek != 0);
                break;
            case Unchanged:
                break;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Opening a movie.

void TForm1::OpenButtonClick() {
    const std::optional<QString> chosen = services_.OpenMovieFile(this);
    if (!chosen) return;
    OpenMovie(*chosen);
}

void TForm1::OpenMovie(const QString& name) {
    MovieFileName_ = name;

    std::unique_ptr<File> file = openMovieFile_(QFile::encodeName(MovieFileName_).toStdString());
    const MessageFn show = [this](const std::string& text) {
        services_.ShowMessage(this, QString::fromStdString(text));
    };
    // The format, the header, the row geometry, the six working buffers with BitmapInfo, the
    // pixel table and the frame source. A refused movie has had its file closed and its message
    // shown; the window is unchanged.
    session_ = MovieSession::Open(std::move(file), *header_, show);
    if (!session_) return;

    try {
        SetUpMovie();
    } catch (...) {
        // Nothing of a movie that could not be shown is kept: no open file, no buffers, and
        // the next open starts from a window without a movie. Then the error is reported.
        UndoOpen();
        throw;
    }
}

void TForm1::SetUpMovie() {
    const MovieInfo& info = header_->info;
    state_.ScaleX = 1.0 * info.PixelAspect;
    state_.ScaleY = 1;
    SetTitleForZoom(1);
    SizePaintBox();

    state_.TimerInterval = TimerIntervalFor(info.FrameTime);
    Timer1->setInterval(state_.TimerInterval);

    state_.CurrentFrame = -1;
    state_.ClockBase = 0;
    state_.Elapsed = 0;

    // A slider cannot have its maximum below its minimum; a movie without frames ends here.
    if (info.LastFrame < TrackBar1->minimum()) {
        throw std::range_error("TrackBar1: maximum " + std::to_string(info.LastFrame) +
                               " is below the minimum " + std::to_string(TrackBar1->minimum()));
    }
    TrackBar1->setTickInterval(1);
    TrackBar1->setMaximum(info.LastFrame);
    TrackBar1->setMinimum(0);
    TrackBar1->setValue(TrackBar1->minimum());

    SetLabel1(kNoFrameCaption);
    PlayModeButton->setText(Caption(kNoDropCaption));

    state_.Busy = 0;
    state_.PlayState = PlayStatus::Stopped;
    state_.DropMode = DropPolicy::NoDrop;
    state_.MovieOpen = 1;

    ShowPoster();
    StoppedControls();
}

void TForm1::UndoOpen() {
    try {
        if (session_ && session_->file().isOpen()) session_->file().close();
    } catch (const std::exception&) {
        // The error that ended the open is the one to report.
    }
    session_.reset();
    ResetToNoMovie();
}

bool TForm1::AcceptsDrop(const QMimeData* mime) const {
    return OpenButton->isEnabled() && !DroppedMovieFile(mime).isEmpty();
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (AcceptsDrop(event->mimeData())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void TForm1::dragMoveEvent(QDragMoveEvent* event) {
    if (AcceptsDrop(event->mimeData())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

// The drop is answered at once and the movie opened after it: the open may show message
// boxes, and the program the file came from waits for the answer to its drop meanwhile.
void TForm1::dropEvent(QDropEvent* event) {
    if (!AcceptsDrop(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    OpenGivenMovie(DroppedMovieFile(event->mimeData()));
}

// The open dialog answers with a full name; so does a name given here, relative to the current
// folder, which then also shows in the title.
void TForm1::OpenGivenMovie(const QString& name) {
    const QString fullName = QFileInfo(name).absoluteFilePath();
    QMetaObject::invokeMethod(
        this,
        [this, fullName] {
            // Another way may have opened a movie between the request and now.
            if (!OpenButton->isEnabled()) return;
            RunHandler([this, &fullName] { OpenMovie(fullName); });
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------
// Frame fetch, as the window shows it.

namespace {

bool IsDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// True when two texts of the same length differ only in digits, place for place.
bool DifferOnlyInDigits(const QString& before, const QString& after) {
    if (before.size() != after.size()) return false;
    for (qsizetype i = 0; i < before.size(); ++i) {
        if (before[i] != after[i] && !(IsDigit(before[i]) && IsDigit(after[i]))) return false;
    }
    return true;
}

// True when the font draws the ten digits equally wide; remembered for the last font asked.
bool DigitsEquallyWide(const QFont& font) {
    static QFont measured;
    static bool equal = false;
    static bool known = false;
    if (!known || !(font == measured)) {
        const QFontMetrics metrics(font);
        const int zero = metrics.horizontalAdvance(QLatin1Char('0'));
        equal = true;
        for (char digit = '1'; digit <= '9'; ++digit) {
            equal = equal && metrics.horizontalAdvance(QLatin1Char(digit)) == zero;
        }
        measured = font;
        known = true;
    }
    return equal;
}

}  // namespace

void TForm1::ShowPoster() {
    state_.Busy = 1;
    session_->ReadPoster();
    PresentFrame(session_->buffers().ImageBuffer());
    SetLabel1(QStringLiteral("Poster"));
    state_.Busy = 0;
}

void TForm1::ShowFrame(std::int32_t n) {
    state_.Busy = 1;
    session_->source().ReadFrame(n);
    // Where the paint draws straight into the window, the frame is drawn there by the paint this
    // asks for, once, and only where it differs from the picture before (the rest of the window
    // already shows it); otherwise it is drawn now and the paint puts it on the screen.
    if (PaintBox1->DrawsInPaint()) {
        if (session_->source().ChangedAll()) {
            PaintBox1->Redraw();
        } else {
            const PresentPlan plan = CurrentPlan();
            for (const FrameSource::PictureArea& changed : session_->source().ChangedAreas()) {
                const AreaRect area =
                    PlanAreaFromPictureArea(plan, header_->info.FrameHeight, changed.first,
                                            changed.last, changed.left, changed.right);
                PaintBox1->RedrawPart(QRect(area.left, area.top, area.width, area.height));
            }
        }
    } else {
        PresentFrame(session_->buffers().ImageBuffer());
    }
    SetLabel1(QString::number(n) + QLatin1Char('/') + QString::number(header_->info.LastFrame));
    // setValue is the program's move: the slider raises no action, so no change handler runs.
    TrackBar1->setValue(n);
    state_.Busy = 0;
}

void TForm1::DecodeRange(std::int32_t start, std::int32_t end) {
    state_.Busy = 1;
    session_->source().DecodeRange(start, end);
    state_.Busy = 0;
}

// ---------------------------------------------------------------------------------------------
// Presentation and zoom.

PresentPlan TForm1::CurrentPlan() const {
    PresentInputs inputs;
    inputs.ScaleX = state_.ScaleX;
    inputs.ScaleY = state_.ScaleY;
    inputs.paintBoxWidth = PaintBox1->width();
    inputs.paintBoxHeight = PaintBox1->height();
    inputs.scrollBoxWidth = ScrollBox1->width();
    inputs.scrollBoxHeight = ScrollBox1->height();
    inputs.horzPos = ScrollBox1->horizontalScrollBar()->value();
    inputs.vertPos = ScrollBox1->verticalScrollBar()->value();
    return PlanPresentFrame(inputs);
}

void TForm1::PresentFrame(const std::uint8_t* picture) {
    const PresentPlan plan = CurrentPlan();

    DibPicture dib;
    dib.bits = picture;
    dib.width = header_->info.FrameWidth;
    dib.height = header_->info.FrameHeight;
    dib.rowBytes = header_->geometry.RowBytes;

    // The background shows only where the picture does not reach; when it covers the view,
    // the surface is drawn once, not cleared first.
    const QRect view = PaintBox1->VisibleRect();
    const bool covered = PlanCoversView(plan, dib.width, dib.height, view.x(), view.y(),
                                        view.width(), view.height());
    DrawPlan(PaintBox1->BeginDrawing(!covered), plan, dib);
    PaintBox1->EndDrawing();
}

// The picture area takes the picture's size at the current scale, width first.
void TForm1::SizePaintBox() {
    const MovieInfo& info = header_->info;
    const int width = PaintBoxExtent(static_cast<double>(info.FrameWidth) * state_.ScaleX);
    const int height =
        PaintBoxExtent(static_cast<double>(info.FrameHeight) * static_cast<double>(state_.ScaleY));
    PaintBox1->resize(width, height);
}

void TForm1::SetTitleForZoom(std::int32_t factor) {
    setWindowTitle(kWindowTitle + MovieFileName_ + QStringLiteral(" * ") + QString::number(factor));
}

void TForm1::Zoom(std::int32_t factor) {
    state_.ScaleX = factor * header_->info.PixelAspect;
    state_.ScaleY = factor;
    SetTitleForZoom(factor);
    SizePaintBox();
    PresentFrame(session_->buffers().ImageBuffer());
}

void TForm1::X1ButtonClick() { Zoom(1); }
void TForm1::X2ButtonClick() { Zoom(2); }
void TForm1::X3ButtonClick() { Zoom(3); }
void TForm1::X4ButtonClick() { Zoom(4); }
void TForm1::X8ButtonClick() { Zoom(8); }

void TForm1::PaintBox1Paint() {
    if (state_.MovieOpen != 0) PresentFrame(session_->buffers().ImageBuffer());
}

void TForm1::ReDrawButtonClick() { PresentFrame(session_->buffers().ImageBuffer()); }

void TForm1::SetLabel1(const QString& text) {
    // The counter sizes itself to its text; its left edge stays where it is. In playback the
    // text changes every frame but its size seldom does: when only digits changed and the face
    // draws all digits equally wide, the size stays and the text is not measured (a frame then
    // costs the label a repaint, no layout of its text beyond that). The size is fixed, not
    // only set: a label whose size may still change asks its parent for a layout pass with
    // every new text, one more event per frame shown.
    const bool sameSize =
        DifferOnlyInDigits(Label1->text(), text) && DigitsEquallyWide(Label1->font());
    Label1->setText(text);
    if (sameSize) return;
    const QSize wanted = Label1->sizeHint();
    if (Label1->minimumSize() != wanted || Label1->maximumSize() != wanted) {
        Label1->setFixedSize(wanted);
    }
}

// ---------------------------------------------------------------------------------------------
// Playback. The clock decides which frame is due; Timer1 only looks often enough (about four
// times a frame) to notice. Timer1 runs exactly while PlayState is Playing.

void TForm1::RebaseClock() {
    state_.ClockBase =
        RebasedClockBase(clock_->ClockNow(), state_.CurrentFrame, header_->info.FrameTime);
}

void TForm1::EnableTimer1() {
    if (Timer1->interval() > 0) Timer1->start();
}

void TForm1::ApplyTransportPlan(const TransportPlan& plan) {
    if (plan.timer == TimerChange::Stop) Timer1->stop();
    if (plan.controls) ApplyControlSet(*plan.controls);
    if (plan.playCaption) PlayButton->setText(Caption(*plan.playCaption));
    if (plan.dropCaption) PlayModeButton->setText(Caption(*plan.dropCaption));
    if (plan.playState) state_.PlayState = *plan.playState;
    if (plan.dropMode) state_.DropMode = *plan.dropMode;
    if (plan.currentFrame) state_.CurrentFrame = *plan.currentFrame;
    if (plan.rebaseClock) RebaseClock();
    switch (plan.fetch) {
        case FrameFetch::None:
            break;
        case FrameFetch::Poster:
            ShowPoster();
            break;
        case FrameFetch::CurrentFrame:
            ShowFrame(state_.CurrentFrame);
            break;
    }
    if (plan.timer == TimerChange::Start) EnableTimer1();
}

void TForm1::PlayButtonClick() { ApplyTransportPlan(PlanPlayButton(state_.PlayState)); }

void TForm1::StopButtonClick() { ApplyTransportPlan(PlanStop()); }

void TForm1::PlayModeButtonClick() { ApplyTransportPlan(PlanDropModeSwitch(state_.DropMode)); }

// One tick: the frame due by the clock, and at most one frame shown. A tick that finds a frame
// fetch unfinished (one that failed leaves Busy set) does nothing, so a failing frame is
// reported once and playback holds.
void TForm1::Timer1Timer() {
    if (state_.Busy != 0) return;
    const MovieInfo& info = header_->info;
    state_.Elapsed = clock_->ClockNow() - state_.ClockBase;
    const std::int32_t due = DueFrame(state_.Elapsed, info.FrameTime);
    if (due <= state_.CurrentFrame) return;  // the frame on screen is still current

    const TickPlan plan =
        PlanTick(state_.CurrentFrame, due, info.LastFrame, state_.DropMode, info.CompressMode);
    // "Drop" in a compressed movie: the frames skipped are decoded, not shown, so the frame
    // shown is rebuilt against its true predecessor.
    if (plan.decodeFirst <= plan.decodeLast) DecodeRange(plan.decodeFirst, plan.decodeLast);
    state_.CurrentFrame = plan.show;
    ShowFrame(state_.CurrentFrame);
    // Playback stops the moment the last frame is shown.
    if (plan.reachesEnd) ApplyTransportPlan(PlanStop());
}

// ---------------------------------------------------------------------------------------------
// Stepping and seeking: set CurrentFrame, then fetch the one frame (or the poster).

void TForm1::TopButtonClick() {
    ApplyTransportPlan(PlanStep(Step::First, state_.CurrentFrame, header_->info.LastFrame));
}

void TForm1::PreviousButtonClick() {
    ApplyTransportPlan(PlanStep(Step::Previous, state_.CurrentFrame, header_->info.LastFrame));
}

void TForm1::NextButtonClick() {
    ApplyTransportPlan(PlanStep(Step::Next, state_.CurrentFrame, header_->info.LastFrame));
}

void TForm1::BottomButtonClick() {
    ApplyTransportPlan(PlanStep(Step::Last, state_.CurrentFrame, header_->info.LastFrame));
}

// The change handler reads the position the user moved the slider to; the value follows after
// the handler.
void TForm1::TrackBar1Change() {
    ApplyTransportPlan(PlanSeek(TrackBar1->sliderPosition(), state_.CurrentFrame));
}

// ---------------------------------------------------------------------------------------------
// Saving the picture.

void TForm1::SaveButtonClick() {
    const MovieInfo& info = header_->info;
    BmpFileHeader_ = MakeBmpFileHeader(header_->geometry.ImageBytes);
    BmpInfoHeader_ = MakeBmpInfoHeader(info.FrameWidth, info.FrameHeight);

    const std::optional<QString> chosen = services_.SaveBmpFile(this);
    if (!chosen) return;
    SavingControls();
    SaveFileName_ = *chosen;
    // A failure from here on leaves SavingControls applied: only Close still works. The picture
    // is written beside the chosen name and takes its place only when complete, so a failed
    // save leaves the file that was there, or none, never a part of a picture.
    std::unique_ptr<DiskFile> SaveFile =
        DiskFile::createReplacing(QFile::encodeName(SaveFileName_).toStdString());
    WriteBmpFile(*SaveFile, BmpFileHeader_, BmpInfoHeader_, session_->buffers().ImageBuffer(),
                 header_->geometry.ImageBytes);
    StoppedControls();
}

// ---------------------------------------------------------------------------------------------
// Close, exit and the end of the program.

void TForm1::ReleaseMovie() {
    // A file that fails to close stops the release here: nothing is given back twice later.
    session_->file().close();
    session_.reset();  // the frame source, then ImageBuffer first and BitmapInfo last
}

void TForm1::ResetToNoMovie() {
    MovieInfo& info = header_->info;
    state_.CurrentFrame = -1;
    info.PixelAspect = 1.0;
    state_.ScaleX = 1.0 * info.PixelAspect;
    state_.ScaleY = 1;
    setWindowTitle(kWindowTitle);
    // FrameWidth and FrameHeight still describe the movie just closed.
    SizePaintBox();
    TrackBar1->setValue(TrackBar1->minimum());
    SetLabel1(kNoFrameCaption);
    PlayModeButton->setText(Caption(kNoDropCaption));
    state_.Busy = 0;
    state_.PlayState = PlayStatus::Stopped;
    state_.DropMode = DropPolicy::NoDrop;
    info.CanDrop = 0;
    state_.MovieOpen = 0;
    PaintBox1->Erase();
    NoMovieControls();
}

void TForm1::CloseButtonClick() {
    ReleaseMovie();
    ResetToNoMovie();
}

void TForm1::ExitButtonClick() {
    if (state_.MovieOpen == 1) {
        Timer1->stop();
        ReleaseMovie();
        state_.Busy = 0;
        state_.PlayState = PlayStatus::Stopped;
        state_.MovieOpen = 0;
    }
    close();
}

void TForm1::ShutDown() {
    if (state_.MovieOpen == 0) return;
    // A window closed by its own close command while playing leaves the timer running.
    Timer1->stop();
    ReleaseMovie();
    state_.Busy = 0;
    state_.PlayState = PlayStatus::Stopped;
    header_->info.CanDrop = 0;
    header_->info.CanSeek = 0;
    state_.MovieOpen = 0;
}

}  // namespace pelmora
