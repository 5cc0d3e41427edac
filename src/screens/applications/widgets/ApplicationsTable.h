#pragma once

#include "screens/applications/ApplicationRows.h"
#include "screens/kit/widgets/SelectableTable.h"

#include <QDateTime>

namespace tarnwell {

class CapsuleBadge;
class LineText;
class StatusDot;

// The widths the Applications screen gives its table's columns, in points.
struct ApplicationsTableWidths {
    int nameMinWidth = 150;
    int statusWidth = 148;
    int modelsWidth = 56;
    int diskWidth = 84;
    int loadedWidth = 56;
    int lastUsedWidth = 100;
};

// One application of the Applications table: status dot, name and proxy badge, status, model count,
// disk use, loaded count and last use. Figures that are zero or unknown are drawn faint.
class ApplicationsTableRow : public SelectableTableRow {
    Q_OBJECT

public:
    ApplicationsTableRow(const ApplicationRow& row, const QDateTime& now, const QList<TableColumn>& columns,
                         QWidget* parent = nullptr);

    const ApplicationRow& row() const { return row_; }
    // Brings the cells up to date; nothing happens when neither the row nor the last-observed text changed.
    void setRow(const ApplicationRow& row, const QDateTime& now);

    const StatusDot* dot() const { return dot_; }
    QString nameText() const;
    std::optional<QString> badgeText() const;
    // The six cells' texts in column order, the badge left out.
    QStringList cellTexts() const;
    // The palette colour each of the four figure cells is drawn in, left to right.
    QList<PaletteRole> figureRoles() const;

private:
    void apply();

    ApplicationRow row_;
    QString lastObserved_;
    StatusDot* dot_;
    LineText* name_;
    CapsuleBadge* badge_;
    LineText* status_;
    LineText* models_;
    LineText* disk_;
    LineText* loaded_;
    LineText* lastUsed_;
};

// The Applications screen's table of applications, in the order the screen gives them.
class ApplicationsTable : public SelectableTable {
    Q_OBJECT

public:
    explicit ApplicationsTable(const ApplicationsTableWidths& widths, QWidget* parent = nullptr);

    // `now` is what the last-observed texts are measured against.
    void setRows(const QList<ApplicationRow>& rows, const QDateTime& now);
    ApplicationsTableRow* applicationRow(const QString& id) const;
};

} // namespace tarnwell
