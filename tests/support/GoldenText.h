#pragma once

#include <QString>
#include <QTest>

// Golden prompt texts under tests/fixtures. On a mismatch the text a test got
// is written to build/golden-actual/<same path> for a look (and, once read
// and found right, copied over the golden).

// The UTF-8 text of tests/fixtures/<relative>; empty when it is missing.
QString goldenText(const QString &relative);
void keepGoldenActual(const QString &relative, const QString &text);

#define QCOMPARE_GOLDEN(actual, relative)                                                                              \
    do {                                                                                                               \
        const QString goldenActual_ = (actual);                                                                        \
        const QString goldenExpected_ = goldenText(relative);                                                          \
        if (goldenActual_ != goldenExpected_)                                                                          \
            keepGoldenActual(relative, goldenActual_);                                                                 \
        QVERIFY2(!goldenExpected_.isEmpty(), "golden text missing");                                                   \
        QCOMPARE(goldenActual_, goldenExpected_);                                                                      \
    } while (false)
