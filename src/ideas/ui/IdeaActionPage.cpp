/*
 * Builds the page that acts on a single idea and keeps its controls in step with the page's state.
 * The constructor lays out the fixed parts, a preview on top and a status area below, then calls
 * rebuildMode(), which puts the draft, feedback or image section between them and can run again
 * whenever m_idea is replaced. Handlers and runs record what happened in members such as m_chosen,
 * m_imagePromptText, m_imageKeySaved, m_progress and m_failure. refresh() turns those members into
 * enabled, visible and text properties, so code that changes one of them has to call it
 * afterwards.
 */
#include "ideas/ui/IdeaActionPage.h"

#include "base/Error.h"
#include "design/controls/ActionRow.h"
#include "design/controls/PrimaryActionStyle.h"
#include "design/controls/RemoveLater.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioExternalLink.h"
#include "design/controls/StudioIconLabel.h"
#include "design/controls/StudioLabels.h"
#include "design/controls/StudioPage.h"
#include "design/controls/StudioScrollView.h"
#include "design/controls/StudioPlatformLabel.h"
#include "design/controls/StudioToggle.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioPaletteFollower.h"
#include "design/theme/StudioSurface.h"
#include "design/theme/StudioTextStyles.h"
#include "pages/StudioEditorPage.h"
#include "ideas/IdeaActionDrafts.h"
#include "ideas/IdeaStatus.h"
#include "ideas/ui/IdeaImagePreview.h"
#include "model/CompanionLibrary.h"
#include "model/PlatformName.h"
#include "pages/Navigator.h"
#include "pages/PageRegistry.h"
#include "platform/PlatformServices.h"
#include "providers/AgentCouncil.h"
#include "providers/ProviderKey.h"
#include "providers/WritingBackEnd.h"
#include "providers/ui/CouncilModeChooser.h"
#include "social/x/XQuoteComposer.h"
#include "views/MediaFileChooser.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"
#include "writing/DevelopIdea.h"
#include "writing/Rewrite.h"
#include "writing/StudioImages.h"

#include <QAccessible>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmere::ideas {

namespace {

// Upper bound for both the feedback notes and the image direction, counted as QString::size()
// does, in UTF-16 units. Longer text is neither cut nor refused while typing. It disables the
// button that would send it: 4000 units still pass, 4001 do not.
constexpr qsizetype textLimit = 4000;

// Reads a JSON object field as a map of strings, all or nothing. A missing field or one that is
// not an object gives an empty map, and so does a single value that is not a string: {"a": "one",
// "b": 2} yields nothing at all, not just the entry for "a".
QHash<QString, QString> textEntries(const WorkspaceRecord& record, QLatin1StringView key)
{
    const QJsonValue value = record.fields.value(key);
    if (!value.isObject())
        return {};
    QHash<QString, QString> entries;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString())
            return {};
        entries.insert(it.key(), it.value().toString());
    }
    return entries;
}

// Makes a field whose height limits follow its own font. With a line spacing of 16, a field for 3
// to 5 lines may be between 3 * 16 + 20 = 68 and 5 * 16 + 20 = 100 pixels high. It has no parent
// until the caller puts it in a layout.
QPlainTextEdit* textField(const QString& placeholder, int minimumLines, int maximumLines)
{
    auto* field = new QPlainTextEdit;
    field->setPlaceholderText(placeholder);
    // Tab moves on to the next control instead of typing a tab character, so the keyboard cannot
    // get stuck in the field.
    field->setTabChangesFocus(true);
    field->setFrameShape(QFrame::NoFrame);
    leaveEscapeToWindow(field);
    const int line = field->fontMetrics().lineSpacing();
    field->setMinimumHeight(minimumLines * line + 20);
    field->setMaximumHeight(maximumLines * line + 20);
    return field;
}

// Adding the content to the layout makes the surface its parent. The surface itself comes back
// without one, so the caller has to place it.
QWidget* surfaced(QWidget* content, qreal radius, int padding)
{
    auto* surface = new StudioSurface(radius);
    auto* layout = new QVBoxLayout(surface);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->addWidget(content);
    return surface;
}

} // namespace

// Keeps its own copy of the routed idea, which later runs replace with the record they get back.
// The order of construction matters: the preview labels, the section holder, the leave button and
// the status widgets must all exist before rebuildMode() runs at the end, because it and refresh()
// use them without a null check.
IdeaActionPage::IdeaActionPage(const IdeaActionRoute& route, Navigator& navigator, ModelSource model, QWidget* parent)
    : QWidget(parent)
    , m_navigator(navigator)
    , m_model(std::move(model))
    , m_idea(route.idea)
    , m_action(route.action)
{
    setObjectName(QStringLiteral("ideaAction"));
    // The page holds the keyboard itself while a run disables its controls, so Escape stays here.
    setFocusPolicy(Qt::ClickFocus);
    auto* actions = new QWidget;
    auto* actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(12);
    // A successful draft run closes the page by itself, so in that mode this button is for giving
    // up. Feedback and image changes leave the page open, and the writer leaves when finished.
    m_leave = new StudioButton(m_action == IdeaAction::draft ? QStringLiteral("Cancel") : QStringLiteral("Done"));
    m_leave->setObjectName(QStringLiteral("route.close"));
    connect(m_leave, &QPushButton::clicked, this, [this] { m_navigator.closeRoute(); });
    actionRow->addWidget(m_leave);
    // The image section brings its own buttons, so m_primary stays null in that mode and refresh()
    // has to test it.
    if (m_action != IdeaAction::image) {
        m_primary = new StudioButton(m_action == IdeaAction::draft ? createLabel(0) : QStringLiteral("Apply feedback"));
        m_primary->setObjectName(QStringLiteral("ideaAction.primary"));
        applyPrimaryActionStyle(*m_primary);
        connect(m_primary, &QPushButton::clicked, this, [this] {
            if (m_action == IdeaAction::draft)
                write(chosen(), false);
            else
                applyFeedback();
        });
        actionRow->addWidget(m_primary);
    }

    auto* content = new QWidget;
    content->setMaximumWidth(920);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(17);
    column->addWidget(buildPreview());
    // Holds the section's place between the preview and the status area, so that a rebuilt section
    // lands in the same spot.
    m_modeHolder = new QVBoxLayout;
    m_modeHolder->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_modeHolder);

    auto* status = new QWidget;
    status->setObjectName(QStringLiteral("ideaAction.status"));
    auto* statusLayout = new QVBoxLayout(status);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(9);
    m_failureLabel = studioSelectableLabel(QString(), studioTextFont(StudioTextStyle::callout));
    m_failureLabel->setObjectName(QStringLiteral("ideaAction.failure"));
    m_failureLabel->setAccessibleDescription(QStringLiteral("Updates as the action runs"));
    StudioPaletteFollower::follow(m_failureLabel, [label = m_failureLabel](const StudioPalette& palette) {
        setStudioTextColor(label, palette.danger());
    });
    m_failureLabel->hide();
    statusLayout->addWidget(m_failureLabel);
    m_progressRow = new QWidget;
    auto* progressLayout = new QHBoxLayout(m_progressRow);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->setSpacing(7);
    auto* spinner = new QProgressBar;
    // An empty range makes QProgressBar show a moving busy indicator, as a run reports no
    // percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(40);
    progressLayout->addWidget(spinner);
    m_progressLabel = new QLabel;
    m_progressLabel->setTextFormat(Qt::PlainText);
    m_progressLabel->setObjectName(QStringLiteral("ideaAction.progress"));
    progressLayout->addWidget(m_progressLabel);
    progressLayout->addStretch(1);
    m_progressRow->hide();
    statusLayout->addWidget(m_progressRow);
    if (m_action == IdeaAction::draft) {
        auto* note = new StudioIconLabel(StudioImage::symbol(QStringLiteral("calendar")),
                                         QStringLiteral("Drafts go to Ready to schedule. You choose when they go out."));
        note->setObjectName(QStringLiteral("ideaAction.scheduleNote"));
        note->setMuted(true);
        // Set in draft mode only; refresh() hides the note while a run shows its progress and
        // skips it in the other modes, where the pointer is null.
        m_draftNote = note;
        statusLayout->addWidget(note, 0, Qt::AlignLeading);
    }
    column->addWidget(status);
    column->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new StudioEditorPage(title(m_action), actions, StudioPage::scrolling(content)));

    rebuildMode();
    // A settings change may switch the image provider or affect its key, so the image page asks
    // again. The other modes do not use the answer.
    connect(&m_navigator.workspace(), &Workspace::settingsChanged, this, [this] {
        if (m_action == IdeaAction::image)
            QCoro::connect(checkImageKey(), this, [] {});
    });
}

void IdeaActionPage::registerIn(PageRegistry& registry)
{
    // The page is created without a parent, so whoever calls the factory has to take it over.
    registry.addEditor<IdeaActionRoute>([](const IdeaActionRoute& route, Navigator& navigator) -> QWidget* {
        return new IdeaActionPage(route, navigator, settingsModel(navigator));
    });
}

QString IdeaActionPage::title(IdeaAction action)
{
    // Leaving out a default case lets the compiler warn when an action is added without a title.
    // The empty string below serves only values outside the enumeration.
    switch (action) {
    case IdeaAction::draft: return QStringLiteral("Draft from idea");
    case IdeaAction::feedback: return QStringLiteral("Give feedback");
    case IdeaAction::image: return QStringLiteral("Idea image");
    }
    return {};
}

QString IdeaActionPage::createLabel(qsizetype chosen)
{
    // With nothing chosen the label carries no number, and refresh() keeps the button disabled.
    if (chosen == 0)
        return QStringLiteral("Create drafts");
    if (chosen == 1)
        return QStringLiteral("Create 1 draft");
    return QStringLiteral("Create ") + QString::number(chosen) + QStringLiteral(" drafts");
}

QStringList IdeaActionPage::chosen() const
{
    // A QSet has no dependable order. Sorting the keys gives callers the same list for the same
    // choice, whatever order the toggles were pressed in.
    QStringList keys(m_chosen.cbegin(), m_chosen.cend());
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Merges two maps, with `versions` winning where both name a platform: {A: 1} and {A: 2, B: 3}
// give {A: 1, B: 3}. As textEntries() rejects a malformed map as a whole, a bad `versions` field
// leaves just the mobile entries.
QHash<QString, QString> IdeaActionPage::linked() const
{
    QHash<QString, QString> found = textEntries(m_idea, RecordField::versions);
    const QHash<QString, QString> mobile = textEntries(m_idea, QLatin1StringView("mobileWritingVersions"));
    for (auto it = mobile.begin(); it != mobile.end(); ++it) {
        if (!found.contains(it.key()))
            found.insert(it.key(), it.value());
    }
    return found;
}

std::optional<QString> IdeaActionPage::imagePath() const
{
    return ideaImagePath(m_navigator.workspace(), m_idea);
}

// Runs once per page. The title and text labels are kept in members because rebuildMode() fills
// them again after the idea has been rewritten.
QWidget* IdeaActionPage::buildPreview()
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);
    m_previewTitle = studioSelectableLabel(m_idea.title(), QuillmereTypography::titleFont(24));
    m_previewTitle->setObjectName(QStringLiteral("ideaAction.title"));
    m_previewTitle->setProperty("accessibleRole", int(QAccessible::Heading));
    layout->addWidget(m_previewTitle);
    m_previewText = studioSelectableLabel(m_idea[RecordField::text], font());
    m_previewText->setObjectName(QStringLiteral("ideaAction.text"));
    layout->addWidget(m_previewText);
    if (const std::optional<QUrl> source = x_quote_composer::source(m_idea)) {
        auto* link = new StudioExternalLink(QStringLiteral("View source on X"), *source);
        link->setObjectName(QStringLiteral("ideaAction.source"));
        link->setFont(studioTextFont(StudioTextStyle::callout));
        layout->addWidget(link, 0, Qt::AlignLeading);
    }
    auto* surface = surfaced(box, 14, 14);
    surface->setObjectName(QStringLiteral("ideaAction.preview"));
    return surface;
}

// Replaces the section with one built from the current m_idea. Chosen platforms and the image
// direction live in members outside the section and survive this; feedback notes live only in
// their field and are gone afterwards. Handlers of buttons inside the section queue this call
// instead of making it directly, since it discards the button that was pressed.
void IdeaActionPage::rebuildMode()
{
    if (m_mode)
        removeLater(m_mode);
    // Everything that points into the old section is dropped before the new one is built. The
    // build functions append to these containers and set just the pointers their mode has, while
    // refresh() and startingFocus() read null as "not in this mode". A leftover entry would make
    // them touch a discarded widget.
    m_toggles.clear();
    m_busyControls.clear();
    m_notes = nullptr;
    m_imagePrompt = nullptr;
    m_generate = nullptr;
    m_keyHint = nullptr;
    switch (m_action) {
    case IdeaAction::draft: m_mode = buildDraftSection(); break;
    case IdeaAction::feedback: m_mode = buildFeedbackSection(); break;
    case IdeaAction::image: m_mode = buildImageSection(); break;
    }
    m_modeHolder->addWidget(m_mode);
    m_previewTitle->setText(m_idea.title());
    m_previewText->setText(m_idea[RecordField::text]);
    // The new controls start with default states; this applies the busy flag, the text limits and
    // the key state to them.
    refresh();
}

// Offers a toggle for each platform still without a draft, and a separate quote button if the idea
// cites an X post. Toggles only collect keys in m_chosen; writing starts from the primary button.
QWidget* IdeaActionPage::buildDraftSection()
{
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("ideaAction.platforms"));
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(9);
    layout->addWidget(ideaSectionHeading(QStringLiteral("Where should Quillmere write a draft?")));
    layout->addWidget(studioSecondaryLabel(QStringLiteral("You\u2019ll get one editable draft per platform you select."),
                                           font(), StudioTextWrap::words));
    Workspace& workspace = m_navigator.workspace();
    // The chooser is offered only for the agent connection, the same condition under which write()
    // looks at the council mode.
    if (providers::studioWritingConnection(workspace.settings()) == providers::StudioWritingConnection::agent) {
        auto* chooser = new providers::CouncilModeChooser(workspace, m_navigator.services().preferences(),
                                                          QStringLiteral("Write with"));
        chooser->setObjectName(QStringLiteral("ideaAction.writeWith"));
        chooser->setMaximumWidth(560);
        chooser->setContentsMargins(0, 4, 0, 4);
        layout->addWidget(chooser);
        m_busyControls << chooser;
    }
    const std::optional<QString> image = imagePath();
    if (image) {
        auto* preview = new IdeaImagePreview(240);
        preview->setPath(image);
        layout->addWidget(preview, 0, Qt::AlignHCenter);
        auto* hint = new StudioIconLabel(StudioImage::symbol(QStringLiteral("photo")),
                                         QStringLiteral("The idea image is sized for each photo post you draft."));
        hint->setObjectName(QStringLiteral("ideaAction.photoHint"));
        hint->setMuted(true);
        layout->addWidget(hint, 0, Qt::AlignLeading);
    }
    auto* grid = new QWidget;
    grid->setObjectName(QStringLiteral("ideaAction.platformGrid"));
    auto* cells = new QGridLayout(grid);
    cells->setContentsMargins(0, 4, 0, 4);
    cells->setVerticalSpacing(12);
    const QHash<QString, QString> drafted = linked();
    // Whether the idea has an image is part of the question, so the platforms on offer may differ
    // between ideas with and without one.
    const QStringList platforms = CompanionLibrary::draftPlatforms(image.has_value());
    constexpr int columns = 4;
    for (qsizetype i = 0; i < platforms.size(); ++i) {
        const QString& key = platforms[i];
        QWidget* cell = nullptr;
        // A platform that already has a draft gets a disabled label in place of a toggle, so it
        // cannot enter m_chosen. The label stays out of m_busyControls on purpose: refresh()
        // enables everything in that list once no run is active.
        if (drafted.contains(key)) {
            auto* label = new StudioPlatformLabel(key, platformName(key) + QStringLiteral(" drafted"), 0);
            label->setObjectName(QStringLiteral("ideaAction.drafted.") + key);
            label->setEnabled(false);
            cell = label;
        } else {
            auto* toggle = new StudioToggle(fromRaw<SocialPlatform>(key) == SocialPlatform::tiktok ? QStringLiteral("TikTok photo") : platformName(key));
            toggle->setObjectName(QStringLiteral("ideaAction.platform.") + key);
            // Set before the connection below, so restoring a choice does not call the handler
            // while the section is half built.
            toggle->setChecked(m_chosen.contains(key));
            // The key is captured as a copy; the reference it comes from points into a list that
            // ends with this function.
            connect(toggle, &QCheckBox::toggled, this, [this, key](bool on) {
                if (on)
                    m_chosen.insert(key);
                else
                    m_chosen.remove(key);
                refresh();
            });
            m_toggles.insert(key, toggle);
            m_busyControls << toggle;
            cell = toggle;
        }
        // Fills the grid row by row: with 4 columns, index 5 goes to row 5 / 4 = 1 and column 5 %
        // 4 = 1.
        cells->addWidget(cell, int(i / columns), int(i % columns), Qt::AlignLeading);
    }
    layout->addWidget(grid);
    // Needs both a cited X post and no X draft yet. The button goes around m_chosen and writes for
    // X alone, whatever toggles are on, with the manual quote flag set.
    if (x_quote_composer::source(m_idea) && !drafted.contains(rawValue(SocialPlatform::x))) {
        auto* quote = new StudioButton(QStringLiteral("Create X quote draft"));
        quote->setImage(StudioImage::mark(QStringLiteral("x")));
        quote->setObjectName(QStringLiteral("ideaAction.quote"));
        quote->setToolTip(QStringLiteral("Draft a quote of the cited X post to finish in X."));
        connect(quote, &QPushButton::clicked, this, [this] { write({rawValue(SocialPlatform::x)}, true); });
        layout->addWidget(quote, 0, Qt::AlignLeading);
        m_busyControls << quote;
    }
    return section;
}

// The notes field is always there; the reply and the restore button depend on what the record
// holds. After a rewrite they therefore appear only once rebuildMode() has built the section again
// from the new record.
QWidget* IdeaActionPage::buildFeedbackSection()
{
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("ideaAction.feedback"));
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(9);
    layout->addWidget(ideaSectionHeading(QStringLiteral("What should change about this idea?")));
    layout->addWidget(studioSecondaryLabel(QStringLiteral("Quillmere rewrites the idea using your feedback and saves the revision here."),
                                           font(), StudioTextWrap::words));
    m_notes = textField(QStringLiteral("Example: Focus on a decision readers can try themselves"), 3, 5);
    m_notes->setObjectName(QStringLiteral("ideaAction.notes"));
    m_notes->setAccessibleName(QStringLiteral("Feedback on this idea"));
    // Each edit runs refresh(), which decides from the current notes whether "Apply feedback" can
    // be pressed.
    connect(m_notes, &QPlainTextEdit::textChanged, this, &IdeaActionPage::refresh);
    layout->addWidget(surfaced(m_notes, 10, 9));
    m_busyControls << m_notes;
    const QString reply = m_idea[QStringLiteral("notesReply")];
    if (!reply.isEmpty()) {
        auto* label = new StudioIconLabel(StudioImage::symbol(QStringLiteral("checkmark.circle")), reply);
        label->setObjectName(QStringLiteral("ideaAction.reply"));
        label->setMuted(true);
        layout->addWidget(label, 0, Qt::AlignLeading);
    }
    // Earlier wording stored on the idea is what makes restoring possible, so without it there is
    // no button.
    if (!m_idea[QStringLiteral("previousText")].isEmpty()) {
        auto* restoreButton = new StudioButton(QStringLiteral("Restore earlier wording"));
        restoreButton->setObjectName(QStringLiteral("ideaAction.restore"));
        connect(restoreButton, &QPushButton::clicked, this, &IdeaActionPage::restore);
        layout->addWidget(restoreButton, 0, Qt::AlignLeading);
        m_busyControls << restoreButton;
    }
    return section;
}

// Shows the image and, for an idea that is still open, the controls to generate, attach or remove
// one. The button wording and the remove button follow from whether an image exists now, which is
// why each successful change rebuilds the section.
QWidget* IdeaActionPage::buildImageSection()
{
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("ideaAction.image"));
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    const std::optional<QString> image = imagePath();
    auto* preview = new IdeaImagePreview(420);
    preview->setPath(image);
    layout->addWidget(preview, 0, Qt::AlignLeading);
    // For an idea in another status the section ends with the preview. m_imagePrompt, m_generate
    // and m_keyHint then stay null, and refresh() and startingFocus() rely on that.
    if (m_idea[RecordField::status] != QLatin1String("draft"))
        return section;
    m_imagePrompt = textField(QStringLiteral("Image direction (optional)"), 2, 5);
    m_imagePrompt->setObjectName(QStringLiteral("ideaAction.imagePrompt"));
    m_imagePrompt->setAccessibleName(QStringLiteral("Image direction"));
    // Filled from the member, so a direction typed earlier comes back after a rebuild. The handler
    // is connected afterwards and does not see this as an edit.
    m_imagePrompt->setPlainText(m_imagePromptText);
    connect(m_imagePrompt, &QPlainTextEdit::textChanged, this, [this] {
        m_imagePromptText = m_imagePrompt->toPlainText();
        refresh();
    });
    layout->addWidget(surfaced(m_imagePrompt, 10, 10));
    m_busyControls << m_imagePrompt;

    auto* buttons = new ActionRow(8);
    // Not added to m_busyControls, because being idle is not enough for it: refresh() also weighs
    // the saved key and the length of the direction.
    m_generate = new StudioButton(image ? QStringLiteral("Regenerate image") : QStringLiteral("Generate image"),
                                  QStringLiteral("sparkles"));
    m_generate->setObjectName(QStringLiteral("idea.image.generate"));
    applyPrimaryActionStyle(*m_generate);
    connect(m_generate, &QPushButton::clicked, this, &IdeaActionPage::generateImage);
    buttons->addAction(m_generate);
    auto* attach = new StudioButton(image ? QStringLiteral("Replace with file\u2026") : QStringLiteral("Attach image\u2026"),
                                    QStringLiteral("photo"));
    attach->setObjectName(QStringLiteral("idea.image.attach"));
    connect(attach, &QPushButton::clicked, this, &IdeaActionPage::attachImage);
    buttons->addAction(attach);
    m_busyControls << attach;
    if (image) {
        auto* remove = new StudioButton(QStringLiteral("Remove image"), QStringLiteral("trash"));
        remove->setObjectName(QStringLiteral("idea.image.remove"));
        connect(remove, &QPushButton::clicked, this, &IdeaActionPage::removeImage);
        buttons->addAction(remove);
        m_busyControls << remove;
    }
    layout->addWidget(buttons, 0, Qt::AlignLeading);
    // Gemini is used only if the setting is exactly that string; an unset or different value means
    // OpenAI. checkImageKey() chooses by the same rule, and the two have to agree for the hint to
    // name the provider whose key was looked up.
    const ProviderKey provider = m_navigator.workspace().settings().value(QStringLiteral("imageProvider"))
            == QJsonValue(QStringLiteral("gemini"))
        ? ProviderKey::gemini
        : ProviderKey::openai;
    m_keyHint = studioSecondaryLabel(QStringLiteral("Add a ") + displayName(provider)
                                         + QStringLiteral(" API key in Settings \u2192 API keys to generate an image."),
                                     studioTextFont(StudioTextStyle::callout), StudioTextWrap::words);
    m_keyHint->setObjectName(QStringLiteral("idea.image.keyHint"));
    // Stays hidden until a check has found no key, so it does not flash up while the answer is
    // pending.
    m_keyHint->hide();
    layout->addWidget(m_keyHint);
    // Comes last because a QCoro task starts running at the call. Should it finish without
    // suspending, its refresh() already needs m_generate and m_keyHint.
    QCoro::connect(checkImageKey(), this, [] {});
    return section;
}

// Looks up whether the image provider's key is stored and lets only the latest check report. If
// the settings change while check 1 is waiting, m_keyCheck becomes 2, and the late answer of round
// 1 no longer matches and is dropped.
QCoro::Task<void> IdeaActionPage::checkImageKey()
{
    QPointer<IdeaActionPage> self(this);
    const int round = ++m_keyCheck;
    const ProviderKey provider = m_navigator.workspace().settings().value(QStringLiteral("imageProvider"))
            == QJsonValue(QStringLiteral("gemini"))
        ? ProviderKey::gemini
        : ProviderKey::openai;
    bool saved = false;
    try {
        saved = co_await providers::isProviderKeySaved(m_navigator.services().secrets(), provider);
    } catch (const std::exception&) {
        // A keyring that cannot answer counts as no key; the hint says where to add one.
    }
    // The page may have been destroyed during the wait. `self` has to be tested first, since
    // m_keyCheck is itself a member of the page.
    if (!self || round != m_keyCheck)
        co_return;
    m_imageKeySaved = saved;
    refresh();
}

// Derives the state of the controls from the members and starts nothing itself, so it can be
// called after any change. m_progress serves as both the busy flag and the text shown: a value
// means a run is active.
void IdeaActionPage::refresh()
{
    const bool busy = m_progress.has_value();
    // Taking the focus comes before the controls are disabled further down, because Qt moves the
    // focus off a widget that gets disabled, and it could then land outside the page.
    if (busy && !hasFocus())
        setFocus(Qt::OtherFocusReason);
    else if (!busy && hasFocus())
        startingFocus()->setFocus(Qt::OtherFocusReason);
    m_leave->setEnabled(!busy);
    if (m_primary) {
        if (m_action == IdeaAction::draft) {
            m_primary->setText(createLabel(m_chosen.size()));
            m_primary->setEnabled(!busy && !m_chosen.isEmpty());
        } else {
            const QString notes = m_notes ? m_notes->toPlainText() : QString();
            // The limit counts the notes as typed, spaces included, while the test for emptiness
            // ignores surrounding white space: three spaces alone keep the button disabled.
            m_primary->setEnabled(!busy && notes.size() <= textLimit && !notes.trimmed().isEmpty());
        }
    }
    for (QWidget* control : std::as_const(m_busyControls))
        control->setEnabled(!busy);
    if (m_generate) {
        // The key state has three values. Unknown disables the button without a hint, false
        // disables it and shows the hint, and true leaves the decision to the busy flag and the
        // text limit. m_keyHint needs no test of its own, as it is created in the same section as
        // m_generate.
        m_generate->setEnabled(!busy && m_imageKeySaved.value_or(false) && m_imagePromptText.size() <= textLimit);
        m_keyHint->setVisible(m_imageKeySaved.has_value() && !*m_imageKeySaved);
    }
    m_failureLabel->setVisible(m_failure.has_value());
    m_failureLabel->setText(m_failure.value_or(QString()));
    m_progressRow->setVisible(busy);
    m_progressLabel->setText(m_progress.value_or(QString()));
    if (m_draftNote)
        m_draftNote->setVisible(!busy);
}

bool IdeaActionPage::event(QEvent* event)
{
    // Escape closes the route through the window, as the leave button does; while a run holds the
    // leave button disabled, the page keeps Escape from the window.
    if (m_progress && event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Accepting a ShortcutOverride tells Qt to deliver the key as an ordinary press instead of
        // triggering a shortcut. That press then arrives in keyPressEvent().
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

// Second half of holding back Escape during a run: accepting the press ends it here, where the
// base class would let it travel on to the parent widgets.
void IdeaActionPage::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && m_progress) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void IdeaActionPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each time the page comes on screen the image direction starts from the idea's stored one.
    const QJsonValue image = m_idea.fields.value(QStringLiteral("image"));
    // A missing image, or a prompt that is not a string, gives an empty direction.
    m_imagePromptText = image.isObject() ? image.toObject().value(QStringLiteral("prompt")).toString() : QString();
    // On the first show this fills the field, which the constructor built while m_imagePromptText
    // was still empty. Equal text is left alone, since setPlainText() would reset the cursor and
    // the undo history.
    if (m_imagePrompt && m_imagePrompt->toPlainText() != m_imagePromptText)
        m_imagePrompt->setPlainText(m_imagePromptText);
    // The keyboard starts in the page's first field: never on "Done" or "Cancel", nor on a control
    // in sight behind the page, which the first space typed would press.
    StudioPage::takeKeyboard(*this, *startingFocus());
}

QWidget* IdeaActionPage::startingFocus()
{
    // Feedback starts in the notes, an open idea's image in its direction, drafting on the first
    // platform to choose; a page with none of these holds the keyboard itself.
    if (m_notes)
        return m_notes;
    if (m_imagePrompt)
        return m_imagePrompt;
    // Walks m_busyControls and not m_toggles, because the list keeps the order in which the grid
    // was filled while a QHash has none. The cast passes over the other controls in the list, such
    // as the quote button.
    for (QWidget* control : std::as_const(m_busyControls)) {
        if (qobject_cast<StudioToggle*>(control))
            return control;
    }
    return this;
}

} // namespace quillmere::ideas
