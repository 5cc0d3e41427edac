#include "settings/widgets/ApplicationChooser.h"

#include "settings/widgets/SettingsServices.h"
#include "ui/widgets/SlimScrollBars.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwell {

namespace {

// An entry's icon: a theme name, or an absolute path to an image file.
QIcon iconOf(const QString& icon) {
    if (icon.isEmpty())
        return QIcon::fromTheme(QStringLiteral("application-x-executable"));
    if (QDir::isAbsolutePath(icon))
        return QFileInfo(icon).isFile() ? QIcon(icon) : QIcon();
    return QIcon::fromTheme(icon);
}

} // namespace

ApplicationChooser::ApplicationChooser(const QList<InstalledApplication>& applications, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Choose an Application to Ignore"));
    setModal(true);
    resize(380, 460);
    auto* layout = new QVBoxLayout(this);
    filter_ = new QLineEdit;
    filter_->setPlaceholderText(QStringLiteral("Search"));
    filter_->setClearButtonEnabled(true);
    layout->addWidget(filter_);
    list_ = new QListWidget;
    list_->setIconSize(QSize(24, 24));
    list_->setUniformItemSizes(true);
    drawScrollBarsInPalette(list_);
    for (const InstalledApplication& application : applications) {
        // List items show their text as plain text.
        auto* item = new QListWidgetItem(iconOf(application.icon), application.name, list_);
        item->setData(Qt::UserRole, application.identifier);
        item->setToolTip(application.identifier);
    }
    layout->addWidget(list_, 1);
    auto* buttons = new QDialogButtonBox;
    ignore_ = buttons->addButton(QStringLiteral("Ignore"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    ignore_->setEnabled(false);
    layout->addWidget(buttons);

    connect(filter_, &QLineEdit::textChanged, this, &ApplicationChooser::applyFilter);
    connect(list_, &QListWidget::currentItemChanged, this,
            [this](QListWidgetItem* current) { ignore_->setEnabled(current && !current->isHidden()); });
    connect(list_, &QListWidget::itemActivated, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

std::optional<QString> ApplicationChooser::chosenIdentifier() const {
    const QListWidgetItem* item = list_->currentItem();
    if (!item || item->isHidden())
        return std::nullopt;
    return item->data(Qt::UserRole).toString();
}

void ApplicationChooser::applyFilter(const QString& text) {
    const QString needle = text.trimmed();
    for (int i = 0; i < list_->count(); ++i) {
        QListWidgetItem* item = list_->item(i);
        item->setHidden(!needle.isEmpty() && !item->text().contains(needle, Qt::CaseInsensitive) &&
                        !item->data(Qt::UserRole).toString().contains(needle, Qt::CaseInsensitive));
    }
    ignore_->setEnabled(chosenIdentifier().has_value());
}

SettingsDialogs SettingsDialogs::live() {
    SettingsDialogs dialogs;
    dialogs.chooseFolders = [](QWidget* parent, const QString& startFolder) {
        // Not the program's working folder, which means nothing to the user.
        QFileDialog dialog(parent, QString(), startFolder);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Add"));
        if (dialog.exec() != QDialog::Accepted)
            return QStringList();
        return dialog.selectedFiles();
    };
    dialogs.chooseApplication = [](QWidget* parent,
                                   const QList<InstalledApplication>& applications) -> std::optional<QString> {
        ApplicationChooser chooser(applications, parent);
        if (chooser.exec() != QDialog::Accepted)
            return std::nullopt;
        return chooser.chosenIdentifier();
    };
    dialogs.confirmDeleteHistory = [](QWidget* parent) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Delete all history?"),
                        QStringLiteral("This removes the locally stored record of when each model was last used. "
                                       "It can't be undone. Your models and files are not touched."),
                        QMessageBox::NoButton, parent);
        QPushButton* remove = box.addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
        box.setDefaultButton(box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole));
        box.exec();
        return box.clickedButton() == remove;
    };
    return dialogs;
}

std::optional<QUrl> defaultPrivacyAddress() {
    const QUrl address(QStringLiteral(TARNWELL_PRIVACY_URL));
    if (address.isEmpty() || !address.isValid())
        return std::nullopt;
    return address;
}

} // namespace tarnwell
