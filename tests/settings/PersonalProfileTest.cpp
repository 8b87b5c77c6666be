#include "settings/PersonalProfile.h"
#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <QJsonArray>

using namespace quillmere;

TEST(PersonalProfile, NormalisesToTheSevenKeys)
{
    const QJsonObject empty = personal_profile::normalized({{"other", 1}});
    EXPECT_EQ(empty.keys().size(), 7);
    EXPECT_EQ(empty.value("researchSources"), (QJsonArray{"x", "news"}));
    const QJsonObject full = personal_profile::normalized(
        {{"voice", "  Dry  "}, {"hashtags", QJsonArray{" #AI ", "ai", "Ai"}}, {"researchSources", QJsonArray{"linkedin", "x", "x"}}});
    EXPECT_EQ(full.value("voice"), "Dry");
    EXPECT_EQ(full.value("hashtags"), QJsonArray{"ai"});
    EXPECT_EQ(full.value("researchSources"), (QJsonArray{"x", "linkedin"}));
}

TEST(PersonalProfile, RefusesWhatBreaksItsLimits)
{
    const QString sources = "Choose supported sources and up to 30 hashtags.";
    const QString hashtag = "Use 1–32 letters, numbers or underscores per hashtag.";
    const struct {
        QJsonObject profile;
        QString error;
    } cases[] = {
        {{{"voice", QString(2000, 'a')}}, ""},
        {{{"voice", QString(QString(2000, 'a') + " ")}}, "Profile field voice must use up to 2000 characters."},
        {{{"samples", 3}}, "Profile field samples must use up to 16000 characters."},
        {{{"researchSources", QJsonArray{"X"}}}, sources},
        {{{"researchSources", 1}}, sources},
        {{{"hashtags", [] { QJsonArray a; for (int i = 0; i < 31; ++i) a.append("same"); return a; }()}}, sources},
        {{{"hashtags", QJsonArray{"#"}}}, hashtag},
        {{{"hashtags", QJsonArray{QString(33, 'a')}}}, hashtag},
        {{{"hashtags", QJsonArray{QString(32, 'a')}}}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(test::errorOf([&] { personal_profile::normalized(c.profile); }), c.error);
}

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
