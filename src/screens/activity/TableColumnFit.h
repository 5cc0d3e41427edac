#pragma once

#include <QList>

namespace tarnwell {

// The widths a table's columns get in `available` points, their cells `spacing` apart. `widths` holds
// each column's fixed width, 0 for the one flexible column, which takes what the others leave. When that
// would be less than `flexibleMinimum` (a window at its default width beside a sidebar and an
// inspector), the fixed columns give up width in proportion, so every column stays in view and the
// flexible one keeps its minimum while there is room for it at all. Never below 0.
QList<int> fittedColumnWidths(const QList<int>& widths, int flexibleMinimum, int available, int spacing);

} // namespace tarnwell
