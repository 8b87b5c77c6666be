#pragma once
// What the newsletter feature shows while it works: whether a newsletter operation is running, and
// the send reviews prepared in this session.

#include "base/StatusField.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QUuid>

namespace quillmere::newsletters {

class NewsletterStatus final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NewsletterStatus)
public:
    using QObject::QObject;

    QUILLMERE_STATUS_FIELD(bool, substackBusy, setSubstackBusy)
    // Newsletter record id -> send review prepared for it in this session (not observed).
    QHash<QString, QUuid>& substackReviews() { return m_substackReviews; }

Q_SIGNALS:
    void substackBusyChanged();

private:
    bool m_substackBusy = false;
    QHash<QString, QUuid> m_substackReviews;
};

} // namespace quillmere::newsletters
