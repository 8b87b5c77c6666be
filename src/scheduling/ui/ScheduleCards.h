#pragma once
// The schedule page's list: its rows (day headings, draft and newsletter cards, published-post
// cards and the "Other activity" heading) as one list model, drawn by one delegate. The rows are
// rebuilt from a listing and a feed the page hands in; a rebuild that keeps the same items only
// repaints them, so the current card, the selection and the scroll position survive a save. Each
// card leads with its platform's mark, and a draft whose image is being made shows a small
// turning progress ring.

#include "model/CompanionSchedule.h"
#include "scheduling/ScheduleRoutes.h"
#include "workspace/WorkspaceRecord.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QHash>
#include <QListView>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTimeZone>

#include <functional>
#include <optional>
#include <variant>

namespace quillmere::scheduling {

// One row of the list.
struct ScheduleRow {
    enum class Kind { dayHeading, otherActivity, card, published };
    Kind kind = Kind::card;
    // The heading's text, for the two heading kinds.
    QString heading;
    // The record of a card, the entry of a published card.
    WorkspaceRecord record;
    CompanionPublication entry;

    QString id() const;
};

class ScheduleListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        kindRole = Qt::UserRole + 1,
        idRole,
        headlineRole,
        detailRole,
        metaRole,
        platformRole,
        noteRole,
        // The platform key whose mark leads the card ("x", "substack", ...).
        markRole,
        // The turn of the progress ring while the draft's image is being made; none otherwise.
        progressRole,
    };

    explicit ScheduleListModel(QObject* parent = nullptr);

    // Shows `rows`: the same items in the same order repaint, anything else is laid out afresh.
    void setRows(QList<ScheduleRow> rows);
    void setProjectNames(QHash<QString, QString> names) { m_projectNames = std::move(names); }
    // The ids of the posted drafts: a published entry without links that stands for one of them
    // can take a link; any other says it has none.
    void setPostedDrafts(QSet<QString> ids) { m_postedDrafts = std::move(ids); }
    void setSection(ScheduleSection section) { m_section = section; }
    // The drafts whose image is being made: their cards show the progress ring.
    void setGeneratingImages(QSet<QString> ids);
    // Turns the rings one step.
    void advanceProgress();

    const ScheduleRow& row(int index) const { return m_rows[index]; }
    int rowOf(const QString& id) const;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // "Quillmere" for a record whose project is missing.
    QString projectName(const WorkspaceRecord& record) const;

private:
    QList<ScheduleRow> m_rows;
    QHash<QString, QString> m_projectNames;
    QSet<QString> m_postedDrafts;
    QSet<QString> m_generatingImages;
    int m_progressStep = 0;
    ScheduleSection m_section = ScheduleSection::scheduled;

    void repaintCards(const QSet<QString>& ids);
};

class ScheduleCardDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int cardHeight = 92;
    static constexpr int headingHeight = 34;

    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The cards, walked with the keyboard: the arrows pass over the headings, and the list never holds
// the focus without a card current and selected, so the keyboard's place always shows and that
// card's actions stay offered. It draws its rows with a ScheduleCardDelegate.
class ScheduleCardList final : public QListView {
    Q_OBJECT
public:
    explicit ScheduleCardList(QWidget* parent = nullptr);
    // Return or Enter on a card.
    std::function<void()> activate;
    // With the focus here and no card selected, the current card (else the first) becomes it.
    void showACard();

protected:
    void focusInEvent(QFocusEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool isCard(const QModelIndex& index) const;
};

// The start of the local day of the record's scheduled time, none when it has none.
std::optional<QDate> scheduledDay(const WorkspaceRecord& record, const QTimeZone& zone);
// The rows of the shown list of a tab: on the Scheduled tab a day heading before each new day
// ("Time unavailable" for items without a time); on the Published tab the feed's entries, then
// "Other activity" and the listed records the feed does not stand for.
QList<ScheduleRow> scheduleRows(ScheduleSection section, const QList<WorkspaceRecord>& shown,
                                const QList<CompanionPublication>& feed, const QTimeZone& zone, const QLocale& locale);

// A newsletter's status line, by its state.
QString newsletterStatus(const WorkspaceRecord& newsletter);
// The text under a draft card's title: its status words, LinkedIn destination and errors.
QStringList draftCardNotes(const WorkspaceRecord& draft);
// A time as the cards write it: abbreviated date and shortened time, in the local zone.
QString cardTime(const QDateTime& time, const QLocale& locale);

} // namespace quillmere::scheduling
