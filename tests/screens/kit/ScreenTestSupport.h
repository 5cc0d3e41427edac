#pragma once

#include "detection/DetectionRecords.h"
#include "ui/Palette.h"
#include "ui/widgets/ScreenContent.h"

#include <QImage>
#include <QString>

namespace tarnwell::testing {

// A loaded Ollama model with every figure the screens show filled in.
DetectedModel loadedLlamaModel();

// The screen under a stand-in for the shell's header (title, subtitle, accessory), as an image.
QImage renderWithHeader(ScreenContent& screen, int height = 720, const QString& title = QStringLiteral("Activity"),
                        ColorScheme scheme = ColorScheme::light);

} // namespace tarnwell::testing
