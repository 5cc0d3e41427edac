#include "ui/widgets/SlimScrollBars.h"

#include "ui/Palette.h"
#include "ui/widgets/PaletteScope.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QScrollBar>

namespace tarnwell {

namespace {

QString cssColor(const QColor& color) {
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alpha());
}

// Gives its scroll bar the style sheet of the scheme it is shown in, again whenever the scheme changes.
class ScrollBarLook : public QObject {
public:
    explicit ScrollBarLook(QScrollBar* bar) : QObject(bar), bar_(bar) {
        bar->installEventFilter(this);
        apply();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == bar_ && (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange ||
                                event->type() == QEvent::Show))
            apply();
        return QObject::eventFilter(watched, event);
    }

private:
    void apply() {
        const Palette& palette = paletteOf(bar_);
        const QString sheet =
            QStringLiteral("QScrollBar { background: transparent; border: none; margin: 0; }"
                           "QScrollBar:vertical { width: %3px; }"
                           "QScrollBar:horizontal { height: %3px; }"
                           "QScrollBar::handle { background: %1; border-radius: 3px; margin: 2px; }"
                           "QScrollBar::handle:vertical { min-height: 28px; }"
                           "QScrollBar::handle:horizontal { min-width: 28px; }"
                           "QScrollBar::handle:hover, QScrollBar::handle:pressed { background: %2; }"
                           "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none;"
                           " background: none; }"
                           "QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
                .arg(cssColor(faded(palette.text3, 0.45)), cssColor(faded(palette.text3, 0.7)))
                .arg(slimScrollBarExtent);
        // Setting a sheet sends events of its own; an unchanged one is left alone.
        if (bar_->styleSheet() != sheet)
            bar_->setStyleSheet(sheet);
    }

    QScrollBar* bar_;
};

} // namespace

void drawScrollBarInPalette(QScrollBar* bar) {
    new ScrollBarLook(bar);
}

void drawScrollBarsInPalette(QAbstractScrollArea* area) {
    drawScrollBarInPalette(area->verticalScrollBar());
    drawScrollBarInPalette(area->horizontalScrollBar());
}

} // namespace tarnwell
