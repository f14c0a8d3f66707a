/*
 * Pins down which vault paths count as rule or style files, and how a semantic index is cut down
 * to hard canon. The path cases are a table of path, declared paths and expected answer. The index
 * case builds four small entries by hand and checks both the unrestricted and the restricted
 * result.
 */
#include <QTest>

#include "vault/HardCanon.h"

using namespace Qt::StringLiterals;
using PathSet = QSet<QString>;
// Makes the set usable as a test data column, which addColumn and QFETCH handle through the
// metatype system.
Q_DECLARE_METATYPE(PathSet)

class TestHardCanon : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ruleOrStylePath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<PathSet>("explicitPaths");
        QTest::addColumn<bool>("expected");
        const PathSet none;
        // Slashes and spaces at both ends must be ignored before the path is judged.
        QTest::newRow("style file with stray slashes and spaces")
            << u" /00_大纲与设定/用户写作风格.md/ "_s << none << true;
        QTest::newRow("backslash separator") << u"00_大纲与设定\\去AI化规则.md"_s << none << true;
        QTest::newRow("ordinary setting file") << u"00_大纲与设定/人物系统总表.md"_s << none << false;
        QTest::newRow("declared setting file")
            << u"00_大纲与设定/人物系统总表.md"_s << PathSet{u"00_大纲与设定/人物系统总表.md"_s} << true;
        QTest::newRow("chapter not declared") << u"01_正文卷/第01章_开端_正文.md"_s << none << false;
        QTest::newRow("chapter declared")
            << u"01_正文卷/第01章_开端_正文.md"_s << PathSet{u"01_正文卷/第01章_开端_正文.md"_s} << true;
        // The settings store wins over the declaration: a path under .norvelle stays false even
        // when it is in the set.
        QTest::newRow("store never, even declared") << u".norvelle/settings/novel_settings.json"_s
                                                    << PathSet{u".norvelle/settings/novel_settings.json"_s} << false;
        QTest::newRow("rule pack") << u"skills/冷峻/SKILL.md"_s << none << true;
        QTest::newRow("instruction sheet") << u"AI_指令集/续写.md"_s << none << true;
        // Folder names are compared with case, unlike the word voice in a file name below.
        QTest::newRow("capital Skills is not the folder") << u"Skills/冷峻/SKILL.md"_s << none << false;
        QTest::newRow("voice ignores case") << u"00_大纲与设定/Voice-notes.md"_s << none << true;
        // Only the file name is searched for style words, so a folder called style does not help
        // 人物.md.
        QTest::newRow("style in the folder name only") << u"00_大纲与设定/style/人物.md"_s << none << false;
        QTest::newRow("empty") << QString() << none << false;
        QTest::newRow("only slashes and spaces") << u" // / "_s << none << false;
    }

    void ruleOrStylePath()
    {
        QFETCH(QString, path);
        QFETCH(PathSet, explicitPaths);
        QFETCH(bool, expected);
        QCOMPARE(isRuleOrStyleFilePath(path, explicitPaths), expected);
    }

    void restrictedIndex()
    {
        ProjectSemanticIndex index;
        index.projectName = u"长夜"_s;
        const auto entry = [](ProjectContextSearchSource source, const QString &sourceID,
                              QList<SparseTermVector::Term> terms) {
            ProjectSemanticIndexEntry e;
            e.source = source;
            e.sourceID = sourceID;
            e.vector = SparseTermVector::fromTerms(std::move(terms));
            return e;
        };
        index.entries = {
            entry(ProjectContextSearchSource::file, u"00_大纲与设定/写作风格.md"_s, {{u"a"_s, 1.0}, {u"b"_s, 0.5}}),
            entry(ProjectContextSearchSource::storygraph, u"node-1"_s, {{u"b"_s, 1.0}, {u"c"_s, 1.0}}),
            entry(ProjectContextSearchSource::file, u"01_正文卷/第1章.md"_s, {{u"d"_s, 1.0}}),
            entry(ProjectContextSearchSource::storyBible, u"x"_s, {{u"e"_s, 1.0}}),
        };
        // The counts are set by hand and must agree with the entries: four of them, with the
        // distinct terms a to e.
        index.entryCount = 4;
        index.vocabularyCount = 5;
        // An empty set and no set at all both mean that nothing was declared, and the index then
        // comes back unchanged.
        QCOMPARE(restrictSemanticIndexToHardCanon(index, PathSet{}), index);
        QCOMPARE(restrictSemanticIndexToHardCanon(index, std::nullopt), index);
        // No entry has this path. It only makes the set non-empty, which switches the restriction
        // on.
        const ProjectSemanticIndex restricted =
            restrictSemanticIndexToHardCanon(index, PathSet{u"00_大纲与设定/人物.md"_s});
        QCOMPARE(restricted.entries.size(), 2);
        QCOMPARE(restricted.entryCount, 2);
        // Terms are counted once across entries: {a, b} and {b, c} together give three, not four.
        QCOMPARE(restricted.vocabularyCount, 3);
        QCOMPARE(restricted.projectName, u"长夜"_s);
    }
};

QTEST_GUILESS_MAIN(TestHardCanon)
#include "tst_hard_canon.moc"
