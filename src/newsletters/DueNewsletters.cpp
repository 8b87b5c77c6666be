#include "newsletters/DueNewsletters.h"

#include "model/LongFormState.h"
#include "model/ScheduleDate.h"
#include "newsletters/NewsletterKeys.h"
#include "newsletters/NewsletterStatus.h"
#include "newsletters/Substack.h"
#include "newsletters/WorkspaceNewsletters.h"
#include "workspace/PublicationLease.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include <QSet>

#include <algorithm>
#include <iterator>

namespace quillmere::newsletters {

namespace {

// How long after its release time a newsletter is still asked about.
constexpr qint64 dueWindowSeconds = 86400;

} // namespace

QStringList dueNewsletters(const QList<WorkspaceRecord>& records, const QDateTime& now)
{
    QStringList due;
    for (const WorkspaceRecord& record : records) {
        if (record.kind != RecordKind::newsletter)
            continue;
        const std::optional<LongFormState> state = record.longFormState();
        if (state != LongFormState::scheduled && state != LongFormState::uncertain)
            continue;
        if (fromRaw<SubstackAction>(record[NewsletterKey::requestedAction]) == SubstackAction::cancel)
            continue;
        const std::optional<QDateTime> scheduled = scheduleDate(record[NewsletterKey::scheduledAt]);
        if (!scheduled)
            continue;
        const qint64 since = scheduled->msecsTo(now);
        if (since >= 0 && since < dueWindowSeconds * 1000)
            due << record.id();
    }
    return due;
}

QStringList DueNewsletterOrder::pick(const QStringList& due, qsizetype count) const
{
    QStringList ordered = due;
    std::stable_sort(ordered.begin(), ordered.end(), [this](const QString& a, const QString& b) {
        return m_lastVisit.value(a) < m_lastVisit.value(b);
    });
    return ordered.mid(0, count);
}

void DueNewsletterOrder::visited(const QString& id) { m_lastVisit.insert(id, ++m_visits); }

void DueNewsletterOrder::keepOnly(const QStringList& ids)
{
    const QSet<QString> listed(ids.cbegin(), ids.cend());
    m_lastVisit.removeIf([&listed](QHash<QString, quint64>::iterator entry) { return !listed.contains(entry.key()); });
}

QCoro::Task<void> refreshDueNewsletters(DueNewsletterPass pass, QDateTime now)
{
    if (pass.status.substackBusy())
        co_return;
    try {
        if (!pass.substack().selected())
            co_return;
    } catch (const std::exception&) {
        co_return; // unreadable settings: nothing is asked of Substack
    }
    // Only the scheduled and uncertain newsletters can be due.
    const QStringList due =
        dueNewsletters(newslettersIn(pass.workspace, {LongFormState::scheduled, LongFormState::uncertain}), now);
    pass.runs.keepOnly(due);
    pass.order->keepOnly(due);
    QStringList ready;
    std::copy_if(due.cbegin(), due.cend(), std::back_inserter(ready),
                 [&runs = pass.runs](const QString& id) { return runs.mayStart(id); });

    const QStringList picked = pass.order->pick(ready, dueNewslettersPerPass);
    for (const QString& id : picked) {
        // Another Substack action began meanwhile (the writer's, from a page): the rest waits for
        // the next pass rather than failing against it.
        if (pass.runs.cancellation().isCancelled() || pass.status.substackBusy())
            co_return;
        bool leaseBusy = false;
        const std::function<Substack()> make = pass.substack;
        KeyedRuns::Action refresh = [make, id, &leaseBusy]() -> QCoro::Task<void> {
            try {
                const Substack service = make();
                // Awaited as a named task: GCC 12 mishandles temporaries inside a co_await.
                QCoro::Task<WorkspaceRecord> refreshing = service.refresh(id);
                co_await std::move(refreshing);
            } catch (const PublicationLeaseBusy&) {
                // A post or another process is publishing: not this newsletter's failure.
                leaseBusy = true;
            }
        };
        QString key = id;
        const KeyedRuns::Outcome outcome = co_await pass.runs.run(std::move(key), std::move(refresh));
        if (outcome == KeyedRuns::Outcome::cancelled || leaseBusy)
            co_return;
        pass.order->visited(id);
    }
}

} // namespace quillmere::newsletters
