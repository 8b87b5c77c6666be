// The connections model: what it shows from the keyring and the account questions it answers.
#include "AccountsFixture.h"

#include "accounts/ManagedSocialAccounts.h"
#include "accounts/oauth/SignInValues.h"
#include "support/ErrorText.h"

#include <QSignalSpy>

#include <atomic>

using namespace quillmere;
using namespace quillmere::test;
using accounts::ManagedSocialAccounts;

namespace {

const LinkedInDestination page{"organization", "urn:li:organization:9", "782bbtaQ", "Quillmere Press"};

ManagedSocialAccount linkedInMember(qint64 expiresAt, const QString& scopes)
{
    ManagedSocialAccount account = managedAccount("782bbtaQ", expiresAt, "li-token");
    account.session.scopes = scopes;
    account.linkedInPages = QList<LinkedInDestination>{page};
    return account;
}

} // namespace

class ConnectionsModelTest : public AccountsTest {
protected:
    ManagedSocialAccounts model{session, SocialTransport(http)};
};

TEST_F(ConnectionsModelTest, LoadingShowsWhatTheKeyringHoldsAndOnlyAdds)
{
    save(SocialPlatform::x, managedAccount("x1", in(3600)));
    save(SocialPlatform::linkedin, linkedInMember(in(3600), "openid profile w_member_social"));
    ManagedSocialAccount reddit = managedAccount("r1", in(3600));
    reddit.ownApp = true;
    save(SocialPlatform::reddit, reddit);
    saveRaw("developer-linkedin", R"({"clientID": "li-client", "clientSecret": "s", "linkedInPages": true})");
    QSignalSpy profilesChanged(&model, &ManagedSocialAccounts::profilesChanged);

    await(model.loadSavedConnections());

    EXPECT_EQ(model.profiles().keys(), (QList<SocialPlatform>{SocialPlatform::linkedin, SocialPlatform::reddit}));
    EXPECT_EQ(model.profiles().value(SocialPlatform::reddit), (ManagedSocialAccounts::Profile{"r1", "Ada Quill", "adaquill", true}));
    // Without company-page scopes the stored pages are not offered.
    EXPECT_EQ(model.linkedInDestinations(),
              (QList<LinkedInDestination>{{"personal", "urn:li:person:782bbtaQ", "782bbtaQ", "Ada Quill"}}));
    EXPECT_EQ(model.developerAppIDs(), (QMap<SocialPlatform, QString>{{SocialPlatform::linkedin, "li-client"}}));
    EXPECT_TRUE(model.developerPages());

    // A platform already shown is not read again; an unreadable developer app fails the load.
    reddit.name = "Renamed";
    save(SocialPlatform::reddit, reddit);
    saveRaw("developer-tiktok", R"({"clientID": "tk"})");
    const int changes = int(profilesChanged.count());
    EXPECT_EQ(errorOf([&] { await(model.loadSavedConnections()); }),
              QStringLiteral("The saved connection couldn’t be read. Configure it again."));
    EXPECT_EQ(model.profiles().value(SocialPlatform::reddit).name, QStringLiteral("Ada Quill"));
    EXPECT_EQ(profilesChanged.count(), changes);
}

TEST_F(ConnectionsModelTest, AccountQuestionsReadTheKeyringEachTime)
{
    save(SocialPlatform::x, managedAccount("x1", in(3600)));
    saveRaw("linkedin", "not json");
    EXPECT_FALSE(await(model.savedAccount(SocialPlatform::x)));
    EXPECT_FALSE(await(model.hasSavedAccount(SocialPlatform::x)));
    EXPECT_TRUE(await(model.hasSavedAccount(SocialPlatform::linkedin)));
    EXPECT_EQ(errorOf([&] { await(model.savedAccount(SocialPlatform::linkedin)); }),
              QStringLiteral("The saved connection couldn’t be read. Configure it again."));

    await(social_account_keychain::removeItem(keyring, "linkedin"));
    EXPECT_TRUE(await(model.savedLinkedInDestinations()).isEmpty());
    save(SocialPlatform::linkedin, linkedInMember(in(3600), "w_member_social,w_organization_social r_organization_admin"));
    EXPECT_EQ(await(model.savedLinkedInDestinations()),
              (QList<LinkedInDestination>{{"personal", "urn:li:person:782bbtaQ", "782bbtaQ", "Ada Quill"}, page}));
}

TEST_F(ConnectionsModelTest, AConnectionTestFailsWhenTheConnectionChangedMeanwhile)
{
    save(SocialPlatform::x, managedAccount("x1", in(3600)));
    EXPECT_EQ(errorOf([&] { await(model.testConnection(SocialPlatform::x)); }),
              QStringLiteral("Connect X before testing the connection."));

    linkedin.answer("GET", "/v2/userinfo", "userinfo.json");
    save(SocialPlatform::linkedin, linkedInMember(in(3600), "openid"));
    EXPECT_EQ(await(model.testConnection(SocialPlatform::linkedin)),
              (ManagedSocialAccounts::Profile{"782bbtaQ", "Ada Quill", "Ada Quill", false}));

    // A connect attempt begins, or the token is replaced, while the platform answers.
    linkedin.on("GET", "/v2/userinfo", lateFixture("linkedin/userinfo.json", std::chrono::milliseconds(200)));
    for (const bool reconnect : {true, false}) {
        auto testing = model.testConnection(SocialPlatform::linkedin);
        if (reconnect)
            session.renewRevision(SocialPlatform::linkedin);
        else {
            ManagedSocialAccount refreshed = linkedInMember(in(7200), "openid");
            refreshed.session.accessToken = "li-token-2";
            save(SocialPlatform::linkedin, refreshed);
        }
        EXPECT_EQ(errorOf([&] { await(std::move(testing)); }),
                  QStringLiteral("The account changed during the check. Test the connection again."));
    }

    // A disconnect while the platform answers calls the test off: there is nothing left to report on.
    auto testing = model.testConnection(SocialPlatform::linkedin);
    await(model.disconnect(SocialPlatform::linkedin));
    EXPECT_THROW(await(std::move(testing)), SignInCancelled);
    EXPECT_FALSE(stored(SocialPlatform::linkedin));
}

TEST_F(ConnectionsModelTest, CompanyPagesAreSavedOnlyWithTheConnectionTheyWereListedFor)
{
    const QString scopes = "openid profile w_member_social rw_organization_admin w_organization_social";
    ManagedSocialAccount member = linkedInMember(in(3600), scopes);
    member.linkedInPages.reset();
    save(SocialPlatform::linkedin, member);
    linkedin.answer("GET", "/rest/organizationAcls", "organization-acls.json");
    linkedin.answer("GET", "/rest/organizations/9", "organization-9.json");
    linkedin.answer("GET", "/rest/organizations/10", "organization-10.json");

    await(model.refreshLinkedInPages());
    const auto saved = stored(SocialPlatform::linkedin);
    ASSERT_TRUE(saved && saved->linkedInPages);
    EXPECT_EQ(saved->linkedInPages->size(), 2);
    EXPECT_EQ(model.linkedInDestinations().size(), 3);

    // Another member connects while the pages are listed: nothing is stored over the new connection.
    linkedin.on("GET", "/rest/organizationAcls",
                lateFixture("linkedin/organization-acls-none.json", std::chrono::milliseconds(200)));
    auto refreshing = model.refreshLinkedInPages();
    ManagedSocialAccount other = managedAccount("otherMember", in(3600), "other-token");
    save(SocialPlatform::linkedin, other);
    EXPECT_EQ(errorOf([&] { await(std::move(refreshing)); }),
              QStringLiteral("The LinkedIn account changed. Refresh company pages again."));
    EXPECT_EQ(stored(SocialPlatform::linkedin), other);
}

// The writer disconnects LinkedIn while the listed pages are being stored: the keyring hands back
// the item as it was when asked, and storing the pages with it would bring the connection back.
TEST_F(ConnectionsModelTest, ADisconnectWhileThePagesAreStoredLeavesNoConnection)
{
    ManagedSocialAccount member =
        linkedInMember(in(3600), "openid profile w_member_social rw_organization_admin w_organization_social");
    member.linkedInPages.reset();
    save(SocialPlatform::linkedin, member);
    linkedin.answer("GET", "/rest/organizationAcls", "organization-acls.json");
    // The reads made until the last page is answered: the next one is the item about to be stored
    // with the pages. Taken on the server's thread as it answers, so a loaded machine cannot let
    // that read slip in before it is counted.
    std::atomic<int> listed = 0;
    for (const char* page : {"9", "10"}) {
        const FakeHttpServer::Handler answer =
            lateFixture(QStringLiteral("linkedin/organization-%1.json").arg(QLatin1String(page)), std::chrono::milliseconds(0));
        linkedin.on("GET", QStringLiteral("/rest/organizations/") + QLatin1String(page),
                    [this, answer, &listed](const RecordedRequest& request) {
                        listed = std::max(listed.load(), keyring.reads());
                        return answer(request);
                    });
    }
    keyring.answerReadsAfter(std::chrono::milliseconds(300));

    auto refreshing = model.refreshLinkedInPages();
    ASSERT_TRUE(test::waitUntil([&] { return linkedin.requests().size() >= 3; }, 10000));
    ASSERT_TRUE(test::waitUntil([&] { return keyring.reads() > listed; }, 10000));
    await(model.disconnect(SocialPlatform::linkedin));

    EXPECT_EQ(errorOf([&] { await(std::move(refreshing)); }),
              QStringLiteral("The LinkedIn account changed. Refresh company pages again."));
    EXPECT_FALSE(stored(SocialPlatform::linkedin));
    EXPECT_TRUE(model.linkedInDestinations().isEmpty());
}
