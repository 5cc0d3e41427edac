#pragma once

#include <QString>
#include <QWidget>

#include <optional>

namespace tarnwell {

// The body of one main-window screen. The application's screen switch wraps it in the common frame
// (title, subtitle, accessory, background, screen tracking), so a screen never depends on the shell
// that hosts it; it only says what the frame should show beside its own content.
class ScreenContent : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

    // A control the frame places at the trailing end of the header (a pause button, a sort menu), or
    // none. The content owns it; the frame only re-parents it into the header.
    virtual QWidget* headerAccessory() { return nullptr; }

    // A subtitle that replaces the screen's fixed one while it is set (a count of loaded models, say).
    virtual std::optional<QString> subtitleOverride() const { return std::nullopt; }

Q_SIGNALS:
    // The frame reads subtitleOverride() again.
    void subtitleOverrideChanged();
};

} // namespace tarnwell
