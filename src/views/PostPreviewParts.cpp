/*
 * Helpers for showing a record: labels, the names of its platform and type, its update time, and
 * copying text. The label functions build on one another: a style becomes a font, a font a
 * WrappedTextLabel, and mutedLabel adds the palette's colour. The naming functions look at the
 * record's kind first and read further only where the kind leaves the answer open.
 */
#include "views/PostPreviewParts.h"

#include "design/controls/StudioLabels.h"
#include "design/controls/WrappedTextLabel.h"
#include "design/theme/StudioPalette.h"
#include "model/ScheduleDate.h"
#include "workspace/RecordKinds.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QMimeData>

namespace quillmere::library {

QLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent)
{
    // Measured once per width: a page lays out the lines around a changed one again.
    auto* label = new WrappedTextLabel(text, WrappedTextLabel::Selection::plain, parent);
    label->setFont(font);
    return label;
}

QLabel* plainLabel(const QString& text, StudioTextStyle style, QWidget* parent)
{
    return plainLabel(text, studioTextFont(style), parent);
}

QLabel* mutedLabel(const QString& text, const QFont& font, QWidget* parent)
{
    return followStudioTextColor(plainLabel(text, font, parent), [](const StudioPalette& palette) { return palette.muted(); });
}

// For a newsletter the platform field is not read, whatever it holds.
QString shownPlatform(const WorkspaceRecord& record)
{
    return record.kind == RecordKind::newsletter ? QStringLiteral("substack") : record[RecordField::platform];
}

QString draftTypeLabel(const WorkspaceRecord& record)
{
    if (record.kind == RecordKind::newsletter)
        return QStringLiteral("Newsletter");
    if (record.kind == RecordKind::script)
        return QStringLiteral("YouTube script");
    // An article that is not a LinkedIn one is named as an X article; kinds not tested above end
    // up as a social post.
    if (record.kind == RecordKind::article)
        return record.isLinkedInWritingArticle() ? QStringLiteral("LinkedIn article") : QStringLiteral("X article");
    return QStringLiteral("Social post");
}

// Gives none when the stored value yields no date; otherwise date and time are in the local time
// zone.
std::optional<QString> lastUpdatedText(const WorkspaceRecord& record, UpdatedTime time)
{
    const std::optional<QDateTime> updated = scheduleDate(record[RecordField::updatedAt]);
    if (!updated)
        return std::nullopt;
    const QLocale locale;
    const QDateTime local = updated->toLocalTime();
    // The abbreviated date names the month ("Mar 5, 2026"); the locale's short date is all digits.
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    // The standard form adds seconds: "h:mm AP" becomes "h:mm:ss AP", so 3:04 PM reads 3:04:09 PM.
    // A format that already has seconds is left alone.
    if (time == UpdatedTime::standard && !timeFormat.contains(QLatin1Char('s')))
        timeFormat.replace(QStringLiteral("mm"), QStringLiteral("mm:ss"));
    return QStringLiteral("Last updated ") + locale.toString(local.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(", ")
        + locale.toString(local.time(), timeFormat);
}

void copyPlainText(const QString& text)
{
    // The clipboard takes ownership of this object, so it must not be deleted here.
    auto* data = new QMimeData;
    data->setText(text);
    QGuiApplication::clipboard()->clear();
    QGuiApplication::clipboard()->setMimeData(data);
}

} // namespace quillmere::library
