#include "screens/kit/TableColumnFit.h"

#include <algorithm>

namespace tarnwell {

double fixedColumnScale(double fixedTotal, double flexibleMinimum, double available) {
    const double room = std::max(0.0, available - flexibleMinimum);
    return fixedTotal > room ? room / fixedTotal : 1.0;
}

QList<int> fittedColumnWidths(const QList<int>& widths, int flexibleMinimum, int available, int spacing) {
    qint64 fixed = 0;
    for (const int width : widths)
        fixed += std::max(0, width);
    const qint64 gaps = qint64(spacing) * std::max<qsizetype>(0, widths.size() - 1);
    const double scale = fixedColumnScale(double(fixed), flexibleMinimum, double(available - gaps));

    QList<int> fitted;
    fitted.reserve(widths.size());
    qint64 taken = 0;
    for (const int width : widths) {
        const int scaled = width > 0 ? int(double(width) * scale) : 0;
        fitted.append(scaled);
        taken += scaled;
    }
    const int flexible = int(std::max<qint64>(0, available - gaps - taken));
    for (qsizetype i = 0; i < widths.size(); ++i) {
        if (widths.at(i) <= 0)
            fitted[i] = flexible;
    }
    return fitted;
}

} // namespace tarnwell
