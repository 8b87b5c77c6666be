// The connected-account records and their keyring store.
#include "AccountsFixture.h"

#include "support/ErrorText.h"

#include <QJsonArray>

using namespace quillmere;
using namespace quillmere::test;

// Reading accepts scopes as a list or a string, while writing uses the comma-joined string, so
// ["a", "b"] is stored back as "a,b". The unknown member does not stop the read.
TEST(AccountRecords, ReadBackAndWrittenInTheirStoredForm)
{
    const QJsonObject stored{
        {"session", QJsonObject{{"accessToken", "a"}, {"expiresAt", qint64(1798761600000)}, {"scopes", QJsonArray{"a", "b"}}}},
        {"id", "42"}, {"name", "Ada"}, {"username", "ada"}, {"unknown", 1}};
    const auto account = ManagedSocialAccount::fromJson(stored);
    ASSERT_TRUE(account);
    EXPECT_EQ(account->session.scopes, QStringLiteral("a,b"));
    EXPECT_EQ(account->connectionKey(), QStringLiteral("42:"));
    const QJsonObject written = account->toJson();
    EXPECT_EQ(written.value("session").toObject().value("scopes"), QJsonValue("a,b"));
    // Unset optional members are left out entirely instead of being written as null.
    EXPECT_FALSE(written.contains("ownApp") || written.contains("connectedAt") || written.contains("linkedInPages")
                 || written.value("session").toObject().contains("refreshToken"));
    EXPECT_EQ(ManagedSocialAccount::fromJson(written), account);

    QJsonObject wrongScopes = stored;
    // The expiry here is a valid whole number, so the numeric scopes are the one thing that can
    // make the read fail. One bad member refuses the whole account.
    wrongScopes["session"] = QJsonObject{{"accessToken", "a"}, {"expiresAt", qint64(1)}, {"scopes", 3}};
    EXPECT_FALSE(ManagedSocialAccount::fromJson(wrongScopes));
    // An expiry must be a whole number of milliseconds; 1.5 is refused, not rounded.
    wrongScopes["session"] = QJsonObject{{"accessToken", "a"}, {"expiresAt", 1.5}};
    EXPECT_FALSE(ManagedSocialAccount::fromJson(wrongScopes));
    QJsonObject noName = stored;
    noName.remove("name");
    EXPECT_FALSE(ManagedSocialAccount::fromJson(noName));
}

// The access token's limit is counted in UTF-8 bytes, not characters: U+00E9 takes two bytes, so
// 12,000 of them reach exactly 24,000 and 12,001 make 24,002. A refresh token of 12,001 characters
// is too long. The expiry must lie strictly after now, so one millisecond later passes and now
// itself fails.
TEST(AccountRecords, SessionsAreCheckedBeforeTheyAreAccepted)
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'767'268'800'000, QTimeZone::utc());
    const qint64 later = now.toMSecsSinceEpoch() + 1000;
    const struct {
        QString token;
        std::optional<QString> refresh;
        qint64 expiresAt;
        bool valid;
    } cases[] = {
        {QString(24'000, 'a'), std::nullopt, later, true},
        {QString(24'001, 'a'), std::nullopt, later, false},
        {QString(12'000, QChar(0xE9)), std::nullopt, later, true}, // 24,000 UTF-8 bytes
        {QString(12'001, QChar(0xE9)), std::nullopt, later, false},
        {QString(), std::nullopt, later, false},
        {"a", QString(12'001, 'r'), later, false},
        {"a", std::nullopt, now.toMSecsSinceEpoch(), false},
        {"a", std::nullopt, now.toMSecsSinceEpoch() + 1, true},
    };
    for (const auto& c : cases) {
        const ManagedSocialSession session{c.token, c.refresh, std::nullopt, c.expiresAt, std::nullopt};
        const QString error = errorOf([&] { session.validate(now); });
        // An empty error text means the session was accepted; the refusals share one sentence, so
        // the streamed size and expiry tell which row failed.
        EXPECT_EQ(error.isEmpty(), c.valid) << c.token.size() << " " << c.expiresAt;
        if (!c.valid) {
            EXPECT_EQ(error, QStringLiteral("The platform returned an incomplete connection. Connect again."));
        }
    }
}

// Covers replacing, removing, unreadable items and a failing keyring, in that order; later steps
// build on the items saved before them.
TEST_F(AccountsTest, TheKeyringStoreReplacesReadsAndRemovesItems)
{
    const ManagedSocialAccount first = managedAccount("m1", in(3600));
    await(social_account_keychain::writeItem(keyring, "linkedin", first.toJson()));
    ManagedSocialAccount second = first;
    second.session.accessToken = "access-2";
    await(social_account_keychain::writeItem(keyring, "linkedin", second.toJson()));
    EXPECT_EQ(stored(SocialPlatform::linkedin), second);

    await(social_account_keychain::removeItem(keyring, "linkedin"));
    // Removing an item that is already gone must succeed quietly.
    await(social_account_keychain::removeItem(keyring, "linkedin"));
    EXPECT_FALSE(stored(SocialPlatform::linkedin));

    // A managed X item is no account; an unreadable item is an error, never repaired.
    save(SocialPlatform::x, managedAccount("x1", in(3600)));
    // The item exists, but for X an account without its own developer app is treated as not
    // connected.
    EXPECT_FALSE(await(social_account_keychain::savedAccount(keyring, SocialPlatform::x)));
    saveRaw("reddit", "{\"session\": 1}");
    EXPECT_EQ(errorOf([&] { stored(SocialPlatform::reddit); }),
              QStringLiteral("The saved connection couldn’t be read. Configure it again."));
    // Asks for presence alone, so the unreadable item still counts, which also shows that the
    // failed read did not delete it.
    EXPECT_TRUE(await(social_account_keychain::hasItem(keyring, "reddit")));

    keyring.failWith(4);
    EXPECT_EQ(errorOf([&] { stored(SocialPlatform::linkedin); }),
              QStringLiteral("The desktop keyring couldn’t access this social connection (4)."));
    // The Reddit item is still saved, yet a keyring failure gives false here instead of an error.
    // False therefore means "not found or not readable", while reading the account reports the
    // failure.
    EXPECT_FALSE(await(social_account_keychain::hasItem(keyring, "reddit")));
}
