#pragma once
// The idea queue's transient state: when each project's queue was last topped up automatically, and
// whether the scheduled work-source pass is running.

#include "base/StatusField.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>

namespace quillmere::ideas {

// Project id -> time of the last automatic idea-queue refill attempt.
using IdeaQueueAttempts = QMap<QString, QDateTime>;

class IdeaStatus final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IdeaStatus)
public:
    using QObject::QObject;

    QUILLMERE_STATUS_FIELD(IdeaQueueAttempts, lastIdeaQueueAttempt, setLastIdeaQueueAttempt)
    QUILLMERE_STATUS_FIELD(bool, refreshingWorkSources, setRefreshingWorkSources)

Q_SIGNALS:
    void lastIdeaQueueAttemptChanged();
    void refreshingWorkSourcesChanged();

private:
    IdeaQueueAttempts m_lastIdeaQueueAttempt;
    bool m_refreshingWorkSources = false;
};

} // namespace quillmere::ideas
