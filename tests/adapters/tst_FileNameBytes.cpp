// File names that are not UTF-8 (written under a Latin-1 locale, or no text at all) through the engine as
// the application builds it: every walk lists them, reads them by their own bytes and shows them with
// replacement characters.

#include "adapters/LiveDetectionEngine.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"

#include "FakeClock.h"
#include "GGUFBuilder.h"
#include "QuietDetectionOptions.h"
#include "TemporaryHome.h"

#include <QtTest/QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwell;
using namespace tarnwell::testing;

namespace {

// Above the engine's default minimum model size.
constexpr qint64 modelBytes = 200LL * 1024 * 1024;

// Writes `contents` at the home-relative `relative` given as bytes, folders included, padded with a hole
// to `size`; returns the whole path's bytes.
QByteArray writeRaw(const TemporaryHome& home, const QByteArray& relative, const QByteArray& contents,
                    qint64 size = modelBytes) {
    const QByteArray path = QFile::encodeName(home.path()) + '/' + relative;
    for (qsizetype slash = path.indexOf('/', 1); slash >= 0; slash = path.indexOf('/', slash + 1))
        ::mkdir(path.left(slash).constData(), 0755);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return {};
    const bool written = ::write(fd, contents.constData(), size_t(contents.size())) == contents.size() &&
                         ::ftruncate(fd, std::max<qint64>(size, contents.size())) == 0;
    ::close(fd);
    return written ? path : QByteArray();
}

QByteArray ggufHeader(const QByteArray& architecture, const QByteArray& name = {}) {
    GGUFBuilder builder(3, name.isEmpty() ? 1 : 2);
    builder.stringPair("general.architecture", architecture);
    if (!name.isEmpty())
        builder.stringPair("general.name", name);
    return builder.bytes();
}

const DetectedModel* modelAt(const EngineSnapshot& snapshot, const QByteArray& path) {
    for (const DetectedModel& model : snapshot.models) {
        if (model.diskPath && paths::nativeBytes(*model.diskPath) == path)
            return &model;
    }
    return nullptr;
}

} // namespace

class FileNameBytesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void namesInAnyEncodingAreListedAndOpened() {
        TemporaryHome home(TemporaryHome::Style::Xdg);
        // Latin-1 "café", and a twin that differs in that one byte.
        const QByteArray latin1 = writeRaw(home, "models/caf\xe9.gguf", ggufHeader("llama"));
        const QByteArray twin = writeRaw(home, "models/caf\xe8.gguf", ggufHeader("phi3"));
        // Bytes that are no text at all, with a header that names the model.
        const QByteArray noText = writeRaw(home, "models/\xff\xfe.gguf", ggufHeader("qwen2", "Named"));
        // A folder with a Latin-1 name on the way.
        const QByteArray inFolder = writeRaw(home, "models/mod\xe8les/inner.gguf", ggufHeader("gemma"));
        // An MLX model folder and an application's folder in the data folder with such names.
        writeRaw(home, ".cache/mlx/mod\xe8le/config.json", R"({"quantization":4})", 0);
        const QByteArray weights = writeRaw(home, ".cache/mlx/mod\xe8le/w.safetensors", "{}");
        const QByteArray vendorWeights = writeRaw(home, ".local/share/Stud\xe9o/m\xff/w.safetensors", "{}");
        QVERIFY(!latin1.isEmpty() && !twin.isEmpty() && !noText.isEmpty() && !inFolder.isEmpty() &&
                !weights.isEmpty() && !vendorWeights.isEmpty());

        LiveDetectionOptions options = quietDetectionOptions();
        InMemoryUserDefaults defaults;
        FakeClock clock;
        const auto engine = makeLiveDetectionEngine(defaults, clock, home.layout(), std::move(options));
        const EngineSnapshot snapshot = engine->snapshot().result();

        struct Expected {
            QByteArray path;
            QString name;
            std::optional<QString> architecture;
        };
        const QList<Expected> expected{
            {latin1, QStringLiteral("caf\ufffd"), QStringLiteral("llama")},
            {twin, QStringLiteral("caf\ufffd"), QStringLiteral("phi3")},
            {noText, QStringLiteral("Named"), QStringLiteral("qwen2")},
            {inFolder, QStringLiteral("inner"), QStringLiteral("gemma")},
            {weights.left(weights.lastIndexOf('/')), QStringLiteral("mod\ufffdle"), std::nullopt},
            {vendorWeights.left(vendorWeights.lastIndexOf('/')), QStringLiteral("m\ufffd"), std::nullopt},
        };
        for (const Expected& file : expected) {
            const DetectedModel* model = modelAt(snapshot, file.path);
            QVERIFY2(model, file.path.constData());
            QCOMPARE(model->name, file.name);
            QCOMPARE(model->architecture, file.architecture);
            QCOMPARE(model->diskSize, quint64(modelBytes));
        }
        // The twins are two models, however alike they look.
        QVERIFY(modelAt(snapshot, latin1)->id != modelAt(snapshot, twin)->id);
        QCOMPARE(snapshot.models.size(), expected.size());
    }
};

QTEST_GUILESS_MAIN(FileNameBytesTest)
#include "tst_FileNameBytes.moc"
