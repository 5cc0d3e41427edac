#include "screens/kit/TableSelection.h"

#include <algorithm>

namespace tarnwell {

std::optional<int> rowIndexForKey(int key, int at, int count, int page) {
    if (count <= 0)
        return std::nullopt;
    const int last = count - 1;
    const bool none = at < 0 || at > last;
    switch (key) {
    case Qt::Key_Down:
        return none ? 0 : std::min(last, at + 1);
    case Qt::Key_Up:
        return none ? last : std::max(0, at - 1);
    case Qt::Key_Home:
        return 0;
    case Qt::Key_End:
        return last;
    case Qt::Key_PageDown:
        return none ? 0 : std::min(last, at + std::max(1, page));
    case Qt::Key_PageUp:
        return none ? 0 : std::max(0, at - std::max(1, page));
    default:
        return std::nullopt;
    }
}

} // namespace tarnwell
