#pragma once

// The demo as scripts/demo sets it up, for the tests that run the whole application over it: the demo
// home (scripts/demo-home) and the stand-in Ollama server serving the answers the script wrote for the
// home's own Ollama store, on a port it picks. TARNWELL_SOURCE_DIR and TARNWELL_STANDIN_OLLAMA come from
// the build.

#include "adapters/LiveDetectionEngine.h"

#include "TemporaryHome.h"

#include <QByteArray>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QtTest/QtTest>

namespace tarnwell::testing::demostandin {

inline QString sourceDir() {
    return QStringLiteral(TARNWELL_SOURCE_DIR);
}

// Builds the demo into `home`, with the Ollama server's answers for its Ollama store in the home's
// "standin" folder; what went wrong, or nothing.
inline QString buildDemoHome(TemporaryHome& home) {
    // The home already holds the folders every temporary home gets; the marker lets the script build
    // into it.
    home.writeFile(QStringLiteral(".tarnwell-demo-home"));
    const QString bodies = home.makeFolder(QStringLiteral("standin"));
    QProcess demoHome;
    demoHome.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    demoHome.start(QStringLiteral("bash"),
                   {sourceDir() + QStringLiteral("/scripts/demo-home"), home.path(), bodies});
    if (!demoHome.waitForFinished(120000))
        return QStringLiteral("scripts/demo-home did not finish");
    if (demoHome.exitStatus() != QProcess::NormalExit || demoHome.exitCode() != 0)
        return QString::fromUtf8(demoHome.readAllStandardOutput());
    return {};
}

// Starts the stand-in in `standin` over the answers buildDemoHome wrote, as scripts/demo does, reading
// its output into `log`; the port it serves on, or 0 with the reason in `log`.
inline int startStandin(TemporaryHome& home, QProcess& standin, QByteArray& log) {
    const QString bodies = home.path(QStringLiteral("standin"));
    standin.setProcessChannelMode(QProcess::SeparateChannels);
    standin.start(QStringLiteral(TARNWELL_STANDIN_OLLAMA), {bodies, QStringLiteral("0")});
    if (!standin.waitForStarted(10000)) {
        log = standin.errorString().toUtf8();
        return 0;
    }
    if (!QTest::qWaitFor([&] { return (log += standin.readAllStandardOutput()).contains("serving"); }, 20000))
        return 0;
    static const QRegularExpression serving(QStringLiteral("on 127\\.0\\.0\\.1:(\\d+)"));
    const QRegularExpressionMatch port = serving.match(QString::fromUtf8(log));
    return port.hasMatch() ? port.captured(1).toInt() : 0;
}

// The engine asks only the demo's own server: what answers on the other runtimes' fixed ports is the
// computer's, not the demo's.
inline void askOnlyTheStandin(LiveDetectionOptions& detection) {
    detection.lmStudioBaseURL = std::nullopt;
    detection.buzzBaseURL = std::nullopt;
    detection.buzzStatusBaseURL = std::nullopt;
}

} // namespace tarnwell::testing::demostandin
