#pragma once

#include "detection/DetectionRecords.h"
#include "screens/kit/OwnerAttribution.h"

#include <QWidget>

#include <optional>

class QPushButton;
class QVBoxLayout;

namespace tarnwell {

class UrlOpener;

// Which application owns a model, or is guessed to own it and from which clue; for a guessed
// application it offers to ask for built-in support by mail. Shown under "Used by" in the Activity and
// Models inspectors. Its lines stand 6 points apart, like the rest of that section.
class OwnerAttributionContent : public QWidget {
    Q_OBJECT

public:
    // `homePath` is the folder the support request writes the model's path against.
    OwnerAttributionContent(const std::optional<QString>& ownerAppName, const DetectedModel& model,
                            UrlOpener& urlOpener, const QString& homePath, QWidget* parent = nullptr);

    // Shows the explanation for this owner and model. The lines and the button are built again only when
    // what they say changes; a new sample of the same model keeps them.
    void setContent(const std::optional<QString>& ownerAppName, const DetectedModel& model);

    QStringList lineTexts() const;
    // The support-request button, or null when none is offered.
    QPushButton* supportButton() const { return supportButton_; }

    // Opens the prepared support request in the user's mail application; nothing when no link can be made.
    void requestSupport();

private:
    void build();

    QVBoxLayout* stack_;
    DetectedModel model_;
    OwnerAttribution content_;
    std::optional<OwnerGuess> guess_;
    UrlOpener& urlOpener_;
    QString homePath_;
    QPushButton* supportButton_ = nullptr;
};

} // namespace tarnwell
