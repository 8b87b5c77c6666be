/*
 * Turns a draft, a connected account and the choices of a review into a checked plan, or throws
 * WorkspaceError with one sentence at the first rule that fails. make() checks the words, copies
 * shared choices into the plan, lets one planner per platform add texts, media and hashes, and
 * takes the fingerprint last. The planners read nativeVideo, r2, publicImage and subreddit from
 * the plan, so make() has to fill these before it calls them. checkChoices() runs some of the
 * Instagram checks early through the same helpers, which keeps its sentences equal to those of
 * make().
 */
#include "publishing/SocialPublishPlan.h"

#include "accounts/ManagedSocialAccount.h"
#include "model/PostFormat.h"
#include "model/XThreadText.h"
#include "platform/crypto/Crypto.h"
#include "workspace/FileDigest.h"
#include "publishing/PhotoCopies.h"
#include "publishing/XPostArticleLinks.h"
#include "workspace/RecordKinds.h"
#include "workspace/WorkspaceError.h"
#include "workspace/WorkspaceRecord.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>

#include <algorithm>

#include <arpa/inet.h>

namespace quillmere {

namespace {

// In bytes; handed to fileDigest with each file that hashOf reads. The LinkedIn thumbnail has its
// own, larger limit in fromFile().
constexpr qint64 attachmentLimit = 20'000'000;

// Ends planning by throwing. Because it does not return, code after a refused empty optional may
// dereference that optional without a second check.
[[noreturn]] void refuse(const QString& sentence) { throw WorkspaceError(sentence); }

const QString portingSentence = QStringLiteral("Direct publishing for this platform is still being ported.");

// Finds the pattern anywhere in the text, so a caller that means the whole text has to anchor it
// with \A and \z. With $ in place of \z, a trailing line break would still pass.
bool matches(const QString& pattern, const QString& text)
{
    return QRegularExpression(pattern).match(text).hasMatch();
}

// Lengths the platforms limit are counted in Unicode scalar values, as the text is written.
qsizetype scalars(const QString& text) { return text.toUcs4().size(); }

// The account's recorded scopes, split at white space and commas; empty when none were recorded.
QStringList scopesOf(const ManagedSocialAccount& account)
{
    // "a b,c" gives three scopes. Skipping empty parts matters: missing or blank scopes must give
    // an empty list, which grants() takes as "not recorded", and not a list holding one empty
    // string, which would fail each check.
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    return account.session.scopes.value_or(QString()).split(separators, Qt::SkipEmptyParts);
}

// A scope check passes when the account recorded no scopes at all.
bool grants(const QStringList& scopes, const QString& scope) { return scopes.isEmpty() || scopes.contains(scope); }

// A local file the plan may upload: a regular file, not a symbolic link.
bool isPlainFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && !info.isSymLink();
}

// For files whose hash the planners take themselves. The LinkedIn thumbnail hashes the bytes it
// has already read, and a TikTok video brings the hash from its own check.
QString hashOf(const QString& path) { return fileDigest(path, attachmentLimit).hash; }

// The public web hosts of X a reply link may name: its current domain and its former one.
const QRegularExpression& replyLink()
{
    static const QRegularExpression pattern(QStringLiteral(
        "\\Ahttps://(?:(?:www|mobile)\\.)?(?:x\\.com|twitter\\.com)/(?:[A-Za-z0-9_]{1,15}|i/web|i)/(?:statuses|status)/"
        "([0-9]{1,25})(?:\\z|[/?#])"));
    return pattern;
}

// The JSON text of an array of strings, compact, with "/" written "\/" and every other character
// but quotes, backslashes and control characters kept as it is.
QByteArray jsonStrings(const QStringList& strings)
{
    // Written by hand because these exact bytes are hashed into the fingerprint: a change in
    // spacing or escaping changes the fingerprint of an unchanged draft. Quoting and escaping also
    // keep neighbouring fields apart, so text cannot move from one field to the next and give the
    // same bytes.
    QString text = QStringLiteral("[");
    for (qsizetype index = 0; index < strings.size(); ++index) {
        if (index > 0)
            text += QLatin1Char(',');
        text += QLatin1Char('"');
        for (const QChar c : strings[index]) {
            switch (c.unicode()) {
            case '"': text += QStringLiteral("\\\""); break;
            case '\\': text += QStringLiteral("\\\\"); break;
            case '/': text += QStringLiteral("\\/"); break;
            case '\b': text += QStringLiteral("\\b"); break;
            case '\f': text += QStringLiteral("\\f"); break;
            case '\n': text += QStringLiteral("\\n"); break;
            case '\r': text += QStringLiteral("\\r"); break;
            case '\t': text += QStringLiteral("\\t"); break;
            default:
                if (c.unicode() < 0x20)
                    text += QStringLiteral("\\u%1").arg(uint(c.unicode()), 4, 16, QLatin1Char('0'));
                else
                    text += c;
            }
        }
        text += QLatin1Char('"');
    }
    text += QLatin1Char(']');
    return text.toUtf8();
}

// Each planner below is handed the draft's format only when its platform publishes that format
// (publishedFormat), and refuses with its own sentence otherwise.

void planX(SocialPublishPlan& plan, const WorkspaceRecord& draft, const QString& body,
           std::optional<PostFormat> published, const QStringList& scopes, const std::optional<QString>& imageURL,
           const QList<WorkspaceRecord>& articles, const QSet<QString>& pending)
{
    if (!published)
        refuse(QStringLiteral("Choose an X post, thread or reply."));
    const PostFormat format = *published;
    // Thread-like formats are split into several posts; other formats send the trimmed body as one
    // post.
    QStringList posts = isThreadLike(format) ? XThreadText::posts(body) : QStringList{body};
    const XPostArticleLinks links(draft, posts, articles);
    // Links are resolved before any length is checked, so the limits below count the text that is
    // sent and not the text as written.
    posts = links.resolve(posts, pending);
    // The comparison is with JSON true itself: a missing field or the string "true" leaves the
    // limit at 280. The longer limit applies to the opening post alone; later posts keep the usual
    // one.
    const int openingLimit = draft.fields.value(QStringLiteral("longPost")) == QJsonValue(true) ? 25'000 : 280;
    const bool opensWithArticle = !draft[RecordField::xArticleID].isEmpty();
    // Asked before the general length check, which would refuse the same post with a sentence that
    // does not mention the article.
    if (opensWithArticle && !posts.isEmpty() && XThreadText::weight(posts.first()) > openingLimit)
        refuse(QStringLiteral("Shorten the opening X post to make room for its linked article."));
    if (format == PostFormat::followup && posts.size() != 2)
        refuse(QStringLiteral("A post with reply needs an opening post and one follow-up."));
    // No posts at all counts as not fitting. The loop stops at the first post that is too heavy,
    // and index 0 is the one measured against the opening limit.
    bool fits = !posts.isEmpty() && posts.size() <= XThreadText::limit;
    for (qsizetype index = 0; fits && index < posts.size(); ++index)
        fits = XThreadText::weight(posts[index]) <= (index == 0 ? openingLimit : XThreadText::postWeightLimit);
    if (!fits)
        refuse(QStringLiteral("Use up to 25 thread posts and keep each post within the X character limit."));
    plan.posts = posts;

    if (format == PostFormat::reply) {
        // A missing or malformed replyTo falls through to an empty text: toObject() gives an empty
        // object, its url is no string, and the pattern then finds nothing, so the draft is
        // refused below.
        const QJsonValue link = draft.fields.value(QStringLiteral("replyTo")).toObject().value(QStringLiteral("url"));
        const QRegularExpressionMatch match = replyLink().match(link.isString() ? link.toString() : QString());
        if (!match.hasMatch())
            refuse(QStringLiteral("Add the X post link before publishing a reply."));
        // The plan keeps the number and not the link, so x.com and twitter.com links to one post
        // give the same fingerprint.
        plan.replyID = match.captured(1);
    }

    // A native video takes the place of the image. Returning here leaves plan.image and
    // plan.imageHash empty even when a local attachment was handed in.
    if (plan.nativeVideo) {
        if (!grants(scopes, QStringLiteral("media.write")))
            refuse(QStringLiteral("Reconnect X with permission to upload video."));
        return;
    }
    switch (format) {
    case PostFormat::video:
        // A video post's file goes out as the native video alone, never as an image.
        return;
    // An image post cannot go out without its file, whereas the text formats below treat the image
    // as optional and finish as plain text without one.
    case PostFormat::image:
        if (!imageURL)
            refuse(QStringLiteral("Attach an image before publishing."));
        break;
    case PostFormat::post:
    case PostFormat::followup:
    case PostFormat::thread:
    case PostFormat::reply:
        if (!imageURL)
            return;
        break;
    }
    // Reached only when a local image is going out, so a text post does not need the media scope.
    if (!grants(scopes, QStringLiteral("media.write")))
        refuse(QStringLiteral("Reconnect X with permission to upload images."));
    // Checked before hashing so that a missing file, a folder or a symbolic link gets this
    // sentence.
    if (!isPlainFile(*imageURL))
        refuse(QStringLiteral("The attached image is unavailable."));
    plan.image = imageURL;
    plan.imageHash = hashOf(*imageURL);
}

void planLinkedIn(SocialPublishPlan& plan, const WorkspaceRecord& draft, const QString& body,
                  std::optional<PostFormat> published, const QStringList& scopes, const ManagedSocialAccount& account,
                  const std::optional<QString>& imageURL, const SocialPublishOptions& options)
{
    const QString otherAccount = QStringLiteral("This draft targets a different LinkedIn account. Choose the destination again.");
    // Without a chosen destination the post goes to the account's own profile, written as a
    // personal destination with the account's id in the URN and as the member id. The checks below
    // then treat both cases alike.
    const LinkedInDestination destination = options.linkedInDestination.value_or(LinkedInDestination{
        QStringLiteral("personal"), QStringLiteral("urn:li:person:") + account.id, account.id, account.name});
    const QJsonValue stored = draft.fields.value(RecordField::linkedinDestination);
    // A destination saved in the draft has to name the same URN as the chosen one, and one that
    // cannot be decoded counts as a mismatch. A draft with no saved destination object skips this
    // check.
    if (stored.isObject()) {
        const std::optional<LinkedInDestination> decoded = LinkedInDestination::fromFields(stored);
        if (!decoded || decoded->urn != destination.urn)
            refuse(otherAccount);
    }
    // The URN may be that of a page, so the member id is what ties the destination to the
    // connected account.
    if (destination.memberId != account.id)
        refuse(otherAccount);
    // Each kind needs its own permission: a profile post needs the member scope, which passes when
    // no scopes were recorded, while a page post depends on linkedin_pages::available().
    if (destination.kind == QLatin1String("personal") && !grants(scopes, QStringLiteral("w_member_social")))
        refuse(QStringLiteral("Reconnect LinkedIn with permission to publish to your profile."));
    if (destination.kind == QLatin1String("organization") && !linkedin_pages::available(account))
        refuse(QStringLiteral("Reconnect LinkedIn with company-page publishing access."));
    plan.linkedInDestination = destination;
    // A post or a video post; the attached image or video goes with either.
    if (!published || scalars(body) > 3000
        || !matches(QStringLiteral("\\A[A-Za-z0-9_-]{1,200}\\z"), account.id))
        refuse(QStringLiteral("Keep the LinkedIn post within 3,000 characters."));
    plan.posts = {body};
    // The draft's own field decides whether a picture is expected. If the field is there but no
    // local file was found, the plan is refused; otherwise the post would go out without its
    // picture unnoticed.
    if (!plan.nativeVideo && draft.fields.contains(RecordField::image)) {
        if (!imageURL)
            refuse(QStringLiteral("The LinkedIn image is unavailable. Attach it again before publishing."));
        plan.image = imageURL;
        plan.imageHash = hashOf(*imageURL);
    }
}

const QString instagramMediaSentence =
    QStringLiteral("Use one Instagram image or video and a caption of up to 2,200 characters.");

// A picture post or a Reel, whichever format the draft names, with a caption Instagram takes.
void checkInstagramCaption(const QString& body, std::optional<PostFormat> published)
{
    // An empty format means that Instagram does not publish what the draft names. The caption is
    // counted in scalar values, so an emoji stored as two UTF-16 units counts as one here.
    if (!published || scalars(body) > 2200)
        refuse(instagramMediaSentence);
}

void planInstagram(SocialPublishPlan& plan, const QString& body, std::optional<PostFormat> published,
                   const ManagedSocialAccount& account, const std::optional<QString>& imageURL,
                   const SocialPublishOptions& options)
{
    // What goes out follows the media.
    checkInstagramCaption(body, published);
    // Digits only, which also turns away an empty id.
    if (!matches(QStringLiteral("\\A[0-9]{1,25}\\z"), account.id))
        refuse(instagramMediaSentence);
    plan.posts = {body};
    // make() copies r2 into the plan only when useR2 is set, so a Reel needs both the choice and a
    // configured bucket. The video itself is already in plan.nativeVideo, and plan.image stays
    // empty.
    if (plan.nativeVideo) {
        if (!plan.r2)
            refuse(QStringLiteral("Set up R2 in Settings → Storage & backups → Instagram media hosting to publish a Reel."));
    } else if (options.useR2) {
        // Hosting a picture takes both a bucket and a local file. Without R2 no file is taken
        // here, because make() has already checked the typed address and put it in publicImage.
        if (!plan.r2 || !imageURL)
            refuse(QStringLiteral("Set up R2 and attach an image before publishing."));
        plan.image = imageURL;
        plan.imageHash = hashOf(*imageURL);
    }
    // Instagram fetches the typed address instead of the attached picture: the review says so.
    if (plan.publicImage && !plan.image && !plan.nativeVideo)
        plan.attachedImageNotSent = imageURL.has_value();
}

void planReddit(SocialPublishPlan& plan, const QString& body, std::optional<PostFormat> published,
                const std::optional<QString>& imageURL)
{
    // The subreddit was trimmed and lost its leading "r/" in make(); a missing one becomes an
    // empty text and fails the pattern. An unset flair passes. Testing published first also makes
    // it valid to dereference it in the switch below.
    const bool fits = published && scalars(plan.title) <= 300
        && matches(QStringLiteral("\\A[A-Za-z0-9_]{2,50}\\z"), plan.subreddit.value_or(QString()))
        && (!plan.flair || matches(QStringLiteral("\\A[A-Za-z0-9-]{1,100}\\z"), *plan.flair));
    if (!fits)
        refuse(QStringLiteral("Enter a subreddit, a title of up to 300 characters, and a valid flair ID if required."));
    plan.posts = {body};
    // Only an image post adds a file here. The other formats are listed one by one, without a
    // default, so that the compiler can point out a format added later.
    switch (*published) {
    case PostFormat::image:
        if (!imageURL)
            refuse(QStringLiteral("Attach an image before publishing."));
        plan.image = imageURL;
        plan.imageHash = hashOf(*imageURL);
        break;
    case PostFormat::post:
    case PostFormat::video:
    case PostFormat::followup:
    case PostFormat::thread:
    case PostFormat::reply:
        break;
    }
}

// A TikTok post: the checked video, or one photo that is hosted for TikTok or that TikTok pulls
// from the public address the writer entered.
void planTikTok(SocialPublishPlan& plan, const QString& body, std::optional<PostFormat> published,
                const std::optional<QString>& imageURL, const SocialPublishOptions& options)
{
    // Both the writer's choices and the creator's limits are needed, since the choices are
    // validated against those limits a few lines down.
    if (!options.tiktok || !options.creator)
        refuse(QStringLiteral("Review the TikTok account and posting options."));
    plan.creator = options.creator;
    plan.video = options.video;
    options.tiktok->validate(*options.creator, options.video);
    plan.posts = {body};
    const QString noMedia = QStringLiteral("Attach a photo or video before publishing to TikTok.");
    if (!published)
        refuse(noMedia);
    switch (*published) {
    case PostFormat::video:
        // The checked facts and the local file must both be there: the first supplies the hash,
        // the second the path to upload.
        if (!options.video || !imageURL)
            refuse(noMedia);
        plan.image = imageURL;
        // Reuses the hash from the video's check, so the plan stands for the very content whose
        // facts were validated, and the file is not read again.
        plan.imageHash = options.video->hash;
        return;
    case PostFormat::image:
        break;
    case PostFormat::post:
    case PostFormat::followup:
    case PostFormat::thread:
    case PostFormat::reply:
        refuse(noMedia);
    }
    const QString noPhoto = QStringLiteral("Choose a photo or enter its verified public URL.");
    // With managed media the local photo is required and hashed. Otherwise the address typed by
    // the writer is required, and make() has already checked it if one was entered.
    if (options.creator->usesManagedMedia) {
        if (!imageURL)
            refuse(noPhoto);
        plan.image = imageURL;
        plan.imageHash = hashOf(*imageURL);
    } else if (!plan.publicImage) {
        refuse(noPhoto);
    }
}

// The draft's own words and platform, checked first: the trimmed text.
QString checkedWords(const WorkspaceRecord& draft)
{
    // A quote marked as manual is refused before anything else, so its writer is not first asked
    // to mend the text or the platform.
    if (draft.fields.value(QStringLiteral("manualQuote")) == QJsonValue(true))
        refuse(QStringLiteral("Open this quote draft in X to publish it."));
    const QString body = draft.body().trimmed();
    if (body.isEmpty())
        refuse(QStringLiteral("Write the post before publishing."));
    // An unknown platform name and a known one outside supported() get the same sentence. make()
    // relies on this check when it dereferences the platform.
    const std::optional<SocialPlatform> platform = fromRaw<SocialPlatform>(draft[RecordField::platform]);
    if (!platform || !SocialPublishPlan::supported().contains(*platform))
        refuse(portingSentence);
    // The article prefix is accepted only in X formats that are split into posts. Elsewhere it
    // would go out as ordinary text, because planX() is the planner that resolves article links.
    if (body.contains(XReplyArticle::prefix) && (*platform != SocialPlatform::x || !isThreadLike(draft.postFormat())))
        refuse(QStringLiteral("Use an X follow-up reply for the linked article."));
    return body;
}

} // namespace

LinkedInVideoThumbnail LinkedInVideoThumbnail::fromFile(const QString& path)
{
    const QString unreadable =
        QStringLiteral("The LinkedIn video thumbnail couldn’t be read. Attach it again before publishing.");
    // In bytes, for the file as attached and not for the JPEG made from it.
    constexpr qint64 largest = 30'000'000;
    const QFileInfo info(path);
    if (!isPlainFile(path) || info.size() < 1 || info.size() > largest)
        refuse(unreadable);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        refuse(unreadable);
    // Asks for one byte more than allowed, so a file that grew after the size check above is
    // noticed: 30,000,001 bytes read means too large. The read also stays bounded whatever the
    // file's size has become.
    const QByteArray bytes = file.read(largest + 1);
    if (bytes.isEmpty() || bytes.size() > largest)
        refuse(unreadable);
    const QImage image = publishing::uprightPhoto(bytes, 1920);
    if (image.isNull())
        refuse(unreadable);
    const std::optional<QByteArray> jpeg = publishing::jpegOf(image, 90);
    if (!jpeg)
        refuse(QStringLiteral("Couldn’t prepare the LinkedIn video thumbnail."));
    // The hash is taken over the attached bytes and not over the JPEG, so a change in how the
    // picture is encoded leaves the fingerprint alone. Hash and JPEG come from the same read and
    // cannot describe two states of the file.
    return LinkedInVideoThumbnail{path, QString::fromLatin1(crypto::sha256(bytes).toHex()), *jpeg};
}

// checkedWords() lets exactly these platforms through to the switch in make(). A platform added
// here needs a case there too, or its plan would be fingerprinted without any posts.
const QSet<SocialPlatform>& SocialPublishPlan::supported()
{
    static const QSet<SocialPlatform> platforms{SocialPlatform::x, SocialPlatform::linkedin, SocialPlatform::instagram,
                                                SocialPlatform::reddit, SocialPlatform::tiktok};
    return platforms;
}

// Must keep the order of make(), so that a draft with several faults gets the same sentence from
// both. The typed address is checked for its refusal alone and the parsed result is dropped.
void SocialPublishPlan::checkChoices(const WorkspaceRecord& draft, const SocialPublishOptions& options)
{
    if (draft.platform() != SocialPlatform::instagram)
        return;
    const QString body = checkedWords(draft);
    // In the order make() checks them: the typed address of a picture post, then the caption.
    if (!needsNativePostVideo(draft) && !options.useR2)
        publicImageURL(options.imageURL);
    checkInstagramCaption(body, publishedFormat(draft.postFormat(), SocialPlatform::instagram));
}

QUrl SocialPublishPlan::publicImageURL(const QString& text)
{
    const QString invalid = QStringLiteral("Enter a public HTTPS JPEG URL that Instagram can fetch.");
    const QString trimmed = text.trimmed();
    // Counted in UTF-8 bytes after trimming, before the text is parsed.
    if (trimmed.toUtf8().size() > 3000)
        refuse(invalid);
    const QUrl url(trimmed, QUrl::StrictMode);
    // The encoded form turns an international name into ASCII, so the pattern and the address
    // check below work on plain ASCII and toLatin1() loses nothing.
    const QString host = url.host(QUrl::FullyEncoded);
    // Matches whole labels at the end of the host, with or without a final dot: "localhost",
    // "printer.local" and "printer.local." are refused, while "mylocal.com" passes.
    static const QRegularExpression reserved(QStringLiteral("(^|\\.)(localhost|local|internal|test|invalid)\\.?\\z"),
                                             QRegularExpression::CaseInsensitiveOption);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || !url.userName().isEmpty()
        || !url.password().isEmpty() || host.isEmpty() || !host.contains(QLatin1Char('.'))
        || reserved.match(host).hasMatch())
        refuse(invalid);
    in_addr address{};
    if (::inet_aton(host.toLatin1().constData(), &address) != 0 || host.contains(QLatin1Char(':')))
        refuse(QStringLiteral("Use a public domain name for the Instagram image."));
    return url;
}

SocialPublishPlan SocialPublishPlan::make(const WorkspaceRecord& draft, const ManagedSocialAccount& account,
                                          const std::optional<QString>& imageURL, const SocialPublishOptions& options,
                                          const QList<WorkspaceRecord>& articles, const QSet<QString>& pendingXArticleIDs)
{
    const QString body = checkedWords(draft);
    const std::optional<SocialPlatform> platform = fromRaw<SocialPlatform>(draft[RecordField::platform]);
    const std::optional<PostFormat> format = draft.postFormat();

    SocialPublishPlan plan;
    plan.platform = *platform;
    plan.draftID = draft.id();
    plan.revision = draft[RecordField::updatedAt];
    plan.title = draft.title();
    plan.accountID = account.id;
    // The review shows the chosen LinkedIn destination's name, for example that of a page, then
    // the user name, then the account's display name.
    plan.accountName = options.linkedInDestination ? options.linkedInDestination->name
        : !account.username.isEmpty()              ? account.username
                                                   : account.name;
    const QStringList scopes = scopesOf(account);
    plan.tiktok = options.tiktok;
    plan.nativeVideo = options.nativeVideo;
    // Refused for every platform before its planner runs, so a planner that finds no native video
    // can take it that the draft does not need one.
    if (needsNativePostVideo(draft) && !plan.nativeVideo)
        refuse(QStringLiteral("Attach the video file before publishing this post."));
    // Tells whether the draft names a cover at all. If it does, a cover that cannot be found stops
    // the plan; if not, the video goes out without a custom one and the option is ignored.
    const bool customCover = draft.fields.contains(RecordField::videoThumbnail);
    if (*platform == SocialPlatform::instagram && plan.nativeVideo && customCover) {
        if (!options.instagramCover || !isPlainFile(*options.instagramCover))
            refuse(QStringLiteral("The Instagram Reel cover is unavailable. Attach it again before publishing."));
        plan.instagramCover = options.instagramCover;
        plan.instagramCoverHash = hashOf(*options.instagramCover);
    }
    if (*platform == SocialPlatform::linkedin && plan.nativeVideo && customCover) {
        if (!options.linkedInThumbnailURL)
            refuse(QStringLiteral("The LinkedIn video thumbnail is unavailable. Attach it again before publishing."));
        plan.linkedInThumbnail = LinkedInVideoThumbnail::fromFile(*options.linkedInThumbnailURL);
    }
    if (*platform == SocialPlatform::instagram && options.useR2)
        plan.r2 = options.r2;
    // A picture post without R2 has to have a valid typed address, and an empty one is refused
    // here. TikTok differs: an empty address is skipped below and planTikTok() decides whether it
    // was needed.
    if (*platform == SocialPlatform::instagram && !plan.nativeVideo && !options.useR2)
        plan.publicImage = publicImageURL(options.imageURL).toString(QUrl::FullyEncoded);
    if (*platform == SocialPlatform::tiktok && !options.imageURL.isEmpty())
        plan.publicImage = publicImageURL(options.imageURL).toString(QUrl::FullyEncoded);
    if (*platform == SocialPlatform::reddit) {
        static const QRegularExpression prefix(QStringLiteral("\\Ar/"));
        // Removes one leading "r/" after trimming: " r/pics " becomes "pics". From "r/r/pics" it
        // leaves "r/pics", which planReddit() refuses because of the slash.
        plan.subreddit = options.subreddit.trimmed().remove(prefix);
        // An empty flair stays unset, so that planReddit() does not hold it against the id pattern
        // and refuse a post that needs none.
        if (!options.flair.isEmpty())
            plan.flair = options.flair;
    }

    // Empty when the platform does not publish the draft's format. Each planner has to test it
    // before dereferencing it.
    const std::optional<PostFormat> published = publishedFormat(format, *platform);
    switch (*platform) {
    case SocialPlatform::x:
        planX(plan, draft, body, published, scopes, imageURL, articles, pendingXArticleIDs);
        break;
    case SocialPlatform::linkedin:
        planLinkedIn(plan, draft, body, published, scopes, account, imageURL, options);
        break;
    case SocialPlatform::instagram:
        planInstagram(plan, body, published, account, imageURL, options);
        break;
    case SocialPlatform::reddit:
        planReddit(plan, body, published, imageURL);
        break;
    case SocialPlatform::tiktok:
        planTikTok(plan, body, published, imageURL, options);
        break;
    }
    // Has to come last: the planners above fill in the posts, hashes, reply id and destination
    // that it covers.
    plan.fingerprint = plan.computeFingerprint();
    return plan;
}

QString SocialPublishPlan::computeFingerprint() const
{
    // These ten values keep fixed places, with an empty text for an absent one, so a subreddit
    // cannot be mistaken for a flair. Changing their order, or adding one, changes the fingerprint
    // of each plan and breaks comparison with those already stored.
    QStringList fields{rawValue(platform),
                       draftID,
                       accountID,
                       title,
                       replyID.value_or(QString()),
                       imageHash.value_or(QString()),
                       linkedInDestination ? linkedInDestination->urn : QString(),
                       publicImage.value_or(QString()),
                       subreddit.value_or(QString()),
                       flair.value_or(QString())};
    // The number of posts varies, so they follow the fixed part. Each is an element of its own:
    // two posts "a" and "b" differ from one post "a b".
    fields << posts;
    // From here on values are added only when present, so a plan without these options keeps the
    // same fingerprint if another optional one is appended later.
    if (tiktok)
        fields << tiktok->fingerprintFields();
    // The place where the media is hosted counts as reviewed content: choosing another bucket asks
    // for a new review even if the file is the same.
    if (r2)
        fields << r2->accountId << r2->bucket << r2->jurisdiction;
    // Media enter by the hash of their content, so moving a file leaves the fingerprint as it is
    // and editing the file changes it.
    if (nativeVideo)
        fields << nativeVideo->hash;
    if (instagramCoverHash)
        fields << *instagramCoverHash;
    if (linkedInThumbnail)
        fields << linkedInThumbnail->hash;
    return QString::fromLatin1(crypto::sha256(jsonStrings(fields)).toHex());
}

} // namespace quillmere
