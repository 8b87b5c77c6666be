#include "editors/NewsletterFiles.h"

#include "editors/LongFormEditor.h"
#include "library/MarkdownPreview.h"
#include "workspace/RecordKinds.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

namespace quillmere::editors {

namespace {

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

const QString cannotRender = QStringLiteral("Use Markdown with up to 200,000 characters.");

} // namespace

namespace NewsletterDocument {

ImportedMarkdown importMarkdown(QString text, const QString& filename)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const qsizetype end = text.indexOf(QLatin1Char('\n'));
    const QString firstLine = end < 0 ? text : text.left(end);
    if (firstLine.startsWith(QLatin1String("# "))) {
        const QString title = firstLine.mid(2).trimmed();
        if (!title.isEmpty()) {
            if (end < 0)
                return {title, QString()};
            qsizetype start = end + 1;
            while (start < text.size() && isLineBreak(text.at(start)))
                ++start;
            return {title, text.mid(start)};
        }
    }
    return {filename, text};
}

std::variant<QString, QString> renderChecked(const QString& markdown)
{
    if (markdown.size() > 200'000 || markdown.contains(QChar(0)))
        return std::variant<QString, QString>(std::in_place_index<1>, cannotRender);
    // Raw HTML in the Markdown is left out and unsafe link targets dropped by the renderer.
    return std::variant<QString, QString>(std::in_place_index<0>,
                                          QStringLiteral("<article>") + library::documentHtml(markdown).trimmed()
                                              + QStringLiteral("</article>"));
}

WorkspaceRecord localCopy(const WorkspaceRecord& source, const QDateTime& now)
{
    WorkspaceRecord copy = WorkspaceRecord::newRecord(QString(RecordKind::newsletter), source.projectID(), now);
    const QString title = source.title();
    const QString suffix = QStringLiteral(" (copy)");
    // Whole characters only, so the title with its suffix fits 300 UTF-16 units.
    QString cut = title;
    if (cut.size() > 300 - suffix.size()) {
        cut = title.left(300 - suffix.size());
        if (!cut.isEmpty() && cut.back().isHighSurrogate())
            cut.chop(1);
    }
    copy.setText(RecordField::title, cut + suffix);
    for (QLatin1StringView key : {RecordField::subtitle, RecordField::body, RecordField::audience, RecordField::sendEmail,
                                  QLatin1StringView(coverImageField)}) {
        if (source.fields.contains(key))
            copy.fields.insert(key, source.fields.value(key));
    }
    return copy;
}

} // namespace NewsletterDocument

QString escapeHtml(QString text)
{
    text.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    text.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    text.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    text.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    text.replace(QLatin1Char('\''), QStringLiteral("&#39;"));
    return text;
}

QString suggestedFileName(const WorkspaceRecord& record, const QString& extension)
{
    QString name = record.title();
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    return name + extension;
}

QString markdownExport(const WorkspaceRecord& record)
{
    QString text = QStringLiteral("# ") + record.title() + QStringLiteral("\n\n");
    const QString subtitle = record[RecordField::subtitle];
    if (!subtitle.isEmpty())
        text += QLatin1Char('*') + subtitle + QStringLiteral("*\n\n");
    return text + record[RecordField::body];
}

std::variant<QString, QString> htmlPage(const WorkspaceRecord& record)
{
    std::variant<QString, QString> body = NewsletterDocument::renderChecked(record[RecordField::body]);
    if (body.index() == 1)
        return body;
    const QString title = escapeHtml(record.title());
    QString heading = QStringLiteral("<h1>") + title + QStringLiteral("</h1>");
    const QString subtitle = record[RecordField::subtitle];
    if (!subtitle.isEmpty())
        heading += QStringLiteral("<p><em>") + escapeHtml(subtitle) + QStringLiteral("</em></p>");
    return std::variant<QString, QString>(
        std::in_place_index<0>,
        QStringLiteral(R"(<!doctype html><html lang="en"><head><meta charset="utf-8"><title>)") + title
            + QStringLiteral("</title></head><body>") + heading + std::get<0>(body) + QStringLiteral("</body></html>"));
}

std::variant<ImportedMarkdown, QString> readMarkdownFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("The Markdown file couldn’t be read.");
    if (!info.isFile() || info.isSymLink() || info.size() > markdownImportLimit)
        return QStringLiteral("Choose a Markdown file under 800 KB.");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("The Markdown file couldn’t be read: %1.").arg(file.errorString());
    const QByteArray bytes = file.read(markdownImportLimit + 1);
    if (bytes.size() > markdownImportLimit)
        return QStringLiteral("Choose a Markdown file under 800 KB.");
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return QStringLiteral("The Markdown file isn’t valid UTF-8 text.");
    return NewsletterDocument::importMarkdown(text, info.completeBaseName());
}

std::optional<QString> writeTextFile(const QString& path, const QString& contents)
{
    QSaveFile file(path);
    const QByteArray bytes = contents.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("The file couldn’t be saved: %1.").arg(file.errorString());
    return std::nullopt;
}

} // namespace quillmere::editors
