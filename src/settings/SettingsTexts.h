#pragma once

#include <QString>

#include <optional>

namespace tarnwell {

// Small rules that several Settings panes share.

// `path` with the home folder at its start written "~" ("/home/ada/models" -> "~/models"); any other
// path unchanged. The stored value always keeps the full path.
QString tildeAbbreviatedPath(const QString& path, const QString& homeDirectory);

// A tooltip that shows `text` exactly as it is: tooltips take text that looks like markup as rich
// text, so outside text (a path) is escaped and marked as rich text on one line.
QString plainToolTip(const QString& text);

// "5 min": a number of minutes as pickers and steppers title it.
QString minutesText(qint64 minutes);

// The value one step of a stepper over lower...upper gives, or none when that way is closed. A value
// outside the range (written by other means) stays as it is until the user steps, and the first step
// lands inside the range.
std::optional<qint64> steppedValue(qint64 value, int direction, qint64 lower, qint64 upper);

// The value a figure typed into a stepper's field gives: a whole number (blanks around it allowed) is
// clamped to lower...upper, as the arrows keep within it; anything else gives none, and the field shows
// the stored value again.
std::optional<qint64> typedStepperValue(const QString& typed, qint64 lower, qint64 upper);

} // namespace tarnwell
