/*
 * Builds the cards that show research recommendations and connects their buttons. The constructor
 * lays a card out from top to bottom, taking the idea from the item and the excerpt, facts and
 * link from its source object, and leaves out parts that have no value. The page's tab decides on
 * wording, facts, and the reply and dismiss buttons. Clicks go to functions outside the card,
 * while recommendations creates one card per item and keeps the open excerpts in a set owned by
 * its caller.
 */
#include "research/ui/RecommendationCard.h"

#include "design/controls/StudioButton.h"
#include "design/controls/StudioExternalLink.h"
#include "design/controls/WrappedTextLabel.h"
#include "design/theme/StudioTextStyles.h"
#include "pages/Navigator.h"
#include "research/ResearchPageState.h"
#include "research/ui/ResearchControls.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillmere::research {

namespace {

// A value that is missing or not text reads as empty, which the constructor takes as a reason to
// leave that part out.
QString textOf(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1StringView(key));
    return value.isString() ? value.toString() : QString();
}

WrappedTextLabel* selectableText(const QString& text)
{
    auto* label = new WrappedTextLabel(text);
    // Text from a source may contain markup; plain format shows it literally instead of letting Qt
    // detect and render it as rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// The click handlers hold `navigator` and `state` by reference, so both must outlive the card. The
// item, its source and the record are copied into the handlers that need them.
RecommendationCard::RecommendationCard(Navigator& navigator, const ResearchPageState& state, const QJsonObject& item,
                                       const WorkspaceRecord& record, const QString& name, bool expanded,
                                       std::function<void(bool)> onExpanded, QWidget* parent)
    : StudioGroupBox(cardTitle(item), parent)
{
    setObjectName(name);
    titleLabel()->setWordWrap(true);
    const QString tab = state.request().tab;
    const QJsonObject source = sourceOf(item);
    const QString angle = textOf(item, "angle");
    QVBoxLayout* column = contentLayout();
    column->setSpacing(7);

    if (const QString hook = textOf(item, "hook"); !hook.isEmpty())
        column->addWidget(plainLabel(hook, studioTextFont(StudioTextStyle::headline, QFont::DemiBold)));
    if (!angle.isEmpty())
        column->addWidget(selectableText(angle));
    if (const QString why = textOf(item, "whyItFits"); !why.isEmpty())
        column->addWidget(plainLabel(why, font(), true));

    const QJsonValue excerpt = source.value(QStringLiteral("text"));
    // Tests the type rather than using textOf, so an empty excerpt still gets its toggle and only
    // a missing or non-text one does not.
    if (excerpt.isString()) {
        m_excerptToggle = new QToolButton;
        m_excerptToggle->setObjectName(name + QStringLiteral(".excerpt"));
        m_excerptToggle->setText(excerptLabel(tab));
        m_excerptToggle->setCheckable(true);
        // Set before the signal is connected, so restoring an open excerpt does not call
        // `onExpanded`. The arrow and the visibility of the text are therefore set by hand as
        // well.
        m_excerptToggle->setChecked(expanded);
        m_excerptToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        m_excerptToggle->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
        m_excerptToggle->setAutoRaise(true);
        m_excerptToggle->setFocusPolicy(Qt::StrongFocus);
        column->addWidget(m_excerptToggle, 0, Qt::AlignLeft);
        WrappedTextLabel* text = selectableText(excerpt.toString());
        text->setObjectName(name + QStringLiteral(".excerptText"));
        text->setVisible(expanded);
        column->addWidget(text);
        connect(m_excerptToggle, &QToolButton::toggled, this, [this, text, onExpanded](bool open) {
            m_excerptToggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
            text->setVisible(open);
            // The callback may be empty; the excerpt then still opens and closes, but nobody is
            // told.
            if (onExpanded)
                onExpanded(open);
        });
    }

    const QStringList facts = sourceFacts(tab, source);
    // Skipping the row when there are no facts avoids an empty line with its spacing in the
    // column.
    if (!facts.isEmpty()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        for (const QString& fact : facts) {
            QLabel* label = plainLabel(fact, studioTextFont(StudioTextStyle::caption), true);
            label->setWordWrap(false);
            row->addWidget(label);
        }
        row->addStretch(1);
        column->addLayout(row);
    }

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    const QString address = textOf(source, "url");
    // An address that sourceURL turns down gives no link, and the card then has no "Open source"
    // control.
    if (const std::optional<QUrl> link = sourceURL(address)) {
        auto* open = new StudioExternalLink(QStringLiteral("Open source"), *link);
        open->setObjectName(name + QStringLiteral(".open"));
        actions->addWidget(open);
    }
    if (replyOffered(tab, source)) {
        m_reply = new StudioButton(QStringLiteral("Reply to source"), QStringLiteral("arrowshape.turn.up.left"));
        m_reply->setObjectName(name + QStringLiteral(".reply"));
        // `source` is captured by value because it is a local of the constructor and the click
        // comes long after it has returned.
        connect(m_reply, &QPushButton::clicked, this, [&navigator, source] { replyToSource(navigator, source); });
        actions->addWidget(m_reply);
    }
    // The stretch splits the row: opening and replying stay on the left, while saving, writing and
    // dismissing move to the right.
    actions->addStretch(1);
    // Looked up once, while the card is built. It sets the label, the icon and whether the save
    // button can be pressed.
    const bool saved = referenceSaved(navigator.workspace(), source);
    m_save = new StudioButton(saved ? QStringLiteral("Saved") : QStringLiteral("Save reference"),
                              saved ? QStringLiteral("checkmark") : QStringLiteral("bookmark"));
    m_save->setObjectName(name + QStringLiteral(".save"));
    m_save->setEnabled(!saved);
    // The card is built again once the save is stored; the action itself never touches it.
    connect(m_save, &QPushButton::clicked, this,
            [&navigator, &state, source, item] { saveFromCard(navigator, state, source, item, false); });
    actions->addWidget(m_save);
    // The label depends on whether the item has an angle. This button stays enabled for a saved
    // source, unlike the save button.
    m_write = new StudioButton(angle.isEmpty() ? QStringLiteral("Write from source") : QStringLiteral("Write from this angle"),
                               QStringLiteral("square.and.pencil"));
    m_write->setObjectName(name + QStringLiteral(".write"));
    connect(m_write, &QPushButton::clicked, this,
            [&navigator, &state, source, item] { saveFromCard(navigator, state, source, item, true); });
    actions->addWidget(m_write);
    // Cards on the brief tab get no dismiss button, so `m_dismiss` is assigned only on the other
    // tabs.
    if (tab != briefTab) {
        m_dismiss = new StudioButton(QStringLiteral("Dismiss"), QStringLiteral("xmark"));
        m_dismiss->setObjectName(name + QStringLiteral(".dismiss"));
        connect(m_dismiss, &QPushButton::clicked, this, [&navigator, item, record] { dismissItem(navigator, item, record); });
        actions->addWidget(m_dismiss);
    }
    column->addLayout(actions);
}

// The cards' callbacks keep a reference to `expandedExcerpts`, so the set must outlive them. No
// parent is passed to the cards, which leaves it to the caller to place them.
QList<RecommendationCard*> recommendations(Navigator& navigator, const ResearchPageState& state, const QList<QJsonObject>& items,
                                           const WorkspaceRecord& record, const QString& listName,
                                           QSet<QString>& expandedExcerpts)
{
    QList<RecommendationCard*> cards;
    for (int position = 0; position < items.size(); ++position) {
        // The key names the card by its place in the list, not by its item: the first card of a
        // list named "ideas" is "ideas.0", and its save button "ideas.0.save". The same key marks
        // its excerpt as open, so a rebuilt list finds the state again by position, and `listName`
        // must differ between lists that share a set.
        const QString key = listName + QLatin1Char('.') + QString::number(position);
        cards << new RecommendationCard(navigator, state, items.at(position), record, key, expandedExcerpts.contains(key),
                                        [&expandedExcerpts, key](bool open) {
                                            if (open)
                                                expandedExcerpts.insert(key);
                                            else
                                                expandedExcerpts.remove(key);
                                        });
    }
    return cards;
}

} // namespace quillmere::research
