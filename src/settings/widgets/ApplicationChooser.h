#pragma once

#include "settings/InstalledApplications.h"

#include <QDialog>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace tarnwell {

// The list "Choose app…" opens: the installed applications with their icons, a filter field, and
// "Ignore" for the one selected. It only lists: nothing an entry names is ever started.
class ApplicationChooser : public QDialog {
    Q_OBJECT
public:
    ApplicationChooser(const QList<InstalledApplication>& applications, QWidget* parent = nullptr);

    // The identifier of the selected application, or none.
    std::optional<QString> chosenIdentifier() const;

    QLineEdit* filterField() const { return filter_; }
    QListWidget* list() const { return list_; }
    QPushButton* ignoreButton() const { return ignore_; }

private:
    void applyFilter(const QString& text);

    QLineEdit* filter_;
    QListWidget* list_;
    QPushButton* ignore_;
};

} // namespace tarnwell
