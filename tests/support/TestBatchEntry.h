#pragma once

// Included by a generated batch of tests (tests/CMakeLists.txt) before its
// sources. A test's QTEST_MAIN, QTEST_GUILESS_MAIN or QTEST_APPLESS_MAIN then
// defines its entry, named by NORVELLE_TEST_ENTRY (set before each source),
// instead of `main`; the test's own executable has a `main` that calls it.
// The entry's body is Qt's own main of a test.

#include <QTest>

#undef QTEST_MAIN_WRAPPER
#define QTEST_MAIN_WRAPPER(TestObject, ...) \
    int NORVELLE_TEST_ENTRY(int argc, char *argv[]) \
    { \
        TESTLIB_SELFCOVERAGE_START(#TestObject) \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>(); \
        __VA_ARGS__ \
        TestObject tc; \
        QTEST_SET_MAIN_SOURCE_PATH \
        return QTest::qExec(&tc, argc, argv); \
    }
