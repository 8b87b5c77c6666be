#pragma once
// The ideas' transient state: when each project's queue was last topped up automatically, whether
// the scheduled work-source pass is running, and the notice of the drafts an idea action made. It
// also carries the filling of a project's idea queue, which a test may replace.

#include "base/StatusField.h"
#include "ideas/WorkspaceIdeaRefill.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>

#include <optional>

namespace quillmere::ideas {

// Project id -> time of the last automatic idea-queue refill attempt.
using IdeaQueueAttempts = QMap<QString, QDateTime>;

// The notice shown after an idea action made drafts: what it made, and the draft "View Post" opens.
struct IdeaDraftNotice {
    QString message;
    QString draftID;
    bool operator==(const IdeaDraftNotice&) const = default;
};

class IdeaStatus final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IdeaStatus)
public:
    using QObject::QObject;

    QUILLMERE_STATUS_FIELD(IdeaQueueAttempts, lastIdeaQueueAttempt, setLastIdeaQueueAttempt)
    QUILLMERE_STATUS_FIELD(bool, refreshingWorkSources, setRefreshingWorkSources)
    QUILLMERE_STATUS_FIELD(std::optional<IdeaDraftNotice>, ideaDraftNotice, setIdeaDraftNotice)

    // Filling a project's idea queue (empty: the content studio's, over the writing services).
    IdeaRefill ideaRefill;

Q_SIGNALS:
    void lastIdeaQueueAttemptChanged();
    void refreshingWorkSourcesChanged();
    void ideaDraftNoticeChanged();

private:
    IdeaQueueAttempts m_lastIdeaQueueAttempt;
    bool m_refreshingWorkSources = false;
    std::optional<IdeaDraftNotice> m_ideaDraftNotice;
};

} // namespace quillmere::ideas
