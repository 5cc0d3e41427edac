#include "watchers/Alert.h"

namespace tarnwell {

QString Alert::storedValue(Kind kind) {
    return kind == Kind::backgroundModelLoad ? QStringLiteral("backgroundModelLoad")
                                             : QStringLiteral("idleModel");
}

} // namespace tarnwell
