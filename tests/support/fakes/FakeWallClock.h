#pragma once
// A wall clock that stands where the test puts it and moves only when the test moves it.

#include "base/WallClock.h"

#include <QTimeZone>

#include <chrono>

namespace quillmere::test {

class FakeWallClock final : public WallClock {
public:
    explicit FakeWallClock(QDateTime at = QDateTime(QDate(2026, 1, 1), QTime(12, 0), QTimeZone::utc()))
        : m_now(at.toUTC())
    {
    }

    QDateTime now() const override { return m_now; }
    void set(const QDateTime& at) { m_now = at.toUTC(); }
    void advance(std::chrono::milliseconds by) { m_now = m_now.addMSecs(by.count()); }

private:
    QDateTime m_now;
};

} // namespace quillmere::test
