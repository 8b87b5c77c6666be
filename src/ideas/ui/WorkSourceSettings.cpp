/*
 * Keeps a page of controls in step with one project's stored schedule. Edits go to configure or
 * writeFolder, which write the schedule and report a failed write on the workspace; refresh reads
 * the stored entry back and sets the controls from it, with m_updating raised so that its own
 * changes aren't taken for the writer's. The manual review runs beside this: scan fills m_found,
 * rebuildReview makes its rows, and save hands on the selected items. Rows, m_useToggles and
 * m_selected refer to items by position in m_found, so they must be replaced together.
 */
#include "ideas/ui/WorkSourceSettings.h"

#include "base/Error.h"
#include "base/UnicodeText.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioGroupBox.h"
#include "design/controls/StudioLabeledChoice.h"
#include "design/controls/StudioLabels.h"
#include "design/controls/StudioRule.h"
#include "design/controls/StudioToggle.h"
#include "design/theme/QuillmereTypography.h"
#include "ideas/ui/IdeaSourceControls.h"
#include "model/ScheduleDate.h"
#include "workspace/Workspace.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScopedValueRollback>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quillmere::ideas {
namespace {

QString originLabel(WorkReference::Origin origin)
{
    switch (origin) {
    case WorkReference::Origin::git:
        return QStringLiteral("Git commit");
    case WorkReference::Origin::claude:
        return QStringLiteral("Claude recap");
    case WorkReference::Origin::codex:
        return QStringLiteral("Codex recap");
    case WorkReference::Origin::notes:
        return QStringLiteral("Obsidian notes");
    }
    // The switch has no default, so a compiler that checks enum switches can point out an origin
    // added without a label. A value outside the enum gets an empty label.
    return {};
}

// Counted in graphemes, not UTF-16 units. The edit handler in rebuildReview applies it.
constexpr int summaryLimit = 2000;

} // namespace

QString WorkSourceSettings::intervalLabel(int hours)
{
    if (hours == 1)
        return QStringLiteral("Every hour");
    if (hours == 24)
        return QStringLiteral("Every day");
    return QStringLiteral("Every 6 hours");
}

QString WorkSourceSettings::availability(const QStringList& names)
{
    // The names {"A", "B"} give "Couldn’t read A, B."; an empty list gives an empty string, and
    // refresh hides the label in that case.
    return names.isEmpty() ? QString() : QStringLiteral("Couldn’t read ") + names.join(QStringLiteral(", ")) + u'.';
}

WorkSourceSettings::WorkSourceSettings(Workspace& workspace, Services services, QWidget* parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_services(std::move(services))
{
    setObjectName(QStringLiteral("workSources"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* group = new StudioGroupBox(QStringLiteral("Idea source schedule"));
    outer->addWidget(group);
    outer->addStretch(1);
    auto* column = group->contentLayout();
    column->setSpacing(12);
    column->setContentsMargins(5, 5, 5, 5);

    m_projectSlot = new QVBoxLayout;
    column->addLayout(m_projectSlot);

    m_schedule = new QWidget;
    auto* schedule = new QVBoxLayout(m_schedule);
    schedule->setContentsMargins(0, 0, 0, 0);
    schedule->setSpacing(12);
    // The third argument is the field of the stored schedule, the fourth only goes into the object
    // names, so this row writes "codeFolder" while its widgets are called "projectFolder".
    addFolderRow(schedule, QStringLiteral("Project folder"), QStringLiteral("codeFolder"), QStringLiteral("projectFolder"));
    addFolderRow(schedule, QStringLiteral("Obsidian notes folder"), QStringLiteral("notesFolder"), QStringLiteral("notesFolder"));
    m_frequency = new StudioLabeledChoice(QStringLiteral("Refresh frequency"), {1, 6, 24},
                                          [](const QVariant& value) { return intervalLabel(value.toInt()); });
    m_frequency->setObjectName(QStringLiteral("workSources.frequency"));
    schedule->addWidget(m_frequency);
    m_enabled = new StudioToggle(QStringLiteral("Refresh idea sources automatically"));
    m_enabled->setObjectName(QStringLiteral("workSources.enabled"));
    schedule->addWidget(m_enabled, 0, Qt::AlignLeft);
    column->addWidget(m_schedule);

    auto* explanation = studioSecondaryLabel(QStringLiteral("Automatic refresh saves recent work and notes from your chosen folders "
                                                            "as project references. Your writing model can use those references "
                                                            "when generating ideas."),
                                             QuillmereTypography::interfaceFont(11));
    explanation->setWordWrap(true);
    column->addWidget(explanation);
    m_status = studioSecondaryLabel(QString(), QuillmereTypography::interfaceFont(11));
    m_status->setObjectName(QStringLiteral("workSources.status"));
    column->addWidget(m_status);
    m_scheduleAvailability = studioSecondaryLabel(QString(), QuillmereTypography::interfaceFont(11));
    m_scheduleAvailability->setObjectName(QStringLiteral("workSources.availability"));
    column->addWidget(m_scheduleAvailability);
    column->addWidget(new StudioRule);

    m_review = new StudioButton(QStringLiteral("Review recent work manually…"), QStringLiteral("folder"));
    m_review->setObjectName(QStringLiteral("workSources.review"));
    column->addWidget(m_review, 0, Qt::AlignLeft);
    m_foundAvailability = studioSecondaryLabel(QString(), QuillmereTypography::interfaceFont(11));
    m_foundAvailability->setObjectName(QStringLiteral("workSources.foundAvailability"));
    column->addWidget(m_foundAvailability);
    m_nothingFound = studioSecondaryLabel(QStringLiteral("No work found in the last two days."),
                                          QuillmereTypography::interfaceFont(12));
    m_nothingFound->setObjectName(QStringLiteral("workSources.nothingFound"));
    column->addWidget(m_nothingFound);
    m_reviewList = new QVBoxLayout;
    m_reviewList->setSpacing(6);
    column->addLayout(m_reviewList);
    m_save = new StudioButton(QStringLiteral("Save selected references"));
    m_save->setObjectName(QStringLiteral("workSources.save"));
    column->addWidget(m_save, 0, Qt::AlignLeft);

    // Both handlers ignore changes made while m_updating is set; otherwise refresh setting a
    // control would write the schedule again. A new interval keeps the on/off state, and since it
    // goes through configure, it also asks for a pass when the schedule is on.
    connect(m_frequency, &StudioLabeledChoice::selectionChanged, this, [this](const QVariant& value) {
        if (!m_updating)
            configure(value.toInt(), enabled());
    });
    connect(m_enabled, &QCheckBox::toggled, this, [this](bool on) {
        // The interval comes from the stored schedule through the same function refresh uses, so
        // switching on or off keeps the interval on show.
        if (!m_updating)
            configure(workSourceHours(entry()) , on);
    });
    connect(m_review, &QPushButton::clicked, this, [this] { scan(); });
    connect(m_save, &QPushButton::clicked, this, &WorkSourceSettings::save);
    connect(&m_workspace, &Workspace::settingsChanged, this, &WorkSourceSettings::refresh);
    // The project list is rebuilt after the change that announced it has been handled.
    connect(&m_workspace, &Workspace::recordsChanged, this, [this] {
        QMetaObject::invokeMethod(this, &WorkSourceSettings::rebuildProjects, Qt::QueuedConnection);
    });

    // The workspace's project is read once, here; later changes come through setProjectID.
    // rebuildProjects ends in refresh, which touches nearly every control and folder row made
    // above, so it has to come last.
    m_projectID = m_workspace.projectID();
    rebuildProjects();
}

// Without a project the object is empty, so every field read from it is undefined and refresh
// shows no folders and the schedule off.
QJsonObject WorkSourceSettings::entry() const
{
    return m_projectID.isEmpty() ? QJsonObject() : workSourceSchedule(m_workspace, m_projectID);
}

// Both flags must hold the JSON value true; a missing field, the number 1 or the string "true"
// counts as off. Clearing either flag is therefore enough to show the schedule as off, which
// writeFolder relies on.
bool WorkSourceSettings::enabled() const
{
    const QJsonObject schedule = entry();
    return schedule.value(QStringLiteral("enabled")) == QJsonValue(true)
        && schedule.value(QStringLiteral("nativeApproved")) == QJsonValue(true);
}

void WorkSourceSettings::setProjectID(const QString& id)
{
    if (id == m_projectID)
        return;
    m_projectID = id;
    // The result and the selection belong to the project they were found for. They go before
    // rebuildReview, which then removes the old rows, and refresh comes last because it walks the
    // toggles that are left.
    m_found.reset();
    m_selected.clear();
    if (m_project) {
        const QScopedValueRollback quiet(m_updating, true);
        m_project->setSelection(id);
    }
    rebuildReview();
    refresh();
}

std::optional<QString> WorkSourceSettings::chooseFolder(const QString& title)
{
    if (m_services.chooseFolder)
        return m_services.chooseFolder(title);
    const QString folder = QFileDialog::getExistingDirectory(this, title, QString(), QFileDialog::ShowDirsOnly);
    // The dialog reports cancelling as an empty string, which becomes none so that callers can
    // tell it from a chosen folder.
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

// Builds one folder line and adds it to m_folders, where refresh finds it by its key to fill in
// the path, the button's wording and whether Remove shows. The click handlers capture copies of
// the key and title, as the local row is gone by the time they run.
void WorkSourceSettings::addFolderRow(QVBoxLayout* layout, const QString& title, const QString& key, const QString& name)
{
    FolderRow row{key, title};
    auto* line = new QHBoxLayout;
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    auto* heading = new QLabel(title);
    heading->setTextFormat(Qt::PlainText);
    text->addWidget(heading);
    row.path = studioSecondaryLabel(QString(), QuillmereTypography::interfaceFont(11));
    row.path->setObjectName(QStringLiteral("workSources.%1.path").arg(name));
    row.path->setMinimumWidth(120);
    // With the width ignored, a long path can't widen the page; the label takes the room the line
    // has left, and refresh shortens the text to fit.
    row.path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    text->addWidget(row.path);
    line->addLayout(text, 1);
    row.choose = addButton(line, QStringLiteral("Choose…"), QStringLiteral("workSources.%1.choose").arg(name));
    row.remove = addButton(line, QStringLiteral("Remove"), QStringLiteral("workSources.%1.remove").arg(name));
    layout->addLayout(line);
    connect(row.choose, &QPushButton::clicked, this, [this, key, title] {
        const std::optional<QString> folder = chooseFolder(QStringLiteral("Choose ") + title.toLower());
        if (!folder)
            return;
        // canonicalFilePath follows symbolic links and removes "..", but returns an empty string
        // for a path that doesn't exist. Then the path is only tidied as text: "/a/b/../c" becomes
        // "/a/c".
        const QString resolved = QFileInfo(*folder).canonicalFilePath();
        writeFolder(key, resolved.isEmpty() ? QDir::cleanPath(*folder) : resolved);
    });
    connect(row.remove, &QPushButton::clicked, this, [this, key] { writeFolder(key, QString()); });
    m_folders << row;
}

// An empty path removes the folder. The same update switches the schedule off, so after any folder
// change the writer has to turn it on again before the new folder is used automatically. The
// labels change only in refresh, so a failed write leaves them as they were.
void WorkSourceSettings::writeFolder(const QString& key, const QString& path)
{
    try {
        updateWorkSourceSchedule(m_workspace, m_projectID, {{key, path}, {QStringLiteral("enabled"), false}}, true);
    } catch (const std::exception& error) {
        m_workspace.setError(errorDescription(error));
    }
}

void WorkSourceSettings::configure(int hours, bool on)
{
    try {
        // Both flags get the same value, so that enabled() reads back exactly what was asked for.
        updateWorkSourceSchedule(m_workspace, m_projectID,
                                 {{QStringLiteral("hours"), hours}, {QStringLiteral("enabled"), on}, {QStringLiteral("nativeApproved"), on}},
                                 true);
    } catch (const std::exception& error) {
        m_workspace.setError(errorDescription(error));
    }
    // After a failed write the control still shows the writer's choice; reading the stored entry
    // back returns it to what is really saved.
    refresh();
    // Queued, so the pass starts after the control's signal has been handled, and not at all if
    // this page is destroyed first.
    if (on && m_services.refreshNow)
        QMetaObject::invokeMethod(this, [this] { m_services.refreshNow(); }, Qt::QueuedConnection);
}

// Makes a new selector only when the projects' ids, titles or order changed; otherwise the present
// one stays and only the values are refreshed.
void WorkSourceSettings::rebuildProjects()
{
    QStringList options{QString()};
    QStringList titles{QStringLiteral("Choose a project")};
    for (const WorkspaceRecord& project : m_workspace.projects()) {
        options << project.id();
        titles << project.title();
    }
    // Ids and titles are compared as one list: projects a and b titled A and B give "", a, b,
    // "Choose a project", A, B. Renaming a project thus rebuilds the selector too.
    if (m_project && options + titles == m_projectOptions) {
        refresh();
        return;
    }
    m_projectOptions = options + titles;
    if (m_project)
        m_project->deleteLater();
    QVariantList values;
    for (const QString& id : options)
        values << id;
    m_project = new StudioLabeledChoice(QStringLiteral("Project"), values, [options, titles](const QVariant& value) {
        // Index 0 is the empty id and -1 an id that is no longer listed; both read "Choose a
        // project".
        const qsizetype index = options.indexOf(value.toString());
        return index > 0 ? titles[index] : QStringLiteral("Choose a project");
    });
    m_project->setObjectName(QStringLiteral("workSources.project"));
    {
        const QScopedValueRollback quiet(m_updating, true);
        m_project->setSelection(m_projectID);
    }
    connect(m_project, &StudioLabeledChoice::selectionChanged, this, [this](const QVariant& value) {
        if (!m_updating)
            setProjectID(value.toString());
    });
    m_projectSlot->addWidget(m_project);
    refresh();
}

void WorkSourceSettings::refresh()
{
    // Setting the controls below emits their change signals, which the handlers skip while this is
    // set. The rollback restores the earlier value, so a call made while the flag is already up
    // doesn't lower it.
    const QScopedValueRollback quiet(m_updating, true);
    const QJsonObject schedule = entry();
    const bool chosen = !m_projectID.isEmpty();
    m_schedule->setEnabled(chosen);
    bool anyFolder = false;
    for (FolderRow& row : m_folders) {
        const QString path = schedule.value(row.key).toString();
        anyFolder = anyFolder || !path.isEmpty();
        const QString shown = path.isEmpty() ? QStringLiteral("Choose a folder") : path;
        // The middle is cut so that both the start of the path and the folder's own name stay
        // readable; the tooltip has the whole path. The floor of 120 matches the label's minimum
        // width and covers a label not laid out yet.
        row.path->setText(row.path->fontMetrics().elidedText(shown, Qt::ElideMiddle, std::max(120, row.path->width())));
        row.path->setToolTip(path);
        row.choose->setText(path.isEmpty() ? QStringLiteral("Choose…") : QStringLiteral("Change…"));
        row.remove->setVisible(!path.isEmpty());
    }
    // The interval shown is the one the scheduled pass runs at.
    m_frequency->setSelection(workSourceHours(schedule));
    const bool on = enabled();
    m_enabled->setChecked(on);
    // One folder of the two is enough to allow automatic refresh.
    m_enabled->setEnabled(anyFolder);

    const QJsonValue count = schedule.value(QStringLiteral("lastCount"));
    const std::optional<QDateTime> last = scheduleDate(schedule.value(QStringLiteral("lastAttemptAt")).toString());
    // A missing count isn't a number, and 2.5 isn't a whole one; either hides the status line, as
    // does a last attempt that can't be read as a date.
    const bool whole = count.isDouble() && count.toDouble() == std::floor(count.toDouble());
    if (on && whole && last) {
        const QLocale locale;
        m_status->setText(QStringLiteral("Last refresh ") + locale.toString(last->toLocalTime().date(), QLocale::ShortFormat)
                          + u' ' + locale.toString(last->toLocalTime().time(), QLocale::ShortFormat) + QStringLiteral(" · ")
                          + QString::number(qint64(count.toDouble())) + QStringLiteral(" new references"));
    }
    m_status->setVisible(on && whole && last);
    QStringList unavailable;
    for (const QJsonValue& name : schedule.value(QStringLiteral("unavailable")).toArray()) {
        if (name.isString())
            unavailable << name.toString();
    }
    m_scheduleAvailability->setText(availability(unavailable));
    m_scheduleAvailability->setVisible(on && !unavailable.isEmpty());

    m_review->setText(m_scanning ? QStringLiteral("Finding recent work…") : QStringLiteral("Review recent work manually…"));
    m_review->setEnabled(chosen && !m_scanning);
    const bool haveFound = m_found.has_value();
    m_foundAvailability->setText(haveFound ? availability(m_found->unavailable) : QString());
    m_foundAvailability->setVisible(haveFound && !m_found->unavailable.isEmpty());
    m_nothingFound->setVisible(haveFound && m_found->items.isEmpty());
    m_save->setVisible(haveFound && !m_found->items.isEmpty());
    m_save->setEnabled(chosen && !m_selected.isEmpty() && !m_scanning);
    // At the limit the unselected toggles are disabled while the selected ones stay usable, so the
    // writer can clear one to pick another.
    const bool full = m_selected.size() >= workSourcesPerPass;
    for (qsizetype i = 0; i < m_useToggles.size(); ++i) {
        m_useToggles[i]->setChecked(m_selected.contains(int(i)));
        m_useToggles[i]->setEnabled(!full || m_selected.contains(int(i)));
    }
}

// Earlier results stay on show while the new ones are collected, but can't be saved until it ends.
// Cancelling the chooser changes nothing.
QCoro::Task<void> WorkSourceSettings::scan()
{
    const std::optional<QString> folder = chooseFolder(QStringLiteral("Choose a project folder to find recent work"));
    if (!folder || !m_services.collect)
        co_return;
    const QString asked = m_projectID;
    m_scanning = true;
    refresh();
    // The page may be destroyed while the collection is awaited, so no member is touched
    // afterwards until this pointer has been checked. The collector is copied into a local for the
    // same reason: m_services would go with the page.
    QPointer<WorkSourceSettings> self(this);
    WorkCollector collect = m_services.collect;
    WorkContext::Result result = co_await collect(*folder, std::nullopt, reviewLimit);
    if (!self)
        co_return;
    // Lowered before the project is compared, so that a dropped result still frees the review
    // button. If the writer went from project A to B meanwhile, A's result is discarded.
    m_scanning = false;
    if (m_projectID == asked) {
        m_found = std::move(result);
        m_selected.clear();
        rebuildReview();
    }
    refresh();
}

// Handlers made here capture an item's position, so this must run whenever m_found is replaced or
// cleared. It doesn't set the toggles; callers follow it with refresh.
void WorkSourceSettings::rebuildReview()
{
    clearRows(m_reviewList);
    m_useToggles.clear();
    if (!m_found)
        return;
    for (qsizetype i = 0; i < m_found->items.size(); ++i) {
        const WorkReference& item = m_found->items[i];
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(18, 0, 0, 0);
        auto* use = new StudioToggle(QStringLiteral("Use this reference"));
        use->setObjectName(QStringLiteral("workSources.item.%1.use").arg(i));
        column->addWidget(use, 0, Qt::AlignLeft);
        auto* summary = new QPlainTextEdit(item.text);
        summary->setObjectName(QStringLiteral("workSources.item.%1.summary").arg(i));
        summary->setPlaceholderText(QStringLiteral("Summary"));
        summary->setTabChangesFocus(true);
        const int line = summary->fontMetrics().lineSpacing();
        // Room for three to six lines: with a line spacing of 16 the field is between 60 and 108
        // pixels high.
        summary->setMinimumHeight(3 * line + 12);
        summary->setMaximumHeight(6 * line + 12);
        column->addWidget(summary);

        auto* row = new SourceDisclosure(item.title, content);
        row->setObjectName(QStringLiteral("workSources.item.%1").arg(i));
        auto* origin = studioSecondaryLabel(originLabel(item.origin), QuillmereTypography::interfaceFont(11));
        // Puts the origin after the row's first layout item. The cast holds only while
        // SourceDisclosure lays itself out with a QVBoxLayout.
        static_cast<QVBoxLayout*>(row->layout())->insertWidget(1, origin);
        m_reviewList->addWidget(row);
        m_useToggles << use;

        const int index = int(i);
        connect(use, &QCheckBox::toggled, this, [this, index](bool on) {
            if (m_updating)
                return;
            if (on)
                m_selected.insert(index);
            else
                m_selected.remove(index);
            // Another selection can reach or leave the limit, so the other toggles and the save
            // button have to be updated.
            refresh();
        });
        connect(summary, &QPlainTextEdit::textChanged, this, [this, index, summary] {
            // The result may have been dropped or replaced by a shorter one since this row was
            // made.
            if (!m_found || index >= m_found->items.size())
                return;
            QString text = summary->toPlainText();
            // The limit counts characters as the writer sees them, and a cut never splits one.
            if (unicodeText::graphemeCount(text) > summaryLimit) {
                text = unicodeText::leadingCharacters(text, summaryLimit);
                // Without the blocker, setPlainText would enter this handler again. It also puts
                // the cursor at the start, hence the move to the end.
                const QSignalBlocker quiet(summary);
                summary->setPlainText(text);
                summary->moveCursor(QTextCursor::End);
            }
            // The edit is kept in the result itself, which is where save takes the text from.
            m_found->items[index].text = text;
        });
    }
}

void WorkSourceSettings::save()
{
    if (!m_found)
        return;
    // A QSet has no order of its own; sorting makes the selection 5, 0, 2 save as 0, 2, 5, the
    // order on the page.
    QList<int> positions(m_selected.begin(), m_selected.end());
    std::sort(positions.begin(), positions.end());
    QList<WorkReference> chosen;
    for (int position : positions) {
        if (position < m_found->items.size())
            chosen << m_found->items[position];
    }
    try {
        const int saved = saveWorkReferences(m_workspace, chosen, m_projectID);
        // Cleared only once the save has succeeded; after an error the selection stays, so the
        // writer can try again.
        m_selected.clear();
        m_workspace.setNotice(saved > 0 ? QStringLiteral("Saved %1 project references.").arg(saved)
                                        : QStringLiteral("These references are already saved."));
    } catch (const std::exception& error) {
        m_workspace.setError(errorDescription(error));
    }
    refresh();
}

} // namespace quillmere::ideas
