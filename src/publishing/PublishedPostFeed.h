#pragma once
// The list of what went out: one entry per published post, newsletter or X article, newest first,
// built from the publication receipts (with the links of every step and whether the attempt
// finished) and the records marked published. The schedule page's Published tab shows it and the
// companion sync sends it to the phone. The publishing history reads the receipts themselves, every
// attempt whatever its outcome, from the same place. Pure functions over a snapshot of the records.

#include "model/CompanionSchedule.h"
#include "workspace/WorkspaceRecord.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace quillmere::publishing::PublishedPostFeed {

// The entries of `records`, narrowed to a project and a channel ("substack" for newsletters, else
// the platform word) when given; a posted draft and its receipts share one entry, keyed by the
// draft's id.
QList<CompanionPublication> entries(const QList<WorkspaceRecord>& records,
                                    const std::optional<QString>& projectID = std::nullopt,
                                    const std::optional<QString>& channel = std::nullopt);

// One publishing attempt as its publication record tells it.
struct Receipt {
    QString id;
    QString title;    // "Untitled" when empty
    QString platform; // the platform word
    bool article = false; // an X article's attempt, else a post's
    std::optional<PublicationStatus> status; // none for a word this program does not know
    QString statusWord;                      // the status as stored
    QString error;
    // The writer checked the platform and allowed another attempt over this one, which was never
    // confirmed: its "failed" or "partial" says what the writer found, not what the service did.
    bool retryAllowed = false;
    // One entry per recorded step, in order: the step's https link, none when it has no such link.
    QList<std::optional<QUrl>> links;
};

// The newest publication records of `records` (as listed: out of the trash, newest first), at most
// `limit` of them.
QList<Receipt> receipts(const QList<WorkspaceRecord>& records, qsizetype limit = 50);

} // namespace quillmere::publishing::PublishedPostFeed
