/*
 * Shows the Storage settings and keeps them in step with two sources: the live activity state for
 * folders and their sizes, and the preferences for the pickers. The constructor lays out the
 * sections, connects the signals and then fills everything through refreshFolders and
 * refreshPickers, which later signals run again. Input goes the other way: adding or removing a
 * folder changes the preferences, not the rows, which follow when the activity state reports its
 * folders. Picker entries and stored values are matched by index alone, so both must come from the
 * same choice list in the same order.
 */
#include "settings/widgets/StorageSettingsPane.h"

#include "monitoring/ActivityModel.h"
#include "platform/FileRevealing.h"
#include "platform/PlatformLayout.h"
#include "preferences/AppPreferences.h"
#include "settings/SettingChangeReporter.h"
#include "settings/SettingsTexts.h"
#include "ui/Palette.h"
#include "ui/SharedTexts.h"
#include "ui/widgets/PaletteScope.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QShowEvent>
#include <QVBoxLayout>

namespace tarnwell {

namespace {

// Keeps the order of `days`, so entry i of a picker stands for days[i]. With {30, 60}, index 1
// means 60; sorting or dropping titles here would make the handlers store the wrong number.
QStringList dayTitles(const QList<qint64>& days, QString (*title)(qint64)) {
    QStringList titles;
    for (const qint64 count : days)
        titles << title(count);
    return titles;
}

} // namespace

StorageUsageBar::StorageUsageBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(9);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void StorageUsageBar::setFolders(const QList<ModelFolderSize>& folders) {
    folders_ = folders;
    update();
}

// Worked out on each call from the current width, so a resized bar needs no update of stored
// widths.
QList<double> StorageUsageBar::segmentWidths() const {
    return storagepane::usageSegmentWidths(folders_, width());
}

QSize StorageUsageBar::sizeHint() const {
    return {200, 9};
}

// Segments are plain rectangles, and the clip rounds only the outer ends of the bar. The radius of
// 5 exceeds half the height of 9, so the ends become full half circles. Each segment starts one
// gap after the last: with a first width of 120, the second begins at 120 + segmentGap.
void StorageUsageBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 5, 5);
    painter.setClipPath(clip);
    const QColor accent = paletteOf(this).accent;
    double x = 0;
    for (const double width : segmentWidths()) {
        painter.fillRect(QRectF(x, 0, width, height()), accent);
        x += width + storagepane::segmentGap;
    }
}

StorageFolderRow::StorageFolderRow(const ModelFolderSize& folder, const QString& homeDirectory, QWidget* parent)
    : SettingsRow(tildeAbbreviatedPath(folder.path, homeDirectory), std::nullopt, false, new QWidget, parent),
      folder_(folder) {
    setToolTip(plainToolTip(folder.path));
    // Needs `this->`, because the new local variable already hides the method of the same name
    // here.
    auto* trailing = new QHBoxLayout(this->trailing());
    trailing->setContentsMargins(0, 0, 0, 0);
    trailing->setSpacing(10);
    busy_ = new QProgressBar;
    // An empty range turns the progress bar into a busy indicator without a percentage.
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    busy_->setFixedSize(40, 6);
    busy_->setAccessibleName(QStringLiteral("Measuring"));
    size_ = new SettingsLabel(QString(), TextRole::text2, 12);
    trailing->addWidget(busy_, 0, Qt::AlignVCenter);
    trailing->addWidget(size_, 0, Qt::AlignVCenter);
    trailing->addWidget(new SettingsLabel(storagepane::originText(folder), TextRole::text3, 11), 0,
                        Qt::AlignVCenter);
    reveal_ = smallButton(QStringLiteral("Reveal"));
    // Looking into a folder that does not answer would hang whoever looks, a worker of ours included.
    reveal_->setEnabled(folder.answers);
    trailing->addWidget(reveal_, 0, Qt::AlignVCenter);
    if (folder.isCustom) {
        remove_ = smallButton(QStringLiteral("Remove"));
        trailing->addWidget(remove_, 0, Qt::AlignVCenter);
    }
    // Comes last because it changes the visibility of busy_ and size_. Both must already have a
    // parent through the layout, or showing one would open it as a window of its own.
    setBytes(folder.bytes);
}

// Not answering outranks unreadable, and both outrank a count: a folder with a known size that
// stops answering shows the not-answering text. The two visibility conditions are exact opposites,
// so the row has either the busy indicator or the size label, not both.
void StorageFolderRow::setBytes(std::optional<quint64> bytes) {
    folder_.bytes = bytes;
    // A folder that cannot be read, or does not answer, says so rather than show an empty one's size.
    const bool unreadable = !folder_.isReadable;
    const bool silent = !folder_.answers;
    busy_->setVisible(!bytes && !unreadable && !silent);
    size_->setVisible(bytes.has_value() || unreadable || silent);
    size_->setText(silent       ? storagepane::notAnsweringText()
                   : unreadable ? storagepane::unreadableText()
                   : bytes      ? formatMemoryBytes(*bytes)
                                : QString());
    size_->setToolTip(silent                       ? plainToolTip(storagepane::notAnsweringExplanation())
                      : unreadable                 ? plainToolTip(storagepane::unreadableExplanation(folder_))
                      : folder_.holdsScannedModels ? plainToolTip(storagepane::scannedModelsExplanation())
                                                   : QString());
}

// Repeats the condition for busy_ in setBytes, but from the folder's data, since a widget's
// visibility also depends on whether its parents are on screen. Change the two together.
bool StorageFolderRow::isMeasuring() const {
    return !folder_.bytes && folder_.isReadable && folder_.answers;
}

QString StorageFolderRow::sizeText() const {
    return folder_.bytes || !folder_.isReadable || !folder_.answers ? size_->text() : QString();
}

StorageSettingsPane::StorageSettingsPane(const SettingsServices& services, QWidget* parent)
    : SettingsPaneContainer(QStringLiteral("Storage"),
                            QStringLiteral("Where models live and when to flag them as dead weight."),
                            parent),
      services_(services) {
    AppPreferences& prefs = services.preferences;

    auto* summary = new SunkenBlock;
    auto* summaryLayout = new QVBoxLayout(summary);
    summaryLayout->setContentsMargins(16, 14, 16, 14);
    summaryLayout->setSpacing(11);
    auto* headline = new QHBoxLayout;
    headline->setSpacing(8);
    total_ = new SettingsLabel(QStringLiteral("0"), TextRole::text, 26, QFont::Bold);
    // The widget's font cannot be edited in place, so a copy is changed and set back.
    QFont totalFont = total_->font();
    totalFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    total_->setFont(totalFont);
    headline->addWidget(total_, 0, Qt::AlignBaseline);
    headline->addWidget(new SettingsLabel(QStringLiteral("of models across all folders"), TextRole::text2, 12.5), 0,
                        Qt::AlignBaseline);
    headline->addStretch(1);
    summaryLayout->addLayout(headline);
    bar_ = new StorageUsageBar;
    measuring_ = new SettingsLabel(QStringLiteral("Measuring…"), TextRole::text3, 11.5);
    summaryLayout->addWidget(bar_);
    summaryLayout->addWidget(measuring_);
    addItem(summary);

    folderSection_ = new SettingsSection(QStringLiteral("Model folders"));
    add_ = smallButton(QStringLiteral("Add a folder…"));
    connect(add_, &QAbstractButton::clicked, this, &StorageSettingsPane::addFolders);
    // Added before any folder row; refreshFolders inserts its rows from index 0, which keeps this
    // strip at the bottom of the card.
    folderSection_->addRow(cardStrip({add_}));
    addItem(folderSection_);

    auto* deadWeight = new SettingsSection(QStringLiteral("Flag as dead weight"));
    neverRun_ = settingsPicker(QStringLiteral("Not observed in use after"),
                       dayTitles(storagepane::neverRunAfterChoices(), storagepane::neverRunAfterTitle));
    // `activated` fires for the user's choices only, not for setCurrentIndex, so filling the
    // picker does not write to the preferences. The lambda refers to the preferences object
    // itself, not to the local name, so that object must outlive the pane.
    connect(neverRun_, &QComboBox::activated, this, [&prefs](int index) {
        if (index >= 0)
            prefs.setNeverRunAfterDays(storagepane::neverRunAfterChoices().at(index));
    });
    unused_ = settingsPicker(QStringLiteral("Not observed loaded in"),
                     dayTitles(storagepane::unusedThresholdChoices(), storagepane::unusedThresholdTitle));
    connect(unused_, &QComboBox::activated, this, [&prefs](int index) {
        if (index >= 0)
            prefs.setUnusedThresholdDays(storagepane::unusedThresholdChoices().at(index));
    });
    deadWeight->addRow(new SettingsRow(QStringLiteral("Not observed in use after"), std::nullopt, false, neverRun_));
    deadWeight->addRow(new SettingsRow(QStringLiteral("Not observed loaded in"), std::nullopt, false, unused_));
    addItem(deadWeight);

    auto* deleting = new SettingsSection(QStringLiteral("Deleting"));
    QStringList deletionTitles;
    // The titles follow the order of deletionChoices(), which the handler below uses to turn the
    // index back into a behaviour.
    for (const auto& [behaviour, title] : storagepane::deletionChoices())
        deletionTitles << title;
    deletion_ = settingsPicker(QStringLiteral("When I delete a model"), deletionTitles);
    connect(deletion_, &QComboBox::activated, this, [&prefs](int index) {
        if (index >= 0)
            prefs.setDeletionBehaviour(storagepane::deletionChoices().at(index).first);
    });
    deleting->addRow(new SettingsRow(QStringLiteral("When I delete a model"),
                                     QStringLiteral("Deleting permanently cannot be undone."), false, deletion_));
    addItem(deleting);

    auto* reporter = new SettingChangeReporter(this, services.analytics);
    storagepane::reportValues(*reporter, prefs);

    // Without a live state there is nothing to follow: folders() stays empty and the card keeps
    // its empty row.
    if (services.activity)
        connect(services.activity, &ActivityModel::folderSizesChanged, this,
                &StorageSettingsPane::refreshFolders);
    connect(&prefs, &AppPreferences::neverRunAfterDaysChanged, this, &StorageSettingsPane::refreshPickers);
    connect(&prefs, &AppPreferences::unusedThresholdDaysChanged, this, &StorageSettingsPane::refreshPickers);
    connect(&prefs, &AppPreferences::deletionBehaviourChanged, this, &StorageSettingsPane::refreshPickers);
    // Both need the widgets created above, so they run at the end.
    refreshFolders();
    refreshPickers();
}

QList<QWidget*> StorageSettingsPane::folderCardRows() const {
    QList<QWidget*> shown;
    for (QWidget* row : folderSection_->card()->rows()) {
        // isHidden() tells whether the row itself was hidden. isVisible() would be false for every
        // row while the pane is off screen.
        if (!row->isHidden())
            shown << row;
    }
    return shown;
}

QList<ModelFolderSize> StorageSettingsPane::folders() const {
    return services_.activity ? services_.activity->folderSizes() : QList<ModelFolderSize>();
}

// Spontaneous show events come from the window system, for instance when a minimised window
// returns, and do not start a measurement. They also leave didMeasure_ untouched, because the
// conditions are checked from left to right.
void StorageSettingsPane::showEvent(QShowEvent* event) {
    SettingsPaneContainer::showEvent(event);
    // Once per showing: the Settings screen builds the pane anew for each visit.
    if (!event->spontaneous() && services_.activity && !std::exchange(didMeasure_, true))
        services_.activity->measureDisk(true);
}

void StorageSettingsPane::refreshFolders() {
    // One snapshot serves the total, the bar and the rows, so they agree within a refresh.
    const QList<ModelFolderSize> folders = this->folders();
    total_->setText(storagepane::totalText(folders));
    bar_->setFolders(folders);
    const storagepane::SummaryDetail detail = storagepane::summaryDetail(folders);
    // At most one of the two is visible; any other detail hides both.
    bar_->setVisible(detail == storagepane::SummaryDetail::usageBar);
    measuring_->setVisible(detail == storagepane::SummaryDetail::measuring);

    // A count that arrives only fills in its row; a changed list builds the rows anew.
    bool sameFolders = rows_.size() == folders.size() && (folders.isEmpty() == (emptyRow_ != nullptr));
    // Equal sizes were checked first, so rows_[i] is in range. On the first run with no folders
    // both lists are empty, but emptyRow_ is still null, so the lists count as different and the
    // empty row gets built.
    for (qsizetype i = 0; sameFolders && i < folders.size(); ++i) {
        // Everything but the count: a field added to the folder then tells a changed list by itself.
        ModelFolderSize shown = rows_[i]->folder();
        // Taking over the new count leaves it out of the comparison: a row without a size and the
        // same folder now measured are equal, and only setBytes runs.
        shown.bytes = folders[i].bytes;
        sameFolders = shown == folders[i];
    }
    if (sameFolders) {
        for (qsizetype i = 0; i < folders.size(); ++i)
            rows_[i]->setBytes(folders[i].bytes);
        return;
    }

    // Rows may go inside a click on their own "Remove": they leave the card at once and are deleted
    // once that click is over.
    QList<QWidget*> retired(rows_.begin(), rows_.end());
    if (emptyRow_)
        retired << emptyRow_;
    for (QWidget* row : std::as_const(retired)) {
        row->hide();
        row->setParent(nullptr);
        row->deleteLater();
    }
    // The retired rows are soon deleted, so no pointer to them may stay for the next refresh to
    // compare.
    rows_.clear();
    emptyRow_ = nullptr;

    SettingsCard* card = folderSection_->card();
    if (folders.isEmpty()) {
        emptyRow_ = new SettingsRow(QStringLiteral("No model folders found"), std::nullopt, false,
                                    new SettingsLabel(QStringLiteral("Add one below."), TextRole::text3, 11.5));
        card->insertRow(0, emptyRow_);
        emptyRow_->show();
        return;
    }
    const QString home = services_.layout.homeDirectory();
    for (qsizetype i = 0; i < folders.size(); ++i) {
        auto* row = new StorageFolderRow(folders[i], home);
        // Copied into the handlers, since `folders` is gone by the time a button is clicked.
        const QString path = folders[i].path;
        connect(row->revealButton(), &QAbstractButton::clicked, this, [this, path] { reveal(path); });
        if (QAbstractButton* remove = row->removeButton()) {
            connect(remove, &QAbstractButton::clicked, this,
                    [this, path] { storagepane::removeCustomFolder(services_.preferences, path); });
        }
        rows_ << row;
        card->insertRow(int(i), row);
        // A child added to a parent that is already on screen stays hidden until it is shown.
        row->show();
    }
}

// indexOf gives -1 for a number that is not offered, and setCurrentIndex(-1) clears the selection.
// The deletion picker is searched by hand because its choices are pairs; without a match it keeps
// its current entry.
void StorageSettingsPane::refreshPickers() {
    const AppPreferences& prefs = services_.preferences;
    // Filled with their signals blocked; a stored number that is not offered leaves its picker
    // without a selection.
    const QSignalBlocker neverRunBlocker(neverRun_);
    neverRun_->setCurrentIndex(int(storagepane::neverRunAfterChoices().indexOf(prefs.neverRunAfterDays())));
    const QSignalBlocker unusedBlocker(unused_);
    unused_->setCurrentIndex(int(storagepane::unusedThresholdChoices().indexOf(prefs.unusedThresholdDays())));
    const QSignalBlocker deletionBlocker(deletion_);
    const auto deletions = storagepane::deletionChoices();
    for (int i = 0; i < deletions.size(); ++i) {
        if (deletions[i].first == prefs.deletionBehaviour())
            deletion_->setCurrentIndex(i);
    }
}

void StorageSettingsPane::addFolders() {
    // Calling an empty std::function throws, so the desktop's own dialog steps in first. A
    // cancelled dialog passes on an empty list.
    const auto choose = services_.dialogs.chooseFolders ? services_.dialogs.chooseFolders
                                                        : SettingsDialogs::live().chooseFolders;
    storagepane::addCustomFolders(services_.preferences, choose(window(), services_.layout.homeDirectory()));
}

void StorageSettingsPane::reveal(const QString& path) {
    revealWithoutWaiting(services_.revealer, path);
}

} // namespace tarnwell
