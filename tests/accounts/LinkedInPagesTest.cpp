// Listing the LinkedIn company pages a member may post for.
#include "AccountsFixture.h"

#include "accounts/LinkedInDestination.h"
#include "support/ErrorText.h"

#include <QJsonArray>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// The id is the one roles() uses as roleAssignee, and it comes back as the memberId of the listed
// pages. The scopes mix spaces and a comma on purpose, and they include both the posting and the
// admin scope that a listing needs.
ManagedSocialAccount pageAdmin(qint64 expiresAt)
{
    ManagedSocialAccount account = managedAccount("782bbtaQ", expiresAt, "li-token");
    account.session.scopes = "openid profile w_member_social,rw_organization_admin w_organization_social";
    return account;
}

// A role-assignment page of `count` approved administrator roles on pages numbered from `first`.
FakeHttpServer::Handler roles(int first, int count)
{
    QJsonArray elements;
    for (int i = 0; i < count; ++i)
        elements.append(QJsonObject{{"roleAssignee", "urn:li:person:782bbtaQ"}, {"state", "APPROVED"},
                                    {"role", "ADMINISTRATOR"}, {"organization", QString("urn:li:organization:%1").arg(first + i)}});
    // The body is built once and captured by value, so the handler can outlive this function. It
    // ignores the request, which means it gives the same roles whatever start is asked for.
    return [body = QJsonDocument(QJsonObject{{"elements", elements}}).toJson()](const RecordedRequest&) { return answer(200, body); };
}

} // namespace

TEST_F(AccountsTest, CompanyPagesAreTheMembersApprovedPostingRolesInURNOrder)
{
    linkedin.answer("GET", "/rest/organizationAcls", "organization-acls.json");
    linkedin.answer("GET", "/rest/organizations/9", "organization-9.json");
    linkedin.answer("GET", "/rest/organizations/10", "organization-10.json");

    const QList<LinkedInDestination> pages = await(linkedin_pages::refresh(pageAdmin(in(3600)), SocialTransport(http)));

    // URNs are ordered as text, not by number: "10" comes before "9" because '1' sorts before '9'.
    // The leading spaces of the second name are kept as the service sent them.
    EXPECT_EQ(pages, (QList<LinkedInDestination>{
                         {"organization", "urn:li:organization:10", "782bbtaQ", "Harbour Letters"},
                         {"organization", "urn:li:organization:9", "782bbtaQ", "  Quillmere Press"}}));
    const std::vector<RecordedRequest> requests = linkedin.requests();
    // One request lists the roles and one more follows for each of the two pages. This must be an
    // ASSERT, because the lines below index into the list.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].path, "/rest/organizationAcls");
    for (const auto& [key, value] : {std::pair{"q", "roleAssignee"}, {"state", "APPROVED"}, {"start", "0"}, {"count", "100"}})
        EXPECT_EQ(requests[0].query.queryItemValue(key), value);
    for (const RecordedRequest& request : requests) {
        EXPECT_EQ(request.header("authorization"), "Bearer li-token");
        EXPECT_EQ(request.header("linkedin-version"), "202609");
        EXPECT_EQ(request.header("x-restli-protocol-version"), "2.0.0");
    }
}

// An error at any stage throws for the whole listing, so a caller doesn't get a partial list of
// pages. Handlers set later in this test replace the earlier ones for the same path.
TEST_F(AccountsTest, CompanyPageListingsFailWholeAndBounded)
{
    // Without the page scopes nothing is asked.
    ManagedSocialAccount member = pageAdmin(in(3600));
    member.session.scopes = "openid profile w_member_social";
    EXPECT_EQ(errorOf([&] { await(linkedin_pages::refresh(member, SocialTransport(http))); }),
              QStringLiteral("Reconnect a LinkedIn developer app with company-page access."));
    EXPECT_TRUE(linkedin.requests().empty());

    // A full page asks for the next one, even when that one is empty.
    int asked = 0;
    // A hundred roles equal the count asked for, so the listing can't know it is done and asks
    // again with another start. The counter is captured by reference to be read after the call.
    linkedin.on("GET", "/rest/organizationAcls", [&asked, full = roles(1, 100)](const RecordedRequest& request) {
        ++asked;
        return request.query.queryItemValue("start") == "0" ? full(request) : answer(200, R"({"elements": []})");
    });
    // The pages themselves are not played here: the listing fails at the first of them.
    EXPECT_EQ(errorOf([&] { await(linkedin_pages::refresh(pageAdmin(in(3600)), SocialTransport(http))); }),
              QStringLiteral("The social service returned HTTP 404."));
    // Both role requests come before the first page lookup, which is where the 404 arises.
    EXPECT_EQ(asked, 2);

    // A full tenth page is too many.
    linkedin.on("GET", "/rest/organizationAcls", roles(1, 100));
    // The handler gives the same hundred organizations for any start, so no short page ends the
    // listing. The limit therefore applies to the roles returned, not to distinct companies.
    EXPECT_EQ(errorOf([&] { await(linkedin_pages::refresh(pageAdmin(in(3600)), SocialTransport(http))); }),
              QStringLiteral("LinkedIn returned too many company-page roles."));

    linkedin.answer("GET", "/rest/organizationAcls", "organization-acls.json");
    linkedin.answer("GET", "/rest/organizations/10", "organization-blank-name.json");
    // Page 9 has no answer in this test and would fail with a 404. That the blank name of page 10
    // is reported instead shows that 10 is looked up first, as in the URN order.
    EXPECT_EQ(errorOf([&] { await(linkedin_pages::refresh(pageAdmin(in(3600)), SocialTransport(http))); }),
              QStringLiteral("LinkedIn didn’t identify the company page."));

    // An element that isn't an object spoils the whole list; it is not skipped.
    linkedin.on("GET", "/rest/organizationAcls", [](const RecordedRequest&) { return answer(200, R"({"elements": [1]})"); });
    EXPECT_EQ(errorOf([&] { await(linkedin_pages::refresh(pageAdmin(in(3600)), SocialTransport(http))); }),
              QStringLiteral("LinkedIn returned an unreadable company-page list."));
}

// Page names are cut to whole characters as a reader sees them within 300 UTF-16 units: an accent
// stays with its letter and a flag is never split into its two halves.
TEST_F(AccountsTest, CompanyPageNamesAreCutToWholeCharacters)
{
    linkedin.on("GET", "/rest/organizationAcls", roles(1, 1));
    // 298 letters leave room for exactly two more UTF-16 units, which puts the cut inside the
    // characters appended below.
    const QString a298(298, 'a');
    // A flag is two code points of two units each, so 298 + 4 = 302. A cut at 300 would leave half
    // a flag, and the whole flag is dropped instead.
    const QString flag = QString::fromUtf8("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7");
    QString faces;
    for (int i = 0; i < 200; ++i)
        faces += QString::fromUtf8("\xF0\x9F\x98\x80");
    // The faces take 400 units, and 300 of them are exactly 150 whole faces. With "ae" and its
    // accent the name has 301 units; a cut at 300 would strip the accent from the "e", so both go
    // and 299 remain. "ab" ends at exactly 300 and stays untouched.
    const struct {
        QString name;
        QString stored;
    } cases[] = {
        {QString(350, 'n'), QString(300, 'n')},
        {faces, faces.left(300)},
        {a298 + QStringLiteral("ae\u0301"), a298 + QStringLiteral("a")},
        {a298 + flag, a298},
        {a298 + QStringLiteral("ab"), a298 + QStringLiteral("ab")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.size());
        linkedin.on("GET", "/rest/organizations/1", [body = QJsonDocument(QJsonObject{{"id", 1}, {"localizedName", c.name}}).toJson()](
                                                         const RecordedRequest&) { return answer(200, body); });
        const QList<LinkedInDestination> pages = await(linkedin_pages::refresh(pageAdmin(in(3600)), SocialTransport(http)));
        ASSERT_EQ(pages.size(), 1);
        EXPECT_EQ(pages[0].name, c.stored);
    }
}
