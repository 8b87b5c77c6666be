// The schedule tools: list_schedule (what is ready, queued and recently settled, the open posting
// hours per platform and the newsletters' states), schedule_post (a draft gets a slot inside a
// local hour) and unschedule_post (a queued or due draft goes back to ready). Publishing is left
// to the running application's due-post runner. schedule_post reads the LinkedIn connection from
// the keyring first, then opens its own agent transaction, which re-reads the workspace and
// re-checks agent access before anything is checked or stored.
#include "agents/AgentToolRegistry.h"

#include "accounts/LinkedInDestination.h"
#include "accounts/ManagedSocialAccount.h"
#include "accounts/ManagedSocialAccounts.h"
#include "base/LocalTime.h"
#include "model/ScheduleDate.h"
#include "scheduling/PostScheduling.h"
#include "scheduling/ScheduleReads.h"
#include "scheduling/ScheduleRecords.h"
#include "scheduling/WorkspaceScheduling.h"
#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/RecordLookup.h"
#include "workspace/Workspace.h"

#include <QJsonArray>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace quillmere::agents {
namespace {

const QString localHourSentence = QStringLiteral("Choose an available local hour, such as 2027-01-15T13:00.");

QString localText(const QDateTime& at)
{
    const localtime::Parts parts = localtime::parts(at);
    const QLocale locale;
    return locale.toString(parts.date, QLocale::ShortFormat) + QLatin1Char(' ')
        + locale.toString(parts.time, QLocale::ShortFormat);
}

QJsonArray views(const AgentCall& call, const QList<WorkspaceRecord>& records)
{
    return call.list(records, false).value(QStringLiteral("items")).toArray();
}

// The open hours of a platform: every free window hour of each day, from today, until a day
// starts with more than seven collected. `slotHolders` are the drafts that may hold a slot.
QJsonArray openHours(const Workspace& workspace, SocialPlatform platform, const QList<WorkspaceRecord>& slotHolders)
{
    const WorkspaceRecord blank(QString(RecordKind::draft), QJsonObject{{RecordField::platform, rawValue(platform)}});
    QJsonArray open;
    for (const QDateTime& at : post_scheduling::freeHours(blank, slotHolders, workspace.now(), std::nullopt,
                                                          std::nullopt, 8, true))
        open.append(QJsonObject{{QStringLiteral("at"), workspaceTimestamp(at)}, {QStringLiteral("when"), localText(at)}});
    return open;
}

// What list_schedule lists, as the store picks it by the summaries' stored states: the drafts in
// a schedule state it shows (a draft the lists show as ready may be stored in another of them)
// and every newsletter.
const QList<WorkspaceDatabase::SummaryPick>& listedSchedulePicks()
{
    static const QList<WorkspaceDatabase::SummaryPick> picks{
        {.kind = RecordKind::draft,
         .scheduleStates = {ScheduleStatus::ready, ScheduleStatus::queued, ScheduleStatus::posting, ScheduleStatus::due,
                            ScheduleStatus::posted, ScheduleStatus::failed},
         .longFormStates = {}},
        {.kind = RecordKind::newsletter, .scheduleStates = {}, .longFormStates = {}}};
    return picks;
}

QJsonObject listSchedule(AgentCall& call)
{
    const Workspace& workspace = call.workspace;
    QList<WorkspaceRecord> ready;
    QList<WorkspaceRecord> scheduled;
    QList<WorkspaceRecord> recent;
    QJsonArray newsletters;
    for (const WorkspaceRecord& record : pickedOrListedRecords(workspace, listedSchedulePicks())) {
        if (record.kind == RecordKind::newsletter) {
            QJsonObject view;
            for (const char* key : {"id", "projectId", "title", "state", "scheduledAt", "publishedAt", "publication"}) {
                const QString name = QString::fromLatin1(key);
                if (record.fields.contains(name))
                    view.insert(name, record.fields.value(name));
            }
            newsletters.append(view);
            continue;
        }
        if (record.kind != RecordKind::draft)
            continue;
        const std::optional<ScheduleStatus> status = record.scheduleState();
        if (status == ScheduleStatus::ready)
            ready << record;
        else if (status == ScheduleStatus::queued || status == ScheduleStatus::posting)
            scheduled << record;
        else if (status == ScheduleStatus::posted || status == ScheduleStatus::failed || status == ScheduleStatus::due)
            recent << record;
    }
    const auto slotText = [](const WorkspaceRecord& record) {
        return record.schedule().value(RecordField::slotAt).toString();
    };
    std::stable_sort(scheduled.begin(), scheduled.end(),
                     [&](const WorkspaceRecord& a, const WorkspaceRecord& b) { return slotText(a) < slotText(b); });
    const auto postText = [&](const WorkspaceRecord& record) {
        const QJsonValue posted = record.schedule().value(RecordField::postedAt);
        return posted.isString() ? posted.toString() : slotText(record);
    };
    std::stable_sort(recent.begin(), recent.end(),
                     [&](const WorkspaceRecord& a, const WorkspaceRecord& b) { return postText(a) > postText(b); });
    recent = recent.mid(0, 10);

    QJsonObject open;
    const QList<WorkspaceRecord> slotHolders = pickedOrListedRecords(workspace, scheduling::slotHoldingPicks());
    for (SocialPlatform platform : {SocialPlatform::x, SocialPlatform::linkedin, SocialPlatform::instagram, SocialPlatform::tiktok})
        open.insert(rawValue(platform), openHours(workspace, platform, slotHolders));
    return {{QStringLiteral("autoPost"), lookup::isOn(workspace.settings(), QStringLiteral("autoPost"))},
            {QStringLiteral("readyToSchedule"), views(call, ready)},
            {QStringLiteral("scheduled"), views(call, scheduled)},
            {QStringLiteral("recent"), views(call, recent)},
            {QStringLiteral("openHours"), open},
            {QStringLiteral("newsletters"), newsletters}};
}

// The LinkedIn destinations an agent may choose: the member's profile, then the company pages
// when page posting is allowed (as list_linkedin_destinations shows them).
QList<LinkedInDestination> destinationsOf(const ManagedSocialAccount& account)
{
    QList<LinkedInDestination> destinations{accounts::personalDestination(account)};
    if (linkedin_pages::available(account))
        destinations << account.linkedInPages.value_or(QList<LinkedInDestination>());
    return destinations;
}

QCoro::Task<QJsonObject> schedulePost(AgentCall& call)
{
    // The keyring is read before the transaction, and only for what was a LinkedIn draft when the
    // call began; the transaction checks everything again.
    std::optional<ManagedSocialAccount> account;
    std::exception_ptr accountFailure;
    bool looked = false;
    QString draftID;
    {
        const WorkspaceRecord before = call.record(QString(RecordKind::draft), QStringLiteral("draft_id"));
        draftID = before.id();
        if (before.platform() == SocialPlatform::linkedin) {
            looked = true;
            try {
                account = co_await social_account_keychain::savedAccount(call.keyring(), QStringLiteral("linkedin"));
            } catch (...) {
                accountFailure = std::current_exception();
            }
        }
    }

    // What the scheduling looks at besides the draft, read before the transaction the call opens.
    const scheduling::ScheduleReads reads(call.workspace, draftID);
    const WorkspaceRecord saved = call.workspace.updateFromAgent([&] {
        WorkspaceRecord draft = call.record(QString(RecordKind::draft), QStringLiteral("draft_id"));
        const std::optional<SocialPlatform> platform = draft.platform();
        if (platform != SocialPlatform::x && platform != SocialPlatform::linkedin && platform != SocialPlatform::instagram)
            refuse("Review and schedule this platform in the app.");

        const QString urn = call.argument(QStringLiteral("linkedin_destination_urn"));
        std::optional<LinkedInDestination> destination;
        std::optional<QString> personalURN;
        if (platform != SocialPlatform::linkedin) {
            if (!urn.isEmpty())
                refuse("Choose a LinkedIn draft to set a LinkedIn destination.");
        } else {
            if (!looked)
                refuse("Reopen the latest draft and add its post text before scheduling.");
            if (accountFailure)
                std::rethrow_exception(accountFailure);
            if (!account)
                refuse("Connect LinkedIn before scheduling.");
            std::optional<LinkedInDestination> selected;
            if (!urn.isEmpty()) {
                const QList<LinkedInDestination> listed = destinationsOf(*account);
                const auto match = std::find_if(listed.begin(), listed.end(),
                                                [&](const LinkedInDestination& d) { return d.urn == urn; });
                if (match == listed.end())
                    refuse("Choose a verified LinkedIn destination from list_linkedin_destinations.");
                selected = *match;
            }
            destination = linkedin_pages::schedulingDestination(draft, *account, selected);
            draft.fields.insert(RecordField::linkedinDestination, destination->fields());
            personalURN = QStringLiteral("urn:li:person:") + account->id;
        }

        const QString at = call.argument(QStringLiteral("at"));
        const QDateTime now = call.workspace.now();
        std::optional<QDateTime> hour;
        if (!at.isEmpty()) {
            hour = post_scheduling::parseLocalHour(at);
        } else {
            const QList<QDateTime> proposed =
                post_scheduling::proposedTimes(draft, reads.slotHolders.currentOrListed(), now, personalURN, std::nullopt);
            if (!proposed.isEmpty())
                hour = proposed.first();
        }
        if (!hour)
            throw WorkspaceError(localHourSentence);
        const QJsonValue minuteValue = call.arguments.value(QStringLiteral("minute"));
        std::optional<int> minute;
        // Any whole number is a minute, to be refused when it lies outside the hour; the bound only
        // keeps the conversion defined.
        if (minuteValue.isDouble() && std::isfinite(minuteValue.toDouble())
            && minuteValue.toDouble() == std::trunc(minuteValue.toDouble()))
            minute = int(std::clamp(minuteValue.toDouble(), -1e6, 1e6));
        const QDateTime slot = post_scheduling::postingDate(*hour, minute, now);
        return scheduling::scheduleDraftNow(call.workspace, draft, slot, std::nullopt, destination,
                                            scheduling::LinkedInAccountRead{account, {}, looked}, false, &reads);
    });
    co_return call.view(saved);
}

QJsonObject unschedulePost(AgentCall& call)
{
    WorkspaceRecord draft = call.record(QString(RecordKind::draft), QStringLiteral("draft_id"));
    if (!holdsASlot(draft.scheduleState()))
        refuse("This draft has no active schedule.");
    QJsonObject schedule = draft.schedule();
    schedule.insert(RecordField::status, rawValue(ScheduleStatus::ready));
    schedule.insert(RecordField::slotAt, QString());
    draft.fields.insert(RecordField::schedule, schedule);
    return call.view(call.workspace.save(draft));
}

} // namespace

QList<AgentToolEntry> scheduleTools()
{
    return {
        {.name = QStringLiteral("list_schedule"),
         .summary = QStringLiteral("Read local draft schedules and publishing receipts."),
         .handler = AgentToolRun(listSchedule)},
        {.name = QStringLiteral("schedule_post"),
         .summary = QStringLiteral("Schedule a draft for X, LinkedIn, or Instagram. Pass a local hour and optional exact minute."),
         .fields = {{QStringLiteral("draft_id"), QStringLiteral("string")}, {QStringLiteral("at"), QStringLiteral("string")}, {QStringLiteral("minute"), QStringLiteral("integer")}, {QStringLiteral("linkedin_destination_urn"), QStringLiteral("string")}},
         .required = {QStringLiteral("draft_id")},
         .hints = {.readOnly = false},
         .handler = AgentToolRunAsync(schedulePost),
         .opensItsOwnTransaction = true},
        {.name = QStringLiteral("unschedule_post"),
         .summary = QStringLiteral("Move a scheduled draft back to Ready to schedule."),
         .fields = {{QStringLiteral("draft_id"), QStringLiteral("string")}},
         .required = {QStringLiteral("draft_id")},
         .hints = {.readOnly = false},
         .handler = AgentToolRun(unschedulePost)},
    };
}

} // namespace quillmere::agents
