#pragma once

#include "ui/Palette.h"

namespace tarnwell {

// How a model's row in a table tells whether the model is loaded: the state dot (okDot, else text3 at
// 40 %) and the row's content, which is dimmed for a model that is not loaded.
struct LoadedStateLook {
    static constexpr qreal unloadedOpacity = 0.78;

    PaletteRole dotColor = &Palette::okDot;
    qreal dotOpacity = 1.0;
    qreal contentOpacity = 1.0;

    static LoadedStateLook of(bool isLoaded) {
        if (isLoaded)
            return {};
        return {&Palette::text3, 0.4, unloadedOpacity};
    }

    friend bool operator==(const LoadedStateLook&, const LoadedStateLook&) = default;
};

} // namespace tarnwell
