#pragma once

#include "TemporaryHome.h"

#include <QByteArray>
#include <QString>

namespace tarnwell::testing {

// A program standing in for Tarnwell when the desktop starts it: a script at `relative` under the home
// that records the path it was started as and how many arguments it got; returns its absolute path.
QString writeLaunchRecorder(TemporaryHome& home, const QString& relative);

// Whether a desktop launcher (gio) is installed; tests that need one skip without it.
bool hasDesktopLauncher();

// Starts the desktop entry at `entry` as a desktop launcher does (gio launch, from the home) and waits
// for the recorder: what it wrote ("path|argument count"), or an empty array when nothing started it.
QByteArray launchAndRecord(const TemporaryHome& home, const QString& entry);

} // namespace tarnwell::testing
