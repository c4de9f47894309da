// The manual date field's handlers of the main window: Ctrl+click on the
// icon reveals or hides it; a typed date is checked and shown in full.

#include "platform/dateformat.h"
#include "ui/_main.h"
#include "ui/widgets.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace tivano {

namespace {

// Rewrites the field's date in full; tells the operator when it is none.
bool AcceptTypedDate(Tmain& w) {
    const std::optional<TDateTime> day = TryStrToDate(w.dataforce->text().toStdString());
    if (day) {
        w.dataforce->setText(QString::fromStdString(DateToStr(*day)));
        return true;
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Aviso"),
                    QStringLiteral("Data incorrecta!"), QMessageBox::Ok, &w);
    box.setObjectName(QStringLiteral("dateWarning"));
    box.exec();
    w.dataforce->setFocus();
    return false;
}

} // namespace

void Tmain::Image1MouseDown(Qt::MouseButton, Qt::KeyboardModifiers shift, int, int) {
    if (!shift.testFlag(Qt::ControlModifier))
        return;
    if (!lbdataforce->isHidden()) {
        lbdataforce->hide();
        dataforce->clear();
        dataforce->hide();
    } else {
        lbdataforce->show();
        dataforce->clear();
        dataforce->show();
        dataforce->setFocus();
    }
}

void Tmain::dataforceExit() {
    if (dataforce->text().isEmpty())
        return;
    AcceptTypedDate(*this);
}

void Tmain::dataforceKeyPress(QChar& key) {
    if (key != QChar(13))
        return;
    key = QChar(0); // Enter is the field's to consume
    if (AcceptTypedDate(*this))
        processar->setFocus(); // so that a second Enter starts the run
}

} // namespace tivano
