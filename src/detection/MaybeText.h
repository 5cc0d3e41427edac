#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace tarnwell {

// A text that may be absent, kept in the room of the text alone: a null text is the absent one. A model
// record holds several, and a large home's snapshot holds tens of thousands of records, where
// std::optional's flag would add a word to each. Read and written as std::optional<QString> is. A
// present text is never null: one given null is kept as the empty text.
class MaybeText {
public:
    using value_type = QString;

    MaybeText() noexcept = default;
    MaybeText(std::nullopt_t) noexcept {}
    MaybeText(const QString& text) : text_(present(text)) {}
    MaybeText(QString&& text) : text_(present(std::move(text))) {}
    MaybeText(const std::optional<QString>& text) : text_(text ? present(*text) : QString()) {}
    MaybeText(std::optional<QString>&& text) : text_(text ? present(std::move(*text)) : QString()) {}

    MaybeText& operator=(std::nullopt_t) noexcept {
        text_ = QString();
        return *this;
    }

    bool has_value() const noexcept { return !text_.isNull(); }
    explicit operator bool() const noexcept { return has_value(); }
    const QString& operator*() const noexcept { return text_; }
    const QString* operator->() const noexcept { return &text_; }
    const QString& value() const {
        if (!has_value())
            throw std::bad_optional_access();
        return text_;
    }
    QString value_or(const QString& fallback) const { return has_value() ? text_ : fallback; }
    void reset() noexcept { text_ = QString(); }
    template <typename... Arguments>
    const QString& emplace(Arguments&&... arguments) {
        text_ = present(QString(std::forward<Arguments>(arguments)...));
        return text_;
    }

    operator std::optional<QString>() const { return has_value() ? std::optional<QString>(text_) : std::nullopt; }

    // Absent equals only absent (QString's own comparison takes null and empty for equal).
    friend bool operator==(const MaybeText& a, const MaybeText& b) {
        return a.has_value() == b.has_value() && a.text_ == b.text_;
    }
    friend bool operator==(const MaybeText& a, const std::optional<QString>& b) {
        return a.has_value() == b.has_value() && (!b || a.text_ == *b);
    }
    friend bool operator==(const MaybeText& a, const QString& b) { return a.has_value() && a.text_ == b; }
    friend bool operator==(const MaybeText& a, std::nullopt_t) { return !a.has_value(); }

private:
    static QString present(QString text) { return text.isNull() ? QStringLiteral("") : std::move(text); }

    QString text_;
};

} // namespace tarnwell
