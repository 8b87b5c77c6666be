#pragma once
// Replies and analytics while they refresh: each pass guards itself with its flag and drops a call
// that arrives while it runs.

#include "base/StatusField.h"
#include "model/SocialPlatform.h"

#include <QObject>

#include <set>

namespace quillmere::audience {

class AudienceStatus final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AudienceStatus)
public:
    using QObject::QObject;

    QUILLMERE_STATUS_FIELD(bool, refreshingReplies, setRefreshingReplies)
    QUILLMERE_STATUS_FIELD(std::set<SocialPlatform>, refreshingAnalytics, setRefreshingAnalytics)

Q_SIGNALS:
    void refreshingRepliesChanged();
    void refreshingAnalyticsChanged();

private:
    bool m_refreshingReplies = false;
    std::set<SocialPlatform> m_refreshingAnalytics;
};

} // namespace quillmere::audience
