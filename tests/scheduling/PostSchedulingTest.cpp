#include "scheduling/PostScheduling.h"
#include "workspace/WorkspaceRecord.h"

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

WorkspaceRecord post(const QString& id, const QString& platform, const QString& status, const QString& slot,
                     const QString& urn = QString())
{
    QJsonObject fields{{"id", id}, {"platform", platform},
                       {"schedule", QJsonObject{{"status", status}, {"slotAt", slot}}}};
    if (!urn.isEmpty())
        fields.insert("linkedinDestination", QJsonObject{{"urn", urn}});
    return WorkspaceRecord("draft", fields);
}

} // namespace

TEST(PostScheduling, SlotsCollideByMinuteHourOrDayAndLinkedInByDestination)
{
    const QTimeZone utc = QTimeZone::utc();
    const QDateTime at(QDate(2030, 5, 6), QTime(10, 30), utc);
    const auto occupied = [&](const WorkspaceRecord& draft, const QList<WorkspaceRecord>& records, bool custom,
                              std::optional<QString> personal = std::nullopt) {
        return post_scheduling::occupyingPost(at, draft, records, utc, personal, custom).has_value();
    };
    const WorkspaceRecord x = post("new", "x", "", "");
    EXPECT_TRUE(occupied(x, {post("a", "x", "queued", "2030-05-06T10:05:00.000Z")}, false));
    EXPECT_FALSE(occupied(x, {post("a", "x", "queued", "2030-05-06T10:05:00.000Z")}, true));
    EXPECT_TRUE(occupied(x, {post("a", "x", "posted", "2030-05-06T10:30:00.000Z")}, true));
    EXPECT_FALSE(occupied(x, {post("a", "x", "failed", "2030-05-06T10:05:00.000Z")}, false));
    EXPECT_FALSE(occupied(x, {post("new", "x", "queued", "2030-05-06T10:05:00.000Z")}, false)) << "its own slot";
    EXPECT_TRUE(occupied(post("new", "reddit", "", ""), {post("a", "reddit", "due", "2030-05-06T23:59:00.000Z")}, false));

    const WorkspaceRecord page = post("new", "linkedin", "", "", "urn:li:organization:1");
    EXPECT_FALSE(occupied(page, {post("a", "linkedin", "queued", "2030-05-06T08:00:00.000Z")}, false, "urn:li:person:m"));
    EXPECT_TRUE(occupied(page, {post("a", "linkedin", "queued", "2030-05-06T08:00:00.000Z", "urn:li:organization:1")},
                         false, "urn:li:person:m"));
}
