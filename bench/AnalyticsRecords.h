#pragma once
// The generated analytics rows of one X account that the analytics benches store: its imported
// posts (a metric missing from some) and its daily follower counts.

#include "BenchWorkspaces.h"

#include "workspace/WorkspaceRecord.h"

#include <QDateTime>
#include <QJsonObject>

namespace quillmere::bench {

// The i-th post of the account `key` ("42" on X), published i ten-minute steps before `now`.
inline WorkspaceRecord analyticsPost(int i, const QString& key, const QDateTime& now)
{
    QJsonObject metrics{{"likes", (i * 7919) % 3000}, {"views", (i * 31) % 90000}};
    if (i % 3 != 0)
        metrics.insert("replies", (i * 13) % 90);
    if (i % 5 != 0)
        metrics.insert("shares", (i * 17) % 200);
    return WorkspaceRecord(QStringLiteral("analytics-post"),
                           QJsonObject{{"id", QStringLiteral("analytics-post-%1-%2").arg(key).arg(i)},
                                       {"platform", "x"}, {"accountId", "42"}, {"accountKey", key}, {"postId", QString::number(i)},
                                       {"publishedAt", workspaceTimestamp(now.addSecs(-qint64(i) * 600))},
                                       {"content", paragraph(i).left(280)},
                                       {"url", QStringLiteral("https://x.com/i/web/status/%1").arg(i)},
                                       {"metrics", metrics},
                                       {"observedAt", workspaceTimestamp(now)}});
}

// The follower count the account `key` had `day` days before `now`.
inline WorkspaceRecord analyticsDay(int day, const QString& key, const QDateTime& now)
{
    const QString at = workspaceTimestamp(now.addDays(-day));
    const QJsonObject seen{{"at", at}, {"followers", 5000 + day}, {"accountPosts", 900}};
    return WorkspaceRecord(QStringLiteral("analytics-day"),
                           QJsonObject{{"id", QString("analytics-day-" + key + "-" + at.left(10))}, {"platform", "x"},
                                       {"accountId", "42"}, {"first", seen}, {"last", seen}});
}

} // namespace quillmere::bench
