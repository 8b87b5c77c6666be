#pragma once
// The routes of publishing: the review before posting or scheduling a draft, and the quick X post.
// Plain values: the library's previews, the quick X post and the window's creation commands ask
// for them.

#include "workspace/WorkspaceRecord.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace quillmere::publishing {

// The review before posting or scheduling a draft.
struct PublicationRoute {
    static constexpr const char* title = "Review";
    WorkspaceRecord draft{};
    // The posting time; none posts now.
    std::optional<QDateTime> scheduleAt{};
    // Started from the quick X post.
    bool quickX = false;
    // Receives the resulting record.
    std::function<void(const WorkspaceRecord&)> completed{};
};

// The quick X post page.
struct QuickXRoute {
    static constexpr const char* title = "Quick X post";
    // The words the page opens with (a review handing them back); empty for a new post.
    QString text{};
};

// The review of a quick X post's text: a new, unstored X post draft in the project, posted now.
PublicationRoute quickXReview(const QString& projectID, const QString& text, const QDateTime& now);

// The editor kind (and record id) under which a quick X post's unsaved words are kept, by the
// quick post page and by its review until the post is saved.
inline constexpr QLatin1StringView quickXRecoveryEditor{"quickX"};

} // namespace quillmere::publishing

namespace quillmere::publishing {

// The publishing history: the latest attempts to publish, where the writer lets an attempt whose
// outcome X or another platform never confirmed be tried again.
struct PublishingHistoryRoute {
    static constexpr const char* title = "Publishing history";
};

} // namespace quillmere::publishing
