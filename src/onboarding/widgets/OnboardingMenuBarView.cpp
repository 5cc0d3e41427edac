#include "onboarding/widgets/OnboardingMenuBarView.h"

#include "onboarding/OnboardingMenuBarStep.h"
#include "onboarding/widgets/OnboardingPageKit.h"
#include "preferences/AppPreferences.h"
#include "settings/widgets/SettingsScaffolding.h"
#include "ui/widgets/DesignFont.h"

#include <QComboBox>
#include <QSignalBlocker>

namespace tarnwell {

using namespace onboardingkit;

OnboardingMenuBarView::OnboardingMenuBarView(AppPreferences& preferences, LaunchAtLogin& launchAtLogin,
                                             bool trayAvailable, std::function<void()> onFinish, QWidget* parent)
    : OnboardingCard(new QWidget, parent), preferences_(preferences),
      step_(new OnboardingMenuBarStep(preferences, launchAtLogin, this)) {
    setObjectName(QStringLiteral("onboardingMenuBar"));
    QVBoxLayout* stack = column(content());
    stack->addWidget(new OnboardingText(onboarding::menuBarTitle(),
                                        trackedFont(21, QFont::Bold, -0.5), &Palette::text));
    addSpaced(stack, new OnboardingText(QStringLiteral("You can change this any time in Settings."), designFont(13),
                                        &Palette::text2),
              4);

    tray_ = new SwitchControl;
    displayMode_ = new QComboBox;
    for (const auto& [mode, title] : onboarding::displayModeChoices())
        displayMode_->addItem(title, QVariant::fromValue(int(mode)));
    displayMode_->setMaximumWidth(160);
    displayMode_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    launchAtLogin_ = new SwitchControl;
    tray_->setAccessibleName(QStringLiteral("Show Tarnwell in the tray"));
    launchAtLogin_->setAccessibleName(QStringLiteral("Start Tarnwell at login"));

    const QList<onboarding::ChoiceRowTexts> texts = onboarding::menuBarChoiceRows(trayAvailable);
    launchCaption_ = texts.at(2).caption;
    const QList<QWidget*> controls{tray_, displayMode_, launchAtLogin_};
    for (qsizetype index = 0; index < controls.size(); ++index) {
        auto* choice = new OnboardingPanel(&Palette::sunken);
        QHBoxLayout* parts = row(choice, 12, QMargins(13, 11, 13, 11));
        auto* label = new QWidget;
        QVBoxLayout* lines = column(label);
        lines->setSpacing(2);
        lines->addWidget(new OnboardingText(texts.at(index).title, designFont(13.5, QFont::Medium), &Palette::text));
        auto* caption = new OnboardingText(texts.at(index).caption, designFont(11.5), &Palette::text2);
        lines->addWidget(caption);
        captions_.append(caption);
        parts->addWidget(label, 1, Qt::AlignVCenter);
        parts->addSpacing(8);
        parts->addWidget(controls.at(index), 0, Qt::AlignVCenter);
        addSpaced(stack, choice, index == 0 ? 16 : 8);
    }
    stack->addSpacing(18);
    finish_ = new OnboardingButton(OnboardingButtonKind::primary, QStringLiteral("Finish"));
    stack->addWidget(finish_, 0, Qt::AlignLeft);

    connect(tray_, &QAbstractButton::toggled, this, [this](bool on) { preferences_.setShowInMenuBar(on); });
    connect(displayMode_, &QComboBox::activated, this, [this](int index) {
        preferences_.setMenuBarDisplayMode(MenuBarDisplayMode(displayMode_->itemData(index).toInt()));
    });
    connect(launchAtLogin_, &QAbstractButton::toggled, this, [this](bool on) { preferences_.setLaunchAtLogin(on); });
    connect(&preferences_, &AppPreferences::showInMenuBarChanged, this, &OnboardingMenuBarView::refresh);
    connect(&preferences_, &AppPreferences::menuBarDisplayModeChanged, this, &OnboardingMenuBarView::refresh);
    connect(&preferences_, &AppPreferences::launchAtLoginChanged, this, &OnboardingMenuBarView::refresh);
    connect(step_, &OnboardingMenuBarStep::launchAtLoginProblemChanged, this, &OnboardingMenuBarView::refresh);
    connect(finish_, &QAbstractButton::clicked, this, [onFinish = std::move(onFinish)] { onFinish(); });
    refresh();
}

QStringList OnboardingMenuBarView::captions() const {
    QStringList texts;
    for (const OnboardingText* caption : captions_)
        texts << caption->text();
    return texts;
}

void OnboardingMenuBarView::refresh() {
    // The controls show the stored values; filling them writes nothing back.
    const QSignalBlocker trayBlock(tray_);
    const QSignalBlocker modeBlock(displayMode_);
    const QSignalBlocker launchBlock(launchAtLogin_);
    tray_->setChecked(preferences_.showInMenuBar());
    // A stored mode that is not offered (the graph) leaves the picker without a choice.
    displayMode_->setCurrentIndex(displayMode_->findData(int(preferences_.menuBarDisplayMode())));
    displayMode_->setEnabled(preferences_.showInMenuBar());
    launchAtLogin_->setChecked(preferences_.launchAtLogin());
    const std::optional<QString>& problem = step_->launchAtLoginProblem();
    captions_.at(2)->setText(problem.value_or(launchCaption_));
    captions_.at(2)->setRole(problem ? &Palette::warn : &Palette::text2);
}

void OnboardingMenuBarView::showEvent(QShowEvent* event) {
    OnboardingCard::showEvent(event);
    step_->setShown(true);
}

void OnboardingMenuBarView::hideEvent(QHideEvent* event) {
    OnboardingCard::hideEvent(event);
    step_->setShown(false);
}

} // namespace tarnwell
