#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

class QProgressBar;

namespace tarnwell {

// A byte count as formatMemoryBytes writes it, or a small busy indicator while the count is still
// being worked out. A present count always shows, even while analysing. Without a colour of its own
// the text takes the palette's text role, or text3 for the "—" of a missing count. The font and the
// locale of the digits are the widget's.
class MemoryAmountLabel : public QWidget {
    Q_OBJECT

public:
    explicit MemoryAmountLabel(QWidget* parent = nullptr);
    MemoryAmountLabel(std::optional<quint64> bytes, bool isAnalyzing, const QFont& font,
                      std::optional<QColor> foreground = std::nullopt, QWidget* parent = nullptr);

    std::optional<quint64> bytes() const { return bytes_; }
    void setBytes(std::optional<quint64> bytes);
    bool isAnalyzing() const { return isAnalyzing_; }
    void setAnalyzing(bool analyzing);
    std::optional<QColor> foreground() const { return foreground_; }
    void setForeground(std::optional<QColor> color);

    // What the label shows now: the text (empty while the busy indicator shows) and its colour.
    QString displayedText() const;
    QColor displayedColor() const;
    bool showsProgress() const { return !bytes_ && isAnalyzing_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void contentChanged();

    std::optional<quint64> bytes_;
    bool isAnalyzing_ = false;
    std::optional<QColor> foreground_;
    QProgressBar* progress_;
};

} // namespace tarnwell
