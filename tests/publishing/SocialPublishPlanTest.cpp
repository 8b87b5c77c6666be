/*
 * Builds publish plans from drafts, accounts and options and checks three things: which drafts are
 * refused and in what words, where the limits lie, and what the fingerprint depends on. The first
 * two tests go through PlanTest::make, which stores a draft and plans it against the records of
 * the workspace. The fingerprint test calls SocialPublishPlan::make directly, so that it can plan
 * one draft several times with a single thing changed. Nothing here sends a post.
 */
#include "publishing/SocialPublishPlan.h"

#include "accounts/ManagedSocialAccount.h"
#include "support/DraftFixture.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>

using namespace quillmere;
using quillmere::test::errorOf;

namespace {

// Without scopes the account passes the permission checks: the row "x image gone" gets as far as
// the missing file, while the same draft with "tweet.read, tweet.write" is told to reconnect. Rows
// about permissions therefore name their scopes, and Instagram rows pass an id made of digits.
ManagedSocialAccount account(const QString& id = QStringLiteral("acct-1"), std::optional<QString> scopes = std::nullopt)
{
    ManagedSocialAccount result;
    result.session.accessToken = QStringLiteral("token");
    result.session.scopes = std::move(scopes);
    result.id = id;
    result.name = QStringLiteral("Ada Quill");
    result.username = QStringLiteral("ada");
    return result;
}

// Takes a string rather than a character because an emoji outside the basic plane is two UTF-16
// units, which the fill constructor QString(n, QChar) cannot repeat.
QString repeated(const QString& piece, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// `count` posts of `weight` each, as a thread text.
QString thread(int count, int weight)
{
    // The letter moves on with each post, so up to 26 posts all differ: thread(26, 10) runs from
    // ten a's to ten z's. The blank line put between them is what the plan splits on.
    QStringList posts;
    for (int i = 0; i < count; ++i)
        posts << QString(weight, QLatin1Char('a' + i % 26));
    return posts.join(QStringLiteral("\n\n"));
}

class PlanTest : public test::DraftFixture {
protected:
    // Writing to a name already used replaces the old bytes, since WriteOnly truncates. The file
    // is closed when it goes out of scope, so the bytes are on disk before a plan reads the
    // returned path.
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = folder.file(name);
        QFile file(path);
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so
        // cannot stand in a function that returns one.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Each call adds a new draft to the workspace, and the plan is given all records, earlier
    // drafts included. Calls in one test are therefore not isolated from each other, and their
    // drafts have different ids and so different fingerprints.
    SocialPublishPlan make(const QJsonObject& fields, const ManagedSocialAccount& who = account(),
                           const SocialPublishOptions& options = {}, const std::optional<QString>& image = std::nullopt)
    {
        const WorkspaceRecord draft = postDraft(fields);
        return SocialPublishPlan::make(draft, who, image, options, workspace->records(), {});
    }
};

// One row per refusal, compared by the whole sentence the writer reads, so rewording a message in
// the planner means changing it here too.
TEST_F(PlanTest, EachRuleRefusesWithItsOwnSentence)
{
    // The content need not be a picture: planning reads the bytes but does not decode them. The
    // rows that pass it need a file that exists, so that the refusal comes from the scope or from
    // R2 instead.
    const QString picture = writeFile(QStringLiteral("picture.png"), "not really a png");
    SocialPublishOptions instagramPublic;
    // An address that passes, for the rows where the caption or the account id has to be the only
    // thing wrong.
    instagramPublic.imageURL = QStringLiteral("https://cdn.example.com/photo.jpg");
    const auto withImage = [](const QString& url) {
        SocialPublishOptions options;
        options.imageURL = url;
        return options;
    };
    SocialPublishOptions useR2;
    useR2.useR2 = true;
    // The lambda is called on the spot, so this is an options value and not a function. The
    // capital R matters: "r/books" is accepted further down as "books", but "R/books" is refused.
    SocialPublishOptions subreddit = [](const QString& name, const QString& flair) {
        SocialPublishOptions options;
        options.subreddit = name;
        options.flair = flair;
        return options;
    }(QStringLiteral("R/books"), {});
    SocialPublishOptions oneLetter;
    oneLetter.subreddit = QStringLiteral("b");
    SocialPublishOptions badFlair;
    badFlair.subreddit = QStringLiteral("books");
    badFlair.flair = QStringLiteral("no spaces");
    SocialPublishOptions otherMember;
    // A personal destination has to belong to the connected account. That account is acct-1, whose
    // address would be urn:li:person:acct-1, so "other" is refused.
    otherMember.linkedInDestination = LinkedInDestination{"personal", "urn:li:person:other", "other", "Other"};

    const QJsonObject linkedIn{{"platform", "linkedin"}, {"format", "post"}};
    const QJsonObject instagram{{"platform", "instagram"}, {"format", "image"}};
    const QJsonObject reddit{{"platform", "reddit"}, {"format", "post"}};
    // Later fields win over the base, as when "linkedin thread" turns the format "post" into
    // "thread". The base is taken by value, so the shared objects above stay unchanged for the
    // next row.
    const auto with = [](QJsonObject base, const QJsonObject& more) {
        for (auto it = more.begin(); it != more.end(); ++it)
            base.insert(it.key(), it.value());
        return base;
    };
    // Rows should break a single rule, or the order of the checks decides which sentence comes
    // back. Numeric rows sit one past the limit: 26 posts, weight 281, 3,001 and 2,201 characters.
    // In "x long post, heavy reply" the opening of 25,000 is allowed and the reply of 281 is what
    // fails, so longPost lifts the limit for the opening alone.
    const struct {
        const char* name;
        QJsonObject fields;
        ManagedSocialAccount who;
        SocialPublishOptions options;
        std::optional<QString> image;
        QString sentence;
    } cases[] = {
        {"quote", {{"format", "post"}, {"manualQuote", true}}, account(), {}, {}, "Open this quote draft in X to publish it."},
        {"blank", {{"format", "post"}, {"content", "  \n\t "}}, account(), {}, {}, "Write the post before publishing."},
        {"unknown platform", {{"platform", "mastodon"}, {"format", "post"}}, account(), {}, {},
         "Direct publishing for this platform is still being ported."},
        {"tiktok without its review", {{"platform", "tiktok"}, {"format", "image"}}, account(), {}, {},
         "Review the TikTok account and posting options."},
        {"article marker off X", with(linkedIn, {{"content", "Read\n[[X article: ABC-1]]"}}), account(), {}, {},
         "Use an X follow-up reply for the linked article."},
        {"x format", {{"format", "story"}}, account(), {}, {}, "Choose an X post, thread or reply."},
        {"x 26 posts", {{"format", "thread"}, {"content", thread(26, 10)}}, account(), {}, {},
         "Use up to 25 thread posts and keep each post within the X character limit."},
        {"x heavy post", {{"format", "post"}, {"content", QString(281, QLatin1Char('a'))}}, account(), {}, {},
         "Use up to 25 thread posts and keep each post within the X character limit."},
        {"x long post, heavy reply", {{"format", "thread"}, {"longPost", true}, {"content", QString(QString(25000, QLatin1Char('a')) + "\n\n" + QString(281, QLatin1Char('b')))}},
         account(), {}, {}, "Use up to 25 thread posts and keep each post within the X character limit."},
        {"x followup of three", {{"format", "followup"}, {"content", "one\n\ntwo\n\nthree"}}, account(), {}, {},
         "A post with reply needs an opening post and one follow-up."},
        {"x reply over http", {{"format", "reply"}, {"replyTo", QJsonObject{{"url", "http://x.com/ada/status/123"}}}}, account(), {}, {},
         "Add the X post link before publishing a reply."},
        {"x reply elsewhere", {{"format", "reply"}, {"replyTo", QJsonObject{{"url", "https://example.com/ada/status/123"}}}}, account(), {},
         {}, "Add the X post link before publishing a reply."},
        {"x image missing", {{"format", "image"}}, account(), {}, {}, "Attach an image before publishing."},
        {"x image without scope", {{"format", "image"}}, account("acct-1", "tweet.read, tweet.write"), {}, picture,
         "Reconnect X with permission to upload images."},
        {"x image gone", {{"format", "image"}}, account(), {}, folder.file("gone.png"), "The attached image is unavailable."},
        {"x video missing", {{"format", "video"}}, account(), {}, {}, "Attach the video file before publishing this post."},
        {"linkedin 3001", with(linkedIn, {{"content", QString(3001, QLatin1Char('a'))}}), account(), {}, {},
         "Keep the LinkedIn post within 3,000 characters."},
        {"linkedin thread", with(linkedIn, {{"format", "thread"}}), account(), {}, {}, "Keep the LinkedIn post within 3,000 characters."},
        {"linkedin without scope", linkedIn, account("acct-1", "openid profile"), {}, {},
         "Reconnect LinkedIn with permission to publish to your profile."},
        {"linkedin other member", linkedIn, account(), otherMember, {},
         "This draft targets a different LinkedIn account. Choose the destination again."},
        {"linkedin stored elsewhere",
         with(linkedIn, {{"linkedinDestination", QJsonObject{{"kind", "personal"}, {"urn", "urn:li:person:zz"}, {"memberId", "zz"}, {"name", "Z"}}}}),
         account(), {}, {}, "This draft targets a different LinkedIn account. Choose the destination again."},
        {"linkedin image gone", with(linkedIn, {{"image", QJsonObject{{"file", "x.png"}}}}), account(), {}, {},
         "The LinkedIn image is unavailable. Attach it again before publishing."},
        {"instagram caption", with(instagram, {{"content", QString(2201, QLatin1Char('a'))}}), account("1789"), instagramPublic, {},
         "Use one Instagram image or video and a caption of up to 2,200 characters."},
        {"instagram id", instagram, account("17a9"), instagramPublic, {},
         "Use one Instagram image or video and a caption of up to 2,200 characters."},
        {"instagram no address", instagram, account("1789"), {}, {}, "Enter a public HTTPS JPEG URL that Instagram can fetch."},
        {"instagram http", instagram, account("1789"), withImage("http://cdn.example.com/a.jpg"), {},
         "Enter a public HTTPS JPEG URL that Instagram can fetch."},
        {"instagram one label", instagram, account("1789"), withImage("https://intranet/a.jpg"), {},
         "Enter a public HTTPS JPEG URL that Instagram can fetch."},
        {"instagram .local", instagram, account("1789"), withImage("https://photos.local./a.jpg"), {},
         "Enter a public HTTPS JPEG URL that Instagram can fetch."},
        {"instagram .test", instagram, account("1789"), withImage("https://cdn.TEST/a.jpg"), {},
         "Enter a public HTTPS JPEG URL that Instagram can fetch."},
        {"instagram credentials", instagram, account("1789"), withImage("https://me:pw@cdn.example.com/a.jpg"), {},
         "Enter a public HTTPS JPEG URL that Instagram can fetch."},
        {"instagram ip", instagram, account("1789"), withImage("https://192.168.1.20/a.jpg"), {},
         "Use a public domain name for the Instagram image."},
        {"instagram r2 missing", instagram, account("1789"), useR2, picture, "Set up R2 and attach an image before publishing."},
        {"reddit capital R", reddit, account(), subreddit, {},
         "Enter a subreddit, a title of up to 300 characters, and a valid flair ID if required."},
        {"reddit one letter", reddit, account(), oneLetter, {},
         "Enter a subreddit, a title of up to 300 characters, and a valid flair ID if required."},
        {"reddit flair", reddit, account(), badFlair, {},
         "Enter a subreddit, a title of up to 300 characters, and a valid flair ID if required."},
        {"reddit image missing", with(reddit, {{"format", "image"}}), account(), [] {
             // A valid subreddit, so that the missing image is all that is left to refuse.
             SocialPublishOptions o;
             o.subreddit = QStringLiteral("books");
             return o;
         }(), {}, "Attach an image before publishing."},
    };
    for (const auto& c : cases) {
        // Names the row in a failure, since all rows share one assertion.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf([&] { make(c.fields, c.who, c.options, c.image); }), c.sentence);
    }
}

TEST_F(PlanTest, LimitsCountScalarsAndLinksYieldTheirIds)
{
    // 25 posts of weight 280 pass; the long opening passes at 25,000.
    EXPECT_EQ(make({{"format", "thread"}, {"content", thread(25, 280)}}).posts.size(), 25);
    // The counterpart of the refused long post: the same opening of 25,000, but with a reply of
    // two characters.
    EXPECT_EQ(make({{"format", "thread"}, {"longPost", true}, {"content", QString(QString(25000, QLatin1Char('a')) + "\n\nok")}}).posts.size(), 2);

    // 3,000 emoji are 6,000 UTF-16 units but 3,000 characters as written.
    const SocialPublishPlan linkedIn =
        make({{"platform", "linkedin"}, {"format", "post"}, {"content", repeated(QStringLiteral("😀"), 3000)}},
             account("acct-1", "openid,w_member_social"));
    // No destination was chosen, so the plan falls back to the member's own profile, built from
    // the account id. The scopes here are joined by a comma without a space, and w_member_social
    // is still found.
    EXPECT_EQ(linkedIn.linkedInDestination->urn, "urn:li:person:acct-1");
    EXPECT_EQ(linkedIn.accountName, "ada");

    // The id is the run of digits after "status/", ended by "?" in the first link and by "/" in
    // the second. The mobile host and the /i/web/ path are accepted as well.
    for (const QString& link : {QStringLiteral("https://x.com/ada/status/1234567?s=20"),
                                QStringLiteral("https://mobile.twitter.com/i/web/status/1234567/photo/1")}) {
        const SocialPublishPlan reply = make({{"format", "reply"}, {"replyTo", QJsonObject{{"url", link}}}});
        EXPECT_EQ(reply.replyID, "1234567") << link.toStdString();
    }

    SocialPublishOptions options;
    // Trimmed first, then the "r/" is dropped: "  r/books \n" becomes "r/books", then "books".
    options.subreddit = QStringLiteral("  r/books \n");
    const SocialPublishPlan reddit = make({{"platform", "reddit"}, {"format", "post"}}, account(), options);
    EXPECT_EQ(reddit.subreddit, "books");
    EXPECT_EQ(reddit.flair, std::nullopt);
}

TEST_F(PlanTest, TheFingerprintCoversWhatGoesOutAndNothingElse)
{
    SocialPublishOptions options;
    options.subreddit = QStringLiteral("books");
    const WorkspaceRecord draft =
        postDraft({{"platform", "reddit"}, {"format", "post"}, {"content", "Fog / pier \"6\"\n"}});
    const SocialPublishPlan plan = SocialPublishPlan::make(draft, account(), std::nullopt, options, {}, {});

    // Compact JSON, "/" escaped, everything else as UTF-8.
    const QByteArray json = "[\"reddit\",\"" + draft.id().toUtf8()
        + "\",\"acct-1\",\"Launch\",\"\",\"\",\"\",\"\",\"books\",\"\",\"Fog \\/ pier \\\"6\\\"\"]";
    // Pins the exact bytes: the order of the fields, unset ones kept as empty strings, and the
    // text trimmed, since the draft's last newline is absent. Any change to that layout gives the
    // same draft a different fingerprint.
    EXPECT_EQ(plan.fingerprint, QCryptographicHash::hash(json, QCryptographicHash::Sha256).toHex());

    // The revision and the account's shown name are not part of it.
    WorkspaceRecord later = draft;
    later.setText("updatedAt", "2031-01-01T00:00:00.000Z");
    ManagedSocialAccount renamed = account();
    // The account counts through its id, which stays acct-1 here.
    renamed.username = QStringLiteral("someone-else");
    EXPECT_EQ(SocialPublishPlan::make(later, renamed, std::nullopt, options, {}, {}).fingerprint, plan.fingerprint);

    // A post, the flair, the image bytes, TikTok choices and the R2 bucket each change it.
    WorkspaceRecord edited = draft;
    edited.setText("content", "Fog at the pier");
    EXPECT_NE(SocialPublishPlan::make(edited, account(), std::nullopt, options, {}, {}).fingerprint, plan.fingerprint);
    SocialPublishOptions flair = options;
    flair.flair = QStringLiteral("news-1");
    EXPECT_NE(SocialPublishPlan::make(draft, account(), std::nullopt, flair, {}, {}).fingerprint, plan.fingerprint);

    const QString picture = writeFile(QStringLiteral("p.png"), "first bytes");
    const WorkspaceRecord image = postDraft({{"platform", "x"}, {"format", "image"}});
    const QString before = SocialPublishPlan::make(image, account(), picture, {}, {}, {}).fingerprint;
    // Same path and same length, eleven bytes each, so only the content can make the difference.
    // The first fingerprint has to be taken before this line, because the file is read while the
    // plan is made.
    writeFile(QStringLiteral("p.png"), "other bytes");
    EXPECT_NE(SocialPublishPlan::make(image, account(), picture, {}, {}, {}).fingerprint, before);

    // Works on a copy of the finished plan and bypasses the rules of make, which is why a Reddit
    // plan can carry TikTok choices. Setting a field does not refresh the stored fingerprint;
    // computeFingerprint has to be called again.
    SocialPublishPlan tiktok = plan;
    tiktok.tiktok = TikTokReviewOptions{};
    const QString withChoices = tiktok.computeFingerprint();
    EXPECT_NE(withChoices, plan.fingerprint);
    // Compared with the hash that already has default choices, which shows that the value of a
    // choice counts and not just its presence.
    tiktok.tiktok->duet = true;
    EXPECT_NE(tiktok.computeFingerprint(), withChoices);
    SocialPublishPlan r2 = plan;
    r2.r2 = R2Configuration{"acc", "one", "default"};
    const QString bucketOne = r2.computeFingerprint();
    // Measured against bucket "one" rather than the plain plan, so the bucket name itself is shown
    // to matter.
    r2.r2->bucket = QStringLiteral("two");
    EXPECT_NE(r2.computeFingerprint(), bucketOne);
}

} // namespace
