#pragma once

#include <QAbstractButton>

namespace tarnwell {

// The small on/off switch of settings rows and the first-run pages: a checkable button drawn as a
// track with a knob, in the accent colour when on. It sits on sunken cards, which show through the
// track while it is off.
class SwitchControl : public QAbstractButton {
    Q_OBJECT
public:
    explicit SwitchControl(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tarnwell
