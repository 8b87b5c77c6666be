#pragma once
// A one-line plain-text label for a count that changes as the writer types. It keeps the size of
// the widest text it has shown, so a new count repaints the label alone instead of laying out the
// page around it again; only a count with more digits (or other words), or a new font, makes it
// measure again, and only a wider text makes it take a new size.

#include <QLabel>

namespace quillmere {

class StudioCounterLabel final : public QLabel {
    Q_OBJECT
public:
    explicit StudioCounterLabel(QWidget* parent = nullptr);

    // Shows `text`, growing the label when the text does not fit.
    void showCount(const QString& text);

protected:
    void changeEvent(QEvent* event) override;

private:
    // The text with every digit as the font's widest one.
    QString shapeOf(const QString& text) const;
    // Fixes the size at the text's own, or at least the current width unless `shrink`; `shrink`
    // also measures the font's digits again.
    void fit(bool shrink);

    QChar m_widestDigit = QLatin1Char('0');
    // The shape of the text last measured.
    QString m_shape;
};

} // namespace quillmere
