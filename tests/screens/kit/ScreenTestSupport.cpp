#include "ScreenTestSupport.h"

#include "ui/widgets/DesignFont.h"
#include "ui/widgets/PaletteScope.h"

#include "FanOutTestSupport.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tarnwell::testing {

DetectedModel loadedLlamaModel() {
    DetectedModel model = makeModel(QStringLiteral("ollama/llama3.1:8b"), Runtime::ollama, true, 5'368'709'120);
    model.quantization = QStringLiteral("Q4_K_M");
    model.parameterCount = 8'030'000'000;
    model.contextLength = 131'072;
    model.format = ModelFormat::gguf;
    model.diskSize = 4'920'000'000;
    model.diskPath = QStringLiteral("/home/ada/.ollama/models/blobs/sha256-6a0746a1ec1aef3e7ec53868f220ff6e389f6f8e");
    model.ownerBundleID = QStringLiteral("com.ollama.ollama");
    return model;
}

QImage renderWithHeader(ScreenContent& screen, int height, const QString& titleText, ColorScheme scheme) {
    QWidget frame;
    auto* column = new QVBoxLayout(&frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(18, 16, 18, 12);
    auto* titles = new QVBoxLayout;
    auto* title = new QLabel(titleText);
    title->setFont(designFont(22, QFont::Bold));
    auto* subtitle = new QLabel(screen.subtitleOverride().value_or(QString()));
    subtitle->setFont(designFont(12));
    titles->addWidget(title);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    QWidget* accessory = screen.headerAccessory();
    if (accessory) {
        header->addWidget(accessory, 0, Qt::AlignVCenter);
        accessory->show();
    }
    column->addLayout(header);
    QWidget* previousParent = screen.parentWidget();
    column->addWidget(&screen, 1);
    frame.setAutoFillBackground(true);
    QPalette colors = frame.palette();
    colors.setColor(QPalette::Window, (scheme == ColorScheme::dark ? Palette::dark() : Palette::light()).window);
    frame.setPalette(colors);
    setColorScheme(&frame, scheme);
    frame.resize(940, height);
    frame.show();
    QApplication::processEvents();
    const QImage image = frame.grab().toImage();
    // Hand the screen and its accessory back before the stand-in goes.
    screen.setParent(previousParent);
    if (accessory) {
        accessory->setParent(&screen);
        accessory->hide();
    }
    return image;
}

} // namespace tarnwell::testing
