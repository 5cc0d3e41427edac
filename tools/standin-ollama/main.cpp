#include "StandinOllamaServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>

// standin-ollama FOLDER [PORT]: serves FOLDER/api-ps.json, api-tags.json and api-version.json as
// Ollama's local server on 127.0.0.1:PORT (11434 unless given) until stopped.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2 || arguments.size() > 3) {
        std::fputs("usage: standin-ollama FOLDER [PORT]\n"
                   "  FOLDER holds api-ps.json, api-tags.json and api-version.json\n",
                   stderr);
        return EXIT_FAILURE;
    }
    const QString folder = arguments.at(1);
    bool portValid = true;
    const uint port = arguments.size() == 3 ? arguments.at(2).toUInt(&portValid) : 11434u;
    if (!portValid || port > 65535) {
        std::fprintf(stderr, "standin-ollama: %s is not a port number\n", qPrintable(arguments.at(2)));
        return EXIT_FAILURE;
    }
    auto body = [&folder](const char* name, QByteArray& into) {
        QFile file(folder + QLatin1Char('/') + QLatin1String(name));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "standin-ollama: cannot read %s: %s\n", qPrintable(file.fileName()),
                         qPrintable(file.errorString()));
            return false;
        }
        into = file.readAll();
        return true;
    };
    tarnwell::StandinOllamaServer::Bodies bodies;
    if (!body("api-ps.json", bodies.ps) || !body("api-tags.json", bodies.tags) ||
        !body("api-version.json", bodies.version))
        return EXIT_FAILURE;

    tarnwell::StandinOllamaServer server(bodies);
    if (!server.listen(quint16(port))) {
        std::fprintf(stderr,
                     "standin-ollama: 127.0.0.1:%u is taken (%s). Is Ollama itself running? Not starting.\n",
                     port, qPrintable(server.errorString()));
        return 2;
    }
    QObject::connect(&server, &tarnwell::StandinOllamaServer::modelUnloaded, [](const QString& name) {
        std::printf("standin-ollama: unloaded %s\n", qPrintable(name));
        std::fflush(stdout);
    });
    std::printf("standin-ollama: serving %s on 127.0.0.1:%u\n", qPrintable(folder), unsigned(server.port()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}
