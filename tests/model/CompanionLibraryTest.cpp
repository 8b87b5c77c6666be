/*
 * Pins down the JSON form of a companion library and the small rules of its value types: equality,
 * clearing, index entries, preview lookup, writing selections, posting hours and error texts. The
 * reading and writing tests share one golden text and one object built to match it. Encoding the
 * object must give that text byte for byte, and the failure and tolerance tests change small
 * pieces of it before reading it back. The two therefore have to be changed together, along with
 * the search strings that the edits rely on.
 */
#include "CompanionLibraryFixtures.h"
#include "model/CompanionLibrary.h"

#include <gtest/gtest.h>

using namespace quillmere;
using Item = CompanionLibrary::Item;
using Kind = Item::Kind;
using Action = CompanionLibrary::Change::Action;

namespace {

// Given in lower case here, while the expected JSON holds it in upper case, so encoding has to
// raise the case.
const QUuid kWorkspace = QUuid::fromString(QStringLiteral("6f1c2a9e-0b7d-4e4b-9d8e-3c2f1a0b9c8d"));
const QUuid kChangeID = QUuid::fromString(QStringLiteral("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"));

// Builds a small item whose revision follows from its id: "d1" gets "rev-d1". The trailing empty
// options leave noteDates, attachment and referenceID absent, so a test sets just what it is
// about.
Item item(const QString& id, Kind kind = Kind::draft, const QString& body = QStringLiteral("Body"))
{
    return Item(id, QStringLiteral("rev-") + id, kind, QStringLiteral("p1"), QStringLiteral("Title"), body, false,
                QStringLiteral("x"), QStringLiteral("draft"), {}, std::nullopt, std::nullopt, std::nullopt);
}

// The slash in the body is escaped as \/ because the encoder writes it so, while goldenLibrary()
// holds a plain "Hello/world". Key order and spacing count, since the text is compared as bytes.
const QByteArray kItemJson =
    R"({"id":"d1","revision":"2025-11-30T10:00:00.000Z","kind":"draft","projectID":"p1","title":"Post",)"
    R"("body":"Hello\/world","shortened":false,"platform":"x","status":"queued","notes":["Nice"],)"
    R"("noteDates":["2025-11-30T10:00:00.000Z"],"referenceID":"QUI-001","format":"post","noteStates":[null],)"
    R"("attachment":"image"})";
// Kept apart from the golden text so that a test can cut the whole pending list out by its exact
// content.
const QByteArray kChangeJson =
    R"({"id":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE","action":"note","itemID":"d1","revision":"r1","title":"","text":"Looks good"})";
// Has to be defined after the two pieces above: objects at namespace scope in one source file are
// initialised in the order of their definitions, and this one joins the others at start-up.
const QByteArray kGolden =
    R"({"workspaceID":"6F1C2A9E-0B7D-4E4B-9D8E-3C2F1A0B9C8D","enabled":true,"projects":[{"id":"p1","name":"Launch"}],)"
    R"("items":[)" + kItemJson + R"(],"fullText":{"digest":"abc","partCount":1},"pending":[)" + kChangeJson +
    R"(],"results":[{"id":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE","error":"Check the text and try again."}],)"
    R"("hasMore":false,"supportsDraftEdits":true,"postingWindows":{"x":{"firstHour":9,"lastHour":17}},)"
    R"("postingTimeZone":"Europe\/Berlin","updatedAt":786268800})";

// Must describe the same content as kGolden. A field changed here without the matching key there
// breaks the round trip and the tests that compare against this object.
CompanionLibrary goldenLibrary()
{
    CompanionLibrary library(kWorkspace, QDateTime::currentDateTimeUtc());
    library.projects = {{QStringLiteral("p1"), QStringLiteral("Launch")}};
    Item d1(QStringLiteral("d1"), QStringLiteral("2025-11-30T10:00:00.000Z"), Kind::draft, QStringLiteral("p1"),
            QStringLiteral("Post"), QStringLiteral("Hello/world"), false, QStringLiteral("x"), QStringLiteral("queued"),
            {QStringLiteral("Nice")}, QStringList{QStringLiteral("2025-11-30T10:00:00.000Z")}, Item::Attachment::image,
            QStringLiteral("QUI-001"));
    d1.format = QStringLiteral("post");
    // A present list with one absent entry is written as [null]. Leaving the list itself absent
    // would drop the key instead.
    d1.noteStates = QList<std::optional<QString>>{std::nullopt};
    library.items = {d1};
    library.fullText = CompanionTextVersion(QStringLiteral("abc"), 1);
    // The title " " and the text "  Looks good\n" have to come out as "" and "Looks good", so this
    // also checks that surrounding white space is trimmed from a change.
    library.pending = {CompanionLibrary::Change(kChangeID, Action::note, QStringLiteral("d1"), QStringLiteral("r1"),
                                                QStringLiteral(" "), QStringLiteral("  Looks good\n"), {}, {}, {}, {},
                                                {}, {}, {}, {}, {}, {}, {}, {}, {}, {})};
    // A result carries the finished message text, not the error code, so the wording of this
    // message is part of the golden text.
    library.results = {{kChangeID, CompanionLibraryError::message(CompanionLibraryError::Code::invalid), {}, {}}};
    library.supportsDraftEdits = true;
    library.postingWindows = QMap<QString, CompanionPostingWindow>{{QStringLiteral("x"), {9, 17}}};
    library.postingTimeZone = QStringLiteral("Europe/Berlin");
    // Replaces the current time given to the constructor with a fixed one. Dates are written as
    // seconds from json::referenceDate(), which makes this 786268800 in the JSON.
    library.updatedAt = json::referenceDate().addSecs(786268800);
    return library;
}

// Returns a changed copy of the golden text. The check reports a search string that no longer
// occurs there; without it a test could go on with the unchanged text and prove nothing. Every
// occurrence is replaced, so the search string must be long enough to hit just the intended place.
QByteArray edited(const QByteArray& from, const QByteArray& to)
{
    QByteArray text = kGolden;
    EXPECT_TRUE(text.contains(from)) << from.constData();
    return text.replace(from, to);
}

} // namespace

// Checks both directions separately and then writes the read object again, so a mistake that
// reading and writing share still shows up against the fixed text.
TEST(CompanionLibrary, GoldenEncodingRoundTrips)
{
    const CompanionLibrary library = goldenLibrary();
    EXPECT_EQ(library.toJson(), kGolden);
    const CompanionLibrary read = CompanionLibrary::fromJson(kGolden);
    EXPECT_EQ(read, library);
    EXPECT_EQ(read.toJson(), kGolden);

    // Key order carries no meaning when reading.
    QByteArray reordered = kGolden;
    // Takes the workspace id from the front, and the next step puts it back at the very end in
    // lower case. That tests key order and letter case in one reading.
    reordered.replace(R"("workspaceID":"6F1C2A9E-0B7D-4E4B-9D8E-3C2F1A0B9C8D",)", "");
    reordered.replace(R"(,"updatedAt":786268800})", R"(,"updatedAt":786268800,"workspaceID":"6f1c2a9e-0b7d-4e4b-9d8e-3c2f1a0b9c8d"})");
    ASSERT_NE(reordered, kGolden);
    EXPECT_EQ(CompanionLibrary::fromJson(reordered), library);
}

TEST(CompanionLibrary, EveryKeyIsWrittenInTheOrderTheTypesDeclareIt)
{
    // The constructor takes its arguments in another order than the keys are written: "bn" is the
    // eighth argument but comes out as baseNewsletterText after the script keys. The strings
    // differ from one another so that a swapped pair shows in the output. The fields also do not
    // fit a single action, which shows that they are written whatever the action is.
    CompanionLibrary::Change change(kChangeID, Action::editDraft, QStringLiteral("i"), QStringLiteral("r"),
                                    QStringLiteral("t"), QStringLiteral("x"), true, QStringLiteral("bn"),
                                    QStringLiteral("post"), false, ContentRevision{"h", "s", "ht", "hx", "f", "st", "Mac"},
                                    true, QStringLiteral("sub"), false, false, QStringLiteral("bt"),
                                    QStringLiteral("newsletter"), false, false, QStringLiteral("k"));
    change.contentOperation = CompanionContentOperation::setTitle;
    change.basePlan = QStringLiteral("bp");
    change.initialPlan = QStringLiteral("ip");
    change.ideaDraftPlatforms = QStringList{QStringLiteral("x")};
    change.writingSelection = CompanionLibrary::WritingSelection{QStringLiteral("codex"), QStringLiteral("m")};
    CompanionMediaDraft media;
    media.platform = QStringLiteral("tiktok");
    media.fileName = QStringLiteral("a.mp4");
    media.byteCount = 2;
    media.version = CompanionTextVersion(QStringLiteral("d"), 1);
    media.ideaID = QStringLiteral("idea");
    change.mediaDraft = media;
    change.ideaImagePrompt = QStringLiteral("ii");
    change.withdrawsRevision = kChangeID;
    change.quickXAccountKey = QStringLiteral("q");
    EXPECT_EQ(json::encodeCompanionJson(change),
              QByteArray(R"({"id":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE","action":"editDraft","itemID":"i","revision":"r",)"
                         R"("title":"t","text":"x","publishesXArticle":false,"xArticleAccountKey":"k","requestsWritingHelp":false,)"
                         R"("writingKind":"newsletter","baseScriptTitle":"bt","editsScript":false,"createsScript":false,)"
                         R"("editsNewsletter":true,"baseNewsletterText":"bn","xFormat":"post","generatesXDraft":false,)"
                         R"("historySnapshot":{"id":"h","savedAt":"s","title":"ht","text":"hx","format":"f","subtitle":"st","source":"Mac"},)"
                         R"("restoresRevision":true,"subtitle":"sub","contentOperation":"setTitle","basePlan":"bp","initialPlan":"ip",)"
                         R"("ideaDraftPlatforms":["x"],"writingSelection":{"provider":"codex","model":"m"},)"
                         R"("mediaDraft":{"platform":"tiktok","fileName":"a.mp4","byteCount":2,"version":{"digest":"d","partCount":1},"ideaID":"idea"},)"
                         R"("ideaImagePrompt":"ii","withdrawsRevision":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE","quickXAccountKey":"q"})"));
    // Decoding must restore each of these fields, as the comparison is with the fully filled
    // change.
    EXPECT_EQ(json::decodeCompanionJson<CompanionLibrary::Change>(json::encodeCompanionJson(change)), change);

    Item full = item("d1");
    full.draftedIdeaPlatforms = QStringList{QStringLiteral("x")};
    full.draftedIdeaIDs = QMap<QString, QString>{{QStringLiteral("x"), QStringLiteral("d2")}};
    full.publicationStatus = QStringLiteral("ps");
    full.publicationURL = QStringLiteral("pu");
    full.publicationError = QStringLiteral("pe");
    full.writingError = QStringLiteral("we");
    full.writingReply = QStringLiteral("wr");
    // The three absent members, savedAt, format and subtitle, leave no key behind. The snapshot in
    // the change above has all seven.
    full.history = QList<ContentRevision>{ContentRevision{"h", std::nullopt, "ht", "hx", std::nullopt, std::nullopt, "Mac"}};
    // An empty list that is present is written as [], unlike an absent one, which is left out. The
    // same holds for noteStates below.
    full.noteDates = QStringList{};
    full.referenceID = QStringLiteral("QUI-001");
    full.format = QStringLiteral("thread");
    full.generationStatus = QStringLiteral("gs");
    full.noteStates = QList<std::optional<QString>>{};
    full.revisionRequests = QList<CompanionLibrary::RevisionRequest>{
        {QStringLiteral("q1"), QStringLiteral("Shorter"), QStringLiteral("dt"), CompanionLibrary::RevisionRequest::State::waitingForEditable}};
    full.attachment = Item::Attachment::video;
    // Bytes are written as Base64: the two bytes "jp" become "anA=", with one padding character.
    full.imagePreview = QByteArray("jp");
    full.isTrashed = false;
    full.requiresMacScheduling = true;
    full.planMarkdown = QStringLiteral("pm");
    full.previousPlanMarkdown = QStringLiteral("pp");
    // The keys from draftedIdeaPlatforms to history come before id here. A new field must be
    // placed in this text where the encoder writes it, or the byte comparison fails.
    EXPECT_EQ(json::encodeCompanionJson(full),
              QByteArray(R"({"draftedIdeaPlatforms":["x"],"draftedIdeaIDs":{"x":"d2"},"publicationStatus":"ps",)"
                         R"("publicationURL":"pu","publicationError":"pe","writingError":"we","writingReply":"wr",)"
                         R"("history":[{"id":"h","title":"ht","text":"hx","source":"Mac"}],"id":"d1","revision":"rev-d1",)"
                         R"("kind":"draft","projectID":"p1","title":"Title","body":"Body","shortened":false,"platform":"x",)"
                         R"("status":"draft","notes":[],"noteDates":[],"referenceID":"QUI-001","format":"thread",)"
                         R"("generationStatus":"gs","noteStates":[],)"
                         R"("revisionRequests":[{"id":"q1","text":"Shorter","date":"dt","state":"waitingForEditable"}],)"
                         R"("attachment":"video","imagePreview":"anA=","isTrashed":false,"requiresMacScheduling":true,)"
                         R"("planMarkdown":"pm","previousPlanMarkdown":"pp"})"));
    EXPECT_EQ(json::decodeCompanionJson<Item>(json::encodeCompanionJson(full)), full);

    const CompanionLibrary::WritingProvider provider{QStringLiteral("claude"), QStringLiteral("Claude"), QStringLiteral("m1"),
                                                     {{QStringLiteral("m1"), QStringLiteral("Model")}}, true};
    EXPECT_EQ(json::encodeCompanionJson(provider),
              QByteArray(R"({"id":"claude","name":"Claude","defaultModel":"m1","models":[{"id":"m1","name":"Model"}],"isAvailable":true})"));
    // Fills the two optional members that the golden result leaves absent. The slashes of the
    // address are escaped as they are in the item body.
    const CompanionLibrary::Result result{kChangeID, QStringLiteral("e"), QStringLiteral("n"), QStringLiteral("https://x.com/a")};
    EXPECT_EQ(json::encodeCompanionJson(result),
              QByteArray(R"({"id":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE","error":"e","newsletterRevision":"n","publicationURL":"https:\/\/x.com\/a"})"));
}

TEST(CompanionLibrary, ReadingAcceptsWhatOlderAndNewerWritersLeaveOut)
{
    // No optional key at all: every flag and optional list reads as absent, not false or empty.
    const QByteArray bare =
        R"({"workspaceID":"6F1C2A9E-0B7D-4E4B-9D8E-3C2F1A0B9C8D","enabled":true,"projects":[],"items":[],"pending":[],"results":[],"hasMore":false,"updatedAt":0})";
    // Writing the result again must give the same bytes, so absent members may not turn into null,
    // false or [] on the way.
    const CompanionLibrary library = CompanionLibrary::fromJson(bare);
    EXPECT_FALSE(library.supportsQuickXPost.has_value());
    EXPECT_FALSE(library.postingWindows.has_value());
    EXPECT_FALSE(library.articles.has_value());
    EXPECT_FALSE(library.fullText.has_value());
    EXPECT_EQ(library.toJson(), bare);

    // For an optional member null means the same as a missing key. A required one such as enabled
    // refuses null, as the next test shows.
    EXPECT_FALSE(CompanionLibrary::fromJson(edited(R"("fullText":{"digest":"abc","partCount":1})", R"("fullText":null)"))
                     .fullText.has_value());
    // Keys that no type declares are ignored wherever they are.
    const CompanionLibrary extra = CompanionLibrary::fromJson(
        edited(R"("hasMore":false)", R"("hasMore":false,"futureFlag":true)")
            .replace(R"("kind":"draft")", R"("kind":"draft","mood":{"a":[1]})")
            .replace(R"("text":"Looks good")", R"("text":"Looks good","priority":3)"));
    EXPECT_EQ(extra, goldenLibrary());

    // The null entry is kept as an absent state, so later entries hold their positions. The item
    // has one note but two states here, so reading does not ask for lists of equal length.
    const CompanionLibrary states = CompanionLibrary::fromJson(edited(R"("noteStates":[null])", R"("noteStates":["applied",null])"));
    EXPECT_EQ(states.items[0].noteStates, (QList<std::optional<QString>>{QStringLiteral("applied"), std::nullopt}));
    EXPECT_FALSE(CompanionLibrary::fromJson(edited(R"("noteDates":["2025-11-30T10:00:00.000Z"],)", ""))
                     .items[0].noteDates.has_value());
    // A lower-case UUID names the same change.
    EXPECT_EQ(CompanionLibrary::fromJson(edited(R"("id":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE","action")",
                                                R"("id":"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee","action")"))
                  .pending[0].id,
              kChangeID);
}

TEST(CompanionLibrary, OneUnreadableValueFailsTheWholeDocument)
{
    // Each pair holds the text to find and its replacement. The cases cover missing required keys,
    // names outside an enumeration, and values of the wrong type or form, both at the top and deep
    // inside items and changes. The historySnapshot case fails for want of source: savedAt, format
    // and subtitle may be absent, as the history entry in the encoding test shows.
    const std::pair<QByteArray, QByteArray> edits[] = {
        {R"("hasMore":false,)", ""},
        {R"("pending":[)" + kChangeJson + "],", ""},
        {R"(,"updatedAt":786268800)", ""},
        {R"(],"results":[{"id":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE","error":"Check the text and try again."}])",
         "]"},
        {R"("notes":["Nice"],)", ""},
        {R"("kind":"draft")", R"("kind":"thread")"},
        {R"("attachment":"image")", R"("attachment":"gif")"},
        {R"("action":"note")", R"("action":"archive")"},
        {R"("text":"Looks good")", R"("text":"Looks good","contentOperation":"archive")"},
        {R"("text":"Looks good")", R"("text":"Looks good","mediaDraft":{"platform":"tiktok","fileName":"a.mp4","byteCount":"12","version":{"digest":"d","partCount":1}})"},
        {R"("partCount":1)", R"("partCount":1.5)"},
        {R"("text":"Looks good")", R"("text":"Looks good","withdrawsRevision":"not-a-uuid")"},
        {R"("text":"Looks good")", R"("text":"Looks good","historySnapshot":{"id":"h","title":"t","text":"x"})"},
        {R"("firstHour":9)", R"("firstHour":"9")"},
        {R"("enabled":true)", R"("enabled":null)"},
        {R"("shortened":false)", R"("shortened":"false")"},
    };
    // Each edit starts from the golden text again, so a failure comes from that one change and not
    // from an earlier one.
    for (const auto& [from, to] : edits)
        EXPECT_THROW(CompanionLibrary::fromJson(edited(from, to)), json::JsonReadError) << to.constData();
    // What counts is the value and not its spelling: 1.0 is a whole number and is accepted, while
    // 1.5 above is refused.
    EXPECT_NO_THROW(CompanionLibrary::fromJson(edited(R"("partCount":1)", R"("partCount":1.0)")));
}

TEST(CompanionLibrary, EqualityComparesEveryField)
{
    const CompanionLibrary a = goldenLibrary();
    CompanionLibrary b = a;
    // One millisecond is enough to differ, so dates are not compared by whole seconds.
    b.updatedAt = b.updatedAt.addMSecs(1);
    EXPECT_NE(a, b);
    b = a;
    // The golden library leaves this flag absent, and absent is not equal to false.
    b.supportsQuickXPost = false;
    EXPECT_NE(a, b);
    b = a;
    // An empty string that is present differs from an absent entry, even though a default QString
    // is null.
    b.items[0].noteStates = QList<std::optional<QString>>{QString()};
    EXPECT_NE(a, b);
    CompanionLibrary c = a;
    b = a;
    // One side uses the single character U+00E9, the other a plain e followed by the combining
    // accent U+0301. The code points differ, so a plain QString comparison would call them
    // unequal; titles have to be compared by canonical equivalence.
    b.items[0].title = QStringLiteral("Caf\u00e9");
    c.items[0].title = QStringLiteral("Cafe\u0301"); // canonically the same text
    EXPECT_EQ(b, c);
}

TEST(CompanionLibrary, NewAndClearedDocuments)
{
    // Taken before the library is made, as a lower bound: the exact time of construction cannot be
    // known to the test.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    CompanionLibrary library(kWorkspace, QDateTime::currentDateTimeUtc());
    EXPECT_TRUE(library.enabled);
    EXPECT_FALSE(library.hasMore);
    EXPECT_GE(library.updatedAt, before);

    library = goldenLibrary();
    library.articles = QList<Item>{item("a1", Kind::article)};
    library.additionalImagePreviews = QMap<QString, QByteArray>{{QStringLiteral("p"), QByteArray("jpg")}};
    // Sets all 18 flags so that clearing has real work to do: four must stay true and the other 14
    // must become absent again.
    for (std::optional<bool>* flag : test::capabilityFlags(library))
        *flag = true;
    library.hasMore = true;
    library.clear(QDateTime::currentDateTimeUtc());

    // A new library for the same workspace stands for the cleared state, so whatever is not set
    // below must be back at its starting value, including lists, posting windows and previews. A
    // capability that should survive clearing has to be added here too.
    CompanionLibrary expected(kWorkspace, QDateTime::currentDateTimeUtc());
    expected.enabled = false;
    expected.supportsXReplyArticles = true;
    expected.supportsXThreads = true;
    expected.supportsXParagraphs = true;
    expected.supportsRevisionHistory = true;
    // The two objects read the clock at different moments, so the time is copied to let the rest
    // be compared; the check after the comparison covers the time itself.
    expected.updatedAt = library.updatedAt;
    EXPECT_EQ(library, expected);
    EXPECT_GE(library.updatedAt, before);
}

TEST(CompanionLibrary, IndexEntryShortensLongBodies)
{
    // 512 one-byte characters are exactly at the limit, so the body is kept whole. One more, as in
    // the list further down, is too long.
    Item full = item("d1", Kind::draft, QString(512, u'a'));
    full.history = QList<ContentRevision>{};
    full.planMarkdown = QStringLiteral("plan");
    full.previousPlanMarkdown = QStringLiteral("old");
    full.imagePreview = QByteArray("jpg");
    full.revisionRequests = QList<CompanionLibrary::RevisionRequest>{};
    full.notes = {QStringLiteral("n")};
    Item entry = full.indexEntry();
    EXPECT_EQ(entry.body, full.body);
    EXPECT_FALSE(entry.shortened);
    // Tests presence and not content: the two empty lists set above would still count as present
    // if the entry kept them.
    EXPECT_FALSE(entry.history || entry.planMarkdown || entry.previousPlanMarkdown || entry.imagePreview
                 || entry.revisionRequests);
    EXPECT_EQ(entry.notes, full.notes);

    // The limit counts UTF-8 bytes, not characters. U+20AC takes three bytes, so 200 of them make
    // 600 and are over the limit, while 170 make 510 and fit.
    const std::pair<QString, bool> bodies[] = {
        {QString(513, u'a'), true}, {QString(200, QChar(0x20ac)), true}, {QString(170, QChar(0x20ac)), false}};
    for (const auto& [body, shortened] : bodies) {
        const Item e = item("d", Kind::draft, body).indexEntry();
        EXPECT_EQ(e.shortened, shortened);
        // A body that is too long is dropped entirely rather than cut at the limit.
        EXPECT_EQ(e.body.isEmpty(), shortened);
    }
    Item already = item("d", Kind::draft, QString());
    // The flag has to be carried over. Worked out anew from the empty body it would become false,
    // and the entry would look complete.
    already.shortened = true;
    EXPECT_TRUE(already.indexEntry().shortened);

    EXPECT_TRUE(item("n", Kind::newsletter).isLongForm());
    EXPECT_TRUE(item("s", Kind::script).isLongForm());
    EXPECT_TRUE(item("a", Kind::article).isLongForm());
    EXPECT_FALSE(item("i", Kind::idea).isLongForm());
}

TEST(CompanionLibrary, ImagePreviewLooksInTheListsInOrder)
{
    CompanionLibrary library(kWorkspace, QDateTime::currentDateTimeUtc());
    Item withPreview = item("shared");
    withPreview.imagePreview = QByteArray("items-2");
    Item newsletter = item("shared", Kind::newsletter);
    newsletter.imagePreview = QByteArray("newsletter");
    // Both items share one id, and the preview sits on the second. The lookup takes the first
    // match of a list and, finding no preview there, moves on to the next list, so "items-2" is
    // not returned.
    library.items = {item("shared"), withPreview};
    library.newsletters = QList<Item>{newsletter};
    // The first item without a preview hides later items, not the newsletters.
    EXPECT_EQ(library.imagePreview(QStringLiteral("shared")), QByteArray("newsletter"));
    // The separate map is asked before the lists, so its entry wins over the newsletter's.
    library.additionalImagePreviews = QMap<QString, QByteArray>{{QStringLiteral("shared"), QByteArray("extra")}};
    EXPECT_EQ(library.imagePreview(QStringLiteral("shared")), QByteArray("extra"));

    CompanionLibrary scripts(kWorkspace, QDateTime::currentDateTimeUtc());
    Item script = item("s1", Kind::script);
    scripts.scripts = QList<Item>{item("s1", Kind::script), script};
    scripts.articles = QList<Item>{};
    // Set through the list because the list holds its own copy; changing the local script at this
    // point would have no effect on it.
    scripts.scripts->last().imagePreview = QByteArray("second");
    EXPECT_FALSE(scripts.imagePreview(QStringLiteral("s1")).has_value());
    EXPECT_FALSE(scripts.imagePreview(QStringLiteral("missing")).has_value());
}

// Order is part of the result, as the string lists are compared entry by entry. Passing true adds
// two platforms after "reddit" and leaves the others in their order.
TEST(CompanionLibrary, DraftPlatforms)
{
    EXPECT_EQ(CompanionLibrary::draftPlatforms(false),
              QStringList({"x", "linkedin", "reddit", "x-article", "linkedin-article", "substack", "youtube"}));
    EXPECT_EQ(CompanionLibrary::draftPlatforms(true),
              QStringList({"x", "linkedin", "reddit", "instagram", "tiktok", "x-article", "linkedin-article",
                           "substack", "youtube"}));
    EXPECT_EQ(CompanionLibrary::ideaDraftPlatforms, CompanionLibrary::draftPlatforms(false));
}

TEST(CompanionLibrary, WritingSelectionShape)
{
    // A provider starts with a lower-case letter, and a model may be absent but not empty. Both
    // may have 100 characters at most: one letter and 99 more pass, one letter and 100 more fail.
    // The case with a trailing newline matters because $ in a regular expression can match just
    // before a final newline.
    const struct {
        QString provider;
        std::optional<QString> model;
        bool valid;
    } cases[] = {
        {QStringLiteral("claude"), std::nullopt, true},
        {QStringLiteral("open-ai2"), QStringLiteral("gpt-5.1:latest_x"), true},
        {QStringLiteral("a") + QString(99, u'b'), QStringLiteral("M") + QString(99, u'1'), true},
        {QStringLiteral("a") + QString(100, u'b'), std::nullopt, false},
        {QStringLiteral("2claude"), std::nullopt, false},
        {QStringLiteral("Claude"), std::nullopt, false},
        {QString(), std::nullopt, false},
        {QStringLiteral("claude\n"), std::nullopt, false},
        {QStringLiteral("claude"), QString(), false},
        {QStringLiteral("claude"), QStringLiteral(".model"), false},
        {QStringLiteral("claude"), QStringLiteral("M") + QString(100, u'1'), false},
        {QStringLiteral("claude"), QStringLiteral("model/x"), false},
    };
    // An absent model is printed as "-" so that a failure message tells it apart from an empty
    // one.
    for (const auto& c : cases)
        EXPECT_EQ((CompanionLibrary::WritingSelection{c.provider, c.model}.valid()), c.valid)
            << qPrintable(c.provider) << " " << qPrintable(c.model.value_or("-"));
}

TEST(CompanionLibrary, PostingWindowHours)
{
    // The first hour is brought into 0 to 23, then the last is held between that hour and 23. So
    // 25 and 3 give 23 and 23, and 10 and 4 give 10 and 10: a window does not wrap past midnight.
    const struct {
        qint64 first, last;
        std::pair<int, int> hours;
    } cases[] = {{9, 17, {9, 17}}, {25, 3, {23, 23}}, {-2, 8, {0, 8}}, {10, 4, {10, 10}}, {0, 99, {0, 23}}};
    for (const auto& c : cases)
        EXPECT_EQ((CompanionPostingWindow{c.first, c.last}.hours()), c.hours) << c.first << " " << c.last;
}

TEST(CompanionLibrary, ErrorMessages)
{
    using Code = CompanionLibraryError::Code;
    // The texts are compared word for word, so rewording a message means changing it here as well.
    EXPECT_EQ(CompanionLibraryError(Code::disabled).errorDescription(),
              QStringLiteral("Turn on library sync in Quillmere on your computer."));
    EXPECT_EQ(CompanionLibraryError(Code::full).errorDescription(),
              QStringLiteral("There are changes waiting for your computer. Open Quillmere on your computer to sync them."));
    EXPECT_EQ(CompanionLibraryError(Code::macUpdateForIdeaDrafts).errorDescription(),
              QStringLiteral("Update and open Quillmere on your computer to draft from an idea."));
    EXPECT_EQ(CompanionLibraryError(Code::invalid), CompanionLibraryError(Code::invalid));
}
