#include <QTest>

#include "intelligence/IntelligenceTopic.h"
#include "intelligence/SnapshotScope.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

ProjectIndexedFile file(const QString &path, const QString &role, qint64 words)
{
    return ProjectIndexedFile{path, path, role, words, words * 2, 1, 0, 0, u"2026-01-01 10:00"_s};
}

// A book of two chapters with an outline, a style sheet and a notes file:
// a tag in the outline used by chapter 1, a tag in chapter 2 used by the outline.
ProjectIntelligenceSnapshot book()
{
    ProjectIntelligenceSnapshot snapshot;
    snapshot.generatedAt = u"2026-01-01 10:00"_s;
    snapshot.projectName = u"星海"_s;
    snapshot.researchCount = 3;
    snapshot.settingCount = 4;
    snapshot.files = {file(u"01_正文卷/第1章.md"_s, u"正文"_s, 100), file(u"01_正文卷/第2章.md"_s, u"正文"_s, 50),
                      file(u"00_大纲与设定/主纲.md"_s, u"设定/笔记"_s, 30),
                      file(u"00_大纲与设定/Style 手册.md"_s, u"设定/笔记"_s, 5), file(u"笔记.md"_s, u"文档"_s, 7)};
    snapshot.tags = {ProjectTagEntry{u"青岚"_s, u"青岚"_s, u"设定/笔记"_s, u"00_大纲与设定/主纲.md"_s, QString()},
                     ProjectTagEntry{u"Yu"_s, u"雨"_s, u"正文"_s, u"01_正文卷/第2章.md"_s, QString()}};
    snapshot.references = {
        ProjectReferenceEntry{u"char"_s, u"青岚"_s, u"01_正文卷/第1章.md"_s, QString(), true},
        ProjectReferenceEntry{u"char"_s, u"yu"_s, u"00_大纲与设定/主纲.md"_s, QString(), true},
        ProjectReferenceEntry{u"char"_s, u"青岚"_s, u"00_大纲与设定/主纲.md"_s, QString(), true}};
    snapshot.warnings = {ProjectHealthWarning{u"w1"_s, u"提示"_s, u"全书"_s, QString(), u" \n"_s},
                         ProjectHealthWarning{u"w2"_s, u"提示"_s, u"第1章"_s, QString(), u"01_正文卷/第1章.md"_s},
                         ProjectHealthWarning{u"w3"_s, u"提示"_s, u"主纲"_s, QString(), u"00_大纲与设定/主纲.md"_s}};
    for (const ProjectIndexedFile &f : snapshot.files) {
        snapshot.chapterCount += f.role == u"正文"_s;
        snapshot.totalWords += f.role == u"正文"_s ? f.wordCount : 0;
    }
    snapshot.totalFiles = snapshot.files.size();
    return snapshot;
}

} // namespace

// The snapshot narrowed to the hard canon: only the whitelisted files and
// the rule and style files stay, with their tags, references and warnings.
class TestSnapshotScope : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void onlyTheOutlineLeft()
    {
        const ProjectIntelligenceSnapshot scoped = scopeSnapshotToHardCanon(book(), {u"00_大纲与设定/主纲.md"_s});
        QStringList paths;
        for (const ProjectIndexedFile &f : scoped.files)
            paths.append(f.relativePath);
        // The style sheet counts though its name says "Style" in another case.
        QCOMPARE(paths, (QStringList{u"00_大纲与设定/主纲.md"_s, u"00_大纲与设定/Style 手册.md"_s}));
        QCOMPARE(scoped.chapterCount, 0);
        QCOMPARE(scoped.totalWords, 0);
        QCOMPARE(scoped.totalCharacters, 0);
        QCOMPARE(scoped.totalFiles, 2);
        QCOMPARE(scoped.manuscriptFiles, 0);
        QCOMPARE(scoped.projectName, u"星海"_s);
        QCOMPARE(scoped.researchCount, 3);
        QCOMPARE(scoped.settingCount, 4);
        QCOMPARE(scoped.generatedAt, book().generatedAt);
        // The chapter's reference went with its file; the outline's reference
        // to a tag of a dropped chapter stays, unresolved.
        QCOMPARE(scoped.tags.size(), 1);
        QCOMPARE(scoped.references.size(), 2);
        QCOMPARE(scoped.references.at(0).target, u"yu"_s);
        QVERIFY(!scoped.references.at(0).resolved);
        QVERIFY(scoped.references.at(1).resolved);
        // The warning without a path stays, the one about the dropped chapter goes.
        QStringList warnings;
        for (const ProjectHealthWarning &w : scoped.warnings)
            warnings.append(w.id);
        QCOMPARE(warnings, (QStringList{u"w1"_s, u"w3"_s}));
    }

    void chaptersInTheCanonKeepTheirCounts()
    {
        const ProjectIntelligenceSnapshot scoped =
            scopeSnapshotToHardCanon(book(), {u"01_正文卷/第1章.md"_s, u"00_大纲与设定/主纲.md"_s});
        QCOMPARE(scoped.chapterCount, 1);
        QCOMPARE(scoped.totalWords, 100);
        QCOMPARE(scoped.totalCharacters, 200);
        QCOMPARE(scoped.manuscriptFiles, 1);
        QCOMPARE(scoped.references.size(), 3);
    }

    // Only the whitelist mode with declared paths narrows the snapshot.
    void theModeDecides_data()
    {
        QTest::addColumn<std::optional<StorySystemSourceMode>>("mode");
        QTest::addColumn<bool>("narrowed");
        QTest::newRow("no mode") << std::optional<StorySystemSourceMode>() << false;
        QTest::newRow("outline anchored") << std::optional(StorySystemSourceMode::mainOutlineAnchored) << false;
        QTest::newRow("whitelist") << std::optional(StorySystemSourceMode::hardCanonWhitelist) << true;
    }
    void theModeDecides()
    {
        QFETCH(std::optional<StorySystemSourceMode>, mode);
        QFETCH(bool, narrowed);
        VaultFixture vault;
        vault.vault().projectMetadata.modify([&](NORVELLEProjectMetadata &metadata) {
            metadata.storySystemSourceMode = mode;
            metadata.hardCanonRelativePaths = QStringList{u"00_大纲与设定\\主纲.md"_s};
        });
        const ProjectIntelligenceSnapshot scoped =
            vault.model().intelligence().scopeProjectIntelligenceToHardCanon(book());
        QCOMPARE(scoped.chapterCount, narrowed ? 0 : 2);
        QCOMPARE(scoped == book(), !narrowed);
    }
};

QTEST_GUILESS_MAIN(TestSnapshotScope)
#include "tst_snapshot_scope.moc"
