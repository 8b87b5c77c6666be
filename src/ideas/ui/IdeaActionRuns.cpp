// The idea action page's runs: drafting the idea, rewriting it from the writer's feedback and
// restoring the earlier wording, and making, attaching or removing its image, each through the
// content studio while the page's one busy flag is set.
#include "ideas/ui/IdeaActionPage.h"

#include "base/Error.h"
#include "views/MediaFileChooser.h"
#include "ideas/IdeaActionDrafts.h"
#include "ideas/IdeaStatus.h"
#include "pages/Navigator.h"
#include "platform/PlatformServices.h"
#include "providers/AgentCouncil.h"
#include "providers/WritingBackEnd.h"
#include "providers/ui/CouncilModeChooser.h"
#include "workspace/Workspace.h"
#include "writing/DevelopIdea.h"
#include "writing/Rewrite.h"
#include "writing/StudioImages.h"

#include <QPlainTextEdit>
#include <QPointer>

namespace quillmere::ideas {

// For the actions that finish within the click: restoring, attaching and removing. It only stores
// the text, and the caller's refresh() shows it. The coroutines keep their failure in a local
// instead, because the page may be gone by the time they have one.
void IdeaActionPage::fail(const std::exception& error)
{
    m_failure = errorDescription(error);
}

// Starts a draft run for the given platforms. The progress text follows the writing settings and
// the number of platforms: one platform with a council gives "Your agent council is writing your
// draft…", two without one give "Writing your drafts…".
void IdeaActionPage::write(QStringList platforms, bool manualQuote)
{
    const QJsonObject settings = m_navigator.workspace().settings();
    const QString noun = platforms.size() == 1 ? QStringLiteral("draft") : QStringLiteral("drafts");
    const bool council = providers::studioWritingConnection(settings) == providers::StudioWritingConnection::agent
        && studioWritingMode(settings) == StudioWritingMode::council;
    const QString wording = (council ? QStringLiteral("Your agent council is writing your ") : QStringLiteral("Writing your "))
        + noun + QStringLiteral("\u2026");
    if (m_progress)
        return;
    // Set before runWrite() is called, because the coroutine runs at once up to its first
    // suspension. From here on the guard above turns away a second start.
    m_progress = wording;
    m_failure.reset();
    refresh();
    QCoro::connect(runWrite(std::move(platforms), manualQuote), this, [] {});
}

// Writes the drafts and then closes the page, or shows the failure on it. The page can be
// destroyed while the drafts are written, so results wait in locals and members are used again
// only after `self` has been tested.
QCoro::Task<void> IdeaActionPage::runWrite(QStringList platforms, bool manualQuote)
{
    QPointer<IdeaActionPage> self(this);
    // Taken before the wait, since m_navigator cannot be read once the page is gone, yet finished
    // drafts are still reported through it.
    Navigator& navigator = m_navigator;
    const ContentStudio studio(navigator.workspace(), false, m_model());
    std::optional<writing::DevelopedIdea> developed;
    std::optional<QString> failure;
    try {
        developed = co_await writing::developIdea(studio, m_idea, platforms, manualQuote, std::nullopt,
                                                 writing::DraftFinishing::standard());
    } catch (const std::exception& error) {
        failure = errorDescription(error);
    }
    if (developed) {
        // Reported whether or not the page still exists. The route is closed only if it does, as
        // otherwise the call could close some other page.
        reportIdeaActionDrafts(navigator.status<IdeaStatus>(), developed->records);
        if (self)
            navigator.closeRoute();
        // Tested again because closing the route may have destroyed the page.
        if (self)
            m_progress.reset();
        co_return;
    }
    if (!self)
        co_return;
    // The page stays open with its choice of platforms untouched, so the writer can try again.
    m_failure = failure;
    m_progress.reset();
    refresh();
}

void IdeaActionPage::applyFeedback()
{
    if (m_progress)
        return;
    m_progress = QStringLiteral("Revising the idea\u2026");
    m_failure.reset();
    refresh();
    QCoro::connect(runFeedback(), this, [] {});
}

QCoro::Task<void> IdeaActionPage::runFeedback()
{
    QPointer<IdeaActionPage> self(this);
    const ContentStudio studio(m_navigator.workspace(), false, m_model());
    // Copied before the wait, so the rewrite works with the notes as they were when the run began.
    const QString notes = m_notes ? m_notes->toPlainText() : QString();
    std::optional<WorkspaceRecord> revised;
    std::optional<QString> failure;
    try {
        revised = co_await writing::rewrite(studio, m_idea, notes, QStringList());
    } catch (const std::exception& error) {
        failure = errorDescription(error);
    }
    if (!self)
        co_return;
    m_progress.reset();
    if (revised) {
        // The page's copy has to follow the saved revision, because the next action hands m_idea
        // back to the content studio. After a failure the section is not rebuilt, and the notes
        // stay in the field for another try.
        m_idea = *revised;
        // The section shows the reply and the restore button of the new wording, its field empty.
        QMetaObject::invokeMethod(this, &IdeaActionPage::rebuildMode, Qt::QueuedConnection);
    } else {
        m_failure = failure;
    }
    refresh();
}

// Runs to its end within the click and so needs no busy flag. If undoRewrite() throws, the
// assignment does not happen and m_idea keeps its value.
void IdeaActionPage::restore()
{
    try {
        const ContentStudio studio(m_navigator.workspace(), false, m_model());
        m_idea = writing::undoRewrite(studio, m_idea);
        m_failure.reset();
        // Rebuilt once this click is over: the button pressed belongs to the section.
        QMetaObject::invokeMethod(this, &IdeaActionPage::rebuildMode, Qt::QueuedConnection);
    } catch (const std::exception& error) {
        fail(error);
    }
    refresh();
}

void IdeaActionPage::generateImage()
{
    if (m_progress)
        return;
    m_progress = QStringLiteral("Generating image\u2026");
    m_failure.reset();
    refresh();
    QCoro::connect(runGenerate(), this, [] {});
}

// Follows the pattern of runFeedback(). The direction typed stays in m_imagePromptText, so it is
// still there after a failure and after the rebuild that follows success.
QCoro::Task<void> IdeaActionPage::runGenerate()
{
    QPointer<IdeaActionPage> self(this);
    const ContentStudio studio(m_navigator.workspace(), false, m_model());
    std::optional<WorkspaceRecord> made;
    std::optional<QString> failure;
    try {
        made = co_await writing::makeIdeaImage(studio, m_idea, m_imagePromptText);
    } catch (const std::exception& error) {
        failure = errorDescription(error);
    }
    if (!self)
        co_return;
    m_progress.reset();
    if (made) {
        m_idea = *made;
        QMetaObject::invokeMethod(this, &IdeaActionPage::rebuildMode, Qt::QueuedConnection);
    } else {
        m_failure = failure;
    }
    refresh();
}

void IdeaActionPage::attachImage()
{
    const std::optional<QString> file = editors::MediaFileChooser::chooseMedia(
        m_navigator.workspace(), {QStringLiteral("*.png"), QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"), QStringLiteral("*.webp")},
        this);
    // Cancelling the chooser changes nothing, and a failure shown earlier stays in sight.
    if (!file)
        return;
    try {
        const ContentStudio studio(m_navigator.workspace(), false, m_model());
        m_idea = writing::attachIdeaImage(studio, *file, m_idea);
        m_failure.reset();
        QMetaObject::invokeMethod(this, &IdeaActionPage::rebuildMode, Qt::QueuedConnection);
    } catch (const std::exception& error) {
        fail(error);
    }
    refresh();
}

void IdeaActionPage::removeImage()
{
    try {
        const ContentStudio studio(m_navigator.workspace(), false, m_model());
        // The rebuild queued below asks for the image path again with this record, which is what
        // updates the preview and the buttons.
        m_idea = writing::removeIdeaImage(studio, m_idea);
        m_failure.reset();
        QMetaObject::invokeMethod(this, &IdeaActionPage::rebuildMode, Qt::QueuedConnection);
    } catch (const std::exception& error) {
        fail(error);
    }
    refresh();
}

} // namespace quillmere::ideas
