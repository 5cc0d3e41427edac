#include "telemetry/CrashPayloadScrubber.h"

#include <QtTest/QtTest>

using namespace tarnwell;

class CrashPayloadScrubberTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void crashPayload_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("scrubbed");
        auto row = [](const char* name, const char* text, const char* scrubbed) {
            QTest::newRow(name) << QString::fromUtf8(text) << QString::fromUtf8(scrubbed);
        };
        row("home path with a model file", "open /Users/ann/models/x.gguf failed", "open [path] failed");
        row("linux home", "read /home/ann/.ollama/models/blobs/sha256-1 ok", "read [path] ok");
        row("tilde path", "at ~/Library/Caches/foo", "at [path]");
        row("model family with tag", "unload llama3.1:8b now", "unload [model] now");
        row("model file name", "model.safetensors", "[model]");
        row("unlisted top folder keeps its folders", "/opt/models/a.bin", "/opt/models/[model]");
        row("quoted path with a space", "\"/tmp/my file.txt\"", "\"[path] file.txt\"");
        row("case-insensitive family", "Qwen2.5-7B-Instruct loaded", "[model] loaded");
        row("unicode word", "modèle Mistral-7B", "modèle [model]");
        row("plain text", "unload succeeded", "unload succeeded");
        row("family inside a word is kept", "graphic", "graphic");
    }
    void crashPayload() {
        QFETCH(QString, text);
        QFETCH(QString, scrubbed);
        QCOMPARE(CrashPayloadScrubber::scrub(text), scrubbed);
    }
};

QTEST_GUILESS_MAIN(CrashPayloadScrubberTest)
#include "tst_CrashPayloadScrubber.moc"
