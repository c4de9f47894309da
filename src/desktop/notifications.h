#pragma once
// Desktop notifications through the freedesktop notification service
// (org.freedesktop.Notifications on the session bus). The program has one
// notification at a time: a later one takes the place of the one shown
// (replaces_id), so that failures do not pile up on the desktop. The
// notices of a run that went on (warnings, days written again) are apart
// from it, and expire.

#include "desktop/programidentity.h"

#include <QDBusConnection>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace tivano::desktop {

// The notification's urgency, as the service takes it: a critical one
// stays until it is dismissed on most desktops.
enum class Urgency : uchar { Low = 0, Normal = 1, Critical = 2 };

class DesktopNotifications final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kService = "org.freedesktop.Notifications";
    static constexpr const char* kPath = "/org/freedesktop/Notifications";

    // Sent as `identity`.
    DesktopNotifications(QDBusConnection bus, ProgramIdentity identity, QObject* parent = nullptr);

    // Raises the program's notification with "Mostrar" as its action, in
    // place of the one it shows; runs `unheard` instead when no
    // notification service takes it.
    void Notify(const QString& summary, const QString& body, Urgency urgency,
                std::function<void()> unheard);
    // A notice of a run that went on (a warning, a day written again):
    // normal urgency, apart from the program's notification, and left to
    // expire as the service decides. `unheard` as for Notify.
    void NotifyApart(const QString& summary, const QString& body, std::function<void()> unheard);
    // Takes the shown notification off the desktop; nothing when none is.
    void Close();
    // Whether one of ours is on the desktop, or on its way there.
    bool Shown() const { return shown_ != 0 || inFlight_; }

    // The user activated one of ours.
    std::function<void()> onActivated;

private Q_SLOTS:
    void ActionInvoked(uint id, const QString& action);
    void NotificationClosed(uint id, uint reason);

private:
    struct Notice {
        QString summary;
        QString body;
        Urgency urgency;
        std::function<void()> unheard;
    };

    bool ServiceThere() const;
    void Send(Notice notice);
    void Answered(uint id, bool failed, const std::function<void()>& unheard);

    QDBusConnection bus_;
    ProgramIdentity identity_;
    // Every id the service gave us: an action may come after the close.
    QSet<uint> ours_;
    // The one on the desktop; 0 when none.
    uint shown_ = 0;
    // A Notify call waits for its id: what is asked meanwhile waits for it,
    // so that it can replace that notification.
    bool inFlight_ = false;
    std::optional<Notice> next_;
    bool closeNext_ = false;
};

} // namespace tivano::desktop
