#pragma once
// The due-newsletter refresh: newsletters whose scheduled release lies in the last 24 hours and
// that are "scheduled" or "uncertain" (not after a cancellation) are asked about at Substack, at
// most four a pass, one at a time. Each newsletter is a key of the job's runs, so one whose
// refresh keeps failing backs off on its own; the pass takes the least recently refreshed first,
// so with more due newsletters than a pass takes none waits for ever behind the others. A refresh
// that finds what was recorded before writes nothing. Nothing escapes a pass.

#include "platform/jobs/KeyedRuns.h"
#include "workspace/WorkspaceRecord.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace quillmere {
class Workspace;
}

namespace quillmere::newsletters {

class NewsletterStatus;
class Substack;

// The newsletters a pass at `now` calls for, in record order.
QStringList dueNewsletters(const QList<WorkspaceRecord>& records, const QDateTime& now);

// When the pass last visited each newsletter, as a count of visits: kept in memory from pass to
// pass, so a restart starts again from the records' order.
class DueNewsletterOrder {
public:
    // At most `count` of `due`, least recently visited first, in `due`'s order among equals (never
    // visited counts as earliest).
    QStringList pick(const QStringList& due, qsizetype count) const;
    void visited(const QString& id);
    // Forgets the newsletters not listed.
    void keepOnly(const QStringList& ids);

private:
    quint64 m_visits = 0;
    QHash<QString, quint64> m_lastVisit;
};

struct DueNewsletterPass {
    Workspace& workspace;
    NewsletterStatus& status;
    // A service value made with the program's defaults, one per refresh.
    std::function<Substack()> substack;
    // The job's runs, one key per newsletter.
    KeyedRuns runs;
    std::shared_ptr<DueNewsletterOrder> order;
};

// The most newsletters one pass refreshes.
inline constexpr qsizetype dueNewslettersPerPass = 4;

// One pass at `now`. Returns when it is over; never throws.
QCoro::Task<void> refreshDueNewsletters(DueNewsletterPass pass, QDateTime now);

} // namespace quillmere::newsletters
