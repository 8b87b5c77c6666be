#pragma once
// The sidebar's badge counts: all of them in one pass over the records, and a tally that keeps them
// up to date from the records each reload of the workspace replaced, so that the window's catch-up
// after a save looks at the saved record rather than at every record.

#include "pages/WorkspacePage.h"

#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>

namespace quillmere {

class Workspace;

struct PageBadgeCounts {
    // Ideas of the selected project still in draft.
    int ideas = 0;
    // Posts and newsletters on the schedule page's "scheduled" list.
    int schedule = 0;
    // Unread mentions in the replies inbox.
    int replies = 0;
    // The selected project's workspace drafts.
    int library = 0;
    int trash = 0;

    // None for pages without a badge.
    std::optional<int> of(WorkspacePage page) const;
    bool operator==(const PageBadgeCounts&) const = default;
};

PageBadgeCounts pageBadgeCounts(const Workspace& workspace);
// One page's count; none for pages without a badge.
std::optional<int> pageBadgeCount(const Workspace& workspace, WorkspacePage page);

// Always equal to pageBadgeCounts(workspace), as long as follow() sees every recordsChanged of the
// workspace. A full reload or another selected project makes it count everything again, once, when
// next asked.
class PageBadgeTally {
public:
    // Takes in the workspace's last reload of its records; call it on each recordsChanged.
    void follow(const Workspace& workspace);
    // The counts of the workspace's records as they are now.
    const PageBadgeCounts& counts(const Workspace& workspace);
    // While the workspace opens in the background: its first counts are taken on its opening
    // thread, and are the counts once it is in, unless something changed meanwhile.
    void countWhileOpening(Workspace& workspace);

private:
    // Counts taken on the opening thread, read here only once the workspace is in.
    struct Ahead {
        PageBadgeCounts counts;
        QString projectID;
        quint64 reload = 0;
        bool counted = false;
    };
    std::shared_ptr<Ahead> m_ahead;
    // Takes the counts taken ahead when they are still the workspace's.
    bool takeAhead(const Workspace& workspace);

    PageBadgeCounts m_counts;
    // Whether m_counts hold nothing and everything must be counted.
    bool m_stale = true;
    // The selected project and the workspace's reload the counts are of.
    QString m_projectID;
    quint64 m_reload = 0;
    // Whether the counts were taken from the store, before the lists were read.
    bool m_fromStore = false;
};

} // namespace quillmere
