/*
 * Runs the settings page as a chain in which each step rests on the one before: folder, listed
 * notes, ticked ids, previews, suggestions. A successful change to one link empties those after
 * it, so suggestions are asked for from previews of the present ticks. The connection is held in
 * the workspace setting and read afresh through config(), while the notes, ticks and previews live
 * in members. refresh() works out from both what is visible and enabled, and the two rebuild
 * methods recreate the rows. Exceptions from the vault, the store or the writing call end up as
 * the workspace's error.
 */
#include "ideas/ui/VaultSettings.h"

#include "base/Error.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioGroupBox.h"
#include "design/controls/StudioLabels.h"
#include "design/controls/StudioSearchField.h"
#include "design/controls/StudioToggle.h"
#include "design/theme/QuillmereTypography.h"
#include "ideas/VaultSuggestions.h"
#include "ideas/ui/IdeaSourceControls.h"
#include "workspace/Workspace.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmere::ideas {
namespace {

// Holds an object with path, name and allowAgents while connected, and null after a disconnect.
// config() turns null or a missing value into an empty object, which reads as not connected.
const QString settingKey = QStringLiteral("obsidianVault");

} // namespace

// The callbacks in services may be empty; each is tested before it is called.
VaultSettings::VaultSettings(Workspace& workspace, Services services, QWidget* parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_services(std::move(services))
{
    setObjectName(QStringLiteral("vaultSettings"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* group = new StudioGroupBox(QStringLiteral("Obsidian vault"));
    outer->addWidget(group);
    outer->addStretch(1);
    auto* column = group->contentLayout();
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    m_name = studioSecondaryLabel(QString(), QuillmereTypography::interfaceFont(13));
    m_name->setObjectName(QStringLiteral("vault.name"));
    header->addWidget(m_name);
    header->addStretch(1);
    QPushButton* choose = addButton(header, QStringLiteral("Choose folder…"), QStringLiteral("vault.choose"));
    m_disconnect = addButton(header, QStringLiteral("Disconnect"), QStringLiteral("vault.disconnect"));
    column->addLayout(header);

    // Everything that needs a vault sits in this widget, so refresh() hides it in one step when
    // none is connected.
    m_connected = new QWidget;
    auto* connected = new QVBoxLayout(m_connected);
    connected->setContentsMargins(0, 0, 0, 0);
    connected->setSpacing(10);
    m_allowAgents = new StudioToggle(QStringLiteral("Allow connected agents to browse and read notes"));
    m_allowAgents->setObjectName(QStringLiteral("vault.allowAgents"));
    connected->addWidget(m_allowAgents, 0, Qt::AlignLeft);

    auto* searchRow = new QHBoxLayout;
    m_search = new StudioSearchField(QStringLiteral("Search note titles"));
    m_search->setObjectName(QStringLiteral("vault.search"));
    searchRow->addWidget(m_search, 1);
    QPushButton* list = addButton(searchRow, QStringLiteral("List notes"), QStringLiteral("vault.list"));
    m_preview = addButton(searchRow, QStringLiteral("Preview selection"), QStringLiteral("vault.previewSelection"));
    connected->addLayout(searchRow);

    m_noteList = new QVBoxLayout;
    m_noteList->setSpacing(4);
    connected->addLayout(m_noteList);

    // The suggest button shares this area with the previews, so it is out of sight while there are
    // none, even when writing is available.
    m_previewArea = new QWidget;
    auto* previewColumn = new QVBoxLayout(m_previewArea);
    previewColumn->setContentsMargins(0, 0, 0, 0);
    m_previewList = new QVBoxLayout;
    previewColumn->addLayout(m_previewList);
    m_suggest = new StudioButton(QStringLiteral("Suggest ideas from these notes"));
    m_suggest->setObjectName(QStringLiteral("vault.suggest"));
    previewColumn->addWidget(m_suggest, 0, Qt::AlignLeft);
    connected->addWidget(m_previewArea);

    m_progress = new QProgressBar;
    m_progress->setObjectName(QStringLiteral("vault.busy"));
    // An empty range makes the bar a moving busy sign, as the length of the writing call isn't
    // known.
    m_progress->setRange(0, 0);
    m_progress->setMaximumWidth(120);
    m_progress->setTextVisible(false);
    connected->addWidget(m_progress, 0, Qt::AlignLeft);
    column->addWidget(m_connected);

    connect(choose, &QPushButton::clicked, this, &VaultSettings::chooseFolder);
    connect(m_disconnect, &QPushButton::clicked, this, &VaultSettings::disconnectVault);
    connect(m_allowAgents, &QCheckBox::toggled, this, &VaultSettings::setAgentsAllowed);
    connect(list, &QPushButton::clicked, this, &VaultSettings::listNotes);
    connect(m_search->field(), &QLineEdit::returnPressed, this, &VaultSettings::listNotes);
    connect(m_preview, &QPushButton::clicked, this, &VaultSettings::previewSelection);
    // The task that suggest() returns is dropped here, so nobody waits for it or receives its
    // exceptions; the coroutine deals with its own errors and with the page going away.
    connect(m_suggest, &QPushButton::clicked, this, [this] { suggest(); });
    connect(&m_workspace, &Workspace::settingsChanged, this, &VaultSettings::refresh);
    connect(&m_workspace, &Workspace::projectIDChanged, this, &VaultSettings::refresh);
    refresh();
}

QJsonObject VaultSettings::config() const { return m_workspace.settings().value(settingKey).toObject(); }

void VaultSettings::refresh()
{
    const QJsonObject vault = config();
    const bool connected = vault.value(QStringLiteral("path")).isString();
    const QJsonValue name = vault.value(QStringLiteral("name"));
    m_name->setText(name.isString() ? name.toString() : QStringLiteral("Choose a folder of Markdown notes."));
    m_disconnect->setVisible(connected);
    m_connected->setVisible(connected);
    {
        // setChecked would otherwise emit toggled, and setAgentsAllowed would write the setting
        // back merely because it was being displayed.
        const QSignalBlocker quiet(m_allowAgents);
        // Only a real JSON true turns the switch on; a missing value or the string "true" leaves
        // it off.
        m_allowAgents->setChecked(vault.value(QStringLiteral("allowAgents")) == QJsonValue(true));
    }
    m_preview->setEnabled(!m_selected.isEmpty());
    m_previewArea->setVisible(!m_previews.isEmpty());
    m_suggest->setVisible(m_services.writingAvailable && m_services.writingAvailable());
    m_suggest->setEnabled(m_workspace.project().has_value() && !m_busy);
    m_progress->setVisible(m_busy);
}

// After a failed write, refresh() puts the controls back to what is stored. If the agents switch
// is turned on while the setting holds false and the write throws, the switch returns to off.
bool VaultSettings::store(const QJsonValue& value)
{
    try {
        m_workspace.set(settingKey, value);
        return true;
    } catch (const std::exception& error) {
        m_workspace.setError(errorDescription(error));
        refresh();
        return false;
    }
}

void VaultSettings::chooseFolder()
{
    std::optional<QString> chosen;
    if (m_services.chooseFolder) {
        chosen = m_services.chooseFolder(QStringLiteral("Choose folder…"));
    } else {
        const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Choose folder…"), QString(),
                                                                 QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
        // A cancelled system dialog gives an empty string, which leaves chosen without a value,
        // just as the callback does on cancel.
        if (!folder.isEmpty())
            chosen = folder;
    }
    if (!chosen)
        return;
    try {
        // The vault is made before anything is stored, so if this throws, the former connection
        // stays as it was.
        const ObsidianVault vault(*chosen);
        // The name is the last part of the root: "/home/me/Notes" gives "Notes". Agent access
        // starts off for each chosen folder, even when the one before it allowed access.
        const QJsonObject stored{{QStringLiteral("path"), vault.root()},
                                 {QStringLiteral("name"), QDir(vault.root()).dirName()},
                                 {QStringLiteral("allowAgents"), false}};
        if (!store(stored))
            return;
    } catch (const std::exception& error) {
        m_workspace.setError(errorDescription(error));
        return;
    }
    // Reached only once the new folder is stored, so a failed change keeps the old listing and
    // ticks.
    forgetNotes();
}

void VaultSettings::forgetNotes()
{
    m_notes.clear();
    m_selected.clear();
    m_previews.clear();
    // The rebuild methods draw from the members, so the lists must be emptied first.
    rebuildNotes();
    rebuildPreviews();
    refresh();
}

void VaultSettings::disconnectVault()
{
    if (!store(QJsonValue(QJsonValue::Null)))
        return;
    forgetNotes();
}

void VaultSettings::setAgentsAllowed(bool allowed)
{
    // Starts from the stored object and changes one key, so the path and name survive the write.
    QJsonObject vault = config();
    vault.insert(QStringLiteral("allowAgents"), allowed);
    store(vault);
}

void VaultSettings::listNotes()
{
    try {
        // If listing throws, the method returns before touching the members, and the former rows,
        // ticks and previews stay.
        const VaultListing listing = connectedVault(m_workspace, false).list(m_search->text());
        m_notes = listing.notes;
    } catch (const std::exception& error) {
        m_workspace.setError(errorDescription(error));
        return;
    }
    // A ticked note that the new search leaves out would have no switch to untick it, yet would
    // still count towards the limit and be previewed.
    m_selected.clear();
    m_previews.clear();
    rebuildNotes();
    rebuildPreviews();
    refresh();
}

void VaultSettings::previewSelection()
{
    QStringList ids(m_selected.begin(), m_selected.end());
    // A QSet has no fixed order, so the ids are sorted to make the same ticks give the same
    // request: "b.md" and "a.md" go out as "a.md", "b.md".
    std::sort(ids.begin(), ids.end());
    try {
        m_previews = connectedVault(m_workspace, false).preview(ids).notes;
    } catch (const std::exception& error) {
        m_workspace.setError(errorDescription(error));
        return;
    }
    rebuildPreviews();
    refresh();
}

void VaultSettings::noteToggled(const QString& id, StudioToggle* toggle, bool on)
{
    // The size is taken before the new id goes in: with eight ticked and a limit of eight, 8 >= 8
    // refuses the next. Signals are blocked so that switching back doesn't call this method again.
    if (on && m_selected.size() >= ObsidianVault::maxPreviewed) {
        // A ninth note is refused: its switch goes back off.
        const QSignalBlocker quiet(toggle);
        toggle->setChecked(false);
    } else if (on) {
        m_selected.insert(id);
    } else {
        m_selected.remove(id);
    }
    // The previews belong to the selection as it was, so they go, and the suggest button with
    // them, until the writer previews again. The note rows aren't rebuilt here, because one of
    // their switches is still sending its signal.
    m_previews.clear();
    rebuildPreviews();
    refresh();
}

void VaultSettings::rebuildNotes()
{
    clearRows(m_noteList);
    for (qsizetype i = 0; i < m_notes.size(); ++i) {
        const QString id = m_notes[i].id;
        auto* toggle = new StudioToggle(id);
        toggle->setObjectName(QStringLiteral("vault.note.%1").arg(i));
        // Set before the connection is made, so restoring a tick doesn't run noteToggled.
        toggle->setChecked(m_selected.contains(id));
        connect(toggle, &QCheckBox::toggled, this, [this, id, toggle](bool on) { noteToggled(id, toggle, on); });
        m_noteList->addWidget(toggle, 0, Qt::AlignLeft);
    }
}

void VaultSettings::rebuildPreviews()
{
    clearRows(m_previewList);
    for (qsizetype i = 0; i < m_previews.size(); ++i) {
        const VaultPreview& preview = m_previews[i];
        auto* text = new QLabel(preview.text);
        // Note text that looks like HTML is shown as written; QLabel would otherwise guess the
        // format and might render it.
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        auto* disclosure = new SourceDisclosure(preview.title.isEmpty() ? QStringLiteral("Note") : preview.title, text);
        disclosure->setObjectName(QStringLiteral("vault.previewed.%1").arg(i));
        m_previewList->addWidget(disclosure);
    }
}

QCoro::Task<void> VaultSettings::suggest()
{
    const std::optional<WorkspaceRecord> project = m_workspace.project();
    // The window stays responsive during the wait below, so m_busy keeps a second request from
    // starting beside the first.
    if (m_busy || !project || !m_services.writingModel)
        co_return;
    m_busy = true;
    refresh();
    // The page may be destroyed while the call is awaited. The guarded pointer tells this
    // afterwards, and the local workspace reference lets the result be reported without touching a
    // member.
    QPointer<VaultSettings> self(this);
    Workspace& workspace = m_workspace;
    QList<QJsonObject> references;
    // Copied before the wait, since toggling a note meanwhile clears m_previews.
    for (const VaultPreview& preview : std::as_const(m_previews))
        references << preview.toJson();
    try {
        // Made inside the try, so a failure to create the model is reported like a failed call. It
        // lives in the coroutine's frame and so lasts through the wait.
        const ContentStudio studio(workspace, false, m_services.writingModel());
        const int count = co_await suggestVaultIdeas(studio, project->id(), references);
        workspace.setNotice(QStringLiteral("%1 suggestions saved for review").arg(count));
    } catch (const std::exception& error) {
        workspace.setError(errorDescription(error));
    }
    // From here on members are used again, so a destroyed page ends the coroutine. Otherwise busy
    // is cleared after success and failure alike, which enables the button again.
    if (!self)
        co_return;
    m_busy = false;
    refresh();
}

} // namespace quillmere::ideas
