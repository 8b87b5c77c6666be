// The idea-source settings pages, offscreen over a real workspace and real folders, driven with
// clicks and keys: the vault page (connect, permission, list, the eight-note limit, previews,
// suggestions, disconnect) and the idea source schedule page (folders, interval and switch, the
// manual review, saving references). Pictures go to test-output/ideas for a person to look at.
#include "design/controls/StudioLabeledChoice.h"
#include "design/controls/StudioSearchField.h"
#include "design/controls/StudioToggle.h"
#include "design/theme/StudioAppearance.h"
#include "design/theme/StudioPalette.h"
#include "ideas/ui/IdeaSourceControls.h"
#include "ideas/ui/VaultSettings.h"
#include "ideas/ui/WorkSourceSettings.h"
#include "support/RecordingWritingModel.h"
#include "support/WorkspaceFixture.h"
#include "workspace/RecordKinds.h"
#include "support/MenuClicks.h"
#include "support/PersonInput.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

using namespace quillmere;

namespace {

// Holds the page under test in a real window and reaches its parts by object name, as a person
// would with mouse and keys. Those object names are therefore a contract with the pages: renaming
// a widget there breaks the lookups here.
class IdeaSourcePages : public test::WorkspaceFixture {
protected:
    std::unique_ptr<QWidget> host;
    test::TempFolder place;

    // Puts the page in a scroll area inside a new window, which takes ownership of it; the
    // returned pointer is valid as long as that window lives. A second call replaces the window
    // and deletes the earlier page.
    template <typename Page>
    Page* show(Page* page)
    {
        host = std::make_unique<QWidget>();
        host->resize(1280, 720);
        studioAppearance(host.get(), StudioPalette{StudioTheme::paper});
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setWidget(page);
        auto* layout = new QVBoxLayout(host.get());
        layout->addWidget(scroll);
        host->show();
        // Clicks and key presses need a window that is really on screen. The check is an EXPECT
        // because ASSERT can only be used in functions that return void.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        return page;
    }
    // A missing widget is reported under its object name. The type matters too: a widget of that
    // name but of another class is not found.
    template <typename T = QWidget>
    T* child(const QString& name) const
    {
        T* found = host->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    // Works for switches as well as push buttons, since both are looked up as QAbstractButton.
    void click(const QString& name) const { EXPECT_TRUE(test::clickOn(child<QAbstractButton>(name))); }
    // Opens or closes a disclosure with a click on its title.
    void disclose(const QString& name) const
    {
        ASSERT_TRUE(test::clickOn(child<ideas::SourceDisclosure>(name)->toggle()));
    }
    // A widget that does not exist counts as not visible, so a page may either hide a part or not
    // build it. Being scrolled out of sight does not make a part invisible here.
    bool visible(const QString& name) const
    {
        const QWidget* found = host->findChild<QWidget*>(name);
        return found && found->isVisibleTo(host.get());
    }
    void save(const QString& name) const
    {
        // New rows are shown and laid out from the event loop.
        test::settleEvents();
        EXPECT_TRUE(host->grab().save(QDir(test::outputFolder(QStringLiteral("ideas"))).filePath(name)));
    }
    void note(const QString& name, const QByteArray& bytes) const
    {
        QFile file(place.file(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
};

TEST_F(IdeaSourcePages, TheVaultPageConnectsListsPreviewsAndSuggests)
{
    // Single digits keep the names distinct, so that a search for one number matches exactly one
    // note.
    for (int i = 0; i < 10; ++i)
        note(QStringLiteral("Note %1.md").arg(i), "Body of note " + QByteArray::number(i));
    test::TempFolder other;
    // The link sits in a second folder, so it does not turn up among the vault's own notes.
    const QString link = other.file(QStringLiteral("link"));
    ::symlink(QFile::encodeName(place.path()).constData(), QFile::encodeName(link).constData());
    // The previous folder allowed agents; a newly chosen one never does.
    workspace->set(QStringLiteral("obsidianVault"), QJsonObject{{QStringLiteral("path"), other.path()}, {QStringLiteral("allowAgents"), true}});
    // Null is the disconnected state, so the page opens without a vault although one was connected
    // before.
    workspace->set(QStringLiteral("obsidianVault"), QJsonValue(QJsonValue::Null));

    // No value stands for a cancelled folder chooser. The services capture this variable by
    // reference, so assigning it later changes what the next click on Choose returns.
    std::optional<QString> chosen;
    test::RecordingWritingModel model;
    // As the idea pages decide: the API connection, or a connected agent (none here).
    const auto writingAvailable = [&] {
        return workspace->settings().value(QStringLiteral("writingConnection")) == QJsonValue(QStringLiteral("api"));
    };
    ideas::VaultSettings::Services services{[&](const QString&) { return chosen; }, [&] { return model.model(); },
                                            writingAvailable};
    auto* page = show(new ideas::VaultSettings(*workspace, services));
    EXPECT_EQ(child<QLabel>(QStringLiteral("vault.name"))->text(), QStringLiteral("Choose a folder of Markdown notes."));
    EXPECT_FALSE(visible(QStringLiteral("vault.disconnect")));
    EXPECT_FALSE(visible(QStringLiteral("vault.allowAgents")));
    save(QStringLiteral("vault-settings-empty.png"));

    // A cancelled chooser changes nothing; a linked folder is refused with the reader's sentence.
    click(QStringLiteral("vault.choose"));
    EXPECT_TRUE(workspace->settings().value(QStringLiteral("obsidianVault")).isNull());
    chosen = link;
    click(QStringLiteral("vault.choose"));
    // The refusal arrives as the workspace's error, and the link is not stored; the next choice is
    // the real folder it points to.
    EXPECT_EQ(workspace->error(), QStringLiteral("Choose a vault folder without a symbolic link."));
    chosen = place.path();
    click(QStringLiteral("vault.choose"));
    const QJsonObject stored = workspace->settings().value(QStringLiteral("obsidianVault")).toObject();
    // The stored path is the canonical one, so the expected path is resolved the same way. A
    // temporary folder can itself lie behind a link on some systems.
    EXPECT_EQ(stored.value(QStringLiteral("path")), QFileInfo(place.path()).canonicalFilePath());
    EXPECT_EQ(stored.value(QStringLiteral("allowAgents")), false);
    EXPECT_EQ(child<QLabel>(QStringLiteral("vault.name"))->text(), QDir(place.path()).dirName());
    EXPECT_FALSE(child<StudioToggle>(QStringLiteral("vault.allowAgents"))->isChecked());
    click(QStringLiteral("vault.allowAgents"));
    EXPECT_EQ(workspace->settings().value(QStringLiteral("obsidianVault")).toObject().value(QStringLiteral("allowAgents")), true);

    // Search, then list with Return from the search field.
    EXPECT_FALSE(child(QStringLiteral("vault.previewSelection"))->isEnabled());
    auto* search = child<StudioSearchField>(QStringLiteral("vault.search"));
    ASSERT_TRUE(test::typeInto(search->field(), QStringLiteral("note 1")));
    ASSERT_TRUE(test::pressKey(search->field(), Qt::Key_Return));
    // Lower-case "note 1" finds Note 1.md, so the search ignores case, and Return in the field is
    // enough to list.
    EXPECT_EQ(page->notes().size(), 1);
    // An empty search lists the whole folder, which gives the ten rows ticked below.
    search->field()->clear();
    click(QStringLiteral("vault.list"));
    ASSERT_EQ(page->notes().size(), 10);

    // Tick nine: the ninth stays off. Tick order does not decide the preview order.
    for (int i = 8; i >= 0; --i)
        click(QStringLiteral("vault.note.%1").arg(i));
    EXPECT_EQ(page->selected().size(), 8);
    // Taken only to name the refused note if the check fails.
    const QString ninth = page->notes()[0].id;
    EXPECT_FALSE(child<StudioToggle>(QStringLiteral("vault.note.0"))->isChecked()) << ninth.toStdString();
    click(QStringLiteral("vault.previewSelection"));
    ASSERT_EQ(page->previews().size(), 8);
    QStringList order;
    for (const auto& preview : page->previews())
        order << preview.id;
    // The previews come out sorted by id, although the notes were ticked in reverse.
    QStringList sorted = order;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(order, sorted);
    // Local agents chosen and none connected: no suggest button.
    EXPECT_FALSE(visible(QStringLiteral("vault.suggest")));
    disclose(QStringLiteral("vault.previewed.0"));
    save(QStringLiteral("vault-settings-previews.png"));

    // Unticking a note clears the previews.
    click(QStringLiteral("vault.note.1"));
    EXPECT_TRUE(page->previews().isEmpty());
    click(QStringLiteral("vault.previewSelection"));
    // The page follows the setting while it is open: the suggest button appears without the page
    // being built again.
    workspace->set(QStringLiteral("writingConnection"), QStringLiteral("api"));
    ASSERT_TRUE(visible(QStringLiteral("vault.suggest")));
    EXPECT_TRUE(child(QStringLiteral("vault.suggest"))->isEnabled());
    // The suggestion has to point at a note that was previewed, so its id is taken from the page
    // and not written out here.
    model.answer({{QStringLiteral("ideas"), QJsonArray{QJsonObject{{QStringLiteral("title"), QStringLiteral("One")},
                                                                    {QStringLiteral("summary"), QStringLiteral("Summary")},
                                                                    {QStringLiteral("noteIds"), QJsonArray{page->previews()[0].id}}}}}});
    click(QStringLiteral("vault.suggest"));
    // Suggesting runs as a task, so the result can be checked only once the page is no longer
    // busy.
    ASSERT_TRUE(test::waitUntil([&] { return !page->busy(); }));
    EXPECT_EQ(workspace->notice(), QStringLiteral("1 suggestions saved for review"));
    EXPECT_EQ(page->previews().size(), 7) << "the previews stay";

    // Disconnecting brings back the null setting and the same empty page as at the start.
    click(QStringLiteral("vault.disconnect"));
    EXPECT_TRUE(workspace->settings().value(QStringLiteral("obsidianVault")).isNull());
    EXPECT_FALSE(visible(QStringLiteral("vault.allowAgents")));
    EXPECT_EQ(child<QLabel>(QStringLiteral("vault.name"))->text(), QStringLiteral("Choose a folder of Markdown notes."));
}

TEST_F(IdeaSourcePages, TheVaultPageIsReachedFromTheKeyboard)
{
    note(QStringLiteral("Plan.md"), "Plan");
    // The vault is connected through the settings, so no folder chooser is needed and the services
    // can stay empty.
    workspace->set(QStringLiteral("obsidianVault"), QJsonObject{{QStringLiteral("path"), place.path()}, {QStringLiteral("name"), QStringLiteral("Notes")}});
    auto* page = show(new ideas::VaultSettings(*workspace, {}));
    auto* search = child<StudioSearchField>(QStringLiteral("vault.search"));
    ASSERT_TRUE(test::tabTo(search->field()));
    ASSERT_TRUE(test::typeText(host.get(), QStringLiteral("plan")));
    // Keys go to the window and not to a chosen widget, so the focus alone decides what reacts.
    // One Tab has to lead from the search field to the List button.
    ASSERT_TRUE(test::pressKey(host.get(), Qt::Key_Tab));
    ASSERT_TRUE(test::waitForFocus(child(QStringLiteral("vault.list"))));
    ASSERT_TRUE(test::pressKey(host.get(), Qt::Key_Space));
    // Space on List uses the text already typed, and the one note in the folder matches it.
    ASSERT_EQ(page->notes().size(), 1);
    // On to the note's switch, which Space ticks.
    ASSERT_TRUE(test::tabTo(child(QStringLiteral("vault.note.0")), 6));
    ASSERT_TRUE(test::pressKey(host.get(), Qt::Key_Space));
    EXPECT_EQ(page->selected().size(), 1);
    save(QStringLiteral("vault-settings-keyboard.png"));
}

TEST_F(IdeaSourcePages, TheSchedulePageSetsFoldersIntervalAndTheSwitch)
{
    std::optional<QString> chosen;
    int passes = 0;
    // The second service, which collects work, stays empty because this test does not press
    // Review. The third counts how often the page asks for a pass.
    ideas::WorkSourceSettings::Services services{[&](const QString&) { return chosen; }, {}, [&] { ++passes; }};
    auto* page = show(new ideas::WorkSourceSettings(*workspace, services));
    EXPECT_EQ(page->projectID(), projectID);

    // Without a project there is nowhere to store a folder or a reference, so both buttons are
    // off.
    page->setProjectID(QString());
    EXPECT_FALSE(child(QStringLiteral("workSources.projectFolder.choose"))->isEnabled());
    EXPECT_FALSE(child(QStringLiteral("workSources.review"))->isEnabled());
    page->setProjectID(projectID);
    EXPECT_FALSE(child(QStringLiteral("workSources.enabled"))->isEnabled()) << "no folder yet";

    chosen = place.path();
    click(QStringLiteral("workSources.projectFolder.choose"));
    const QJsonObject entry = ideas::workSourceSchedule(*workspace, projectID);
    EXPECT_EQ(entry.value(QStringLiteral("codeFolder")), QFileInfo(place.path()).canonicalFilePath());
    // Choosing a folder only makes the switch usable; the schedule itself stays off until the
    // person turns it on.
    EXPECT_EQ(entry.value(QStringLiteral("enabled")), false);
    EXPECT_EQ(child<QAbstractButton>(QStringLiteral("workSources.projectFolder.choose"))->text(), QStringLiteral("Change…"));
    ASSERT_TRUE(child(QStringLiteral("workSources.enabled"))->isEnabled());

    // Turning the switch on also records the approval, which is stored apart from the enabled
    // flag.
    click(QStringLiteral("workSources.enabled"));
    EXPECT_EQ(ideas::workSourceSchedule(*workspace, projectID).value(QStringLiteral("nativeApproved")), true);
    ASSERT_TRUE(test::waitUntil([&] { return passes == 1; })) << "turning it on starts a pass";

    // A recorded pass shows its line; the interval of 12 hours shows as the day the pass runs at.
    ideas::updateWorkSourceSchedule(*workspace, projectID,
                                    {{QStringLiteral("hours"), 12}, {QStringLiteral("lastAttemptAt"), workspaceTimestamp(workspace->now())},
                                     {QStringLiteral("lastCount"), 3}, {QStringLiteral("unavailable"), QJsonArray{QStringLiteral("Git"), QStringLiteral("Codex")}}},
                                    false);
    // Twelve hours is not shown as such: the choice selects 24, labelled Every day. The open page
    // takes up the change made directly in the schedule.
    EXPECT_EQ(child<StudioLabeledChoice>(QStringLiteral("workSources.frequency"))->selection().toInt(), 24);
    EXPECT_EQ(ideas::WorkSourceSettings::intervalLabel(24), QStringLiteral("Every day"));
    // Only the count at the end of the line is compared; the part before the dot is left open.
    EXPECT_TRUE(child<QLabel>(QStringLiteral("workSources.status"))->text().endsWith(QStringLiteral(" · 3 new references")));
    EXPECT_EQ(child<QLabel>(QStringLiteral("workSources.availability"))->text(), QStringLiteral("Couldn’t read Git, Codex."));
    save(QStringLiteral("source-schedule-on.png"));

    // Choosing another interval resets the run state and starts a pass.
    page->configure(1, true);
    EXPECT_FALSE(ideas::workSourceSchedule(*workspace, projectID).contains(QStringLiteral("lastCount")));
    EXPECT_FALSE(visible(QStringLiteral("workSources.status")));
    ASSERT_TRUE(test::waitUntil([&] { return passes == 2; }));

    // Removing the last folder turns the switch off and disables it.
    click(QStringLiteral("workSources.projectFolder.remove"));
    EXPECT_FALSE(child<StudioToggle>(QStringLiteral("workSources.enabled"))->isChecked());
    EXPECT_FALSE(child(QStringLiteral("workSources.enabled"))->isEnabled());
    // The folder reads back as an empty string. A missing key would be undefined in JSON and would
    // not equal an empty string.
    EXPECT_EQ(ideas::workSourceSchedule(*workspace, projectID).value(QStringLiteral("codeFolder")), QString());
}

TEST_F(IdeaSourcePages, TheManualReviewPicksEditsAndSavesReferences)
{
    const QDateTime now = workspace->now();
    ideas::WorkContext::Result answer;
    // One more than the twenty that can be chosen, so the last item can show the limit. Origins
    // alternate, git for even numbers and claude for odd ones, and each item is a second older
    // than the one before.
    for (int i = 0; i < 21; ++i)
        answer.items << ideas::WorkReference{QStringLiteral("Work %1").arg(i), QStringLiteral("Text %1").arg(i),
                                             i % 2 ? ideas::WorkReference::Origin::claude : ideas::WorkReference::Origin::git,
                                             now.addSecs(-i)};
    answer.unavailable = {QStringLiteral("Codex")};
    std::optional<QString> chosen = place.path();
    QList<std::pair<std::optional<QString>, int>> asked;
    ideas::WorkSourceSettings::Services services;
    // The services capture these variables by reference, so the empty answer assigned near the end
    // is what the second review receives.
    services.chooseFolder = [&](const QString&) { return chosen; };
    services.collect = [&](std::optional<QString> code, std::optional<QString> notes, int limit) -> QCoro::Task<ideas::WorkContext::Result> {
        EXPECT_FALSE(notes.has_value()) << "a manual review never reads notes";
        asked.append({code, limit});
        co_return answer;
    };
    auto* page = show(new ideas::WorkSourceSettings(*workspace, services));
    click(QStringLiteral("workSources.review"));
    ASSERT_TRUE(test::waitUntil([&] { return page->found().has_value(); }));
    ASSERT_EQ(asked.size(), 1);
    // A manual review asks for up to 36 items, more than the twenty that can be chosen from them.
    EXPECT_EQ(asked[0].second, 36);
    EXPECT_EQ(child<QLabel>(QStringLiteral("workSources.foundAvailability"))->text(), QStringLiteral("Couldn’t read Codex."));
    // Nothing is chosen yet, so there is nothing to save.
    EXPECT_FALSE(child(QStringLiteral("workSources.save"))->isEnabled());

    // Twenty chosen: the others cannot be; one let go frees them again.
    for (int i = 0; i < 20; ++i) {
        // The switch that picks an item lies inside its disclosure, so the item has to be opened
        // before it can be clicked.
        disclose(QStringLiteral("workSources.item.%1").arg(i));
        click(QStringLiteral("workSources.item.%1.use").arg(i));
    }
    EXPECT_EQ(page->selected().size(), 20);
    disclose(QStringLiteral("workSources.item.20"));
    EXPECT_FALSE(child(QStringLiteral("workSources.item.20.use"))->isEnabled());
    // Letting item 19 go brings the count to nineteen, and item 20 becomes available at once.
    click(QStringLiteral("workSources.item.19.use"));
    EXPECT_TRUE(child(QStringLiteral("workSources.item.20.use"))->isEnabled());
    for (int i = 2; i < 19; ++i)
        click(QStringLiteral("workSources.item.%1.use").arg(i));
    // Items 2 to 18 were just let go and 19 before them, which leaves the first two.
    EXPECT_EQ(page->selected(), (QSet<int>{0, 1}));

    // An edited summary keeps its first 2,000 characters.
    auto* summary = child<QPlainTextEdit>(QStringLiteral("workSources.item.1.summary"));
    summary->setPlainText(QString(2100, u'e'));
    EXPECT_EQ(page->found()->items[1].text.size(), 2000);
    // Characters as the writer sees them: 1,500 emoji all stay, and a cut never splits one.
    QString emoji;
    // Each of these emoji takes two UTF-16 units, so the text has a size() of 3000 but only 1,500
    // characters. A limit counted in units would cut it.
    for (int i = 0; i < 1500; ++i)
        emoji += QStringLiteral("\U0001F600");
    summary->setPlainText(emoji);
    EXPECT_EQ(page->found()->items[1].text, emoji);
    // 1,999 letters and two emoji are 2,001 characters. The first emoji is number 2,000 and stays
    // whole, the second is dropped, and the result has a size() of 2,001.
    summary->setPlainText(QString(1999, u'e') + QStringLiteral("\U0001F600\U0001F600"));
    EXPECT_EQ(page->found()->items[1].text, QString(1999, u'e') + QStringLiteral("\U0001F600"));
    summary->setPlainText(QStringLiteral("Edited summary"));
    save(QStringLiteral("source-schedule-review.png"));

    click(QStringLiteral("workSources.save"));
    EXPECT_EQ(workspace->notice(), QStringLiteral("Saved 2 project references."));
    // Saving clears the selection, so the same references are not still ticked for a second save.
    EXPECT_TRUE(page->selected().isEmpty());
    // Shows that the text as edited on the page is stored, and not the one that was collected.
    bool edited = false;
    for (const WorkspaceRecord& record : workspace->records())
        edited = edited || (record.kind == RecordKind::source && record[RecordField::text] == QLatin1String("Edited summary"));
    EXPECT_TRUE(edited);
    // Item 0 can be chosen and sent again, but it is recognised as already saved and the notice
    // says so.
    click(QStringLiteral("workSources.item.0.use"));
    EXPECT_EQ(page->selected(), QSet<int>{0});
    EXPECT_TRUE(child(QStringLiteral("workSources.save"))->isEnabled());
    click(QStringLiteral("workSources.save"));
    EXPECT_EQ(workspace->notice(), QStringLiteral("These references are already saved."));

    // Nothing found: the sentence and no save button.
    answer = {};
    click(QStringLiteral("workSources.review"));
    // The earlier result stays in place until the new one arrives, so waiting for any result would
    // end too soon. The wait is for an empty one.
    ASSERT_TRUE(test::waitUntil([&] { return page->found() && page->found()->items.isEmpty(); }));
    EXPECT_TRUE(visible(QStringLiteral("workSources.nothingFound")));
    EXPECT_FALSE(visible(QStringLiteral("workSources.save")));
}

} // namespace
