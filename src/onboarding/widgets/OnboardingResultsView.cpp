#include "onboarding/widgets/OnboardingResultsView.h"

#include "monitoring/ActivityModel.h"
#include "onboarding/widgets/OnboardingPageKit.h"
#include "ui/widgets/DesignFont.h"

#include <QGridLayout>

namespace tarnwell {

using namespace onboardingkit;

OnboardingResultsView::OnboardingResultsView(const ActivityModel& activity, std::function<void()> onContinue,
                                             std::function<void()> onLater, QWidget* parent)
    : OnboardingCard(new QWidget, parent), activity_(activity) {
    setObjectName(QStringLiteral("onboardingResults"));
    QVBoxLayout* stack = column(content());
    stack->addWidget(new OnboardingText(QStringLiteral("Here's what's on this computer"),
                                        trackedFont(21, QFont::Bold, -0.5), &Palette::text));

    auto* grid = new QWidget;
    auto* cells = new QGridLayout(grid);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setHorizontalSpacing(10);
    cells->setVerticalSpacing(10);
    for (int index = 0; index < 4; ++index) {
        TileViews tile{new OnboardingPanel(&Palette::sunken), nullptr, nullptr};
        QVBoxLayout* lines = column(tile.panel);
        lines->setContentsMargins(15, 13, 15, 13);
        lines->setSpacing(1);
        tile.value = new OnboardingText(QString(), trackedFont(27, QFont::Bold, -0.8), &Palette::text);
        tile.caption = new OnboardingText(QString(), designFont(12.5), &Palette::text2);
        lines->addWidget(tile.value);
        lines->addWidget(tile.caption);
        cells->addWidget(tile.panel, index / 2, index % 2);
        tiles_.append(tile);
    }
    cells->setColumnStretch(0, 1);
    cells->setColumnStretch(1, 1);
    cells->setColumnMinimumWidth(0, 10);
    cells->setColumnMinimumWidth(1, 10);
    addSpaced(stack, grid, 16);

    note_ = new OnboardingPanel(&Palette::sunken);
    QHBoxLayout* noteRow = row(note_, 11, QMargins(13, 13, 13, 13));
    noteRow->addWidget(new OnboardingSymbol(QStringLiteral("exclamationmark.triangle"), 15, QSize(17, 17),
                                            &Palette::warn, std::nullopt, 1),
                       0, Qt::AlignTop);
    noteText_ = new OnboardingText(QString(), designFont(13), &Palette::text, Qt::AlignLeft, 2);
    noteRow->addWidget(noteText_, 1, Qt::AlignTop);
    stack->addSpacing(16);
    stack->addWidget(note_);
    stack->addSpacing(18);

    auto* buttons = new QWidget;
    QHBoxLayout* buttonRow = row(buttons, 10);
    showMe_ = new OnboardingButton(OnboardingButtonKind::primary, QStringLiteral("Show me"));
    later_ = new OnboardingButton(OnboardingButtonKind::secondary, QStringLiteral("Later"));
    buttonRow->addWidget(showMe_, 0, Qt::AlignVCenter);
    buttonRow->addWidget(later_, 0, Qt::AlignVCenter);
    buttonRow->addStretch(1);
    stack->addWidget(buttons);

    connect(showMe_, &QAbstractButton::clicked, this, [onContinue = std::move(onContinue)] { onContinue(); });
    connect(later_, &QAbstractButton::clicked, this, [onLater = std::move(onLater)] { onLater(); });
    connect(&activity_, &ActivityModel::snapshotChanged, this, &OnboardingResultsView::refresh);
    refresh();
}

void OnboardingResultsView::refresh() {
    const EngineSnapshot& snapshot = activity_.snapshot();
    const QList<onboarding::ResultsTile> shown = onboarding::resultsTiles(snapshot);
    for (qsizetype index = 0; index < tiles_.size() && index < shown.size(); ++index) {
        const onboarding::ResultsTile& tile = shown.at(index);
        const TileViews& views = tiles_.at(index);
        views.value->setText(tile.value);
        views.caption->setText(tile.caption);
        views.value->setRole(tile.highlighted ? &Palette::accent : &Palette::text);
        views.caption->setRole(tile.highlighted ? &Palette::text : &Palette::text2);
        views.panel->setFill(tile.highlighted ? &Palette::accent : &Palette::sunken, tile.highlighted ? 0.10 : 1);
    }
    const std::optional<QString> note = onboarding::resultsNote(snapshot);
    noteText_->setText(note.value_or(QString()));
    note_->setVisible(note.has_value());
    // The space above the note goes with it.
    auto* stack = static_cast<QVBoxLayout*>(content()->layout());
    if (QSpacerItem* above = stack->itemAt(stack->indexOf(note_) - 1)->spacerItem())
        above->changeSize(0, note ? 16 : 0);
    stack->invalidate();
}

} // namespace tarnwell
