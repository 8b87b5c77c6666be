#include "design/controls/StudioCounterLabel.h"

#include <QEvent>
#include <QFontMetrics>

#include <algorithm>

namespace quillmere {

StudioCounterLabel::StudioCounterLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    fit(true);
}

void StudioCounterLabel::showCount(const QString& text)
{
    if (text == this->text())
        return;
    // A label of fixed size asks for no new layout when its text changes; it only repaints.
    setText(text);
    if (shapeOf(text) != m_shape)
        fit(false);
}

void StudioCounterLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fit(true);
}

QString StudioCounterLabel::shapeOf(const QString& text) const
{
    QString shape = text;
    for (QChar& c : shape) {
        if (c.isDigit())
            c = m_widestDigit;
    }
    return shape;
}

void StudioCounterLabel::fit(bool shrink)
{
    if (shrink) {
        const QFontMetrics metrics(font());
        m_widestDigit = QLatin1Char('0');
        for (char digit = '1'; digit <= '9'; ++digit) {
            if (metrics.horizontalAdvance(QLatin1Char(digit)) > metrics.horizontalAdvance(m_widestDigit))
                m_widestDigit = QLatin1Char(digit);
        }
    }
    // The text as it reads now, and the same text with every digit at its widest, which every
    // later count of this shape fits into.
    m_shape = shapeOf(text());
    const QMargins margins = contentsMargins() + QMargins(margin(), margin(), margin(), margin());
    const int shapeWidth = fontMetrics().boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft, m_shape).width()
                           + margins.left() + margins.right();
    QSize size = QLabel::sizeHint();
    size.setWidth(std::max(size.width(), shapeWidth));
    if (!shrink)
        size.setWidth(std::max(size.width(), minimumWidth()));
    if (minimumSize() != size || maximumSize() != size)
        setFixedSize(size);
}

} // namespace quillmere
