#include "adapters/OllamaServerFacts.h"

#include "platform/Paths.h"


namespace tarnwell {

namespace {

bool isNameStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool isNameCharacter(char c) {
    return isNameStart(c) || (c >= '0' && c <= '9');
}

// The words of the value: bare, "double-quoted" with backslash escapes, or 'single-quoted'. Nothing
// when a quote is left open or a bare word holds a quote or a backslash.
std::optional<QList<QByteArray>> words(const QByteArray& text) {
    QList<QByteArray> result;
    qsizetype i = 0;
    const qsizetype end = text.size();
    while (i < end) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        QByteArray word;
        const char quote = text[i];
        if (quote == '"' || quote == '\'') {
            ++i;
            bool closed = false;
            while (i < end) {
                const char c = text[i++];
                if (c == quote) {
                    closed = true;
                    break;
                }
                if (quote == '"' && c == '\\') {
                    if (i == end)
                        return std::nullopt;
                    word.append(text[i++]);
                    continue;
                }
                word.append(c);
            }
            // A quoted word ends the word: "A=b"c is not systemctl's output.
            if (!closed || (i < end && text[i] != ' '))
                return std::nullopt;
        } else {
            while (i < end && text[i] != ' ') {
                const char c = text[i++];
                if (c == '"' || c == '\'' || c == '\\')
                    return std::nullopt;
                word.append(c);
            }
        }
        result.append(word);
    }
    return result;
}

} // namespace

std::optional<QProcessEnvironment> parseUnitEnvironment(const QByteArray& output) {
    static const QByteArray key("Environment=");
    QByteArray line = output;
    if (line.endsWith('\n'))
        line.chop(1);
    if (!line.startsWith(key) || line.contains('\n') || line.contains('\0') || line.contains('\r') ||
        line.contains('\t'))
        return std::nullopt;
    const std::optional<QList<QByteArray>> assignments = words(line.mid(key.size()));
    if (!assignments)
        return std::nullopt;
    QProcessEnvironment environment;
    for (const QByteArray& assignment : *assignments) {
        const qsizetype equals = assignment.indexOf('=');
        if (equals <= 0 || !isNameStart(assignment[0]))
            return std::nullopt;
        for (qsizetype i = 1; i < equals; ++i) {
            if (!isNameCharacter(assignment[i]))
                return std::nullopt;
        }
        // Later assignments of a name win, as they do for the service.
        // Values by their bytes: a folder's name need not be UTF-8.
        environment.insert(QString::fromLatin1(assignment.left(equals)),
                           paths::fromNativeBytes(assignment.mid(equals + 1)));
    }
    return environment;
}

QProcessEnvironment parseEnvironmentBlock(const QByteArray& block) {
    QProcessEnvironment environment;
    for (const QByteArray& entry : block.split('\0')) {
        const qsizetype equals = entry.indexOf('=');
        if (equals <= 0)
            continue;
        environment.insert(paths::fromNativeBytes(entry.left(equals)), paths::fromNativeBytes(entry.mid(equals + 1)));
    }
    return environment;
}

} // namespace tarnwell
