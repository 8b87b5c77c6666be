#pragma once
// The order and pace of publishing, per lane: a lane is one platform account. On a lane one
// publish runs at a time, two publishes stand a short spacing apart, and after the platform
// answered "too many requests" the lane is held for as long as the answer asked. A publish that
// would wait longer than a short while is refused with a sentence instead, so nobody waits on a
// frozen page; the due-post runner tries again on its next pass. The lanes are kept in memory on
// the job registry's per-key state (KeyedRuns) and timed on the job clock; the publication
// records stay the truth, so a restart starts every lane afresh.

#include "model/SocialPlatform.h"
#include "platform/jobs/JobClock.h"
#include "platform/jobs/KeyedRuns.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

namespace quillmere::publishing {

class PublishingQueue {
public:
    struct Pace {
        // The least time between the end of one publish on a lane and the start of the next.
        std::chrono::milliseconds spacing{std::chrono::seconds(3)};
        // The longest a publish waits for its turn before it is refused.
        std::chrono::milliseconds longestWait{std::chrono::seconds(30)};
    };

    explicit PublishingQueue(std::shared_ptr<JobClock> clock);
    PublishingQueue(std::shared_ptr<JobClock> clock, Pace pace);

    static QString lane(SocialPlatform platform, const QString& accountID);

    // Runs `action` as the lane's publish once its turn comes. Throws WorkspaceError "Wait for the
    // current publishing attempt to finish." while another publish of the lane runs, and "The
    // platform reached a rate limit. Wait before retrying." while the lane is held past the
    // longest wait. A 429 answer with a retry time, thrown by `action`, holds the lane.
    QCoro::Task<void> run(QString lane, std::function<QCoro::Task<void>()> action);

    // Holds the lane for `duration` from now (a platform's Retry-After).
    void hold(const QString& lane, std::chrono::milliseconds duration);
    // When the next publish of the lane may start, on the job clock.
    std::chrono::milliseconds nextStart(const QString& lane) const;

private:
    struct Shared {
        std::shared_ptr<JobClock> clock;
        Pace pace;
        KeyedRuns runs;
        QHash<QString, std::chrono::milliseconds> nextStart;
    };
    static QCoro::Task<void> turn(std::shared_ptr<Shared> shared, QString lane, std::chrono::milliseconds wait,
                                  std::function<QCoro::Task<void>()> action, std::shared_ptr<std::exception_ptr> failure);

    std::shared_ptr<Shared> m_shared;
};

} // namespace quillmere::publishing
