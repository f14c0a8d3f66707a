#include <QTest>

#include "app/ByteSearch.h"
#include "app/ByteSearchKernels.h"

namespace {

bool naiveContains(const QByteArray &haystack, const QByteArray &needle)
{
    return haystack.indexOf(needle) >= 0;
}

// The byte at `k` is plain prose by the rule of plainProseRun (the two
// bytes after it exist).
bool plainAt(const QByteArray &bytes, qsizetype k)
{
    const auto b = static_cast<unsigned char>(bytes.at(k));
    const auto next = static_cast<unsigned char>(bytes.at(k + 1));
    const auto third = static_cast<unsigned char>(bytes.at(k + 2));
    return (b < 0x80 && !(b >= 'A' && b <= 'Z')) || (b >= 0x80 && b <= 0xBF) || (b >= 0xE4 && b <= 0xE9) ||
           (b == 0xE3 && next == 0x80 && third >= 0x80 && third <= 0xA9) ||
           (b == 0xEF && next == 0xBC && third >= 0x80 && third <= 0xA0);
}

// The run of whole blocks of `block` bytes, found a byte at a time.
qsizetype expectedRun(const QByteArray &bytes, qsizetype block)
{
    qsizetype run = 0;
    while (run + block + 2 <= bytes.size()) {
        for (qsizetype k = run; k < run + block; ++k) {
            if (!plainAt(bytes, k))
                return run;
        }
        run += block;
    }
    return run;
}

void addLoopColumn()
{
    QTest::addColumn<bool>("wide");
}

} // namespace

// The byte look of the keyword search, with the AVX2 loops and without:
// the same answer as a plain search wherever the needle lies against the
// blocks, and the run of plain prose a byte at a time gives.
class TestByteSearch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answersAsAPlainSearch_data()
    {
        QTest::addColumn<QByteArray>("needle");
        addLoopColumn();
        const QList<std::pair<const char *, QByteArray>> needles = {
            {"one byte", QByteArray("x")},
            {"two bytes", QByteArray("xy")},
            {"three bytes, first equals last", QByteArray("xyx")},
            {"one ideograph pair", QByteArray("叫量")},
            {"longer than a wide block", QByteArray("叫量月叫量月叫量月叫量月")},
        };
        for (const auto &[name, needle] : needles) {
            QTest::addRow("%s, sixteen at a time", name) << needle << false;
            QTest::addRow("%s, wide", name) << needle << true;
        }
    }
    void answersAsAPlainSearch()
    {
        QFETCH(QByteArray, needle);
        QFETCH(bool, wide);
        if (wide && !ByteSearchLoops::wideAvailable())
            QSKIP("this processor has no AVX2");
        const auto contains = [wide](const QByteArray &haystack, const QByteArray &bytes) {
            return ByteSearchLoops::containsBytes(haystack, bytes, wide);
        };
        // Filler of the needle's own bytes in another order, so that partial
        // matches (first or last byte alone, both with a wrong middle) are
        // everywhere.
        QByteArray filler;
        for (qsizetype k = needle.size() - 1; k >= 0; --k)
            filler += needle.at(k);
        filler += "a";
        for (int length = 0; length <= 110; ++length) {
            QByteArray haystack;
            while (haystack.size() < length)
                haystack += filler;
            haystack.truncate(length);
            QCOMPARE(contains(haystack, needle), naiveContains(haystack, needle));
            for (int at = 0; at + needle.size() <= length; ++at) {
                QByteArray planted = haystack;
                planted.replace(at, needle.size(), needle);
                QVERIFY2(contains(planted, needle), qPrintable(QStringLiteral("length %1, at %2").arg(length).arg(at)));
                // The needle cut short by one byte at the end is not found
                // unless the filler completes it.
                QByteArray cut = planted.left(at + needle.size() - 1);
                QCOMPARE(contains(cut, needle), naiveContains(cut, needle));
            }
        }
    }

    void emptyNeedleAndShortHaystack()
    {
        QVERIFY(containsBytes(QByteArrayView(), QByteArrayView()));
        QVERIFY(containsBytes("abc", QByteArrayView()));
        QVERIFY(!containsBytes("ab", "abc"));
        QVERIFY(!containsBytes(QByteArrayView(), "a"));
    }

    // Prose of ideographs and the punctuation the run takes, one other
    // sequence planted at every place: each set of loops ends its run at
    // the block it falls in, as a byte at a time finds, and so does the
    // whole run.
    void thePlainProseRunEndsAtTheBlockOfAnotherCharacter_data()
    {
        QTest::addColumn<QByteArray>("planted");
        addLoopColumn();
        const QList<std::pair<const char *, QByteArray>> planted = {
            {"nothing", QByteArray()},
            {"A", QByteArray("A")},
            {"Z", QByteArray("Z")},
            {"@ and [ beside the capitals", QByteArray("@[")},
            {"DEL and the last continuation byte", QByteArray("\x7F\xBF")},
            {"a lead of two bytes", QByteArray("\xDF")},
            {"the lead before U+4000", QByteArray("\xE3\x81\x80")},
            {"the lead after U+9FFF", QByteArray("\xEA")},
            {"the first and last plain leads", QByteArray("\xE4\xE9")},
            {"U+3029, the last CJK punctuation taken", QByteArray("\xE3\x80\xA9")},
            {"U+302A, a tone mark after it", QByteArray("\xE3\x80\xAA")},
            {"U+FF20, the last full-width form taken", QByteArray("\xEF\xBC\xA0")},
            {"U+FF21, a full-width capital", QByteArray("\xEF\xBC\xA1")},
            {"a curly quote", QByteArray("“")},
            {"a character beyond the BMP", QByteArray("😀")},
        };
        for (const auto &[name, bytes] : planted) {
            QTest::addRow("%s, sixteen at a time", name) << bytes << false;
            QTest::addRow("%s, wide", name) << bytes << true;
        }
    }
    void thePlainProseRunEndsAtTheBlockOfAnotherCharacter()
    {
        QFETCH(QByteArray, planted);
        QFETCH(bool, wide);
        if (wide && !ByteSearchLoops::wideAvailable())
            QSKIP("this processor has no AVX2");
        const QByteArray prose = QByteArrayLiteral("风从河上来，旧城。灯火、《夜》：雨？ab 1\n");
        QByteArray filler;
        while (filler.size() < 160)
            filler += prose;
        for (int length = 0; length <= 150; length += 7) {
            for (int at = 0; at <= length; ++at) {
                const QByteArray bytes = filler.left(at) + planted + filler.mid(at, length - at);
                const auto *const data = reinterpret_cast<const unsigned char *>(bytes.constData());
                const auto size = std::size_t(bytes.size());
                if (wide)
                    QCOMPARE(qsizetype(ByteSearchKernels::plainRunWide(data, size)), expectedRun(bytes, 32));
                else
                    QCOMPARE(qsizetype(ByteSearchKernels::plainRunNarrow(data, size)), expectedRun(bytes, 16));
                QCOMPARE(ByteSearchLoops::plainProseRun(bytes, wide), expectedRun(bytes, 16));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestByteSearch)
#include "tst_byte_search.moc"
