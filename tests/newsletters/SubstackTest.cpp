// The newsletter service over real HTTPS to a fake service on 127.0.0.1, reached through the
// endpoints map: the web session's address rules, pacing, cookies and failures; the account and
// its publications; the action frame; draft sync, the send and the refresh with their faults (a
// send process killed in the middle among them); and the due-newsletter job on the job clock.

#include "newsletters/DueNewsletters.h"
#include "newsletters/NewsletterDocument.h"
#include "newsletters/NewsletterJobs.h"
#include "newsletters/NewsletterSession.h"
#include "newsletters/Substack.h"
#include "newsletters/WorkspaceNewsletters.h"
#include "platform/jobs/JobRegistry.h"
#include "workspace/WorkspaceLocation.h"

#include "FakeSubstack.h"
#include "support/LockHolder.h"
#include "support/TestImages.h"
#include "support/WorkspaceFixture.h"
#include "support/fakes/FakeJobClock.h"
#include "support/fakes/MemorySecretStore.h"

#include "base/Json.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QSslCertificate>

#include <atomic>
#include <memory>

#include <cstdio>

using namespace quillmere;
using namespace quillmere::newsletters;
using namespace std::chrono_literals;
using test::Fault;
using test::errorOf;

namespace {

// A job clock that never really waits: a sleep returns at once and is recorded; the time moves
// only when the test advances it.
class JumpingClock final : public JobClock {
public:
    // Changes only through advance(), so a test knows the exact pause the session should ask for:
    // no real time leaks into the pacing sums.
    std::chrono::milliseconds now() const override { return m_now; }
    QCoro::Task<void> sleep(std::chrono::milliseconds duration, const CancellationToken&) override
    {
        // Only a real pause is recorded, so an empty `sleeps` means that no request was held back,
        // even if a caller asked for a sleep of zero. The token is ignored, since nothing here
        // lasts long enough to be cancelled. The clock does not move either: after a recorded
        // sleep of 700 ms, now() still gives the earlier time until the test advances it.
        if (duration > std::chrono::milliseconds(0))
            sleeps.push_back(duration);
        co_return;
    }
    void advance(std::chrono::milliseconds by) { m_now += by; }
    std::vector<std::chrono::milliseconds> sleeps;

private:
    // Above zero from the start. A gate key that was never used reports 0 ms as its earliest time,
    // so the first request begins at max(100000, 0) and has nothing to wait for.
    std::chrono::milliseconds m_now{100000};
};

// The block document's own operations, as a real send uses them; the cover is the file given (none:
// unavailable), wherever the newsletter says it is stored.
NewsletterBodies testBodies(const QString& coverFile = {})
{
    // The path is captured by value because the returned bodies outlive this call and its
    // argument. With the default empty path the callback answers nullopt, which is enough for
    // newsletters without a cover; a test with a cover passes the file itself.
    return NewsletterBodies::document([coverFile](const Workspace&, const WorkspaceRecord&) -> std::optional<QString> {
        if (coverFile.isEmpty())
            return std::nullopt;
        return coverFile;
    });
}

// These sentences are compared word for word with what the service reports, so a change of wording
// there has to be made here too.
const QString signInFirst = QStringLiteral("Sign in to Substack in Connections.");
const QString notSubstack = QStringLiteral("This request requires a Substack address.");
const QString changedInSubstack = QStringLiteral("The draft changed in Substack. Open its editor and review the changes.");
const QString differs = QStringLiteral("The Substack draft differs from this newsletter. Check its editor.");

class SubstackTest : public test::WorkspaceFixture {
protected:
    // The order matters. The session's time source dereferences `workspace`, so the base fixture
    // is set up before the session is used. The fake's certificate authority has to be trusted
    // before the first HTTPS request. The sign-in comes last, so that each test starts with
    // cookies but with no account or publication chosen.
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        http.trustAlso(service.server.authority());
        // Four seconds for a whole request and two without any data: a fault that never answers
        // then costs a test a few seconds. Tests that move megabytes raise both limits themselves.
        session.setLimits({.deadline = 4000ms, .idle = 2000ms});
        signIn();
    }

    // Replaces whatever sign-in the session held. The two cookies differ in their domain on
    // purpose: ".substack.com" with its leading dot also goes to publication hosts, while
    // "substack.com" goes to that host alone. `expires` applies to the first cookie only.
    void signIn(std::optional<QDateTime> expires = std::nullopt)
    {
        test::await(session.signedIn({{"substack.sid", "s3cret", ".substack.com", "/", expires},
                                      {"theme", "dark", "substack.com", "/", std::nullopt}}));
    }

    // Each call builds a new service object, so whatever must last between two calls lives in the
    // workspace, the status or the session. That lets a test write substack().connect() and then
    // substack().select("77"). The temporary ends with its full expression, so the task it returns
    // has to be awaited in that same expression, as the helpers here do.
    Substack substack(NewsletterBodies bodies = testBodies()) { return Substack(*workspace, status, session, std::move(bodies)); }

    QJsonObject call(const QString& method, const QString& address, std::optional<QJsonObject> body = std::nullopt)
    {
        // Past the longest limits a test gives the session: the request ends by them, not by this.
        return test::await(session.request(method, address, std::move(body)), 90000);
    }
    // The error of a request that must fail.
    std::pair<QString, bool> failure(const QString& method, const QString& address)
    {
        // A GET goes out without a body, any other method with an empty object. The request error
        // is caught before std::exception because it alone carries the uncertain flag; other
        // errors are given as certain. A request that succeeds falls through to an empty sentence,
        // which matches none of the expected ones, so a missing failure shows up in the
        // comparison.
        try {
            call(method, address, method == QLatin1String("GET") ? std::nullopt : std::optional<QJsonObject>(QJsonObject()));
        } catch (const SubstackRequestError& error) {
            return {error.errorDescription(), error.uncertain()};
        } catch (const std::exception& error) {
            return {errorDescription(error), false};
        }
        return {};
    }

    // Connected, with the writer's publication chosen.
    void connect()
    {
        // The choice is a step of its own because connecting stores the account and its
        // publications but leaves none selected, and a sync needs one. 77 is the id of the
        // writer's publication in the fake profile.
        test::await(substack().connect());
        substack().select("77");
    }

    WorkspaceRecord newsletter(const QJsonObject& extra = {})
    {
        // A complete newsletter that is ready to sync. `extra` is inserted over the defaults, so
        // {"title", "Untitled newsletter"} replaces "First issue" while the subtitle and the body
        // stay.
        QJsonObject fields{{"title", "First issue"}, {"subtitle", "A start"}, {"body", "Hello, readers."}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            fields.insert(it.key(), it.value());
        return add("newsletter", fields);
    }
    WorkspaceRecord sync(const WorkspaceRecord& item) { return test::await(substack().sync(item.id())); }
    QString syncError(const WorkspaceRecord& item)
    {
        // Empty when the sync succeeds, otherwise the sentence the writer would see.
        return errorOf([&] { sync(item); });
    }
    std::vector<test::RecordedRequest> requestsTo(const QByteArray& method)
    {
        // Searches the whole log since the fixture was built, not just the latest action. Counts
        // taken from it therefore include every earlier sync or send of the same test; tests that
        // need a single step remember the log's size and look past it.
        std::vector<test::RecordedRequest> found;
        for (const auto& request : service.server.requests()) {
            if (request.method == method)
                found.push_back(request);
        }
        return found;
    }

    test::TempFolder endpointsFolder;
    test::FakeSubstack service;
    // Members are built in the order they are declared: the folder and the fake service must exist
    // before this client can read an endpoints file that names the fake's address. Moving this
    // line above either of them would use an object that is not built yet.
    HttpClient http{ServiceEndpoints::fromFile(service.endpointsFile(endpointsFolder.path()))};
    std::shared_ptr<JumpingClock> clock = std::make_shared<JumpingClock>();
    // Kept as a member, apart from the session that is given it, so a test can ask it from outside
    // whether a request reserved a slot.
    KeyGate gate{clock};
    MemorySecretStore secrets;
    // The expiry of cookies is judged by the workspace's time, not by the jumping clock, which
    // serves the pacing. The lambda looks up `workspace` on each call, so it follows a test that
    // replaces the workspace with another one.
    SubstackSession session{http, secrets, clock, gate, [this] { return workspace->now(); },
                            std::make_unique<MemorySubstackCookies>()};
    NewsletterStatus status;
};

} // namespace

TEST(SubstackAddresses, OnlyTheMainHostAndOneLabelBelowItAsWritten)
{
    const struct {
        const char* address;
        bool service;
        bool origin;
    } cases[] = {
        {"https://substack.com/api/v1/user/profile/self", true, false},
        {"https://substack.com", true, false},
        {"https://writer.substack.com", true, true},
        {"https://writer.substack.com/", true, false},
        {"https://writer.substack.com/api/v1/drafts?x=1", true, false},
        {"https://my-pub2.substack.com", true, true},
        {"http://writer.substack.com", false, false},
        {"HTTPS://writer.substack.com", false, false},
        {"https://Writer.substack.com", false, false},
        {"https://writer.substack.com:443", false, false},
        {"https://user@writer.substack.com", false, false},
        {"https://user:pw@writer.substack.com", false, false},
        {"https://a.b.substack.com", false, false},
        {"https://-writer.substack.com", false, false},
        {"https://writer_.substack.com", false, false},
        {"https://writer.substack.com.evil.com", false, false},
        {"https://evilsubstack.com", false, false},
        {"https://wrïter.substack.com", false, false},
    };
    for (const auto& item : cases) {
        // Read as UTF-8 because one of the addresses holds a letter outside ASCII, which must
        // reach the check unharmed in order to be refused for what it is.
        const QString address = QString::fromUtf8(item.address);
        EXPECT_EQ(SubstackAddresses::host(address).has_value(), item.service) << item.address;
        EXPECT_EQ(SubstackAddresses::publicationOrigin(address), item.origin) << item.address;
    }
    // Sign-in pages may also lie on another provider's host, so this check admits more hosts than
    // the one for requests. It is as strict about the rest: a port, plain http or an unrelated
    // host is refused.
    EXPECT_TRUE(SubstackAddresses::loginAddress("https://accounts.google.com/signin"));
    EXPECT_TRUE(SubstackAddresses::loginAddress("https://substack.com/sign-in"));
    EXPECT_FALSE(SubstackAddresses::loginAddress("https://accounts.google.com:8443/signin"));
    EXPECT_FALSE(SubstackAddresses::loginAddress("http://appleid.apple.com/"));
    EXPECT_FALSE(SubstackAddresses::loginAddress("https://example.com/"));
}

TEST(SubstackCookies, TheHandedOverFormKeepsEveryCookieAndDropsBrokenEntries)
{
    // One cookie has an expiry and the other has none, so the round trip covers both forms, and
    // the comparison also holds the domain, the path and the order.
    const QList<SubstackCookie> cookies{{"substack.sid", "abc", ".substack.com", "/", QDateTime(QDate(2030, 1, 2), QTime(3, 4), Qt::UTC)},
                                        {"connect.sid", "def", "writer.substack.com", "/api", std::nullopt}};
    EXPECT_EQ(decodeCookies(encodeCookies(cookies)), cookies);
    EXPECT_TRUE(holdsSignIn(cookies));
    // Three broken entries, each dropped by itself: one with a name and nothing else, one that is
    // complete but for an expiry that is no time, and a number where an object belongs. The result
    // is an empty list, not an error.
    EXPECT_EQ(decodeCookies(R"([{"name":"a"},{"name":"b","value":"1","domain":"x","path":"/","expires":"soon"},7])").size(), 0);
    EXPECT_TRUE(decodeCookies("not json").isEmpty());
}

// A test workspace's sign-in lives in memory and is gone with the process; any other workspace's
// is kept in the keyring, and only there.
TEST(SubstackSignInStore, ATestWorkspaceNeverWritesTheSignInToTheKeyring)
{
    const QByteArray variable(workspaceEnvironmentVariable);
    // Unset and set-but-empty are different states: qgetenv gives an empty array for both, so the
    // variable is tested first. Only then can the guard below put back exactly what was there.
    const std::optional<QByteArray> before =
        qEnvironmentVariableIsSet(variable.constData()) ? std::optional(qgetenv(variable.constData())) : std::nullopt;
    // A guard rather than a line at the end, because an exception from an awaited task would skip
    // that line and leave the variable changed for the tests that run later in this process.
    const auto restore = qScopeGuard([&] {
        if (before)
            qputenv(variable.constData(), *before);
        else
            qunsetenv(variable.constData());
    });
    const QList<SubstackCookie> signIn{{"substack.sid", "s3cret", ".substack.com", "/", std::nullopt}};
    for (const bool testWorkspace : {true, false}) {
        if (testWorkspace)
            qputenv(variable.constData(), "/tmp/quillmere-test-workspace");
        else
            qunsetenv(variable.constData());
        // Everything is built anew in each round, after the variable is set, and the session is
        // given no cookie store. The storage it picks by itself is what is under test, which the
        // shared fixture would hide by passing one.
        HttpClient http;
        MemorySecretStore secrets;
        const auto clock = std::make_shared<JumpingClock>();
        SubstackSession session{http, secrets, clock, KeyGate(clock), [] { return QDateTime::currentDateTimeUtc(); }};
        test::await(session.signedIn(signIn));
        // The sign-in can be read back through the session in both rounds. Only the next check
        // tells them apart: in the first round the secret store holds nothing, in the second it
        // holds the cookies.
        EXPECT_EQ(test::await(session.storage().cookies()), signIn) << testWorkspace;
        const auto kept = test::await(secrets.read(KeyringSubstackCookies::keyringService, KeyringSubstackCookies::keyringAccount));
        EXPECT_EQ(kept.has_value(), !testWorkspace) << testWorkspace;
        // Clearing has to empty whichever storage was picked. In the first round the secret store
        // was empty before and simply stays so.
        test::await(session.clear());
        EXPECT_TRUE(test::await(session.storage().cookies()).isEmpty()) << testWorkspace;
        EXPECT_FALSE(test::await(secrets.read(KeyringSubstackCookies::keyringService, KeyringSubstackCookies::keyringAccount)))
            << "disconnecting clears the keyring";
    }
}

TEST(SubstackRecordIDs, OneToTwentyFourDigitsFromAStringOrAWholeNumber)
{
    EXPECT_EQ(Substack::remoteID(QJsonValue(123)), "123");
    // Larger than 2^53, so a double could not hold it exactly. It is given as a 64-bit integer and
    // has to come back digit for digit.
    EXPECT_EQ(Substack::remoteID(QJsonValue(qint64(123456789012345678))), "123456789012345678");
    // An id is kept as the text it came in: turning it into a number would lose the zeros and name
    // another record.
    EXPECT_EQ(Substack::remoteID(QJsonValue("007")), "007");
    EXPECT_EQ(Substack::remoteID(QJsonValue(QString(24, '9'))), QString(24, '9'));
    // The edges of the rule: no digits at all, 25 digits where 24 nines just passed, a fraction, a
    // negative number, a number far too large to be exact, and values that are neither text nor
    // number. Each gives the same sentence, so a caller can't take a refused id for an empty one.
    for (const QJsonValue& refused : {QJsonValue(""), QJsonValue("12a"), QJsonValue(QString(25, '1')), QJsonValue(1.5),
                                      QJsonValue(-1), QJsonValue(1e30), QJsonValue(true), QJsonValue(QJsonValue::Null),
                                      QJsonValue(QJsonArray{1}), QJsonValue(QJsonValue::Undefined)})
        EXPECT_EQ(errorOf([&] { Substack::remoteID(refused); }), "Substack returned an invalid record ID.")
            << refused.toVariant().toString().toStdString();
}

// The editor's address needs a draft id and the publication the newsletter was synced to; the
// e-mail flag is true only when the record says so with a Boolean.
TEST(SubstackLinks, TheEditorAddressAndTheEmailFlagReadOnlyWhatTheRecordHolds)
{
    // The publication as a synced newsletter stores it. The editor address is built from its
    // origin and the draft id, so both are checked before they become part of a link.
    const QJsonObject writer{{"id", "77"}, {"name", "The Writer"}, {"origin", "https://writer.substack.com"}, {"userId", "4242"},
                             {"role", "admin"}};
    QJsonObject trailingSlash = writer;
    // One slash is enough to make this no origin, and then there is no link at all rather than one
    // with a doubled slash.
    trailingSlash.insert("origin", "https://writer.substack.com/");
    const struct {
        const char* name;
        QJsonObject fields;
        std::optional<QUrl> expected;
    } cases[] = {
        {"linked", {{"publication", writer}, {"remoteId", "101"}}, QUrl("https://writer.substack.com/publish/post/101")},
        {"a numeric id", {{"publication", writer}, {"remoteId", 101}}, QUrl("https://writer.substack.com/publish/post/101")},
        {"no draft id", {{"publication", writer}, {"remoteId", ""}}, std::nullopt},
        {"an id that is not digits", {{"publication", writer}, {"remoteId", "10/../x"}}, std::nullopt},
        {"no publication", {{"remoteId", "101"}}, std::nullopt},
        {"an origin with a path", {{"publication", trailingSlash}, {"remoteId", "101"}}, std::nullopt},
    };
    // The numeric id 101 and the text "101" lead to the same address. An id such as "10/../x"
    // gives none, since it would change the path of the link.
    for (const auto& c : cases)
        EXPECT_EQ(Substack::editorURL(WorkspaceRecord("newsletter", c.fields)), c.expected) << c.name;

    EXPECT_TRUE(Substack::emails(WorkspaceRecord("newsletter", {{"sendEmail", true}})));
    // Text and numbers that look true still count as no. An undefined value is not stored in a
    // JSON object, so the last case is a record without the field.
    for (const QJsonValue& other : {QJsonValue(false), QJsonValue("true"), QJsonValue(1), QJsonValue(QJsonValue::Undefined)})
        EXPECT_FALSE(Substack::emails(WorkspaceRecord("newsletter", {{"sendEmail", other}})));
    EXPECT_EQ(Substack::audienceLabel("founding"), "Founding members");
    EXPECT_EQ(Substack::audienceLabel("everyone"), "Everyone");
}

// Follows two requests to different hosts and reads what arrived at the fake: which cookies are
// sent, and the headers derived from the address, both depend on the host of the request.
TEST_F(SubstackTest, ARequestCarriesTheSignInCookiesAndBrowserHeaders)
{
    const QJsonObject profile = call("GET", "https://substack.com/api/v1/user/profile/self");
    EXPECT_EQ(profile.value("name").toString(), "Ada Writer");
    const auto sent = service.server.requests().back();
    EXPECT_EQ(sent.header("host"), "substack.com");
    EXPECT_EQ(sent.header("accept"), "application/json");
    // Origin and referer follow the host that is asked, not a fixed one: the second request, to
    // the publication, carries that publication's own origin.
    EXPECT_EQ(sent.header("origin"), "https://substack.com");
    EXPECT_EQ(sent.header("referer"), "https://substack.com/");
    // The cookies are joined in the order they were handed over. Both match here, because a domain
    // with a leading dot covers the main host as well as those below it.
    EXPECT_EQ(sent.header("cookie"), "substack.sid=s3cret; theme=dark");

    // The dotted cookie goes to every publication host; the main host's own one does not.
    call("POST", "https://writer.substack.com/api/v1/drafts", QJsonObject{{"draft_title", "T"}});
    const auto created = service.server.requests().back();
    EXPECT_EQ(created.header("cookie"), "substack.sid=s3cret");
    EXPECT_EQ(created.header("origin"), "https://writer.substack.com");
    EXPECT_EQ(created.header("content-type"), "application/json");
    EXPECT_EQ(json::parseObject(created.body).value_or(QJsonObject()).value("draft_title").toString(), "T");
}

TEST_F(SubstackTest, CookiesAreChosenByExpiryDomainAndPath)
{
    // Taken from the source the session itself uses for expiry. With another clock, a cookie one
    // second past its end might still count as valid.
    const QDateTime now = workspace->now();
    test::await(session.signedIn({{"substack.sid", "old", ".substack.com", "/", now.addSecs(-1)}}));
    // An expired cookie counts as none at all, so the request fails with the call to sign in and
    // not with an answer from the service.
    EXPECT_EQ(failure("GET", "https://substack.com/api/v1/user/profile/self").first, signInFirst);

    test::await(session.signedIn({{"connect.sid", "p", "writer.substack.com", "/api", now.addSecs(3600)}}));
    service.server.on("GET", "/api/v1/ping", [](const test::RecordedRequest&) { return test::answer(200, "{}"); });
    // The cookie is bound to one host and to the path "/api". "/api/v1/ping" lies below that path,
    // so it is sent.
    EXPECT_NO_THROW(call("GET", "https://writer.substack.com/api/v1/ping"));
    EXPECT_EQ(service.server.requests().back().header("cookie"), "connect.sid=p");
    // "/apiary" begins with the same letters as "/api" but is not below it: a path matches at a
    // slash, not by its text. No cookie is left, so nothing counts as a sign-in there. The next
    // line asks another publication's host, which this cookie doesn't cover.
    EXPECT_EQ(failure("GET", "https://writer.substack.com/apiary").first, signInFirst);
    EXPECT_EQ(failure("GET", "https://other.substack.com/api/v1/drafts/5").first, signInFirst);

    // A cookie that would break the header (a line feed starts a header of its own) stays out of it.
    test::await(session.signedIn({{"substack.sid", "s3cret", ".substack.com", "/", std::nullopt},
                                  {"theme", "dark\nX-Injected: 1", ".substack.com", "/", std::nullopt},
                                  {"lang", "en\r", ".substack.com", "/", std::nullopt}}));
    // The two cookies with a line feed or a carriage return are left out one by one; the sound one
    // beside them is still sent, so the request succeeds.
    EXPECT_NO_THROW(call("GET", "https://writer.substack.com/api/v1/ping"));
    EXPECT_EQ(service.server.requests().back().header("cookie"), "substack.sid=s3cret");
    EXPECT_EQ(service.server.requests().back().header("x-injected"), "");
    test::await(session.signedIn({{"substack.sid", "s3cret\nX-Injected: 1", ".substack.com", "/", std::nullopt}}));
    // When the sign-in cookie is itself the broken one, nothing usable remains, and the request
    // fails as if nobody had signed in.
    EXPECT_EQ(failure("GET", "https://substack.com/api/v1/user/profile/self").first, signInFirst);

    test::await(session.clear());
    EXPECT_EQ(failure("GET", "https://substack.com/api/v1/user/profile/self").first, signInFirst);
}

TEST_F(SubstackTest, AnAddressOffTheServiceFailsAtOnceWithoutWaitingOrSending)
{
    for (const char* address : {"http://writer.substack.com/api/v1/drafts", "https://writer.substack.com:443/api/v1/drafts",
                                "https://u@writer.substack.com/x", "https://WRITER.substack.com/x",
                                "https://a.writer.substack.com/x"})
        EXPECT_EQ(failure("POST", address).first, notSubstack) << address;
    // Three signs of the same thing: the address is checked before anything else. No request went
    // out, no pause was asked for, and the gate has no entry. An address refused later would still
    // have delayed the next proper request by a second.
    EXPECT_TRUE(service.server.requests().empty());
    EXPECT_TRUE(clock->sleeps.empty());
    EXPECT_EQ(gate.notBefore(SubstackSession::gateKey()), 0ms) << "no slot was reserved";
}

TEST_F(SubstackTest, RequestsStandOneSecondApartAndEachReservesItsSlotOnEntry)
{
    const QString address = QStringLiteral("https://substack.com/api/v1/user/profile/self");
    // Starts at 100000 ms and reserves the time up to 101000 ms for itself.
    call("GET", address);
    EXPECT_TRUE(clock->sleeps.empty()) << "a first request does not wait";
    clock->advance(300ms);
    call("GET", address);
    ASSERT_EQ(clock->sleeps.size(), 1u);
    // The clock stands at 100300 ms and the next free slot is at 101000 ms, so 700 ms remain. The
    // pause is what is left of the second, not a full one.
    EXPECT_EQ(clock->sleeps[0], 700ms);

    // Two requests begun together: the second takes the slot after the first's.
    clock->advance(10s);
    clock->sleeps.clear();
    // Both are started before either is awaited, so they overlap. The clock stands at 110300 ms:
    // the first takes that time and moves the next slot to 111300 ms, and the second finds it
    // taken and waits 1000 ms. Were the slot reserved only after the answer, both would start at
    // once.
    auto first = session.request("GET", address, std::nullopt);
    auto second = session.request("GET", address, std::nullopt);
    test::await(std::move(first));
    test::await(std::move(second));
    ASSERT_EQ(clock->sleeps.size(), 1u) << "the first starts at once";
    EXPECT_EQ(clock->sleeps[0], 1000ms) << "reserved on entry: start = max(now, next)";

    // The pause after a long gap is none.
    clock->sleeps.clear();
    // Idle time is not saved up and leaves no debt: the last slot has long passed, so the request
    // starts at the current time.
    clock->advance(10s);
    call("GET", address);
    EXPECT_TRUE(clock->sleeps.empty());
}

TEST_F(SubstackTest, EachFailureIsOneSentenceAndUncertainOnlyWhereTheServiceMayHaveActed)
{
    // Gives every method the same answer on one path, so a case differs only in its own method and
    // status. The inner lambdas copy the status and the body, because they run later, when this
    // call and its arguments are gone.
    const auto respond = [this](int status, QByteArray body = "{}") {
        service.server.on("GET", "/answer", [=](const test::RecordedRequest&) { return test::answer(status, body); });
        for (const QByteArray method : {"POST", "PUT", "DELETE"})
            service.server.on(method, "/answer", [=](const test::RecordedRequest&) { return test::answer(status, body); });
    };
    // Answers of five megabytes take a while on a loaded machine: the session's own limits apply,
    // not the short ones the other tests use to end a silent server quickly.
    session.setLimits({.deadline = 60000ms, .idle = 30000ms});
    const QString address = QStringLiteral("https://writer.substack.com/answer");
    const QString relogin = QStringLiteral("Sign in to Substack again and check your publication permissions.");
    const QString limited = QStringLiteral("Substack is limiting requests. Wait a few minutes before trying again.");
    const QString unreadable = QStringLiteral("Substack returned an unreadable response. Check its editor before trying again.");
    // The pattern behind the flag: a 4xx is a plain refusal, so even a POST is certain. A
    // redirect, a 5xx or a 200 that can't be read leaves open whether the service acted, so there
    // a changing method is uncertain. A GET changes nothing and is certain in each case.
    const struct {
        int status;
        QByteArray body;
        const char* method;
        QString sentence;
        bool uncertain;
    } cases[] = {
        {401, "{}", "POST", relogin, false},
        {403, "{}", "GET", relogin, false},
        {429, "{}", "PUT", limited, false},
        {404, "{}", "PUT", "Substack returned HTTP 404.", false},
        {500, "{}", "POST", "Substack returned HTTP 500.", true},
        {500, "{}", "GET", "Substack returned HTTP 500.", false},
        {302, "{}", "POST", "Substack returned HTTP 302.", true},
        {200, "[1,2]", "GET", unreadable, false},
        {200, "[1,2]", "DELETE", unreadable, true},
        {200, "{broken", "PUT", unreadable, true},
        {200, QByteArray(5'000'001, ' '), "PUT", unreadable, true},
        {200, QByteArray(5'000'001, ' '), "GET", unreadable, false},
    };
    // The planted answer is replaced before each request, and sentence and flag are compared
    // separately, so a failure shows which of the two is wrong.
    for (const auto& item : cases) {
        respond(item.status, item.body);
        const auto [sentence, uncertain] = failure(item.method, address);
        EXPECT_EQ(sentence, item.sentence) << item.status << ' ' << item.method;
        EXPECT_EQ(uncertain, item.uncertain) << item.status << ' ' << item.method;
    }
    respond(200, "");
    EXPECT_EQ(call("POST", address, QJsonObject()), QJsonObject()) << "an empty body is an empty object";
    // The other side of the size limit: 5,000,001 bytes were refused above, one byte fewer must
    // pass. Braces around spaces are a valid empty object, so only the size is tested.
    QByteArray exact(5'000'000, ' ');
    exact[0] = '{';
    exact[exact.size() - 1] = '}';
    respond(200, exact);
    EXPECT_EQ(call("GET", address), QJsonObject()) << "exactly 5,000,000 bytes are accepted";
}

// A reading request that loses its connection is sent again by the network stack, as a GET may
// be; a changing one never is.
TEST_F(SubstackTest, ANoAnswerOrADroppedConnectionIsUnconfirmedAndUncertainForAChange)
{
    const QString notConfirmed = QStringLiteral("Substack did not confirm the request. Check its editor before trying again.");
    // Ordinary answers stand behind the planted fault, which applies to the next request alone. A
    // request that was quietly repeated would meet the good answer and succeed, and the check for
    // a failure would notice it.
    service.server.on("POST", "/answer", [](const test::RecordedRequest&) { return test::answer(200, "{}"); });
    service.server.on("GET", "/answer", [](const test::RecordedRequest&) { return test::answer(200, "{}"); });
    for (Fault fault : {Fault::dropConnection, Fault::noAnswer}) {
        service.server.failNext("POST", "/answer", fault);
        EXPECT_EQ(failure("POST", "https://writer.substack.com/answer"), std::make_pair(notConfirmed, true));
    }
    // Only silence is tried for the reading request, since a dropped one may be sent again. The
    // sentence is the same as for a change; the flag is false because a lost answer to a GET
    // leaves nothing in doubt.
    service.server.failNext("GET", "/answer", Fault::noAnswer);
    EXPECT_EQ(failure("GET", "https://writer.substack.com/answer"), std::make_pair(notConfirmed, false));
}

TEST_F(SubstackTest, TheKeyringKeepsTheSignInAndClearingRemovesIt)
{
    // Built directly on the fixture's secret store, so the test can look at the stored bytes next
    // to what the class gives back.
    KeyringSubstackCookies keyring(secrets);
    test::await(keyring.replace({{"substack.sid", "s3cret", ".substack.com", "/", std::nullopt}}));
    const auto stored = test::await(secrets.read(KeyringSubstackCookies::keyringService, KeyringSubstackCookies::keyringAccount));
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->contains("s3cret"));
    EXPECT_EQ(test::await(keyring.cookies()).size(), 1);
    test::await(keyring.clear());
    // Clearing removes the entry itself rather than storing an empty list, and reading without an
    // entry gives no cookies instead of an error.
    EXPECT_FALSE(test::await(secrets.read(KeyringSubstackCookies::keyringService, KeyringSubstackCookies::keyringAccount)));
    EXPECT_TRUE(test::await(keyring.cookies()).isEmpty());
}

TEST_F(SubstackTest, ConnectingStoresTheAccountAndKeepsAStillListedChoice)
{
    test::await(substack().connect());
    // Each call here makes a new service object, so the name can only come from what connecting
    // stored.
    EXPECT_EQ(substack().accountName(), "Ada Writer");
    const QList<SubstackPublication> listed = substack().publications();
    ASSERT_EQ(listed.size(), 2);
    // The fields are the id, the name, the origin, the user's id and the role. Ids are text, as a
    // refused or shortened number could point to another publication.
    EXPECT_EQ(listed[0], (SubstackPublication{"77", "The Writer", "https://writer.substack.com", "4242", "admin"}));
    EXPECT_EQ(listed[1], (SubstackPublication{"78", "other", "https://other.substack.com", "4242", "contributor"}));
    EXPECT_FALSE(substack().selected()) << "a publication is never chosen by itself";
    EXPECT_TRUE(status.substackReviews().isEmpty());

    // A made-up review, there only to be voided: reviews belong to the publication that was chosen
    // when they were prepared.
    status.substackReviews().insert("n1", QUuid::createUuid());
    substack().select("77");
    EXPECT_EQ(substack().selected()->name, "The Writer");
    EXPECT_TRUE(status.substackReviews().isEmpty()) << "a new choice voids prepared reviews";
    EXPECT_EQ(errorOf([&] { substack().select("99"); }), "Choose a publication from this Substack account.");

    // Reconnecting to the same account refreshes the chosen publication's name and role.
    QJsonObject renamed = test::FakeSubstack::writerProfile();
    // toArray() gives a copy, so the changed list has to be inserted into the profile again before
    // the fake serves it.
    QJsonArray users = renamed.value("publicationUsers").toArray();
    users[0] = QJsonObject{{"role", "editor"}, {"publication", QJsonObject{{"id", 77}, {"subdomain", "writer"}, {"name", "Renamed"}}}};
    renamed.insert("publicationUsers", users);
    service.setProfile(renamed);
    test::await(substack().connect());
    // The id is still 77, so the choice survives and takes over the new name and role. The role
    // matters later, since it decides whether this account may send.
    EXPECT_EQ(substack().selected(), (SubstackPublication{"77", "Renamed", "https://writer.substack.com", "4242", "editor"}));
    EXPECT_NO_THROW(test::await(substack().checkConnection()));

    // Another account: the choice is cleared, and a check names the change.
    renamed.insert("id", "5151");
    service.setProfile(renamed);
    // The check compares the account's id with the stored one and only reports the difference.
    // Taking over the new account needs a connect, as on the next line, and that drops the choice
    // made under the old one.
    EXPECT_EQ(errorOf([&] { test::await(substack().checkConnection()); }),
              "Substack is signed into a different account. Sign in again to confirm which account to use.");
    test::await(substack().connect());
    EXPECT_FALSE(substack().selected());

    // An empty id is a valid choice of none, unlike an unknown id, which is an error. The setting
    // becomes null.
    substack().select("");
    EXPECT_TRUE(workspace->settings().value("substackPublication").isNull());
}

TEST_F(SubstackTest, AProfileIsReadStrictly)
{
    // Serves the profile and connects with it; an empty result means it was accepted.
    const auto connectWith = [&](const QJsonObject& profile) {
        service.setProfile(profile);
        return errorOf([&] { test::await(substack().connect()); });
    };
    // The smallest profile with one publication entry, so that a refusal can only come from that
    // entry.
    const auto one = [](const QJsonObject& user) {
        return QJsonObject{{"id", "12"}, {"publicationUsers", QJsonArray{user}}};
    };
    const QString none = QStringLiteral("This account has no Substack publications you can edit.");
    // An entry that does not qualify is passed over without an error: the role is compared with
    // its exact case, and an underscore is not allowed in the subdomain. As it was the only entry,
    // what is left is an account with nothing to edit.
    EXPECT_EQ(connectWith(one({{"role", "Admin"}, {"publication", QJsonObject{{"id", 1}, {"subdomain", "writer"}}}})), none);
    EXPECT_EQ(connectWith(one({{"role", "admin"}, {"publication", QJsonObject{{"id", 1}, {"subdomain", "my_pub"}}}})), none);
    EXPECT_EQ(connectWith(one({{"role", "owner"}, {"publication", QJsonObject{{"id", QString(25, '1')}, {"subdomain", "writer"}}}})),
              "Substack returned an invalid record ID.");
    EXPECT_EQ(connectWith(one({{"role", "owner"}, {"publication", QJsonObject{{"id", 1.5}, {"subdomain", "writer"}}}})),
              "Substack returned an invalid record ID.");
    // An entry with a fitting role but an unusable id is different from one that is passed over:
    // it stops the whole connect, since part of the answer can't be relied on.
    for (const QJsonValue& badID : {QJsonValue(-5), QJsonValue(1e30), QJsonValue(""), QJsonValue(QJsonValue::Null)})
        EXPECT_EQ(connectWith(one({{"role", "owner"}, {"publication", QJsonObject{{"id", badID}, {"subdomain", "writer"}}}})),
                  "Substack returned an invalid record ID.")
            << badID.toVariant().toString().toStdString();
    EXPECT_EQ(connectWith(QJsonObject{{"id", "12a"}}), "Substack returned an invalid record ID.");
    // The id keeps its zeros. The subdomain is put in lower case for the origin, because an
    // address is matched as written, while the name shown keeps its capitals.
    EXPECT_EQ(connectWith(one({{"role", "owner"}, {"publication", QJsonObject{{"id", "007"}, {"subdomain", "MyPub"}}}})), "");
    EXPECT_EQ(substack().accountName(), "Substack author");
    EXPECT_EQ(substack().publications().value(0), (SubstackPublication{"007", "MyPub", "https://mypub.substack.com", "12", "owner"}));

    // Names are cut to 200 characters as a reader counts them, never inside an emoji.
    const QString longName = QString(199, 'n') + QString::fromUtf8("👋🏽") + "tail";
    // 199 letters and a waving hand with a skin tone, which is two code points and four UTF-16
    // units but one character to a reader: the 200th. It stays whole and "tail" is cut. Counting
    // UTF-16 units would have split the emoji after its first unit.
    QJsonObject named = one({{"role", "owner"}, {"publication", QJsonObject{{"id", 9}, {"subdomain", "writer"}, {"name", longName}}}});
    named.insert("name", longName);
    named.insert("id", 12);
    EXPECT_EQ(connectWith(named), "");
    EXPECT_EQ(substack().accountName(), QString(199, 'n') + QString::fromUtf8("👋🏽"));
    EXPECT_EQ(substack().publications().value(0), (SubstackPublication{"9", QString(199, 'n') + QString::fromUtf8("👋🏽"),
                                                                       "https://writer.substack.com", "12", "owner"}));

    // A stored publication is checked again when it is read: an origin with a final slash, or the
    // main host itself, gives no publication at all.
    EXPECT_FALSE(SubstackPublication::decode(QJsonObject{{"id", "1"}, {"name", "n"}, {"origin", "https://writer.substack.com/"}, {"userId", "1"}, {"role", "owner"}}));
    EXPECT_FALSE(SubstackPublication::decode(QJsonObject{{"id", "1"}, {"name", "n"}, {"origin", "https://substack.com"}, {"userId", "1"}, {"role", "owner"}}));
    EXPECT_EQ(Substack::audienceLabel("only_paid"), "Paid subscribers");
    EXPECT_EQ(Substack::audienceLabel(""), "Everyone");
}

TEST_F(SubstackTest, DisconnectingErasesTheSignInAndTheAccountButKeepsNewsletterLinks)
{
    connect();
    const WorkspaceRecord synced = sync(newsletter());
    test::await(substack().disconnect());
    EXPECT_TRUE(workspace->settings().value("substackAccount").isNull());
    EXPECT_TRUE(workspace->settings().value("substackPublication").isNull());
    EXPECT_EQ(substack().accountName(), "");
    // The cookies are gone too, so the request stops before it is sent.
    EXPECT_EQ(failure("GET", "https://substack.com/api/v1/user/profile/self").first, signInFirst);
    // The link is part of the newsletter's own record and not of the account settings, so the
    // editor can still be opened after disconnecting.
    EXPECT_EQ(stored(synced.id())["remoteId"], synced["remoteId"]);
    EXPECT_EQ(Substack::editorURL(stored(synced.id())), QUrl("https://writer.substack.com/publish/post/" + synced["remoteId"]));
}

TEST_F(SubstackTest, OneActionAtATimeAndNeverBesideAPublishingAttempt)
{
    connect();
    const WorkspaceRecord item = newsletter();
    // Raised by hand, which looks to the service like an action already running. Choosing a
    // publication is refused along with the sync, since it would change the target under that
    // action.
    status.setSubstackBusy(true);
    EXPECT_EQ(syncError(item), "Wait for the current Substack action.");
    EXPECT_EQ(errorOf([&] { substack().select("77"); }), "Wait for the current Substack action.");
    // A refused action must not lower a flag it did not raise, or a third action could start
    // beside the first.
    EXPECT_TRUE(status.substackBusy()) << "the running action's flag stays";
    status.setSubstackBusy(false);

    {
        test::LockHolder holder(folder.path());
        bool everBusy = false;
        // The watch ends with this block, before the flag it writes to.
        QObject watch;
        // Listens for the whole attempt, because a flag that was raised and lowered again could
        // not be seen afterwards. `watch` is the context of the connection, so the lambda is
        // disconnected when the object goes.
        QObject::connect(&status, &NewsletterStatus::substackBusyChanged, &watch,
                         [&] { everBusy = everBusy || status.substackBusy(); });
        EXPECT_EQ(syncError(item), "Wait for the current publishing attempt to finish.");
        // The lock is tried before the flag is raised, so a refusal for the lock never shows as
        // activity.
        EXPECT_FALSE(everBusy);
    }
    // A failing body clears the flag and lets go of the lock: the next action starts.
    service.setProfile(QJsonObject{{"id", "x"}});
    // A sync reads the profile first, so a bad account id makes it fail after the flag and the
    // lock were taken. The successful sync below shows that both were given back.
    EXPECT_EQ(syncError(item), "Substack returned an invalid record ID.");
    EXPECT_FALSE(status.substackBusy());
    service.setProfile(test::FakeSubstack::writerProfile());
    EXPECT_EQ(sync(item)["state"], "synced");
}

// A draft's release is its "trigger_at" when that is text, else the first listed schedule's, and
// nothing when the text is no time; a newsletter must be saved to Substack again unless its
// latest revision was confirmed there with its cover.
TEST(SubstackDrafts, TheReleaseADraftShowsAndWhetherTheNewsletterIsBehind)
{
    const QJsonObject listed{{"postSchedules", QJsonArray{QJsonObject{{"trigger_at", "2031-03-05T15:30:00Z"}}}}};
    EXPECT_EQ(Substack::schedule(listed), QDateTime(QDate(2031, 3, 5), QTime(15, 30), Qt::UTC));
    QJsonObject both = listed;
    both.insert("trigger_at", "2031-03-05T16:00:00.250Z");
    // The draft's own "trigger_at" goes before the listed schedule, and its milliseconds are kept:
    // 16:00:00.250, not 15:30.
    EXPECT_EQ(Substack::schedule(both), QDateTime(QDate(2031, 3, 5), QTime(16, 0, 0, 250), Qt::UTC));
    both.insert("trigger_at", "5 March");
    EXPECT_EQ(Substack::schedule(both), std::nullopt) << "a trigger_at that is no time means no release";
    // A listed schedule has to be an object with its time inside; bare text in the list is passed
    // over even though it is a valid time.
    EXPECT_EQ(Substack::schedule(QJsonObject{{"postSchedules", QJsonArray{"2031-03-05T15:30:00Z"}}}), std::nullopt);

    const QJsonObject cover{{"file", "cover.png"}};
    const struct {
        const char* what;
        QJsonObject fields;
        bool behind;
    } cases[] = {
        {"confirmed", {{"state", "synced"}, {"remoteId", "101"}, {"revision", 3}, {"syncedRevision", 3}}, false},
        {"an older revision confirmed", {{"state", "synced"}, {"remoteId", "101"}, {"revision", 3}, {"syncedRevision", 0}}, true},
        {"no revision confirmed", {{"state", "synced"}, {"remoteId", "101"}, {"revision", 3}}, true},
        {"a confirmed revision as text", {{"state", "synced"}, {"remoteId", "101"}, {"revision", 3}, {"syncedRevision", "3"}}, true},
        {"no draft", {{"state", "synced"}, {"revision", 3}, {"syncedRevision", 3}}, true},
        {"a draft", {{"state", "draft"}, {"remoteId", "101"}, {"revision", 3}, {"syncedRevision", 3}}, true},
        {"a cover not yet sent",
         {{"state", "synced"}, {"remoteId", "101"}, {"revision", 3}, {"syncedRevision", 3}, {"coverImage", cover}}, true},
        {"a cover sent",
         {{"state", "synced"}, {"remoteId", "101"}, {"revision", 3}, {"syncedRevision", 3}, {"coverImage", cover},
          {"embeddedCoverURL", "https://cdn.substackcdn.com/image/cover.png"}},
         false},
        {"no revision at all", {{"state", "synced"}, {"remoteId", "101"}, {"syncedRevision", 0}}, false},
    };
    for (const auto& item : cases) {
        // Each case's fields are laid over a new record. The confirmed revision has to be a number
        // equal to the current one: 3 against "3" is behind. A case that gives no revision counts
        // as revision 0, so a confirmed 0 matches it. A cover adds a further condition, an address
        // for the picture that was sent.
        WorkspaceRecord record = WorkspaceRecord::newRecord("newsletter", "p", QDateTime::currentDateTimeUtc());
        for (auto it = item.fields.begin(); it != item.fields.end(); ++it)
            record.fields.insert(it.key(), it.value());
        EXPECT_EQ(Substack::needsSync(record), item.behind) << item.what;
    }
}

TEST_F(SubstackTest, AFirstSyncCreatesTheDraftReadsItBackAndLinksTheNewsletter)
{
    connect();
    const WorkspaceRecord item = newsletter();
    const WorkspaceRecord synced = sync(item);
    EXPECT_EQ(synced["state"], "synced");
    EXPECT_EQ(synced["remoteId"], "101");
    EXPECT_EQ(synced.fields.value("publication").toObject().value("origin").toString(), "https://writer.substack.com");
    EXPECT_EQ(synced["editUrl"], "https://writer.substack.com/publish/post/101");
    // The confirmed revision is the one the writer saved before the sync. Recording the outcome
    // does not raise the revision; otherwise the newsletter would be behind as soon as it was
    // synced, and the needsSync check below would fail.
    EXPECT_EQ(synced.fields.value("syncedRevision").toInteger(), item.fields.value("revision").toInteger());
    EXPECT_EQ(synced["embeddedCoverURL"], "");
    // Taken from the draft as the service holds it, not from what was sent. Later syncs compare
    // against it to notice edits made in Substack.
    EXPECT_EQ(synced["remoteFingerprint"], Substack::fingerprint(service.draft("101"), testBodies()));
    EXPECT_EQ(synced["remoteFingerprint"].size(), 64);
    EXPECT_FALSE(Substack::needsSync(synced));

    const auto posts = requestsTo("POST");
    // Exactly one, since without a cover there is no upload before the draft is created.
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].path, "/api/v1/drafts");
    const QJsonObject sent = json::parseObject(posts[0].body).value_or(QJsonObject());
    EXPECT_TRUE(sent.value("cover_image").isNull());
    EXPECT_EQ(sent.value("draft_bylines").toArray().first().toObject().value("id").toInteger(), 4242);
    EXPECT_EQ(sent.value("type").toString(), "newsletter");
    EXPECT_TRUE(sent.value("should_send_email").toBool());
    // The body travels as text in the document's canonical form, so the copy read back can be
    // compared with it.
    EXPECT_EQ(sent.value("draft_body").toString(), NewsletterDocument::canonical(NewsletterDocument::parse("Hello, readers.")));
    // A new draft has no earlier edit to guard against, so the field is sent with updates only.
    EXPECT_FALSE(sent.contains("last_updated_at"));
}

// A sync on a workspace whose records stay on disk, as the window keeps it: the newsletter is read
// by its id, its draft is created and linked as before, and nothing reads every record.
TEST_F(SubstackTest, AWorkspaceLeftOnDiskSyncsANewsletterWithoutReadingEveryRecord)
{
    connect();
    const WorkspaceRecord item = newsletter();
    for (int i = 0; i < 20; ++i)
        add("draft", {{"title", "Filler"}, {"content", "Text"}, {"platform", "x"}});
    // Opened anew only after the records were added, so this workspace starts with its lists
    // unread. The helpers look up `workspace` on each call and so use the new one.
    workspace = std::make_unique<Workspace>(folder.path(), nullptr, Workspace::Opening::onDemand);

    const WorkspaceRecord synced = sync(item);
    EXPECT_EQ(synced["state"], "synced");
    EXPECT_EQ(synced["remoteId"], "101");
    EXPECT_EQ(workspace->storedRecord(item.id()).value_or(WorkspaceRecord())["remoteId"], "101");
    EXPECT_EQ(errorOf([&] { test::await(substack().sync("missing")); }), "This newsletter is no longer available.");
    EXPECT_EQ(requestsTo("POST").size(), 1u);
    // Asked after the sync and after the missing id as well, so neither the success nor the failed
    // lookup fell back on reading all twenty-one records or more.
    EXPECT_FALSE(workspace->recordsRead());
}

TEST_F(SubstackTest, AnUpdateGuardsAgainstEditsMadeInSubstackAndSendsTheirTime)
{
    connect();
    const WorkspaceRecord synced = sync(newsletter());
    WorkspaceRecord edited = synced;
    edited.setText("body", "Hello again.");
    const WorkspaceRecord saved = workspace->save(edited);
    // Saving raises the revision past the one that was confirmed, which is all it takes to need
    // another sync.
    EXPECT_TRUE(Substack::needsSync(saved));

    const WorkspaceRecord updated = sync(saved);
    EXPECT_EQ(updated["state"], "synced");
    EXPECT_EQ(updated["remoteId"], "101");
    const auto puts = requestsTo("PUT");
    ASSERT_EQ(puts.size(), 1u);
    // The edit time the draft had when it was last read. Substack gets it with the update, so it
    // can tell which state the change is based on.
    EXPECT_EQ(json::parseObject(puts[0].body)->value("last_updated_at").toString(), "2026-01-01T00:00:01.000Z");

    // Edited in Substack's own editor: refused before anything is sent or written.
    service.edit("101", {{"draft_title", "Their title"}});
    WorkspaceRecord again = updated;
    again.setText("body", "Third.");
    const WorkspaceRecord third = workspace->save(again);
    // The draft's fingerprint no longer matches the one recorded at the last sync, so the update
    // would overwrite somebody's work. The one PUT counted below is the earlier update, not this
    // attempt.
    EXPECT_EQ(syncError(third), changedInSubstack);
    EXPECT_EQ(requestsTo("PUT").size(), 1u);
    EXPECT_EQ(stored(third.id())["state"], "synced");
    EXPECT_EQ(stored(third.id())["updatedAt"], third["updatedAt"]);
}

TEST_F(SubstackTest, SyncRefusesWhatIsNotReady)
{
    connect();
    // The title a new newsletter starts with counts as no title, and a body of white space as no
    // body, though neither field is empty.
    EXPECT_EQ(syncError(newsletter({{"title", "Untitled newsletter"}})),
              "Save a title and body, and check the draft\u2019s status in Substack before syncing.");
    EXPECT_EQ(syncError(newsletter({{"body", "  \n\t "}})),
              "Save a title and body, and check the draft\u2019s status in Substack before syncing.");
    const WorkspaceRecord scheduled = put("newsletter", {{"title", "T"}, {"body", "B"}, {"state", "scheduled"}});
    // A scheduled draft may go out at any time, so its content can't be changed by a sync; its
    // state has to be settled first.
    EXPECT_EQ(syncError(scheduled), "Save a title and body, and check the draft\u2019s status in Substack before syncing.");
    EXPECT_EQ(errorOf([&] { test::await(substack().sync("missing")); }), "This newsletter is no longer available.");

    // Bound to another publication than the chosen one.
    const WorkspaceRecord elsewhere = put("newsletter", {{"title", "T"}, {"body", "B"}, {"state", "draft"},
                                                         {"publication", SubstackPublication{"78", "o", "https://other.substack.com", "4242", "contributor"}.fields()}});
    // A newsletter stays with the publication it was first synced to. Sending it to the chosen one
    // would create a second draft elsewhere and lose the link to the first.
    EXPECT_EQ(syncError(elsewhere), "Choose this newsletter\u2019s original publication in Connections.");
    EXPECT_TRUE(requestsTo("POST").empty());
}

TEST_F(SubstackTest, ACreateRefusedForCertainReturnsTheNewsletterAndAnUncertainOneWaits)
{
    connect();
    const WorkspaceRecord refused = newsletter();
    service.server.on("POST", "/api/v1/drafts", [](const test::RecordedRequest&) { return test::answer(400, "{}"); });
    EXPECT_EQ(syncError(refused), "Substack returned HTTP 400.");
    // HTTP 400 is a sure refusal: no draft exists, so the newsletter goes back to "draft" and may
    // be synced again at once. A 5xx on the same request ends "uncertain" instead, because a draft
    // might have been made.
    EXPECT_EQ(stored(refused.id())["state"], "draft");
    EXPECT_EQ(stored(refused.id())["error"], "Substack returned HTTP 400.");
    EXPECT_FALSE(stored(refused.id()).fields.contains("remoteId"));
}

TEST_F(SubstackTest, AReadBackThatDiffersLeavesTheNewsletterLinkedAndUncertain)
{
    connect();
    const WorkspaceRecord item = newsletter();
    // The create is accepted as usual, and only what the fake gives back on reading is changed.
    // The difference is thus found after the draft exists, when going back to "draft" would lead
    // to a second one.
    service.alterReadBack({{"draft_title", "Changed on the way"}});
    EXPECT_EQ(syncError(item), differs);
    const WorkspaceRecord after = stored(item.id());
    EXPECT_EQ(after["state"], "uncertain");
    EXPECT_EQ(after["error"], differs);
    EXPECT_EQ(after["remoteId"], "101") << "linked, so an acknowledgement can take Substack's copy as the baseline";
    // No revision is recorded as confirmed, so the newsletter still needs a sync and can't be
    // sent.
    EXPECT_FALSE(after.fields.contains("syncedRevision"));
}

TEST_F(SubstackTest, AnUpdateAnsweredForAnotherDraftIsNeverTakenAsANewLink)
{
    connect();
    const WorkspaceRecord synced = sync(newsletter());
    WorkspaceRecord edited = synced;
    edited.setText("body", "Second.");
    const WorkspaceRecord saved = workspace->save(edited);
    service.answerUpdateWithID("999");
    // The id in the answer is compared with the one that was asked for. The record keeps 101:
    // following 999 would tie the newsletter to a draft it never made.
    EXPECT_EQ(syncError(saved), "Substack returned a different draft.");
    const WorkspaceRecord after = stored(saved.id());
    EXPECT_EQ(after["state"], "uncertain");
    EXPECT_EQ(after["error"], "Substack returned a different draft.");
    EXPECT_EQ(after["remoteId"], "101");
    EXPECT_EQ(after["editUrl"], "https://writer.substack.com/publish/post/101");
}

TEST_F(SubstackTest, ACoverIsUploadedFirstAndLeadsTheBody)
{
    connect();
    const QString cover = folder.file("cover.png");
    QFile file(cover);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(test::pictureBytes("PNG"));
    file.close();
    const WorkspaceRecord item = newsletter({{"coverImage", QJsonObject{{"file", "cover.png"}}}});
    const WorkspaceRecord synced = test::await(substack(testBodies(cover)).sync(item.id()));
    EXPECT_EQ(synced["state"], "synced");
    EXPECT_EQ(synced["embeddedCoverURL"], "https://cdn.substackcdn.com/image/cover.png");
    const auto posts = requestsTo("POST");
    // The upload comes first because the draft needs the address it returns, both as its cover
    // image and at the head of its body.
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].path, "/api/v1/image");
    EXPECT_TRUE(json::parseObject(posts[0].body)->value("image").toString().startsWith("data:image/png;base64,iVBORw0KGg"));
    const QJsonObject draft = json::parseObject(posts[1].body).value_or(QJsonObject());
    EXPECT_EQ(draft.value("cover_image").toString(), "https://cdn.substackcdn.com/image/cover.png");
    // Built here in the same way as the service does it: the cover goes in front of the parsed
    // body before the whole is put in canonical form. Adding it to finished text would not give
    // the same document.
    EXPECT_EQ(draft.value("draft_body").toString(),
              NewsletterDocument::canonical(NewsletterDocument::withLeadingCover(
                  NewsletterDocument::parse(item["body"]), "https://cdn.substackcdn.com/image/cover.png", item.title())));

    // A file that is not a PNG, JPEG or WebP, whatever its name, is refused before anything is sent.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("GIF89a.....");
    file.close();
    WorkspaceRecord edited = synced;
    edited.setText("body", "With a GIF.");
    const WorkspaceRecord saved = workspace->save(edited);
    EXPECT_EQ(errorOf([&] { test::await(substack(testBodies(cover)).sync(saved.id())); }),
              "Use a PNG, JPEG or WebP newsletter cover up to 30 MB.");
    // The picture is checked before the record is touched, so a refusal leaves the state of the
    // last sync.
    EXPECT_EQ(stored(saved.id())["state"], "synced");
}

// A cover is read by its content, without following a link, up to 30,000,000 bytes; the address
// Substack answers with must be https on its image hosts, without a port or a user name. Every
// refusal comes before the draft is sent and leaves the newsletter as it was.
TEST_F(SubstackTest, ACoverIsCheckedBeforeTheDraftIsSentAndSoIsTheAddressItGets)
{
    connect();
    // The largest cover takes a while to send.
    session.setLimits({.deadline = 60000ms, .idle = 30000ms});
    const QByteArray png = test::pictureBytes("PNG");
    const QByteArray jpeg = test::pictureBytes("JPEG");
    // The first eight bytes of every PNG. One case puts plain filler after them, to show that a
    // matching start alone does not make a picture.
    const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    const QByteArray good = R"({"url":"https://cdn.substackcdn.com/image/cover.png"})";
    const QString refused = QStringLiteral("Use a PNG, JPEG or WebP newsletter cover up to 30 MB.");
    const QString badAddress = QStringLiteral("Substack did not return a valid cover image address.");
    // `error` and `type` together say how far a case gets. Without a type the file is refused
    // before the upload; with a type and an error the upload went out but its address was refused;
    // with a type and no error the draft follows. The filler brings two of the pictures to
    // 30,000,000 bytes, still accepted, and to 30,000,001, one too many.
    const struct {
        const char* what;
        QByteArray bytes;
        bool link;         // the cover is a symbolic link to a file with the bytes
        QByteArray answer; // Substack's answer to the upload
        QString error;
        const char* type;  // the type the upload names, when it is sent
    } cases[] = {
        {"a PNG one byte larger than 30,000,000", png + QByteArray(30'000'001 - png.size(), 'x'), false, good, refused, nullptr},
        {"an empty file", QByteArray(), false, good, refused, nullptr},
        {"a JPEG whose name says PNG", jpeg + QByteArray(64, 'x'), false, good, "", "image/jpeg"},
        {"a GIF", "GIF89a......", false, good, refused, nullptr},
        {"a PNG signature followed by other bytes", signature + QByteArray(64, 'x'), false, good, refused, nullptr},
        {"a WebP", test::pictureBytes("WEBP"), false, good, "", "image/webp"},
        {"a text file", "Hello, readers.", false, good, refused, nullptr},
        {"a link to a PNG", png + QByteArray(64, 'x'), true, good, refused, nullptr},
        {"an answer over http", png, false, R"({"url":"http://cdn.substackcdn.com/a.png"})", badAddress, "image/png"},
        {"an answer with a port", png, false, R"({"url":"https://cdn.substackcdn.com:8443/a.png"})", badAddress, "image/png"},
        {"an answer with a user name", png, false, R"({"url":"https://me@cdn.substackcdn.com/a.png"})", badAddress, "image/png"},
        {"an answer on the bare CDN domain", png, false, R"({"url":"https://substackcdn.com/a.png"})", badAddress, "image/png"},
        {"an answer without an address", png, false, "{}", badAddress, "image/png"},
        {"an answer in the post-media bucket", png, false,
         R"({"url":"https://substack-post-media.s3.amazonaws.com/public/a.png"})", "", "image/png"},
        // Last: every look at the requests after it copies its forty million characters.
        {"a PNG of exactly 30,000,000 bytes", png + QByteArray(30'000'000 - png.size(), 'x'), false, good, "", "image/png"},
    };
    const QString cover = folder.file("cover.png");
    const QString target = folder.file("picture");
    for (const auto& item : cases) {
        // Removed first in each round. If the link of an earlier case were still there, opening
        // the cover for writing would follow it to the target, and a new link can't be made over
        // an existing name.
        QFile::remove(cover);
        QFile file(item.link ? target : cover);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(item.bytes);
        file.close();
        if (item.link)
            ASSERT_TRUE(QFile::link(target, cover));
        // A copy for the handler to keep, because it is called later from the server and should
        // not depend on the table's entry.
        const QByteArray answer = item.answer;
        service.server.on("POST", "/api/v1/image", [answer](const test::RecordedRequest&) { return test::answer(200, answer); });
        const WorkspaceRecord fresh = newsletter({{"coverImage", QJsonObject{{"file", "cover.png"}}}});
        // The log grows over the whole test, so each case looks only at the requests from this
        // point on.
        const size_t mark = service.server.requests().size();
        // Waited for as long as the session lets the largest cover take, on a loaded machine too.
        EXPECT_EQ(errorOf([&] { test::await(substack(testBodies(cover)).sync(fresh.id()), 90000); }), item.error)
            << item.what;

        bool uploaded = false;
        bool drafted = false;
        const auto requests = service.server.requests();
        for (size_t i = mark; i < requests.size(); ++i) {
            if (requests[i].path == QLatin1String("/api/v1/image")) {
                uploaded = true;
                const QByteArray start = QByteArray(R"({"image":"data:)") + item.type + ";base64,";
                EXPECT_TRUE(requests[i].body.startsWith(start)) << item.what;
            }
            drafted = drafted || (requests[i].method == "POST" && requests[i].path == QLatin1String("/api/v1/drafts"));
        }
        // Compares what was sent with what the case should reach: a refused file causes no upload,
        // and an address that is refused is followed by no draft.
        EXPECT_EQ(uploaded, item.type != nullptr) << item.what;
        EXPECT_EQ(drafted, item.error.isEmpty()) << item.what;
        const WorkspaceRecord after = stored(fresh.id());
        if (item.error.isEmpty()) {
            EXPECT_EQ(after["state"], "synced") << item.what;
            EXPECT_EQ(after["embeddedCoverURL"], json::parseObject(item.answer)->value("url").toString()) << item.what;
        } else {
            EXPECT_EQ(after["updatedAt"], fresh["updatedAt"]) << item.what << ": nothing written";
        }
        // Takes away the file behind the link, so the next case starts with neither of the two.
        QFile::remove(target);
    }
}

// Every request of a sync meets each fault in turn; whatever happens, the newsletter is never
// left claiming a confirmed draft it does not have, and Substack never holds two drafts of it.
TEST_F(SubstackTest, EveryRequestOfASyncMeetingAFaultLeavesOneDraftAtMost)
{
    connect();
    const struct {
        QByteArray method;
        const char* step;
        Fault fault;
        const char* state;
    } cases[] = {
        {"POST", "create", Fault::dropConnection, "uncertain"},
        {"POST", "create", Fault::serverError, "uncertain"},
        {"POST", "create", Fault::noAnswer, "uncertain"},
        {"GET", "read back", Fault::serverError, "uncertain"},
        {"GET", "read back", Fault::noAnswer, "uncertain"},
    };
    for (const auto& item : cases) {
        // The fake numbers its drafts from 101, so with 0 drafts so far the next one is 100 + 0 +
        // 1. The path has to be worked out beforehand, since the fault on the read-back must be in
        // place before the draft exists.
        const int before = service.draftCount();
        const WorkspaceRecord fresh = newsletter();
        const QString path = item.method == "POST" ? QStringLiteral("/api/v1/drafts")
                                                   : QStringLiteral("/api/v1/drafts/%1").arg(100 + before + 1);
        service.server.failNext(item.method, path, item.fault);
        EXPECT_FALSE(syncError(fresh).isEmpty()) << item.step;
        const WorkspaceRecord after = stored(fresh.id());
        // "uncertain" even where the create went well and only the read-back failed: without that
        // read, nobody has seen what Substack holds.
        EXPECT_EQ(after["state"], item.state) << item.step << ' ' << int(item.fault);
        EXPECT_TRUE(Substack::needsSync(after));
        EXPECT_LE(service.draftCount() - before, 1) << item.step;
        EXPECT_FALSE(status.substackBusy());
    }
}

namespace {

// A synced newsletter and a review of its send, with the workspace's clock moved by `shift`.
class SendTest : public SubstackTest {
protected:
    // Like substack(), but with its own time. `shift` is read on each call through `this`, so a
    // test can prepare a review, set the shift and then commit the same review later in the
    // service's eyes without waiting.
    Substack at() { return Substack(*workspace, status, session, testBodies(), {}, [this] { return workspace->now().addSecs(shift); }); }
    SubstackReview prepare(const WorkspaceRecord& item, std::optional<QDateTime> when = std::nullopt)
    {
        return test::await(at().prepare(item.id(), when));
    }
    WorkspaceRecord commit(const SubstackReview& review) { return test::await(at().commit(review)); }
    QString commitError(const SubstackReview& review)
    {
        return errorOf([&] { commit(review); });
    }
    WorkspaceRecord synced()
    {
        connect();
        return sync(newsletter());
    }
    // A whole minute well ahead.
    QDateTime releaseTime() const
    {
        // Whole division drops the seconds: 3725 / 60 * 60 is 3720. A release time with seconds in
        // it would be refused by prepare().
        const qint64 minute = workspace->now().addSecs(3600).toSecsSinceEpoch() / 60 * 60;
        return QDateTime::fromSecsSinceEpoch(minute, Qt::UTC);
    }
    // Seconds added to the workspace's time; negative values would go back.
    qint64 shift = 0;
};

const QString reviewAgain = QStringLiteral("Review this newsletter again before sending.");

} // namespace

TEST_F(SendTest, APublishGoesOutOnceAndIsRecordedFromTheDraftReadBack)
{
    const WorkspaceRecord item = synced();
    const SubstackReview review = prepare(item);
    EXPECT_EQ(review.publication.role, "admin");
    // The review remembers the fingerprint of the copy it was made for, so a send can be tied to
    // the content the writer saw.
    EXPECT_EQ(review.fingerprint, item["remoteFingerprint"]);
    const WorkspaceRecord published = commit(review);
    EXPECT_EQ(published["state"], "published");
    EXPECT_EQ(published["requestedAction"], "publish");
    // Empty because a publish goes out at once; the time is filled in for a schedule only.
    EXPECT_EQ(published["requestedAt"], "");
    EXPECT_EQ(published["postUrl"], "https://writer.substack.com/p/first-issue");
    EXPECT_EQ(published["publishedAt"], "2026-03-01T10:00:00.000Z");
    EXPECT_EQ(service.issuesSent(), 1);
    const auto posts = requestsTo("POST");
    // The last POST of the whole test, after the one that created the draft.
    EXPECT_EQ(json::parseObject(posts.back().body), (QJsonObject{{"send", true}, {"share_automatically", false}}));

    // The same review again sends nothing.
    EXPECT_EQ(commitError(review), reviewAgain);
    EXPECT_EQ(service.issuesSent(), 1);
}

TEST_F(SendTest, AScheduleCarriesTheReleaseTimeAndTheAudience)
{
    const WorkspaceRecord item = synced();
    const QDateTime when = releaseTime();
    const WorkspaceRecord scheduled = commit(prepare(item, when));
    EXPECT_EQ(scheduled["state"], "scheduled");
    EXPECT_EQ(scheduled["requestedAction"], "schedule");
    // Two fields with the same time but different sources: what was asked for, and what the draft
    // showed when it was read back. They may part if Substack moves the release.
    EXPECT_EQ(scheduled["requestedAt"], workspaceTimestamp(when));
    EXPECT_EQ(scheduled["scheduledAt"], workspaceTimestamp(when));
    const auto prepublish = service.server.requests();
    const auto check = std::find_if(prepublish.cbegin(), prepublish.cend(),
                                    [](const test::RecordedRequest& r) { return r.path.endsWith("/prepublish"); });
    ASSERT_NE(check, prepublish.cend());
    // The check before the send is made for the planned time, so that Substack judges the release
    // that will really be asked for.
    EXPECT_EQ(check->query.queryItemValue("publish_date"), workspaceTimestamp(when));
    EXPECT_EQ(json::parseObject(requestsTo("POST").back().body),
              (QJsonObject{{"trigger_at", workspaceTimestamp(when)}, {"post_audience", "everyone"}, {"email_audience", "everyone"}}));
}

TEST_F(SendTest, AReviewIsUsedOnceAndOnlyWhileItIsTheLatestAndFresh)
{
    const WorkspaceRecord item = synced();
    // Both reviews are for the same newsletter, which has room for one: the second takes the place
    // of the first.
    const SubstackReview first = prepare(item);
    const SubstackReview second = prepare(item);
    EXPECT_EQ(commitError(first), reviewAgain);
    EXPECT_EQ(status.substackReviews().value(item.id()), second.id) << "a stale review leaves the latest in place";

    // One second more than ten minutes, so the review is the latest one but too old. It is used up
    // by the attempt all the same, and moving the clock back would not revive it.
    shift = 601;
    EXPECT_EQ(commitError(second), reviewAgain);
    EXPECT_FALSE(status.substackReviews().contains(item.id())) << "used up";
    EXPECT_EQ(service.issuesSent(), 0);
    EXPECT_EQ(stored(item.id())["state"], "synced");

    // Release times: at least a minute ahead, a whole minute, within three months.
    shift = 0;
    // The current minute rounded down, plus two. At 10:00:45 this gives 10:02:00, a whole minute
    // at least one minute ahead. Thirty seconds more is far enough ahead but no whole minute, so
    // it is refused; sixty more fits all three rules.
    const QDateTime base = QDateTime::fromSecsSinceEpoch(workspace->now().toSecsSinceEpoch() / 60 * 60 + 120, Qt::UTC);
    const QString badTime = QStringLiteral("Choose a time at least one minute from now and within the next three months.");
    EXPECT_EQ(errorOf([&] { prepare(item, base.addSecs(30)); }), badTime);
    EXPECT_EQ(errorOf([&] { prepare(item, workspace->now().addSecs(-60)); }), badTime);
    EXPECT_EQ(errorOf([&] { prepare(item, base.addMonths(4)); }), badTime);
    EXPECT_EQ(errorOf([&] { prepare(item, base.addSecs(60)); }), "");
}

TEST_F(SendTest, AContributorAndAnUnsyncedNewsletterCannotSend)
{
    const WorkspaceRecord item = synced();
    WorkspaceRecord edited = item;
    edited.setText("body", "Changed after the sync.");
    const WorkspaceRecord saved = workspace->save(edited);
    EXPECT_EQ(errorOf([&] { prepare(saved); }), "Save the latest newsletter to Substack before reviewing the send.");

    QJsonObject demoted = test::FakeSubstack::writerProfile();
    QJsonArray users = demoted.value("publicationUsers").toArray();
    users[0] = QJsonObject{{"role", "contributor"}, {"publication", QJsonObject{{"id", 77}, {"subdomain", "writer"}}}};
    demoted.insert("publicationUsers", users);
    service.setProfile(demoted);
    // The newsletter is still not synced, yet the sentence is now about the role: the account's
    // permission is checked before the newsletter's state. Sending a contributor off to sync first
    // would not help them.
    EXPECT_EQ(errorOf([&] { prepare(saved); }), "This role can save drafts. Ask a publication editor to send.");
}

// Every request of a send meets each fault: the request reaches the service and its answer is
// lost, the service fails with a 5xx, or it never answers. The writer then tries again at once
// (the same review, and a fresh one). No case sends the issue twice.
TEST_F(SendTest, EveryRequestOfASendMeetingAFaultSendsTheIssueAtMostOnce)
{
    struct Case {
        const char* step;
        QByteArray method;
        QString suffix;
        // How many matching requests pass before the fault strikes. A commit reads the draft
        // twice, once as a check and once after the send, so 0 hits the check and 1 the read-back.
        int skip;
        Fault fault;
        const char* state;
    };
    const Case cases[] = {
        {"profile", "GET", "profile", 0, Fault::serverError, "synced"},
        {"draft check", "GET", "", 0, Fault::serverError, "synced"},
        {"pre-publish", "GET", "/prepublish", 0, Fault::serverError, "synced"},
        {"pre-publish", "GET", "/prepublish", 0, Fault::noAnswer, "synced"},
        {"publish", "POST", "/publish", 0, Fault::dropConnection, "uncertain"},
        {"publish", "POST", "/publish", 0, Fault::serverError, "uncertain"},
        {"publish", "POST", "/publish", 0, Fault::noAnswer, "uncertain"},
        {"read-back", "GET", "", 1, Fault::serverError, "uncertain"},
        {"read-back", "GET", "", 1, Fault::noAnswer, "uncertain"},
        {"schedule", "POST", "/scheduled_release", 0, Fault::dropConnection, "uncertain"},
        {"schedule", "POST", "/scheduled_release", 0, Fault::serverError, "uncertain"},
        {"schedule", "POST", "/scheduled_release", 0, Fault::noAnswer, "uncertain"},
    };
    connect();
    std::printf("| step | fault | state after | issues sent |\n|---|---|---|---|\n");
    for (const Case& item : cases) {
        // A new newsletter for each case, because an uncertain one can't be prepared again.
        const WorkspaceRecord ready = sync(newsletter());
        const int before = service.issuesSent();
        const QString draft = QStringLiteral("/api/v1/drafts/") + ready["remoteId"];
        // "profile" is a mark in the table for the account's address; the other suffixes are added
        // to the draft's path, and an empty one means the draft itself.
        const QString path = item.suffix == QLatin1String("profile") ? QStringLiteral("/api/v1/user/profile/self") : draft + item.suffix;
        const bool scheduling = item.suffix == QLatin1String("/scheduled_release");
        const std::optional<QDateTime> when = scheduling ? std::optional<QDateTime>(releaseTime()) : std::nullopt;
        const size_t mark = service.server.requests().size();
        const SubstackReview review = prepare(ready, when);
        // Planted after prepare(), which makes reading requests of its own and would otherwise
        // meet the fault, or use up the skipped request, before the commit begins.
        service.faultOn(item.method, path, item.fault, item.skip);
        EXPECT_FALSE(commitError(review).isEmpty()) << item.step;
        EXPECT_EQ(stored(ready.id())["state"], item.state) << item.step << ' ' << int(item.fault);
        // Trying again at once: the review is used up, and a new one waits for a check.
        EXPECT_EQ(commitError(review), reviewAgain) << item.step;
        // If the fault came before the changing request, nothing was sent and a fresh review may
        // go ahead, which brings the count to one. After it, prepare() itself is refused until the
        // writer has checked, so the count can't rise.
        if (QLatin1String(item.state) == QLatin1String("synced"))
            commit(prepare(ready, when));
        else
            EXPECT_FALSE(errorOf([&] { prepare(stored(ready.id()), when); }).isEmpty()) << item.step;
        const int sent = service.issuesSent() - before;
        EXPECT_LE(sent, 1) << item.step;
        // A release is asked for once, and the writer's check finds it.
        int releases = 0;
        const auto requests = service.server.requests();
        // A scheduled issue is not counted as sent, so the requests for a release are counted from
        // the log, starting at this case's mark.
        for (size_t i = mark; i < requests.size(); ++i)
            releases += requests[i].method == "POST" && requests[i].path == draft + "/scheduled_release" ? 1 : 0;
        EXPECT_LE(releases, 1) << item.step;
        const char* fault = item.fault == Fault::dropConnection ? "answer lost after acceptance"
            : item.fault == Fault::serverError               ? "HTTP 503 after acceptance"
                                                             : "no answer";
        std::printf("| %s | %s | %s | %d |\n", item.step, fault, qPrintable(stored(ready.id())["state"]), sent);
        // The fake accepted the release and only its answer was lost. A refresh reads the draft,
        // sees the release time and turns "uncertain" into "scheduled" without asking again.
        if (scheduling)
            EXPECT_EQ(test::await(at().refresh(ready.id()))["state"], "scheduled") << item.step << ": the release is found";
    }
}

TEST_F(SendTest, AcknowledgingADraftThatDiffersTakesSubstacksCopyAsTheBaseline)
{
    connect();
    const WorkspaceRecord item = newsletter();
    service.alterReadBack({{"draft_subtitle", "Their subtitle"}});
    EXPECT_EQ(syncError(item), differs);
    // Substack does hold its own subtitle.
    service.alterReadBack({});
    // alterReadBack only changed answers, while this changes the draft itself, so every later read
    // and the fingerprint agree on the other subtitle.
    service.edit("101", {{"draft_subtitle", "Their subtitle"}});
    // Refreshing an uncertain newsletter succeeds as a call. What it found goes into the record as
    // a sentence, as the writer has to decide what happens next.
    EXPECT_EQ(errorOf([&] { test::await(at().refresh(item.id())); }), "");
    EXPECT_EQ(stored(item.id())["error"], "Substack reports a draft. Check its editor and confirm the outcome.");

    const WorkspaceRecord acknowledged = test::await(at().acknowledge(item.id()));
    EXPECT_EQ(acknowledged["state"], "synced");
    // Zero stands for no revision of this copy. The real revision is higher, so the newsletter
    // needs a sync and its older content can't be sent by mistake.
    EXPECT_EQ(acknowledged.fields.value("syncedRevision").toInteger(), 0);
    EXPECT_EQ(acknowledged["remoteFingerprint"], Substack::fingerprint(service.draft("101"), testBodies()));
    EXPECT_TRUE(Substack::needsSync(acknowledged)) << "the next send waits for a fresh sync";
    // The first acknowledgement already brought it back to "synced", so there is nothing left to
    // confirm.
    EXPECT_EQ(errorOf([&] { test::await(at().acknowledge(item.id())); }), "Only an unconfirmed attempt needs this check.");

    // The fresh sync updates the same draft against Substack's copy, and the send works again.
    const WorkspaceRecord resynced = sync(acknowledged);
    EXPECT_EQ(resynced["state"], "synced");
    EXPECT_EQ(resynced["remoteId"], "101");
    // With Substack's copy as the baseline the update is no longer refused, and the local subtitle
    // replaces the other one in the same draft.
    EXPECT_EQ(service.draft("101").value("draft_subtitle").toString(), "A start");
    EXPECT_EQ(commit(prepare(resynced))["state"], "published");

    // Without a draft id nothing reached Substack: back to a draft without a request.
    const WorkspaceRecord lost = put("newsletter", {{"title", "T"}, {"body", "B"}, {"state", "uncertain"}, {"revision", 2}});
    const auto before = service.server.requests().size();
    EXPECT_EQ(test::await(at().acknowledge(lost.id()))["state"], "draft");
    // The outcome follows from the record alone: without a draft id there is no draft to read.
    EXPECT_EQ(service.server.requests().size(), before);
}

TEST_F(SendTest, ACancelledScheduleIsConfirmedByTheDraftReadBack)
{
    const WorkspaceRecord item = synced();
    const WorkspaceRecord scheduled = commit(prepare(item, releaseTime()));
    ASSERT_EQ(scheduled["state"], "scheduled");
    const WorkspaceRecord cancelled = test::await(at().cancel(item.id()));
    // Back to "synced", so the draft still exists with its content and can be sent later. The
    // request that was made stays on record as "cancel".
    EXPECT_EQ(cancelled["state"], "synced");
    EXPECT_EQ(cancelled["requestedAction"], "cancel");
    EXPECT_EQ(requestsTo("DELETE").size(), 1u);
    // The second cancel is refused because the newsletter is no longer scheduled; the count of
    // DELETE requests above was taken before it.
    EXPECT_EQ(errorOf([&] { test::await(at().cancel(item.id())); }),
              "Refresh the scheduled newsletter and check your Substack permissions.");
    EXPECT_EQ(service.issuesSent(), 0);
}

// The commit's outcomes beyond a plain success: a pre-publish answer without an empty error list
// and a review that expires while it is checked stop the send before anything changes; a changing
// request refused for certain, or a read-back that does not show the requested outcome, leaves the
// newsletter "uncertain", since Substack may have acted. Nothing is sent twice.
TEST_F(SendTest, ACommitStopsBeforeTheSendOrEndsUncertainWhenNothingConfirmsIt)
{
    connect();
    const QString prepublishRefused = QStringLiteral("Check the pre-publish requirements in Substack before sending.");
    const QString notConfirmed = QStringLiteral("Substack hasn\u2019t confirmed the send. Check its editor before trying again.");
    // A pre-publish answer that lets the test's clock jump past the review's end.
    auto expiring = std::make_shared<std::atomic<bool>>(false);
    // `arrange` gets the draft's path only when the case runs, since the draft's id isn't known
    // until its newsletter is synced.
    struct Case {
        const char* what;
        bool scheduling;
        // Plants the service's behaviour for the draft's path.
        std::function<void(const QString& draft)> arrange;
        const char* state;
        QString error;
    };
    const Case cases[] = {
        {"pre-publish without errors", false,
         [this](const QString& draft) {
             // An answer without the list is not read as free of errors: the send goes on only if
             // an empty list is really there. The null in the next case is treated alike.
             service.server.on("GET", draft + "/prepublish", [](const test::RecordedRequest&) { return test::answer(200, "{}"); });
         },
         "synced", prepublishRefused},
        {"pre-publish errors null", true,
         [this](const QString& draft) {
             service.server.on("GET", draft + "/prepublish",
                               [](const test::RecordedRequest&) { return test::answer(200, R"({"errors":null})"); });
         },
         "synced", prepublishRefused},
        {"pre-publish lists a requirement", false,
         [this](const QString& draft) {
             service.server.on("GET", draft + "/prepublish", [](const test::RecordedRequest&) {
                 return test::answer(200, R"({"errors":[{"message":"Add a subject line."}]})");
             });
         },
         "synced", prepublishRefused},
        {"review expires during the pre-publish check", false,
         [this, expiring](const QString& draft) {
             // Moves the service's time in the middle of the commit. The review was valid when the
             // commit began, so this shows that its age is looked at again after the check and
             // before the send.
             service.server.on("GET", draft + "/prepublish", [expiring](const test::RecordedRequest&) {
                 *expiring = true;
                 return test::answer(200, R"({"errors":[]})");
             });
         },
         "synced", QStringLiteral("The review expired. Review this newsletter again.")},
        {"publish refused with 404", false,
         [this](const QString& draft) {
             service.server.on("POST", draft + "/publish", [](const test::RecordedRequest&) { return test::answer(404, "{}"); });
         },
         "uncertain", QStringLiteral("Substack returned HTTP 404.")},
        {"publish accepted, draft read back only scheduled", false,
         [this](const QString& draft) {
             // The part after the last slash: "/api/v1/drafts/105" gives "105".
             const QString id = draft.section(QLatin1Char('/'), -1);
             service.server.on("POST", draft + "/publish", [this, id](const test::RecordedRequest&) {
                 // The publish is answered with success, but the draft only gains a release time
                 // and never shows as published. The answer alone is not believed.
                 service.edit(id, {{"trigger_at", "2031-03-05T15:30:00.000Z"}});
                 return test::answer(200, "{}");
             });
         },
         "uncertain", notConfirmed},
        {"schedule read back a minute off", true,
         [this](const QString& draft) {
             const QString id = draft.section(QLatin1Char('/'), -1);
             service.server.on("POST", draft + "/scheduled_release", [this, id](const test::RecordedRequest& request) {
                 const QString asked = json::parseObject(request.body).value_or(QJsonObject()).value("trigger_at").toString();
                 // Read with its milliseconds, the form the request carries, and moved by a
                 // minute: asked for 10:00, the draft shows 10:01. A release at another time is
                 // not the one requested.
                 const QDateTime off = QDateTime::fromString(asked, Qt::ISODateWithMs).addSecs(60);
                 service.edit(id, {{"trigger_at", workspaceTimestamp(off)}});
                 return test::answer(200, "{}");
             });
         },
         "uncertain", notConfirmed},
    };
    for (const Case& item : cases) {
        *expiring = false;
        const WorkspaceRecord ready = sync(newsletter());
        const QString draft = QStringLiteral("/api/v1/drafts/") + ready["remoteId"];
        item.arrange(draft);
        // One service object for both steps, with a time that jumps by 601 seconds once the flag
        // is set. prepare() runs before that and sees the ordinary time.
        const Substack sending(*workspace, status, session, testBodies(), {},
                               [this, expiring] { return workspace->now().addSecs(*expiring ? 601 : 0); });
        const std::optional<QDateTime> when = item.scheduling ? std::optional<QDateTime>(releaseTime()) : std::nullopt;
        const SubstackReview review = test::await(sending.prepare(ready.id(), when));
        EXPECT_EQ(errorOf([&] { test::await(sending.commit(review)); }), item.error) << item.what;
        const WorkspaceRecord after = stored(ready.id());
        EXPECT_EQ(after["state"], item.state) << item.what;
        // The state tells whether the changing request was reached. Before it, the record is
        // untouched down to its time of change; after it, both the error and the requested action
        // are recorded.
        if (QLatin1String(item.state) == QLatin1String("synced")) {
            EXPECT_EQ(after["updatedAt"], ready["updatedAt"]) << item.what << ": nothing written";
        } else {
            EXPECT_EQ(after["error"], item.error) << item.what;
            EXPECT_EQ(after["requestedAction"], item.scheduling ? "schedule" : "publish") << item.what;
        }
    }
    EXPECT_EQ(service.issuesSent(), 0);

    // A review made before the writer chose a publication again is not sent.
    const WorkspaceRecord ready = sync(newsletter());
    const SubstackReview review = prepare(ready);
    // The choice ends where it began, at 77, but every change of publication voids the reviews, so
    // the one made before it is refused.
    substack().select("78");
    substack().select("77");
    EXPECT_EQ(commitError(review), reviewAgain);
    EXPECT_EQ(service.issuesSent(), 0);
}

// What a refresh records when Substack's draft shows no release: a requested schedule is left alone
// for ten minutes after its release time, since Substack may still be releasing it; otherwise a
// scheduled or uncertain newsletter waits for the writer. A published draft is recorded whatever
// was asked, and a refresh that finds what was recorded writes nothing.
TEST_F(SendTest, ARefreshRecordsWhatTheDraftShowsAndWaitsOutTheReleaseGrace)
{
    connect();
    const QDateTime release(QDate(2031, 3, 1), QTime(10, 0), Qt::UTC);
    const QString released = workspaceTimestamp(release);
    const QString reportsDraft = QStringLiteral("Substack reports a draft. Check its editor and confirm the outcome.");
    // The wait covers the release time itself up to, but not including, ten minutes after it: 0
    // and 599,999 ms change nothing, 600,000 ms does. It needs the state "scheduled", a requested
    // "schedule" and a readable time. Half a second before the release there should still be one
    // on the draft, so its absence is reported at once.
    const struct {
        const char* state;
        const char* requested;
        QString scheduledAt;
        qint64 nowAfterMs; // the time of the refresh, after the release time
        bool published;    // Substack shows the draft published
        const char* after; // nullptr: unchanged, nothing written
        QString error;
    } cases[] = {
        {"scheduled", "schedule", released, 0, false, nullptr, ""},
        {"scheduled", "schedule", released, 5 * 60'000, false, nullptr, ""},
        {"scheduled", "schedule", released, 10 * 60'000 - 1, false, nullptr, ""},
        {"scheduled", "schedule", released, 10 * 60'000, false, "uncertain", reportsDraft},
        {"scheduled", "schedule", released, -60'000, false, "uncertain", reportsDraft},
        {"scheduled", "schedule", released, -500, false, "uncertain", reportsDraft},
        {"scheduled", "schedule", "", 5 * 60'000, false, "uncertain", reportsDraft},
        {"scheduled", "schedule", "not a time", 5 * 60'000, false, "uncertain", reportsDraft},
        {"scheduled", "publish", released, 5 * 60'000, false, "uncertain", reportsDraft},
        {"uncertain", "schedule", released, 5 * 60'000, false, "uncertain", reportsDraft},
        {"synced", "", "", 0, false, nullptr, ""},
        {"uncertain", "cancel", released, 5 * 60'000, false, "synced", ""},
        {"uncertain", "publish", "", 0, true, "published", ""},
        {"scheduled", "schedule", released, 5 * 60'000, true, "published", ""},
    };
    for (const auto& item : cases) {
        const WorkspaceRecord ready = sync(newsletter());
        // Writes the starting state straight into the record, while the draft in the fake keeps
        // showing no release. That gap between the two is what the refresh has to judge.
        const WorkspaceRecord recorded = newsletters::patchNewsletter(
            *workspace, ready,
            {{"state", item.state}, {"requestedAction", item.requested}, {"scheduledAt", item.scheduledAt}, {"error", ""}});
        if (item.published)
            service.edit(ready["remoteId"], {{"is_published", true}, {"post_date", released}, {"slug", "issue"}});
        // Each case gets a service whose time is fixed relative to the release, so the exact
        // limits can be tried to the millisecond.
        const QDateTime now = release.addMSecs(item.nowAfterMs);
        const Substack checking(*workspace, status, session, testBodies(), {}, [now] { return now; });
        const QString what = QStringLiteral("%1/%2 at %3 ms").arg(item.state, item.requested).arg(item.nowAfterMs);
        EXPECT_EQ(errorOf([&] { test::await(checking.refresh(ready.id())); }), "") << qPrintable(what);
        const WorkspaceRecord after = stored(ready.id());
        if (!item.after) {
            // Compared with the record after the patch, as the patch is itself a write.
            EXPECT_EQ(after["updatedAt"], recorded["updatedAt"]) << qPrintable(what) << ": nothing written";
            continue;
        }
        EXPECT_EQ(after["state"], item.after) << qPrintable(what);
        EXPECT_EQ(after["error"], item.error) << qPrintable(what);
        EXPECT_EQ(after["requestedAction"], item.requested) << qPrintable(what) << ": the request made stays on record";
    }

    // Published in Substack under a changed title and a slug no address can start with: recorded
    // as published, without a post address, saying the copies differ and keeping the last
    // confirmed fingerprint.
    const WorkspaceRecord ready = sync(newsletter());
    service.edit(ready["remoteId"],
                 {{"is_published", true}, {"post_date", released}, {"slug", "-post"}, {"draft_title", "Their title"}});
    const WorkspaceRecord recorded = test::await(at().refresh(ready.id()));
    EXPECT_EQ(recorded["state"], "published");
    EXPECT_EQ(recorded["publishedAt"], released);
    // A slug that can't be part of a proper address gives no link, but the publication is recorded
    // all the same, since that is a fact the writer needs.
    EXPECT_EQ(recorded["postUrl"], "");
    EXPECT_EQ(recorded["error"], "The Substack content differs from this local copy. Open its editor to review.");
    // Keeping the confirmed fingerprint keeps the difference visible. Taking the new one would
    // make the altered copy look like the one that was synced.
    EXPECT_EQ(recorded["remoteFingerprint"], ready["remoteFingerprint"]);

    // Without a confirmed draft id there is nothing to ask about.
    const WorkspaceRecord unlinked = put("newsletter", {{"title", "T"}, {"body", "B"}, {"state", "uncertain"}});
    EXPECT_EQ(errorOf([&] { test::await(at().refresh(unlinked.id())); }),
              "No draft ID was confirmed. Check the drafts in Substack.");
}

// A cancel is recorded only when the draft read back shows no release. A DELETE that may have
// acted (no answer, a lost answer, a 5xx) is settled by that read; one refused for certain leaves
// the newsletter "uncertain" without a read. A contributor is refused before the draft is asked for.
TEST_F(SendTest, ACancelIsConfirmedOnlyByADraftThatNoLongerShowsARelease)
{
    connect();
    const QString relogin = QStringLiteral("Sign in to Substack again and check your publication permissions.");
    const QString notCancelled = QStringLiteral("Substack hasn\u2019t confirmed cancellation. Check its editor.");
    struct Case {
        const char* what;
        std::function<void(const QString& draft)> arrange;
        const char* state;
        QString error;
        // Whether the draft is read after the DELETE. Only a sure refusal goes without it.
        bool readBack;
    };
    const Case cases[] = {
        {"no answer after cancelling",
         [this](const QString& draft) { service.faultOn("DELETE", draft + "/scheduled_release", Fault::noAnswer); }, "synced",
         "", true},
        {"answer lost after cancelling",
         [this](const QString& draft) { service.faultOn("DELETE", draft + "/scheduled_release", Fault::dropConnection); },
         "synced", "", true},
        {"HTTP 503 without cancelling",
         [this](const QString& draft) {
             // This takes the place of the fake's usual handling, so the release stays on the
             // draft. The status is the same kind of failure as a lost answer, and only the
             // read-back tells the two apart.
             service.server.on("DELETE", draft + "/scheduled_release",
                               [](const test::RecordedRequest&) { return test::answer(503, "{}"); });
         },
         "uncertain", notCancelled, true},
        {"accepted without cancelling",
         [this](const QString& draft) {
             // Even a 200 is not enough: the draft still shows its release, so the cancel counts
             // as unconfirmed.
             service.server.on("DELETE", draft + "/scheduled_release",
                               [](const test::RecordedRequest&) { return test::answer(200, "{}"); });
         },
         "uncertain", notCancelled, true},
        {"refused with 403",
         [this](const QString& draft) {
             service.server.on("DELETE", draft + "/scheduled_release",
                               [](const test::RecordedRequest&) { return test::answer(403, "{}"); });
         },
         "uncertain", relogin, false},
    };
    for (const Case& item : cases) {
        const WorkspaceRecord scheduled = commit(prepare(sync(newsletter()), releaseTime()));
        ASSERT_EQ(scheduled["state"], "scheduled");
        const QString draft = QStringLiteral("/api/v1/drafts/") + scheduled["remoteId"];
        item.arrange(draft);
        // Taken after the schedule was made, so the reads that belong to the commit are not
        // mistaken for those of the cancel.
        const size_t mark = service.server.requests().size();
        EXPECT_EQ(errorOf([&] { test::await(at().cancel(scheduled.id())); }), item.error) << item.what;
        const WorkspaceRecord after = stored(scheduled.id());
        EXPECT_EQ(after["state"], item.state) << item.what;
        EXPECT_EQ(after["error"], item.error) << item.what;
        EXPECT_EQ(after["requestedAction"], "cancel") << item.what;
        const auto requests = service.server.requests();
        bool deleted = false;
        bool readAfter = false;
        for (size_t i = mark; i < requests.size(); ++i) {
            deleted = deleted || requests[i].method == "DELETE";
            // A read counts only once a DELETE was seen, because a draft read before it says
            // nothing about whether the cancel worked.
            readAfter = readAfter || (deleted && requests[i].method == "GET" && requests[i].path == draft);
        }
        EXPECT_TRUE(deleted) << item.what;
        EXPECT_EQ(readAfter, item.readBack) << item.what;
    }

    // A contributor may not cancel: refused before the draft is read, nothing written.
    const WorkspaceRecord scheduled = commit(prepare(sync(newsletter()), releaseTime()));
    QJsonObject demoted = test::FakeSubstack::writerProfile();
    QJsonArray users = demoted.value("publicationUsers").toArray();
    users[0] = QJsonObject{{"role", "contributor"}, {"publication", QJsonObject{{"id", 77}, {"subdomain", "writer"}}}};
    demoted.insert("publicationUsers", users);
    // The role changes after the schedule was made, so a refusal has to come from the profile as
    // it is now and not from the one stored when connecting.
    service.setProfile(demoted);
    const size_t mark = service.server.requests().size();
    EXPECT_EQ(errorOf([&] { test::await(at().cancel(scheduled.id())); }),
              "Refresh the scheduled newsletter and check your Substack permissions.");
    const auto requests = service.server.requests();
    for (size_t i = mark; i < requests.size(); ++i)
        EXPECT_FALSE(requests[i].path.startsWith("/api/v1/drafts")) << "the draft is never asked for";
    // Refused by role, the newsletter stays "scheduled" and unchanged, which is right because its
    // release still stands.
    EXPECT_EQ(stored(scheduled.id())["updatedAt"], scheduled["updatedAt"]);
    EXPECT_EQ(service.issuesSent(), 0);
}

namespace {

// Newsletters left as a send leaves them, and the newsletter jobs on a job clock the test moves.
class DueTest : public SendTest {
protected:
    // A synced newsletter recorded `state` after a `requested` release `minutesAgo` (negative:
    // still ahead), exactly as Substack's draft, which carries the same release time, shows it.
    WorkspaceRecord released(const char* state, qint64 minutesAgo, const char* requested = "schedule")
    {
        const WorkspaceRecord ready = sync(newsletter());
        // 5 minutes ago is the current time less 300 seconds, and -5 is 300 seconds ahead. The
        // tests also use 25 * 60, which is 90,000 seconds and so more than the 86,400 of a day.
        const QString when = workspaceTimestamp(workspace->now().addSecs(-60 * minutesAgo));
        service.edit(ready["remoteId"], {{"trigger_at", when}});
        // The fingerprint is taken again after the release time was put on the draft. Record and
        // draft then agree, so a refresh finds nothing to write and a changed time of change means
        // a real change.
        return newsletters::patchNewsletter(
            *workspace, ready,
            {{"state", state},
             {"requestedAction", requested},
             {"scheduledAt", when},
             {"publishedAt", ""},
             {"postUrl", ""},
             {"error", ""},
             {"remoteFingerprint", Substack::fingerprint(service.draft(ready["remoteId"]), testBodies())}});
    }
    // Registers the newsletter jobs as the program does, starts them and waits for the first pass.
    void startJobs()
    {
        // Registered before the start, since the first pass begins with it. The wait afterwards
        // makes sure that the requests of that pass are complete before a test counts them.
        newsletters::registerJobs(jobs, *workspace, status, session);
        jobs.start();
        passOver();
    }
    // Waits until the pass under way is over and the job sleeps until the next.
    void passOver() { ASSERT_TRUE(test::waitUntil([&] { return jobClock->sleeping() == 1; }, 20000)); }
    // The next pass, a minute on.
    void nextPass()
    {
        // One minute on the job clock is the jobs' interval. The pacing between requests runs on
        // the other clock and is not moved by this.
        jobClock->advance(60s);
        passOver();
    }
    size_t requestCount() { return service.server.requests().size(); }
    // The newsletters whose draft was read after the first `from` requests, in order.
    QStringList refreshedSince(size_t from)
    {
        // Translates draft paths back to newsletter ids. It goes through every record of the
        // workspace, so a test about unread lists has to make that check before calling it.
        QHash<QString, QString> byDraft;
        for (const WorkspaceRecord& record : workspace->records()) {
            if (record.kind == QLatin1String("newsletter"))
                byDraft.insert(QStringLiteral("/api/v1/drafts/") + record["remoteId"], record.id());
        }
        const auto requests = service.server.requests();
        QStringList read;
        for (size_t i = from; i < requests.size(); ++i) {
            // The path has to match exactly, so profile requests and a draft's own sub-paths are
            // not counted. Repeated reads stay in the list, so one refreshed twice would show.
            if (requests[i].method == "GET" && byDraft.contains(requests[i].path))
                read << byDraft.value(requests[i].path);
        }
        return read;
    }

    // Apart from the session's `clock`, which never really waits. This one holds a sleeping job
    // until the test advances it, so passes happen one at a time.
    std::shared_ptr<test::FakeJobClock> jobClock = std::make_shared<test::FakeJobClock>();
    // Declared in the most derived fixture and after its clock: it is destroyed first, before the
    // workspace, the status and the session that the jobs were given.
    JobRegistry jobs{jobClock};
};

const QString launchRecovery =
    QStringLiteral("Quillmere closed before Substack confirmed the result. Check Substack before trying again.");

} // namespace

TEST(DueNewsletters, OnlyAReleaseInTheLastDayThatMayHaveGoneOutIsDue)
{
    // A fixed time, so the limits are exact: a release at this very second is due, one second
    // later is not yet; 86,399 seconds ago still is, 86,400 no longer.
    const QDateTime now(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
    const struct {
        const char* state;
        const char* requested;
        QString scheduledAt;
        bool due;
    } cases[] = {
        {"scheduled", "schedule", workspaceTimestamp(now), true},
        {"uncertain", "schedule", workspaceTimestamp(now.addSecs(-86399)), true},
        {"uncertain", "publish", workspaceTimestamp(now.addSecs(-60)), true},
        {"scheduled", "schedule", workspaceTimestamp(now.addSecs(-86400)), false},
        {"scheduled", "schedule", workspaceTimestamp(now.addSecs(1)), false},
        {"uncertain", "cancel", workspaceTimestamp(now.addSecs(-60)), false},
        {"synced", "schedule", workspaceTimestamp(now.addSecs(-60)), false},
        {"published", "schedule", workspaceTimestamp(now.addSecs(-60)), false},
        {"scheduled", "schedule", "", false},
        {"scheduled", "schedule", "tomorrow", false},
    };
    for (const auto& item : cases) {
        WorkspaceRecord record = WorkspaceRecord::newRecord("newsletter", "p", now);
        record.setText("state", item.state);
        record.setText("requestedAction", item.requested);
        record.setText("scheduledAt", item.scheduledAt);
        // The same state and time on a record of another kind. It is passed in beside the
        // newsletter in every case and must not appear in any result.
        WorkspaceRecord draft = WorkspaceRecord::newRecord("draft", "p", now);
        draft.setText("state", item.state);
        draft.setText("scheduledAt", item.scheduledAt);
        EXPECT_EQ(newsletters::dueNewsletters({record, draft}, now), item.due ? QStringList{record.id()} : QStringList())
            << item.state << ' ' << item.requested << ' ' << qPrintable(item.scheduledAt);
    }
}

// Six due newsletters, four a pass: the least recently refreshed go first, so every one is asked
// about within two minutes; a refresh that finds what was recorded writes nothing.
TEST_F(DueTest, EachPassRefreshesTheLeastRecentlyRefreshedFourAndWritesOnlyWhatChanged)
{
    connect();
    QStringList due;
    for (int i = 0; i < 6; ++i)
        due << released("scheduled", 5).id();
    // These four are not due, each for one reason: already settled, more than a day old, a cancel
    // rather than a release, and still ahead. They stay in the workspace for the whole test, so a
    // refresh of one would show in the lists below.
    released("synced", 5);
    released("scheduled", 25 * 60);
    released("uncertain", 5, "cancel");
    released("scheduled", -5);
    // The passes follow this order, not the order of creation, so the expected lists are written
    // by position. Only the sets are compared with what was made above.
    const QStringList order = newsletters::dueNewsletters(workspace->records(), workspace->now());
    ASSERT_EQ(QSet<QString>(order.cbegin(), order.cend()), QSet<QString>(due.cbegin(), due.cend()));
    QHash<QString, QString> changedAt;
    for (const WorkspaceRecord& record : workspace->records())
        changedAt.insert(record.id(), record["updatedAt"]);
    // Looks at every record after a pass, so a write to a newsletter that was not refreshed would
    // be found as well.
    const auto unchangedBut = [&](const QString& changed) {
        for (const WorkspaceRecord& record : workspace->records()) {
            if (record.id() != changed)
                EXPECT_EQ(record["updatedAt"], changedAt.value(record.id())) << "nothing changed, nothing written";
        }
    };

    size_t mark = requestCount();
    startJobs();
    EXPECT_EQ(refreshedSince(mark), order.mid(0, 4));
    mark = requestCount();
    nextPass();
    // Positions 4 and 5 were never refreshed and go first; then come 0 and 1, the earliest of the
    // first pass.
    EXPECT_EQ(refreshedSince(mark), (QStringList{order[4], order[5], order[0], order[1]}));
    unchangedBut({});

    // Substack released the third: the next pass records it, and only it.
    service.edit(stored(order[2])["remoteId"],
                 {{"is_published", true}, {"post_date", "2026-03-01T10:00:00.000Z"}, {"slug", "third-issue"}});
    mark = requestCount();
    nextPass();
    // 2 and 3 were last asked about in the first pass, so they lead; 4 and 5 follow, as they were
    // the first of the second pass.
    EXPECT_EQ(refreshedSince(mark), (QStringList{order[2], order[3], order[4], order[5]}));
    EXPECT_EQ(stored(order[2])["state"], "published");
    EXPECT_EQ(stored(order[2])["postUrl"], "https://writer.substack.com/p/third-issue");
    unchangedBut(order[2]);

    // Published, it is due no more.
    mark = requestCount();
    nextPass();
    // 0 and 1 wait since the second pass. 2 is published and gone from the list, so 3 and 4 follow
    // and 5 has to wait for the next pass.
    EXPECT_EQ(refreshedSince(mark), (QStringList{order[0], order[1], order[3], order[4]}));
    EXPECT_EQ(service.issuesSent(), 0) << "a refresh never sends";
}

// Opened on demand, the minute job finds the due newsletters through the store's summaries: passes
// with none due (and no send to recover) ask nothing and leave the lists unread; one that another
// process releases is asked about.
TEST_F(DueTest, BeforeTheListsAreReadAPassWithNoneDueAsksNothingAndLeavesThemUnread)
{
    connect();
    released("synced", 5);
    released("scheduled", 25 * 60);
    released("uncertain", 5, "cancel");
    released("scheduled", -5);
    // Asked of the workspace that reads its lists, before it is set aside, so the one under test
    // stays unread.
    ASSERT_TRUE(newsletters::dueNewsletters(workspace->records(), workspace->now()).isEmpty());
    std::unique_ptr<Workspace> listed = std::exchange(workspace, std::make_unique<Workspace>(folder.path(), nullptr,
                                                                                              Workspace::Opening::onDemand));
    size_t mark = requestCount();
    startJobs();
    nextPass();
    // Neither pass made a single request, not even for the profile: whether anything is due is
    // settled from what is stored.
    EXPECT_EQ(requestCount(), mark);
    EXPECT_FALSE(workspace->recordsRead());

    // Another process releases one: the next pass asks about it.
    workspace.swap(listed);
    // The helper needs the workspace that knows its records, so the two pointers changed places
    // around this call. The jobs were given the on-demand workspace itself, which lives on in
    // `listed` meanwhile; the swap back also keeps it alive until the fixture ends.
    const WorkspaceRecord due = released("scheduled", 5);
    workspace.swap(listed);
    mark = requestCount();
    nextPass();
    EXPECT_EQ(refreshedSince(mark), QStringList{due.id()});
}

TEST_F(DueTest, NoPublicationChosenOrAnActionRunningMeansNoRequestAtAll)
{
    connect();
    const WorkspaceRecord item = released("scheduled", 5);
    const size_t mark = requestCount();
    status.setSubstackBusy(true);
    startJobs();
    // The pass gives way to the running action instead of waiting for it, and the newsletter stays
    // due for a later pass.
    EXPECT_EQ(requestCount(), mark);
    status.setSubstackBusy(false);
    substack().select("");
    nextPass();
    EXPECT_EQ(requestCount(), mark);
    substack().select("77");
    nextPass();
    // Still counted from the first mark, so across all three passes the newsletter was asked about
    // once, in the last.
    EXPECT_EQ(refreshedSince(mark), QStringList{item.id()});
}

TEST_F(DueTest, ANewsletterWhoseRefreshFailsBacksOffWithoutHoldingUpTheOthers)
{
    connect();
    const WorkspaceRecord failing = released("scheduled", 5);
    const WorkspaceRecord fine = released("scheduled", 5);
    // One fault only, so the next attempt at this newsletter succeeds.
    service.faultOn("GET", QStringLiteral("/api/v1/drafts/") + failing["remoteId"], Fault::serverError);
    size_t mark = requestCount();
    startJobs();
    EXPECT_EQ(refreshedSince(mark).size(), 2);
    EXPECT_EQ(stored(failing.id())["updatedAt"], failing["updatedAt"]) << "a failed refresh writes nothing";

    // A minute on, only the other; two minutes after the failure, both again.
    mark = requestCount();
    nextPass();
    // The failing one is left out although it was asked about no later than the other: a failure
    // costs it one pass.
    EXPECT_EQ(refreshedSince(mark), QStringList{fine.id()});
    mark = requestCount();
    nextPass();
    // It is back, and in front, because its last attempt lies a pass further back than the
    // other's.
    EXPECT_EQ(refreshedSince(mark), (QStringList{failing.id(), fine.id()}));
}

TEST_F(DueTest, ARecoveryTheLockKeptFromAtLaunchIsDoneByTheMinuteJob)
{
    // Recorded as a send in progress that nobody is finishing. No publication is connected in this
    // test, so the recovery works from the record alone.
    const WorkspaceRecord releasing = newsletters::patchNewsletter(*workspace, newsletter(), {{"state", "releasing"}});
    {
        test::LockHolder agent(folder.path());
        // Without the lock really held, the checks below would prove nothing.
        ASSERT_TRUE(agent.holding());
        startJobs();
        EXPECT_EQ(stored(releasing.id())["state"], "releasing");
        nextPass();
        EXPECT_EQ(stored(releasing.id())["state"], "releasing") << "never while another process may still finish it";
    }
    nextPass();
    // The lock went with the block above, so this pass could take it and settle the record, with
    // the same sentence a recovery at launch leaves.
    EXPECT_EQ(stored(releasing.id())["state"], "uncertain");
    EXPECT_EQ(stored(releasing.id())["error"], launchRecovery);
}

// The sending process dies (SIGKILL) after Substack acted on the publish and before the outcome
// was recorded. The next process finds the newsletter "uncertain" at launch, nothing sends it
// again, and a refresh records what Substack shows.
TEST_F(DueTest, ASendingProcessKilledAfterThePublishWasAcceptedLeavesTheNewsletterUncertainAndSentOnce)
{
    const WorkspaceRecord ready = synced();
    // The sender is a process of its own, so the trust given to this test's client does not reach
    // it. It gets the fake's authority as a file instead.
    const QString pem = endpointsFolder.file("authority.pem");
    QFile authority(pem);
    ASSERT_TRUE(authority.open(QIODevice::WriteOnly));
    for (const QSslCertificate& certificate : service.server.authority())
        authority.write(certificate.toPem());
    authority.close();
    service.killOn("POST", QStringLiteral("/api/v1/drafts/") + ready["remoteId"] + QStringLiteral("/publish"));

    QProcess sender;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUILLMERE_ENDPOINTS"), service.endpointsFile(endpointsFolder.path()));
    sender.setProcessEnvironment(environment);
    // The helper works on the same workspace folder and the same newsletter; the endpoints in its
    // environment lead it to the same fake.
    sender.start(test::besideTest(QUILLMERE_NEWSLETTER_SEND_HELPER), {folder.path(), ready.id(), pem});
    ASSERT_TRUE(sender.waitForStarted(10000));
    // The fake needs to know which process to kill, and the id exists only once the sender has
    // started.
    service.sendingProcess(sender.processId());
    ASSERT_TRUE(sender.waitForFinished(60000));
    // An end by a signal, not an exit code: if the helper had failed in an ordinary way, the rest
    // of the test would check the wrong thing.
    EXPECT_EQ(sender.exitStatus(), QProcess::CrashExit) << sender.readAllStandardError().toStdString();
    EXPECT_EQ(service.issuesSent(), 1);
    // The record was changed by another process, so it is read again before it is looked at.
    workspace->reload();
    EXPECT_EQ(stored(ready.id())["state"], "releasing") << "killed before the outcome was recorded";

    // The next process opens the workspace and starts its jobs.
    open();
    // No other process holds the lock now, so the first pass after the launch does the recovery
    // and no further minute is needed.
    startJobs();
    EXPECT_EQ(stored(ready.id())["state"], "uncertain");
    EXPECT_EQ(stored(ready.id())["error"], launchRecovery);
    EXPECT_FALSE(errorOf([&] { prepare(stored(ready.id())); }).isEmpty()) << "no send until the writer checks";
    // The refresh only reads. The fake published the issue before the kill, and the draft shows
    // it, so the record catches up while the count of issues stays at one.
    EXPECT_EQ(test::await(at().refresh(ready.id()))["state"], "published");
    EXPECT_EQ(service.issuesSent(), 1);
    std::printf("| publish | process killed after acceptance | uncertain | %d |\n", service.issuesSent());
}
