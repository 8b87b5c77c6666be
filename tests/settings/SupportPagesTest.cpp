// The support section, the support sheet with its share menu, the brand marks and the about page,
// driven offscreen with real clicks and key presses over a private preferences file, with pictures
// of each in every theme under test-output/settings/.

#include "settings/QuillmereCommunity.h"
#include "design/controls/StudioLinks.h"
#include "design/theme/StudioAppearance.h"
#include "design/theme/StudioPalette.h"
#include "platform/preferences/Preferences.h"
#include "settings/ui/AboutPage.h"
#include "settings/ui/BrandMarks.h"
#include "settings/ui/QuillmereSupport.h"
#include "settings/ui/SupportCardLayout.h"
#include "settings/ui/SupportSheet.h"
#include "support/MenuClicks.h"
#include "support/PersonInput.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QFocusFrame>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::settings;
using Action = QuillmereSupportReminder::Action;

namespace {

// Drives the support page, the support sheet, the about page and the card layout as live widgets
// and checks what they open, store and show. A SupportPages test puts a page in `host` with show()
// or a sheet in `dialog` with sheetWindow(), presses controls by object name, then reads `opened`
// and the stored action list. SetUp() swaps the link opener for one that only notes the address,
// so no browser starts, and TearDown() takes it out again. A later show() destroys the page before
// it, and a sheet has to be closed and waited for before the next one is made.
constexpr StudioTheme themes[] = {StudioTheme::paper, StudioTheme::graphite, StudioTheme::light};

// Catches the mail the share menu hands to the desktop.
class MailCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    // QDesktopServices calls this by its name, "open", so it has to stay a slot with one QUrl
    // argument; renaming it also means changing the string given to setUrlHandler.
    void open(const QUrl& url) { urls << url; }
};

// Gives the application an icon that is not null, which the brand tile needs in order to draw
// anything. The brand marks test later replaces it with an empty one to see the tile draw nothing.
QIcon testIcon()
{
    QPixmap pixmap(128, 128);
    pixmap.fill(QColor(0x3B6EA8));
    QPainter painter(&pixmap);
    painter.fillRect(QRect(32, 32, 64, 64), QColor(0xF2C14E));
    return QIcon(pixmap);
}

// A card whose height depends on the width it is given.
class SizedCard final : public QWidget {
public:
    // The size policy flag and the hasHeightForWidth() override say the same thing, so a layout
    // that asks either of them treats the card's height as depending on its width.
    explicit SizedCard(int area)
        : m_area(area)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    // Whole-number division, so the fraction is dropped: an area of 38000 at width 224 gives 169,
    // not 169.6. A width of 0 counts as 1, which keeps the division defined while a layout is
    // still probing sizes.
    int heightForWidth(int width) const override { return m_area / qMax(width, 1); }
    QSize sizeHint() const override { return {100, m_area / 100}; }

private:
    int m_area;
};

class SupportPages : public ::testing::Test {
protected:
    // The opener captures the fixture itself, so it must not outlive the test; TearDown() clears
    // it first. New preferences for each test mean that no recorded action carries over from one
    // test to the next.
    void SetUp() override
    {
        defaults = Preferences::temporary();
        QApplication::setWindowIcon(testIcon());
        StudioLinks::setOpenerForTesting([this](const QUrl& url) {
            opened << url;
            // The action is recorded before its page opens.
            recordedWhenOpened << defaults->get(Preferences::Key::supportActions).toString();
        });
    }
    // The page goes while `defaults` is still alive, because the pages are built on a reference to
    // it. Events are settled last, so what the closing widgets left in the queue is handled before
    // the fixture is gone.
    void TearDown() override
    {
        StudioLinks::setOpenerForTesting({});
        host.reset();
        test::settleEvents();
    }

    // Shows `widget` in a window of the theme's palette at the given size.
    template <typename W>
    W* show(W* widget, QSize size, StudioTheme theme = StudioTheme::paper)
    {
        // Replacing `host` destroys the former window and the widget in it, so pointers from an
        // earlier show() must not be used after this. The layout makes the new widget a child of
        // the window, which then owns it.
        host = std::make_unique<QWidget>();
        host->resize(size);
        studioAppearance(host.get(), StudioPalette{theme});
        auto* layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(widget);
        host->show();
        // This is an EXPECT and not an ASSERT because an ASSERT can only stand in a function that
        // returns void. A window that is never exposed fails the test but still hands the widget
        // back.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        return widget;
    }
    template <typename T = QWidget>
    static T* child(QWidget* root, const QString& name)
    {
        T* found = nullptr;
        // The visible one, where an arrangement that does not fit holds a hidden copy.
        for (T* candidate : root->findChildren<T*>(name)) {
            // The first match is kept as a fallback and a visible one replaces it. With a hidden
            // copy before a visible one the visible one wins; with none visible the first is
            // returned, so a caller can still ask it whether it is visible; with several visible
            // the last wins.
            if (!found || candidate->isVisible())
                found = candidate;
        }
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    // A failed ASSERT here returns from this helper only, and the calling test goes on. Callers
    // therefore check the effect of the click themselves.
    static void click(QWidget* root, const QString& name)
    {
        auto* button = child<QAbstractButton>(root, name);
        ASSERT_TRUE(button && button->isVisible()) << name.toStdString();
        ASSERT_TRUE(test::clickOn(button));
    }
    // Whether the focus ring stands around the widget.
    static bool ringed(QWidget* focused)
    {
        // A focus frame is not a child of the widget it surrounds, so it can't be found from
        // `focused`. The search goes over all widgets of the application and compares what each
        // frame is attached to.
        for (QWidget* widget : QApplication::allWidgets()) {
            if (auto* frame = qobject_cast<QFocusFrame*>(widget); frame && frame->widget() == focused && frame->isVisible())
                return true;
        }
        return false;
    }
    // The stored list is one string with commas between the names. It reads as empty when nothing
    // has been recorded, so tests that must tell a missing key from an empty value use contains()
    // instead.
    QString recorded() const { return defaults->get(Preferences::Key::supportActions).toString(); }
    // The sheet the support page shows now, or none.
    static SupportSheet* openSheet()
    {
        // The sheet's dialog is a top-level window, so the search starts from those and not from
        // the page. Hidden dialogs are skipped, so one that has closed but is not yet deleted does
        // not count as open.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QDialog*>(top); dialog && dialog->isVisible())
                if (auto* sheet = dialog->findChild<SupportSheet*>())
                    return sheet;
        }
        return nullptr;
    }
    static void save(QWidget* widget, const QString& name)
    {
        EXPECT_TRUE(widget->grab().save(QDir(test::outputFolder(QStringLiteral("settings"))).filePath(name)));
    }
    // A sheet on its own, in a dialog as the window frames it.
    SupportSheet* sheetWindow(bool reminder, StudioTheme theme = StudioTheme::paper)
    {
        // The dialog has no parent and deletes itself when it closes, taking the sheet with it.
        // `dialog` holds only the newest one: a second call while the first is still open would
        // make dialogClosed() watch the wrong window.
        dialog = new QDialog;
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        studioAppearance(dialog, StudioPalette{theme});
        auto* layout = new QVBoxLayout(dialog);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* sheet = new SupportSheet(*defaults, reminder);
        layout->addWidget(sheet);
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
        return sheet;
    }
    // Either state counts as closed, since the dialog is hidden first and deleted later. The null
    // test has to come first because the pointer may be cleared between two polls. After 2000 ms
    // without either, the result is false.
    bool dialogClosed() { return test::waitUntil([this] { return dialog.isNull() || !dialog->isVisible(); }, 2000); }

    std::unique_ptr<Preferences> defaults;
    std::unique_ptr<QWidget> host;
    // A QPointer turns null by itself when the dialog is deleted on close, where a plain pointer
    // would be left dangling for dialogClosed() to read.
    QPointer<QDialog> dialog;
    QList<QUrl> opened;
    // Runs parallel to `opened`: entry i is the stored action list at the moment address i was
    // opened. That shows whether recording came before opening, which the final list alone can't.
    QStringList recordedWhenOpened;
};

} // namespace

// --- card layout ---------------------------------------------------------------------------------------

TEST(SupportCardLayoutTest, CardsShareOneRowOnlyWhenEachGetsTheMinimumWidth)
{
    QWidget cards;
    auto* layout = new SupportCardLayout(14, 190, &cards);
    std::vector<QWidget*> items;
    // Heights at a width: 19000/w, 38000/w and 9500/w; never under 100 (the middle one's minimum).
    for (int area : {19000, 38000, 9500}) {
        auto* card = new SizedCard(area);
        items.push_back(card);
        layout->addWidget(card);
    }
    // Makes the minimum matter in the column case: at width 597 the middle card would ask for only
    // 38000 / 597 = 63, so the row height of 100 there can come only from this line.
    items[1]->setMinimumHeight(100);

    struct Case {
        int width;
        bool row;
        int cardWidth;
        int rowHeight;
    };
    // Three cards of 190 and two gaps of 14 need 598. At 598 each card gets 190 and the tallest is
    // 38000 / 190 = 200. At 700 each gets (700 - 28) / 3 = 224, so 169. At 597, one short, the
    // cards go into a column, each 597 wide and 100 high.
    for (const Case& c : {Case{598, true, 190, 200}, Case{700, true, 224, 169}, Case{597, false, 597, 100}}) {
        SCOPED_TRACE(c.width);
        const SupportCardLayout::Measure m = layout->measure(c.width);
        EXPECT_EQ(m.fitsInOneRow, c.row);
        EXPECT_NEAR(m.cardWidth, c.row ? (c.width - 28) / 3.0 : c.width, 0.001);
        EXPECT_EQ(m.rowHeight, c.rowHeight) << "the tallest card at the width each card gets";
        // The rectangle starts away from the origin, so a layout that ignores its offset fails,
        // and it is far taller than needed, so cards stretched to fill the height fail too.
        layout->setGeometry(QRect(10, 20, c.width, 2000));
        for (int i = 0; i < 3; ++i) {
            const QRect placed = items[size_t(i)]->geometry();
            EXPECT_EQ(placed.height(), c.rowHeight);
            EXPECT_NEAR(placed.width(), c.cardWidth, 1);
            if (c.row) {
                EXPECT_EQ(placed.top(), 20);
                // Each card starts one card width and one gap after the last. At 598 the step is
                // 190 + 14 = 204, which puts the left edges at 10, 214 and 418. One pixel of slack
                // allows for rounding where the width does not divide evenly.
                EXPECT_NEAR(placed.left(), 10 + (14 + (c.width - 28) / 3.0) * i, 1);
            } else {
                EXPECT_EQ(placed.left(), 10);
                // In the column all cards take the tallest card's height, not their own: at 597
                // the tops are 20, 134 and 248, and the whole is 3 * 100 + 28 = 328 high.
                EXPECT_EQ(placed.top(), 20 + (14 + c.rowHeight) * i);
            }
        }
        EXPECT_EQ(layout->heightForWidth(c.width), c.row ? c.rowHeight : 3 * c.rowHeight + 28);
    }
    // With no width proposed: three minimum cards and their gaps, one row high.
    EXPECT_EQ(layout->sizeThatFits(std::nullopt), QSize(598, 200));
    EXPECT_EQ(layout->sizeHint(), QSize(598, 200));

    // With no cards there is no tallest one and there are no gaps, so the height must come out as
    // 0 and not as something below zero from counting one gap fewer than cards.
    SupportCardLayout empty(14, 190);
    EXPECT_EQ(empty.measure(400).rowHeight, 0);
    EXPECT_EQ(empty.sizeThatFits(400).height(), 0);
}

// --- support page ------------------------------------------------------------------------------------

TEST_F(SupportPages, LinksAndCardsOpenTheirPagesAndOnlyTipAndFeedbackAreRecorded)
{
    // The page is given 1400 of height so that its controls are laid out in view; click() presses
    // a control where it stands and does not scroll to it.
    auto* page = show(new QuillmereSupport(*defaults), {860, 1400});
    struct Case {
        const char* control;
        QUrl opens;
        const char* recordedAfter;
    };
    // The rows run in order and the stored list builds up across them. The second tip press shows
    // that an action is listed once, and the last row shows that the names are sorted: feedback is
    // pressed after tip but stands before it. "settings.shareExperience" opens the same address as
    // the feedback card, yet records nothing.
    const Case cases[] = {
        {"settings.shareExperience", QuillmereCommunity::feedback(), ""},
        {"settings.dunmarrowApps", QuillmereCommunity::apps(), ""},
        {"settings.technicalSupport", QuillmereCommunity::support(), ""},
        {"settings.setupHelp", QuillmereCommunity::websiteHelp(), ""},
        {"supportCard.newsletter.button", QuillmereCommunity::newsletter(), ""},
        {"supportCard.tip.button", QuillmereCommunity::tips(), "tip"},
        {"supportCard.tip.button", QuillmereCommunity::tips(), "tip"},
        {"supportCard.feedback.button", QuillmereCommunity::feedback(), "feedback,tip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        opened.clear();
        recordedWhenOpened.clear();
        click(page, QString::fromLatin1(c.control));
        ASSERT_EQ(opened, QList<QUrl>{c.opens});
        // value(0) gives an empty string when nothing was opened, so a missing entry shows up as a
        // failed comparison and not as an index out of range.
        EXPECT_EQ(recordedWhenOpened.value(0), QString::fromLatin1(c.recordedAfter));
        EXPECT_EQ(recorded(), QString::fromLatin1(c.recordedAfter));
    }
    EXPECT_EQ(openSheet(), nullptr) << "no link opens the sheet";
}

TEST_F(SupportPages, BothSheetButtonsShowTheSameNormalSheetWithOnlyDone)
{
    auto* page = show(new QuillmereSupport(*defaults), {860, 1400});
    for (const char* opener : {"settings.supportButton", "settings.supportCard"}) {
        SCOPED_TRACE(opener);
        click(page, QString::fromLatin1(opener));
        ASSERT_TRUE(test::waitUntil([] { return openSheet() != nullptr; }));
        SupportSheet* sheet = openSheet();
        EXPECT_FALSE(sheet->isReminder());
        EXPECT_EQ(sheet->width(), SupportSheet::sheetWidth);
        EXPECT_TRUE(child(sheet, QStringLiteral("supportSheet.done"))->isVisible());
        // Looked up with findChild and not with child(), which reports a failure when it finds
        // nothing; here finding nothing is the expected result.
        EXPECT_EQ(sheet->findChild<QWidget*>(QStringLiteral("supportSheet.optOut")), nullptr);
        EXPECT_EQ(sheet->findChild<QWidget*>(QStringLiteral("supportSheet.later")), nullptr);
        EXPECT_EQ(studioPaletteOf(sheet).theme, StudioTheme::paper);
        click(sheet, QStringLiteral("supportSheet.done"));
        EXPECT_TRUE(test::waitUntil([] { return openSheet() == nullptr; }));
    }
    // Escape closes it as Done does; nothing is written either way.
    click(page, QStringLiteral("settings.supportButton"));
    ASSERT_TRUE(test::waitUntil([] { return openSheet() != nullptr; }));
    ASSERT_TRUE(test::pressKey(openSheet()->window(), Qt::Key_Escape));
    EXPECT_TRUE(test::waitUntil([] { return openSheet() == nullptr; }));
    // contains() is stricter than comparing with an empty string: it also fails if closing the
    // sheet wrote an empty list or a false value.
    EXPECT_FALSE(defaults->contains(Preferences::Key::supportActions));
    EXPECT_FALSE(defaults->contains(Preferences::Key::supportOptedOut));
}

// --- support sheet -----------------------------------------------------------------------------------

TEST_F(SupportPages, ARowRecordsItsActionOpensItsPageAndShowsItsCheckmarkAtOnce)
{
    SupportSheet* sheet = sheetWindow(false);
    for (Action action : QuillmereSupportReminder::allActions) {
        // These are the values before any press. Without them the checkmark seen after the click
        // could have been there from the start.
        EXPECT_EQ(sheet->row(action)->statusSymbol(), "arrow.up.right");
        EXPECT_TRUE(sheet->row(action)->accessibleName().endsWith(QStringLiteral(", Open")));
    }
    click(sheet, QStringLiteral("supportSheet.tip"));
    EXPECT_EQ(opened, QList<QUrl>{QuillmereCommunity::tips()});
    EXPECT_EQ(recordedWhenOpened, QStringList{QStringLiteral("tip")});
    EXPECT_EQ(sheet->row(Action::tip)->statusSymbol(), "checkmark.circle.fill");
    EXPECT_TRUE(sheet->row(Action::tip)->accessibleName().endsWith(QStringLiteral(", Previously opened")));
    EXPECT_EQ(sheet->row(Action::feedback)->statusSymbol(), "arrow.up.right");

    // Pressed again: the page opens again, the list stays, the sheet stays open.
    click(sheet, QStringLiteral("supportSheet.tip"));
    EXPECT_EQ(opened.size(), 2);
    EXPECT_EQ(recorded(), "tip");
    test::settleEvents();
    EXPECT_TRUE(dialog && dialog->isVisible());

    struct Case {
        const char* row;
        QUrl opens;
    };
    for (const Case& c : {Case{"supportSheet.feedback", QuillmereCommunity::feedback()}, Case{"supportSheet.support", QuillmereCommunity::support()},
                          Case{"supportSheet.apps", QuillmereCommunity::apps()}}) {
        click(sheet, QString::fromLatin1(c.row));
        EXPECT_EQ(opened.last(), c.opens) << c.row;
    }
    // The presses came in the order tip, feedback, support, apps, so this also shows that the list
    // is kept sorted and not in order of use.
    EXPECT_EQ(recorded(), "apps,feedback,support,tip");

    // A change written elsewhere shows at once, and a sheet opened again shows what was recorded.
    QuillmereSupportReminder::record(Action::share, *defaults);
    // No events are run between the write and this check, so the open sheet has to take up the
    // change during the record() call itself.
    EXPECT_TRUE(sheet->row(Action::share)->opened());
    dialog->close();
    ASSERT_TRUE(dialogClosed());
    // The rows of the first sheet went with its dialog, so the check needs a new sheet. All five
    // actions are stored by now: four from clicks and share from the direct write.
    SupportSheet* again = sheetWindow(false);
    for (Action action : QuillmereSupportReminder::allActions)
        EXPECT_TRUE(again->row(action)->opened()) << rawValue(action).toStdString();
}

TEST_F(SupportPages, TheFifthActionClosesOnlyTheReminder)
{
    for (bool reminder : {false, true}) {
        SCOPED_TRACE(reminder);
        // Four of the five actions are stored beforehand, so the one click on apps completes the
        // set. Both passes start from the same list, and only the `reminder` flag differs.
        defaults->set(Preferences::Key::supportActions, QStringLiteral("feedback,share,support,tip"));
        SupportSheet* sheet = sheetWindow(reminder);
        click(sheet, QStringLiteral("supportSheet.apps"));
        EXPECT_EQ(opened.last(), QuillmereCommunity::apps());
        EXPECT_EQ(recorded(), "apps,feedback,share,support,tip");
        if (reminder) {
            EXPECT_TRUE(dialogClosed());
        } else {
            // Running the pending events first gives a sheet that wrongly closes itself the time
            // to do so; without this the next check could pass too early.
            test::settleEvents();
            EXPECT_TRUE(dialog->isVisible());
            dialog->close();
            ASSERT_TRUE(dialogClosed());
        }
        defaults->remove(Preferences::Key::supportActions);
    }
}

TEST_F(SupportPages, ReminderFooterPostponesOrTurnsTheReminderOff)
{
    defaults->set(Preferences::Key::supportActions, QStringLiteral("tip"));
    // "Later" and Escape close it and change nothing.
    for (bool escape : {false, true}) {
        SupportSheet* sheet = sheetWindow(true);
        EXPECT_EQ(sheet->findChild<QWidget*>(QStringLiteral("supportSheet.done")), nullptr);
        if (escape)
            ASSERT_TRUE(test::pressKey(dialog, Qt::Key_Escape));
        else
            click(sheet, QStringLiteral("supportSheet.later"));
        EXPECT_TRUE(dialogClosed()) << escape;
        EXPECT_EQ(recorded(), "tip");
        // toBool() reads a missing key as false, so this holds whether the key was never written
        // or was written as false.
        EXPECT_FALSE(defaults->get(Preferences::Key::supportOptedOut).toBool());
    }
    // After "Later" the reminder may come again a week after it was last granted.
    defaults->set(Preferences::Key::completedWriting, 5);
    // A fixed moment in place of the clock makes the result the same on every run.
    const QDateTime granted = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    ASSERT_TRUE(QuillmereSupportReminder::claim(granted, *defaults));
    // 604800 seconds are 7 * 24 * 3600, exactly one week, so this checks the limit itself: the
    // reminder is granted at the full week and not only after it.
    EXPECT_TRUE(QuillmereSupportReminder::claim(granted.addSecs(604800), *defaults));

    SupportSheet* sheet = sheetWindow(true);
    click(sheet, QStringLiteral("supportSheet.optOut"));
    EXPECT_TRUE(dialogClosed());
    EXPECT_TRUE(defaults->get(Preferences::Key::supportOptedOut).toBool());
    EXPECT_EQ(recorded(), "tip");
    // Thirty weeks on, the waiting time is long over, so a refusal here can come only from the
    // opt-out. The stored list still being "tip" shows that opting out is not recorded as an
    // action.
    EXPECT_FALSE(QuillmereSupportReminder::claim(granted.addSecs(30 * 604800), *defaults));
}

TEST_F(SupportPages, ShareMenuCopiesOrMailsTheLinkAndRecordsShareWhenItCloses)
{
    MailCatcher mail;
    // Mail addresses go to the catcher and not to a mail program. This is set for the whole
    // process, so it is undone below while `mail` still exists.
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &mail, "open");
    SupportSheet* sheet = sheetWindow(false);
    QuillmereSupportSharePicker& picker = sheet->sharePicker();

    // Copy Link: the website's address on the clipboard, then the action recorded.
    QApplication::clipboard()->clear();
    // The clipboard was emptied just before, so the address found on it afterwards can't be left
    // over from earlier.
    ASSERT_TRUE(test::clickMenuItem(sheet->row(Action::share), QStringLiteral("Copy Link")));
    EXPECT_EQ(QApplication::clipboard()->text(), QuillmereCommunity::website().toString());
    // Recording follows the closing of the menu and not the choice itself, so the test waits for
    // it. Once it has happened the picker holds no menu any more.
    EXPECT_TRUE(test::waitUntil([this] { return recorded() == "share"; }));
    EXPECT_EQ(picker.picker(), nullptr);
    EXPECT_TRUE(sheet->row(Action::share)->opened());
    EXPECT_TRUE(opened.isEmpty()) << "sharing opens no web page";

    // By e-mail: a mailto address carrying the link.
    ASSERT_TRUE(test::clickMenuItem(sheet->row(Action::share), QStringLiteral("Share by Email…")));
    ASSERT_EQ(mail.urls.size(), 1);
    EXPECT_EQ(mail.urls[0].scheme(), "mailto");
    // The body is percent-encoded inside the mail address, so it is fully decoded before it is
    // compared with plain text.
    EXPECT_EQ(QUrlQuery(mail.urls[0]).queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
              QStringLiteral("A private studio for research and writing: ") + QuillmereCommunity::website().toString());
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));

    // Closed without a choice it still records; a second press while open changes nothing.
    defaults->remove(Preferences::Key::supportActions);
    click(sheet, QStringLiteral("supportSheet.share"));
    ASSERT_TRUE(test::waitUntil([&] { return picker.picker() && picker.picker()->isVisible(); }));
    QMenu* first = picker.picker();
    // A click outside the open menu would only close it; the button's own handling of a press
    // that reaches it while its menu is open is the point.
    QTest::mouseClick(child<QAbstractButton>(sheet, QStringLiteral("supportSheet.share")), Qt::LeftButton);
    // The same pointer as before means that the second press neither replaced the open menu nor
    // put another beside it.
    EXPECT_EQ(picker.picker(), first);
    // The key was removed before this menu was opened, so the "share" awaited below can come only
    // from this menu closing and not from the earlier choices.
    EXPECT_EQ(recorded(), "");
    ASSERT_TRUE(test::pressKey(first, Qt::Key_Escape));
    EXPECT_TRUE(test::waitUntil([this] { return recorded() == "share"; }));
    EXPECT_EQ(picker.picker(), nullptr);
    test::settleEvents();
    EXPECT_TRUE(dialog->isVisible()) << "the normal sheet stays open";
}

TEST_F(SupportPages, SharingTheFifthActionClosesTheReminderOnceTheMenuCloses)
{
    defaults->set(Preferences::Key::supportActions, QStringLiteral("apps,feedback,support,tip"));
    SupportSheet* sheet = sheetWindow(true);
    click(sheet, QStringLiteral("supportSheet.share"));
    // Read straight after the click, so the menu must exist by the time the click returns. If it
    // does not, the null pointer makes the wait below run out and the test stops there.
    QMenu* menu = sheet->sharePicker().picker();
    ASSERT_TRUE(test::waitUntil([&] { return menu && menu->isVisible(); }));
    test::settleEvents();
    EXPECT_TRUE(dialog->isVisible()) << "nothing is recorded while the menu is open";
    ASSERT_TRUE(test::pressKey(menu, Qt::Key_Escape));
    // The steps form a chain: Escape closes the menu, the closing records share, share is the
    // fifth action, and the fifth action closes the reminder.
    EXPECT_TRUE(dialogClosed());
    EXPECT_EQ(recorded(), "apps,feedback,share,support,tip");
}

TEST_F(SupportPages, AShareRequestOutsideAWindowShowsAndRecordsNothing)
{
    // The sheet stands on the stack with no dialog around it and is never shown, so its share row
    // has no visible window for a menu to open from.
    SupportSheet sheet(*defaults, false);
    // The row is in no window, so no person can click it: its own handling of a click is the point.
    QTest::mouseClick(sheet.row(Action::share), Qt::LeftButton);
    test::settleEvents();
    EXPECT_EQ(sheet.sharePicker().picker(), nullptr);
    EXPECT_FALSE(defaults->contains(Preferences::Key::supportActions));
}

TEST_F(SupportPages, SheetIsFiveHundredWideAndItsRowsTakeEachThemesLook)
{
    for (StudioTheme theme : themes) {
        for (bool reminder : {false, true}) {
            defaults->set(Preferences::Key::supportActions, QStringLiteral("feedback,tip"));
            SupportSheet* sheet = sheetWindow(reminder, theme);
            EXPECT_EQ(sheet->width(), 500);
            const QImage image = sheet->grab().toImage();
            // A row's fill, just inside its left edge, halfway down.
            SupportActionRow* row = sheet->row(Action::apps);
            // The point lies 6 pixels in from the row's left edge and is mapped to the sheet,
            // because the picture is of the whole sheet. It serves directly as a pixel position,
            // which holds at a device pixel ratio of 1.
            const QPoint inside = row->mapTo(sheet, QPoint(6, row->height() / 2));
            const StudioPalette palette{theme};
            const QColor expected = theme == StudioTheme::paper ? palette.control() : palette.surface();
            const QColor seen = image.pixelColor(inside);
            // Adds up the differences of the three colour channels, so 4 off in each still passes.
            // This allows for small blending differences while a clearly different fill fails.
            EXPECT_LE(std::abs(seen.red() - expected.red()) + std::abs(seen.green() - expected.green()) + std::abs(seen.blue() - expected.blue()), 12)
                << rawValue(theme).toStdString();
            save(sheet, QStringLiteral("support-sheet-%1-%2.png").arg(reminder ? QStringLiteral("reminder") : QStringLiteral("normal"), rawValue(theme)));
            // Each of the six passes, three themes by two kinds of sheet, must end with its dialog
            // gone, because sheetWindow() stores the next one in the same pointer.
            dialog->close();
            ASSERT_TRUE(dialogClosed());
        }
    }
}

// --- brand marks -------------------------------------------------------------------------------------

TEST_F(SupportPages, BrandMarksFollowTheThemeAndTheLogoIsOptional)
{
    EXPECT_EQ(brandIconShadow(StudioPalette{StudioTheme::paper}), (BrandIconShadow{withOpacity(Qt::black, 0.18), 8, QPointF(0, 4)}));
    EXPECT_EQ(brandIconShadow(StudioPalette{StudioTheme::light}), brandIconShadow(StudioPalette{StudioTheme::paper}));
    EXPECT_EQ(brandIconShadow(StudioPalette{StudioTheme::graphite}), (BrandIconShadow{withOpacity(Qt::white, 0.14), 10, QPointF(0, 0)}));

    // A logo that is missing or no image leaves only the text and the arrow, with the same insets.
    test::TempFolder folder;
    QImage logo(44, 44, QImage::Format_ARGB32);
    logo.fill(QColor(0xE85D3A));
    ASSERT_TRUE(logo.save(folder.file(QStringLiteral("logo.png"))));
    // This file exists and can be read but does not decode, which is a different case from the
    // absent path: checking only that a file is there would wrongly report a logo.
    QFile junk(folder.file(QStringLiteral("junk.png")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not an image");
    junk.close();
    DunmarrowProductPill withLogo(folder.file(QStringLiteral("logo.png")));
    DunmarrowProductPill missing(folder.file(QStringLiteral("absent.png")));
    DunmarrowProductPill broken(folder.file(QStringLiteral("junk.png")));
    EXPECT_TRUE(withLogo.hasLogo());
    EXPECT_FALSE(missing.hasLogo());
    EXPECT_TRUE(DunmarrowProductPill().hasLogo()) << "the logo compiled into the program";
    EXPECT_FALSE(broken.hasLogo());
    // The pill with a logo is 30 wider than the one without, although the image file is 44 pixels
    // wide, so the file's own size does not set the width.
    EXPECT_EQ(withLogo.sizeHint().width() - missing.sizeHint().width(), 22 + 8);
    EXPECT_EQ(broken.sizeHint(), missing.sizeHint());

    // The pill opens the maker's website.
    auto* pill = show(new DunmarrowProductPill(folder.file(QStringLiteral("logo.png"))), {320, 80});
    ASSERT_TRUE(test::clickOn(pill));
    EXPECT_EQ(opened, QList<QUrl>{DunmarrowProductPill::website()});
    EXPECT_FALSE(pill->toolTip().isEmpty());
    // Black capsule, white text.
    const QImage image = pill->grab().toImage();
    // Taken 3 pixels below the top edge at mid-width, which is inside the capsule but above the
    // text, so the white letters can't disturb the reading.
    EXPECT_EQ(image.pixelColor(pill->width() / 2, 3).rgb(), QColor(Qt::black).rgb());

    // Without an icon the tile draws nothing.
    QApplication::setWindowIcon(QIcon());
    auto* icon = show(new QuillmereBrandIcon(66, 58, 15), {120, 120});
    EXPECT_TRUE(icon->icon().isNull());
    QImage blank(icon->size(), QImage::Format_ARGB32_Premultiplied);
    // Starting fully transparent means that anything the tile paints at the tested point would
    // raise the alpha above 0.
    blank.fill(Qt::transparent);
    {
        QPainter painter(&blank);
        // Empty flags switch off the window background that render() paints by default, which
        // would otherwise colour the image even if the tile drew nothing.
        icon->render(&painter, QPoint(), QRegion(), QWidget::RenderFlags());
    }
    EXPECT_EQ(blank.pixelColor(33, 29).alpha(), 0);
}

// --- about page --------------------------------------------------------------------------------------

TEST(AboutVersionTest, TheVersionLineShowsOnlyWithAVersionAndADashForAMissingBuild)
{
    EXPECT_EQ((AboutVersion{QStringLiteral("2.4"), QStringLiteral("311")}.line()), QStringLiteral("Version 2.4 (311)"));
    EXPECT_EQ((AboutVersion{QStringLiteral("2.4"), std::nullopt}.line()), QStringLiteral("Version 2.4 (—)"));
    // A missing build still gives a line, but a missing version gives none at all. The about page
    // then has no version label, as the next test checks.
    EXPECT_EQ((AboutVersion{std::nullopt, QStringLiteral("311")}.line()), std::nullopt);
    EXPECT_EQ(AboutVersion::fromBuild().shortVersion, QStringLiteral(QUILLMERE_VERSION));
}

TEST_F(SupportPages, AboutPageShowsTheVersionAndOpensTheProjectLinks)
{
    auto* page = show(new AboutPage(*defaults, AboutVersion{QStringLiteral("2.4"), QStringLiteral("311")}), {1060, 720});
    EXPECT_EQ(child<QLabel>(page, QStringLiteral("about.version"))->text(), "Version 2.4 (311)");
    EXPECT_EQ(child<QLabel>(page, QStringLiteral("about.title"))->text(), "Quillmere");
    click(page, QStringLiteral("about.website"));
    click(page, QStringLiteral("about.source"));
    EXPECT_EQ(opened, (QList<QUrl>{QuillmereCommunity::website(), AboutPage::sourceCode()}));
    // The support entry points are the support page's own.
    click(page, QStringLiteral("supportCard.tip.button"));
    EXPECT_EQ(recorded(), "tip");

    // This show() destroys the first about page, so `page` must not be used from here on.
    auto* without = show(new AboutPage(*defaults, AboutVersion{std::nullopt, QStringLiteral("311")}), {1060, 720});
    EXPECT_EQ(without->findChild<QLabel*>(QStringLiteral("about.version")), nullptr);
}

TEST_F(SupportPages, AboutFooterMovesTheCopyrightAndThenThePillAsTheWindowNarrows)
{
    auto* page = show(new AboutPage(*defaults), {1060, 720});
    QWidget* footer = child(page, QStringLiteral("about.footerRow"));
    const auto shows = [&](const char* name) { return child(footer, QString::fromLatin1(name))->isVisible(); };
    EXPECT_TRUE(shows("about.footer.wide"));
    EXPECT_FALSE(shows("about.footer.narrow"));

    // Narrower than the whole row, wider than the links: the copyright goes below the links.
    const int links = child(footer, QStringLiteral("about.siteLinks"))->sizeHint().width();
    const int whole = child(footer, QStringLiteral("about.footer.wide"))->sizeHint().width();
    // The window narrows; the page column, and the footer in it, narrow with it.
    const int besideFooter = host->width() - footer->width();
    const auto atWidth = [&](int width) {
        host->resize(width + besideFooter, 720);
        test::settleEvents();
        // Confirms that the difference stayed the same. If the column stopped narrowing with the
        // window, the visibility checks after it would be about some other width.
        ASSERT_EQ(footer->width(), width);
    };
    // Halfway between the two measured widths: if the links needed 400 and the whole row 700, this
    // would be 550, too narrow for the row but wide enough for the links. Measuring keeps the test
    // independent of the font.
    atWidth((links + whole) / 2);
    EXPECT_FALSE(shows("about.footer.wide"));
    EXPECT_TRUE(shows("about.footer.narrow"));
    EXPECT_FALSE(shows("about.footer.stacked"));
    save(footer, QStringLiteral("about-footer-narrow.png"));
    // Narrower than the links: the pill stands above the two project links.
    atWidth(links - 20);
    // The narrow arrangement is still visible here, so stacking comes in addition to it and does
    // not take its place.
    EXPECT_TRUE(shows("about.footer.narrow"));
    EXPECT_TRUE(shows("about.footer.stacked"));
    save(footer, QStringLiteral("about-footer-narrowest.png"));
}

// --- every section in every theme, keyboard, window size ---------------------------------------------

TEST_F(SupportPages, PicturesOfEverySectionInEveryThemeFitTheWindowWithoutResizingIt)
{
    for (StudioTheme theme : themes) {
        SCOPED_TRACE(rawValue(theme).toStdString());
        // The about page as the window shows it at 1280 x 720 beside the sidebar.
        auto* about = show(new AboutPage(*defaults, AboutVersion{QStringLiteral(QUILLMERE_VERSION), std::nullopt}), {1060, 720}, theme);
        EXPECT_EQ(host->size(), QSize(1060, 720));
        // A top-level window with a layout can't be smaller than its content's minimum, so a page
        // whose minimum went beyond these numbers would push the window larger.
        EXPECT_LE(about->minimumSizeHint().width(), 1060);
        EXPECT_LE(about->minimumSizeHint().height(), 720);
        auto* scroll = child<QScrollArea>(about, QStringLiteral("about.scroll"));
        EXPECT_LE(scroll->widget()->width(), 1060);
        EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the page scrolls instead of growing the window";
        save(about, QStringLiteral("about-%1.png").arg(rawValue(theme)));
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        test::settleEvents();
        // The scrolled page is as tall as its content at its width: no slack below the footer.
        QWidget* scrolled = scroll->widget();
        EXPECT_EQ(scrolled->height(), scrolled->heightForWidth(scrolled->width()));
        save(about, QStringLiteral("about-%1-bottom.png").arg(rawValue(theme)));

        // The support section at the settings content pane's width, whole.
        auto* support = show(new QuillmereSupport(*defaults), {820, 400}, theme);
        EXPECT_LE(support->minimumSizeHint().width(), 820);
        // The first size, 400 high, is only a start. The window is then given exactly the height
        // the section asks for at 820, so space left over or missing shows up at the footer.
        host->resize(820, support->heightForWidth(820));
        test::settleEvents();
        QWidget* supportFooter = child(support, QStringLiteral("quillmereSupport.footer"));
        // QRect::bottom() is the last row inside the rectangle, one less than top plus height, so
        // 1 is added before comparing with the section's height.
        EXPECT_NEAR(supportFooter->geometry().bottom() + 1, support->height(), 2) << "the section is as tall as its content";
        EXPECT_TRUE(child(support, QStringLiteral("supportCards"))->isVisible());
        save(support, QStringLiteral("support-%1.png").arg(rawValue(theme)));
        // The cards stand in a column when the pane is narrow.
        host->resize(560, 1400);
        test::settleEvents();
        QWidget* cards = child(support, QStringLiteral("supportCards"));
        // Equal left edges mean that the two cards stand one above the other; side by side they
        // would differ by at least a card's width.
        EXPECT_EQ(child(cards, QStringLiteral("supportCard.tip"))->x(), child(cards, QStringLiteral("supportCard.newsletter"))->x());
        save(support, QStringLiteral("support-%1-narrow.png").arg(rawValue(theme)));
    }
}

TEST_F(SupportPages, TabReachesEveryControlOfTheSupportSectionWithTheFocusRingShown)
{
    auto* page = show(new QuillmereSupport(*defaults), {860, 1400});
    const QStringList order{QStringLiteral("settings.supportButton"),       QStringLiteral("settings.shareExperience"),
                            QStringLiteral("settings.supportCard"),         QStringLiteral("settings.dunmarrowApps"),
                            QStringLiteral("settings.technicalSupport"),    QStringLiteral("settings.setupHelp"),
                            QStringLiteral("supportCard.tip.button"),       QStringLiteral("supportCard.feedback.button"),
                            QStringLiteral("supportCard.newsletter.button")};
    ASSERT_TRUE(test::tabTo(child(page, order.first())));
    QStringList walked{QApplication::focusWidget()->objectName()};
    // Starts at 1 because the first control is already in the list: eight presses for nine names.
    // The ring is checked after each of these presses.
    for (int press = 1; press < order.size(); ++press) {
        ASSERT_TRUE(test::pressKey(page, Qt::Key_Tab));
        QWidget* focused = QApplication::focusWidget();
        walked << focused->objectName();
        EXPECT_TRUE(ringed(focused)) << focused->objectName().toStdString();
    }
    EXPECT_EQ(walked, order);
    // The pill comes next, and Space on a focused link opens it.
    ASSERT_TRUE(test::pressKey(page, Qt::Key_Tab));
    // Checked by its type because the pill has no object name to compare.
    EXPECT_TRUE(qobject_cast<DunmarrowProductPill*>(QApplication::focusWidget()));
    ASSERT_TRUE(test::pressKey(page, Qt::Key_Space));
    EXPECT_EQ(opened, QList<QUrl>{DunmarrowProductPill::website()});

    // On the about page the footer's links follow the support controls.
    auto* about = show(new AboutPage(*defaults), {1060, 720});
    ASSERT_TRUE(test::tabTo(child(about, QStringLiteral("supportCard.newsletter.button"))));
    QStringList footer;
    for (int press = 0; press < 3; ++press) {
        ASSERT_TRUE(test::pressKey(about, Qt::Key_Tab));
        // The class name goes in front for the same reason: the pill's entry ends in a space with
        // nothing after it, and the two links are told apart by their object names.
        footer << QString::fromLatin1(QApplication::focusWidget()->metaObject()->className()) + QLatin1Char(' ') + QApplication::focusWidget()->objectName();
        EXPECT_TRUE(ringed(QApplication::focusWidget()));
    }
    EXPECT_EQ(footer, (QStringList{"quillmere::settings::DunmarrowProductPill ", "quillmere::settings::SupportLinkButton about.website",
                                   "quillmere::settings::SupportLinkButton about.source"}));

    // The sheet: Tab walks its rows and its closing button; Space presses a row.
    SupportSheet* sheet = sheetWindow(true);
    // A reminder is used because it has two footer buttons. Six presses from the first row give
    // seven names: the five actions and then the two buttons.
    ASSERT_TRUE(test::tabTo(sheet->row(Action::tip)));
    QStringList rows{QApplication::focusWidget()->objectName()};
    for (int press = 0; press < 6; ++press) {
        ASSERT_TRUE(test::pressKey(sheet, Qt::Key_Tab));
        rows << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(rows, (QStringList{"supportSheet.tip", "supportSheet.feedback", "supportSheet.share", "supportSheet.support", "supportSheet.apps",
                                 "supportSheet.optOut", "supportSheet.later"}));
    ASSERT_TRUE(test::tabTo(sheet->row(Action::feedback)));
    ASSERT_TRUE(test::pressKey(sheet, Qt::Key_Space));
    // Only the last address is compared, since `opened` still holds the pill's website from the
    // Space press on the support page.
    EXPECT_EQ(opened.last(), QuillmereCommunity::feedback());
}

#include "SupportPagesTest.moc"
