#pragma once

#include <QWidget>

namespace tarnwell {

// The small "BETA" capsule beside the product name, in the accent colour.
class BetaBadge : public QWidget {
    Q_OBJECT

public:
    explicit BetaBadge(bool compact = false, QWidget* parent = nullptr);

    bool isCompact() const { return compact_; }
    QFont textFont() const;
    QMargins padding() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool compact_;
};

} // namespace tarnwell
