/*
 * Runs the keyword search over small vaults on disk and checks its terms, scores, snippets, order
 * and reasons, then the file walk and label helpers behind it. A query is split into terms, the
 * sources are read and scored against them, and the best hits come back sorted with a text saying
 * why they matched. Several tests compare the quick search, which skips files by their bytes and
 * keeps texts between searches, with one that is handed a reader and decodes every file. Tests
 * about kept texts must first wait until the files are settled, and those that count them must
 * also wait for the pool.
 */
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTest>

#include "app/TaskStarter.h"
#include "app/TextFile.h"
#include "intelligence/KeywordContextSearch.h"
#include "intelligence/ScoreOrder.h"
#include "intelligence/VaultSearchSources.h"
#include "support/VaultFixture.h"

using namespace Qt::StringLiterals;
using namespace KeywordContextSearch;

namespace {

QStringList sourceIDsOf(const QList<ProjectContextSearchResult> &hits)
{
    QStringList ids;
    for (const ProjectContextSearchResult &hit : hits)
        ids.append(hit.sourceID);
    return ids;
}

// The status is cleared so that it adds no part to the meta line; labelsAndMetaLines() sets one
// itself to see the difference.
NovelSettingItem character(const QString &id, const QString &title, const QString &summary)
{
    NovelSettingItem item;
    item.id = id;
    item.kind = NovelSettingKind::characters;
    item.title = title;
    item.status.clear();
    item.summary = summary;
    return item;
}

// Waits (without sleeping a fixed time) until every file below `root`
// changed long enough ago that the search may keep its text.
bool waitUntilSettled(const QString &root)
{
    // qWaitFor polls until the condition holds or 2000 ms have passed. A file whose stamp can't be
    // had counts as not settled, so it makes the wait fail.
    return QTest::qWaitFor(
        [&root] {
            for (const VaultSearchSources::StampedSearchableFile &file :
                 VaultSearchSources::vaultSearchableFilesWithStamps(root)) {
                if (!file.stamp || !file.stamp->isSettled())
                    return false;
            }
            return true;
        },
        2000);
}

double relevanceOf(const QString &text, const QString &query)
{
    return keywordRelevance(text, query, contextSearchTerms(query));
}

// For tests that ask which files are found and not how they rank.
QStringList sortedSourceIDsOf(const QList<ProjectContextSearchResult> &hits)
{
    QStringList ids = sourceIDsOf(hits);
    ids.sort();
    return ids;
}

} // namespace

// The keyword route of local retrieval over the vault's files, the Story
// Bible and the research cards, and the search sources it shares with the
// semantic index.
class TestKeywordContextSearch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void queryTerms_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("terms");
        // Words come first, then each pair of neighbouring ideographs, then the whole query. Pairs
        // run across the space, which gives 角林, and a pair that is already a word, like 主角, is not
        // repeated.
        QTest::newRow("words and pairs")
            << u"主角 林舟的伏笔"_s
            << QStringList{u"主角"_s, u"林舟的伏笔"_s, u"角林"_s, u"林舟"_s, u"舟的"_s, u"的伏"_s, u"伏笔"_s,
                           u"主角 林舟的伏笔"_s};
        QTest::newRow("one pair, once") << u"伏笔"_s << QStringList{u"伏笔"_s};
        // A single ideograph gives no term at all; such a query can still score through the
        // whole-query part of keywordRelevance().
        QTest::newRow("one character") << u"夜"_s << QStringList{};
        // 雨 stands alone and forms no pair. The whole query is folded to lower case but keeps its
        // punctuation.
        QTest::newRow("punctuation and case") << u"Lin, 雨！"_s << QStringList{u"lin"_s, u"lin, 雨！"_s};
    }
    void queryTerms()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, terms);
        QCOMPARE(contextSearchTerms(query), terms);
    }

    void relevance_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("query");
        QTest::addColumn<double>("score");
        // The query as a whole is worth 6.0, and each occurrence of a two-character term 1.2: 6.0
        // + 2 * 1.2 = 8.4.
        QTest::newRow("a pair twice") << u"先埋伏笔，再收伏笔"_s << u"伏笔"_s << 8.4;
        QTest::newRow("one character") << u"雨夜里"_s << u"夜"_s << 6.0;
        // Occurrences of one term stop counting at 12, so a long text that repeats a word can't
        // climb without end: 6.0 + 14.4 = 20.4, not 42.
        QTest::newRow("30 occurrences count as 12") << u"ab "_s.repeated(30) << u"ab"_s << 6.0 + 1.2 * 12;
        // Terms match after folding, twice 1.4 for this four-letter one. The 6.0 for the whole
        // query is missing, because the accented text doesn't hold "cafe" as typed.
        QTest::newRow("accents and case ignored") << u"CAFÉ café"_s << u"cafe"_s << 2.8;
        QTest::newRow("a decomposed accent") << u"Cafe\u0301"_s << u"café"_s << 1.4;
        QTest::newRow("nothing in common") << u"旧城"_s << u"伏笔"_s << 0.0;
        QTest::newRow("empty text") << QString() << u"伏笔"_s << 0.0;
    }
    void relevance()
    {
        QFETCH(QString, text);
        QFETCH(QString, query);
        QFETCH(double, score);
        QCOMPARE(relevanceOf(text, query), score);
    }

    void snippet_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("snippet");
        const QString tail = QString(100, u'后');
        // The window takes up to 70 characters on either side of the match. Only 10 stand before
        // it, so nothing is cut there and only the end gets dots.
        QTest::newRow("a match 10 characters in")
            << u"一二三四五六七八九十伏笔"_s + tail << u"伏笔"_s << u"一二三四五六七八九十伏笔"_s + tail.left(70) + u"..."_s;
        const QString head = QString(80, u'前');
        // The line break becomes a space and uses one of the 70 places after the match, so 69
        // characters of the tail remain.
        QTest::newRow("cut on both sides")
            << head + u"伏笔\n"_s + tail << u"伏笔"_s << u"..."_s + head.right(70) + u"伏笔 "_s + tail.left(69) + u"..."_s;
        // The fold drops the accent; the window keeps it with its letter.
        const QString around = QString(80, u'a');
        QTest::newRow("a decomposed accent stays whole")
            << around + u" CAFE\u0301 "_s + around << u"café"_s
            << u"..."_s + QString(around + u" CAFE\u0301 "_s + around).mid(11, 145) + u"..."_s;
        // 林舟 stands at the very start, but the longer term at 102 decides where the window goes.
        // It runs to the end of the text, hence no dots after it.
        QTest::newRow("the longest candidate first")
            << u"林舟"_s + QString(100, u'雨') + u"林舟的伏笔"_s << u"林舟的伏笔"_s
            << u"..."_s + QString(70, u'雨') + u"林舟的伏笔"_s;
        // Without a match the start of the text is shown, cut at 160 characters with no dots to
        // mark the cut.
        QTest::newRow("no match: the first 160 characters") << QString(200, u'字') << u"伏笔"_s << QString(160, u'字');
        QTest::newRow("blank") << u" \n \n"_s << u"伏笔"_s << u"无可预览文本"_s;
    }
    void snippet()
    {
        QFETCH(QString, text);
        QFETCH(QString, query);
        QFETCH(QString, snippet);
        QCOMPARE(keywordSnippet(text, query, contextSearchTerms(query)), snippet);
    }

    void scoresWithinAHundredthGoByTitle_data()
    {
        QTest::addColumn<double>("higher");
        QTest::addColumn<QStringList>("titles");
        // A gap of 0.004 counts as a tie, and titles then compare by number, 2 before 10. The
        // third entry shares a title with the first but scores 9.0, so it stays last.
        QTest::newRow("10.004 and 10.0: by title") << 10.004 << QStringList{u"第2章"_s, u"第10章"_s, u"第10章"_s};
        QTest::newRow("10.02 and 10.0: by score") << 10.02 << QStringList{u"第10章"_s, u"第2章"_s, u"第10章"_s};
    }
    void scoresWithinAHundredthGoByTitle()
    {
        QFETCH(double, higher);
        QFETCH(QStringList, titles);
        const QList<double> scores{higher, 10.0, 9.0};
        const QStringList names{u"第10章"_s, u"第2章"_s, u"第10章"_s};
        // The result holds indexes into the caller's lists, not the entries. The title callback
        // names its return type because a lambda would otherwise return a copy of each string.
        const std::vector<qsizetype> order = orderByScoreThenTitle(
            3, kScoreTolerance, [&](qsizetype i) { return scores[i]; },
            [&](qsizetype i) -> const QString & { return names[i]; });
        QStringList ordered;
        for (const qsizetype i : order)
            ordered.append(names[i]);
        QCOMPARE(ordered, titles);
    }

    void aHitNamesWhereItsTermsAre()
    {
        VaultFixture vault;
        vault.writeText(u"01_正文卷/第1章.md"_s, u"# 林舟\n\n林舟埋下伏笔。"_s);
        vault.writeText(u"notes/a.md"_s, u"雨夜旧城钟楼怀表林舟"_s);
        const QList<ProjectContextSearchResult> titled =
            searchProjectContext(vault.root(), u"林舟 伏笔"_s, {}, {}, 30);
        QCOMPARE(sourceIDsOf(titled), (QStringList{u"01_正文卷/第1章.md"_s, u"notes/a.md"_s}));
        const ProjectContextSearchResult &chapter = titled.first();
        QCOMPARE(chapter.title, u"林舟"_s);
        QCOMPARE(chapter.subtitle, u"01_正文卷/第1章.md"_s);
        // The title comes from the heading, and the heading is also part of the body. 林舟 is
        // therefore reported for both, 伏笔 for the body alone.
        QCOMPARE(chapter.matchReason, u"文件关键词召回：标题命中 林舟；正文/摘要命中 林舟、伏笔。"_s);
        // Each line break turns into one space, so the blank line after the heading leaves two.
        QCOMPARE(chapter.snippet, u"# 林舟  林舟埋下伏笔。"_s);
        QCOMPARE(chapter.retrievalRoute, AIContextRetrievalRoute::localLexical);
        QVERIFY(!chapter.settingKind);
        QVERIFY(chapter.id != titled.at(1).id);

        // Found in the body only: the reason names four of the eight terms.
        const QList<ProjectContextSearchResult> body =
            searchProjectContext(vault.root(), u"雨夜 旧城 钟楼 怀表 林舟"_s, {}, {}, 30);
        // The chapter leads although its text holds just 林舟 out of the five words, while the note
        // holds all five; the chapter has that word in its title too.
        QCOMPARE(sourceIDsOf(body), (QStringList{u"01_正文卷/第1章.md"_s, u"notes/a.md"_s}));
        const ProjectContextSearchResult &note = body.at(1);
        QCOMPARE(note.title, u"a"_s);
        // The ten ideographs of the note form nine pairs, and each is a term found once: 9 * 1.2.
        // The whole query has spaces that the note lacks, so no 6.0 is added.
        QCOMPARE(note.score, 9 * 1.2);
        QCOMPARE(note.matchReason, u"文件关键词召回：正文/摘要命中 雨夜、旧城、钟楼、怀表。"_s);
        // The list stops at eight: the five words, then the pairs that are not words. The ninth,
        // 表林, is left out here but still counted in the score.
        QCOMPARE(note.matchedTerms, (QStringList{u"雨夜"_s, u"旧城"_s, u"钟楼"_s, u"怀表"_s, u"林舟"_s, u"夜旧"_s,
                                                 u"城钟"_s, u"楼怀"_s}));
    }

    void settingsAndResearchHits()
    {
        VaultFixture vault;
        NovelSettingItem untitled = character(u"s1"_s, QString(), u"钟楼守夜人，雨夜出门"_s);
        untitled.startChapter = u"第3章"_s;
        ResearchItem card;
        card.id = u"r1"_s;
        card.title = u"旧城的钟楼"_s;
        card.sourceType = ResearchSourceType::webpage;
        card.status = ResearchStatus::absorbed;
        card.tags = u"宋代 · 兵制"_s;
        card.extractedTextRelativePath = u"摘录.txt"_s;
        vault.writeText(u"摘录.txt"_s, u"钟楼每夜敲三次。"_s);
        const QList<ProjectContextSearchResult> hits =
            searchProjectContext(vault.root(), u"钟楼"_s, {card}, NovelSettingsStore{2, {untitled}}, 30);
        // The research text file is itself a vault file.
        QCOMPARE(sourceIDsOf(hits), (QStringList{u"r1"_s, u"s1"_s, u"摘录.txt"_s}));
        const ProjectContextSearchResult &research = hits.at(0);
        QCOMPARE(research.source, ProjectContextSearchSource::research);
        QCOMPARE(research.subtitle, u"网页 · 已吸收 · 宋代 · 兵制"_s);
        QCOMPARE(research.matchReason, u"资料证据关键词召回：标题命中 钟楼；正文/摘要命中 钟楼。"_s);
        // The card's tags and the contents of its text file are searched as one text, so the
        // snippet can run from one into the other.
        QCOMPARE(research.snippet, u"宋代 · 兵制    钟楼每夜敲三次。"_s);
        const ProjectContextSearchResult &setting = hits.at(1);
        // An empty title is replaced by the label of the kind; the reason therefore reports no
        // title hit.
        QCOMPARE(setting.title, u"人物"_s);
        QCOMPARE(setting.subtitle, u"人物 · 第3章"_s);
        QCOMPARE(setting.settingKind, NovelSettingKind::characters);
        QCOMPARE(setting.matchReason, u"Story Bible关键词召回：正文/摘要命中 钟楼。"_s);
        // One occurrence gives 6.0 + 1.2, and the score of a setting is twice that, whereas the
        // file note in the test above scored its plain sum.
        QCOMPARE(setting.score, 2 * (6.0 + 1.2));
    }

    void theBestOfManyHits()
    {
        VaultFixture vault;
        NovelSettingsStore settings;
        // The summary of item i repeats the word i % 13 + 1 times, so the counts run from 1 to 13
        // and then start again.
        for (int i = 0; i < 50; ++i)
            settings.items.append(character(u"s%1"_s.arg(i), u"人物%1"_s.arg(i), u"钟楼"_s.repeated(i % 13 + 1)));
        const QList<ProjectContextSearchResult> hits = searchProjectContext(vault.root(), u"钟楼"_s, {}, settings, 30);
        QCOMPARE(hits.size(), 30);
        // Twelve occurrences count as many as thirteen: those tie and go by title.
        QCOMPARE(hits.first().sourceID, u"s11"_s);
        QCOMPARE(hits.at(1).sourceID, u"s12"_s);
        // Neighbours within the tolerance are ordered by title, so a later hit may score slightly
        // higher than the one before it.
        for (int i = 1; i < hits.size(); ++i)
            QVERIFY(hits.at(i - 1).score >= hits.at(i).score - kScoreTolerance);
        // Counts 13 and 12 belong to three items each, and 11 down to 6 to four each: 6 + 6 * 4 =
        // 30. The last place thus goes to an item with six occurrences.
        QCOMPARE(hits.last().score, 2 * (6.0 + 1.2 * 6));
        QVERIFY(searchProjectContext(vault.root(), u" \u3000\n"_s, {}, settings, 30).isEmpty());
        QVERIFY(searchProjectContext(vault.root(), u"钟楼"_s, {}, settings, 0).isEmpty());
    }

    void badInputGivesNoHitAndNoError()
    {
        VaultFixture vault;
        vault.write(u"旧稿.txt"_s, QByteArray("\xd6\xd3\xc2\xa5")); // 钟楼 in GBK
        // The two ideographs take six bytes in UTF-8, so the padding puts the file six bytes over
        // the limit.
        vault.write(u"大.txt"_s, "钟楼" + QByteArray(VaultSearchSources::kMaxFileBytes, ' '));
        for (const QString &folder : {u"build"_s, u"dist"_s, u"Backups"_s, u"Licenses"_s, u"node_modules"_s,
                                      u"__pycache__"_s, u".norvelle"_s, u".git"_s, u".venv"_s, u"卷/.build"_s})
            vault.writeText(folder + u"/钟楼.md"_s, u"钟楼"_s);
        vault.writeText(u"01_正文卷/第03章_候选版.md"_s, u"钟楼"_s);
        vault.writeText(u"01_正文卷/第03章_候选稿.md"_s, u"钟楼"_s);
        vault.writeText(u"draft-Candidate.md"_s, u"钟楼"_s);
        // Excluded folder names are matched with their case: build is skipped above, Build is
        // walked.
        vault.writeText(u"Build/钟楼.md"_s, u"钟楼"_s);
        // 候选 at the start of a name does not make a candidate draft, so this file has to be found.
        vault.writeText(u"候选人物.md"_s, u"钟楼"_s);
        vault.writeText(u"钟楼.rtf"_s, u"钟楼"_s);
        const QString outside = QDir::cleanPath(vault.path(u"../外面.txt"_s));
        writeTestFile(outside, QStringLiteral("钟楼的秘密").toUtf8());
        // The link lies inside the vault and has a searchable suffix, but leads to a file outside
        // it; its text must not turn up in a hit.
        QVERIFY(QFile::link(outside, vault.path(u"外链.md"_s)));
        // Opening a pipe for reading blocks until something writes to it. The search has to pass
        // it over, or this test would hang.
        QCOMPARE(::mkfifo(QFile::encodeName(vault.path(u"管道.md"_s)).constData(), 0600), 0);
        ResearchItem escaping;
        escaping.id = u"r-out"_s;
        escaping.title = u"外面"_s;
        // The card's text path climbs out of the vault. Its title matches neither query, so a hit
        // on the card would mean that the outside file was read.
        escaping.extractedTextRelativePath = u"../外面.txt"_s;

        const QList<ProjectContextSearchResult> hits =
            searchProjectContext(vault.root(), u"钟楼"_s, {escaping}, {}, 30);
        QCOMPARE(sourceIDsOf(hits), (QStringList{u"Build/钟楼.md"_s, u"候选人物.md"_s}));
        // A file that grew past the limit after the walk listed it is not read either.
        QVERIFY(!VaultSearchSources::readSearchableFile(vault.path(u"大.txt"_s)));
        // 秘密 stands in the outside file alone, so both ways to it, the link and the card, are
        // checked at once.
        QVERIFY(searchProjectContext(vault.root(), u"秘密"_s, {escaping}, {}, 30).isEmpty());
        QVERIFY(searchProjectContext(vault.path(u"不存在"_s), u"钟楼"_s, {}, {}, 30).isEmpty());
    }

    // A file is decoded only when its bytes may score; the hits are those of
    // the reading that decodes every file, also where only the fold finds a
    // term (case, accents, a mark between ideographs, a compatibility
    // ideograph) or only the file name holds it.
    void theFirstLookAtTheBytesFindsWhatReadingEveryFileFinds_data()
    {
        QTest::addColumn<QString>("query");
        // Names files that must be among the hits, not the full list: 夜 also occurs in 第2章.md,
        // which its row leaves out. An empty list means that no hit is allowed.
        QTest::addColumn<QStringList>("found");
        QTest::newRow("ideograph pair") << u"雨夜"_s << QStringList{u"雨夜.md"_s, u"卷/第2章.md"_s};
        QTest::newRow("a mark between ideographs") << u"林舟"_s << QStringList{u"卷/附记.md"_s};
        QTest::newRow("case") << u"Lin Zhou"_s << QStringList{u"卷/英文.txt"_s};
        QTest::newRow("accents") << u"eclair"_s << QStringList{u"卷/英文.txt"_s};
        QTest::newRow("compatibility ideograph") << u"豈豈"_s << QStringList{u"卷/古字.md"_s};
        QTest::newRow("only the file name") << u"钟楼"_s << QStringList{u"卷/钟楼.md"_s};
        QTest::newRow("one character") << u"夜"_s << QStringList{u"雨夜.md"_s};
        // Each of these characters takes two UTF-16 units and four UTF-8 bytes, so cutting terms
        // or bytes at the usual widths would split them.
        QTest::newRow("beyond the BMP") << u"𠀀𠀁"_s << QStringList{u"卷/第2章.md"_s};
        QTest::newRow("no hit") << u"不存在的词"_s << QStringList{};
        QTest::newRow("many terms") << u"雨夜里林舟走过钟楼，旧城的灯一盏盏熄灭，风从河上来"_s
                                    << QStringList{u"雨夜.md"_s};
    }
    void theFirstLookAtTheBytesFindsWhatReadingEveryFileFinds()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, found);
        VaultFixture vault;
        vault.writeText(u"雨夜.md"_s, u"# 雨夜\n夜里雨没有停，林舟走过钟楼。"_s);
        // Starts with a byte order mark and uses an ideographic space, neither of which may hide
        // the words around it.
        vault.writeText(u"卷/第2章.md"_s, u"\uFEFF旧城\u3000雨夜。𠀀𠀁 😀"_s);
        vault.writeText(u"卷/附记.md"_s, u"林\u0301舟不在。"_s);
        vault.writeText(u"卷/英文.txt"_s, u"LIN ZHOU ate an \u00C9clair and an E\u0301clair."_s);
        vault.writeText(u"卷/古字.md"_s, u"\uF900\uF900"_s);
        vault.writeText(u"卷/钟楼.md"_s, u"没有标题的一页。"_s);
        vault.writeText(u"卷/空.md"_s, QString());
        vault.write(u"卷/旧稿.txt"_s, QByteArray("\xd3\xea\xd2\xb9")); // 雨夜 in GBK
        // Every hit carries an id of its own, so ids are emptied before two result lists are
        // compared.
        const auto withoutIds = [](QList<ProjectContextSearchResult> hits) {
            for (ProjectContextSearchResult &hit : hits)
                hit.id.clear();
            return hits;
        };
        const QList<ProjectContextSearchResult> hits = withoutIds(searchProjectContext(vault.root(), query, {}, {}, 30));
        // The last argument hands the search a reader, which gives the reference result that the
        // quick way has to reproduce, order and scores included.
        const QList<ProjectContextSearchResult> decodingEveryFile = withoutIds(
            searchProjectContext(vault.root(), query, {}, {}, 30, {}, &VaultSearchSources::readSearchableFile));
        QCOMPARE(hits, decodingEveryFile);
        for (const QString &file : found)
            QVERIFY2(sourceIDsOf(hits).contains(file), qPrintable(file));
        if (found.isEmpty())
            QVERIFY(hits.isEmpty());
        // Once the files are settled the search keeps their texts: the
        // search that keeps them and the one that uses them find the same.
        QVERIFY(waitUntilSettled(vault.root()));
        QCOMPARE(withoutIds(searchProjectContext(vault.root(), query, {}, {}, 30)), decodingEveryFile);
        QCOMPARE(withoutIds(searchProjectContext(vault.root(), query, {}, {}, 30)), decodingEveryFile);
    }

    // A kept text serves only while its file keeps its stamp: a file
    // rewritten with as many bytes, one removed and one added are read as
    // they are now.
    void aKeptTextGoesWithItsFilesChange()
    {
        VaultFixture vault;
        vault.writeText(u"卷/第1章.md"_s, u"# 第一章\n雨夜，林舟走过钟楼。"_s);
        vault.writeText(u"卷/第2章.md"_s, u"# 第二章\n雨夜，旧城的灯熄了。"_s);
        vault.writeText(u"卷/第3章.md"_s, u"# 第三章\nLIN ZHOU 在雨夜。"_s);
        // Without this wait the first search might keep nothing, and the checks after the change
        // would pass without testing a kept text.
        QVERIFY(waitUntilSettled(vault.root()));
        QCOMPARE(sortedSourceIDsOf(searchProjectContext(vault.root(), u"雨夜"_s, {}, {}, 30)),
                 (QStringList{u"卷/第1章.md"_s, u"卷/第2章.md"_s, u"卷/第3章.md"_s}));
        QCOMPARE(sortedSourceIDsOf(searchProjectContext(vault.root(), u"lin zhou"_s, {}, {}, 30)),
                 QStringList{u"卷/第3章.md"_s});

        // 晴天 takes six bytes in UTF-8, just like 雨夜. The size stays the same, so a check of the
        // size alone would serve the old text.
        vault.writeText(u"卷/第1章.md"_s, u"# 第一章\n晴天，林舟走过钟楼。"_s);
        QVERIFY(QFile::remove(vault.path(u"卷/第2章.md"_s)));
        vault.writeText(u"卷/第4章.md"_s, u"# 第四章\n又是雨夜。"_s);
        QVERIFY(waitUntilSettled(vault.root()));
        // The first round has to notice the changes; the second may work from what the first kept
        // and must give the same answer.
        for (int search = 0; search < 2; ++search) {
            QCOMPARE(sortedSourceIDsOf(searchProjectContext(vault.root(), u"雨夜"_s, {}, {}, 30)),
                     (QStringList{u"卷/第3章.md"_s, u"卷/第4章.md"_s}));
            QCOMPARE(sortedSourceIDsOf(searchProjectContext(vault.root(), u"晴天"_s, {}, {}, 30)),
                     QStringList{u"卷/第1章.md"_s});
        }
    }

    // A long text whose one character the fold changes, wherever that
    // character sits against the bytes the first look takes together: every
    // such file is decoded and found, as when every file is decoded.
    void aCharacterTheFoldChangesIsFoundAnywhereInALongText_data()
    {
        // The changed column is what the files contain, and the query is a form that meets it only
        // after folding.
        QTest::addColumn<QString>("changed");
        QTest::addColumn<QString>("query");
        QTest::newRow("an upper-case letter") << u"LIN舟"_s << u"lin舟"_s;
        QTest::newRow("a combining mark") << u"林\u0301舟"_s << u"林舟"_s;
        QTest::newRow("an accented letter") << u"\u00C9clair"_s << u"eclair"_s;
        QTest::newRow("a compatibility ideograph") << u"\uF900\uF900"_s << u"豈豈"_s;
        QTest::newRow("a full-width letter") << u"\uFF2C\uFF29\uFF2E"_s << u"\uFF4C\uFF49\uFF4E"_s;
        QTest::newRow("a kana with a voiced mark") << u"\u304C\u306A"_s << u"\u304B\u306A"_s;
        QTest::newRow("an ideographic tone mark") << u"雨\u302A夜"_s << u"雨夜"_s;
    }
    void aCharacterTheFoldChangesIsFoundAnywhereInALongText()
    {
        QFETCH(QString, changed);
        QFETCH(QString, query);
        VaultFixture vault;
        QStringList written;
        // Each file pushes the changed text one byte further, so it starts at 48 successive
        // offsets and crosses block borders at different points.
        for (int shift = 0; shift < 48; ++shift) {
            // The number is padded to two digits, so sorting the found names as text gives the
            // order in which they were written.
            const QString name = u"卷/第%1章.md"_s.arg(shift, 2, 10, QLatin1Char('0'));
            // Plain ASCII to move the character byte by byte, ideographs and
            // punctuation that are their own fold around it.
            vault.writeText(name, QString(shift, u'a') + u"旧城，灯火。"_s + changed + u"风从河上来，"_s.repeated(20));
            written.append(name);
        }
        // Has the same surroundings without the changed text, so a search that simply returned
        // every file would fail.
        vault.writeText(u"卷/无关.md"_s, u"旧城，灯火。"_s.repeated(40));
        const auto withoutIds = [](QList<ProjectContextSearchResult> hits) {
            for (ProjectContextSearchResult &hit : hits)
                hit.id.clear();
            return hits;
        };
        // The limit of 60 lies above the 48 files, so no expected hit is cut off.
        const QList<ProjectContextSearchResult> hits = withoutIds(searchProjectContext(vault.root(), query, {}, {}, 60));
        QCOMPARE(hits, withoutIds(searchProjectContext(vault.root(), query, {}, {}, 60, {},
                                                       &VaultSearchSources::readSearchableFile)));
        QStringList found = sourceIDsOf(hits);
        found.sort();
        QCOMPARE(found, written);
    }

    // The first search decodes only the files whose bytes may score; the
    // texts of the others are kept after it, so the next search with other
    // words reads none of them and finds what reading every file finds.
    void theTextsTheFirstSearchLeftAreKeptForTheNext()
    {
        VaultFixture vault;
        vault.writeText(u"卷/第1章.md"_s, u"# 第一章\n雨夜，林舟走过钟楼。"_s);
        vault.writeText(u"卷/第2章.md"_s, u"# 第二章\n旧城的灯熄了，河上起风。"_s);
        vault.writeText(u"卷/第3章.md"_s, u"# 第三章\n天亮以后，巷口没有人。"_s);
        vault.writeText(u"卷/笔记.txt"_s, u"LIN ZHOU 的笔记：灯塔。"_s);
        QVERIFY(waitUntilSettled(vault.root()));
        QCOMPARE(sourceIDsOf(searchProjectContext(vault.root(), u"雨夜"_s, {}, {}, 30)), QStringList{u"卷/第1章.md"_s});
        // The remaining texts are kept by pool tasks that may still be running when the search
        // returns, so counting at once could give too few.
        QVERIFY(waitForPoolTasks(20000));
        // All four files are counted, although just one of them had a hit.
        QCOMPARE(KeywordContextSearch::keptTextCount(vault.root()), qsizetype(4));
        const auto withoutIds = [](QList<ProjectContextSearchResult> hits) {
            for (ProjectContextSearchResult &hit : hits)
                hit.id.clear();
            return hits;
        };
        for (const QString &query : {u"灯"_s, u"河上起风"_s, u"lin zhou"_s, u"巷口"_s}) {
            const QList<ProjectContextSearchResult> decodingEveryFile = withoutIds(
                searchProjectContext(vault.root(), query, {}, {}, 30, {}, &VaultSearchSources::readSearchableFile));
            // Two empty lists would compare equal and prove nothing.
            QVERIFY(!decodingEveryFile.isEmpty());
            QCOMPARE(withoutIds(searchProjectContext(vault.root(), query, {}, {}, 30)), decodingEveryFile);
        }
        QVERIFY(waitForPoolTasks(20000));
        // The four further queries neither drop a kept text nor add a second entry for a file.
        QCOMPARE(KeywordContextSearch::keptTextCount(vault.root()), qsizetype(4));
    }

    // The walk goes depth first, each folder's entries in code-point order,
    // at every depth (the folders near the root are listed on the pool).
    void theWalkListsFilesDepthFirstInCodePointOrder()
    {
        VaultFixture vault;
        // Entries compare by their own name within a folder, not by full path. Folder a therefore
        // comes before a.md, although "a.md" sorts before "a/1.md" as a string, and A.md precedes
        // both.
        const QStringList files{u"A.md"_s,
                                u"a/1.md"_s,
                                u"a/b/c/d/e.md"_s,
                                u"a/b/c/d/f/g.txt"_s,
                                u"a/b/c/z.md"_s,
                                u"a/b/y.md"_s,
                                u"a/x.typ"_s,
                                u"a.md"_s,
                                u"b/2.md"_s,
                                u"卷/第1章.md"_s,
                                u"卷/第2章/细纲.md"_s,
                                u"卷/第3章.md"_s};
        for (const QString &file : files)
            vault.writeText(file, u"钟楼"_s);
        // Files that the walk must leave out at any depth: below an excluded or hidden folder,
        // with another suffix, or one byte over the limit.
        for (const QString &left : {u"a/b/c/build/h.md"_s, u"a/b/.hidden/h.md"_s, u"卷/node_modules/h.md"_s,
                                    u"a/b/c/d/h.rtf"_s, u"卷/第2章/大.md"_s})
            vault.writeText(left, left.endsWith(u"大.md") ? QString(VaultSearchSources::kMaxFileBytes, u'a') + u'b'
                                                           : u"钟楼"_s);
        QStringList listed;
        for (const VaultSearchSources::SearchableFile &file : VaultSearchSources::vaultSearchableFiles(vault.root())) {
            listed.append(file.relativePath);
            QCOMPARE(file.path, vault.path(file.relativePath));
        }
        QCOMPARE(listed, files);
    }

    // The walk that also stamps its files lists what the plain walk lists,
    // at the root, on the pool and deeper, each file with the stamp a status
    // call of its own path gives; cancelled, it lists nothing.
    void theStampedWalkListsTheSameFilesWithTheirStamps()
    {
        VaultFixture vault;
        for (const QString &file : {u"A.md"_s, u"卷/第1章.md"_s, u"卷/第2章/细纲.md"_s, u"卷/第2章/深/z.txt"_s})
            vault.writeText(file, u"钟楼"_s);
        vault.writeText(u"卷/大.md"_s, QString(VaultSearchSources::kMaxFileBytes, u'a') + u'b');
        // The target lies inside the vault this time, and the link is still not listed; otherwise
        // A.md would be found twice.
        QVERIFY(QFile::link(vault.path(u"A.md"_s), vault.path(u"卷/链接.md"_s)));
        const QList<VaultSearchSources::StampedSearchableFile> stamped =
            VaultSearchSources::vaultSearchableFilesWithStamps(vault.root());
        QList<VaultSearchSources::SearchableFile> files;
        for (const VaultSearchSources::StampedSearchableFile &file : stamped) {
            files.append(file.file);
            QVERIFY(file.stamp);
            QCOMPARE(*file.stamp, *fileStampOf(file.file.path));
        }
        QCOMPARE(files, VaultSearchSources::vaultSearchableFiles(vault.root()));
        QCOMPARE(files.size(), 4);
        // The walk by the listings alone lists the same files in the same
        // order, and the file over the limit (its read refuses it); a read
        // gives the stamp the walk would.
        QList<VaultSearchSources::SearchableFile> listed = VaultSearchSources::vaultSearchableFilesListed(vault.root());
        QCOMPARE(listed.size(), 5);
        // 大 comes before 第 in code-point order, so the large file stands right after A.md. Taking
        // it out leaves the four files to compare.
        QCOMPARE(listed.takeAt(1).relativePath, u"卷/大.md"_s);
        QCOMPARE(listed, files);
        for (const VaultSearchSources::StampedSearchableFile &file : stamped) {
            std::optional<FileStamp> read;
            QVERIFY(TextFile::readBytesAndStamp(file.file.path, VaultSearchSources::kMaxFileBytes, read));
            QCOMPARE(read, file.stamp);
        }
        std::optional<FileStamp> refused;
        QVERIFY(!TextFile::readBytesAndStamp(vault.path(u"卷/大.md"_s), VaultSearchSources::kMaxFileBytes, refused));
        TaskHandle cancelled(std::make_shared<TaskHandle::State>());
        // Cancelled before the walk begins, so an empty list is the one right answer and does not
        // depend on timing.
        cancelled.cancel();
        QVERIFY(VaultSearchSources::vaultSearchableFilesWithStamps(vault.root(), cancelled).isEmpty());
    }

    void sourcesThatAreOffAreNotRead()
    {
        VaultFixture vault;
        vault.writeText(u"01_正文卷/第1章.md"_s, u"钟楼"_s);
        // The setting, the card and the file all contain the word, so a source that is read in
        // spite of being off would show up as an extra hit.
        const NovelSettingsStore settings{2, {character(u"s1"_s, u"钟楼"_s, QString())}};
        ResearchItem card;
        card.id = u"r1"_s;
        card.title = u"钟楼"_s;
        QMutex lock;
        QStringList opened;
        const VaultSearchSources::FileReader reader = [&](const QString &path) {
            // The reader may be called from several threads at once, so the shared list is filled
            // under a lock.
            QMutexLocker locked(&lock);
            opened.append(path);
            return VaultSearchSources::readSearchableFile(path);
        };
        // Only the second source is on, and the setting is the hit that remains. The empty list of
        // opened paths shows that files were not read and then discarded.
        QCOMPARE(sourceIDsOf(searchProjectContext(vault.root(), u"钟楼"_s, {card}, settings, 30,
                                                  ContextSearchSources{false, true, false}, reader)),
                 QStringList{u"s1"_s});
        QVERIFY(opened.isEmpty());
        QCOMPARE(sourceIDsOf(searchProjectContext(vault.root(), u"钟楼"_s, {card}, settings, 30, {}, reader)),
                 (QStringList{u"s1"_s, u"r1"_s, u"01_正文卷/第1章.md"_s}));
        // The card names no text file, so the chapter is the one file opened, and it is opened
        // once.
        QCOMPARE(opened, QStringList{vault.path(u"01_正文卷/第1章.md"_s)});
    }

    void headingTitles_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");
        // The first heading wins. Indentation, the # marks, the exclamation mark and the spaces at
        // the end are all removed from it.
        QTest::newRow("marks and spaces dropped") << u"前言\n  ## !Title \n# 第二"_s << u"Title"_s;
        QTest::newRow("a heading of marks only") << u"###\n正文"_s << QString();
        QTest::newRow("CR line breaks") << u"\r\r# 雨夜\r正文"_s << u"雨夜"_s;
        QTest::newRow("none") << u"正文"_s << QString();
    }
    void headingTitles()
    {
        QFETCH(QString, text);
        QFETCH(QString, title);
        QCOMPARE(VaultSearchSources::markdownHeadingTitle(text).value_or(QString()), title);
        // Without a usable heading the file name serves, less its folder and last suffix:
        // 第1章.雨夜.md gives 第1章.雨夜, with the inner dot kept.
        QCOMPARE(VaultSearchSources::fileTitle(text, u"卷/第1章.雨夜.md"_s),
                 title.isEmpty() ? u"第1章.雨夜"_s : title);
    }

    void candidateDrafts_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("candidate");
        QTest::newRow("候选版") << u"01_正文卷/第03章_候选版.md"_s << true;
        QTest::newRow("候选稿") << u"第03章_候选稿.typ"_s << true;
        QTest::newRow("Candidate in any case") << u"draft-Candidate.md"_s << true;
        QTest::newRow("a folder name does not count") << u"candidate/第1章.md"_s << false;
        QTest::newRow("候选人物") << u"候选人物.md"_s << false;
        QTest::newRow("the short suffix") << u"01_正文卷/第1章_候选.md"_s << true;
        QTest::newRow("the short suffix, numbered") << u"第1章_雨夜_候选2.md"_s << true;
        // The short suffix must end the name or be followed by a number, as in _候选2; here 人
        // follows, so the word belongs to a title.
        QTest::newRow("a title starting with the word") << u"第3章_候选人.md"_s << false;
    }
    void candidateDrafts()
    {
        QFETCH(QString, path);
        QFETCH(bool, candidate);
        QCOMPARE(VaultSearchSources::isCandidateDraftPath(path), candidate);
    }

    void labelsAndMetaLines()
    {
        NovelSettingItem person = character(u"s"_s, u" "_s, QString());
        // A title of one space is shown as it is. The fall back to the kind's label, seen in
        // settingsAndResearchHits(), is for an empty title.
        QCOMPARE(VaultSearchSources::settingDisplayTitle(person), u" "_s);
        QCOMPARE(VaultSearchSources::settingMetaLine(person), u"人物"_s);
        person.status = u"定稿"_s;
        person.endChapter = u"第9章"_s;
        // With no start chapter the end chapter stands alone, without a dash or an empty part
        // before it.
        QCOMPARE(VaultSearchSources::settingMetaLine(person), u"人物 · 定稿 · 第9章"_s);
        // Few fields are filled, yet the text has 42 lines, so empty fields keep their line. A
        // field added to the search text changes this number.
        QCOMPARE(VaultSearchSources::settingItemSearchText(person).count(u'\n'), 41);
        ResearchItem card;
        card.sourceType = ResearchSourceType::pdf;
        card.status = ResearchStatus::candidate;
        card.tags = u"  "_s;
        // Tags made of spaces are dropped together with their separator.
        QCOMPARE(VaultSearchSources::researchMetaLine(card), u"PDF · 候选设定"_s);
    }
};

QTEST_GUILESS_MAIN(TestKeywordContextSearch)
#include "tst_keyword_context_search.moc"
