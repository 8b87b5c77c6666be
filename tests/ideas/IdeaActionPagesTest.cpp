// The idea action page in each mode, the saved idea page and the quick X post, offscreen over a
// real workspace and driven with real clicks and keys.
#include "IdeaPagesFixture.h"
#include "design/writing/StudioProofreadAction.h"

namespace quillmere::ideas {
namespace {


// --- the idea action page --------------------------------------------------------------------------

TEST_F(IdeaPagesTest, DraftModeOffersTheFreePlatformsAndCountsTheChoice)
{
    // LinkedIn appears in both maps with different ids, and the check on linked() below shows that
    // "versions" wins over "mobileWritingVersions". Substack is known only from the second map,
    // yet that is enough to count as drafted.
    const WorkspaceRecord idea = newIdea("Quote me", {{"versions", QJsonObject{{"linkedin", "l1"}}},
                                                      {"mobileWritingVersions", QJsonObject{{"substack", "s1"}, {"linkedin", "other"}}},
                                                      {"quoteSource", QJsonObject{{"url", "https://x.com/a/status/123"}}}});
    IdeaActionPage* page = actionPage(idea, IdeaAction::draft);
    EXPECT_EQ(page->linked().value("linkedin"), "l1");
    EXPECT_EQ(page->leaveButton()->text(), "Cancel");
    // The two drafted platforms are not offered again, and Instagram is missing because this idea
    // has no image. LinkedIn shows up as a drafted entry instead of a toggle.
    EXPECT_EQ(page->toggles().keys().size(), 5);
    EXPECT_FALSE(page->toggles().contains("linkedin"));
    EXPECT_FALSE(page->toggles().contains("substack"));
    EXPECT_FALSE(page->toggles().contains("instagram"));
    EXPECT_NE(child<QWidget>(page, "ideaAction.drafted.linkedin"), nullptr);
    EXPECT_NE(child<QWidget>(page, "ideaAction.quote"), nullptr);
    EXPECT_NE(child<QWidget>(page, "ideaAction.source"), nullptr);
    EXPECT_EQ(child<QWidget>(page, "ideaAction.writeWith"), nullptr);
    EXPECT_EQ(page->primaryButton()->text(), "Create drafts");
    // With nothing chosen the button carries no number and cannot start a run. Each toggle then
    // changes the label at once, including the step from "1 draft" to the plural.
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
    // The quote source is the same as in the first idea, so the X version alone accounts for the
    // missing button.
    IdeaActionPage* second = actionPage(onX, IdeaAction::draft);
    EXPECT_EQ(child<QWidget>(second, "ideaAction.quote"), nullptr);

    // An image adds Instagram and TikTok (as a photo) and the hint.
    IdeaActionPage* pictured = actionPage(withImage(newIdea("Pictured")), IdeaAction::draft);
    // Asserted, not just expected, because the next line reads the toggle through the pointer and
    // a missing key would give null.
    ASSERT_TRUE(pictured->toggles().contains("tiktok"));
    EXPECT_EQ(pictured->toggles().value("tiktok")->text(), "TikTok photo");
    EXPECT_TRUE(pictured->toggles().contains("instagram"));
    EXPECT_TRUE(child<IdeaImagePreview>(pictured, "idea.image.preview")->hasPreview());
    EXPECT_TRUE(child<QWidget>(pictured, "ideaAction.photoHint")->isVisible());
}

TEST_F(IdeaPagesTest, AFailedDraftRunKeepsThePageAndASuccessfulOneClosesIt)
{
    // These two settings decide both the "write with" choice on the page and the progress wording
    // checked during the run.
    setSetting("writingConnection", "agent");
    setSetting("writingMode", "council");
    const WorkspaceRecord idea = newIdea("Ship it");
    IdeaActionPage* page = actionPage(idea, IdeaAction::draft);
    EXPECT_NE(child<QWidget>(page, "ideaAction.writeWith"), nullptr);
    click(page->toggles().value("linkedin"));
    click(page->toggles().value("reddit"));
    // Runs while the writer is being called, the one moment at which the busy state can be seen:
    // leaving and changing the choice are both blocked. The hook clears itself at its end, so the
    // checks are made for the first call only and not for the retry.
    backEnd.state->duringCall = [&] {
        EXPECT_EQ(page->progress(), "Your agent council is writing your drafts\u2026");
        EXPECT_FALSE(page->leaveButton()->isEnabled());
        EXPECT_FALSE(page->toggles().value("x")->isEnabled());
        backEnd.state->duringCall = {};
    };
    backEnd.fail("The writer is unavailable.");
    click(page->primaryButton());
    // The progress text is empty again once the run has ended, whichever way it went, so the
    // failure can be read from here on.
    ASSERT_TRUE(test::waitUntil([&] { return !page->progress().has_value(); }));
    EXPECT_EQ(page->failure(), "The writer is unavailable.");
    EXPECT_EQ(child<QLabel>(page, "ideaAction.failure")->text(), "The writer is unavailable.");
    // The choice has to survive the failure, so that the user can try again without picking the
    // platforms anew.
    EXPECT_EQ(page->chosen(), (QStringList{"linkedin", "reddit"}));
    EXPECT_EQ(navigator->closed, 0);
    picture(page, "idea-action-failure");

    // This second click takes Reddit out again and leaves LinkedIn alone, which is why the notice
    // further down speaks of one draft.
    click(page->toggles().value("reddit"));
    backEnd.answer({{"text", "A LinkedIn post about shipping."}});
    click(page->primaryButton());
    // The page closes itself after a successful run; the count was still 0 after the failed one.
    ASSERT_TRUE(test::waitUntil([&] { return navigator->closed == 1; }));
    // The notice lives in the shared idea status and not on the page, so it can still be read
    // after the page has closed. Its draft id must lead to the stored draft.
    const std::optional<IdeaDraftNotice> notice = navigator->services().ideaStatus().ideaDraftNotice();
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(notice->message, "Created 1 draft");
    EXPECT_EQ(stored(notice->draftID)["platform"], "linkedin");
}

TEST_F(IdeaPagesTest, FeedbackRewritesTheIdeaAndRestoresItsEarlierWording)
{
    const WorkspaceRecord idea = newIdea("Feedback", {{"text", "The first wording."}});
    IdeaActionPage* page = actionPage(idea, IdeaAction::feedback);
    // Feedback is saved as it goes, so the way out reads "Done" here, where draft mode says
    // "Cancel".
    EXPECT_EQ(page->leaveButton()->text(), "Done");
    auto* notes = child<QPlainTextEdit>(page, "ideaAction.notes");
    // Notes that are empty or only white space do not count. The limit is inclusive: 4000
    // characters pass and 4001 do not.
    const struct {
        QString notes;
        bool allowed;
    } cases[]{{"", false}, {" \n\t ", false}, {QString(4000, 'n'), true}, {QString(4001, 'n'), false}, {"Sharper", true}};
    for (const auto& c : cases) {
        notes->setPlainText(c.notes);
        EXPECT_EQ(page->primaryButton()->isEnabled(), c.allowed) << c.notes.size();
    }
    // The last case left "Sharper" in the field, so it is emptied before the real key presses go
    // in.
    notes->clear();
    ASSERT_TRUE(test::typeInto(notes, "Make it concrete"));
    backEnd.answer({{"text", "The second wording."}, {"reply", "Made it concrete."}});
    click(page->primaryButton());
    // The restore button does not exist until a rewrite has replaced the text, so its appearance
    // marks the end of the run.
    ASSERT_TRUE(test::waitUntil([&] { return child<QWidget>(page, "ideaAction.restore") != nullptr; }));
    test::settleEvents();
    EXPECT_EQ(page->idea()["text"], "The second wording.");
    // The field is looked up by name again instead of through the earlier pointer, so the check
    // also holds if the page has rebuilt its contents.
    EXPECT_TRUE(child<QPlainTextEdit>(page, "ideaAction.notes")->toPlainText().isEmpty());
    EXPECT_NE(child<QWidget>(page, "ideaAction.reply"), nullptr);
    picture(page, "idea-action-feedback");

    // Restoring swaps the two wordings instead of dropping one. The first click brings back the
    // first wording and the next click returns the second, so neither is lost.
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
    // Image mode has no primary button; the image section's own buttons do the work.
    EXPECT_EQ(page->primaryButton(), nullptr);
    auto* generate = child<StudioButton>(page, "idea.image.generate");
    // The hint is polled for because it need not be visible as soon as the page opens.
    ASSERT_TRUE(test::waitUntil([&] { return child<QLabel>(page, "idea.image.keyHint")->isVisible(); }));
    EXPECT_EQ(child<QLabel>(page, "idea.image.keyHint")->text(),
              "Add a OpenAI API key in Settings \u2192 API keys to generate an image.");
    EXPECT_FALSE(generate->isEnabled());
    EXPECT_EQ(generate->text(), "Generate image");

    test::await(providers::saveProviderKey(navigator->services().secrets(), ProviderKey::openai,
                                           QStringLiteral("sk-test-0123456789"), false));
    setSetting("imageProvider", "openai");
    // The button needs a stored key for the chosen provider. It becomes enabled on the page that
    // is already open, without reopening it.
    ASSERT_TRUE(test::waitUntil([&] { return generate->isEnabled(); }));
    EXPECT_FALSE(child<QLabel>(page, "idea.image.keyHint")->isVisible());
    auto* prompt = child<QPlainTextEdit>(page, "ideaAction.imagePrompt");
    // The prompt has the same inclusive limit as the feedback notes: 4001 characters block the
    // button and 4000 release it.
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
    // The picker captures this variable by reference, so assigning it later changes what the next
    // click gets. While it is empty, the picker answers as a cancelled panel does.
    std::optional<QString> choice;
    editors::MediaFileChooser::setPicker([&](const std::optional<QString>&, const QStringList&) { return choice; });
    click(child<StudioButton>(page, "idea.image.attach"));
    EXPECT_FALSE(stored(idea.id()).fields.contains("image"));
    choice = file;
    click(child<StudioButton>(page, "idea.image.attach"));
    EXPECT_EQ(stored(idea.id()).fields.value("image").toObject().value("origin"), "Attached");
    // The remove button exists only while the idea has an image. The buttons are found by name
    // after each change, since the section may have been built anew.
    ASSERT_NE(child<StudioButton>(page, "idea.image.remove"), nullptr);
    EXPECT_EQ(child<StudioButton>(page, "idea.image.generate")->text(), "Regenerate image");
    EXPECT_EQ(child<StudioButton>(page, "idea.image.attach")->text(), "Replace with file\u2026");
    EXPECT_TRUE(child<IdeaImagePreview>(page, "idea.image.preview")->hasPreview());
    picture(page, "idea-action-image");

    // Removing takes the field out of the stored record altogether and brings the section back to
    // its starting labels.
    click(child<StudioButton>(page, "idea.image.remove"));
    EXPECT_FALSE(stored(idea.id()).fields.contains("image"));
    EXPECT_EQ(child<StudioButton>(page, "idea.image.remove"), nullptr);
    EXPECT_EQ(child<StudioButton>(page, "idea.image.generate")->text(), "Generate image");

    // An idea that is no longer open shows only its preview.
    IdeaActionPage* picked = actionPage(withImage(newIdea("Done already", {{"status", "picked"}})), IdeaAction::image);
    // The image stays visible for a picked idea, while the controls that could change it are not
    // created at all.
    EXPECT_TRUE(child<IdeaImagePreview>(picked, "idea.image.preview")->hasPreview());
    EXPECT_EQ(child<QWidget>(picked, "idea.image.generate"), nullptr);
    EXPECT_EQ(child<QWidget>(picked, "ideaAction.imagePrompt"), nullptr);
}

TEST_F(IdeaPagesTest, EachActionPageOpensWithTheKeyboardWhereASpaceCannotCloseIt)
{
    const WorkspaceRecord idea = newIdea("Focus");
    const WorkspaceRecord picked = withImage(newIdea("Done", {{"status", "picked"}}));
    // Each case names the widget that must hold the focus on opening. A space there types a
    // character or flips a toggle; on the leave button it would press it and close the page. The
    // picked idea has no field to type in, so the page itself takes the focus.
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
        // Drops the pages of the earlier case, so that they cannot compete for the active window.
        pages.clear();
        IdeaActionPage* page = actionPage(c.idea, c.action);
        // Qt reports a focus widget only for the active window, so the focus cannot be judged
        // before activation is confirmed.
        page->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(page));
        QWidget* expected = c.focus.isEmpty() ? page : child<QWidget>(page, c.focus);
        ASSERT_NE(expected, nullptr) << c.focus.toStdString();
        EXPECT_EQ(QApplication::focusWidget(), expected) << c.focus.toStdString();
        ASSERT_TRUE(test::pressKey(QApplication::focusWidget(), Qt::Key_Space));
        test::settleEvents();
        // The count is not reset between cases, so a page that closes in one case also fails the
        // cases after it.
        EXPECT_EQ(navigator->closed, 0) << c.focus.toStdString();
    }
}

// --- the saved idea page -----------------------------------------------------------------------------

TEST_F(IdeaPagesTest, TheSavedIdeaPageFollowsTheIdeaAndStartsItsNextSteps)
{
    // Stored past the save rules, which want a title.
    const WorkspaceRecord idea = put("idea", {{"topic", ""}, {"text", "An idea without a title."}, {"status", "draft"}}, projectID);
    // An empty topic must still give the page a readable title.
    SavedIdeaPage* page = shown(new SavedIdeaPage(SavedIdeaRoute{idea}, *navigator));
    EXPECT_EQ(child<QLabel>(page, "savedIdea.title")->text(), "Untitled");
    EXPECT_EQ(page->imageButton()->text(), "Add image\u2026");
    EXPECT_FALSE(child<IdeaImagePreview>(page, "idea.image.preview")->isVisible());

    // The image is saved to the store while the page is open. The page is not told directly; it
    // has to pick up the change by itself once events have run.
    withImage(idea);
    test::settleEvents();
    EXPECT_EQ(page->imageButton()->text(), "Edit image\u2026");
    EXPECT_TRUE(child<IdeaImagePreview>(page, "idea.image.preview")->isVisible());
    picture(page, "saved-idea");

    click(page->imageButton());
    // Image and draft buttons lead to the same kind of route and differ only in the action, so the
    // newest route is checked after each click.
    EXPECT_EQ(navigator->shown<IdeaActionRoute>().last().action, IdeaAction::image);
    click(child<StudioButton>(page, "savedIdea.draft"));
    EXPECT_EQ(navigator->shown<IdeaActionRoute>().last().action, IdeaAction::draft);
    ASSERT_TRUE(test::clickMenuItem(page->mediaButton(), "TikTok video"));
    // The two clicks before this went through routes; the media menu is the first thing to open a
    // record. That record is a draft tied to the idea by "ideaId".
    ASSERT_EQ(navigator->opened.size(), 1);
    EXPECT_EQ(navigator->opened.last()["platform"], "tiktok");
    EXPECT_EQ(navigator->opened.last()["format"], "video");
    EXPECT_EQ(navigator->opened.last()["ideaId"], idea.id());
    ASSERT_TRUE(test::clickMenuItem(page->mediaButton(), "Instagram post"));
    EXPECT_EQ(navigator->opened.last()["format"], "image");
    EXPECT_EQ(navigator->opened.last().projectID(), projectID);

    // Picked elsewhere: only the idea and "Edit idea" remain.
    WorkspaceRecord picked = stored(idea.id());
    // The record is read back from the store first, because the local idea predates the image and
    // saving it would take the image away again.
    picked.setText("status", "picked");
    putRecord(picked);
    test::settleEvents();
    // Here the buttons are hidden and not removed, so the page's pointers to them stay usable.
    EXPECT_FALSE(page->imageButton()->isVisible());
    EXPECT_FALSE(page->mediaButton()->isVisible());
    EXPECT_TRUE(child<StudioButton>(page, "savedIdea.edit")->isVisible());
    click(child<StudioButton>(page, "savedIdea.edit"));
    // Editing opens the idea itself, not a new draft made from it.
    EXPECT_EQ(navigator->opened.last().id(), idea.id());
}

// --- the quick X post ---------------------------------------------------------------------------------

TEST_F(IdeaPagesTest, TheQuickPostCountsByXWeightAndSendsTheTrimmedText)
{
    QuickXPage* page = shown(new QuickXPage(*navigator));
    const QString link = QStringLiteral("https://example.com/a/very/long/path/that/still/counts/twenty-three");
    const QString wide = QString(140, QChar(0x4E00));
    // A link weighs 23 however long it is, so 257 letters and the link make exactly 280 and one
    // more letter makes 281. The wide character weighs 2: 140 of them fill the limit, and one more
    // gives 282. Text holding the thread separator is two posts and cannot go out as one; its
    // empty counter means the counter is not compared.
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
    // Without a connected writing agent the control says why it cannot proofread.
    EXPECT_FALSE(page->proofreadAction()->startButton()->isEnabled());
    EXPECT_EQ(page->proofreadAction()->messageLabel()->text(), "Connect a writing agent to proofread.");

    // Return is pressed before and after the words, so the field holds a line break at both ends.
    // The counter still says 15, the length of the words alone.
    field->clear();
    ASSERT_TRUE(test::clickOn(field));
    ASSERT_TRUE(test::pressKey(field, Qt::Key_Return));
    ASSERT_TRUE(test::typeInto(field, "Shipping today."));
    ASSERT_TRUE(test::pressKey(field, Qt::Key_Return));
    EXPECT_EQ(page->counter()->text(), "15 / 280");
    picture(page, "quick-x");
    click(page->reviewButton());
    const QList<publishing::PublicationRoute> reviews = navigator->shown<publishing::PublicationRoute>();
    // Review only hands a route on. It carries an X draft with the trimmed text and the current
    // project.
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
    const auto pressEscape = [window] { ASSERT_TRUE(test::pressKey(window, Qt::Key_Escape)); };
    // Qt first offers the key to the focused widget, and the shortcut fires only if that widget
    // does not claim it. The counter therefore shows whether the page let Escape through.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    QObject::connect(escape, &QShortcut::activated, [&] { ++escapes; });
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    quick->textField()->setFocus();
    ASSERT_TRUE(test::typeInto(quick->textField(), "Draft"));
    pressEscape();
    EXPECT_EQ(escapes, 1);

    // While a draft run holds the action page, Escape leaves nothing.
    delete quick;
    auto* action = new IdeaActionPage(IdeaActionRoute{newIdea("Busy idea"), IdeaAction::draft}, *navigator,
                                      [this] { return backEnd.model(); });
    layout->addWidget(action);
    test::settleEvents();
    // An idle action page lets Escape pass just as the quick post does, which takes the count from
    // 1 to 2. The space also chooses LinkedIn, which the run below needs.
    action->toggles().value("linkedin")->setFocus();
    ASSERT_TRUE(test::pressKey(action->toggles().value("linkedin"), Qt::Key_Space));
    pressEscape();
    EXPECT_EQ(escapes, 2);
    // Starts at a value the counter can never have, so the last check fails if the hook never
    // runs.
    int escapesDuringRun = -1;
    backEnd.state->duringCall = [&] {
        // The run is started from the primary button, but while it lasts the page itself has the
        // focus. That is how Escape reaches the page, which keeps it from the window's shortcut.
        EXPECT_EQ(QApplication::focusWidget(), action);
        pressEscape();
        escapesDuringRun = escapes;
    };
    // A failing run leaves the page open, and its failure text is what the wait below looks for.
    backEnd.fail("Not now.");
    action->primaryButton()->setFocus();
    ASSERT_TRUE(test::pressKey(action->primaryButton(), Qt::Key_Space));
    ASSERT_TRUE(test::waitUntil([&] { return action->failure().has_value(); }));
    // The count taken inside the run is still 2, so the Escape pressed there did not reach the
    // shortcut.
    EXPECT_EQ(escapesDuringRun, 2);
}

} // namespace
} // namespace quillmere::ideas
