// The idea pages offscreen over a real workspace, driven with real clicks, keys and menus: the post
// ideas page, the idea action page in each mode, the saved idea page and the quick X post, with
// pictures of each under the test output folder.
#include "../library/TestNavigator.h"

#include "agents/AgentStatus.h"
#include "app/AppServices.h"
#include "base/NotBuiltYet.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioMoreMenu.h"
#include "design/controls/StudioTabButton.h"
#include "design/controls/StudioTabs.h"
#include "design/controls/StudioToggle.h"
#include "design/theme/StudioAppearance.h"
#include "design/theme/StudioPalette.h"
#include "editors/ui/RecordEditor.h"
#include "ideas/IdeaRoutes.h"
#include "ideas/IdeaStatus.h"
#include "ideas/ui/IdeaActionPage.h"
#include "ideas/ui/IdeaCard.h"
#include "ideas/ui/IdeaCardDelegate.h"
#include "ideas/ui/IdeaCardModel.h"
#include "ideas/ui/IdeaImagePreview.h"
#include "ideas/ui/IdeaSettingsGroups.h"
#include "ideas/ui/IdeasPage.h"
#include "ideas/ui/QuickXPage.h"
#include "ideas/ui/SavedIdeaPage.h"
#include "media/WorkspaceMedia.h"
#include "model/CompanionLibrary.h"
#include "model/XThreadText.h"
#include "providers/ProviderKey.h"
#include "pages/PageRegistry.h"
#include "publishing/PublicationRoutes.h"
#include "settings/ui/SettingsSections.h"
#include "support/MenuClicks.h"
#include "support/RecordingWritingModel.h"
#include "support/TestSupport.h"
#include "support/WorkspaceFixture.h"
#include "views/MediaFileChooser.h"

#include <QAccessible>
#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace quillmere::ideas {
namespace {

class IdeaPagesTest : public test::WorkspaceFixture {
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.file(QStringLiteral("preferences")));
        projectID = add(QStringLiteral("project"), {{"name", "Field notes"}}).id();
        workspace->selectProject(projectID);
        navigator = std::make_unique<test::TestNavigator>(*workspace);
        setSetting("writingConnection", "api");
    }
    void TearDown() override
    {
        editors::MediaFileChooser::setPicker({});
        pages.clear();
        navigator.reset();
    }

    void setSetting(const QString& key, const QJsonValue& value)
    {
        workspace->withChanges([&] { workspace->set(key, value); });
    }

    template <typename Page> Page* shown(Page* page)
    {
        pages.emplace_back(page);
        studioAppearance(page, StudioPalette{StudioTheme::paper});
        page->resize(1280, 720);
        page->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page));
        test::settleEvents();
        return page;
    }
    IdeasPage* ideasPage(IdeasPage::Refresher refresher = {}) { return shown(new IdeasPage(*navigator, std::move(refresher))); }
    IdeaActionPage* actionPage(const WorkspaceRecord& idea, IdeaAction action)
    {
        return shown(new IdeaActionPage(IdeaActionRoute{idea, action}, *navigator, [this] { return backEnd.model(); }));
    }

    WorkspaceRecord newIdea(const QString& topic, QJsonObject fields = {})
    {
        fields.insert("topic", topic);
        if (!fields.contains("text"))
            fields.insert("text", QString(topic + QStringLiteral(": the body of the idea.")));
        return add(QStringLiteral("idea"), fields);
    }
    WorkspaceRecord withImage(const WorkspaceRecord& idea, QSize size = {640, 480})
    {
        WorkspaceRecord changed = stored(idea.id());
        changed.fields.insert("image", QJsonObject{{"file", media::writeGeneratedImage(*workspace, png(size), "png")},
                                                    {"origin", "Attached"}});
        return putRecord(changed);
    }
    static QByteArray png(QSize size)
    {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(QColor(0x3a, 0x7c, 0xa5));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        return bytes;
    }
    template <typename W = QWidget> W* child(QWidget* root, const QString& name) const
    {
        return root->findChild<W*>(name);
    }
    static void click(QWidget* button)
    {
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        test::settleEvents();
    }
    static void picture(QWidget* page, const QString& name)
    {
        EXPECT_TRUE(page->grab().save(test::outputFolder(QStringLiteral("ideas")) + QLatin1Char('/') + name + QStringLiteral(".png")));
    }
    static QStringList names(const QList<WorkspaceRecord>& records)
    {
        QStringList found;
        for (const WorkspaceRecord& record : records)
            found << record.title();
        return found;
    }

    // The card of `idea` as the page lays it out now.
    static const IdeaCardGeometry& geometry(IdeasPage* page, const WorkspaceRecord& idea)
    {
        const int row = page->model()->rowOf(idea.id());
        EXPECT_GE(row, 0) << idea.title().toStdString();
        return page->view()->cardDelegate()->geometry(page->model()->index(std::max(row, 0)));
    }
    static const IdeaCardControl* control(IdeasPage* page, const WorkspaceRecord& idea, IdeaCardPart part, int which = 0)
    {
        if (page->model()->rowOf(idea.id()) < 0)
            return nullptr;
        return geometry(page, idea).control(part, which);
    }
    // Clicks a part of the idea's card (none: the card away from its buttons) as a person does,
    // once the list has scrolled the card into sight.
    static void clickCard(IdeasPage* page, const WorkspaceRecord& idea, std::optional<IdeaCardPart> part, int which = 0)
    {
        const QModelIndex index = page->model()->index(page->model()->rowOf(idea.id()));
        ASSERT_TRUE(index.isValid()) << idea.title().toStdString();
        page->view()->scrollTo(index);
        test::settleEvents();
        const QRect rect = part ? page->view()->controlRect(index, *part, which)
                                : QRect(page->view()->cardRect(index).topLeft() + QPoint(24, 20), QSize(1, 1));
        ASSERT_FALSE(rect.isEmpty());
        QTest::mouseClick(page->view()->viewport(), Qt::LeftButton, {}, rect.center());
        test::settleEvents();
    }
    static bool pickFromMore(IdeasPage* page, const WorkspaceRecord& idea, const QString& item)
    {
        return test::pickFromMenu([&] { clickCard(page, idea, IdeaCardPart::more); }, item);
    }

    test::RecordingWritingModel backEnd;
    std::unique_ptr<test::TestNavigator> navigator;
    std::vector<std::unique_ptr<QWidget>> pages;
};

// --- the post ideas page -----------------------------------------------------------------------

TEST_F(IdeaPagesTest, AnEmptyProjectShowsThePlaceholderInBothTabs)
{
    IdeasPage* page = ideasPage();
    auto* title = child<QLabel>(page, "ideas.placeholder.title");
    EXPECT_TRUE(title->isVisible());
    EXPECT_EQ(title->text(), "No open ideas");
    // It says how ideas come in.
    auto* detail = child<QLabel>(page, "ideas.placeholder.detail");
    EXPECT_TRUE(detail->isVisible());
    EXPECT_TRUE(detail->text().contains("New idea"));
    EXPECT_TRUE(detail->text().contains("Refresh ideas"));
    EXPECT_FALSE(page->view()->isVisible());
    EXPECT_EQ(page->tabs()->buttons().at(0)->countText(), "0");
    EXPECT_EQ(page->tabs()->buttons().at(1)->countText(), "0");
    click(page->tabs()->buttons().at(1));
    EXPECT_EQ(page->filter(), "picked");
    EXPECT_EQ(title->text(), "No ideas turned into drafts yet");
    EXPECT_FALSE(detail->text().isEmpty());
    picture(page, "post-ideas-empty");
}

TEST_F(IdeaPagesTest, AHiddenPageCatchesUpWhenShown)
{
    IdeasPage* page = ideasPage();
    page->hide();
    const WorkspaceRecord idea = newIdea("Written while away");
    test::settleEvents();
    EXPECT_EQ(page->model()->rowCount(), 0) << "a page out of sight lays out no cards";
    page->show();
    test::settleEvents();
    ASSERT_EQ(page->model()->rowCount(), 1);
    EXPECT_EQ(page->model()->card(0).idea.id(), idea.id());
    EXPECT_EQ(page->tabs()->buttons().at(0)->countText(), "1");
}

TEST_F(IdeaPagesTest, TabsListOpenAndDraftedIdeasWithTheirActions)
{
    const WorkspaceRecord linkedin = add("draft", {{"platform", "linkedin"}, {"content", "In"}});
    const WorkspaceRecord instagram = add("draft", {{"platform", "instagram"}, {"content", "Ig"}});
    const WorkspaceRecord x = add("draft", {{"platform", "x"}, {"content", "X"}});
    const WorkspaceRecord plain = newIdea("Plain open idea");
    // An open idea with one draft is listed in both tabs.
    const WorkspaceRecord partly = newIdea("Drafted on X", {{"versions", QJsonObject{{"x", x.id()}}}});
    // A picked idea with drafts in key order, one of them gone.
    const WorkspaceRecord picked = newIdea("Picked idea", {{"status", "picked"},
                                                           {"versions", QJsonObject{{"x", x.id()},
                                                                                    {"instagram", instagram.id()},
                                                                                    {"linkedin", linkedin.id()},
                                                                                    {"reddit", "gone"}}}});
    // Every platform drafted, without an image: nothing is left for "Draft from idea…".
    const WorkspaceRecord full = newIdea("Fully drafted", {{"versions", QJsonObject{{"x", "a"}, {"linkedin", "b"}, {"reddit", "c"}}},
                                                          {"mobileWritingVersions", QJsonObject{{"x-article", "d"}, {"linkedin-article", "e"},
                                                                                                {"substack", "f"}, {"youtube", "g"}}}});
    IdeasPage* page = ideasPage();
    EXPECT_EQ(names(page->listed("draft")), (QStringList{"Fully drafted", "Drafted on X", "Plain open idea"}));
    EXPECT_EQ(names(page->listed("picked")), (QStringList{"Fully drafted", "Picked idea", "Drafted on X"}));
    EXPECT_EQ(page->tabs()->buttons().at(0)->countText(), "3");
    EXPECT_EQ(page->tabs()->buttons().at(1)->countText(), "3");

    ASSERT_NE(control(page, partly, IdeaCardPart::draft), nullptr);
    EXPECT_TRUE(control(page, partly, IdeaCardPart::draft)->enabled);
    EXPECT_TRUE(control(page, plain, IdeaCardPart::draft)->enabled);
    EXPECT_FALSE(control(page, full, IdeaCardPart::draft)->enabled);
    picture(page, "post-ideas-open");

    // An image adds Instagram and TikTok, so the fully drafted idea can be drafted again.
    withImage(full);
    test::settleEvents();
    EXPECT_TRUE(control(page, full, IdeaCardPart::draft)->enabled);
    EXPECT_NE(control(page, full, IdeaCardPart::viewImage), nullptr);
    EXPECT_EQ(control(page, plain, IdeaCardPart::viewImage), nullptr);
    clickCard(page, full, IdeaCardPart::viewImage);
    EXPECT_EQ(navigator->shown<IdeaActionRoute>().last().action, IdeaAction::image);

    click(page->tabs()->buttons().at(1));
    QStringList buttons;
    for (const IdeaCardControl& button : geometry(page, picked).controls)
        if (button.part == IdeaCardPart::openDraft)
            buttons << button.title;
    EXPECT_EQ(buttons, (QStringList{"Open Instagram draft", "Open LinkedIn draft", "Open X draft"}));
    EXPECT_NE(control(page, picked, IdeaCardPart::reopen), nullptr);
    EXPECT_EQ(control(page, partly, IdeaCardPart::reopen), nullptr);
    ASSERT_NE(control(page, partly, IdeaCardPart::openDraft), nullptr);
    EXPECT_EQ(control(page, partly, IdeaCardPart::openDraft)->title, "Open X draft");
    picture(page, "post-ideas-drafted");

    clickCard(page, picked, IdeaCardPart::openDraft, 2);
    ASSERT_EQ(navigator->opened.size(), 1);
    EXPECT_EQ(navigator->opened.first().id(), x.id());

    // Reopening puts it back under Open; its drafts keep it under Drafted, without the button.
    clickCard(page, picked, IdeaCardPart::reopen);
    EXPECT_EQ(stored(picked.id())["status"], "draft");
    EXPECT_EQ(control(page, picked, IdeaCardPart::reopen), nullptr);
    EXPECT_TRUE(page->listed("draft").size() == 4);
}

TEST_F(IdeaPagesTest, APickedIdeaWhoseDraftsAreGoneStillOffersItsNewsletterAndReopen)
{
    const WorkspaceRecord draft = add("draft", {{"platform", "x"}, {"content", "X"}});
    const WorkspaceRecord picked = newIdea("Lonely", {{"status", "picked"}, {"versions", QJsonObject{{"x", draft.id()}}}});
    workspace->trashLibraryItem(stored(draft.id()));
    IdeasPage* page = ideasPage();
    click(page->tabs()->buttons().at(1));
    ASSERT_EQ(page->model()->rowOf(picked.id()), 0);
    EXPECT_EQ(geometry(page, picked).caption.lines, QStringList{"No linked drafts in this workspace"});
    EXPECT_NE(control(page, picked, IdeaCardPart::reopen), nullptr);
    clickCard(page, picked, IdeaCardPart::newsletter);
    // The newsletter route belongs to the newsletter editor; the page only asked for it.
    EXPECT_EQ(navigator->routes.size(), 1);
}

TEST_F(IdeaPagesTest, TheMoreMenuOpensEachActionAndSkipsThroughTrash)
{
    const WorkspaceRecord idea = newIdea("Menu idea");
    IdeasPage* page = ideasPage();
    ASSERT_NE(control(page, idea, IdeaCardPart::more), nullptr);
    EXPECT_EQ(control(page, idea, IdeaCardPart::more)->title, "More actions for Menu idea");

    ASSERT_TRUE(pickFromMore(page, idea, "Add image\u2026"));
    ASSERT_EQ(navigator->shown<IdeaActionRoute>().size(), 1);
    EXPECT_EQ(navigator->shown<IdeaActionRoute>().last().action, IdeaAction::image);
    ASSERT_TRUE(pickFromMore(page, idea, "Edit idea\u2026"));
    EXPECT_EQ(navigator->opened.last().id(), idea.id());
    clickCard(page, idea, IdeaCardPart::feedback);
    EXPECT_EQ(navigator->shown<IdeaActionRoute>().last().action, IdeaAction::feedback);
    clickCard(page, idea, IdeaCardPart::draft);
    EXPECT_EQ(navigator->shown<IdeaActionRoute>().last().action, IdeaAction::draft);

    // Skipping takes the card away from inside its own menu: the page waits for the menu to finish.
    ASSERT_TRUE(pickFromMore(page, idea, "Skip idea"));
    EXPECT_EQ(stored(idea.id())["status"], "skipped");
    EXPECT_TRUE(page->listed("draft").isEmpty());
    EXPECT_EQ(page->model()->rowCount(), 0);

    // A stale copy is refused with the store's sentence, shown by the window.
    const WorkspaceRecord other = newIdea("Stale idea", {{"status", "picked"}});
    WorkspaceRecord stale = stored(other.id());
    stale.setText("updatedAt", "2020-01-01T00:00:00.000Z");
    page->change(stale, "draft");
    ASSERT_TRUE(workspace->error().has_value());
    EXPECT_EQ(stored(other.id())["status"], "picked");
}

TEST_F(IdeaPagesTest, WithoutAWritingConnectionTheCardSaysWhatIsMissingAndStillOpens)
{
    setSetting("writingConnection", "agent");
    const WorkspaceRecord idea = newIdea("No writer");
    IdeasPage* page = ideasPage();
    EXPECT_FALSE(page->refreshButton()->isVisible());
    EXPECT_EQ(control(page, idea, IdeaCardPart::draft), nullptr);
    EXPECT_EQ(control(page, idea, IdeaCardPart::feedback), nullptr);
    EXPECT_NE(control(page, idea, IdeaCardPart::more), nullptr);
    // One sentence beside the more menu says what is missing and where to set it.
    const QString sentence = geometry(page, idea).caption.lines.join(QLatin1Char(' '));
    EXPECT_TRUE(sentence.contains("Settings \u2192 AI agents")) << sentence.toStdString();
    EXPECT_TRUE(sentence.contains("agent access")) << sentence.toStdString();
    EXPECT_TRUE(page->model()->index(0).data(Qt::AccessibleDescriptionRole).toString().contains("agent access"));
    picture(page, "post-ideas-no-writing");

    // With access on but no tested connection, the sentence names the test instead.
    setSetting("mcpEnabled", true);
    test::settleEvents();
    EXPECT_TRUE(geometry(page, idea).caption.lines.join(QLatin1Char(' ')).contains("test your agent")) ;

    // A click on the card, and Enter on it, open the idea: what the card can do without writing.
    clickCard(page, idea, std::nullopt);
    ASSERT_EQ(navigator->opened.size(), 1);
    EXPECT_EQ(navigator->opened.last().id(), idea.id());
    page->view()->setFocus();
    QTest::keyClick(page->view(), Qt::Key_Return);
    EXPECT_EQ(navigator->opened.size(), 2);
    EXPECT_TRUE(navigator->shown<IdeaActionRoute>().isEmpty());
}

TEST_F(IdeaPagesTest, ARefreshReportsItsCountsAndAProjectSwitchDropsIt)
{
    newIdea("Before");
    bool release = false;
    RefreshResult result{1, false, {"X research needs an Apify key."}, QList<WorkspaceRecord>(7)};
    QStringList asked;
    IdeasPage* page = ideasPage([&](QString projectID) -> QCoro::Task<RefreshResult> {
        asked << projectID;
        while (!release)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        co_return result;
    });
    click(page->tabs()->buttons().at(1));
    click(page->refreshButton());
    EXPECT_TRUE(page->isBusy());
    EXPECT_FALSE(page->refreshButton()->isEnabled());
    page->refresh();
    EXPECT_EQ(asked, QStringList{projectID});
    release = true;
    ASSERT_TRUE(test::waitUntil([&] { return !page->isBusy(); }));
    test::settleEvents();
    EXPECT_EQ(page->message(), "1 new ideas \u00b7 7 open\nX research needs an Apify key.");
    EXPECT_EQ(page->filter(), "draft");
    EXPECT_TRUE(child<QLabel>(page, "ideas.message")->isVisible());

    // A refresh that ends after another project was chosen leaves that project's page alone.
    release = false;
    click(page->refreshButton());
    const QString other = add(QStringLiteral("project"), {{"name", "Other"}}).id();
    workspace->selectProject(other);
    test::settleEvents();
    EXPECT_FALSE(page->message().has_value());
    click(page->tabs()->buttons().at(1));
    release = true;
    test::waitUntil([] { return false; }, 100);
    EXPECT_FALSE(page->message().has_value());
    EXPECT_EQ(page->filter(), "picked");

    // A failure goes to the window's error line; the page keeps its notice and tab.
    workspace->selectProject(projectID);
    test::settleEvents();
    IdeasPage* failing = ideasPage([](QString) -> QCoro::Task<RefreshResult> {
        throw WorkspaceError(QStringLiteral("No research source could be reached."));
        co_return RefreshResult{};
    });
    click(failing->refreshButton());
    ASSERT_TRUE(test::waitUntil([&] { return !failing->isBusy(); }));
    EXPECT_EQ(workspace->error(), "No research source could be reached.");
    EXPECT_FALSE(failing->message().has_value());
}

TEST_F(IdeaPagesTest, TheExcerptOffersShowMoreOnlyWhenTheTextIsCut)
{
    const WorkspaceRecord shortIdea = newIdea("Short", {{"text", "One line."}});
    QString longText;
    for (int i = 0; i < 40; ++i)
        longText += QStringLiteral("A sentence that keeps the idea going. ");
    const WorkspaceRecord longIdea = newIdea("Long", {{"text", longText}});
    IdeasPage* page = ideasPage();
    EXPECT_EQ(control(page, shortIdea, IdeaCardPart::toggle), nullptr);
    ASSERT_NE(control(page, longIdea, IdeaCardPart::toggle), nullptr);
    EXPECT_EQ(control(page, longIdea, IdeaCardPart::toggle)->title, "Show more");
    EXPECT_EQ(geometry(page, longIdea).text.lines.size(), 5);
    EXPECT_TRUE(geometry(page, longIdea).text.lines.last().endsWith(QChar(0x2026)));
    clickCard(page, longIdea, IdeaCardPart::toggle);
    EXPECT_EQ(control(page, longIdea, IdeaCardPart::toggle)->title, "Show less");
    EXPECT_EQ(geometry(page, longIdea).text.lines.join(QLatin1Char(' ')).simplified(), longText.simplified());
    EXPECT_EQ(control(page, shortIdea, IdeaCardPart::toggle), nullptr) << "each card keeps its own";
    picture(page, "post-ideas-expanded");
    clickCard(page, longIdea, IdeaCardPart::toggle);
    EXPECT_EQ(control(page, longIdea, IdeaCardPart::toggle)->title, "Show more");
}

TEST_F(IdeaPagesTest, TheExcerptCountsTypedLineBreaksAsLines)
{
    // Short paragraphs fit the width; only their breaks can fill the five lines.
    const struct {
        QString text;
        bool cut;
        int lines;
    } cases[]{
        {"One.\nTwo.\nThree.", false, 3},
        {"One.\nTwo.\nThree.\nFour.\nFive.", false, 5},
        {"One.\nTwo.\nThree.\nFour.\nFive.\nSix.\nSeven.", true, 5},
        {"First paragraph.\n\nSecond paragraph.\n\nThird paragraph.", false, 5},
        {"First paragraph.\n\nSecond paragraph.\n\nThird paragraph.\n\nFourth paragraph.", true, 5},
        {"Windows.\r\nLine.\r\nBreaks.\r\nCount.\r\nToo.\r\nSix.", true, 5},
        {"Trailing blank lines do not count.\n\n\n\n\n\n", false, 1},
    };
    QList<WorkspaceRecord> ideas;
    for (const auto& c : cases)
        ideas << newIdea(QStringLiteral("Case %1").arg(ideas.size()), {{"text", c.text}});
    IdeasPage* page = ideasPage();
    for (qsizetype i = 0; i < ideas.size(); ++i) {
        const auto& c = cases[i];
        const IdeaCardGeometry& card = geometry(page, ideas[i]);
        EXPECT_EQ(card.text.lines.size(), c.lines) << c.text.toStdString();
        EXPECT_EQ(control(page, ideas[i], IdeaCardPart::toggle) != nullptr, c.cut) << c.text.toStdString();
    }
    // Expanded, the whole text shows, line for line as typed.
    const WorkspaceRecord& seven = ideas[2];
    clickCard(page, seven, IdeaCardPart::toggle);
    EXPECT_EQ(geometry(page, seven).text.lines,
              (QStringList{"One.", "Two.", "Three.", "Four.", "Five.", "Six.", "Seven."}));
    picture(page, "post-ideas-paragraphs");
}

TEST_F(IdeaPagesTest, TheCardsAreLaidOutInColumnsAndReachedByKeyboard)
{
    QList<WorkspaceRecord> ideas;
    for (int i = 0; i < 9; ++i)
        ideas.prepend(newIdea(QStringLiteral("Idea %1").arg(i),
                              {{"text", QStringLiteral("Paragraph %1 of an idea.\n\nA second paragraph.").arg(i)}}));
    withImage(ideas[1]);
    IdeasPage* page = ideasPage();
    IdeaCardView* view = page->view();
    // Columns at least 320 wide, 20 apart, every card of a row as tall as the row's tallest.
    const int columns = view->columns();
    ASSERT_GE(columns, 2);
    const QRect first = view->cardRect(page->model()->index(0));
    const QRect second = view->cardRect(page->model()->index(1));
    EXPECT_GE(first.width(), 320);
    EXPECT_EQ(second.left() - first.right() - 1, 20);
    EXPECT_EQ(first.top(), second.top());
    EXPECT_EQ(first.height(), second.height());
    EXPECT_GT(geometry(page, ideas[1]).height, geometry(page, ideas[0]).height) << "the image button";
    const QRect below = view->cardRect(page->model()->index(columns));
    EXPECT_EQ(below.left(), first.left());
    EXPECT_EQ(below.top() - first.bottom() - 1, 20);
    EXPECT_LE(second.right(), view->viewport()->width());

    // The keyboard: the list takes the focus, the arrows move it card by card, Enter runs the
    // card's main action, Shift+F10 lists every action of the card.
    view->setFocus();
    view->setCurrentIndex(page->model()->index(0));
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_EQ(view->currentIndex().row(), 1);
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(view->currentIndex().row(), 1 + columns);
    QTest::keyClick(view, Qt::Key_Up);
    picture(page, "post-ideas-keyboard");
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_EQ(navigator->shown<IdeaActionRoute>().size(), 1);
    EXPECT_EQ(navigator->shown<IdeaActionRoute>().last().idea.id(), ideas[1].id());
    EXPECT_EQ(navigator->shown<IdeaActionRoute>().last().action, IdeaAction::draft);
    ASSERT_TRUE(test::pickFromMenu([&] { QTest::keyClick(view, Qt::Key_F10, Qt::ShiftModifier); }, "Give feedback\u2026"));
    EXPECT_EQ(navigator->shown<IdeaActionRoute>().last().action, IdeaAction::feedback);
    EXPECT_EQ(navigator->shown<IdeaActionRoute>().last().idea.id(), ideas[1].id());
    ASSERT_TRUE(test::pickFromMenu([&] { QTest::keyClick(view, Qt::Key_F10, Qt::ShiftModifier); }, "View image"));
    EXPECT_EQ(navigator->shown<IdeaActionRoute>().last().action, IdeaAction::image);

    // A screen reader finds each card by its title, with its text and its actions.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(list, nullptr);
    QAccessibleInterface* card = nullptr;
    for (int i = 0; i < list->childCount() && !card; ++i)
        if (list->child(i) && list->child(i)->text(QAccessible::Name) == "Idea 1")
            card = list->child(i);
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->text(QAccessible::Description).contains("Paragraph 1 of an idea."));
    ASSERT_NE(card->actionInterface(), nullptr);
    EXPECT_TRUE(card->actionInterface()->actionNames().contains("Draft from idea\u2026"));
    EXPECT_TRUE(card->actionInterface()->actionNames().contains("Skip idea"));
}

TEST_F(IdeaPagesTest, TheVaultGroupAndThePostIdeasPageAgreeWhetherAnAgentWrites)
{
    // The agent programs are looked for under the home folder: one of the test's own.
    test::TempFolder home;
    const QByteArray ownHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    const auto restoreHome = qScopeGuard([&] { qputenv("HOME", ownHome); });

    // Agent access on and a tested connection, but the chosen writing agent is not installed.
    setSetting("writingConnection", "agent");
    setSetting("studioWritingAgent", "claude");
    setSetting("mcpEnabled", true);
    navigator->status<agents::AgentStatus>().setVerifiedAgentConnection(AgentConnectionCheck::Result{12, 3});
    IdeasPage* page = ideasPage();
    PageRegistry registry;
    registerIdeaSettings(registry);
    QWidget* vault = nullptr;
    for (const SettingsGroup& group : registry.settingsSections().groups(settings::SettingsSections::ideasAndSources)) {
        if (group.name == QLatin1String("vault"))
            vault = shown(group.build(*navigator));
    }
    ASSERT_NE(vault, nullptr);
    auto* suggest = child<QWidget>(vault, "vault.suggest");
    EXPECT_FALSE(page->refreshButton()->isVisible());
    EXPECT_TRUE(suggest->isHidden()) << "\"Suggest ideas\" where \"Refresh ideas\" is not";

    // Installed, both offer writing.
    QDir(home.path()).mkpath(".local/bin");
    QFile program(home.file(".local/bin/claude"));
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.write("#!/bin/sh\n");
    program.close();
    program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setSetting("studioWritingAgent", "codex");
    setSetting("studioWritingAgent", "claude");
    test::settleEvents();
    EXPECT_TRUE(page->refreshButton()->isVisible());
    EXPECT_FALSE(suggest->isHidden());
}

TEST_F(IdeaPagesTest, TheShapingButtonSaysWhyItIsOff)
{
    const struct {
        bool access;
        bool installed;
        QString notes;
        QString why; // empty: the button is on and says nothing
    } cases[]{
        {false, true, "Notes", "Turn on agent access in Settings \u2192 AI agents to shape ideas with Claude."},
        {true, false, "Notes", "Install Claude Code (the claude command in ~/.local/bin or /usr/local/bin) to shape ideas with it."},
        {true, true, "", "Write a working title or notes for Claude to shape."},
        {true, true, "Notes", ""},
    };
    for (const auto& c : cases) {
        setSetting("mcpEnabled", c.access);
        editors::RecordEditorHooks hooks;
        hooks.shapingModel = [this] { return backEnd.model(); };
        hooks.claudeInstalled = [installed = c.installed] { return installed; };
        hooks.preferences = &navigator->services().preferences();
        hooks.recoveryCopies = &navigator->services().recoveryCopies();
        auto* editor = shown(new editors::RecordEditor(*workspace, WorkspaceRecord::newRecord("idea", projectID, workspace->now()), hooks));
        if (!c.notes.isEmpty()) {
            auto* notes = child<QPlainTextEdit>(editor, "recordEditor.text");
            ASSERT_NE(notes, nullptr);
            notes->setFocus();
            QTest::keyClicks(notes, c.notes);
        }
        auto* shape = child<QPushButton>(editor, "recordEditor.shape");
        auto* why = child<QLabel>(editor, "recordEditor.shapeUnavailable");
        ASSERT_NE(why, nullptr);
        EXPECT_EQ(shape->text(), "Shape with Claude");
        EXPECT_EQ(shape->isEnabled(), c.why.isEmpty()) << c.why.toStdString();
        EXPECT_EQ(why->isVisible(), !c.why.isEmpty()) << c.why.toStdString();
        if (!c.why.isEmpty()) {
            EXPECT_EQ(why->text(), c.why);
        }
        if (c.notes.isEmpty())
            picture(editor, "idea-shaping-unavailable");
    }
}

// --- the idea action page --------------------------------------------------------------------------

TEST_F(IdeaPagesTest, DraftModeOffersTheFreePlatformsAndCountsTheChoice)
{
    const WorkspaceRecord idea = newIdea("Quote me", {{"versions", QJsonObject{{"linkedin", "l1"}}},
                                                      {"mobileWritingVersions", QJsonObject{{"substack", "s1"}, {"linkedin", "other"}}},
                                                      {"quoteSource", QJsonObject{{"url", "https://x.com/a/status/123"}}}});
    IdeaActionPage* page = actionPage(idea, IdeaAction::draft);
    EXPECT_EQ(page->linked().value("linkedin"), "l1");
    EXPECT_EQ(page->leaveButton()->text(), "Cancel");
    EXPECT_EQ(page->toggles().keys().size(), 5);
    EXPECT_FALSE(page->toggles().contains("linkedin"));
    EXPECT_FALSE(page->toggles().contains("substack"));
    EXPECT_FALSE(page->toggles().contains("instagram"));
    EXPECT_NE(child<QWidget>(page, "ideaAction.drafted.linkedin"), nullptr);
    EXPECT_NE(child<QWidget>(page, "ideaAction.quote"), nullptr);
    EXPECT_NE(child<QWidget>(page, "ideaAction.source"), nullptr);
    EXPECT_EQ(child<QWidget>(page, "ideaAction.writeWith"), nullptr);
    EXPECT_EQ(page->primaryButton()->text(), "Create drafts");
    EXPECT_FALSE(page->primaryButton()->isEnabled());
    click(page->toggles().value("x"));
    EXPECT_EQ(page->primaryButton()->text(), "Create 1 draft");
    click(page->toggles().value("reddit"));
    click(page->toggles().value("youtube"));
    EXPECT_EQ(page->primaryButton()->text(), "Create 3 drafts");
    EXPECT_TRUE(page->primaryButton()->isEnabled());
    picture(page, "idea-action-draft");

    // Drafted on X: the X quote button goes.
    const WorkspaceRecord onX = newIdea("On X", {{"versions", QJsonObject{{"x", "x1"}}},
                                                {"quoteSource", QJsonObject{{"url", "https://x.com/a/status/123"}}}});
    IdeaActionPage* second = actionPage(onX, IdeaAction::draft);
    EXPECT_EQ(child<QWidget>(second, "ideaAction.quote"), nullptr);

    // An image adds Instagram and TikTok (as a photo) and the hint.
    IdeaActionPage* pictured = actionPage(withImage(newIdea("Pictured")), IdeaAction::draft);
    ASSERT_TRUE(pictured->toggles().contains("tiktok"));
    EXPECT_EQ(pictured->toggles().value("tiktok")->text(), "TikTok photo");
    EXPECT_TRUE(pictured->toggles().contains("instagram"));
    EXPECT_TRUE(child<IdeaImagePreview>(pictured, "idea.image.preview")->hasPreview());
    EXPECT_TRUE(child<QWidget>(pictured, "ideaAction.photoHint")->isVisible());
}

TEST_F(IdeaPagesTest, AFailedDraftRunKeepsThePageAndASuccessfulOneClosesIt)
{
    setSetting("writingConnection", "agent");
    setSetting("writingMode", "council");
    const WorkspaceRecord idea = newIdea("Ship it");
    IdeaActionPage* page = actionPage(idea, IdeaAction::draft);
    EXPECT_NE(child<QWidget>(page, "ideaAction.writeWith"), nullptr);
    click(page->toggles().value("linkedin"));
    click(page->toggles().value("reddit"));
    backEnd.state->duringCall = [&] {
        EXPECT_EQ(page->progress(), "Your agent council is writing your drafts\u2026");
        EXPECT_FALSE(page->leaveButton()->isEnabled());
        EXPECT_FALSE(page->toggles().value("x")->isEnabled());
        backEnd.state->duringCall = {};
    };
    backEnd.fail("The writer is unavailable.");
    click(page->primaryButton());
    ASSERT_TRUE(test::waitUntil([&] { return !page->progress().has_value(); }));
    EXPECT_EQ(page->failure(), "The writer is unavailable.");
    EXPECT_EQ(child<QLabel>(page, "ideaAction.failure")->text(), "The writer is unavailable.");
    EXPECT_EQ(page->chosen(), (QStringList{"linkedin", "reddit"}));
    EXPECT_EQ(navigator->closed, 0);
    picture(page, "idea-action-failure");

    click(page->toggles().value("reddit"));
    backEnd.answer({{"text", "A LinkedIn post about shipping."}});
    click(page->primaryButton());
    ASSERT_TRUE(test::waitUntil([&] { return navigator->closed == 1; }));
    const std::optional<IdeaDraftNotice> notice = navigator->services().ideaStatus().ideaDraftNotice();
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(notice->message, "Created 1 draft");
    EXPECT_EQ(stored(notice->draftID)["platform"], "linkedin");
}

TEST_F(IdeaPagesTest, FeedbackRewritesTheIdeaAndRestoresItsEarlierWording)
{
    const WorkspaceRecord idea = newIdea("Feedback", {{"text", "The first wording."}});
    IdeaActionPage* page = actionPage(idea, IdeaAction::feedback);
    EXPECT_EQ(page->leaveButton()->text(), "Done");
    auto* notes = child<QPlainTextEdit>(page, "ideaAction.notes");
    const struct {
        QString notes;
        bool allowed;
    } cases[]{{"", false}, {" \n\t ", false}, {QString(4000, 'n'), true}, {QString(4001, 'n'), false}, {"Sharper", true}};
    for (const auto& c : cases) {
        notes->setPlainText(c.notes);
        EXPECT_EQ(page->primaryButton()->isEnabled(), c.allowed) << c.notes.size();
    }
    notes->clear();
    notes->setFocus();
    QTest::keyClicks(notes, "Make it concrete");
    backEnd.answer({{"text", "The second wording."}, {"reply", "Made it concrete."}});
    click(page->primaryButton());
    ASSERT_TRUE(test::waitUntil([&] { return child<QWidget>(page, "ideaAction.restore") != nullptr; }));
    test::settleEvents();
    EXPECT_EQ(page->idea()["text"], "The second wording.");
    EXPECT_TRUE(child<QPlainTextEdit>(page, "ideaAction.notes")->toPlainText().isEmpty());
    EXPECT_NE(child<QWidget>(page, "ideaAction.reply"), nullptr);
    picture(page, "idea-action-feedback");

    click(child<StudioButton>(page, "ideaAction.restore"));
    EXPECT_EQ(stored(idea.id())["text"], "The first wording.");
    EXPECT_EQ(stored(idea.id())["notesReply"], "Restored the earlier wording.");
    click(child<StudioButton>(page, "ideaAction.restore"));
    EXPECT_EQ(stored(idea.id())["text"], "The second wording.");
}

TEST_F(IdeaPagesTest, TheImageSectionNeedsAKeyAndAttachesReplacesAndRemoves)
{
    const WorkspaceRecord idea = newIdea("Needs a picture");
    IdeaActionPage* page = actionPage(idea, IdeaAction::image);
    EXPECT_EQ(page->primaryButton(), nullptr);
    auto* generate = child<StudioButton>(page, "idea.image.generate");
    ASSERT_TRUE(test::waitUntil([&] { return child<QLabel>(page, "idea.image.keyHint")->isVisible(); }));
    EXPECT_EQ(child<QLabel>(page, "idea.image.keyHint")->text(),
              "Add a OpenAI API key in Settings \u2192 API keys to generate an image.");
    EXPECT_FALSE(generate->isEnabled());
    EXPECT_EQ(generate->text(), "Generate image");

    test::await(providers::saveProviderKey(navigator->services().secrets(), ProviderKey::openai,
                                           QStringLiteral("sk-test-0123456789"), false));
    setSetting("imageProvider", "openai");
    ASSERT_TRUE(test::waitUntil([&] { return generate->isEnabled(); }));
    EXPECT_FALSE(child<QLabel>(page, "idea.image.keyHint")->isVisible());
    auto* prompt = child<QPlainTextEdit>(page, "ideaAction.imagePrompt");
    prompt->setPlainText(QString(4001, 'p'));
    EXPECT_FALSE(generate->isEnabled());
    prompt->setPlainText(QString(4000, 'p'));
    EXPECT_TRUE(generate->isEnabled());

    // Cancelling the file panel changes nothing; choosing a file attaches it.
    const QString file = folder.file("picked.png");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(png({800, 600}));
    }
    std::optional<QString> choice;
    editors::MediaFileChooser::setPicker([&](const std::optional<QString>&, const QStringList&) { return choice; });
    click(child<StudioButton>(page, "idea.image.attach"));
    EXPECT_FALSE(stored(idea.id()).fields.contains("image"));
    choice = file;
    click(child<StudioButton>(page, "idea.image.attach"));
    EXPECT_EQ(stored(idea.id()).fields.value("image").toObject().value("origin"), "Attached");
    ASSERT_NE(child<StudioButton>(page, "idea.image.remove"), nullptr);
    EXPECT_EQ(child<StudioButton>(page, "idea.image.generate")->text(), "Regenerate image");
    EXPECT_EQ(child<StudioButton>(page, "idea.image.attach")->text(), "Replace with file\u2026");
    EXPECT_TRUE(child<IdeaImagePreview>(page, "idea.image.preview")->hasPreview());
    picture(page, "idea-action-image");

    click(child<StudioButton>(page, "idea.image.remove"));
    EXPECT_FALSE(stored(idea.id()).fields.contains("image"));
    EXPECT_EQ(child<StudioButton>(page, "idea.image.remove"), nullptr);
    EXPECT_EQ(child<StudioButton>(page, "idea.image.generate")->text(), "Generate image");

    // An idea that is no longer open shows only its preview.
    IdeaActionPage* picked = actionPage(withImage(newIdea("Done already", {{"status", "picked"}})), IdeaAction::image);
    EXPECT_TRUE(child<IdeaImagePreview>(picked, "idea.image.preview")->hasPreview());
    EXPECT_EQ(child<QWidget>(picked, "idea.image.generate"), nullptr);
    EXPECT_EQ(child<QWidget>(picked, "ideaAction.imagePrompt"), nullptr);
}

TEST_F(IdeaPagesTest, EachActionPageOpensWithTheKeyboardWhereASpaceCannotCloseIt)
{
    const WorkspaceRecord idea = newIdea("Focus");
    const WorkspaceRecord picked = withImage(newIdea("Done", {{"status", "picked"}}));
    const struct {
        WorkspaceRecord idea;
        IdeaAction action;
        QString focus; // empty: the page itself
    } cases[]{
        {idea, IdeaAction::feedback, "ideaAction.notes"},
        {idea, IdeaAction::image, "ideaAction.imagePrompt"},
        {idea, IdeaAction::draft, "ideaAction.platform." + CompanionLibrary::draftPlatforms(false).first()},
        {picked, IdeaAction::image, ""},
    };
    for (const auto& c : cases) {
        pages.clear();
        IdeaActionPage* page = actionPage(c.idea, c.action);
        page->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(page));
        QWidget* expected = c.focus.isEmpty() ? page : child<QWidget>(page, c.focus);
        ASSERT_NE(expected, nullptr) << c.focus.toStdString();
        EXPECT_EQ(QApplication::focusWidget(), expected) << c.focus.toStdString();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        test::settleEvents();
        EXPECT_EQ(navigator->closed, 0) << c.focus.toStdString();
    }
}

// --- the saved idea page -----------------------------------------------------------------------------

TEST_F(IdeaPagesTest, TheSavedIdeaPageFollowsTheIdeaAndStartsItsNextSteps)
{
    // Stored past the save rules, which want a title.
    const WorkspaceRecord idea = put("idea", {{"topic", ""}, {"text", "An idea without a title."}, {"status", "draft"}}, projectID);
    SavedIdeaPage* page = shown(new SavedIdeaPage(SavedIdeaRoute{idea}, *navigator));
    EXPECT_EQ(child<QLabel>(page, "savedIdea.title")->text(), "Untitled");
    EXPECT_EQ(page->imageButton()->text(), "Add image\u2026");
    EXPECT_FALSE(child<IdeaImagePreview>(page, "idea.image.preview")->isVisible());

    withImage(idea);
    test::settleEvents();
    EXPECT_EQ(page->imageButton()->text(), "Edit image\u2026");
    EXPECT_TRUE(child<IdeaImagePreview>(page, "idea.image.preview")->isVisible());
    picture(page, "saved-idea");

    click(page->imageButton());
    EXPECT_EQ(navigator->shown<IdeaActionRoute>().last().action, IdeaAction::image);
    click(child<StudioButton>(page, "savedIdea.draft"));
    EXPECT_EQ(navigator->shown<IdeaActionRoute>().last().action, IdeaAction::draft);
    ASSERT_TRUE(test::clickMenuItem(page->mediaButton(), "TikTok video"));
    ASSERT_EQ(navigator->opened.size(), 1);
    EXPECT_EQ(navigator->opened.last()["platform"], "tiktok");
    EXPECT_EQ(navigator->opened.last()["format"], "video");
    EXPECT_EQ(navigator->opened.last()["ideaId"], idea.id());
    ASSERT_TRUE(test::clickMenuItem(page->mediaButton(), "Instagram post"));
    EXPECT_EQ(navigator->opened.last()["format"], "image");
    EXPECT_EQ(navigator->opened.last().projectID(), projectID);

    // Picked elsewhere: only the idea and "Edit idea" remain.
    WorkspaceRecord picked = stored(idea.id());
    picked.setText("status", "picked");
    putRecord(picked);
    test::settleEvents();
    EXPECT_FALSE(page->imageButton()->isVisible());
    EXPECT_FALSE(page->mediaButton()->isVisible());
    EXPECT_TRUE(child<StudioButton>(page, "savedIdea.edit")->isVisible());
    click(child<StudioButton>(page, "savedIdea.edit"));
    EXPECT_EQ(navigator->opened.last().id(), idea.id());
}

// --- the quick X post ---------------------------------------------------------------------------------

TEST_F(IdeaPagesTest, TheQuickPostCountsByXWeightAndSendsTheTrimmedText)
{
    QuickXPage* page = shown(new QuickXPage(*navigator));
    const QString link = QStringLiteral("https://example.com/a/very/long/path/that/still/counts/twenty-three");
    const QString wide = QString(140, QChar(0x4E00));
    const struct {
        QString text;
        QString counter;
        bool postable;
    } cases[]{
        {" \n\n  ", "0 / 280", false},
        {QString(257, 'a') + link, "280 / 280", true},
        {QString(258, 'a') + link, "281 / 280", false},
        {wide, "280 / 280", true},
        {wide + QChar(0x4E00), "282 / 280", false},
        {"One" + XThreadText::separator + "Two", QString(), false},
    };
    auto* field = page->textField();
    for (const auto& c : cases) {
        field->setPlainText(c.text);
        if (!c.counter.isEmpty()) {
            EXPECT_EQ(page->counter()->text(), c.counter) << c.text.toStdString();
        }
        EXPECT_EQ(page->reviewButton()->isEnabled(), c.postable) << c.text.toStdString();
    }
    EXPECT_FALSE(page->proofreadButton()->isEnabled());
    EXPECT_EQ(child<QLabel>(page, "quickX.proofread.unavailable")->text(), notBuiltYetSentence);

    field->clear();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClicks(field, "Shipping today.");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(page->counter()->text(), "15 / 280");
    picture(page, "quick-x");
    click(page->reviewButton());
    const QList<publishing::PublicationRoute> reviews = navigator->shown<publishing::PublicationRoute>();
    ASSERT_EQ(reviews.size(), 1);
    EXPECT_TRUE(reviews.first().quickX);
    EXPECT_EQ(reviews.first().draft["content"], "Shipping today.");
    EXPECT_EQ(reviews.first().draft["platform"], "x");
    EXPECT_EQ(reviews.first().draft.projectID(), projectID);
}

TEST_F(IdeaPagesTest, EscapeInATextFieldReachesTheWindowUnlessARunHoldsThePage)
{
    // The window closes a route on Escape through a shortcut of its own.
    QWidget* window = shown(new QWidget);
    auto* layout = new QVBoxLayout(window);
    auto* quick = new QuickXPage(*navigator);
    layout->addWidget(quick);
    int escapes = 0;
    // As the keyboard delivers it: to the widget with the focus, before the window's shortcuts.
    const auto pressEscape = [window] {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : window, Qt::Key_Escape);
    };
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    QObject::connect(escape, &QShortcut::activated, [&] { ++escapes; });
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    quick->textField()->setFocus();
    QTest::keyClicks(quick->textField(), "Draft");
    pressEscape();
    EXPECT_EQ(escapes, 1);

    // While a draft run holds the action page, Escape leaves nothing.
    delete quick;
    auto* action = new IdeaActionPage(IdeaActionRoute{newIdea("Busy idea"), IdeaAction::draft}, *navigator,
                                      [this] { return backEnd.model(); });
    layout->addWidget(action);
    test::settleEvents();
    action->toggles().value("linkedin")->setFocus();
    QTest::keyClick(action->toggles().value("linkedin"), Qt::Key_Space);
    pressEscape();
    EXPECT_EQ(escapes, 2);
    int escapesDuringRun = -1;
    backEnd.state->duringCall = [&] {
        EXPECT_EQ(QApplication::focusWidget(), action);
        pressEscape();
        escapesDuringRun = escapes;
    };
    backEnd.fail("Not now.");
    action->primaryButton()->setFocus();
    QTest::keyClick(action->primaryButton(), Qt::Key_Space);
    ASSERT_TRUE(test::waitUntil([&] { return action->failure().has_value(); }));
    EXPECT_EQ(escapesDuringRun, 2);
}

} // namespace
} // namespace quillmere::ideas
