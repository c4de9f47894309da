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
    virtual void hide() = 0;
    // Whether the desktop has a notification area at all.
    virtual bool available() const = 0;

    // Clicks on the icon.
    std::function<void(QSystemTrayIcon::ActivationReason)> onActivated;
};

// The real icon. The system tray icon is made at the first show.
class QtTrayIcon final : public TrayIcon {
public:
    QtTrayIcon();
    ~QtTrayIcon() override;

    void show(const QIcon& icon, const QString& tip) override;
    void setToolTip(const QString& tip) override;
    void hide() override;
    bool available() const override;

private:
    std::unique_ptr<QSystemTrayIcon> icon_;
};

// An icon that only records what it was asked.
class FakeTrayIcon final : public TrayIcon {
public:
    enum class Op { Show, SetToolTip, Hide };
    struct Call {
        Op op;
        QString tip;
    };

    void show(const QIcon& icon, const QString& tip) override;
    void setToolTip(const QString& tip) override;
    void hide() override;
    bool available() const override { return available_; }

    void setAvailable(bool available) { available_ = available; }
    // As if the user had clicked the icon.
    void activate(QSystemTrayIcon::ActivationReason reason);

    const std::vector<Call>& calls() const { return calls_; }
    bool visible() const { return visible_; }
    QString toolTip() const { return tip_; }
    QIcon icon() const { return icon_; }

private:
    std::vector<Call> calls_;
    bool available_ = true;
    bool visible_ = false;
    QString tip_;
    QIcon icon_;
};

} // namespace tivano::ui
