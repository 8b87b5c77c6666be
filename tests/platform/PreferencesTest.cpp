/*
 * Pins how preferences are stored and when a change is announced. Keys are checked against fixed
 * names and defaults, and written values are compared as raw file bytes before a second object
 * reads them back. The test of the user's own store first points QSettings at a temporary folder,
 * so the real settings are not touched.
 */
#include "platform/preferences/Preferences.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quillmere;
using Key = Preferences::Key;

TEST(Preferences, StoredNamesAndDefaultsAreTheOnesExistingFilesUse)
{
    struct Case {
        Key key;
        const char* name;
        QVariant defaultValue;
    };
    // A stored value is found by its name, so a changed name here would leave the value in an
    // existing file unread.
    const Case cases[] = {
        {Key::studioChatAgent, "studioChatAgent", QString()},
        {Key::agentGuideInvitationSeen, "quillmereAgentGuideInvitationSeen", false},
        {Key::completedWriting, "quillmere.community.completedWriting", 0},
        {Key::supportActions, "quillmere.community.supportActions", QString()},
        {Key::supportOptedOut, "quillmere.community.supportOptedOut", false},
        {Key::supportPresentedAt, "quillmere.community.supportPresentedAt", 0.0},
        {Key::appStoreReviewRequested, "quillmere.community.appStoreReviewRequested", false},
        {Key::draftSort, "quillmere.mac.draftSort", QStringLiteral("Last updated")},
        {Key::onDeviceModel, "quillmere.ondevice.model", QString()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Preferences::name(c.key), QLatin1String(c.name));
        EXPECT_EQ(Preferences::defaultValue(c.key), c.defaultValue) << c.name;
    }
}

TEST(Preferences, ValuesRoundTripThroughTheFileWithTheirStoredBytes)
{
    auto preferences = Preferences::temporary();
    ASSERT_TRUE(preferences);
    EXPECT_EQ(preferences->get(Key::completedWriting).toInt(), 0) << "nothing stored reads as the default";
    EXPECT_FALSE(preferences->contains(Key::completedWriting));

    preferences->set(Key::studioChatAgent, QStringLiteral("claude"));
    preferences->set(Key::agentGuideInvitationSeen, true);
    preferences->set(Key::completedWriting, 7);
    // The fraction and the many digits matter: text cut to six significant digits would read
    // 1.77236e+09.
    preferences->set(Key::supportPresentedAt, 1772355600.5);
    // The bytes are read straight from the file below, so pending writes must be there first.
    preferences->sync();

    QFile file(preferences->fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The line end is part of the match, so the whole value is checked: "=7" alone would also
    // match a stored 70.
    EXPECT_TRUE(bytes.contains("studioChatAgent=claude\n")) << bytes.constData();
    EXPECT_TRUE(bytes.contains("quillmereAgentGuideInvitationSeen=true\n"));
    EXPECT_TRUE(bytes.contains("quillmere.community.completedWriting=7\n"));
    EXPECT_TRUE(bytes.contains("quillmere.community.supportPresentedAt=1772355600.5\n"));

    Preferences reread(preferences->fileName());
    EXPECT_EQ(reread.get(Key::studioChatAgent).toString(), QStringLiteral("claude"));
    EXPECT_TRUE(reread.get(Key::agentGuideInvitationSeen).toBool());
    EXPECT_EQ(reread.get(Key::completedWriting).toInt(), 7);
    EXPECT_DOUBLE_EQ(reread.get(Key::supportPresentedAt).toDouble(), 1772355600.5);
}

TEST(Preferences, TheUsersPreferencesAreDunmarrowQuillmere)
{
    test::TempFolder folder;
    // The path counts only for QSettings objects created after this call, so it must come before
    // both the Preferences and the reader below.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
    {
        Preferences preferences;
        preferences.set(Key::completedWriting, 3);
    }
    QSettings byHand(QStringLiteral("Dunmarrow"), QStringLiteral("Quillmere"));
    EXPECT_EQ(byHand.value(QStringLiteral("quillmere.community.completedWriting")).toInt(), 3);
    // Shows that the value was read from the temporary folder and not from the real settings.
    EXPECT_TRUE(byHand.fileName().startsWith(folder.path()));
}

TEST(Preferences, ChangedFiresOnlyWhenTheStoredValueChanges)
{
    auto preferences = Preferences::temporary();
    QSignalSpy changed(preferences.get(), &Preferences::changed);
    preferences->set(Key::supportOptedOut, false);
    ASSERT_EQ(changed.size(), 1) << "storing the default still stores something";
    EXPECT_EQ(changed.at(0).at(0).value<Key>(), Key::supportOptedOut);
    preferences->set(Key::supportOptedOut, false);
    EXPECT_EQ(changed.size(), 1);
    preferences->set(Key::supportOptedOut, true);
    preferences->remove(Key::supportOptedOut);
    preferences->remove(Key::supportOptedOut);
    // The three are the first false, the change to true and the first removal; the repeated false
    // and the second removal change nothing and add none.
    EXPECT_EQ(changed.size(), 3);
    EXPECT_FALSE(preferences->contains(Key::supportOptedOut));
}
