#pragma once
// The two groups of settings the settings page builds itself: the posting-hours editor ("Preferred
// schedules": per platform the first and last posting hour and the default minute) and the idea
// refill group at the top of "Ideas & sources". Neither keeps state of its own: every control
// shows the stored setting and every choice is written at once; a failed write goes to the
// workspace's error and the control goes back to the stored value.

#include "design/controls/StudioChoiceSupport.h"
#include "design/theme/StudioSurface.h"

#include <QStringList>
#include <QWidget>

#include <vector>

class QLabel;

namespace quillmere {
class StudioGroupBox;
class StudioLabeledChoice;
class StudioToggle;
class Workspace;
}

namespace quillmere::settings {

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
    explicit PreferredSchedules(Workspace& workspace, QWidget* parent = nullptr);
    const std::vector<PostingHoursCard*>& cards() const { return m_cards; }
    PostingHoursCard* card(const QString& platform) const;

private:
    std::vector<PostingHoursCard*> m_cards;
};

// "Automatic idea refill": the switch and the target number of open ideas.
class IdeaRefillSettings final : public QWidget {
    Q_OBJECT
public:
    explicit IdeaRefillSettings(Workspace& workspace, QWidget* parent = nullptr);
    StudioToggle* automatic() const { return m_automatic; }
    StudioLabeledChoice* target() const { return m_target; }

private:
    void refresh();
    void write(const QString& key, const QJsonValue& value);

    Workspace& m_workspace;
    StudioToggle* m_automatic = nullptr;
    StudioLabeledChoice* m_target = nullptr;
};

// The minute's text: "Choose automatically" for -1, else ":05" for 5.
QString postingMinuteLabel(int minute);

} // namespace quillmere::settings
