// Builds a synthetic model library (nested folders, small and medium files, hard links and
// symbolic links) and times the model-folder measurement (ModelFolderDiskUsage, without a walk gate)
// against `du -s --block-size=1` over the same folders in the same run. Both are timed warm: each runs
// once before the timed rounds.
//
// Usage: folder_size_bench [folders-per-root] [files-per-folder] [rounds]

#include "detection/ModelFolderSize.h"
#include "monitoring/ModelFolderDiskUsage.h"
#include "platform/PlatformLayout.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <unistd.h>

#include <algorithm>
#include <vector>

using namespace tarnwell;

namespace {

void buildTree(const QString& root, int foldersPerRoot, int filesPerFolder) {
    const QByteArray small(700, 's');
    const QByteArray medium(48 * 1024, 'm');
    for (int folder = 0; folder < foldersPerRoot; ++folder) {
        // Three levels, like the blob and snapshot folders of the model caches.
        const QString path = QStringLiteral("%1/org%2/model%3/snapshots/rev%4")
                                 .arg(root)
                                 .arg(folder % 7)
                                 .arg(folder)
                                 .arg(folder % 3);
        QDir().mkpath(path);
        for (int file = 0; file < filesPerFolder; ++file) {
            QFile out(QStringLiteral("%1/part-%2.bin").arg(path).arg(file));
            if (out.open(QIODevice::WriteOnly))
                out.write(file % 10 == 0 ? medium : small);
        }
        const QByteArray first = QFile::encodeName(QStringLiteral("%1/part-0.bin").arg(path));
        (void)::link(first.constData(),
                     QFile::encodeName(path + QStringLiteral("/hardlink.bin")).constData());
        QFile::link(path + QStringLiteral("/part-1.bin"), path + QStringLiteral("/symlink.bin"));
    }
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int foldersPerRoot = args.size() > 1 ? args[1].toInt() : 400;
    const int filesPerFolder = args.size() > 2 ? args[2].toInt() : 60;
    const int rounds = args.size() > 3 ? args[3].toInt() : 7;
    QTextStream out(stdout);

    QTemporaryDir home;
    const QStringList roots{home.path() + QStringLiteral("/.ollama/models"),
                            home.path() + QStringLiteral("/.cache/huggingface"),
                            home.path() + QStringLiteral("/.lmstudio/models")};
    for (const QString& root : roots)
        buildTree(root, foldersPerRoot, filesPerFolder);
    out << "tree: " << roots.size() << " roots x " << foldersPerRoot << " folders x " << filesPerFolder
        << " files\n";

    const FixedPlatformLayout layout = FixedPlatformLayout::xdgStyle(home.path());
    ModelFolderDiskUsage usage(layout, nullptr);
    auto runOurs = [&] {
        QFuture<MeasuredFolders> measuring = usage.measure({});
        measuring.waitForFinished();
        return ModelFolderSize::totalBytes(measuring.results().last().folders);
    };
    QStringList duArguments{QStringLiteral("-s"), QStringLiteral("--block-size=1")};
    duArguments += roots;
    auto runDu = [&] {
        QProcess du;
        du.start(QStringLiteral("du"), duArguments);
        du.waitForFinished(-1);
        quint64 total = 0;
        for (const QByteArray& line : du.readAllStandardOutput().split('\n'))
            total += line.split('\t').value(0).toULongLong();
        return total;
    };

    quint64 ours = runOurs();
    quint64 theirs = runDu();
    std::vector<double> ourTimes, duTimes;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        ours = runOurs();
        ourTimes.push_back(timer.nsecsElapsed() / 1e6);
        timer.restart();
        theirs = runDu();
        duTimes.push_back(timer.nsecsElapsed() / 1e6);
    }
    const double ourMedian = median(ourTimes);
    const double duMedian = median(duTimes);
    out << "ModelFolderDiskUsage:    " << ourMedian << " ms (median of " << rounds << "), " << ours
        << " bytes\n";
    out << "du -s --block-size=1:    " << duMedian << " ms (median of " << rounds << "), " << theirs
        << " bytes (du also counts each root folder itself)\n";
    out << "ratio ours/du: " << ourMedian / duMedian << "\n";
    return 0;
}
