#pragma once

#include "ui/Palette.h"

#include <QWidget>

namespace tarnwell {

// The line between two parts of a column or a card: half a point of a separator colour of the scheme
// it is painted in, along the top of a widget one pixel tall that takes the width it is given.
// `separator` between the parts of a window, `separator2` between the rows of a card.
class SeparatorLine : public QWidget {
    Q_OBJECT

public:
    explicit SeparatorLine(PaletteRole role = &Palette::separator, QWidget* parent = nullptr);
    PaletteRole role() const { return role_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PaletteRole role_;
};

} // namespace tarnwell
