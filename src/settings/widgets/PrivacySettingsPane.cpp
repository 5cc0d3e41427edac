#include "settings/widgets/PrivacySettingsPane.h"

#include "preferences/AppPreferences.h"
#include "settings/PrivacyPaneRules.h"
#include "telemetry/diagnostics/LocalDiagnosticsStore.h"
#include "ui/Palette.h"
#include "ui/widgets/PaletteScope.h"
#include "ui/widgets/SymbolImage.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tarnwell {

namespace {

// "Your models stay on this computer": the shield and the promise, on a rounded, sunken block.
class PromiseCard : public SunkenBlock {
public:
    explicit PromiseCard(const QString& promise) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 14, 16, 14);
        row->setSpacing(12);
        shield_ = new QLabel;
        shield_->setFixedSize(20, 20);
        row->addWidget(shield_, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        texts->addWidget(new SettingsLabel(QStringLiteral("Your models stay on this computer"), TextRole::text, 13.5,
                                          QFont::DemiBold));
        promise_ = new SettingsLabel(promise, TextRole::text2, 12.5, QFont::Normal, true);
        texts->addWidget(promise_);
        row->addLayout(texts, 1);
        drawShield();
    }

    QLabel* promise() const { return promise_; }

protected:
    void changeEvent(QEvent* event) override {
        SunkenBlock::changeEvent(event);
        if (event->type() == QEvent::PaletteChange)
            drawShield();
    }

private:
    void drawShield() {
        shield_->setPixmap(symbolPixmap(QStringLiteral("checkmark.shield"), 18, paletteOf(this).ok, devicePixelRatioF()));
    }
    QLabel* shield_;
    SettingsLabel* promise_;
};

// The privacy controls are a scrolling view of their own; inside the pane they show whole and the
// pane scrolls, so the view takes the height its content needs at its width.
class FittedControls : public QObject {
public:
    explicit FittedControls(PrivacySettingsView* view) : QObject(view), view_(view) {
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Nothing in it scrolls: the keyboard goes to its controls and the pane scrolls.
        view->setFocusPolicy(Qt::NoFocus);
        view->viewport()->setAutoFillBackground(false);
        view->widget()->setAutoFillBackground(false);
        view->installEventFilter(this);
        view->widget()->installEventFilter(this);
        fit();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)
            fit();
        return QObject::eventFilter(watched, event);
    }

private:
    void fit() {
        QWidget* content = view_->widget();
        const int width = qMax(1, view_->viewport()->width());
        const int height = content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
        if (height > 0 && view_->minimumHeight() != height)
            view_->setFixedHeight(height);
    }
    PrivacySettingsView* view_;
};

} // namespace

PrivacySettingsPane::PrivacySettingsPane(const SettingsServices& services, QWidget* parent)
    : SettingsPaneContainer(QStringLiteral("Privacy & Data"),
                            QStringLiteral("What Tarnwell keeps, and what it never sends."), parent),
      services_(services) {
    AppPreferences& prefs = services.preferences;
    // What this build sends depends on what it was built with; the controls' services know.
    if (services.privacyControls)
        controlServices_ = services.privacyControls(this);
    auto* card = new PromiseCard(privacypane::promiseText(
        controlServices_.hasAnalyticsKey, controlServices_.hasCrashEndpoint && controlServices_.hasCrashEndpoint()));
    promise_ = card->promise();
    addItem(card);

    auto* network = new SettingsSection(QStringLiteral("Optional network"));
    registry_ = new SettingsToggleRow(
        QStringLiteral("Update the list of known apps"), QStringLiteral("Downloads a list. Sends nothing about your computer."),
        false,
        preferenceBinding(prefs, &AppPreferences::registryUpdatesEnabled, &AppPreferences::setRegistryUpdatesEnabled,
                          &AppPreferences::registryUpdatesEnabledChanged),
        std::nullopt, services.analytics);
    network->addRow(registry_);
    addItem(network);

    auto* telemetry = new SettingsSection(QStringLiteral("Usage statistics, crash reports & diagnostics"));
    controls_ = new PrivacySettingsView(controlServices_);
    new FittedControls(controls_);
    telemetry->addRow(controls_);
    addItem(telemetry);

    auto* history = new SettingsSection(QStringLiteral("History"));
    retention_ = settingsPicker(QStringLiteral("Keep measurements for"));
    for (const auto& [period, title] : privacypane::retentionChoices())
        retention_->addItem(title);
    connect(retention_, &QComboBox::activated, this, [&prefs](int index) {
        if (index >= 0)
            prefs.setHistoryRetention(privacypane::retentionChoices().at(index).first);
    });
    history->addRow(new SettingsRow(QStringLiteral("Keep measurements for"),
                                    QStringLiteral("Idle-time history is stored locally in Tarnwell's data folder."),
                                    false, retention_));
    export_ = smallButton(QStringLiteral("Export my data"));
    delete_ = smallButton(QStringLiteral("Delete all history"));
    connect(export_, &QAbstractButton::clicked, this, &PrivacySettingsPane::exportData);
    connect(delete_, &QAbstractButton::clicked, this, &PrivacySettingsPane::confirmAndDeleteHistory);
    history->addRow(cardStrip({export_, delete_}));
    addItem(history);

    footnote_ = new SettingsFootnote(privacypane::defaultFootnote());
    addItem(footnote_);

    connect(&prefs, &AppPreferences::historyRetentionChanged, this, &PrivacySettingsPane::refreshRetention);
    refreshRetention();
}

void PrivacySettingsPane::refreshRetention() {
    const QSignalBlocker blocker(retention_);
    const auto choices = privacypane::retentionChoices();
    for (int i = 0; i < choices.size(); ++i) {
        if (choices[i].first == services_.preferences.historyRetention())
            retention_->setCurrentIndex(i);
    }
}

void PrivacySettingsPane::showStatus(const std::optional<QString>& message) {
    footnote_->setText(message.value_or(privacypane::defaultFootnote()));
}

void PrivacySettingsPane::exportData() {
    // Cleared first: a cancelled export leaves the default text.
    showStatus(std::nullopt);
    if (!controlServices_.exportDiagnostics || !controlServices_.chooseSaveLocation)
        return;
    showStatus(privacypane::exportData(controlServices_.exportDiagnostics, controlServices_.chooseSaveLocation));
}

void PrivacySettingsPane::confirmAndDeleteHistory() {
    const auto confirm = services_.dialogs.confirmDeleteHistory ? services_.dialogs.confirmDeleteHistory
                                                                : SettingsDialogs::live().confirmDeleteHistory;
    if (!confirm(window()))
        return;
    showStatus(privacypane::deleteHistory(services_.lastUsed));
}

} // namespace tarnwell
