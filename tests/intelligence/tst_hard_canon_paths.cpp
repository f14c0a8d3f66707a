/*
 * Builds a small vault for each case, stores a source mode, declared paths and outlines in it, and
 * asks the IntelligenceTopic of that vault which paths are canon. The table-driven test covers how
 * the set is put together, and the two plain ones cover the mode and the note shown to the user.
 * Metadata is edited as a local copy and assigned back whole, so the assignment has to come before
 * the first query. The fixture is local to each test function, so no row sees the state of
 * another.
 */
#include <QTest>

#include "intelligence/HardCanonPaths.h"
#include "intelligence/IntelligenceTopic.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

using PathSet = QSet<QString>;

// The paths that alone count as canon in hard-canon whitelist mode: the
// declared ones cleaned, the main outline, the detected outline as the last
// resort; nothing while the mode is off.
class TestHardCanonPaths : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pathSet_data()
    {
        QTest::addColumn<bool>("whitelist");
        QTest::addColumn<QStringList>("declared");
        QTest::addColumn<QString>("appOutline");
        QTest::addColumn<QString>("storedOutline");
        QTest::addColumn<bool>("detectableOutline");
        QTest::addColumn<PathSet>("expected");

        const QString chapter = u"01_正文卷/第1章.md"_s;
        // Three spellings of one file: after cleaning, the backslash, the leading ./ and the
        // leading slash are gone, and the set holds a single entry.
        QTest::newRow("backslashes and ./ cleaned, repeats once")
            << true << QStringList{u"01_正文卷\\第1章.md"_s, u"./01_正文卷/第1章.md"_s, u"/01_正文卷/第1章.md"_s}
            << QString() << QString() << false << PathSet{chapter};
        QTest::newRow(".norvelle entries and blanks dropped")
            << true << QStringList{u".norvelle/semantic_index.json"_s, u"  "_s, chapter} << QString() << QString()
            << false << PathSet{chapter};
        // The vault's folder is not known while the rows are built, so @ROOT@ holds its place
        // until pathSet() has a fixture.
        QTest::newRow("absolute path under the vault made relative")
            << true << QStringList{u"@ROOT@/设定/硬设定.md"_s} << QString() << QString() << false
            << PathSet{u"设定/硬设定.md"_s};
        QTest::newRow("outline of the app and of the metadata join the declared")
            << true << QStringList{chapter} << u"00_大纲与设定/总纲.md"_s << u"00_大纲与设定\\旧总纲.md"_s << false
            << PathSet{chapter, u"00_大纲与设定/总纲.md"_s, u"00_大纲与设定/旧总纲.md"_s};
        QTest::newRow("same outline in app and metadata counts once")
            << true << QStringList{} << u"00_大纲与设定/总纲.md"_s << u"00_大纲与设定/总纲.md"_s << false
            << PathSet{u"00_大纲与设定/总纲.md"_s};
        // A space and a line break are not an empty string, yet count as no outline, so the choice
        // falls through to the Synopsis.md found on disk.
        QTest::newRow("blank outline candidates skipped, detection last")
            << true << QStringList{} << u" \n"_s << QString() << true << PathSet{u"00_大纲与设定/Synopsis.md"_s};
        // One declared path is enough to keep detection out: Synopsis.md exists here too, but is
        // not expected.
        QTest::newRow("detection only when nothing else") << true << QStringList{chapter} << QString() << QString()
                                                          << true << PathSet{chapter};
        QTest::newRow("whitelist mode with nothing at all") << true << QStringList{} << QString() << QString()
                                                            << false << PathSet{};
        QTest::newRow("mode off: the set, but nothing active")
            << false << QStringList{chapter} << QString() << QString() << false << PathSet{chapter};
    }

    void pathSet()
    {
        QFETCH(bool, whitelist);
        QFETCH(QStringList, declared);
        QFETCH(QString, appOutline);
        QFETCH(QString, storedOutline);
        QFETCH(bool, detectableOutline);
        QFETCH(PathSet, expected);

        VaultFixture fixture;
        if (detectableOutline)
            fixture.writeText(u"00_大纲与设定/Synopsis.md"_s, u"# 主纲要\n"_s);
        for (QString &path : declared)
            path.replace(u"@ROOT@"_s, fixture.root());
        NORVELLEProjectMetadata metadata = fixture.vault().projectMetadata();
        // With whitelist false the mode stays as the fixture's metadata has it; the last row
        // relies on that being another mode.
        if (whitelist)
            metadata.storySystemSourceMode = StorySystemSourceMode::hardCanonWhitelist;
        metadata.hardCanonRelativePaths = declared;
        if (!storedOutline.isEmpty())
            metadata.mainOutlineRelativePath = storedOutline;
        fixture.vault().projectMetadata = metadata;
        fixture.vault().mainOutlineRelativePath = appOutline;

        IntelligenceTopic &intelligence = fixture.model().intelligence();
        QCOMPARE(intelligence.hardCanonRelativePathSet(), expected);
        const std::optional<PathSet> active = intelligence.activeHardCanonRelativePaths();
        // The set itself ignores the mode; the active one needs both the mode and at least one
        // path. An empty whitelist therefore gives no value, not an empty set.
        QCOMPARE(active.has_value(), whitelist && !expected.isEmpty());
        if (active)
            QCOMPARE(*active, expected);
    }

    void ordinaryModeIsNeverActive()
    {
        VaultFixture fixture;
        NORVELLEProjectMetadata metadata = fixture.vault().projectMetadata();
        metadata.storySystemSourceMode = StorySystemSourceMode::mainOutlineAnchored;
        // A path is declared on purpose, so that the mode alone can explain why nothing is active.
        metadata.hardCanonRelativePaths = QStringList{u"a.md"_s};
        fixture.vault().projectMetadata = metadata;
        QVERIFY(!fixture.model().intelligence().activeHardCanonRelativePaths());
        QVERIFY(!fixture.model().intelligence().contextIndexBoundaryNote().contains(u"真源"_s));
    }

    void boundaryNoteCountsTheSet()
    {
        VaultFixture fixture;
        NORVELLEProjectMetadata metadata = fixture.vault().projectMetadata();
        metadata.storySystemSourceMode = StorySystemSourceMode::hardCanonWhitelist;
        // Both spellings clean to a.md, so together with the main outline the note must count 2
        // sources, not 3.
        metadata.hardCanonRelativePaths = QStringList{u"a.md"_s, u".\\a.md"_s};
        fixture.vault().projectMetadata = metadata;
        fixture.vault().mainOutlineRelativePath = u"00_大纲与设定/总纲.md"_s;
        const QString note = fixture.model().intelligence().contextIndexBoundaryNote();
        QVERIFY(note.startsWith(u"生成模型和本地上下文索引分离；"_s));
        QVERIFY2(note.endsWith(u"不自动升格。 真源 2 个。"_s), qPrintable(note));
    }
};

QTEST_GUILESS_MAIN(TestHardCanonPaths)
#include "tst_hard_canon_paths.moc"
