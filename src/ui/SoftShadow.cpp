#include "ui/SoftShadow.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace tarnwell {

namespace {

// A Gaussian reaching further than this many pixels each side is drawn as three box passes, which cost
// the same at any width; a direct one as wide as the onboarding card's would cost many times more.
constexpr int widestDirectReach = 8;

// One pass of a Gaussian along rows (or, with `vertical`, along columns) of an alpha buffer.
void blurPass(std::vector<float>& alpha, int width, int height, const std::vector<float>& kernel, bool vertical) {
    const int reach = int(kernel.size() / 2);
    std::vector<float> out(alpha.size(), 0.0f);
    const int lines = vertical ? width : height;
    const int length = vertical ? height : width;
    for (int line = 0; line < lines; ++line) {
        for (int at = 0; at < length; ++at) {
            float sum = 0;
            for (int k = -reach; k <= reach; ++k) {
                const int from = at + k;
                if (from < 0 || from >= length)
                    continue;
                const int index = vertical ? from * width + line : line * width + from;
                sum += alpha[size_t(index)] * kernel[size_t(k + reach)];
            }
            out[size_t(vertical ? at * width + line : line * width + at)] = sum;
        }
    }
    alpha.swap(out);
}

// The odd widths of three box passes that together spread like a Gaussian of `sigma`: the two
// neighbouring odd widths around the ideal one, as many of the narrower as bring the spread closest.
std::array<int, 3> boxWidths(qreal sigma) {
    const qreal variance = sigma * sigma;
    int narrower = int(std::floor(std::sqrt(4 * variance + 1)));
    if (narrower % 2 == 0)
        --narrower;
    const int narrowerCount =
        int(std::lround((12 * variance - 3 * narrower * narrower - 12 * narrower - 9) / (-4.0 * narrower - 4)));
    std::array<int, 3> widths{};
    for (int pass = 0; pass < 3; ++pass)
        widths[size_t(pass)] = pass < narrowerCount ? narrower : narrower + 2;
    return widths;
}

// One pass of a box of odd `box` width along rows (or, with `vertical`, along columns) of an alpha
// buffer, what lies beyond its edges taken as transparent.
void boxPass(std::vector<float>& alpha, int width, int height, int box, bool vertical) {
    const int radius = box / 2;
    std::vector<float> out(alpha.size(), 0.0f);
    const int lines = vertical ? width : height;
    const int length = vertical ? height : width;
    const auto index = [&](int line, int at) { return size_t(vertical ? at * width + line : line * width + at); };
    for (int line = 0; line < lines; ++line) {
        float sum = 0;
        for (int at = 0; at < std::min(radius, length); ++at)
            sum += alpha[index(line, at)];
        for (int at = 0; at < length; ++at) {
            const int entering = at + radius;
            if (entering < length)
                sum += alpha[index(line, entering)];
            const int leaving = at - radius - 1;
            if (leaving >= 0)
                sum -= alpha[index(line, leaving)];
            out[index(line, at)] = sum / float(box);
        }
    }
    alpha.swap(out);
}

// The blur's spread in pixels: a Gaussian of half the blur radius.
qreal spreadInPixels(qreal blurRadius, qreal devicePixelRatio) {
    return std::max<qreal>(blurRadius / 2 * devicePixelRatio, 0.01);
}

// How many pixels the blur reaches past the shape: three spreads, where the Gaussian has all but faded.
int reachInPixels(qreal sigma) {
    return int(std::ceil(3 * sigma));
}

// Blurs `mask`, which leaves room for the blur around its shape, and colours the result.
QImage blurred(const QImage& mask, qreal sigma, const QColor& color, qreal devicePixelRatio) {
    const int width = mask.width();
    const int height = mask.height();
    const int reach = reachInPixels(sigma);
    std::vector<float> alpha(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const uchar* line = mask.constScanLine(y);
        for (int x = 0; x < width; ++x)
            alpha[size_t(y * width + x)] = line[x] / 255.0f;
    }
    if (reach <= widestDirectReach) {
        std::vector<float> kernel(size_t(2 * reach + 1));
        float total = 0;
        for (int k = -reach; k <= reach; ++k) {
            const float weight = float(std::exp(-(k * k) / (2 * sigma * sigma)));
            kernel[size_t(k + reach)] = weight;
            total += weight;
        }
        for (float& weight : kernel)
            weight /= total;
        blurPass(alpha, width, height, kernel, false);
        blurPass(alpha, width, height, kernel, true);
    } else {
        for (const int box : boxWidths(sigma)) {
            boxPass(alpha, width, height, box, false);
            boxPass(alpha, width, height, box, true);
        }
    }

    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    const float colorAlpha = float(color.alphaF());
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int a = std::clamp(int(std::lround(alpha[size_t(y * width + x)] * colorAlpha * 255)), 0, 255);
            line[x] = qPremultiply(qRgba(color.red(), color.green(), color.blue(), a));
        }
    }
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

} // namespace

SoftShadow SoftShadow::of(const QPainterPath& shape, qreal blurRadius, const QColor& color, qreal devicePixelRatio) {
    const qreal sigma = spreadInPixels(blurRadius, devicePixelRatio);
    const qreal margin = reachInPixels(sigma) / devicePixelRatio;
    const QRectF bounds = shape.boundingRect();
    const QPointF origin(std::floor(bounds.left() - margin), std::floor(bounds.top() - margin));
    const int width = int(std::ceil((bounds.right() + margin - origin.x()) * devicePixelRatio));
    const int height = int(std::ceil((bounds.bottom() + margin - origin.y()) * devicePixelRatio));
    if (width <= 0 || height <= 0)
        return {};

    QImage mask(width, height, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(devicePixelRatio, devicePixelRatio);
        painter.translate(-origin);
        painter.fillPath(shape, Qt::black);
    }
    return {blurred(mask, sigma, color, devicePixelRatio), origin};
}

SoftShadow SoftShadow::of(const QImage& image, qreal blurRadius, const QColor& color) {
    if (image.isNull())
        return {};
    const qreal ratio = image.devicePixelRatio();
    const qreal sigma = spreadInPixels(blurRadius, ratio);
    const int reach = reachInPixels(sigma);
    QImage mask(image.width() + 2 * reach, image.height() + 2 * reach, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QImage unscaled = image;
        unscaled.setDevicePixelRatio(1);
        QPainter painter(&mask);
        painter.drawImage(reach, reach, unscaled);
    }
    return {blurred(mask, sigma, color, ratio), QPointF(-reach / ratio, -reach / ratio)};
}

int SoftShadow::reach(qreal blurRadius) {
    return reachInPixels(spreadInPixels(blurRadius, 1));
}

} // namespace tarnwell
