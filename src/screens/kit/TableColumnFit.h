#pragma once

#include <QList>

namespace tarnwell {

// The widths a table's columns get in `available` points, their cells `spacing` apart. `widths` holds
// each column's fixed width, 0 for the one flexible column, which takes what the others leave. When that
// would be less than `flexibleMinimum` (a window at its default width beside a sidebar and an
// inspector), the fixed columns give up width in proportion, so every column stays in view and the
// flexible one keeps its minimum while there is room for it at all. Never below 0.
QList<int> fittedColumnWidths(const QList<int>& widths, int flexibleMinimum, int available, int spacing);

// The rule under it, for tables that place their columns themselves: the factor the fixed columns'
// widths (`fixedTotal` together) are multiplied by so that `flexibleMinimum` of `available` (the gaps
// between columns already taken off) stays for the flexible column. 1 while they fit, 0 when there is
// no room at all.
double fixedColumnScale(double fixedTotal, double flexibleMinimum, double available);

} // namespace tarnwell
