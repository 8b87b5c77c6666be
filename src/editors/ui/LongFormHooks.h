#pragma once
// What the document page of a newsletter, script or article needs of the window and the program:
// the preferences and recovery copies, the writing and image back ends, the file panels, the
// frame's history and outline, and the newsletter service.

#include "base/CancellationToken.h"
#include "design/writing/StudioProofreadAction.h"
#include "providers/ContentStudio.h"
#include "workspace/WorkspaceRecord.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>

#include <functional>

class QUrl;

namespace quillmere {
class Preferences;
class RecoveryCopies;
} // namespace quillmere

namespace quillmere::newsletters {
class NewsletterStatus;
class Substack;
} // namespace quillmere::newsletters

namespace quillmere::editors {

// What the page needs of the window and the program.
struct LongFormHooks {
    Preferences* preferences = nullptr;
    RecoveryCopies* recoveryCopies = nullptr;
    std::function<bool()> substackBusy;
    // Whether writing can run (cloud providers chosen, or an agent connected).
    std::function<bool()> writingAvailable;
    // Writes the newsletter from a direction and references; the record as stored afterwards.
    std::function<QCoro::Task<WorkspaceRecord>(WorkspaceRecord, QString, QSet<QString>, CancellationToken)> writeNewsletter;
    // The file panels: the chosen path, or empty when cancelled.
    std::function<QString(const QString& caption, const QString& filter)> chooseOpenPath;
    std::function<QString(const QString& caption, const QString& suggested, const QString& filter)> chooseSavePath;
    std::function<void(bool)> onDirty;
    // The page is done: the window closes it.
    std::function<void()> close;
    // The frame shows the revision history or the outline of the stored copy.
    std::function<void(const WorkspaceRecord&)> showHistory;
    std::function<void(const WorkspaceRecord&)> showOutline;
    // Shown as the workspace's short success notice.
    std::function<void(const QString&)> notice;
    // The provider or agent that carries out revision requests ("anthropic", "claude", ...).
    std::function<QString()> writingAgent;
    // Works through the queued revision requests now; the page does not wait for it.
    std::function<void()> runRevisions;
    // The back end whose image operation draws a cover, and whether its image provider has a key.
    std::function<WritingModel()> imageModel;
    std::function<QCoro::Task<bool>()> imageKeySaved;
    // Whether a writing agent is connected, and the proofreading it does; without a check the page
    // offers no Proofread control.
    std::function<bool()> agentConnected;
    StudioProofreadAction::Check proofread;
    // Opens a link the preview allows (https or mailto).
    std::function<void(const QUrl&)> openLink;
    // The newsletter service for one action, and the status its actions run under; without them
    // the settings show no Substack box.
    std::function<newsletters::Substack()> substack;
    newsletters::NewsletterStatus* newsletterStatus = nullptr;
    // Opens the send page for the stored newsletter (true: to choose a time).
    std::function<void(const WorkspaceRecord&, bool scheduling)> reviewNewsletter;
};

} // namespace quillmere::editors
