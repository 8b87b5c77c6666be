/*
 * Turns a stored record into the JSON an agent reads, and an agent's project text into a project
 * id. The view starts as a copy of the fields, and later steps add or replace keys on that copy
 * alone. Thread posts are split from the record's whole body and are not among the shortened keys,
 * so they stay complete even in the short form.
 */
#include "agents/AgentRecordView.h"

#include "media/WorkspaceMedia.h"
#include "model/ScheduleDate.h"
#include "model/XThreadText.h"
#include "workspace/RecordKinds.h"
#include "workspace/RecordLookup.h"
#include "workspace/Workspace.h"

#include <QJsonArray>
#include <QLocale>

namespace quillmere::agents {
namespace {

constexpr int shortTextLength = 600;

// Gives local time in the short format of the default locale, or an empty string when the stamp
// cannot be read.
QString readableTime(const QString& stamp)
{
    const std::optional<QDateTime> moment = scheduleDate(stamp);
    if (!moment)
        return {};
    const QDateTime local = moment->toLocalTime();
    const QLocale locale;
    return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ')
        + locale.toString(local.time(), QLocale::ShortFormat);
}

} // namespace

QJsonObject recordView(const Workspace& workspace, const WorkspaceRecord& record, bool full)
{
    QJsonObject view = record.fields;
    if (record.platform() == SocialPlatform::x && isThreadLike(record.postFormat()))
        view.insert(QStringLiteral("posts"), QJsonArray::fromStringList(XThreadText::posts(record.body())));

    if (!full) {
        for (const QLatin1StringView key : {RecordField::content, RecordField::text, RecordField::body,
                                            RecordField::planMarkdown, QLatin1StringView("previousPlanMarkdown")}) {
            const QJsonValue value = view.value(key);
            if (!value.isString())
                continue;
            const QString text = value.toString();
            // A 600-character text stays as it is; one of 700 keeps its first 600 and gains an
            // ellipsis, which tells the agent that more exists.
            const QString cut = lookup::firstCharacters(text, shortTextLength);
            if (cut.size() < text.size())
                view.insert(key, QString(cut + QChar(0x2026)));
        }
    }

    if (record.kind == RecordKind::draft && record.fields.value(RecordField::schedule).isObject()) {
        QJsonObject schedule = record.fields.value(RecordField::schedule).toObject();
        const QJsonValue slot = schedule.value(RecordField::slotAt);
        // The slot wins; a missing or empty one, as unscheduling leaves behind, gives way to the
        // posting time.
        const QString at = slot.isString() && !slot.toString().isEmpty()
            ? slot.toString()
            : schedule.value(RecordField::postedAt).toString();
        schedule.insert(QStringLiteral("at"), at);
        schedule.insert(QStringLiteral("when"), readableTime(at));
        view.insert(RecordField::schedule, schedule);
    }

    if ((record.kind == RecordKind::draft || record.kind == RecordKind::idea)
        && record.fields.value(RecordField::image).isObject()) {
        // Without a file the image object stays as stored.
        if (const std::optional<QString> file = media::imageURL(workspace, record)) {
            QJsonObject image = record.fields.value(RecordField::image).toObject();
            image.insert(QStringLiteral("file"), *file);
            view.insert(RecordField::image, image);
        }
    }
    return view;
}

QString projectID(const Workspace& workspace, const QString& text)
{
    // With two projects and an empty text, no id matches and the call ends in the error.
    const QList<WorkspaceRecord> projects = workspace.projects();
    if (text.isEmpty() && projects.size() == 1)
        return projects.first().id();
    for (const WorkspaceRecord& project : projects) {
        if (project.id() == text)
            return text;
    }
    throw WorkspaceError(QStringLiteral("Choose a project_id from list_projects."));
}

} // namespace quillmere::agents
