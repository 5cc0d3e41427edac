#include "monitoring/TextOrder.h"

namespace tarnwell {

namespace {

// The code point at `index`, advancing `index` past it. A lone surrogate stands for itself.
char32_t nextCodePoint(QStringView text, qsizetype& index) {
    const QChar first = text[index++];
    if (first.isHighSurrogate() && index < text.size() && text[index].isLowSurrogate())
        return QChar::surrogateToUcs4(first, text[index++]);
    return first.unicode();
}

} // namespace

bool codePointLess(QStringView a, QStringView b) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const char32_t left = nextCodePoint(a, i);
        const char32_t right = nextCodePoint(b, j);
        if (left != right)
            return left < right;
    }
    return i == a.size() && j < b.size();
}

} // namespace tarnwell
