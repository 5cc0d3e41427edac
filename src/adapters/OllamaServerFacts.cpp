#include "adapters/OllamaServerFacts.h"

#include "platform/Paths.h"

#include <QByteArrayView>
#include <QSet>

#include <algorithm>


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

bool isNameValid(QByteArrayView name) {
    if (name.isEmpty() || !isNameStart(name[0]))
        return false;
    return std::all_of(name.begin() + 1, name.end(), isNameCharacter);
}

bool isUnitWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

QByteArrayView strippedView(QByteArrayView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isUnitWhitespace(text[begin]))
        ++begin;
    while (end > begin && isUnitWhitespace(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isUnicodeScalar(char32_t c) {
    return c > 0 && c < 0x110000 && (c & 0xFFFFF800) != 0xD800 && !(c >= 0xFDD0 && c <= 0xFDEF) &&
           (c & 0xFFFE) != 0xFFFE;
}

void appendUtf8(QByteArray& out, char32_t c) {
    out.append(QString::fromUcs4(&c, 1).toUtf8());
}

// The escape after a backslash, which starts at `text[at]`, as systemd undoes it: appends its bytes and
// gives how many characters it took; 0 for one systemd refuses (unknown, or a NUL byte).
qsizetype undoEscape(QByteArrayView text, qsizetype at, QByteArray& out) {
    const auto digits = [&](qsizetype count, int base) -> std::optional<char32_t> {
        if (at + count >= text.size())
            return std::nullopt;
        char32_t value = 0;
        for (qsizetype i = 1; i <= count; ++i) {
            const int digit = hexValue(text[at + i]);
            if (digit < 0 || digit >= base)
                return std::nullopt;
            value = value * char32_t(base) + char32_t(digit);
        }
        return value;
    };
    switch (const char c = text[at]) {
    case 'a': out.append('\a'); return 1;
    case 'b': out.append('\b'); return 1;
    case 'f': out.append('\f'); return 1;
    case 'n': out.append('\n'); return 1;
    case 'r': out.append('\r'); return 1;
    case 't': out.append('\t'); return 1;
    case 'v': out.append('\v'); return 1;
    case 's': out.append(' '); return 1;
    case '\\':
    case '"':
    case '\'':
        out.append(c);
        return 1;
    case 'x': {
        const std::optional<char32_t> byte = digits(2, 16);
        if (!byte || *byte == 0)
            return 0;
        out.append(char(*byte));
        return 3;
    }
    case 'u':
    case 'U': {
        const qsizetype count = c == 'u' ? 4 : 8;
        const std::optional<char32_t> character = digits(count, 16);
        if (!character || !isUnicodeScalar(*character))
            return 0;
        appendUtf8(out, *character);
        return count + 1;
    }
    default: {
        // Three octal digits, the first of them this one.
        if (c < '0' || c > '7' || at + 2 >= text.size())
            return 0;
        char32_t value = 0;
        for (qsizetype i = 0; i < 3; ++i) {
            const char digit = text[at + i];
            if (digit < '0' || digit > '7')
                return 0;
            value = value * 8 + char32_t(digit - '0');
        }
        if (value == 0 || value > 0xFF)
            return 0;
        out.append(char(value));
        return 3;
    }
    }
}

// The next word of an Environment= value from `at`, with quotes and escapes undone; nothing at the end,
// an error when the quoting or an escape is broken (then the rest of the line counts for nothing).
struct UnitWord {
    enum class State { word, end, broken };
    State state = State::end;
    QByteArray bytes;
};

UnitWord nextUnitWord(QByteArrayView text, qsizetype& at) {
    while (at < text.size() && isUnitWhitespace(text[at]))
        ++at;
    if (at == text.size())
        return {};
    UnitWord word{UnitWord::State::word, {}};
    char quote = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '\\') {
            if (at + 1 == text.size())
                return {UnitWord::State::broken, {}};
            const qsizetype taken = undoEscape(text, at + 1, word.bytes);
            if (taken == 0)
                return {UnitWord::State::broken, {}};
            at += 1 + taken;
        } else if (quote) {
            if (c == quote)
                quote = 0;
            else
                word.bytes.append(c);
            ++at;
        } else if (c == '"' || c == '\'') {
            quote = c;
            ++at;
        } else if (isUnitWhitespace(c)) {
            break;
        } else {
            word.bytes.append(c);
            ++at;
        }
    }
    if (quote)
        return {UnitWord::State::broken, {}};
    return word;
}

// Whether systemd takes `value` as a variable's value: UTF-8 without control characters but tabs and
// line feeds.
bool isUnitValueValid(const QByteArray& value) {
    if (!value.isValidUtf8())
        return false;
    return std::none_of(value.begin(), value.end(), [](char c) {
        return (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') || c == 0x7F;
    });
}

// `text` with each "%%" made a percent sign; nothing when it holds any other specifier, which only
// systemd can fill in.
std::optional<QByteArray> withoutSpecifiers(QByteArrayView text) {
    QByteArray plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            plain.append(text[i]);
        } else if (i + 1 < text.size() && text[i + 1] == '%') {
            plain.append('%');
            ++i;
        } else {
            return std::nullopt;
        }
    }
    return plain;
}

// One Environment= line's value applied to `environment`.
void applyEnvironmentLine(QByteArrayView value, QProcessEnvironment& environment) {
    if (value.isEmpty()) {
        environment.clear();
        return;
    }
    qsizetype at = 0;
    for (;;) {
        UnitWord word = nextUnitWord(value, at);
        if (word.state != UnitWord::State::word)
            return;
        const qsizetype equals = word.bytes.indexOf('=');
        if (equals <= 0 || !isNameValid(QByteArrayView(word.bytes).first(equals)))
            continue;
        const QString name = QString::fromLatin1(word.bytes.first(equals));
        const std::optional<QByteArray> assigned = withoutSpecifiers(QByteArrayView(word.bytes).sliced(equals + 1));
        if (!assigned) {
            environment.remove(name);
            continue;
        }
        if (!isUnitValueValid(*assigned))
            continue;
        environment.insert(name, paths::fromNativeBytes(*assigned));
    }
}

// What UnsetEnvironment= asks to take away. The service manager takes it away from the finished
// environment, so it is applied once every file has been read, whatever came after it.
struct UnsetVariables {
    // Taken away whatever their value: named bare, or whose value to match only systemd could fill in.
    QSet<QString> names;
    // Taken away only while the variable holds this very value.
    QList<std::pair<QString, QString>> assignments;
    // A name only systemd could fill in: any variable may be taken away.
    bool any = false;

    void applyTo(QProcessEnvironment& environment) const {
        if (any) {
            environment.clear();
            return;
        }
        for (const QString& name : names)
            environment.remove(name);
        for (const auto& [name, value] : assignments) {
            if (environment.contains(name) && environment.value(name) == value)
                environment.remove(name);
        }
    }
};

// One unset word, a name or an assignment, added to `unset`; a word that is neither is passed over.
void addUnsetWord(QByteArrayView word, UnsetVariables& unset) {
    const qsizetype equals = word.indexOf('=');
    const std::optional<QByteArray> name = withoutSpecifiers(equals < 0 ? word : word.first(equals));
    if (!name) {
        unset.any = true;
        return;
    }
    if (!isNameValid(*name))
        return;
    const QString variable = QString::fromLatin1(*name);
    if (equals < 0) {
        unset.names.insert(variable);
        return;
    }
    const std::optional<QByteArray> value = withoutSpecifiers(word.sliced(equals + 1));
    if (!value)
        unset.names.insert(variable);
    else if (isUnitValueValid(*value))
        unset.assignments.append({variable, paths::fromNativeBytes(*value)});
}

// One UnsetEnvironment= line's value added to `unset`; an empty one forgets what came before.
void addUnsetLine(QByteArrayView value, UnsetVariables& unset) {
    if (value.isEmpty()) {
        unset = {};
        return;
    }
    qsizetype at = 0;
    for (UnitWord word = nextUnitWord(value, at); word.state == UnitWord::State::word;
         word = nextUnitWord(value, at))
        addUnsetWord(word.bytes, unset);
}

// The lines of a unit file as systemd's reader ends them: at a line feed, a carriage return, both, or a
// NUL byte.
QList<QByteArrayView> unitFileLines(QByteArrayView text) {
    QList<QByteArrayView> lines;
    qsizetype begin = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\n' && c != '\r' && c != '\0')
            continue;
        lines.append(text.sliced(begin, i - begin));
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        begin = i + 1;
    }
    if (begin < text.size())
        lines.append(text.sliced(begin));
    return lines;
}

} // namespace

QProcessEnvironment parseUnitFiles(const QList<QByteArray>& files) {
    QProcessEnvironment environment;
    UnsetVariables unset;
    for (const QByteArray& file : files) {
        QByteArrayView text(file);
        if (text.startsWith("\xef\xbb\xbf"))
            text = text.sliced(3);
        bool inService = false;
        const auto parseLine = [&](QByteArrayView line) {
            line = strippedView(line);
            if (line.isEmpty() || !line.isValidUtf8())
                return;
            if (line.front() == '[') {
                inService = line == QByteArrayView("[Service]");
                return;
            }
            const qsizetype equals = line.indexOf('=');
            if (!inService || equals <= 0)
                return;
            const QByteArrayView key = strippedView(line.first(equals));
            if (key == QByteArrayView("Environment"))
                applyEnvironmentLine(strippedView(line.sliced(equals + 1)), environment);
            else if (key == QByteArrayView("UnsetEnvironment"))
                addUnsetLine(strippedView(line.sliced(equals + 1)), unset);
        };
        // A line ending in a backslash goes on in the next one, the backslash a space; comment lines
        // inside it are passed over.
        std::optional<QByteArray> continued;
        for (const QByteArrayView line : unitFileLines(text)) {
            const QByteArrayView start = strippedView(line);
            if (!start.isEmpty() && (start.front() == '#' || start.front() == ';'))
                continue;
            QByteArray joined = continued ? *continued + line.toByteArray() : line.toByteArray();
            bool escaped = false;
            for (const char c : joined)
                escaped = !escaped && c == '\\';
            if (escaped) {
                joined.back() = ' ';
                continued = std::move(joined);
                continue;
            }
            continued.reset();
            parseLine(joined);
        }
        if (continued)
            parseLine(*continued);
    }
    unset.applyTo(environment);
    return environment;
}

std::optional<QProcessEnvironment> parseUnitEnvironment(const QByteArray& output) {
    QByteArray text = output;
    if (text.endsWith('\n'))
        text.chop(1);
    if (text.contains('\0') || text.contains('\r') || text.contains('\t'))
        return std::nullopt;
    // Each property once, in whichever order systemctl shows them.
    std::optional<QList<QByteArray>> assignments;
    std::optional<QList<QByteArray>> unsets;
    for (const QByteArray& line : text.split('\n')) {
        std::optional<QList<QByteArray>>* property = line.startsWith("Environment=")        ? &assignments
                                                     : line.startsWith("UnsetEnvironment=") ? &unsets
                                                                                            : nullptr;
        if (!property || *property)
            return std::nullopt;
        *property = words(line.mid(line.indexOf('=') + 1));
        if (!*property)
            return std::nullopt;
    }
    if (!assignments)
        return std::nullopt;
    QProcessEnvironment environment;
    for (const QByteArray& assignment : *assignments) {
        const qsizetype equals = assignment.indexOf('=');
        if (equals <= 0 || !isNameValid(QByteArrayView(assignment).first(equals)))
            return std::nullopt;
        // Later assignments of a name win, as they do for the service.
        // Values by their bytes: a folder's name need not be UTF-8.
        environment.insert(QString::fromLatin1(assignment.left(equals)),
                           paths::fromNativeBytes(assignment.mid(equals + 1)));
    }
    // The service manager shows what it will take away as it was written, specifiers filled in.
    UnsetVariables unset;
    for (const QByteArray& word : unsets.value_or(QList<QByteArray>())) {
        const qsizetype equals = word.indexOf('=');
        if (!isNameValid(equals < 0 ? QByteArrayView(word) : QByteArrayView(word).first(equals)))
            return std::nullopt;
        if (equals < 0)
            unset.names.insert(QString::fromLatin1(word));
        else
            unset.assignments.append(
                {QString::fromLatin1(word.left(equals)), paths::fromNativeBytes(word.mid(equals + 1))});
    }
    unset.applyTo(environment);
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
