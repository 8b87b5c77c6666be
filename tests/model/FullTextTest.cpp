/*
 * Checks how a library document is split for transfer into a slim document and one compressed
 * blob, and how the two are joined again. Separating moves long bodies, plans, histories, requests
 * and image previews into a map from key to text, deflates it, and records the blob's version in
 * the document. Applying must therefore be given that very blob, and it compares the version
 * before it decodes anything. A blob that is refused leaves the document untouched.
 */
#include "CompanionLibraryFixtures.h"
#include "model/CompanionLibrary.h"
#include "model/CompanionSchedule.h"
#include "model/FullText.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <zlib.h>

using namespace quillmere;

using Item = CompanionLibrary::Item;
using Kind = Item::Kind;

namespace {

// The default body is short enough to stay in the document, so an item adds nothing to the blob
// unless a test gives it something longer.
Item item(const QString& id, Kind kind = Kind::draft, const QString& body = QStringLiteral("Short"))
{
    return Item(id, QStringLiteral("r"), kind, QStringLiteral("p1"), QStringLiteral("Title"), body, false,
                QStringLiteral("x"), QStringLiteral("draft"), {}, std::nullopt, std::nullopt, std::nullopt);
}

// The slash in the text makes the escaping visible when a history is stored as JSON inside the
// blob.
ContentRevision revision(const QString& id)
{
    return ContentRevision{id, QStringLiteral("2025-11-30T10:00:00.000Z"), QStringLiteral("T"), QStringLiteral("a/b"),
                           QStringLiteral("post"), std::nullopt, QStringLiteral("Mac")};
}

// The blob's map, unpacked with zlib directly rather than through the code under test.
QMap<QString, QString> unpack(const QByteArray& blob)
{
    z_stream stream{};
    // Negative window bits tell zlib to expect a raw stream with neither header nor checksum.
    inflateInit2(&stream, -15);
    QByteArray out(16 * 1024 * 1024, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(blob.constData()));
    stream.avail_in = uInt(blob.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    // The whole output has to fit the buffer in this one call, because Z_FINISH reports the end of
    // the stream only then.
    EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(qsizetype(stream.total_out));
    inflateEnd(&stream);
    return json::decodeCompanionJson<QMap<QString, QString>>(out);
}

CompanionLibrary fullLibrary()
{
    // One library with each kind of content that can move: a 600-character body, plans, an image,
    // a history, a request, a 513-character newsletter, an article with nothing long but its plan,
    // and a preview that belongs to no item. The empty lists are there to show what is not
    // carried.
    CompanionLibrary library(QUuid::createUuid(), QDateTime::currentDateTimeUtc());
    Item longDraft = item(QStringLiteral("d1"), Kind::draft, QString(600, u'a'));
    longDraft.planMarkdown = QStringLiteral("# Plan");
    longDraft.previousPlanMarkdown = QStringLiteral("# Old plan");
    longDraft.imagePreview = QByteArray("\xff\xd8jpeg", 6);
    longDraft.history = QList<ContentRevision>{revision(QStringLiteral("h1")), revision(QStringLiteral("h2"))};
    longDraft.revisionRequests = QList<CompanionLibrary::RevisionRequest>{
        {QStringLiteral("legacy-0"), QStringLiteral("Shorter"), std::nullopt,
         CompanionLibrary::RevisionRequest::State::waitingForEditable}};
    Item emptyHistory = item(QStringLiteral("i1"), Kind::idea);
    emptyHistory.history = QList<ContentRevision>{};
    emptyHistory.revisionRequests = QList<CompanionLibrary::RevisionRequest>{};
    library.items = {longDraft, emptyHistory};
    library.newsletters = QList<Item>{item(QStringLiteral("n1"), Kind::newsletter, QString(513, u'n'))};
    library.scripts = QList<Item>{};
    Item article = item(QStringLiteral("a1"), Kind::article);
    article.planMarkdown = QStringLiteral("Article plan");
    library.articles = QList<Item>{article};
    library.additionalImagePreviews = QMap<QString, QByteArray>{{QStringLiteral("post-9"), QByteArray("extra")}};
    return library;
}

} // namespace

TEST(FullText, RawDeflateHasNoHeaderAndRefusesDamagedStreams)
{
    // Even empty input yields a stream: a final block that holds nothing but its end marker.
    EXPECT_EQ(rawDeflate::compress(QByteArray()), QByteArray("\x03\x00", 2));
    // Random bytes hardly compress, so this input covers a packed form about as large as the data
    // itself.
    QByteArray random(300000, '\0');
    for (char& c : random)
        c = char(QRandomGenerator::global()->bounded(256));
    for (const QByteArray& data : {QByteArray("{}"), QByteArray(1000000, 'q'), random}) {
        const QByteArray packed = rawDeflate::compress(data);
        EXPECT_EQ(rawDeflate::decompress(packed), data);
        // The stream has to end exactly at the last input byte. One byte less is an unfinished
        // stream, and one byte more is refused rather than ignored.
        EXPECT_THROW(rawDeflate::decompress(packed.left(packed.size() - 1)), json::JsonReadError);
        EXPECT_THROW(rawDeflate::decompress(packed + "x"), json::JsonReadError);
    }
    EXPECT_THROW(rawDeflate::decompress(QByteArray()), json::JsonReadError);
    EXPECT_THROW(rawDeflate::decompress(QByteArray("\x78\x9c\x03\x00", 4)), json::JsonReadError); // zlib header
    // A small stream that would unpack far beyond the cap is stopped at the cap.
    const QByteArray bomb = rawDeflate::compress(QByteArray(5 * 1024 * 1024, '\0'));
    EXPECT_LT(bomb.size(), 10000);
    EXPECT_THROW(rawDeflate::decompress(bomb, 1024 * 1024), json::JsonReadError);
    // The cap is inclusive: output of exactly that size is still accepted.
    EXPECT_EQ(rawDeflate::decompress(bomb, 5 * 1024 * 1024).size(), 5 * 1024 * 1024);
}

TEST(FullText, BlobIsSortedCompactJson)
{
    const QMap<QString, QString> map{{QStringLiteral("b"), QStringLiteral("2/3")}, {QStringLiteral("a"), QStringLiteral("1")}};
    const QByteArray blob = CompanionLibrary::encodeFullText(map);
    // The map is ordered by key, which puts "a" first although "b" was listed first. A stable
    // order matters because the version is a digest of the packed bytes.
    EXPECT_EQ(rawDeflate::decompress(blob), QByteArray(R"({"a":"1","b":"2\/3"})"));
    EXPECT_EQ(CompanionLibrary::encodeFullText(map), blob); // the same map, the same bytes
}

TEST(FullText, SeparationMovesEveryLongPartIntoTheBlob)
{
    CompanionLibrary library = fullLibrary();
    const std::optional<QByteArray> blob = library.separateFullText();
    ASSERT_TRUE(blob.has_value());
    // The version describes the compressed blob, not the text inside it, so a receiver can check
    // it before unpacking.
    EXPECT_EQ(library.fullText, CompanionTextVersion(*blob));
    EXPECT_FALSE(library.additionalImagePreviews.has_value());

    const QMap<QString, QString> map = unpack(*blob);
    // A body is stored under the bare item id and every other part under a prefix. The short
    // bodies of i1 and a1 have no entry, yet the article's plan does, since plans move whatever
    // their length.
    EXPECT_EQ(map.keys(), QStringList({"d1", "history:d1", "image:d1", "image:post-9", "n1", "plan:a1", "plan:d1",
                                       "previousPlan:d1", "revisionRequests:d1"}));
    EXPECT_EQ(map.value("d1"), QString(600, u'a'));
    // Values in the map are text, so image bytes are stored as Base64 and lists as JSON within the
    // JSON.
    EXPECT_EQ(map.value("image:d1"), QStringLiteral("/9hqcGVn"));
    EXPECT_EQ(map.value("image:post-9"), QStringLiteral("ZXh0cmE="));
    EXPECT_EQ(map.value("history:d1"),
              QStringLiteral(R"([{"id":"h1","savedAt":"2025-11-30T10:00:00.000Z","title":"T","text":"a\/b","format":"post","source":"Mac"},)"
                             R"({"id":"h2","savedAt":"2025-11-30T10:00:00.000Z","title":"T","text":"a\/b","format":"post","source":"Mac"}])"));
    EXPECT_EQ(map.value("revisionRequests:d1"),
              QStringLiteral(R"([{"id":"legacy-0","text":"Shorter","state":"waitingForEditable"}])"));

    const Item& d1 = library.items[0];
    // An empty body is ambiguous by itself. This flag tells the receiver that the text is to be
    // found in the blob.
    EXPECT_TRUE(d1.shortened);
    EXPECT_TRUE(d1.body.isEmpty());
    EXPECT_FALSE(d1.planMarkdown || d1.previousPlanMarkdown || d1.imagePreview || d1.history || d1.revisionRequests);
    EXPECT_FALSE(library.items[1].history.has_value()); // an empty history leaves no key and no list
    EXPECT_TRUE(library.newsletters->at(0).shortened);
    EXPECT_TRUE(library.scripts->isEmpty());
    EXPECT_LT(library.toJson().size(), 2000);
}

TEST(FullText, ShortLibrariesHaveNoBlob)
{
    CompanionLibrary library(QUuid::createUuid(), QDateTime::currentDateTimeUtc());
    // 512 characters is the longest body that stays in place, while the newsletter with 513 in the
    // full library is moved.
    library.items = {item(QStringLiteral("d1")), item(QStringLiteral("d2"), Kind::idea, QString(512, u'x'))};
    // A version left over from an earlier blob must not survive when there is nothing to move, or
    // a receiver would wait for a blob that does not exist. The empty preview map becomes absent
    // too.
    library.fullText = CompanionTextVersion(QStringLiteral("stale"), 1);
    library.additionalImagePreviews = QMap<QString, QByteArray>{};
    EXPECT_FALSE(library.separateFullText().has_value());
    EXPECT_FALSE(library.fullText.has_value());
    EXPECT_FALSE(library.additionalImagePreviews.has_value());
}

TEST(FullText, ApplyingTheBlobRestoresTheDocument)
{
    const CompanionLibrary original = fullLibrary();
    CompanionLibrary library = original;
    const QByteArray blob = *library.separateFullText();
    // The phone reads the slim document from JSON, then applies the blob.
    CompanionLibrary phone = CompanionLibrary::fromJson(library.toJson());
    phone.applyFullText(blob);

    CompanionLibrary expected = original;
    // The version stays in the document after the blob has been applied.
    expected.fullText = library.fullText;
    // Empty lists are not carried: they come back absent.
    expected.items[1].history.reset();
    expected.items[1].revisionRequests.reset();
    EXPECT_EQ(phone, expected);
}

TEST(FullText, ApplyRefusesAnotherBlobAndLeavesTheDocumentAlone)
{
    using Code = CompanionScheduleError::Code;
    // Returning no value when nothing was thrown makes the comparisons below fail, so an accepted
    // blob cannot pass for a refused one.
    const auto codeOf = [](CompanionLibrary& library, const QByteArray& blob) -> std::optional<Code> {
        try {
            library.applyFullText(blob);
        } catch (const CompanionScheduleError& error) {
            return error.code();
        }
        return std::nullopt;
    };
    CompanionLibrary library = fullLibrary();
    const QByteArray blob = *library.separateFullText();
    const CompanionLibrary slim = library;

    CompanionLibrary wrongCount = slim;
    wrongCount.fullText->partCount = 2; // same digest, another part count
    EXPECT_EQ(codeOf(wrongCount, blob), Code::changed);
    CompanionLibrary noVersion = slim;
    noVersion.fullText.reset();
    EXPECT_EQ(codeOf(noVersion, blob), Code::changed);
    CompanionLibrary other = slim;
    // This blob is well formed and would unpack, so the refusal comes from the version alone.
    EXPECT_EQ(codeOf(other, CompanionLibrary::encodeFullText({{QStringLiteral("x"), QStringLiteral("y")}})), Code::changed);
    EXPECT_EQ(other, slim);

    // A shortened item whose body is missing from the blob.
    CompanionLibrary missingBody = slim;
    // The version still matches, so the missing text is found only while the items are being
    // filled in. The new item comes after d1, whose text is in the blob, and the comparison below
    // shows that no partly restored document is left behind.
    missingBody.items.append(item(QStringLiteral("late")));
    missingBody.items.last().shortened = true;
    missingBody.items.last().body.clear();
    const CompanionLibrary before = missingBody;
    EXPECT_EQ(codeOf(missingBody, blob), Code::changed);
    EXPECT_EQ(missingBody, before);

    // A blob whose version matches but whose content cannot be read: nothing changes.
    for (const QByteArray& bad : {rawDeflate::compress("[1]"), rawDeflate::compress(R"({"d1":"a","history:d1":"[{\"id\":1}]","n1":"b"})"),
                                  QByteArray("not deflate")}) {
        CompanionLibrary damaged = slim;
        // Taking the version from the damaged bytes gets them past the first check, so decoding is
        // what fails: a list instead of a map, a history with unusable entries, and data that is
        // not a deflate stream. In the second, both needed bodies are present, which leaves the
        // history as the cause.
        damaged.fullText = CompanionTextVersion(bad);
        const CompanionLibrary untouched = damaged;
        EXPECT_THROW(damaged.applyFullText(bad), json::JsonReadError);
        EXPECT_EQ(damaged, untouched);
    }
}

TEST(FullText, ItemsAlreadyShortenedAndPreviewEdgeCases)
{
    CompanionLibrary library(QUuid::createUuid(), QDateTime::currentDateTimeUtc());
    // This item was shortened earlier and its text is no longer here. Separating again must not
    // store the empty body as if it were the real text. The plan still moves, which is why there
    // is a blob at all.
    Item already = item(QStringLiteral("s1"), Kind::draft, QString());
    already.shortened = true;
    already.planMarkdown = QStringLiteral("plan");
    library.items = {already};
    const QByteArray blob = *library.separateFullText();
    EXPECT_FALSE(unpack(blob).contains(QStringLiteral("s1")));
    CompanionLibrary phone = library;
    // The document marks the item as shortened but the blob has no body for it, so applying is
    // refused instead of showing an empty text.
    EXPECT_THROW(phone.applyFullText(blob), CompanionScheduleError);

    // Hand-made blob: previews too large, not Base64, or keyed by an item id.
    const QString big = QString(160004, u'A');
    CompanionLibrary doc(QUuid::createUuid(), QDateTime::currentDateTimeUtc());
    Item withPreview = item(QStringLiteral("d1"));
    withPreview.imagePreview = QByteArray("kept");
    doc.items = {withPreview, item(QStringLiteral("d2")), item(QStringLiteral("d3"))};
    const QMap<QString, QString> map{
        {QStringLiteral("image:d1"), big},                       // too large: the item keeps its preview
        {QStringLiteral("image:d2"), QStringLiteral("not*b64")}, // not Base64: the preview is absent
        {QStringLiteral("image:d3"), QStringLiteral("ZHRocmVl")},
        {QStringLiteral("image:extra"), QStringLiteral("ZXh0cmE=")},
        {QStringLiteral("image:broken"), QStringLiteral("%%%")},
        {QStringLiteral("image:huge"), big},
        {QStringLiteral("d2"), QStringLiteral("unused: d2 is not shortened")},
    };
    const QByteArray handMade = CompanionLibrary::encodeFullText(map);
    doc.fullText = CompanionTextVersion(handMade);
    // Unusable previews do not make this throw, unlike an unreadable history: a missing picture is
    // tolerated.
    doc.applyFullText(handMade);
    EXPECT_EQ(doc.items[0].imagePreview, QByteArray("kept"));
    EXPECT_FALSE(doc.items[1].imagePreview.has_value());
    EXPECT_EQ(doc.items[1].body, QStringLiteral("Short"));
    EXPECT_EQ(doc.items[2].imagePreview, QByteArray("dthree"));
    // Previews whose key names an item go to that item and are not repeated here. Of the three
    // others, the broken and the oversized one are dropped.
    EXPECT_EQ(doc.additionalImagePreviews, (QMap<QString, QByteArray>{{QStringLiteral("extra"), QByteArray("extra")}}));
}
