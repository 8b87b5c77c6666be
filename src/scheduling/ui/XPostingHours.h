#pragma once
// The "X posting hours" panel under the scheduled list: today and tomorrow, each with the five
// fixed X posting hours (9, 11, 13, 15 and 17 o'clock local time) and what fills each one: the X
// post scheduled or published in that clock hour, "Nothing posted" once the hour is over, or
// "Open". It covers every project, reads only, and looks at the clock again every minute.

#include "workspace/WorkspaceRecord.h"

#include <QDateTime>
#include <QList>
#include <QTimeZone>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QTimer;
class QBoxLayout;

namespace quillmere::scheduling {

struct PostingHour {
    QDateTime start;
    QDateTime end;
    std::optional<WorkspaceRecord> post;
};

// The X posting hours of `day` in `zone`: for each fixed hour whose time exists that day (the next
// existing time in a gap, the first of a repeated hour), the clock hour containing it and the
// first X draft, in record order, queued, due, posting or posted within it (its postedAt, else its
// slot).
QList<PostingHour> xPostingHours(QDate day, const QList<WorkspaceRecord>& records, const QTimeZone& zone);

// An X draft that can fill an hour (queued, due, posting or posted) and its time: its postedAt,
// else its slot.
struct HourPost {
    QDateTime time;
    WorkspaceRecord post;
};
// Those of `records`, in record order; read once for every day shown.
QList<HourPost> xPostsHoldingHours(const QList<WorkspaceRecord>& records);
QList<PostingHour> xPostingHours(QDate day, const QList<HourPost>& posts, const QTimeZone& zone);

// What a row says after its hour: the post's text (else its title), "Nothing posted" or "Open".
QString postingHourText(const PostingHour& hour, const QDateTime& now);

class XPostingHoursView final : public QWidget {
    Q_OBJECT
public:
    using Now = std::function<QDateTime()>;
    // `now` is the program's clock; the zone is the computer's.
    XPostingHoursView(Now now, QWidget* parent = nullptr);

    void setRecords(const QList<WorkspaceRecord>& records);
    // Evaluates the panel again at the clock's current time.
    void refresh();
    // Side by side when both days fit the width, else stacked.
    bool sideBySide() const { return m_sideBySide; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* dayColumn(const QString& name, QDate day, const QDateTime& now);
    void arrange();

    Now m_now;
    QList<HourPost> m_posts;
    QTimer* m_timer;
    QWidget* m_days = nullptr;
    QBoxLayout* m_body;
    bool m_sideBySide = true;
};

} // namespace quillmere::scheduling
