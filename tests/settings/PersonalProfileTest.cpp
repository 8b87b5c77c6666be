#include "settings/PersonalProfile.h"
#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <QJsonArray>

using namespace quillmere;

namespace {

WorkspaceRecord record(const QString& kind, QJsonObject fields)
{
    WorkspaceRecord made = WorkspaceRecord::newRecord(kind, "p", QDateTime::currentDateTimeUtc());
    for (auto it = fields.begin(); it != fields.end(); ++it)
        made.fields.insert(it.key(), it.value());
    return made;
}

} // namespace

TEST(PersonalProfile, OffersOnlyReallyPublishedDraftsAsSamples)
{
    const QJsonObject posted{{"status", "posted"}};
    const WorkspaceRecord named = record("draft", {{"content", "Named by a publication"}});
    const WorkspaceRecord failedOnly = record("draft", {{"content", "Only a failed attempt"}});
    QList<WorkspaceRecord> records{
        record("publication", {{"status", "published"}, {"draftId", named.id()}}),
        record("publication", {{"status", "failed"}, {"draftId", failedOnly.id()}}),
        named,
        failedOnly,
        record("draft", {{"content", "   "}, {"schedule", posted}}),
        record("draft", {{"content", "Sample"}, {"schedule", posted}, {"sample", true}}),
        record("idea", {{"text", "Not a draft"}, {"schedule", posted}}),
    };
    for (int i = 0; i < 50; ++i)
        records << record("draft", {{"content", QString("Posted %1").arg(i)}, {"schedule", posted}});
    const QList<WorkspaceRecord> offered = personal_profile::publishedDrafts(records);
    ASSERT_EQ(offered.size(), 40);
    EXPECT_EQ(offered[0].body(), "Named by a publication");
    EXPECT_EQ(offered[1].body(), "Posted 0");
    EXPECT_EQ(offered[39].body(), "Posted 38");
}

TEST(PersonalProfile, SamplesAppendTrimmedPiecesWithinTheLimit)
{
    EXPECT_EQ(personal_profile::samples({}, ""), "");
    const WorkspaceRecord long_ = record("draft", {{"content", QString("  " + QString(4998, QChar(0x61)) + "  ")}});
    const WorkspaceRecord blank = record("draft", {{"content", " \n "}});
    EXPECT_EQ(personal_profile::samples({long_, blank, long_}, " Earlier \n"),
              "Earlier\n\n" + QString(3998, 'a') + "\n\n" + QString(3998, 'a'));
    // A pair that the 4,000-unit cut splits becomes one replacement character; one that fits is kept.
    const QString emoji = QString::fromUtf8("😀");
    EXPECT_EQ(personal_profile::samples({record("draft", {{"content", QString(QString(3999, 'b') + emoji + "c")}})}, ""),
              QString(3999, 'b') + QChar(QChar::ReplacementCharacter));
    EXPECT_EQ(personal_profile::samples({record("draft", {{"content", QString(QString(3998, 'b') + emoji + "c")}})}, ""),
              QString(3998, 'b') + emoji);
    EXPECT_EQ(test::errorOf([&] { personal_profile::samples({record("draft", {{"content", "x"}})}, QString(16000, 's')); }),
              "Choose fewer posts. Writing samples can use up to 16,000 characters.");
}
