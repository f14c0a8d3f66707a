/*
 * Checks the path from a query to recalled memory: the query is split into terms, each record is
 * scored against them, and the ranked hits get a snippet, a reason and a place in the prompt
 * block. The first tests call the single steps directly, with scores worked out by hand. The later
 * ones write memory files into a temporary vault and run the whole recall, also from two threads
 * at once. Each test owns its vault, so no files are shared between them.
 */
#include <QFuture>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrentRun>

#include "ai/context/AIContextRecallServices.h"
#include "memory/ProjectMemoryRecall.h"
#include "memory/ProjectMemoryRecords.h"
#include "support/GoldenText.h"
#include "support/TestApp.h"
#include "vault/ProjectVaultPaths.h"

using namespace Qt::StringLiterals;

namespace {

// The folder is deleted together with this object, so a vault has to live as long as anything that
// still reads from its root.
struct MemoryVault {
    QTemporaryDir dir;
    QString root() const { return dir.path(); }
    void engrams(const QString &text) const
    {
        writeTestFile(ProjectVaultPaths(root()).memoryEngramsFile(), text.toUtf8());
    }
    void episodes(const QString &text) const
    {
        writeTestFile(ProjectVaultPaths(root()).memoryEpisodesFile(), text.toUtf8());
    }
};

// Builds one block that starts with its own `---` line and ends with a newline, so blocks can
// simply be appended to each other. The summary must be a single line, since only its start gets
// the indent of the block value, and the values go between quotes without escaping.
QString record(const QString &id, const QString &title, const QString &status, const QString &createdAt,
               const QString &summary)
{
    // The three values are put in by one `arg` call, so a percent sign and digit inside a title is
    // not taken for a placeholder.
    QString text = u"---\nnorvelle_kind: \"memory_episode\"\nid: \"%1\"\ntitle: \"%2\"\nstatus: \"%3\"\n"_s.arg(
        id, title, status);
    // An undated record has no `created_at` line at all, rather than an empty value.
    if (!createdAt.isEmpty())
        text += u"created_at: \"%1\"\n"_s.arg(createdAt);
    return text + u"summary: |\n  "_s + summary + u'\n';
}

QStringList titles(const QList<ProjectContextSearchResult> &hits)
{
    QStringList result;
    for (const ProjectContextSearchResult &hit : hits)
        result.append(hit.title);
    return result;
}

// A hit without its per-call id.
QString described(const ProjectContextSearchResult &hit)
{
    // The score is written with four decimals, so two runs have to agree in more than the one
    // decimal the reason shows.
    return QStringList{hit.sourceID, hit.title, hit.subtitle, hit.snippet, QString::number(hit.score, 'f', 4),
                       hit.matchReason, hit.matchedTerms.join(u'|')}
        .join(u'\n');
}

} // namespace

// Recall of the book's memory: terms, scores, order, snippets, reasons and
// the prompt section.
class TestProjectMemoryRecall : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void terms_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("terms");
        // Words come first, then character pairs taken across the gap, then the whole query. Of
        // the pairs 雨夜, 夜旧 and 旧城 only 夜旧 is new, since repeated terms are dropped.
        QTest::newRow("two words") << u"雨夜 旧城"_s << QStringList{u"雨夜"_s, u"旧城"_s, u"夜旧"_s, u"雨夜 旧城"_s};
        // A single character is too short to be a term. It can still be found as the whole query,
        // which the scores below rely on.
        QTest::newRow("one character") << u"灯"_s << QStringList{};
        // Letters are put into lower case and, unlike Chinese characters, form no pairs.
        QTest::newRow("letters") << u"Lin Zhou"_s << QStringList{u"lin"_s, u"zhou"_s, u"lin zhou"_s};
        // 雨 alone is dropped, but it survives in the pair 舟雨, which is formed across the comma.
        QTest::newRow("punctuation splits, short parts drop")
            << u"林舟，雨"_s << QStringList{u"林舟"_s, u"舟雨"_s, u"林舟，雨"_s};
    }
    void terms()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, terms);
        QCOMPARE(memoryRecallTerms(query), terms);
    }

    void scores_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("query");
        QTest::addColumn<double>("score");
        // The summary stands twice in the searchable text (as summary and in the body).
        QTest::newRow("one character, confirmed") << u"confirmed"_s << u"一盏灯"_s << u"灯"_s << 9.0;
        QTest::newRow("已确认 counts as confirmed") << u"已确认"_s << u"一盏灯"_s << u"灯"_s << 9.0;
        // The blank before the word costs the record the extra point, so 8 remain.
        QTest::newRow("status is not trimmed") << u" confirmed"_s << u"一盏灯"_s << u"灯"_s << 8.0;
        // The cap holds for each term: 8 for the query, then 10 times 1.2 for the term 林舟, which
        // makes 20.
        QTest::newRow("15 occurrences count 10")
            << u"draft"_s << QString(u"林舟"_s).repeated(15) << u"林舟"_s << 8.0 + 1.2 * 10;
        // With 13 characters the query is worth 0.7 * 13 = 9.1 instead of 8, and as a word 0.32 *
        // 13 = 4.16 for each place instead of 1.2. The sum is 9.1 + 8.32 + 28.8 = 46.22.
        QTest::newRow("a long query scores by its length")
            << u"draft"_s << u"雨夜里的旧城只剩下一盏灯火通明"_s << u"雨夜里的旧城只剩下一盏灯火"_s
            // The summary is also in the block's body: every term is found twice.
            << 0.7 * 13 + 0.32 * 13 * 2 + 1.2 * 2 * 12; // the whole query; the word; its 12 pairs
        QTest::newRow("no match, not confirmed") << u"draft"_s << u"别的"_s << u"灯"_s << 0.0;
    }
    void scores()
    {
        QFETCH(QString, status);
        QFETCH(QString, summary);
        QFETCH(QString, query);
        QFETCH(double, score);
        const ProjectMemoryRecord r = parseProjectMemoryRecord(
            u"id: \"r\"\nstatus: \"%1\"\nsummary: |\n  %2"_s.arg(status, summary), u"episodes.yaml"_s);
        // `QCOMPARE` compares doubles with a relative tolerance, so the order in which the parts
        // are added up does not matter.
        QCOMPARE(memoryRecallScore(r, query, memoryRecallTerms(query)), score);
    }

    void order()
    {
        MemoryVault vault;
        vault.episodes(record(u"a"_s, u"第10章"_s, u"draft"_s, u"2026-03-01 09:00"_s, u"灯火"_s) +
                       record(u"b"_s, u"第2章"_s, u"draft"_s, u"2026-03-01 09:00"_s, u"灯火"_s) +
                       record(u"c"_s, u"无日期"_s, u"draft"_s, QString(), u"灯火"_s) +
                       record(u"d"_s, u"确认但无关"_s, u"confirmed"_s, u"2026-03-02 09:00"_s, u"别的事"_s) +
                       record(u"e"_s, u"不相干"_s, u"draft"_s, u"2026-03-02 09:00"_s, u"别的事"_s));
        // Blank query: every current record, dated first (1.0), then undated (0.5); each group by title.
        const QList<ProjectContextSearchResult> all = recallProjectMemory(vault.root(), u"  "_s, 8);
        // Dates decide the group but not the order inside it: 第2章 is older than 确认但无关 and still
        // stands before it. The titles follow a language-aware order, since by code point 确 would
        // come before 第.
        QCOMPARE(titles(all), (QStringList{u"不相干"_s, u"第2章"_s, u"第10章"_s, u"确认但无关"_s, u"无日期"_s}));
        QCOMPARE(all.constLast().score, 0.5);
        QVERIFY(all.constFirst().matchedTerms.isEmpty());
        QCOMPARE(all.constFirst().matchReason, u"本书记忆召回：Episode；按最近记录兜底。"_s);

        // Equal scores by title; a confirmed record that matches nothing comes last with 1.0.
        const QList<ProjectContextSearchResult> hits = recallProjectMemory(vault.root(), u"灯火"_s, 8);
        // The first three tie at 8 + 2 * 1.2 = 10.4, and a missing date costs 无日期 nothing here.
        // The draft 不相干 matches nothing and is left out, while its date alone was enough for the
        // blank query.
        QCOMPARE(titles(hits), (QStringList{u"第2章"_s, u"第10章"_s, u"无日期"_s, u"确认但无关"_s}));
        QCOMPARE(hits.constLast().score, 1.0);
        QVERIFY(hits.constLast().matchReason.endsWith(u"；按最近记录兜底。"_s));
        QCOMPARE(hits.constFirst().matchReason, u"本书记忆召回：Episode 命中 灯火；分数 10.4。"_s);
        QCOMPARE(hits.constFirst().retrievalRoute, AIContextRetrievalRoute::projectMemory);
        QCOMPARE(hits.constFirst().source, ProjectContextSearchSource::memory);
        QCOMPARE(hits.constFirst().sourceID, u"memory/episodes.yaml#b"_s);
        // 36 characters is the length of a UUID written with hyphens and without braces.
        QCOMPARE(hits.constFirst().id.size(), 36);
        // The id belongs to the hit and not to the record: the same record gets another one in the
        // next call, so `sourceID` is what identifies it.
        QVERIFY(hits.constFirst().id != recallProjectMemory(vault.root(), u"灯火"_s, 8).constFirst().id);

        QCOMPARE(recallProjectMemory(vault.root(), u"灯火"_s, 2).size(), 2);
        QVERIFY(recallProjectMemory(vault.root(), u"灯火"_s, 0).isEmpty());
        QCOMPARE(recalledMemoryPromptBlock(vault.root(), u"灯火"_s, 0), recalledMemoryNoHitBlock());
        // A root that does not exist reads like a book without memory and gives the same block as
        // an empty result.
        QCOMPARE(recalledMemoryPromptBlock(vault.root() + u"/无此目录"_s, u"灯火"_s, 8), recalledMemoryNoHitBlock());
    }

    void reasons()
    {
        // One decimal is shown, rounded: 10.96 becomes 11.0, and a whole number keeps its zero.
        QCOMPARE(memoryMatchReason(u"Engram"_s, {u"a"_s}, 10.96), u"本书记忆召回：Engram 命中 a；分数 11.0。"_s);
        QCOMPARE(memoryMatchReason(u"Engram"_s, {u"a"_s}, 8), u"本书记忆召回：Engram 命中 a；分数 8.0。"_s);
        const QString query = u"雨夜 旧城 灯火 长街 林舟"_s;
        const QStringList matched = memoryMatchedTerms(u"雨夜旧城灯火长街林舟"_s, query, memoryRecallTerms(query), 8);
        // The five words come first, then the new pairs until the limit of 8 is reached, so 街林 is
        // cut off. The whole query is missing because the text has no spaces.
        QCOMPARE(matched, (QStringList{u"雨夜"_s, u"旧城"_s, u"灯火"_s, u"长街"_s, u"林舟"_s, u"夜旧"_s, u"城灯"_s,
                                       u"火长"_s}));
        // Eight terms go in, but the reason names the first six.
        QCOMPARE(memoryMatchReason(u"Episode"_s, matched, 20),
                 u"本书记忆召回：Episode 命中 雨夜、旧城、灯火、长街、林舟、夜旧；分数 20.0。"_s);
        // The whole query first, in its own case.
        QCOMPARE(memoryMatchedTerms(u"Lin Zhou 回城"_s, u"LIN zhou"_s, memoryRecallTerms(u"LIN zhou"_s), 8),
                 (QStringList{u"LIN zhou"_s, u"lin"_s, u"zhou"_s}));
    }

    void snippets_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("snippet");
        const QString head = QString(u'甲').repeated(10);
        const QString tail = QString(u'乙').repeated(288);
        // The match starts at 10, less than the radius of 80, so the snippet begins with the text
        // itself and has no leading dots. Behind the match 80 of the 288 characters remain.
        QTest::newRow("match 10 characters in") << head + u"灯火"_s + tail << u"灯火"_s
                                                << head + u"灯火"_s + tail.left(80) + u"..."_s;
        QTest::newRow("match deep inside")
            << QString(u'甲').repeated(200) + u"灯火"_s + tail << u"灯火"_s
            << u"..."_s + QString(u'甲').repeated(80) + u"灯火"_s + tail.left(80) + u"..."_s;
        // Without a match there is nothing to centre on; the cut at 180 characters is not marked
        // with dots.
        QTest::newRow("no needle: the first 180") << QString(u'丙').repeated(300) << u"灯火"_s
                                                  << QString(u'丙').repeated(180);
        // The comparison folds case and accents, but the snippet shows the text as it was written.
        QTest::newRow("case and diacritics ignored") << u"她在 Café 等他"_s << u"cafe"_s << u"她在 Café 等他"_s;
        QTest::newRow("line feeds become spaces") << u"一\n二"_s << u"二"_s << u"一 二"_s;
        // Text made of blanks counts as empty and gives a placeholder, so a hit has something to
        // show.
        QTest::newRow("empty") << u" \n "_s << u"灯"_s << u"无可预览文本"_s;
    }
    void snippets()
    {
        QFETCH(QString, text);
        QFETCH(QString, query);
        QFETCH(QString, snippet);
        QCOMPARE(memorySnippet(text, query, memoryRecallTerms(query), 80), snippet);
    }

    void theLongestNeedleDecides()
    {
        // "旧城灯火" is found before its shorter terms are looked for.
        const QString text = QString(u'甲').repeated(100) + u"旧城"_s + QString(u'乙').repeated(100) + u"旧城灯火"_s;
        const QString snippet = memorySnippet(text, u"旧城灯火"_s, memoryRecallTerms(u"旧城灯火"_s), 80);
        // 旧城 also stands at 100. A window around that place would end long before the last four
        // characters, which start at 202.
        QVERIFY(snippet.endsWith(u"旧城灯火"_s));
        QVERIFY(snippet.startsWith(u"..."_s + QString(u'乙').repeated(80)));
    }

    void promptBlock()
    {
        MemoryVault vault;
        vault.engrams(u"---\nnorvelle_kind: \"memory_engram\"\nschema_version: 1\nid: \"engram-1\"\n"
                      u"status: \"confirmed\"\noperation: UPDATE\nmemory_key: \"character_state:林舟\"\n"
                      u"memory_class: \"character_state\"\nchapter_label: \"第3章《雨夜》\"\nevidence_id: \"aaa\"\n"
                      u"created_at: \"2026-03-03 09:00\"\nstatement: |\n  林舟左臂受伤，仍回旧城。\n"_s);
        vault.episodes(record(u"episode-1"_s, u"林舟回城"_s, u"confirmed"_s, u"2026-03-02 09:00"_s,
                              u"林舟在雨夜回到旧城。"_s) +
                       record(u"episode-2"_s, u"旧事"_s, u"draft"_s, u"2026-03-01 09:00"_s, u"林舟幼时离开旧城。"_s));
        // All three records contain both words, so the golden text covers an engram next to
        // episodes, and confirmed records next to a draft.
        QCOMPARE_GOLDEN(recalledMemoryPromptBlock(vault.root(), u"林舟 旧城"_s, 8) + u'\n',
                        u"memory_recall/three_hits.txt"_s);
        // The built-in recall services of the AI context are these.
        const AIContextRecallServices &services = builtInContextRecallServices();
        QCOMPARE(services.recalledMemoryPromptBlock(vault.root(), u"林舟 旧城"_s, 8).value(),
                 recalledMemoryPromptBlock(vault.root(), u"林舟 旧城"_s, 8));
        QCOMPARE(services.recallProjectMemory(vault.root(), u"林舟 旧城"_s, 8).value().size(), 3);
    }

    void twoThreadsRecallAlike()
    {
        MemoryVault vault;
        QString many;
        // Every third record is a draft, and the minutes repeat after 60, so many records tie in
        // status and stamp. The padding to two digits keeps the stamps in the `09:05` form.
        for (int i = 0; i < 400; ++i)
            many += record(u"r%1"_s.arg(i), u"第%1章"_s.arg(i), i % 3 ? u"confirmed"_s : u"draft"_s,
                           u"2026-03-01 09:%1"_s.arg(i % 60, 2, 10, QChar(u'0')), u"林舟第%1次回到旧城"_s.arg(i));
        vault.episodes(many);
        const auto recall = [&vault] {
            QStringList described_;
            // Five rounds lengthen the time in which both threads read; the list is cleared each
            // time, so the last round is what is returned.
            for (int round = 0; round < 5; ++round) {
                described_.clear();
                for (const ProjectContextSearchResult &hit : recallProjectMemory(vault.root(), u"林舟 旧城"_s, 12))
                    described_.append(described(hit));
            }
            return described_;
        };
        QFuture<QStringList> first = QtConcurrent::run(recall);
        QFuture<QStringList> second = QtConcurrent::run(recall);
        // Both results are fetched before the first check. `QCOMPARE` returns on failure, and the
        // vault, captured by reference, would then be destroyed while the second thread might
        // still read it.
        const QStringList a = first.result();
        const QStringList b = second.result();
        QCOMPARE(a.size(), 12);
        QCOMPARE(a, b);
        // A third run on the test's own thread shows that the two did not merely agree on a wrong
        // order.
        QCOMPARE(a, recall());
    }
};

QTEST_MAIN(TestProjectMemoryRecall)
#include "tst_project_memory_recall.moc"
