/*
 * Builds the agent settings controls for one workspace, either as a whole page or as one group of
 * them, and keeps them in step with the stored settings. A click on a switch goes through
 * setPermission() into the workspace; refresh() then reads the stored values back and redraws, and
 * it also runs whenever the workspace reports a settings change. The connection test runs as a
 * coroutine that may outlast the view, so its outcome is matched against a counter of access
 * changes before it is shown. Groups left out of the chosen section keep null pointers, which
 * refresh() and setSkillSection() test before touching them.
 */
#include "agents/ui/AgentSettingsView.h"

#include "agents/ConnectionFile.h"
#include "agents/ui/AgentSkillSection.h"
#include "agents/ui/ConnectionGuideSheet.h"
#include "base/Error.h"
#include "design/controls/FocusReturn.h"
#include "design/controls/SetupHelpLink.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioIconLabel.h"
#include "design/controls/StudioLabels.h"
#include "design/controls/StudioRule.h"
#include "design/controls/StudioSegmentedControl.h"
#include "design/controls/StudioToggle.h"
#include "design/theme/PlatformMark.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioAppearance.h"
#include "design/theme/StudioPalette.h"
#include "pages/PageRegistry.h"
#include "providers/AgentStatus.h"
#include "settings/ui/SettingsSections.h"
#include "workspace/Workspace.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

namespace quillmere::agents {

namespace {

// The three permissions are stored separately: switching access off writes only its own key, so
// the other two keep their stored values and show them again, merely disabled.
const QString enabledKey = QStringLiteral("mcpEnabled");
const QString credentialsKey = QStringLiteral("mcpAllowCredentialSetup");
const QString postingKey = QStringLiteral("mcpAllowPosting");
const QString samplePrompt = QStringLiteral("List my Quillmere projects.");

// A switch counts as on only when it is the Boolean true.
bool isOn(const Workspace& workspace, const QString& key) { return workspace.settings().value(key) == QJsonValue(true); }

// Installs the layout on the owner, which then owns it. Margins are zero so that nested columns
// line up at the left edge and only the spacing separates their rows.
QVBoxLayout* column(QWidget* owner, int spacing)
{
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

// The factory captures nothing and takes workspace, status and connection check from the navigator
// it is handed, so each view is bound to that navigator's workspace.
void AgentSettingsView::registerIn(PageRegistry& registry)
{
    namespace Sections = settings::SettingsSections;
    registry.settingsSections().addSection(Sections::named(Sections::aiAgents), [](Navigator& navigator) {
        AgentStatus& status = navigator.status<AgentStatus>();
        return new AgentSettingsView(navigator.workspace(), status, status.connectionCheck, Section::all);
    });
}

// m_enabled starts from the stored value, so the refresh() at the end of construction doesn't
// count as a change of the access switch and m_accessChanges is still 0 when the first test can
// start.
AgentSettingsView::AgentSettingsView(Workspace& workspace, AgentStatus& status, ConnectionCheck check, Section section,
                                     QWidget* parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_status(status)
    , m_check(std::move(check))
    , m_section(section)
    , m_enabled(isOn(workspace, enabledKey))
{
    setObjectName(QStringLiteral("agentSettings"));
    // Both questions are replaceable functions with a dialog as the default. A cancelled folder
    // dialog returns an empty string, which saveProjectConnection() takes as "do nothing".
    chooseFolder = [this] {
        return QFileDialog::getExistingDirectory(this, QStringLiteral("Save project connection"), QString(),
                                                 QFileDialog::ShowDirsOnly);
    };
    confirmReplace = [this] {
        QMessageBox alert(QMessageBox::Warning, QStringLiteral("Replace the Quillmere connection?"),
                          QStringLiteral("Replace the Quillmere connection?"), QMessageBox::NoButton, this);
        alert.setTextFormat(Qt::PlainText);
        alert.setInformativeText(QStringLiteral("This project will use the native Quillmere workspace."));
        QPushButton* cancel = alert.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        QPushButton* replace = alert.addButton(QStringLiteral("Replace connection"), QMessageBox::AcceptRole);
        // Cancel is the default button, so pressing Return without reading doesn't replace an
        // existing connection. The answer is found by comparing the clicked button, and anything
        // but the replace button counts as no.
        alert.setDefaultButton(cancel);
        alert.exec();
        return alert.clickedButton() == replace;
    };

    auto* layout = column(this, 16);
    // Only the whole page offers the guide. A view built for a single group leaves this out, along
    // with the skill block below.
    if (section == Section::all) {
        auto* guide = new StudioButton(QStringLiteral("Open connection guide"), QStringLiteral("book"));
        guide->setObjectName(QStringLiteral("agentSettings.openGuide"));
        connect(guide, &QPushButton::clicked, this, &AgentSettingsView::openGuide);
        layout->addWidget(guide, 0, Qt::AlignLeft);
        layout->addWidget(new SetupHelpLink(QStringLiteral("Writing agent setup and troubleshooting"),
                                            QStringLiteral("writing-agent"), QString()),
                          0, Qt::AlignLeft);
    }
    if (section == Section::all || section == Section::access)
        layout->addWidget(accessControls());
    if (section == Section::all || section == Section::client)
        layout->addWidget(clientControls());
    if (section == Section::all) {
        layout->addWidget(new StudioRule);
        // The skill block sits in a slot widget of its own so that setSkillSection() can swap it
        // later without disturbing its place between the two rules.
        m_skillSlot = new QWidget;
        column(m_skillSlot, 0)->addWidget(new AgentSkillSection(AgentSkillSection::bundledInstaller()));
        layout->addWidget(m_skillSlot);
        layout->addWidget(new StudioRule);
    }
    if (section == Section::all || section == Section::test)
        layout->addWidget(testControls());
    layout->addStretch(1);

    // Connected only after the groups exist. The direct call that follows fills the controls for
    // the first time, since until then the switches and labels hold no stored state.
    connect(&m_workspace, &Workspace::settingsChanged, this, &AgentSettingsView::refresh);
    refresh();
}

// Used both for the command shown to copy and for the saved project connection, so the two name
// the same program. The result is empty only if neither source yields a name.
QString AgentSettingsView::command()
{
    // The executable as the system resolved it; the name this process was started under otherwise.
    const QString path = QCoreApplication::applicationFilePath();
    if (!path.isEmpty())
        return path;
    const QStringList arguments = QCoreApplication::arguments();
    return arguments.isEmpty() ? QString() : arguments.first();
}

// Takes ownership of the section in either case: it goes into the slot, or is deleted at once when
// this view was built without one, so the caller must not use it after that without knowing the
// view shows the whole page.
void AgentSettingsView::setSkillSection(AgentSkillSection* section)
{
    if (!m_skillSlot) {
        delete section;
        return;
    }
    QLayout* slot = m_skillSlot->layout();
    // takeAt() hands over the layout item but not the widget inside it, so both are deleted;
    // otherwise the old block would stay a visible child of the slot.
    while (QLayoutItem* item = slot->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    slot->addWidget(section);
}

QWidget* AgentSettingsView::accessControls()
{
    auto* group = new QWidget;
    auto* layout = column(group, 10);
    m_access = new StudioToggle(QStringLiteral("Let AI agents use Quillmere"));
    m_access->setObjectName(QStringLiteral("agentSettings.access"));
    m_accessStatus = studioSecondaryLabel(QString(), {}, StudioTextWrap::words);
    m_accessStatus->setObjectName(QStringLiteral("agentSettings.accessStatus"));
    m_credentials = new StudioToggle(QStringLiteral("Let agents set API keys and R2 credentials"));
    m_credentials->setObjectName(QStringLiteral("agentSettings.credentials"));
    m_posting = new StudioToggle(QStringLiteral("Let agents publish X and LinkedIn posts immediately"));
    m_posting->setObjectName(QStringLiteral("agentSettings.posting"));
    // The status text gets no alignment, so it takes the full width and can wrap; the switches are
    // held left at their own size.
    for (QWidget* control : {static_cast<QWidget*>(m_access), static_cast<QWidget*>(m_accessStatus),
                             static_cast<QWidget*>(m_credentials), static_cast<QWidget*>(m_posting)})
        layout->addWidget(control, 0, control == m_accessStatus ? Qt::Alignment() : Qt::AlignLeft);
    connect(m_access, &QAbstractButton::toggled, this, [this](bool on) { setPermission(enabledKey, on); });
    connect(m_credentials, &QAbstractButton::toggled, this, [this](bool on) { setPermission(credentialsKey, on); });
    connect(m_posting, &QAbstractButton::toggled, this, [this](bool on) { setPermission(postingKey, on); });
    return group;
}

QWidget* AgentSettingsView::clientControls()
{
    auto* group = new QWidget;
    auto* layout = column(group, 10);
    m_client = new StudioSegmentedControl(
        QVariantList{QStringLiteral("claude"), QStringLiteral("codex")},
        [](const QVariant& value) { return value.toString() == QLatin1String("claude") ? QStringLiteral("Claude") : QStringLiteral("Codex"); },
        [](const QVariant& value) { return PlatformMark::image(value.toString()); });
    m_client->setObjectName(QStringLiteral("agentSettings.client"));
    m_client->setAccessibleName(QStringLiteral("Client"));
    // Selected before the handler below is connected, so the handler doesn't run for it. The
    // starting state is therefore set by hand: the Codex box is hidden and the Claude box is left
    // as it is.
    m_client->setSelection(QStringLiteral("claude"));
    layout->addWidget(m_client, 0, Qt::AlignLeft);

    m_claude = new QWidget;
    auto* claude = column(m_claude, 6);
    m_saveConnection = new StudioButton(QStringLiteral("Save project connection…"));
    m_saveConnection->setObjectName(QStringLiteral("agentSettings.saveConnection"));
    connect(m_saveConnection, &QPushButton::clicked, this, &AgentSettingsView::saveProjectConnection);
    claude->addWidget(m_saveConnection, 0, Qt::AlignLeft);
    claude->addWidget(studioSecondaryLabel(QStringLiteral("Save the connection in the folder you use for your local Claude session."),
                                           {}, StudioTextWrap::words));
    layout->addWidget(m_claude);

    m_codex = new QWidget;
    auto* codex = column(m_codex, 10);
    codex->addWidget(field(QStringLiteral("Command"), command()));
    codex->addWidget(field(QStringLiteral("Argument"), QStringLiteral("--mcp")));
    codex->addWidget(studioSecondaryLabel(QStringLiteral("In Codex Settings, add an STDIO MCP server named quillmere."), {},
                                          StudioTextWrap::words));
    layout->addWidget(m_codex);
    m_codex->hide();

    connect(m_client, &StudioSegmentedControl::selectionChanged, this, [this](const QVariant& value) {
        const bool isClaude = value.toString() == QLatin1String("claude");
        m_claude->setVisible(isClaude);
        m_codex->setVisible(!isClaude);
    });
    return group;
}

// The label also makes the object names: "Command" gives "agentSettings.command" for the text and
// "agentSettings.command.copy" for its button.
QWidget* AgentSettingsView::field(const QString& label, const QString& value)
{
    const QString name = QStringLiteral("agentSettings.") + label.toLower();
    auto* box = new QWidget;
    auto* layout = column(box, 4);
    auto* caption = studioSecondaryLabel(label, {}, StudioTextWrap::words);
    caption->setFont(QuillmereTypography::interfaceFont(11));
    layout->addWidget(caption);
    auto* row = new QHBoxLayout;
    auto* text = new QLabel;
    text->setObjectName(name);
    text->setTextFormat(Qt::PlainText);
    text->setFont(QuillmereTypography::monospacedFont(12));
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Must come after setFont(), because the text is shortened by the label's own font metrics to
    // 340 pixels. A long path loses its middle and keeps both ends; the tooltip and the copy
    // button still carry the full value.
    text->setText(text->fontMetrics().elidedText(value, Qt::ElideMiddle, 340));
    text->setToolTip(value);
    row->addWidget(text);
    row->addStretch(1);
    auto* copy = new StudioButton(QStringLiteral("Copy ") + label.toLower());
    copy->setObjectName(name + QStringLiteral(".copy"));
    connect(copy, &QPushButton::clicked, this, [value] {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(value);
    });
    row->addWidget(copy);
    layout->addLayout(row);
    return box;
}

QWidget* AgentSettingsView::testControls()
{
    auto* group = new QWidget;
    auto* layout = column(group, 10);
    auto* line = new QHBoxLayout;
    m_test = new StudioButton(QStringLiteral("Test connection"), QStringLiteral("checkmark.circle"));
    m_test->setObjectName(QStringLiteral("agentSettings.test"));
    connect(m_test, &QPushButton::clicked, this, [this] {
        // Arranged before the test starts, because testConnection() disables this button through
        // refresh() and a disabled widget loses the keyboard focus.
        returnFocusWhenEnabled(*m_test);
        testConnection();
    });
    line->addWidget(m_test);
    auto* testing = new QProgressBar;
    testing->setObjectName(QStringLiteral("agentSettings.testing"));
    // A range of 0 to 0 makes Qt show a busy indicator without a percentage, as the length of the
    // test is unknown.
    testing->setRange(0, 0);
    testing->setTextVisible(false);
    testing->setFixedWidth(60);
    testing->setAccessibleName(QStringLiteral("Testing MCP connection"));
    m_testing = testing;
    line->addWidget(m_testing);
    line->addStretch(1);
    layout->addLayout(line);
    m_resultLine = new StudioIconLabel(StudioImage::symbol(QStringLiteral("checkmark.circle.fill")), QString());
    m_resultLine->setObjectName(QStringLiteral("agentSettings.result"));
    m_resultLine->setMuted(true);
    layout->addWidget(m_resultLine, 0, Qt::AlignLeft);
    m_failureLine = new QLabel;
    m_failureLine->setObjectName(QStringLiteral("agentSettings.failure"));
    m_failureLine->setTextFormat(Qt::PlainText);
    m_failureLine->setWordWrap(true);
    layout->addWidget(m_failureLine);
    return group;
}

// Stores one switch. If the write throws, the error goes to the workspace and the closing
// refresh() puts the switch back to its stored position.
void AgentSettingsView::setPermission(const QString& key, bool on)
{
    // Nothing is written when the stored value already agrees. A missing or non-Boolean value
    // counts as off here, so switching off leaves it untouched.
    if (isOn(m_workspace, key) == on)
        return;
    try {
        m_workspace.set(key, on);
        // Reached only once the write has succeeded. Withdrawing access also clears the verified
        // connection, so switching access on again doesn't bring back an earlier verification; the
        // other two permissions don't affect it.
        if (key == enabledKey && !on)
            m_status.setVerifiedAgentConnection(std::nullopt);
    } catch (const std::exception& error) {
        m_workspace.setError(errorDescription(error));
    }
    // The switches always show what is stored.
    refresh();
}

void AgentSettingsView::saveProjectConnection()
{
    const QString folder = chooseFolder ? chooseFolder() : QString();
    if (folder.isEmpty())
        return;
    try {
        // confirmReplace is passed along rather than asked here, so save() decides whether the
        // question is needed. An outcome without a notice text ends silently.
        const auto outcome = connection_file::save(folder, command(), confirmReplace);
        const QString notice = connection_file::notice(outcome);
        if (!notice.isEmpty())
            m_workspace.setNotice(notice);
    } catch (const std::exception& error) {
        m_workspace.setError(errorDescription(error));
    }
}

void AgentSettingsView::openGuide()
{
    auto* sheet = new QDialog(this, Qt::Sheet);
    sheet->setObjectName(QStringLiteral("connectionGuide"));
    sheet->setWindowTitle(QStringLiteral("AI agent setup"));
    // open() returns at once while the sheet stays up, so the dialog lives on the heap and deletes
    // itself when closed.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    const StudioPalette palette = studioPaletteOf(this);
    studioAppearance(sheet, palette);
    // Read after studioAppearance() so that only the window colour is changed on top of what that
    // call set.
    QPalette canvas = sheet->palette();
    canvas.setColor(QPalette::Window, palette.canvas());
    sheet->setPalette(canvas);
    sheet->setAutoFillBackground(true);
    sheet->resize(580, 550);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ConnectionGuideSheet(m_workspace, m_status, m_check, samplePrompt));
    sheet->open();
}

void AgentSettingsView::testConnection()
{
    // The method is public, so the disabled button alone doesn't rule out a call while access is
    // off or a second test during the first.
    if (!m_enabled || m_checking)
        return;
    m_checking = true;
    // Clearing both outcomes before refresh() hides the lines of the previous test while the new
    // one runs.
    m_result.reset();
    m_failure.reset();
    refresh();
    // The lambda captures nothing because it is destroyed when testConnection() returns, while the
    // coroutine may still be suspended. What it needs comes in as parameters, which live in the
    // coroutine's frame; the view is a QPointer so that its deletion can be noticed after the
    // wait.
    auto run = [](QPointer<AgentSettingsView> view, Workspace& workspace, AgentStatus& status, ConnectionCheck check,
                  int accessChanges) -> QCoro::Task<void> {
        std::optional<AgentConnectionCheck::Result> result;
        std::optional<QString> failure;
        try {
            result = co_await verifyAgentConnection(workspace, status, std::move(check));
        } catch (const std::exception& error) {
            failure = errorDescription(error);
        }
        // The page may have closed meanwhile; the test itself still recorded its outcome.
        if (!view)
            co_return;
        // An outcome that overtook a change of the access switch is dropped.
        if (view->m_accessChanges == accessChanges && isOn(workspace, enabledKey)) {
            // One of the two is set and the other empty. For example, a test started at count 0
            // while access goes off and on again finds count 2, so it is dropped although access
            // is on, and no outcome line appears.
            view->m_result = result;
            view->m_failure = failure;
        }
        // Done for a dropped outcome too; otherwise the button would stay disabled and the busy
        // indicator would keep running.
        view->m_checking = false;
        view->refresh();
    };
    // The empty callback is enough because the coroutine updates the view itself.
    QCoro::connect(run(QPointer<AgentSettingsView>(this), m_workspace, m_status, m_check, m_accessChanges), this, [] {});
}

// Redraws from the stored settings and the test state. It can be called repeatedly: with unchanged
// settings the counter and the outcome stay as they are.
void AgentSettingsView::refresh()
{
    const bool enabled = isOn(m_workspace, enabledKey);
    // Compares with the last value seen, so a change made elsewhere in the workspace is counted
    // just like a click here.
    if (enabled != m_enabled) {
        m_enabled = enabled;
        ++m_accessChanges;
        // A test result never outlives a change of the access switch.
        m_result.reset();
        m_failure.reset();
    }
    if (m_access) {
        // The blockers keep setChecked() from sending toggled back into setPermission() while the
        // switches are being filled from the store.
        const QSignalBlocker a(m_access), c(m_credentials), p(m_posting);
        m_access->setChecked(enabled);
        m_credentials->setChecked(isOn(m_workspace, credentialsKey));
        m_posting->setChecked(isOn(m_workspace, postingKey));
        m_credentials->setEnabled(enabled);
        m_posting->setEnabled(enabled);
        m_accessStatus->setText(enabled ? QStringLiteral("Connected local agents can read and edit this workspace.")
                                        : QStringLiteral("Turn on agent access to set permissions and test your connection."));
    }
    if (m_saveConnection)
        m_saveConnection->setEnabled(enabled);
    if (m_test) {
        m_test->setEnabled(enabled && !m_checking);
        m_testing->setVisible(m_checking);
        // A result takes precedence over a failure, so at most one of the two lines is visible,
        // and neither while access is off. With 12 tools and 3 projects the text reads "Quillmere
        // answered. 12 tools available. Projects read: 3."
        m_resultLine->setVisible(enabled && m_result.has_value());
        if (m_result)
            m_resultLine->setText(QStringLiteral("Quillmere answered. %1 tools available. Projects read: %2.")
                                      .arg(m_result->toolCount)
                                      .arg(m_result->projectCount));
        m_failureLine->setVisible(enabled && !m_result && m_failure.has_value());
        m_failureLine->setText(QStringLiteral("⚠ ") + m_failure.value_or(QString()));
        // The colour is taken anew on each refresh, so it follows the palette in force at that
        // moment.
        QPalette red = m_failureLine->palette();
        red.setColor(QPalette::WindowText, studioPaletteOf(this).danger());
        m_failureLine->setPalette(red);
    }
}

} // namespace quillmere::agents
