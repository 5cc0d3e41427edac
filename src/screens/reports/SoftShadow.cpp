#include "screens/reports/SoftShadow.h"

#include <QPainter>

#include <cmath>
#include <vector>

namespace tarnwell {

namespace {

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

} // namespace

SoftShadow SoftShadow::of(const QPainterPath& shape, qreal blurRadius, const QColor& color, qreal devicePixelRatio) {
    const qreal sigma = std::max<qreal>(blurRadius / 2 * devicePixelRatio, 0.01);
    const int reach = int(std::ceil(3 * sigma));
    const QRectF bounds = shape.boundingRect();
    const qreal margin = reach / devicePixelRatio;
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
    std::vector<float> alpha(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const uchar* line = mask.constScanLine(y);
        for (int x = 0; x < width; ++x)
            alpha[size_t(y * width + x)] = line[x] / 255.0f;
    }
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
    return {image, origin};
}

} // namespace tarnwell
