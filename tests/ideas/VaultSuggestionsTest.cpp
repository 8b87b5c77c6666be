// Suggestions from previewed vault notes over a real workspace and vault folder, with a recording
// model: what the model is given, what is stored, and each refusal leaving nothing behind.
#include "ideas/VaultSuggestions.h"

#include "ideas/ObsidianVault.h"
#include "providers/ContentStudio.h"
#include "support/RecordingWritingModel.h"
#include "support/WorkspaceFixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>

namespace quillmere::test {
namespace {

// The fixture previews two notes and keeps the results as the references a writer would send on,
// and a recording model stands in for the real one. suggest() runs the whole path from references
// through the model to stored records, and refusal() runs the same path but returns the error
// message. Tests change `references`, the files or the queued answer between runs to reach a
// particular check.
class VaultSuggestions : public WorkspaceFixture {
protected:
    TempFolder place;
    RecordingWritingModel model;
    QList<QJsonObject> references;

    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        // Both notes and the setting must be in place before the preview, which reads them through
        // the connected vault. Selecting b before a lets the tests tell selection order from
        // sorted order.
        note(QStringLiteral("b.md"), "Second note");
        note(QStringLiteral("a.md"), "First note");
        workspace->set(QStringLiteral("obsidianVault"), QJsonObject{{QStringLiteral("path"), place.path()}});
        for (const auto& preview : ideas::connectedVault(*workspace, false).preview({QStringLiteral("b.md"), QStringLiteral("a.md")}).notes)
            references << preview.toJson();
    }

    // Truncating lets a test replace a note's content, and the file is closed when `file` goes out
    // of scope, so the new bytes are on disk on return.
    void note(const QString& name, const QByteArray& bytes) const
    {
        QFile file(place.file(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    static QJsonObject idea(const QString& title, const QJsonArray& noteIDs)
    {
        return {{QStringLiteral("title"), title}, {QStringLiteral("summary"), QString(QStringLiteral("A summary of ") + title)},
                {QStringLiteral("noteIds"), noteIDs}};
    }

    // Waits for the task to finish and returns the number of suggestions stored.
    int suggest()
    {
        const ContentStudio studio(*workspace, false, model.model());
        return await(ideas::suggestVaultIdeas(studio, projectID, references));
    }
    QString refusal()
    {
        return errorOf([&] { suggest(); });
    }

    QList<WorkspaceRecord> suggestions() const { return ofKind(QStringLiteral("personal-inbox")); }
};

TEST_F(VaultSuggestions, StoresEachConceptAsAPendingSuggestionCitingTheSelection)
{
    // The first idea has spaces around its title and cites b, a, b; it is stored with the title
    // "One" and the ids a, b, sorted and without the repeat.
    model.answer({{QStringLiteral("ideas"), QJsonArray{idea(QStringLiteral(" One "), {QStringLiteral("b.md"), QStringLiteral("a.md"), QStringLiteral("b.md")}),
                                                       idea(QStringLiteral("Two"), {QStringLiteral("a.md")})}}});
    EXPECT_EQ(suggest(), 2);
    ASSERT_EQ(model.calls().size(), 1);
    // The fixed length catches an edit to the instructions, which the next comparison would miss
    // because both of its sides would change together. Update the number with the text.
    EXPECT_EQ(model.calls()[0].instructions.size(), 285);
    EXPECT_EQ(model.calls()[0].instructions, ideas::vaultSuggestionInstructions());
    const QJsonArray given = model.calls()[0].context.value(QStringLiteral("notes")).toArray();
    ASSERT_EQ(given.size(), 2);
    // The model receives the notes in the order of the selection, so b.md comes first.
    EXPECT_EQ(given[0].toObject().value(QStringLiteral("text")), QStringLiteral("Second note"));
    EXPECT_TRUE(model.calls()[0].context.value(QStringLiteral("project")).isObject());

    const QList<WorkspaceRecord> stored = suggestions();
    ASSERT_EQ(stored.size(), 2);
    // The order of the stored records is not relied on, so the record is picked by its title.
    const WorkspaceRecord& one = stored[0][QStringLiteral("title")] == QLatin1String("One") ? stored[0] : stored[1];
    EXPECT_EQ(one[QStringLiteral("origin")], QStringLiteral("Obsidian notes"));
    EXPECT_EQ(one[QStringLiteral("status")], QStringLiteral("pending"));
    EXPECT_EQ(one.fields.value(QStringLiteral("noteIds")), (QJsonArray{QStringLiteral("a.md"), QStringLiteral("b.md")}));

    // An empty list is a valid answer that stores nothing, not an error.
    model.answer({{QStringLiteral("ideas"), QJsonArray()}});
    EXPECT_EQ(suggest(), 0);
}

TEST_F(VaultSuggestions, RefusalsStoreNothing)
{
    // The copy keeps the valid references, since the following cases overwrite the member that
    // suggest() reads.
    const QList<QJsonObject> previewed = references;
    references = {previewed[0], QJsonObject{{QStringLiteral("title"), QStringLiteral("no id")}}};
    EXPECT_EQ(refusal(), QStringLiteral("Choose distinct previewed notes."));
    references = {previewed[0], previewed[0]};
    EXPECT_EQ(refusal(), QStringLiteral("Choose distinct previewed notes."));
    references = {};
    EXPECT_EQ(refusal(), QStringLiteral("Choose one to eight different vault notes."));

    // One byte changed since the preview: the model is never asked.
    references = previewed;
    note(QStringLiteral("a.md"), "First note!");
    EXPECT_EQ(refusal(), QStringLiteral("Preview the notes again before sending their contents to the model."));
    // No call has been recorded so far, so the four refusals above all happen before the model is
    // asked.
    EXPECT_TRUE(model.calls().isEmpty());
    // Restoring the same bytes makes the old references valid again, so the cases below get as far
    // as the model's answer.
    note(QStringLiteral("a.md"), "First note");

    QJsonArray seven;
    for (int i = 0; i < 7; ++i)
        seven << idea(QStringLiteral("Idea %1").arg(i), {QStringLiteral("a.md")});
    // Each of the seven ideas is valid alone; the list is refused as a whole and not shortened.
    model.answer({{QStringLiteral("ideas"), seven}});
    EXPECT_EQ(refusal(), QStringLiteral("The model didn’t return a readable list of suggestions."));
    // The first two ideas cite selected notes and only the third does not. Nothing from the list
    // is stored, so every idea has to be checked before the first is saved.
    model.answer({{QStringLiteral("ideas"), QJsonArray{idea(QStringLiteral("A"), {QStringLiteral("a.md")}), idea(QStringLiteral("B"), {QStringLiteral("b.md")}),
                                                       idea(QStringLiteral("C"), {QStringLiteral("c.md")})}}});
    EXPECT_EQ(refusal(), QStringLiteral("The model referred to a note outside the selection."));
    model.answer({{QStringLiteral("ideas"), QJsonArray{idea(QString(201, u't'), {QStringLiteral("a.md")})}}});
    EXPECT_EQ(refusal(), QStringLiteral("Title must contain up to 200 characters."));

    // The writer connects another folder while the model works.
    TempFolder other;
    // The hook runs during the model call, after the references were accepted, so this change is
    // found only if the vault is compared again once the answer arrives.
    model.state->duringCall = [&] {
        workspace->set(QStringLiteral("obsidianVault"), QJsonObject{{QStringLiteral("path"), other.path()}});
    };
    model.answer({{QStringLiteral("ideas"), QJsonArray{idea(QStringLiteral("A"), {QStringLiteral("a.md")})}}});
    EXPECT_EQ(refusal(), QStringLiteral("The connected vault changed during generation."));
    // One check at the end covers every refusal in the test, since a record left by any of them
    // would still be here.
    EXPECT_TRUE(suggestions().isEmpty());
}

} // namespace
} // namespace quillmere::test
