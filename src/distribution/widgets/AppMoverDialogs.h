#pragma once

#include "distribution/AppMover.h"

class QWidget;

namespace tarnwell {

// The mover's two modal alerts as message boxes: the offer with its "Don’t ask again" box, and the
// failure. The application is brought to the front before the offer.
class AppMoverDialogs : public AppMover::Dialogs {
public:
    explicit AppMoverDialogs(QWidget* parent = nullptr) : parent_(parent) {}
    AppMover::Answer ask(const AppMover::Prompt& prompt) override;
    void showFailure(const QString& message, const QString& informativeText) override;

private:
    QWidget* parent_;
};

} // namespace tarnwell
