/*
 * Checks how a change meant for the companion library is judged, queued and answered. A large
 * table calls valid() on changes put together by make() and with(), without a library being
 * involved. Further tests cover the trimming done by the constructor and the properties derived
 * from a change. The rest pass changes to enqueue() on a library whose capabilities are present or
 * taken away, and look at the error code and the pending list. acknowledge() then takes answered
 * changes out of pending and records their results, which enqueue() also consults to recognise a
 * known id.
 */
#include "CompanionLibraryFixtures.h"
#include "model/CompanionLibrary.h"
#include "model/XThreadText.h"

#include <gtest/gtest.h>

#include <functional>

using namespace quillmere;
using Change = CompanionLibrary::Change;
using Result = CompanionLibrary::Result;
using Action = Change::Action;
using Code = CompanionLibraryError::Code;

namespace {

// Fields are assigned one by one, so the trimming done by the full constructor does not apply and
// blank or padded text reaches valid() untouched. Each call has a fresh id, which keeps enqueue()
// from taking two changes for the same one. The revision defaults to r1, so a kind that must not
// carry one has to pass an empty revision explicitly.
Change make(Action action, const QString& title = {}, const QString& text = {}, const QString& revision = "r1")
{
    Change c;
    c.id = QUuid::createUuid();
    c.action = action;
    c.itemID = QStringLiteral("i1");
    c.revision = revision;
    c.title = title;
    c.text = text;
    return c;
}

// The change is taken by value, so the caller's original stays as it was and can serve as the base
// for several variants.
Change with(Change c, const std::function<void(Change&)>& edit)
{
    edit(c);
    return c;
}

// Each letter is one UTF-16 unit and also one byte in UTF-8, so the same helper can probe limits
// counted in units and limits counted in bytes.
QString units(qsizetype n) { return QString(n, u'a'); }

// The file name given here has to equal the title of the change that carries the draft. The
// content is filler and not a decodable picture, so the rows using it test the change and not the
// image.
CompanionMediaDraft mediaDraft()
{
    return CompanionMediaDraft(QStringLiteral("instagram"), QStringLiteral("photo.jpg"), QByteArray(1000, 'j'));
}

// Starts with the capabilities switched on, so a test can remove a single one and attribute the
// refusal to it. The provider list and the posting windows are set but empty, which differs from
// leaving them unset.
CompanionLibrary capable()
{
    CompanionLibrary library(QUuid::createUuid(), QDateTime::currentDateTimeUtc());
    // The pointers refer to the optional flags inside this very library, so they are written
    // through here before it is returned.
    for (std::optional<bool>* flag : test::capabilityFlags(library))
        *flag = true;
    library.writingProviders = QList<CompanionLibrary::WritingProvider>{};
    library.postingWindows = QMap<QString, CompanionPostingWindow>{};
    library.ideaImageProvider = QStringLiteral("Images");
    return library;
}

// An empty result means that enqueue() did not throw, which covers both a queued change and a
// duplicate that was silently ignored. A successful call leaves its change in the library, so
// later size checks must count it. Exceptions of other types pass through and fail the test.
std::optional<Code> enqueueError(CompanionLibrary& library, const Change& change)
{
    try {
        library.enqueue(change);
    } catch (const CompanionLibraryError& error) {
        return error.code();
    }
    return std::nullopt;
}

// A writing request is a plain note with a flag set, so it follows the limits of a note: a text of
// 1,001 units is refused. It keeps the default revision, which it needs to be valid.
Change helpRequest(const QString& item = QStringLiteral("i1"))
{
    Change c = make(Action::note, {}, QStringLiteral("Tighten the opening."));
    c.itemID = item;
    c.requestsWritingHelp = true;
    return c;
}

// Carries neither title, text nor revision; a revision would make it invalid. The request is named
// by its id, and the item must match as well before enqueue() removes that request.
Change withdrawal(const QUuid& of, const QString& item = QStringLiteral("i1"))
{
    Change c = make(Action::note, {}, {}, {});
    c.itemID = item;
    c.withdrawsRevision = of;
    return c;
}

} // namespace

TEST(CompanionLibraryChange, ValidFollowsTheRuleOfItsKind)
{
    // A complete snapshot shared by the revision rows. Rows that need a broken one alter their own
    // copy.
    const ContentRevision snapshot{QStringLiteral("rev-1"), std::nullopt, QStringLiteral("T"), QStringLiteral("x"),
                                   std::nullopt, std::nullopt, QStringLiteral("iPhone")};
    // This id belongs to no change in the table, yet the withdrawal naming it is valid. Whether
    // the request is really queued matters only to enqueue().
    const QUuid other = QUuid::createUuid();
    // The changes are built together with the table, and many refused rows differ from an accepted
    // one in a single respect, so a failure points at one rule. Limits tend to come in pairs, such
    // as 40,000 units accepted and 40,001 refused.
    const struct Case {
        const char* name;
        Change change;
        bool valid;
    } cases[] = {
        // Plain actions.
        {"idea at its limits", make(Action::addIdea, units(140), units(2000), {}), true},
        {"idea title too long", make(Action::addIdea, units(141), units(10)), false},
        {"idea text too long", make(Action::addIdea, units(10), units(2001)), false},
        {"idea without title", make(Action::addIdea, {}, QStringLiteral("x")), false},
        {"idea without text", make(Action::addIdea, QStringLiteral("x"), {}), false},
        {"idea revision over 100 bytes", make(Action::addIdea, QStringLiteral("t"), QStringLiteral("x"), units(101)), false},
        {"item id empty", with(make(Action::trashItem), [](Change& c) { c.itemID.clear(); }), false},
        {"item id of 201 bytes", with(make(Action::trashItem), [](Change& c) { c.itemID = units(201); }), false},
        {"idea edit needs a revision", make(Action::editIdea, QStringLiteral("t"), QStringLiteral("x"), {}), false},
        {"note", make(Action::note, {}, units(1000)), true},
        {"note too long", make(Action::note, {}, units(1001)), false},
        {"note with a title", make(Action::note, QStringLiteral("t"), QStringLiteral("x")), false},
        {"trash", make(Action::trashItem), true},
        {"trash with text", make(Action::trashItem, {}, QStringLiteral("x")), false},
        {"delete without revision", make(Action::deleteItem, {}, {}, {}), false},
        {"draft edit with empty text", make(Action::editDraft, QStringLiteral("Post"), {}), true},
        {"draft edit of 40,000 units", make(Action::editDraft, QStringLiteral("Post"), units(40000)), true},
        {"draft edit of 40,001 units", make(Action::editDraft, QStringLiteral("Post"), units(40001)), false},
        {"draft edit with a blank title", make(Action::editDraft, QStringLiteral(" \n "), QStringLiteral("x")), false},
        {"draft edit with an X style", with(make(Action::editDraft, QStringLiteral("P"), QStringLiteral("x")),
                                            [](Change& c) { c.xFormat = QStringLiteral("thread"); }), true},
        {"draft edit with an unknown style", with(make(Action::editDraft, QStringLiteral("P"), QStringLiteral("x")),
                                                  [](Change& c) { c.xFormat = QStringLiteral("Thread"); }), false},
        {"X style on an idea", with(make(Action::addIdea, QStringLiteral("t"), QStringLiteral("x")),
                                    [](Change& c) { c.xFormat = QStringLiteral("post"); }), false},
        {"schedule at a UTC time", make(Action::scheduleDraft, {}, QStringLiteral("2025-12-01T09:30:00Z")), true},
        {"schedule at an offset time", make(Action::scheduleDraft, {}, QStringLiteral("2025-12-01T09:30:00+01:00")), true},
        {"schedule without seconds", make(Action::scheduleDraft, {}, QStringLiteral("2025-12-01T09:30Z")), false},
        {"schedule without a zone", make(Action::scheduleDraft, {}, QStringLiteral("2025-12-01T09:30:00")), false},
        {"schedule with a space", make(Action::scheduleDraft, {}, QStringLiteral("2025-12-01 09:30:00Z")), false},
        {"schedule on 30 February", make(Action::scheduleDraft, {}, QStringLiteral("2025-02-30T09:30:00Z")), false},
        {"schedule with a title", make(Action::scheduleDraft, QStringLiteral("t"), QStringLiteral("2025-12-01T09:30:00Z")), false},
        // Writing help and its withdrawal.
        {"writing help", helpRequest(), true},
        {"writing help without revision", with(helpRequest(), [](Change& c) { c.revision.clear(); }), false},
        {"writing help with a title", with(helpRequest(), [](Change& c) { c.title = QStringLiteral("t"); }), false},
        {"writing help of 1,001 units", with(helpRequest(), [](Change& c) { c.text = units(1001); }), false},
        {"writing help on a draft edit", with(make(Action::editDraft, QStringLiteral("P"), QStringLiteral("x")),
                                              [](Change& c) { c.requestsWritingHelp = true; }), false},
        {"withdrawal", withdrawal(other), true},
        {"withdrawal of itself", with(withdrawal(other), [](Change& c) { c.withdrawsRevision = c.id; }), false},
        {"withdrawal with a revision", with(withdrawal(other), [](Change& c) { c.revision = QStringLiteral("r"); }), false},
        {"withdrawal with writing help", with(withdrawal(other), [](Change& c) { c.requestsWritingHelp = true; }), false},
        {"selection on writing help", with(helpRequest(), [](Change& c) {
             // The provider is named in lower case and the second value may be left unset.
             c.writingSelection = CompanionLibrary::WritingSelection{QStringLiteral("claude"), std::nullopt};
         }), true},
        {"selection on a plain note", with(make(Action::note, {}, QStringLiteral("x")), [](Change& c) {
             // The selection itself is the valid one from the row above. It is refused because
             // this note does not ask for writing help.
             c.writingSelection = CompanionLibrary::WritingSelection{QStringLiteral("claude"), std::nullopt};
         }), false},
        {"invalid selection", with(helpRequest(), [](Change& c) {
             // Provider names are case-sensitive: the capital letter alone makes this request
             // invalid.
             c.writingSelection = CompanionLibrary::WritingSelection{QStringLiteral("Claude"), std::nullopt};
         }), false},
        // Special notes.
        {"idea image with an empty prompt", with(make(Action::note), [](Change& c) { c.ideaImagePrompt = QString(); }), true},
        {"idea image prompt too long", with(make(Action::note), [](Change& c) { c.ideaImagePrompt = units(4001); }), false},
        {"idea image without revision", with(make(Action::note, {}, {}, {}), [](Change& c) { c.ideaImagePrompt = QString(); }), false},
        {"quick X post", with(make(Action::note, {}, QStringLiteral("Hello X"), {}),
                              [](Change& c) { c.quickXAccountKey = QStringLiteral("42:1700000000"); }), true},
        {"quick X post with a marker", with(make(Action::note, {}, QStringLiteral("a\n<!-- quillmere:x-reply -->\nb"), {}),
                                            [](Change& c) { c.quickXAccountKey = QStringLiteral("k"); }), false},
        {"quick X post with a revision", with(make(Action::note, {}, QStringLiteral("Hello")),
                                              [](Change& c) { c.quickXAccountKey = QStringLiteral("k"); }), false},
        {"quick X post with a 501-byte key", with(make(Action::note, {}, QStringLiteral("Hello"), {}),
                                                  [](Change& c) { c.quickXAccountKey = units(501); }), false},
        {"media draft", with(make(Action::note, QStringLiteral("photo.jpg"), QStringLiteral("Caption"), {}),
                             [](Change& c) { c.mediaDraft = mediaDraft(); }), true},
        {"media draft under another name", with(make(Action::note, QStringLiteral("other.jpg"), {}, {}),
                                                [](Change& c) { c.mediaDraft = mediaDraft(); }), false},
        {"media draft caption of 2,201 units", with(make(Action::note, QStringLiteral("photo.jpg"), units(2201), {}),
                                                    [](Change& c) { c.mediaDraft = mediaDraft(); }), false},
        {"idea drafts for X and LinkedIn", with(make(Action::note), [](Change& c) {
             // A style must be given exactly when X is among the platforms. The rows below break
             // this both ways, with X but no style and with a style but no X.
             c.ideaDraftPlatforms = QStringList{QStringLiteral("x"), QStringLiteral("linkedin")};
             c.xFormat = QStringLiteral("thread");
         }), true},
        {"idea drafts for all nine", with(make(Action::note), [](Change& c) {
             // The full list contains X, so it needs a style as well.
             c.ideaDraftPlatforms = CompanionLibrary::draftPlatforms(true);
             c.xFormat = QStringLiteral("post");
         }), true},
        {"idea drafts for X without a style", with(make(Action::note), [](Change& c) {
             c.ideaDraftPlatforms = QStringList{QStringLiteral("x")};
         }), false},
        {"idea drafts with a style but no X", with(make(Action::note), [](Change& c) {
             c.ideaDraftPlatforms = QStringList{QStringLiteral("reddit")};
             c.xFormat = QStringLiteral("post");
         }), false},
        {"idea drafts naming X twice", with(make(Action::note), [](Change& c) {
             // The style is present here, so the repeated platform is what makes the change
             // invalid.
             c.ideaDraftPlatforms = QStringList{QStringLiteral("x"), QStringLiteral("x")};
             c.xFormat = QStringLiteral("post");
         }), false},
        {"idea drafts for an unknown platform", with(make(Action::note), [](Change& c) {
             // X is not in the list and no style is set, which leaves the unknown name as the only
             // thing wrong.
             c.ideaDraftPlatforms = QStringList{QStringLiteral("myspace")};
         }), false},
        {"idea drafts for ten platforms", with(make(Action::note), [](Change& c) {
             // Adding X to the full list gives a tenth entry that is also a repeat, so the row
             // does not tell the two rules apart.
             c.ideaDraftPlatforms = CompanionLibrary::draftPlatforms(true) << QStringLiteral("x");
             c.xFormat = QStringLiteral("post");
         }), false},
        {"idea drafts for no platform", with(make(Action::note), [](Change& c) { c.ideaDraftPlatforms = QStringList{}; }), false},
        {"X article publication", with(make(Action::note, {}, QStringLiteral("Publish X article")), [](Change& c) {
             // The text has to be this exact phrase, and the account key must come with the flag.
             // The next rows change the text, drop the key, and give the key without the flag.
             c.publishesXArticle = true;
             c.xArticleAccountKey = QStringLiteral("42:");
         }), true},
        {"X article publication with other text", with(make(Action::note, {}, QStringLiteral("Publish it")), [](Change& c) {
             c.publishesXArticle = true;
             c.xArticleAccountKey = QStringLiteral("42:");
         }), false},
        {"X article publication without account", with(make(Action::note, {}, QStringLiteral("Publish X article")),
                                                       [](Change& c) { c.publishesXArticle = true; }), false},
        {"X account key without publication", with(make(Action::note, {}, QStringLiteral("x")),
                                                   [](Change& c) { c.xArticleAccountKey = QStringLiteral("42:"); }), false},
        // Plans and content operations.
        {"base plan without an operation", with(make(Action::editDraft, QStringLiteral("P"), QStringLiteral("x")),
                                                [](Change& c) { c.basePlan = QString(); }), false},
        {"save plan", with(make(Action::editDraft, {}, QStringLiteral("# Plan")), [](Change& c) {
             // The plan travels in the text, and the title stays empty.
             c.contentOperation = CompanionContentOperation::savePlan;
             // An empty base is still a base: the optional is set, here to an empty string. The
             // next row leaves it unset and is refused.
             c.basePlan = QString();
         }), true},
        {"save plan without base", with(make(Action::editDraft, {}, QStringLiteral("# Plan")),
                                        [](Change& c) { c.contentOperation = CompanionContentOperation::savePlan; }), false},
        {"set a 200-unit title", with(make(Action::editDraft, {}, units(200)),
                                      [](Change& c) { c.contentOperation = CompanionContentOperation::setTitle; }), true},
        {"set a 201-unit title", with(make(Action::editDraft, {}, units(201)),
                                      [](Change& c) { c.contentOperation = CompanionContentOperation::setTitle; }), false},
        {"create a blank project", with(make(Action::editDraft, QStringLiteral("  "), {}, {}),
                                        [](Change& c) { c.contentOperation = CompanionContentOperation::createProject; }), false},
        {"move without a target", with(make(Action::editDraft),
                                       [](Change& c) { c.contentOperation = CompanionContentOperation::moveProject; }), false},
        {"operation on a note", with(make(Action::note, {}, QStringLiteral("p2")),
                                     [](Change& c) { c.contentOperation = CompanionContentOperation::moveProject; }), false},
        {"new idea with a plan", with(make(Action::addIdea, QStringLiteral("t"), QStringLiteral("x")),
                                      [](Change& c) { c.initialPlan = units(100000); }), true},
        {"new idea with a plan too long", with(make(Action::addIdea, QStringLiteral("t"), QStringLiteral("x")),
                                               [](Change& c) { c.initialPlan = units(100001); }), false},
        {"new draft with a plan", with(make(Action::editDraft, QStringLiteral("Draft"), {}, {}), [](Change& c) {
             // A new draft may start without body text or revision, as long as it has a title.
             c.contentOperation = CompanionContentOperation::createDraft;
             c.initialPlan = QStringLiteral("# Plan");
         }), true},
        {"plan on a note", with(make(Action::note, {}, QStringLiteral("x")),
                                [](Change& c) { c.initialPlan = QStringLiteral("# Plan"); }), false},
        // Long-form items, generated drafts and revisions.
        {"new script", with(make(Action::addIdea, QStringLiteral("Script"), units(200000), {}), [](Change& c) {
             // The long-form flag lifts the limits of a plain idea: 200,000 units pass here,
             // whereas a plain idea is refused at 2,001.
             c.createsScript = true;
             c.writingKind = QStringLiteral("script");
         }), true},
        {"new LinkedIn article", with(make(Action::addIdea, QStringLiteral("A"), QStringLiteral("x")), [](Change& c) {
             // This kind is accepted for a new item but refused further down when it is attached
             // to a script edit.
             c.createsScript = true;
             c.writingKind = QStringLiteral("linkedin-article");
         }), true},
        {"new script with a NUL", with(make(Action::addIdea, QStringLiteral("Script"), QString(QChar(0))),
                                       [](Change& c) { c.createsScript = true; }), false},
        {"new script title of 301 units", with(make(Action::addIdea, units(301), QStringLiteral("x")),
                                               [](Change& c) { c.createsScript = true; }), false},
        {"unknown writing kind", with(make(Action::addIdea, QStringLiteral("A"), QStringLiteral("x")), [](Change& c) {
             // The flag alone does not make any kind acceptable; the name has to be a known one.
             c.createsScript = true;
             c.writingKind = QStringLiteral("podcast");
         }), false},
        {"writing kind without a long-form flag", with(make(Action::addIdea, QStringLiteral("A"), QStringLiteral("x")),
                                                       [](Change& c) { c.writingKind = QStringLiteral("script"); }), false},
        {"LinkedIn article as an edit", with(make(Action::editDraft, {}, QStringLiteral("x")), [](Change& c) {
             // Apart from the kind, the edit is marked as a script edit, so the long-form flag is
             // not what is missing.
             c.editsScript = true;
             c.writingKind = QStringLiteral("linkedin-article");
         }), false},
        {"generated X draft", with(make(Action::addIdea, QStringLiteral("t"), QStringLiteral("x")), [](Change& c) {
             // Generating a draft for X needs a style, and the row after this one is refused for
             // lacking it.
             c.generatesXDraft = true;
             c.xFormat = QStringLiteral("post");
         }), true},
        {"generated X draft without style", with(make(Action::addIdea, QStringLiteral("t"), QStringLiteral("x")),
                                                 [](Change& c) { c.generatesXDraft = true; }), false},
        {"generated long-form item", with(make(Action::addIdea, QStringLiteral("t"), QStringLiteral("x")), [](Change& c) {
             // Generation and a long-form item exclude each other, even though the style is given.
             c.generatesXDraft = true;
             c.createsScript = true;
             c.xFormat = QStringLiteral("post");
         }), false},
        {"newsletter edit", with(make(Action::editDraft, {}, QStringLiteral("Body")), [](Change& c) {
             // The text from before the edit goes along with it, and the title stays empty because
             // the title is not being changed.
             c.editsNewsletter = true;
             c.baseNewsletterText = QStringLiteral("Old");
         }), true},
        {"newsletter edit with a title", with(make(Action::editDraft, QStringLiteral("T"), QStringLiteral("Body")),
                                              [](Change& c) { c.editsNewsletter = true; }), false},
        {"newsletter edit with a title and base title", with(make(Action::editDraft, QStringLiteral("T"), QStringLiteral("B")),
                                                             [](Change& c) {
                                                                 c.editsNewsletter = true;
                                                                 // A title on a newsletter edit is accepted only
                                                                 // together with the title it replaces. The row above
                                                                 // carries a title without one and is refused.
                                                                 c.baseScriptTitle = QStringLiteral("Old");
                                                             }), true},
        {"script edit with a subtitle of 1,001 units", with(make(Action::editDraft, QStringLiteral("T"), QStringLiteral("B")),
                                                            [](Change& c) {
                                                                c.editsScript = true;
                                                                c.subtitle = units(1001);
                                                            }), false},
        {"base newsletter text on an idea", with(make(Action::addIdea, QStringLiteral("t"), QStringLiteral("x")),
                                                 [](Change& c) { c.baseNewsletterText = QString(); }), false},
        {"revision snapshot", with(make(Action::saveRevision), [&](Change& c) { c.historySnapshot = snapshot; }), true},
        {"invalid revision snapshot", with(make(Action::saveRevision), [&](Change& c) {
             // The assignment copies the shared snapshot, so clearing the id on the next line
             // spoils only this row and leaves the later rows a sound one.
             c.historySnapshot = snapshot;
             c.historySnapshot->id.clear();
         }), false},
        {"revision snapshot with text", with(make(Action::saveRevision, {}, QStringLiteral("x")),
                                             [&](Change& c) { c.historySnapshot = snapshot; }), false},
        {"snapshot on a draft edit", with(make(Action::editDraft, QStringLiteral("P"), QStringLiteral("x")),
                                          [&](Change& c) { c.historySnapshot = snapshot; }), false},
    };
    // EXPECT lets the loop go on after a mismatch, so one run lists the failing rows by name.
    for (const Case& c : cases)
        EXPECT_EQ(c.change.valid(), c.valid) << c.name;
}

TEST(CompanionLibraryChange, ConstructionTrimsExceptForDraftEditsAndLongText)
{
    // Goes through the full constructor, because make() assigns the fields directly and would
    // never show any trimming. The long-form flag is the only optional argument that varies; the
    // others are left unset.
    const auto build = [](Action action, const QString& title, const QString& text, std::optional<bool> createsScript) {
        return Change(QUuid::createUuid(), action, QStringLiteral("i"), QStringLiteral("r"), title, text, {}, {}, {}, {},
                      {}, {}, {}, {}, createsScript, {}, {}, {}, {}, {});
    };
    const Change note = build(Action::note, QStringLiteral(" \n"), QStringLiteral("\t hi \n"), std::nullopt);
    EXPECT_EQ(note.title, QString());
    EXPECT_EQ(note.text, QStringLiteral("hi"));
    // Draft edits keep their surrounding white space in both title and text, so an edit is passed
    // on exactly as typed.
    const Change edit = build(Action::editDraft, QStringLiteral(" T "), QStringLiteral(" body\n"), std::nullopt);
    EXPECT_EQ(edit.title, QStringLiteral(" T "));
    EXPECT_EQ(edit.text, QStringLiteral(" body\n"));
    // For a long-form item the two fields are treated differently: the title is trimmed, while the
    // text keeps its leading indentation and final newline.
    const Change script = build(Action::addIdea, QStringLiteral(" S "), QStringLiteral("  indented\n"), true);
    EXPECT_EQ(script.title, QStringLiteral("S"));
    EXPECT_EQ(script.text, QStringLiteral("  indented\n"));
    // Each operand tests whether the optional is set, not what it holds. Empty arguments must
    // leave them unset, since a field that is set but empty can already make a change invalid, as
    // a base plan without an operation does.
    EXPECT_FALSE(note.contentOperation || note.basePlan || note.initialPlan || note.ideaDraftPlatforms
                 || note.writingSelection || note.mediaDraft || note.ideaImagePrompt || note.withdrawsRevision
                 || note.quickXAccountKey);
}

TEST(CompanionLibraryChange, DerivedProperties)
{
    // The limit depends on the kind of change. Draft edits and revisions get the large allowance,
    // while an idea gets it only when its long-form flag is true. A flag set to false counts the
    // same as one left unset.
    EXPECT_EQ(make(Action::note).payloadLimit(), 14000);
    EXPECT_EQ(make(Action::editDraft).payloadLimit(), 245000);
    EXPECT_EQ(make(Action::saveRevision).payloadLimit(), 245000);
    EXPECT_EQ(with(make(Action::addIdea), [](Change& c) { c.createsScript = true; }).payloadLimit(), 245000);
    EXPECT_EQ(with(make(Action::addIdea), [](Change& c) { c.createsScript = false; }).payloadLimit(), 14000);

    EXPECT_TRUE(helpRequest().needsWritingTools());
    EXPECT_TRUE(helpRequest().usesMacAgent());
    EXPECT_TRUE(with(make(Action::addIdea), [](Change& c) {
                    c.createsScript = true;
                    c.writingKind = QStringLiteral("newsletter");
                }).needsWritingTools());
    // The title and base title together make this a retitling, and it is the base for the two
    // variants below. Writing tools are no longer needed once the change restores a revision or
    // its title is empty.
    const Change retitle = with(make(Action::editDraft, QStringLiteral("New title")), [](Change& c) {
        c.editsNewsletter = true;
        c.baseScriptTitle = QStringLiteral("Old");
    });
    EXPECT_TRUE(retitle.needsWritingTools());
    EXPECT_FALSE(with(retitle, [](Change& c) { c.restoresRevision = true; }).needsWritingTools());
    EXPECT_FALSE(with(retitle, [](Change& c) { c.title.clear(); }).needsWritingTools());
    EXPECT_TRUE(retitle.isLongFormEdit());
    EXPECT_FALSE(make(Action::editDraft).isLongFormEdit());
    // Being set is enough here, even though valid() refuses an empty platform list.
    EXPECT_TRUE(with(make(Action::note), [](Change& c) { c.ideaDraftPlatforms = QStringList{}; }).usesMacAgent());

    // The offset is taken off to reach UTC: 09:30 at +01:30 becomes 08:00.
    EXPECT_EQ(make(Action::scheduleDraft, {}, QStringLiteral("2025-12-01T09:30:00+01:30")).postingHour(),
              QDateTime(QDate(2025, 12, 1), QTime(8, 0), Qt::UTC));
    // The text is a proper time, but only a schedule change has a posting hour.
    EXPECT_FALSE(make(Action::note, {}, QStringLiteral("2025-12-01T09:30:00Z")).postingHour());
    // 33 bytes: too long even before parsing.
    EXPECT_FALSE(make(Action::scheduleDraft, {}, QStringLiteral("2025-12-01T09:30:00Z") + units(13)).postingHour());

    EXPECT_TRUE(make(Action::note).writesOnlyMedia());
    // A subtitle counts as soon as it is set, even to an empty string, whereas the restore flag
    // below counts only when it is true.
    EXPECT_FALSE(with(make(Action::note), [](Change& c) { c.subtitle = QString(); }).writesOnlyMedia());
    EXPECT_FALSE(with(make(Action::note), [](Change& c) { c.restoresRevision = true; }).writesOnlyMedia());
    EXPECT_TRUE(with(make(Action::note), [](Change& c) { c.restoresRevision = false; }).writesOnlyMedia());
}

TEST(CompanionLibraryChange, EnqueueChecksCapabilitiesBeforeAndAfterTheShape)
{
    // A document that names no capability takes only the changes no flag gates.
    CompanionLibrary bare(QUuid::createUuid(), QDateTime::currentDateTimeUtc());
    // Draft edits, trashing, scheduling and writing help each depend on a capability, and one that
    // is unset works like a refusal. The plain note and the plain idea that follow are accepted.
    EXPECT_EQ(enqueueError(bare, make(Action::editDraft, QStringLiteral("P"), QStringLiteral("x"))), Code::disabled);
    EXPECT_EQ(enqueueError(bare, make(Action::trashItem)), Code::disabled);
    EXPECT_EQ(enqueueError(bare, make(Action::scheduleDraft, {}, QStringLiteral("2025-12-01T09:30:00Z"))), Code::disabled);
    EXPECT_EQ(enqueueError(bare, helpRequest()), Code::disabled);
    EXPECT_EQ(enqueueError(bare, make(Action::note, {}, QStringLiteral("Nice"))), std::nullopt);
    EXPECT_EQ(enqueueError(bare, make(Action::addIdea, QStringLiteral("t"), QStringLiteral("x"))), std::nullopt);
    // Only the two accepted changes are in the queue, so the refused ones left nothing behind.
    EXPECT_EQ(bare.pending.size(), 2);

    // A gated change that is also malformed reports the missing capability first.
    EXPECT_EQ(enqueueError(bare, with(helpRequest(), [](Change& c) { c.text.clear(); })), Code::disabled);
    // Checks after the shape: a malformed change is invalid even where the capability is missing.
    EXPECT_EQ(enqueueError(bare, make(Action::editDraft, QStringLiteral(" "), QStringLiteral("x"))), Code::invalid);

    CompanionLibrary library = capable();
    // The separator splits the text into two paragraphs, and that is what calls for the extra
    // capability. The style is set, so the shape is valid throughout.
    const Change paragraphs = with(make(Action::editDraft, QStringLiteral("P"), QStringLiteral("a") + XThreadText::separator + "b"),
                                   [](Change& c) { c.xFormat = QStringLiteral("thread"); });
    library.supportsXParagraphs.reset();
    EXPECT_EQ(enqueueError(library, paragraphs), Code::disabled);
    library.supportsXParagraphs = true;
    // The same change, id included, goes in after its refusal, so a refused id is not remembered
    // as known.
    EXPECT_EQ(enqueueError(library, paragraphs), std::nullopt);

    const Change instagram = with(make(Action::note), [](Change& c) {
        c.ideaDraftPlatforms = QStringList{QStringLiteral("instagram")};
    });
    // Drafts for Instagram depend on support for idea images, although this change carries no
    // image prompt.
    library.supportsIdeaImages = false;
    EXPECT_EQ(enqueueError(library, instagram), Code::disabled);
    library.supportsIdeaImages = true;
    // Without a provider an image prompt is refused, but the Instagram drafts below are still
    // accepted. They need only the support flag.
    library.ideaImageProvider.reset();
    EXPECT_EQ(enqueueError(library, with(make(Action::note), [](Change& c) { c.ideaImagePrompt = QString(); })),
              Code::disabled);
    EXPECT_EQ(enqueueError(library, instagram), std::nullopt);

    // The master switch comes before the single capabilities: even a plain note, which no flag
    // gates, is refused.
    library.enabled = false;
    EXPECT_EQ(enqueueError(library, make(Action::note, {}, QStringLiteral("Nice"))), Code::disabled);
}

TEST(CompanionLibraryChange, EnqueueIgnoresChangesAlreadyQueuedOrAnswered)
{
    CompanionLibrary library = capable();
    const Change note = make(Action::note, {}, QStringLiteral("Nice"));
    library.enqueue(note);
    // Only the text differs and the id stays the same. The first version remains queued, so a
    // queued change cannot be edited by sending it again.
    Change again = note;
    again.text = QStringLiteral("Changed");
    library.enqueue(again);
    ASSERT_EQ(library.pending.size(), 1);
    EXPECT_EQ(library.pending[0].text, QStringLiteral("Nice"));

    // Answering removes the note from the queue but keeps its id among the results. That is why
    // sending it again on the next line adds nothing and raises no error.
    library.acknowledge({Result{note.id, {}, {}, {}}});
    library.enqueue(note);
    EXPECT_TRUE(library.pending.isEmpty());
    // An invalid change is refused even under a known id.
    EXPECT_EQ(enqueueError(library, with(note, [](Change& c) { c.text.clear(); })), Code::invalid);
}

TEST(CompanionLibraryChange, QueueLengthLimits)
{
    CompanionLibrary library = capable();
    // With these 23 notes the next one is the 24th and still fits, and the one after it is
    // refused. An ordinary change may therefore enter only while fewer than 24 are pending.
    for (int i = 0; i < 23; ++i)
        library.enqueue(make(Action::note, {}, QStringLiteral("n")));
    EXPECT_EQ(enqueueError(library, make(Action::note, {}, QStringLiteral("n"))), std::nullopt);
    const CompanionLibrary full = library;
    EXPECT_EQ(enqueueError(library, make(Action::note, {}, QStringLiteral("n"))), Code::full);
    // The whole library is compared with the copy taken before the refusal, so a refused change
    // may not alter any part that takes part in the comparison.
    EXPECT_EQ(library, full);

    // A withdrawal may enter a queue of up to 47, counted after the request it names leaves.
    CompanionLibrary withdrawals = capable();
    const Change request = helpRequest();
    // Writing to the pending list directly avoids the limit that enqueue() puts on ordinary
    // changes, which is the only way to reach 48 entries here.
    withdrawals.pending.append(request);
    for (int i = 0; i < 47; ++i)
        withdrawals.pending.append(make(Action::note, {}, QStringLiteral("n")));
    EXPECT_EQ(enqueueError(withdrawals, withdrawal(request.id)), std::nullopt);
    // The 48 entries drop to 47 when the named request leaves, and the withdrawal brings them back
    // to 48.
    EXPECT_EQ(withdrawals.pending.size(), 48);
    EXPECT_FALSE(withdrawals.pending.contains(request));
    // This withdrawal names no queued request, so nothing leaves and the 48 entries already there
    // leave no room.
    EXPECT_EQ(enqueueError(withdrawals, withdrawal(QUuid::createUuid())), Code::full);
}

TEST(CompanionLibraryChange, WithdrawalTakesOnlyTheNamedRequestOfTheSameItem)
{
    CompanionLibrary library = capable();
    const Change request = helpRequest();
    const Change elsewhere = helpRequest(QStringLiteral("i2"));
    library.enqueue(request);
    library.enqueue(elsewhere);

    // The id is right but the withdrawal is for item i1 and the request belongs to i2, so nothing
    // is removed. The withdrawal itself still joins the queue, which makes three entries.
    library.enqueue(withdrawal(elsewhere.id)); // names a request of another item
    EXPECT_EQ(library.pending.size(), 3);

    // Refused withdrawals leave the request queued.
    library.supportsRevisionWithdrawal.reset();
    // The capability must be checked before the request is removed, or a refused withdrawal would
    // lose it.
    EXPECT_EQ(enqueueError(library, withdrawal(request.id)), Code::disabled);
    EXPECT_TRUE(library.pending.contains(request));

    library.supportsRevisionWithdrawal = true;
    const Change taken = withdrawal(request.id);
    library.enqueue(taken);
    EXPECT_FALSE(library.pending.contains(request));
    // The withdrawal is appended at the end and does not take the place of the request it removed.
    EXPECT_EQ(library.pending.last(), taken);
}

TEST(CompanionLibraryChange, EnqueueMeasuresTheEncodedBytes)
{
    CompanionLibrary library = capable();
    // Valid in shape, but a plain idea may carry only 14,000 bytes of JSON.
    const Change planned = with(make(Action::addIdea, QStringLiteral("t"), QStringLiteral("x")),
                                [](Change& c) { c.initialPlan = units(14000); });
    // A single change that is too large is invalid rather than full, since emptying the queue
    // would not help. Its plan is far below the 100,000 units that valid() allows, so only the
    // encoded size can refuse it.
    EXPECT_EQ(enqueueError(library, planned), Code::invalid);
    // Slashes count twice once escaped.
    const Change slashes = with(make(Action::addIdea, QStringLiteral("t"), QStringLiteral("x")),
                                [](Change& c) { c.initialPlan = QString(6950, u'/'); });
    // The 6,950 slashes become 13,900 bytes once escaped, and the other fields carry the total
    // past 14,000. Counted without escaping, the change would have fitted easily.
    EXPECT_GT(json::encodeCompanionJson(slashes).size(), 14000);
    EXPECT_EQ(enqueueError(library, slashes), Code::invalid);

    // Draft edits of 40,000 units: six fit in 280,000 bytes, the seventh does not.
    for (int i = 0; i < 6; ++i)
        library.enqueue(make(Action::editDraft, QStringLiteral("P"), units(40000)));
    // Seven texts alone make 280,000 bytes, so the surrounding JSON takes the queue over the
    // limit. Each edit is within its own 245,000 bytes and seven entries are far from the limit on
    // their number, which leaves the total size as the cause.
    EXPECT_EQ(enqueueError(library, make(Action::editDraft, QStringLiteral("P"), units(40000))), Code::full);
    EXPECT_EQ(library.pending.size(), 6);
}

TEST(CompanionLibraryChange, AcknowledgeKeepsTheLast48Results)
{
    CompanionLibrary library = capable();
    const Change a = make(Action::note, {}, QStringLiteral("a"));
    const Change b = make(Action::note, {}, QStringLiteral("b"));
    const Change c = make(Action::note, {}, QStringLiteral("c"));
    // The queue and the results are filled directly, so this test depends only on acknowledge()
    // and not on the checks in enqueue().
    library.pending = {a, b, c};
    const Result old{b.id, QStringLiteral("Old."), {}, {}};
    const Result other{QUuid::createUuid(), {}, {}, {}};
    library.results = {old, other};

    // Answers the same change as the old result, but with different content.
    const Result fresh{b.id, {}, QStringLiteral("rev"), {}};
    library.acknowledge({fresh});
    // Only the answered change leaves, and the remaining ones keep their order.
    EXPECT_EQ(library.pending, (QList<Change>{a, c}));
    // There is one result per id: the old answer for this change is gone and the new one stands at
    // the end, not in the old place.
    EXPECT_EQ(library.results, (QList<Result>{other, fresh}));

    QList<Result> many;
    // None of these ids was ever queued, and their results are recorded all the same.
    for (int i = 0; i < 50; ++i)
        many.append(Result{QUuid::createUuid(), {}, {}, {}});
    library.acknowledge(many);
    // The two results from before and the first two of the fifty are dropped, so the oldest go
    // first.
    EXPECT_EQ(library.results, many.last(48));
}
