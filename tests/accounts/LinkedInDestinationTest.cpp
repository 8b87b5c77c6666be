/*
 * Checks how a LinkedIn destination is read back from its stored map, which scopes open up company
 * pages, and which destination a draft is scheduled to. The local helpers build a raw map or an
 * in-memory account, so these cases need neither network nor keyring. The last test is separate:
 * it writes items to an in-memory secret store and reads them back as saved accounts.
 */
#include "accounts/LinkedInDestination.h"
#include "accounts/ManagedSocialAccount.h"
#include "platform/secrets/SecretStore.h"
#include "support/fakes/MemorySecretStore.h"
#include "support/ErrorText.h"
#include "workspace/WorkspaceRecord.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

using namespace quillmere;

namespace {

QJsonObject destination(const QString& kind, const QString& urn, const QString& member, const QString& name)
{
    return {{"kind", kind}, {"urn", urn}, {"memberId", member}, {"name", name}};
}

ManagedSocialAccount account(const QString& scopes, QList<LinkedInDestination> pages = {})
{
    ManagedSocialAccount result;
    result.id = "m1";
    result.name = "Writer";
    result.session.accessToken = "t";
    result.session.scopes = scopes;
    result.linkedInPages = pages;
    return result;
}

} // namespace

TEST(LinkedInDestination, StoredMapsAreValidatedWhenReadBack)
{
    // One emoji is two UTF-16 units, so 150 of them make 300 units and pass, while 151 make 302
    // and fail.
    const QString astral = QString::fromUtf8("\xF0\x9F\x98\x80");
    // A personal URN has to end in the same member id as memberId, whereas an organization URN
    // needs a numeric id and takes any member, here "anyone". "m.1" fails although both of its ids
    // agree.
    const struct {
        QJsonObject map;
        bool valid;
    } cases[] = {
        {destination("personal", "urn:li:person:m1", "m1", "Me"), true},
        {destination("personal", "urn:li:person:m2", "m1", "Me"), false},
        {destination("organization", "urn:li:organization:123", "anyone", "Page"), true},
        {destination("organization", "urn:li:organization:12a", "m1", "Page"), false},
        {destination("personal", "urn:li:person:m1", "m1", ""), false},
        {destination("personal", "urn:li:person:m1", "m1", astral.repeated(150)), true},
        {destination("personal", "urn:li:person:m1", "m1", astral.repeated(151)), false},
        {destination("personal", "urn:li:person:m.1", "m.1", "Me"), false},
        {destination("group", "urn:li:person:m1", "m1", "Me"), false},
        {QJsonObject{{"kind", "personal"}, {"urn", 1}, {"memberId", "m1"}, {"name", "Me"}}, false},
    };
    for (const auto& c : cases) {
        const auto read = LinkedInDestination::fromFields(c.map);
        EXPECT_EQ(read.has_value(), c.valid) << QJsonDocument(c.map).toJson().toStdString();
        if (read) {
            // What was accepted must write back to the identical map, so reading may not trim,
            // rename or drop a field.
            EXPECT_EQ(read->fields(), c.map);
        }
    }
}

TEST(LinkedInDestination, CompanyPagesNeedPostingAndAdminScopes)
{
    // Commas and runs of spaces both separate scopes, and either the rw_ or the r_ admin scope
    // will do beside the posting scope.
    EXPECT_TRUE(linkedin_pages::available(account("w_organization_social,  rw_organization_admin")));
    EXPECT_TRUE(linkedin_pages::available(account("w_organization_social r_organization_admin")));
    EXPECT_FALSE(linkedin_pages::available(account("w_organization_social")));
    EXPECT_FALSE(linkedin_pages::available(ManagedSocialAccount()));
}

TEST(LinkedInDestination, SchedulingPicksACurrentDestinationOfThisAccount)
{
    const LinkedInDestination page{"organization", "urn:li:organization:9", "m1", "Current page name"};
    WorkspaceRecord draft = WorkspaceRecord::newRecord("draft", QString(), QDateTime::currentDateTimeUtc());
    // The draft is captured by reference, so the field inserted further down is seen by the later
    // calls.
    const auto choose = [&](const ManagedSocialAccount& who, std::optional<LinkedInDestination> selected) {
        return linkedin_pages::schedulingDestination(draft, who, selected);
    };
    // With nothing selected and nothing stored in the draft, the choice falls back to the profile
    // URN built from the account id "m1".
    EXPECT_EQ(choose(account(""), std::nullopt).urn, "urn:li:person:m1");

    const ManagedSocialAccount admin = account("w_member_social w_organization_social r_organization_admin", {page});
    // The selection is matched to the account's own list, and the listed entry is returned, so a
    // renamed page is scheduled under its present name.
    LinkedInDestination stale = page;
    stale.name = "Old name";
    EXPECT_EQ(choose(admin, stale).name, "Current page name");
    const QString refresh =
        "Choose your current LinkedIn profile or refresh the company pages in Connections before scheduling.";
    // The page is in this account's list, but the account lacks the page scopes, so being listed
    // is not enough.
    EXPECT_EQ(test::errorOf([&] { choose(account("w_member_social", {page}), page); }), refresh);
    EXPECT_EQ(test::errorOf([&] { choose(admin, LinkedInDestination{"personal", "urn:li:person:x", "x", "X"}); }), refresh);
    EXPECT_EQ(test::errorOf([&] { choose(account("r_liteprofile"), std::nullopt); }),
              "Reconnect LinkedIn with permission to publish to your profile.");

    // A stored destination with nothing but a kind is an error, not a reason to fall back to the
    // profile. An explicit selection takes precedence over it, as the last check shows.
    draft.fields.insert("linkedinDestination", QJsonObject{{"kind", "personal"}});
    EXPECT_EQ(test::errorOf([&] { choose(admin, std::nullopt); }), "Choose a valid LinkedIn destination before scheduling.");
    EXPECT_EQ(choose(admin, page).urn, page.urn);
}

TEST(SavedSocialAccount, ReadsTheKeyringItemOfThePlatform)
{
    MemorySecretStore store;
    const auto saved = [&](const QString& platform) {
        return test::await(social_account_keychain::savedAccount(store, platform));
    };
    EXPECT_FALSE(saved("linkedin"));
    // The keyring item holds scopes as an array, which the account joins with commas: ["a", "b"]
    // becomes "a,b".
    const QJsonObject item{{"session", QJsonObject{{"accessToken", "t"}, {"expiresAt", 5}, {"scopes", QJsonArray{"a", "b"}}}},
                           {"id", "m1"}, {"name", "Writer"}, {"username", "w"}};
    test::await(store.write("com.dunmarrow.quillmere.native.social", "linkedin", QJsonDocument(item).toJson()));
    test::await(store.write("com.dunmarrow.quillmere.native.social", "x", QJsonDocument(item).toJson()));
    EXPECT_EQ(saved("linkedin")->session.scopes, "a,b");
    EXPECT_FALSE(saved("x")) << "for X only a connection of the writer's own app counts";

    // An item that exists but can't be read throws, unlike a missing one, which gives no account.
    test::await(store.write("com.dunmarrow.quillmere.native.social", "reddit", "{\"id\": 1}"));
    EXPECT_EQ(test::errorOf([&] { saved("reddit"); }), "The saved connection couldn’t be read. Configure it again.");
}
