// The personal profile page and its suggestion inbox, driven offscreen over a real workspace: editing
// and saving, the store's refusals, the stale-save check, reviewing an agent's suggestion (only what
// it proposed is laid over the page), the inbox's cards, the sample picker, the voice suggestion
// against a fake provider, and pictures in every theme.

#include "settings/ui/PersonalProfileSettings.h"

#include "SettingsViewFixture.h"
#include "design/controls/StudioGroupBox.h"
#include "providers/ProviderKey.h"
#include "settings/WorkspacePersonalInbox.h"
#include "settings/ui/SuggestionInbox.h"
#include "support/FakeHttpServer.h"
#include "workspace/RecordKinds.h"
#include "writing/Newsletter.h"

#include <QCheckBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>
#include <thread>

using namespace quillmere;
using settings::PersonalProfileSettings;
using settings::SamplePicker;
using settings::SuggestionInbox;

namespace {

// Fixture for the profile page tests. It adds to the shared settings view the steps a writer takes
// (typing into a field, replacing a line) and direct ways to seed or read the workspace. A test
// can therefore act through the page's widgets and check the result in the stored settings and
// records, not only in what the page displays.
class ProfilePage : public test::SettingsView {
protected:
    // The page works on the workspace and services that exist at this call. A test that swaps
    // either one, for an on-demand workspace or a fake provider, must do so before calling this.
    // The real style function is passed in, so a voice suggestion goes all the way through the
    // services to an HTTP request.
    PersonalProfileSettings* showPage(StudioTheme theme = StudioTheme::paper)
    {
        return show(new PersonalProfileSettings(*workspace, *services, writing::suggestProfileStyle), theme);
    }
    // Reads the workspace, never the page's fields, so it shows what a save really wrote. A
    // profile that was never stored reads as an empty object; a test that must tell the two apart
    // asks settings().contains("personalProfile") instead.
    QJsonObject storedProfile() const { return workspace->settings().value("personalProfile").toObject(); }
    // Returns void because the ASSERT macros need it. A failed assertion leaves only this helper,
    // and the calling test runs on with the failure recorded. Events are settled before returning,
    // so a caller can check button states straight away.
    static void typeInto(QWidget* field, const QString& text)
    {
        ASSERT_TRUE(test::typeInto(field, text));
        test::settleEvents();
    }
    // Clears the line with Ctrl+A and Backspace before typing, so the old text is replaced
    // whatever it was and the change arrives as key events rather than through setText.
    static void replaceText(QLineEdit* field, const QString& text)
    {
        ASSERT_TRUE(test::clickOn(field));
        ASSERT_TRUE(test::pressKey(field, Qt::Key_A, Qt::ControlModifier));
        ASSERT_TRUE(test::pressKey(field, Qt::Key_Backspace));
        ASSERT_TRUE(test::typeText(field, text));
    }
    // No error reads as an empty string, so comparing with "" asserts that nothing was refused.
    // The message belongs to the workspace and may come from an earlier step; tests clear it with
    // setError(std::nullopt) where a leftover could be mistaken for a new one.
    QString error() const { return workspace->error().value_or(QString()); }
    // A suggestion stored as an agent would leave it.
    WorkspaceRecord suggestion(const QJsonObject& fields)
    {
        // Switches the setting on before storing the suggestion. The tests that call
        // settings::suggestContext directly call this helper first, so the setting is already on
        // for them too.
        workspace->set("mcpEnabled", true);
        return settings::suggestProfile(*workspace, fields);
    }
    // Counts as published through its own schedule status, with no publication record made here.
    // The other route, a published attempt that names the draft, is set up by hand in the picker's
    // on-disk test.
    WorkspaceRecord publishedDraft(const QString& title, const QString& content)
    {
        return add("draft", {{"title", title},
                             {"platform", "linkedin"},
                             {"content", content},
                             {"schedule", QJsonObject{{"status", "posted"}}}});
    }
    // The ids that the visible widgets of a type under `root` carry after `prefix` in their object
    // names, top to bottom as the writer sees them.
    template <typename Shown>
    static QStringList shownIDs(QWidget* root, const QString& prefix)
    {
        // findChildren searches every level and returns hidden widgets as well, hence the
        // visibility check. The type matters as much as the prefix: a card's summary label is
        // named "suggestion.summary" and would pass for an ID under "suggestion." if labels were
        // collected along with group boxes.
        QList<Shown*> shown;
        for (Shown* widget : root->findChildren<Shown*>())
            if (widget->isVisible() && widget->objectName().startsWith(prefix))
                shown << widget;
        // Child order need not match what is on screen, so the widgets are sorted by their
        // vertical position within root. mapTo needs root to be an ancestor, which findChildren
        // guarantees. Widgets at the same height keep the order they were found in.
        std::ranges::stable_sort(shown, {}, [root](const Shown* widget) { return widget->mapTo(root, QPoint()).y(); });
        QStringList ids;
        // as_const keeps the loop from detaching the Qt list. Cutting off the prefix leaves the
        // record ID: with the prefix "suggestion.", the name "suggestion.ab12" gives "ab12".
        for (const Shown* widget : std::as_const(shown))
            ids << widget->objectName().mid(prefix.size());
        return ids;
    }
};

} // namespace

TEST_F(ProfilePage, AnEmptyProfileShowsTheDefaultsAndNothingToSave)
{
    PersonalProfileSettings* page = showPage();
    for (const char* key : {"voice", "imageStyle", "interests", "avoid", "samples"})
        EXPECT_EQ(page->textField(key)->toPlainText(), "") << key;
    // With no profile stored, two research sources are on and two are off. These are the page's
    // defaults, and showing them does not count as a change, so Save stays disabled below.
    EXPECT_TRUE(page->sourceToggle("x")->isChecked());
    EXPECT_TRUE(page->sourceToggle("news")->isChecked());
    EXPECT_FALSE(page->sourceToggle("instagram")->isChecked());
    EXPECT_FALSE(page->sourceToggle("linkedin")->isChecked());
    EXPECT_EQ(page->hashtagField()->text(), "");
    EXPECT_FALSE(page->saveButton()->isEnabled());
    EXPECT_FALSE(page->reloadButton()->isVisible());
    // Suggesting a voice depends on the samples field, which is empty here. The next test types a
    // sample and sees the button enabled and the hint change.
    EXPECT_FALSE(page->suggestButton()->isEnabled());
    EXPECT_EQ(page->samplesHint()->text(), "Paste a writing sample or choose a published draft to enable Suggest my voice.");
    EXPECT_FALSE(page->inbox()->isVisible()) << "no divider and no heading without suggestions";
    EXPECT_FALSE(page->reviewLine()->isVisible());
    expectFits();
}

TEST_F(ProfilePage, EditsAreSavedNormalisedAndOnlyOnRequest)
{
    workspace->set("personalProfile", QJsonObject{{"voice", "Plain"}});
    PersonalProfileSettings* page = showPage();
    EXPECT_EQ(page->textField("voice")->toPlainText(), "Plain");
    // Typing and deleting back to the stored text is no change.
    typeInto(page->textField("voice"), "!");
    EXPECT_TRUE(page->saveButton()->isEnabled());
    EXPECT_TRUE(page->reloadButton()->isVisible());
    ASSERT_TRUE(test::pressKey(page->textField("voice"), Qt::Key_Backspace));
    EXPECT_FALSE(page->hasChanges());
    EXPECT_FALSE(page->saveButton()->isEnabled());

    // The spaces around the text and the Return after it are there to be removed: the save must
    // store exactly "Gardens and tools" and put that trimmed text back into the field.
    typeInto(page->textField("interests"), "  Gardens and tools ");
    ASSERT_TRUE(test::pressKey(page->textField("interests"), Qt::Key_Return));
    typeInto(page->textField("samples"), "One sample.");
    EXPECT_TRUE(page->suggestButton()->isEnabled());
    EXPECT_EQ(page->samplesHint()->text(),
              "Your selected writing connection uses these samples to suggest a profile for you to review.");
    // Covers each hashtag rule in one line. The pieces are "#Writing", " essays", "" and "
    // Writing": the # and the spaces go, letters become lower case, the empty piece is skipped and
    // the repeat is merged. That leaves "writing" and "essays", in the order first typed.
    replaceText(page->hashtagField(), "#Writing, essays,, Writing");
    // LinkedIn is ticked before Instagram on purpose. The stored list still has Instagram first,
    // so its order is fixed and does not follow the clicks.
    click(page->sourceToggle("linkedin"));
    click(page->sourceToggle("instagram"));
    EXPECT_EQ(storedProfile(), (QJsonObject{{"voice", "Plain"}})) << "nothing is stored before the save";
    click(page->saveButton());
    EXPECT_EQ(error(), "");
    EXPECT_EQ(workspace->notice(), "Profile saved");
    EXPECT_EQ(storedProfile().value("interests"), "Gardens and tools");
    EXPECT_EQ(storedProfile().value("hashtags"), (QJsonArray{"writing", "essays"}));
    EXPECT_EQ(storedProfile().value("researchSources"), (QJsonArray{"x", "news", "instagram", "linkedin"}));
    // After a save the field shows the normalised form, joined with a comma and a space, so page
    // and store agree again and Save is disabled.
    EXPECT_EQ(page->hashtagField()->text(), "writing, essays");
    EXPECT_EQ(page->textField("interests")->toPlainText(), "Gardens and tools");
    EXPECT_FALSE(page->saveButton()->isEnabled());
}

TEST_F(ProfilePage, RefusedSavesKeepTheEdits)
{
    PersonalProfileSettings* page = showPage();
    QStringList many;
    // Makes 31 pieces but only three different tags, tag0 to tag2. The refusal therefore shows
    // that the limit of 30 counts the pieces as typed, before duplicates are merged.
    for (int i = 0; i < 31; ++i)
        many << QStringLiteral("tag%1").arg(i % 3);
    // Each row breaks one rule and leaves the other field empty, so the expected message can have
    // only one cause. A piece of one space is refused, although the wholly empty piece between two
    // commas in the previous test was skipped. The voice is 2001 characters, one past its limit.
    const struct {
        const char* what;
        QString hashtags;
        QString voice;
        QString error;
    } cases[] = {
        {"a piece of one space", "one, ,two", "", "Use 1–32 letters, numbers or underscores per hashtag."},
        {"a piece with a dash", "one-two", "", "Use 1–32 letters, numbers or underscores per hashtag."},
        {"31 pieces, duplicates among them", many.join(","), "", "Choose supported sources and up to 30 hashtags."},
        {"a voice past its limit", "", QString(2001, QLatin1Char('v')), "Profile field voice must use up to 2000 characters."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one page and one workspace. Without this, the second row, which expects
        // the same sentence as the first, could pass on the first row's message.
        workspace->setError(std::nullopt);
        page->hashtagField()->setText(c.hashtags);
        page->textField("voice")->setPlainText(c.voice);
        click(page->saveButton());
        EXPECT_EQ(error(), c.error);
        EXPECT_EQ(page->hashtagField()->text(), c.hashtags);
        EXPECT_EQ(page->textField("voice")->toPlainText(), c.voice);
        // Asks for the key itself because storedProfile() would read a missing profile and an
        // empty one alike. A refused save must not write even an empty object.
        EXPECT_FALSE(workspace->settings().contains("personalProfile"));
    }
}

TEST_F(ProfilePage, AProfileChangedElsewhereIsNotOverwritten)
{
    PersonalProfileSettings* page = showPage();
    typeInto(page->textField("voice"), "Mine");
    secondWorkspace()->set("personalProfile", QJsonObject{{"voice", "From an agent"}});
    // Brings the other writer's profile into this page's workspace while the page still holds its
    // edit. By the time Save is clicked the workspace is up to date, so the refusal has to come
    // from comparing the stored profile with the one the page was filled from.
    workspace->reload();
    click(page->saveButton());
    EXPECT_EQ(error(), "The saved profile changed. Reload it before applying your edits.");
    EXPECT_EQ(page->textField("voice")->toPlainText(), "Mine");
    // Reload is the way out of the refusal: it gives up the edits and fills the page from the
    // stored profile, after which there is nothing to save.
    click(page->reloadButton());
    EXPECT_EQ(page->textField("voice")->toPlainText(), "From an agent");
    EXPECT_FALSE(page->saveButton()->isEnabled());

    // Unsaved edits outlive the section being hidden and shown again (leaving it asks about them);
    // with none, showing it catches up with the stored profile.
    typeInto(page->textField("voice"), " and more");
    const QString edited = page->textField("voice")->toPlainText();
    page->hide();
    page->show();
    EXPECT_EQ(page->textField("voice")->toPlainText(), edited);
    EXPECT_TRUE(page->hasChanges());
    // Drops the edits first. Hiding and showing refreshes the page only when there is nothing
    // unsaved to lose, and that is the case to be checked next.
    click(page->reloadButton());
    secondWorkspace()->set("personalProfile", QJsonObject{{"voice", "Changed again"}});
    workspace->reload();
    page->hide();
    page->show();
    EXPECT_EQ(page->textField("voice")->toPlainText(), "Changed again");
    EXPECT_FALSE(page->hasChanges());
}

// The agent's suggestion holds the whole profile of its moment; reviewing it lays only the fields
// it proposed over the page, so what the writer changed after it was made is not reverted.
TEST_F(ProfilePage, ReviewingASuggestionLaysOnlyItsProposedFieldsOverThePage)
{
    workspace->set("personalProfile", QJsonObject{{"voice", "Plain"}, {"interests", "Tools"}, {"hashtags", QJsonArray{"old"}}});
    // Made while the stored interests are still "Tools", so that is the value in the suggestion's
    // snapshot. It proposes only the voice and the hashtags.
    const WorkspaceRecord proposed = suggestion({{"voice", "Dry and exact"}, {"hashtags", QJsonArray{"#New"}}});
    PersonalProfileSettings* page = showPage();
    // The writer changes interests after the suggestion was made, saves, and edits another field.
    page->textField("interests")->setPlainText("Gardens");
    // Stores "Gardens", so the saved profile now differs from the snapshot. The edit of avoid that
    // follows stays unsaved, which gives the review two kinds of newer value to leave alone.
    click(page->saveButton());
    typeInto(page->textField("avoid"), "Jargon");

    SuggestionInbox* inbox = page->inbox();
    ASSERT_TRUE(inbox->isVisible());
    click(inbox->reviewButton(proposed.id()));
    EXPECT_EQ(page->textField("voice")->toPlainText(), "Dry and exact");
    EXPECT_EQ(page->textField("interests")->toPlainText(), "Gardens") << "not reverted to the suggestion's snapshot";
    EXPECT_EQ(page->textField("avoid")->toPlainText(), "Jargon") << "an unsaved edit of another field stays";
    EXPECT_EQ(page->hashtagField()->text(), "new");
    EXPECT_EQ(page->saveButton()->text(), "Save reviewed profile");
    EXPECT_EQ(page->reviewLine()->text(), "Review the suggested profile from Connected agent.");
    picture("profile-reviewing");

    // One click does two things here: it stores the merged page, including the unsaved avoid text,
    // and marks the suggestion as accepted. With no pending suggestion left, the inbox hides
    // itself and the button goes back to its usual label.
    click(page->saveButton());
    EXPECT_EQ(error(), "");
    EXPECT_EQ(storedProfile().value("voice"), "Dry and exact");
    EXPECT_EQ(storedProfile().value("interests"), "Gardens");
    EXPECT_EQ(storedProfile().value("avoid"), "Jargon");
    EXPECT_EQ(storedProfile().value("hashtags"), QJsonArray{"new"});
    EXPECT_EQ(stored(proposed.id())["status"], "accepted");
    EXPECT_EQ(page->saveButton()->text(), "Save profile");
    EXPECT_FALSE(page->reviewLine()->isVisible());
    EXPECT_FALSE(inbox->isVisible());
}

TEST_F(ProfilePage, TheInboxListsReviewsAndDismisses)
{
    workspace->set("personalProfile", QJsonObject{{"voice", "Plain"}, {"samples", "Old samples"}});
    const WorkspaceRecord profile = suggestion({{"interests", "Birds"}, {"avoid", "Hype"}});
    const WorkspaceRecord context = settings::suggestContext(*workspace, projectID, "Launch notes", "What the launch taught us.", "", std::nullopt);
    // Written straight into the store rather than through the suggest functions, to get records
    // those calls are not used for here: one of an unknown kind, and one with an empty origin that
    // proposes nothing. The inbox must give both a card.
    const WorkspaceRecord odd = put("personal-inbox", {{"kind", "other"}, {"status", "pending"}, {"title", "Odd"}});
    const WorkspaceRecord blank = put("personal-inbox", {{"kind", "profile"}, {"status", "pending"}, {"origin", ""}, {"profile", QJsonObject{}}});
    PersonalProfileSettings* page = showPage();
    SuggestionInbox* inbox = page->inbox();
    ASSERT_EQ(inbox->pending().size(), 4);
    EXPECT_EQ(inbox->pending().first().id(), blank.id()) << "most recently created first";
    EXPECT_EQ(inbox->heading()->text(), "Ideas from your agent");

    // A profile card shows what it proposes, in key order; a context card its title and summary.
    EXPECT_EQ(inbox->card(profile.id())->title(), "Profile suggestion");
    // The fields were proposed as interests, then avoid, and come back sorted by key. The voice
    // and samples already in the profile do not appear, because a card lists only what the
    // suggestion proposes.
    EXPECT_EQ(SuggestionInbox::profileRows(profile),
              (QList<QPair<QString, QString>>{{"Avoid", "Hype"}, {"Interests", "Birds"}}));
    EXPECT_EQ(inbox->reviewButton(profile.id())->text(), "Review suggested profile");
    EXPECT_EQ(inbox->card(context.id())->title(), "Launch notes");
    auto* summary = inbox->card(context.id())->findChild<QLabel*>("suggestion.summary");
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->text(), "What the launch taught us.");
    EXPECT_TRUE(summary->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(inbox->reviewButton(context.id())->text(), "Accept");
    picture("profile-inbox");

    // Accepting context makes a research source; the card goes, the record stays as accepted.
    const qsizetype sourcesBefore = ofKind("source").size();
    click(inbox->reviewButton(context.id()));
    EXPECT_EQ(error(), "");
    EXPECT_EQ(stored(context.id())["status"], "accepted");
    const QList<WorkspaceRecord> sources = ofKind("source");
    ASSERT_EQ(sources.size(), sourcesBefore + 1);
    EXPECT_EQ(sources.first()["title"], "Launch notes");
    EXPECT_EQ(sources.first()["text"], "What the launch taught us.");
    EXPECT_EQ(inbox->card(context.id()), nullptr);

    // Neither kind: accepting is refused, dismissing works.
    click(inbox->reviewButton(odd.id()));
    EXPECT_EQ(error(), "This suggestion is invalid.");
    EXPECT_EQ(stored(odd.id())["status"], "pending");
    click(inbox->dismissButton(odd.id()));
    EXPECT_EQ(stored(odd.id())["status"], "dismissed");
    EXPECT_EQ(inbox->card(odd.id()), nullptr);

    // An empty origin reads "your agent"; dismissing the suggestion under review ends the review
    // and leaves its values as edits.
    click(inbox->reviewButton(blank.id()));
    EXPECT_EQ(page->reviewLine()->text(), "Review the suggested profile from your agent.");
    click(inbox->reviewButton(profile.id()));
    EXPECT_EQ(page->textField("interests")->toPlainText(), "Birds");
    EXPECT_EQ(page->textField("samples")->toPlainText(), "Old samples");
    // The refusal of the odd suggestion set an error earlier in this test. Clearing it makes the
    // next check speak for this dismissal alone.
    workspace->setError(std::nullopt);
    click(inbox->dismissButton(profile.id()));
    EXPECT_EQ(error(), "");
    EXPECT_FALSE(page->reviewedSuggestion());
    EXPECT_EQ(page->saveButton()->text(), "Save profile");
    // The review has ended, but "Birds" is still in the field and not in the stored profile, so
    // there is an ordinary edit to save.
    EXPECT_TRUE(page->saveButton()->isEnabled());
    EXPECT_EQ(page->textField("interests")->toPlainText(), "Birds");

    // A suggestion arriving while the page is shown takes the top, in view and for Tab.
    const WorkspaceRecord late = settings::suggestContext(*workspace, projectID, "Late", "Arrived last.", "", std::nullopt);
    test::settleEvents();
    ASSERT_NE(inbox->card(late.id()), nullptr);
    ASSERT_TRUE(inbox->reviewButton(late.id())->isVisible());
    // Keyboard focus moves only within an active window, so the host is activated before Tab is
    // pressed.
    QApplication::setActiveWindow(host.get());
    // The walk includes the button it starts from at index 0. Four stops cover both buttons of the
    // late card and then both of the blank one.
    const QList<QWidget*> order = tabWalk(inbox->reviewButton(late.id()), 4);
    ASSERT_GE(order.size(), 4);
    EXPECT_EQ(order[1], inbox->dismissButton(late.id()));
    EXPECT_EQ(order[2], inbox->reviewButton(blank.id()));
    EXPECT_EQ(order[3], inbox->dismissButton(blank.id()));
    click(inbox->dismissButton(late.id()));

    // Reviewed meanwhile by another process: the sentence, and the card leaves.
    secondWorkspace()->set("unrelated", 1);
    {
        auto other = secondWorkspace();
        // The false argument dismisses the suggestion through the other workspace. The test calls
        // no reload() before the click, so the writer acts on a card whose record has already been
        // settled elsewhere.
        settings::reviewSuggestion(*other, blank.id(), false, std::nullopt);
    }
    click(inbox->dismissButton(blank.id()));
    EXPECT_EQ(error(), "This suggestion was already reviewed.");
    test::settleEvents();
    EXPECT_EQ(inbox->card(blank.id()), nullptr);
    EXPECT_FALSE(inbox->isVisible());
}

// On a workspace left on disk, as the window keeps it, the inbox finds its suggestions by their
// summaries: a card for each pending one, in the lists' order, and none for a suggestion already
// accepted or dismissed, one in Trash, or a pending record of another kind.
TEST_F(ProfilePage, OnAWorkspaceLeftOnDiskTheInboxShowsThePendingSuggestionsWithoutReadingEveryRecord)
{
    const WorkspaceRecord profile = suggestion({{"voice", "Dry"}});
    const WorkspaceRecord context = settings::suggestContext(*workspace, projectID, "Launch notes", "What the launch taught us.", "", std::nullopt);
    const WorkspaceRecord accepted = settings::suggestContext(*workspace, projectID, "Accepted", "Now a source.", "", std::nullopt);
    // True accepts and false dismisses. Both records stay in the store with a final status, so the
    // inbox has to filter on status and not merely on the record existing.
    settings::reviewSuggestion(*workspace, accepted.id(), true, std::nullopt);
    const WorkspaceRecord dismissed = suggestion({{"interests", "Birds"}});
    settings::reviewSuggestion(*workspace, dismissed.id(), false, std::nullopt);
    put("personal-inbox", {{"kind", "context"}, {"status", "pending"}, {"title", "Binned"}, {"summary", "In Trash."},
                           {"trashedAt", workspaceTimestamp(workspace->now())}});
    // Has the pending status but another kind, so a lookup by status alone would wrongly give it a
    // card.
    put("idea", {{"status", "pending"}, {"title", "Not a suggestion"}, {"text", "Another kind."}}, projectID);
    for (int i = 0; i < 20; ++i)
        draft(QStringLiteral("Filler %1").arg(i));
    QStringList expected;
    // The expected IDs, with their order, come from a workspace that has read everything. This
    // must happen before the swap below, since the on-demand workspace is later checked for not
    // having read its records.
    for (const WorkspaceRecord& record : workspace->records())
        if (record.kind == RecordKind::personalInbox && record.suggestionStatus() == SuggestionStatus::pending)
            expected << record.id();
    // Guards the expectation itself, so that the later comparison cannot pass on a wrong or empty
    // list. The filter above does not look at Trash, so this also shows that records() leaves the
    // binned suggestion out.
    ASSERT_EQ(QSet<QString>(expected.cbegin(), expected.cend()), (QSet<QString>{profile.id(), context.id()}));

    // Opens the same folder again without reading the records up front. The page has to be made
    // after this line, because the assignment destroys the workspace used until now; the records
    // and IDs collected above are values and stay usable.
    workspace = std::make_unique<Workspace>(folder.path(), nullptr, Workspace::Opening::onDemand);
    PersonalProfileSettings* page = showPage();
    ASSERT_TRUE(page->inbox()->isVisible());
    EXPECT_EQ(shownIDs<StudioGroupBox>(page->inbox(), "suggestion."), expected);
    EXPECT_EQ(page->inbox()->reviewButton(context.id())->text(), "Accept");
    // Checked last so that it covers showing the page, building the cards and looking up a button.
    // Anything on that path that reads the full record list fails the test.
    EXPECT_FALSE(workspace->recordsRead());
}

TEST_F(ProfilePage, TheSamplePickerAddsPublishedDraftsUpToTheLimit)
{
    publishedDraft("First", "The first published post.");
    // The 4,000th code unit is the first half of an emoji: the cut keeps one replacement character.
    const WorkspaceRecord longOne = publishedDraft("Long", QString(3999, QLatin1Char('a')) + QStringLiteral("\U0001F600CUT"));
    add("draft", {{"title", "Unposted"}, {"content", "Never went out."}});
    workspace->set("personalProfile", QJsonObject{{"samples", "Mine."}});
    PersonalProfileSettings* page = showPage();
    click(page->chooseButton());
    SamplePicker* picker = page->samplePicker();
    ASSERT_NE(picker, nullptr);
    // The sheet opens through the event loop, so the test waits for it to be visible before using
    // its buttons. Closing is awaited in the same way, until samplePicker() returns null.
    ASSERT_TRUE(test::waitUntil([&] { return picker->isVisible(); }));
    EXPECT_EQ(picker->toggle(longOne.id())->text(), "Long · LinkedIn");
    EXPECT_FALSE(picker->addButton()->isEnabled());
    studioAppearance(picker, StudioPalette{StudioTheme::paper});
    EXPECT_TRUE(picker->grab().save(QDir(test::outputFolder("settings")).filePath("profile-sample-picker.png")));
    click(picker->toggle(longOne.id()));
    click(picker->addButton());
    EXPECT_TRUE(test::waitUntil([&] { return !page->samplePicker(); }));
    // The chosen post is appended after the writer's own text with a blank line between them. The
    // half emoji becomes one replacement character, so the post's share is 3,999 letters plus one,
    // exactly 4,000 code units, and "CUT" is gone.
    EXPECT_EQ(page->textField("samples")->toPlainText(), "Mine.\n\n" + QString(3999, QLatin1Char('a')) + QChar(QChar::ReplacementCharacter));
    EXPECT_TRUE(page->saveButton()->isEnabled());
    EXPECT_EQ(storedProfile().value("samples"), "Mine.") << "stored only by a save";

    // Past 16,000 characters: the red line, the sheet stays, a change of the ticks clears it.
    page->textField("samples")->setPlainText(QString(15990, QLatin1Char('s')));
    click(page->chooseButton());
    // The first sheet has closed, so its pointer must not be used again; each opening has to be
    // fetched anew.
    picker = page->samplePicker();
    ASSERT_TRUE(test::waitUntil([&] { return picker && picker->isVisible(); }));
    click(picker->toggle(longOne.id()));
    click(picker->addButton());
    EXPECT_EQ(picker->errorLine()->text(), "Choose fewer posts. Writing samples can use up to 16,000 characters.");
    EXPECT_TRUE(picker->isVisible());
    click(picker->toggle(longOne.id()));
    EXPECT_FALSE(picker->errorLine()->isVisible());
    click(picker->cancelButton());
    EXPECT_TRUE(test::waitUntil([&] { return !page->samplePicker(); }));
    EXPECT_EQ(page->textField("samples")->toPlainText(), QString(15990, QLatin1Char('s')));
}

// On a workspace left on disk, "Choose" offers the drafts the read lists would give, in their
// order and up to the 40 newest: posted ones of any project and ones a published attempt names,
// each once, but none only a failed attempt or one in Trash names, no sample, empty, trashed or
// other kind.
TEST_F(ProfilePage, OnAWorkspaceLeftOnDiskThePickerOffersThePublishedDraftsWithoutReadingEveryRecord)
{
    const QString now = workspaceTimestamp(workspace->now());
    const QJsonObject posted{{"status", "posted"}};
    for (int i = 0; i < 20; ++i)
        publishedDraft(QStringLiteral("Older %1").arg(i), QStringLiteral("Posted before."));
    // Has no posted status of its own. It qualifies only through the published attempt stored
    // next, which is what sends the picker to the publication records as well as the drafts.
    const WorkspaceRecord named = add("draft", {{"title", "Named"}, {"content", "Named by a published attempt."}});
    put("publication", {{"status", "published"}, {"draftId", named.id()}}, projectID);
    const WorkspaceRecord failedOnly = add("draft", {{"title", "Failed"}, {"content", "Only a failed attempt."}});
    put("publication", {{"status", "failed"}, {"draftId", failedOnly.id()}}, projectID);
    const WorkspaceRecord namedInTrash = add("draft", {{"title", "Binned receipt"}, {"content", "Named from Trash."}});
    put("publication", {{"status", "published"}, {"draftId", namedInTrash.id()}, {"trashedAt", now}}, projectID);
    const QString elsewhere = add("project", {{"name", "Elsewhere"}}).id();
    // Stored under another project: writing samples are the writer's, so the picker does not stop
    // at the current project.
    put("draft", {{"title", "Other project"}, {"content", "Posted elsewhere."}, {"schedule", posted}}, elsewhere);
    put("draft", {{"title", "Sample"}, {"content", "A sample."}, {"schedule", posted}, {"sample", true}}, projectID);
    // The content is only spaces and a line break, so it counts as empty even though the string is
    // not.
    publishedDraft("Empty", "  \n ");
    put("draft", {{"title", "Binned"}, {"content", "Posted, then binned."}, {"schedule", posted}, {"trashedAt", now}}, projectID);
    put("idea", {{"title", "Idea"}, {"text", "Not a draft."}, {"schedule", posted}}, projectID);
    for (int i = 0; i < 20; ++i)
        publishedDraft(QStringLiteral("Newer %1").arg(i), QStringLiteral("Posted after."));
    // Posted and named too: offered once.
    put("publication", {{"status", "published"}, {"draftId", publishedDraft("Both", "Posted and named.").id()}}, projectID);
    QStringList expected;
    // Runs the selection over the fully read records to get the reference list. The page on the
    // reopened workspace must arrive at the same drafts in the same order without that read.
    for (const WorkspaceRecord& offered : personal_profile::publishedDrafts(workspace->records()))
        expected << offered.id();
    // 43 drafts qualify: the 20 older ones, Named, Other project, the 20 newer ones and Both.
    // Getting 40 proves that the cut is exercised, and the next line that the draft known only
    // from its published attempt is still among those kept.
    ASSERT_EQ(expected.size(), 40);
    ASSERT_TRUE(expected.contains(named.id()));

    workspace = std::make_unique<Workspace>(folder.path(), nullptr, Workspace::Opening::onDemand);
    PersonalProfileSettings* page = showPage();
    click(page->chooseButton());
    SamplePicker* picker = page->samplePicker();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return picker->isVisible(); }));
    EXPECT_EQ(shownIDs<QCheckBox>(picker, "samplePicker."), expected);
    click(picker->cancelButton());
    EXPECT_FALSE(workspace->recordsRead());
}

TEST_F(ProfilePage, WithoutPublishedDraftsThePickerSaysSo)
{
    PersonalProfileSettings* page = showPage();
    click(page->chooseButton());
    SamplePicker* picker = page->samplePicker();
    // The predicate tests the pointer before using it, so a sheet that never opened ends in a
    // failed wait rather than a crash.
    ASSERT_TRUE(test::waitUntil([&] { return picker && picker->isVisible(); }));
    EXPECT_NE(picker->findChild<QWidget*>("samplePicker.empty"), nullptr);
    EXPECT_FALSE(picker->addButton()->isEnabled());
    click(picker->cancelButton());
}

TEST_F(ProfilePage, SuggestMyVoiceFillsTheFieldsForReviewAndStopsWhenThePageLeaves)
{
    test::FakeHttpServer server;
    test::TempFolder endpoints;
    // Replaces the services before the page is made. The endpoints file sends requests meant for
    // api.anthropic.com to the fake server, so the real request and answer handling runs without
    // leaving the machine.
    services = test::fakeServices(std::make_shared<test::FakeJobClock>(),
                                  ServiceEndpoints::fromFile(server.writeEndpointsFile(endpoints.path(), {"api.anthropic.com"})));
    test::await(providers::saveProviderKey(services->secrets(), ProviderKey::anthropic, "sk-ant", true));
    workspace->set("writingConnection", "api");
    workspace->set("anthropicModel", "claude-fable-5-2");
    // The delay is atomic because the request handler reads it while the test thread is free to
    // change it. The style object is plain, so the test changes it only when no request is
    // running.
    std::atomic<int> delayMs{0};
    QJsonObject style{{"voice", "Warm and exact"}, {"interests", "Birds"}, {"avoid", "Hype"}};
    server.on("POST", "/v1/messages", [&](const test::RecordedRequest&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs.load()));
        test::FakeResponse response;
        // The style travels as JSON text inside a text block of the provider's answer, so it is
        // encoded twice: once as the model's words and once as part of the response body.
        const QString text = QString::fromUtf8(QJsonDocument(style).toJson(QJsonDocument::Compact));
        response.body = QJsonDocument(QJsonObject{{"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", text}}}},
                                                  {"stop_reason", "end_turn"}})
                            .toJson(QJsonDocument::Compact);
        return response;
    });
    workspace->set("personalProfile", QJsonObject{{"voice", "Plain"}, {"samples", "A sample of mine."}});
    PersonalProfileSettings* page = showPage();
    click(page->suggestButton());
    EXPECT_TRUE(page->learning());
    EXPECT_FALSE(page->saveButton()->isEnabled() && page->saveButton()->isEnabledTo(host.get()));
    // isEnabledTo takes disabled parents below the host into account, so this notices the page
    // being disabled around the field, not just the field itself.
    EXPECT_FALSE(page->textField("voice")->isEnabledTo(host.get())) << "the page is disabled while it runs";
    EXPECT_TRUE(test::waitUntil([&] { return !page->learning(); }, 20000));
    EXPECT_EQ(error(), "");
    EXPECT_EQ(page->textField("voice")->toPlainText(), "Warm and exact");
    EXPECT_EQ(page->textField("interests")->toPlainText(), "Birds");
    EXPECT_TRUE(page->needsSave());
    EXPECT_EQ(page->reviewLine()->text(), "Review the suggested voice, interests, and things to avoid, then save your profile.");
    EXPECT_EQ(storedProfile().value("voice"), "Plain");

    // The same texts as stored still leave something to save.
    click(page->saveButton());
    // The field already holds this text after the save, and the server will give the same style
    // again. The new suggestion therefore changes no text, yet Save must be enabled: a suggestion
    // awaiting review counts on its own, apart from any difference in the fields.
    page->textField("voice")->setPlainText("Warm and exact");
    click(page->suggestButton());
    EXPECT_TRUE(test::waitUntil([&] { return !page->learning(); }, 20000));
    EXPECT_TRUE(page->saveButton()->isEnabled());

    // An incomplete answer is an error; the fields stay.
    page->reload();
    // Interests and avoid are missing. The answer must be refused as a whole, so even the voice it
    // does contain is not put into the field.
    style = QJsonObject{{"voice", "Only a voice"}};
    const size_t asked = server.requests().size();
    click(page->suggestButton());
    EXPECT_TRUE(test::waitUntil([&] { return !page->learning(); }, 20000));
    EXPECT_EQ(server.requests().size(), asked + 1) << "the click asked the model once";
    EXPECT_EQ(error(), "The model returned an incomplete style suggestion. Try again.");
    EXPECT_EQ(page->textField("voice")->toPlainText(), "Warm and exact");

    // Leaving the page while it runs cancels it, silently.
    workspace->setError(std::nullopt);
    style = QJsonObject{{"voice", "Late"}, {"interests", "Late"}, {"avoid", "Late"}};
    // Long enough that the request is still unanswered when the page is hidden on the next lines;
    // an immediate answer could finish first and leave nothing to cancel.
    delayMs = 800;
    click(page->suggestButton());
    page->hide();
    EXPECT_FALSE(page->learning());
    // Waits well past the 800 ms delay, so the late answer has had time to arrive. Only then do an
    // empty error and an unchanged voice show that it was ignored.
    QTest::qWait(1500);
    EXPECT_EQ(error(), "");
    EXPECT_EQ(page->textField("voice")->toPlainText(), "Warm and exact");
}

TEST_F(ProfilePage, EveryThemeAndTheKeyboard)
{
    // The stored samples matter for the keyboard walk as well as for the pictures, since they are
    // what enables the suggest button.
    workspace->set("personalProfile", QJsonObject{{"voice", "Plain and dry."}, {"interests", "Gardens, tools"},
                                                  {"samples", "A first sample.\nA second line."}, {"hashtags", QJsonArray{"writing"}}});
    suggestion({{"interests", "Birds"}});
    settings::suggestContext(*workspace, projectID, "Launch notes", "What the launch taught us.", "", std::nullopt);
    for (StudioTheme theme : test::settingsThemes) {
        PersonalProfileSettings* page = showPage(theme);
        expectFits();
        picture("voice-and-projects-" + rawValue(theme));
        // The inbox lies at the lower end of the page, so a second picture is taken with the view
        // scrolled to the bottom.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        picture("voice-and-projects-inbox-" + rawValue(theme));
        if (theme == StudioTheme::paper) {
            // An edit enables Save and brings up Reload. Tab skips disabled and hidden buttons, so
            // without it the walk could not cover them. One theme is enough, as the focus order
            // does not depend on colours.
            typeInto(page->textField("avoid"), "Hype");
            expectKeyboardReachesEverything(page);
        }
    }
}

TEST_F(ProfilePage, WithoutAWorkspaceNothingIsStored)
{
    // An ordinary file stands where the workspace folder should be, so the workspace cannot open
    // there. The page must still show and accept typing; only the save reports the problem, and
    // the typed text stays in the field.
    QFile plain(folder.file("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    workspace = std::make_unique<Workspace>(plain.fileName());
    PersonalProfileSettings* page = showPage();
    typeInto(page->textField("voice"), "Mine");
    click(page->saveButton());
    EXPECT_EQ(error(), "The workspace is unavailable.");
    EXPECT_EQ(page->textField("voice")->toPlainText(), "Mine");
}
