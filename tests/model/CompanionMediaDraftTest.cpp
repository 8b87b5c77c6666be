/*
 * Checks the description of a media file that is handed over in parts: a platform, a file name, a
 * byte count and a CompanionTextVersion, which pairs a SHA-256 digest with a part count. The
 * version is computed from the bytes, and the draft carries it through JSON and later compares it
 * with the bytes that arrive. Two questions stay apart throughout: valid() judges the description
 * by itself, while matches() needs the actual bytes.
 */
#include "model/CompanionMediaDraft.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

using namespace quillmere;

TEST(CompanionTextVersion, HashesBytesAndCountsParts)
{
    // The sizes sit on both sides of each 500000-byte boundary, because the part count rounds up:
    // 500000 bytes are one part, 500001 are two, and 1000001 are three. Empty data has no parts at
    // all.
    const struct {
        qint64 size;
        qint64 parts;
    } cases[] = {{0, 0}, {1, 1}, {500000, 1}, {500001, 2}, {1000000, 2}, {1000001, 3}};
    for (const auto& c : cases) {
        const QByteArray data(c.size, 'z');
        const CompanionTextVersion version(data);
        EXPECT_EQ(version.partCount, c.parts) << c.size;
        EXPECT_EQ(version.digest, QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex()));
    }
    // Fixed digests pin the lowercase hex form and the algorithm, independently of the hash call
    // the loop above compares against.
    EXPECT_EQ(CompanionTextVersion(QByteArray()).digest,
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(CompanionTextVersion(QByteArray("abc")).digest,
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(CompanionTextVersion, JsonRoundTripAcceptsAnyStringAndInteger)
{
    // Neither field is checked when a version is built or read: a digest that is not hex and a
    // negative count both survive. The slash comes out escaped, which the expected bytes rely on.
    const CompanionTextVersion version(QStringLiteral("not/a digest"), -3);
    EXPECT_EQ(json::encodeCompanionJson(version), R"({"digest":"not\/a digest","partCount":-3})");
    EXPECT_EQ(json::decodeCompanionJson<CompanionTextVersion>(json::encodeCompanionJson(version)), version);
    // Types are strict although values are not: a missing count, a number as digest, a fractional
    // or quoted count and a top-level array all throw instead of falling back to a default.
    for (const char* bad : {R"({"digest":"ab"})", R"({"digest":1,"partCount":2})", R"({"digest":"ab","partCount":1.5})",
                            R"({"digest":"ab","partCount":"2"})", R"([1])"}) {
        EXPECT_THROW(json::decodeCompanionJson<CompanionTextVersion>(bad), json::JsonReadError) << bad;
    }
    // Text compares by canonical equivalence, as in every other companion value.
    EXPECT_EQ(CompanionTextVersion(QString::fromUtf16(u"\u00e9"), 1), CompanionTextVersion(QString::fromUtf16(u"e\u0301"), 1));
    EXPECT_NE(CompanionTextVersion(QStringLiteral("ab"), 1), CompanionTextVersion(QStringLiteral("ab"), 2));
}

TEST(CompanionMediaDraft, ChecksTheShape)
{
    // Each draft gets a digest that no bytes could produce, so the rows expected to be valid also
    // show that valid() does not look at the digest.
    auto draft = [](QString platform, QString name, qint64 bytes, qint64 parts) {
        CompanionMediaDraft d;
        d.platform = platform;
        d.fileName = name;
        d.byteCount = bytes;
        d.version = CompanionTextVersion(QStringLiteral("wrong digest"), parts);
        return d;
    };
    // Limits are tested one step either way. The name limit counts UTF-8 bytes: 65 euro signs take
    // 195 bytes, and "nn.mp4" brings that to 201 in just 71 characters. The part count must fit
    // the size exactly, so 30000000 bytes need 60 parts, not 59 or 61. In the last row 61 is the
    // right count for 30000001 bytes, which leaves the size as the reason for refusal.
    const struct {
        const char* name;
        CompanionMediaDraft draft;
        bool valid;
    } cases[] = {
        {"tiktok mp4", draft("tiktok", "a.mp4", 10, 1), true},
        {"tiktok MOV in capitals", draft("tiktok", "clip.MOV", 10, 1), true},
        {"tiktok png", draft("tiktok", "a.png", 10, 1), false},
        {"instagram png", draft("instagram", "a.png", 10, 1), true},
        {"instagram jpeg", draft("instagram", "a.JPEG", 10, 1), true},
        {"webm on tiktok", draft("tiktok", "a.webm", 10, 1), false},
        {"webm on instagram", draft("instagram", "a.webm", 10, 1), false},
        {"other platform", draft("x", "a.mp4", 10, 1), false},
        {"platform in capitals", draft("TikTok", "a.mp4", 10, 1), false},
        {"no extension", draft("tiktok", "mp4", 10, 1), false},
        {"leading dot only", draft("tiktok", ".mp4", 10, 1), false},
        {"slash", draft("tiktok", "a/b.mp4", 10, 1), false},
        {"backslash", draft("tiktok", "a\\b.mp4", 10, 1), false},
        {"NUL", draft("tiktok", QStringLiteral("a") + QChar(0) + ".mp4", 10, 1), false},
        {"name of 200 bytes", draft("tiktok", QString(196, u'n') + ".mp4", 10, 1), true},
        {"name of 201 bytes", draft("tiktok", QString(197, u'n') + ".mp4", 10, 1), false},
        {"name of 201 bytes in few characters", draft("tiktok", QString(65, QChar(0x20AC)) + "nn.mp4", 10, 1), false},
        {"zero bytes", draft("tiktok", "a.mp4", 0, 0), false},
        {"largest file", draft("tiktok", "a.mp4", 30000000, 60), true},
        {"largest file, 59 parts", draft("tiktok", "a.mp4", 30000000, 59), false},
        {"largest file, 61 parts", draft("tiktok", "a.mp4", 30000000, 61), false},
        {"one byte too many", draft("tiktok", "a.mp4", 30000001, 61), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.draft.valid(), c.valid) << c.name;
}

TEST(CompanionMediaDraft, MatchesOnlyTheDescribedBytes)
{
    const QByteArray bytes(1000001, 'v');
    const CompanionMediaDraft draft(QStringLiteral("tiktok"), QStringLiteral("clip.mov"), bytes,
                                    QStringLiteral("idea-1"));
    EXPECT_EQ(draft.byteCount, 1000001);
    EXPECT_EQ(draft.version.partCount, 3);
    EXPECT_TRUE(draft.valid());
    EXPECT_TRUE(draft.isVideo());
    EXPECT_TRUE(draft.matches(bytes));
    // One byte more still makes three parts, so the part count alone could not tell these bytes
    // apart.
    EXPECT_FALSE(draft.matches(bytes + 'v'));
    EXPECT_FALSE(draft.matches(bytes.left(bytes.size() - 1)));
    QByteArray changed = bytes;
    // Length and part count stay the same here, which leaves the digest as the one thing that
    // differs.
    changed[10] = 'w';
    EXPECT_FALSE(draft.matches(changed));

    CompanionMediaDraft wrongDigest = draft;
    wrongDigest.version.digest = QString(64, u'0');
    EXPECT_TRUE(wrongDigest.valid());
    EXPECT_FALSE(wrongDigest.matches(bytes));
}

TEST(CompanionMediaDraft, ReadsExtensionsLikeAFileUrl)
{
    // The extension is lowercased and is the text after the last dot. A leading or trailing dot
    // gives none. A path such as "dir/a.mov" still yields "mov", although valid() refuses a name
    // with a slash.
    const struct {
        QString name;
        QString extension;
    } cases[] = {{"a.MP4", "mp4"}, {"a.tar.gz", "gz"}, {"noext", ""}, {".hidden", ""}, {"a.", ""},
                 {"dir/a.mov", "mov"}, {"my video.Mov", "mov"}};
    for (const auto& c : cases) {
        CompanionMediaDraft d;
        d.fileName = c.name;
        EXPECT_EQ(d.fileExtension(), c.extension) << c.name.toStdString();
    }
}

TEST(CompanionMediaDraft, JsonWritesIdeaOnlyWhenPresent)
{
    CompanionMediaDraft draft(QStringLiteral("instagram"), QStringLiteral("p.png"), QByteArray("png"));
    const QByteArray digest = CompanionTextVersion(QByteArray("png")).digest.toLatin1();
    EXPECT_EQ(json::encodeCompanionJson(draft), R"({"platform":"instagram","fileName":"p.png","byteCount":3,"version":{"digest":")"
                                            + digest + R"(","partCount":1}})");
    EXPECT_EQ(json::decodeCompanionJson<CompanionMediaDraft>(json::encodeCompanionJson(draft)), draft);
    draft.ideaID = QStringLiteral("idea");
    EXPECT_TRUE(json::encodeCompanionJson(draft).endsWith(R"(,"ideaID":"idea"})"));
    EXPECT_EQ(json::decodeCompanionJson<CompanionMediaDraft>(json::encodeCompanionJson(draft)), draft);
    // The byte count is missing here, and unlike ideaID it is required.
    EXPECT_THROW(json::decodeCompanionJson<CompanionMediaDraft>(R"({"platform":"tiktok","fileName":"a.mp4","version":{"digest":"","partCount":0}})"),
                 json::JsonReadError);
    // The search text includes both quotes, so it hits the value "idea" and not the key "ideaID".
    // An optional key that is present must still have the right type.
    EXPECT_THROW(json::decodeCompanionJson<CompanionMediaDraft>(json::encodeCompanionJson(draft).replace(R"("idea")", "3")),
                 json::JsonReadError);
}
