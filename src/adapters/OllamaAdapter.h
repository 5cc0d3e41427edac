#pragma once

#include "detection/DetectionRecords.h"

#include <QDateTime>
#include <QProcessEnvironment>
#include <QUrl>

#include <chrono>
#include <optional>

namespace tarnwell {

class LoopbackHttpClient;
class PlatformLayout;

// Reports the models of the Ollama model server: the loaded ones from its local interface's "/api/ps",
// the installed ones from "/api/tags", and, only when neither request is answered, the names of the
// manifest files in its model folder. Whenever it reports anything it also describes Ollama itself.
// Keeps no state between scans; detect() blocks its worker thread for at most two request time-outs.
class OllamaAdapter : public DetectionAdapter {
public:
    // 127.0.0.1, port 11434: Ollama's interface on the loopback interface.
    static QUrl defaultBaseURL();
    static constexpr std::chrono::milliseconds defaultRequestTimeout{1500};
    static QString defaultBundleID();

    // The HTTP client and the layout must outlive the adapter. The environment is read for
    // "OLLAMA_MODELS". Without a base address no request is made.
    OllamaAdapter(LoopbackHttpClient& http, const PlatformLayout& layout, QProcessEnvironment environment,
                  std::optional<QUrl> baseURL = defaultBaseURL(),
                  std::chrono::milliseconds requestTimeout = defaultRequestTimeout,
                  QString ollamaBundleID = defaultBundleID());

    const std::optional<QUrl>& baseURL() const { return baseURL_; }
    std::chrono::milliseconds requestTimeout() const { return requestTimeout_; }
    const QString& ollamaBundleID() const { return ollamaBundleID_; }

    Runtime runtime() const override { return Runtime::ollama; }
    AdapterResult detect(const QList<ProcessSample>& processes) const override;

    // The first process whose executable path or name contains "ollama", in any case.
    static std::optional<ProcessSample> ollamaProcess(const QList<ProcessSample>& processes);
    // The loaded models; nothing when "/api/ps" gave no readable answer.
    std::optional<QList<DetectedModel>> fetchRunningModels() const;
    // The installed models; nothing when "/api/tags" gave no readable answer.
    std::optional<QList<DetectedModel>> fetchInstalledModels() const;
    // The loaded models first, each with the disk fields of its installed entry, then the installed
    // models that are not loaded.
    static QList<DetectedModel> mergeModels(const QList<DetectedModel>& running,
                                            const QList<DetectedModel>& installed);
    // Ollama as an application; running when a request was answered or its process was found.
    DetectedApp makeApp(const QList<DetectedModel>& models, bool answered,
                        const std::optional<ProcessSample>& process) const;
    // $OLLAMA_MODELS when set and not empty, else ~/.ollama/models.
    QString modelsFolder() const;
    // The models named by the manifest files, for when the server does not answer.
    AdapterResult modelsFromManifests(const std::optional<ProcessSample>& process) const;
    // model:tag for a manifest file at <base>/.../<model>/<tag>; nothing for a file less than two
    // levels below the base.
    static std::optional<QString> manifestModelName(const QString& file, const QString& base);
    // "7.6B", "137M", "1.5k", "7" to a count; nothing for text that is not such a number or whose value
    // is not finite or does not fit a signed 64-bit integer.
    static std::optional<qint64> parseParameterCount(const std::optional<QString>& text);
    // An RFC 3339 date-time with or without a fraction of a second ("2024-06-04T14:38:31.837-07:00",
    // "2024-06-04T14:38:31Z"), in UTC; nothing for anything else, a bare date included.
    static std::optional<QDateTime> parseInternetDateTime(const QString& text);
    // The file of an installed model's weights inside the blobs folder, from the digest the server
    // sent or, when that names no file, from the model's manifest. Nothing for a digest of any other
    // form, a name that leaves the manifests folder, or a blob that is not there.
    std::optional<QString> blobPath(const QString& modelName, const std::optional<QString>& digest) const;

private:
    std::optional<QByteArray> fetchJSON(const QString& path) const;
    std::optional<QString> manifestPath(const QString& modelName) const;
    std::optional<QString> weightsBlobFromManifest(const QString& modelName) const;

    LoopbackHttpClient& http_;
    const PlatformLayout& layout_;
    QProcessEnvironment environment_;
    std::optional<QUrl> baseURL_;
    std::chrono::milliseconds requestTimeout_;
    QString ollamaBundleID_;
};

} // namespace tarnwell
