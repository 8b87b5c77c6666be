/*
 * Turns a record into Markdown or a whole HTML page, takes a title and body out of a Markdown
 * file, and writes text to disk. The failures caught here come back as sentences, in a variant's
 * second alternative or a filled optional. No state is shared: a caller builds the text first and
 * then passes it to writeTextFile with a path.
 */
#include "editors/NewsletterFiles.h"

#include "workspace/RecordKinds.h"
#include "workspace/WorkspaceError.h"

#include <QFile>
#include <QJsonObject>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

namespace quillmere::editors {

QString escapeHtml(QString text)
{
    // A text node without marks renders as exactly its escaped text.
    return newsletters::NewsletterDocument::render(QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                                               {QStringLiteral("text"), std::move(text)}});
}

QString suggestedFileName(const WorkspaceRecord& record, const QString& extension)
{
    // A title "Q1/Q2" with ".md" becomes "Q1-Q2.md"; left in, the slash would be read as a folder.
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
    QString body;
    try {
        // Raw HTML in the Markdown comes out as escaped text, and only https and mailto links stay.
        body = newsletters::NewsletterDocument::render(newsletters::NewsletterDocument::parse(record[RecordField::body]));
    } catch (const WorkspaceError& failure) {
        // Both alternatives are QString, so only the index tells a page from an error, and
        // returning a bare string would not compile.
        return std::variant<QString, QString>(std::in_place_index<1>, failure.errorDescription());
    }
    const QString title = escapeHtml(record.title());
    QString heading = QStringLiteral("<h1>") + title + QStringLiteral("</h1>");
    const QString subtitle = record[RecordField::subtitle];
    if (!subtitle.isEmpty())
        heading += QStringLiteral("<p><em>") + escapeHtml(subtitle) + QStringLiteral("</em></p>");
    return std::variant<QString, QString>(
        std::in_place_index<0>,
        QStringLiteral(R"(<!doctype html><html lang="en"><head><meta charset="utf-8"><title>)") + title
            + QStringLiteral("</title></head><body>") + heading + body + QStringLiteral("</body></html>"));
}

std::variant<ImportedMarkdown, QString> readMarkdownFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("The Markdown file couldn’t be read.");
    // isFile() follows links, so a link needs its own test. The limit itself passes: 800,000 bytes
    // are accepted, 800,001 are not.
    if (!info.isFile() || info.isSymLink() || info.size() > markdownImportLimit)
        return QStringLiteral("Choose a Markdown file under 800 KB.");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("The Markdown file couldn’t be read: %1.").arg(file.errorString());
    // The file may have grown since its size was taken, so the read is bounded as well; the one
    // extra byte reveals an overrun.
    const QByteArray bytes = file.read(markdownImportLimit + 1);
    if (bytes.size() > markdownImportLimit)
        return QStringLiteral("Choose a Markdown file under 800 KB.");
    // The whole file is decoded in one call, so Stateless makes a sequence cut off at the end an
    // error instead of holding it for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return QStringLiteral("The Markdown file isn’t valid UTF-8 text.");
    return newsletters::NewsletterDocument::importMarkdown(text, info.completeBaseName());
}

std::optional<QString> writeTextFile(const QString& path, const QString& contents)
{
    QSaveFile file(path);
    const QByteArray bytes = contents.toUtf8();
    // QSaveFile replaces the target only on commit, so a failure in any of the three steps leaves
    // an existing file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("The file couldn’t be saved: %1.").arg(file.errorString());
    return std::nullopt;
}

} // namespace quillmere::editors
