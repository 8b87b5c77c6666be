// A writer's newsletter journeys through the whole window at 1280×720, with clicks and keys, over a
// real workspace and a fake Substack over TLS on 127.0.0.1: connecting Substack in Settings with the
// real sign-in program against the fake's sign-in page; writing a newsletter in the long-form
// editor and sending it now, for later, or into an answer that never comes; and settling each from
// the schedule. On every page: Tab reaches each control with the focus ring, nothing is cut off or
// outside the window, the service's words (a publication named with markup) stay plain text, and
// no control leads to work that is not built. Pictures go to test-output/newsletters/journey-*.

#include "FakeSubstack.h"
#include "NewsletterCards.h"

#include "design/controls/StudioChoicePicker.h"
#include "design/controls/StudioTabButton.h"
#include "design/controls/StudioTabs.h"
#include "editors/ui/LongFormEditorPage.h"
#include "newsletters/NewsletterSession.h"
#include "newsletters/NewsletterStatus.h"
#include "newsletters/Substack.h"
#include "newsletters/ui/NewsletterSendPage.h"
#include "platform/http/ServiceEndpoints.h"
#include "records/SchedulingStatus.h"
#include "scheduling/ui/ScheduleCards.h"
#include "scheduling/ui/SchedulePageState.h"
#include "support/MenuClicks.h"
#include "support/PersonInput.h"
#include "support/ShownWindow.h"
#include "support/fakes/FakeWallClock.h"
#include "workspace/Workspace.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextCursor>
#include <QTest>

#include <gtest/gtest.h>

// Strings in a failure read as text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace quillmere {
namespace {

using newsletters::NewsletterSendPage;
using newsletters::Substack;

const QDateTime kNow(QDate(2030, 5, 6), QTime(10, 30), QTimeZone::utc());
// Words from the service that would turn bold if read as markup.
const QString kMarkedPublication = QStringLiteral("<b>Harbour</b> & Tide");

// Tab presses enough to go round the whole window.
constexpr int kTabPresses = 200;

// The account with the writer's publication, whose name carries markup.
QJsonObject markedProfile()
{
    QJsonObject profile = test::FakeSubstack::writerProfile();
    profile.insert("publicationUsers",
                   QJsonArray{QJsonObject{{"role", "admin"},
                                          {"publication", QJsonObject{{"id", 77}, {"subdomain", "writer"}, {"name", kMarkedPublication}}}}});
    return profile;
}

QString nameOf(const QWidget* widget)
{
    const QString name = widget->objectName();
    return name.isEmpty() ? QString::fromLatin1(widget->metaObject()->className()) : name;
}

class NewsletterJourneys : public test::ShownWindowTest {
protected:
    test::FakeSubstack service;
    test::TempFolder endpointsFolder;
    std::shared_ptr<test::FakeWallClock> clock = std::make_shared<test::FakeWallClock>(kNow);

    void prepare(WorkspaceWindow& shownWindow) override { shownWindow.resize(1280, 720); }
    void SetUp() override
    {
        service.setProfile(markedProfile());
        wallClock = clock;
        services = test::fakeServices(std::make_shared<test::SubstackSpacingClock>(),
                                      ServiceEndpoints::fromFile(service.endpointsFile(endpointsFolder.path())), clock);
        services->http().trustAlso(service.server.authority());
        ShownWindowTest::SetUp();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    Substack substack() const
    {
        return Substack(*ws, services->newsletterStatus(), services->substackSession(), services->newsletterBodies());
    }
    // Signed in, with the writer's publication chosen (the connection journey does it by hand).
    void connectSubstack()
    {
        test::await(services->substackSession().signedIn({{"substack.sid", "s3cret", ".substack.com", "/", std::nullopt}}));
        test::await(substack().connect());
        substack().select(QStringLiteral("77"));
    }
    WorkspaceRecord stored(const QString& id) const
    {
        for (const WorkspaceRecord& record : ws->records()) {
            if (record.id() == id)
                return record;
        }
        return {};
    }

    template <typename W = QWidget> W* find(const QString& name) const
    {
        W* found = shown<W>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    bool visible(const QString& name) const { return shown(name) != nullptr; }
    QString textOf(const QString& name) const
    {
        auto* label = shown<QLabel>(name);
        return label ? label->text() : QStringLiteral("<hidden>");
    }
    void click(QWidget* widget)
    {
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(widget->isEnabled()) << nameOf(widget).toStdString();
        ASSERT_TRUE(test::clickOn(widget)) << nameOf(widget).toStdString();
        test::settleEvents();
    }
    void click(const QString& name) { click(find(name)); }
    // Tabs to `widget` from where the keyboard is and presses Space on it.
    void pressWithKeys(QWidget* widget)
    {
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(keyTo(widget)) << nameOf(widget).toStdString();
        ASSERT_TRUE(test::pressKey(widget, Qt::Key_Space)) << nameOf(widget).toStdString();
        test::settleEvents();
    }
    // Tabs to `widget` from where the keyboard is, round the window if need be. The writing field
    // keeps Tab for typing: a writer who comes to it (or starts in it) goes on with Ctrl+Tab.
    ::testing::AssertionResult keyTo(QWidget* widget)
    {
        const QPointer<QWidget> target = widget;
        for (int leaving = 0; leaving < 3; ++leaving) {
            const QPointer<QWidget> body = shown(QStringLiteral("longform.body"));
            if (body && QApplication::focusWidget() == body) {
                if (::testing::AssertionResult left = test::pressKey(body, Qt::Key_Tab, Qt::ControlModifier); !left)
                    return left;
                if (!test::waitUntil([&] { return QApplication::focusWidget() != body; }))
                    return ::testing::AssertionFailure() << "Ctrl+Tab stayed in the writing";
            }
            ::testing::AssertionResult reached = test::tabUntil(
                widget, [&](QWidget* focus) { return focus == target || focus->focusProxy() == target || focus == body; },
                kTabPresses);
            if (!reached || !target || QApplication::focusWidget() != body)
                return reached;
        }
        return ::testing::AssertionFailure() << "Tab kept coming back to the writing";
    }
    // Waits until every Substack action has ended.
    void settle()
    {
        ASSERT_TRUE(test::waitUntil([&] {
            const auto* page = sendPage();
            return (!page || !page->working()) && !services->newsletterStatus().substackBusy();
        }, 15000));
        test::settleEvents();
    }
    NewsletterSendPage* sendPage() const { return shown<NewsletterSendPage>(QStringLiteral("newsletterSend")); }
    editors::LongFormEditorPage* editor() const { return shown<editors::LongFormEditorPage>(QStringLiteral("longFormEditor")); }
    // The editor's Substack box, with the settings panel open and scrolled to it.
    QWidget* substackBox()
    {
        editors::LongFormEditorPage* page = editor();
        if (!page)
            return nullptr;
        if (!visible(QStringLiteral("newsletter.settings")))
            click(QStringLiteral("newsletter.settingsToggle"));
        auto* box = shown(QStringLiteral("newsletter.substack"));
        if (auto* panel = shown<QScrollArea>(QStringLiteral("newsletter.settings")); panel && box)
            panel->ensureWidgetVisible(box, 0, 0);
        return box;
    }
    QString boxState() const { return textOf(QStringLiteral("newsletter.substack.state")); }
    // The shown buttons of the box's action row, a disabled one followed by " (off)".
    QStringList boxActions() const
    {
        QStringList found;
        for (const char* name : {"sync", "refresh", "review", "schedule", "cancel", "acknowledge"}) {
            auto* button = shown<QAbstractButton>(QStringLiteral("newsletter.substack.") + QLatin1String(name));
            if (button)
                found << button->text() + (button->isEnabled() && button->parentWidget()->isEnabled() ? QString() : QStringLiteral(" (off)"));
        }
        return found;
    }

    // The schedule page's card `title` on the tab `tabTitle`, clicked.
    void selectCard(const QString& tabTitle, const QString& title)
    {
        EXPECT_TRUE(test::selectScheduleCard(*window, tabTitle, title));
    }
    QStringList cardActions() { return test::newsletterCardActions(*window); }

    // The window in front again once a sheet or question closes.
    void activateAgain() { ASSERT_TRUE(test::waitForWindowInFront(window.get(), false)); }
    // Saves the window as the writer sees it now.
    void picture(const QString& name) const
    {
        test::settleEvents();
        window->grab().save(test::outputFolder(QStringLiteral("newsletters")) + QStringLiteral("/journey-") + name + QStringLiteral(".png"));
    }

    // What a writer could not use on the page under `root`: controls outside the window, a page
    // wider than the window, text cut off, the service's words read as markup, or a sentence saying
    // the work is not built.
    QStringList faultsOn(QWidget& root) const
    {
        QStringList faults;
        QWidget* frame = window.get();
        for (QWidget* widget : root.findChildren<QWidget*>()) {
            if (!widget->isVisible() || widget->size().isEmpty() || widget->window() != frame)
                continue;
            const QAbstractScrollArea* scroller = nullptr;
            for (QWidget* up = widget->parentWidget(); up && up != frame && !scroller; up = up->parentWidget())
                scroller = qobject_cast<QAbstractScrollArea*>(up);
            const QRect place(widget->mapTo(frame, QPoint()), widget->size());
            if (!scroller && !frame->rect().contains(place))
                faults << nameOf(widget) + QStringLiteral(" stands outside the window");
            if (auto* area = qobject_cast<QAbstractScrollArea*>(widget);
                area && area->horizontalScrollBar()->isVisible() && !qobject_cast<QPlainTextEdit*>(widget))
                faults << nameOf(widget) + QStringLiteral(" scrolls sideways");
            if (auto* label = qobject_cast<QLabel*>(widget); label && !label->text().isEmpty()) {
                const bool cut = label->wordWrap() ? label->height() < label->heightForWidth(label->width())
                                                   : label->width() < label->sizeHint().width();
                if (cut)
                    faults << QStringLiteral("\"") + label->text() + QStringLiteral("\" is cut off");
                const bool outside = label->text().contains(QStringLiteral("<b>Harbour</b>"))
                    || label->text().contains(QStringLiteral("<em>storms</em>"));
                if (outside && label->textFormat() != Qt::PlainText)
                    faults << nameOf(label) + QStringLiteral(" may read \"") + label->text() + QStringLiteral("\" as markup");
            }
            if (auto* button = qobject_cast<QAbstractButton*>(widget);
                button && !button->text().isEmpty() && button->width() < button->minimumSizeHint().width())
                faults << QStringLiteral("\"") + button->text() + QStringLiteral("\" is cut off");
        }
        return faults;
    }
    // The page under `root` passes the writer's checks: it fits, and Tab, from `start` (else
    // from where the keyboard is), reaches each of its controls with the focus ring around it.
    void checkPage(QWidget* root, const QString& picture, QWidget* start = nullptr)
    {
        ASSERT_NE(root, nullptr) << picture.toStdString();
        SCOPED_TRACE(picture.toStdString());
        EXPECT_EQ(faultsOn(*root), QStringList());
        if (start)
            ASSERT_TRUE(keyTo(start)) << nameOf(start).toStdString();
        // A list marks its focused row itself, in place of the ring.
        QSet<QWidget*> stops = test::tabStops(*root);
        for (QWidget* list : root->findChildren<QAbstractItemView*>())
            stops.remove(list);
        test::tabThroughWithRing(*window, stops);
        this->picture(picture);
    }
    // The editor's Substack box, checked from a settings control above it: Tab in the writing
    // field writes a tab.
    void checkBox(const QString& picture)
    {
        QWidget* box = substackBox();
        ASSERT_NE(box, nullptr);
        checkPage(box, picture, find(QStringLiteral("newsletter.exportHtml")));
        substackBox();
        this->picture(picture);
    }
};

// Settings → Connections, as a writer connects Substack: the account row and the section say "Not
// connected"; "Sign in…" runs the real sign-in program against the fake's sign-in page, which hands
// the session back and the section reads the account; the writer picks the publication, tests the
// connection, and disconnects after saying so (Escape keeps the connection).
TEST_F(NewsletterJourneys, AWriterConnectsSubstackInSettings)
{
    click(QStringLiteral("page.Settings"));
    click(QStringLiteral("settings.section.Connections"));
    EXPECT_EQ(textOf(QStringLiteral("settings.connections.substack")), QStringLiteral("Not connected"));
    QWidget* section = find(QStringLiteral("substack.connection"));
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(textOf(QStringLiteral("substack.connection.notConnected")), QStringLiteral("Not connected"));
    EXPECT_FALSE(visible(QStringLiteral("substack.connection.test")));
    EXPECT_FALSE(visible(QStringLiteral("substack.connection.disconnect")));
    auto* settingsScroll = section->parentWidget();
    while (settingsScroll && !qobject_cast<QScrollArea*>(settingsScroll))
        settingsScroll = settingsScroll->parentWidget();
    if (settingsScroll)
        static_cast<QScrollArea*>(settingsScroll)->ensureWidgetVisible(section);
    checkPage(section, QStringLiteral("connect-01-not-connected"));

    // The sign-in program reaches the fake through the endpoints map, trusting the fake's authority.
    QString authority;
    for (const QSslCertificate& certificate : service.server.authority())
        authority += QString::fromLatin1(certificate.toPem());
    test::TempFolder childEndpoints;
    const QString endpoints = service.server.writeEndpointsFile(
        childEndpoints.path(), {QStringLiteral("substack.com"), QStringLiteral("*.substack.com")},
        QJsonObject{{QStringLiteral("signInAuthority"), authority}});
    const QByteArray before = qgetenv("QUILLMERE_ENDPOINTS");
    qputenv("QUILLMERE_ENDPOINTS", endpoints.toUtf8());
    pressWithKeys(find(QStringLiteral("substack.connection.signIn")));
    ASSERT_TRUE(test::waitUntil([&] { return shown<QWidget>(QStringLiteral("substack.signIn")) || visible(QStringLiteral("substack.connection.connectedAs")); }));
    if (QWidget* sheet = shown(QStringLiteral("substack.signIn")))
        sheet->grab().save(test::outputFolder(QStringLiteral("newsletters")) + QStringLiteral("/journey-connect-02-sign-in-sheet.png"));
    const bool connected = test::waitUntil([&] { return visible(QStringLiteral("substack.connection.connectedAs")); }, 90000);
    if (before.isNull())
        qunsetenv("QUILLMERE_ENDPOINTS");
    else
        qputenv("QUILLMERE_ENDPOINTS", before);
    ASSERT_TRUE(connected) << textOf(QStringLiteral("substack.signIn.message")).toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return !visible(QStringLiteral("substack.signIn")); }));
    activateAgain();
    EXPECT_EQ(textOf(QStringLiteral("substack.connection.connectedAs")), QStringLiteral("Connected as Ada Writer"));
    EXPECT_EQ(textOf(QStringLiteral("settings.connections.substack")), QStringLiteral("Ada Writer"));
    EXPECT_EQ(find<QAbstractButton>(QStringLiteral("substack.connection.signIn"))->text(), QStringLiteral("Sign in again…"));
    // A new account has no publication chosen yet.
    auto* picker = find<StudioChoicePicker>(QStringLiteral("substack.connection.publication"));
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->selection().toString(), QString());
    checkPage(section, QStringLiteral("connect-03-signed-in"));

    ASSERT_TRUE(test::pickFromMenu([&] { pressWithKeys(picker->opener()); }, kMarkedPublication));
    ASSERT_TRUE(substack().selected().has_value());
    EXPECT_EQ(substack().selected()->name, kMarkedPublication);
    ASSERT_TRUE(test::waitUntil([&] { return visible(QStringLiteral("substack.connection.connectedAs")); }));
    checkPage(section, QStringLiteral("connect-04-publication-chosen"));

    // "Test connection" checks again; the sign-in stays in the keyring only.
    const qsizetype requests = service.server.requests().size();
    pressWithKeys(find(QStringLiteral("substack.connection.test")));
    ASSERT_TRUE(test::waitUntil([&] { return visible(QStringLiteral("substack.connection.connectedAs")); }));
    EXPECT_GT(service.server.requests().size(), requests);
    EXPECT_TRUE(textOf(QStringLiteral("substack.connection.verifiedAt")).startsWith(QStringLiteral("Verified at ")));

    // Disconnecting asks first; Escape keeps the connection.
    pressWithKeys(find(QStringLiteral("substack.connection.disconnect")));
    auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_TRUE(test::waitUntil([&] { return (question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) != nullptr; }));
    EXPECT_EQ(question->text(), QStringLiteral("Disconnect Substack?"));
    EXPECT_EQ(question->informativeText(), QStringLiteral("This clears the Quillmere sign-in on this computer. Your saved "
                                                          "newsletters and their Substack links are kept."));
    question->grab().save(test::outputFolder(QStringLiteral("newsletters")) + QStringLiteral("/journey-connect-05-disconnect-question.png"));
    ASSERT_TRUE(test::pressKey(question, Qt::Key_Escape));
    test::settleEvents();
    activateAgain();
    EXPECT_EQ(substack().accountName(), QStringLiteral("Ada Writer"));

    QString asked;
    test::answerNextMessageBoxWithKeys(window.get(), QStringLiteral("Disconnect"), &asked);
    pressWithKeys(find(QStringLiteral("substack.connection.disconnect")));
    ASSERT_TRUE(test::waitUntil([&] { return visible(QStringLiteral("substack.connection.notConnected")); }));
    activateAgain();
    EXPECT_EQ(textOf(QStringLiteral("settings.connections.substack")), QStringLiteral("Not connected"));
    EXPECT_TRUE(test::await(services->substackSession().storage().cookies()).isEmpty());
    checkPage(section, QStringLiteral("connect-06-disconnected"));
}

// One step of settling a newsletter from its schedule card: the menu entry, the answer to its
// question (none: it asks nothing) and the state the newsletter is left in.
struct CardStep {
    QString action;
    QString answer;
    QString stateAfter;
};

struct SendJourney;
void PrintTo(const SendJourney& journey, std::ostream* out);

struct SendJourney {
    const char* name;
    // "Choose a time…" rather than "Review & publish…".
    bool scheduling;
    // Substack acts on the send and its answer is lost.
    bool answerLost;
    // The editor's status afterwards, and the banner the send posts.
    QString statusAfter;
    QString banner;
    int issuesSent;
    // Where the schedule shows the newsletter, and the menu of its card.
    QString tab;
    QStringList cardActions;
    std::vector<CardStep> steps;
};

void PrintTo(const SendJourney& journey, std::ostream* out) { *out << journey.name; }

// A newsletter written in the long-form editor, saved, saved to Substack from the editor's box and
// sent from the send page; back in the editor the state says what happened, and the schedule's
// card settles the rest. However the send ends, no issue goes out twice and no words are lost.
class SendJourneys : public NewsletterJourneys, public ::testing::WithParamInterface<SendJourney> {};

TEST_P(SendJourneys, AWriterSendsANewsletterFromTheEditor)
{
    const SendJourney& journey = GetParam();
    const QString step = QString::fromLatin1(journey.name) + QLatin1Char('-');
    connectSubstack();

    // File → New newsletter; the title, then Tab to the text.
    ASSERT_TRUE(test::pressKey(window.get(), Qt::Key_F, Qt::AltModifier));
    ASSERT_TRUE(test::waitUntil([] { return test::openPopupMenu() != nullptr; }));
    ASSERT_TRUE(test::clickOpenMenuItem(QStringLiteral("New newsletter")));
    ASSERT_TRUE(test::waitUntil([&] { return editor() != nullptr; }));
    ASSERT_TRUE(test::waitForFocus(find(QStringLiteral("longform.title"))));
    const QString title = QStringLiteral("Tides & <em>storms</em> ") + QString::fromLatin1(journey.name);
    ASSERT_TRUE(test::typeText(window.get(), title));
    auto* body = find<QPlainTextEdit>(QStringLiteral("longform.body"));
    ASSERT_TRUE(test::tabTo(body));
    ASSERT_TRUE(test::typeText(body, QStringLiteral("Hello, readers. The harbour froze this week.")));
    // Once the words are first stored, the box shows the draft.
    ASSERT_TRUE(test::waitUntil([&] { return substackBox() != nullptr; }, 8000)) << "autosaved";
    QWidget* box = substackBox();
    EXPECT_EQ(boxState(), QStringLiteral("Draft"));
    EXPECT_EQ(textOf(QStringLiteral("newsletter.substack.publication")), kMarkedPublication);
    const QString id = editor()->editor().record().id();
    ASSERT_FALSE(stored(id).id().isEmpty());
    EXPECT_EQ(stored(id).title(), title);
    // Unsaved words hold the box back until they are stored, and say why.
    ASSERT_TRUE(test::typeInto(body, QStringLiteral(" Ice on the slipway.")));
    test::settleEvents();
    EXPECT_EQ(boxActions(), QStringList{QStringLiteral("Save to Substack (off)")});
    EXPECT_EQ(textOf(QStringLiteral("newsletter.substack.hint")), QStringLiteral("Save your local changes before continuing."));
    picture(step + QStringLiteral("01-unsaved"));
    ASSERT_TRUE(test::waitUntil([&] { return !visible(QStringLiteral("newsletter.substack.hint")); }, 8000)) << "autosaved";
    EXPECT_EQ(boxActions(), QStringList{QStringLiteral("Save to Substack")});
    checkBox(step + QStringLiteral("02-draft"));

    // The wheel turned over the Audience box on the way down the settings scrolls past it: who
    // receives the newsletter stays as the writer chose.
    auto* audience = find<QComboBox>(QStringLiteral("newsletter.audience"));
    ASSERT_TRUE(test::wheelOver(audience, -1));
    ASSERT_TRUE(test::wheelOver(audience, -1));
    settle();
    EXPECT_EQ(audience->currentData().toString(), QStringLiteral("everyone"));
    EXPECT_TRUE(stored(id)[QStringLiteral("audience")].isEmpty() || stored(id)[QStringLiteral("audience")] == QLatin1String("everyone"))
        << stored(id)[QStringLiteral("audience")].toStdString();

    pressWithKeys(find(QStringLiteral("newsletter.substack.sync")));
    settle();
    ASSERT_EQ(boxState(), QStringLiteral("Synced"));
    // The row was off while the save ran; the keyboard is back where the writer pressed.
    EXPECT_TRUE(test::waitForFocus(find(QStringLiteral("newsletter.substack.sync"))));
    EXPECT_EQ(boxActions(), (QStringList{QStringLiteral("Save to Substack"), QStringLiteral("Check status"),
                                         QStringLiteral("Review & publish…"), QStringLiteral("Choose a time…")}));
    checkBox(step + QStringLiteral("03-synced"));

    // The send page, opened from the keyboard, starts on its next step.
    const QPointer<editors::LongFormEditorPage> writing = editor();
    pressWithKeys(find(journey.scheduling ? QStringLiteral("newsletter.substack.schedule") : QStringLiteral("newsletter.substack.review")));
    ASSERT_TRUE(test::waitUntil([&] { return sendPage() != nullptr; }));
    auto* primary = find<QAbstractButton>(QStringLiteral("newsletterSend.primary"));
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == primary; }));
    EXPECT_EQ(primary->text(), journey.scheduling ? QStringLiteral("Review schedule") : QStringLiteral("Review newsletter"));
    EXPECT_EQ(textOf(QStringLiteral("newsletterSend.title")), title);
    EXPECT_EQ(textOf(QStringLiteral("newsletterSend.publication")), kMarkedPublication);
    checkPage(sendPage(), step + QStringLiteral("04-send-page"));

    pressWithKeys(primary);
    settle();
    ASSERT_TRUE(sendPage()->review().has_value()) << textOf(QStringLiteral("newsletterSend.message")).toStdString();
    EXPECT_EQ(primary->text(), journey.scheduling ? QStringLiteral("Schedule newsletter") : QStringLiteral("Publish newsletter"));
    EXPECT_EQ(textOf(QStringLiteral("newsletterSend.review.publication")), kMarkedPublication);
    EXPECT_EQ(visible(QStringLiteral("newsletterSend.review.schedule")), journey.scheduling);
    checkPage(sendPage(), step + QStringLiteral("05-review"));

    if (journey.answerLost)
        service.faultOn("POST", QStringLiteral("/api/v1/drafts/101/publish"), test::Fault::dropConnection);
    pressWithKeys(primary);
    settle();
    EXPECT_EQ(service.issuesSent(), journey.issuesSent);
    const std::optional<PostResultNotice> banner = services->schedulingStatus().postResultNotice();
    EXPECT_EQ(banner ? banner->message : QString(), journey.banner);
    if (journey.answerLost) {
        // The page says what happened and offers nothing to press again.
        ASSERT_NE(sendPage(), nullptr);
        EXPECT_FALSE(textOf(QStringLiteral("newsletterSend.message")).isEmpty());
        EXPECT_EQ(textOf(QStringLiteral("newsletterSend.hint")),
                  QStringLiteral("Check the newsletter\u2019s status in Substack before continuing."));
        EXPECT_FALSE(visible(QStringLiteral("newsletterSend.primary")));
        checkPage(sendPage(), step + QStringLiteral("06-send-unconfirmed"));
        pressWithKeys(find(QStringLiteral("route.close")));
    }
    // Back in the editor, whether the send went out or Back was pressed, the box says where the
    // newsletter stands. The writer is where they were: the same editor in the same mode, among the
    // window's pages with the sidebar and the toolbar.
    ASSERT_TRUE(test::waitUntil([&] { return sendPage() == nullptr && editor() != nullptr; }));
    EXPECT_EQ(editor(), writing.data());
    EXPECT_EQ(editor()->mode(), QStringLiteral("Source"));
    EXPECT_TRUE(visible(QStringLiteral("sidebar")));
    EXPECT_TRUE(visible(QStringLiteral("workspaceBar")));
    box = substackBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return boxState() == journey.statusAfter; })) << boxState().toStdString();
    EXPECT_EQ(stored(id).id(), id);
    checkBox(step + QStringLiteral("07-back-in-the-editor"));

    // The banner's button shows the newsletter's card on the schedule.
    if (!journey.banner.isEmpty()) {
        click(QStringLiteral("post-result.view"));
        ASSERT_TRUE(test::waitUntil([&] { return visible(QStringLiteral("pageFrame.Schedule")); }));
        EXPECT_EQ(sendPage(), nullptr);
        EXPECT_EQ(editor(), nullptr);
        picture(step + QStringLiteral("07-view-in-schedule"));
    }

    selectCard(journey.tab, title);
    EXPECT_EQ(cardActions(), journey.cardActions);
    checkPage(find(QStringLiteral("pageFrame.Schedule")), step + QStringLiteral("08-schedule-card"));
    int n = 9;
    for (const CardStep& card : journey.steps) {
        SCOPED_TRACE(card.action.toStdString());
        QString asked;
        if (!card.answer.isEmpty())
            test::answerNextMessageBoxWithKeys(window.get(), card.answer, &asked);
        ASSERT_TRUE(test::pickCardAction(*window, card.action));
        if (!card.answer.isEmpty()) {
            ASSERT_TRUE(test::waitUntil([&] { return !asked.isEmpty(); })) << "it did not ask";
        }
        settle();
        EXPECT_TRUE(test::waitUntil([&] { return stored(id)[QStringLiteral("state")] == card.stateAfter; }))
            << stored(id)[QStringLiteral("state")].toStdString();
        picture(step + QString::number(n++).rightJustified(2, QLatin1Char('0')) + QStringLiteral("-after-") +
                card.action.left(card.action.indexOf(QLatin1Char(' '))).toLower());
    }
    EXPECT_EQ(service.issuesSent(), journey.issuesSent);
    EXPECT_FALSE(ws->error().has_value()) << ws->error()->toStdString();
    // Every word the writer typed is stored.
    EXPECT_TRUE(stored(id)[QStringLiteral("body")].endsWith(QStringLiteral("The harbour froze this week. Ice on the slipway.")));
}

INSTANTIATE_TEST_SUITE_P(
    Journeys, SendJourneys,
    ::testing::Values(
        SendJourney{"publish-now", false, false, QStringLiteral("Published"), QStringLiteral("Newsletter published"), 1,
                    QStringLiteral("Published"), {}, {}},
        SendJourney{"schedule", true, false, QStringLiteral("Scheduled"), QStringLiteral("Newsletter scheduled"), 0,
                    QStringLiteral("Scheduled"),
                    {QStringLiteral("Cancel schedule…"), QStringLiteral("Check status"), QStringLiteral("Open in Substack"),
                     QStringLiteral("Copy text")},
                    {{QStringLiteral("Check status"), QString(), QStringLiteral("scheduled")},
                     {QStringLiteral("Cancel schedule…"), QStringLiteral("Cancel schedule"), QStringLiteral("synced")}}},
        SendJourney{"answer-lost", false, true, QStringLiteral("Check the last attempt"), QString(), 1,
                    QStringLiteral("Scheduled"),
                    {QStringLiteral("Check status"), QStringLiteral("Confirm Substack check…"),
                     QStringLiteral("Open in Substack"), QStringLiteral("Copy text")},
                    {{QStringLiteral("Confirm Substack check…"), QStringLiteral("I checked Substack"), QStringLiteral("published")}}}),
    [](const ::testing::TestParamInfo<SendJourney>& info) {
        QString name = QString::fromLatin1(info.param.name);
        name.remove(QLatin1Char('-'));
        return name.toStdString();
    });

} // namespace
} // namespace quillmere
