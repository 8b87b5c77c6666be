/*
 * Keeps one JSON entry per project in the workspace settings and runs the pass that collects
 * recent work from the folders those entries name. refreshScheduledWork takes the projects one by
 * one: for a due entry it stamps lastAttemptAt, awaits the collector, then saves the references
 * and the outcome in one change before it starts the idea refill. The stamp ties these steps
 * together, since a result is recorded only while the entry still carries the stamp of its own
 * pass. The workspace can go away during an await, so the pass checks that it still exists before
 * going on.
 */
#include "ideas/WorkSources.h"

#include "base/Error.h"
#include "base/UnicodeText.h"
#include "ideas/IdeaStatus.h"
#include "model/ScheduleDate.h"
#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceError.h"

#include <QDir>
#include <QJsonArray>
#include <QPointer>
#include <QSet>

#include <algorithm>

namespace quillmere::ideas {
namespace {

const QString schedulesKey = QStringLiteral("workSourceSchedules");

// A filtered copy for reading. Writers must not store it back, or the entries dropped here would
// be lost from the setting.
QJsonObject storedSchedules(const Workspace& workspace)
{
    const QJsonValue stored = workspace.settings().value(schedulesKey);
    if (!stored.isObject())
        return {};
    QJsonObject schedules = stored.toObject();
    // Only entries that are objects count; anything else reads as no entry.
    for (auto entry = schedules.begin(); entry != schedules.end();) {
        if (entry.value().isObject())
            ++entry;
        else
            entry = schedules.erase(entry);
    }
    return schedules;
}

// Both writers call this first inside their change, so an unknown id throws before anything is
// written for it.
void requireProject(const Workspace& workspace, const QString& projectID)
{
    const QList<WorkspaceRecord> projects = workspace.projects();
    if (std::none_of(projects.cbegin(), projects.cend(), [&](const WorkspaceRecord& p) { return p.id() == projectID; }))
        throw WorkspaceError(QStringLiteral("Choose an existing project."));
}

// Only an absolute path counts: "/home/me/code" is returned, while "code", "~/code" or a value
// that is no string gives none.
std::optional<QString> folderOf(const QJsonObject& entry, const QString& key)
{
    const QJsonValue value = entry.value(key);
    if (value.isString() && value.toString().startsWith(u'/'))
        return value.toString();
    return std::nullopt;
}

const QString refreshFailed = QStringLiteral("Idea sources couldn’t refresh: ");

// Sets the running flag for the pass and clears it however the pass ends (unless the status went
// away with the program meanwhile).
struct RunningFlag {
    // Becomes null when the status is destroyed, which can happen while the pass is suspended.
    QPointer<IdeaStatus> status;
    explicit RunningFlag(IdeaStatus& s)
        : status(&s)
    {
        status->setRefreshingWorkSources(true);
    }
    ~RunningFlag()
    {
        if (status)
            status->setRefreshingWorkSources(false);
    }
    // A copy would have a destructor of its own and clear the flag while the pass still runs.
    RunningFlag(const RunningFlag&) = delete;
    RunningFlag& operator=(const RunningFlag&) = delete;
};

QCoro::Task<WorkContext::Result> collectAtHome(Workspace& workspace, ProcessRunner& processes, std::optional<QString> code,
                                               std::optional<QString> notes, int limit)
{
    // Lives in the coroutine's frame, so it outlasts the awaited collect(), which is a member of
    // it.
    const WorkContext context(workspace.now(), QDir::homePath());
    co_return co_await context.collect(processes, std::move(code), std::move(notes), limit);
}

} // namespace

WorkCollector homeWorkCollector(Workspace& workspace, ProcessRunner& processes)
{
    // Holds both by reference: the workspace and the runner must outlive the collector and the
    // tasks it starts.
    return [&workspace, &processes](std::optional<QString> code, std::optional<QString> notes, int limit) {
        return collectAtHome(workspace, processes, std::move(code), std::move(notes), limit);
    };
}

QJsonObject workSourceSchedule(const Workspace& workspace, const QString& projectID)
{
    return storedSchedules(workspace).value(projectID).toObject();
}

void updateWorkSourceSchedule(Workspace& workspace, const QString& projectID, const QJsonObject& fields, bool reset)
{
    workspace.requireDatabase();
    workspace.withChanges([&] {
        requireProject(workspace, projectID);
        QJsonObject schedules = storedSchedules(workspace);
        // A project without an entry starts from an empty object, so the first update creates it.
        QJsonObject entry = schedules.value(projectID).toObject();
        if (reset) {
            entry.remove(QStringLiteral("lastAttemptAt"));
            entry.remove(QStringLiteral("lastCount"));
            entry.remove(QStringLiteral("unavailable"));
        }
        // Runs after the reset, so a caller can drop the old run state and set new values in the
        // same call. Keys that are not named in the fields stay as they are.
        for (auto field = fields.begin(); field != fields.end(); ++field)
            entry.insert(field.key(), field.value());
        // Entries that are not objects are kept as they were stored.
        QJsonObject whole = workspace.settings().value(schedulesKey).toObject();
        whole.insert(projectID, entry);
        workspace.set(schedulesKey, whole);
    });
}

int saveWorkReferences(Workspace& workspace, const QList<WorkReference>& references, const QString& projectID)
{
    if (references.isEmpty() || references.size() > workSourcesPerPass)
        throw WorkspaceError(QStringLiteral("Choose up to 20 references."));
    workspace.requireDatabase();
    // The project's references, read before the transaction: they stand inside it while nothing is committed since.
    const ReadBeforeChanges sources(workspace, [&] { return storeProjectRecords(workspace, {RecordKind::source}, projectID); });
    return workspace.withChanges([&] {
        requireProject(workspace, projectID);
        QSet<QPair<QString, QString>> known;
        for (const WorkspaceRecord& record : sources.currentOrListed()) {
            if (record.kind == RecordKind::source && record.projectID() == projectID)
                known.insert({record[RecordField::title], record[RecordField::text]});
        }
        int created = 0;
        for (const WorkReference& reference : references) {
            const QString text = reference.text.trimmed();
            // A text longer than 2000 characters differs from its own leading part and is refused.
            // One bad reference throws out of the whole change, even when those before it were
            // fine.
            if (text.isEmpty() || unicodeText::leadingCharacters(text, 2000) != text || reference.title.isEmpty())
                throw WorkspaceError(QStringLiteral("Enter a title and a summary for each selected reference."));
            // Origin and date play no part in the comparison: the same title and text from another
            // source counts as already saved.
            const QPair<QString, QString> pair{reference.title, text};
            if (known.contains(pair))
                continue;
            // Catches repeats within the list too: of three new references, two of them alike, two
            // are saved and 2 is returned.
            known.insert(pair);
            WorkspaceRecord record = WorkspaceRecord::newRecord(RecordKind::source, projectID, workspace.now());
            record.setText(RecordField::title, reference.title);
            record.setText(RecordField::text, text);
            record.setText(RecordField::origin, rawValue(reference.origin));
            record.setText(RecordField::postedAt, workspaceTimestamp(reference.at));
            workspace.save(record);
            ++created;
        }
        return created;
    });
}

int workSourceHours(const QJsonObject& entry)
{
    const QJsonValue hours = entry.value(QStringLiteral("hours"));
    // Numbers only, compared exactly: 6 gives 6, while 3, 6.5 or the string "6" gives 24.
    if (hours.isDouble() && (hours.toDouble() == 1 || hours.toDouble() == 6 || hours.toDouble() == 24))
        return int(hours.toDouble());
    return 24;
}

bool workSourceDue(const QJsonObject& entry, const QDateTime& now)
{
    // Both must be the JSON value true; a missing key, 1 or "true" leaves the entry off.
    if (entry.value(QStringLiteral("enabled")) != QJsonValue(true)
        || entry.value(QStringLiteral("nativeApproved")) != QJsonValue(true))
        return false;
    // An entry whose last attempt gives no date counts as never tried and is due at once.
    const std::optional<QDateTime> last = scheduleDate(entry.value(QStringLiteral("lastAttemptAt")).toString());
    if (!last)
        return true;
    // With 6 hours and a last attempt at 08:00, the entry is due from 14:00 on, that moment
    // included.
    return last->msecsTo(now) >= qint64(workSourceHours(entry)) * 3600 * 1000;
}

QCoro::Task<void> refreshScheduledWork(Workspace& workspace, IdeaStatus& status, WorkCollector collect,
                                       IdeaRefill refill, CancellationToken cancellation)
{
    if (status.refreshingWorkSources())
        co_return;
    // Must follow the check above, because its constructor sets the very flag that is tested
    // there.
    RunningFlag running(status);
    const QPointer<Workspace> alive(&workspace);
    // The ids are copied up front, since the workspace's projects can change during the awaits
    // below.
    QStringList projectIDs;
    for (const WorkspaceRecord& project : workspace.projects())
        projectIDs << project.id();

    for (const QString& projectID : std::as_const(projectIDs)) {
        if (cancellation.isCancelled())
            break;
        const QJsonObject entry = workSourceSchedule(workspace, projectID);
        if (!workSourceDue(entry, workspace.now()))
            continue;
        const std::optional<QString> code = folderOf(entry, QStringLiteral("codeFolder"));
        const std::optional<QString> notes = folderOf(entry, QStringLiteral("notesFolder"));
        // Skipped before the stamp, so a project without a usable folder keeps its last attempt
        // unchanged.
        if (!code && !notes)
            continue;

        // Kept as text because the same string is compared with the stored one after the
        // collection. It is written before the work starts, so a collection that fails also waits
        // a full interval before the next try.
        const QString stamp = workspaceTimestamp(workspace.now());
        try {
            updateWorkSourceSchedule(workspace, projectID, {{QStringLiteral("lastAttemptAt"), stamp}}, false);
        } catch (const std::exception& failure) {
            workspace.setNotice(refreshFailed + errorDescription(failure));
            continue;
        }

        WorkContext::Result result;
        try {
            result = co_await collect(code, notes, workSourcesPerPass);
        } catch (const std::exception& failure) {
            // Checked before the notice is set, as the collector may fail after the workspace is
            // gone.
            if (!alive)
                co_return;
            workspace.setNotice(refreshFailed + errorDescription(failure));
            continue;
        }
        // The program closed the workspace while the folders were read, or stopped the job.
        if (!alive || cancellation.isCancelled())
            break;

        bool recorded = false;
        try {
            recorded = workspace.withChanges([&] {
                // Read afresh, because the entry from before the await may be out of date. A reset
                // that sets no new lastAttemptAt removes the stamp and so drops this result too.
                const QJsonObject now = workSourceSchedule(workspace, projectID);
                // The writer changed the schedule meanwhile, or another pass stamped it: drop the result.
                if (now.value(QStringLiteral("enabled")) != QJsonValue(true)
                    || now.value(QStringLiteral("lastAttemptAt")) != QJsonValue(stamp))
                    return false;
                int count = 0;
                // saveWorkReferences refuses an empty list, yet finding nothing is a valid outcome
                // and is recorded as a count of 0.
                if (!result.items.isEmpty()) {
                    // The collector delivers the newest first; turned round, the newest reference
                    // is saved last.
                    QList<WorkReference> oldestFirst(result.items.crbegin(), result.items.crend());
                    count = saveWorkReferences(workspace, oldestFirst, projectID);
                }
                updateWorkSourceSchedule(workspace, projectID,
                                         {{QStringLiteral("lastCount"), count},
                                          {QStringLiteral("unavailable"), QJsonArray::fromStringList(result.unavailable)}},
                                         false);
                return true;
            });
        } catch (const std::exception& failure) {
            workspace.setNotice(refreshFailed + errorDescription(failure));
            continue;
        }
        // Follows each recorded pass, even one that saved nothing new; the refill decides for
        // itself whether the queue needs ideas.
        if (recorded)
            co_await refillIdeaQueueIfNeeded(workspace, status, projectID, refill);
        if (!alive)
            break;
    }
}

} // namespace quillmere::ideas
