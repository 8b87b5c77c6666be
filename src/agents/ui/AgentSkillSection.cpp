/*
 * Builds a settings block with one row per agent and keeps it in step with what is on disk. The
 * constructor only creates widgets; reload() asks the installer for statuses, stores them in
 * m_statuses and has refreshRows() paint them together with m_busy and m_failures. A click on a
 * row's button looks up the current status and either installs at once or asks first through
 * askToReplace(). install() does the file work on a worker thread and comes back to the section to
 * record the result and reload. m_busy is shared by the rows, so one install runs at a time.
 */
#include "agents/ui/AgentSkillSection.h"

#include "base/Error.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioLabels.h"
#include "design/controls/StudioPlatformLabel.h"
#include "design/controls/StudioRule.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioPalette.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QDesktopServices>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QtConcurrent/QtConcurrentRun>
#include <QUrl>
#include <QVBoxLayout>

namespace quillmere::agents {

namespace {

using Agent = AgentSkillInstaller::Agent;
using Kind = AgentSkillInstaller::State::Kind;

// The mark each row shows: the agent's own.
QString markName(Agent agent)
{
    // There is no default case, so a compiler that checks enum switches can point out an agent
    // added without a mark.
    switch (agent) {
    case Agent::claudeCode:
        return QStringLiteral("claude");
    case Agent::codex:
        return QStringLiteral("codex");
    case Agent::gemini:
        return QStringLiteral("gemini");
    }
    return {};
}

// Keeps "could not be opened" (nullopt) apart from "opened but empty" (an empty array), which
// callers would otherwise mix up.
std::optional<QByteArray> resource(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

} // namespace

std::optional<AgentSkillInstaller> AgentSkillSection::bundledInstaller()
{
    const auto skill = resource(QStringLiteral(":/agents/AgentSkill.md"));
    // The skill text is required, so without it there is no installer at all. The licence is
    // handed on as an optional, and its absence does not stop the installer from being made here.
    if (!skill)
        return std::nullopt;
    return AgentSkillInstaller(QStringLiteral("Quillmere"), QStringLiteral("quillmere-mcp"), *skill,
                               resource(QStringLiteral(":/agents/AgentSkill-LICENSE.txt")), AgentSkillInstaller::userHome());
}

// Row texts and visibility are not settled here: captions stay empty until the first showEvent()
// runs reload(). The installer is taken by value and moved into m_installer, which stays empty for
// a build without the skill.
AgentSkillSection::AgentSkillSection(std::optional<AgentSkillInstaller> installer, QWidget* parent)
    : QWidget(parent)
    , m_installer(std::move(installer))
{
    setObjectName(QStringLiteral("agentSkill"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto* heading = new QVBoxLayout;
    heading->setSpacing(4);
    auto* title = new QLabel(QStringLiteral("Agent skill"));
    title->setTextFormat(Qt::PlainText);
    title->setFont(QuillmereTypography::interfaceFont(14, QFont::DemiBold));
    heading->addWidget(title);
    heading->addWidget(studioSecondaryLabel(QStringLiteral("Teaches your agent Quillmere’s tools and when to use them."),
                                            QuillmereTypography::interfaceFont(12)));
    layout->addLayout(heading);

    // In this branch m_rows stays empty. That agrees with reload(), which then yields an empty
    // status list, so refreshRows() has no row to look up.
    if (!m_installer) {
        auto* missing = studioSecondaryLabel(QStringLiteral("This build doesn’t include the skill."),
                                             QuillmereTypography::interfaceFont(12));
        missing->setObjectName(QStringLiteral("agentSkill.missing"));
        layout->addWidget(missing);
    } else {
        auto* rows = new QVBoxLayout;
        rows->setSpacing(0);
        for (Agent agent : AgentSkillInstaller::allAgents) {
            // Puts a rule before each row but the first, so three agents get two rules and none at
            // the outer edges.
            if (agent != AgentSkillInstaller::allAgents[0])
                rows->addWidget(new StudioRule);
            const QString name = QStringLiteral("agentSkill.") + rawValue(agent);
            Row row;
            row.widget = new QWidget;
            row.widget->setObjectName(name);
            auto* line = new QHBoxLayout(row.widget);
            line->setContentsMargins(0, 9, 0, 9);
            line->setSpacing(12);
            auto* text = new QVBoxLayout;
            text->setSpacing(3);
            text->addWidget(new StudioPlatformLabel(markName(agent), displayName(agent)), 0, Qt::AlignLeft);
            row.caption = studioSecondaryLabel(QString(), QuillmereTypography::interfaceFont(11));
            row.caption->setObjectName(name + QStringLiteral(".caption"));
            // Replaces the interface font given just above. refreshRows() measures the text with
            // this label's own font metrics, so the elision follows whatever font is set here.
            row.caption->setFont(QuillmereTypography::monospacedFont(11));
            text->addWidget(row.caption);
            row.failure = new QLabel;
            row.failure->setObjectName(name + QStringLiteral(".failure"));
            // The text comes from an exception and may hold paths or angle brackets. By default
            // QLabel guesses the format and could render such text as markup.
            row.failure->setTextFormat(Qt::PlainText);
            row.failure->setFont(QuillmereTypography::interfaceFont(11));
            QPalette red = row.failure->palette();
            red.setColor(QPalette::WindowText, studioPaletteOf(this).danger());
            row.failure->setPalette(red);
            text->addWidget(row.failure);
            line->addLayout(text, 1);
            line->addSpacing(12);

            row.note = studioSecondaryLabel(QStringLiteral("Different skill found"), QuillmereTypography::interfaceFont(12));
            row.note->setObjectName(name + QStringLiteral(".different"));
            line->addWidget(row.note);
            row.installed = studioSecondaryLabel(QString(), QuillmereTypography::interfaceFont(12));
            row.installed->setObjectName(name + QStringLiteral(".installed"));
            line->addWidget(row.installed);
            auto* progress = new QProgressBar;
            progress->setObjectName(name + QStringLiteral(".progress"));
            // An empty range makes QProgressBar show its moving busy indicator; install() reports
            // no steps that could fill a real bar.
            progress->setRange(0, 0);
            progress->setTextVisible(false);
            progress->setFixedWidth(60);
            progress->setAccessibleName(QStringLiteral("Installing"));
            row.progress = progress;
            line->addWidget(progress);
            auto* action = new StudioButton;
            action->setObjectName(name + QStringLiteral(".action"));
            row.action = action;
            line->addWidget(action);
            connect(action, &QPushButton::clicked, this, [this, agent] {
                // Only the agent is captured and the status is looked up at the click, so the
                // choice rests on the latest reload() and not on what held when the row was built.
                // A differing skill is never replaced without the question; the other states
                // install with replacing set to false.
                for (const auto& status : m_statuses) {
                    if (status.agent != agent)
                        continue;
                    if (status.state.kind == Kind::differentVersion)
                        askToReplace(status);
                    else
                        install(agent, false);
                }
            });
            // The widget takes ownership of the effect. refreshRows() casts graphicsEffect() back
            // to this exact type without a check, so change both places together.
            row.widget->setGraphicsEffect(new QGraphicsOpacityEffect(row.widget));
            rows->addWidget(row.widget);
            // The hash keeps a copy of the struct, which is only a set of pointers; the widgets
            // themselves belong to their Qt parents.
            m_rows.insert(agent, row);
        }
        layout->addLayout(rows);
    }

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(14);
    m_sessionNote = studioSecondaryLabel(QStringLiteral("New agent sessions will load it."),
                                         QuillmereTypography::interfaceFont(12));
    m_sessionNote->setObjectName(QStringLiteral("agentSkill.sessionNote"));
    // Stays hidden until an install has succeeded in this section; refreshRows() then shows it
    // from m_installedThisSession.
    m_sessionNote->hide();
    bottom->addWidget(m_sessionNote);
    auto* reveal = new StudioButton(QStringLiteral("Show in File Manager"));
    reveal->setObjectName(QStringLiteral("agentSkill.reveal"));
    connect(reveal, &QPushButton::clicked, this, &AgentSkillSection::showInFileManager);
    bottom->addWidget(reveal);
    bottom->addStretch(1);
    layout->addLayout(bottom);

    // Agents and the writer change these folders behind the app's back.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Only the change to active matters: that is the moment someone returns from another
        // program that may have touched the folders.
        if (state == Qt::ApplicationActive)
            reload();
    });
}

void AgentSkillSection::showEvent(QShowEvent* event)
{
    // Also fills the rows for the first time, since the constructor leaves them blank.
    reload();
    QWidget::showEvent(event);
}

void AgentSkillSection::reload()
{
    // The whole list is replaced, so a reference to an element of m_statuses must not be kept
    // across a call to this.
    m_statuses = m_installer ? m_installer->statuses() : QList<AgentSkillInstaller::Status>();
    refreshRows();
}

QString AgentSkillSection::caption(const AgentSkillInstaller::Status& status) const
{
    // The checks run from most to least specific. A plugin is named in place of a path, then comes
    // an absent agent, then a shared folder, then the bare path.
    if (status.state.kind == Kind::plugin)
        return QStringLiteral("Claude plugin ") + status.state.pluginName;
    QString path = status.location;
    // With a home of /home/w, the location /home/w/a/b reads ~/a/b. The check for an empty home is
    // needed because replacing an empty string would match between all characters and scatter "~"
    // through the path.
    if (m_installer && !m_installer->home().isEmpty())
        path.replace(m_installer->home(), QStringLiteral("~"));
    if (status.state.kind == Kind::notInstalled && !status.agentFound)
        return QStringLiteral("Not found on this computer · ") + path;
    // Names the other party of the pair: the Codex row mentions Gemini CLI, and any other shared
    // row mentions Codex.
    if (status.shared)
        return path + QStringLiteral(" · shared with ") + (status.agent == Agent::codex ? QStringLiteral("Gemini CLI") : QStringLiteral("Codex"));
    return path;
}

void AgentSkillSection::refreshRows()
{
    for (const auto& status : std::as_const(m_statuses)) {
        // Each status must name an agent the constructor made a row for: operator[] on a missing
        // key would insert a Row of null pointers.
        const Row& row = m_rows[status.agent];
        const QString text = caption(status);
        // Cuts out the middle so that the start of the path and the folder at its end both stay
        // readable within 560 pixels. The tooltip carries the full location.
        row.caption->setText(row.caption->fontMetrics().elidedText(text, Qt::ElideMiddle, 560));
        row.caption->setToolTip(status.location);
        // An agent without a recorded error gives an empty string, which hides the label below.
        const QString failure = m_failures.value(status.agent);
        row.failure->setText(failure);
        row.failure->setToolTip(failure);
        row.failure->setVisible(!failure.isEmpty());

        // Comparing an empty optional with an agent gives false, so no row is busy when nothing
        // runs.
        const bool busy = m_busy == status.agent;
        const Kind kind = status.state.kind;
        row.progress->setVisible(busy);
        row.note->setVisible(!busy && kind == Kind::differentVersion);
        row.installed->setVisible(!busy && (kind == Kind::installed || kind == Kind::plugin));
        row.installed->setText(kind == Kind::plugin ? QStringLiteral("✓ Installed by Claude plugin") : QStringLiteral("✓ Installed"));
        // A busy row shows only its progress bar on the right. Otherwise a missing or outdated
        // skill shows the button, a differing one shows the button and the note, and an installed
        // one shows the tick alone.
        const bool acts = !busy && (kind == Kind::notInstalled || kind == Kind::updateAvailable || kind == Kind::differentVersion);
        row.action->setVisible(acts);
        auto* button = static_cast<StudioButton*>(row.action);
        // For installed and plugin rows this falls through to "Replace…", which does no harm
        // because the button is hidden there.
        button->setText(kind == Kind::notInstalled ? QStringLiteral("Install")
                            : kind == Kind::updateAvailable ? QStringLiteral("Update")
                                                            : QStringLiteral("Replace…"));
        // "Install" alone does not tell the rows apart for a screen reader. For the other states
        // the empty name lets Qt use the button's text.
        button->setAccessibleName(kind == Kind::notInstalled
                                      ? QStringLiteral("Install the Quillmere skill for ") + displayName(status.agent)
                                      : QString());
        // While one install runs, the buttons of the other rows stay visible but disabled,
        // matching the check at the top of install().
        button->setEnabled(!m_busy.has_value());
        static_cast<QGraphicsOpacityEffect*>(row.widget->graphicsEffect())
            ->setOpacity(!status.agentFound && kind == Kind::notInstalled ? 0.6 : 1.0);
    }
    m_sessionNote->setVisible(m_installedThisSession);
}

void AgentSkillSection::install(Agent agent, bool replacing)
{
    if (!m_installer || m_busy)
        return;
    m_busy = agent;
    // Drops the error of the previous attempt before painting, so a retry does not show it beside
    // the progress bar.
    m_failures.remove(agent);
    refreshRows();
    // The file work runs on a worker thread with its own copy of the installer, so the row shows
    // its progress and the window answers meanwhile; the section may have closed when it ends.
    auto run = [](QPointer<AgentSkillSection> self, AgentSkillInstaller installer, Agent agent,
                  bool replacing) -> QCoro::Task<void> {
        // The lambda captures nothing on purpose: a coroutine copies its parameters into its
        // frame, whereas captures would live in the local lambda object, which is gone once
        // install() returns.
        QFuture<std::optional<QString>> working
            = QtConcurrent::run([installer = std::move(installer), agent, replacing]() -> std::optional<QString> {
                  try {
                      // Failure leaves the worker as text and success as nullopt, so the awaiting
                      // side handles a plain value and not a rethrown exception.
                      installer.install(agent, replacing);
                      return std::nullopt;
                  } catch (const std::exception& error) {
                      return errorDescription(error);
                  }
              });
        const std::optional<QString> failure = co_await std::move(working);
        // The pointer is null if the section was destroyed during the wait. No member may be
        // touched before this check.
        if (!self)
            co_return;
        if (failure)
            self->m_failures.insert(agent, *failure);
        else
            self->m_installedThisSession = true;
        // The order matters: reload() repaints from m_busy, so resetting it afterwards would leave
        // the progress bar and the disabled buttons on screen.
        self->m_busy.reset();
        self->reload();
    };
    QCoro::connect(run(QPointer<AgentSkillSection>(this), *m_installer, agent, replacing), this, [] {});
}

void AgentSkillSection::askToReplace(const AgentSkillInstaller::Status& status)
{
    auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Replace the quillmere-mcp skill?"),
                                  QStringLiteral("Replace the quillmere-mcp skill?"), QMessageBox::NoButton, this);
    alert->setObjectName(QStringLiteral("agentSkill.replaceAlert"));
    alert->setTextFormat(Qt::PlainText);
    // Said as the installer will do it: to the Trash when it can reach one, else kept aside, hidden.
    const bool intoTrash = m_installer && m_installer->replacesIntoTrash(status.location);
    alert->setInformativeText(intoTrash ? QStringLiteral("The existing folder moves to the Trash.")
                                        : QStringLiteral("The existing folder is kept beside the new one as a hidden folder."));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* cancel = alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("agentSkill.replaceAlert.cancel"));
    QPushButton* replace = alert->addButton(QStringLiteral("Replace"), QMessageBox::AcceptRole);
    replace->setObjectName(QStringLiteral("agentSkill.replaceAlert.replace"));
    // Cancel answers both Return and Escape, so replacing takes a deliberate choice.
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    // Copied because the status refers into m_statuses, and returning to the app while the alert
    // is open makes reload() replace that list.
    const Agent agent = status.agent;
    // Any other way of closing the alert counts as Cancel.
    connect(alert, &QMessageBox::finished, this, [this, alert, replace, agent] {
        if (alert->clickedButton() == replace)
            install(agent, true);
    });
    // open() returns at once; the answer arrives through the finished handler above.
    alert->open();
}

void AgentSkillSection::showInFileManager()
{
    // Opens the first row, in status order, that has a skill folder of its own. If there is none,
    // nothing happens.
    for (const auto& status : std::as_const(m_statuses)) {
        const Kind kind = status.state.kind;
        if (kind == Kind::installed || kind == Kind::updateAvailable || kind == Kind::differentVersion) {
            // The folder that holds SKILL.md; the skill inside the program itself has no folder to show.
            QDesktopServices::openUrl(QUrl::fromLocalFile(status.location));
            return;
        }
    }
}

} // namespace quillmere::agents
