#pragma once
// What the newsletter feature shows while it works: whether a newsletter operation is running, and
// the send reviews prepared in this session.

#include "base/StatusField.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace quillmere {
class Workspace;
struct WorkspaceRecord;
} // namespace quillmere

namespace quillmere::newsletters {

class NewsletterStatus final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NewsletterStatus)
public:
    using QObject::QObject;

    QUILLMERE_STATUS_FIELD(bool, substackBusy, setSubstackBusy)
    // Newsletter record id -> send review prepared for it in this session (not observed).
    QHash<QString, QUuid>& substackReviews() { return m_substackReviews; }
    // Where a newsletter's cover picture is stored, which only the media layer knows; the program
    // sets it once so that every page sends the same bodies (`NewsletterBodies::document(coverFile)`).
    std::function<std::optional<QString>(const Workspace& workspace, const WorkspaceRecord& newsletter)> coverFile;

Q_SIGNALS:
    void substackBusyChanged();

private:
    bool m_substackBusy = false;
    QHash<QString, QUuid> m_substackReviews;
};

} // namespace quillmere::newsletters
