#pragma once

// The demo as scripts/demo sets it up, for the tests that run the whole application over it: the demo
// home (scripts/demo-home) and the stand-in Ollama server serving the recorded bodies, three models
// loaded, on a port it picks. TARNWELL_SOURCE_DIR and TARNWELL_STANDIN_OLLAMA come from the build.

#include "TemporaryHome.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QtTest/QtTest>

namespace tarnwell::testing::demostandin {

inline QString sourceDir() {
    return QStringLiteral(TARNWELL_SOURCE_DIR);
}

// Builds the demo into `home`; what went wrong, or nothing.
inline QString buildDemoHome(TemporaryHome& home) {
    // The home already holds the folders every temporary home gets; the marker lets the script build
    // into it.
    home.writeFile(QStringLiteral(".tarnwell-demo-home"));
    QProcess demoHome;
    demoHome.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    demoHome.start(QStringLiteral("bash"), {sourceDir() + QStringLiteral("/scripts/demo-home"), home.path()});
    if (!demoHome.waitForFinished(120000))
        return QStringLiteral("scripts/demo-home did not finish");
    if (demoHome.exitStatus() != QProcess::NormalExit || demoHome.exitCode() != 0)
        return QString::fromUtf8(demoHome.readAllStandardOutput());
    return {};
}

// Starts the stand-in in `standin` over bodies copied into `home`, reading its output into `log`; the
// port it serves on, or 0 with the reason in `log`.
inline int startStandin(TemporaryHome& home, QProcess& standin, QByteArray& log) {
    const QString bodies = home.makeFolder(QStringLiteral("standin"));
    const QString recorded = sourceDir() + QStringLiteral("/tests/fixtures/ollama/");
    bool copied = QFile::copy(recorded + QStringLiteral("api-ps-current-fields.json"), bodies + QStringLiteral("/api-ps.json"));
    for (const QString& name : {QStringLiteral("api-tags.json"), QStringLiteral("api-version.json")})
        copied = QFile::copy(recorded + name, bodies + QLatin1Char('/') + name) && copied;
    if (!copied) {
        log = "the recorded bodies could not be copied";
        return 0;
    }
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

} // namespace tarnwell::testing::demostandin
