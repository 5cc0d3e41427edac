// Builds a full 24-hour history (one sample a minute, 1,440 samples, 20 models), then times the
// Reports screen's two costly moments: a redraw after a new sample (rebuild + paint) and a hover
// move over the chart. The reference is QPainter drawing the same 21 polylines into an image of the
// same size with nothing else: the screen should stay within a small multiple of it, and far below
// a frame at 60 Hz (16.7 ms), or the window would stall while the user scrubs.
//
//   reports_bench [repeats]      (run with QT_QPA_PLATFORM=offscreen on a machine without display)

#include "monitoring/MemoryHistoryStore.h"
#include "platform/UserDefaults.h"
#include "screens/reports/widgets/ReportsMemoryChart.h"
#include "screens/reports/widgets/ReportsScreen.h"
#include "telemetry/analytics/Analytics.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tarnwell;

namespace {

class NoAnalytics : public AnalyticsTracking {
public:
    void track(const AnalyticsEvent&) override {}
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int repeats = argc > 1 ? std::max(3, atoi(argv[1])) : 15;

    // The history is written straight into the stored form: recording it sample by sample would
    // time the store's saves, not the screen.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime start = now.addSecs(-1440 * 60);
    MemoryHistoryDocument document;
    for (int minute = 0; minute < 1440; ++minute) {
        const QDateTime date = start.addSecs(60 * minute + 30);
        quint64 total = 0;
        for (int model = 0; model < 20; ++model) {
            const quint64 bytes = quint64(1'000'000'000) + quint64((minute * 7919 + model * 104729) % 3'000'000'000);
            const QString id = QStringLiteral("model-%1").arg(model);
            auto& series = document.series[id];
            series.id = id;
            series.displayName = QStringLiteral("Model %1").arg(model);
            series.samples.append({date, bytes});
            total += bytes;
        }
        document.samples.append({date, total});
    }
    InMemoryUserDefaults defaults;
    defaults.setValue(MemoryHistoryStore::storageKey, document.toJson());
    MemoryHistoryStore store(defaults, now);
    std::printf("history: %lld totals, %lld series\n", static_cast<long long>(store.samples().size()),
                static_cast<long long>(store.series().size()));

    NoAnalytics analytics;
    ReportsScreen screen(store, analytics);
    screen.resize(1100, 720);
    screen.show();
    QApplication::processEvents();
    screen.pressChip(QStringLiteral("model-3"));
    QApplication::processEvents();

    std::vector<double> redraws;
    std::vector<double> hovers;
    QImage target(screen.size() * screen.devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    for (int repeat = 0; repeat < repeats; ++repeat) {
        QElapsedTimer timer;
        timer.start();
        Q_EMIT store.samplesChanged();
        QApplication::processEvents();
        screen.render(&target);
        redraws.push_back(timer.nsecsElapsed() / 1e6);

        ReportsMemoryChart* chart = screen.findChildren<ReportsMemoryChart*>().value(0);
        if (!chart)
            continue;
        timer.restart();
        const QPointF position(chart->width() * (repeat + 1) / (repeats + 1.0), chart->height() / 2.0);
        QMouseEvent move(QEvent::MouseMove, position, chart->mapToGlobal(position), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(chart, &move);
        QImage chartImage(chart->size(), QImage::Format_ARGB32_Premultiplied);
        chart->render(&chartImage);
        hovers.push_back(timer.nsecsElapsed() / 1e6);
    }

    // Reference: the same 21 polylines painted bare into an image of the screen's size.
    std::vector<double> bare;
    for (int repeat = 0; repeat < repeats; ++repeat) {
        QElapsedTimer timer;
        timer.start();
        QImage image(1100, 720, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        auto drawSeries = [&](const QList<MemorySample>& samples) {
            QPolygonF line;
            line.reserve(samples.size());
            for (qsizetype i = 0; i < samples.size(); ++i)
                line.append(QPointF(1064.0 * double(i) / double(samples.size() - 1),
                                    168 - double(samples[i].bytes % 1'000'000'000) / 1e9 * 160));
            painter.drawPolyline(line);
        };
        drawSeries(store.samples());
        for (const auto& series : store.series())
            drawSeries(series.samples);
        painter.end();
        bare.push_back(timer.nsecsElapsed() / 1e6);
    }

    std::printf("redraw after a sample (rebuild + paint, two charts): median %.2f ms\n", median(redraws));
    std::printf("hover move (repaint one chart):                     median %.2f ms\n", median(hovers));
    std::printf("reference, 21 bare polylines of 1,440 points:       median %.2f ms\n", median(bare));
    return 0;
}
