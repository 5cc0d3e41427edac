#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace tarnwell {

// Keeps Tarnwell to one process per user, so two never write the same stores. The first process takes a
// lock file and listens on a local socket, both in a folder of the user's runtime directory that only
// the user can enter; a later process finds the lock taken, asks the first over the socket to bring its
// window forward, and ends. The first answers only peers running as the same user.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Outcome {
        // This process is the one instance; activationRequested() reports later starts.
        primary,
        // Another process runs and was asked to show its window.
        handedOver,
        // Another process holds the lock but did not answer in time.
        otherNotAnswering,
        // No private folder could be made for the lock and socket.
        unavailable,
    };

    // How long a later start may take to send its request before the connection is closed.
    static constexpr std::chrono::milliseconds requestTimeLimit{1500};

    // `directory` holds the lock and the socket; by default "tarnwell" in $XDG_RUNTIME_DIR.
    explicit SingleInstance(QString directory = defaultDirectory(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // Becomes the one instance or hands over to the running one, waiting at most `wait` for it to answer
    // (it may still be starting); one that ends meanwhile leaves this process the one instance.
    // `activationToken` (this start's, launchActivationToken) goes with the request, so the running one can
    // bring its window forward as the desktop allows a launch to.
    Outcome claim(std::chrono::milliseconds wait = std::chrono::milliseconds(5000),
                  const QByteArray& activationToken = {});

    QString directory() const { return directory_; }
    QString socketPath() const;
    QString lockPath() const;

    static QString defaultDirectory();
    // Makes `path` a folder of this user with mode 0700, or checks that it already is one (not a link,
    // owned by this user, no access for others). False when it is not and cannot be.
    static bool ensurePrivateDirectory(const QString& path);

Q_SIGNALS:
    // A later start asked this instance to show its window, with its activation token (plain, or empty
    // when it had none).
    void activationRequested(const QByteArray& activationToken);

private:
    bool listen();
    void accept();
    // One request to the running instance: false when it does not listen, hangs up or does not answer
    // within `wait`.
    bool askRunningInstance(std::chrono::milliseconds wait, const QByteArray& token) const;

    QString directory_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

} // namespace tarnwell
