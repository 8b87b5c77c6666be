#pragma once
// Help, feedback and support links, the support-reminder throttle and the review request.

#include "platform/preferences/Preferences.h"
#include "base/RawValues.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <array>
#include <optional>
#include <set>

namespace quillmere {

namespace QuillmereCommunity {
QUrl website();
QUrl apps();
QUrl support();
QUrl websiteHelp();
QUrl feedback();
QUrl newsletter();
QUrl tips();
} // namespace QuillmereCommunity

namespace QuillmereSupportReminder {

enum class Action { tip, feedback, share, support, apps };
inline constexpr std::array<Action, 5> allActions = {Action::tip, Action::feedback, Action::share, Action::support,
                                                     Action::apps};

// The actions named in a recorded-actions text; unknown words and empty pieces are dropped.
std::set<Action> clicked(const QString& text);
// Adds the action to the recorded ones; true when all five have now been taken.
bool record(Action action, Preferences& defaults);
// Whether the reminder may be offered now; answering true records the offer.
bool claim(const QDateTime& now, Preferences& defaults);

} // namespace QuillmereSupportReminder

template <> struct RawValueTable<QuillmereSupportReminder::Action> {
    static constexpr RawValue<QuillmereSupportReminder::Action> values[]{
        {QuillmereSupportReminder::Action::tip, u"tip"}, {QuillmereSupportReminder::Action::feedback, u"feedback"},
        {QuillmereSupportReminder::Action::share, u"share"}, {QuillmereSupportReminder::Action::support, u"support"},
        {QuillmereSupportReminder::Action::apps, u"apps"}};
};

namespace QuillmereReview {
// No App Store build exists on this platform, so no environment ever allows the request.
bool allowsRequest(const std::optional<QString>& environment);
bool claimRequest(Preferences& defaults);
} // namespace QuillmereReview

} // namespace quillmere
