#include "screens/activity/widgets/ActivityTable.h"

#include "screens/activity/ActivityPresentation.h"
#include "screens/kit/widgets/ViewPieces.h"
#include "ui/widgets/DesignFont.h"
#include "ui/widgets/MemoryAmountLabel.h"

#include <QHBoxLayout>

namespace tarnwell {

namespace {

constexpr qreal unloadedOpacity = 0.78;

} // namespace

ActivityTableRow::ActivityTableRow(const ActivityRow& row, const QList<TableColumn>& columns, QWidget* parent)
    : SelectableTableRow(row.id, columns, parent), row_(row),
      dot_(new StatusDot(7, &Palette::okDot)),
      name_(new LineText(QString(), designFont(13, QFont::DemiBold), &Palette::text, Qt::ElideMiddle)),
      badge_(new CapsuleBadge(QString(), designFont(10, QFont::Medium), &Palette::text2, &Palette::tint, 1.0, 5, 1)),
      runtime_(new LineText(QString(), designFont(12), &Palette::text2)),
      usedBy_(new LineText(QString(), designFont(12), &Palette::text3)),
      memory_(new MemoryAmountLabel(std::nullopt, false, designFont(12))) {
    auto* modelCell = new QWidget;
    auto* modelRow = new QHBoxLayout(modelCell);
    modelRow->setContentsMargins(0, 0, 0, 0);
    modelRow->setSpacing(8);
    modelRow->addWidget(dot_, 0, Qt::AlignVCenter);
    modelRow->addWidget(name_, 0, Qt::AlignVCenter);
    modelRow->addWidget(badge_, 0, Qt::AlignVCenter);
    modelRow->addStretch(1);
    name_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Cut in the middle, never narrower than reads; the whole name is the tooltip.
    name_->setMinimumWidth(readableNameWidth);
    setCell(0, modelCell);
    setCell(1, runtime_);
    setCell(2, usedBy_);
    setCell(3, memory_);
    apply();
}

void ActivityTableRow::setRow(const ActivityRow& row) {
    if (row == row_)
        return;
    row_ = row;
    apply();
}

void ActivityTableRow::apply() {
    const DetectedModel& model = row_.model;
    if (model.isLoaded)
        dot_->setRole(&Palette::okDot);
    else
        dot_->setRole(&Palette::text3, 0.4);
    name_->setText(model.name);
    name_->setToolTip(model.name);
    const bool hasBadge = model.quantization.has_value();
    badge_->setText(model.quantization.value_or(QString()));
    badge_->setVisible(hasBadge);
    runtime_->setText(displayName(model.runtime));
    const UsedByCell usedBy = usedByCell(row_);
    usedBy_->setText(usedBy.text);
    usedBy_->setRole(usedBy.isKnownOwner ? &Palette::text : &Palette::text3);
    usedBy_->setFont(designFont(12, usedBy.isKnownOwner ? QFont::Medium : QFont::Normal));
    memory_->setBytes(row_.residentBytes);
    memory_->setAnalyzing(model.isLoaded && !row_.residentBytes);
    setContentOpacity(model.isLoaded ? 1.0 : unloadedOpacity);
}

QString ActivityTableRow::nameText() const {
    return name_->text();
}

std::optional<QString> ActivityTableRow::badgeText() const {
    if (badge_->isHidden())
        return std::nullopt;
    return badge_->text();
}

QString ActivityTableRow::runtimeText() const {
    return runtime_->text();
}

QString ActivityTableRow::usedByText() const {
    return usedBy_->text();
}

ActivityModelTable::ActivityModelTable(int runtimeWidth, int ownerWidth, int memoryWidth, QWidget* parent)
    : SelectableTable({{QStringLiteral("Model"), 0, Qt::AlignLeft},
                       {QStringLiteral("Runtime"), runtimeWidth, Qt::AlignLeft},
                       {QStringLiteral("Used by"), ownerWidth, Qt::AlignLeft, 0, true},
                       {QStringLiteral("Memory"), memoryWidth, Qt::AlignRight}},
                      parent) {}

void ActivityModelTable::setRows(const QList<ActivityRow>& rows) {
    QStringList ids;
    QHash<QString, const ActivityRow*> byID;
    ids.reserve(rows.size());
    for (const ActivityRow& row : rows) {
        ids.append(row.id);
        byID.insert(row.id, &row);
    }
    SelectableTable::setRows(ids, [&](const QString& id) -> SelectableTableRow* {
        return new ActivityTableRow(*byID.value(id), columns());
    });
    for (const ActivityRow& row : rows)
        activityRow(row.id)->setRow(row);
    refitColumns();
}

ActivityTableRow* ActivityModelTable::activityRow(const QString& id) const {
    return static_cast<ActivityTableRow*>(row(id));
}

} // namespace tarnwell
