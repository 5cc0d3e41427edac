#include "ui/widgets/SymbolImage.h"

#include <QDir>
#include <QHash>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QStandardPaths>

#include <functional>

namespace tarnwell {

namespace {

const QHash<QString, QString>& symbolNames() {
    static const QHash<QString, QString> names{
        {QStringLiteral("waveform.path.ecg"), QStringLiteral("power-profile-performance-symbolic")},
        {QStringLiteral("square.grid.2x2"), QStringLiteral("view-app-grid-symbolic")},
        {QStringLiteral("shippingbox"), QStringLiteral("package-x-generic-symbolic")},
        {QStringLiteral("trash"), QStringLiteral("user-trash-symbolic")},
        {QStringLiteral("chart.bar"), QStringLiteral("x-office-spreadsheet-symbolic")},
        {QStringLiteral("gearshape"), QStringLiteral("emblem-system-symbolic")},
        {QStringLiteral("info.circle"), QStringLiteral("dialog-information-symbolic")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral("dialog-warning-symbolic")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("dialog-warning-symbolic")},
        {QStringLiteral("xmark"), QStringLiteral("window-close-symbolic")},
        {QStringLiteral("xmark.circle"), QStringLiteral("window-close-symbolic")},
        {QStringLiteral("checkmark"), QStringLiteral("object-select-symbolic")},
        {QStringLiteral("checkmark.circle"), QStringLiteral("object-select-symbolic")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("emblem-ok-symbolic")},
        {QStringLiteral("checkmark.shield"), QStringLiteral("security-high-symbolic")},
        {QStringLiteral("folder"), QStringLiteral("folder-symbolic")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("system-search-symbolic")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh-symbolic")},
        {QStringLiteral("bell"), QStringLiteral("preferences-system-notifications-symbolic")},
        {QStringLiteral("lock"), QStringLiteral("changes-prevent-symbolic")},
        {QStringLiteral("lock.shield"), QStringLiteral("security-high-symbolic")},
        {QStringLiteral("hand.raised"), QStringLiteral("preferences-system-privacy-symbolic")},
        {QStringLiteral("power"), QStringLiteral("system-shutdown-symbolic")},
        {QStringLiteral("memorychip"), QStringLiteral("media-flash-symbolic")},
        {QStringLiteral("internaldrive"), QStringLiteral("drive-harddisk-symbolic")},
        {QStringLiteral("menubar.rectangle"), QStringLiteral("preferences-desktop-display-symbolic")},
        {QStringLiteral("slider.horizontal.3"), QStringLiteral("preferences-system-symbolic")},
        {QStringLiteral("envelope"), QStringLiteral("mail-unread-symbolic")},
        {QStringLiteral("pause.circle"), QStringLiteral("media-playback-pause-symbolic")},
        {QStringLiteral("play.circle"), QStringLiteral("media-playback-start-symbolic")},
        {QStringLiteral("pause.fill"), QStringLiteral("media-playback-pause-symbolic")},
        {QStringLiteral("play.fill"), QStringLiteral("media-playback-start-symbolic")},
        {QStringLiteral("pause.circle.fill"), QStringLiteral("media-playback-pause-symbolic")},
        {QStringLiteral("eject"), QStringLiteral("media-eject-symbolic")},
        {QStringLiteral("sidebar.right"), QStringLiteral("sidebar-show-right-symbolic")},
        {QStringLiteral("shield.lefthalf.filled"), QStringLiteral("channel-secure-symbolic")},
        {QStringLiteral("lightbulb"), QStringLiteral("dialog-information-symbolic")},
        {QStringLiteral("chevron.right"), QStringLiteral("go-next-symbolic")},
        {QStringLiteral("arrow.down.circle.fill"), QStringLiteral("software-update-available-symbolic")},
        {QStringLiteral("arrow.triangle.2.circlepath.circle.fill"), QStringLiteral("system-reboot-symbolic")},
        {QStringLiteral("dot.radiowaves.left.and.right"), QStringLiteral("network-wireless-symbolic")},
        {QStringLiteral("chevron.left"), QStringLiteral("go-previous-symbolic")},
        {QStringLiteral("line.3.horizontal.decrease.circle"), QStringLiteral("view-list-symbolic")},
        {QStringLiteral("square.on.square.dashed"), QStringLiteral("edit-copy-symbolic")},
        {QStringLiteral("arrow.up.arrow.down"), QStringLiteral("view-sort-ascending-symbolic")},
        // A proxy forwards to another runtime: the forward arrow says that better than a branch would.
        {QStringLiteral("arrow.triangle.branch"), QStringLiteral("mail-forward-symbolic")},
        {QStringLiteral("moon.zzz"), QStringLiteral("weather-clear-night-symbolic")},
        {QStringLiteral("clock.badge.xmark"), QStringLiteral("alarm-symbolic")},
        {QStringLiteral("clock"), QStringLiteral("preferences-system-time-symbolic")},
        {QStringLiteral("square.on.square"), QStringLiteral("edit-copy-symbolic")},
        {QStringLiteral("eye"), QStringLiteral("view-reveal-symbolic")},
        {QStringLiteral("shield"), QStringLiteral("security-high-symbolic")},
    };
    return names;
}

// Symbols the themes have in no fitting form, drawn here into a square `size` pixels across.
using SymbolDrawing = void (*)(QPainter& painter, qreal size);

const QHash<QString, SymbolDrawing>& drawnSymbols() {
    static const QHash<QString, SymbolDrawing> drawings{
        // A filled disc with the "i" cut out of it: the themes' information icon is a light bulb.
        {QStringLiteral("info.circle.fill"),
         [](QPainter& painter, qreal size) {
             QPainterPath path;
             path.setFillRule(Qt::OddEvenFill);
             const qreal inset = size / 16;
             path.addEllipse(QRectF(inset, inset, size - 2 * inset, size - 2 * inset));
             const qreal centre = size / 2;
             const qreal dot = size * 0.09;
             path.addEllipse(QPointF(centre, size * 0.3), dot, dot);
             const qreal stem = size * 0.075;
             path.addRoundedRect(QRectF(centre - stem, size * 0.43, 2 * stem, size * 0.34), stem, stem);
             painter.fillPath(path, Qt::black);
         }},
    };
    return drawings;
}

// The installed Adwaita theme's scalable icon, for when the desktop's theme is unset or lacks it
// (offscreen runs and minimal window managers have no theme at all).
QString adwaitaFile(const QString& iconName) {
    const QStringList roots =
        QStandardPaths::locateAll(QStandardPaths::GenericDataLocation,
                                  QStringLiteral("icons/Adwaita/scalable"), QStandardPaths::LocateDirectory);
    for (const QString& root : roots) {
        const QDir dir(root);
        for (const QString& context : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString file = dir.filePath(context + QLatin1Char('/') + iconName + QStringLiteral(".svg"));
            if (QFile::exists(file)) {
                return file;
            }
        }
    }
    return {};
}

// Looked up once per name, found or not, so a missing symbol does not search the disk on every paint.
// Views paint on the main thread only.
QIcon iconFor(const QString& iconName) {
    static QHash<QString, QIcon> icons;
    const auto known = icons.constFind(iconName);
    if (known != icons.constEnd()) {
        return *known;
    }
    QIcon icon = QIcon::fromTheme(iconName);
    if (icon.isNull()) {
        const QString file = adwaitaFile(iconName);
        if (!file.isEmpty()) {
            icon = QIcon(file);
        }
    }
    icons.insert(iconName, icon);
    return icon;
}

} // namespace

QString themeIconNameForSymbol(const QString& symbolName) {
    return symbolNames().value(symbolName, symbolName);
}

QPixmap symbolPixmap(const QString& symbolName, int logicalSize, const QColor& color,
                     qreal devicePixelRatio) {
    // Views draw their symbols on every paint (the scanning indicator many times a second), so the
    // rendered, tinted image is kept.
    const QString cacheKey = QStringLiteral("tarnwell-symbol/%1/%2/%3/%4")
                                 .arg(symbolName)
                                 .arg(logicalSize)
                                 .arg(color.name(QColor::HexArgb))
                                 .arg(devicePixelRatio);
    QPixmap cached;
    if (QPixmapCache::find(cacheKey, &cached)) {
        return cached;
    }
    const int pixels = qRound(logicalSize * devicePixelRatio);
    // Symbols are one shape in one colour: the shape is drawn into a clear square, then painted over.
    const auto tintedShape = [&](const std::function<void(QPainter&)>& shape) {
        QPixmap tinted(pixels, pixels);
        tinted.fill(Qt::transparent);
        QPainter painter(&tinted);
        shape(painter);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(tinted.rect(), color);
        painter.end();
        tinted.setDevicePixelRatio(devicePixelRatio);
        return tinted;
    };
    QPixmap tinted;
    if (const SymbolDrawing drawing = drawnSymbols().value(symbolName)) {
        tinted = tintedShape([&](QPainter& painter) {
            painter.setRenderHint(QPainter::Antialiasing);
            drawing(painter, pixels);
        });
    } else {
        const QIcon icon = iconFor(themeIconNameForSymbol(symbolName));
        const QPixmap source = icon.isNull() ? QPixmap() : icon.pixmap(QSize(pixels, pixels));
        if (source.isNull()) {
            return {};
        }
        tinted = tintedShape([&](QPainter& painter) { painter.drawPixmap(QRect(0, 0, pixels, pixels), source); });
    }
    QPixmapCache::insert(cacheKey, tinted);
    return tinted;
}

} // namespace tarnwell
