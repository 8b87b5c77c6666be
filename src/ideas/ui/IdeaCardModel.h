#pragma once
// The cards of the post ideas page as a list model: one row per listed idea, in the page's order,
// with what each card shows and whether its excerpt is expanded. Expanding is kept by idea, so it
// outlives updates of the list. A new list that keeps the same ideas in the same order changes
// only the rows whose card changed; any other list starts the model afresh.

#include "ideas/ui/IdeaCard.h"

#include <QAbstractListModel>
#include <QSet>

namespace quillmere::ideas {

class IdeaCardModel final : public QAbstractListModel {
    Q_OBJECT
public:
    explicit IdeaCardModel(QObject* parent = nullptr);

    void setCards(const QList<IdeaCardContent>& cards);
    const IdeaCardContent& card(int row) const { return m_rows.at(row).content; }
    int rowOf(const QString& ideaID) const;
    // Bumped each time the row's card or its expansion changes.
    quint64 revision(int row) const { return m_rows.at(row).revision; }

    bool isExpanded(int row) const;
    void setExpanded(int row, bool expanded);

    // What a screen reader says after a card's text: which keys act on it.
    void setKeysHint(const QString& hint) { m_keysHint = hint; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    struct Row {
        IdeaCardContent content;
        quint64 revision = 0;
    };

    QList<Row> m_rows;
    QSet<QString> m_expanded;
    QString m_keysHint;
    quint64 m_nextRevision = 1;
};

} // namespace quillmere::ideas
