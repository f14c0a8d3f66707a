/*
 * Checks timestamp text, clock pinning and accent colours without a GUI. Qt Test calls
 * stamps_data() first and then stamps() once for each row, which compares both spellings of one
 * time; the other two slots stand alone.
 */
#include <QTest>
#include <QTimeZone>

#include "app/Clock.h"
#include "app/SessionRecords.h"

using namespace Qt::StringLiterals;

class TestFormattersAndAccents : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stamps_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("file");
        const QTimeZone local = QTimeZone::systemTimeZone();
        QTest::newRow("early morning keeps its zeros")
            << QDateTime(QDate(2026, 3, 8), QTime(7, 9), local) << u"2026-03-08 07:09"_s << u"20260308-0709"_s;
        QTest::newRow("24-hour clock") << QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59), local)
                                       << u"2026-12-31 23:59"_s << u"20261231-2359"_s;
        QTest::newRow("midnight") << QDateTime(QDate(2027, 1, 1), QTime(0, 0), local) << u"2027-01-01 00:00"_s
                                  << u"20270101-0000"_s;
        // Without padding, the year 999 would give stamps of unequal length, which no longer sort
        // by date when compared as text.
        QTest::newRow("four-digit year") << QDateTime(QDate(999, 1, 2), QTime(3, 4), local) << u"0999-01-02 03:04"_s
                                         << u"09990102-0304"_s;
        // 16:30 UTC becomes 00:30 on the next day, so this row expects a system zone eight hours
        // ahead of UTC. The date has to move along with the hour.
        QTest::newRow("utc input shown in local time") << QDateTime(QDate(2026, 6, 1), QTime(16, 30), QTimeZone::utc())
                                                       << u"2026-06-02 00:30"_s << u"20260602-0030"_s;
    }

    void stamps()
    {
        QFETCH(QDateTime, time);
        QFETCH(QString, display);
        QFETCH(QString, file);
        QCOMPARE(displayTimestamp(time), display);
        QCOMPARE(fileStamp(time), file);
    }

    void clockCanBePinned()
    {
        const QDateTime fixed(QDate(2026, 12, 16), QTime(9, 5));
        {
            // The inner block ends the pin's lifetime before the last check, which needs the
            // running clock back.
            Clock::Override pin(fixed);
            QCOMPARE(displayTimestampNow(), u"2026-12-16 09:05"_s);
        }
        QVERIFY(Clock::now() != fixed);
    }

    void accentColours()
    {
        for (NORVELLEAccentTheme theme : allCases<NORVELLEAccentTheme>()) {
            const RgbColor c = accentColor(theme);
            QCOMPARE(c.alpha, 1.0);
            // Components are fractions, so a colour entered on a 0 to 255 scale fails here.
            QVERIFY(c.red >= 0 && c.red <= 1 && c.green >= 0 && c.green <= 1 && c.blue >= 0 && c.blue <= 1);
        }
        QCOMPARE(accentColor(NORVELLEAccentTheme::orange), (RgbColor{0.961, 0.306, 0.0}));
        QCOMPARE(accentColor(NORVELLEAccentTheme::blue), (RgbColor{0.20, 0.61, 1.0}));
        // Graphite is a very dark warm grey, not black.
        const RgbColor graphite = accentColor(NORVELLEAccentTheme::graphite);
        QVERIFY(graphite.red > graphite.blue && graphite.red > 0.1 && graphite.red < 0.2);
        // Adding or removing a theme needs this count changed.
        QCOMPARE(allCases<NORVELLEAccentTheme>().size(), 5);
    }
};

QTEST_GUILESS_MAIN(TestFormattersAndAccents)
#include "tst_formatters_and_accents.moc"
