/*
 * Builds the program's window and carries it from construction to the end of the program. The
 * constructor creates the controls first, then the shape, tray and notification components that
 * need a built window, then connects the handlers and opens the settings file. The first show
 * centres the window and starts both timers. A close is refused while the controller is not idle;
 * otherwise it releases the settings and quits the event loop. Focus changes and keys of the date
 * field and the two push buttons pass through eventFilter before the widgets see them.
 */
#include "ui/_main.h"

#include "desktop/dcMinTray.h"
#include "desktop/notifications.h"
#include "desktop/screenplace.h"
#include "export/_dm.h"
#include "export/settings.h"
#include "platform/inifile.h"
#include "programinfo.h"
#include "ui/appicon.h"
#include "ui/errorreport.h"
#include "ui/frmshape.h"
#include "ui/version.h"
#include "ui/widgets.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

namespace tivano {

namespace {

constexpr int kClientWidth = 491;
constexpr int kClientHeight = 211;
const QColor kWindowGray{0x80, 0x80, 0x80};
// The window buttons' panel keeps this distance to the right edge.
constexpr int kTitleButtonsRightGap = kClientWidth - 387;

// Sizes are in pixels, not points, so that the text keeps its proportion to a layout whose
// positions are fixed in pixels.
QFont Font(const QString& family, int pixelSize, bool bold) {
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

QFont LabelFont(int pixelSize) {
    return Font(QStringLiteral("Tahoma"), pixelSize, true);
}

ui::ShadowLabel* MakeLabel(QWidget* parent, const char* name, QPoint pos, int pixelSize,
                           const QString& text, bool visible) {
    auto* label = new ui::ShadowLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setFont(LabelFont(pixelSize));
    label->move(pos);
    label->setText(text);
    // A child hidden explicitly stays hidden when the window is shown, so the labels made with
    // false wait until they are asked for.
    label->setVisible(visible);
    return label;
}

QToolButton* MakeTitleButton(QWidget* parent, const char* name, const QRect& geometry,
                             const QString& text, const QString& hint) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    button->setText(text);
    // Kept, not shown: the window shows no hints.
    button->setProperty("hint", hint);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFont(Font(QStringLiteral("Arial Black"), 13, true));
    return button;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QRect& geometry,
                        const QString& text, bool visible) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    // A button that takes the focus on a click makes the date field lose it first, so
    // dataforceExit runs before the button's own handler.
    button->setFocusPolicy(Qt::StrongFocus);
    button->setVisible(visible);
    return button;
}

// The timer is returned stopped; FormShow starts it.
QTimer* MakeTimer(QObject* parent, const char* name, int interval) {
    auto* timer = new QTimer(parent);
    timer->setObjectName(QLatin1String(name));
    timer->setInterval(interval);
    timer->setSingleShot(false);
    return timer;
}

bool IsEnter(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// The program as the tray and the notifications present it.
desktop::ProgramIdentity DesktopIdentity() {
    return {QString::fromUtf8(kApplicationTitle), QString::fromUtf8(kProgramName),
            QString::fromUtf8(kIconName)};
}

} // namespace

bool IsLeavingField(Qt::FocusReason reason) {
    // Tab or a click on another control counts as leaving; switching to another window and back
    // does not, so the exit handler is not run for it.
    return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
}

std::optional<QChar> FieldKey(const QKeyEvent& event) {
    // Tested before the text, so that both Enter keys give 13 whatever text the platform attaches
    // to them.
    if (IsEnter(event.key()))
        return QChar(13);
    // Shift or an arrow key alone ends here, and the field handles it as usual.
    if (event.text().isEmpty())
        return std::nullopt;
    return event.text().front();
}

// Members are initialised in the order of their declaration, and controller_ is declared before
// settingsFiles_: it takes the factory before the move empties the parameter. Swapping the two
// declarations would hand the controller a moved-from factory.
Tmain::Tmain(FileSinkFactory settingsFiles, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      controller_(*this, settingsFiles), settingsFiles_(std::move(settingsFiles)) {
    CreateControls();
    CreateComponents();
    ConnectHandlers();
    FormCreate();
}

Tmain::~Tmain() {
    // The pointer is shared by the whole program, so it is cleared only if it still points to this
    // window's file. This runs before settings_ is destroyed with the other members.
    if (ini == settings_.get())
        ini = nullptr;
}

// The non-visual components, with their stored settings, each acting once the
// window is built.
void Tmain::CreateComponents() {
    Formshape1 = new ui::TFormshape(this);
    Formshape1->setObjectName(QStringLiteral("Formshape1"));
    Formshape1->SetReshape(true);
    Formshape1->SetBalloonPosition(ui::TBalloonPosition::bpNone);
    Formshape1->SetBalloonEllips(30);
    Formshape1->SetBalloonIndent(15);
    Formshape1->SetBalloonColor(0x808080); // the window's gray
    Formshape1->SetBorderColor(0);
    Formshape1->SetBorderWidth(1);
    Formshape1->SetDragBalloon(true);

    dc = new desktop::TDCMinTray(this, DesktopIdentity());
    dc->setObjectName(QStringLiteral("dc"));
    dc->SetHint(QStringLiteral("Tivano Marc"));
    dc->SetAttentionIcon(ui::FailedProgramIcon());

    notifications_ =
        new desktop::DesktopNotifications(QDBusConnection::sessionBus(), DesktopIdentity(), this);
    notifications_->onActivated = [this] { dc->Restore(); };
    connect(dc, &desktop::TDCMinTray::BroughtBack, this, &Tmain::CameBack);
    // No outcome has been shown yet, so the tip starts with none and the working folder.
    dc->SetDetails(TrayDetails(std::nullopt, QDir::currentPath()));

    // Loaded follows the setters and the BroughtBack connection, so that neither component starts
    // with half its settings.
    Formshape1->Loaded();
    dc->Loaded();
}

void Tmain::CreateControls() {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QString::fromUtf8(kApplicationTitle));
    setFixedSize(kClientWidth, kClientHeight);
    setFont(Font(QStringLiteral("Tahoma"), 11, false));
    QPalette gray = palette();
    gray.setColor(QPalette::Window, kWindowGray);
    setPalette(gray);
    setAutoFillBackground(true);
    // An elided outcome is read whole under the mouse, the window active or
    // not.
    setAttribute(Qt::WA_AlwaysShowToolTips);

    // A child created later lies above its earlier siblings. The band comes first because the
    // title, the icon panel and the window buttons all stand within its 49 pixels and would be
    // covered by it.
    CreateFillBand();
    CreateLabels();
    CreateTitleButtons();
    CreateButtons();
    CreateIconPanel();
    CreateDateField();
    CreateTimers();
    SetTabOrder();
}

void Tmain::CreateFillBand() {
    LMDFill1 = new ui::FillBand(this);
    LMDFill1->setObjectName(QStringLiteral("LMDFill1"));
    LMDFill1->setColors(Qt::white, kWindowGray);
    LMDFill1->setGeometry(0, 0, kClientWidth, 49);
}

void Tmain::CreateLabels() {
    LMDSimpleLabel1 =
        MakeLabel(this, "LMDSimpleLabel1", {50, 17}, 21, QStringLiteral("Tivano Marcações"), true);
    lbcurrentmode = MakeLabel(this, "lbcurrentmode", {24, 61}, 16,
                              QStringLiteral("Exportação em curso, aguarde..."), false);
    tentativa = MakeLabel(this, "tentativa", {24, 98}, 16,
                          QStringLiteral("Ultima tentativa deu erro!"), false);
    fileversion = MakeLabel(this, "fileversion", {8, 184}, 13, QStringLiteral("versão"), true);
    lbdataforce =
        MakeLabel(this, "lbdataforce", {264, 136}, 16, QStringLiteral("Exportar dia:"), false);
    LMDSimpleLabel2 =
        MakeLabel(this, "LMDSimpleLabel2", {8, 166}, 13, QStringLiteral("Calvetra Software"), true);
}

void Tmain::CreateTitleButtons() {
    LMDSimplePanel1 = new ui::SimplePanel(ui::SimplePanel::Bevel::None, this);
    LMDSimplePanel1->setObjectName(QStringLiteral("LMDSimplePanel1"));
    LMDSimplePanel1->setGeometry(387, 15, 96, 25);
    // Positions are relative to the panel. The first button ends at -2 + 49 = 47, where the second
    // begins; what reaches past the panel's 96 pixels is clipped.
    btmin = MakeTitleButton(LMDSimplePanel1, "btmin", {-2, 0, 49, 25}, QStringLiteral("_"),
                            QStringLiteral("Minimizar"));
    btclose = MakeTitleButton(LMDSimplePanel1, "btclose", {47, 0, 50, 25}, QStringLiteral("X"),
                              QStringLiteral("Fechar"));
}

void Tmain::CreateButtons() {
    btstop =
        MakeButton(this, "btstop", {280, 170, 97, 33}, QStringLiteral("Interromper..."), false);
    processar =
        MakeButton(this, "processar", {384, 170, 97, 33}, QStringLiteral("Processar já"), true);
    btstop->installEventFilter(this);
    processar->installEventFilter(this);
}

void Tmain::CreateIconPanel() {
    LMDSimplePanel2 = new ui::SimplePanel(ui::SimplePanel::Bevel::Raised, this);
    LMDSimplePanel2->setObjectName(QStringLiteral("LMDSimplePanel2"));
    LMDSimplePanel2->setGeometry(4, 9, 38, 38);
    Image1 = new ui::ImageBox(LMDSimplePanel2);
    Image1->setObjectName(QStringLiteral("Image1"));
    // A margin of 3 on each side of the 32-pixel image fills the panel's 38.
    Image1->setGeometry(3, 3, 32, 32);
    Image1->setPixmap(ui::ProgramIconPixmap(32));
}

void Tmain::CreateDateField() {
    dataforce = new QLineEdit(this);
    dataforce->setObjectName(QStringLiteral("dataforce"));
    // The right edge, 387 + 94 = 481, is also that of processar below it (384 + 97).
    dataforce->setGeometry(387, 136, 94, 21);
    dataforce->hide();
    dataforce->installEventFilter(this);
}

void Tmain::CreateTimers() {
    tt = MakeTimer(this, "tt", 1000);
    ttmin = MakeTimer(this, "ttmin", 200);
}

void Tmain::SetTabOrder() {
    // Each call puts its second widget right after its first, so the pairs have to be given in the
    // order of the chain.
    setTabOrder(LMDSimplePanel1, btstop);
    setTabOrder(btstop, processar);
    setTabOrder(processar, LMDSimplePanel2);
    setTabOrder(LMDSimplePanel2, dataforce);
}

void Tmain::ConnectHandlers() {
    // Each handler runs inside ui::Guarded, as event delivery does in Application::notify, to keep
    // an exception from crossing Qt's event loop. A handler added here needs the same wrapping.
    connect(tt, &QTimer::timeout, this, [this] { ui::Guarded([&] { ttTimer(); }); });
    connect(ttmin, &QTimer::timeout, this, [this] { ui::Guarded([&] { ttminTimer(); }); });
    connect(processar, &QPushButton::clicked, this,
            [this] { ui::Guarded([&] { processarClick(); }); });
    connect(btstop, &QPushButton::clicked, this, [this] { ui::Guarded([&] { btstopClick(); }); });
    connect(btclose, &QToolButton::clicked, this, [this] { ui::Guarded([&] { btcloseClick(); }); });
    connect(btmin, &QToolButton::clicked, this, [this] { ui::Guarded([&] { btminClick(); }); });
    connect(Image1, &ui::ImageBox::mouseDown, this,
            [this](Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos) {
                ui::Guarded([&] { Image1MouseDown(button, modifiers, pos.x(), pos.y()); });
            });
}

void Tmain::FormCreate() {
    fileversion->setText(ui::FileVersionCaption(ui::ProgramFileVersion()));
    settings_ = std::make_unique<IniFile>(kSettingsFileName, settingsFiles_);
    // A borrowed pointer: settings_ owns the file, and whoever resets it has to clear this one
    // too.
    ini = settings_.get();
}

void Tmain::FormShow() {
    forced = false;
    tt->start(1000);
    ttmin->start(200);
}

void Tmain::FormClose() {
    // Cleared before the file is destroyed, so that the shared pointer never dangles.
    ini = nullptr;
    settings_.reset();
}

void Tmain::btcloseClick() {
    // Goes through closeEvent, so the button is refused during an export just as the window
    // manager's close is.
    close();
}

void Tmain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt sends this event at each show, also when the window returns from the tray. Without the
    // flag a return would move the window back to the centre and run FormShow again.
    if (shown_)
        return;
    shown_ = true;
    CentreOnScreen();
    FormShow();
}

void Tmain::CentreOnScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The frame, title bar included, is what gets centred, and move takes the frame's corner too.
    // On a free area of 1920 by 1040 at the origin, a frame of 491 by 241 goes to (714, 399).
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
    // A screen smaller than the window: its top left corner on screen.
    desktop::KeepOnScreen(*this);
}

void Tmain::closeEvent(QCloseEvent* event) {
    // A refused close leaves the settings open and the timers as they are, since the export may
    // still need them.
    if (!controller_.EndWhenIdle()) {
        // The window closes once the export has returned.
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
    // Needed explicitly: Application turns off quitting on the last closed window, so accepting
    // the close would leave the event loop running without a window.
    QCoreApplication::quit();
}

void Tmain::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    KeepAnchors();
}

void Tmain::KeepAnchors() {
    if (!LMDFill1 || !LMDSimplePanel1)
        return; // resized before the controls exist
    LMDFill1->resize(width(), LMDFill1->height());
    // At the normal width of 491 the gap of 104 gives 387, the place CreateTitleButtons chose.
    LMDSimplePanel1->move(width() - kTitleButtonsRightGap, LMDSimplePanel1->y());
}

// True swallows the event and false lets the widget have it.
bool Tmain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == dataforce)
        return FilterDateField(event);
    if (watched == btstop)
        return FilterButton(btstop, event);
    if (watched == processar)
        return FilterButton(processar, event);
    return QWidget::eventFilter(watched, event);
}

bool Tmain::FilterDateField(QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        if (IsLeavingField(static_cast<QFocusEvent*>(event)->reason()))
            ui::Guarded([&] { dataforceExit(); });
        // The field must still get its own focus event, whatever the handler did.
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    std::optional<QChar> key = FieldKey(*static_cast<QKeyEvent*>(event));
    if (!key)
        return false;
    // The handler gets the character by reference. The field later receives the original event, so
    // the only change that matters here is the one to 0, which drops the key.
    ui::Guarded([&] { dataforceKeyPress(*key); });
    return *key == QChar(0);
}

// A focused push button outside a dialog ignores Enter; here Enter presses it,
// so that the operator's second Enter after a date starts the run.
bool Tmain::FilterButton(QPushButton* button, QEvent* event) {
    // The type is tested first, because the cast is valid only for a key event.
    if (event->type() != QEvent::KeyPress || !IsEnter(static_cast<QKeyEvent*>(event)->key()))
        return false;
    // click emits the same signal as the mouse, so Enter takes the guarded path set up in
    // ConnectHandlers.
    button->click();
    return true;
}

} // namespace tivano
