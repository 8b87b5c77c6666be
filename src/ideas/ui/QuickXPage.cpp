#include "ideas/ui/QuickXPage.h"

#include "design/controls/PrimaryActionStyle.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioPage.h"
#include "design/controls/StudioScrollView.h"
#include "design/theme/StudioSurface.h"
#include "design/theme/StudioTextStyles.h"
#include "design/writing/StudioProofreadAction.h"
#include "pages/StudioEditorPage.h"
#include "ideas/ui/IdeaPageSupport.h"
#include "model/XThreadText.h"
#include "pages/Navigator.h"
#include "pages/PageRegistry.h"
#include "platform/PlatformServices.h"
#include "platform/preferences/RecoveryCopies.h"
#include "providers/AgentStatus.h"
#include "providers/WorkspaceAgentConnection.h"
#include "publishing/PublicationRoutes.h"
#include "views/PostPreviewParts.h"
#include "workspace/Workspace.h"
#include "writing/Proofreading.h"

#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace quillmere::ideas {

namespace {

const QString kText = QStringLiteral("text");

} // namespace

QuickXPage::QuickXPage(Navigator& navigator, QWidget* parent)
    : QWidget(parent)
    , m_navigator(navigator)
{
    setObjectName(QStringLiteral("quickX"));
    auto* actions = new QWidget;
    auto* actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(12);
    m_cancel = new StudioButton(QStringLiteral("Cancel"));
    // Escape closes the route through the window, as this button does.
    m_cancel->setObjectName(QStringLiteral("route.close"));
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        Navigator& navigator = m_navigator;
        navigator.navigate([&navigator] { navigator.closeRoute(); });
    });
    actionRow->addWidget(m_cancel);
    m_review = new StudioButton(QStringLiteral("Review on X"));
    m_review->setObjectName(QStringLiteral("quickX.review"));
    applyPrimaryActionStyle(*m_review);
    // Return or Enter presses whichever of the two has the focus.
    for (StudioButton* button : {m_cancel, m_review})
        button->setAutoDefault(true);
    connect(m_review, &QPushButton::clicked, this, [this] {
        Workspace& workspace = m_navigator.workspace();
        const QString text = m_text->toPlainText().trimmed();
        m_navigator.showRoute(publishing::quickXReview(workspace.projectID(), text, workspace.now()));
    });
    actionRow->addWidget(m_review);

    auto* content = new QWidget;
    content->setMaximumWidth(650);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    m_text = new QPlainTextEdit;
    m_text->setObjectName(QStringLiteral("quickX.text"));
    m_text->setAccessibleName(QStringLiteral("Your post"));
    m_text->setPlaceholderText(QStringLiteral("Write the one thing you want to say."));
    m_text->setTabChangesFocus(true);
    m_text->setFrameShape(QFrame::NoFrame);
    leaveEscapeToWindow(m_text);
    const int line = m_text->fontMetrics().lineSpacing();
    m_text->setMinimumHeight(4 * line + 12);
    m_text->setMaximumHeight(10 * line + 12);
    connect(m_text, &QPlainTextEdit::textChanged, this, &QuickXPage::refreshCounter);
    auto* surface = new StudioSurface(14);
    auto* surfaceLayout = new QVBoxLayout(surface);
    surfaceLayout->setContentsMargins(12, 12, 12, 12);
    surfaceLayout->addWidget(m_text);
    column->addWidget(surface);
    m_counter = library::mutedLabel(QString(), studioTextFont(StudioTextStyle::caption));
    m_counter->setObjectName(QStringLiteral("quickX.counter"));
    column->addWidget(m_counter);
    // Always shown; without a connected writing agent it says why it cannot run. The suggestions
    // open in a sheet, and the corrected post goes into the field as one undo step.
    m_proofread = new StudioProofreadAction(
        writing::agentProofreading(navigator.workspace(), navigator.services().preferences()),
        [this](const ProofreadDocument& corrected) { replaceAsOneEdit(m_text->document(), corrected.body); });
    m_proofread->setObjectName(QStringLiteral("quickX.proofread"));
    m_proofread->setReviewInSheet(true);
    column->addWidget(m_proofread);
    column->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new StudioEditorPage(QStringLiteral("Quick X post"), actions, StudioPage::scrolling(content)));
    setFocusProxy(m_text);

    // The text is the writer's until it is posted: the unsaved-changes question and the recovery
    // copies cover it like any editor's.
    m_recovery = new RecoveryKeeper(&navigator.services().recoveryCopies(), QString::fromLatin1(quickXRecoveryEditor),
                                    QString::fromLatin1(quickXRecoveryEditor),
                                    [this]() -> std::optional<QJsonObject> {
                                        const QString text = m_text->toPlainText();
                                        if (text.trimmed().isEmpty())
                                            return std::nullopt;
                                        return QJsonObject{{kText, text}};
                                    },
                                    this, QStringLiteral("This quick X post"));
    if (const std::optional<QJsonObject> kept = m_recovery->takeRestore())
        m_text->setPlainText(kept->value(kText).toString());
    connect(m_text, &QPlainTextEdit::textChanged, m_recovery, &RecoveryKeeper::edited);
    refreshCounter();
    refreshProofreading();
}

QuickXPage::~QuickXPage()
{
    // Handed on to the review, or closed by a way out that could not ask: the words stay on disk.
    if (m_recovery->holdsUnsaved())
        m_recovery->keepNow();
}

void QuickXPage::registerIn(PageRegistry& registry)
{
    registry.addEditor<publishing::QuickXRoute>([](const publishing::QuickXRoute& route, Navigator& navigator) -> QWidget* {
        auto* page = new QuickXPage(navigator);
        // Words handed back by the review are the writer's, still unsaved.
        if (!route.text.isEmpty())
            page->textField()->setPlainText(route.text);
        return page;
    });
    registry.addRecovery(QString::fromLatin1(quickXRecoveryEditor),
                         [](const RecoveryCopy&, Navigator& navigator) { navigator.showRoute(publishing::QuickXRoute{}); });
}

void QuickXPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refreshProofreading();
    // The page opens ready to type. The button that opened it or a notice still in sight keeps no
    // key: the first space would press it and lose the word before it.
    StudioPage::takeKeyboard(*this, *m_text);
}

void QuickXPage::refreshCounter()
{
    const QString trimmed = m_text->toPlainText().trimmed();
    m_counter->setText(QString::number(XThreadText::weight(trimmed)) + QStringLiteral(" / 280"));
    m_review->setEnabled(XThreadText::validSinglePost(trimmed));
    refreshProofreading();
}

void QuickXPage::refreshProofreading()
{
    if (!m_proofread)
        return;
    m_proofread->setDocument({QString(), QString(), m_text->toPlainText()});
    Workspace& workspace = m_navigator.workspace();
    const bool connected =
        agents::agentConnected(workspace, m_navigator.status<agents::AgentStatus>(), m_navigator.services().preferences());
    std::optional<QString> reason;
    if (!connected)
        reason = QStringLiteral("Connect a writing agent to proofread.");
    m_proofread->setUnavailable(reason);
}

} // namespace quillmere::ideas
