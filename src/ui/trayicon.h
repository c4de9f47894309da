#pragma once
// The program's one icon in the notification area, behind a small interface
// so that the window's tray handling can be exercised without a tray host.

#include <QIcon>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>
#include <vector>

namespace tivano::ui {

class TrayIcon {
public:
    virtual ~TrayIcon() = default;

    // Shows the icon with its tip; showing it again only updates it.
    virtual void show(const QIcon& icon, const QString& tip) = 0;
    virtual void setToolTip(const QString& tip) = 0;
    // The tip's body under the tip, where the host shows one.
    virtual void setDetails(const QString& details) = 0;
    virtual void hide() = 0;
    // Whether a notification area is there now. It may come and go: a
    // panel started after the program, or restarted.
    virtual bool available() const = 0;
    // The failed state, on hosts that have one (NeedsAttention).
    virtual void setAttention(bool attention) = 0;
    // A message next to the icon, where the desktop has no notification
    // service.
    virtual void showMessage(const QString& title, const QString& text) = 0;

    // The user asked for the window, in the way the host has for it: a
    // double click on an XEmbed icon; a click (Activate) or the "Mostrar"
    // entry of the menu on a StatusNotifierItem host.
    std::function<void()> onRestoreAsked;
    // available() changed.
    std::function<void()> onAvailabilityChanged;
};

// Whether a click of that kind on an XEmbed icon asks for the window: only
// the left double click does.
bool RestoresWindow(QSystemTrayIcon::ActivationReason reason);

// Qt's icon, on an XEmbed tray. It is made at the first show, and only when
// no StatusNotifierItem host is there: Qt decides once per process whether
// its icons go over D-Bus, and that way is ours (StatusNotifierItem).
class QtTrayIcon final : public TrayIcon {
public:
    QtTrayIcon();
    ~QtTrayIcon() override;

    void show(const QIcon& icon, const QString& tip) override;
    void setToolTip(const QString& tip) override;
    void setDetails(const QString&) override {}
    void hide() override;
    bool available() const override;
    void setAttention(bool) override {}
    void showMessage(const QString& title, const QString& text) override;

private:
    std::unique_ptr<QSystemTrayIcon> icon_;
};

// An icon that only records what it was asked.
class FakeTrayIcon final : public TrayIcon {
public:
    enum class Op { Show, SetToolTip, Details, Hide, Attention, Message };
    struct Call {
        Op op;
        QString tip;
    };

    void show(const QIcon& icon, const QString& tip) override;
    void setToolTip(const QString& tip) override;
    void setDetails(const QString& details) override;
    void hide() override;
    bool available() const override { return available_; }
    void setAttention(bool attention) override;
    void showMessage(const QString& title, const QString& text) override;

    // As if a host had come or gone.
    void setAvailable(bool available);
    // As if the user had asked for the window through the icon.
    void askRestore();

    const std::vector<Call>& calls() const { return calls_; }
    bool visible() const { return visible_; }
    bool attention() const { return attention_; }
    QString toolTip() const { return tip_; }
    QString details() const { return details_; }
    QIcon icon() const { return icon_; }

private:
    std::vector<Call> calls_;
    bool available_ = true;
    bool visible_ = false;
    bool attention_ = false;
    QString tip_;
    QString details_;
    QIcon icon_;
};

} // namespace tivano::ui
