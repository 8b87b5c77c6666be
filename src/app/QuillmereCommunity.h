#pragma once
// Help, feedback and support links, the support-reminder throttle and the review request.

#include "base/RawValues.h"

#include <QDateTime>
#include <QSettings>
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

inline constexpr const char* completedWritingKey = "quillmere.community.completedWriting";
inline constexpr const char* supportActionsKey = "quillmere.community.supportActions";
inline constexpr const char* supportOptedOutKey = "quillmere.community.supportOptedOut";
inline constexpr const char* supportPresentedAtKey = "quillmere.community.supportPresentedAt";

// The actions named in a recorded-actions text; unknown words and empty pieces are dropped.
std::set<Action> clicked(const QString& text);
// Adds the action to the recorded ones; true when all five have now been taken.
bool record(Action action, QSettings& defaults);
// Whether the reminder may be offered now; answering true records the offer.
bool claim(const QDateTime& now, QSettings& defaults);

} // namespace QuillmereSupportReminder

template <> struct RawValueTable<QuillmereSupportReminder::Action> {
    static constexpr RawValue<QuillmereSupportReminder::Action> values[]{
        {QuillmereSupportReminder::Action::tip, u"tip"}, {QuillmereSupportReminder::Action::feedback, u"feedback"},
        {QuillmereSupportReminder::Action::share, u"share"}, {QuillmereSupportReminder::Action::support, u"support"},
        {QuillmereSupportReminder::Action::apps, u"apps"}};
};

namespace QuillmereReview {
inline constexpr const char* appStoreReviewRequestedKey = "quillmere.community.appStoreReviewRequested";
// No App Store build exists on this platform, so no environment ever allows the request.
bool allowsRequest(const std::optional<QString>& environment);
bool claimRequest(QSettings& defaults);
} // namespace QuillmereReview

} // namespace quillmere
