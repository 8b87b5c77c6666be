// The long-form editor's state over real workspace files: what counts as unsaved, the first save
// of a new document, the three-way merge with changes made elsewhere, read-only states, the
// autosave wait, and the document's Markdown and HTML files.
#include "editors/LongFormEditor.h"
#include "editors/NewsletterFiles.h"
#include "platform/preferences/Preferences.h"
#include "workspace/RecordKinds.h"

#include "support/WorkspaceFiles.h"
#include "support/WorkspaceFixture.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace quillmere;
using editors::LongFormEditor;

namespace {

// Tests the long-form editor as an object without widgets, and the functions that turn its
// documents into files and back. An editor test starts from fresh() or storedDocument(), edits
// through setText() or setValue(), and compares three copies: the editor's working record, the
// base it last agreed on with the store, and the stored record. changeElsewhere() plays a second
// writer by saving through the same workspace, so the editor hears of the change. The file tests
// need no workspace; they use records in memory and temporary folders.
class LongFormTest : public test::WorkspaceFixture {
protected:
    // The record is in memory alone until an editor saves it, so a test can check that nothing was
    // stored.
    WorkspaceRecord fresh(const QString& kind = "newsletter")
    {
        WorkspaceRecord record = WorkspaceRecord::newRecord(kind, projectID, workspace->now());
        return record;
    }
    // A stored document with five paragraphs.
    WorkspaceRecord storedDocument(const QString& kind = "newsletter", const QString& state = "draft")
    {
        WorkspaceRecord record = fresh(kind);
        record.setText("title", "Issue");
        // Separate paragraphs give the merge something to work with: edits to different ones can
        // be combined, and edits to the same one collide.
        record.setText("body", "One\n\nTwo\n\nThree\n\nFour\n\nFive\n");
        record = workspace->save(record);
        // Other states go in as a second step, through putRecord(), after the text has been saved
        // as a draft. The record returned is the later one, so an editor opened on it starts level
        // with the store.
        if (state != "draft") {
            record.setText("state", state);
            record = putRecord(record);
        }
        return record;
    }
    // Another writer (the phone, the agent server) changes the stored copy.
    void changeElsewhere(const QString& id, const QString& key, const QString& value)
    {
        // Starts from the copy stored now, not from the editor's, so two calls in a row add up.
        // value() throws if the record isn't stored.
        WorkspaceRecord other = find(id).value();
        other.setText(key, value);
        workspace->save(other);
    }
    std::unique_ptr<Preferences> preferences = Preferences::temporary();
};

} // namespace

// A document that was never stored needs saving once it holds something the writer put in: title,
// subtitle, body or cover. Audience and e-mail are settings and don't count by themselves. A
// single space in the title does count, so nothing is trimmed for this check.
TEST_F(LongFormTest, WhatANewDocumentHasToStore)
{
    const struct {
        const char* name;
        QJsonObject fields;
        bool needsSave;
    } cases[] = {
        {"untouched", {}, false},
        {"audience and e-mail only", {{"audience", "only_paid"}, {"sendEmail", false}}, false},
        {"a space in the title", {{"title", " "}}, true},
        {"subtitle", {{"subtitle", "s"}}, true},
        {"body", {{"body", "b"}}, true},
        {"a cover key", {{"coverImage", QJsonObject{{"file", "a.png"}}}}, true},
    };
    for (const auto& c : cases) {
        LongFormEditor editor(*workspace, fresh());
        for (auto it = c.fields.begin(); it != c.fields.end(); ++it)
            editor.setValue(QLatin1StringView(it.key().toLatin1()), it.value());
        EXPECT_EQ(editor.needsSave(), c.needsSave) << c.name;
        if (!c.needsSave) {
            // With nothing to store, save() reports success and writes no record, so closing an
            // untouched document leaves nothing behind.
            EXPECT_TRUE(editor.save()) << c.name;
            EXPECT_FALSE(find(editor.record().id())) << c.name;
        }
    }
}

// For a stored document an edit is a difference from the base, not a call to setValue(). Setting
// the title to "Issue" again changes nothing, and a cover that isn't an object reads as no cover,
// which is what the base has.
TEST_F(LongFormTest, WhatCountsAsAnEdit)
{
    const WorkspaceRecord base = storedDocument();
    const struct {
        const char* name;
        const char* key;
        std::optional<QJsonValue> value;
        bool edits;
    } cases[] = {
        {"same title", "title", QJsonValue("Issue"), false},
        {"title", "title", QJsonValue("Issue 2"), true},
        {"audience", "audience", QJsonValue("founding"), true},
        {"e-mail set to what a non-Bool reads as", "sendEmail", QJsonValue("yes"), true},
        {"cover added", "coverImage", QJsonValue(QJsonObject{{"file", "a.png"}}), true},
        {"a cover that is no object", "coverImage", QJsonValue("a.png"), false},
    };
    // A new editor for each case keeps one case's edits out of the next.
    for (const auto& c : cases) {
        LongFormEditor editor(*workspace, base);
        editor.setValue(QLatin1StringView(c.key), c.value);
        // The stored newsletter e-mails (true); "yes" reads as false, which differs.
        EXPECT_EQ(editor.hasEdits(), c.edits) << c.name;
        // Once a document is stored, needsSave() agrees with hasEdits(); the special rule for new
        // documents no longer applies.
        EXPECT_EQ(editor.needsSave(), c.edits) << c.name;
    }
}

// Follows two things through the first save: the text must survive a refusal for want of a title,
// and completedWriting must go up once for a document whose first save has a body.
TEST_F(LongFormTest, AnUntitledDocumentKeepsItsTextUntilItHasATitleAndCountsOnce)
{
    // Starts the counter at a known value, so the 1 expected further down can come only from this
    // document.
    preferences->set(Preferences::Key::completedWriting, 0);
    LongFormEditor editor(*workspace, fresh());
    editor.setPreferences(preferences.get());
    QSignalSpy dirty(&editor, &LongFormEditor::dirtyChanged);
    editor.setText(RecordField::body, "My words");
    EXPECT_FALSE(editor.save());
    EXPECT_EQ(editor.saveError(), "Enter a title before saving.");
    EXPECT_EQ(editor.record()[RecordField::body], "My words");
    EXPECT_FALSE(find(editor.record().id()));
    // The signal marks the step from clean to dirty. The refused save leaves the editor dirty, so
    // it adds no second signal.
    EXPECT_EQ(dirty.size(), 1);

    editor.setText(RecordField::title, "Now titled");
    EXPECT_TRUE(editor.save());
    EXPECT_FALSE(editor.saveError());
    const WorkspaceRecord saved = stored(editor.record().id());
    EXPECT_EQ(saved[RecordField::body], "My words");
    // A successful save brings the base level with the working record, which is why nothing counts
    // as unsaved afterwards.
    EXPECT_EQ(editor.base(), editor.record());
    EXPECT_FALSE(editor.needsSave());
    EXPECT_EQ(preferences->get(Preferences::Key::completedWriting).toInt(), 1);

    // Later saves of the same document do not count again.
    editor.setText(RecordField::body, "More words");
    EXPECT_TRUE(editor.save());
    EXPECT_EQ(preferences->get(Preferences::Key::completedWriting).toInt(), 1);

    // A first save with only a title does not count; the counter never passes five.
    LongFormEditor titled(*workspace, fresh("script"));
    titled.setPreferences(preferences.get());
    titled.setText(RecordField::title, "Only a title");
    EXPECT_TRUE(titled.save());
    EXPECT_EQ(preferences->get(Preferences::Key::completedWriting).toInt(), 1);
    // Set to the limit and followed by a first save with title and body, which would otherwise
    // count and give 6.
    preferences->set(Preferences::Key::completedWriting, 5);
    LongFormEditor full(*workspace, fresh("article"));
    full.setPreferences(preferences.get());
    full.setText(RecordField::title, "T");
    full.setText(RecordField::body, "Text");
    EXPECT_TRUE(full.save());
    EXPECT_EQ(preferences->get(Preferences::Key::completedWriting).toInt(), 5);
}

// The numbers here depend on the editor's wait. The second edit comes after 300 ms and the store
// is checked 500 ms later, so the wait must be longer than 500 ms and shorter than 800 ms for the
// test to tell a restart from a plain delay. If the wait changes, these have to change with it.
TEST_F(LongFormTest, AutosaveWaitsForAPauseAndStoresOnce)
{
    LongFormEditor editor(*workspace, fresh());
    editor.setText(RecordField::title, "Pause");
    EXPECT_TRUE(editor.autosavePending());
    QTest::qWait(300);
    editor.setText(RecordField::body, "Still typing");
    // Each of the two edits started the wait again.
    EXPECT_EQ(editor.autosaveRestarts(), 2);
    QTest::qWait(500);
    // The restart pushed the save back past the first wait's end.
    EXPECT_FALSE(find(editor.record().id()));
    // Polls for up to two more seconds, so the test goes on as soon as the save lands.
    ASSERT_TRUE(test::waitUntil([&] { return find(editor.record().id()).has_value(); }, 2000));
    // Revision 1 means that both edits went into a single store.
    EXPECT_EQ(stored(editor.record().id()).fields.value("revision").toInt(), 1);
    EXPECT_FALSE(editor.autosavePending());
    EXPECT_FALSE(editor.needsSave());

    // Typing back to what is stored stops the wait: nothing is left to store.
    editor.setText(RecordField::body, "Still typing!");
    EXPECT_TRUE(editor.autosavePending());
    editor.setText(RecordField::body, "Still typing");
    EXPECT_FALSE(editor.autosavePending());
}

// The merge compares the base, the editor's copy and the stored copy. A field changed on one side
// takes that side's value: the title comes from here and the subtitle from the phone. The body
// changed on both sides but in different paragraphs, so the result has the phone's Two and the
// writer's Five.
TEST_F(LongFormTest, MergesWithChangesMadeElsewhere)
{
    const WorkspaceRecord base = storedDocument();
    LongFormEditor editor(*workspace, base);
    editor.setText(RecordField::body, "One\n\nTwo\n\nThree\n\nFour\n\nFive, edited here\n");
    editor.setText(RecordField::title, "Writer's title");
    // No value means removing the field. The base has no cover, so this changes nothing and must
    // not disturb the merge.
    editor.setValue(editors::coverImageField, std::nullopt);
    changeElsewhere(base.id(), "body", "One\n\nTwo, edited on the phone\n\nThree\n\nFour\n\nFive\n");
    // Builds on the copy stored by the call above, so the phone's paragraph and its subtitle are
    // both there when the editor saves.
    changeElsewhere(base.id(), "subtitle", "Phone subtitle");
    // Unsaved edits are not replaced by the outside change.
    EXPECT_EQ(editor.record()[RecordField::title], "Writer's title");
    ASSERT_TRUE(editor.save());
    const WorkspaceRecord saved = stored(base.id());
    EXPECT_EQ(saved[RecordField::body], "One\n\nTwo, edited on the phone\n\nThree\n\nFour\n\nFive, edited here\n");
    EXPECT_EQ(saved[RecordField::title], "Writer's title");
    EXPECT_EQ(saved[RecordField::subtitle], "Phone subtitle");
    // The editor takes on the merged result and not just its own text, so further typing starts
    // from a body that includes the phone's paragraph.
    EXPECT_EQ(editor.record(), saved);
}

// On a workspace left on disk, the editor reads its stored copy by its id: it opens, follows a
// change made elsewhere and saves without reading every record.
TEST_F(LongFormTest, OnAWorkspaceLeftOnDiskTheEditorReadsOnlyItsDocument)
{
    const WorkspaceRecord base = storedDocument();
    // Twenty more documents, so that reading everything would be a different thing from reading
    // one.
    for (int i = 0; i < 20; ++i)
        storedDocument("script");
    // Replaces the fixture's workspace with one opened on the same folder. base is a copy, so it
    // stays usable after the old workspace is gone.
    workspace = std::make_unique<Workspace>(folder.path(), nullptr, Workspace::Opening::onDemand);
    LongFormEditor editor(*workspace, *workspace->storedRecord(base.id()));
    EXPECT_TRUE(editor.canEdit());
    editor.setText(RecordField::title, "Writer's title");
    // The outside change is written out with storedRecord(), which takes an id, instead of
    // changeElsewhere(), which goes through find().
    WorkspaceRecord elsewhere = *workspace->storedRecord(base.id());
    elsewhere.setText("subtitle", "Phone subtitle");
    workspace->save(elsewhere);
    ASSERT_TRUE(editor.save());
    const WorkspaceRecord saved = *workspace->storedRecord(base.id());
    EXPECT_EQ(saved[RecordField::title], "Writer's title");
    EXPECT_EQ(saved[RecordField::subtitle], "Phone subtitle");
    // The point of the test: after opening, an outside change and a save, the full set of records
    // still hasn't been loaded.
    EXPECT_FALSE(workspace->recordsRead());
}

// A removal has to travel through the save as a change of its own. If the missing key were taken
// for "not changed here", the stored cover would come back.
TEST_F(LongFormTest, RemovingTheCoverRemovesItFromTheStoredCopy)
{
    WorkspaceRecord withCover = storedDocument();
    withCover.fields.insert("coverImage", QJsonObject{{"file", "a.png"}, {"origin", "Attached"}});
    withCover = workspace->save(withCover);
    LongFormEditor editor(*workspace, withCover);
    editor.setValue(editors::coverImageField, std::nullopt);
    ASSERT_TRUE(editor.save());
    // The key itself must be gone, not left behind with an empty value.
    EXPECT_FALSE(stored(withCover.id()).fields.contains("coverImage"));
}

// Both sides change the paragraph "Three" of the base, so there is no result that keeps both.
// save() returns false and writes nothing, which leaves each version where it was.
TEST_F(LongFormTest, AConflictKeepsTheWritersTextAndTheStoredVersion)
{
    const WorkspaceRecord base = storedDocument();
    LongFormEditor editor(*workspace, base);
    editor.setText(RecordField::body, "One\n\nTwo\n\nThree, mine\n\nFour\n\nFive\n");
    changeElsewhere(base.id(), "body", "One\n\nTwo\n\nThree, theirs\n\nFour\n\nFive\n");
    EXPECT_FALSE(editor.save());
    EXPECT_EQ(editor.saveError(), "Both versions changed the same part of this newsletter. Your edits are still open here.");
    EXPECT_EQ(editor.record()[RecordField::body], "One\n\nTwo\n\nThree, mine\n\nFour\n\nFive\n");
    EXPECT_EQ(stored(base.id())[RecordField::body], "One\n\nTwo\n\nThree, theirs\n\nFour\n\nFive\n");
    // The edits still count as unsaved, so the writer can change the text and try again.
    EXPECT_TRUE(editor.needsSave());
}

// Each state is tried with the same edit. Typing always reaches the working copy; what the state
// decides is whether save() writes it.
TEST_F(LongFormTest, OnlyDraftAndSyncedStatesAreEditable)
{
    const struct {
        const char* state;
        bool editable;
    } cases[] = {{"draft", true}, {"synced", true}, {"syncing", false}, {"scheduled", false}, {"published", false},
                 {"uncertain", false}};
    for (const auto& c : cases) {
        const WorkspaceRecord base = storedDocument("newsletter", c.state);
        LongFormEditor editor(*workspace, base);
        EXPECT_EQ(editor.canEdit(), c.editable) << c.state;
        editor.setText(RecordField::body, "Changed");
        EXPECT_EQ(editor.save(), c.editable) << c.state;
        // A read-only document makes save() return false without a sentence. A caller therefore
        // can't take false alone to mean that there is an error to show.
        EXPECT_FALSE(editor.saveError()) << c.state;
        // The comparison gives true when the edit was stored, so a single line covers both kinds
        // of state.
        EXPECT_EQ(stored(base.id())[RecordField::body] == "Changed", c.editable) << c.state;
        EXPECT_EQ(editor.record()[RecordField::body], "Changed") << c.state;
    }
}

TEST_F(LongFormTest, TurningReadOnlyBetweenCheckAndStoreFailsWithTheStoresSentence)
{
    const WorkspaceRecord base = storedDocument();
    LongFormEditor editor(*workspace, base);
    editor.setText(RecordField::body, "Edited");
    // The editor's check passes on its working copy; the store refuses the locked stored copy.
    WorkspaceRecord locked = find(base.id()).value();
    locked.setText("state", "scheduled");
    // Written straight to the database, so the editor isn't told. A change through
    // changeElsewhere() would go by way of the workspace, and this gap between check and store
    // would not arise.
    workspace->database()->writeRecord(locked);
    EXPECT_TRUE(editor.canEdit());
    EXPECT_FALSE(editor.save());
    // This sentence comes from the store's refusal and is passed on, unlike the silent false of a
    // document the editor itself knows to be read-only.
    EXPECT_EQ(editor.saveError(), "Check this newsletter in Substack before editing.");
}

TEST_F(LongFormTest, StoreRefusalsBecomeTheEditorsSentence)
{
    // Removed elsewhere after it was stored once.
    const WorkspaceRecord gone = storedDocument("script");
    LongFormEditor editor(*workspace, gone);
    editor.setText(RecordField::body, "Edited");
    // Trashing and deleting are separate steps, and the record is looked up again between them so
    // that the second acts on the trashed copy.
    workspace->trashLibraryItem(find(gone.id()).value());
    workspace->deleteLibraryItem(find(gone.id()).value());
    EXPECT_FALSE(editor.save());
    EXPECT_EQ(editor.saveError(), "This newsletter is no longer available.");
    // The working copy is all that is left of the text now, so a failed save must not clear it.
    EXPECT_EQ(editor.record()[RecordField::body], "Edited");

    // A project deleted elsewhere, and a field over its limit.
    WorkspaceRecord orphan = fresh("article");
    // Overwrites the project that fresh() filled in with an id that no project has.
    orphan.fields.insert("projectId", "no-such-project");
    LongFormEditor orphaned(*workspace, orphan);
    orphaned.setText(RecordField::title, "T");
    EXPECT_FALSE(orphaned.save());
    EXPECT_EQ(orphaned.saveError(), "Choose an existing project.");
    LongFormEditor longTitle(*workspace, fresh());
    // One character over the limit of 300.
    longTitle.setText(RecordField::title, QString(301, 'x'));
    EXPECT_FALSE(longTitle.save());
    EXPECT_EQ(longTitle.saveError(), "Shorten the title to 300 characters or less.");
    EXPECT_TRUE(longTitle.needsSave());
}

// The first outside change arrives while the editor is clean and is taken in; the second arrives
// after an edit and is held back.
TEST_F(LongFormTest, TakesInOutsideChangesOnlyWithoutUnsavedEdits)
{
    const WorkspaceRecord base = storedDocument();
    LongFormEditor editor(*workspace, base);
    QSignalSpy replaced(&editor, &LongFormEditor::recordReplaced);
    changeElsewhere(base.id(), "subtitle", "From the phone");
    EXPECT_EQ(editor.record()[RecordField::subtitle], "From the phone");
    // The base moves along with the record. If it stayed behind, the phone's subtitle would look
    // like an edit made here.
    EXPECT_EQ(editor.base(), editor.record());
    // One outside change gives one signal, which tells listeners that the whole record was
    // replaced.
    EXPECT_EQ(replaced.size(), 1);
    editor.setText(RecordField::title, "Mine");
    changeElsewhere(base.id(), "subtitle", "Again");
    // The second change isn't lost: it is in the stored copy, and a later save would merge it as
    // shown in the merge test.
    EXPECT_EQ(editor.record()[RecordField::subtitle], "From the phone");
    EXPECT_EQ(editor.record()[RecordField::title], "Mine");
}

TEST_F(LongFormTest, ARunningNewsletterOperationMakesOnlyNewslettersUnavailable)
{
    bool busy = true;
    LongFormEditor newsletter(*workspace, storedDocument("newsletter"));
    // The editor keeps the function and not its answer. Setting busy to false further down is
    // enough to make the newsletter available again.
    newsletter.setSubstackBusy([&busy] { return busy; });
    LongFormEditor article(*workspace, storedDocument("article"));
    article.setSubstackBusy([&busy] { return busy; });
    EXPECT_TRUE(newsletter.isUnavailable());
    EXPECT_FALSE(article.isUnavailable());
    // Saving is not blocked by it.
    newsletter.setText(RecordField::body, "Edited while busy");
    // Being unavailable and being read-only are different things: an edit made during the
    // operation can still be stored.
    EXPECT_TRUE(newsletter.save());
    busy = false;
    EXPECT_FALSE(newsletter.isUnavailable());
    // A second reason to be unavailable, enough by itself while no operation is running.
    newsletter.setWriting(true);
    EXPECT_TRUE(newsletter.isUnavailable());
}

// --- files ------------------------------------------------------------------------------------

TEST(NewsletterFiles, ImportTakesTheTitleLineOrTheFileName)
{
    using editors::ImportedMarkdown;
    // The title comes from a first line with one hash sign, a space and some text; the blank line
    // after it is dropped. In other cases the file name becomes the title and the text stays
    // whole, even a first line such as "## Sub". Windows line ends become "\n" and a byte-order
    // mark is removed. A subtitle written by the export isn't read back as one: "*Sub*" stays in
    // the body.
    const struct {
        const char* name;
        QString text;
        ImportedMarkdown expected;
    } cases[] = {
        {"title line", "# Hello\n\nBody\n", {"Hello", "Body\n"}},
        {"windows line ends and a byte-order mark", QString(QChar(0xFEFF)) + "# Hi \r\n\r\nText\r\n", {"Hi", "Text\n"}},
        {"a title of spaces", "#    \nBody", {"file", "#    \nBody"}},
        {"two hash signs", "## Sub\nBody", {"file", "## Sub\nBody"}},
        {"one line", "# Only", {"Only", ""}},
        {"exported with a subtitle", "# T\n\n*Sub*\n\nBody", {"T", "*Sub*\n\nBody"}},
        {"no title", "Just text", {"file", "Just text"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(newsletters::NewsletterDocument::importMarkdown(c.text, "file"), c.expected) << c.name;
}

// The limit is counted in bytes and includes its end: 800,000 are accepted and 800,001 refused.
TEST(NewsletterFiles, ImportReadsFilesUpTo800KBOfUtf8)
{
    test::TempFolder folder;
    // Returns the path, so a file can be written and read in one expression.
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(folder.file(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    const QString exact = write("exact.md", QByteArray(800'000, 'a'));
    const auto read = editors::readMarkdownFile(exact);
    // Index 0 holds the document and index 1 the sentence for the writer. Stopping here avoids the
    // exception that std::get throws for the wrong one.
    ASSERT_EQ(read.index(), 0u);
    // The file has no title line, so its name without the extension is used.
    EXPECT_EQ(std::get<0>(read).title, "exact");
    EXPECT_EQ(std::get<0>(read).body.size(), 800'000);
    const auto over = editors::readMarkdownFile(write("over.md", QByteArray(800'001, 'a')));
    EXPECT_EQ(std::get<1>(over), "Choose a Markdown file under 800 KB.");
    // A folder can't be read as a file and gets the same sentence as one that is too large.
    const auto folderRead = editors::readMarkdownFile(folder.path());
    EXPECT_EQ(std::get<1>(folderRead), "Choose a Markdown file under 800 KB.");
    // The bytes ff and fe never occur in UTF-8, so this file is refused instead of being opened
    // with replacement characters.
    const auto broken = editors::readMarkdownFile(write("broken.md", QByteArray("# T\n\xff\xfe text")));
    EXPECT_EQ(std::get<1>(broken), "The Markdown file isn’t valid UTF-8 text.");
}

// The same record goes through both exports. Markdown keeps the text as written, while HTML
// escapes it, because there the title and body would otherwise become markup.
TEST(NewsletterFiles, ExportsEscapeOutsideTextInHtmlOnly)
{
    // The fields gather the awkward cases: quotes and tags in the title, a subtitle of two spaces,
    // and in the body a script, a script link, a web link with "&" and quotes, and a raw block.
    // The subtitle isn't treated as missing, so both exports keep it with its spaces.
    WorkspaceRecord record("newsletter", {{"title", "Tom & \"Jerry\" <b>'s</b>"},
                                          {"subtitle", "  "},
                                          {"body", "Hello <script>alert(1)</script> & [x](javascript:alert(1)) "
                                                   "[ok](https://example.com/?a=1&b=\"2\")\n\n<div onclick=\"x\">raw</div>\n"}});
    EXPECT_EQ(editors::markdownExport(record),
              QString("# Tom & \"Jerry\" <b>'s</b>\n\n*  *\n\n" + record["body"]));
    const auto page = editors::htmlPage(record);
    ASSERT_EQ(page.index(), 0u);
    const QString html = std::get<0>(page);
    const QString title = "Tom &amp; &quot;Jerry&quot; &lt;b&gt;&#39;s&lt;/b&gt;";
    EXPECT_TRUE(html.startsWith(R"(<!doctype html><html lang="en"><head><meta charset="utf-8"><title>)" + title
                                + "</title></head><body><h1>" + title + "</h1><p><em>  </em></p><article>"))
        << html.toStdString();
    EXPECT_TRUE(html.endsWith("</article></body></html>"));
    // Looks for the tag with its opening bracket, so the escaped form, which shows as plain text,
    // is allowed.
    EXPECT_FALSE(html.contains("<script")) << html.toStdString();
    EXPECT_FALSE(html.contains("javascript:")) << html.toStdString();
    // Raw HTML is shown as its text, escaped, never as markup.
    EXPECT_FALSE(html.contains("<div")) << html.toStdString();
    EXPECT_TRUE(html.contains("&lt;div onclick=&quot;x&quot;&gt;raw&lt;/div&gt;")) << html.toStdString();
    // A bare quote from the web link's address would end the attribute early, so it must appear
    // encoded.
    EXPECT_FALSE(html.contains("\"2\"")) << html.toStdString();
    EXPECT_TRUE(html.contains("Hello")) << html.toStdString();

    // One character over the limit, which gives a sentence instead of a page.
    WorkspaceRecord untitled("newsletter", {{"title", "a/b"}, {"body", QString(200'001, 'x')}});
    EXPECT_EQ(std::get<1>(editors::htmlPage(untitled)), "Use Markdown with up to 200,000 characters.");
    // The slash would be read as a folder separator, so "a/b" becomes "a-b".
    EXPECT_EQ(editors::suggestedFileName(untitled, ".md"), "a-b.md");
    // A record without a title gets the same "Untitled" in the file name and, below, in the page's
    // heading.
    EXPECT_EQ(editors::suggestedFileName(WorkspaceRecord("newsletter", {}), ".html"), "Untitled.html");
    EXPECT_TRUE(std::get<0>(editors::htmlPage(WorkspaceRecord("newsletter", {}))).contains("<h1>Untitled</h1>"));
}

// Links that would open a share, start a program or leave the page are dropped, their words kept.
TEST(NewsletterFiles, TheHtmlExportKeepsOnlyWebAndMailLinks)
{
    const struct {
        const char* destination;
        bool kept;
    } cases[]{
        {"smb://server/share/notes.pdf", false},
        {"ms-msdt:/id PCWDiagnostic", false},
        {"ftp://example.com/file", false},
        {"../../secrets.html", false},
        {"https://example.com/post", true},
        {"mailto:editor@example.com", true},
    };
    for (const auto& c : cases) {
        // The angle brackets let Markdown accept a destination that contains a space, as one of
        // the cases does. Without them it wouldn't be a link at all, and the case would pass for
        // the wrong reason.
        const WorkspaceRecord record("newsletter", {{"title", "Links"}, {"body", QString("Read [the words](<%1>) here.").arg(c.destination)}});
        const auto page = editors::htmlPage(record);
        ASSERT_EQ(page.index(), 0u) << c.destination;
        const QString html = std::get<0>(page);
        EXPECT_EQ(html.contains("<a "), c.kept) << c.destination << " " << html.toStdString();
        // Searches for the address as HTML would write it, so a dropped link may not leave its
        // address behind as text either.
        EXPECT_EQ(html.contains(QString(c.destination).toHtmlEscaped()), c.kept) << c.destination;
        EXPECT_TRUE(html.contains("the words")) << c.destination;
    }
}

// The copy starts as a new draft in the same project. It has its own id and no revision, and it
// takes the text and settings but not the scheduled state.
TEST(NewsletterFiles, ALocalCopyFitsItsTitleAndKeepsTheText)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The title is 301 UTF-16 units long: 299 letters and one emoji, which takes two.
    WorkspaceRecord source("newsletter", {{"id", "old"}, {"projectId", "p"}, {"state", "scheduled"},
                                          {"title", QString(QString(299, 'x') + QString::fromUtf16(u"\U0001F600"))},
                                          {"subtitle", "S"}, {"body", "B"}, {"audience", "founding"}, {"sendEmail", false},
                                          {"coverImage", QJsonObject{{"file", "c.png"}}}, {"revision", 4}});
    const WorkspaceRecord copy = newsletters::NewsletterDocument::localCopy(source, now);
    EXPECT_NE(copy.id(), "old");
    EXPECT_EQ(copy.projectID(), "p");
    EXPECT_EQ(copy["state"], "draft");
    EXPECT_FALSE(copy.fields.contains("revision"));
    // The suffix " (copy)" takes 7 of the 300 characters allowed, which leaves room for 293
    // letters.
    EXPECT_EQ(copy["title"], QString(QString(293, 'x') + " (copy)"));
    for (const char* key : {"subtitle", "body", "audience", "sendEmail", "coverImage"})
        EXPECT_EQ(copy.fields.value(key), source.fields.value(key)) << key;
    // A surrogate pair is never cut in half.
    source.setText("title", QString(292, 'x') + QString::fromUtf16(u"\U0001F600") + "tail");
    // The emoji takes up units 293 and 294, so a cut after 293 would split it. The cut moves back
    // to 292, and the title ends up 299 long.
    EXPECT_EQ(newsletters::NewsletterDocument::localCopy(source, now)["title"], QString(QString(292, 'x') + " (copy)"));
}

TEST(NewsletterFiles, WritesReplaceTheFileWhole)
{
    test::TempFolder folder;
    const QString path = folder.file("out.md");
    // The function returns an error sentence if there is one, so false here means that the file
    // was written.
    EXPECT_FALSE(editors::writeTextFile(path, "first, longer text"));
    // Shorter than the first text on purpose: if the file were overwritten in place, the end of
    // the longer text would still be there.
    EXPECT_FALSE(editors::writeTextFile(path, "second"));
    EXPECT_EQ(test::fileBytes(path), "second");
    // The folder "missing" doesn't exist and isn't created for the caller; the failure comes back
    // as a value.
    EXPECT_TRUE(editors::writeTextFile(folder.file("missing/out.md"), "x").has_value());
}
