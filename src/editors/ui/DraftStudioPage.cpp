/*
 * Builds the draft studio as one scrolling column and keeps it in step with a DraftStudioState,
 * which holds the working copy. Edits go from the fields into the state; its signals come back to
 * refresh, which sets the controls from the draft. Sections registered beforehand fill named
 * slots, and hooks link the page to saving copies, scheduling and key checks. While the state is
 * generating, the column is disabled and an overlay offers Cancel; hiding the page cancels too.
 */
#include "editors/ui/DraftStudioPage.h"

#include "base/Error.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioChoicePicker.h"
#include "design/controls/StudioChoiceSupport.h"
#include "design/controls/StudioCopyReference.h"
#include "design/controls/StudioCounterLabel.h"
#include "design/controls/StudioFilterMenu.h"
#include "design/controls/StudioLabels.h"
#include "design/controls/StudioPage.h"
#include "design/controls/StudioRule.h"
#include "design/controls/StudioScrollView.h"
#include "design/theme/PlatformMark.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioAppearance.h"
#include "design/theme/StudioPaletteFollower.h"
#include "design/theme/StudioSurface.h"
#include "design/theme/StudioTextStyles.h"
#include "design/writing/StudioXPostEditorModel.h"
#include "editors/DraftFields.h"
#include "editors/DraftGeneration.h"
#include "library/LinkedArticles.h"
#include "model/XThreadText.h"
#include "views/DraftFieldText.h"
#include "editors/ui/DraftPostText.h"
#include "views/DraftTitleField.h"
#include "model/PlatformName.h"
#include "platform/preferences/RecoveryCopies.h"
#include "workspace/RecoveryRecord.h"
#include "workspace/Workspace.h"
#include "writing/PostHashtags.h"
#include "workspace/RecordKinds.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QScopedValueRollback>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace quillmere::editors {

namespace {

// One registry shared by the pages of the process, keyed by the slot's number. Being local to the
// function, it is created on first use, so a registration made during static initialisation finds
// it ready.
QHash<int, DraftStudioPage::SectionFactory>& sectionFactories()
{
    static QHash<int, DraftStudioPage::SectionFactory> factories;
    return factories;
}

DraftStudioPage::PreviewSheetFactory& previewSheetFactory()
{
    static DraftStudioPage::PreviewSheetFactory factory;
    return factory;
}

} // namespace

// The constructor reads the registry once, so a section must be registered before a page is made;
// pages already open keep the sections they have.
void DraftStudioPage::setSection(DraftStudioSlot slot, SectionFactory factory)
{
    // An empty factory takes the section away again.
    if (factory)
        sectionFactories().insert(int(slot), std::move(factory));
    else
        sectionFactories().remove(int(slot));
}

// Unlike the sections, this factory is looked up at each preview, so a change reaches pages
// already open.
void DraftStudioPage::setMediaPreviewSheet(PreviewSheetFactory factory) { previewSheetFactory() = std::move(factory); }

DraftStudioPage::DraftStudioPage(Workspace& workspace, WorkspaceRecord initial, DraftStudioHooks hooks, QWidget* parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_hooks(std::move(hooks))
    , m_state(new DraftStudioState(workspace, std::move(initial), this))
{
    setObjectName(QStringLiteral("draftStudio"));
    m_state->setPreferences(m_hooks.preferences);
    // The working copy as a whole, so restoring it also restores what it was based on.
    m_recovery = new RecoveryKeeper(m_hooks.recoveryCopies, studioRecoveryEditor, m_state->draft().id(),
                                    [this]() -> std::optional<QJsonObject> {
                                        // A clean draft has nothing to recover. Otherwise the
                                        // record is wrapped under the key "record", the same key
                                        // the constructor reads when it restores a copy.
                                        if (!m_state->isDirty())
                                            return std::nullopt;
                                        return QJsonObject{{QStringLiteral("record"), recoveryJson(m_state->draft())}};
                                    },
                                    this);
    // Suggestions are asked for as for an ordinary post, whatever the draft's format, and joined
    // to the text passed in.
    m_state->setHashtagAppender([](const QString& text, const QString& platform) {
        return post_hashtags::join(text, post_hashtags::suggestions(text, platform, rawValue(PostFormat::post)));
    });

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Progress overlay: the running operation's status and its Cancel, at the top right.
    m_overlay = new StudioSurface(14);
    m_overlay->setObjectName(QStringLiteral("draftStudio.progress"));
    auto* overlayRow = new QHBoxLayout(m_overlay);
    overlayRow->setContentsMargins(10, 10, 10, 10);
    m_overlayStatus = studioTextLabel(QString(), QuillmereTypography::interfaceFont(13));
    overlayRow->addWidget(m_overlayStatus);
    auto* cancel = new StudioButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("draftStudio.cancel"));
    connect(cancel, &QPushButton::clicked, m_state, &DraftStudioState::cancelGeneration);
    overlayRow->addWidget(cancel);
    auto* overlayLine = new QHBoxLayout;
    overlayLine->setContentsMargins(15, 15, 15, 0);
    overlayLine->addStretch(1);
    overlayLine->addWidget(m_overlay);
    // The overlay sits outside the column on purpose: refresh disables the column during
    // generation, and a Cancel button inside it could not be clicked.
    outer->addLayout(overlayLine);

    m_column = new QWidget;
    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(22);
    m_scroll = StudioPage::scrolling(m_column);
    outer->addWidget(m_scroll, 1);

    // 1. Heading and "Save draft".
    auto* heading = new QHBoxLayout;
    m_heading = studioTextLabel(QString(), QuillmereTypography::titleFont(32));
    m_heading->setObjectName(QStringLiteral("draftStudio.heading"));
    heading->addWidget(m_heading);
    heading->addStretch(1);
    m_reference = new StudioCopyReference;
    heading->addWidget(m_reference);
    auto* save = new StudioButton(QStringLiteral("Save draft"), QStringLiteral("square.and.arrow.down"));
    save->setProminent(true);
    save->setObjectName(QStringLiteral("draft.save"));
    save->setShortcut(QKeySequence::Save);
    connect(save, &QPushButton::clicked, this, [this] { saveDraft(); });
    m_save = save;
    heading->addWidget(save);
    column->addLayout(heading);
    // A post on its way out keeps its words: the page shows them and says why nothing is saved.
    m_settled = studioMutedLabel(QStringLiteral("This post is already publishing or published. Create a new draft to revise it."),
                                 QuillmereTypography::interfaceFont(13), StudioTextWrap::words);
    m_settled->setObjectName(QStringLiteral("draft.settled"));
    column->addWidget(m_settled);

    // 2. Platform and format.
    auto* choices = new QHBoxLayout;
    choices->setSpacing(15);
    QVariantList platforms;
    for (const QString& platform : DraftStudioState::platforms())
        platforms.append(platform);
    m_platform = new StudioChoicePicker(QStringLiteral("Platform"), platforms,
                                        [](const QVariant& value) { return platformName(value.toString()); },
                                        [](const QVariant& value) { return PlatformMark::image(value.toString()); });
    m_platform->setObjectName(QStringLiteral("draft.platform"));
    // refresh sets this picker only when its selection differs from the draft, so a choice made
    // here is not sent round again.
    connect(m_platform, &StudioChoicePicker::selectionChanged, this,
            [this](const QVariant& value) { m_state->setPlatform(value.toString()); });
    choices->addWidget(m_platform);
    m_format = new StudioFilterMenu(QStringLiteral("Post format"), QString());
    m_format->setObjectName(QStringLiteral("draft.format"));
    // An X post's linked articles can rule out a shape; they are read as the menu opens.
    connect(m_format->choices(), &QMenu::aboutToShow, this, [this] { enableFormats(); });
    choices->addWidget(m_format);
    choices->addStretch(1);
    column->addLayout(choices);

    // 3-4. LinkedIn options and the linked X article.
    column->addWidget(addSlot(DraftStudioSlot::linkedInOptions));
    column->addWidget(addSlot(DraftStudioSlot::articlePicker));

    // 5. Reply target.
    m_replyTarget = new QWidget;
    auto* reply = new QVBoxLayout(m_replyTarget);
    reply->setContentsMargins(0, 0, 0, 0);
    reply->setSpacing(22);
    auto* linkRow = new QHBoxLayout;
    m_replyURL = new QLineEdit;
    m_replyURL->setObjectName(QStringLiteral("draft.replyURL"));
    m_replyURL->setAccessibleName(QStringLiteral("X post link"));
    m_replyURL->setPlaceholderText(QStringLiteral("X post link"));
    studioInput(m_replyURL);
    // textEdited reports typing alone, so the setText in refresh does not come back as an edit.
    connect(m_replyURL, &QLineEdit::textEdited, this, [this](const QString& text) { m_state->setReplyValue(RecordField::url, text); });
    linkRow->addWidget(m_replyURL, 1);
    m_fetch = new StudioButton(QStringLiteral("Fetch post"));
    m_fetch->setObjectName(QStringLiteral("draft.fetchReply"));
    // The callback is looked up at the click, so it can be set after the page is built; while it
    // is empty the button does nothing.
    connect(m_fetch, &QPushButton::clicked, this, [this] {
        if (fetchReplyTarget)
            fetchReplyTarget();
    });
    linkRow->addWidget(m_fetch);
    reply->addLayout(linkRow);
    m_replyText = new QPlainTextEdit;
    m_replyText->setObjectName(QStringLiteral("draft.replyText"));
    m_replyText->setAccessibleName(QStringLiteral("Original post text"));
    m_replyText->setPlaceholderText(QStringLiteral("Original post text"));
    const int line = QFontMetrics(m_replyText->font()).lineSpacing();
    m_replyText->setMinimumHeight(line * 2 + 16);
    m_replyText->setMaximumHeight(line * 6 + 16);
    studioInput(m_replyText);
    // This signal also fires when refresh fills the field. Comparing with the state first keeps
    // that from being written back as an edit by the user.
    connect(m_replyText, &QPlainTextEdit::textChanged, this, [this] {
        if (m_replyText->toPlainText() != m_state->replyValue(RecordField::text))
            m_state->setReplyValue(RecordField::text, m_replyText->toPlainText());
    });
    reply->addWidget(m_replyText);
    column->addWidget(m_replyTarget);
    // The palette is copied, changed in one role and set back, so the fields keep their other
    // colours while the placeholder follows the theme.
    StudioPaletteFollower::follow(m_replyTarget, [this](const StudioPalette& palette) {
        for (QWidget* field : {static_cast<QWidget*>(m_replyURL), static_cast<QWidget*>(m_replyText)}) {
            QPalette colors = field->palette();
            colors.setColor(QPalette::PlaceholderText, palette.muted());
            field->setPalette(colors);
        }
    });

    // 6-7. Generation, then a rule.
    column->addWidget(addSlot(DraftStudioSlot::generation));
    column->addWidget(new StudioRule);

    // 8-10. Title, media, proofreading.
    m_title = new DraftTitleField;
    connect(m_title, &DraftTitleField::titleEdited, this, [this](const QString& title) { m_state->setValue(RecordField::title, title); });
    column->addWidget(m_title);
    column->addWidget(addSlot(DraftStudioSlot::media));
    column->addWidget(addSlot(DraftStudioSlot::imageGeneration));
    column->addWidget(addSlot(DraftStudioSlot::proofreading));

    // 11. The post's words.
    m_postText = new DraftPostText(QStringLiteral("Post text"), 260);
    // The page's "Post format" menu chooses an X post's shape too: one menu, not two.
    m_postText->setXFormatChoiceShown(false);
    m_postText->setObjectName(QStringLiteral("draft.postText"));
    // The flag is raised for the length of this write, so a refresh set off by it takes the short
    // path and does not hand the words back to the field being typed in. The rollback lowers the
    // flag even if the write throws.
    connect(m_postText, &DraftPostText::textEdited, this, [this](const QString& text) {
        const QScopedValueRollback<bool> typing(m_typing, true);
        m_state->setValue(RecordField::content, text);
    });
    // No typing flag here: a new format can change the editor and the menu, so the full refresh
    // must run.
    connect(m_postText, &DraftPostText::formatEdited, this, [this](const QString& format) { m_state->setValue(RecordField::format, format); });
    column->addWidget(m_postText);

    // 12. "Rewrite with notes", closed at first.
    m_rewriteGroup = new QWidget;
    auto* rewrite = new QVBoxLayout(m_rewriteGroup);
    rewrite->setContentsMargins(0, 0, 0, 0);
    m_rewriteToggle = new StudioButton(QStringLiteral("Rewrite with notes"), QStringLiteral("chevron.right"));
    m_rewriteToggle->setObjectName(QStringLiteral("draft.rewriteToggle"));
    m_rewriteToggle->setCheckable(true);
    rewrite->addWidget(m_rewriteToggle, 0, Qt::AlignLeft);
    QWidget* rewriteSlot = addSlot(DraftStudioSlot::rewrite);
    rewrite->addWidget(rewriteSlot);
    // The slot starts hidden to match the unchecked toggle, which alone shows and hides it
    // afterwards; refresh works on the group around both.
    rewriteSlot->setVisible(false);
    connect(m_rewriteToggle, &QPushButton::toggled, rewriteSlot, &QWidget::setVisible);
    column->addWidget(m_rewriteGroup);
    column->addWidget(new StudioRule);

    // 13-14. Foot: the count, copy and export, then the draft actions.
    auto* foot = new QHBoxLayout;
    m_characters = new StudioCounterLabel;
    m_characters->setFont(QuillmereTypography::interfaceFont(13));
    m_characters->setObjectName(QStringLiteral("draft.characters"));
    StudioPaletteFollower::follow(m_characters, [this](const StudioPalette& palette) { setStudioTextColor(m_characters, palette.muted()); });
    foot->addWidget(m_characters);
    foot->addStretch(1);
    auto* copy = new StudioButton(QStringLiteral("Copy text"), QStringLiteral("doc.on.doc"));
    copy->setObjectName(QStringLiteral("draft.copy"));
    connect(copy, &QPushButton::clicked, this, &DraftStudioPage::copyText);
    foot->addWidget(copy);
    auto* exporting = new StudioButton(QStringLiteral("Export Markdown…"));
    exporting->setObjectName(QStringLiteral("draft.export"));
    connect(exporting, &QPushButton::clicked, this, &DraftStudioPage::exportMarkdown);
    foot->addWidget(exporting);
    column->addLayout(foot);
    column->addWidget(addSlot(DraftStudioSlot::draftActions));
    column->addStretch(1);

    // The slots must exist by now, since each section is put into the layout of its own. The hash
    // has no fixed order, which does not matter as no two sections share a slot. A factory may
    // return null, and its slot then stays empty and hidden.
    for (auto it = sectionFactories().cbegin(); it != sectionFactories().cend(); ++it) {
        if (QWidget* section = it.value()(*this)) {
            // The draft actions sit centred at the foot; every other section takes the column's width.
            const Qt::Alignment align = it.key() == int(DraftStudioSlot::draftActions) ? Qt::AlignHCenter : Qt::Alignment();
            static_cast<QVBoxLayout*>(m_slots.value(it.key())->layout())->addWidget(section, 0, align);
        }
    }

    connect(m_state, &DraftStudioState::draftChanged, this, &DraftStudioPage::refresh);
    connect(m_state, &DraftStudioState::generationChanged, this, &DraftStudioPage::refresh);
    // Being stored and being edited are told to the recovery keeper here, before the owner's hook
    // hears of the change.
    connect(m_state, &DraftStudioState::dirtyChanged, this, [this](bool dirty) {
        // The first change counts too; clean again only once the words were stored.
        if (dirty)
            m_recovery->edited();
        else
            m_recovery->stored();
        if (m_hooks.onDirty)
            m_hooks.onDirty(dirty);
    });
    // dirtyChanged marks the step between clean and dirty; edits to a draft that is already dirty
    // reach the recovery keeper through this connection.
    connect(m_state, &DraftStudioState::draftChanged, this, [this] {
        if (m_state->isDirty())
            m_recovery->edited();
    });
    connect(m_state, &DraftStudioState::scheduleRequested, this, [this](const WorkspaceRecord& stored) {
        if (m_hooks.showSchedule)
            m_hooks.showSchedule(stored);
    });
    // The X articles follow the records, not the keystrokes.
    auto articles = [this] {
        if (m_state->draft().platform() == SocialPlatform::x)
            m_postText->setArticles(xArticleOptions(library::projectXArticles(m_workspace, m_state->draft().projectID()),
                                                    m_state->draft().projectID()));
    };
    // The lambda is copied into the connection because the local one ends with the constructor.
    // Changes to other kinds of record skip the work of collecting articles.
    connect(&m_workspace, &Workspace::recordsChanged, this, [this, articles] {
        if (lastChangeTouches(m_workspace, RecordKind::article))
            articles();
    });
    connect(&m_workspace, &Workspace::settingsChanged, this, &DraftStudioPage::refresh);
    // Not forced, so a settings change that leaves the image provider as it was asks for no key.
    connect(&m_workspace, &Workspace::settingsChanged, this, [this] { checkImageProvider(false); });
    refresh();
    articles();
    // Restoring comes last, when the connections and controls are in place, so that the signals it
    // sends reach them. The copy brings the fields, while the record kind is taken from the draft
    // the page was opened with.
    if (const std::optional<QJsonObject> kept = m_recovery->takeRestore()) {
        const auto record = recordFromRecoveryJson(kept->value(QStringLiteral("record")).toObject());
        m_state->restoreWorkingCopy(WorkspaceRecord(m_state->draft().kind, record ? record->fields : json::ObjectText()));
    }
}

DraftStudioPage::~DraftStudioPage() = default;

QWidget* DraftStudioPage::addSlot(DraftStudioSlot slot)
{
    // Indexed by the slot's number, so the names must stay in the order of the enum's values, and
    // a new slot needs its name added here.
    static const char* const names[]{"generation", "linkedInOptions", "articlePicker", "media",
                                     "imageGeneration", "proofreading", "rewrite", "draftActions"};
    auto* container = new QWidget;
    container->setObjectName(QStringLiteral("draftStudio.slot.") + QLatin1String(names[int(slot)]));
    // The layout is made even for an empty slot: the constructor adds sections to it as a
    // QVBoxLayout, and refresh counts its items to decide whether the slot is shown.
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    m_slots.insert(int(slot), container);
    return container;
}

QWidget* DraftStudioPage::slot(DraftStudioSlot slot) const { return m_slots.value(int(slot)); }

// Writing through the API needs no agent, so it is tested first. Otherwise an agent must be
// connected, and a missing hook counts as not connected.
bool DraftStudioPage::writingAvailable() const
{
    if (writesThroughApi(m_workspace.settings()))
        return true;
    return m_hooks.agentConnected && m_hooks.agentConnected();
}

// Turns an exception from the state into the workspace's error message and a false result, so
// callers such as the shortcut need no handling of their own.
bool DraftStudioPage::runSave(bool toSchedule)
{
    try {
        m_state->save(toSchedule);
        return true;
    } catch (const std::exception& error) {
        m_workspace.setError(errorDescription(error));
        return false;
    }
}

bool DraftStudioPage::saveDraft() { return runSave(false); }

bool DraftStudioPage::readyToSchedule() { return runSave(true); }

void DraftStudioPage::applyProofreading(const QString& title, const QString& body)
{
    // Through the fields first, so that one undo in each takes the corrections back; the state then
    // holds the same words and counts them as edits.
    if (!m_title->field()->isReadOnly())
        replaceAsOneEdit(m_title->field()->document(), title);
    m_postText->replaceAsOneEdit(body);
    m_state->applyProofreading(title, body);
}

void DraftStudioPage::showMediaPreview(const DraftMediaPreview& preview)
{
    if (!previewSheetFactory())
        return;
    // Set before the sheet is made, so the factory already finds the preview in the state.
    m_state->mediaPreview = preview;
    if (QWidget* sheet = previewSheetFactory()(*this, preview)) {
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        // Closing deletes the sheet, and its destruction clears the preview from the state. With
        // the page as context, the connection ends if the page goes first.
        connect(sheet, &QObject::destroyed, this, [this] { m_state->mediaPreview.reset(); });
        sheet->show();
    }
}

// Copying and exporting both pass the stored words through the same readable form, so the
// clipboard and the file agree.
void DraftStudioPage::copyText() { QGuiApplication::clipboard()->setText(XThreadText::readable(m_state->value(RecordField::content))); }

void DraftStudioPage::exportMarkdown()
{
    const QString title = m_state->draft().title();
    QString name = title;
    // A slash would be read as a folder in the suggested path. The title "Spring/Summer" suggests
    // "Spring-Summer.md", while the heading inside the file keeps its slash.
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export Markdown"), name + QStringLiteral(".md"),
                                                      QStringLiteral("Markdown (*.md)"));
    if (path.isEmpty())
        return;
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failed export
    // leaves an existing file as it was.
    QSaveFile file(path);
    const QByteArray contents = (QStringLiteral("# ") + title + QStringLiteral("\n\n") + XThreadText::readable(m_state->value(RecordField::content))).toUtf8();
    // The steps run in order and stop at the first failure; a write shorter than the contents
    // counts as one, and commit is then not reached.
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size() || !file.commit())
        m_workspace.setError(QStringLiteral("The Markdown file couldn’t be saved: %1.").arg(file.errorString()));
}

void DraftStudioPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A spontaneous event comes from the window system, such as a window restored from the
    // taskbar. Only a show made by the application asks again, and it is forced because a key may
    // have been added or removed while the page was hidden.
    if (!event->spontaneous())
        checkImageProvider(true);
    // Returns the old value while setting the flag, so the keyboard focus below is placed on the
    // first show and not on later ones.
    if (std::exchange(m_shownOnce, true))
        return;
    // The post's words take the keyboard as the page comes on screen, unless it is already inside
    // the page: keys typed while the page opened reach them, never a control the page replaced.
    const QWidget* focused = QApplication::focusWidget();
    if (focused && isAncestorOf(focused))
        return;
    QWidget* field = nullptr;
    // The words may be in any of three editors, so the page looks for the first text field that is
    // visible, enabled and reachable by Tab instead of naming one.
    for (QWidget* candidate : m_postText->findChildren<QWidget*>()) {
        const bool text = qobject_cast<QPlainTextEdit*>(candidate) || qobject_cast<QTextEdit*>(candidate) || qobject_cast<QLineEdit*>(candidate);
        if (text && candidate->isVisible() && candidate->isEnabled() && (candidate->focusPolicy() & Qt::TabFocus)) {
            field = candidate;
            break;
        }
    }
    if (!field)
        return;
    field->setFocus(Qt::OtherFocusReason);
    // Once laid out, the field is scrolled into sight below the controls above it: its label and
    // first lines, however tall it grows. A field taller than the view would otherwise be
    // centred, its first lines out of sight.
    QTimer::singleShot(0, field, [this, field] {
        const QPoint top = field->mapTo(m_scroll->widget(), QPoint(0, 0));
        // At most the first 120 pixels count. For a field 400 high the point is 60 below its top
        // and the margin 60 + 40 = 100, so the view is asked to show from 40 above the top to 160
        // below it.
        const int shown = qMin(field->height(), 120);
        m_scroll->ensureVisible(top.x(), top.y() + shown / 2, 0, shown / 2 + 40);
    });
}

void DraftStudioPage::checkImageProvider(bool force)
{
    // Both hooks are needed, one to name the provider and one to look for its key; without either,
    // the state keeps what it has.
    if (!m_hooks.imageProvider || !m_hooks.providerKeySaved)
        return;
    const ProviderKey provider = m_hooks.imageProvider();
    if (!force && m_checkedProvider == provider)
        return;
    // Noted before the answer arrives, so further settings changes during the wait do not start
    // the same check again.
    m_checkedProvider = provider;
    // Each check takes the next number. If check 1 is still waiting when check 2 starts, its
    // answer finds 2 in the counter, does not match and is dropped.
    QCoro::connect(runImageProviderCheck(provider, ++m_providerCheck), this, [] {});
}

QCoro::Task<void> DraftStudioPage::runImageProviderCheck(ProviderKey provider, int round)
{
    // Guards the wait below. It must be tested before the round number, because the counter is a
    // member of a page that may be gone.
    QPointer<DraftStudioPage> self(this);
    bool saved = false;
    try {
        saved = co_await m_hooks.providerKeySaved(provider);
    } catch (const std::exception&) {
        // A keyring that cannot answer counts as no key; the media section says where to add one.
    }
    // A newer check, or the page going away, makes this answer stale.
    if (!self || round != m_providerCheck)
        co_return;
    m_state->setImageProviderConnected(saved);
}

void DraftStudioPage::hideEvent(QHideEvent* event)
{
    // Leaving the page stops its operation.
    if (!event->spontaneous())
        m_state->cancelGeneration();
    QWidget::hideEvent(event);
}

void DraftStudioPage::rebuildFormats()
{
    const QStringList formats = m_state->formats();
    // refresh comes here often, and clearing the menu deletes its actions. With an unchanged list
    // they stay, including one that is still signalling the choice that led here.
    if (formats == m_formatsShown)
        return;
    m_formatsShown = formats;
    QMenu* menu = m_format->choices();
    menu->clear();
    for (const QString& format : formats) {
        QAction* action = menu->addAction(studioMenuText(DraftStudioState::formatLabel(format)));
        // The raw format travels with the action, since the label is for display; refresh and
        // enableFormats both read it back.
        action->setData(format);
        action->setCheckable(true);
        connect(action, &QAction::triggered, this, [this, format] { chooseFormat(format); });
    }
}

namespace {

// The X editor's draft when the studio's platform is X and `format` is one of its three text
// shapes (a single post, a post with reply, a thread).
std::optional<StudioXPostEditorModel::Draft> xTextShape(const DraftStudioState& state, const QString& format)
{
    // Empty for another platform and for an X format that is not a text shape; callers take that
    // to mean the X editor's rules do not apply.
    if (state.draft().platform() != SocialPlatform::x || !fromRaw<XPostStyle>(format))
        return std::nullopt;
    return StudioXPostEditorModel::Draft{state.value(RecordField::content), format};
}

} // namespace

void DraftStudioPage::chooseFormat(const QString& format)
{
    // Between an X post's text shapes the text is cut into posts as the X editor cuts it, so that a
    // single post made a thread gains its empty replies; any other change writes the format alone.
    const std::optional<StudioXPostEditorModel::Draft> current = xTextShape(*m_state, m_state->value(RecordField::format));
    // Both the old and the new format must be text shapes for the words to be cut again. Coming
    // from or going to another format, the content stays untouched.
    if (!current || !fromRaw<XPostStyle>(format)) {
        m_state->setValue(RecordField::format, format);
        return;
    }
    // Asked again here because the menu's enabling dates from the moment it opened, and the method
    // may be reached without it.
    if (!StudioXPostEditorModel::formatEnabled(*current, format))
        return;
    // The result carries words and format together, so they are written as a pair; without a
    // result neither is changed.
    const std::optional<StudioXPostEditorModel::Draft> next = StudioXPostEditorModel::changeFormat(*current, format);
    if (!next)
        return;
    m_state->setValue(RecordField::content, next->text);
    m_state->setValue(RecordField::format, next->format);
}

void DraftStudioPage::enableFormats()
{
    // Without a current text shape no format is ruled out. With one, the X editor's model is asked
    // about the text shapes alone, and the other formats stay enabled.
    const std::optional<StudioXPostEditorModel::Draft> current = xTextShape(*m_state, m_state->value(RecordField::format));
    for (QAction* action : m_format->choices()->actions()) {
        const QString format = action->data().toString();
        action->setEnabled(!current || !fromRaw<XPostStyle>(format) || StudioXPostEditorModel::formatEnabled(*current, format));
    }
}

// Sets the controls from the state and can run at any time, as repeated calls give the same page.
// Fields the user types in are compared or skipped, so that the cursor stays where it is.
void DraftStudioPage::refresh()
{
    // While the words are being typed only what depends on them is brought up to date: the rewrite
    // group and the count. Calling setDraft here would pass the text back into the editor in use.
    if (m_typing) {
        showWords(m_state->value(RecordField::content), !postWordsSettled(m_state->draft()));
        return;
    }
    const WorkspaceRecord& draft = m_state->draft();
    const QString format = m_state->value(RecordField::format);
    const bool generating = m_state->isGenerating();
    // Saving a post on its way out is refused, so nothing on the page offers to change its words;
    // the article picker, proofreading and rewriting are hidden.
    const bool settled = postWordsSettled(draft);
    const bool editingTools = !settled;

    m_overlay->setVisible(generating);
    m_overlayStatus->setText(m_state->generationStatus());
    m_column->setEnabled(!generating);

    m_heading->setText(draft.postFormat() == PostFormat::reply ? QStringLiteral("Have the last word.") : QStringLiteral("Find the words."));
    const std::optional<QString> reference = draft.referenceID();
    m_reference->setVisible(reference.has_value());
    if (reference)
        m_reference->setReference(*reference);

    m_settled->setVisible(settled);
    m_save->setEnabled(!settled);
    m_title->field()->setReadOnly(settled);
    m_replyURL->setReadOnly(settled);
    m_replyText->setReadOnly(settled);
    m_format->setEnabled(!settled);

    const QString platform = m_state->value(RecordField::platform);
    // Setting the picker to what it already shows is avoided, as its signal leads back to
    // setPlatform.
    if (m_platform->selection().toString() != platform)
        m_platform->setSelection(platform);
    // A draft marked as a manual quote is tied to its platform; only a stored true locks it, and a
    // missing value does not.
    m_platform->setEnabled(draft.fields.value(RecordField::manualQuote) != QJsonValue(true) && !settled);
    // The actions must match the platform's formats before the check marks are set on them below.
    rebuildFormats();
    m_format->setValue(DraftStudioState::formatLabel(format));
    // setChecked does not emit triggered, so marking the current format is not taken for a choice.
    for (QAction* action : m_format->choices()->actions())
        action->setChecked(action->data().toString() == format);

    // A slot takes room only once a section fills it.
    auto place = [this](DraftStudioSlot which, bool shown) {
        // An item in the layout is what tells a filled slot from an empty one, so a slot without a
        // section leaves no gap in the column.
        QWidget* container = slot(which);
        container->setVisible(shown && container->layout()->count() > 0);
    };
    const bool agent = m_hooks.agentConnected && m_hooks.agentConnected();
    place(DraftStudioSlot::linkedInOptions, draft.platform() == SocialPlatform::linkedin);
    place(DraftStudioSlot::articlePicker, draft.platform() == SocialPlatform::x && editingTools);
    place(DraftStudioSlot::generation, writingAvailable());
    place(DraftStudioSlot::media, true);
    place(DraftStudioSlot::imageGeneration, true);
    place(DraftStudioSlot::proofreading, agent && editingTools);
    place(DraftStudioSlot::draftActions, true);

    m_replyTarget->setVisible(draft.postFormat() == PostFormat::reply);
    const QString url = m_state->replyValue(RecordField::url);
    // Setting the same text would move the cursor to the end while the link is being typed.
    if (m_replyURL->text() != url)
        m_replyURL->setText(url);
    m_fetch->setEnabled(!url.isEmpty());
    const QString original = m_state->replyValue(RecordField::text);
    // Replacing the text resets the cursor and the undo history, so it is left to real
    // differences. The resulting textChanged finds the state equal and writes nothing.
    if (m_replyText->toPlainText() != original)
        m_replyText->setPlainText(original);

    m_title->setTitle(m_state->value(RecordField::title));
    const QString content = m_state->value(RecordField::content);
    m_postText->setDraft(draft, content, format);
    showWords(content, editingTools);
}

void DraftStudioPage::showWords(const QString& content, bool editingTools)
{
    // Rewriting needs a writer, some words and a post still open to change. The group therefore
    // appears with the first character typed and goes when the text is emptied, which is why the
    // typing path calls this method too.
    m_rewriteGroup->setVisible(writingAvailable() && !content.isEmpty() && editingTools);
    // The count comes from the state, not from the length of the content passed in, so the page
    // follows the state's way of counting.
    const int characters = m_state->characterCount();
    m_characters->showCount(QString::number(characters) + QStringLiteral(" characters"));
}

} // namespace quillmere::editors
