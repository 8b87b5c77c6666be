/*
 * Wraps text with a text layout but paints each line itself, so that the last allowed line can be
 * elided.
 */
#include "design/theme/StudioPaintedText.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

namespace quillmere {

void paintWrappedLines(QPainter& painter, const QRectF& rect, const QString& text, int lines)
{
    const QFontMetrics metrics(painter.font());
    // The layout breaks at a line separator, not at a newline. One character replaces one, so
    // layout positions also index `text`.
    QTextLayout layout(QString(text).replace(QLatin1Char('\n'), QChar::LineSeparator), painter.font());
    layout.beginLayout();
    qreal y = rect.top();
    for (int line = 0; line < lines; ++line) {
        QTextLine textLine = layout.createLine();
        if (!textLine.isValid())
            break;
        textLine.setLineWidth(rect.width());
        QString part = text.mid(textLine.textStart(), textLine.textLength()).trimmed();
        // Text remains beyond the last allowed line: elide all of it from here, with newlines
        // turned into spaces.
        if (line == lines - 1 && textLine.textStart() + textLine.textLength() < text.size())
            part = metrics.elidedText(text.mid(textLine.textStart()).simplified(), Qt::ElideRight, int(rect.width()));
        painter.drawText(QRectF(rect.left(), y, rect.width(), metrics.lineSpacing()), Qt::AlignLeft | Qt::TextSingleLine, part);
        y += metrics.lineSpacing();
    }
    layout.endLayout();
}

} // namespace quillmere
