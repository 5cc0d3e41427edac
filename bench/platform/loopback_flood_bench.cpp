// Times single requests of the loopback HTTP client, and one Ollama scan (two requests), against a
// server on 127.0.0.1 that answers 200 and then pours out bytes as fast as the client takes them:
// once without a length, once announcing a length far over the body cap. A server that accepts and
// never answers is the reference: its requests end exactly at the deadline. Every request must end
// within its deadline (1.5 s), the scan within two.
//
// Usage: loopback_flood_bench [rounds]

#include "adapters/OllamaAdapter.h"
#include "platform/PlatformLayout.h"
#include "platform/linux/LiveLoopbackHttpClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <atomic>
#include <thread>
#include <vector>

using namespace tarnwell;

namespace {

enum class Answer { floodWithoutLength, floodWithLength, never };

// Each connection on a thread of its own, so a connection the client has not closed yet never holds up
// the next request.
class FloodingServer {
public:
    explicit FloodingServer(Answer answer) : answer_(answer) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 8);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { accept(); });
    }
    ~FloodingServer() {
        stop_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        acceptor_.join();
        for (std::thread& connection : connections_)
            connection.join();
        ::close(listener_);
    }
    quint16 port() const { return port_; }

private:
    void accept() {
        while (!stop_) {
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                return;
            connections_.emplace_back([this, connection] {
                serve(connection);
                ::close(connection);
            });
        }
    }

    // Waits up to 100 ms for the connection to be ready for `events`; false once the server stops.
    bool ready(int connection, short events) const {
        pollfd watch{connection, events, 0};
        while (!stop_) {
            if (::poll(&watch, 1, 100) > 0)
                return true;
        }
        return false;
    }

    void serve(int connection) {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            if (!ready(connection, POLLIN))
                return;
            const ssize_t count = ::recv(connection, buffer, sizeof buffer, 0);
            if (count <= 0)
                return;
            request.append(buffer, size_t(count));
        }
        if (answer_ == Answer::never) {
            // Say nothing until the client gives up.
            while (ready(connection, POLLIN) && ::recv(connection, buffer, sizeof buffer, 0) > 0) {
            }
            return;
        }
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n";
        if (answer_ == Answer::floodWithLength)
            head += "Content-Length: 1073741824\r\n";
        head += "\r\n";
        ::send(connection, head.data(), head.size(), MSG_NOSIGNAL);
        static const std::vector<char> chunk(64 * 1024, 'x');
        while (ready(connection, POLLOUT)) {
            const ssize_t sent = ::send(connection, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                return; // the client closed the connection
        }
    }

    Answer answer_;
    int listener_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::vector<std::thread> connections_;
};

struct Figures {
    double median = 0;
    double worst = 0;
};

Figures figuresOf(std::vector<double> seconds) {
    std::sort(seconds.begin(), seconds.end());
    return {seconds[seconds.size() / 2], seconds.back()};
}

QString name(Answer answer) {
    switch (answer) {
    case Answer::floodWithoutLength: return QStringLiteral("flood, no length");
    case Answer::floodWithLength: return QStringLiteral("flood, 1 GiB announced");
    case Answer::never: return QStringLiteral("never answers (reference)");
    }
    return {};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 5;
    QTextStream out(stdout);
    const double deadline = double(OllamaAdapter::defaultRequestTimeout.count()) / 1000.0;
    out << "deadline per request: " << deadline << " s, body cap 8 MiB, " << rounds << " rounds\n";
    out << qSetFieldWidth(28) << Qt::left << "server" << qSetFieldWidth(0) << "one request median / worst    one Ollama scan median / worst (bound "
        << 2 * deadline << " s)\n";

    QTemporaryDir home;
    const FixedPlatformLayout layout = FixedPlatformLayout::xdgStyle(home.path());
    LiveLoopbackHttpClient client;
    bool withinDeadline = true;
    for (const Answer answer : {Answer::floodWithoutLength, Answer::floodWithLength, Answer::never}) {
        FloodingServer server(answer);
        const QUrl base(QStringLiteral("http://127.0.0.1:%1/").arg(server.port()));
        std::vector<double> requests, scans;
        for (int round = 0; round < rounds; ++round) {
            QElapsedTimer timer;
            timer.start();
            const bool answered = client.get(base.resolved(QUrl(QStringLiteral("/api/ps")))).has_value();
            requests.push_back(double(timer.nsecsElapsed()) / 1e9);
            if (answered)
                out << "  unexpected: the request was answered\n";

            const OllamaAdapter adapter(client, layout, QProcessEnvironment(), base);
            timer.restart();
            adapter.detect({});
            scans.push_back(double(timer.nsecsElapsed()) / 1e9);
        }
        const Figures request = figuresOf(requests);
        const Figures scan = figuresOf(scans);
        withinDeadline = withinDeadline && request.worst <= deadline + 0.1 && scan.worst <= 2 * deadline + 0.2;
        out << qSetFieldWidth(28) << Qt::left << name(answer) << qSetFieldWidth(0)
            << QString::asprintf("%.3f s / %.3f s", request.median, request.worst) << "            "
            << QString::asprintf("%.3f s / %.3f s", scan.median, scan.worst) << "\n";
    }
    out << (withinDeadline ? "every request ended within its deadline\n" : "SOME REQUESTS OUTLIVED THEIR DEADLINE\n");
    return 0;
}
