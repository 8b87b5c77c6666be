/*
 * Turns a publish plan into a column of read-only widgets. One pass over the plan appends a
 * section for each part that is present, so the order of the blocks in the code is the order on
 * screen. The draft supplies the answered post and the post format, and the optional article
 * review supplies the articles and decides whether placeholder links are rewritten. Nothing is
 * kept between calls, and the layout takes over the widgets.
 */
#include "publishing/ui/ReviewPlanCard.h"

#include "design/controls/StudioButton.h"
#include "design/controls/StudioIconLabel.h"
#include "design/controls/StudioLabels.h"
#include "design/controls/StudioPlatformLabel.h"
#include "design/controls/StudioRule.h"
#include "design/theme/StudioTextStyles.h"
#include "model/PlatformName.h"
#include "model/PostFormat.h"
#include "publishing/XPostArticleLinks.h"
#include "publishing/ui/ReviewParts.h"
#include "workspace/RecordKinds.h"

#include <QJsonObject>
#include <QLabel>
#include <QVBoxLayout>

namespace quillmere::publishing {
namespace {

// The name is the object name by which the line can be found; the visible text doubles as its
// accessible name.
StudioIconLabel* iconLine(const QString& symbol, const QString& text, const QString& name)
{
    auto* line = new StudioIconLabel(StudioImage::symbol(symbol), text);
    line->setObjectName(name);
    line->setAccessibleName(text);
    return line;
}

// One X article that goes out before the post: a row that opens to the article's text.
QWidget* articleRow(const XArticlePublishPlan& article)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("review.article"));
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* toggle = new StudioButton(QStringLiteral("X article · ") + article.title, QStringLiteral("chevron.right"));
    toggle->setObjectName(QStringLiteral("review.article.toggle"));
    toggle->setCheckable(true);
    column->addWidget(toggle, 0, Qt::AlignLeading);
    auto* body = new QLabel;
    body->setObjectName(QStringLiteral("review.article.body"));
    // Set before the text so that the body is read as Markdown, not guessed to be plain or rich
    // text.
    body->setTextFormat(Qt::MarkdownText);
    body->setText(article.body);
    body->setWordWrap(true);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Starts closed to agree with the unchecked toggle and its right-pointing chevron; from here
    // on the toggled handler changes both together.
    body->hide();
    column->addWidget(body);
    // The body is the connection's context, so the handler is dropped if the body is destroyed
    // first.
    QObject::connect(toggle, &QAbstractButton::toggled, body, [toggle, body](bool open) {
        body->setVisible(open);
        toggle->setImage(StudioImage::symbol(open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right")));
    });
    return row;
}

} // namespace

QString reviewedPostText(const QString& post, bool articlesPending)
{
    if (!articlesPending)
        return post;
    // The replacement edits in place and swaps each occurrence, so it works on a copy: a post made
    // of "Read " and the placeholder becomes "Read [X article link]", while the plan's own text
    // stays as it was.
    QString shown = post;
    return shown.replace(XPostArticleLinks::pendingURL(), QStringLiteral("[X article link]"));
}

// The widgets are made without a parent and get one through the layout. Optional parts of the plan
// are tested before they are dereferenced, so keep a new section inside its own check. The call
// appends and does not clear, so a second call on the same layout would show two cards.
void fillReviewPlanCard(QVBoxLayout* layout, const SocialPublishPlan& plan,
                        const std::optional<XArticlePostReview>& articles, const WorkspaceRecord& draft)
{
    const QString key = rawValue(plan.platform);
    layout->addWidget(new StudioPlatformLabel(key, platformName(key) + QStringLiteral(" · ") + plan.accountName));
    if (articles) {
        for (const XArticlePublishPlan& article : articles->articles)
            layout->addWidget(articleRow(article));
        QLabel* note = studioMutedLabel(
            QStringLiteral("Quillmere publishes the article to get its URL, then sends the post and replies with the article link."),
            StudioTextStyle::callout, StudioTextWrap::words);
        note->setObjectName(QStringLiteral("review.articleNote"));
        layout->addWidget(note);
    }
    if (plan.tiktok) {
        const QString label = TikTokCreator::privacyLabel(plan.tiktok->privacy);
        // A privacy code without a known label is shown as the raw code, so the writer still sees
        // what was chosen.
        QLabel* privacy = studioTextLabel(label.isEmpty() ? plan.tiktok->privacy : label, StudioTextStyle::headline);
        privacy->setObjectName(QStringLiteral("review.privacy"));
        layout->addWidget(privacy);
        if (plan.tiktok->branded)
            layout->addWidget(studioTextLabel(QStringLiteral("Branded content"), StudioTextStyle::callout));
    }
    if (plan.subreddit) {
        layout->addWidget(studioTextLabel(QStringLiteral("r/") + *plan.subreddit, StudioTextStyle::headline));
        // A Reddit post goes out under the draft's title, and with the flair when one was given.
        QLabel* title = studioTextLabel(plan.title, StudioTextStyle::callout, StudioTextWrap::words);
        title->setObjectName(QStringLiteral("review.redditTitle"));
        layout->addWidget(title);
        if (plan.flair) {
            QLabel* flair = studioMutedLabel(QStringLiteral("Flair: ") + *plan.flair, StudioTextStyle::callout);
            flair->setObjectName(QStringLiteral("review.flair"));
            layout->addWidget(flair);
        }
    }
    if (plan.linkedInDestination && plan.linkedInDestination->kind != QStringLiteral("personal"))
        layout->addWidget(studioMutedLabel(QStringLiteral("Company page: ") + plan.linkedInDestination->name,
                                           StudioTextStyle::callout));
    if (plan.r2)
        layout->addWidget(iconLine(QStringLiteral("externaldrive"), QStringLiteral("R2 bucket: ") + plan.r2->bucket,
                                   QStringLiteral("review.r2")));
    // Which picture an Instagram post sends: the attached one through the bucket, or the one at
    // the typed address, in which case the attached one stays behind.
    if (plan.platform == SocialPlatform::instagram && !plan.nativeVideo && (plan.image || plan.publicImage)) {
        // The attached picture is the one named when the plan has both. The second wording ends in
        // a colon because the condition above then guarantees a public address, which the next
        // block prints right below.
        QLabel* source = studioTextLabel(plan.image ? QStringLiteral("Instagram posts the attached picture, from your R2 bucket.")
                                                    : QStringLiteral("Instagram posts the picture at this address:"),
                                         StudioTextStyle::callout, StudioTextWrap::words);
        source->setObjectName(QStringLiteral("review.pictureSource"));
        layout->addWidget(source);
    }
    if (plan.publicImage) {
        auto* address = new ReviewText(*plan.publicImage, 2);
        address->setObjectName(QStringLiteral("review.publicImage"));
        address->setFont(studioTextFont(StudioTextStyle::callout));
        layout->addWidget(address);
    }
    if (plan.attachedImageNotSent) {
        QLabel* left = studioMutedLabel(QStringLiteral("The attached picture does not go out."), StudioTextStyle::callout,
                                        StudioTextWrap::words);
        left->setObjectName(QStringLiteral("review.attachedNotSent"));
        layout->addWidget(left);
    }

    // An X reply says whom it answers and shows the post it answers, as the draft keeps them.
    if (plan.replyID) {
        // A missing or malformed replyTo gives an empty object, so the lookups below give empty
        // strings: the heading falls back to the general wording and the post text to its URL.
        const QJsonObject replyTo = draft.fields.value(RecordField::replyTo).toObject();
        QString author = replyTo.value(RecordField::author).toString().trimmed();
        // One leading @ is dropped because the heading adds its own: "@ana" and "ana" both give
        // "Replying to @ana".
        if (author.startsWith(QLatin1Char('@')))
            author.remove(0, 1);
        QLabel* replying = studioTextLabel(author.isEmpty() ? QStringLiteral("Replying to a post on X")
                                                            : QStringLiteral("Replying to @") + author,
                                           StudioTextStyle::headline, StudioTextWrap::words);
        replying->setObjectName(QStringLiteral("review.replyingTo"));
        layout->addWidget(replying);
        const QString answered = replyTo.value(RecordField::text).toString();
        auto* post = new ReviewText(answered.isEmpty() ? replyTo.value(RecordField::url).toString() : answered, 4);
        post->setObjectName(QStringLiteral("review.answeredPost"));
        // Replaces the accessible name that ReviewText took from its text.
        post->setAccessibleName(QStringLiteral("Post answered"));
        post->setFont(studioTextFont(StudioTextStyle::callout));
        layout->addWidget(post);
    }

    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("review.postBlock"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    if (plan.tiktok && !plan.tiktok->title.isEmpty() && draft.postFormat() != PostFormat::video) {
        QLabel* title = studioTextLabel(plan.tiktok->title, StudioTextStyle::headline, StudioTextWrap::words);
        title->setObjectName(QStringLiteral("review.tiktokTitle"));
        column->addWidget(title);
    }
    // TikTok has one caption in place of a list of posts; wrapping it in a list lets the same loop
    // draw both.
    const QStringList posts = plan.tiktok ? QStringList{plan.tiktok->caption} : plan.posts;
    for (qsizetype index = 0; index < posts.size(); ++index) {
        auto* post = new ReviewText(reviewedPostText(posts.at(index), articles.has_value()));
        post->setObjectName(QStringLiteral("review.post"));
        column->addWidget(post);
        // The rule goes between posts, not after the last: three posts get two. A TikTok caption
        // is a list of one, so it gets none.
        if (plan.posts.size() >= 2 && index + 1 < posts.size())
            column->addWidget(new StudioRule);
    }
    if (plan.nativeVideo)
        column->addWidget(iconLine(QStringLiteral("video"), plan.nativeVideo->name, QStringLiteral("review.video")));
    if (plan.instagramCover) {
        column->addWidget(iconLine(QStringLiteral("photo"), QStringLiteral("Reel cover"), QStringLiteral("review.reelCover")));
        // A cover is a still image even though the post is a video, hence false.
        column->addWidget(new ReviewMedia(*plan.instagramCover, false));
    }
    if (plan.linkedInThumbnail) {
        column->addWidget(iconLine(QStringLiteral("photo"), QStringLiteral("LinkedIn video thumbnail"),
                                   QStringLiteral("review.linkedInThumbnail")));
        column->addWidget(new ReviewMedia(plan.linkedInThumbnail->path, false));
    }
    // The check is for presence, so a cover at 0 ms is still listed, as 0.000 seconds; 1500 ms
    // reads 1.500 seconds.
    if (plan.tiktok && plan.tiktok->coverTimestampMS)
        column->addWidget(iconLine(QStringLiteral("photo"),
                                   QStringLiteral("Cover frame at ")
                                       + QString::asprintf("%.3f", double(*plan.tiktok->coverTimestampMS) / 1000.0)
                                       + QStringLiteral(" seconds"),
                                   QStringLiteral("review.coverTime")));
    // The video takes precedence over the image, so one preview is shown. In a draft of video
    // format the image path is read as a video, by taking a frame.
    if (plan.nativeVideo)
        column->addWidget(new ReviewMedia(plan.nativeVideo->path, true), 0, Qt::AlignLeading);
    else if (plan.image)
        column->addWidget(new ReviewMedia(*plan.image, draft.postFormat() == PostFormat::video), 0,
                          Qt::AlignLeading);
    layout->addWidget(block);
}

} // namespace quillmere::publishing
