// An Instagram Reel posted from the window through the writer's saved R2 bucket: the connection
// saved in the keyring as the media hosting settings save it, the draft opened in the studio,
// "Post now…", the review and the post, with the video streamed to a TLS fake of R2 and the Reel
// created on a fake Graph API on 127.0.0.1 from a two-hour link to it.
#include "support/QtWaits.h"
#include "WorkspaceWindowFixture.h"

#include "accounts/ManagedSocialAccount.h"
#include "publishing/r2/R2Profile.h"
#include "publishing/ui/PublicationReviewPage.h"
#include "support/fakes/FakeInstagramService.h"
#include "support/fakes/FakeR2Service.h"
#include "support/StoredVideo.h"

#include <QJsonDocument>
#include <QUrlQuery>

using namespace quillmere;
using publishing::PublicationReviewPage;

namespace {

const QString r2Account = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString r2Secret = QStringLiteral("r2/secret+key=0123456789abcdefghijKLMN");
const QString r2Host = r2Account + QStringLiteral(".r2.cloudflarestorage.com");
const QString igAccount = QStringLiteral("17841400000000001");

class ReelOnR2 : public WindowTest {
protected:
    ReelOnR2()
    {
        const QJsonObject hosts{{instagram.host(), instagram.endpoints().targetFor(instagram.host())->toString()},
                                {r2Host, r2.server.target()}};
        services = test::fakeServices(std::make_shared<test::FakeJobClock>(),
                                      ServiceEndpoints::fromJson(QJsonDocument(QJsonObject{{QStringLiteral("hosts"), hosts}}).toJson()));
        services->http().trustAlso(r2.server.authority());
        instagram.answerContainer(igAccount, QStringLiteral("media-container-200.json"));
        instagram.answerContainerStatus(QStringLiteral("17895695668004550"), QStringLiteral("container-status-finished.json"));
        instagram.answerPublish(igAccount, QStringLiteral("media-publish-200.json"));
        instagram.answerPermalink(QStringLiteral("17920238422030506"), QStringLiteral("permalink-200.json"));
    }
    void prepare(WorkspaceWindow& shown) override { shown.resize(1280, 720); }

    test::FakeInstagramService instagram;
    test::FakeR2Service r2{r2Secret, {r2Host}};
};

} // namespace

TEST_F(ReelOnR2, AReelGoesOutThroughTheSavedBucket)
{
    // The Instagram connection, good for weeks, and the saved R2 connection.
    ManagedSocialAccount account;
    account.id = igAccount;
    account.name = QStringLiteral("Writer");
    account.connectedAt = QStringLiteral("2026-01-01T00:00:00.000Z");
    account.session.accessToken = QStringLiteral("ig-token");
    account.session.expiresAt = QDateTime::currentMSecsSinceEpoch() + qint64(50) * 24 * 3600 * 1000;
    test::await(social_account_keychain::writeItem(services->secrets(), QStringLiteral("instagram"), account.toJson()));
    const R2Profile profile{{r2Account, QStringLiteral("media-bucket"), QStringLiteral("default")},
                            QStringLiteral("R2KEYID_0123456789"), r2Secret};
    test::await(profile.save(services->secrets(), true));

    // A Reel whose video is stored as the studio stores attached videos.
    const test::StoredVideo stored = test::storeVideo(*ws->directory(), 2 * 1024 * 1024 + 11);
    const WorkspaceRecord video = add(QStringLiteral("local-video"), stored.fields);
    const WorkspaceRecord reel = add(QStringLiteral("draft"), {{"title", "Harbour"}, {"content", "The harbour at dawn."},
                                                               {"platform", "instagram"}, {"format", "video"},
                                                               {"video", QJsonObject{{"id", video.id()}}}});

    window->open(reel);
    test::settleEvents();
    auto* actions = window->findChild<editors::DraftPublishingActions*>();
    ASSERT_NE(actions, nullptr);
    QAbstractButton* postNow = actions->postNowButton();
    ASSERT_TRUE(postNow->isVisible() && postNow->isEnabled());
    ASSERT_TRUE(test::clickOn(postNow));
    test::settleEvents();
    auto* review = window->findChild<PublicationReviewPage*>();
    ASSERT_NE(review, nullptr);

    // Review, then post: each a press of the page's one primary button.
    auto* primary = find<QAbstractButton>(QStringLiteral("review.primary"));
    ASSERT_TRUE(test::clickOn(primary));
    QTRY_VERIFY_WITH_TIMEOUT(review->plan().has_value() || review->message().has_value(), 10000);
    ASSERT_FALSE(review->message().has_value()) << review->message()->toStdString();
    ASSERT_TRUE(review->plan()->r2.has_value());
    EXPECT_EQ(review->plan()->r2->bucket, QStringLiteral("media-bucket"));
    EXPECT_TRUE(r2.server.requests().empty()) << "nothing is put before the writer posts";
    primary = find<QAbstractButton>(QStringLiteral("review.primary"));
    ASSERT_TRUE(test::clickOn(primary));
    QTRY_VERIFY_WITH_TIMEOUT(!window->route().has_value(), 10000);
    EXPECT_EQ(find<QLabel>(QStringLiteral("banner.text"))->text(), QStringLiteral("Published on Instagram"));

    // The video went to the bucket once, whole and signed; the Reel was made from a link to it.
    const QString object = QStringLiteral("/media-bucket/quillmere-instagram/media/") + stored.hash + QStringLiteral(".mp4");
    EXPECT_TRUE(r2.objects().value(object) == stored.bytes);
    EXPECT_EQ(r2.server.requests().size(), 1u);
    EXPECT_EQ(r2.badSignatures(), 0);
    QList<QUrlQuery> containers;
    for (const test::RecordedRequest& request : instagram.requests()) {
        if (request.method == "POST" && request.path == QStringLiteral("/v25.0/%1/media").arg(igAccount))
            containers << QUrlQuery(QString::fromUtf8(request.body));
    }
    ASSERT_EQ(containers.size(), 1);
    EXPECT_EQ(containers.first().queryItemValue(QStringLiteral("media_type")), QStringLiteral("REELS"));
    const QUrl link(containers.first().queryItemValue(QStringLiteral("video_url"), QUrl::FullyDecoded));
    EXPECT_EQ(link.host(), r2Host);
    EXPECT_EQ(link.path(), object);
    EXPECT_FALSE(link.toString().contains(r2Secret));
}
