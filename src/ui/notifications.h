#pragma once
// Desktop notifications through the freedesktop notification service
// (org.freedesktop.Notifications on the session bus).

#include <QDBusConnection>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

namespace tivano::ui {

class DesktopNotifications final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kService = "org.freedesktop.Notifications";
    static constexpr const char* kPath = "/org/freedesktop/Notifications";

    explicit DesktopNotifications(QDBusConnection bus, QObject* parent = nullptr);

    // A failure is critical (most desktops keep it until dismissed); a
    // warning or a notice is normal.
    enum class Urgency { Normal, Critical };

    // Raises a notification with "Mostrar" as its action; runs `unheard`
    // instead when no notification service takes it.
    void Notify(const QString& summary, const QString& body, std::function<void()> unheard,
                Urgency urgency = Urgency::Critical);

    // The user activated one of ours.
    std::function<void()> onActivated;

private Q_SLOTS:
    void ActionInvoked(uint id, const QString& action);

private:
    bool ServiceThere() const;

    QDBusConnection bus_;
    QSet<uint> ours_;
};

} // namespace tivano::ui
