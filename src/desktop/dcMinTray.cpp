#include "desktop/dcMinTray.h"

#include "desktop/desktoptray.h"
#include "desktop/screenplace.h"
#include "desktop/trayicon.h"

#include <QDBusConnection>

#include <QEvent>
#include <QPlatformSurfaceEvent>
#include <QTimer>
#include <QWidget>

namespace tivano::desktop {

namespace {

QPointer<QWidget> mainForm;

} // namespace

void SetApplicationMainForm(QWidget* form) {
    mainForm = form;
}

QWidget* ApplicationMainForm() {
    return mainForm;
}

TDCMinTray::TDCMinTray(QObject* owner, const ProgramIdentity& identity)
    : TDCMinTray(owner, std::make_shared<DesktopTray>(QDBusConnection::sessionBus(), identity)) {}

TDCMinTray::TDCMinTray(QObject* owner, std::shared_ptr<TrayIcon> tray)
    : QObject(owner), FTray(std::move(tray)) {
    FTray->onRestoreAsked = [this] { AskedThroughTheIcon(); };
    FTray->onAvailabilityChanged = [this] { TrayAvailabilityChanged(); };
}

TDCMinTray::~TDCMinTray() {
    // No icon may outlive the component, however the program ends; a failure
    // here must not turn the end into a crash.
    try {
        RemoveTrayIcon();
        RestoreWndProc();
        FTray->onRestoreAsked = nullptr;
        FTray->onAvailabilityChanged = nullptr;
    } catch (...) {
    }
}

void TDCMinTray::SetHint(const QString& value) {
    if (value == FHint)
        return;
    FHint = value;
    if (FInTray)
        FTray->setToolTip(FHint.left(kTipLength));
}

void TDCMinTray::SetDetails(const QString& value) {
    FTray->setDetails(value);
}

void TDCMinTray::Loaded() {
    auto* owner = qobject_cast<QWidget*>(parent());
    if (FHooked || owner == nullptr || !owner->isWindow())
        return;
    const QWidget* applicationForm = ApplicationMainForm();
    if (applicationForm != nullptr && applicationForm != owner)
        return;
    FForm = owner;
    FForm->installEventFilter(this);
    FHooked = true;
}

void TDCMinTray::MinimizeToTray() {
    if (!FForm)
        return;
    // Hidden without a notification area, the window could never come back.
    if (!FTray->available()) {
        FTrayWanted = true;
        FLeftSinceWanted = false;
        FForm->showMinimized();
        return;
    }
    HideToTray();
}

void TDCMinTray::AddTrayIcon() {
    if (!FForm)
        return;
    FIconData.uID = kIconId;
    FIconData.hIcon = ShownIcon();
    FIconData.szTip = (FHint.isEmpty() ? FForm->windowTitle() : FHint).left(kTipLength);
    FTray->show(FIconData.hIcon, FIconData.szTip);
    FInTray = true;
}

void TDCMinTray::RemoveTrayIcon() {
    if (!FInTray)
        return;
    FTray->hide();
    FInTray = false;
}

void TDCMinTray::RestoreWndProc() {
    if (!FHooked)
        return;
    if (FForm)
        FForm->removeEventFilter(this);
    FHooked = false;
}

bool TDCMinTray::eventFilter(QObject* watched, QEvent* event) {
    return FForm != nullptr && watched == FForm && FormWndProc(event);
}

bool TDCMinTray::FormWndProc(QEvent* event) {
    switch (event->type()) {
    case QEvent::Paint:
        if (FMinimizeWhenPainted) {
            FMinimizeWhenPainted = false;
            QTimer::singleShot(0, FForm, [form = FForm] {
                if (form)
                    form->setWindowState(form->windowState() | Qt::WindowMinimized);
            });
        }
        return false;
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
        FollowActivation(event->type());
        return false;
    case QEvent::WindowStateChange:
        return FForm->windowState().testFlag(Qt::WindowMinimized) && MinimizedByWindowSystem();
    case QEvent::PlatformSurface:
        // The native window goes away only when the program ends.
        if (static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
            QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed) {
            RemoveTrayIcon();
            RestoreWndProc();
        }
        return false;
    default:
        return false;
    }
}

// Instead of the taskbar, the tray; without one, the ordinary minimize stands.
bool TDCMinTray::MinimizedByWindowSystem() {
    if (!FTray->available())
        return false;
    HideToTray();
    return true;
}

// A minimized window is hidden as it is: un-minimizing it first would have
// the window manager map it again after the hide. It comes back as a normal
// window all the same (ShowFromTray).
void TDCMinTray::HideToTray() {
    FTrayWanted = false;
    if (FForm->isVisible())
        FPlace = QRect(FForm->pos(), FForm->size());
    FForm->hide();
    AddTrayIcon();
}

QIcon TDCMinTray::ShownIcon() const {
    return FNeedsAttention && !FAttentionIcon.isNull() ? FAttentionIcon : FForm->windowIcon();
}

void TDCMinTray::SetNeedsAttention(bool value) {
    if (value == FNeedsAttention)
        return;
    FNeedsAttention = value;
    FTray->setAttention(value);
    if (FInTray)
        AddTrayIcon();
}

void TDCMinTray::ShowMessage(const QString& title, const QString& text) {
    if (FInTray)
        FTray->showMessage(title, text);
}

// A host came: a window that wanted the tray goes there. A host went: the
// window comes back as an ordinary minimized one, never stranded.
void TDCMinTray::TrayAvailabilityChanged() {
    if (!FForm)
        return;
    if (FTray->available()) {
        if (FForm->isVisible() && (FForm->isMinimized() || FTrayWanted))
            HideToTray();
        return;
    }
    if (!FInTray)
        return;
    RemoveTrayIcon();
    // Shown first, minimized once the window manager has it: a window mapped
    // straight into the minimized state is not always kept there.
    FMinimizeWhenPainted = true;
    FForm->showNormal();
}

void TDCMinTray::Restore() {
    if (!FForm)
        return;
    FTrayWanted = false;
    if (FInTray)
        ShowFromTray();
    else if (FForm->isMinimized())
        FForm->showNormal();
    else
        FForm->show();
    FForm->raise();
    FForm->activateWindow();
    CameBack();
}

// Back where it was: the window manager may place a shown window elsewhere.
void TDCMinTray::ShowFromTray() {
    RemoveTrayIcon();
    if (!FForm)
        return;
    FForm->showNormal();
    if (!FPlace)
        return;
    if (FForm->size() != FPlace->size())
        FForm->resize(FPlace->size());
    if (FForm->pos() != FPlace->topLeft())
        FForm->move(FPlace->topLeft());
}

// A host may show the item while the window is shown too (Xfce's panel
// shows a passive item): a click then only raises the window where it is.
void TDCMinTray::AskedThroughTheIcon() {
    if (!FInTray) {
        Restore();
        return;
    }
    ShowFromTray();
    CameBack();
}

// The window minimized the ordinary way loses the focus; activated again
// after that, the operator has it back, and a host that comes later leaves
// it alone. Activated before losing the focus, it is the window's first
// activation, late.
void TDCMinTray::FollowActivation(QEvent::Type type) {
    if (!FTrayWanted)
        return;
    if (type == QEvent::WindowDeactivate)
        FLeftSinceWanted = true;
    else if (FLeftSinceWanted)
        FTrayWanted = false;
}

// The screens may have changed while the window was away.
void TDCMinTray::CameBack() {
    if (!FForm)
        return;
    KeepOnScreen(*FForm);
    emit BroughtBack();
}

} // namespace tivano::desktop
