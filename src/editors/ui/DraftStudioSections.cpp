/*
 * Builds the widgets that fill the draft studio's slots and registers their builders with
 * DraftStudioPage, which calls them for pages made afterwards, so registration has to come before
 * the first page. Each builder receives the page, makes a widget on the page's shared
 * DraftStudioState and passes on the hooks that widget needs. The foot actions and the article
 * picker get the page's hooks in an adapted form, so both save through the same state.
 */
#include "editors/ui/DraftStudioSections.h"

#include "editors/DraftGeneration.h"
#include "editors/DraftPublishing.h"
#include "editors/ui/DraftArticlePicker.h"
#include "editors/ui/DraftGenerationControls.h"
#include "editors/ui/DraftMediaSection.h"
#include "editors/ui/DraftMediaSheet.h"
#include "editors/ui/DraftPublishingActions.h"
#include "editors/ui/DraftPublishingLinkedInRow.h"
#include "editors/ui/DraftRewriteControls.h"
#include "editors/ui/DraftStudioPage.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include <QPointer>

namespace quillmere::editors {

namespace {

QWidget* generationSection(DraftStudioPage& page)
{
    DraftStudioState& state = page.state();
    auto* controls = new DraftGenerationControls(state);
    controls->setModel(page.hooks().writingModel);
    // The closure is stored on the page and may be called late. The guarded pointer turns such a
    // call into nothing once the state is destroyed, and the fetcher is copied so that the closure
    // does not reach back into the page's hooks.
    QPointer<DraftStudioState> guarded(&state);
    const ReplyFetcher fetch = page.hooks().fetchReply;
    page.fetchReplyTarget = [guarded, fetch] {
        if (guarded)
            fetchReplyTarget(*guarded, fetch);
    };
    return controls;
}

QWidget* linkedInSection(DraftStudioPage& page)
{
    auto* row = new DraftPublishingLinkedInRow(page.state());
    row->setLoader(page.hooks().linkedInDestinations);
    return row;
}

QWidget* mediaSection(DraftStudioPage& page)
{
    auto* section = new DraftMediaSection(page.state());
    section->setModel(page.hooks().writingModel);
    section->setAgentConnected(page.hooks().agentConnected);
    return section;
}

// The Proofread control over the draft's title and words; shown by the page only while a writing
// agent is connected and the words are not on their way out.
QWidget* proofreadingSection(DraftStudioPage& page)
{
    // Null stands for no control at all, as the page's hooks promise when no check is set.
    if (!page.hooks().proofread)
        return nullptr;
    DraftStudioPage* owner = &page;
    auto* action = new StudioProofreadAction(page.hooks().proofread, [owner](const ProofreadDocument& corrected) {
        owner->applyProofreading(corrected.title, corrected.body);
    });
    DraftStudioState* state = &page.state();
    // The document is given as title, subtitle and body. A post has no subtitle, so that place
    // stays empty, and only the title and body of the corrections go back to the page.
    auto follow = [action, state] {
        action->setDocument({state->value(RecordField::title), QString(), state->value(RecordField::content)});
    };
    // The action is the context of the connection, so Qt drops the connection when the action is
    // destroyed.
    QObject::connect(state, &DraftStudioState::draftChanged, action, follow);
    // The signal tells only of later changes, so the words present now are handed over directly.
    follow();
    return action;
}

QWidget* rewriteSection(DraftStudioPage& page)
{
    auto* controls = new DraftRewriteControls(page.state());
    controls->setModel(page.hooks().writingModel);
    return controls;
}

// What the foot actions and the article picker hand on: the page's own save, and the window's
// review, schedule, article and browser.
DraftPublishingHooks publishingHooks(DraftStudioPage& page)
{
    DraftStudioState* state = &page.state();
    const DraftStudioHooks& pageHooks = page.hooks();
    DraftPublishingHooks hooks;
    // The page's save: the same rules as "Save draft"; a schedule request reaches the window
    // through the page's own showSchedule.
    hooks.save = [state](bool toSchedule) {
        // The draft is read after the save, so the caller works on the record as the save left it.
        state->save(toSchedule);
        return state->draft();
    };
    // The window's review also takes a date, and the foot has none to give, hence the nullopt. The
    // hook stays unset when the window supplied no review; a wrapper round an empty function would
    // look usable and throw when called.
    if (pageHooks.reviewPublication) {
        auto review = pageHooks.reviewPublication;
        hooks.reviewPublication = [review](const WorkspaceRecord& draft, std::function<void(const WorkspaceRecord&)> completion) {
            review(draft, std::nullopt, std::move(completion));
        };
    }
    hooks.showSchedule = pageHooks.showSchedule;
    hooks.openArticle = pageHooks.openArticle;
    hooks.openURL = pageHooks.openURL;
    return hooks;
}

QWidget* publishingSection(DraftStudioPage& page)
{
    auto* actions = new DraftPublishingActions(page.state());
    actions->setHooks(publishingHooks(page));
    return actions;
}

QWidget* articleSection(DraftStudioPage& page) { return new DraftArticlePicker(page.state(), publishingHooks(page)); }

} // namespace

void installDraftStudioSections()
{
    DraftStudioPage::setSection(DraftStudioSlot::generation, generationSection);
    DraftStudioPage::setSection(DraftStudioSlot::linkedInOptions, linkedInSection);
    DraftStudioPage::setSection(DraftStudioSlot::articlePicker, articleSection);
    // The media section holds the image generation panel itself.
    DraftStudioPage::setSection(DraftStudioSlot::media, mediaSection);
    DraftStudioPage::setSection(DraftStudioSlot::proofreading, proofreadingSection);
    DraftStudioPage::setSection(DraftStudioSlot::rewrite, rewriteSection);
    DraftStudioPage::setSection(DraftStudioSlot::draftActions, publishingSection);
    DraftStudioPage::setMediaPreviewSheet([](DraftStudioPage& page, const DraftMediaPreview& preview) -> QWidget* {
        return new DraftMediaSheet(preview, &page);
    });
}

void removeDraftStudioSections()
{
    // This list has to match the slots filled in installDraftStudioSections, or a section added
    // there would survive the removal.
    for (DraftStudioSlot slot : {DraftStudioSlot::generation, DraftStudioSlot::linkedInOptions, DraftStudioSlot::articlePicker, DraftStudioSlot::media,
                                 DraftStudioSlot::proofreading, DraftStudioSlot::rewrite, DraftStudioSlot::draftActions})
        DraftStudioPage::setSection(slot, {});
    DraftStudioPage::setMediaPreviewSheet({});
}

} // namespace quillmere::editors
