#include "design/controls/WrappedTextLabel.h"

#include <QEvent>

namespace quillmere {

WrappedTextLabel::WrappedTextLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void WrappedTextLabel::forget() const
{
    m_heights.fill(Height{});
    m_next = 0;
}

int WrappedTextLabel::heightForWidth(int width) const
{
    // setText is not virtual: the text measured is kept beside the heights and compared.
    if (text() != m_measuredText) {
        m_measuredText = text();
        forget();
    }
    for (const Height& known : m_heights) {
        if (known.width == width)
            return known.height;
    }
    const int height = QLabel::heightForWidth(width);
    m_heights[m_next] = Height{width, height};
    m_next = (m_next + 1) % m_heights.size();
    return height;
}

bool WrappedTextLabel::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::ContentsRectChange:
    case QEvent::LayoutDirectionChange:
        forget();
        break;
    default:
        break;
    }
    return QLabel::event(event);
}

} // namespace quillmere
