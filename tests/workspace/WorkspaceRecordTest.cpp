/*
 * Exercises WorkspaceRecord by itself, with no store behind it. A record is a kind plus a JSON
 * object of fields, and the tests either insert raw JSON into those fields or go through setText,
 * then check what the accessors and normalising methods make of it. Raw inserts matter because
 * objects, numbers and booleans cannot be given through the text setter. The expectations together
 * fix how titles are derived, how update stamps advance, how state words become enums and which
 * bytes a recovery copy holds. The tests share nothing but the small draft builder, so each can be
 * changed by itself.
 */
#include "model/ScheduleDate.h"
#include "workspace/RecoveryRecord.h"
#include "workspace/WorkspaceRecord.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

// Holds exactly three fields under the fixed id "d1": no platform, schedule or timestamps. The
// matching test relies on that id, and the recovery test compares a whole serialised record, so
// another default field here would break its expected bytes.
WorkspaceRecord draft(const QString& title, const QString& content)
{
    return WorkspaceRecord(QStringLiteral("draft"),
                           QJsonObject{{QStringLiteral("id"), QStringLiteral("d1")},
                                       {QStringLiteral("title"), title},
                                       {QStringLiteral("content"), content}});
}

} // namespace

TEST(WorkspaceRecordTest, SubscriptReadsTextOnly)
{
    // The number 3 reads as empty text, just like a missing key, so the subscript cannot tell the
    // two apart. Code that needs to know must look in fields itself.
    WorkspaceRecord record(QStringLiteral("source"), QJsonObject{{QStringLiteral("n"), 3}});
    EXPECT_EQ(record[QStringLiteral("missing")], QString());
    EXPECT_EQ(record[QStringLiteral("n")], QString());
    // Setting empty text stores an empty string and does not drop the key. A missing key would
    // give an undefined value, for which isString() is false.
    record.setText(QStringLiteral("e"), QString());
    EXPECT_TRUE(record.fields.value(QStringLiteral("e")).isString());
}

TEST(WorkspaceRecordTest, NewRecordDefaults)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // An empty project id leaves the projectId key out altogether instead of storing an empty
    // string, which is why contains() is checked and not the text.
    const WorkspaceRecord idea = WorkspaceRecord::newRecord(QStringLiteral("idea"), QString(), now);
    EXPECT_FALSE(idea.fields.contains(QStringLiteral("projectId")));
    EXPECT_FALSE(idea.fields.contains(QStringLiteral("platform")));
    EXPECT_EQ(idea[QStringLiteral("status")], QStringLiteral("draft"));
    EXPECT_EQ(idea[QStringLiteral("date")], QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate));
    // This holds only when the id has no upper-case letters. Ids are matched with regard to case,
    // as MatchesIdAndReference shows, so the case they are made in matters.
    EXPECT_EQ(idea.id(), idea.id().toLower());
    EXPECT_EQ(idea.id().size(), 36);
    EXPECT_EQ(idea[QStringLiteral("createdAt")], idea[QStringLiteral("updatedAt")]);

    const WorkspaceRecord script = WorkspaceRecord::newRecord(QStringLiteral("script"), QStringLiteral("p"), now);
    EXPECT_EQ(script.projectID(), QStringLiteral("p"));
    EXPECT_EQ(script[QStringLiteral("platform")], QStringLiteral("youtube"));
    EXPECT_TRUE(script.fields.value(QStringLiteral("body")).isString());

    const WorkspaceRecord newsletter = WorkspaceRecord::newRecord(QStringLiteral("newsletter"), QStringLiteral("p"), now);
    // Comparing with a QJsonValue checks the type too: a missing key or the text "true" would fail
    // here.
    EXPECT_EQ(newsletter.fields.value(QStringLiteral("sendEmail")), QJsonValue(true));
    EXPECT_EQ(WorkspaceRecord::newRecord(QStringLiteral("project"), {}, now)[QStringLiteral("color")],
              QStringLiteral("#C4613C"));
}

TEST(WorkspaceRecordTest, IdeasLoseTheirPlatformKeys)
{
    const WorkspaceRecord idea(QStringLiteral("idea"), QJsonObject{{QStringLiteral("platform"), QStringLiteral("x")},
                                                                   {QStringLiteral("platforms"), QJsonArray{}},
                                                                   {QStringLiteral("text"), QStringLiteral("t")}});
    // The constructor alone strips the keys, since nothing else is called on the record. Comparing
    // the whole key list also shows that the text field stays and nothing is added.
    EXPECT_EQ(idea.fields.keys(), QStringList{QStringLiteral("text")});
}

TEST(WorkspaceRecordTest, DraftTitles)
{
    // A bare video file name with that video attached gives way to the first sentence.
    WorkspaceRecord r = draft(QStringLiteral("clip.mp4"), QStringLiteral("Look at this! It is new.\nMore"));
    // The attached video carries the same name as the title. The sentence then ends at the
    // exclamation mark, so "It is new." is left out.
    r.fields.insert(QStringLiteral("video"), QJsonObject{{QStringLiteral("name"), QStringLiteral("clip.mp4")}});
    EXPECT_EQ(r.draftTitle(), QStringLiteral("Look at this!"));

    // An attach suffix with only links in the text: the title minus the suffix.
    r = draft(QStringLiteral("Launch day (attach demo.png)"), QStringLiteral("https://a.example/x\nhttps://b.example"));
    // Both lines of the content are links and offer no title, so the stored title is used after
    // "(attach demo.png)" and the space before it are cut.
    EXPECT_EQ(r.draftTitle(), QStringLiteral("Launch day"));
    // Now the second line is plain text. It wins over the suffixed title, and the link line before
    // it is passed over.
    r.setText(QStringLiteral("content"), QStringLiteral("https://a.example\nPlain line here"));
    EXPECT_EQ(r.draftTitle(), QStringLiteral("Plain line here"));

    // Long first lines cut at whole words, or at 100 characters for one long word.
    QStringList words;
    // Joined with spaces, n words take 5n - 1 characters, so the loop stops at 31 words and 154
    // characters, well over the limit of 100.
    while (words.join(u' ').size() < 150)
        words.append(QStringLiteral("word"));
    r = draft(QString(), words.join(u' '));
    const QString title = r.draftTitle();
    EXPECT_LE(title.size(), 100);
    EXPECT_TRUE(title.endsWith(QStringLiteral("word")));
    // Twenty words take 99 characters and a twenty-first would make 104. Requiring a space right
    // after the title proves that the cut fell between words, not inside one.
    EXPECT_TRUE(words.join(u' ').startsWith(title + u' '));
    r = draft(QString(), QString(150, u'a'));
    EXPECT_EQ(r.draftTitle(), QString(100, u'a'));

    r = draft(QString(), QString());
    // draftTitle() reports that there is nothing to derive by returning empty text; the "Untitled"
    // wording comes only from title().
    EXPECT_EQ(r.draftTitle(), QString());
    EXPECT_EQ(r.title(), QStringLiteral("Untitled"));

    // CR LF and Unicode line separators split lines; empty lines are skipped.
    r = draft(QStringLiteral("https://only.link"), QStringLiteral("\r\n\r\nFirst\u2028Second"));
    EXPECT_EQ(r.draftTitle(), QStringLiteral("First"));
}

TEST(WorkspaceRecordTest, MarkUpdatedAlwaysMovesForward)
{
    // The two stamps may be taken within the same millisecond, yet the second must still be
    // greater. They are compared as text, so the stored form has to sort in time order.
    WorkspaceRecord r = draft(QStringLiteral("t"), QStringLiteral("c"));
    r.markUpdated(QDateTime::currentDateTimeUtc());
    const QString first = r[QStringLiteral("updatedAt")];
    r.markUpdated(QDateTime::currentDateTimeUtc());
    const QString second = r[QStringLiteral("updatedAt")];
    EXPECT_LT(first, second);

    const QDateTime future = QDateTime::currentDateTimeUtc().addSecs(3600);
    // The second argument is a stamp the new one must pass. It lies an hour ahead of the clock, so
    // the result is counted from it, two milliseconds later, and not from the current time. The
    // stored text must keep milliseconds for this to hold.
    r.markUpdated(QDateTime::currentDateTimeUtc(), workspaceTimestamp(future));
    EXPECT_EQ(scheduleDate(r[QStringLiteral("updatedAt")]), future.addMSecs(2));

    // The record still holds the stamp an hour ahead, yet the result falls within a second of the
    // clock. An unreadable argument sets no lower bound, and the stored stamp does not step in for
    // it.
    r.markUpdated(QDateTime::currentDateTimeUtc(), QStringLiteral("garbage"));
    EXPECT_LE(qAbs(scheduleDate(r[QStringLiteral("updatedAt")])->msecsTo(QDateTime::currentDateTimeUtc())), 1000);
}

TEST(WorkspaceRecordTest, MatchesIdAndReference)
{
    // The reference is matched after trimming and without regard to case, while the id must match
    // exactly: "D1" does not find "d1".
    WorkspaceRecord r = draft(QStringLiteral("t"), QStringLiteral("c"));
    r.setText(QStringLiteral("referenceId"), QStringLiteral("ABC-001"));
    EXPECT_TRUE(r.matchesID(QStringLiteral("  abc-001 ")));
    EXPECT_TRUE(r.matchesID(QStringLiteral("d1")));
    EXPECT_FALSE(r.matchesID(QStringLiteral("D1")));
}

TEST(WorkspaceRecordTest, DraftMediaSlots)
{
    WorkspaceRecord r = draft(QStringLiteral("t"), QStringLiteral("c"));
    r.fields.insert(QStringLiteral("video"), QJsonObject{{QStringLiteral("id"), QStringLiteral("v1")}});
    r.fields.insert(QStringLiteral("videoThumbnail"), QJsonObject{{QStringLiteral("file"), QStringLiteral("t.png")}});
    r.fields.insert(QStringLiteral("tiktokCoverTime"), QStringLiteral("1.0"));

    // The same video id as the stored one counts as the same video, so the thumbnail chosen for it
    // is kept.
    r.setDraftMedia(QJsonObject{{QStringLiteral("id"), QStringLiteral("v1")}}, DraftMediaKind::video);
    EXPECT_TRUE(r.fields.contains(QStringLiteral("videoThumbnail")));

    // An image takes the place of the video, and the thumbnail and cover time go with it because
    // they describe a video that is no longer attached.
    r.setDraftMedia(QJsonObject{{QStringLiteral("id"), QStringLiteral("i1")}}, DraftMediaKind::image);
    EXPECT_FALSE(r.fields.contains(QStringLiteral("video")));
    EXPECT_FALSE(r.fields.contains(QStringLiteral("videoThumbnail")));
    EXPECT_FALSE(r.fields.contains(QStringLiteral("tiktokCoverTime")));
    EXPECT_TRUE(r.fields.contains(QStringLiteral("image")));
}

TEST(WorkspaceRecordTest, PostNowAndPublishedContent)
{
    WorkspaceRecord r = draft(QStringLiteral("t"), QStringLiteral("  text "));
    r.setText(QStringLiteral("platform"), QStringLiteral("x"));
    EXPECT_TRUE(r.offersPostNow());
    r.setText(QStringLiteral("platform"), QStringLiteral("youtube"));
    EXPECT_FALSE(r.offersPostNow());
    r.setText(QStringLiteral("platform"), QStringLiteral("tiktok"));
    // A posted schedule both withdraws the offer to post and makes the record published content.
    r.fields.insert(QStringLiteral("schedule"), QJsonObject{{QStringLiteral("status"), QStringLiteral("posted")}});
    EXPECT_FALSE(r.offersPostNow());
    EXPECT_TRUE(r.isPublishedContent());
    r.fields.remove(QStringLiteral("schedule"));
    r.fields.insert(QStringLiteral("manualQuote"), true);
    EXPECT_FALSE(r.offersPostNow());

    // This record has no schedule or state at all: an article link by itself is enough to count as
    // published.
    WorkspaceRecord article(QStringLiteral("article"), QJsonObject{{QStringLiteral("articleURL"), QStringLiteral("u")}});
    EXPECT_TRUE(article.isPublishedContent());
}

// The state words are read once into their enums: the stored word exactly, else nothing, so a
// missing, misspelt or non-text value is no state at all while the text accessor keeps the word.
TEST(WorkspaceRecordTest, StateWordsReadAsEnums)
{
    // Each row gives the stored word, the enum expected from scheduleState() and the text expected
    // from scheduleStatus(). "Posted" shows the split: no enum because of its capital, but the
    // text comes back as stored.
    const struct {
        const char* name;
        QJsonValue word;
        std::optional<ScheduleStatus> schedule;
        QString text;
    } cases[]{
        {"known", QStringLiteral("uncertain"), ScheduleStatus::uncertain, QStringLiteral("uncertain")},
        {"other case", QStringLiteral("Posted"), std::nullopt, QStringLiteral("Posted")},
        {"unknown", QStringLiteral("archived"), std::nullopt, QStringLiteral("archived")},
        {"empty", QString(), std::nullopt, QString()},
        {"not text", 3, std::nullopt, QString()},
    };
    for (const auto& c : cases) {
        WorkspaceRecord r = draft(QStringLiteral("t"), QStringLiteral("text"));
        r.fields.insert(QStringLiteral("schedule"), QJsonObject{{QStringLiteral("status"), c.word}});
        EXPECT_EQ(r.scheduleState(), c.schedule) << c.name;
        EXPECT_EQ(r.scheduleStatus(), c.text) << c.name;
    }
    // Here there is no schedule object at all, which must read the same as a schedule without a
    // known word.
    EXPECT_EQ(draft(QStringLiteral("t"), QString()).scheduleState(), std::nullopt);

    // Idea, publication, reply and suggestion states all read the one "status" field, whatever the
    // record's kind. Each accessor knows only its own words, so "picked" is an idea stage but no
    // publication status, and "dismissed" is a suggestion status but no reply status. A caller
    // must choose the accessor that fits the kind.
    WorkspaceRecord piece(QStringLiteral("newsletter"), QJsonObject{{QStringLiteral("state"), QStringLiteral("releasing")},
                                                                   {QStringLiteral("status"), QStringLiteral("picked")}});
    EXPECT_EQ(piece.longFormState(), LongFormState::releasing);
    EXPECT_EQ(piece.ideaStage(), IdeaStage::picked);
    EXPECT_EQ(piece.publicationStatus(), std::nullopt);
    piece.setText(QStringLiteral("status"), QStringLiteral("partial"));
    EXPECT_EQ(piece.publicationStatus(), PublicationStatus::partial);
    piece.setText(QStringLiteral("status"), QStringLiteral("drafted"));
    EXPECT_EQ(piece.replyStatus(), ReplyStatus::drafted);
    piece.setText(QStringLiteral("status"), QStringLiteral("dismissed"));
    EXPECT_EQ(piece.suggestionStatus(), SuggestionStatus::dismissed);
    EXPECT_EQ(piece.replyStatus(), std::nullopt);
}

TEST(WorkspaceRecordTest, PrepareDraftForSave)
{
    // With no title stored, saving fills it from the content. Empty reply and destination objects
    // are dropped, while the sample flag is kept and turned to false.
    WorkspaceRecord r = draft(QString(), QStringLiteral("Hello there."));
    r.fields.insert(QStringLiteral("replyTo"), QJsonObject{});
    r.fields.insert(QStringLiteral("linkedinDestination"), QJsonObject{});
    r.fields.insert(QStringLiteral("sample"), true);
    r.prepareDraftForSave();
    EXPECT_EQ(r[QStringLiteral("title")], QStringLiteral("Hello there."));
    EXPECT_FALSE(r.fields.contains(QStringLiteral("replyTo")));
    EXPECT_FALSE(r.fields.contains(QStringLiteral("linkedinDestination")));
    EXPECT_EQ(r.fields.value(QStringLiteral("sample")), QJsonValue(false));
}

TEST(WorkspaceRecordTest, RecoveryCopiesHoldKindAndFieldsAsTheyAlwaysHave)
{
    // The bytes copies have held all along, which must still read back.
    const QByteArray written = R"({"fields":{"content":"We shipped.","id":"d1","title":"Launch"},"kind":"draft"})";
    const WorkspaceRecord record = draft(QStringLiteral("Launch"), QStringLiteral("We shipped."));
    // QJsonObject writes its keys in sorted order, so the compact form is stable and can be
    // compared byte for byte. A renamed or added key would show up here.
    EXPECT_EQ(QJsonDocument(recoveryJson(record)).toJson(QJsonDocument::Compact), written);
    EXPECT_EQ(recordFromRecoveryJson(QJsonDocument::fromJson(written).object()), record);
    // Read back as any record is: an idea loses its platform keys.
    const auto idea = recordFromRecoveryJson(
        QJsonDocument::fromJson(R"({"fields":{"platform":"x","text":"t"},"kind":"idea"})").object());
    // The result is optional, so it is asserted before it is read. The rows further down give no
    // record because the kind is missing or, in the last one, is a number and not text.
    ASSERT_TRUE(idea);
    EXPECT_EQ(idea->fields.keys(), QStringList{QStringLiteral("text")});
    // Without a kind there is no record.
    for (const char* text : {"{}", R"({"fields":{"id":"d1"}})", R"({"fields":{},"kind":3})"})
        EXPECT_FALSE(recordFromRecoveryJson(QJsonDocument::fromJson(text).object())) << text;
}
