#pragma once

#include <QList>

namespace tarnwell {

// The widths a table's columns get in `available` points, their cells `spacing` apart. `widths` holds
// each column's fixed width, 0 for the one flexible column, which takes what the others leave. When that
// would be less than `flexibleMinimum` (a window at its default width beside a sidebar and an
// inspector), the fixed columns give up width in proportion to what each can spare, so every column
// stays in view and the flexible one keeps its minimum while there is room for it at all. Never below 0.
//
// `needs` (one per column, or none) is how wide each column's texts are, header included: a fixed
// column never gives up width below its need, and one whose texts are wider than its fixed width takes
// their width, so no figure or label is cut. The flexible column's entry is not read.
QList<int> fittedColumnWidths(const QList<int>& widths, int flexibleMinimum, int available, int spacing,
                              const QList<int>& needs = {});

// The narrowest the columns can be laid out without cutting a text: every fixed column at its need (or
// its fixed width, when no need is given), the flexible one at its minimum, the gaps between them. A
// table narrower than this scrolls sideways rather than cut a figure.
int minimumColumnsWidth(const QList<int>& widths, int flexibleMinimum, int spacing, const QList<int>& needs = {});

// Lends what the flexible column has beyond its minimum to the fixed columns whose text may be cut (an
// owner's name) and is wider than they are, so a wide window shows it whole: `wants` holds each
// column's whole text width (0 for none), served left to right. The flexible column never goes below
// `flexibleMinimum`, and a column never grows past its text.
QList<int> widenedColumnWidths(const QList<int>& fitted, const QList<int>& widths, int flexibleMinimum,
                               const QList<int>& wants);

// The rule under it, for tables that place their columns themselves: the factor the fixed columns'
// widths (`fixedTotal` together) are multiplied by so that `flexibleMinimum` of `available` (the gaps
// between columns already taken off) stays for the flexible column. 1 while they fit, 0 when there is
// no room at all.
double fixedColumnScale(double fixedTotal, double flexibleMinimum, double available);

} // namespace tarnwell
