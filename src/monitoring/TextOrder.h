#pragma once

#include <QStringView>

namespace tarnwell {

// True when `a` sorts before `b` by Unicode code points. QString's own operator< compares UTF-16 code
// units, which puts characters beyond the Basic Multilingual Plane before U+E000..U+FFFF.
bool codePointLess(QStringView a, QStringView b);

} // namespace tarnwell
