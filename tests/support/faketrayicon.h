#pragma once
// A notification area of the test's own, for the tray minimizer.

#include "desktop/trayicon.h"

#include <QIcon>
#include <QString>

#include <vector>

namespace tivano::test {

// An icon that only records what it was asked.
class FakeTrayIcon final : public desktop::TrayIcon {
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

} // namespace tivano::test
