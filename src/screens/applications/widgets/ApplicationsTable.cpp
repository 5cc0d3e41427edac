#include "screens/applications/widgets/ApplicationsTable.h"

#include "screens/kit/LastObservedText.h"
#include "screens/kit/widgets/ViewPieces.h"
#include "ui/SharedTexts.h"
#include "ui/widgets/DesignFont.h"

#include <QHBoxLayout>

namespace tarnwell {

namespace {

LineText* figureCell() {
    auto* cell = new LineText(QString(), designFont(12), &Palette::text);
    cell->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return cell;
}

} // namespace

ApplicationsTableRow::ApplicationsTableRow(const ApplicationRow& row, const QDateTime& now,
                                           const QList<TableColumn>& columns, QWidget* parent)
    : SelectableTableRow(row.id, columns, parent), row_(row), lastObserved_(lastObservedText(row.lastUsed, now)),
      dot_(new StatusDot(7, &Palette::okDot)),
      name_(new LineText(QString(), designFont(13, QFont::Medium), &Palette::text, Qt::ElideMiddle)),
      badge_(new CapsuleBadge(QStringLiteral("Proxy"), designFont(10, QFont::Medium), &Palette::text3, &Palette::tint,
                              1.0, 5, 1)),
      status_(new LineText(QString(), designFont(12), &Palette::text2)), models_(figureCell()), disk_(figureCell()),
      loaded_(figureCell()), lastUsed_(figureCell()) {
    auto* nameCell = new QWidget;
    auto* nameRow = new QHBoxLayout(nameCell);
    nameRow->setContentsMargins(0, 0, 0, 0);
    nameRow->setSpacing(8);
    nameRow->addWidget(dot_, 0, Qt::AlignVCenter);
    nameRow->addWidget(name_, 0, Qt::AlignVCenter);
    nameRow->addWidget(badge_, 0, Qt::AlignVCenter);
    nameRow->addStretch(1);
    name_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Cut in the middle, never narrower than reads; the whole name is the tooltip.
    name_->setMinimumWidth(readableNameWidth);
    setCell(0, nameCell);
    setCell(1, status_);
    setCell(2, models_);
    setCell(3, disk_);
    setCell(4, loaded_);
    setCell(5, lastUsed_);
    apply();
}

void ApplicationsTableRow::setRow(const ApplicationRow& row, const QDateTime& now) {
    const QString lastObserved = lastObservedText(row.lastUsed, now);
    if (row == row_ && lastObserved == lastObserved_)
        return;
    row_ = row;
    lastObserved_ = lastObserved;
    apply();
}

void ApplicationsTableRow::apply() {
    const ApplicationStatusLook look = applicationStatusLook(row_.status);
    dot_->setRole(look.dot, look.dotOpacity);
    name_->setText(row_.app.name);
    name_->setToolTip(row_.app.name);
    badge_->setVisible(row_.app.isProxy);
    status_->setText(look.label);
    models_->setText(QString::number(row_.modelsOnDisk));
    models_->setRole(row_.modelsOnDisk != 0 ? &Palette::text : &Palette::text3);
    disk_->setText(formatMemoryBytes(row_.diskUsed));
    disk_->setRole(row_.diskUsed != 0 ? &Palette::text : &Palette::text3);
    loaded_->setText(QString::number(row_.loadedCount));
    loaded_->setRole(row_.loadedCount != 0 ? &Palette::text : &Palette::text3);
    lastUsed_->setText(lastObserved_);
    lastUsed_->setRole(row_.lastUsed ? &Palette::text2 : &Palette::text3);
}

QString ApplicationsTableRow::nameText() const {
    return name_->text();
}

std::optional<QString> ApplicationsTableRow::badgeText() const {
    if (badge_->isHidden())
        return std::nullopt;
    return badge_->text();
}

QStringList ApplicationsTableRow::cellTexts() const {
    return {name_->text(), status_->text(),  models_->text(),
            disk_->text(), loaded_->text(), lastUsed_->text()};
}

QList<PaletteRole> ApplicationsTableRow::figureRoles() const {
    return {models_->role(), disk_->role(), loaded_->role(), lastUsed_->role()};
}

ApplicationsTable::ApplicationsTable(const ApplicationsTableWidths& widths, QWidget* parent)
    : SelectableTable({{QStringLiteral("App"), 0, Qt::AlignLeft, widths.nameMinWidth},
                       {QStringLiteral("Status"), widths.statusWidth, Qt::AlignLeft},
                       {QStringLiteral("Models"), widths.modelsWidth, Qt::AlignRight},
                       {QStringLiteral("Disk"), widths.diskWidth, Qt::AlignRight},
                       {QStringLiteral("Loaded"), widths.loadedWidth, Qt::AlignRight},
                       {QStringLiteral("Last observed"), widths.lastUsedWidth, Qt::AlignRight, 0, false, true}},
                      parent) {}

void ApplicationsTable::setRows(const QList<ApplicationRow>& rows, const QDateTime& now) {
    QStringList ids;
    QHash<QString, const ApplicationRow*> byID;
    ids.reserve(rows.size());
    for (const ApplicationRow& row : rows) {
        ids.append(row.id);
        byID.insert(row.id, &row);
    }
    SelectableTable::setRows(ids, [&](const QString& id) -> SelectableTableRow* {
        return new ApplicationsTableRow(*byID.value(id), now, columns());
    });
    for (const ApplicationRow& row : rows)
        applicationRow(row.id)->setRow(row, now);
    refitColumns();
}

ApplicationsTableRow* ApplicationsTable::applicationRow(const QString& id) const {
    return static_cast<ApplicationsTableRow*>(row(id));
}

} // namespace tarnwell
