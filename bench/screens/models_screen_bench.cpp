// A home with a thousand models: times what the Models screen does on every sample or choice of the
// user (filter, sort and build the rows; hand them to the table and draw the visible part of it) beside
// `sort -f` over the same thousand names, the plain cost of ordering them once.
//
// Usage: models_screen_bench [models] [rounds]   (run with QT_QPA_PLATFORM=offscreen on a headless box)

#include "platform/linux/LiveClock.h"
#include "screens/models/ModelsScreenController.h"
#include "screens/models/widgets/ModelsTable.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTextStream>

#include <algorithm>
#include <vector>

using namespace tarnwell;

namespace {

EngineSnapshot home(int count) {
    EngineSnapshot snapshot;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int app = 0; app < 20; ++app) {
        DetectedApp detected;
        detected.id = QStringLiteral("com.example.app%1").arg(app);
        detected.bundleID = detected.id;
        detected.name = QStringLiteral("App %1").arg(app);
        snapshot.apps.append(detected);
    }
    for (int index = 0; index < count; ++index) {
        DetectedModel model;
        model.id = QStringLiteral("ollama/model-%1").arg(index);
        // About one model in five has a copy under another path and tag.
        model.name = QStringLiteral("library/family-%1:%2").arg(index % 800).arg(index % 3 ? QStringLiteral("q4") : QStringLiteral("latest"));
        model.runtime = Runtime(index % 6);
        model.quantization = QStringLiteral("Q4_K_M");
        if (index % 4)
            model.parameterCount = 1'000'000'000ll * (1 + index % 70);
        model.diskPath = QStringLiteral("/home/user/.ollama/models/blobs/sha256-%1").arg(index);
        model.diskSize = quint64(index % 97) * 100'000'000ull;
        model.isLoaded = index % 50 == 0;
        if (index % 3)
            model.lastUsed = now.addSecs(-index * 37);
        if (index % 2)
            model.ownerBundleID = QStringLiteral("com.example.app%1").arg(index % 25);
        snapshot.models.append(model);
    }
    return snapshot;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int count = args.size() > 1 ? args[1].toInt() : 1000;
    const int rounds = args.size() > 2 ? args[2].toInt() : 9;
    QTextStream out(stdout);
    const EngineSnapshot snapshot = home(count);
    out << "home: " << count << " models\n";

    // Rows for every filter and order, as a redraw builds them.
    for (ModelsSort sort : allModelsSorts) {
        std::vector<double> times;
        qsizetype kept = 0;
        for (int round = 0; round < rounds; ++round) {
            QElapsedTimer timer;
            timer.start();
            kept = 0;
            for (ModelFilter filter : allModelFilters)
                kept += ModelsScreenController::visibleRows(snapshot, filter, sort).size();
            times.push_back(timer.nsecsElapsed() / 1e6 / double(allModelFilters.size()));
        }
        out << "rows, sort " << rawValue(sort) << ": " << median(times) << " ms per filter (median of " << rounds
            << ", " << kept << " rows over the five filters)\n";
    }

    // The table: new rows and one full draw of the visible part, at the window's default size.
    LiveClock clock;
    ModelsTable table(clock);
    table.resize(1100 - 320, 560);
    const QList<ModelRow> rows = ModelsScreenController::visibleRows(snapshot, ModelFilter::all, ModelsSort::size);
    std::vector<double> drawTimes;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        table.setRows(rows);
        const QPixmap frame = table.grab();
        drawTimes.push_back(timer.nsecsElapsed() / 1e6);
        Q_UNUSED(frame);
    }
    out << "table, set " << rows.size() << " rows and draw: " << median(drawTimes) << " ms (median of " << rounds
        << ")\n";

    // The reference: sort(1) ordering the same names case-insensitively.
    QByteArray names;
    for (const DetectedModel& model : snapshot.models)
        names += model.name.toUtf8() + '\n';
    std::vector<double> sortTimes;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        QProcess sortProcess;
        sortProcess.start(QStringLiteral("sort"), {QStringLiteral("-f")});
        sortProcess.write(names);
        sortProcess.closeWriteChannel();
        sortProcess.waitForFinished(-1);
        sortTimes.push_back(timer.nsecsElapsed() / 1e6);
    }
    out << "sort -f over the names:  " << median(sortTimes) << " ms (median of " << rounds << ", process start included)\n";
    return 0;
}
