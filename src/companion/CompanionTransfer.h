#pragma once
// Another workspace manages the phone sync and may hand it over to this one.

#include <QString>
#include <QUuid>

namespace quillmere {

struct CompanionTransfer {
    QUuid previousWorkspace;
    QString accountKey;

    bool operator==(const CompanionTransfer&) const = default;
};

} // namespace quillmere
