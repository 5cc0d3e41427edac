#include "distribution/widgets/AppMoverDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

namespace tarnwell {

AppMover::Answer AppMoverDialogs::ask(const AppMover::Prompt& prompt) {
    QMessageBox box(QMessageBox::Information, QStringLiteral("Tarnwell"), prompt.message,
                    QMessageBox::NoButton, parent_);
    box.setInformativeText(prompt.informativeText);
    QPushButton* first = box.addButton(prompt.firstButton, QMessageBox::AcceptRole);
    box.addButton(prompt.secondButton, QMessageBox::RejectRole);
    box.setDefaultButton(first);
    auto* suppress = new QCheckBox(prompt.suppressionTitle, &box);
    box.setCheckBox(suppress);
    box.show();
    box.raise();
    box.activateWindow();
    box.exec();
    return {box.clickedButton() == first, suppress->isChecked()};
}

void AppMoverDialogs::showFailure(const QString& message, const QString& informativeText) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Tarnwell"), message, QMessageBox::Ok, parent_);
    box.setInformativeText(informativeText);
    box.exec();
}

} // namespace tarnwell
