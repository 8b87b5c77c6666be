// How the window makes the long-form page: its hooks from the window's services and statuses,
// the X article's publishing box in place of the caption, and the page's registration with its
// state and the recovery of a kept working copy.
#include "editors/ui/LongFormEditorPage.h"

#include "companion/CompanionStatus.h"
#include "editors/ui/RecordRoute.h"
#include "library/RevisionRuns.h"
#include "newsletters/NewsletterRoutes.h"
#include "newsletters/NewsletterStatus.h"
#include "newsletters/Substack.h"
#include "pages/Navigator.h"
#include "pages/PageRegistry.h"
#include "platform/PlatformServices.h"
#include "platform/preferences/RecoveryCopies.h"
#include "providers/AgentStatus.h"
#include "providers/ContentStudio.h"
#include "providers/ProviderKey.h"
#include "providers/WorkspaceAgentConnection.h"
#include "providers/WritingBackEnd.h"
#include "providers/WritingProviders.h"
#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/RecoveryRecord.h"
#include "workspace/Workspace.h"
#include "writing/Newsletter.h"
#include "writing/Proofreading.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

namespace quillmere::editors {

namespace {

LongFormEditorPage::XArticleControls& xArticleControls()
{
    static LongFormEditorPage::XArticleControls factory;
    return factory;
}

} // namespace

void LongFormEditorPage::setXArticleControls(XArticleControls factory) { xArticleControls() = std::move(factory); }

LongFormEditorPage* LongFormEditorPage::create(const WorkspaceRecord& record, Navigator& navigator)
{
    Workspace& workspace = navigator.workspace();
    PlatformServices& services = navigator.services();
    newsletters::NewsletterStatus& newsletterStatus = navigator.status<newsletters::NewsletterStatus>();
    const agents::AgentStatus& agentStatus = navigator.status<agents::AgentStatus>();
    companion::CompanionStatus& companionStatus = navigator.status<companion::CompanionStatus>();
    newsletters::SubstackSession& substackSession = navigator.status<newsletters::SubstackSession>();
    LongFormHooks hooks{
        .preferences = &services.preferences(),
        .recoveryCopies = &services.recoveryCopies(),
        .substackBusy = [&newsletterStatus] { return newsletterStatus.substackBusy(); },
        .writingAvailable =
            [&workspace, &services, &agentStatus] {
                return providers::studioWritingConnection(workspace.settings()) == providers::StudioWritingConnection::api
                       || agents::agentConnected(workspace, agentStatus, services.preferences());
            },
        .writeNewsletter = [&workspace, &services, &newsletterStatus](WorkspaceRecord newsletter, QString brief,
                                                                      QSet<QString> sources,
                                                                      CancellationToken token) -> QCoro::Task<WorkspaceRecord> {
            const ContentStudio studio(workspace, false,
                                       providers::chooseWritingModel(workspace, providers::writingServices(services)), token);
            co_return co_await writing::writeNewsletter(studio, newsletterStatus, std::move(newsletter),
                                                         std::move(brief), std::move(sources));
        },
        .chooseOpenPath = {},
        .chooseSavePath = {},
        .onDirty = [&navigator](bool dirty) { navigator.markDirty(dirty); },
        .close = [&navigator] { navigator.closeRoute(); },
        // The record editor around the page sets these: it is the frame the two pages replace.
        .showHistory = {},
        .showOutline = {},
        .notice = [&workspace](const QString& text) { workspace.setNotice(text); },
        .writingAgent =
            [&workspace] {
                const QJsonObject& settings = workspace.settings();
                const bool api = providers::studioWritingConnection(settings) == providers::StudioWritingConnection::api;
                const QString chosen = settings.value(api ? QStringLiteral("provider") : QStringLiteral("studioWritingAgent")).toString();
                return chosen.isEmpty() ? (api ? QStringLiteral("anthropic") : QStringLiteral("codex")) : chosen;
            },
        .runRevisions =
            [&workspace, &services, &companionStatus, &agentStatus] {
                QCoro::connect(library::runDraftRevisionComments(workspace, companionStatus,
                                                                 [&workspace, &services] {
                                                                     return providers::chooseWritingModel(workspace, providers::writingServices(services));
                                                                 },
                                                                 [&workspace, &services, &agentStatus] {
                                                                     return agents::agentConnected(workspace, agentStatus, services.preferences());
                                                                 }),
                               &workspace, [] {});
            },
        .imageModel = [&workspace, &services] { return providers::chooseWritingModel(workspace, providers::writingServices(services)); },
        .imageKeySaved =
            [&workspace, &services]() -> QCoro::Task<bool> {
                const ProviderKey key = WritingProviders::fromSettings(workspace.settings(), std::nullopt, services.secrets(),
                                                                       services.http())
                                            .imageProvider;
                co_return co_await providers::isProviderKeySaved(services.secrets(), key);
            },
        .agentConnected = [&workspace, &services, &agentStatus] { return agents::agentConnected(workspace, agentStatus, services.preferences()); },
        .proofread = writing::agentProofreading(workspace, services.preferences()),
        // Web addresses go to the browser, mail addresses to the mail program.
        .openLink =
            [&services](const QUrl& link) {
                if (link.scheme() == u"mailto")
                    QDesktopServices::openUrl(link);
                else
                    services.browser().open(link);
            },
        .substack =
            [&workspace, &newsletterStatus, &substackSession] {
                return newsletters::Substack::of(workspace, newsletterStatus, substackSession);
            },
        .newsletterStatus = &newsletterStatus,
        // Given once the page exists (below): the send page returns to it.
        .reviewNewsletter = {},
    };
    auto* page = new LongFormEditorPage(workspace, record, std::move(hooks));
    // The send page covers the content while the editor waits under it as the writer left it (its
    // place in the window, its mode, its text); the newsletter as the send left it, or as it is
    // stored when the writer goes back, comes into it. An editor that was itself a route gives way
    // to the send page and opens again afterwards.
    page->m_hooks.reviewNewsletter = [&navigator, editor = QPointer<LongFormEditorPage>(page)](
                                         const WorkspaceRecord& newsletter, bool scheduling) {
        if (!editor || !editor->saveOrAskBeforeLeaving())
            return;
        const auto returnTo = [&navigator, editor](const std::optional<WorkspaceRecord>& stored) {
            if (!stored)
                return;
            if (editor)
                editor->adoptServiceRecord(*stored);
            else
                navigator.showRoute(RecordRoute{*stored});
        };
        navigator.showRoute(newsletters::NewsletterSendRoute{
            .newsletter = newsletter,
            .scheduling = scheduling,
            .completed =
                [&navigator, returnTo](const WorkspaceRecord& result) {
                    // After the page has closed, so that a route opened here is not closed with it.
                    QMetaObject::invokeMethod(&navigator.workspace(), [returnTo, result] { returnTo(result); },
                                              Qt::QueuedConnection);
                },
            .left =
                [&navigator, returnTo, id = newsletter.id()] {
                    returnTo(listedRecordOf(navigator.workspace(), RecordKind::newsletter, id));
                },
        });
    };
    page->m_hooks.chooseOpenPath = [page](const QString& caption, const QString& filter) {
        return QFileDialog::getOpenFileName(page, caption, QString(), filter);
    };
    page->m_hooks.chooseSavePath = [page](const QString& caption, const QString& suggested, const QString& filter) {
        return QFileDialog::getSaveFileName(page, caption, suggested, filter);
    };
    if (page->m_xArticle && xArticleControls()) {
        // The X article's publishing box, with the page's own save.
        QWidget* controls = xArticleControls()(navigator, page->m_editor->record(), [page] { return page->m_editor->save(); });
        page->m_xArticle->layout()->addWidget(controls);
        page->m_xArticle->show();
        // The box takes height from the writing area, which still grows into any room left, so
        // the page keeps fitting a small window.
        page->m_body->setMinimumHeight(120);
    }
    navigator.state<LongFormPageState>().setPage(page);
    return page;
}

void LongFormEditorPage::registerIn(PageRegistry& registry)
{
    registry.addState<LongFormPageState>();
    // A kept working copy opens in the editor over the stored document, or as the new one it was.
    registry.addRecovery(longFormRecoveryEditor, [](const RecoveryCopy& copy, Navigator& navigator) {
        const std::optional<WorkspaceRecord> stored = listedRecordWithID(navigator.workspace(), copy.recordID);
        if (stored && isLongFormKind(stored->kind)) {
            navigator.showRoute(RecordRoute{*stored});
            return;
        }
        navigator.showRoute(
            RecordRoute{recordFromRecoveryJson(copy.content.value(QStringLiteral("base")).toObject()).value_or(WorkspaceRecord())});
    });
}

} // namespace quillmere::editors
