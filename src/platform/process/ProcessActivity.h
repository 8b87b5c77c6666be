#pragma once
// A held process activity: while one is held, automatic posts are coming up and the process must
// not be suspended. Linux does not suspend a running process, so holding the token changes nothing
// else; the rule of when to hold it is kept all the same.

#include <QString>

namespace quillmere {

class ProcessActivity final {
public:
    explicit ProcessActivity(QString reason) : m_reason(std::move(reason)) {}
    ProcessActivity(const ProcessActivity&) = delete;
    ProcessActivity& operator=(const ProcessActivity&) = delete;
    const QString& reason() const { return m_reason; }

private:
    QString m_reason;
};

} // namespace quillmere
