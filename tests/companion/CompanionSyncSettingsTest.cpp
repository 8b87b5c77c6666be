/*
 * Works the phone sync settings pane as a writer would, mostly by keyboard, and compares what it
 * shows with the workspace's settings, the status object and the companion store. The tests bring
 * about a state through the pane, through the companion functions, or by setting statusA by hand,
 * which the pane follows. Sync runs asynchronously, so a press is followed by a wait for its
 * outcome together with the end of the busy state. A test calls show() before it looks up a part,
 * since parts are searched for in the window made there.
 */
#include "companion/LibrarySyncPass.h"
#include "companion/ui/CompanionSyncSettings.h"

#include "design/controls/StudioButton.h"
#include "design/theme/StudioAppearance.h"

#include "CompanionSyncFixture.h"
#include "companion/PublisherClaim.h"
#include "platform/cloud/FolderCloudDatabase.h"
#include "support/MenuClicks.h"
#include "support/PersonInput.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFocusFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QVBoxLayout>

using namespace quillmere;
using quillmere::test::await;

namespace {

class CompanionSyncSettingsTest : public test::CompanionSyncFixture {
protected:
    // The pane in a window of the size the settings page must fit.
    companion::CompanionSyncSettings* show(std::function<bool()> storeAvailable = {},
                                           companion::CompanionSyncSettings::LibraryActions library = {})
    {
        installStudioStyle(); // the window's style, which draws the focus ring
        // Assigning a new window deletes the previous one together with its pane, so pointers from
        // an earlier show() end here.
        window = std::make_unique<QWidget>();
        window->resize(1280, 720);
        auto* column = new QVBoxLayout(window.get());
        auto* pane = new companion::CompanionSyncSettings(*a, statusA, std::move(library), std::move(storeAvailable));
        // The layout makes the pane a child of the window, which then owns it; the returned
        // pointer is borrowed.
        column->addWidget(pane);
        column->addStretch(1);
        window->show();
        window->activateWindow();
        // Qt gives the keyboard focus to widgets of the active window, so the Tab and focus checks
        // depend on this wait.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        return pane;
    }
    // Finds a control by its object name and type: part<QLabel>("lastSynced") looks for a QLabel
    // called "companionSync.lastSynced". A wrong name or type gives null, which most callers use
    // without a check.
    template <typename T = StudioButton> T* part(const char* name)
    {
        return window->findChild<T*>(QStringLiteral("companionSync.") + QLatin1String(name));
    }
    static bool until(const std::function<bool()>& done)
    {
        // Polls about every 20 ms for up to 15 seconds, with the event loop running in between.
        // The condition is called many times and once more at the end, so it must bear repeating,
        // and one met just at the deadline still counts.
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 15000)
            QTest::qWait(20);
        return done();
    }
    // Presses Tab until `target` has the focus; false when it never comes.
    static ::testing::AssertionResult tabTo(QWidget* target) { return test::tabTo(target, 30); }
    void picture(const QString& name, QWidget* shown = nullptr)
    {
        // Gives pending repaints time to finish before the grab. A message box is a window of its
        // own, so it has to be passed as the widget to appear in the picture.
        QTest::qWait(50);
        (shown ? shown : window.get())->grab().save(test::outputFolder(QStringLiteral("companion")) + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
    bool sharing() { return a->settings().value(companion::CompanionSetting::sharing).toBool(); }

    std::unique_ptr<QWidget> window;
};

TEST_F(CompanionSyncSettingsTest, AWriterTurnsSyncOnAndOffFromTheKeyboard)
{
    // This one queued draft is the single entry expected in the shared schedule once sync is on.
    queued(*a, QStringLiteral("Spring launch"), 60, QStringLiteral("r1"));
    auto* pane = show();
    EXPECT_TRUE(part("turnOn")->isVisible());
    EXPECT_FALSE(part("syncNow")->isVisible());
    EXPECT_FALSE(part<QWidget>("toggleLibrary")->isVisible()) << "no library section while sync is off";
    // 720 is the height show() gives the window, so a pane within it needs no scrolling; the check
    // is repeated once the pane shows more.
    EXPECT_LE(pane->sizeHint().height(), 720);
    picture(QStringLiteral("off"));

    ASSERT_TRUE(tabTo(part("turnOn")));
    // The ring is a separate QFocusFrame widget, so it is looked for in the window and not on the
    // button.
    auto* ring = window->findChild<QFocusFrame*>();
    ASSERT_NE(ring, nullptr);
    EXPECT_TRUE(ring->isVisible()) << "the focus shows";
    picture(QStringLiteral("off-focused"));
    ASSERT_TRUE(test::pressKey(part("turnOn"), Qt::Key_Space));
    // Both halves are needed: the busy flag may still be false just after the press, and the
    // setting alone does not say that the pass has ended.
    ASSERT_TRUE(until([&] { return sharing() && !statusA.companionBusy(); }));
    EXPECT_EQ(statusA.companionError(), std::nullopt);
    EXPECT_TRUE(part("syncNow")->isVisible());
    EXPECT_TRUE(part("turnOff")->isVisible());
    EXPECT_FALSE(part("turnOn")->isVisible());
    EXPECT_TRUE(part<QLabel>("lastSynced")->isVisible());
    EXPECT_TRUE(part<QLabel>("lastSynced")->text().startsWith(QStringLiteral("Last synced ")));
    // Matches a time with seconds: "9:05:30" would fail the check, "9:05" passes.
    EXPECT_FALSE(part<QLabel>("lastSynced")->text().contains(QRegularExpression(QStringLiteral("\\d:\\d\\d:\\d\\d"))))
        << "the time is shown without seconds";
    // Wants a word of three or more characters, then the day and a four-digit year: "Last synced
    // March 2, 2026, " passes, "Last synced 3/2/2026, " does not.
    EXPECT_TRUE(part<QLabel>("lastSynced")->text().contains(QRegularExpression(QStringLiteral("^Last synced [^\\d\\s]{3,} \\d{1,2}, \\d{4}, "))))
        << "the date names its month, as every date of the app does: " << part<QLabel>("lastSynced")->text().toStdString();
    // This test hands show() no library actions, so the section appears with its button disabled.
    // The library test below passes both actions and gets a working button.
    EXPECT_FALSE(part("toggleLibrary")->isEnabled()) << "library sync is not in this build";
    ASSERT_TRUE(document());
    EXPECT_EQ(document()->posts.size(), 1);
    EXPECT_LE(pane->sizeHint().height(), 720);
    picture(QStringLiteral("on"));

    // "Turn off sync…" only asks; Escape keeps sync on.
    ASSERT_TRUE(tabTo(part("turnOff")));
    ASSERT_TRUE(test::pressKey(part("turnOff"), Qt::Key_Space));
    // The question opens without blocking the test, so the wait covers both its creation and its
    // showing.
    ASSERT_TRUE(until([&] { return pane->confirmation() && pane->confirmation()->isVisible(); }));
    QMessageBox* box = pane->confirmation();
    EXPECT_EQ(box->text(), "Turn off phone sync?");
    auto* confirm = box->findChild<QPushButton*>(QStringLiteral("companionSync.turnOffConfirmation.confirm"));
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->text(), "Turn off sync");
    picture(QStringLiteral("turn-off-question"), box);
    ASSERT_TRUE(test::pressKey(box, Qt::Key_Escape));
    // Once this is null the box is gone, so `box` and `confirm` must not be used again; the second
    // round looks its button up anew.
    ASSERT_TRUE(until([&] { return pane->confirmation() == nullptr; }));
    EXPECT_TRUE(sharing());

    // Asked again and confirmed: sync turns off.
    ASSERT_TRUE(tabTo(part("turnOff")));
    ASSERT_TRUE(test::pressKey(part("turnOff"), Qt::Key_Space));
    ASSERT_TRUE(until([&] { return pane->confirmation() && pane->confirmation()->isVisible(); }));
    confirm = pane->confirmation()->findChild<QPushButton*>(QStringLiteral("companionSync.turnOffConfirmation.confirm"));
    // Calls the helper by its full name because the fixture's own tabTo hides it and takes no
    // limit; six presses must be enough within the small box.
    ASSERT_TRUE(test::tabTo(confirm, 6));
    ASSERT_TRUE(test::pressKey(confirm, Qt::Key_Space));
    ASSERT_TRUE(until([&] { return !sharing() && !statusA.companionBusy(); }));
    EXPECT_EQ(statusA.companionError(), std::nullopt);
    EXPECT_TRUE(part("turnOn")->isVisible());
    // Turning sync off leaves the schedule document in the store with its sharing flag cleared, so
    // there is still a document to read.
    EXPECT_FALSE(document()->sharing);
}

TEST_F(CompanionSyncSettingsTest, AnOfferReplacesTheButtonsAndTheMoveUsesTheOfferShown)
{
    queued(*a, QStringLiteral("Post"), 60);
    await(companion::setCompanionSharing(*a, statusA, true));
    auto* pane = show();
    // The offer is made up here, with a random id, so no second computer has to take part.
    const CompanionTransfer shown{QUuid::createUuid(), QStringLiteral("account")};
    statusA.setCompanionTransfer(shown);
    // These checks follow the status change with no wait, so the pane has to update itself within
    // the setter's call.
    EXPECT_TRUE(part("useHere")->isVisible());
    EXPECT_TRUE(part("checkAgain")->isVisible());
    EXPECT_FALSE(part("syncNow")->isVisible());
    EXPECT_FALSE(part("turnOff")->isVisible());
    EXPECT_TRUE(part<QLabel>("transferNote")->isVisible());
    EXPECT_TRUE(part<QLabel>("lastSynced")->isVisible());
    EXPECT_FALSE(part<QWidget>("toggleLibrary")->isVisible()) << "the library section hides while an offer waits";
    picture(QStringLiteral("transfer-offered"));

    ASSERT_TRUE(tabTo(part("useHere")));
    ASSERT_TRUE(test::pressKey(part("useHere"), Qt::Key_Space));
    ASSERT_TRUE(until([&] { return pane->confirmation() && pane->confirmation()->isVisible(); }));
    EXPECT_EQ(pane->confirmation()->text(), "Move phone sync to this computer?");
    picture(QStringLiteral("transfer-question"), pane->confirmation());
    // Another offer arrives meanwhile: the move still uses the one shown, which the transfer
    // refuses as no longer current.
    statusA.setCompanionTransfer(CompanionTransfer{QUuid::createUuid(), QStringLiteral("account")});
    auto* confirm = pane->confirmation()->findChild<QPushButton*>(QStringLiteral("companionSync.moveConfirmation.confirm"));
    ASSERT_NE(confirm, nullptr);
    ASSERT_TRUE(test::clickOn(confirm));
    // The refusal arrives as the status's error, so the wait is for an error to appear and not for
    // the offer to go away.
    ASSERT_TRUE(until([&] { return statusA.companionError().has_value() && !statusA.companionBusy(); }));
    EXPECT_EQ(statusA.companionError(), CompanionScheduleError::message(CompanionScheduleError::Code::changed));
    EXPECT_TRUE(part<QLabel>("error")->isVisible());
    EXPECT_EQ(part<QLabel>("error")->text(), CompanionScheduleError::message(CompanionScheduleError::Code::changed));
    picture(QStringLiteral("transfer-refused"));
}

TEST_F(CompanionSyncSettingsTest, AWriterTurnsLibrarySyncOnRunsItAndTurnsItOffFromTheKeyboard)
{
    await(companion::setCompanionSharing(*a, statusA, true));
    // Both actions capture the shared pointer, so the one pass lives as long as the pane keeps
    // either of them.
    auto pass = std::make_shared<companion::LibrarySyncPass>(*a, statusA, companion::LibraryServices{});
    auto* pane = show({}, {.sync = [pass] { return pass->syncCompanionLibrary(); },
                           .setSharing = [pass](bool on) { return pass->setCompanionLibrarySharing(on); }});
    const auto librarySharing = [&] { return companion::companionLibrarySharing(a->settings()); };
    EXPECT_FALSE(part("syncLibrary")->isVisible()) << "nothing to sync while library sync is off";
    EXPECT_EQ(part("toggleLibrary")->text(), "Turn on library sync");

    ASSERT_TRUE(tabTo(part("toggleLibrary")));
    ASSERT_TRUE(test::pressKey(part("toggleLibrary"), Qt::Key_Space));
    // Library work has its own busy flag and error, apart from those of the schedule.
    ASSERT_TRUE(until([&] { return librarySharing() && !statusA.companionLibraryBusy(); }));
    EXPECT_TRUE(until([&] { return part("toggleLibrary")->hasFocus(); })) << "the focus comes back once the row's work ends";
    EXPECT_EQ(statusA.companionLibraryError(), std::nullopt);
    EXPECT_EQ(part("toggleLibrary")->text(), "Turn off library sync");
    EXPECT_TRUE(part("syncLibrary")->isVisible());
    const QUuid id = companion::companionWorkspaceID(*a, false);
    CloudScheduleStore here = store();
    const std::optional<CompanionLibrary> shared = await(here.loadLibrary(id, account()));
    ASSERT_TRUE(shared);
    EXPECT_TRUE(shared->enabled);
    EXPECT_LE(pane->sizeHint().height(), 720);
    picture(QStringLiteral("library-on"));

    // The phone queues a new idea; "Sync library now" brings it in and answers it.
    CompanionLibrary::Change idea;
    idea.id = QUuid::createUuid();
    idea.action = CompanionLibrary::Change::Action::addIdea;
    // A new idea has no record to point at yet, so the change names the project it belongs to.
    idea.itemID = a->projectID();
    idea.revision = QStringLiteral("seen");
    idea.title = QStringLiteral("Harbour at dawn");
    idea.text = QStringLiteral("Notes from the phone");
    // Written straight to the store, as the phone would do; the workspace learns of it when the
    // library is next synced.
    await(here.updateLibrary(id, account(), false, [&](CompanionLibrary& document) { document.pending.append(idea); }));
    // The new record takes the change's own id, in lower case and without braces, so the test
    // knows what to look for before the record exists.
    const QString ideaID = idea.id.toString(QUuid::WithoutBraces).toLower();
    ASSERT_TRUE(tabTo(part("syncLibrary")));
    ASSERT_TRUE(test::pressKey(part("syncLibrary"), Qt::Key_Space));
    // stored() reloads the workspace at each poll and gives an empty record until the idea
    // arrives, whose kind does not match, so polling early does no harm.
    ASSERT_TRUE(until([&] { return !statusA.companionLibraryBusy() && stored(*a, ideaID).kind == RecordKind::idea; }));
    EXPECT_TRUE(until([&] { return part("syncLibrary")->hasFocus(); }));
    EXPECT_EQ(statusA.companionLibraryError(), std::nullopt);
    const CompanionLibrary answered = await(here.loadLibrary(id, account())).value();
    // An answered change moves from pending to results under the same id; a result without an
    // error means that it was accepted.
    EXPECT_TRUE(answered.pending.isEmpty());
    ASSERT_EQ(answered.results.size(), 1);
    EXPECT_EQ(answered.results[0].id, idea.id);
    EXPECT_FALSE(answered.results[0].error);

    // Turned off, the shared copy is cleared and the section offers turning it on again.
    ASSERT_TRUE(tabTo(part("toggleLibrary")));
    ASSERT_TRUE(test::pressKey(part("toggleLibrary"), Qt::Key_Space));
    ASSERT_TRUE(until([&] { return !librarySharing() && !statusA.companionLibraryBusy(); }));
    EXPECT_EQ(statusA.companionLibraryError(), std::nullopt);
    EXPECT_EQ(part("toggleLibrary")->text(), "Turn on library sync");
    EXPECT_FALSE(part("syncLibrary")->isVisible());
    // The library record stays in the store, disabled and emptied, which is why it can still be
    // loaded.
    const std::optional<CompanionLibrary> cleared = await(here.loadLibrary(id, account()));
    ASSERT_TRUE(cleared);
    EXPECT_FALSE(cleared->enabled);
    EXPECT_TRUE(cleared->items.isEmpty());
    EXPECT_TRUE(cleared->results.isEmpty());
    picture(QStringLiteral("library-off"));
}

// Beside "Last synced", the pane says where the phone side reads from on this system and that a
// phone sees nothing until the writer makes that folder available to it.
TEST_F(CompanionSyncSettingsTest, ThePaneSaysWhereThePhoneSideReadsFrom)
{
    // Sync is on before the pane is built, so it opens in the state that shows "Last synced".
    await(companion::setCompanionSharing(*a, statusA, true));
    auto* pane = show();
    auto* where = part<QLabel>("whereStored");
    ASSERT_NE(where, nullptr);
    EXPECT_TRUE(where->isVisible());
    EXPECT_TRUE(part<QLabel>("lastSynced")->isVisible());
    // path() drops the last part of the name, so the label is expected to give the folder that
    // contains the store's own: for "/data/cloud/store" it would be "/data/cloud".
    const QString folder = QFileInfo(FolderCloudDatabase::defaultFolder(CloudScheduleStore::containerID)).path();
    EXPECT_EQ(where->text(), QStringLiteral("On Linux the phone side reads from the folder \u201c%1\u201d on this computer, "
                                            "and no phone reaches it by itself: nothing shows on a phone until you make "
                                            "that folder available to it.").arg(folder));
    // Plain text keeps a folder name with characters such as "<" or "&" from being read as markup.
    EXPECT_EQ(where->textFormat(), Qt::PlainText);
    EXPECT_LE(pane->sizeHint().height(), 720);
    picture(QStringLiteral("where-stored"));
}

// Whatever the phone side wrote into the companion store, "Turn off sync" turns sync off on this
// computer, so that publishing claims no longer ask the store, and says in one sentence what it
// could not clear there.
TEST_F(CompanionSyncSettingsTest, TurningSyncOffAlwaysSucceedsHereWhateverThePhoneSideWrote)
{
    struct Case {
        const char* name;
        bool damageSchedule; // else the shared library
        const char* said;
    } cases[] = {
        {"an unreadable library change", false,
         "Sync is off on this computer, but the shared library copies in the companion store couldn\u2019t be cleared."},
        {"an unreadable schedule", true, "Sync is off on this computer, but the companion store couldn\u2019t be cleared."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WorkspaceRecord post = queued(*a, QStringLiteral("Harbour at dawn"), 30, QStringLiteral("r1"));
        await(companion::setCompanionSharing(*a, statusA, true));
        ASSERT_TRUE(sharing());
        // Changes the setting without running a library pass, so the first case can save its
        // library record as a new one.
        a->set(QString(companion::CompanionSetting::librarySharing), true);
        FolderCloudDatabase store(FolderCloudDatabase::defaultFolder(CloudScheduleStore::containerID));
        // The schedule has one fixed record id, while a library's id is derived from its
        // workspace, so the damage lands in the record this workspace would clear.
        const CloudRecordID damaged = c.damageSchedule
            ? CloudScheduleStore::recordID
            : CloudScheduleStore::libraryID(companion::companionWorkspaceID(*a, false));
        // The schedule is rewritten over its stored version; the library is written new.
        CloudRecord record = c.damageSchedule ? await(store.fetch(damaged)) : CloudRecord(CloudScheduleStore::recordType, damaged);
        // The list and the string inside it are never closed, so the content cannot be parsed as
        // JSON. The record's other fields stay as they were.
        record.fields.insert(CloudScheduleStore::contentField, QByteArray("{\"changes\": [not json"));
        await(store.save(record));

        auto* pane = show();
        ASSERT_TRUE(test::tabTo(part("turnOff")));
        ASSERT_TRUE(test::pressKey(window.get(), Qt::Key_Space));
        ASSERT_TRUE(until([&] { return pane->confirmation() && pane->confirmation()->isVisible(); }));
        ASSERT_TRUE(test::chooseWithKeys(pane->confirmation(), QStringLiteral("Turn off sync")));
        // Here an error is part of the expected end: the sentence about what was left behind is
        // reported through it even though sync did turn off.
        ASSERT_TRUE(until([&] { return !statusA.companionBusy() && statusA.companionError(); }));
        EXPECT_FALSE(sharing());
        EXPECT_EQ(statusA.companionError(), QString::fromUtf8(c.said));
        EXPECT_TRUE(part("turnOn")->isVisible());
        picture(QStringLiteral("turned-off-") + QString::fromLatin1(c.damageSchedule ? "schedule" : "library") + QStringLiteral("-left"));

        // Publishing no longer waits on the phone: the claim lets the post go.
        EXPECT_EQ(await(companion::claimCompanionPublication(*a, statusA, stored(*a, post.id()))), std::nullopt);
        // Closes the pane, then removes the store folder and the error, so that the next case can
        // turn sync on without meeting this one's damaged record.
        window.reset();
        QDir(FolderCloudDatabase::defaultFolder(CloudScheduleStore::containerID)).removeRecursively();
        statusA.setCompanionError(std::nullopt);
    }
}

TEST_F(CompanionSyncSettingsTest, WithoutAStoreSyncThatIsOnCanStillBeTurnedOff)
{
    await(companion::setCompanionSharing(*a, statusA, true));
    // The pane alone is told that there is no store; the folder store used by the call above is
    // still in place.
    show([] { return false; });
    EXPECT_TRUE(part<QLabel>("noStore")->isVisible());
    EXPECT_FALSE(part("syncNow")->isVisible());
    EXPECT_FALSE(part("turnOn")->isVisible());
    EXPECT_TRUE(part("turnOff")->isVisible());
    EXPECT_TRUE(part<QLabel>("lastSynced")->isVisible());
    picture(QStringLiteral("no-store"));

    // Set by hand with no pass running, which holds the busy state still for the checks. Only the
    // schedule's progress may show, since the library's flag is untouched.
    statusA.setCompanionBusy(true);
    EXPECT_FALSE(part("turnOff")->isEnabled());
    EXPECT_TRUE(part<QWidget>("scheduleProgress")->isVisible());
    EXPECT_FALSE(part<QWidget>("libraryProgress")->isVisible());
    statusA.setCompanionBusy(false);
    // With the flag cleared the button must work again, or a writer without a store could not turn
    // sync off.
    EXPECT_TRUE(part("turnOff")->isEnabled());
}

} // namespace
