#include "app/tform1.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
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
#include <limits>
#include <stdexcept>
#include <string_view>

#include "app/frame_counter_label.h"
#include "app/frame_slider.h"
#include "app/remembered_choices.h"
#include "export/picture_formats.h"
#include "platform/qt/user_services.h"
#include "view/paint_box_widget.h"
#include "view/present_geometry.h"
#include "view/view_surface.h"

namespace pelmora {

namespace {

constexpr int kClientWidth = 512;
constexpr int kClientHeight = 453;
// The counter's text ends at least this far from the panel's right edge.
constexpr int kCounterRightMargin = 4;
// The speed stands this far right of the counter's text.
constexpr int kSpeedGap = 4;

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
    CreateActions();
    CreatePictureMenu();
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
    PaintBox1->resize(kClientWidth - 4, kClientHeight - PanelHeight() - 4);
    ScrollBox1->setWidget(PaintBox1);

    ButtonPanel = new QWidget(this);
    ButtonPanel->setObjectName(QStringLiteral("ButtonPanel"));
    ButtonPanel->setFixedHeight(PanelHeight());
    // Narrower, the window would cut off the controls at the right end of the panel.
    ButtonPanel->setMinimumWidth(PanelWidth());
    ButtonPanel->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ScrollBox1, 1);
    layout->addWidget(ButtonPanel, 0);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setTimerType(Qt::PreciseTimer);
    Timer1->setSingleShot(true);
    Timer1->setInterval(11);

    // The controls the focus never stops at (the counter) are made first: the focus chain
    // begins with the widgets in the order they were made, and the tab order then moves the
    // others along behind them.
    const std::span<const ControlRow> table = ControlTable();
    panelControls_.resize(table.size());
    for (const bool focusable : {false, true}) {
        for (std::size_t i = 0; i < table.size(); ++i) {
            if ((table[i].tabIndex >= 0) != focusable) continue;
            const ControlPlace place = PlaceOfControl(i);
            panelControls_[i] = {&table[i], CreateControl(table[i], place), place};
        }
    }
    BindNamedControls();

    // The speed stands over the panel rather than in it: the panel holds its row of controls
    // and nothing else, and the focus never stops at the speed.
    SpeedLabel = new QLabel(this);
    SpeedLabel->setObjectName(QStringLiteral("SpeedLabel"));
    SpeedLabel->setTextFormat(Qt::PlainText);
    SpeedLabel->hide();

    // A resize of the picture area reaches Fit; a double-click or a right click on the picture
    // (or beside it) reaches the window.
    ScrollBox1->installEventFilter(this);
    ScrollBox1->viewport()->installEventFilter(this);
    NoMovieControls();
}

QWidget* TForm1::CreateControl(const ControlRow& row, const ControlPlace& place) {
    QWidget* control = nullptr;
    switch (row.kind) {
        case ControlKind::Button:
            control = new QPushButton(Caption(row.caption), ButtonPanel);
            break;
        case ControlKind::Slider: {
            auto* slider = new FrameSlider(Qt::Horizontal, ButtonPanel);
            slider->setRange(0, 2700);
            slider->setValue(0);
            slider->setTickInterval(1);
            slider->setTickPosition(QSlider::NoTicks);
            slider->setSingleStep(1);
            slider->setPageStep(2);
            control = slider;
            break;
        }
        case ControlKind::Counter: {
            auto* label = new FrameCounterLabel(ButtonPanel);
            // The counter's texts are plain: no look for markup in every new one.
            label->setTextFormat(Qt::PlainText);
            control = label;
            break;
        }
    }
    control->setObjectName(Caption(row.name));
    if (row.kind == ControlKind::Counter) {
        control->move(place.left, place.top);  // the counter sizes itself to its text
    } else {
        control->setGeometry(place.left, place.top, place.width, place.height);
    }
    const QString toolTip = QString::fromStdString(ControlToolTip(row));
    if (!toolTip.isEmpty()) control->setToolTip(toolTip);
    // A caption of symbols means nothing read aloud: a screen reader reads what it does.
    if (row.namedByDescription) control->setAccessibleName(Caption(row.description));
    return control;
}

template <typename Control>
Control* TForm1::ControlNamed(std::string_view name) const {
    for (const PanelControl& control : panelControls_) {
        if (control.row->name == name) return qobject_cast<Control*>(control.widget);
    }
    return nullptr;
}

void TForm1::BindNamedControls() {
    TrackBar1 = ControlNamed<QSlider>("TrackBar1");
    Label1 = ControlNamed<QLabel>("Label1");
    OpenButton = ControlNamed<QPushButton>("OpenButton");
    CloseButton = ControlNamed<QPushButton>("CloseButton");
    X1Button = ControlNamed<QPushButton>("X1Button");
    X2Button = ControlNamed<QPushButton>("X2Button");
    X3Button = ControlNamed<QPushButton>("X3Button");
    X4Button = ControlNamed<QPushButton>("X4Button");
    X8Button = ControlNamed<QPushButton>("X8Button");
    ReDrawButton = ControlNamed<QPushButton>("ReDrawButton");
    PlayModeButton = ControlNamed<QPushButton>("PlayModeButton");
    SaveButton = ControlNamed<QPushButton>("SaveButton");
    ExitButton = ControlNamed<QPushButton>("ExitButton");
    TopButton = ControlNamed<QPushButton>("TopButton");
    PreviousButton = ControlNamed<QPushButton>("PreviousButton");
    PlayButton = ControlNamed<QPushButton>("PlayButton");
    StopButton = ControlNamed<QPushButton>("StopButton");
    NextButton = ControlNamed<QPushButton>("NextButton");
    BottomButton = ControlNamed<QPushButton>("BottomButton");
    SetLabel1(Caption(kNoFrameCaption));
}

// The panel comes first, in the order of the controls' tab indices, then the picture area.
void TForm1::SetTabOrder() {
    std::vector<const PanelControl*> chain;
    for (const PanelControl& control : panelControls_) {
        if (control.row->tabIndex >= 0) chain.push_back(&control);
    }
    std::sort(chain.begin(), chain.end(), [](const PanelControl* a, const PanelControl* b) {
        return a->row->tabIndex < b->row->tabIndex;
    });
    if (chain.empty()) return;
    for (std::size_t i = 1; i < chain.size(); ++i) {
        QWidget::setTabOrder(chain[i - 1]->widget, chain[i]->widget);
    }
    QWidget::setTabOrder(chain.back()->widget, ScrollBox1);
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

void TForm1::ConnectHandlers() {
    for (const PanelControl& control : panelControls_) {
        if (auto* button = qobject_cast<QPushButton*>(control.widget)) {
            const ControlRow* row = control.row;
            connect(button, &QPushButton::clicked, this,
                    [this, row] { RunHandler([this, row] { ControlUsed(*row); }); });
        }
    }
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

// The handler of each button, by the action of its row.
void TForm1::ControlUsed(const ControlRow& row) {
    switch (row.action) {
        case ControlAction::Open:
            return OpenButtonClick();
        case ControlAction::Close:
            return CloseButtonClick();
        case ControlAction::Zoom:
            return ZoomButtonClick(row.zoom);
        case ControlAction::Redraw:
            return ReDrawButtonClick();
        case ControlAction::DropMode:
            return PlayModeButtonClick();
        case ControlAction::Save:
            return SaveButtonClick();
        case ControlAction::Exit:
            return ExitButtonClick();
        case ControlAction::First:
            return TopButtonClick();
        case ControlAction::Previous:
            return PreviousButtonClick();
        case ControlAction::Play:
            return PlayButtonClick();
        case ControlAction::Stop:
            return StopButtonClick();
        case ControlAction::Next:
            return NextButtonClick();
        case ControlAction::Last:
            return BottomButtonClick();
        case ControlAction::Seek:
        case ControlAction::None:
            return;
    }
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
    for (const PanelControl& control : panelControls_) {
        auto* button = qobject_cast<QPushButton*>(control.widget);
        if (button == nullptr) continue;
        for (const std::string_view key : control.row->keys) {
            if (key.empty()) continue;
            auto* shortcut = new QShortcut(
                QKeySequence::fromString(Caption(key), QKeySequence::PortableText), this);
            shortcut->setContext(Qt::WindowShortcut);
            // Held down, a stepping key steps on; the others act once per press (a held Space
            // would otherwise play and pause by turns).
            shortcut->setAutoRepeat(control.row->keyRepeats);
            shortcut->setEnabled(button->isEnabled());
            connect(shortcut, &QShortcut::activated, button, [button] { button->click(); });
            keyBindings_.push_back({shortcut, button});
        }
        button->installEventFilter(this);
    }
    TrackBar1->installEventFilter(this);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == windowHandle()) {
        WatchForFrame(*event);
    } else if (watched == ButtonPanel &&
               (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        PlaceCounter();
    } else if (watched == ScrollBox1 && event->type() == QEvent::Resize) {
        RunHandler([this] { FollowPictureAreaSize(); });
    } else if (watched == ScrollBox1->viewport() && event->type() == QEvent::MouseButtonDblClick &&
               static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        RunHandler([this] { FullScreenClick(); });
        return true;
    } else if (watched == ScrollBox1->viewport() && event->type() == QEvent::ContextMenu) {
        UpdatePictureMenu();
        PictureMenu->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    } else if (event->type() == QEvent::EnabledChange) {
        for (const KeyBinding& binding : keyBindings_) {
            if (binding.button == watched)
                binding.shortcut->setEnabled(binding.button->isEnabled());
        }
        // Fit is a zoom: it is offered exactly while the zoom buttons are.
        if (watched == X1Button && !actions_.empty())
            ActionOf(ViewerAction::Fit)->setEnabled(X1Button->isEnabled());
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

// ---------------------------------------------------------------------------------------------
// The choices beside the panel and the picture's context menu.
//
// Each row of the action table is a QAction of the window: its keys are the action's shortcuts
// (they work wherever the focus is in the window, as the buttons' keys do) and its menu item
// shows them. The menu also offers Open, Save and Close, which click their buttons and show
// their keys, and the movies opened last.

void TForm1::CreateActions() {
    for (const ActionRow& row : ActionTable()) {
        auto* action = new QAction(Caption(row.caption), this);
        action->setObjectName(Caption(row.name));
        QList<QKeySequence> keys;
        for (const std::string_view key : row.keys) {
            if (!key.empty())
                keys << QKeySequence::fromString(Caption(key), QKeySequence::PortableText);
        }
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        action->setAutoRepeat(row.keyRepeats);
        action->setCheckable(row.checkable);
        action->setToolTip(QString::fromStdString(ActionToolTip(row)));
        const ActionRow* used = &row;
        connect(action, &QAction::triggered, this,
                [this, used] { RunHandler([this, used] { ActionUsed(*used); }); });
        addAction(action);
        actions_.push_back(action);
    }
    ActionOf(ViewerAction::Fit)->setEnabled(X1Button->isEnabled());
}

QAction* TForm1::ActionOf(ViewerAction action) const {
    const std::span<const ActionRow> table = ActionTable();
    for (std::size_t i = 0; i < table.size() && i < actions_.size(); ++i) {
        if (table[i].action == action) return actions_[i];
    }
    return nullptr;
}

void TForm1::CreatePictureMenu() {
    PictureMenu = new QMenu(this);
    PictureMenu->setObjectName(QStringLiteral("PictureMenu"));
    PictureMenu->setToolTipsVisible(true);
    const auto addButton = [this](QPushButton* button) {
        const PanelControl* control = PanelControlOf(button);
        // The key follows a tab, where a menu shows an item's shortcut; the button's own
        // shortcut stays the one that acts.
        QString text = Caption(control->row->caption);
        if (!control->row->keys[0].empty())
            text += QLatin1Char('\t') + Caption(control->row->keys[0]);
        QAction* item = PictureMenu->addAction(text);
        item->setObjectName(button->objectName() + QStringLiteral("Item"));
        item->setToolTip(button->toolTip());
        connect(item, &QAction::triggered, button, [button] { button->click(); });
        menuButtons_.emplace_back(item, button);
    };
    addButton(OpenButton);
    recentMenu_ = PictureMenu->addMenu(QStringLiteral("Recent files"));
    recentMenu_->setObjectName(QStringLiteral("RecentMenu"));
    addButton(SaveButton);
    addButton(CloseButton);
    PictureMenu->addSeparator();
    for (QAction* action : actions_) PictureMenu->addAction(action);
    UpdatePictureMenu();
}

void TForm1::UpdatePictureMenu() {
    for (const auto& [item, button] : menuButtons_) item->setEnabled(button->isEnabled());
    recentMenu_->clear();
    const QStringList recent = choices_ != nullptr ? choices_->RecentFiles() : QStringList();
    for (const QString& name : recent) {
        QAction* item = recentMenu_->addAction(name);
        connect(item, &QAction::triggered, this, [this, name] { OpenGivenMovie(name); });
    }
    recentMenu_->setEnabled(!recent.isEmpty() && OpenButton->isEnabled());
}

void TForm1::ActionUsed(const ActionRow& row) {
    switch (row.action) {
        case ViewerAction::Fit:
            return FitZoomClick();
        case ViewerAction::Loop:
            return LoopClick();
        case ViewerAction::Slower:
            return SpeedChangeClick(SpeedChange::Slower);
        case ViewerAction::Faster:
            return SpeedChangeClick(SpeedChange::Faster);
        case ViewerAction::NormalSpeed:
            return SpeedChangeClick(SpeedChange::Normal);
        case ViewerAction::FullScreen:
            return FullScreenClick();
    }
}

void TForm1::LoopClick() {
    state_.Loop = !state_.Loop;
    ActionOf(ViewerAction::Loop)->setChecked(state_.Loop);
}

void TForm1::SpeedChangeClick(SpeedChange change) {
    ApplyTransportPlan(PlanSpeedChange(change, state_.Speed));
}

// The panel stays below the picture area, so every control is still at hand; the window
// manager's own state decides, so that leaving full screen returns to a maximised window when
// it was one.
void TForm1::FullScreenClick() { setWindowState(windowState() ^ Qt::WindowFullScreen); }

void TForm1::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange && !actions_.empty()) {
        ActionOf(ViewerAction::FullScreen)->setChecked(isFullScreen());
    }
    QWidget::changeEvent(event);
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

// A movie opens in a window large enough to show its whole picture at zoom 1 where the screen
// has the room: the window grows, never shrinks, and stays on the screen. This happens at the
// open only; a larger zoom scrolls, and a maximised or full-screen window is left as it is.
void TForm1::GrowToShowPicture() {
    if (!isWindow() || (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) return;
    const QScreen* screen = this->screen();
    if (screen == nullptr) return;
    const int frame = 2 * ScrollBox1->frameWidth();
    const QSize pictureArea(width(), height() - ButtonPanel->height());
    const QSize needed = PaintBox1->size() + QSize(frame, frame);
    const QSize growth = (needed - pictureArea).expandedTo(QSize(0, 0));
    const QMargins margins = FrameMargins();
    const QRect available = screen->availableGeometry();
    const QSize largest = available.size().shrunkBy(margins).expandedTo(size());
    const QSize wanted = (size() + growth).boundedTo(largest);
    if (wanted == size()) return;
    resize(wanted);
    // Kept on the screen: a window grown to the right or down is moved back in as far as needed.
    QWindow* window = windowHandle();
    if (window == nullptr) return;
    const QRect framed(window->framePosition(), wanted.grownBy(margins));
    QPoint corner = framed.topLeft();
    corner.setX(
        std::max(available.left(), std::min(corner.x(), available.right() + 1 - framed.width())));
    corner.setY(
        std::max(available.top(), std::min(corner.y(), available.bottom() + 1 - framed.height())));
    if (corner != framed.topLeft()) window->setFramePosition(corner);
}

// ---------------------------------------------------------------------------------------------
// Control enable sets: each control's column of the control table, applied in the table's
// order.

void TForm1::ApplyControlSet(ControlSet set) {
    const MovieInfo& info = header_->info;
    const auto column = static_cast<std::size_t>(set);
    for (const PanelControl& control : panelControls_) {
        switch (control.row->enable[column]) {
            case Enable::Off:
                control.widget->setEnabled(false);
                break;
            case Enable::On:
                control.widget->setEnabled(true);
                break;
            case Enable::IfCanDrop:
                control.widget->setEnabled(info.CanDrop != 0);
                break;
            case Enable::IfCanSeek:
                control.widget->setEnabled(info.CanSeek != 0);
                break;
            case Enable::Unchanged:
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
    // pixel table and the frame source. A refused movie has had its file closed; once its
    // message is shown, the window is unchanged.
    OpenResult opened = MovieSession::Open(std::move(file), *header_, show);
    if (!opened) {
        show(opened.refusal().message);
        return;
    }
    session_ = opened.TakeSession();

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
    // Zoom 1, unless the window keeps the user's last zoom; Fit is worked out for the picture
    // area before the window grows, and follows it as it grows.
    const std::int32_t keptZoom = choices_ != nullptr ? choices_->Zoom() : 1;
    state_.ZoomToFit = keptZoom == RememberedChoices::kFitZoom;
    ActionOf(ViewerAction::Fit)->setChecked(state_.ZoomToFit);
    const std::int32_t zoom = state_.ZoomToFit ? FitZoom() : keptZoom;
    state_.ScaleX = zoom * info.PixelAspect;
    state_.ScaleY = zoom;
    SetTitleForZoom(zoom);
    SizePaintBox();
    GrowToShowPicture();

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

    SetLabel1(Caption(kNoFrameCaption));
    PlayModeButton->setText(Caption(kNoDropCaption));

    state_.Busy = 0;
    state_.PlayState = PlayStatus::Stopped;
    state_.DropMode = DropPolicy::NoDrop;
    // The Drop choice kept from the last run, where the movie offers it.
    if (choices_ != nullptr && choices_->Drop() && info.CanDrop != 0) {
        state_.DropMode = DropPolicy::Drop;
        PlayModeButton->setText(Caption(kDropCaption));
    }
    state_.MovieOpen = 1;

    ShowPoster();
    StoppedControls();
    RememberOpenedMovie();
}

void TForm1::SetRememberedChoices(RememberedChoices& choices) {
    choices_ = &choices;
    services_.SetDialogFolders(choices.OpenFolder(), choices.SaveFolder());
    UpdatePictureMenu();
}

void TForm1::RememberOpenedMovie() {
    if (choices_ == nullptr) return;
    choices_->SetOpenFolder(QFileInfo(MovieFileName_).absolutePath());
    choices_->AddRecentFile(MovieFileName_);
    services_.SetDialogFolders(choices_->OpenFolder(), choices_->SaveFolder());
}

void TForm1::RememberZoom() {
    if (choices_ != nullptr)
        choices_->SetZoom(state_.ZoomToFit ? RememberedChoices::kFitZoom : state_.ScaleY);
}

void TForm1::UndoOpen() {
    try {
        if (session_ && session_->file().isOpen()) session_->file().close();
    } catch (const std::exception&) {
        // The error that ended the open is the one to report.
    }
    session_.reset();
    ResetAfterRelease(MovieEnd::Close);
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

void TForm1::ZoomButtonClick(std::int32_t factor) {
    state_.ZoomToFit = false;
    ActionOf(ViewerAction::Fit)->setChecked(false);
    ApplyZoom(factor);
    RememberZoom();
}

void TForm1::ApplyZoom(std::int32_t factor) {
    state_.ScaleX = factor * header_->info.PixelAspect;
    state_.ScaleY = factor;
    SetTitleForZoom(factor);
    SizePaintBox();
    PresentFrame(session_->buffers().ImageBuffer());
}

// The picture area without scroll bars, which a picture that fits does not need.
std::int32_t TForm1::FitZoom() const {
    const MovieInfo& info = header_->info;
    const QSize area = ScrollBox1->contentsRect().size();
    return FittingZoom(info.FrameWidth, info.FrameHeight, info.PixelAspect, area.width(),
                       area.height());
}

void TForm1::FitZoomClick() {
    state_.ZoomToFit = true;
    ActionOf(ViewerAction::Fit)->setChecked(true);  // a choice, not a switch: it stays on
    ApplyZoom(FitZoom());
    RememberZoom();
}

void TForm1::FollowPictureAreaSize() {
    if (!state_.ZoomToFit || state_.MovieOpen == 0) return;
    const std::int32_t zoom = FitZoom();
    if (zoom != state_.ScaleY) ApplyZoom(zoom);
}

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
    // A label's size hint is never below its minimum size: the old fixed size goes first, or
    // the counter would keep the width of its longest text.
    Label1->setMinimumSize(0, 0);
    const QSize wanted = Label1->sizeHint();
    if (Label1->minimumSize() != wanted || Label1->maximumSize() != wanted) {
        Label1->setFixedSize(wanted);
        PlaceCounter();
    }
}

// The counter stands at the end of the upper line while its text fits the panel. A longer
// text (a movie may count up to "65535/65535") takes the room it lacks from the slider beside
// it, so that the counter is always read whole; a wider window gives it back.
void TForm1::PlaceCounter() {
    const PanelControl* counter = PanelControlOf(Label1);
    const PanelControl* slider = PanelControlOf(TrackBar1);
    if (counter == nullptr || slider == nullptr) return;  // still being made
    const int room = std::max(ButtonPanel->width(), PanelWidth()) - counter->place.left;
    const bool showsSpeed = SpeedLabel != nullptr && !SpeedLabel->isHidden();
    const int speedWidth = showsSpeed ? kSpeedGap + SpeedLabel->width() : 0;
    const int lacking = std::max(0, Label1->width() + speedWidth + kCounterRightMargin - room);
    Label1->move(counter->place.left - lacking, counter->place.top);
    TrackBar1->resize(slider->place.width - lacking, slider->place.height);
    if (showsSpeed) {
        SpeedLabel->move(ButtonPanel->mapTo(
            this, QPoint(Label1->x() + Label1->width() + kSpeedGap, counter->place.top)));
        SpeedLabel->raise();
    }
}

// The speed, when it is not the movie's own, follows the counter's text.
void TForm1::ShowSpeed() {
    const QString text = Caption(SpeedCaption(state_.Speed));
    SpeedLabel->setText(text);
    SpeedLabel->setFixedSize(SpeedLabel->sizeHint());
    SpeedLabel->setHidden(text.isEmpty());
    PlaceCounter();
}

const TForm1::PanelControl* TForm1::PanelControlOf(const QWidget* widget) const {
    for (const PanelControl& control : panelControls_) {
        if (control.widget == widget) return &control;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Playback. The clock decides which frame is due, and Timer1 wakes the window once, when the
// next frame falls due by the clock; a wakeup that comes early finds nothing due and sets the
// timer again. Timer1 runs exactly while PlayState is Playing.

double TForm1::ClockFrameTime() const {
    return PlaybackFrameTime(header_->info.FrameTime, state_.Speed);
}

void TForm1::RebaseClock() {
    state_.ClockBase = RebasedClockBase(clock_->ClockNow(), state_.CurrentFrame, ClockFrameTime());
}

void TForm1::EnableTimer1() {
    if (state_.TimerInterval > 0) ArmTimer1();
}

void TForm1::ArmTimer1() {
    // While a failed fetch holds playback (Busy), nothing falls due: the timer looks again at
    // the movie's old tick interval until a fetch succeeds.
    const std::int64_t wait = state_.Busy != 0
                                  ? state_.TimerInterval
                                  : WaitForNextFrame(clock_->ClockNow(), state_.ClockBase,
                                                     state_.CurrentFrame, ClockFrameTime());
    Timer1->start(static_cast<int>(std::min<std::int64_t>(wait, std::numeric_limits<int>::max())));
}

void TForm1::ApplyTransportPlan(const TransportPlan& plan) {
    if (plan.timer == TimerChange::Stop) Timer1->stop();
    if (plan.controls) ApplyControlSet(*plan.controls);
    if (plan.playCaption) PlayButton->setText(Caption(*plan.playCaption));
    if (plan.dropCaption) PlayModeButton->setText(Caption(*plan.dropCaption));
    if (plan.playState) state_.PlayState = *plan.playState;
    if (plan.dropMode) state_.DropMode = *plan.dropMode;
    if (plan.speed) {
        state_.Speed = *plan.speed;
        ShowSpeed();
    }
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
    if (plan.timer == TimerChange::Start) {
        EnableTimer1();
    } else if (plan.rebaseClock && Timer1->isActive()) {
        ArmTimer1();  // the next frame falls due on the new origin
    }
}

void TForm1::PlayButtonClick() { ApplyTransportPlan(PlanPlayButton(state_.PlayState)); }

void TForm1::StopButtonClick() { ApplyTransportPlan(PlanStop()); }

void TForm1::PlayModeButtonClick() {
    ApplyTransportPlan(PlanDropModeSwitch(state_.DropMode));
    if (choices_ != nullptr) choices_->SetDrop(state_.DropMode == DropPolicy::Drop);
}

// One tick: the frame due by the clock, and at most one frame shown. A tick that finds a frame
// fetch unfinished (one that failed leaves Busy set) does nothing, so a failing frame is
// reported once and playback holds.
void TForm1::Timer1Timer() {
    // However the tick ends (nothing due, a frame shown, a fetch that failed), a playback that
    // goes on has its timer set for the next frame.
    struct ArmWhilePlaying {
        TForm1& form;
        ~ArmWhilePlaying() {
            if (form.state_.PlayState == PlayStatus::Playing) form.ArmTimer1();
        }
    } armAfterTick{*this};
    if (state_.Busy != 0) return;
    const MovieInfo& info = header_->info;
    const double frameTime = ClockFrameTime();
    state_.Elapsed = clock_->ClockNow() - state_.ClockBase;
    const std::int32_t due = DueFrame(state_.Elapsed, frameTime);
    if (due <= state_.CurrentFrame) return;  // the frame on screen is still current

    const TickPlan plan = PlanTick(state_.CurrentFrame, due, info.LastFrame, state_.DropMode,
                                   info.CompressMode, state_.Loop);
    // "Drop" in a compressed movie: the frames skipped are decoded, not shown, so the frame
    // shown is rebuilt against its true predecessor.
    if (plan.decodeFirst <= plan.decodeLast) DecodeRange(plan.decodeFirst, plan.decodeLast);
    // A loop's new run keeps time with the old: its frame 0 falls due where the frame after the
    // last would have.
    if (plan.laps > 0) {
        state_.ClockBase =
            LoopedClockBase(state_.ClockBase, plan.laps, info.LastFrame + 1, frameTime);
    }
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
    const std::optional<QString> chosen = services_.SaveBmpFile(this);
    if (!chosen) return;
    SavingControls();
    SaveFileName_ = *chosen;
    if (choices_ != nullptr) choices_->SetSaveFolder(QFileInfo(SaveFileName_).absolutePath());
    // A failure from here on leaves SavingControls applied: only Close still works. The picture
    // is written beside the chosen name and takes its place only when complete, so a failed
    // save leaves the file that was there, or none, never a part of a picture.
    std::unique_ptr<DiskFile> SaveFile =
        DiskFile::createReplacing(QFile::encodeName(SaveFileName_).toStdString());
    // The picture on show, as the command line's BMP export writes it.
    const MovieInfo& info = header_->info;
    const PictureShape shape{info.FrameWidth, info.FrameHeight, header_->geometry.RowBytes,
                             header_->geometry.ImageBytes};
    BmpPictureFormat().MakeEncoder()->Write(*SaveFile, shape, session_->buffers().ImageBuffer());
    StoppedControls();
}

// ---------------------------------------------------------------------------------------------
// Close, exit and the end of the program.

void TForm1::ReleaseMovie() {
    // A file that fails to close stops the release here: nothing is given back twice later.
    session_->file().close();
    session_.reset();  // the frame source, then ImageBuffer first and BitmapInfo last
}

// Close, Exit and the end of the program let go of the movie the same way and differ only in
// what they reset besides: Close returns the window to the state it had at start, the other
// two leave it for the window to close.
void TForm1::EndMovie(MovieEnd end) {
    // Exit and the end of the program may find the movie playing; Close runs only while the
    // timer is stopped.
    if (end != MovieEnd::Close) Timer1->stop();
    ReleaseMovie();
    ResetAfterRelease(end);
}

void TForm1::ResetAfterRelease(MovieEnd end) {
    ForgetOnEnd(header_->info, end);
    state_.Busy = 0;
    state_.PlayState = PlayStatus::Stopped;
    state_.MovieOpen = 0;
    if (end == MovieEnd::Close) ResetToNoMovie();
}

void TForm1::ResetToNoMovie() {
    state_.CurrentFrame = -1;
    state_.ScaleX = 1.0 * header_->info.PixelAspect;
    state_.ScaleY = 1;
    state_.ZoomToFit = false;
    ActionOf(ViewerAction::Fit)->setChecked(false);
    setWindowTitle(kWindowTitle);
    // FrameWidth and FrameHeight still describe the movie just closed.
    SizePaintBox();
    TrackBar1->setValue(TrackBar1->minimum());
    SetLabel1(Caption(kNoFrameCaption));
    PlayModeButton->setText(Caption(kNoDropCaption));
    state_.DropMode = DropPolicy::NoDrop;
    PaintBox1->Erase();
    NoMovieControls();
}

void TForm1::CloseButtonClick() { EndMovie(MovieEnd::Close); }

void TForm1::ExitButtonClick() {
    if (state_.MovieOpen == 1) EndMovie(MovieEnd::Exit);
    close();
}

void TForm1::ShutDown() {
    if (state_.MovieOpen == 1) EndMovie(MovieEnd::ShutDown);
}

}  // namespace pelmora
