/*
 * Shows one record as a column of widgets that is thrown away and built again from m_record on
 * each full refresh. Changes arrive through setRecord, setExpanded or the workspace's
 * recordsChanged signal; updateWords first tries to patch a plain text change in place, and
 * otherwise rebuild replaces the content widget. Header accessories and media players are moved
 * out of the old content before it goes and placed in the new one. Each rebuild ends in
 * chooseContent, which decides whether the column or the private outline is visible. Button
 * handlers read m_record when clicked, so it must be current before any of them can run.
 */
#include "library/ui/PostPreview.h"


#include "base/Error.h"
#include "design/controls/PrimaryActionStyle.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioChoicePicker.h"
#include "design/controls/StudioCopyReference.h"
#include "design/controls/StudioFilterMenu.h"
#include "design/controls/StudioIconButton.h"
#include "design/controls/StudioIconLabel.h"
#include "design/controls/StudioLabels.h"
#include "design/controls/StudioPlatformLabel.h"
#include "design/controls/StudioRule.h"
#include "design/controls/StudioScrollView.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioIcons.h"
#include "design/theme/StudioPaletteFollower.h"
#include "design/theme/StudioSurface.h"
#include "library/LinkedArticles.h"
#include "publishing/WorkspaceXArticles.h"
#include "views/MediaPlayerView.h"
#include "library/ui/PostPreviewOutline.h"
#include "views/PostPreviewParts.h"
#include "design/controls/ActionRow.h"
#include "design/controls/WrappedTextLabel.h"
#include "library/ui/PublishedLink.h"
#include "library/ui/RevisionRequestSection.h"
#include "media/WorkspaceMedia.h"
#include "model/CompanionSchedule.h"
#include "model/PlatformName.h"
#include "model/XThreadText.h"
#include "workspace/ChangedRecords.h"
#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

#include <utility>

namespace quillmere::library {

namespace {

// Returns a label without a parent; the layout it is added to takes it over, so a caller must
// place it.
QLabel* bodyText(const QString& text)
{
    auto* label = new WrappedTextLabel(text);
    label->setFont(QuillmereTypography::interfaceFont(17));
    // The preview's column is as wide as its pane.
    label->setColumnDecidesWidth(true);
    return label;
}

// Holds the one panel factory shared by all previews. As a function-local static it is created on
// first use, so setArticlePanel can run at any point of start-up.
PostPreview::ArticlePanel& articlePanel()
{
    static PostPreview::ArticlePanel panel;
    return panel;
}

// The shade is handed over as a function of the palette, not as a fixed colour. The thread icon in
// addThreadPost uses the same three values, so change both together or icon and title will differ.
QLabel* highlighted(const QString& text, QWidget* parent = nullptr)
{
    return followStudioTextColor(plainLabel(text, studioTextFont(StudioTextStyle::callout, QFont::DemiBold), parent),
                                 [](const StudioPalette& palette) { return palette.shade(0xB9603A, 0x61D9E3, 0x056370); });
}

} // namespace

// Previews that already exist are not refreshed; they pick up the new panel at their next rebuild.
void PostPreview::setArticlePanel(ArticlePanel panel) { articlePanel() = std::move(panel); }

PostPreview::PostPreview(Workspace& workspace, Preferences* preferences, QWidget* parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_column(new QVBoxLayout)
    , m_revisions(new RevisionRequestSection(workspace, preferences))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new StudioScrollView(Qt::Vertical);
    // Kept so that chooseContent can hide the whole scrolling column while the outline takes its
    // place in the outer layout.
    m_scroll = scroll;
    outer->addWidget(scroll);
    auto* page = new QWidget;
    auto* centring = new QHBoxLayout(page);
    centring->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("postPreview.column"));
    column->setMaximumWidth(760);
    column->setLayout(m_column);
    centring->addWidget(column);
    m_column->setSpacing(20);
    // The revision section is added once and stays for the life of the preview. rebuild inserts
    // the content at index 0, which keeps it above this section and the stretch.
    m_column->addWidget(m_revisions);
    m_column->addStretch(1);
    scroll->setContent(page);

    connect(m_revisions, &RevisionRequestSection::requestSent, this, &PostPreview::revisionRequestSent);
    // Only a change to this record or to an article (the X article controls list them) shows here.
    connect(&m_workspace, &Workspace::recordsChanged, this, [this] {
        // A preview on a page not shown in the shown window catches up once it is shown.
        if (!isVisible() && window()->isVisible()) {
            // Several changes while hidden collapse into this one flag, since showEvent reads the
            // latest stored state anyway. If the window itself is hidden too, the test above fails
            // and the change is handled at once.
            m_followWhenShown = true;
            return;
        }
        const Workspace::RecordsChange& change = m_workspace.lastRecordsChange();
        // An article change passes this test even when the record itself is untouched, because the
        // article controls and the thread's article buttons depend on articles.
        if (!changeReaches(change, m_record.kind, m_record.id(), {RecordKind::article}))
            return;
        if (!m_workspace.recordsRead()) {
            // The project's articles are compared only if the change was a whole one or touched an
            // article, which spares reading them for an edit to the record alone.
            followStored(change.whole || changeReaches(change, {}, {}, {RecordKind::article}));
            return;
        }
        // A whole change names no single record, so it takes the other branch and searches the
        // full list by kind and id.
        if (const WorkspaceRecord* changed = change.whole ? nullptr : changedRecord(change, m_record.kind, m_record.id())) {
            // When the words could be patched in place, updateWords has already stored the new
            // record and nothing needs building.
            if (updateWords(*changed))
                return;
            m_record = *changed;
        } else {
            // If no record matches, m_record keeps its last known state and the rebuild below
            // still runs; chooseContent then looks the item up itself and closes the outline if it
            // is gone.
            for (const WorkspaceRecord& record : m_workspace.records()) {
                if (record.kind == m_record.kind && record.id() == m_record.id()) {
                    m_record = record;
                    break;
                }
            }
        }
        rebuild();
    });
    // Sets the margins for the normal size and, through rebuild, creates the first content widget.
    // It must come after m_column, m_revisions and m_scroll are set up, as rebuild uses them.
    setExpanded(false);
}

void PostPreview::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The flag is cleared before followStored runs, so a later show does not read the store again
    // unless another change came in between.
    if (std::exchange(m_followWhenShown, false))
        followStored();
}

void PostPreview::followStored(bool articlesMayDiffer)
{
    // Read again by its id, as the lists are unread.
    const std::optional<WorkspaceRecord> now = listedRecordOf(m_workspace, m_record.kind, m_record.id());
    // Order counts: the same articles in a different sequence are treated as changed. The
    // four-iterator form of std::equal also returns false for lists of different length, so
    // neither list is read past its end.
    const auto same = [](const QList<WorkspaceRecord>& a, const QList<WorkspaceRecord>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const WorkspaceRecord& x, const WorkspaceRecord& y) {
            return x.kind == y.kind && x.fields == y.fields;
        });
    };
    // m_shownArticles is tested before it is dereferenced, and the project's articles are read
    // only when both earlier conditions hold. Without article controls a change to an article
    // therefore counts as no difference here.
    const bool articles = articlesMayDiffer && m_shownArticles
        && !same(*m_shownArticles, projectXArticles(m_workspace, m_record.projectID()));
    if (!now) {
        // Gone: shown once more as it was, which closes its outline.
        if (m_gone && !articles)
            return;
        // Remembering that the record is gone stops each later change from rebuilding the same
        // leftover view; only a change in the shown articles gets past the test above.
        m_gone = true;
        rebuild();
        return;
    }
    m_gone = false;
    // updateWords does work as well as answering: when it returns true the label and m_record are
    // already up to date. It is skipped if the articles differ, because the controls then need the
    // full rebuild below.
    if (!articles && (now->fields == m_record.fields || updateWords(*now)))
        return;
    m_record = *now;
    rebuild();
}

// Runs all its checks before touching anything, so a false result leaves both m_record and the
// labels as they were and the caller can go on to a full rebuild.
bool PostPreview::updateWords(const WorkspaceRecord& next)
{
    if (!m_content || m_outlineView || next.kind != m_record.kind)
        return false;
    // Only the words and the update time may differ.
    const QString bodyKey = m_record.bodyKey();
    // The keys of both versions are joined so that a field present on one side only is compared
    // too. Walking just the old keys would miss a newly added field, such as an image.
    QStringList keys = m_record.fields.keys() + next.fields.keys();
    keys.removeDuplicates();
    for (const QString& key : std::as_const(keys)) {
        if (key != bodyKey && key != RecordField::updatedAt && m_record.fields.value(key) != next.fields.value(key))
            return false;
    }
    // A thread shows a part per post, and words that come or go change the controls around them.
    if (m_record.platform() == SocialPlatform::x && isThreadLike(m_record.postFormat()))
        return false;
    if (m_record.body().trimmed().isEmpty() || next.body().trimmed().isEmpty())
        return false;
    // Both labels are found by the object names given in addText and addHeader. Renaming one there
    // makes this lookup fail: without the body label each edit falls back to a full rebuild.
    auto* body = m_content->findChild<QLabel*>(QStringLiteral("post.body"));
    auto* updated = m_content->findChild<QLabel*>(QStringLiteral("post.lastUpdated"));
    const std::optional<QString> updatedText = next.kind == RecordKind::draft ? lastUpdatedText(next, UpdatedTime::standard) : std::nullopt;
    // The update line cannot be added or removed in place, so it must exist both before and after.
    // A draft that gains its first update time, for example, needs a rebuild.
    if (!body || bool(updated) != updatedText.has_value())
        return false;
    // Stored before the labels change, so the button handlers, which read m_record, send the new
    // words with their signals.
    m_record = next;
    body->setText(next.body());
    if (updated)
        updated->setText(*updatedText);
    return true;
}

void PostPreview::setAgentConnected(std::function<bool()> connected) { m_revisions->setAgentConnected(std::move(connected)); }

// The accessory is remembered and placed again by each rebuild, so it must stay alive as long as
// the preview; the list holds plain pointers and does not notice a deletion.
void PostPreview::addHeaderAccessory(QWidget* accessory)
{
    m_accessories.append(accessory);
    rebuild();
}

// Rebuilds even if the value is unchanged. The toggle's icon, title and shortcut and the player's
// height are chosen while building, so new margins alone would not be enough.
void PostPreview::setExpanded(bool expanded)
{
    m_expanded = expanded;
    const int horizontal = expanded ? 34 : 24;
    m_column->setContentsMargins(horizontal, expanded ? 34 : 22, horizontal, expanded ? 34 : 22);
    rebuild();
}

void PostPreview::setRecord(const WorkspaceRecord& record)
{
    // Another item starts with its preview, not the outline left open for the last one.
    if (record.id() != m_record.id() || record.kind != m_record.kind)
        m_outlineID.reset();
    // m_record is replaced before rebuild, which draws from it. The revision section lives outside
    // the rebuilt content and has to be given the record separately.
    m_record = record;
    m_gone = false;
    m_revisions->setRecord(record);
    rebuild();
}

// Replaces the content in a fixed order: rescue the widgets to keep, retire the old content, build
// and insert the new one, then drop players no longer used. The accessors for the toggle, actions
// and menu return widgets of the current content, so a pointer held across a rebuild goes stale.
void PostPreview::rebuild()
{
    // The header accessories outlive the parts rebuilt around them.
    for (QWidget* accessory : std::as_const(m_accessories))
        accessory->setParent(this);
    // So do the players: a video keeps playing through a change elsewhere in the workspace.
    QHash<QString, MediaPlayerView*> unused = m_players;
    for (MediaPlayerView* player : std::as_const(m_players))
        player->reparent(this);
    // Deleted later: the click that led here may come from inside the old parts.
    if (m_content) {
        // deleteLater acts only once control is back in the event loop, so the old content is
        // hidden and taken out of the layout now; otherwise it could show beside the new one.
        m_content->hide();
        m_column->removeWidget(m_content);
        m_content->deleteLater();
    }
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("postPreview.content"));
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    addHeader(column);
    column->addWidget(new StudioRule);
    addActions(column);
    // addArticleControls can return before it sets this list, so a list left from an earlier
    // record must be cleared first.
    m_shownArticles.reset();
    addArticleControls(column);
    // The field decides whether a surface appears at all; the path only decides what is in it. A
    // record with a video field but no path still gets a surface that says the attachment is
    // unavailable.
    if (m_record.fields.value(RecordField::video).isObject())
        addAttachment(column, QStringLiteral("Video"), QStringLiteral("video"), media::videoURL(m_workspace, m_record));
    if (m_record.fields.value(RecordField::image).isObject())
        addAttachment(column, QStringLiteral("Image"), QStringLiteral("photo"), media::imageURL(m_workspace, m_record));
    if (m_record.kind == RecordKind::draft && isReadyToSchedule(m_record.scheduleState())) {
        auto* schedule = new StudioButton(QStringLiteral("Open in Schedule"), QStringLiteral("calendar"));
        schedule->setObjectName(QStringLiteral("post.openInSchedule"));
        connect(schedule, &QAbstractButton::clicked, this, [this] { Q_EMIT showScheduleRequested(m_record); });
        column->addWidget(schedule, 0, Qt::AlignLeft);
    }
    addText(column);
    m_column->insertWidget(0, m_content);
    // unused is a copy, so removing from m_players does not disturb this loop. Going from a post
    // with a video to one with only an image, the "video" player is still a child of the preview
    // and not of the new content, so it is dropped, while a new "photo" player is kept.
    for (auto it = unused.begin(); it != unused.end(); ++it) {
        if (!m_content->isAncestorOf(it.value())) {
            m_players.remove(it.key());
            it.value()->deleteLater();
        }
    }
    chooseContent();
}

// Only the id is stored; chooseContent checks that the item can still be found before it opens the
// outline.
void PostPreview::showOutline()
{
    m_outlineID = m_record.id();
    chooseContent();
}

// Safe to call repeatedly, as it moves from the current state to the wanted one. An outline that
// is already open is kept as it is through a rebuild, and setRecord clears m_outlineID for another
// item, so the view never carries over from one item to the next.
void PostPreview::chooseContent()
{
    std::optional<WorkspaceRecord> live;
    if (m_outlineID && *m_outlineID == m_record.id())
        live = listedRecordOf(m_workspace, m_record.kind, *m_outlineID);
    if (!live) {
        // The state stays: the outline comes back if the item does.
        if (m_outlineView) {
            m_outlineView->hide();
            // This can run from the outline's own closed signal, so the view must outlive the
            // call. Clearing the pointer lets the next opening create a fresh one.
            m_outlineView->deleteLater();
            m_outlineView = nullptr;
        }
        m_scroll->show();
        return;
    }
    if (!m_outlineView) {
        // The recovery copies are handed over only here, so setRecoveryCopies has no effect on an
        // outline that is already open.
        auto* outline = new PostPreviewOutline(m_workspace, *live, m_recoveryCopies, this);
        connect(outline, &PostPreviewOutline::closed, this, [this] {
            m_outlineID.reset();
            chooseContent();
        });
        layout()->addWidget(outline);
        m_outlineView = outline;
    }
    m_scroll->hide();
    m_outlineView->show();
}

void PostPreview::addHeader(QVBoxLayout* column)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* block = new QVBoxLayout;
    block->setSpacing(9);
    const QFont kindFont = QuillmereTypography::interfaceFont(12);
    if (m_record.kind == RecordKind::idea) {
        auto* label = new StudioIconLabel(StudioImage::symbol(QStringLiteral("sparkles")), QStringLiteral("Post idea"));
        label->setObjectName(QStringLiteral("post.kind"));
        label->setFont(kindFont);
        label->setMuted(true);
        block->addWidget(label, 0, Qt::AlignLeft);
    } else {
        const QString platform = m_record[RecordField::platform];
        auto* label = new StudioPlatformLabel(platform, platformName(platform));
        label->setObjectName(QStringLiteral("post.kind"));
        label->setFont(kindFont);
        block->addWidget(label, 0, Qt::AlignLeft);
    }
    QLabel* title = plainLabel(m_record.title(), QuillmereTypography::titleFont(24));
    title->setObjectName(QStringLiteral("post.title"));
    title->setAccessibleDescription(QStringLiteral("heading"));
    block->addWidget(title);
    if (const std::optional<QString> reference = m_record.referenceID())
        block->addWidget(new StudioCopyReference(*reference), 0, Qt::AlignLeft);
    if (m_record.kind == RecordKind::draft) {
        if (const std::optional<QString> updated = lastUpdatedText(m_record, UpdatedTime::standard)) {
            QLabel* line = mutedLabel(*updated, studioTextFont(StudioTextStyle::caption));
            line->setObjectName(QStringLiteral("post.lastUpdated"));
            block->addWidget(line);
        }
    }
    row->addLayout(block, 1);
    for (QWidget* accessory : std::as_const(m_accessories))
        row->addWidget(accessory, 0, Qt::AlignTop);
    const QString toggleTitle = m_expanded ? QStringLiteral("Exit full-window preview") : QStringLiteral("Full-window preview");
    m_toggle = new StudioIconButton(m_expanded ? QStringLiteral("arrow.down.right.and.arrow.up.left")
                                               : QStringLiteral("arrow.up.left.and.arrow.down.right"),
                                    30, toggleTitle);
    m_toggle->setObjectName(QStringLiteral("post.fullWindow"));
    m_toggle->setAccessibleName(toggleTitle);
    m_toggle->setToolTip(toggleTitle);
    // Escape is bound only in the full-window state, where the toggle leaves it. In the normal
    // state the key would otherwise enlarge the preview.
    if (m_expanded)
        m_toggle->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(m_toggle, &QAbstractButton::clicked, this, &PostPreview::togglePreviewRequested);
    row->addWidget(m_toggle, 0, Qt::AlignTop);
    column->addLayout(row);
}

void PostPreview::addActions(QVBoxLayout* column)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* actions = new ActionRow;
    actions->setObjectName(QStringLiteral("post.actions"));
    const std::optional<ScheduleStatus> status = m_record.scheduleState();
    const bool idea = m_record.kind == RecordKind::idea;
    // For an item on its way out the action row stays empty, while the More menu below is still
    // added, with Trash governed by its own test.
    if (!isOnItsWayOut(status)) {
        if (m_record.offersPostNow()) {
            auto* postNow = new StudioButton(QStringLiteral("Post now…"), QStringLiteral("paperplane"));
            applyPrimaryActionStyle(*postNow);
            postNow->setObjectName(QStringLiteral("post.now"));
            connect(postNow, &QAbstractButton::clicked, this, [this] { Q_EMIT postNowRequested(m_record); });
            actions->addAction(postNow);
        }
        auto* edit = new StudioButton(idea ? QStringLiteral("Edit idea") : QStringLiteral("Edit post"), QStringLiteral("pencil"));
        edit->setObjectName(QStringLiteral("post.edit"));
        connect(edit, &QAbstractButton::clicked, this, [this] { Q_EMIT editRequested(m_record); });
        actions->addAction(edit);
        if (m_record.kind == RecordKind::draft) {
            auto* studio = new StudioButton(QStringLiteral("Open in studio"), QStringLiteral("arrow.up.right"));
            studio->setObjectName(QStringLiteral("post.openInStudio"));
            connect(studio, &QAbstractButton::clicked, this, [this] { Q_EMIT openInStudioRequested(m_record); });
            actions->addAction(studio);
        }
    }
    m_actions = actions;
    row->addWidget(actions, 0, Qt::AlignTop);
    row->addStretch(1);
    row->addSpacing(8);
    m_more = new StudioFilterMenu(QStringLiteral("More actions"), QStringLiteral("More actions"));
    m_more->setObjectName(QStringLiteral("post.moreActions"));
    m_more->setToolTip(QStringLiteral("Copy the text, open private draft notes, or move this item to Trash."));
    QMenu* menu = m_more->choices();
    const QColor iconColour = studioPaletteOf(this).icon();
    connect(menu->addAction(StudioIcons::icon(QStringLiteral("doc.on.doc"), iconColour), QStringLiteral("Copy text")),
            &QAction::triggered, this, &PostPreview::copyText);
    const bool hasOutline = !m_record[RecordField::planMarkdown].isEmpty();
    m_outline = menu->addAction(StudioIcons::icon(QStringLiteral("list.bullet.clipboard"), iconColour),
                                hasOutline ? QStringLiteral("View private outline") : QStringLiteral("Add private outline"));
    m_outline->setToolTip(QStringLiteral("Open notes for this draft. They stay in Quillmere when you publish."));
    connect(m_outline, &QAction::triggered, this, &PostPreview::showOutline);
    menu->addSeparator();
    m_trash = menu->addAction(StudioIcons::icon(QStringLiteral("trash"), iconColour),
                              idea ? QStringLiteral("Skip idea") : QStringLiteral("Move to Trash"));
    // Trash follows mayAlreadyBeOut, not the isOnItsWayOut test used for the buttons above, so the
    // two need not change together.
    m_trash->setEnabled(!mayAlreadyBeOut(status));
    connect(m_trash, &QAction::triggered, this, &PostPreview::moveToTrash);
    row->addWidget(m_more, 0, Qt::AlignTop);
    column->addLayout(row);
}

// Builds the link object through which the article panel reads and changes this post. It applies
// only to X drafts whose manualQuote field is not true.
void PostPreview::addArticleControls(QVBoxLayout* column)
{
    if (m_record.kind != RecordKind::draft || m_record.platform() != SocialPlatform::x
        || m_record.fields.value(RecordField::manualQuote) == QJsonValue(true))
        return;
    const std::optional<ScheduleStatus> status = m_record.scheduleState();
    const bool locked = holdsASlot(status) || mayAlreadyBeOut(status);
    const QString articleID = m_record[RecordField::xArticleID];
    const QList<WorkspaceRecord> articles = projectXArticles(m_workspace, m_record.projectID());
    // Any of them may change what the controls offer, shown or not.
    m_shownArticles = articles;
    const QList<WorkspaceRecord> replyArticles = publishing::xReplyArticles(m_workspace, m_record, m_record.body());
    // A locked post cannot take a new link, so with no linked article and none named in its text
    // there is nothing to show.
    if (locked && articleID.isEmpty() && replyArticles.isEmpty())
        return;

    const bool creatable = !m_record.body().trimmed().isEmpty() && m_record.postFormat() != PostFormat::reply;
    // Reviewing the pair is offered while one of its articles still waits to be published.
    bool unpublished = false;
    // One unpublished article is enough. If the text names a published article and the linked one
    // is still a draft, the first loop leaves the flag false and the second sets it to true.
    for (const WorkspaceRecord& article : replyArticles)
        unpublished = unpublished || article.longFormState() != LongFormState::published;
    for (const WorkspaceRecord& article : articles)
        if (!articleID.isEmpty() && article.id() == articleID)
            unpublished = unpublished || article.longFormState() != LongFormState::published;

    // The callbacks read m_record at call time, whereas locked is fixed when the link is built.
    // That holds because updateWords refuses a change in other fields than the words and update
    // time, so a new schedule state leads to a rebuild and a new link.
    ArticleLink link{
        .value = [this] { return m_record[RecordField::xArticleID]; },
        .setValue = [this](const QString& id) { setLinkedArticle(id); },
        .projectID = [this] { return m_record.projectID(); },
        .offersCreate = {},
        .open = [this](const WorkspaceRecord& article) { Q_EMIT openArticleRequested(article, m_record); },
        .create = {},
        .replyArticles = [this] { return publishing::xReplyArticles(m_workspace, m_record, m_record.body()); },
        .allowsChanges = [locked] { return !locked; },
    };
    if (creatable)
        link.create = [this] { createLinkedArticle(); };
    // Publishing together uses the same signal as the "Post now…" button, so the receiver gets the
    // post and not the article.
    if (creatable && !locked && unpublished)
        link.publishTogether = [this] { Q_EMIT postNowRequested(m_record); };
    if (articlePanel())
        column->addWidget(articlePanel()(m_workspace, std::move(link)));
}

// The symbol serves as icon name, as part of the object name and as the player's key in m_players.
// Two attachments with the same symbol in one rebuild would compete for a single player.
void PostPreview::addAttachment(QVBoxLayout* column, const QString& title, const QString& symbol, const std::optional<QString>& path)
{
    auto* surface = new StudioSurface(14);
    surface->setObjectName(QStringLiteral("post.attachment.") + symbol);
    auto* layout = new QVBoxLayout(surface);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    auto* label = new StudioIconLabel(StudioImage::symbol(symbol), title);
    label->setFont(QuillmereTypography::interfaceFont(12, QFont::DemiBold));
    label->setMuted(true);
    layout->addWidget(label, 0, Qt::AlignLeft);
    if (!path) {
        auto* unavailable = new StudioIconLabel(StudioImage::symbol(QStringLiteral("exclamationmark.circle")),
                                                QStringLiteral("Attachment unavailable"));
        unavailable->setMuted(true);
        layout->addWidget(unavailable, 0, Qt::AlignLeft);
    } else {
        // A player left from the previous content is taken over here, which is how playback
        // survives a rebuild. Height and path are set again each time, as the size state or the
        // file may have changed.
        MediaPlayerView* player = m_players.value(symbol);
        if (!player) {
            player = new MediaPlayerView;
            m_players.insert(symbol, player);
        }
        player->reparent(surface);
        player->setVideoHeight(m_expanded ? 420 : 250);
        player->setPath(path);
        layout->addWidget(player);
        player->show();
    }
    column->addWidget(surface);
}

// Returns the first match in project order. A record without a reference never matches, because an
// empty optional does not compare equal to a string.
std::optional<WorkspaceRecord> PostPreview::replyArticle(const QString& reference) const
{
    for (const WorkspaceRecord& record : projectXArticles(m_workspace, m_record.projectID()))
        if (record.referenceID() == reference)
            return record;
    return std::nullopt;
}

void PostPreview::addText(QVBoxLayout* column)
{
    auto* surface = new StudioSurface(14);
    surface->setObjectName(QStringLiteral("post.text"));
    auto* block = new QVBoxLayout(surface);
    block->setContentsMargins(16, 16, 16, 16);
    block->setSpacing(12);
    const QJsonValue replyTo = m_record.fields.value(RecordField::replyTo);
    // toObject gives an empty object for any other kind of value, so a missing or malformed
    // replyTo ends as empty text and no quote is shown.
    const QString replied = replyTo.toObject().value(RecordField::text).toString();
    if (replyTo.isObject() && !replied.isEmpty()) {
        QLabel* quote = mutedLabel(replied, studioTextFont(StudioTextStyle::callout));
        quote->setObjectName(QStringLiteral("post.replyTo"));
        block->addWidget(quote);
    }
    const QString body = m_record.body();
    if (!body.trimmed().isEmpty()) {
        if (m_record.platform() == SocialPlatform::x && isThreadLike(m_record.postFormat())) {
            const QStringList posts = XThreadText::posts(body);
            // The rule goes between posts and not after the last one: three posts get two rules.
            for (int index = 0; index < posts.size(); ++index) {
                addThreadPost(block, posts.at(index), index);
                if (index + 1 < posts.size())
                    block->addWidget(new StudioRule);
            }
        } else {
            QLabel* text = bodyText(body);
            // updateWords depends on this name. Thread posts use a different one, as they cannot
            // be patched as a single text.
            text->setObjectName(QStringLiteral("post.body"));
            block->addWidget(text);
        }
    }
    block->addStretch(1);
    column->addWidget(surface);
}

// Adds the header, then the post's own text, then at most one article line for its marker. The
// index counts from zero, so index 0 is titled "Opening post" and index 2, the third post,
// "Follow-up reply 2".
void PostPreview::addThreadPost(QVBoxLayout* block, const QString& post, int index)
{
    auto* header = new QHBoxLayout;
    auto* icon = new QLabel;
    icon->setPixmap(StudioIcons::pixmap(index == 0 ? QStringLiteral("text.bubble") : QStringLiteral("arrow.turn.down.right"),
                                        studioPaletteOf(this).shade(0xB9603A, 0x61D9E3, 0x056370), 14, devicePixelRatioF()));
    header->addWidget(icon);
    QLabel* title = highlighted(index == 0 ? QStringLiteral("Opening post") : QStringLiteral("Follow-up reply %1").arg(index));
    title->setObjectName(QStringLiteral("post.threadHeader"));
    header->addWidget(title, 1);
    auto* edit = new StudioButton(QStringLiteral("Edit"), QStringLiteral("pencil"));
    // Each post's Edit button asks for the whole record; the signal does not say which post was
    // clicked.
    connect(edit, &QAbstractButton::clicked, this, [this] { Q_EMIT editRequested(m_record); });
    header->addWidget(edit);
    block->addLayout(header);

    const XReplyArticle split(post);
    // A post may consist of an article marker alone; it then shows its header and article line
    // with no empty label between them.
    if (!split.copy.isEmpty()) {
        QLabel* copy = bodyText(split.copy);
        copy->setObjectName(QStringLiteral("post.threadPost"));
        block->addWidget(copy);
    }
    if (!split.reference)
        return;
    const std::optional<WorkspaceRecord> article = replyArticle(*split.reference);
    // The reference is shown in the message so the reader can tell which marker in the text has no
    // article in this project.
    if (!article) {
        QLabel* missing = mutedLabel(QStringLiteral("Linked X article unavailable · ") + *split.reference,
                                     studioTextFont(StudioTextStyle::caption));
        missing->setObjectName(QStringLiteral("post.articleUnavailable"));
        block->addWidget(missing);
        return;
    }
    const QString address = (*article)[RecordField::articleURL];
    // With a usable published address the button opens the article itself. Otherwise the code goes
    // on to a button for editing the article and a note that it must be published first.
    if (const std::optional<QUrl> link = CompanionPublication::postURL(address)) {
        auto* open = new StudioButton(QStringLiteral("Open X article · ") + article->title(), QStringLiteral("arrow.up.right"));
        open->setObjectName(QStringLiteral("post.articleLink"));
        connect(open, &QAbstractButton::clicked, this, [this, address] { openPublishedLink(address, m_workspace); });
        block->addWidget(open, 0, Qt::AlignLeft);
        return;
    }
    auto* edit2 = new StudioButton(QStringLiteral("X article · ") + article->title(), QStringLiteral("doc.text"));
    edit2->setObjectName(QStringLiteral("post.articleEdit"));
    // The handler captures its own copy, since the local optional is gone by the time of the
    // click.
    const WorkspaceRecord found = *article;
    connect(edit2, &QAbstractButton::clicked, this, [this, found] { Q_EMIT editRequested(found); });
    block->addWidget(edit2, 0, Qt::AlignLeft);
    block->addWidget(mutedLabel(QStringLiteral("Publish the article first to include its X link."), studioTextFont(StudioTextStyle::caption)));
}

void PostPreview::setLinkedArticle(const QString& articleID)
{
    if (articleID == m_record[RecordField::xArticleID])
        return;
    // The change is made on a copy, so if the save throws, m_record still holds the old link.
    WorkspaceRecord post = m_record;
    // "None" stores the empty text; the save checks the article belongs to the project.
    post.setText(RecordField::xArticleID, articleID);
    try {
        m_workspace.save(post);
    } catch (const std::exception& error) {
        m_workspace.setError(errorDescription(error));
        // Builds the panel again from the unchanged m_record, so it returns to the stored link
        // after a failed choice. After a successful save nothing is redrawn here; that is left to
        // the recordsChanged handler.
        rebuild();
    }
}

// The signal is sent only if the draft could be made; a failure goes to the workspace's error text
// and the preview stays as it is.
void PostPreview::createLinkedArticle()
{
    try {
        const WorkspaceRecord article = publishing::linkedArticleDraft(m_workspace, m_record);
        Q_EMIT openArticleRequested(article, m_record);
    } catch (const std::exception& error) {
        m_workspace.setError(errorDescription(error));
    }
}

// Each body goes through XThreadText::readable, whether or not the post is a thread, so the copied
// text can differ from the stored one.
void PostPreview::copyText() { copyPlainText(XThreadText::readable(m_record.body())); }

// Leaves m_record and the view alone. The preview reacts when the workspace reports the change,
// and a failed move only sets the workspace's error.
void PostPreview::moveToTrash()
{
    try {
        m_workspace.trashLibraryItem(m_record);
    } catch (const std::exception& error) {
        m_workspace.setError(errorDescription(error));
    }
}

} // namespace quillmere::library
