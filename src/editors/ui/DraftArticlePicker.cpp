/*
 * Shows which article an X post links and lets the user open, attach, clear or create one. The
 * post is read and changed through the ArticleLink callbacks, so one panel serves several hosts.
 * Every path ends in refresh(), which compares the link, the project's candidate articles and the
 * replies' articles, and then shows, hides or rebuilds widgets. A choice in the menu goes to
 * setValue, and the panel follows when the host or the workspace announces the change. Widgets
 * that may still be handling a click are handed to removeLater instead of being deleted on the
 * spot.
 */
#include "editors/ui/DraftArticlePicker.h"

#include "design/controls/RemoveLater.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioChoicePicker.h"
#include "design/controls/StudioFilterMenu.h"
#include "design/controls/StudioIconLabel.h"
#include "design/controls/StudioLabels.h"
#include "design/theme/StudioImage.h"
#include "design/theme/StudioSurface.h"
#include "design/theme/StudioTextStyles.h"
#include "editors/DraftStudioState.h"
#include "library/LinkedArticles.h"
#include "publishing/WorkspaceXArticles.h"
#include "workspace/ChangedRecords.h"
#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include <QLabel>
#include <QVBoxLayout>

namespace quillmere::editors {

namespace {

ArticleLink studioLink(DraftStudioState& state, const DraftPublishingHooks& hooks)
{
    // The callbacks keep this pointer, so the state must outlive the picker. The hooks are copied
    // into the callbacks that use them.
    DraftStudioState* page = &state;
    return ArticleLink{
        .value = [page] { return page->value(RecordField::xArticleID); },
        .setValue = [page](const QString& id) { page->setValue(RecordField::xArticleID, id); },
        .projectID = [page] { return page->draft().projectID(); },
        .offersCreate = [page] { return offersLinkedArticle(*page); },
        .open = [page, hooks](const WorkspaceRecord& article) { openAttachedArticle(*page, hooks, article); },
        .create = [page, hooks] { createLinkedArticle(*page, hooks); },
        .replyArticles =
            [page] {
                return publishing::xReplyArticles(page->workspace(), page->draft(), page->value(RecordField::content));
            },
    };
}

} // namespace

// The widgets are made without a parent and gain one when they join a layout. m_replyRows is built
// on m_replies, so m_replies must stay declared before it in the class.
DraftArticlePicker::DraftArticlePicker(Workspace& workspace, ArticleLink link, QWidget* parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_link(std::move(link))
    , m_open(new StudioButton(QString(), QStringLiteral("arrow.up.right")))
    , m_attached(studioMutedLabel(QStringLiteral("Attached to this X post"), StudioTextStyle::caption))
    , m_unavailable(studioMutedLabel(QStringLiteral("Linked article unavailable"), StudioTextStyle::caption))
    , m_replies(new QWidget)
    , m_replyRows(new QVBoxLayout(m_replies))
    , m_create(new StudioButton(QStringLiteral("Create linked article"), QStringLiteral("doc.badge.plus")))
    , m_hint(studioMutedLabel(QStringLiteral("Create an X article in this project to attach it here."),
                              StudioTextStyle::caption, StudioTextWrap::words))
{
    setObjectName(QStringLiteral("postArticle.controls"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new StudioSurface(10);
    panel->setObjectName(QStringLiteral("postArticle.panel"));
    outer->addWidget(panel);
    m_column = new QVBoxLayout(panel);
    m_column->setContentsMargins(12, 12, 12, 12);
    m_column->setSpacing(6);

    auto* header = new StudioIconLabel(StudioImage::symbol(QStringLiteral("doc.richtext")), QStringLiteral("X article"));
    header->setFont(studioTextFont(StudioTextStyle::callout, QFont::DemiBold));
    m_column->addWidget(header, 0, Qt::AlignLeft);
    m_open->setObjectName(QStringLiteral("postArticle.open"));
    // One connection serves whichever article is selected: refresh() stores the id on the button
    // and the click reads it back, so the button need not be reconnected when the selection
    // changes.
    connect(m_open, &QAbstractButton::clicked, this, [this] {
        // The article the button shows, as the records hold it now.
        const QString id = m_open->property("articleID").toString();
        if (const std::optional<WorkspaceRecord> article = listedRecordOf(m_workspace, RecordKind::article, id)) {
            m_link.open(*article);
            return;
        }
        for (const WorkspaceRecord& record : std::as_const(m_shownReplies))
            if (record.id() == id) {
                m_link.open(record);
                return;
            }
    });
    m_column->addWidget(m_open, 0, Qt::AlignLeft);
    m_attached->setObjectName(QStringLiteral("postArticle.attached"));
    m_column->addWidget(m_attached);
    m_unavailable->setObjectName(QStringLiteral("postArticle.unavailable"));
    m_column->addWidget(m_unavailable);
    m_replyRows->setContentsMargins(0, 0, 0, 0);
    m_replyRows->setSpacing(6);
    m_column->addWidget(m_replies);
    // The attach menu goes here (placePicker), then the create button or the hint, then review.
    m_create->setObjectName(QStringLiteral("xArticle.createLinked"));
    connect(m_create, &QAbstractButton::clicked, this, [this] {
        if (m_link.create)
            m_link.create();
    });
    m_column->addWidget(m_create, 0, Qt::AlignLeft);
    m_hint->setObjectName(QStringLiteral("xArticle.hint"));
    m_column->addWidget(m_hint);
    // Tested once, at construction. Without publishTogether there is no review button for the
    // panel's whole life, and reviewButton() stays null.
    if (m_link.publishTogether) {
        m_review = new StudioButton(QStringLiteral("Review post and article…"), QStringLiteral("paperplane"));
        m_review->setObjectName(QStringLiteral("postArticle.reviewPair"));
        connect(m_review, &QAbstractButton::clicked, this, [this] { m_link.publishTogether(); });
        m_column->addWidget(m_review, 0, Qt::AlignLeft);
    }

    // The cached candidates are dropped before refresh() reads them, or the menu would keep old
    // titles. The refresh itself runs on every record change, as the replies and their links can
    // change without any article doing so.
    connect(&m_workspace, &Workspace::recordsChanged, this, [this] {
        if (changeReaches(m_workspace.lastRecordsChange(), {}, {}, {RecordKind::article}))
            m_candidates.reset();
        refresh();
    });
    refresh();
}

DraftArticlePicker::DraftArticlePicker(DraftStudioState& state, DraftPublishingHooks hooks, QWidget* parent)
    : DraftArticlePicker(state.workspace(), studioLink(state, hooks), parent)
{
    // The delegated constructor has already run the first refresh. This adds the working copy's
    // own edits, which would otherwise not reach the panel until a record changed.
    connect(&state, &DraftStudioState::draftChanged, this, &DraftArticlePicker::refresh);
}

// Null whenever refresh() has taken the attach menu down, so callers must check it.
StudioFilterMenu* DraftArticlePicker::menu() const { return m_picker ? m_picker->menuButton() : nullptr; }

// An unset optional means the list has not been read, while an empty list is a valid cached result
// and is not read again. The reference points into the cache and holds only until the next read or
// reset, which is why refresh() takes a copy.
const QList<WorkspaceRecord>& DraftArticlePicker::candidates()
{
    const QString projectID = m_link.projectID();
    if (!m_candidates || m_candidatesProject != projectID) {
        m_candidates = library::projectXArticles(m_workspace, projectID);
        m_candidatesProject = projectID;
    }
    return *m_candidates;
}

// Works in order: find the selected article, then the attached line, the reply rows, and last the
// menu, create button and hint, which all depend on the selection. It can run at any time, and
// widgets whose contents have not changed are kept.
void DraftArticlePicker::refresh()
{
    const QString articleID = m_link.value();
    const QList<WorkspaceRecord> candidates = this->candidates();
    const QList<WorkspaceRecord> replies = m_link.replyArticles ? m_link.replyArticles() : QList<WorkspaceRecord>{};
    const bool allowsChanges = !m_link.allowsChanges || m_link.allowsChanges();

    // The one article all the replies link, while the post's own link is empty.
    std::optional<WorkspaceRecord> suggested;
    // Replies linking A and A suggest A; replies linking A and B suggest nothing, and both appear
    // as rows instead. A link of the post's own rules out a suggestion.
    if (articleID.isEmpty() && !replies.isEmpty()) {
        bool same = true;
        for (const WorkspaceRecord& reply : replies)
            same = same && reply.id() == replies.first().id();
        if (same)
            suggested = replies.first();
    }
    std::optional<WorkspaceRecord> selected;
    for (const WorkspaceRecord& candidate : candidates)
        if (!articleID.isEmpty() && candidate.id() == articleID) {
            selected = candidate;
            break;
        }
    // The suggestion exists only while the link is empty, so a link that matches no candidate
    // leaves nothing selected and brings up the unavailable line below.
    if (!selected)
        selected = suggested;

    // 2. The attached line.
    m_open->setVisible(selected.has_value());
    m_attached->setVisible(selected.has_value());
    if (selected) {
        m_open->setText(selected->title());
        // Read by the click handler set up in the constructor; it must change together with the
        // text, or the button would open a different article than it names.
        m_open->setProperty("articleID", selected->id());
    }
    m_unavailable->setVisible(!selected && !articleID.isEmpty());

    // 3. The reply rows, rebuilt only when they change.
    QList<WorkspaceRecord> rows;
    // The selected article already has its own button, so it gets no row: with A selected and
    // replies linking A and B, only B is listed.
    for (const WorkspaceRecord& reply : replies)
        if (!selected || reply.id() != selected->id())
            rows << reply;
    QStringList before;
    QStringList after;
    // Rows are compared in order by id and title, so a rename or a new order rebuilds them, while
    // other refreshes leave the buttons, and any focus on them, alone.
    for (const WorkspaceRecord& record : std::as_const(m_shownReplies))
        before << record.id() + QLatin1Char('\n') + record.title();
    for (const WorkspaceRecord& record : std::as_const(rows))
        after << record.id() + QLatin1Char('\n') + record.title();
    if (before != after) {
        m_shownReplies = rows;
        // takeAt gives up the layout item but not its widget, so the two are disposed of
        // separately. The widget goes later because the refresh may come from that very row's
        // click.
        while (QLayoutItem* item = m_replyRows->takeAt(0)) {
            removeLater(item->widget());
            delete item;
        }
        for (const WorkspaceRecord& reply : std::as_const(rows)) {
            auto* row = new StudioButton(QStringLiteral("In reply · ") + reply.title(), QStringLiteral("arrow.turn.down.right"));
            row->setObjectName(QStringLiteral("postArticle.reply"));
            const QString id = reply.id();
            connect(row, &QAbstractButton::clicked, this, [this, id] {
                for (const WorkspaceRecord& record : std::as_const(m_shownReplies))
                    if (record.id() == id) {
                        m_link.open(record);
                        return;
                    }
            });
            m_replyRows->addWidget(row, 0, Qt::AlignLeft);
        }
    }
    m_replies->setVisible(!rows.isEmpty());

    // 4. Attaching and creating.
    QVariantList options{QString()};
    QHash<QString, QString> titles;
    // Gives an unresolved link an entry of its own so that it can be the menu's current choice.
    // With link x9 and the single candidate a1, the options are "", x9, a1.
    if (!articleID.isEmpty() && !selected) {
        options.append(articleID);
        titles.insert(articleID, QStringLiteral("Unavailable article"));
    }
    for (const WorkspaceRecord& candidate : candidates) {
        options.append(candidate.id());
        titles.insert(candidate.id(), candidate.title());
    }
    // The menu is offered only if there is something to attach or a link to clear. It stays away
    // while a suggestion from the replies is shown.
    if (allowsChanges && !suggested && (!candidates.isEmpty() || !articleID.isEmpty())) {
        placePicker(options, titles);
        // Set on every refresh, as placePicker may have kept the existing menu while the link
        // changed. If this announces a change, the handler finds the value equal to the link and
        // writes nothing.
        m_picker->setSelection(articleID);
    } else if (m_picker) {
        // The pointer is cleared at once although the widget goes later, so picker() and menu()
        // stop returning it and the next placePicker builds a new one.
        removeLater(m_picker);
        m_picker = nullptr;
    }
    // The two callbacks default in opposite ways: no create callback means no button, while no
    // offersCreate callback means creating is on offer.
    const bool offersCreate = bool(m_link.create) && (!m_link.offersCreate || m_link.offersCreate());
    const bool create = allowsChanges && !selected && replies.isEmpty() && offersCreate;
    m_create->setVisible(create);
    // The hint is the last resort: nothing selected, nothing to attach and no create button. If
    // the project has even one candidate, the menu takes its place.
    m_hint->setVisible(allowsChanges && !selected && !create && candidates.isEmpty());
}

void DraftArticlePicker::placePicker(const QVariantList& options, const QHash<QString, QString>& titles)
{
    // Keeps the menu while its entries are the same, so an ordinary refresh does not replace one
    // the user has open.
    if (m_picker && options == m_pickerOptions && titles == m_pickerTitles)
        return;
    // The place is looked up before the old menu goes. A replacement takes the old one's slot, and
    // a first menu goes just above the create button, which keeps its place in the layout even
    // while hidden.
    const int place = m_picker ? m_column->indexOf(m_picker) : m_column->indexOf(m_create);
    if (m_picker)
        removeLater(m_picker);
    m_pickerOptions = options;
    m_pickerTitles = titles;
    // The label function holds its own copy of the titles, so it stays in step with these options
    // even after m_pickerTitles is replaced.
    m_picker = new StudioChoicePicker(QStringLiteral("Attach an X article"), options, [titles](const QVariant& value) {
        const QString id = value.toString();
        return id.isEmpty() ? QStringLiteral("None") : titles.value(id, QStringLiteral("Unavailable article"));
    });
    m_picker->setObjectName(QStringLiteral("xArticle.picker"));
    connect(m_picker, &StudioChoicePicker::selectionChanged, this, [this](const QVariant& value) {
        const QString id = value.toString();
        // Stops the selection that refresh() sets from being written back as if the user had
        // chosen it.
        if (id != m_link.value())
            m_link.setValue(id);
    });
    m_column->insertWidget(place, m_picker, 0, Qt::AlignLeft);
}

} // namespace quillmere::editors
