#include <QTest>

#include "app/Hashing.h"
#include "app/Sha256Stream.h"

using namespace Qt::StringLiterals;

// The stream's value is that of the whole text's UTF-8 at once, however the
// text is cut into pieces: what QString::toUtf8 makes of it, lone surrogates
// included.
class TestSha256Stream : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theTextsGiveTheBytesOfTheirWholeText_data()
    {
        QTest::addColumn<QStringList>("pieces");
        QTest::newRow("nothing") << QStringList{};
        QTest::newRow("empty pieces") << QStringList{QString(), QString()};
        QTest::newRow("ascii, latin, chinese") << QStringList{u"abc"_s, u"Ä|ß"_s, u"第一章 风起"_s};
        QTest::newRow("beyond U+FFFF") << QStringList{u"\U00020000\U0001F600x"_s};
        QTest::newRow("a pair split between two pieces")
            << QStringList{u"甲\xD840"_s, u"\xDC00乙"_s};
        QTest::newRow("a pair split by an empty piece") << QStringList{u"\xD840"_s, QString(), u"\xDC00"_s};
        QTest::newRow("a lone high surrogate before a separator") << QStringList{u"甲\xD800"_s, u"\x1F"_s};
        QTest::newRow("a lone high surrogate at the end") << QStringList{u"a"_s, u"\xD800"_s};
        QTest::newRow("a lone low surrogate") << QStringList{u"\xDC00乙"_s, u"\xDC01"_s};
        QTest::newRow("a low before a high") << QStringList{u"\xDC00\xD800"_s};
        QTest::newRow("two highs, then a low") << QStringList{u"\xD800\xD801\xDC00"_s};
        // Texts far longer than the stream's buffer, pairs and three-byte
        // characters across each of its rounds.
        QString pairs;
        for (int i = 0; i < 40'000; ++i)
            pairs += (i % 3 == 0 ? u"\U00020000"_s : i % 3 == 1 ? u"风"_s : u"a"_s);
        QTest::newRow("long texts") << QStringList{pairs, QString(70'000, u'雨'), u"x"_s + pairs};
        QTest::newRow("a long text ending in a lone high surrogate")
            << QStringList{QString(65'535, u'a') + QChar(0xD800), u"b"_s};
    }
    void theTextsGiveTheBytesOfTheirWholeText()
    {
        QFETCH(QStringList, pieces);
        Hashing::Sha256Stream stream;
        for (const QString &piece : pieces)
            stream.addText(piece);
        QCOMPARE(stream.finishHex(), Hashing::sha256HexOfBytes(pieces.join(QString()).toUtf8()));

        // One character at a time, separators as ASCII.
        Hashing::Sha256Stream byUnit;
        const QString whole = pieces.join(QString());
        for (const QChar unit : whole) {
            if (unit.unicode() < 0x80)
                byUnit.addAscii(char(unit.unicode()));
            else
                byUnit.addText(QStringView(&unit, 1));
        }
        QCOMPARE(byUnit.finishHex(), Hashing::sha256HexOfBytes(whole.toUtf8()));
    }

    void bytesAndTextsMix()
    {
        Hashing::Sha256Stream stream;
        stream.add("abc");
        stream.addText(u"甲\xD800"_s);
        stream.add(QByteArray(100'000, 'z'));
        stream.addAscii('\n');
        stream.addText(u"乙"_s);
        const QByteArray expected = "abc" + u"甲\xD800"_s.toUtf8() + QByteArray(100'000, 'z') + "\n" + u"乙"_s.toUtf8();
        QCOMPARE(stream.finishHex(), Hashing::sha256HexOfBytes(expected));
        QCOMPARE(Hashing::Sha256Stream().finishHex(),
                 u"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"_s);
    }
};

QTEST_GUILESS_MAIN(TestSha256Stream)
#include "tst_sha256_stream.moc"
