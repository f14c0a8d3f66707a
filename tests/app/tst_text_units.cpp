/*
 * Checks the text helpers for counting, cutting, comparing, lower-casing and folding against fixed
 * expectations or against a plainer computation of the same answer. The grapheme tests put each
 * text through one QTextBoundaryFinder pass over the whole string, mostly by way of the wholeText
 * functions, and require the helper to land on the same offsets. The UTF-8 excerpt is compared
 * with the excerpt of the decoded string, and lower-casing with QString::toLower. Offsets and
 * lengths are UTF-16 units throughout, while head, tail and window counts are grapheme clusters,
 * so the two must not be mixed when a row is added.
 */
#include <QStringDecoder>
#include <QTest>
#include <QTextBoundaryFinder>

#include "app/CaseInsensitiveNeedle.h"
#include "app/TextExcerpt.h"
#include "app/TextUnits.h"

using namespace Qt::StringLiterals;

namespace {

// The prefix of `count` clusters by one analysis of the whole text.
QString wholeTextPrefix(const QString &text, qsizetype count)
{
    // The finder refers to the characters of `text` and starts at offset 0, so a call to
    // toNextBoundary gives the end of the next cluster.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype position = 0;
    for (qsizetype seen = 0; seen < count; ++seen) {
        const qsizetype next = finder.toNextBoundary();
        // Past the end the finder answers -1. Leaving `position` alone then makes an oversized
        // count return the whole text: "ab" with count 1000 stops at 2, not at -1.
        if (next < 0)
            break;
        position = next;
    }
    return text.left(position);
}

// The excerpt by one analysis of the whole trimmed text.
QString wholeTextExcerpt(const QString &text, qsizetype head, qsizetype tail)
{
    // Trimming comes first because all the boundaries below are offsets into the trimmed string,
    // and the threshold counts its clusters without the surrounding blanks.
    const QString trimmed = TextUnits::trimmed(text);
    // Entry i is where cluster i starts, and the last entry is the end of the text. The leading 0
    // is put in by hand, since the finder reports the boundary after its position and so never
    // gives the start.
    QList<qsizetype> boundaries{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, trimmed);
    for (qsizetype next = 0; (next = finder.toNextBoundary()) > 0;)
        boundaries.append(next);
    // One less than the boundaries: 216 single-unit characters give 217 entries. An empty text has
    // the lone 0 and so no clusters.
    const qsizetype clusters = boundaries.size() - 1;
    // With head 10 and tail 5, 215 clusters come back untouched and 216 are cut. Past this test
    // both indexes below are in range and the two ends cannot overlap.
    if (clusters <= head + tail + 200)
        return trimmed;
    // For 216 clusters, head 10 and tail 5, this keeps the units before boundaries[10] and from
    // boundaries[211] on. A head of 0 takes left(0), and a tail of 0 starts at the end of the
    // text, so that side is empty and the marker stays.
    return trimmed.left(boundaries[head]) + u"\n\n[...中段省略，保留前部调用闸门与末尾终检...]\n\n"_s +
           trimmed.mid(boundaries[clusters - tail]);
}

// The window of `count` clusters around [start, end) by one analysis of the
// whole text.
TextUnits::GraphemeWindow wholeTextWindow(const QString &text, qsizetype start, qsizetype end, qsizetype count)
{
    // Same layout as in wholeTextExcerpt: cluster starts, then the end of the text.
    QList<qsizetype> boundaries{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype next = 0; (next = finder.toNextBoundary()) > 0;)
        boundaries.append(next);
    // The boundary at or before `start`, then `count` more; at or after `end`, then `count` more.
    qsizetype before = 0;
    // Stops at the last boundary not beyond `start`, so a start inside a cluster moves back to
    // that cluster's beginning. With boundaries 0, 1, 3, 4 and start 2, `before` ends at index 1,
    // offset 1.
    while (before + 1 < boundaries.size() && boundaries[before + 1] <= start)
        ++before;
    // The mirror image, walking down from the end to the first boundary not before `end`. With the
    // same boundaries and end 2, `after` ends at index 2, offset 3, so a count of 0 gives [1, 3),
    // the whole cluster.
    qsizetype after = boundaries.size() - 1;
    while (after > 0 && boundaries[after - 1] >= end)
        --after;
    // Widening moves by clusters, not units, and is clamped at both ends of the text: count 1
    // turns [1, 3) into [0, 4), and a larger count gives the same. The explicit template argument
    // is needed because the literal 0 is an int and would not deduce together with qsizetype.
    return {boundaries[std::max<qsizetype>(before - count, 0)],
            boundaries[std::min<qsizetype>(after + count, boundaries.size() - 1)]};
}

} // namespace

// Qt Test pairs a slot with the one of the same name plus _data and runs it once per row. The
// column names and types given there must match the QFETCH lines in the test, or the run aborts.
class TestTextUnits : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void punctuationOrSymbol_data()
    {
        QTest::addColumn<uint>("codePoint");
        QTest::addColumn<bool>("expected");
        QTest::newRow("comma") << uint(u',') << true;
        QTest::newRow("ideographic comma") << uint(0x3001) << true;
        QTest::newRow("corner bracket") << uint(0x300C) << true;
        QTest::newRow("em dash") << uint(0x2014) << true;
        QTest::newRow("low line") << uint(u'_') << true;
        QTest::newRow("yen sign") << uint(0x00A5) << true;
        QTest::newRow("plus") << uint(u'+') << true;
        // Takes two UTF-16 units, which is why the column holds whole code points rather than
        // QChar values.
        QTest::newRow("emoji beyond the BMP") << uint(0x1F600) << true;
        QTest::newRow("ideograph") << uint(0x96E8) << false;
        QTest::newRow("digit") << uint(u'7') << false;
        // A combining mark is neither punctuation nor a symbol, although it is no letter or digit
        // either.
        QTest::newRow("combining mark") << uint(0x0301) << false;
        QTest::newRow("ideographic space") << uint(0x3000) << false;
        QTest::newRow("tab") << uint(u'\t') << false;
    }

    void punctuationOrSymbol()
    {
        QFETCH(uint, codePoint);
        QFETCH(bool, expected);
        QCOMPARE(TextUnits::isPunctuationOrSymbol(char32_t(codePoint)), expected);
    }

    void containsCaseInsensitive_data()
    {
        QTest::addColumn<QString>("haystack");
        QTest::addColumn<QString>("needle");
        QTest::addColumn<bool>("contained");
        // An empty needle counts as not found, even in an empty text. QString::contains would
        // answer true in both cases, so it cannot stand in for this function unguarded.
        QTest::newRow("empty needle") << u"雨夜"_s << QString() << false;
        QTest::newRow("both empty") << QString() << QString() << false;
        QTest::newRow("Latin case") << u"Chapter ONE"_s << u"one"_s << true;
        QTest::newRow("CJK") << u"第3章 雨夜"_s << u"雨夜"_s << true;
        QTest::newRow("absent") << u"雨夜"_s << u"晴天"_s << false;
    }

    void containsCaseInsensitive()
    {
        QFETCH(QString, haystack);
        QFETCH(QString, needle);
        QFETCH(bool, contained);
        QCOMPARE(TextUnits::containsCaseInsensitive(haystack, needle), contained);
    }

    void codePointLess_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("less");
        // U+FF5C sorts before U+20000 by scalar value, after it in UTF-16.
        QTest::newRow("BMP before supplementary") << u"\uFF5C"_s << u"\U00020000"_s << true;
        // U+20000 is stored as D840 DC00, and D840 is below FF5C, so a comparison unit by unit
        // would get this row and the one above wrong.
        QTest::newRow("supplementary after BMP") << u"\U00020000"_s << u"\uFF5C"_s << false;
        // U+4E00 is also below the surrogate range, so here both orders agree.
        QTest::newRow("below surrogates") << u"\u4E00"_s << u"\U00020000"_s << true;
        QTest::newRow("prefix first") << u"本"_s << u"本书"_s << true;
        // Equal strings are not less than each other, as a strict ordering for sorting requires.
        QTest::newRow("equal") << u"本书"_s << u"本书"_s << false;
        // The strings agree up to 本, then 书 (U+4E66) meets 地 (U+5730), so the smaller scalar
        // decides.
        QTest::newRow("本书 before 本地") << u"System-1 本书记忆"_s << u"System-1 本地关键词"_s << true;
    }

    void codePointLess()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, less);
        QCOMPARE(TextUnits::codePointLess(a, b), less);
    }

    // Chapter lengths count scalars that are not blank, unlike the grapheme count.
    void trimmedKeepingIndent_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Three blank lines go, one ended by CR LF and one holding an ideographic space. The cut
        // falls after the last line break before the text, which keeps the two spaces that indent
        // 第一段.
        QTest::newRow("indent after blank lines")
            << u"\n \r\n\u3000\n\u3000\u3000第一段\n"_s << u"\u3000\u3000第一段"_s;
        // The blanks after 乙 go along with the line breaks, while the indent of the inner line is
        // left as it is.
        QTest::newRow("indent at the start")
            << u"\u3000\u3000甲\n\u3000\u3000乙\u3000\n\n"_s << u"\u3000\u3000甲\n\u3000\u3000乙"_s;
        QTest::newRow("ascii indent kept too") << u"\n  甲"_s << u"  甲"_s;
        QTest::newRow("blank only") << u"\u3000\n \n"_s << QString();
        QTest::newRow("no break before") << u"甲"_s << u"甲"_s;
    }
    void trimmedKeepingIndent()
    {
        QFETCH(QString, text);
        // QTEST fetches the "expected" column itself, so it is not fetched above.
        QTEST(TextUnits::trimmedKeepingIndent(text), "expected");
    }

    void nonBlankCharacterCount_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("nonBlank");
        QTest::addColumn<qsizetype>("graphemes");
        QTest::newRow("CJK with blanks") << u" 雨夜\n\u3000来客\t"_s << qsizetype(4) << qsizetype(4);
        QTest::newRow("emoji, one scalar") << u"👍"_s << qsizetype(1) << qsizetype(1);
        // The two counts part here: the letter and its accent are two scalars but one cluster.
        QTest::newRow("combining accent, two scalars") << u"e\u0301"_s << qsizetype(2) << qsizetype(1);
        QTest::newRow("line breaks of every kind") << u"甲\r\n乙\u2028丙\u00A0"_s << qsizetype(3) << qsizetype(3);
        // Seven ideographs plus 、, U+009F and U+200B make 10. The last two are invisible, yet they
        // lie just outside the ranges of space separators and must be counted.
        QTest::newRow("space separators of every range, their neighbours counted")
            << u"甲\u00A0乙\u1680丙\u2000丁\u200A戊\u202F己\u205F庚\u3000、\u009F\u200B"_s << qsizetype(10)
            << qsizetype(10);
        QTest::newRow("empty") << QString() << qsizetype(0) << qsizetype(0);
    }

    void nonBlankCharacterCount()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, nonBlank);
        QFETCH(qsizetype, graphemes);
        QCOMPARE(TextUnits::nonBlankCharacterCount(text), nonBlank);
        QCOMPARE(TextUnits::nonWhitespaceCharacterCount(text), graphemes);
    }

    // Counted in stretches: units that stand alone one by one, the rest by
    // the boundary finder; the count is that of one analysis of the whole text.
    void graphemeCountOfMixedTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("accents after ideographs and ASCII") << u"雨夜e\u0301来客a\u0301\u0302b"_s;
        // A cluster always ends after a control character, so the mark cannot join the tab or line
        // feed before it and counts on its own: seven clusters in all.
        QTest::newRow("a mark after a tab and a line feed") << u"甲\t\u0301乙\n\u0301丙"_s;
        // CR LF is one cluster, but a CR before another CR and an LF after a finished pair stand
        // alone. The middle run of four units is therefore CR, CR LF, LF, three clusters.
        QTest::newRow("CR LF among ideographs") << u"甲\r\n乙\r\r\n\n丙"_s;
        QTest::newRow("CJK tone marks") << u"〇\u302A字\u302F、\u3099"_s;
        QTest::newRow("emoji sequences") << u"〰\u200D\U0001F600字\U0001F468\u200D\U0001F469‼\uFE0F1\uFE0F\u20E3"_s;
        // Regional indicators pair from the start of their run, so three of them make one flag and
        // one left over.
        QTest::newRow("flags between ideographs") << u"中\U0001F1E8\U0001F1F3\U0001F1E8国"_s;
        QTest::newRow("Hangul jamo") << u"字\u1100\u1161\u11A8한글"_s;
        QTest::newRow("JSON of a Story Bible") << u"{\"title\": \"第12章 “雨夜”——来客…\", \"n\": 3}\n"_s.repeated(50);
        QTest::newRow("a lone surrogate and a mark at the start")
            << u"\u0301字"_s + QChar(0xD800) + u"字"_s + QChar(0xDC00);
    }
    void graphemeCountOfMixedTexts()
    {
        QFETCH(QString, text);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        qsizetype whole = 0;
        // A boundary after the start closes one cluster, so the number of successful calls is the
        // count, and an empty text gives 0.
        while (finder.toNextBoundary() != -1)
            ++whole;
        QCOMPARE(TextUnits::graphemeCount(text), whole);
    }

    // Prefixes are found in a growing head of the text; clusters that run
    // past the head's end, or whose rules look far back, must come out as
    // with the whole text.
    void graphemePrefixOfLongTexts_data()
    {
        QTest::addColumn<QString>("text");
        const QString marks = QString(40, QChar(0x0301));
        // The second cluster is b with its 40 marks, so a prefix of 2 must reach offset 42 and not
        // stop among the marks.
        QTest::newRow("a cluster of 41 units") << u"a"_s + u"b"_s + marks + QString(300, u'c');
        QTest::newRow("flags") << u"\U0001F1E8\U0001F1F3"_s.repeated(60);
        QTest::newRow("emoji with skin tones") << u"\U0001F44D\U0001F3FD"_s.repeated(60) + u"尾"_s;
        // An odd run: 30 pairs and a single indicator at the end, which is a cluster of its own.
        QTest::newRow("odd flags after ideographs") << u"雨夜"_s + u"\U0001F1E8"_s.repeated(61);
        QTest::newRow("family sequences") << u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_s.repeated(40);
        QTest::newRow("plain") << QString(500, u'字');
    }
    void graphemePrefixOfLongTexts()
    {
        QFETCH(QString, text);
        // The count 1000 is more than the clusters in any row, so it checks that the whole text
        // comes back.
        for (qsizetype count : {1, 2, 3, 7, 10, 13, 29, 64, 180, 1000})
            QCOMPARE(TextUnits::graphemePrefix(text, count), wholeTextPrefix(text, count));
    }

    // A snippet's window is found in a stretch around it, from a point where
    // the text's own boundary is certain; clusters of many units, runs of
    // flags whose pairing starts far back and sequences across the
    // stretch's first ends must come out as with the whole text.
    void graphemesAroundAPlaceInALongText_data()
    {
        QTest::addColumn<QString>("text");
        const QString prose = u"风从河上来，旧城的灯火一盏盏亮起。"_s.repeated(40);
        QTest::newRow("plain prose") << prose;
        QTest::newRow("a cluster of 60 units in prose")
            << prose.left(300) + u"e"_s + QString(59, QChar(0x0301)) + prose.mid(300);
        // 151 indicators form 75 pairs and one over. Where a pair begins depends on the distance
        // from the start of the run, so a window in the middle cannot be settled from its
        // neighbours alone.
        QTest::newRow("an odd run of flags") << prose.left(200) + u"\U0001F1E8"_s.repeated(151) + prose.mid(200);
        QTest::newRow("family sequences") << u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_s.repeated(90);
        QTest::newRow("marks after line breaks and CR LF")
            << QString(u"甲\r\n\u0301乙\u302A丙 \u0301"_s + prose.left(17)).repeated(40);
        QTest::newRow("Hangul and kana with voiced marks") << (u"한글\u1100\u1161か\u3099字"_s).repeated(80);
    }
    void graphemesAroundAPlaceInALongText()
    {
        QFETCH(QString, text);
        for (const qsizetype count : {0, 1, 5, 70}) {
            // The step of 13 shares no factor with the 17-unit sentence, so starts fall on varying
            // places in it, and in the other rows also inside clusters and surrogate pairs. The
            // end of the text is a valid start too.
            for (qsizetype start = 0; start <= text.size(); start += 13) {
                for (const qsizetype length : {0, 1, 4}) {
                    // Near the end start + length may pass the text, while the window functions
                    // take offsets within it.
                    const qsizetype end = std::min(start + length, text.size());
                    const TextUnits::GraphemeWindow window = TextUnits::graphemesAround(text, start, end, count);
                    const TextUnits::GraphemeWindow whole = wholeTextWindow(text, start, end, count);
                    // One row covers many combinations, so the message carries the count, the
                    // place and both windows to show which one failed.
                    QVERIFY2(window.start == whole.start && window.end == whole.end,
                             qPrintable(u"count %1, [%2, %3): [%4, %5) against [%6, %7)"_s.arg(count)
                                            .arg(start)
                                            .arg(end)
                                            .arg(window.start)
                                            .arg(window.end)
                                            .arg(whole.start)
                                            .arg(whole.end)));
                }
            }
        }
    }

    // Lower-casing spares the case tables only where no unit has case: every
    // unit it takes as it is, toLower leaves as it is too.
    void lowerCasedAsToLower()
    {
        // The counter is wider than a UTF-16 unit on purpose: a char16_t would wrap from FFFF to 0
        // and the loop would never end.
        for (char32_t unit = 0; unit <= 0xFFFF; ++unit) {
            // A surrogate on its own is no character. Pairs are covered by the last comparison
            // below.
            if (unit >= 0xD800 && unit <= 0xDFFF)
                continue;
            const QString one{QChar(char16_t(unit))};
            QCOMPARE(TextUnits::lowerCased(one), one.toLower());
        }
        const QString chinese = u"旧城，灯火。「雨夜」ab 1\n"_s.repeated(20);
        // With nothing to change, the result must share the buffer of the argument instead of
        // copying it. The Latin letters in this text are already lower case.
        QVERIFY(TextUnits::lowerCased(chinese).isSharedWith(chinese));
        // The full-width Ａ has case as well, so looking for ASCII capitals alone would not be
        // enough.
        QCOMPARE(TextUnits::lowerCased(chinese + u"LIN Ａ"_s), (chinese + u"LIN Ａ"_s).toLower());
        QCOMPARE(TextUnits::lowerCased(u"旧城\U0001D400"_s), u"旧城\U0001D400"_s.toLower());
    }

    // Both ends are analysed apart from the middle; the tail from a point
    // where the text's own boundary is certain. Cuts must be those of the
    // whole text, also inside runs that hold no such point.
    void headTailExcerpt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("head");
        QTest::addColumn<qsizetype>("tail");
        const QString family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_s;
        QTest::newRow("exactly head + tail + 200: whole") << QString(215, u'字') << qsizetype(10) << qsizetype(5);
        QTest::newRow("one more: cut") << QString(216, u'字') << qsizetype(10) << qsizetype(5);
        // Trimming leaves 300 characters, of which 10 and 5 are kept.
        QTest::newRow("blank lines around") << u"\n\n　"_s + QString(300, u'字') + u"\n\n"_s << qsizetype(10)
                                            << qsizetype(5);
        QTest::newRow("blank lines around a short text") << u"\n \n短文\n\n"_s << qsizetype(10) << qsizetype(5);
        QTest::newRow("head 0") << QString(400, u'字') << qsizetype(0) << qsizetype(7);
        QTest::newRow("tail 0") << QString(400, u'字') << qsizetype(7) << qsizetype(0);
        // A head of 11 takes the ten ideographs and one emoji, 12 units, and a tail of 3 takes the
        // last 6 units. A cut counted in units would split a pair.
        QTest::newRow("surrogate pair at both cuts")
            << QString(10, u'字') + u"\U0001F600"_s.repeated(300) << qsizetype(11) << qsizetype(3);
        QTest::newRow("joined sequence at both cuts") << u"字"_s + family.repeated(300) + u"尾"_s << qsizetype(2)
                                                      << qsizetype(2);
        // 2001 indicators are 1000 pairs and one over, so the last three clusters hold 1 + 2 + 2 =
        // 5 indicators. Pairing backwards from the end would take 6.
        QTest::newRow("flags, no stand-alone pair") << u"\U0001F1E8"_s.repeated(2001) << qsizetype(3) << qsizetype(3);
        QTest::newRow("skin tones after ideographs")
            << QString(500, u'雨') + u"\U0001F44D\U0001F3FD"_s.repeated(400) << qsizetype(100) << qsizetype(333);
    }
    void headTailExcerpt()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, head);
        QFETCH(qsizetype, tail);
        QCOMPARE(TextUnits::headTailExcerpt(text, head, tail), wholeTextExcerpt(text, head, tail));
    }

    // A long text's excerpt is decoded from the two ends of its UTF-8 bytes;
    // it must be the excerpt of the whole text, and fall back to the whole
    // text where the ends cannot settle it.
    void excerptOfALongFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QString family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_s;
        // A line is 17 units but 49 bytes in UTF-8, so byte offsets and character counts differ
        // widely here.
        const QString prose = u"林舟把回执压在灯下，说明天再来。\n"_s.repeated(2000);
        QTest::newRow("prose") << prose.toUtf8();
        QTest::newRow("blank lines around") << (u"\n\n　"_s + prose + u"\n\n"_s).toUtf8();
        QTest::newRow("joined sequences at the ends") << (family.repeated(3000) + prose + family.repeated(3000)).toUtf8();
        // These are 9000 clusters, fewer than 3000 + 6000 + 200, so with the largest limits below
        // the whole text must come back although the bytes are many. With 10 and 5 the same row is
        // cut.
        QTest::newRow("flags only") << u"\U0001F1E8\U0001F1F3"_s.repeated(9000).toUtf8();
        // The head of the trimmed text starts 60000 bytes in, so the first stretch of bytes may
        // hold nothing but blanks.
        QTest::newRow("a long blank start") << (QString(60000, u' ') + prose).toUtf8();
        QTest::newRow("combining marks") << QString(u"e"_s + QString(3, QChar(0x0301))).repeated(8000).toUtf8();
        QTest::newRow("short") << u"短文。"_s.toUtf8();
        QTest::newRow("a leading U+FEFF is text") << (u"\uFEFF"_s + prose).toUtf8();
    }
    void excerptOfALongFile()
    {
        QFETCH(QByteArray, bytes);
        // By default the decoder drops a leading U+FEFF. ConvertInitialBom keeps it as a
        // character, which the last row relies on, and Stateless treats the bytes as complete
        // input.
        QStringDecoder literal(QStringDecoder::Utf8,
                               QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        const QString whole = literal.decode(bytes);
        for (const auto &[head, tail] : {std::pair<qsizetype, qsizetype>{3000, 6000}, {10, 5}, {0, 200}, {200, 0}})
            QCOMPARE(TextUnits::headTailExcerptOfUtf8(bytes, head, tail), TextUnits::headTailExcerpt(whole, head, tail));
    }

    void fold_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("folded");
        QTest::newRow("ideographs stay") << u"林舟，雨夜。"_s << u"林舟，雨夜。"_s;
        QTest::newRow("case and accents") << u"ÉCLAIR Café"_s << u"eclair cafe"_s;
        QTest::newRow("a decomposed accent") << u"Cafe\u0301"_s << u"cafe"_s;
        // Lower-casing U+0130 gives i and a combining dot above, and the dot must go like other
        // accents.
        QTest::newRow("dotted capital I") << u"\u0130stanbul"_s << u"istanbul"_s;
        QTest::newRow("Ext-B ideograph") << u"\U00020000雨"_s << u"\U00020000雨"_s;
        // が decomposes into か and a voicing mark, which is dropped in the same way as an accent on
        // a Latin letter.
        QTest::newRow("kana voicing mark") << u"が"_s << u"か"_s;
    }
    void fold()
    {
        QFETCH(QString, text);
        QFETCH(QString, folded);
        QCOMPARE(TextFold::fold(text), folded);
        // The form that also records origins must fold exactly as the plain function does.
        QCOMPARE(TextFold::Folded(text).text(), folded);
    }

    // A range of the fold maps back to whole characters of the text.
    void foldOrigins()
    {
        // In units: x at 0, CAFE at 1 to 4, the accent at 5, the space at 6, the ideograph's pair
        // at 7 and 8, Ä at 9. The fold loses the accent, so from the space on its offsets are one
        // lower than those of the text.
        const QString text = u"xCAFE\u0301 \U00020000Ä"_s;
        const TextFold::Folded folded(text);
        QCOMPARE(folded.text(), u"xcafe \U00020000a"_s);
        const qsizetype at = folded.text().indexOf(u"cafe"_s);
        QCOMPARE(folded.originalStart(at), 1);
        // Offset 5 ends "cafe" in the fold, and mapping it to 5 in the text would leave the accent
        // behind.
        QCOMPARE(folded.originalEnd(at + 4), 6); // the accent goes with its letter
        const qsizetype extB = folded.text().indexOf(u"\U00020000"_s);
        QCOMPARE(folded.originalStart(extB), 7);
        QCOMPARE(folded.originalEnd(extB + 1), 9); // half of the pair: the whole scalar
        // The end of the fold, 9, must map to the end of the text, 10.
        QCOMPARE(folded.originalEnd(folded.text().size()), text.size());
        // Where folding changes nothing, offsets map to themselves.
        const TextFold::Folded same(u"林舟"_s);
        QCOMPARE(same.originalStart(1), 1);
        QCOMPARE(same.originalEnd(2), 2);
    }
};

// Supplies a main with a QCoreApplication and no GUI. The moc output is included below because the
// class with Q_OBJECT is declared in a source file, not in a header.
QTEST_GUILESS_MAIN(TestTextUnits)
#include "tst_text_units.moc"
