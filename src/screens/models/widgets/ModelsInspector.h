#pragma once

#include "screens/kit/ModelRow.h"

#include <QWidget>

#include <optional>

class QLabel;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace tarnwell {

class AnalyticsTracking;
class Clock;
class ModelActionService;
class ModelsInspectorState;
class UrlOpener;

// The detail pane at the right of the Models screen: for the selected model its name and summary, a
// button that reveals it in the file manager with the outcome of the last attempt, whether it is
// loaded and when it was last seen in use, who owns it and, for a model with files, their size,
// format and path. With no model it asks the user to select one.
class ModelsInspector : public QWidget {
    Q_OBJECT

public:
    static constexpr int paneWidth = 320;

    ModelsInspector(ModelActionService& actions, AnalyticsTracking& analytics, const Clock& clock,
                    UrlOpener& urlOpener, QWidget* parent = nullptr);
    ~ModelsInspector() override;

    void setRow(const std::optional<ModelRow>& row);
    ModelsInspectorState& state() const { return *state_; }

    // For tests: the detail view is shown (else the empty state), and the texts it shows, in order.
    bool showsDetail() const;
    QStringList shownTexts() const;
    // Presses the reveal button as the user would.
    void pressReveal();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void requestSupport();

    const Clock& clock_;
    UrlOpener& urlOpener_;
    ModelsInspectorState* state_;
    QStackedLayout* stack_;
    QWidget* empty_;
    QScrollArea* scroll_;
    QWidget* detail_ = nullptr;
    bool rebuildPending_ = false;
    QString shownID_;
};

} // namespace tarnwell
