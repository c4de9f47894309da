// The scheduler's and the date field's handlers of the main window, handed
// to the controller; and what a tick shows, on the window's controls.

#include "control/journal.h"
#include "platform/dateformat.h"
#include "ui/_main.h"
#include "ui/errorreport.h"
#include "ui/widgets.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace tivano {

namespace {

constexpr int kMinute = 60000;

} // namespace

void Tmain::ttTimer() {
    controller_.Tick();
}

void Tmain::processarClick() {
    controller_.RunNow();
}

void Tmain::btstopClick() {
    controller_.Stop();
}

void Tmain::Image1MouseDown(Qt::MouseButton, Qt::KeyboardModifiers shift, int, int) {
    if (shift.testFlag(Qt::ControlModifier))
        controller_.ToggleDateField();
}

void Tmain::dataforceExit() {
    if (!controller_.LeaveDateField())
        WarnBadDate();
}

void Tmain::dataforceKeyPress(QChar& key) {
    if (key != QChar(13))
        return;
    key = QChar(0); // Enter is the field's to consume
    if (controller_.EnterDateField())
        processar->setFocus(); // so that a second Enter starts the run
    else
        WarnBadDate();
}

void Tmain::WarnBadDate() {
    auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Aviso"),
                                QStringLiteral("Data incorrecta!"), QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("dateWarning"));
    // The field is typed in during an export too: the box must not hold it.
    connect(box, &QDialog::finished, this, [this] { dataforce->setFocus(); });
    ui::ShowBoxWithoutWaiting(box);
}

// --- What a tick shows -------------------------------------------------------

void Tmain::ShowOutcome(const RunReport& report) {
    tentativa->setText(QString::fromStdString(report.label.value_or(report.text)));
    tentativa->show();
    OutcomeShown(report);
}

void Tmain::HideOutcome() {
    if (!KeepFailureBesideBox())
        tentativa->hide();
}

void Tmain::ShowInProgress(bool shown) {
    lbcurrentmode->setVisible(shown);
    if (!shown)
        return;
    tentativa->hide(); // a run under way has the word
    lbcurrentmode->repaint();
}

void Tmain::ShowStopButton(bool shown) {
    btstop->setVisible(shown);
}

std::string Tmain::DateFieldText() const {
    return dataforce->text().toStdString();
}

void Tmain::SetDateFieldText(const std::string& text) {
    dataforce->setText(QString::fromStdString(text));
}

bool Tmain::DateFieldShown() const {
    return !lbdataforce->isHidden();
}

void Tmain::ShowDateField(bool shown) {
    lbdataforce->setVisible(shown);
    dataforce->setVisible(shown);
    if (shown)
        dataforce->setFocus();
}

void Tmain::StopMinuteTimer() {
    tt->stop();
    tt->setInterval(kMinute);
}

void Tmain::StartMinuteTimer() {
    tt->start();
}

void Tmain::EndProgram() {
    QTimer::singleShot(0, this, [this] { close(); });
}

} // namespace tivano
