#pragma once
// The scheduling feature's settings section, "Preferred schedules": per platform the first and
// last posting hour and the default minute. It keeps no state of its own: every control shows the
// stored setting and every choice is written at once; a failed write goes to the workspace's error
// and the control goes back to the stored value.

#include "design/controls/StudioChoiceSupport.h"
#include "design/theme/StudioSurface.h"

#include <QStringList>
#include <QWidget>

#include <vector>

class QLabel;

namespace quillmere {
class PageRegistry;
class StudioLabeledChoice;
class Workspace;
}

namespace quillmere::scheduling {

// One platform's card: its mark and name over its three choices.
class PostingHoursCard final : public StudioSurface {
    Q_OBJECT
public:
    PostingHoursCard(Workspace& workspace, const QString& platform, QWidget* parent = nullptr);
    const QString& platform() const { return m_platform; }
    StudioLabeledChoice* firstHour() const { return m_first; }
    StudioLabeledChoice* lastHour() const { return m_last; }
    StudioLabeledChoice* minute() const { return m_minute; }
    // Shows the stored values again.
    void refresh();

private:
    void write(int first, int last, int minute);
    void placeLastHour(int first);
    StudioChoiceLabel hourLabel() const;

    Workspace& m_workspace;
    QString m_platform;
    StudioLabeledChoice* m_first = nullptr;
    StudioLabeledChoice* m_last = nullptr;
    StudioLabeledChoice* m_minute = nullptr;
    // The text of each hour of the day, read once when the card is built.
    QStringList m_hourLabels;
    // The first hour the last-hour list starts at.
    int m_lastFrom = -1;
};

// "Preferred schedules": the explanation, then one card per social platform.
class PreferredSchedules final : public QWidget {
    Q_OBJECT
public:
    // Lists the section in the settings page with this as its content.
    static void registerIn(PageRegistry& registry);

    explicit PreferredSchedules(Workspace& workspace, QWidget* parent = nullptr);
    const std::vector<PostingHoursCard*>& cards() const { return m_cards; }
    PostingHoursCard* card(const QString& platform) const;

private:
    std::vector<PostingHoursCard*> m_cards;
};

// The minute's text: "Choose automatically" for -1, else ":05" for 5.
QString postingMinuteLabel(int minute);

} // namespace quillmere::scheduling
