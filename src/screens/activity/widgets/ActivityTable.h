#pragma once

#include "monitoring/ActivityModel.h"
#include "screens/kit/widgets/SelectableTable.h"

namespace tarnwell {

class CapsuleBadge;
class LineText;
class MemoryAmountLabel;
class StatusDot;

// One model of the Activity table: state dot, name and quantization badge, runtime, the application
// that uses it, and its memory. Unloaded models are dimmed.
class ActivityTableRow : public SelectableTableRow {
    Q_OBJECT

public:
    ActivityTableRow(const ActivityRow& row, const QList<TableColumn>& columns, QWidget* parent = nullptr);

    const ActivityRow& row() const { return row_; }
    // Brings the cells up to date; nothing happens when the row is unchanged.
    void setRow(const ActivityRow& row);

    QString nameText() const;
    std::optional<QString> badgeText() const;
    QString runtimeText() const;
    QString usedByText() const;
    const MemoryAmountLabel* memoryLabel() const { return memory_; }

private:
    void apply();

    ActivityRow row_;
    StatusDot* dot_;
    LineText* name_;
    CapsuleBadge* badge_;
    LineText* runtime_;
    LineText* usedBy_;
    MemoryAmountLabel* memory_;
};

// The Activity screen's table of every detected model, in the order the live state gives them.
class ActivityModelTable : public SelectableTable {
    Q_OBJECT

public:
    ActivityModelTable(int runtimeWidth, int ownerWidth, int memoryWidth, QWidget* parent = nullptr);

    void setRows(const QList<ActivityRow>& rows);
    ActivityTableRow* activityRow(const QString& id) const;
};

} // namespace tarnwell
