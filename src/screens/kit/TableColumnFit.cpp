#include "screens/kit/TableColumnFit.h"

#include <algorithm>

namespace tarnwell {

namespace {

qint64 gapsBetween(const QList<int>& widths, int spacing) {
    return qint64(spacing) * std::max<qsizetype>(0, widths.size() - 1);
}

// The least a fixed column can have: its texts' width when they were measured, else nothing at all
// (the columns then narrow in proportion to their fixed widths).
int floorOf(const QList<int>& needs, qsizetype column) {
    return std::max(0, needs.value(column, 0));
}

} // namespace

double fixedColumnScale(double fixedTotal, double flexibleMinimum, double available) {
    const double room = std::max(0.0, available - flexibleMinimum);
    return fixedTotal > room ? room / fixedTotal : 1.0;
}

QList<int> fittedColumnWidths(const QList<int>& widths, int flexibleMinimum, int available, int spacing,
                              const QList<int>& needs) {
    // Each fixed column can spare what lies between its width (widened to its texts) and its texts.
    qint64 floors = 0;
    qint64 spare = 0;
    for (qsizetype i = 0; i < widths.size(); ++i) {
        if (widths.at(i) <= 0)
            continue;
        const int floor = floorOf(needs, i);
        floors += floor;
        spare += std::max(widths.at(i), floor) - floor;
    }
    const qint64 gaps = gapsBetween(widths, spacing);
    const double scale = fixedColumnScale(double(spare), flexibleMinimum, double(available - gaps - floors));

    QList<int> fitted;
    fitted.reserve(widths.size());
    qint64 taken = 0;
    for (qsizetype i = 0; i < widths.size(); ++i) {
        int width = 0;
        if (widths.at(i) > 0) {
            const int floor = floorOf(needs, i);
            width = floor + int(double(std::max(widths.at(i), floor) - floor) * scale);
        }
        fitted.append(width);
        taken += width;
    }
    const int flexible = int(std::max<qint64>(0, available - gaps - taken));
    for (qsizetype i = 0; i < widths.size(); ++i) {
        if (widths.at(i) <= 0)
            fitted[i] = flexible;
    }
    return fitted;
}

QList<int> widenedColumnWidths(const QList<int>& fitted, const QList<int>& widths, int flexibleMinimum,
                               const QList<int>& wants) {
    QList<int> widened = fitted;
    const qsizetype flexible = widths.indexOf(0);
    if (flexible < 0 || flexible >= widened.size())
        return widened;
    for (qsizetype i = 0; i < widened.size() && i < wants.size(); ++i) {
        if (i == flexible)
            continue;
        const int spare = widened.at(flexible) - std::max(0, flexibleMinimum);
        const int lent = std::min(spare, wants.at(i) - widened.at(i));
        if (lent <= 0)
            continue;
        widened[i] += lent;
        widened[flexible] -= lent;
    }
    return widened;
}

int minimumColumnsWidth(const QList<int>& widths, int flexibleMinimum, int spacing, const QList<int>& needs) {
    qint64 total = gapsBetween(widths, spacing);
    for (qsizetype i = 0; i < widths.size(); ++i) {
        if (widths.at(i) <= 0)
            total += std::max(0, flexibleMinimum);
        else
            total += needs.isEmpty() ? widths.at(i) : floorOf(needs, i);
    }
    return int(total);
}

} // namespace tarnwell
