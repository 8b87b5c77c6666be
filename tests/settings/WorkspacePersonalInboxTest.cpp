/*
 * Exercises how agent suggestions for a writer's profile and project context are admitted, stored
 * and reviewed in a workspace. A suggestion enters as a pending record, and a review by id accepts
 * or dismisses it; accepting changes the profile or creates a source. Profile saves go through a
 * separate path that compares the caller's base profile with the stored one. Several tests open a
 * second workspace or reopen the folder, so that the result depends on what is stored and not on
 * what one object holds in memory.
 */
#include "support/WorkspaceFixture.h"
#include "settings/WorkspacePersonalInbox.h"

using namespace quillmere;
using quillmere::test::errorOf;

namespace {

// Starts tests with agent access on, since suggestions are refused without it.
class PersonalInbox : public test::WorkspaceFixture {
protected:
    void SetUp() override
    {
        // The base setup has to run first, because the next line already uses workspace.
        WorkspaceFixture::SetUp();
        workspace->set("mcpEnabled", true);
    }
    // Reads the settings afresh on each call, so a result kept in a variable is a snapshot that
    // later writes leave behind. A missing profile comes back as an empty object.
    QJsonObject profile() const { return workspace->settings().value("personalProfile").toObject(); }
};

} // namespace

TEST_F(PersonalInbox, AgentSuggestionsNeedAgentAccessAsStored)
{
    workspace->set("mcpEnabled", false);
    EXPECT_EQ(errorOf([&] { settings::suggestProfile(*workspace, {{"voice", "Dry"}}); }), "Turn on agent access in Quillmere Settings.");
    EXPECT_EQ(errorOf([&] { settings::suggestContext(*workspace, projectID, "Title", "Summary", "", std::nullopt); }),
              "Turn on agent access in Quillmere Settings.");
    // Another process switched access on; the check reads the stored switch.
    secondWorkspace()->set("mcpEnabled", true);
    EXPECT_EQ(settings::suggestProfile(*workspace, {{"voice", "Dry"}})["status"], "pending");
    // Access is on by now, so this refusal comes from the empty field list alone.
    EXPECT_EQ(errorOf([&] { settings::suggestProfile(*workspace, {}); }), "Include a profile field to suggest.");
}

TEST_F(PersonalInbox, AcceptingAProfileSuggestionAppliesOnlyWhatItProposed)
{
    workspace->set("personalProfile", QJsonObject{{"voice", "Plain"}, {"interests", "Tools"}});
    const WorkspaceRecord suggestion = settings::suggestProfile(*workspace, {{"voice", "Dry and exact"}});
    // The record holds the merged profile, including interests, which the agent did not name.
    // Applying that snapshot whole would bring "Tools" back over the later edit to "Gardens".
    EXPECT_EQ(suggestion.fields.value("profile").toObject().value("interests"), "Tools") << "the whole profile is kept";

    // The writer edits another field before reviewing the suggestion.
    settings::savePersonalProfile(*workspace, QJsonObject{{"voice", "Plain"}, {"interests", "Gardens"}}, profile(), std::nullopt);
    settings::reviewSuggestion(*workspace, suggestion.id(), true, std::nullopt);
    EXPECT_EQ(profile().value("voice"), "Dry and exact");
    EXPECT_EQ(profile().value("interests"), "Gardens");
    EXPECT_EQ(stored(suggestion.id())["status"], "accepted");
    // A review is final: even the opposite verdict is refused once the status has left pending.
    EXPECT_EQ(errorOf([&] { settings::reviewSuggestion(*workspace, suggestion.id(), false, std::nullopt); }),
              "This suggestion was already reviewed.");
}

TEST_F(PersonalInbox, ProfileEditsAreRefusedOverAProfileThatChanged)
{
    // Taken before the suggestion is accepted. Accepting adds "avoid", so this copy no longer
    // matches the stored profile and the save based on it is refused.
    const QJsonObject loaded = profile();
    const WorkspaceRecord suggestion = settings::suggestProfile(*workspace, {{"avoid", "Jargon"}});
    settings::reviewSuggestion(*workspace, suggestion.id(), true, std::nullopt);
    EXPECT_EQ(errorOf([&] { settings::savePersonalProfile(*workspace, {{"voice", "Mine"}}, loaded, std::nullopt); }),
              "The saved profile changed. Reload it before applying your edits.");

    // An edit saved by another process, which this window has not reloaded yet, is kept too.
    const QJsonObject reloaded = profile();
    secondWorkspace()->set("personalProfile", QJsonObject{{"voice", "Other window"}});
    EXPECT_EQ(errorOf([&] { settings::savePersonalProfile(*workspace, {{"voice", "Mine"}}, reloaded, std::nullopt); }),
              "The saved profile changed. Reload it before applying your edits.");
    // The refused save leaves the other window's value in place, and this workspace now sees it.
    EXPECT_EQ(profile().value("voice"), "Other window");

    const WorkspaceRecord second = settings::suggestProfile(*workspace, {{"voice", "Theirs"}});
    // Passing the suggestion's id settles it along with the save. The writer's "Reviewed" is
    // stored rather than the proposed "Theirs", and the hashtag loses its # and capitals.
    settings::savePersonalProfile(*workspace, {{"voice", "Reviewed"}, {"hashtags", QJsonArray{"#AI"}}}, profile(), second.id());
    EXPECT_EQ(profile().value("voice"), "Reviewed");
    EXPECT_EQ(profile().value("hashtags"), QJsonArray{"ai"});
    EXPECT_EQ(stored(second.id())["status"], "accepted");
}

TEST_F(PersonalInbox, ContextSuggestionsAreCheckedCappedAndBecomeSources)
{
    const QString refused = "Choose a project and enter a short title and public-safe summary.";
    EXPECT_EQ(errorOf([&] { settings::suggestContext(*workspace, "nope", "T", "S", "", std::nullopt); }), refused);
    EXPECT_EQ(errorOf([&] { settings::suggestContext(*workspace, projectID, "   ", "S", "", std::nullopt); }), refused);
    EXPECT_EQ(errorOf([&] { settings::suggestContext(*workspace, projectID, QString(201, 'a'), "S", "", std::nullopt); }), refused);
    EXPECT_EQ(errorOf([&] { settings::suggestContext(*workspace, projectID, "T", "S", QString(101, 'o'), std::nullopt); }), refused);
    // One character outside the basic plane, which QString holds as two UTF-16 units. The title
    // limit counts units: 101 copies make 202 and are refused, while 100 copies make exactly 200
    // and pass.
    const QString astral = QString::fromUtf8("\xF0\x9F\x98\x80");
    EXPECT_EQ(errorOf([&] { settings::suggestContext(*workspace, projectID, astral.repeated(101), "S", "", std::nullopt); }), refused);

    const WorkspaceRecord context = settings::suggestContext(*workspace, projectID, astral.repeated(100), "Public summary", "", std::nullopt);
    EXPECT_EQ(context["origin"], "Connected agent");
    EXPECT_FALSE(context.fields.contains("noteIds"));
    settings::reviewSuggestion(*workspace, context.id(), true, std::nullopt);
    bool madeSource = false;
    // Looks for a match on both text and project, so other sources in the workspace do not affect
    // the result.
    for (const WorkspaceRecord& source : ofKind("source"))
        madeSource = madeSource || (source["text"] == "Public summary" && source.projectID() == projectID);
    EXPECT_TRUE(madeSource);

    // The earlier context was accepted and no longer counts, so these 40 fill the inbox. The cap
    // is shared: context suggestions block a profile suggestion too.
    for (int i = 0; i < 40; ++i)
        settings::suggestContext(*workspace, projectID, "T", "S", "Obsidian notes", QStringList{"n1"}, false);
    EXPECT_EQ(errorOf([&] { settings::suggestProfile(*workspace, {{"voice", "More"}}); }),
              "Review the pending suggestions in Settings before adding more.");
}

// What a review lays over a profile: the fields the agent named, or the whole snapshot of a record
// that does not say; nothing for a record without a profile map.
// On a workspace left on disk, a suggestion counts the pending ones from the inbox's own rows,
// and a review reads its suggestion by id, leaving the lists unread.
TEST_F(PersonalInbox, OnAWorkspaceLeftOnDiskSuggestionsReadOnlyTheInbox)
{
    // One short of the cap of 40, so the next suggestion fits and the one after it is refused.
    for (int i = 0; i < 39; ++i)
        settings::suggestContext(*workspace, projectID, QStringLiteral("Note %1").arg(i), "Summary", "", std::nullopt);
    for (int i = 0; i < 20; ++i)
        draft(QStringLiteral("Filler %1").arg(i));
    // Reopens the same folder on demand, so the records written above are on disk but not loaded.
    workspace = std::make_unique<Workspace>(folder.path(), nullptr, Workspace::Opening::onDemand);

    const WorkspaceRecord last = settings::suggestProfile(*workspace, {{"voice", "Dry"}});
    EXPECT_EQ(errorOf([&] { settings::suggestProfile(*workspace, {{"voice", "Drier"}}); }),
              "Review the pending suggestions in Settings before adding more.");
    // Dismissing frees a place: 40 pending drops to 39, and the retry below succeeds.
    settings::reviewSuggestion(*workspace, last.id(), false, std::nullopt);
    // Fetched by id, because going through the record lists would load them and spoil the final
    // check.
    EXPECT_EQ((*workspace->storedRecord(last.id()))["status"], "dismissed");
    EXPECT_EQ(settings::suggestProfile(*workspace, {{"voice", "Drier"}})["status"], "pending");
    EXPECT_FALSE(workspace->recordsRead());
}

// Covers the merge on its own, with no workspace. With only "voice" named, the result takes
// "Theirs" from the snapshot and keeps "Gardens" from the current profile; with no names recorded,
// the snapshot replaces both.
TEST(SuggestedProfile, LaysOnlyTheProposedFieldsOverTheGivenProfile)
{
    const QJsonObject current{{"voice", "Mine"}, {"interests", "Gardens"}};
    const QJsonObject snapshot{{"voice", "Theirs"}, {"interests", "Tools"}};
    WorkspaceRecord named(QStringLiteral("personal-inbox"),
                          {{"kind", "profile"}, {"profile", snapshot}, {"proposedFields", QJsonArray{"voice"}}});
    WorkspaceRecord unnamed(QStringLiteral("personal-inbox"), {{"kind", "profile"}, {"profile", snapshot}});
    WorkspaceRecord empty(QStringLiteral("personal-inbox"), {{"kind", "profile"}});
    EXPECT_EQ(settings::suggestedProfile(named, current), (QJsonObject{{"voice", "Theirs"}, {"interests", "Gardens"}}));
    EXPECT_EQ(settings::proposedProfileFields(named), QStringList{"voice"});
    EXPECT_EQ(settings::suggestedProfile(unnamed, current), snapshot);
    EXPECT_EQ(settings::suggestedProfile(empty, current), std::nullopt);
}
