// The post ideas page offscreen over a real workspace, driven with real clicks, keys and menus:
// its tabs, cards, excerpts, refreshes and what it says when writing is off.
#include "IdeaPagesFixture.h"

namespace quillmere::ideas {
namespace {

// --- the post ideas page -----------------------------------------------------------------------

TEST_F(IdeaPagesTest, AnEmptyProjectShowsThePlaceholderInBothTabs)
{
    // The fixture's project starts without ideas, so both tabs have only their placeholder to
    // show.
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
    // Button 0 is the open tab with the filter "draft", button 1 the drafted tab with the filter
    // "picked". The title and detail labels are the same widgets in both tabs, so the pointers
    // found above are read again after the click.
    click(page->tabs()->buttons().at(1));
    EXPECT_EQ(page->filter(), "picked");
    EXPECT_EQ(title->text(), "No ideas turned into drafts yet");
    EXPECT_FALSE(detail->text().isEmpty());
    picture(page, "post-ideas-empty");
}

// The page must be hidden before the idea is stored. Events are settled before the count of 0 is
// checked, since otherwise 0 could just mean that news of the change had not arrived yet. Showing
// the page then fills both the model and the tab's count.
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

// Builds four ideas that differ in status and in their linked drafts, then follows them through
// both tabs. An idea is listed as drafted when it is picked or has versions, and as open when it
// is not picked, so one idea can be in both. Of the four, the plain one is only open, the picked
// one only drafted, and the other two are in both, which makes three in each tab.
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
    // The newest idea comes first: the lists run against the order in which the ideas were stored
    // above.
    EXPECT_EQ(names(page->listed("draft")), (QStringList{"Fully drafted", "Drafted on X", "Plain open idea"}));
    EXPECT_EQ(names(page->listed("picked")), (QStringList{"Fully drafted", "Picked idea", "Drafted on X"}));
    EXPECT_EQ(page->tabs()->buttons().at(0)->countText(), "3");
    EXPECT_EQ(page->tabs()->buttons().at(1)->countText(), "3");

    ASSERT_NE(control(page, partly, IdeaCardPart::draft), nullptr);
    EXPECT_TRUE(control(page, partly, IdeaCardPart::draft)->enabled);
    EXPECT_TRUE(control(page, plain, IdeaCardPart::draft)->enabled);
    // The button is there but disabled. Its seven targets are taken by three keys in versions and
    // four in mobileWritingVersions. The ids "a" to "g" belong to no stored draft, so it is the
    // key that counts here, not the draft behind it.
    EXPECT_FALSE(control(page, full, IdeaCardPart::draft)->enabled);
    picture(page, "post-ideas-open");

    // An image adds Instagram and TikTok, so the fully drafted idea can be drafted again.
    withImage(full);
    // The page was already on screen when the image was stored, so it needs the events to follow
    // the change.
    test::settleEvents();
    EXPECT_TRUE(control(page, full, IdeaCardPart::draft)->enabled);
    EXPECT_NE(control(page, full, IdeaCardPart::viewImage), nullptr);
    EXPECT_EQ(control(page, plain, IdeaCardPart::viewImage), nullptr);
    clickCard(page, full, IdeaCardPart::viewImage);
    EXPECT_EQ(navigator->shown<IdeaActionRoute>().last().action, IdeaAction::image);

    click(page->tabs()->buttons().at(1));
    QStringList buttons;
    // Collects the draft buttons in card order. Although "x" was written first, the keys come
    // sorted as instagram, linkedin, reddit, x, and "reddit" gets no button because its id "gone"
    // leads to no draft.
    for (const IdeaCardControl& button : geometry(page, picked).controls)
        if (button.part == IdeaCardPart::openDraft)
            buttons << button.title;
    EXPECT_EQ(buttons, (QStringList{"Open Instagram draft", "Open LinkedIn draft", "Open X draft"}));
    EXPECT_NE(control(page, picked, IdeaCardPart::reopen), nullptr);
    EXPECT_EQ(control(page, partly, IdeaCardPart::reopen), nullptr);
    ASSERT_NE(control(page, partly, IdeaCardPart::openDraft), nullptr);
    EXPECT_EQ(control(page, partly, IdeaCardPart::openDraft)->title, "Open X draft");
    picture(page, "post-ideas-drafted");

    // Index 2 is the third of the buttons just listed, the one for X, so the draft opened must be
    // x.
    clickCard(page, picked, IdeaCardPart::openDraft, 2);
    ASSERT_EQ(navigator->opened.size(), 1);
    EXPECT_EQ(navigator->opened.first().id(), x.id());

    // Reopening puts it back under Open; its drafts keep it under Drafted, without the button.
    clickCard(page, picked, IdeaCardPart::reopen);
    EXPECT_EQ(stored(picked.id())["status"], "draft");
    EXPECT_EQ(control(page, picked, IdeaCardPart::reopen), nullptr);
    // The three ideas that were open before, plus the reopened one.
    EXPECT_TRUE(page->listed("draft").size() == 4);
}

TEST_F(IdeaPagesTest, APickedIdeaWhoseDraftsAreGoneStillOffersItsNewsletterAndReopen)
{
    const WorkspaceRecord draft = add("draft", {{"platform", "x"}, {"content", "X"}});
    const WorkspaceRecord picked = newIdea("Lonely", {{"status", "picked"}, {"versions", QJsonObject{{"x", draft.id()}}}});
    // The idea keeps the draft's id in its versions, but the draft behind it is gone. The card
    // therefore has no draft to open and shows the caption checked below in place of such buttons.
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

// Actions arrive at the navigator in two ways. Image, feedback and draft show an IdeaActionRoute
// that carries the idea and the action, while editing opens the record itself and is found in
// opened.
TEST_F(IdeaPagesTest, TheMoreMenuOpensEachActionAndSkipsThroughTrash)
{
    const WorkspaceRecord idea = newIdea("Menu idea");
    IdeasPage* page = ideasPage();
    ASSERT_NE(control(page, idea, IdeaCardPart::more), nullptr);
    EXPECT_EQ(control(page, idea, IdeaCardPart::more)->title, "More actions for Menu idea");

    ASSERT_TRUE(pickFromMore(page, idea, "Add image\u2026"));
    ASSERT_EQ(navigator->shown<IdeaActionRoute>().size(), 1);
    EXPECT_EQ(navigator->shown<IdeaActionRoute>().last().action, IdeaAction::image);
    // Editing adds no route, so this one is checked through the last opened record.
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
    // Changing updatedAt makes this copy differ from the stored one, as if the idea had been saved
    // elsewhere in the meantime. The idea starts as "picked" so that a change to "draft" that got
    // through would be seen in the store. The refusal is not thrown at the caller but left in the
    // workspace's error.
    WorkspaceRecord stale = stored(other.id());
    stale.setText("updatedAt", "2020-01-01T00:00:00.000Z");
    page->change(stale, "draft");
    ASSERT_TRUE(workspace->error().has_value());
    EXPECT_EQ(stored(other.id())["status"], "picked");
}

// Covers the two reasons for a missing agent connection, first no agent access, then access
// without a tested connection, and checks that the card can still be opened by mouse and by
// keyboard.
TEST_F(IdeaPagesTest, WithoutAWritingConnectionTheCardSaysWhatIsMissingAndStillOpens)
{
    setSetting("writingConnection", "agent");
    const WorkspaceRecord idea = newIdea("No writer");
    IdeasPage* page = ideasPage();
    EXPECT_FALSE(page->refreshButton()->isVisible());
    // Without a writer the draft and feedback buttons are absent altogether, unlike the button of
    // a fully drafted idea, which stays and is disabled.
    EXPECT_EQ(control(page, idea, IdeaCardPart::draft), nullptr);
    EXPECT_EQ(control(page, idea, IdeaCardPart::feedback), nullptr);
    EXPECT_NE(control(page, idea, IdeaCardPart::more), nullptr);
    // One sentence beside the more menu says what is missing and where to set it.
    const QString sentence = geometry(page, idea).caption.lines.join(QLatin1Char(' '));
    // The caption is broken into lines to fit the card, so a phrase may be split over two of them.
    // Joining the lines with spaces makes it searchable again.
    EXPECT_TRUE(sentence.contains("Settings \u2192 AI agents")) << sentence.toStdString();
    EXPECT_TRUE(sentence.contains("agent access")) << sentence.toStdString();
    // The same reason must reach a screen reader, which reads this role and not the painted
    // caption.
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
    // The click left the keyboard on the card list.
    ASSERT_TRUE(test::waitForFocus(page->view()));
    ASSERT_TRUE(test::pressKey(page->view(), Qt::Key_Return));
    EXPECT_EQ(navigator->opened.size(), 2);
    // The click and the Enter key both opened the record, and neither asked for an action page.
    EXPECT_TRUE(navigator->shown<IdeaActionRoute>().isEmpty());
}

// Runs three refreshes: one that ends normally, one that is overtaken by a project switch and one
// that fails. The refresher waits on a flag, so the test decides when a refresh ends and can look
// at the page while it is busy.
TEST_F(IdeaPagesTest, ARefreshReportsItsCountsAndAProjectSwitchDropsIt)
{
    newIdea("Before");
    bool release = false;
    // One new idea, one warning and seven blank records. The store holds a single idea, so the "7
    // open" in the message can only come from this result.
    RefreshResult result{1, false, {"X research needs an Apify key."}, QList<WorkspaceRecord>(7)};
    QStringList asked;
    // The task reads release, result and asked through references to locals of this test, so each
    // refresh started here has to finish before the test body ends. The parameter hides the
    // fixture's projectID, so asked records what the page passed in.
    IdeasPage* page = ideasPage([&](QString projectID) -> QCoro::Task<RefreshResult> {
        asked << projectID;
        // Sleeping in short steps hands control back to the event loop, so the page stays usable
        // while it is busy.
        while (!release)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        co_return result;
    });
    // Leaves the open tab first, so that the return to "draft" at the end of the refresh can be
    // noticed.
    click(page->tabs()->buttons().at(1));
    click(page->refreshButton());
    EXPECT_TRUE(page->isBusy());
    EXPECT_FALSE(page->refreshButton()->isEnabled());
    // A refresh asked for while another is running is ignored: asked still holds one id.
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
    // The flag was lowered first, or this refresh would end before the project could be switched.
    click(page->refreshButton());
    const QString other = add(QStringLiteral("project"), {{"name", "Other"}}).id();
    workspace->selectProject(other);
    test::settleEvents();
    EXPECT_FALSE(page->message().has_value());
    // On the drafted tab a late result would give itself away by moving the page back to "draft".
    click(page->tabs()->buttons().at(1));
    release = true;
    // The condition is never true, so this waits out its 100 ms. The refresher looks at the flag
    // every 5 ms and has time to finish; the page must then be as it was.
    test::waitUntil([] { return false; }, 100);
    EXPECT_FALSE(page->message().has_value());
    EXPECT_EQ(page->filter(), "picked");

    // A failure goes to the window's error line; the page keeps its notice and tab.
    workspace->selectProject(projectID);
    test::settleEvents();
    IdeasPage* failing = ideasPage([](QString) -> QCoro::Task<RefreshResult> {
        // The co_return below is never reached, but it makes the lambda a coroutine. Without it
        // the error would be thrown from the call itself instead of coming through the awaited
        // task.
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
    // Forty sentences of 38 characters make 1520, far more than five lines of a card can hold.
    QString longText;
    for (int i = 0; i < 40; ++i)
        longText += QStringLiteral("A sentence that keeps the idea going. ");
    const WorkspaceRecord longIdea = newIdea("Long", {{"text", longText}});
    IdeasPage* page = ideasPage();
    EXPECT_EQ(control(page, shortIdea, IdeaCardPart::toggle), nullptr);
    ASSERT_NE(control(page, longIdea, IdeaCardPart::toggle), nullptr);
    EXPECT_EQ(control(page, longIdea, IdeaCardPart::toggle)->title, "Show more");
    // A cut excerpt has five lines, and the ellipsis stands at the end of the fifth instead of on
    // a line of its own.
    EXPECT_EQ(geometry(page, longIdea).text.lines.size(), 5);
    EXPECT_TRUE(geometry(page, longIdea).text.lines.last().endsWith(QChar(0x2026)));
    clickCard(page, longIdea, IdeaCardPart::toggle);
    EXPECT_EQ(control(page, longIdea, IdeaCardPart::toggle)->title, "Show less");
    // Wrapping drops the spaces at the line ends and the text has one trailing space, so both
    // sides are simplified before they are compared.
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
        // Whether the card has a "Show more" button.
        bool cut;
        // The lines visible before expanding. Blank lines between paragraphs count: three
        // paragraphs with two blank lines make five and fit, while a fourth paragraph makes seven
        // and is cut. A \r\n pair is one break, and blank lines at the end are dropped.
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
    // ideas follows the order of the table, so index i pairs an idea with its case. The page lists
    // them the other way round, which does no harm because geometry finds a card by its id.
    for (qsizetype i = 0; i < ideas.size(); ++i) {
        const auto& c = cases[i];
        const IdeaCardGeometry& card = geometry(page, ideas[i]);
        EXPECT_EQ(card.text.lines.size(), c.lines) << c.text.toStdString();
        EXPECT_EQ(control(page, ideas[i], IdeaCardPart::toggle) != nullptr, c.cut) << c.text.toStdString();
    }
    // Expanded, the whole text shows, line for line as typed.
    const WorkspaceRecord& seven = ideas[2];
    // This is the third case, seven short lines of which five were visible.
    clickCard(page, seven, IdeaCardPart::toggle);
    EXPECT_EQ(geometry(page, seven).text.lines,
              (QStringList{"One.", "Two.", "Three.", "Four.", "Five.", "Six.", "Seven."}));
    picture(page, "post-ideas-paragraphs");
}

TEST_F(IdeaPagesTest, TheCardsAreLaidOutInColumnsAndReachedByKeyboard)
{
    // Prepending matches the page's order: ideas[0] is "Idea 8" at row 0. Adding an image to
    // ideas[1] afterwards changes the record but does not move it from row 1, which the keyboard
    // steps below rely on.
    QList<WorkspaceRecord> ideas;
    for (int i = 0; i < 9; ++i)
        ideas.prepend(newIdea(QStringLiteral("Idea %1").arg(i),
                              {{"text", QStringLiteral("Paragraph %1 of an idea.\n\nA second paragraph.").arg(i)}}));
    withImage(ideas[1]);
    IdeasPage* page = ideasPage();
    IdeaCardView* view = page->view();
    // Columns at least 320 wide, 20 apart, every card of a row as tall as the row's tallest.
    const int columns = view->columns();
    // With cards of at least 320 and gaps of 20, three columns need 1000 and four need 1340, so a
    // page 1280 wide has three at most. Nine ideas then fill at least three rows, and the rows
    // used below exist.
    ASSERT_GE(columns, 2);
    const QRect first = view->cardRect(page->model()->index(0));
    const QRect second = view->cardRect(page->model()->index(1));
    EXPECT_GE(first.width(), 320);
    // QRect::right() is the last pixel inside the rectangle, hence the extra 1. A card from 0 with
    // a width of 320 ends at 319, and its neighbour at 340 gives 340 - 319 - 1 = 20.
    EXPECT_EQ(second.left() - first.right() - 1, 20);
    EXPECT_EQ(first.top(), second.top());
    EXPECT_EQ(first.height(), second.height());
    // geometry gives the height a card needs for itself, cardRect the height after stretching to
    // its row. The two cards differ in the first and agree in the second.
    EXPECT_GT(geometry(page, ideas[1]).height, geometry(page, ideas[0]).height) << "the image button";
    const QRect below = view->cardRect(page->model()->index(columns));
    EXPECT_EQ(below.left(), first.left());
    EXPECT_EQ(below.top() - first.bottom() - 1, 20);
    EXPECT_LE(second.right(), view->viewport()->width());

    // The keyboard: the list takes the focus, the arrows move it card by card, Enter runs the
    // card's main action, Shift+F10 lists every action of the card.
    ASSERT_TRUE(test::tabTo(view));
    ASSERT_TRUE(test::pressKey(view, Qt::Key_Home));
    ASSERT_EQ(view->currentIndex().row(), 0);
    ASSERT_TRUE(test::pressKey(view, Qt::Key_Right));
    EXPECT_EQ(view->currentIndex().row(), 1);
    ASSERT_TRUE(test::pressKey(view, Qt::Key_Down));
    EXPECT_EQ(view->currentIndex().row(), 1 + columns);
    // Back from the second row to row 1, the idea with the image.
    ASSERT_TRUE(test::pressKey(view, Qt::Key_Up));
    picture(page, "post-ideas-keyboard");
    // With a writing connection Enter starts a draft; without one, as tested earlier, it opens the
    // idea.
    ASSERT_TRUE(test::pressKey(view, Qt::Key_Return));
    ASSERT_EQ(navigator->shown<IdeaActionRoute>().size(), 1);
    EXPECT_EQ(navigator->shown<IdeaActionRoute>().last().idea.id(), ideas[1].id());
    EXPECT_EQ(navigator->shown<IdeaActionRoute>().last().action, IdeaAction::draft);
    ASSERT_TRUE(test::pickFromMenu([&] { EXPECT_TRUE(test::pressKey(view, Qt::Key_F10, Qt::ShiftModifier)); }, "Give feedback\u2026"));
    EXPECT_EQ(navigator->shown<IdeaActionRoute>().last().action, IdeaAction::feedback);
    EXPECT_EQ(navigator->shown<IdeaActionRoute>().last().idea.id(), ideas[1].id());
    ASSERT_TRUE(test::pickFromMenu([&] { EXPECT_TRUE(test::pressKey(view, Qt::Key_F10, Qt::ShiftModifier)); }, "View image"));
    EXPECT_EQ(navigator->shown<IdeaActionRoute>().last().action, IdeaAction::image);

    // A screen reader finds each card by its title, with its text and its actions.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(list, nullptr);
    QAccessibleInterface* card = nullptr;
    // A child may be null, so it is checked before its name is read. "Idea 1" was the second one
    // stored and therefore sits at row 7, not at row 1.
    for (int i = 0; i < list->childCount() && !card; ++i)
        if (list->child(i) && list->child(i)->text(QAccessible::Name) == "Idea 1")
            card = list->child(i);
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->text(QAccessible::Description).contains("Paragraph 1 of an idea."));
    ASSERT_NE(card->actionInterface(), nullptr);
    EXPECT_TRUE(card->actionInterface()->actionNames().contains("Draft from idea\u2026"));
    EXPECT_TRUE(card->actionInterface()->actionNames().contains("Skip idea"));
}

// Checks that cards are laid out when they come near the viewport and have estimated heights until
// then, and that replacing an estimate does not make the list jump. The same check of the cards in
// sight is repeated after opening, wheel, keys and resizing.
TEST_F(IdeaPagesTest, ALongListLaysOutTheCardsNearSightAndEachCardAsItComesIntoSight)
{
    // Ideas as they come: a line, short paragraphs, a long paragraph cut at five lines; and most of
    // them lines of wide letters, which take more lines than an estimate from the average width.
    constexpr int count = 160;
    workspace->withChanges([&] {
        for (int i = 0; i < count; ++i) {
            // Seven of every ten ideas keep this text of 30 to 60 wide characters. Those whose
            // number ends in 3, 6 or 9 get another: idea 13 a short hook, idea 16 two paragraphs,
            // idea 19 a long paragraph.
            QString text = QStringLiteral("WMWM MWMW ").repeated(3 + i % 4);
            if (i % 10 == 3)
                text = QStringLiteral("A short hook for idea %1.").arg(i);
            else if (i % 10 == 6)
                text = QStringLiteral("What changed in build %1.\n\nWhat readers could try.").arg(i);
            else if (i % 10 == 9)
                text = QStringLiteral("Idea %1 talks about small tools, owning your folder and shipping in public. ").arg(i).repeated(6);
            newIdea(QStringLiteral("Idea %1: a small tool that keeps its folder").arg(i), {{"text", text}});
        }
    });
    IdeasPage* page = ideasPage();
    IdeaCardView* view = page->view();
    IdeaCardModel* model = page->model();
    IdeaCardDelegate* delegate = view->cardDelegate();
    ASSERT_EQ(model->rowCount(), count);

    // Every card in sight stands at its laid-out height (its row's tallest), so its lines show whole.
    const auto expectInSightAsLaidOut = [&](const char* when) {
        const QRect area = view->viewport()->rect();
        const int columns = view->columns();
        int inSight = 0;
        for (int row = 0; row < count; ++row) {
            const QModelIndex index = model->index(row);
            const QRect card = view->cardRect(index);
            // Cards out of sight may still have estimated heights, so they are left out of the
            // check.
            if (!area.intersects(card))
                continue;
            ++inSight;
            EXPECT_TRUE(delegate->isSettled(index)) << when << ": card " << row;
            int tallest = 0;
            // Integer division finds the first card of the row. With three columns, card 7 gives 7
            // / 3 * 3 = 6, so cards 6 to 8 are compared. The minimum with count stops at the end
            // of a last row that is not full.
            for (int other = row / columns * columns; other < std::min(count, (row / columns + 1) * columns); ++other)
                tallest = std::max(tallest, delegate->geometry(model->index(other)).height);
            EXPECT_EQ(card.height(), tallest) << when << ": card " << row;
            EXPECT_EQ(card.width(), view->columnWidth()) << when << ": card " << row;
        }
        // With no card in sight the loop would check nothing and still pass.
        EXPECT_GT(inSight, 0) << when;
    };
    const auto settled = [&] {
        int found = 0;
        for (int row = 0; row < count; ++row)
            found += delegate->isSettled(model->index(row)) ? 1 : 0;
        return found;
    };
    expectInSightAsLaidOut("opened");
    // 160 / 3 is 53, so fewer than 53 cards may be laid out after opening. The check above asks
    // for the geometry of cards in visible rows only, so it does not spread the layout down the
    // list.
    EXPECT_LT(settled(), count / 3) << "only the cards in and near sight are laid out";
    EXPECT_FALSE(delegate->isSettled(model->index(count - 1)));
    picture(page, "post-ideas-long-list");

    // The wheel moves the cards by its steps, also where the cards had only estimated heights:
    // down from the top, and up from the end.
    QScrollBar* bar = view->verticalScrollBar();
    // How far one notch of the wheel should move the cards, in pixels.
    const int step = QApplication::wheelScrollLines() * bar->singleStep();
    const auto turnWheel = [&](int notches) {
        const QPoint at = view->viewport()->rect().center();
        for (int notch = 0; notch < std::abs(notches); ++notch) {
            // Follows a card instead of the scroll bar's value. When real heights replace
            // estimates the bar's value may have to change by more or less than a step, yet the
            // card must move by exactly one.
            const QModelIndex top = view->indexAt(QPoint(5, 5));
            const int before = view->visualRect(top).top();
            // 120 is the angle of one notch. A negative angle scrolls down, so the cards move up
            // and the expected position is before - step.
            QWheelEvent wheel(at, view->viewport()->mapToGlobal(at), {}, {0, notches < 0 ? -120 : 120}, Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(view->viewport(), &wheel);
            test::settleEvents();
            ASSERT_EQ(view->visualRect(top).top(), before + (notches < 0 ? -step : step)) << "notch " << notch;
        }
    };
    // The list has to be longer than 40 steps, since a move cut short at its end would fail the
    // check in turnWheel.
    turnWheel(-40);
    expectInSightAsLaidOut("after the wheel down");

    // The keys land on their card, wholly in sight, from one end of the list to the other.
    ASSERT_TRUE(test::tabTo(view));
    ASSERT_TRUE(test::pressKey(view, Qt::Key_End));
    EXPECT_EQ(view->currentIndex().row(), count - 1);
    EXPECT_TRUE(view->viewport()->rect().contains(view->cardRect(view->currentIndex())));
    EXPECT_EQ(bar->value(), bar->maximum());
    expectInSightAsLaidOut("after End");
    picture(page, "post-ideas-long-list-end");
    // Starts from the end that the End key jumped to, so the cards above it are reached from
    // below.
    turnWheel(40);
    expectInSightAsLaidOut("after the wheel up");
    ASSERT_TRUE(test::pressKey(view, Qt::Key_End));
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(test::pressKey(view, Qt::Key_Up));
    // Up moves by a whole row. With three columns, four presses lead from card 159 to card 147.
    EXPECT_EQ(view->currentIndex().row(), count - 1 - 4 * view->columns());
    EXPECT_TRUE(view->viewport()->rect().contains(view->cardRect(view->currentIndex())));
    expectInSightAsLaidOut("after Up");
    ASSERT_TRUE(test::pressKey(view, Qt::Key_Home));
    EXPECT_EQ(view->currentIndex().row(), 0);
    EXPECT_EQ(bar->value(), 0);
    expectInSightAsLaidOut("after Home");

    // A narrower page takes fewer columns, lays the cards in sight out at their new width and keeps
    // the card with the focus in sight; so does a wider one.
    ASSERT_TRUE(test::pressKey(view, Qt::Key_End));
    const int wide = view->columns();
    // Two columns need 660 and three need 1000, so at this width there is room for two at most.
    page->resize(760, 720);
    test::settleEvents();
    EXPECT_LT(view->columns(), wide);
    // After a resize it is enough that part of the current card is in sight, whereas the keys must
    // bring it in whole.
    EXPECT_TRUE(view->viewport()->rect().intersects(view->cardRect(view->currentIndex())));
    expectInSightAsLaidOut("narrower");
    picture(page, "post-ideas-long-list-narrow");
    page->resize(1280, 720);
    test::settleEvents();
    EXPECT_EQ(view->columns(), wide);
    EXPECT_TRUE(view->viewport()->rect().intersects(view->cardRect(view->currentIndex())));
    expectInSightAsLaidOut("wider again");
}

TEST_F(IdeaPagesTest, TheVaultGroupAndThePostIdeasPageAgreeWhetherAnAgentWrites)
{
    // The agent programs are looked for under the home folder: one of the test's own.
    test::TempFolder home;
    const QByteArray ownHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    // Restores HOME even when an ASSERT leaves the test early. Being declared after the temporary
    // folder, the guard runs before that folder is removed.
    const auto restoreHome = qScopeGuard([&] { qputenv("HOME", ownHome); });

    // Agent access on and a tested connection, but the chosen writing agent is not installed.
    setSetting("writingConnection", "agent");
    setSetting("studioWritingAgent", "claude");
    setSetting("mcpEnabled", true);
    // Records a tested connection without running a test, so the missing program is the one thing
    // that keeps writing off.
    navigator->status<agents::AgentStatus>().setVerifiedAgentConnection(AgentConnectionCheck::Result{12, 3});
    IdeasPage* page = ideasPage();
    PageRegistry registry;
    registerIdeaSettings(registry);
    QWidget* vault = nullptr;
    // The group is found by its name among the registered settings, built with the same navigator
    // as the page and handed to shown, which owns it from then on. If no group matches, vault
    // stays null and the check below stops the test.
    for (const SettingsGroup& group : registry.settingsSections().groups(settings::SettingsSections::ideasAndSources)) {
        if (group.name == QLatin1String("vault"))
            vault = shown(group.build(*navigator));
    }
    ASSERT_NE(vault, nullptr);
    auto* suggest = child<QWidget>(vault, "vault.suggest");
    EXPECT_FALSE(page->refreshButton()->isVisible());
    // isHidden looks at the widget's own state and not at its ancestors, so the answer does not
    // depend on whether the group around it is visible.
    EXPECT_TRUE(suggest->isHidden()) << "\"Suggest ideas\" where \"Refresh ideas\" is not";

    // Installed, both offer writing.
    QDir(home.path()).mkpath(".local/bin");
    QFile program(home.file(".local/bin/claude"));
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.write("#!/bin/sh\n");
    program.close();
    // A newly written file is not executable; this makes it a program the owner can run.
    program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Installing the program changes no setting. Switching to another agent and back gives the
    // page and the group a change to react to, and leaves "claude" chosen as before.
    setSetting("studioWritingAgent", "codex");
    setSetting("studioWritingAgent", "claude");
    test::settleEvents();
    EXPECT_TRUE(page->refreshButton()->isVisible());
    EXPECT_FALSE(suggest->isHidden());
}

TEST_F(IdeaPagesTest, TheShapingButtonSaysWhyItIsOff)
{
    // The first three cases each lack one thing, in turn agent access, the program and the notes,
    // so each sentence is tested alone. The last lacks nothing.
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
        // The value is copied into the lambda because the editor, and the hook with it, lives
        // until TearDown, long after the table of cases is gone.
        hooks.claudeInstalled = [installed = c.installed] { return installed; };
        // These point into the navigator's services, which is one more reason why the pages are
        // cleared before the navigator.
        hooks.preferences = &navigator->services().preferences();
        hooks.recoveryCopies = &navigator->services().recoveryCopies();
        auto* editor = shown(new editors::RecordEditor(*workspace, WorkspaceRecord::newRecord("idea", projectID, workspace->now()), hooks));
        if (!c.notes.isEmpty()) {
            auto* notes = child<QPlainTextEdit>(editor, "recordEditor.text");
            ASSERT_NE(notes, nullptr);
            ASSERT_TRUE(test::typeInto(notes, c.notes));
        }
        auto* shape = child<QPushButton>(editor, "recordEditor.shape");
        auto* why = child<QLabel>(editor, "recordEditor.shapeUnavailable");
        ASSERT_NE(why, nullptr);
        EXPECT_EQ(shape->text(), "Shape with Claude");
        EXPECT_EQ(shape->isEnabled(), c.why.isEmpty()) << c.why.toStdString();
        // The label is visible exactly when the button is off, so a disabled button always has its
        // reason beside it.
        EXPECT_EQ(why->isVisible(), !c.why.isEmpty()) << c.why.toStdString();
        if (!c.why.isEmpty()) {
            EXPECT_EQ(why->text(), c.why);
        }
        if (c.notes.isEmpty())
            picture(editor, "idea-shaping-unavailable");
    }
}

TEST_F(IdeaPagesTest, TheRegisteredRefreshRenewsResearchAndShowsItsWarnings)
{
    // Makes X the one research source, so the message can hold a research warning for X alone.
    setSetting("personalProfile", QJsonObject{{"researchSources", QJsonArray{"x"}}});
    PageRegistry registry;
    IdeasPage::registerIn(registry);
    // Created through the registry, the page gets the refresher that registerIn provides and not
    // one written for a test.
    IdeasPage* page = shown(qobject_cast<IdeasPage*>(registry.create(WorkspacePage::ideas, *navigator)));
    ASSERT_TRUE(page);
    click(page->refreshButton());
    ASSERT_TRUE(test::waitUntil([&] { return !page->isBusy(); }));
    // No key and no X connection in the keyring, and nothing yet to write ideas from.
    EXPECT_EQ(page->message(), "0 new ideas \u00b7 0 open\nConnect X or add an Apify key for X research.\n"
                               "Add references or refresh research first.");
}

} // namespace
} // namespace quillmere::ideas
