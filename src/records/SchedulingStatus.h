#pragma once
// The posting schedule's transient state: the banner after a post went out or failed, the draft a
// reminder click asked to show, and whether the due-posts pass is running.

#include "base/StatusField.h"
#include "model/PostResultNotice.h"

#include <QObject>
#include <QString>

#include <optional>

namespace quillmere::scheduling {

class SchedulingStatus final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SchedulingStatus)
public:
    using QObject::QObject;

    QUILLMERE_STATUS_FIELD(std::optional<PostResultNotice>, postResultNotice, setPostResultNotice)
    QUILLMERE_STATUS_FIELD(std::optional<QString>, scheduleReminderDraftID, setScheduleReminderDraftID)
    QUILLMERE_STATUS_FIELD(bool, runningDuePosts, setRunningDuePosts)

Q_SIGNALS:
    void postResultNoticeChanged();
    void scheduleReminderDraftIDChanged();
    void runningDuePostsChanged();

private:
    std::optional<PostResultNotice> m_postResultNotice;
    std::optional<QString> m_scheduleReminderDraftID;
    bool m_runningDuePosts = false;
};

} // namespace quillmere::scheduling
