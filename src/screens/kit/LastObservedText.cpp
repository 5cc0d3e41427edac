#include "screens/kit/LastObservedText.h"

#include "ui/SharedTexts.h"

namespace tarnwell {

QString lastObservedText(const std::optional<QDateTime>& date, const QDateTime& now) {
    if (!date)
        return QStringLiteral("\u2014");
    return relativeDateText(*date, now);
}

} // namespace tarnwell
