// Research records in a real workspace: derived ids and topic keys, the brief save and the feed
// save with newer runs winning, dismissed ids handed to a run, and unassessed feed items.
#include "support/WorkspaceFixture.h"

#include "research/RecentResearch.h"
#include "research/WorkspaceResearch.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QTimeZone>

using namespace quillmere;
using namespace quillmere::research;
using quillmere::test::errorOf;

namespace research_records_test {

// Saves briefs and feeds through the research module and compares the returned and the stored
// records field by field. The fixture's two helpers wrap a save in withChanges and hand back the
// record it returns, so a refused run shows as the earlier record coming back. Tests that need an
// odd stored state fetch a record, change its fields and put it back before the next save. Times
// are offsets from the one moment below, taken once in UTC, so exact timestamps can be demanded.
const QDateTime now = QDateTime::currentDateTimeUtc();

class ResearchRecords : public test::WorkspaceFixture {
protected:
    // The result of from is dereferenced unchecked, so the fields must be ones it accepts. The
    // title carries the URL, which lets a test trace a headline back to its evidence.
    recent_research::Evidence evidence(const QString& url)
    {
        return *recent_research::Evidence::from(
            {{"url", url}, {"postedAt", workspaceTimestamp(now.addSecs(-60))}, {"title", QString("Seen " + url)}},
            RecentResearchSource::news, now);
    }

    // An empty project stands for the fixture's own, because a default argument cannot name the
    // member projectID.
    WorkspaceRecord saveBrief(const QString& topic, const QDateTime& at, recent_research::BriefContent content = {},
                              BriefVariant variant = BriefVariant::last30days, const QString& project = QString())
    {
        return workspace->withChanges([&] {
            return recent_research::save(*workspace, topic, project.isEmpty() ? projectID : project, at, content, variant);
        });
    }

    // The callback sets the items and nothing else, so every other field of the returned record
    // comes from the save itself or from the feed stored before.
    WorkspaceRecord saveFeed(const QDateTime& at, const QJsonArray& items, QSet<QString>* dismissed = nullptr)
    {
        return workspace->withChanges([&] {
            return research_discovery::save(*workspace, ResearchPlatform::news, projectID, at, QStringLiteral("rev-1"),
                                            [&](WorkspaceRecord& record, const QSet<QString>& ids) {
                                                // Assigned, not united: a caller that passes the
                                                // same set to two saves sees only the ids of the
                                                // last one.
                                                if (dismissed)
                                                    *dismissed = ids;
                                                record.fields.insert("items", items);
                                            });
        });
    }

    // Counts over all projects. An unchanged count after a save means that a record was replaced
    // or the save refused.
    int discoveries() const { return int(ofKind("discovery").size()); }
};


TEST_F(ResearchRecords, IdsAreDerivedFromTheProjectAndTheNormalisedTopic)
{
    const QString key = topicKey(QStringLiteral("AI  Agents"));
    // The expected key is built here from the normalised text, which pins both the normalising and
    // the hash. A change to either would give a known topic another id, and its stored brief would
    // no longer be found.
    EXPECT_EQ(key, QString::fromLatin1(QCryptographicHash::hash("ai agents", QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(topicKey(QStringLiteral(" ai\t\nagents\u2003")), key) << "every white space run is one space";
    EXPECT_NE(topicKey(QStringLiteral("AI: agents")), key);
    // Lower-casing has to reach beyond ASCII, or a topic with accents would get one brief for each
    // way of writing it.
    EXPECT_EQ(normalizedTopic(QStringLiteral("\u00C9T\u00C9  Plans")), QStringLiteral("\u00E9t\u00E9 plans"));

    EXPECT_EQ(feedID("p1", ResearchPlatform::linkedin), "research:p1:linkedin");
    // The variant is part of the id, so one topic can hold a brief of each variant side by side.
    EXPECT_EQ(briefID("p1", BriefVariant::last30days, "AI Agents"), "research:p1:last30days:" + key);
    EXPECT_EQ(briefID("p1", BriefVariant::researchStarter, "ai agents"), "research:p1:research-starter:" + key);
    EXPECT_EQ(feedbackID("research:p1:x"), "research:p1:x:feedback");
}

TEST_F(ResearchRecords, ABriefIsStoredUnderItsTopicAndReplacedByTheSameTopic)
{
    recent_research::BriefContent content;
    content.evidence = {evidence("https://example.com/a"), evidence("https://example.com/b")};
    // Only the second URL gets an angle, which shows that angles are matched to evidence by URL
    // and not by position: the first angle lands on items[1].
    content.angles = {{"https://example.com/b", "Try this"}};
    content.findings = QJsonArray{QJsonObject{{"title", "T"}, {"text", "X"}, {"sourceURLs", QJsonArray{"https://example.com/a"}}}};
    content.coverage = QJsonArray{QJsonObject{{"platform", "News"}, {"status", "searched"}, {"count", 2}}};
    content.note = QStringLiteral("A note");
    const WorkspaceRecord first = saveBrief(QStringLiteral("AI  Agents"), now, content);
    EXPECT_EQ(first.id(), briefID(projectID, BriefVariant::last30days, "ai agents"));
    EXPECT_EQ(first["title"], "AI  Agents");
    EXPECT_EQ(first["platform"], "last30days");
    EXPECT_EQ(first["searchedAt"], workspaceTimestamp(now));
    // 2,592,000 seconds are 30 days of 86,400 seconds, counted back from the time of the run.
    EXPECT_EQ(first["windowStart"], workspaceTimestamp(now.addSecs(-2'592'000)));
    EXPECT_EQ(first["focus"], "A note");
    EXPECT_EQ(first.fields.value("coverage"), content.coverage);
    const QJsonArray items = first.fields.value("items").toArray();
    ASSERT_EQ(items.size(), 2);
    // Whole objects are compared, so the angle key must be there, as empty text, even for evidence
    // without an angle.
    EXPECT_EQ(items[0].toObject(), (QJsonObject{{"id", "https://example.com/a"}, {"source", content.evidence[0].fields()},
                                                {"headline", "Seen https://example.com/a"}, {"angle", ""}}));
    EXPECT_EQ(items[1].toObject().value("angle"), "Try this");

    // The same topic in another case and spacing replaces it; another punctuation is another brief.
    const WorkspaceRecord second = saveBrief(QStringLiteral("ai agents"), now.addSecs(1));
    EXPECT_EQ(second.id(), first.id());
    EXPECT_EQ(second["title"], "ai agents");
    // The second run brought no content, and its empty lists replace the first run's instead of
    // leaving them in place.
    EXPECT_EQ(second.fields.value("items"), QJsonArray());
    EXPECT_EQ(second.fields.value("findings"), QJsonArray());
    // Replacing keeps the record's creation time; only the run's own fields move on.
    EXPECT_EQ(second["createdAt"], first["createdAt"]);
    EXPECT_EQ(discoveries(), 1);
    saveBrief(QStringLiteral("AI: agents"), now);
    saveBrief(QStringLiteral("ai agents"), now, {}, BriefVariant::researchStarter);
    saveBrief(QStringLiteral("ai agents"), now, {}, BriefVariant::last30days, add("project", {{"name", "Other"}}).id());
    // The first brief plus three more: one for other punctuation, one for the other variant and
    // one for the other project.
    EXPECT_EQ(discoveries(), 4);

    EXPECT_EQ(errorOf([&] { saveBrief(QStringLiteral("ai agents"), now, {}, BriefVariant::last30days, "no-such-project"); }),
              "Choose an existing project.");
    EXPECT_EQ(discoveries(), 4);
}

TEST_F(ResearchRecords, TheNewerRunWinsUnlessItsTimeIsFarInTheFuture)
{
    const WorkspaceRecord kept = saveBrief(QStringLiteral("Topic"), now.addSecs(1));
    // A run a second older leaves the stored brief as it is and gets it back.
    EXPECT_EQ(saveBrief(QStringLiteral("TOPIC"), now), kept);
    // The stored record is checked as well, since a save could return the old brief and still
    // write the new one.
    EXPECT_EQ(stored(kept.id()), kept);
    // An equal time overwrites.
    EXPECT_EQ(saveBrief(QStringLiteral("TOPIC"), now.addSecs(1))["title"], "TOPIC");

    // A time stamped by a clock far ahead would refuse every later run: it counts as stale.
    WorkspaceRecord ahead = stored(kept.id());
    // Two days ahead is far past the allowance, so the run at now wins although its time is the
    // earlier one.
    ahead.setText("searchedAt", workspaceTimestamp(now.addDays(2)));
    putRecord(ahead);
    const WorkspaceRecord replaced = saveBrief(QStringLiteral("topic"), now);
    EXPECT_EQ(replaced["title"], "topic");
    EXPECT_EQ(replaced["searchedAt"], workspaceTimestamp(now));
    ahead = stored(kept.id());
    // 299 seconds is one second short of five minutes, so the stored run still counts as newer and
    // the title keeps its small t.
    ahead.setText("searchedAt", workspaceTimestamp(now.addSecs(299)));
    putRecord(ahead);
    EXPECT_EQ(saveBrief(QStringLiteral("Topic"), now)["title"], "topic") << "a few minutes ahead is a newer run";

    // A stored time that is no time, and fields of other types, are simply written over.
    WorkspaceRecord malformed = stored(kept.id());
    malformed.fields.insert("searchedAt", 5);
    malformed.fields.insert("items", "none");
    putRecord(malformed);
    EXPECT_EQ(saveBrief(QStringLiteral("Topic"), now).fields.value("items"), QJsonArray());

    // The feed save keeps to the same rule.
    const WorkspaceRecord feed = saveFeed(now.addSecs(1), QJsonArray{QJsonObject{{"id", "a"}}});
    EXPECT_EQ(saveFeed(now, QJsonArray()), feed);
    WorkspaceRecord feedAhead = feed;
    feedAhead.setText("searchedAt", workspaceTimestamp(now.addYears(1)));
    putRecord(feedAhead);
    EXPECT_EQ(saveFeed(now, QJsonArray()).fields.value("items"), QJsonArray());
}

TEST_F(ResearchRecords, AFeedIsReplacedInPlaceKeepingWhatTheRunDoesNotSet)
{
    WorkspaceRecord first = saveFeed(now, QJsonArray{QJsonObject{{"id", "https://example.com/a"}}});
    EXPECT_EQ(first.id(), "research:" + projectID + ":news");
    EXPECT_EQ(first["title"], "News");
    EXPECT_EQ(first["platform"], "news");
    EXPECT_EQ(first["profileUpdatedAt"], "rev-1");
    // The run's callback never touches these two fields, so they reach the next record only if the
    // save starts from the stored feed.
    first.fields.insert("followedHashtags", QJsonArray{"ai"});
    first.fields.insert("nextHashtagOffset", 3);
    putRecord(first);

    research::dismissResearch(*workspace, "https://example.com/a", first.id());
    QSet<QString> dismissed;
    const WorkspaceRecord second = saveFeed(now.addSecs(5), QJsonArray(), &dismissed);
    EXPECT_EQ(dismissed, QSet<QString>{"https://example.com/a"});
    EXPECT_EQ(second.fields.value("followedHashtags"), QJsonArray{"ai"});
    EXPECT_EQ(second.fields.value("nextHashtagOffset"), 3);
    EXPECT_EQ(second["searchedAt"], workspaceTimestamp(now.addSecs(5)));
    // An empty callback is allowed; the save then has to supply the items list itself.
    const WorkspaceRecord bare = workspace->withChanges([&] {
        return research_discovery::save(*workspace, ResearchPlatform::x, projectID, now, QStringLiteral("rev-1"), {});
    });
    EXPECT_EQ(bare["title"], "X");
    EXPECT_EQ(bare.fields.value("items"), QJsonArray()) << "a feed always has its items";

    WorkspaceRecord feedback = stored(feedbackID(first.id()));
    // One entry that is not text voids the whole list, so even the valid URL beside it is not
    // handed over.
    feedback.fields.insert("dismissed", QJsonArray{"https://example.com/a", 4});
    putRecord(feedback);
    // The set still holds the URL from the save before, so finding it empty proves that the
    // callback ran and received no ids.
    saveFeed(now.addSecs(6), QJsonArray(), &dismissed);
    EXPECT_TRUE(dismissed.isEmpty()) << "a list that is not all text names nothing";

    // A feed in the Trash is not looked up, and the store refuses to write over it.
    workspace->trashLibraryItem(stored(first.id()));
    // The run is later than the one at six seconds, so the refusal cannot come from the newer-run
    // rule.
    EXPECT_EQ(errorOf([&] { saveFeed(now.addSecs(7), QJsonArray()); }), "This item is in Trash. Restore it before editing.");
}

TEST_F(ResearchRecords, UnassessedItemsAreTheFirstTwelveSourceItemsAsTheyCame)
{
    QList<QJsonObject> sources;
    for (int i = 0; i < 30; ++i)
        sources << QJsonObject{{"url", QStringLiteral("https://example.com/%1").arg(i)}, {"topic", "AI"}, {"title", i}};
    // The first source loses its link, topic and title, to show that it still takes a place among
    // the twelve.
    sources[0] = QJsonObject{{"text", "no link"}};
    const QJsonArray items = research_discovery::sourceItems(sources);
    ASSERT_EQ(items.size(), 12);
    EXPECT_EQ(items[0].toObject(), (QJsonObject{{"id", ""}, {"topic", ""}, {"source", sources[0]}, {"headline", ""}}));
    // The title was put in as the number 11 and comes out as a number: values are passed on
    // unconverted, and only missing ones become empty text.
    EXPECT_EQ(items[11].toObject(), (QJsonObject{{"id", "https://example.com/11"}, {"topic", "AI"},
                                                 {"source", sources[11]}, {"headline", 11}}));
}

} // namespace research_records_test
