/*
 * Keeps the rows behind the card list and reports each change as narrowly as it can: one
 * dataChanged for a changed card, a reset when the ideas or their order differ. Every row written
 * takes the next value of a single counter, so a revision never comes back, even after a reset,
 * and a cached layout can be checked against it. Expansion lives apart from the rows, keyed by
 * idea id.
 */
#include "ideas/ui/IdeaCardModel.h"

#include "workspace/RecordKinds.h"

namespace quillmere::ideas {

IdeaCardModel::IdeaCardModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void IdeaCardModel::setCards(const QList<IdeaCardContent>& cards)
{
    bool sameIdeas = cards.size() == m_rows.size();
    // Testing sameIdeas first stops at the first mismatch and keeps the lookup in m_rows within
    // bounds when the sizes differ. Going from A, B to B, A counts as different ideas and resets.
    for (qsizetype i = 0; sameIdeas && i < cards.size(); ++i)
        sameIdeas = cards.at(i).idea.id() == m_rows.at(i).content.idea.id();
    if (!sameIdeas) {
        beginResetModel();
        m_rows.clear();
        m_rows.reserve(cards.size());
        for (const IdeaCardContent& card : cards)
            m_rows.append({card, m_nextRevision++});
        endResetModel();
        return;
    }
    for (qsizetype i = 0; i < cards.size(); ++i) {
        if (cards.at(i) == m_rows.at(i).content)
            continue;
        // The row is replaced before the signal, so a view that reads it in response gets the new
        // content and revision.
        m_rows[i] = {cards.at(i), m_nextRevision++};
        const QModelIndex changed = index(int(i));
        Q_EMIT dataChanged(changed, changed);
    }
}

int IdeaCardModel::rowOf(const QString& ideaID) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).content.idea.id() == ideaID)
            return int(i);
    }
    return -1;
}

// Needs a valid row; setExpanded() checks the range before it calls this.
bool IdeaCardModel::isExpanded(int row) const { return m_expanded.contains(m_rows.at(row).content.idea.id()); }

void IdeaCardModel::setExpanded(int row, bool expanded)
{
    if (row < 0 || row >= m_rows.size() || isExpanded(row) == expanded)
        return;
    const QString id = m_rows.at(row).content.idea.id();
    if (expanded)
        m_expanded.insert(id);
    else
        m_expanded.remove(id);
    m_rows[row].revision = m_nextRevision++;
    const QModelIndex changed = index(row);
    Q_EMIT dataChanged(changed, changed);
}

int IdeaCardModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant IdeaCardModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const IdeaCardContent& card = m_rows.at(index.row()).content;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return card.idea.title();
    case Qt::ToolTipRole: return {};
    case Qt::AccessibleDescriptionRole: {
        QStringList parts;
        const QString text = card.idea[RecordField::text].trimmed();
        if (!text.isEmpty())
            parts << text;
        if (card.filter != QLatin1String("picked") && !card.writingAvailable && !card.writingMissing.isEmpty())
            parts << card.writingMissing;
        if (!m_keysHint.isEmpty())
            parts << m_keysHint;
        return parts.join(QLatin1Char(' '));
    }
    default: return {};
    }
}

} // namespace quillmere::ideas
