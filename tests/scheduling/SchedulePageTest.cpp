// The schedule page, its cards' actions, the X posting hours and the revision page, shown in the
// main window offscreen at 1280×720 over a real workspace on a fake clock, driven with clicks and
// keys, with pictures under test-output/scheduling/. Images are made by a fake image provider on
// 127.0.0.1 standing in for OpenAI.
#include "app/AppServices.h"
#include "app/ui/WorkspaceWindow.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioChoicePicker.h"
#include "design/controls/StudioFilterMenu.h"
#include "design/controls/StudioTabButton.h"
#include "design/controls/StudioTabs.h"
#include "design/writing/WritingTextEdit.h"
#include "design/writing/WritingTextView.h"
#include "media/WorkspaceMedia.h"
#include "pages/PageRegistry.h"
#include "design/controls/StudioChoiceList.h"
#include "design/controls/StudioRow.h"
#include "platform/http/ServiceEndpoints.h"
#include "platform/preferences/RecoveryCopies.h"
#include "providers/ProviderKey.h"
#include "publishing/ui/PublicationReviewPage.h"
#include "scheduling/ScheduleListing.h"
#include "scheduling/ui/ScheduleCards.h"
#include "scheduling/ui/ScheduledDraftRevisionPage.h"
#include "scheduling/ui/SchedulePage.h"
#include "scheduling/ui/SchedulePageState.h"
#include "scheduling/ui/XPostingHours.h"
#include "support/FakeHttpServer.h"
#include "support/MenuClicks.h"
#include "support/RecordingNavigator.h"
#include "support/RecordingWritingModel.h"
#include "support/TestImages.h"
#include "support/TestSupport.h"
#include "support/fakes/FakeServices.h"
#include "support/fakes/FakeWallClock.h"
#include "support/fakes/RecordingBrowser.h"
#include "views/DraftBodyField.h"
#include "workspace/Workspace.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFocusFrame>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QListView>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace quillmere {
namespace {

using scheduling::ScheduleListModel;
using scheduling::ScheduleRow;
using scheduling::ScheduleSection;

const QDateTime kNow(QDate(2030, 5, 6), QTime(10, 30), QTimeZone::utc());

QString at(int day, int hour, int minute = 0)
{
    return workspaceTimestamp(QDateTime(QDate(2030, 5, day), QTime(hour, minute), QTimeZone::utc()));
}

class SchedulePageTest : public ::testing::Test {
protected:
    test::TempFolder folder;
    // The image provider: OpenAI's address leads here.
    test::FakeHttpServer images;
    std::shared_ptr<test::FakeWallClock> clock = std::make_shared<test::FakeWallClock>(kNow);
    std::unique_ptr<Workspace> ws;
    std::unique_ptr<AppServices> services;
    std::unique_ptr<WorkspaceWindow> window;
    QString otherProject;

    void SetUp() override
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.file(QStringLiteral("preferences")));
        ws = std::make_unique<Workspace>(folder.file(QStringLiteral("ws")), clock);
        ASSERT_FALSE(ws->startupError().has_value());
        services = test::fakeServices(
            std::make_shared<test::FakeJobClock>(),
            ServiceEndpoints::fromFile(images.writeEndpointsFile(folder.path(), {QStringLiteral("api.openai.com")})), clock);
        services->watch(*ws);
        otherProject = add(QStringLiteral("project"), {{"name", "Elsewhere"}}).id();
        window = std::make_unique<WorkspaceWindow>(*ws, *services);
        window->resize(1280, 720);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override
    {
        window.reset();
        ws.reset();
    }

    WorkspaceRecord add(const QString& kind, QJsonObject fields = {}, const QString& project = {})
    {
        WorkspaceRecord record = WorkspaceRecord::newRecord(
            kind, kind == QLatin1String("project") ? QString() : (project.isEmpty() ? ws->projectID() : project), ws->now());
        for (auto it = fields.begin(); it != fields.end(); ++it)
            record.fields.insert(it.key(), it.value());
        return ws->save(record);
    }
    WorkspaceRecord post(const QString& content, const QJsonObject& schedule, const QString& platform = "x",
                         const QString& project = {})
    {
        return add(QStringLiteral("draft"), {{"content", content}, {"platform", platform}, {"schedule", schedule}}, project);
    }
    WorkspaceRecord stored(const QString& id) const
    {
        for (const WorkspaceRecord& record : ws->records())
            if (record.id() == id)
                return record;
        ADD_FAILURE() << "no record " << id.toStdString();
        return {};
    }

    template <typename W = QWidget> W* find(const QString& name) const
    {
        W* found = nullptr;
        for (W* candidate : window->findChildren<W*>(name))
            if (candidate->isVisible() || !found)
                found = candidate;
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    void click(QWidget* widget)
    {
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(widget->isVisible() && widget->isEnabled()) << widget->objectName().toStdString();
        ASSERT_TRUE(test::clickOn(widget, Qt::LeftButton, {}, widget->rect().center()));
        test::settleEvents();
    }
    void click(const QString& name) { click(find(name)); }
    scheduling::SchedulePage* page() const { return find<scheduling::SchedulePage>(QStringLiteral("pageFrame.Schedule")); }
    scheduling::SchedulePageState& state() const { return window->state<scheduling::SchedulePageState>(); }
    // The list's rows as the writer reads them: headings in brackets, cards by title.
    QStringList rows() const
    {
        QStringList shown;
        const ScheduleListModel* model = page()->model();
        for (int i = 0; i < model->rowCount(); ++i) {
            const ScheduleRow& row = model->row(i);
            if (row.kind == ScheduleRow::Kind::card || row.kind == ScheduleRow::Kind::published)
                shown.append(model->data(model->index(i), ScheduleListModel::headlineRole).toString());
            else
                shown.append(QStringLiteral("[") + (row.heading == QLatin1String("Other activity") || row.heading == QLatin1String("Time unavailable") ? row.heading : QStringLiteral("day")) + QStringLiteral("]"));
        }
        return shown;
    }
    void tab(const QString& title)
    {
        for (StudioTabButton* button : find<StudioTabs>(QStringLiteral("schedule.tabs"))->buttons())
            if (button->text().startsWith(title)) {
                click(button);
                return;
            }
        ADD_FAILURE() << "no tab " << title.toStdString();
    }
    // Selects the card with `title` with the keyboard: focus on the list, then Down until it is current.
    void select(const QString& title)
    {
        QListView* list = page()->list();
        ASSERT_TRUE(test::tabTo(list));
        ASSERT_TRUE(test::pressKey(list, Qt::Key_Home));
        for (int i = 0; i < list->model()->rowCount(); ++i) {
            if (list->currentIndex().data(ScheduleListModel::headlineRole).toString() == title)
                return;
            ASSERT_TRUE(test::pressKey(list, Qt::Key_Down));
        }
        ADD_FAILURE() << "no card " << title.toStdString();
    }
    // Opens the card's "Post actions" menu with `open`, then runs `inside` on it while it is up;
    // the menu closes afterwards unless `inside` picked an entry.
    void withActionsMenu(const std::function<void(QWidget*)>& open, const std::function<void(QMenu*)>& inside)
    {
        ASSERT_TRUE(test::withOpenMenu([&] { open(find(QStringLiteral("schedule.card.actions"))); }, inside));
    }
    void clickActions(QWidget* opener) { EXPECT_TRUE(test::clickOn(opener, Qt::LeftButton, {}, opener->rect().center())); }
    // Clicks "Post actions" where it stands, then the entry `text` in its menu.
    bool clickAction(const QString& text)
    {
        return test::pickFromMenu([this] { clickActions(find(QStringLiteral("schedule.card.actions"))); }, text);
    }
    // The entries of the current card's "Post actions", a disabled one followed by " (off)".
    QStringList actionEntries()
    {
        QStringList entries;
        withActionsMenu([this](QWidget* opener) { clickActions(opener); }, [&entries](QMenu* menu) {
            for (QAction* action : menu->actions())
                if (action->isVisible() && !action->isSeparator())
                    entries.append(action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (off)")));
        });
        return entries;
    }
    // Opens "Post actions" with the keyboard and walks down to `text`; Return picks it. False when
    // the arrow keys never reach an enabled entry of that name.
    bool pickWithKeys(const QString& text)
    {
        bool picked = false;
        withActionsMenu(
            [](QWidget* opener) {
                ASSERT_TRUE(test::tabTo(opener));
                ASSERT_TRUE(test::pressKey(opener, Qt::Key_Space));
            },
            [&](QMenu* menu) {
                for (qsizetype i = 0; i < menu->actions().size() && !picked; ++i) {
                    ASSERT_TRUE(test::pressKey(menu, Qt::Key_Down));
                    QAction* active = menu->activeAction();
                    if (active && active->isEnabled() && active->text() == text) {
                        ASSERT_TRUE(test::pressKey(menu, Qt::Key_Return));
                        picked = true;
                    }
                }
            });
        return picked;
    }
    void picture(const QString& name) const
    {
        window->grab().save(test::outputFolder(QStringLiteral("scheduling")) + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
    // The keyboard walk's pictures, one per step, numbered in order.
    int walkStep = 0;
    void walkPicture(const QString& name)
    {
        test::settleEvents();
        window->grab().save(test::outputFolder(QStringLiteral("scheduling-use"))
                            + QStringLiteral("/%1-%2.png").arg(++walkStep, 2, 10, QLatin1Char('0')).arg(name));
    }
    QWidget* focused() const { return QApplication::focusWidget(); }
    // The control's name as a test reads it: its object name, else its accessible name.
    static QString nameOf(const QWidget* widget)
    {
        if (!widget)
            return QStringLiteral("(nothing)");
        return widget->objectName().isEmpty() ? widget->accessibleName() : widget->objectName();
    }
    // A key as the desktop delivers it: to the open popup's focus (else the popup), else to the
    // focused control.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        QWidget* popup = QApplication::activePopupWidget();
        QWidget* target = popup ? (popup->focusWidget() ? popup->focusWidget() : popup) : focused();
        ASSERT_TRUE(test::pressKey(target ? target : window.get(), key, modifiers));
        test::settleEvents();
    }
    // Presses Tab (or Shift+Tab) until the control named `name` has the focus.
    void tabTo(const QString& name, bool back = false)
    {
        for (int i = 0; i < 60 && nameOf(focused()) != name; ++i)
            press(Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
        ASSERT_EQ(nameOf(focused()), name);
    }
    bool ringed(const QWidget* widget) const
    {
        auto* ring = window->findChild<QFocusFrame*>(QStringLiteral("studioFocusRing"));
        return ring && ring->isVisible() && ring->widget() == widget;
    }
    QListView* cards() const { return page()->list(); }
    QString currentCard() const { return cards()->currentIndex().data(ScheduleListModel::headlineRole).toString(); }
    // With the focus on the cards, walks them with the arrows to the card titled `title`.
    void arrowTo(const QString& title)
    {
        ASSERT_EQ(focused(), cards());
        press(Qt::Key_Home);
        for (int i = 0; i < 10 && currentCard() != title; ++i)
            press(Qt::Key_Down);
        ASSERT_EQ(currentCard(), title);
    }
    // Shift+Tab back from the cards to "Post actions", then picks `entry` with the keys.
    void pickAction(const QString& entry)
    {
        tabTo(QStringLiteral("schedule.card.actions"), true);
        EXPECT_TRUE(pickWithKeys(entry)) << entry.toStdString();
    }
};

TEST_F(SchedulePageTest, ListsEachTabWithCountsHeadingsAndTheFeed)
{
    post("Tomorrow late", {{"status", "queued"}, {"slotAt", at(7, 15)}});
    post("Today", {{"status", "queued"}, {"slotAt", at(6, 11, 7)}});
    post("Tomorrow early", {{"status", "due"}, {"slotAt", at(7, 9)}});
    post("Unsure whether it went out", {{"status", "uncertain"}});
    post("Sending without a slot", {{"status", "posting"}});
    post("Ready one", {{"status", "ready"}, {"pickedAt", at(5, 9)}});
    post("Elsewhere ready", {{"status", "ready"}}, "linkedin", otherProject);
    const WorkspaceRecord posted = post("Posted already", {{"status", "posted"}, {"postedAt", at(6, 9, 42)}, {"url", "https://x.com/me/status/1"}});
    post("Skipped one", {{"status", "skipped"}, {"skippedAt", at(5, 8)}});

    click(QStringLiteral("page.Schedule"));
    ASSERT_NE(page(), nullptr);
    // The page fits a 1280 by 720 screen.
    EXPECT_EQ(window->size(), QSize(1280, 720));
    EXPECT_EQ(find<QLabel>(QStringLiteral("schedule.summary"))->text(), QStringLiteral("4 scheduled \u00b7 2 ready across all projects"));
    EXPECT_EQ(rows(), QStringList({"[day]", "Today", "[day]", "Tomorrow early", "Tomorrow late", "[Time unavailable]",
                                   "Unsure whether it went out"}));
    const QList<StudioTabButton*> tabs = find<StudioTabs>(QStringLiteral("schedule.tabs"))->buttons();
    ASSERT_EQ(tabs.size(), 3);
    EXPECT_TRUE(find(QStringLiteral("schedule.xPostingHours"))->isVisible());
    EXPECT_TRUE(find(QStringLiteral("schedule.postingControls"))->isVisible());
    // The X posting hours: the post of 9:42 and the one slotted at 11:07 fill their hours.
    QStringList hours;
    for (QWidget* row : find(QStringLiteral("schedule.xPostingHours"))->findChildren<QWidget*>(QStringLiteral("schedule.xPostingHours.row")))
        hours.append(row->accessibleName());
    ASSERT_EQ(hours.size(), 10);
    picture(QStringLiteral("schedule-scheduled"));

    tab(QStringLiteral("Ready to schedule"));
    EXPECT_EQ(state().section(), ScheduleSection::ready);
    EXPECT_EQ(rows(), QStringList({"Elsewhere ready", "Ready one"}));
    EXPECT_FALSE(find(QStringLiteral("schedule.xPostingHours"))->isVisible());

    tab(QStringLiteral("Published"));
    EXPECT_EQ(window->selectedPage(), WorkspacePage::published);
    EXPECT_EQ(rows(), QStringList({"Posted already", "[Other activity]", "Skipped one"}));
    EXPECT_EQ(page()->model()->row(0).id(), posted.id());
    picture(QStringLiteral("schedule-published"));

    // The channel filter narrows the lists, the summary still counts everything, and the X hours
    // show only for X or all channels.
    tab(QStringLiteral("Scheduled"));
    auto* channels = find<StudioChoicePicker>(QStringLiteral("schedule.channelFilter"));
    channels->pick(QStringLiteral("linkedin"));
    test::settleEvents();
    EXPECT_EQ(rows(), QStringList());
    EXPECT_TRUE(find(QStringLiteral("schedule.empty"))->isVisible());
    EXPECT_TRUE(find(QStringLiteral("schedule.seeReady"))->isVisible());
    EXPECT_FALSE(find(QStringLiteral("schedule.xPostingHours"))->isVisible());
    EXPECT_EQ(find<QLabel>(QStringLiteral("schedule.summary"))->text(), QStringLiteral("4 scheduled \u00b7 2 ready across all projects"));
    picture(QStringLiteral("schedule-empty-linkedin"));
    click(QStringLiteral("schedule.seeReady"));
    EXPECT_EQ(state().section(), ScheduleSection::ready);
    EXPECT_EQ(rows(), QStringList({"Elsewhere ready"}));

    // The project filter, from its real menu.
    channels->pick(QVariant());
    test::settleEvents();
    ASSERT_TRUE(test::clickMenuItem(find(QStringLiteral("schedule.projectFilter")), QStringLiteral("Elsewhere")));
    test::settleEvents();
    EXPECT_EQ(rows(), QStringList({"Elsewhere ready"}));
    EXPECT_EQ(find<StudioFilterMenu>(QStringLiteral("schedule.projectFilter"))->value(), QStringLiteral("Elsewhere"));
}

// A writer's first walk through the schedule with the keyboard alone: Tab through the page, a time
// chosen for a draft, a post moved to ready, one skipped, one recorded as posted, then the filters
// down to the empty states; what each step stored is read back, with a picture of each step
// under test-output/scheduling-use/.
TEST_F(SchedulePageTest, AWriterWorksTheScheduleWithTheKeyboardAlone)
{
    const WorkspaceRecord ready = post("Ready X post about harbours", {{"status", "ready"}, {"pickedAt", at(5, 9)}});
    const WorkspaceRecord linkedin =
        post("Queued LinkedIn note on the new season", {{"status", "queued"}, {"slotAt", at(6, 15, 7)}}, "linkedin");
    post("Failed Instagram photo of the lighthouse at dusk",
         {{"status", "failed"},
          {"error", "Instagram could not fetch the photo from its public address. Check that the address opens in "
                    "a browser, then choose a time again."}},
         "instagram");
    post("Posted Reddit thread", {{"status", "posted"}, {"postedAt", at(6, 9, 42)}, {"url", "https://www.reddit.com/r/x/comments/1"}},
         "reddit");
    post("Uncertain X post", {{"status", "uncertain"}, {"slotAt", at(6, 8)},
                              {"error", "X did not answer before the time limit, so the post may already be on your profile. "
                                        "Open X to check it, then allow another attempt in the review."}});
    const WorkspaceRecord due = post("Due X post", {{"status", "due"}, {"slotAt", at(6, 10, 20)}});
    QApplication::setActiveWindow(window.get());
    QAbstractButton* sidebar = nullptr;
    for (QAbstractButton* row : window->findChildren<QAbstractButton*>(QStringLiteral("page.Schedule")))
        if (row->isVisible())
            sidebar = row;
    ASSERT_NE(sidebar, nullptr);
    ASSERT_TRUE(test::tabTo(sidebar));
    press(Qt::Key_Space);
    ASSERT_NE(page(), nullptr);
    ASSERT_TRUE(page()->isVisible());
    walkPicture(QStringLiteral("scheduled"));

    // Tab walks the page top to bottom, each control showing its focus; the strip around the tabs
    // is no stop, and the cards take the focus with one of them shown as current.
    tabTo(QStringLiteral("schedule.projectFilter"));
    QStringList stops{nameOf(focused())};
    for (int i = 0; i < 7; ++i) {
        EXPECT_TRUE(focused() == cards() || ringed(focused())) << nameOf(focused()).toStdString();
        press(Qt::Key_Tab);
        stops.append(nameOf(focused()));
        if (focused() == cards()) {
            EXPECT_EQ(currentCard(), QStringLiteral("Uncertain X post"));
            EXPECT_TRUE(cards()->selectionModel()->isSelected(cards()->currentIndex()));
            walkPicture(QStringLiteral("tab-into-the-cards"));
        }
    }
    // The side column scrolls past the window's foot. Tab goes to its switches, not to the column
    // itself, and from a switch Page Down scrolls down to tomorrow's hours.
    EXPECT_EQ(stops, QStringList({"schedule.projectFilter", "Filter by channel", "Ready to schedule", "Scheduled",
                                  "Published", "schedule.list", "schedule.autoPost", "schedule.notifications"}));
    auto* side = page()->findChild<QScrollArea*>(QStringLiteral("schedule.side"));
    ASSERT_NE(side, nullptr);
    ASSERT_EQ(nameOf(focused()), QStringLiteral("schedule.notifications"));
    press(Qt::Key_PageDown);
    EXPECT_GT(side->verticalScrollBar()->value(), 0);
    EXPECT_EQ(nameOf(focused()), QStringLiteral("schedule.notifications"));
    walkPicture(QStringLiteral("side-scrolled"));
    press(Qt::Key_Tab);
    EXPECT_FALSE(page()->isAncestorOf(focused())) << "then on out of the page, not into " << nameOf(focused()).toStdString();

    // A post that may already be out wraps its warning onto a taller card rather than cutting it.
    ASSERT_TRUE(test::tabTo(cards(), 80));
    test::settleEvents();
    arrowTo(QStringLiteral("Uncertain X post"));
    EXPECT_GT(cards()->visualRect(cards()->currentIndex()).height(), scheduling::ScheduleCardDelegate::cardHeight);
    press(Qt::Key_Down);
    EXPECT_EQ(currentCard(), QStringLiteral("Due X post")) << "the arrows pass over the day headings";

    // The Ready tab, a time for the X post from the calendar, then Return on the hour: scheduled.
    tabTo(QStringLiteral("Ready to schedule"), true);
    press(Qt::Key_Space);
    EXPECT_EQ(state().section(), ScheduleSection::ready);
    EXPECT_EQ(nameOf(focused()), QStringLiteral("Ready to schedule")) << "the keyboard stays on the tab it chose";
    tabTo(QStringLiteral("schedule.list"));
    EXPECT_EQ(currentCard(), QStringLiteral("Failed Instagram photo of the lighthouse at dusk"));
    walkPicture(QStringLiteral("ready"));
    arrowTo(QStringLiteral("Ready X post about harbours"));
    EXPECT_EQ(cards()->visualRect(cards()->currentIndex()).height(), scheduling::ScheduleCardDelegate::cardHeight);
    tabTo(QStringLiteral("schedule.card.chooseTime"), true);
    press(Qt::Key_Space);
    ASSERT_NE(window->findChild<QWidget*>(QStringLiteral("scheduleTime")), nullptr);
    EXPECT_EQ(nameOf(focused()), QStringLiteral("Date")) << "the page opens on the day to choose";
    EXPECT_TRUE(ringed(focused()));
    press(Qt::Key_Right);
    press(Qt::Key_Space);
    tabTo(QStringLiteral("Hour"));
    // The hour's menu opens on the hour shown, so one Down is the next hour.
    ASSERT_TRUE(test::withOpenMenu([this] { EXPECT_TRUE(test::pressKey(focused(), Qt::Key_Space)); }, [](QMenu* menu) {
        EXPECT_EQ(menu->activeAction() ? menu->activeAction()->text() : QString(), QStringLiteral("11"));
        ASSERT_TRUE(test::pressKey(menu, Qt::Key_Down));
        ASSERT_TRUE(test::pressKey(menu, Qt::Key_Return));
    }));
    ASSERT_EQ(nameOf(focused()), QStringLiteral("Hour"));
    walkPicture(QStringLiteral("time-chosen"));
    press(Qt::Key_Return);
    EXPECT_EQ(window->findChild<QWidget*>(QStringLiteral("scheduleTime")), nullptr) << "Return scheduled the post";
    EXPECT_EQ(stored(ready.id()).schedule().value("status").toString(), QStringLiteral("queued"));
    EXPECT_EQ(stored(ready.id()).schedule().value("slotAt").toString(), at(7, 12, 30)) << "tomorrow, an hour later than offered";
    EXPECT_EQ(state().section(), ScheduleSection::scheduled);
    walkPicture(QStringLiteral("scheduled-for-tomorrow"));

    // Move to ready: the card leaves the tab, and the keyboard stays on a card.
    ASSERT_TRUE(test::tabTo(cards(), 80));
    arrowTo(QStringLiteral("Queued LinkedIn note on the new season"));
    tabTo(QStringLiteral("schedule.card.moveToReady"), true);
    press(Qt::Key_Space);
    EXPECT_EQ(stored(linkedin.id()).schedule().value("status").toString(), QStringLiteral("ready"));
    EXPECT_EQ(stored(linkedin.id()).schedule().value("slotAt").toString(), QString());
    walkPicture(QStringLiteral("moved-to-ready"));

    // Skip: without a writing connection the menu offers no rewrite.
    ASSERT_TRUE(test::tabTo(cards(), 80));
    arrowTo(QStringLiteral("Due X post"));
    const QStringList offered = actionEntries();
    EXPECT_FALSE(offered.contains(QStringLiteral("Rewrite with notes\u2026"))) << offered.join('|').toStdString();
    ASSERT_TRUE(test::tabTo(cards(), 80));
    pickAction(QStringLiteral("Skip post"));
    EXPECT_EQ(stored(due.id()).schedule().value("status").toString(), QStringLiteral("skipped"));
    EXPECT_EQ(stored(due.id()).schedule().value("skippedAt").toString(), workspaceTimestamp(kNow));
    EXPECT_EQ(focused(), cards());
    EXPECT_TRUE(cards()->selectionModel()->isSelected(cards()->currentIndex()));
    walkPicture(QStringLiteral("skipped"));

    // Record as posted: the box asks its question in plain sight, and the keyboard lands on the
    // recorded post on the Published tab.
    tabTo(QStringLiteral("Ready to schedule"), true);
    press(Qt::Key_Space);
    tabTo(QStringLiteral("schedule.list"));
    arrowTo(QStringLiteral("Queued LinkedIn note on the new season"));
    pickAction(QStringLiteral("Record as posted\u2026"));
    auto* box = window->findChild<QMessageBox*>(QStringLiteral("schedule.recordAsPosted"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Record this post as published?"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("Use this for \u201cQueued LinkedIn note on the new season\u201d "
                                                     "after you\u2019ve published it yourself."));
    box->grab().save(test::outputFolder(QStringLiteral("scheduling-use")) + QStringLiteral("/record-as-posted.png"));
    tabTo(QStringLiteral("schedule.recordAsPosted.confirm"));
    press(Qt::Key_Space);
    // The desktop hands the window its focus back once the box is gone.
    QApplication::setActiveWindow(window.get());
    test::settleEvents();
    EXPECT_EQ(stored(linkedin.id()).schedule().value("status").toString(), QStringLiteral("posted"));
    EXPECT_EQ(state().section(), ScheduleSection::history);
    EXPECT_EQ(focused(), cards());
    EXPECT_EQ(cards()->currentIndex().data(ScheduleListModel::idRole).toString(), linkedin.id());
    walkPicture(QStringLiteral("recorded-as-posted"));

    // The channel filter, from the keyboard, down to TikTok: every tab is empty and says so.
    tabTo(QStringLiteral("Filter by channel"), true);
    press(Qt::Key_Space);
    auto* channels = window->findChild<StudioChoicePicker*>(QStringLiteral("schedule.channelFilter"));
    ASSERT_NE(channels->choiceList(), nullptr);
    walkPicture(QStringLiteral("channel-list"));
    EXPECT_EQ(nameOf(focused()), QStringLiteral("All channels")) << "the list opens on the channel shown";
    for (int i = 0; i < 10 && nameOf(focused()) != QStringLiteral("TikTok"); ++i)
        press(Qt::Key_Down);
    ASSERT_EQ(nameOf(focused()), QStringLiteral("TikTok"));
    press(Qt::Key_Return);
    EXPECT_EQ(page()->channelFilter(), QStringLiteral("tiktok"));
    const struct {
        const char* tab;
        const char* empty;
    } tabs[] = {{"Published", "No published posts"}, {"Scheduled", "Nothing scheduled"}, {"Ready to schedule", "Nothing ready to schedule"}};
    for (const auto& t : tabs) {
        tabTo(QString::fromUtf8(t.tab), true);
        press(Qt::Key_Space);
        EXPECT_TRUE(window->findChild<QWidget*>(QStringLiteral("schedule.empty"))->isVisible()) << t.tab;
        bool says = false;
        for (QLabel* label : window->findChild<QWidget*>(QStringLiteral("schedule.empty"))->findChildren<QLabel*>())
            says = says || (label->isVisible() && label->text() == QString::fromUtf8(t.empty));
        EXPECT_TRUE(says) << t.tab;
        EXPECT_FALSE(window->findChild<QWidget*>(QStringLiteral("schedule.seeReady"))->isVisible()) << t.tab;
        walkPicture(QStringLiteral("empty-") + QString::fromUtf8(t.tab).section(' ', 0, 0).toLower());
    }
}


TEST_F(SchedulePageTest, PostNowOnACardOpensTheReviewOfThatPost)
{
    const WorkspaceRecord queued = post("Queued post", {{"status", "queued"}, {"slotAt", at(6, 15)}});
    click(QStringLiteral("page.Schedule"));
    select(QStringLiteral("Queued post"));
    click(QStringLiteral("schedule.card.postNow"));
    auto* review = window->findChild<publishing::PublicationReviewPage*>();
    ASSERT_NE(review, nullptr) << "the card's Post now opens the review";
    EXPECT_TRUE(review->isVisible());
    EXPECT_EQ(review->draft().id(), queued.id());
    // No X account is connected here: the review says so, and Close leads back to the card.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !review->isReviewing() && review->message().has_value(); }, 10000));
    click(QStringLiteral("route.close"));
    test::settleEvents();
    EXPECT_EQ(window->findChild<publishing::PublicationReviewPage*>(), nullptr);
    EXPECT_TRUE(find(QStringLiteral("schedule.card.postNow"))->isVisible());
    EXPECT_EQ(stored(queued.id()).scheduleState(), ScheduleStatus::queued);
}

TEST_F(SchedulePageTest, CardActionsChangeTheStoredSchedule)
{
    const WorkspaceRecord queued = post("Queued post", {{"status", "queued"}, {"slotAt", at(6, 15)}});
    const WorkspaceRecord due = post("Due post", {{"status", "due"}, {"slotAt", at(6, 16)}});
    const WorkspaceRecord sending = post("Sending post", {{"status", "posting"}, {"slotAt", at(6, 17)}});
    click(QStringLiteral("page.Schedule"));

    // A post on its way out offers nothing that could change it.
    select(QStringLiteral("Sending post"));
    EXPECT_FALSE(find(QStringLiteral("schedule.card.edit"))->isVisible());
    EXPECT_FALSE(find(QStringLiteral("schedule.card.moveToReady"))->isVisible());
    EXPECT_FALSE(find(QStringLiteral("schedule.card.chooseTime"))->isVisible());

    select(QStringLiteral("Queued post"));
    EXPECT_TRUE(find(QStringLiteral("schedule.card.chooseTime"))->isVisible());
    picture(QStringLiteral("schedule-card-actions"));
    // Choosing a time opens the posting-time page for that post; leaving it changes nothing.
    click(QStringLiteral("schedule.card.chooseTime"));
    QWidget* timePage = window->findChild<QWidget*>(QStringLiteral("scheduleTime"));
    ASSERT_TRUE(timePage && timePage->isVisible());
    click(QStringLiteral("route.close"));
    EXPECT_EQ(stored(queued.id()).schedule().value("slotAt").toString(), queued.schedule().value("slotAt").toString());
    select(QStringLiteral("Queued post"));
    click(QStringLiteral("schedule.card.moveToReady"));
    // The card that takes its place shows its own actions.
    EXPECT_EQ(currentCard(), QStringLiteral("Due post"));
    EXPECT_TRUE(find(QStringLiteral("schedule.card.actions"))->isVisible());
    const QJsonObject ready = stored(queued.id()).schedule();
    EXPECT_EQ(ready.value("status").toString(), QStringLiteral("ready"));
    EXPECT_EQ(ready.value("slotAt").toString(), QString());
    EXPECT_EQ(ready.value("skippedAt").toString(), QString());

    select(QStringLiteral("Due post"));
    EXPECT_FALSE(find(QStringLiteral("schedule.card.chooseTime"))->isVisible());
    ASSERT_TRUE(clickAction(QStringLiteral("Skip post")));
    test::settleEvents();
    const QJsonObject skipped = stored(due.id()).schedule();
    EXPECT_EQ(skipped.value("status").toString(), QStringLiteral("skipped"));
    EXPECT_EQ(skipped.value("skippedAt").toString(), workspaceTimestamp(kNow));
    EXPECT_EQ(skipped.value("slotAt").toString(), QString());

    // Recording a post as published asks first, keeps its slot and shows the Published tab.
    tab(QStringLiteral("Ready to schedule"));
    select(QStringLiteral("Queued post"));
    ASSERT_TRUE(clickAction(QStringLiteral("Record as posted\u2026")));
    test::settleEvents();
    auto* confirm = window->findChild<QMessageBox*>(QStringLiteral("schedule.recordAsPosted"));
    ASSERT_NE(confirm, nullptr);
    picture(QStringLiteral("schedule-record-as-posted"));
    click(confirm->findChild<QPushButton*>(QStringLiteral("schedule.recordAsPosted.confirm")));
    const QJsonObject posted = stored(queued.id()).schedule();
    EXPECT_EQ(posted.value("status").toString(), QStringLiteral("posted"));
    EXPECT_EQ(posted.value("postedAt").toString(), workspaceTimestamp(kNow));
    EXPECT_EQ(state().section(), ScheduleSection::history);
    (void)sending;
}

// A published post without a link takes one from the writer; a bad link is refused with its
// sentence and changes nothing.
TEST_F(SchedulePageTest, APublishedPostWithoutALinkTakesOne)
{
    const WorkspaceRecord posted = post("Posted by hand", {{"status", "posted"}, {"postedAt", at(6, 9)}});
    click(QStringLiteral("page.Published"));
    EXPECT_EQ(rows(), QStringList({"Posted by hand"}));
    select(QStringLiteral("Posted by hand"));
    EXPECT_FALSE(find(QStringLiteral("schedule.card.openPost"))->isVisible());
    const auto addLink = [&](const QString& typed) {
        click(QStringLiteral("schedule.card.addLink"));
        auto* field = window->findChild<QLineEdit*>(QStringLiteral("schedule.postLink.field"));
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(field->hasFocus());
        ASSERT_TRUE(test::typeInto(field, typed));
        picture(QStringLiteral("schedule-post-link"));
        click(window->findChild<QPushButton*>(QStringLiteral("schedule.postLink.save")));
    };
    addLink(QStringLiteral("http://x.com/me/status/9"));
    EXPECT_EQ(ws->error(), QStringLiteral("Enter a valid HTTPS link to the published post."));
    EXPECT_EQ(stored(posted.id()).schedule().value("url").toString(), QString());
    // The writer dismisses the alert before going on.
    click(find<QPushButton>(QStringLiteral("errorAlert.ok")));
    addLink(QStringLiteral("https://x.com/me/status/9"));
    EXPECT_EQ(stored(posted.id()).schedule().value("url").toString(), QStringLiteral("https://x.com/me/status/9"));
    select(QStringLiteral("Posted by hand"));
    EXPECT_TRUE(find(QStringLiteral("schedule.card.openPost"))->isVisible());
    EXPECT_FALSE(find(QStringLiteral("schedule.card.addLink"))->isVisible());
}

// A published entry says when it has no link and none can be added; a post from a picked idea
// sends that idea back to the open ideas once the writer confirms.
TEST_F(SchedulePageTest, LinklessEntriesSayWhyAndASourceIdeaReturnsToTheQueue)
{
    add(QStringLiteral("publication"), {{"platform", "x"}, {"status", "published"}, {"draftId", "gone"},
                                        {"title", "Receipt of a removed post"}, {"publishedAt", at(6, 8)}});
    post("Posted by hand", {{"status", "posted"}, {"postedAt", at(6, 9)}});
    click(QStringLiteral("page.Published"));
    const ScheduleListModel* model = page()->model();
    QMap<QString, QString> notes;
    for (int i = 0; i < model->rowCount(); ++i)
        notes.insert(model->data(model->index(i), ScheduleListModel::headlineRole).toString(),
                     model->data(model->index(i), ScheduleListModel::noteRole).toString());
    ASSERT_EQ(notes.size(), 2);
    EXPECT_TRUE(notes.value(QStringLiteral("Receipt of a removed post")).contains(QStringLiteral("No post link saved")));
    EXPECT_FALSE(notes.value(QStringLiteral("Posted by hand")).contains(QStringLiteral("No post link saved")));
    picture(QStringLiteral("schedule-published-linkless"));

    const WorkspaceRecord idea = add(QStringLiteral("idea"), {{"topic", "Source idea"}, {"text", "t"}, {"status", "picked"}});
    add(QStringLiteral("draft"), {{"content", "From an idea"}, {"platform", "x"}, {"ideaId", idea.id()},
                                  {"schedule", QJsonObject{{"status", "ready"}}}});
    click(QStringLiteral("page.Schedule"));
    tab(QStringLiteral("Ready to schedule"));
    select(QStringLiteral("From an idea"));
    ASSERT_TRUE(clickAction(QStringLiteral("Reopen source idea\u2026")));
    test::settleEvents();
    auto* confirm = window->findChild<QMessageBox*>(QStringLiteral("schedule.returnIdea"));
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->text(), QStringLiteral("Return this idea to the queue?"));
    EXPECT_EQ(confirm->informativeText(), QStringLiteral("\u201cSource idea\u201d will appear in Open. Its drafts and publishing "
                                                         "history stay saved."));
    confirm->grab().save(test::outputFolder(QStringLiteral("scheduling")) + QStringLiteral("/schedule-return-idea.png"));
    click(confirm->findChild<QPushButton*>(QStringLiteral("schedule.returnIdea.confirm")));
    EXPECT_EQ(stored(idea.id())[QStringLiteral("status")], QStringLiteral("draft"));
    EXPECT_EQ(ws->error().value_or(QString()), QString());
}

// Without a desktop notification service the reminders cannot be turned on: the switch stays
// off and says why beside itself; turning them off never needs the service.
TEST_F(SchedulePageTest, ScheduleNotificationsNeedTheDesktopsNotificationService)
{
    click(QStringLiteral("page.Schedule"));
    tab(QStringLiteral("Scheduled"));
    auto* toggle = find<QCheckBox>(QStringLiteral("schedule.notifications"));
    click(toggle);
    EXPECT_FALSE(ws->settings().value("scheduleNotificationsEnabled").toBool());
    EXPECT_FALSE(toggle->isChecked());
    auto* line = find<QLabel>(QStringLiteral("schedule.notificationError"));
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->text(), QStringLiteral("Allow notifications for Quillmere in System Settings \u2192 Notifications."));
    EXPECT_EQ(ws->error().value_or(QString()), QString());
    picture(QStringLiteral("schedule-notifications-refused"));

    ws->set(QStringLiteral("scheduleNotificationsEnabled"), true);
    test::settleEvents();
    ASSERT_TRUE(toggle->isChecked());
    click(toggle);
    EXPECT_FALSE(ws->settings().value("scheduleNotificationsEnabled").toBool(true));
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(line->isVisible());
}

// A newsletter is scheduled through Substack, never on the posts' posting-time page: until that
// send page exists, "Choose a time…" says so and changes nothing.
TEST_F(SchedulePageTest, ANewslettersChooseATimeOpensItsSendPageNotThePostTimePage)
{
    const WorkspaceRecord letter = add(QStringLiteral("newsletter"), {{"title", "Harbour letter"}, {"body", "Text"},
                                                                       {"state", "synced"}});
    click(QStringLiteral("page.Schedule"));
    tab(QStringLiteral("Ready to schedule"));
    select(QStringLiteral("Harbour letter"));
    click(QStringLiteral("schedule.card.chooseTime"));
    QWidget* timePage = window->findChild<QWidget*>(QStringLiteral("scheduleTime"));
    EXPECT_FALSE(timePage && timePage->isVisible());
    // The newsletter's own send page opens, to schedule it.
    auto* sendPage = window->findChild<QWidget*>(QStringLiteral("newsletterSend"));
    ASSERT_TRUE(sendPage && sendPage->isVisible());
    EXPECT_TRUE(find(QStringLiteral("newsletterSend.picker"))->isVisible());
    EXPECT_EQ(stored(letter.id()).fields, letter.fields);
}

// "Rewrite with notes…" is offered only while writing is available: the cloud connection chosen,
// or an agent connected.
TEST_F(SchedulePageTest, RewriteWithNotesIsOfferedOnlyWhileWritingIsAvailable)
{
    post("Ready words", {{"status", "ready"}});
    click(QStringLiteral("page.Schedule"));
    tab(QStringLiteral("Ready to schedule"));
    select(QStringLiteral("Ready words"));
    EXPECT_FALSE(clickAction(QStringLiteral("Rewrite with notes\u2026")));
    EXPECT_EQ(window->findChild<scheduling::ScheduledDraftRevisionPage*>(), nullptr);

    ws->set(QStringLiteral("writingConnection"), QStringLiteral("api"));
    test::settleEvents();
    select(QStringLiteral("Ready words"));
    ASSERT_TRUE(clickAction(QStringLiteral("Rewrite with notes\u2026")));
    test::settleEvents();
    auto* revision = window->findChild<scheduling::ScheduledDraftRevisionPage*>();
    ASSERT_NE(revision, nullptr);
    EXPECT_TRUE(revision->isVisible());
}

TEST_F(SchedulePageTest, AReminderBringsItsDraftIntoView)
{
    for (int i = 0; i < 30; ++i)
        post(QStringLiteral("Filler %1").arg(i), {{"status", "queued"}, {"slotAt", at(8, 9, i)}});
    const WorkspaceRecord far = post("Far away", {{"status", "ready"}}, "linkedin", otherProject);
    const WorkspaceRecord unlisted = add(QStringLiteral("draft"), {{"content", "No schedule"}});
    click(QStringLiteral("page.Schedule"));
    find<StudioChoicePicker>(QStringLiteral("schedule.channelFilter"))->pick(QStringLiteral("x"));
    test::settleEvents();

    // A draft that the schedule lists nowhere changes nothing and stays asked for.
    window->showRoute(scheduling::ScheduleRoute{.section = std::nullopt, .focusDraftID = unlisted.id()});
    test::settleEvents();
    EXPECT_EQ(state().section(), ScheduleSection::scheduled);
    EXPECT_EQ(page()->channelFilter(), QStringLiteral("x"));

    window->showRoute(scheduling::ScheduleRoute{.section = std::nullopt, .focusDraftID = far.id()});
    test::settleEvents();
    EXPECT_EQ(state().section(), ScheduleSection::ready);
    EXPECT_EQ(page()->projectFilter(), otherProject);
    EXPECT_EQ(page()->channelFilter(), std::nullopt);
    ASSERT_TRUE(page()->currentRecord().has_value());
    EXPECT_EQ(page()->currentRecord()->id(), far.id());
    EXPECT_FALSE(state().focusDraftID().has_value());
}

// A draft card makes its image through the image provider: one generation per draft at a time,
// several drafts at once, a progress ring on each card meanwhile; the stored image ends the offer.
TEST_F(SchedulePageTest, ADraftCardMakesItsImageOncePerDraftAtATime)
{
    test::await(providers::saveProviderKey(services->secrets(), ProviderKey::openai, QStringLiteral("sk-test"), false));
    // The provider holds every answer until the test lets it go.
    auto released = std::make_shared<std::atomic<bool>>(false);
    const QByteArray picture64 = test::pngBytes().toBase64();
    images.on("POST", QStringLiteral("/v1/images/generations"), [released, picture64](const test::RecordedRequest&) {
        for (int i = 0; i < 2000 && !*released; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return test::answer(200, R"({"data":[{"b64_json":")" + picture64 + R"("}]})");
    });
    const WorkspaceRecord harbour = add(QStringLiteral("draft"), {{"content", "Harbour at dawn"}, {"platform", "x"}, {"format", "post"},
                                                                 {"imagePrompt", "A harbour at dawn"},
                                                                 {"schedule", QJsonObject{{"status", "ready"}}}});
    const WorkspaceRecord lighthouse = add(QStringLiteral("draft"), {{"content", "Lighthouse"}, {"platform", "instagram"},
                                                                    {"format", "image"}, {"imagePrompt", "A lighthouse"},
                                                                    {"mediaError", "The image could not be made."},
                                                                    {"schedule", QJsonObject{{"status", "ready"}}}});
    click(QStringLiteral("page.Schedule"));
    tab(QStringLiteral("Ready to schedule"));
    const auto ringTurns = [this](const QString& id) {
        return page()->model()->index(page()->model()->rowOf(id)).data(ScheduleListModel::progressRole).isValid();
    };

    select(QStringLiteral("Harbour at dawn"));
    ASSERT_TRUE(pickWithKeys(QStringLiteral("Generate image")));
    EXPECT_EQ(page()->generatingImages(), QSet<QString>{harbour.id()});
    EXPECT_TRUE(ringTurns(harbour.id()));
    EXPECT_FALSE(ringTurns(lighthouse.id()));
    // While it is made the entry is off, and a click on it starts nothing.
    EXPECT_TRUE(actionEntries().contains(QStringLiteral("Generate image (off)")));
    withActionsMenu([this](QWidget* opener) { clickActions(opener); }, [](QMenu* menu) {
        QAction* entry = test::visibleMenuItem(menu, QStringLiteral("Generate image"));
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(test::clickOn(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center()));
    });
    EXPECT_FALSE(pickWithKeys(QStringLiteral("Generate image")));

    // Another draft makes its own meanwhile.
    select(QStringLiteral("Lighthouse"));
    ASSERT_TRUE(clickAction(QStringLiteral("Retry image")));
    EXPECT_EQ(page()->generatingImages(), (QSet<QString>{harbour.id(), lighthouse.id()}));
    EXPECT_TRUE(ringTurns(lighthouse.id()));
    picture(QStringLiteral("schedule-card-generating"));

    released->store(true);
    ASSERT_TRUE(test::waitUntil([&] { return page()->generatingImages().isEmpty(); }, 10000));
    test::settleEvents();
    const std::vector<test::RecordedRequest> sent = images.requests();
    ASSERT_EQ(sent.size(), 2u) << "one request for each draft";
    QStringList prompts;
    for (const test::RecordedRequest& request : sent)
        prompts.append(QJsonDocument::fromJson(request.body).object().value("prompt").toString());
    prompts.sort();
    EXPECT_EQ(prompts, QStringList({"A harbour at dawn", "A lighthouse"}));
    EXPECT_EQ(ws->error().value_or(QString()), QString());
    for (const WorkspaceRecord& draft : {harbour, lighthouse}) {
        const WorkspaceRecord after = stored(draft.id());
        EXPECT_EQ(after.fields.value("image").toObject().value("origin").toString(), QStringLiteral("OpenAI"));
        const std::optional<QString> file = media::imageURL(*ws, after);
        ASSERT_TRUE(file.has_value());
        EXPECT_TRUE(QFileInfo(*file).isFile());
        EXPECT_EQ(after["mediaError"], QString());
        EXPECT_FALSE(ringTurns(draft.id()));
        select(draft.title());
        const QStringList entries = actionEntries();
        EXPECT_FALSE(entries.join('|').contains(QStringLiteral("image"))) << entries.join('|').toStdString();
    }
}

// A failed generation puts its sentence where the page reports card failures and leaves the card
// as it was, ready for another try: first without an image provider key, then with an answer that
// holds no picture.
TEST_F(SchedulePageTest, AFailedImageSaysWhyAndLeavesTheCard)
{
    const WorkspaceRecord harbour = add(QStringLiteral("draft"), {{"content", "Harbour at dawn"}, {"platform", "x"}, {"format", "post"},
                                                                 {"imagePrompt", "A harbour at dawn"},
                                                                 {"schedule", QJsonObject{{"status", "ready"}}}});
    images.on("POST", QStringLiteral("/v1/images/generations"),
              [](const test::RecordedRequest&) { return test::answer(200, R"({"data":[]})"); });
    click(QStringLiteral("page.Schedule"));
    tab(QStringLiteral("Ready to schedule"));
    const struct {
        const char* name;
        bool key;
        QString sentence;
    } cases[] = {
        {"no key", false, QStringLiteral("Add your OpenAI key in Settings.")},
        {"no picture in the answer", true, QStringLiteral("The image provider returned an unreadable image.")},
    };
    for (const auto& c : cases) {
        if (c.key)
            test::await(providers::saveProviderKey(services->secrets(), ProviderKey::openai, QStringLiteral("sk-test"), false));
        select(QStringLiteral("Harbour at dawn"));
        ASSERT_TRUE(clickAction(QStringLiteral("Generate image"))) << c.name;
        ASSERT_TRUE(test::waitUntil([&] { return page()->generatingImages().isEmpty(); }, 10000)) << c.name;
        test::settleEvents();
        EXPECT_EQ(ws->error().value_or(QString()), c.sentence) << c.name;
        // The window's alert says it; OK puts it away.
        auto* alert = window->findChild<QMessageBox*>(QStringLiteral("errorAlert"));
        ASSERT_TRUE(alert && alert->isVisible()) << c.name;
        EXPECT_EQ(alert->text(), c.sentence) << c.name;
        alert->grab().save(test::outputFolder(QStringLiteral("scheduling")) + QStringLiteral("/schedule-image-failed.png"));
        click(alert->findChild<QPushButton*>(QStringLiteral("errorAlert.ok")));
        EXPECT_FALSE(ws->error().has_value()) << c.name;
        EXPECT_EQ(stored(harbour.id()).fields, harbour.fields) << c.name;
        select(QStringLiteral("Harbour at dawn"));
        EXPECT_TRUE(actionEntries().contains(QStringLiteral("Generate image"))) << c.name;
    }
    EXPECT_EQ(images.requests().size(), 1u);
}

// The filters start at all projects and all channels on each visit from another page, stay while
// an editor opened from the page comes and goes, and give way to a reminder's draft.
TEST_F(SchedulePageTest, TheFiltersStartAfreshOnEachVisit)
{
    const WorkspaceRecord far = post("Elsewhere queued", {{"status", "queued"}, {"slotAt", at(6, 15)}}, "x", otherProject);
    post("Here queued", {{"status", "queued"}, {"slotAt", at(6, 16)}});
    click(QStringLiteral("page.Schedule"));
    ASSERT_TRUE(test::clickMenuItem(find(QStringLiteral("schedule.projectFilter")), QStringLiteral("Elsewhere")));
    test::settleEvents();
    auto* channels = find<StudioChoicePicker>(QStringLiteral("schedule.channelFilter"));
    click(channels->opener());
    ASSERT_NE(channels->choiceList(), nullptr);
    click(channels->choiceList()->rows().at(1));
    const auto narrowed = [&](const char* when) {
        EXPECT_EQ(page()->projectFilter(), otherProject) << when;
        EXPECT_EQ(page()->channelFilter(), QStringLiteral("x")) << when;
        EXPECT_EQ(rows(), QStringList({"[day]", "Elsewhere queued"})) << when;
    };
    narrowed("as chosen");

    // An editor opened from the page, then closed: the filters stay.
    select(QStringLiteral("Elsewhere queued"));
    click(QStringLiteral("schedule.card.chooseTime"));
    ASSERT_TRUE(window->route().has_value());
    click(QStringLiteral("route.close"));
    ASSERT_FALSE(window->route().has_value());
    narrowed("after the posting-time page");

    // Another page and back: all projects and all channels again.
    click(QStringLiteral("page.Connections"));
    click(QStringLiteral("page.Schedule"));
    EXPECT_EQ(page()->projectFilter(), std::nullopt);
    EXPECT_EQ(page()->channelFilter(), std::nullopt);
    EXPECT_EQ(find<StudioFilterMenu>(QStringLiteral("schedule.projectFilter"))->value(), QStringLiteral("All projects"));
    EXPECT_EQ(channels->selection(), QVariant());
    EXPECT_EQ(rows(), QStringList({"[day]", "Elsewhere queued", "Here queued"}));
    picture(QStringLiteral("schedule-filters-afresh"));

    // A reminder opened from another page narrows the new visit to its draft's project.
    click(QStringLiteral("page.Connections"));
    window->showRoute(scheduling::ScheduleRoute{.section = std::nullopt, .focusDraftID = far.id()});
    test::settleEvents();
    EXPECT_EQ(page()->projectFilter(), otherProject);
    EXPECT_EQ(page()->channelFilter(), std::nullopt);
    ASSERT_TRUE(page()->currentRecord().has_value());
    EXPECT_EQ(page()->currentRecord()->id(), far.id());
}

// A draft that quotes an X post goes out by hand from X's composer: "Open quote in X…" marks it
// for posting by hand and opens the composer, after which the card offers nothing that would
// schedule or send it.
TEST_F(SchedulePageTest, OpenQuoteInXMarksTheDraftForPostingByHand)
{
    const WorkspaceRecord idea = add(QStringLiteral("idea"), {{"topic", "Quoted"}, {"text", "t"}, {"status", "picked"},
                                                              {"quoteSource", QJsonObject{{"url", "https://x.com/a/status/123"}}}});
    const WorkspaceRecord quote = add(QStringLiteral("draft"), {{"content", "Worth a read"}, {"platform", "x"}, {"ideaId", idea.id()},
                                                               {"schedule", QJsonObject{{"status", "ready"}}}});
    post("Plain post", {{"status", "ready"}});
    click(QStringLiteral("page.Schedule"));
    tab(QStringLiteral("Ready to schedule"));
    select(QStringLiteral("Plain post"));
    EXPECT_FALSE(find(QStringLiteral("schedule.card.openQuote"))->isVisible());
    select(QStringLiteral("Worth a read"));
    picture(QStringLiteral("schedule-quote-card"));
    click(QStringLiteral("schedule.card.openQuote"));

    auto& browser = static_cast<test::RecordingBrowser&>(services->browser());
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(browser.opened.first().host(), QStringLiteral("x.com"));
    EXPECT_TRUE(browser.opened.first().query(QUrl::FullyDecoded).contains(QStringLiteral("Worth a read")));
    const WorkspaceRecord after = stored(quote.id());
    EXPECT_EQ(after.scheduleState(), ScheduleStatus::manual);
    EXPECT_EQ(after.fields.value("manualQuote"), QJsonValue(true));
    select(QStringLiteral("Worth a read"));
    EXPECT_TRUE(page()->model()->data(page()->list()->currentIndex(), ScheduleListModel::metaRole).toString().contains(
        QStringLiteral("Posting by hand")));
    EXPECT_TRUE(find(QStringLiteral("schedule.card.edit"))->isVisible());
    for (const char* absent : {"schedule.card.moveToReady", "schedule.card.chooseTime", "schedule.card.postNow"})
        EXPECT_FALSE(find(QStringLiteral("%1").arg(QLatin1String(absent)))->isVisible()) << absent;
    EXPECT_TRUE(actionEntries().contains(QStringLiteral("Skip post")));
    EXPECT_EQ(ws->error().value_or(QString()), QString());
}

TEST(XPostingHours, FillsEachHourWithItsXPost)
{
    const QTimeZone utc = QTimeZone::utc();
    const auto draft = [](const QString& id, const QString& platform, const QJsonObject& schedule) {
        return WorkspaceRecord("draft", QJsonObject{{"id", id}, {"platform", platform}, {"content", QString("Text " + id)},
                                                    {"schedule", schedule}});
    };
    const QList<WorkspaceRecord> records{
        draft("posted", "x", {{"status", "posted"}, {"postedAt", at(6, 9, 42)}, {"slotAt", at(6, 13)}}),
        draft("queued", "x", {{"status", "queued"}, {"slotAt", at(6, 11, 7)}}),
        draft("between", "x", {{"status", "queued"}, {"slotAt", at(6, 10, 15)}}),
        draft("linkedin", "linkedin", {{"status", "queued"}, {"slotAt", at(6, 15, 5)}}),
        draft("failed", "x", {{"status", "failed"}, {"slotAt", at(6, 15, 5)}}),
        draft("overdue", "x", {{"status", "queued"}, {"slotAt", at(5, 9, 5)}}),
    };
    const QList<scheduling::PostingHour> today = scheduling::xPostingHours(QDate(2030, 5, 6), records, utc);
    ASSERT_EQ(today.size(), 5);
    QStringList said;
    for (const scheduling::PostingHour& hour : today)
        said.append(scheduling::postingHourText(hour, kNow));
    EXPECT_EQ(said, QStringList({"Text posted", "Text queued", "Open", "Open", "Open"}));
    const QList<scheduling::PostingHour> before = scheduling::xPostingHours(QDate(2030, 5, 5), records, utc);
    EXPECT_EQ(scheduling::postingHourText(before[0], kNow), QStringLiteral("Text overdue"));
    EXPECT_EQ(scheduling::postingHourText(before[1], kNow), QStringLiteral("Nothing posted"));
    const QList<scheduling::PostingHour> running = scheduling::xPostingHours(QDate(2030, 5, 6), QList<WorkspaceRecord>(), utc);
    EXPECT_EQ(scheduling::postingHourText(running[0], QDateTime(QDate(2030, 5, 6), QTime(9, 30), utc)), QStringLiteral("Open"));
}

// A filled hour marks its post as gone out or as waiting with a symbol beside the post's text.
TEST(XPostingHours, AFilledHourShowsWhetherItsPostWentOut)
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const auto local = [&zone](int hour, int minute) {
        return workspaceTimestamp(QDateTime(QDate(2030, 5, 6), QTime(hour, minute), zone));
    };
    const auto draft = [](const QString& id, const QJsonObject& schedule) {
        return WorkspaceRecord("draft", QJsonObject{{"id", id}, {"platform", "x"}, {"content", QString("Text " + id)},
                                                    {"schedule", schedule}});
    };
    scheduling::XPostingHoursView view([&zone] { return QDateTime(QDate(2030, 5, 6), QTime(10, 30), zone); });
    view.resize(640, 420);
    view.setRecords({draft("posted", {{"status", "posted"}, {"postedAt", local(9, 42)}}),
                     draft("queued", {{"status", "queued"}, {"slotAt", local(11, 7)}})});
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QStringList symbols;
    for (const QLabel* mark : view.findChildren<QLabel*>(QStringLiteral("schedule.xPostingHours.symbol")))
        symbols << mark->property("symbol").toString();
    EXPECT_EQ(symbols, QStringList({"checkmark.circle", "clock"}));
    QStringList texts;
    for (const QWidget* row : view.findChildren<QWidget*>(QStringLiteral("schedule.xPostingHours.row")))
        for (const QLabel* label : row->findChildren<QLabel*>())
            if (label->text().startsWith(QLatin1String("Text ")))
                texts << label->text();
    EXPECT_EQ(texts, QStringList({"Text posted", "Text queued"}));
    view.grab().save(test::outputFolder(QStringLiteral("scheduling")) + QStringLiteral("/x-posting-hours-symbols.png"));
}

TEST_F(SchedulePageTest, RevisionNotesRewriteTheDraftAndCountAsUnsavedWriting)
{
    const WorkspaceRecord queued = post("The first wording.", {{"status", "queued"}, {"slotAt", at(6, 15)}});
    test::RecordingWritingModel writer;
    writer.answer({{"text", "The sharper wording."}, {"reply", "Made it sharper."}});
    WorkspaceRecord saved;
    auto* revision = new scheduling::ScheduledDraftRevisionPage(
        scheduling::ScheduledRevisionRoute{.draft = queued, .saved = [&saved](const WorkspaceRecord& r) { saved = r; }},
        *window, [writer] { return writer.model(); });
    revision->resize(1280, 720);
    revision->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(revision));
    EXPECT_TRUE(revision->findChild<QLabel*>(QStringLiteral("scheduledRevision.queuedNote"))->isVisible());
    EXPECT_FALSE(revision->restoreButton()->isVisible());
    QWidget* notes = revision->notesField()->view()->editor();
    ASSERT_TRUE(test::typeInto(notes, QStringLiteral("   ")));
    ASSERT_TRUE(test::pressKey(notes, Qt::Key_Return));
    EXPECT_FALSE(revision->rewriteButton()->isEnabled());
    revision->notesField()->setText(QString(4001, 'n'));
    ASSERT_TRUE(test::pressKey(notes, Qt::Key_Backspace));
    EXPECT_TRUE(revision->rewriteButton()->isEnabled());
    ASSERT_TRUE(test::pressKey(notes, Qt::Key_A));
    EXPECT_FALSE(revision->rewriteButton()->isEnabled());
    ASSERT_TRUE(test::pressKey(notes, Qt::Key_A, Qt::ControlModifier));
    ASSERT_TRUE(test::typeInto(notes, QStringLiteral("Make it sharper.")));
    ASSERT_TRUE(test::pressKey(notes, Qt::Key_Return));
    // Typed notes are unsaved writing: the window's guard sees them.
    EXPECT_TRUE(services->platform().recoveryCopies().holdsUnsaved());
    picture(QStringLiteral("revision-before"));
    revision->grab().save(test::outputFolder(QStringLiteral("scheduling")) + QStringLiteral("/revision-notes.png"));

    click(revision->rewriteButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !revision->rewriting(); }, 5000));
    ASSERT_EQ(writer.calls().size(), 1);
    EXPECT_EQ(writer.calls().first().context.value("notes").toString(), QStringLiteral("Make it sharper."));
    EXPECT_EQ(revision->notes(), QString());
    EXPECT_EQ(saved.id(), queued.id());
    const WorkspaceRecord after = stored(queued.id());
    EXPECT_EQ(after.body(), QStringLiteral("The sharper wording."));
    EXPECT_EQ(after.scheduleState(), ScheduleStatus::ready);
    EXPECT_TRUE(revision->restoreButton()->isVisible());
    EXPECT_FALSE(services->platform().recoveryCopies().holdsUnsaved());
    revision->grab().save(test::outputFolder(QStringLiteral("scheduling")) + QStringLiteral("/revision-after.png"));

    click(revision->restoreButton());
    EXPECT_EQ(stored(queued.id()).body(), QStringLiteral("The first wording."));

    // A failure keeps the notes and shows its sentence; the next try clears it first.
    writer.fail(QStringLiteral("The writing service is busy."));
    ASSERT_TRUE(test::typeInto(notes, QStringLiteral("Again.")));
    click(revision->rewriteButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !revision->rewriting(); }, 5000));
    EXPECT_EQ(revision->notes(), QStringLiteral("Again."));
    ASSERT_TRUE(revision->error().has_value());
    EXPECT_TRUE(revision->findChild<QLabel*>(QStringLiteral("scheduledRevision.error"))->isVisible());
    delete revision;
}

// On a workspace whose records stay on disk, kept revision notes open the revision page over their
// draft, read by its id as the lists show it, whichever its project; the notes of a draft since
// moved to the Trash open nothing. Nothing reads every record.
TEST_F(SchedulePageTest, OnAWorkspaceLeftOnDiskKeptRevisionNotesOpenTheirDraftWithoutReadingEveryRecord)
{
    const WorkspaceRecord queued = post(QStringLiteral("Queued words."), {{"status", "queued"}, {"slotAt", at(6, 15)}});
    const WorkspaceRecord elsewhere =
        post(QStringLiteral("Another project's words."), {{"status", "queued"}, {"slotAt", at(7, 9)}}, "x", otherProject);
    const WorkspaceRecord binned = add(QStringLiteral("draft"), {{"content", "Binned words."}});
    ws->trashLibraryItem(binned);
    for (int i = 0; i < 20; ++i)
        add(QStringLiteral("draft"), {{"content", QStringLiteral("Filler %1").arg(i)}});
    // The draft each copy opens over, from the lists as they are read.
    QHash<QString, WorkspaceRecord> listed;
    for (const WorkspaceRecord& record : ws->records())
        listed.insert(record.id(), record);
    ASSERT_FALSE(listed.contains(binned.id()));

    Workspace lazy(folder.file(QStringLiteral("ws")), clock, Workspace::Opening::onDemand);
    PageRegistry registry;
    scheduling::ScheduledDraftRevisionPage::registerIn(registry);
    for (const WorkspaceRecord& kept : {queued, elsewhere, binned}) {
        test::RecordingNavigator navigator(lazy, registry);
        ASSERT_TRUE(registry.restore(RecoveryCopy{QString(scheduling::revisionRecoveryEditor), kept.id(),
                                                  QJsonObject{{"notes", "Make it sharper."}}, {}},
                                     navigator));
        const QList<scheduling::ScheduledRevisionRoute> shown = navigator.shown<scheduling::ScheduledRevisionRoute>();
        ASSERT_EQ(navigator.routes.size(), shown.size()) << kept.body().toStdString();
        if (!listed.contains(kept.id())) {
            EXPECT_TRUE(shown.isEmpty()) << kept.body().toStdString();
            continue;
        }
        ASSERT_EQ(shown.size(), 1) << kept.body().toStdString();
        EXPECT_EQ(shown.first().draft, listed.value(kept.id()));
    }
    EXPECT_FALSE(lazy.recordsRead());
}

} // namespace
} // namespace quillmere
