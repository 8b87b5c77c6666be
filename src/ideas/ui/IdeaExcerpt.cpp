#include "ideas/ui/IdeaExcerpt.h"

#include <QFontMetrics>
#include <QTextLayout>

#include <algorithm>

namespace quillmere::ideas {

namespace {

constexpr QChar ellipsis(0x2026);

// The text as one layout sees it: each typed line break a forced break (a plain line feed is no
// break to QTextLayout), and no trailing blank lines or spaces.
QString laidOutText(const QString& text)
{
    QString laid = text;
    laid.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    laid.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    qsizetype end = laid.size();
    while (end > 0 && laid.at(end - 1).isSpace())
        --end;
    laid.truncate(end);
    laid.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return laid;
}

struct LineRange {
    qsizetype start;
    qsizetype length;
};

// The first `limit` + 1 lines of `text` (all of them when `limit` is 0).
QList<LineRange> layOut(const QString& text, const QFont& font, int width, int limit)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(false);
    QList<LineRange> lines;
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        lines.append({line.textStart(), line.textLength()});
        if (limit > 0 && lines.size() > limit)
            break;
    }
    layout.endLayout();
    return lines;
}

QString lineText(const QString& text, const LineRange& range)
{
    QString line = text.mid(range.start, range.length);
    qsizetype end = line.size();
    while (end > 0 && (line.at(end - 1) == QChar::LineSeparator || line.at(end - 1).isSpace()))
        --end;
    line.truncate(end);
    return line;
}

} // namespace

ExcerptLines excerptLines(const QString& text, const QFont& font, int width, int maxLines)
{
    ExcerptLines result;
    const QString laid = laidOutText(text);
    if (laid.isEmpty())
        return result;
    if (width <= 0) {
        result.lines << laid.split(QChar::LineSeparator);
        return result;
    }
    // A collapsed excerpt needs only its first lines: a line holds no more characters than its
    // width in pixels over two, so a prefix of that many for one line more than kept decides the
    // cut without shaping a long text whole. A prefix that ends early takes the whole text.
    QString source = laid;
    if (maxLines > 0) {
        qsizetype prefix = qsizetype(maxLines + 1) * (width / 2 + 1);
        if (prefix < laid.size()) {
            if (laid.at(prefix - 1).isHighSurrogate())
                ++prefix;
            source = laid.left(prefix);
        }
    }
    QList<LineRange> ranges = layOut(source, font, width, maxLines);
    if (source.size() < laid.size() && ranges.size() <= maxLines) {
        source = laid;
        ranges = layOut(source, font, width, maxLines);
    }
    result.cut = maxLines > 0 && ranges.size() > maxLines;
    const qsizetype kept = result.cut ? maxLines : ranges.size();
    for (qsizetype i = 0; i < kept; ++i)
        result.lines << lineText(source, ranges.at(i));
    if (result.cut) {
        QString& last = result.lines.last();
        last = QFontMetrics(font).elidedText(last + QStringLiteral(" ") + ellipsis, Qt::ElideRight, width);
        if (!last.endsWith(ellipsis))
            last += ellipsis;
    }
    return result;
}

ExcerptEstimate estimatedExcerptLines(const QString& text, int averageCharWidth, int width, int maxLines)
{
    // The same text as laidOutText() gives, read in place: trailing blanks dropped, and "\r\n",
    // "\r" and "\n" each one break.
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    if (end == 0)
        return {};
    const qsizetype perLine = width > 0 ? std::max(1, width / std::max(1, averageCharWidth)) : end;
    qsizetype lines = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= end; ++i) {
        const bool lineEnd = i == end || text.at(i) == QLatin1Char('\n') || text.at(i) == QLatin1Char('\r');
        if (!lineEnd)
            continue;
        lines += std::max<qsizetype>(1, (i - start + perLine - 1) / perLine);
        if (maxLines > 0 && lines > maxLines)
            return {maxLines, true};
        if (i + 1 < end && text.at(i) == QLatin1Char('\r') && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    return {int(lines), false};
}

} // namespace quillmere::ideas
