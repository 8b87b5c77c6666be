/*
 * Builds the small controls the research sections share and carries out the actions behind their
 * buttons. The picker and the page's state keep each other in step through a pair of connections.
 * The actions build or change a record through the workspace, and those that end in a draft go
 * through openDraft, which hands the opening to the navigator. The navigator and the state are
 * held by reference in the connected lambdas, so both have to outlive the controls made here.
 */
#include "research/ui/ResearchControls.h"

#include "base/Error.h"
#include "design/controls/SetupHelpLink.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioChoicePicker.h"
#include "design/theme/PlatformMark.h"
#include "design/theme/QuillmereTypography.h"
#include "model/PlatformName.h"
#include "pages/Navigator.h"
#include "pages/PageRegistry.h"
#include "pages/SettingsRequest.h"
#include "research/ResearchDraft.h"
#include "research/ResearchPageState.h"
#include "research/WorkspaceResearch.h"
#include "workspace/Workspace.h"

#include <QHBoxLayout>
#include <QLabel>

namespace quillmere::research {

StudioChoicePicker* writeDestination(ResearchPageState& state, QWidget* parent)
{
    // These are the stored keys of the platforms; the two functions below turn a key into its name
    // and its mark for display.
    const QVariantList options{QStringLiteral("x"), QStringLiteral("linkedin"), QStringLiteral("instagram"),
                               QStringLiteral("reddit")};
    auto* picker = new StudioChoicePicker(
        QStringLiteral("Write for"), options, [](const QVariant& key) { return platformName(key.toString()); },
        [](const QVariant& key) { return PlatformMark::image(key.toString()); }, parent);
    picker->setObjectName(QStringLiteral("research.writeFor"));
    // Set before the connections are made, so taking over the state's value does not write it
    // back.
    picker->setSelection(state.destination());
    QObject::connect(picker, &StudioChoicePicker::selectionChanged, &state,
                     [&state](const QVariant& value) { state.setDestination(value.toString()); });
    QObject::connect(&state, &ResearchPageState::changed, picker, [picker, &state] {
        // The comparison ends the round trip: a choice in the picker changes the state, whose
        // signal comes back here and finds both equal. The signal also fires for other changes of
        // the state, which leave the picker alone.
        if (picker->selection().toString() != state.destination())
            picker->setSelection(state.destination());
    });
    return picker;
}

QWidget* setupActions(Navigator& navigator, bool includeX, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("research.setupActions"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    // The buttons are made without a parent; adding them to the layout hands them to the row,
    // which then owns them.
    auto* keys = new StudioButton(QStringLiteral("Open API keys"), QStringLiteral("key"));
    keys->setObjectName(QStringLiteral("research.openKeys"));
    QObject::connect(keys, &QPushButton::clicked, row, [&navigator] { openSettingsSection(navigator, QStringLiteral("API keys")); });
    layout->addWidget(keys);
    auto* apify = new SetupHelpLink(QStringLiteral("Apify setup"), QStringLiteral("key-apify"), QStringLiteral("Apify setup"));
    apify->setObjectName(QStringLiteral("research.apifyHelp"));
    layout->addWidget(apify);
    if (includeX) {
        auto* connections = new StudioButton(QStringLiteral("Open Connections"), QStringLiteral("link"));
        connections->setObjectName(QStringLiteral("research.openConnections"));
        QObject::connect(connections, &QPushButton::clicked, row, [&navigator] {
            navigator.navigate([&navigator] { navigator.showRoute(PageRoute{WorkspacePage::connections}); });
        });
        layout->addWidget(connections);
        auto* token = new SetupHelpLink(QStringLiteral("X token setup"), QStringLiteral("key-x"), QStringLiteral("X token setup"));
        token->setObjectName(QStringLiteral("research.xHelp"));
        layout->addWidget(token);
    }
    // Takes up the spare width, so the controls keep to the left at their own size.
    layout->addStretch(1);
    return row;
}

QLabel* plainLabel(const QString& text, const QFont& font, bool muted, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // The format is set before the text, so markup in outside text is shown as typed and never
    // interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->setWordWrap(true);
    if (muted)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QFont sectionTitleFont()
{
    return QuillmereTypography::titleFont(25);
}

void openDraft(Navigator& navigator, const WorkspaceRecord& draft)
{
    // The draft is captured by value, since the navigator is handed a function to run and the
    // caller's record need not last until then.
    navigator.navigate([&navigator, draft] { navigator.open(draft); });
}

void saveFromCard(Navigator& navigator, const ResearchPageState& state, const QJsonObject& source, const QJsonObject& card,
                  bool writeDraft)
{
    Workspace& workspace = navigator.workspace();
    try {
        // The reference is saved on both paths, and the draft is built from the saved record. If
        // making the draft then fails, the reference stays and the error is shown.
        const WorkspaceRecord reference = saveResearchReference(workspace, referenceItem(source, card), workspace.projectID());
        if (!writeDraft) {
            workspace.setNotice(QStringLiteral("Reference saved"));
            return;
        }
        // These come from loosely typed JSON: a missing or non-string hook or angle becomes an
        // empty string instead of stopping the draft.
        const QJsonValue hook = card.value(QStringLiteral("hook"));
        const QJsonValue angle = card.value(QStringLiteral("angle"));
        openDraft(navigator, postDraft(reference, state.destination(), hook.isString() ? hook.toString() : QString(),
                                       angle.isString() ? angle.toString() : QString(), workspace.now()));
    } catch (const std::exception& error) {
        workspace.setError(errorDescription(error));
    }
}

void replyToSource(Navigator& navigator, const QJsonObject& source)
{
    Workspace& workspace = navigator.workspace();
    try {
        // Unlike saveFromCard, this makes the draft straight from the source and keeps no
        // reference.
        openDraft(navigator, replyDraft(source, workspace.projectID(), workspace.now()));
    } catch (const std::exception& error) {
        workspace.setError(errorDescription(error));
    }
}

void dismissItem(Navigator& navigator, const QJsonObject& item, const WorkspaceRecord& record)
{
    Workspace& workspace = navigator.workspace();
    const QJsonValue id = item.value(QStringLiteral("id"));
    try {
        // The item's id says what to dismiss and the record's id says where; an id that is not a
        // string is passed on as empty.
        dismissResearch(workspace, id.isString() ? id.toString() : QString(), record.id());
    } catch (const std::exception& error) {
        workspace.setError(errorDescription(error));
    }
}

void writeFromReference(Navigator& navigator, const WorkspaceRecord& reference)
{
    // The reference is already saved, so there is nothing to store first, and with no card behind
    // it the hook and angle are empty.
    openDraft(navigator, postDraft(reference, QStringLiteral("x"), QString(), QString(), navigator.workspace().now()));
}

} // namespace quillmere::research
