/*
 * Keeps the widget's cards matched to the pending suggestions in the workspace and carries out
 * what their buttons ask. A change to inbox records, or a button's action, asks for a sync, which
 * runs later from the event loop, reads the pending list afresh and removes, makes or moves cards.
 * The map from suggestion id to card is the state these steps share; button lookups go through it
 * too. Reviews are written to the workspace first, and the cards follow from the records rather
 * than from the click.
 */
#include "settings/ui/SuggestionInbox.h"

#include "base/Error.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioGroupBox.h"
#include "design/controls/StudioLabels.h"
#include "design/controls/StudioRule.h"
#include "design/theme/StudioTextStyles.h"
#include "settings/WorkspacePersonalInbox.h"
#include "workspace/ChangedRecords.h"
#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

namespace quillmere::settings {

namespace {

const QString profileKind = QStringLiteral("profile");

// Tests the suggestion's own "kind" field, not the record's RecordKind: profile suggestions and
// the others are both personalInbox records.
bool isProfile(const WorkspaceRecord& suggestion) { return suggestion[RecordField::kind] == profileKind; }

} // namespace

SuggestionInbox::SuggestionInbox(Workspace& workspace, QWidget* parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_heading(new QLabel(QStringLiteral("Ideas from your agent")))
    , m_cardLayout(new QVBoxLayout)
{
    setObjectName(QStringLiteral("suggestionInbox"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(new StudioRule);
    m_heading->setObjectName(QStringLiteral("suggestionInbox.heading"));
    m_heading->setFont(studioTextFont(StudioTextStyle::headline, QFont::DemiBold));
    layout->addWidget(m_heading);
    m_cardLayout->setContentsMargins(0, 0, 0, 0);
    m_cardLayout->setSpacing(12);
    layout->addLayout(m_cardLayout);
    connect(&m_workspace, &Workspace::recordsChanged, this, [this] {
        if (changeReaches(m_workspace.lastRecordsChange(), {}, {}, {RecordKind::personalInbox}))
            scheduleSync();
    });
    // The first fill runs directly, so the cards and the widget's visibility are settled before
    // the constructor returns.
    sync();
}

// Tests kind and status on each record the query returns and keeps their order, which sync() then
// gives to the cards.
QList<WorkspaceRecord> SuggestionInbox::pending() const
{
    QList<WorkspaceRecord> list;
    const QList<WorkspaceRecord> inbox = pickedOrListedRecords(
        m_workspace, {{.kind = RecordKind::personalInbox, .scheduleStates = {}, .longFormStates = {}}});
    for (const WorkspaceRecord& record : inbox) {
        if (record.kind == RecordKind::personalInbox && record.suggestionStatus() == SuggestionStatus::pending)
            list << record;
    }
    return list;
}

// Finds the button by the object name makeCard() gave it. The names repeat from card to card, so
// the search starts at the one card; an id without a card gives null.
QPushButton* SuggestionInbox::reviewButton(const QString& id) const
{
    StudioGroupBox* box = card(id);
    return box ? box->findChild<QPushButton*>(QStringLiteral("suggestion.review")) : nullptr;
}

QPushButton* SuggestionInbox::dismissButton(const QString& id) const
{
    StudioGroupBox* box = card(id);
    return box ? box->findChild<QPushButton*>(QStringLiteral("suggestion.dismiss")) : nullptr;
}

// A text gets a row only if it was proposed, is a string and is not empty. With "voice" and
// "avoid" proposed and "voice" empty, the result is the single row "Avoid".
QList<QPair<QString, QString>> SuggestionInbox::profileRows(const WorkspaceRecord& suggestion)
{
    // Only what the agent proposed: the rest of the stored snapshot is the profile of that moment.
    const QJsonObject profile = suggestion.fields.value(QStringLiteral("profile")).toObject();
    const QStringList proposed = proposedProfileFields(suggestion);
    static const QList<QPair<QString, QString>> texts{{QStringLiteral("avoid"), QStringLiteral("Avoid")},
                                                      {QStringLiteral("imageStyle"), QStringLiteral("Visual style")},
                                                      {QStringLiteral("interests"), QStringLiteral("Interests")},
                                                      {QStringLiteral("samples"), QStringLiteral("Samples")},
                                                      {QStringLiteral("voice"), QStringLiteral("Voice")}};
    QList<QPair<QString, QString>> rows;
    for (const auto& [key, label] : texts) {
        const QJsonValue value = profile.value(key);
        if (proposed.contains(key) && value.isString() && !value.toString().isEmpty())
            rows.append({label, value.toString()});
    }
    return rows;
}

// Builds the card without a parent; sync() puts it into the card layout, which gives it one. The
// texts are set here once, as sync() reuses an existing card by id without filling it again.
StudioGroupBox* SuggestionInbox::makeCard(const WorkspaceRecord& suggestion)
{
    const bool profile = isProfile(suggestion);
    auto* box = new StudioGroupBox(profile ? QStringLiteral("Profile suggestion") : suggestion.title());
    box->setObjectName(QStringLiteral("suggestion.") + suggestion.id());
    QVBoxLayout* content = box->contentLayout();
    content->setSpacing(8);
    // A profile suggestion whose "profile" is not an object shows its summary instead, but keeps
    // the profile title and review button.
    if (profile && suggestion.fields.value(QStringLiteral("profile")).isObject()) {
        for (const auto& [label, text] : profileRows(suggestion)) {
            auto* row = new QHBoxLayout;
            auto* name = studioTextLabel(label, studioTextFont(StudioTextStyle::callout, QFont::DemiBold),
                                         StudioTextWrap::words);
            // The same width for each label makes the texts beside them start on one line.
            name->setFixedWidth(96);
            name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            row->addWidget(name);
            row->addWidget(studioTextLabel(text, {}, StudioTextWrap::words), 1);
            content->addLayout(row);
        }
    } else {
        auto* summary = studioTextLabel(suggestion[QStringLiteral("summary")], {}, StudioTextWrap::words);
        summary->setObjectName(QStringLiteral("suggestion.summary"));
        summary->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // A hidden label takes no room in the layout, so an empty summary leaves no gap above the
        // buttons.
        summary->setVisible(!summary->text().isEmpty());
        content->addWidget(summary);
    }
    auto* buttons = new QHBoxLayout;
    auto* review = new StudioButton(profile ? QStringLiteral("Review suggested profile") : QStringLiteral("Accept"));
    review->setObjectName(QStringLiteral("suggestion.review"));
    auto* dismissing = new StudioButton(QStringLiteral("Dismiss"));
    dismissing->setObjectName(QStringLiteral("suggestion.dismiss"));
    buttons->addWidget(review);
    buttons->addWidget(dismissing);
    buttons->addStretch(1);
    content->addLayout(buttons);

    // The handlers keep the id, not the record, so a click acts on the suggestion as it is stored
    // then.
    const QString id = suggestion.id();
    connect(review, &QPushButton::clicked, this, [this, id, profile] {
        if (!profile) {
            accept(id);
            return;
        }
        // Looks the record up at the click; if it is no longer pending, nothing is emitted.
        for (const WorkspaceRecord& record : pending()) {
            if (record.id() == id)
                Q_EMIT reviewProfile(record);
        }
    });
    connect(dismissing, &QPushButton::clicked, this, [this, id] { dismiss(id); });
    return box;
}

// A failed review becomes the workspace's error. The sync is asked for either way, and the card
// stays if the suggestion is still pending.
void SuggestionInbox::accept(const QString& id)
{
    try {
        reviewSuggestion(m_workspace, id, true, std::nullopt);
    } catch (const std::exception& error) {
        m_workspace.setError(errorDescription(error));
    }
    scheduleSync();
}

void SuggestionInbox::dismiss(const QString& id)
{
    // Copied before the review, because afterwards the suggestion may no longer be among the
    // pending ones and the signal still has to carry it.
    std::optional<WorkspaceRecord> record;
    for (const WorkspaceRecord& candidate : pending()) {
        if (candidate.id() == id)
            record = candidate;
    }
    try {
        reviewSuggestion(m_workspace, id, false, std::nullopt);
    } catch (const std::exception& error) {
        m_workspace.setError(errorDescription(error));
        // After a failure the signal is not sent, so listeners hear only of dismissals that went
        // through.
        scheduleSync();
        return;
    }
    scheduleSync();
    if (record)
        Q_EMIT dismissed(*record);
}

// Merges requests: if a review changes the records and its button's handler asks as well, the
// second call finds the flag set and one sync serves both.
void SuggestionInbox::scheduleSync()
{
    if (m_syncQueued)
        return;
    m_syncQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the sync, so that a request made while it runs queues another instead of
        // being lost.
        m_syncQueued = false;
        sync();
    });
}

// Works in a fixed order: drop old cards, then place the rest, then chain the tab order. Old cards
// must leave the layout first, or they would shift the positions compared below.
void SuggestionInbox::sync()
{
    const QList<WorkspaceRecord> list = pending();
    QSet<QString> ids;
    for (const WorkspaceRecord& record : list)
        ids.insert(record.id());
    // Cards of reviewed suggestions go; hiding first hands the keyboard focus on.
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (ids.contains(it.key())) {
            ++it;
            continue;
        }
        it.value()->hide();
        m_cardLayout->removeWidget(it.value());
        // Deletion waits for the event loop, but the card leaves the map at once, so card() no
        // longer returns it.
        it.value()->deleteLater();
        it = m_cards.erase(it);
    }
    // The others keep their widgets and take the records' order.
    for (int index = 0; index < list.size(); ++index) {
        const QString id = list[index].id();
        StudioGroupBox* box = m_cards.value(id);
        if (!box) {
            box = makeCard(list[index]);
            m_cards.insert(id, box);
        }
        // A new card has index -1 and is always inserted. With cards A, B and records C, A, B, C
        // goes in at 0, which moves A and B to 1 and 2, so neither is touched.
        if (m_cardLayout->indexOf(box) != index) {
            m_cardLayout->removeWidget(box);
            m_cardLayout->insertWidget(index, box);
        }
    }
    // Tab follows the cards' order, a card made after the others included.
    QWidget* previous = this;
    // Both buttons exist for each record here, since the loop above made any card that was
    // lacking.
    for (const WorkspaceRecord& record : list) {
        QWidget* review = reviewButton(record.id());
        QWidget* dismissing = dismissButton(record.id());
        QWidget::setTabOrder(previous, review);
        QWidget::setTabOrder(review, dismissing);
        previous = dismissing;
    }
    // Hides the rule and heading along with the cards. The records' signal still arrives while
    // hidden, so a new suggestion brings the widget back.
    setVisible(!list.isEmpty());
}

} // namespace quillmere::settings
