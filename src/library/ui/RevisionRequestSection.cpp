/*
 * Lists the revision requests of one item and lets the writer add another. It holds the item
 * twice: m_record as handed in and m_stored as last read from the workspace, which current()
 * prefers. Changes to the item lead to showItem, which rebuilds the rows and ends in
 * updateControls, the one place that decides which controls are shown and enabled. send stores the
 * text as a comment, reads the item again and only then announces it with requestSent.
 */
#include "library/ui/RevisionRequestSection.h"

#include "base/Error.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioRevisionRequestRow.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioAppearance.h"
#include "design/writing/StudioWritingRequest.h"
#include "library/RevisionRequests.h"
#include "library/WorkspaceComments.h"
#include "providers/WritingBackEnd.h"
#include "views/PostPreviewParts.h"
#include "platform/preferences/Preferences.h"
#include "workspace/ChangedRecords.h"
#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmere::library {

RevisionRequestSection::RevisionRequestSection(Workspace& workspace, Preferences* preferences, QWidget* parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_preferences(preferences)
    , m_add(new StudioButton(QStringLiteral("Add revision request"), QStringLiteral("plus")))
    , m_composer(new QWidget)
    , m_field(new QPlainTextEdit)
    , m_cancel(new StudioButton(QStringLiteral("Cancel")))
    , m_send(new StudioButton(QStringLiteral("Send revision request")))
    , m_hint(mutedLabel(QStringLiteral("Connect a writing agent to send a revision request."), studioTextFont(StudioTextStyle::caption)))
    , m_rowsLayout(new QVBoxLayout)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(plainLabel(QStringLiteral("Revision requests"), QuillmereTypography::titleFont(19)));
    layout->addWidget(m_add, 0, Qt::AlignLeft);

    auto* composerRow = new QHBoxLayout(m_composer);
    composerRow->setContentsMargins(0, 0, 0, 0);
    m_field->setAccessibleName(QStringLiteral("Revision request"));
    m_field->setFont(QuillmereTypography::interfaceFont(13));
    studioInput(m_field);
    // The field grows from one line to four: a line spacing of 18 gives a minimum of 34 and a
    // maximum of 88.
    const int line = QFontMetrics(m_field->font()).lineSpacing();
    m_field->setMinimumHeight(line + 16);
    m_field->setMaximumHeight(line * 4 + 16);
    composerRow->addWidget(m_field, 1);
    composerRow->addWidget(m_cancel, 0, Qt::AlignTop);
    composerRow->addWidget(m_send, 0, Qt::AlignTop);
    layout->addWidget(m_composer);
    layout->addWidget(m_hint);
    m_rowsLayout->setSpacing(12);
    layout->addLayout(m_rowsLayout);

    m_add->setObjectName(QStringLiteral("revisionRequest.add"));
    m_send->setObjectName(QStringLiteral("revisionRequest.send"));
    connect(m_add, &QAbstractButton::clicked, this, [this] {
        // The flag comes first, because updateControls shows the composer from it and the field
        // should be on show when it takes the focus.
        m_composing = true;
        updateControls();
        m_field->setFocus();
    });
    connect(m_cancel, &QAbstractButton::clicked, this, [this] {
        // The typed text is left in the field, so opening the composer again for the same item
        // brings it back.
        m_composing = false;
        updateControls();
    });
    connect(m_send, &QAbstractButton::clicked, this, &RevisionRequestSection::send);
    connect(m_field, &QPlainTextEdit::textChanged, this, &RevisionRequestSection::updateControls);
    connect(&m_workspace, &Workspace::recordsChanged, this, [this] {
        const Workspace::RecordsChange& change = m_workspace.lastRecordsChange();
        if (!changeReaches(change, m_record.kind, m_record.id()))
            return;
        // Before the lists are read the item is read again by its id, and shown again only when
        // it changed.
        if (!m_workspace.recordsRead()) {
            std::optional<WorkspaceRecord> now = stored();
            // Only the fields are compared. Two missing records count as equal, while one that
            // appeared or went counts as a change; without this test the rows would be rebuilt for
            // nothing.
            const auto fields = [](const std::optional<WorkspaceRecord>& record) {
                return record ? std::optional<QJsonObject>(record->fields) : std::nullopt;
            };
            if (fields(now) == fields(m_stored))
                return;
            m_stored = std::move(now);
            showItem();
            return;
        }
        // A change of a few records tells what became of this one; a whole reload is looked through.
        if (change.whole)
            m_stored = stored();
        else if (const WorkspaceRecord* changed = changedRecord(change, m_record.kind, m_record.id()))
            m_stored = *changed;
        else if (std::any_of(change.removed.begin(), change.removed.end(), [this](const WorkspaceRecord& record) {
                     return record.kind == m_record.kind && record.id() == m_record.id();
                 }))
            m_stored.reset();
        // After a removal m_stored is empty, so the section goes on showing the item as it was
        // handed in. If no branch above applied, m_stored is shown as it stands.
        showItem();
    });
    // Settings bear on whether writing is available but not on the rows, so only the controls are
    // brought up to date.
    connect(&m_workspace, &Workspace::settingsChanged, this, &RevisionRequestSection::updateControls);
    refresh();
}

void RevisionRequestSection::setAgentConnected(std::function<bool()> connected)
{
    // The function is asked again on each updateControls and is not watched in between. An empty
    // one counts as not connected.
    m_agentConnected = std::move(connected);
    updateControls();
}

void RevisionRequestSection::setRecord(const WorkspaceRecord& record)
{
    // A new item starts with a closed, empty composer.
    if (record.id() != m_record.id() || record.kind != m_record.kind) {
        // Setting the same item again skips this, so a half-typed request survives a refresh from
        // outside. Clearing the field can run updateControls while m_record is still the old item;
        // the refresh below settles the controls for the new one.
        m_composing = false;
        m_field->clear();
    }
    m_record = record;
    refresh();
}

std::optional<WorkspaceRecord> RevisionRequestSection::stored() const
{
    // Looks in the workspace on each call, unlike m_stored, which keeps the last answer between
    // changes.
    return listedRecordOf(m_workspace, m_record.kind, m_record.id());
}

WorkspaceRecord RevisionRequestSection::current() const { return m_stored.value_or(m_record); }

QString RevisionRequestSection::composedText() const { return m_field->toPlainText(); }

void RevisionRequestSection::setComposedText(const QString& text) { m_field->setPlainText(text); }

void RevisionRequestSection::refresh()
{
    m_stored = stored();
    showItem();
}

void RevisionRequestSection::showItem()
{
    const WorkspaceRecord item = current();
    m_field->setPlaceholderText(item.kind == RecordKind::idea ? QStringLiteral("For example, focus this idea on one concrete claim.")
                                                              : QStringLiteral("For example, tighten the opening and keep the source links."));
    // Deleting a row also takes it out of the layout. The list is emptied right after, since its
    // pointers no longer lead to anything.
    qDeleteAll(m_rows);
    m_rows.clear();
    for (const CompanionLibraryRevisionRequest& request : revisionRequests(item)) {
        auto* row = new StudioRevisionRequestRow(StudioWritingRequest::fromCompanion(request), this);
        m_rowsLayout->addWidget(row);
        m_rows.append(row);
    }
    updateControls();
}

void RevisionRequestSection::updateControls()
{
    // An item that takes no revision comments hides the button, the composer and the hint alike,
    // though its existing requests stay listed. For one that does, with the composer closed and no
    // writing available, the button is shown disabled with the hint below it.
    const bool accepts = acceptsRevisionComments(current());
    const bool available = providers::writingAvailable(m_workspace.settings(), m_agentConnected && m_agentConnected());
    m_add->setVisible(accepts && !m_composing);
    m_add->setEnabled(available);
    m_composer->setVisible(accepts && m_composing);
    m_composer->setEnabled(available);
    m_send->setEnabled(available && sendableRevisionRequest(m_field->toPlainText()));
    m_hint->setVisible(accepts && !available);
}

void RevisionRequestSection::send()
{
    const QString text = m_field->toPlainText();
    // The same test on the same untrimmed text as the one that enables the button; trimming
    // happens only for what is stored.
    if (!sendableRevisionRequest(text))
        return;
    const WorkspaceRecord item = current();
    try {
        // Each request gets a fresh id, a lower-case UUID without braces.
        addComment(m_workspace, item, text.trimmed(), QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(), std::nullopt, false);
    } catch (const std::exception& error) {
        m_workspace.setError(errorDescription(error));
        // Leaving here keeps the text and the open composer, so the writer can send again.
        return;
    }
    m_field->clear();
    m_composing = false;
    if (m_preferences) {
        const int completed = m_preferences->get(Preferences::Key::completedWriting).toInt();
        // The count stops at 5: a stored 4 becomes 5, and a stored 5 is left alone. Without
        // preferences nothing is counted.
        if (completed <= 4)
            m_preferences->set(Preferences::Key::completedWriting, completed + 1);
    }
    // Reads the item again so that the new request is in the rows before anyone hears of it. The
    // signal itself carries the copy taken before the comment was added.
    refresh();
    Q_EMIT requestSent(item);
}

} // namespace quillmere::library
