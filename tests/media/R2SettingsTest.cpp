// The R2 settings group, offscreen in a 1280 by 720 window over a real workspace, the session's
// throwaway keyring and a TLS fake of R2: typed with real keys, clicked as a person clicks, with
// pictures under test-output/media/.
#include "media/ui/R2Settings.h"

#include "design/controls/StudioExternalLink.h"
#include "media/WorkspaceMedia.h"
#include "publishing/r2/R2Client.h"
#include "settings/SettingsViewFixture.h"
#include "support/FakeHttpServer.h"
#include "support/TestImages.h"
#include "support/TestSupport.h"
#include "support/fakes/FakeR2Service.h"
#include "support/fakes/FakeWallClock.h"
#include "workspace/RecordKinds.h"
#include "support/PersonInput.h"

#include <QClipboard>
#include <QDirIterator>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimeZone>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>

namespace quillmere::test {
namespace {

using media::R2Settings;

const QString account = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString accessKey = QStringLiteral("R2KEYID_page_0123456789");
const QString secretKey = QStringLiteral("page/secret+key=0123456789abcdefghijKLMN");
const QString r2Host = account + QStringLiteral(".eu.r2.cloudflarestorage.com");

// The session's real keyring, with each item's service name made this test's own, so tests that
// run at once (and other programs' tests of the same item) never share an item.
class OwnKeyringItems final : public SecretStore {
public:
    QCoro::Task<std::optional<QByteArray>> read(QString service, QString account) override
    {
        return m_keyring.read(own(service), account);
    }
    QCoro::Task<void> write(QString service, QString account, QByteArray data) override
    {
        return m_keyring.write(own(service), account, data);
    }
    QCoro::Task<void> remove(QString service, QString account) override { return m_keyring.remove(own(service), account); }
    QCoro::Task<bool> isStored(QString service, QString account) override
    {
        return m_keyring.isStored(own(service), account);
    }

private:
    QString own(const QString& service) const { return service + u'.' + m_suffix; }
    KeyringSecretStore m_keyring;
    QString m_suffix = QUuid::createUuid().toString(QUuid::WithoutBraces);
};

// Every message the program logs while the test runs.
QStringList logged;
void keepMessage(QtMsgType, const QMessageLogContext&, const QString& message) { logged << message; }

class R2SettingsTest : public SettingsView {
protected:
    void SetUp() override
    {
        SettingsView::SetUp();
        endpointsFile = r2.endpointsFile(folder.path());
        services = fakeServices(std::make_shared<FakeJobClock>(), ServiceEndpoints::fromFile(endpointsFile), clock);
        services->http().trustAlso(r2.server.authority());
        await(R2Profile::remove(keyring));
        logged.clear();
        previousHandler = qInstallMessageHandler(keepMessage);
    }
    void TearDown() override
    {
        qInstallMessageHandler(previousHandler);
        await(R2Profile::remove(keyring));
        SettingsView::TearDown();
    }

    R2Settings* showPage()
    {
        auto* page = new R2Settings(*workspace, keyring, services->http(), clock);
        QSignalSpy loaded(page, &R2Settings::settled);
        show(page);
        EXPECT_TRUE(waitUntil([&] { return loaded.count() > 0; }));
        return page;
    }
    // Clicks and waits for the action to end.
    void act(R2Settings* page, QAbstractButton* button)
    {
        QSignalSpy done(page, &R2Settings::settled);
        click(button);
        EXPECT_TRUE(waitUntil([&] { return done.count() > 0; }, 20000)) << button->text().toStdString();
        settleEvents();
    }
    static void type(QLineEdit* field, const QString& text)
    {
        field->setFocus(Qt::TabFocusReason);
        field->selectAll();
        ASSERT_TRUE(test::pressKey(field, Qt::Key_Backspace));
        ASSERT_TRUE(test::typeInto(field, text));
    }
    void mediaPicture(const QString& name)
    {
        QTest::qWait(300);
        settleEvents();
        EXPECT_TRUE(host_()->grab().save(QDir(outputFolder(QStringLiteral("media"))).filePath(name + QStringLiteral(".png"))));
    }
    QWidget* host_() const { return host.get(); }

    OwnKeyringItems keyring;
    FakeR2Service r2{secretKey, {r2Host}};
    QString endpointsFile;
    std::shared_ptr<FakeWallClock> clock =
        std::make_shared<FakeWallClock>(QDateTime(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc()));
    QtMessageHandler previousHandler = nullptr;
};

TEST_F(R2SettingsTest, SavesTestsUploadsLinksAndDisconnectsAProfile)
{
    R2Settings* page = showPage();
    EXPECT_FALSE(page->current());
    EXPECT_FALSE(page->testButton()->isVisible());
    EXPECT_FALSE(page->uploadButton()->isVisible());
    EXPECT_EQ(page->dashboardLink()->destination(), QUrl(QStringLiteral("https://dash.cloudflare.com/?to=/:account/r2/overview")));
    expectFits();
    mediaPicture(QStringLiteral("r2-settings-empty"));

    // The account as a person pastes it: capitals and spaces.
    type(page->accountField(), QStringLiteral("  ") + account.toUpper() + QStringLiteral(" "));
    type(page->bucketField(), QStringLiteral("media-bucket"));
    choose(page->jurisdictionChoice(), QStringLiteral("eu"), QStringLiteral("European Union"));
    type(page->keyField(), accessKey);
    type(page->secretField(), secretKey);
    act(page, page->saveButton());
    EXPECT_EQ(workspace->error(), std::nullopt);
    EXPECT_EQ(workspace->notice(), QStringLiteral("R2 connection saved"));
    EXPECT_EQ(page->current(), (R2Configuration{account, QStringLiteral("media-bucket"), QStringLiteral("eu")}));
    EXPECT_TRUE(page->keyField()->text().isEmpty());
    EXPECT_TRUE(page->secretField()->text().isEmpty());
    EXPECT_TRUE(page->testButton()->isVisible() && page->disconnectButton()->isVisible() && page->uploadButton()->isVisible());
    const std::optional<R2Profile> saved = await(R2Profile::saved(keyring));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->configuration.accountId, account);
    EXPECT_EQ(saved->secretAccessKey, secretKey);

    // Saved again with the key fields empty and the same place: the saved pair stays.
    act(page, page->saveButton());
    EXPECT_EQ(await(R2Profile::saved(keyring))->accessKeyId, accessKey);
    // Another bucket with empty key fields needs the pair again; the fields keep what was typed.
    workspace->setError(std::nullopt);
    type(page->bucketField(), QStringLiteral("other-bucket"));
    act(page, page->saveButton());
    EXPECT_EQ(workspace->error(), QStringLiteral("Enter the S3 Access Key ID and Secret Access Key from Cloudflare R2."));
    EXPECT_EQ(page->bucketField()->text(), QStringLiteral("other-bucket"));
    EXPECT_EQ(await(R2Profile::saved(keyring))->configuration.bucket, QStringLiteral("media-bucket"));
    // Keys of spaces only are not empty: trimmed to nothing, they fail the rules.
    type(page->bucketField(), QStringLiteral("media-bucket"));
    type(page->keyField(), QStringLiteral("   "));
    workspace->setError(std::nullopt);
    act(page, page->saveButton());
    EXPECT_EQ(workspace->error(), QStringLiteral("Enter the S3 Access Key ID and Secret Access Key from Cloudflare R2."));
    type(page->keyField(), QString());

    act(page, page->testButton());
    EXPECT_EQ(workspace->notice(), QStringLiteral("R2 read, write, and cleanup worked"));
    EXPECT_EQ(r2.server.requests().size(), 3u);

    // Upload through the file chooser, then copy the new row's link.
    const QString photo = folder.file(QStringLiteral("Harbour.png"));
    {
        QFile out(photo);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(pngBytes());
    }
    page->chooseFile = [&] { return photo; };
    act(page, page->uploadButton());
    EXPECT_EQ(workspace->notice(), QStringLiteral("Media uploaded to R2"));
    ASSERT_TRUE(waitUntil([&] { return page->linkButtons().size() == 1; }));
    act(page, page->linkButtons().first());
    EXPECT_EQ(workspace->notice(), QStringLiteral("Two-hour media link copied"));
    const QUrl link(QGuiApplication::clipboard()->text());
    EXPECT_EQ(link.host(), r2Host);
    EXPECT_TRUE(link.path().startsWith(QStringLiteral("/media-bucket/quillmere-instagram/media/")));
    EXPECT_EQ(r2.badSignatures(), 0);

    // Eleven uploads of this bucket list the ten newest; another bucket's are not listed.
    for (int i = 0; i < 11; ++i)
        media::saveR2Media(*workspace,
                           {QStringLiteral("quillmere-instagram/media/%1.png").arg(i), QStringLiteral("image/png"), 10,
                            QStringLiteral("Upload %1.png").arg(i)},
                           *page->current());
    media::saveR2Media(*workspace, {QStringLiteral("quillmere-instagram/media/x.png"), QStringLiteral("image/png"), 10,
                                    QStringLiteral("Elsewhere.png")},
                       {account, QStringLiteral("other-bucket"), QStringLiteral("eu")});
    ASSERT_TRUE(waitUntil([&] { return page->linkButtons().size() == R2Settings::mediaRows; }));
    settleEvents();
    for (QPushButton* button : page->linkButtons())
        EXPECT_FALSE(button->accessibleName().contains(QStringLiteral("Elsewhere")));
    expectFits();
    expectKeyboardReachesEverything(page);
    mediaPicture(QStringLiteral("r2-settings-connected"));

    // The secret was never on screen, in a log or in the workspace's files.
    for (QLineEdit* field : page->findChildren<QLineEdit*>())
        EXPECT_FALSE(field->text().contains(secretKey));
    for (QLabel* label : page->findChildren<QLabel*>())
        EXPECT_FALSE(label->text().contains(secretKey));
    for (const QString& message : logged)
        EXPECT_FALSE(message.contains(secretKey) || message.contains(accessKey)) << message.toStdString();
    QDirIterator files(folder.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains(secretKey.toUtf8())) << file.fileName().toStdString();
    }

    // Disconnect, with the item already gone behind the page's back: it still succeeds.
    await(R2Profile::remove(keyring));
    act(page, page->disconnectButton());
    EXPECT_FALSE(page->current());
    EXPECT_FALSE(page->testButton()->isVisible());
    EXPECT_FALSE(page->uploadButton()->isVisible());
    EXPECT_EQ(page->accountField()->text(), QStringLiteral("  ") + account.toUpper() + QStringLiteral(" "));
    EXPECT_EQ(await(R2Profile::saved(keyring)), std::nullopt);
    mediaPicture(QStringLiteral("r2-settings-disconnected"));
}

TEST_F(R2SettingsTest, LoadsTheSavedLocationButNeverTheKeys)
{
    await(R2Profile{{account, QStringLiteral("media-bucket"), QStringLiteral("eu")}, accessKey, secretKey}.save(keyring, true));
    R2Settings* page = showPage();
    EXPECT_EQ(page->accountField()->text(), account);
    EXPECT_EQ(page->bucketField()->text(), QStringLiteral("media-bucket"));
    EXPECT_EQ(page->jurisdictionChoice()->selection().toString(), QStringLiteral("eu"));
    EXPECT_TRUE(page->keyField()->text().isEmpty());
    EXPECT_TRUE(page->secretField()->text().isEmpty());

    // A file chooser the writer cancels changes nothing.
    page->chooseFile = [] { return QString(); };
    click(page->uploadButton());
    EXPECT_FALSE(page->busy());
    EXPECT_TRUE(r2.server.requests().empty());

    // A bucket refusing the key pair is told in one sentence, without the key pair.
    r2.answerWith("PUT", 403);
    act(page, page->testButton());
    EXPECT_EQ(workspace->error(), QStringLiteral("R2 returned HTTP 403. Check the bucket-scoped key and permissions."));
    EXPECT_FALSE(page->busy());
}

// On a workspace whose records stay on disk, the page lists this bucket's uploads and an upload
// of a key already stored updates its one record, and nothing reads every record.
TEST_F(R2SettingsTest, OnAWorkspaceLeftOnDiskTheUploadsAreReadWithoutEveryRecord)
{
    const R2Configuration here{account, QStringLiteral("media-bucket"), QStringLiteral("eu")};
    await(R2Profile{here, accessKey, secretKey}.save(keyring, true));
    const auto upload = [](int n) {
        return R2Client::Media{QStringLiteral("quillmere-instagram/media/%1.png").arg(n), QStringLiteral("image/png"), 10,
                               QStringLiteral("Upload %1.png").arg(n)};
    };
    for (int i = 0; i < 3; ++i)
        media::saveR2Media(*workspace, upload(i), here);
    media::saveR2Media(*workspace, upload(9), {account, QStringLiteral("other-bucket"), QStringLiteral("eu")});
    draft(QStringLiteral("A draft beside the uploads"));

    workspace = std::make_unique<Workspace>(folder.path(), nullptr, Workspace::Opening::onDemand);
    R2Settings* page = showPage();
    ASSERT_TRUE(waitUntil([&] { return page->linkButtons().size() == 3; }));
    // Uploading a key again updates its one record rather than adding a second.
    media::saveR2Media(*workspace, upload(1), here);
    media::saveR2Media(*workspace, upload(3), here);
    ASSERT_TRUE(waitUntil([&] { return page->linkButtons().size() == 4; }));
    settleEvents();
    QStringList shown;
    for (QPushButton* button : page->linkButtons())
        shown << button->accessibleName();
    EXPECT_EQ(shown.filter(QStringLiteral("Upload 1.png")).size(), 1) << shown.join(u'|').toStdString();
    EXPECT_TRUE(shown.filter(QStringLiteral("Upload 9.png")).isEmpty());
    EXPECT_FALSE(workspace->recordsRead());

    const Workspace read(folder.path());
    const auto stored = std::count_if(read.records().cbegin(), read.records().cend(),
                                      [](const WorkspaceRecord& record) { return record.kind == RecordKind::r2Object; });
    EXPECT_EQ(stored, 5);
}

} // namespace
} // namespace quillmere::test
