// Every request of a publish meets each way an exchange goes wrong after the service acted on it:
// the connection dropped, a 5xx answer, no answer until the client's time limit, and the publishing
// process killed before it could record the answer (a helper program publishing in a process of
// its own, killed by the fake while it handles the targeted request). The next attempt
// then runs as the writer's or the due-post runner's would (a fresh publisher after the recovery
// pass), and the fakes show that no planned post went out twice while the record and the draft
// tell the writer what the service holds. The table of outcomes is printed for the reader.

#include "FaultTestAccounts.h"

#include "media/WorkspaceMedia.h"
#include "publishing/SocialPublisher.h"
#include "publishing/WorkspacePublications.h"

#include "support/TestSupport.h"
#include "support/DraftFixture.h"
#include "support/TestImages.h"
#include "support/fakes/FakeInstagramService.h"
#include "support/fakes/FakeLinkedInService.h"
#include "support/fakes/FakeRedditService.h"
#include "support/fakes/FakeTikTokService.h"
#include "support/fakes/FakeXService.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUuid>

#include "base/Error.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <tuple>
#include <atomic>
#include <map>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>

#include <signal.h>
#include <sys/types.h>

using namespace quillmere;
using namespace quillmere::publishing;
using namespace std::chrono_literals;

namespace {

using test::Fault;
using test::FakeResponse;
using test::RecordedRequest;

// Reads a recorded answer from the folder named by QUILLMERE_TEST_DATA. A file that can't be
// opened gives empty bytes rather than an error, so a misspelt fixture name shows up later, as an
// answer with an empty body that the publisher has to interpret.
QByteArray fixture(const QString& name)
{
    QFile file(QDir(qEnvironmentVariable("QUILLMERE_TEST_DATA")).filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What meets the targeted exchange after the service acted on it: one of the server's faults, or
// the publishing process is killed (SIGKILL) before the answer reaches it, so no record is written.
enum class Injected { none, dropConnection, serverError, noAnswer, killed };

// These texts serve both the printed table and the generated test names, so each must stay
// distinct after spaces and punctuation are removed. Two faults that shorten to the same word
// would give two tests one name.
const char* faultName(Injected fault)
{
    switch (fault) {
    case Injected::dropConnection:
        return "dropped after accept";
    case Injected::serverError:
        return "5xx";
    case Injected::noAnswer:
        return "no answer (time limit)";
    case Injected::killed:
        return "SIGKILL before record";
    // The switch has no default, which lets the compiler warn when a new enumerator lacks a text.
    // This case leaves the switch and shares the final return.
    case Injected::none:
        break;
    }
    return "none";
}

// Which exchange meets the fault: the n-th request (from 1) to `method path` on one fake.
struct Target {
    QByteArray method;
    QString path;
    // Counted per method and path, not per publish: 2 for POST /2/tweets means the second post of
    // a thread, while the first one passes unharmed.
    int occurrence = 1;
    QString label;
};

// Counts the arrivals of each route and turns the targeted one into the fault. Shared with the
// server threads.
struct Injector {
    std::mutex mutex;
    // Keyed by method and path, and never reset during the life of an injector, so requests of the
    // second attempt go on counting from where the first stopped.
    std::map<std::pair<QByteArray, QString>, int> arrived;
    Target target;
    Injected fault = Injected::none;
    // The publishing process to kill.
    std::atomic<qint64> process{0};

    // Takes the finished response by value and returns it either untouched or marked with a fault.
    // The lock covers both the count and the decision, so two requests arriving at once can't
    // claim the same number. With the target at occurrence 2, the first arrival gets n = 1 and
    // passes, the second gets n = 2 and meets the fault, and each later one passes because n is
    // already 3 or more.
    FakeResponse pass(const RecordedRequest& request, FakeResponse response)
    {
        std::lock_guard lock(mutex);
        // A route seen for the first time gets a zero entry from the map, which becomes 1 here, in
        // step with occurrences that start at 1.
        const int n = ++arrived[{request.method, request.path}];
        if (fault == Injected::none || request.method != target.method || request.path != target.path
            || n != target.occurrence)
            return response;
        switch (fault) {
        case Injected::dropConnection:
            response.fault = Fault::dropConnection;
            break;
        case Injected::serverError:
            response.fault = Fault::serverError;
            break;
        case Injected::noAnswer:
            response.fault = Fault::noAnswer;
            break;
        case Injected::killed:
            // The test for a positive number matters: kill with 0 would signal the test's own
            // process group instead of the helper.
            if (const qint64 pid = process.load(); pid > 0)
                ::kill(pid_t(pid), SIGKILL);
            // The connection is dropped as well, so no answer is delivered even if the helper
            // still runs for a moment after the signal is sent.
            response.fault = Fault::dropConnection;
            break;
        case Injected::none:
            break;
        }
        return response;
    }
};

// The fakes of all four platforms over TLS, each route answering from its fixture through the
// injector, and a transport whose time limits are cut to a second and a half so a silent service
// is given up on quickly.
struct Services {
    test::FakeXService x{true};
    test::FakeLinkedInService linkedIn{true};
    test::FakeLinkedInWebsite linkedInSite{true};
    test::FakeProviderService<ServiceEndpoints::Service::instagramApi> instagram{true};
    test::FakeProviderService<ServiceEndpoints::Service::redditApi> reddit{true};
    test::FakeTikTokService tiktok{true};
    // Declared after the fakes, so this pointer goes before they do. The route handlers hold
    // copies of it, which keep the injector alive for as long as a fake may still call them.
    std::shared_ptr<Injector> injector = std::make_shared<Injector>();
    // Declared after the fakes so that it is destroyed first, while the servers it talks to still
    // exist.
    std::unique_ptr<HttpClient> client;

    static inline const QString igContainer = QStringLiteral("17895695668004550");
    static inline const QString igMedia = QStringLiteral("17920238422030506");
    static inline const QString linkedInUpload = QStringLiteral("/dms-uploads/sp/v2/D4E10AQF7mYbnR0fZQg/uploaded-image/0");
    // Ends in the id that the initialize route answers with. The append and finalize routes are
    // built on this path, so the id has to change in every one of those places together.
    static inline const QString xVideo = QStringLiteral("/2/media/upload/1880028106020139008");

    Services()
    {
        client = std::make_unique<HttpClient>(test::FakeSocialService::endpointsOf({&x, &linkedIn, &linkedInSite, &instagram, &reddit, &tiktok}));
        // Adds up the authorities of all six fakes. A fake left out of this sum would fail the TLS
        // handshake, and that failure would look like a fault of the publish.
        client->trustAlso(x.authority() + linkedIn.authority() + linkedInSite.authority() + instagram.authority()
                          + reddit.authority() + tiktok.authority());
        // Shared through a pointer because the handler is a lambda that can't change its own
        // captures, and the count must last from one request to the next.
        auto counter = std::make_shared<std::atomic<int>>(0);
        auto inject = injector;
        // Registered by hand rather than through route(), since each post needs an id of its own;
        // route() would give the same stored answer each time.
        x.on("POST", QStringLiteral("/2/tweets"), [inject, counter](const RecordedRequest& request) {
            // The id is used up before the injector decides on a fault. In a thread whose second
            // post is faulted, 1002 is spent although the publisher never learns it, just as on a
            // service that stored the post and lost the answer.
            const int id = 1001 + (*counter)++;
            QJsonObject data{{QStringLiteral("id"), QString::number(id)}, {QStringLiteral("text"), QStringLiteral("stored")}};
            return inject->pass(request, test::answer(201, QJsonDocument(QJsonObject{{QStringLiteral("data"), data}}).toJson()));
        });
        route(x, "POST", QStringLiteral("/2/media/upload/initialize"),
              test::answer(200, R"({"data":{"id":"1880028106020139008"}})"));
        route(x, "POST", xVideo + QStringLiteral("/append"), test::answer(204));
        route(x, "POST", xVideo + QStringLiteral("/finalize"),
              test::answer(200, R"({"data":{"id":"1880028106020139008","processing_info":{"state":"succeeded"}}})"));
        route(linkedIn, "POST", QStringLiteral("/rest/images"), test::answer(200, fixture("linkedin/images-initialize.json")));
        route(linkedInSite, "PUT", linkedInUpload, test::answer(201));
        // The created post's id also travels in the x-restli-id header, where LinkedIn's REST API
        // returns it, so the header belongs to the answer as much as the body does.
        route(linkedIn, "POST", QStringLiteral("/rest/posts"),
              test::answer(201, fixture("linkedin/posts-created.json"), {{"x-restli-id", "urn:li:share:7405837012345678901"}}));
        route(instagram, "POST", QStringLiteral("/v25.0/%1/media").arg(test::faultInstagramAccount),
              test::answer(200, fixture("instagram/media-container-200.json")));
        route(instagram, "GET", QStringLiteral("/v25.0/") + igContainer,
              test::answer(200, fixture("instagram/container-status-finished.json")));
        route(instagram, "POST", QStringLiteral("/v25.0/%1/media_publish").arg(test::faultInstagramAccount),
              test::answer(200, fixture("instagram/media-publish-200.json")));
        route(instagram, "GET", QStringLiteral("/v25.0/") + igMedia, test::answer(200, fixture("instagram/permalink-200.json")));
        route(reddit, "POST", QStringLiteral("/api/submit"), test::answer(200, fixture("reddit/submit-text-200.json")));
        route(tiktok, "POST", test::FakeTikTokService::publish("creator_info/query/"),
              test::answer(200, fixture("tiktok/creator-info-200.json")));
        route(tiktok, "POST", test::FakeTikTokService::publish("content/init/"),
              test::answer(200, fixture("tiktok/content-init-200.json")));
        route(tiktok, "POST", test::FakeTikTokService::publish("status/fetch/"),
              test::answer(200, fixture("tiktok/status-complete.json")));
        route(x, "POST", QStringLiteral("/2/articles/draft"), test::answer(200, fixture("x/articles-draft-created.json")));
        route(x, "POST", articlePublish, test::answer(200, fixture("x/articles-published.json")));
    }

    static inline const QString articlePublish = QStringLiteral("/2/articles/1850000000000000001/publish");

    // Registers a fixed answer for one route. The handler keeps its own copy and hands a further
    // copy to pass() at each request, so a fault marked on one answer doesn't stick to the next
    // answer of the same route.
    void route(test::FakeSocialService& fake, const QByteArray& method, const QString& path, FakeResponse response)
    {
        auto inject = injector;
        fake.on(method, path, [inject, response](const RecordedRequest& request) { return inject->pass(request, response); });
    }

    // The host map and the authorities for a publishing process of its own, written into `folder`.
    std::pair<QString, QString> filesFor(const QString& folder) const
    {
        QJsonObject hosts;
        // Built from the same six fakes as the in-process client, so a helper process reaches the
        // very servers whose requests the test counts afterwards. The list here, the one in the
        // loop below and the one in the constructor must name the same fakes.
        const ServiceEndpoints endpoints = test::FakeSocialService::endpointsOf({&x, &linkedIn, &linkedInSite, &instagram, &reddit, &tiktok});
        for (const test::FakeSocialService* fake : std::initializer_list<const test::FakeSocialService*>{&x, &linkedIn, &linkedInSite, &instagram, &reddit, &tiktok})
            hosts.insert(fake->host(), endpoints.targetFor(fake->host()).value_or(QUrl()).toString());
        const QString map = QDir(folder).filePath(QStringLiteral("endpoints.json"));
        QFile mapFile(map);
        // Truncates because one test calls this once per targeted request, with new fakes each
        // time, and the earlier map in the same folder must not survive. Both files are flushed
        // and closed when the function returns, which is before the helper starts.
        EXPECT_TRUE(mapFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
        mapFile.write(QJsonDocument(QJsonObject{{QStringLiteral("hosts"), hosts}}).toJson());
        const QString pem = QDir(folder).filePath(QStringLiteral("authorities.pem"));
        QFile pemFile(pem);
        EXPECT_TRUE(pemFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
        for (const QSslCertificate& authority :
             x.authority() + linkedIn.authority() + linkedInSite.authority() + instagram.authority() + reddit.authority()
                 + tiktok.authority())
            pemFile.write(authority.toPem());
        return {map, pem};
    }

    // How often the targeted request reached its fake (over both attempts).
    int received(const Target& target) const
    {
        // Compares just method and path and ignores the occurrence. For the target "post 2" of a
        // thread, a first attempt that sent posts 1 and 2 therefore counts 2, not 1. All fakes are
        // searched because a platform may use more than one, as LinkedIn does for its upload.
        int count = 0;
        for (const test::FakeSocialService* fake : std::initializer_list<const test::FakeSocialService*>{&x, &linkedIn, &linkedInSite, &instagram, &reddit, &tiktok})
            for (const RecordedRequest& request : fake->requests())
                count += request.method == target.method && request.path == target.path ? 1 : 0;
        return count;
    }

    SocialTransport transport() const
    {
        const SocialTransport::Send live = SocialTransport::live(*client);
        return SocialTransport([live](HttpRequest request) {
            // The limit is only ever lowered: a request allowing 30 seconds gets 1.5, one allowing
            // a single second keeps it. Without this, each "no answer" run would wait out the
            // publisher's full limit. It applies to publishers built inside the test, not to the
            // helper process.
            request.idleLimit = std::min<std::chrono::milliseconds>(request.idleLimit, 1500ms);
            return live(std::move(request));
        });
    }
};

// One platform's publish: its draft, the review choices, the requests it sends, and which of them
// create a post (with the text each planned post carries).
struct Scenario {
    Scenario(QString name, SocialPlatform platform, std::function<WorkspaceRecord()> draft)
        : name(std::move(name))
        , platform(platform)
        , draft(std::move(draft))
    {
    }
    QString name;
    SocialPlatform platform;
    // A function rather than a record, because it is called once per targeted request. Each run
    // thus starts from a new draft with no earlier publication attached to it.
    std::function<WorkspaceRecord()> draft;
    SocialPublishOptions options;
    // The exchanges to be faulted, one run for each. A request missing here is still sent by the
    // publish but never meets a fault.
    QList<Target> requests;
    // The requests any fake received that created a post, one entry per post.
    std::function<QStringList(const Services&)> posted;
    // The number of posts a complete publish creates. It is the upper bound in each run and the
    // exact count once the record says "published".
    int planned = 1;
};

// Returns one string per matching request, in the order the list holds them. The key decides when
// two posts count as the same one, as the duplicate check compares nothing but these strings.
QStringList bodiesOf(const std::vector<RecordedRequest>& requests, const QByteArray& method, const QString& path,
                     const std::function<QString(const RecordedRequest&)>& key)
{
    QStringList found;
    for (const RecordedRequest& request : requests) {
        if (request.method == method && request.path == path)
            found << key(request);
    }
    return found;
}

class PublishingFaults : public test::DraftFixture {
protected:
    // Built anew for each attempt, so the second attempt inherits nothing from the first in the
    // publisher's memory and has to rely on what the workspace recorded. The account comes
    // straight from the test data for whichever platform is asked for.
    std::unique_ptr<SocialPublisher> publisher(const Services& services)
    {
        return std::make_unique<SocialPublisher>(*workspace, services.transport(),
                                                 [this](SocialPlatform platform) -> QCoro::Task<ManagedSocialAccount> {
                                                     co_return test::faultTestAccount(platform);
                                                 });
    }

    // One attempt as the writer starts it: review, then publish. The record, or the sentence that
    // refused or ended it.
    QString attempt(SocialPublisher& with, const WorkspaceRecord& draft, const SocialPublishOptions& options)
    {
        try {
            // Looks the draft up by id again instead of using the record passed in, because an
            // earlier attempt or the recovery pass may have changed it since.
            const SocialPublishPlan plan = test::await(with.review(stored(draft.id()), options));
            test::await(with.publish(plan, false, false));
            // An empty string means that both calls ended without throwing. The outcome itself is
            // read separately, through receiptOf().
            return {};
        } catch (const std::exception& error) {
            return errorDescription(error);
        }
    }

    // The same attempt in a publishing process of its own, which the injector may kill. The
    // sentence it ended with, or "(killed)".
    QString attemptInProcess(Services& services, const WorkspaceRecord& draft, const SocialPublishOptions& options)
    {
        const auto [map, pem] = services.filesFor(helperFolder.path());
        QProcess helper;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Points the helper at the fakes in place of the real platforms. The rest of the
        // environment is inherited, which keeps the test data folder and library paths working.
        env.insert(QStringLiteral("QUILLMERE_ENDPOINTS"), map);
        helper.setProcessEnvironment(env);
        // The arguments are positional and go along even when empty, as they are for an article.
        // Of the options, just the image address and the subreddit are handed over, so another
        // option the helper should follow has to be added on both sides.
        helper.start(quillmere::test::besideTest(QUILLMERE_PUBLISH_ONCE_HELPER),
                     {folder.path(), draft.id(), pem, options.imageURL, options.subreddit});
        EXPECT_TRUE(helper.waitForStarted(10000));
        // Makes the helper known to the injector, whose server thread can now kill it while this
        // thread blocks in the wait below.
        services.injector->process = helper.processId();
        EXPECT_TRUE(helper.waitForFinished(60000));
        // Cleared as soon as the helper is gone, since the system may give its number to an
        // unrelated process.
        services.injector->process = 0;
        // The helper wrote to the workspace folder from another process, so the records held in
        // memory here are out of date until they are read again.
        workspace->reload();
        // On Unix, Qt reports a process ended by a signal as a crash exit, and that is how SIGKILL
        // shows up here. A helper that ends by itself is described by what it wrote to its error
        // output.
        if (helper.exitStatus() == QProcess::CrashExit)
            return QStringLiteral("(killed)");
        return QString::fromUtf8(helper.readAllStandardError()).trimmed();
    }

    WorkspaceRecord imageDraft(const QJsonObject& fields)
    {
        // A random name per draft keeps the runs of one workspace from sharing or overwriting an
        // image.
        const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".png");
        QDir(*workspace->directory()).mkpath(QStringLiteral("images"));
        QFile file(QDir(*workspace->directory()).filePath(QStringLiteral("images/") + name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(test::pngBytes());
        // Closed before the draft is stored, so the complete file is on disk by the time a record
        // refers to it.
        file.close();
        QJsonObject all = fields;
        all.insert(QStringLiteral("image"), QJsonObject{{QStringLiteral("file"), name}});
        return postDraft(all);
    }

    // An X post with an attached video of two upload segments in the workspace's videos folder.
    WorkspaceRecord videoDraft()
    {
        // 3 MiB and 100 bytes, or 3,145,828 bytes. The size must stay large enough for a second
        // segment, because the video scenario targets the second append; with a single segment
        // that fault would never be met.
        QByteArray bytes(3 * 1024 * 1024 + 100, Qt::Uninitialized);
        // Fills every byte, as the array starts uninitialized, and gives the same content and hash
        // in each run. The second term breaks the 256-byte repeat of the first: byte 1 is 31,
        // while byte 257 is 7967 + 1, which leaves 32.
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 31 + i / 257);
        const QString hash = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        const QString videos = media::videosFolder(*workspace);
        QDir().mkpath(videos);
        QFile file(videos + QStringLiteral("/") + hash + QStringLiteral(".mp4"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();
        // Size and hash are taken from the bytes just written, and the path from the file itself.
        // If the content above changes they follow, whereas the duration is a plain stated value.
        const WorkspaceRecord video = put(QStringLiteral("local-video"),
                                          {{"name", "Harbour.mp4"}, {"path", file.fileName()}, {"size", bytes.size()},
                                           {"hash", hash}, {"type", "video/mp4"}, {"duration", 30}});
        return postDraft({{"content", "The harbour at dawn."}, {"video", QJsonObject{{"id", video.id()}}}});
    }

    // Reads the workspace afresh, then returns the last matching publication in list order, or
    // nothing if no attempt was recorded. Articles use it too, since their publications name the
    // article under the same draftId field.
    std::optional<WorkspaceRecord> receiptOf(const QString& draftID) const
    {
        workspace->reload();
        std::optional<WorkspaceRecord> last;
        for (const WorkspaceRecord& record : ofKind(QStringLiteral("publication"))) {
            if (record["draftId"] == draftID)
                last = record;
        }
        return last;
    }

    // Holds the host map and the authorities for the helper, kept apart from the workspace folder
    // so that they don't mix with its records.
    test::TempFolder helperFolder;

    QList<Scenario> scenarios()
    {
        // Posts on X are compared by text alone. If a resent post differed in some other field of
        // its body, it would still be recognised as the same planned post.
        const auto tweetText = [](const RecordedRequest& request) {
            return QJsonDocument::fromJson(request.body).object().value(QStringLiteral("text")).toString();
        };
        // Compares the complete body. A resend that differs in some byte would pass as a different
        // post, but the scenarios using this plan a single post, so the limit on the count still
        // catches it.
        const auto whole = [](const RecordedRequest& request) { return QString::fromUtf8(request.body); };
        QList<Scenario> all;

        // The three paragraphs must differ from one another, because the duplicate check treats
        // equal texts as one post sent twice.
        Scenario thread{QStringLiteral("X thread of 3"), SocialPlatform::x, [this] {
                            return postDraft({{"format", "thread"},
                                              {"content", "First of the harbour thread.\n\nSecond of the harbour thread.\n\nThird of the harbour thread."}});
                        }};
        // All three targets share one route and differ just in the occurrence, so the fault moves
        // along the thread: with n = 3, two posts are already out and recorded normally when it
        // strikes.
        for (int n = 1; n <= 3; ++n)
            thread.requests << Target{"POST", QStringLiteral("/2/tweets"), n, QStringLiteral("post %1").arg(n)};
        thread.posted = [tweetText](const Services& s) { return bodiesOf(s.x.requests(), "POST", QStringLiteral("/2/tweets"), tweetText); };
        thread.planned = 3;
        all << thread;

        Scenario video{QStringLiteral("X post with video"), SocialPlatform::x, [this] { return videoDraft(); }};
        // Three of the four targets are upload steps that create no post; a fault there should
        // leave nothing published by itself, which is why posted looks at /2/tweets alone.
        video.requests = {{"POST", QStringLiteral("/2/media/upload/initialize"), 1, QStringLiteral("video initialize")},
                          {"POST", Services::xVideo + QStringLiteral("/append"), 2, QStringLiteral("second append")},
                          {"POST", Services::xVideo + QStringLiteral("/finalize"), 1, QStringLiteral("video finalize")},
                          {"POST", QStringLiteral("/2/tweets"), 1, QStringLiteral("post")}};
        video.posted = [tweetText](const Services& s) { return bodiesOf(s.x.requests(), "POST", QStringLiteral("/2/tweets"), tweetText); };
        all << video;

        Scenario linkedIn{QStringLiteral("LinkedIn with image"), SocialPlatform::linkedin, [this] {
                              return imageDraft({{"platform", "linkedin"}, {"content", "The harbour opened today."}});
                          }};
        // The upload goes to a different fake than the other two requests. One target list can
        // still cover them, because all fakes share one injector and received() searches them all.
        linkedIn.requests = {{"POST", QStringLiteral("/rest/images"), 1, QStringLiteral("initialize")},
                             {"PUT", Services::linkedInUpload, 1, QStringLiteral("PUT image")},
                             {"POST", QStringLiteral("/rest/posts"), 1, QStringLiteral("post")}};
        linkedIn.posted = [whole](const Services& s) { return bodiesOf(s.linkedIn.requests(), "POST", QStringLiteral("/rest/posts"), whole); };
        all << linkedIn;

        Scenario instagram{QStringLiteral("Instagram image"), SocialPlatform::instagram, [this] {
                               return postDraft({{"platform", "instagram"}, {"format", "image"}, {"content", "The harbour at dawn."}});
                           }};
        instagram.options.imageURL = QStringLiteral("https://images.example.com/harbour.jpg");
        // Only media_publish creates the post. The container and status requests come before it,
        // while the permalink request comes after, so a fault on the last one meets a post that is
        // already out.
        instagram.requests = {{"POST", QStringLiteral("/v25.0/%1/media").arg(test::faultInstagramAccount), 1, QStringLiteral("container")},
                              {"GET", QStringLiteral("/v25.0/") + Services::igContainer, 1, QStringLiteral("status")},
                              {"POST", QStringLiteral("/v25.0/%1/media_publish").arg(test::faultInstagramAccount), 1, QStringLiteral("publish")},
                              {"GET", QStringLiteral("/v25.0/") + Services::igMedia, 1, QStringLiteral("permalink")}};
        instagram.posted = [whole](const Services& s) {
            return bodiesOf(s.instagram.requests(), "POST", QStringLiteral("/v25.0/%1/media_publish").arg(test::faultInstagramAccount), whole);
        };
        all << instagram;

        Scenario reddit{QStringLiteral("Reddit text"), SocialPlatform::reddit, [this] {
                            return postDraft({{"platform", "reddit"}, {"format", "post"}, {"content", "The harbour opened today."}});
                        }};
        reddit.options.subreddit = QStringLiteral("quillmere");
        reddit.requests = {{"POST", QStringLiteral("/api/submit"), 1, QStringLiteral("submit")}};
        reddit.posted = [whole](const Services& s) { return bodiesOf(s.reddit.requests(), "POST", QStringLiteral("/api/submit"), whole); };
        all << reddit;

        // A photo TikTok pulls from the writer's public address (an account of the writer's own app).
        Scenario tiktok{QStringLiteral("TikTok photo"), SocialPlatform::tiktok, [this] {
                            return postDraft({{"platform", "tiktok"}, {"format", "image"}, {"content", "The harbour at dawn."}});
                        }};
        tiktok.options.imageURL = QStringLiteral("https://images.example.com/harbour.jpg");
        tiktok.options.tiktok = test::faultTikTokChoices(QStringLiteral("The harbour at dawn."));
        const QString init = test::FakeTikTokService::publish("content/init/");
        // The post counts as created at content/init/. A fault on the status request therefore
        // strikes when the service already holds the photo, and a second init would be a second
        // post.
        tiktok.requests = {{"POST", test::FakeTikTokService::publish("creator_info/query/"), 1, QStringLiteral("creator")},
                           {"POST", init, 1, QStringLiteral("announce")},
                           {"POST", test::FakeTikTokService::publish("status/fetch/"), 1, QStringLiteral("status")}};
        tiktok.posted = [whole, init](const Services& s) { return bodiesOf(s.tiktok.requests(), "POST", init, whole); };
        all << tiktok;
        return all;
    }
};

// The publishes of scenarios(), in its order, each met by each fault in a test of its own: one publish
// and one fault take a few seconds, where all of them together would near a test's time limit on a
// loaded machine.
const char* const scenarioNames[]{"X thread of 3", "X post with video", "LinkedIn with image",
                                  "Instagram image",  "Reddit text",      "TikTok photo"};

// Adds parameters to the existing fixture through WithParamInterface, so the article test below
// can use the same fixture without any.
class PublishingFaultsOfOnePublish : public PublishingFaults,
                                     public ::testing::WithParamInterface<std::tuple<const char*, Injected>> {};

TEST_P(PublishingFaultsOfOnePublish, NoFaultLeavesAPlannedPostTwiceOrShowsTheWriterOtherThanWhatTheServiceHolds)
{
    const auto [name, fault] = GetParam();
    const QList<Scenario> all = scenarios();
    // Every publish has its tests: a publish added to scenarios() is named above too.
    ASSERT_EQ(all.size(), qsizetype(std::size(scenarioNames)));
    // The iterator points into the list above, which therefore has to stay alive and unchanged for
    // the whole test.
    const auto scenario = std::find_if(all.cbegin(), all.cend(), [&](const Scenario& each) { return each.name == QLatin1String(name); });
    ASSERT_NE(scenario, all.cend()) << name;
    QStringList table{QStringLiteral("publish | request (times received) | fault | first attempt: status, sentence | next "
                                     "attempt: posts received/planned, status, draft, sentence")};
    // Each targeted request gets its own fakes, injector and draft, so counts start at zero and no
    // run sees the posts of another.
    for (const Target& target : scenario->requests) {
        const std::string where = QString(scenario->name + QStringLiteral(" / ") + target.label + QStringLiteral(" / ")).toStdString()
            + faultName(fault);
        SCOPED_TRACE(where);
        Services services;
        // Target and fault are set before the first request goes out, since the server threads
        // read them in pass().
        services.injector->target = target;
        services.injector->fault = fault;
        const WorkspaceRecord draft = scenario->draft();

        // The killed case needs a process of its own: a SIGKILL to a publisher living in this
        // process would end the test itself.
        const QString first = fault == Injected::killed ? attemptInProcess(services, draft, scenario->options)
                                                        : attempt(*publisher(services), draft, scenario->options);
        const QStringList afterFirst = scenario->posted(services);
        const std::optional<WorkspaceRecord> firstReceipt = receiptOf(draft.id());
        const QString firstStatus = firstReceipt ? (*firstReceipt)["status"] : QStringLiteral("-");

        // The next attempt as the writer or the due-post runner makes it: the recovery pass
        // runs at start, then a fresh publisher publishes the same draft.
        services.injector->fault = Injected::none;
        // Deals with an attempt that a dead process left open, as a restart would. It has to run
        // before the snapshot below, which records what the second attempt will find.
        recoverInterruptedPublications(*workspace);
        const std::optional<WorkspaceRecord> before = receiptOf(draft.id());
        const QString second = attempt(*publisher(services), draft, scenario->options);
        const QStringList posted = scenario->posted(services);
        const std::optional<WorkspaceRecord> receipt = receiptOf(draft.id());
        // From here on everything is read from the record. The first attempt may have left none,
        // shown as a dash, but after the second one there must be a record.
        ASSERT_TRUE(receipt.has_value());
        const QString status = (*receipt)["status"];
        const QString error = (*receipt)["error"];
        const QString draftStatus = stored(draft.id()).scheduleStatus();

        // Never more than one of each planned post.
        EXPECT_LE(posted.size(), scenario->planned);
        // Catches what the count alone would miss. For a thread, the texts first, second, second
        // make three posts, within the plan of three, but the set holds only two.
        EXPECT_EQ(QSet<QString>(posted.begin(), posted.end()).size(), posted.size()) << "a post went out twice";
        // An attempt shown as uncertain refuses a new one until the writer allows it.
        if (before && (*before)["status"] == QLatin1String("uncertain")) {
            EXPECT_EQ(posted, afterFirst) << "an uncertain publication was sent again";
        }
        // What the writer sees matches what the service holds.
        const int recorded = int(recordedSteps(*receipt).size());
        // The record may lag behind the service but never run ahead of it. If the answer to the
        // second post of a thread is lost, the service holds 2 posts and 1 may be recorded; that
        // gap is allowed here, and the check further down then demands the status "uncertain".
        EXPECT_LE(recorded, posted.size()) << "a step is recorded that the service does not hold";
        if (status == QLatin1String("published")) {
            EXPECT_EQ(posted.size(), scenario->planned);
        }
        // A failed thread may still have posts out, as long as the record lists each of them: one
        // post held and one recorded is a truthful failure, one held and none recorded is not.
        if (status == QLatin1String("failed")) {
            EXPECT_EQ(posted.size(), recorded) << "a post the service holds is shown as failed";
        }
        if (posted.size() > recorded) {
            EXPECT_EQ(status, QStringLiteral("uncertain")) << "a post the service holds is not accounted for";
        }
        EXPECT_NE(status, QStringLiteral("publishing")) << "the attempt was left open";
        if (status == QLatin1String("published")) {
            // The draft has its own word for the outcome: "posted" goes with a publication that is
            // "published", while "uncertain" is the same on both.
            EXPECT_EQ(draftStatus, QStringLiteral("posted"));
        } else if (status == QLatin1String("uncertain")) {
            EXPECT_EQ(draftStatus, QStringLiteral("uncertain")) << "a post that may be out is shown as failed";
        } else {
            EXPECT_NE(draftStatus, QStringLiteral("posted"));
        }

        const auto orDash = [](const QString& text) { return text.isEmpty() ? QStringLiteral("-") : text; };
        // Each arg call fills the lowest numbered places still open, so the order of the calls
        // matters: the first fills %1 to %5, the two counts %6 and %7, the last %8 to %10. The
        // final column falls back to the record's error when the second attempt threw nothing.
        table << QStringLiteral("%1 | %2 | %3 | %4, %5 | %6/%7, %8, %9, %10")
                     .arg(scenario->name, QStringLiteral("%1 (%2)").arg(target.label).arg(services.received(target)),
                          QString::fromLatin1(faultName(fault)), firstStatus, orDash(first))
                     .arg(posted.size())
                     .arg(scenario->planned)
                     .arg(status, orDash(draftStatus), orDash(second.isEmpty() ? error : second));
    }
    // Printed after the loop, so a fatal assertion inside it ends the test without a table.
    std::fputs((table.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// Six publishes times four faults give 24 tests. Together the publishes list 18 requests, which
// makes 72 faulted runs. The case without a fault is left out here and appears only in the article
// test.
INSTANTIATE_TEST_SUITE_P(
    EachFault, PublishingFaultsOfOnePublish,
    ::testing::Combine(::testing::ValuesIn(scenarioNames),
                       ::testing::Values(Injected::dropConnection, Injected::serverError, Injected::noAnswer, Injected::killed)),
    [](const ::testing::TestParamInfo<PublishingFaultsOfOnePublish::ParamType>& info) {
        // "X thread of 3" and "no answer (time limit)" become "XThreadOf3_NoAnswerTimeLimit".
        const auto words = [](const char* text) {
            // GoogleTest accepts just letters, digits and underscores in these names. Other
            // characters are dropped, and the next kept one is raised to upper case.
            std::string joined;
            bool start = true;
            for (const char* c = text; *c; ++c) {
                // The cast is needed because isalnum is undefined for negative char values. Digits
                // count as letters here, so "5xx" stays as it is.
                const bool letter = std::isalnum(static_cast<unsigned char>(*c));
                if (letter)
                    joined += start ? char(std::toupper(static_cast<unsigned char>(*c))) : *c;
                start = !letter;
            }
            return joined;
        };
        return words(std::get<0>(info.param)) + "_" + words(faultName(std::get<1>(info.param)));
    });

// An X article's two requests (create the draft on X, publish it) meet the same faults. Whatever
// happens, X never holds a second draft or a second publication of the article, an attempt that may
// have gone out is never sent again before the writer checks, and the article shows what X holds.
TEST_F(PublishingFaults, AnXArticleIsNeverCreatedOrPublishedTwiceWhateverMeetsItsTwoRequests)
{
    // The order is relied on below, where index 0 is read as the draft count and index 1 as the
    // publish count.
    const QList<Target> requests{{"POST", QStringLiteral("/2/articles/draft"), 1, QStringLiteral("create draft")},
                                 {"POST", Services::articlePublish, 1, QStringLiteral("publish")}};
    QStringList table{QStringLiteral("article request (times received) | fault | first attempt: status, phase, sentence | "
                                     "next attempt: drafts/publishes received, status, article state, sentence")};
    for (const Target& target : requests) {
        // The run without a fault is the baseline: it shows that the two requests do lead to a
        // published article when nothing interferes.
        for (const Injected fault : {Injected::none, Injected::dropConnection, Injected::serverError, Injected::noAnswer,
                                     Injected::killed}) {
            SCOPED_TRACE(QString(target.label + QStringLiteral(" / ")).toStdString() + faultName(fault));
            Services services;
            services.injector->target = target;
            services.injector->fault = fault;
            const WorkspaceRecord article = put(QStringLiteral("article"),
                                                {{"title", "The harbour"}, {"body", "The pier **reopened**."},
                                                 {"platform", "x"}, {"state", "draft"}},
                                                projectID);
            // Makes one attempt with a fresh publisher and the article as it is stored at that
            // moment. It returns an empty string on success and the error's sentence otherwise, in
            // the same form as attempt().
            const auto publishOnce = [&]() -> QString {
                try {
                    publishing::XArticlePublisher articles = publisher(services)->articlePublisher();
                    const XArticlePublishPlan plan(stored(article.id()), test::faultTestAccount(SocialPlatform::x));
                    test::await(articles.publish(plan, false));
                    return {};
                } catch (const std::exception& error) {
                    return errorDescription(error);
                }
            };
            const QString first = fault == Injected::killed ? attemptInProcess(services, article, {}) : publishOnce();
            const std::optional<WorkspaceRecord> firstRecord = receiptOf(article.id());
            // Counted from what the fakes received, before the second attempt starts, so the later
            // comparison shows whether that attempt sent anything.
            const int draftsAfterFirst = services.received(requests[0]);
            const int publishesAfterFirst = services.received(requests[1]);

            services.injector->fault = Injected::none;
            recoverInterruptedPublications(*workspace);
            const std::optional<WorkspaceRecord> before = receiptOf(article.id());
            const QString second = publishOnce();
            const std::optional<WorkspaceRecord> record = receiptOf(article.id());
            ASSERT_TRUE(record.has_value());
            const QString status = (*record)["status"];
            const QString state = stored(article.id())["state"];
            const int drafts = services.received(requests[0]);
            const int publishes = services.received(requests[1]);

            // Both limits span the two attempts together. If the answer to the draft request is
            // lost, a second attempt that simply started over would bring this count to 2.
            EXPECT_LE(drafts, 1) << "X holds a second draft of the article";
            EXPECT_LE(publishes, 1) << "the article was published twice";
            EXPECT_NE(status, QStringLiteral("publishing")) << "the attempt was left open";
            if (before && (*before)["status"] == QLatin1String("uncertain")) {
                EXPECT_EQ(drafts, draftsAfterFirst) << "an uncertain attempt was sent again";
                EXPECT_EQ(publishes, publishesAfterFirst) << "an uncertain attempt was sent again";
            }
            // Stricter than the test for posts: only "published" and "uncertain" are accepted.
            // Each fault strikes after X acted, so "failed" would tell the writer that nothing is
            // there while X may hold the draft or the article.
            if (status == QLatin1String("published")) {
                EXPECT_EQ(publishes, 1);
                EXPECT_EQ(state, QStringLiteral("published"));
            } else {
                EXPECT_EQ(status, QStringLiteral("uncertain")) << "X may hold the article but it is shown as " << status.toStdString();
                EXPECT_EQ(state, QStringLiteral("uncertain"));
            }
            // Without this check the baseline could end as "uncertain" and still satisfy
            // everything above.
            if (fault == Injected::none) {
                EXPECT_EQ(status, QStringLiteral("published"));
            }

            const auto orDash = [](const QString& text) { return text.isEmpty() ? QStringLiteral("-") : text; };
            // Filled from the lowest open place upward as well: label and count first, then %3 to
            // %6, the two totals, and %9 to %11 last. A record without a phase shows a dash, as
            // does a missing record.
            table << QStringLiteral("%1 (%2) | %3 | %4, %5, %6 | %7/%8, %9, %10, %11")
                         .arg(target.label)
                         .arg(services.received(target))
                         .arg(QString::fromLatin1(faultName(fault)),
                              firstRecord ? (*firstRecord)["status"] : QStringLiteral("-"),
                              firstRecord ? orDash((*firstRecord)["phase"]) : QStringLiteral("-"), orDash(first))
                         .arg(drafts)
                         .arg(publishes)
                         .arg(status, state, orDash(second));
        }
    }
    std::fputs((table.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

} // namespace
