// The settings window's Connections section in the real window, offscreen, over accounts saved in
// the fake keyring: reached through the sidebar and the section list, it shows the accounts the
// Connections page shows, disconnects one after asking with its name, and every control in it is
// in reach of Tab with the focus ring on it.
#include "accounts/ManagedSocialAccount.h"
#include "accounts/ManagedSocialAccounts.h"
#include "settings/ui/SettingsPage.h"
#include "support/MenuClicks.h"
#include "support/ShownWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFocusFrame>
#include <QLabel>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using accounts::ManagedSocialAccounts;

// The saved connections: four platforms, TikTok not connected. LinkedIn's account has no username,
// so it goes by its name.
const std::vector<std::tuple<SocialPlatform, QString, QString>> savedAccounts = {
    {SocialPlatform::x, QStringLiteral("Ada Quill"), QStringLiteral("quillwrites")},
    {SocialPlatform::linkedin, QStringLiteral("Ada Quill"), QString()},
    {SocialPlatform::instagram, QStringLiteral("Ada"), QStringLiteral("ada.quill.studio")},
    {SocialPlatform::reddit, QStringLiteral("Ada"), QStringLiteral("u_adaquill")},
};

class ConnectionsSettingsTest : public test::ShownWindowTest {
protected:
    void SetUp() override
    {
        for (const auto& [platform, name, username] : savedAccounts) {
            ManagedSocialAccount account;
            account.session.accessToken = QStringLiteral("access-") + rawValue(platform);
            account.session.expiresAt = QDateTime::currentMSecsSinceEpoch() + 3'600'000;
            account.id = QStringLiteral("id-") + rawValue(platform);
            account.name = name;
            account.username = username;
            account.ownApp = platform == SocialPlatform::x;
            account.connectedAt = QStringLiteral("2026-12-01T09:00:00.000Z");
            test::await(social_account_keychain::writeItem(services->secrets(), rawValue(platform), account.toJson()));
        }
        ShownWindowTest::SetUp();
    }
    void prepare(WorkspaceWindow& shown) override { shown.resize(1280, 720); }

    // The account names a page shows, by platform, under names `prefix` + key + ".account".
    QMap<SocialPlatform, QString> accountsShown(const QString& prefix) const
    {
        QMap<SocialPlatform, QString> names;
        for (const SocialPlatform platform : allSocialPlatforms)
            if (auto* label = shown<QLabel>(prefix + rawValue(platform) + QStringLiteral(".account")))
                names.insert(platform, label->text());
        return names;
    }
    ManagedSocialAccounts& model() const { return services->socialAccounts(); }
    void picture(const QString& name) const
    {
        EXPECT_TRUE(window->grab().save(test::outputFolder(QStringLiteral("accounts")) + QLatin1Char('/') + name + ".png"));
    }
};

TEST_F(ConnectionsSettingsTest, TheSectionShowsTheAccountsOfTheConnectionsPageAndDisconnectsOneAfterAsking)
{
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    press(QStringLiteral("page.Connections"));
    ASSERT_TRUE(test::waitUntil([&] { return accountsShown(QStringLiteral("connections.")).size() == 4; }));
    const QMap<SocialPlatform, QString> onThePage = accountsShown(QStringLiteral("connections."));
    EXPECT_EQ(onThePage.value(SocialPlatform::linkedin), "Ada Quill");

    // Settings, then its Connections row chosen with the keyboard.
    press(QStringLiteral("page.Settings"));
    auto* row = shown<QAbstractButton>(QStringLiteral("settings.section.Connections"));
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(test::tabTo(row));
    ASSERT_TRUE(test::pressKey(row, Qt::Key_Space));
    test::settleEvents();
    auto* page = window->findChild<settings::SettingsPage*>();
    ASSERT_EQ(page->section(), QStringLiteral("Connections"));
    EXPECT_EQ(shown(QStringLiteral("settings.notBuilt.linkedin")), nullptr) << "no stand-in";
    const QString prefix = QStringLiteral("settings.connections.");
    ASSERT_TRUE(test::waitUntil([&] { return accountsShown(prefix).size() == 5; }));
    QMap<SocialPlatform, QString> inSettings = accountsShown(prefix);
    EXPECT_EQ(inSettings.take(SocialPlatform::tiktok), "Not connected");
    EXPECT_EQ(inSettings, onThePage);
    for (const auto& [platform, name, username] : savedAccounts)
        EXPECT_NE(shown(prefix + rawValue(platform) + ".disconnect"), nullptr) << rawValue(platform).toStdString();
    EXPECT_EQ(shown(prefix + "tiktok.disconnect"), nullptr);
    ASSERT_NE(shown<QLabel>(prefix + "substack"), nullptr);
    EXPECT_EQ(shown<QLabel>(prefix + "substack")->text(), "Not connected");
    ASSERT_NE(shown(prefix + "linkedin"), nullptr) << "LinkedIn's developer app stays below";

    // It fits the window: every control of the accounts group lies inside it, across.
    QWidget* group = shown(prefix + "accounts");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(window->size(), QSize(1280, 720));
    for (QWidget* control : test::tabStops(*group))
        EXPECT_LE(control->mapTo(window.get(), QPoint(control->width(), 0)).x(), window->width()) << control->objectName().toStdString();
    picture("settings-connections");

    // Tab reaches every control of the group, each with the focus ring around it.
    const QSet<QWidget*> expected = test::tabStops(*group);
    ASSERT_GE(expected.size(), 5);
    test::tabThroughWithRing(*window, expected, [&](QWidget* now) {
        if (now->objectName() == prefix + "reddit.disconnect")
            picture("settings-connections-focus");
    });

    // Disconnecting asks first, naming the account; Cancel keeps it, Disconnect removes it.
    const auto ask = [&] {
        press(prefix + "linkedin.disconnect");
        QMessageBox* box = nullptr;
        EXPECT_TRUE(test::waitUntil([&] { return (box = shown<QMessageBox>(prefix + "confirmation")) != nullptr; }));
        return box;
    };
    QMessageBox* box = ask();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().startsWith("Disconnect this social account?"));
    EXPECT_TRUE(box->text().contains("Ada Quill on LinkedIn")) << box->text().toStdString();
    EXPECT_TRUE(box->grab().save(test::outputFolder(QStringLiteral("accounts")) + "/settings-connections-disconnect.png"));
    ASSERT_TRUE(test::clickOn(box->findChild<QAbstractButton*>(prefix + "cancelDisconnect")));
    test::settleEvents();
    EXPECT_TRUE(model().profiles().contains(SocialPlatform::linkedin));
    box = ask();
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(test::clickOn(box->findChild<QAbstractButton*>(prefix + "confirmDisconnect")));
    ASSERT_TRUE(test::waitUntil([&] { return !model().profiles().contains(SocialPlatform::linkedin); }));
    EXPECT_FALSE(test::await(social_account_keychain::readAccount(services->secrets(), SocialPlatform::linkedin)));
    ASSERT_TRUE(test::waitUntil([&] { return shown<QLabel>(prefix + "linkedin.account")->text() == "Not connected"; }));
    EXPECT_EQ(shown(prefix + "linkedin.disconnect"), nullptr);
    EXPECT_FALSE(ws->error().has_value()) << ws->error().value_or("").toStdString();

    // The Connections page shows the same.
    press(QStringLiteral("page.Connections"));
    EXPECT_FALSE(accountsShown(QStringLiteral("connections.")).contains(SocialPlatform::linkedin));
    EXPECT_EQ(accountsShown(QStringLiteral("connections.")).size(), 3);
}

} // namespace
} // namespace quillmere
