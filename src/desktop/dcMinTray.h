#pragma once
// TDCMinTray: lets the main window live in the notification area instead of
// on the taskbar. Minimizing the window hides it behind a tray icon; asking
// for it through the icon (a double click on an XEmbed tray, a click or
// "Mostrar" on a StatusNotifierItem host) brings it back where it was.
// Without a notification area the window is minimized the ordinary way, and
// goes into the tray by itself once one comes; one that goes away while the
// window is hidden gives the window back, minimized. A window brought back
// lies inside a screen, whatever happened to the screens meanwhile.

#include <QEvent>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QSystemTrayIcon>

#include <memory>
#include <optional>

class QWidget;

namespace tivano::desktop {

struct ProgramIdentity;
class TrayIcon;

// The application's main form: the first form created, set once by the entry
// point; nullptr until then.
void SetApplicationMainForm(QWidget* form);
QWidget* ApplicationMainForm();

class TDCMinTray final : public QObject {
    Q_OBJECT

public:
    static constexpr int kIconId = 1;
    // The longest tip the notification area takes.
    static constexpr int kTipLength = 127;

    // What the notification area is handed for the icon.
    struct TNotifyIconData {
        int uID = 0;
        QString szTip;
        QIcon hIcon;
    };

    // With the desktop's own notification area, where the program is
    // `identity`.
    TDCMinTray(QObject* owner, const ProgramIdentity& identity);
    TDCMinTray(QObject* owner, std::shared_ptr<TrayIcon> tray);
    ~TDCMinTray() override;

    QString Hint() const { return FHint; }
    void SetHint(const QString& value);
    // The tip's body under the hint, where the notification area shows one.
    void SetDetails(const QString& value);
    // The icon shown while the attention state is on (a failed run).
    void SetAttentionIcon(const QIcon& icon) { FAttentionIcon = icon; }
    void SetNeedsAttention(bool value);
    bool NeedsAttention() const { return FNeedsAttention; }

    // Once the owner is built: binds to it when it is the application's main
    // form (or there is none yet).
    void Loaded();
    void MinimizeToTray();
    void AddTrayIcon();
    void RemoveTrayIcon();
    // Stops watching the form's events.
    void RestoreWndProc();
    // Brings the window back from the tray or from the ordinary minimize,
    // raised and activated.
    void Restore();
    // A message beside the icon, where the desktop has no notification
    // service.
    void ShowMessage(const QString& title, const QString& text);

    bool InTray() const { return FInTray; }

Q_SIGNALS:
    // The window was brought back: through the icon, or by Restore().
    void BroughtBack();

protected:
    // The form's events go through FormWndProc first.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The tests read the binding and the icon's record.
    friend class TDCMinTrayProbe;

    bool FormWndProc(QEvent* event);
    bool MinimizedByWindowSystem();
    void HideToTray();
    void ShowFromTray();
    void CameBack();
    void AskedThroughTheIcon();
    void FollowActivation(QEvent::Type type);
    void TrayAvailabilityChanged();
    QIcon ShownIcon() const;

    std::shared_ptr<TrayIcon> FTray;
    QPointer<QWidget> FForm;
    QString FHint;
    bool FHooked = false;
    bool FInTray = false;
    TNotifyIconData FIconData;
    QIcon FAttentionIcon;
    bool FNeedsAttention = false;
    // The host went: the window comes back minimized once it is on screen.
    bool FMinimizeWhenPainted = false;
    // Sent to the tray when there was none, and minimized instead: it goes
    // there when a host comes, unless the operator came back to it. Where
    // the window system never minimizes (sway, Wayland compositors without
    // it), the window stays on screen and its state never says minimized.
    bool FTrayWanted = false;
    // Deactivated since the tray was wanted: its next activation is the
    // operator coming back to it.
    bool FLeftSinceWanted = false;
    // Where the form was when it went to the tray.
    std::optional<QRect> FPlace;
};

} // namespace tivano::desktop
