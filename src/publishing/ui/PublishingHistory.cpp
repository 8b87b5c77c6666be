#include "publishing/ui/PublishingHistory.h"

#include "base/Error.h"
#include "design/controls/RemoveLater.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioExternalLink.h"
#include "design/controls/StudioGroupBox.h"
#include "design/controls/StudioLabels.h"
#include "design/controls/StudioPlatformLabel.h"
#include "design/controls/StudioRule.h"
#include "model/PlatformName.h"
#include "pages/Navigator.h"
#include "publishing/PublishedPostFeed.h"
#include "publishing/WorkspacePublications.h"
#include "workspace/ChangedRecords.h"
#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace quillmere::publishing {
namespace {

using PublishedPostFeed::Receipt;

// The latest attempts the history lists.
constexpr qsizetype receiptsShown = 50;

// "Published" for "published": the status word with its first letter capitalized. An attempt the
// writer let go after checking the platform was never confirmed: "failed" would tell them that a
// post which may be live did not go out, so it says what is known.
QString statusText(const Receipt& receipt)
{
    if (receipt.retryAllowed && receipt.status == PublicationStatus::failed)
        return QStringLiteral("Not confirmed");
    const QString& word = receipt.statusWord;
    return word.isEmpty() ? word : word.left(1).toUpper() + word.mid(1);
}

// The row's sentence: the attempt's error, or, for one the writer let go, what the writer did.
QString errorText(const Receipt& receipt, const QString& service)
{
    if (receipt.retryAllowed)
        return QStringLiteral("Never confirmed. You checked %1 and allowed another attempt.").arg(service);
    return receipt.error;
}

QString linkTitle(const Receipt& receipt, qsizetype index)
{
    if (receipt.article)
        return QStringLiteral("View article");
    return receipt.links.size() == 1 ? QStringLiteral("View post") : QStringLiteral("View post %1").arg(index + 1);
}

} // namespace

PublishingHistory::PublishingHistory(Navigator& navigator, QWidget* parent)
    : QWidget(parent)
    , m_navigator(navigator)
{
    setObjectName(QStringLiteral("publishingHistory"));
    auto* group = new StudioGroupBox(QStringLiteral("Publishing history"));
    group->setObjectName(QStringLiteral("history.group"));
    m_list = group->contentLayout();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(group);
    // Only publication records make the list: an autosave or a reload that leaves them alone changes nothing here.
    connect(&m_navigator.workspace(), &Workspace::recordsChanged, this, [this] {
        if (changeReaches(m_navigator.workspace().lastRecordsChange(), {}, {}, {RecordKind::publication}))
            scheduleRebuild();
    });
    rebuild();
}

void PublishingHistory::scheduleRebuild()
{
    // The records change under a button of the list (the retry's own); its row goes afterwards.
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_rebuildQueued = false;
        rebuild();
    });
}

void PublishingHistory::rebuild()
{
    // Focus on a row that goes, or on the question a row asked, moves to the fallback or into the
    // new list rather than to nowhere.
    const bool hadFocus = m_refocus || (m_rows && m_rows->isAncestorOf(QApplication::focusWidget()));
    m_refocus = false;
    if (m_rows)
        removeLater(m_rows);
    m_rows = new QWidget;
    m_rows->setObjectName(QStringLiteral("history.list"));
    auto* rows = new QVBoxLayout(m_rows);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(12);
    const QList<Receipt> receipts = PublishedPostFeed::receipts(
        latestListedRecords(m_navigator.workspace(), RecordKind::publication, receiptsShown), receiptsShown);
    if (receipts.isEmpty()) {
        QLabel* empty = studioSecondaryLabel(QStringLiteral("No publishing attempts yet."));
        empty->setObjectName(QStringLiteral("history.empty"));
        rows->addWidget(empty);
    }
    for (const Receipt& receipt : receipts) {
        auto* item = new QWidget;
        item->setObjectName(QStringLiteral("history.receipt"));
        item->setProperty("publicationID", receipt.id);
        auto* stack = new QVBoxLayout(item);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(6);
        auto* head = new QHBoxLayout;
        head->setSpacing(8);
        QLabel* title = studioTextLabel(receipt.title, StudioTextStyle::headline);
        title->setObjectName(QStringLiteral("history.title"));
        head->addWidget(title, 1);
        const QString kind = receipt.article ? QStringLiteral("X article") : platformName(receipt.platform);
        auto* platform = new StudioPlatformLabel(receipt.platform, kind + QStringLiteral(" · ") + statusText(receipt));
        platform->setObjectName(QStringLiteral("history.platform"));
        head->addWidget(platform, 0, Qt::AlignVCenter);
        stack->addLayout(head);
        if (const QString sentence = errorText(receipt, platformName(receipt.platform)); !sentence.isEmpty()) {
            QLabel* error = studioSecondaryLabel(sentence, {}, StudioTextWrap::words);
            error->setObjectName(QStringLiteral("history.error"));
            stack->addWidget(error);
        }
        for (qsizetype index = 0; index < receipt.links.size(); ++index) {
            if (!receipt.links.at(index))
                continue;
            auto* link = new StudioExternalLink(linkTitle(receipt, index), *receipt.links.at(index));
            link->setObjectName(QStringLiteral("history.link"));
            stack->addWidget(link, 0, Qt::AlignLeft);
        }
        if (receipt.status == PublicationStatus::uncertain || receipt.status == PublicationStatus::publishing) {
            auto* retry = new StudioButton(QStringLiteral("Allow retry after checking…"));
            retry->setObjectName(QStringLiteral("history.allowRetry"));
            retry->setAutoDefault(true);
            const QString id = receipt.id;
            // The question opens once the click is over: answering it rebuilds the list.
            connect(retry, &QPushButton::clicked, this,
                    [this, id] { QTimer::singleShot(0, this, [this, id] { confirmRetry(id); }); });
            stack->addWidget(retry, 0, Qt::AlignLeft);
        }
        rows->addWidget(item);
        rows->addWidget(new StudioRule);
    }
    m_list->addWidget(m_rows);
    if (!hadFocus)
        return;
    QWidget* next = m_fallback;
    for (QWidget* control : m_rows->findChildren<QWidget*>()) {
        if (next)
            break;
        if (control->focusPolicy() & Qt::TabFocus)
            next = control;
    }
    if (next)
        next->setFocus(Qt::OtherFocusReason);
}

void PublishingHistory::confirmRetry(const QString& publicationID)
{
    QMessageBox ask(QMessageBox::Warning, QStringLiteral("Publishing history"),
                    QStringLiteral("Did you check the post on the platform?"), QMessageBox::NoButton, window());
    ask.setInformativeText(QStringLiteral("Only allow a retry if you checked the connected account and the post is "
                                          "missing. An unconfirmed request can still have gone out."));
    QPushButton* cancel = ask.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton* allow = ask.addButton(QStringLiteral("Allow another attempt"), QMessageBox::AcceptRole);
    // Return on the question keeps things as they are.
    ask.setDefaultButton(cancel);
    ask.setEscapeButton(cancel);
    ask.exec();
    if (ask.clickedButton() != allow)
        return;
    // The row answered is drawn anew, whatever the outcome; the keys stay on the page.
    m_refocus = true;
    scheduleRebuild();
    Workspace& workspace = m_navigator.workspace();
    try {
        allowPublicationRetry(workspace, publicationID);
    } catch (const std::exception& error) {
        workspace.setError(errorDescription(error));
    }
}

} // namespace quillmere::publishing
