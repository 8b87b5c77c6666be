#pragma once
// QTest's waiting checks, failing the running Google test. QTest's own only return from the test
// function and tell QTest's logger, which these programs never start, so a wait that timed out
// let its test pass unseen. Included in place of <QTest> wherever a test waits with them.

#include <QString>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

#undef QTRY_VERIFY_WITH_TIMEOUT
#undef QTRY_VERIFY
#undef QTRY_COMPARE_WITH_TIMEOUT
#undef QTRY_COMPARE

#define QTRY_VERIFY_WITH_TIMEOUT(expr, timeout)                                                                       \
    do {                                                                                                              \
        if (!QTest::qWaitFor([&]() { return bool(expr); }, timeout)) {                                                \
            ADD_FAILURE() << "Still false after " << (timeout) << " ms: " #expr;                                      \
            return;                                                                                                   \
        }                                                                                                             \
    } while (false)
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, 5000)

#define QTRY_COMPARE_WITH_TIMEOUT(actual, expected, timeout)                                                          \
    do {                                                                                                              \
        if (!QTest::qWaitFor([&]() { return (actual) == (expected); }, timeout)) {                                    \
            EXPECT_EQ(actual, expected) << "after " << (timeout) << " ms";                                            \
            return;                                                                                                   \
        }                                                                                                             \
    } while (false)
#define QTRY_COMPARE(actual, expected) QTRY_COMPARE_WITH_TIMEOUT(actual, expected, 5000)
