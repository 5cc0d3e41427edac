#include "onboarding/widgets/OnboardingPermissionView.h"

#include "onboarding/OnboardingPermissionStep.h"
#include "onboarding/widgets/OnboardingPageKit.h"
#include "ui/widgets/DesignFont.h"

namespace tarnwell {

using namespace onboardingkit;

namespace {

// The "never" mark's own red, the same in both schemes.
const QColor neverRed = QColor::fromRgb(229, 72, 77);

using Mark = OnboardingMarkGeometry::Kind;

// One line of the promise card or the folder list: a bold 12-point mark in a 15-point frame, 2 down, and
// its text.
QWidget* markedLine(Mark mark, PaletteRole role, std::optional<QColor> fixed, OnboardingText* text,
                    OnboardingText* trailing = nullptr) {
    auto* line = new QWidget;
    QHBoxLayout* parts = row(line, 10);
    parts->addWidget(new OnboardingMark(mark, 12, QSize(15, 15), role, fixed, 2), 0, Qt::AlignTop);
    parts->addWidget(text, 1, Qt::AlignTop);
    if (trailing)
        parts->addWidget(trailing, 0, Qt::AlignTop);
    return line;
}

} // namespace

OnboardingPermissionView::OnboardingPermissionView(OnboardingPermissionStep& step, const QString& homeDirectory,
                                                   QWidget* parent)
    : OnboardingCard(new QWidget, parent), step_(step), home_(homeDirectory) {
    setObjectName(QStringLiteral("onboardingPermission"));
    const onboarding::PermissionTexts& texts = onboarding::permissionTexts();
    QVBoxLayout* stack = column(content());
    stack->addWidget(new OnboardingSymbol(QStringLiteral("lock.shield"), 28, QSize(32, 32), &Palette::accent),
                     0, Qt::AlignLeft);
    addSpaced(stack, new OnboardingText(texts.title, trackedFont(21, QFont::Bold, -0.5), &Palette::text), 16);
    addSpaced(stack, new OnboardingText(texts.explanation, designFont(14), &Palette::text2, Qt::AlignLeft, 3), 8);

    auto* promises = new OnboardingPanel(&Palette::sunken);
    QVBoxLayout* promiseRows = column(promises);
    promiseRows->setContentsMargins(14, 14, 14, 14);
    promiseRows->setSpacing(9);
    promiseRows->addWidget(markedLine(Mark::check, &Palette::ok, std::nullopt,
                                      new OnboardingText(texts.allowedRow, designFont(13), &Palette::text,
                                                         Qt::AlignLeft, 2)));
    promiseRows->addWidget(markedLine(Mark::cross, &Palette::text, neverRed,
                                      new OnboardingText(texts.neverRow, designFont(13), &Palette::text,
                                                         Qt::AlignLeft, 2)));
    addSpaced(stack, promises, 18);

    status_ = new OnboardingText(texts.statusLine, designFont(12), &Palette::text3);
    stack->addSpacing(12);
    stack->addWidget(status_);
    folderBox_ = new OnboardingPanel(&Palette::sunken);
    QVBoxLayout* folderLayout = column(folderBox_);
    folderLayout->setContentsMargins(14, 10, 14, 10);
    stack->addSpacing(8);
    stack->addWidget(folderBox_);
    stack->addSpacing(18);

    auto* buttons = new QWidget;
    QHBoxLayout* buttonRow = row(buttons, 10);
    check_ = new OnboardingButton(OnboardingButtonKind::primary, texts.checkButton);
    skip_ = new OnboardingButton(OnboardingButtonKind::secondary, texts.skipButton);
    continue_ = new OnboardingTextButton(texts.continueButton, designFont(13.5, QFont::DemiBold), &Palette::accent);
    buttonRow->addWidget(check_, 0, Qt::AlignVCenter);
    buttonRow->addWidget(skip_, 0, Qt::AlignVCenter);
    buttonRow->addStretch(1);
    buttonRow->addWidget(continue_, 0, Qt::AlignVCenter);
    stack->addWidget(buttons);
    addSpaced(stack, new OnboardingText(texts.footnote, designFont(12), &Palette::text3), 9);

    connect(check_, &QAbstractButton::clicked, &step_, &OnboardingPermissionStep::checkFolders);
    connect(skip_, &QAbstractButton::clicked, &step_, &OnboardingPermissionStep::skip);
    connect(continue_, &QAbstractButton::clicked, &step_, &OnboardingPermissionStep::continueOn);
    connect(&step_, &OnboardingPermissionStep::changed, this, &OnboardingPermissionView::refresh);
    refresh();
}

QStringList OnboardingPermissionView::listedFolders() const { return listed_; }

void OnboardingPermissionView::refresh() {
    const onboarding::PermissionTexts& texts = onboarding::permissionTexts();
    const bool second = step_.hasCheckedFolders();
    // Once checked, the keyboard moves on with the page: Return then continues instead of checking again.
    const bool movesOn = second && continue_->isHidden() && window()->focusWidget() == check_;
    status_->setVisible(second);
    continue_->setVisible(second);
    if (movesOn)
        continue_->setFocus(Qt::OtherFocusReason);
    folderBox_->setVisible(second);
    // The gaps above the status line and the folder list go with them.
    auto* stack = static_cast<QVBoxLayout*>(content()->layout());
    for (QWidget* shown : {static_cast<QWidget*>(status_), static_cast<QWidget*>(folderBox_)}) {
        if (QSpacerItem* above = stack->itemAt(stack->indexOf(shown) - 1)->spacerItem())
            above->changeSize(0, second ? (shown == status_ ? 12 : 8) : 0);
    }

    delete folderRows_;
    folderRows_ = new QWidget;
    QVBoxLayout* lines = column(folderRows_);
    lines->setSpacing(6);
    listed_.clear();
    const std::optional<QList<FolderAccess>>& folders = step_.folders();
    if (!folders) {
        lines->addWidget(new OnboardingText(texts.checking, designFont(12.5), &Palette::text2));
    } else if (folders->isEmpty()) {
        lines->addWidget(new OnboardingText(texts.noFolders, designFont(12.5), &Palette::text2));
    } else {
        for (const FolderAccess& folder : *folders) {
            const QString shown = pathForDisplay(folder.path, home_);
            const QString state = folder.readable ? texts.readable : texts.notReadable;
            listed_ << shown + QStringLiteral(": ") + state;
            // Wraps anywhere, so a long path shows whole; plain text, never markup.
            auto* path = new OnboardingText(shown, designFont(12.5), &Palette::text);
            lines->addWidget(markedLine(folder.readable ? Mark::check : Mark::cross,
                                        folder.readable ? &Palette::ok : &Palette::text,
                                        folder.readable ? std::nullopt : std::optional<QColor>(neverRed), path,
                                        new OnboardingText(state, designFont(12.5), &Palette::text2)));
        }
    }
    folderBox_->layout()->addWidget(folderRows_);
    stack->invalidate();
    adjustSize();
}

} // namespace tarnwell
