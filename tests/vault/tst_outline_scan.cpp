/*
 * Checks that scoring an outline straight from UTF-8 bytes gives the same numbers as scoring it
 * from a decoded QString. Each phrase row is scored first from the string and then from a ScanText
 * read out of a temporary file, so a difference between the two routes fails the row. One
 * exhaustive pass over Unicode pins the folding facts that a byte search needs, and the other
 * tests pin which files are refused and how far into a file the search looks. The tests share no
 * state, so their order does not matter.
 */
#include <QTemporaryDir>
#include <QTest>

#include "app/TextFile.h"
#include "support/TestApp.h"
#include "vault/MainOutline.h"

using namespace Qt::StringLiterals;

class TestOutlineScan : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The byte search relies on these facts of Qt's case folding.
    void onlyTwoCharactersFoldIntoAsciiAndNothingFoldsIntoCjk()
    {
        // Code points are visited in rising order, so this list comes out sorted, which the
        // comparison at the end needs.
        QList<char32_t> intoAscii;
        for (char32_t cp = 0x80; cp <= 0x10FFFF; ++cp) {
            // Surrogates are halves of UTF-16 pairs and not characters, so they cannot form a
            // valid string of one character.
            if (cp >= 0xD800 && cp <= 0xDFFF)
                continue;
            const QString one = QString::fromUcs4(&cp, 1);
            const QString folded = one.toCaseFolded();
            if (folded == one)
                continue;
            for (char32_t out : folded.toUcs4()) {
                if (out < 0x80 && !intoAscii.contains(cp))
                    intoAscii.append(cp);
                const QChar::Category category = QChar::category(out);
                // If folding could produce a Chinese character, a space, a digit or punctuation, a
                // byte search for that character could miss text that folds into it. The
                // punctuation categories are consecutive in QChar::Category, so two comparisons
                // cover them. A failure prints the code point in hex.
                QVERIFY2(category != QChar::Letter_Other && category != QChar::Separator_Space &&
                             category != QChar::Number_DecimalDigit &&
                             (category < QChar::Punctuation_Connector || category > QChar::Punctuation_Other),
                         qPrintable(QString::number(cp, 16)));
            }
        }
        // U+017F, the long s, folds to s and U+212A, the Kelvin sign, folds to k. A byte search
        // has to handle just these two beside plain ASCII case.
        QCOMPARE(intoAscii, (QList<char32_t>{0x17F, 0x212A}));
    }

    void validityAgreesWithTheStrictDecoder_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ascii") << QByteArray("abc");
        QTest::newRow("chinese") << u"主纲要"_s.toUtf8();
        QTest::newRow("four bytes") << QByteArray("\xF0\x9F\x98\x80");
        QTest::newRow("noncharacter") << QByteArray("\xEF\xBF\xBF");
        // F4 8F BF BF is U+10FFFF, the last code point; the row with F4 90 80 80 is one step past
        // it.
        QTest::newRow("highest") << QByteArray("\xF4\x8F\xBF\xBF");
        QTest::newRow("overlong two") << QByteArray("\xC0\x80");
        QTest::newRow("overlong three") << QByteArray("\xE0\x80\x80");
        QTest::newRow("overlong four") << QByteArray("\xF0\x80\x80\x80");
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80");
        QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80");
        QTest::newRow("truncated") << QByteArray("a\xE4\xB8");
        QTest::newRow("stray continuation") << QByteArray("a\x80");
        QTest::newRow("FE") << QByteArray("\xFE");
        QTest::newRow("F5") << QByteArray("\xF5\x80\x80\x80");
        QTest::newRow("bad continuation") << QByteArray("\xE4\x41\x80");
    }
    void validityAgreesWithTheStrictDecoder()
    {
        QFETCH(QByteArray, bytes);
        // The rows carry no expected validity: what counts is that the quick check and the decoder
        // give the same answer for each input.
        QCOMPARE(TextFile::isValidUtf8(bytes), TextFile::decodeUtf8(bytes).has_value());
    }

    void phrasesMatchAsIfFolded_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("authority");
        QTest::addColumn<int>("content");
        QTest::newRow("plain prose") << u"# 第1章 雨夜\n\n雨下了一夜，不取消也不等。"_s << 0 << 0;
        QTest::newRow("upper-case canon counts for both spellings") << u"不能反向修正本文件 CANON"_s << 50 << 0;
        // One declaration more than the row above lifts the score from 50 to 75, so phrases add up
        // and the first match does not end the count.
        QTest::newRow("two declarations") << u"单文件原则。\n不能反向修正本文件 canon"_s << 75 << 0;
        QTest::newRow("synced copy, any case") << u"这个文件由 NORVELLE 从主纲要同步生成"_s << -30 << 0;
        QTest::newRow("long s folds into s") << u"# Canonical Synopſis\n"_s << 0 << 12;
        QTest::newRow("upper-case headings") << u"# CANONICAL SYNOPSIS\n"_s << 0 << 12;
        QTest::newRow("declaration in capitals") << u"CANONICAL NARRATIVE BLUEPRINT"_s << 0 << 10;
        QTest::newRow("kelvin sign beside a phrase") << u"K 唯一终稿主纲要承载体"_s << 50 << 10;
        QTest::newRow("phrase at the very end") << u"正文……唯一终版主纲"_s << 25 << 0;
        // The same word 经济 is worth nothing in body text and 12 in a heading, as the next row
        // shows.
        QTest::newRow("keyword outside headings") << u"经济很差。\n## 人物\n"_s << 0 << 0;
        QTest::newRow("keyword in a heading") << u"正文\n## 经济与资源\n"_s << 0 << 12;
    }
    void phrasesMatchAsIfFolded()
    {
        QFETCH(QString, text);
        QFETCH(int, authority);
        QFETCH(int, content);
        QCOMPARE(MainOutline::authorityScore(0, u"a/b.md"_s, text), authority);
        QCOMPARE(MainOutline::contentScore(0, text), content);
        // Read from a file (bytes searched without decoding, a BOM dropped) the answers are the same.
        QTemporaryDir dir;
        const QString path = dir.filePath(u"x.md"_s);
        writeTestFile(path, "\xEF\xBB\xBF" + text.toUtf8());
        const auto scan = MainOutline::ScanText::readPrefix(path, MainOutline::kAuthorityPrefix);
        // A refused file gives an empty optional, and QVERIFY leaves the test here before the
        // lines below dereference it.
        QVERIFY(scan);
        QCOMPARE(scan->text(), text);
        QCOMPARE(MainOutline::authorityScore(0, u"a/b.md"_s, *scan), authority);
        QCOMPARE(MainOutline::contentScore(0, *MainOutline::ScanText::readPrefix(path, 40000)), content);
    }

    void invalidOrLongFilesFollowTheTextRules()
    {
        QTemporaryDir dir;
        const QString bad = dir.filePath(u"bad.md"_s);
        // The phrase alone would score, but C0 80 is not valid UTF-8, so the file has to be
        // refused as a whole.
        writeTestFile(bad, "\xC0\x80 唯一终版主纲");
        QVERIFY(!MainOutline::ScanText::readPrefix(bad, 100));
        // A file longer than the prefix is only searched in its prefix.
        const QString longer = dir.filePath(u"long.md"_s);
        writeTestFile(longer, QString(50, u'字').toUtf8() + u"唯一终版主纲"_s.toUtf8());
        // The limit counts characters, not bytes: 50 stops right before the phrase, and 56 takes
        // in its six characters exactly. In bytes the filler alone is already 150 long.
        QCOMPARE(MainOutline::authorityScore(0, u"a/b.md"_s, *MainOutline::ScanText::readPrefix(longer, 50)), 0);
        QCOMPARE(MainOutline::authorityScore(0, u"a/b.md"_s, *MainOutline::ScanText::readPrefix(longer, 56)), 25);
    }

    // Validity is a property of the whole file, not of the prefix read.
    void notUtf8FurtherOn_data()
    {
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<bool>("readable");
        QTest::newRow("valid to the end") << u"尾声"_s.toUtf8() << true;
        QTest::newRow("a stray byte far on") << QByteArray("\xFF") << false;
        QTest::newRow("a surrogate far on") << QByteArray("\xED\xA0\x80") << false;
        // E5 AD are the first two of the three bytes of 字, so the file ends in the middle of a
        // character.
        QTest::newRow("cut off at the end") << QByteArray("\xE5\xAD") << false;
    }

    void notUtf8FurtherOn()
    {
        QFETCH(QByteArray, tail);
        QFETCH(bool, readable);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"主纲.md"_s);
        // Far past both prefixes, and past the first read chunk.
        const QByteArray head =
            u"# 唯一终版主纲\n"_s.toUtf8() + QString(MainOutline::kContentPrefix * 30, u'字').toUtf8();
        // The heading and the filler are valid UTF-8 and end on a whole character, so the tail
        // alone decides whether the file is readable.
        writeTestFile(path, head + tail);
        for (const qsizetype prefix : {MainOutline::kAuthorityPrefix, MainOutline::kContentPrefix})
            QCOMPARE(MainOutline::ScanText::readPrefix(path, prefix).has_value(), readable);
    }
};

// Runs the tests under QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestOutlineScan)
#include "tst_outline_scan.moc"
