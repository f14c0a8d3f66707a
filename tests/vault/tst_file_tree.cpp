/*
 * Checks how a vault's folder tree is listed, and when work prepared ahead of an open may stand in
 * for reading the disk. The tests build a real temporary folder, refresh or open it, and compare
 * the tree as indented text lines. The tests of preparations run prepareVaultOpen, often plant a
 * value the disk does not hold, change something, and then look at which value comes out. Stores
 * are tested between beginPreparedOpen and endPreparedOpen, where a loader takes the prepared read
 * if the file still has the stamp recorded with it. Helpers at the top write, prepare and load
 * three kinds of record, so one test body can serve them as data rows.
 */
#include <algorithm>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "app/AppModel.h"
#include "app/BackgroundWriter.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "backup/BackupTopic.h"
#include "chapters/BoardRecords.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "research/ResearchRecords.h"
#include "research/ResearchTopic.h"
#include "support/VaultFixture.h"
#include "vault/PreparedStoreRead.h"
#include "vault/PreparedVaultOpen.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// "folder/[children]" and "file" lines, indented by depth: the whole tree at a glance.
void describe(const QList<FileNode> &nodes, int depth, QStringList &lines)
{
    // A folder's line comes before the lines of its children, and siblings keep the order they
    // have in the tree. Two spaces go in front per level, so a file at depth 2 starts after four
    // spaces.
    for (const FileNode &node : nodes) {
        lines.append(QString(depth * 2, u' ') + node.name + (node.isDirectory ? u"/"_s : QString()));
        describe(node.children, depth + 1, lines);
    }
}

// Nothing is sorted here, so comparing two outlines tests the order and the nesting as well as
// which names are present.
QStringList outline(const QList<FileNode> &tree)
{
    QStringList lines;
    describe(tree, 0, lines);
    return lines;
}

// The length is set by resize, so no large buffer is built in memory. QVERIFY returns only from
// this helper: if the resize fails, the calling test is marked as failed but runs on.
void makeSizedFile(const QString &path, qint64 size)
{
    writeTestFile(path, QByteArray());
    QFile file(path);
    QVERIFY(file.resize(size));
}

// Three reads an open takes from its preparation: the chapter index, the
// research library and the main outline's chapter plans. Each is written
// with one record titled `title`; the loader's result shows that title.
enum class PreparedKind { chapterIndex, researchLibrary, outlinePlans };

// Relative to the vault root. It serves both as the place the outline is written to and as the
// vault's mainOutlineRelativePath, so the two cannot drift apart.
const QString kOutlineFile = u"00_大纲与设定/Synopsis.md"_s;

// The returned string is also the key looked up and inserted in a preparation's stores, so it has
// to be spelled exactly as the loaders spell it. The outline case leaves the switch and is
// answered by the last return.
QString preparedPath(const QString &root, PreparedKind kind)
{
    const ProjectVaultPaths paths(root);
    switch (kind) {
    case PreparedKind::chapterIndex:
        return paths.chapterIndexFile();
    case PreparedKind::researchLibrary:
        return paths.researchIndexFile();
    case PreparedKind::outlinePlans:
        break;
    }
    return root + u'/' + kOutlineFile;
}

// Number and path fit the 第1章.md the tests write. The fixed time keeps repeated loads comparable,
// and only the title varies between the disk and a planted read.
ChapterIndexEntry titledEntry(const QString &title)
{
    return {1, title, u"章节"_s, u"01_正文卷/第1章.md"_s, u"2025-01-01 08:00"_s};
}

ResearchLibraryStore titledLibrary(const QString &title)
{
    ResearchLibraryStore library;
    ResearchItem card;
    card.id = u"R1"_s;
    card.title = title;
    card.createdAt = u"2025-01-01 08:00"_s;
    library.items = {card};
    return library;
}

// The two JSON kinds report whether the write succeeded. The outline kind returns true regardless,
// as nothing is taken back from writeTestFile.
bool writeTitled(PreparedKind kind, const QString &path, const QString &title)
{
    switch (kind) {
    case PreparedKind::chapterIndex:
        return bool(writeJSONFile(QList<ChapterIndexEntry>{titledEntry(title)}, path));
    case PreparedKind::researchLibrary:
        return bool(writeJSONFile(titledLibrary(title), path));
    case PreparedKind::outlinePlans:
        break;
    }
    // One data row under the header: for the title 开端 it reads chapter 1, 开端, summary 开篇, volume
    // 第一卷, length 3000. The planted plans in titledPreparedRead use the same values, so only the
    // title tells the two sources apart.
    writeTestFile(path, (u"# 主纲要\n\n| 章 | 标题 | 概要 | 卷 | 字数 |\n|---|---|---|---|---|\n| 1 | "_s + title +
                         u" | 开篇 | 第一卷 | 3000 |\n"_s)
                            .toUtf8());
    return true;
}

// A read only a preparation can have given, under the file's present stamp.
PreparedStoreRead titledPreparedRead(PreparedKind kind, const QString &path, const QString &title)
{
    // Taken from the file as it is at the time of the call. A test that rewrites the file must
    // therefore call this first; called afterwards, the stamp would match the new file and the
    // planted read would count as current.
    const QString stamp = fileStampTextOf(path);
    switch (kind) {
    case PreparedKind::chapterIndex: {
        StoreRead<QList<ChapterIndexEntry>> read;
        read.state = StoreState::Loaded;
        read.value = {titledEntry(title)};
        // The type recorded is that of the value, the list of entries, while the shared object is
        // the StoreRead around it. Whoever changes one of the two has to keep this pairing.
        return {stamp, &typeid(QList<ChapterIndexEntry>),
                std::make_shared<const StoreRead<QList<ChapterIndexEntry>>>(read)};
    }
    case PreparedKind::researchLibrary: {
        StoreRead<ResearchLibraryStore> read;
        read.state = StoreState::Loaded;
        read.value = titledLibrary(title);
        return {stamp, &typeid(ResearchLibraryStore), std::make_shared<const StoreRead<ResearchLibraryStore>>(read)};
    }
    case PreparedKind::outlinePlans:
        break;
    }
    // Unlike the two stores above, the plans are kept without a StoreRead around them, so the
    // recorded type and the shared object's type are the same.
    ChaptersTopic::OutlineChapterPlans plans;
    plans.tableRows.insert(1, ChapterSpec{1, title, u"开篇"_s, u"3000"_s});
    // The volume name lives in a map of its own, keyed by chapter number, and is not part of the
    // ChapterSpec.
    plans.volumes.insert(1, u"第一卷"_s);
    return {stamp, &typeid(ChaptersTopic::OutlineChapterPlans),
            std::make_shared<const ChaptersTopic::OutlineChapterPlans>(plans)};
}

// What the loader leaves behind, read again from scratch: the records
// ("number|title|…" lines), then its status line, signature and selection.
QStringList loadTitled(VaultFixture &vault, PreparedKind kind)
{
    ChaptersTopic &chapters = vault.chapters();
    switch (kind) {
    case PreparedKind::chapterIndex: {
        // Emptied so that a second call in the same test really loads again. Otherwise a
        // comparison of two loads could compare the first result with itself.
        chapters.chapterIndexLoadSignature.clear();
        chapters.loadChapterIndex();
        QStringList state;
        // The title stands between two bars, as in "1|开端|01_正文卷/第1章.md". Callers search for the
        // title with both bars, so a longer title that merely contains it does not match.
        for (const ChapterIndexEntry &entry : chapters.chapterIndex())
            state.append(QString::number(entry.number) + u'|' + entry.title + u'|' + entry.relativePath);
        return {state.join(u'\n'), chapters.chapterIndexStatus(), chapters.chapterIndexLoadSignature};
    }
    case PreparedKind::researchLibrary: {
        ResearchTopic &research = vault.model().research();
        research.researchLibraryLoadSignature.clear();
        research.loadResearchLibrary(true);
        QStringList state;
        for (const ResearchItem &card : research.researchLibrary().items)
            state.append(card.id + u'|' + card.title + u'|' + card.createdAt);
        // A missing selection becomes an empty string, which keeps the list at four entries and
        // lets two loads be compared as whole lists.
        return {state.join(u'\n'), research.researchStatus(), research.researchLibraryLoadSignature,
                research.selectedResearchID().value_or(QString())};
    }
    case PreparedKind::outlinePlans:
        break;
    }
    // The parsed plans, the signature and the per-chapter cache are dropped together; if one
    // stayed, chapterSpec could answer from an earlier load.
    chapters.chapterSpecOutlinePlans.reset();
    chapters.chapterSpecCacheSignature.clear();
    chapters.chapterSpecCache.clear();
    // This call fills the caches again, so it has to come before the signature is read for the
    // result below.
    const ChapterSpec spec = chapters.chapterSpec(1);
    return {u"1|"_s + spec.title + u'|' + spec.summary, spec.targetLength,
            chapters.volumeNameForChapter(1).value_or(QString()), chapters.chapterSpecCacheSignature};
}

} // namespace

// Lets the enum be a column type for addColumn and QFETCH. The macro specialises a Qt template and
// so has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(PreparedKind)

class TestFileTree : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void filtersAndOrder()
    {
        VaultFixture vault;
        vault.write(u"01_正文卷/第10章_a.md"_s);
        vault.write(u"01_正文卷/第2章_b.md"_s);
        // Neither the picture nor its folder 素材 is in the expected outline, although the empty
        // folder 草稿 is.
        vault.write(u"01_正文卷/素材/图.png"_s);
        vault.write(u"01_正文卷/Alpha.md"_s);
        vault.write(u"01_正文卷/beta.md"_s);
        vault.makeFolder(u"00_大纲与设定/草稿"_s);
        vault.makeFolder(u"AI_指令集"_s);
        vault.makeFolder(u"skills/x"_s);
        vault.makeFolder(u"02_第一卷"_s);
        vault.makeFolder(u"第一卷"_s); // no digit prefix: not a volume folder name
        vault.write(u".norvelle/project.json"_s);
        vault.write(u".git/HEAD.md"_s);
        vault.write(u"node_modules/a.md"_s);
        // The same name is treated by its place: Norvelle at the root is left out, while
        // 杂记/Norvelle is listed with its file. 杂记/NORVELLEMac is left out even below the root.
        vault.write(u"Norvelle/a.md"_s);
        vault.write(u"杂记/Norvelle/a.md"_s);
        vault.write(u"杂记/NORVELLEMac/a.md"_s);
        vault.write(u"杂记/.hidden.md"_s);
        vault.makeFolder(u"封面.rtfd"_s);
        // The .rtfd folder is expected as a plain entry, without a trailing slash and without the
        // TXT.rtf inside it.
        vault.write(u"封面.rtfd/TXT.rtf"_s);
        vault.write(u"Synopsis.MD"_s);
        vault.write(u"run.sh"_s);
        // The two sizes stand on either side of the limit. 3 * 1024 * 1024 is 3,145,728 bytes and
        // is left out; 2,097,152 bytes, exactly 2 * 1024 * 1024, is still listed, so the limit
        // itself is allowed.
        makeSizedFile(vault.path(u"杂记/大.md"_s), 3 * 1024 * 1024);
        makeSizedFile(vault.path(u"杂记/刚好.md"_s), 2'097'152);

        vault.vault().refreshFileTree();
        // Folders first; names in the one natural order (Chinese collation puts Han before Latin).
        QCOMPARE(outline(vault.vault().tree()), (QStringList{
                                                    u"00_大纲与设定/"_s,
                                                    u"  草稿/"_s,
                                                    u"01_正文卷/"_s,
                                                    u"  第2章_b.md"_s,
                                                    u"  第10章_a.md"_s,
                                                    u"  Alpha.md"_s,
                                                    u"  beta.md"_s,
                                                    u"02_第一卷/"_s,
                                                    u"杂记/"_s,
                                                    u"  Norvelle/"_s,
                                                    u"    a.md"_s,
                                                    u"  刚好.md"_s,
                                                    u"AI_指令集/"_s,
                                                    u"skills/"_s,
                                                    u"封面.rtfd"_s,
                                                    u"Synopsis.MD"_s,
                                                }));
        const FileNode &first = vault.vault().tree().first();
        QCOMPARE(first.id, vault.path(u"00_大纲与设定"_s));
        QCOMPARE(first.url, first.id);
        QVERIFY(first.isDirectory);
    }

    // With the top folder at depth 0, folder 6 and 第七层.md sit at depth 6 and are the last level
    // listed; 太深.md would be at depth 7. Folder 6 stays as an empty entry under 00_大纲与设定, whereas
    // 杂记, whose only file is too deep, vanishes with its whole chain.
    void depthLimit()
    {
        VaultFixture vault;
        vault.write(u"00_大纲与设定/1/2/3/4/5/6/太深.md"_s);
        vault.write(u"00_大纲与设定/1/2/3/4/5/第七层.md"_s);
        vault.write(u"杂记/1/2/3/4/5/6/太深.md"_s);
        vault.vault().refreshFileTree();
        QCOMPARE(outline(vault.vault().tree()), (QStringList{
                                                    u"00_大纲与设定/"_s,
                                                    u"  1/"_s,
                                                    u"    2/"_s,
                                                    u"      3/"_s,
                                                    u"        4/"_s,
                                                    u"          5/"_s,
                                                    u"            6/"_s,
                                                    u"            第七层.md"_s,
                                                }));
    }

    void refreshPublishesTheVaultState()
    {
        VaultFixture vault;
        vault.write(u"01_正文卷/第3章_雨夜.md"_s);
        ChaptersTopic &chapters = vault.chapters();
        // Set directly, without opening the document, so the workflow snapshot checked below has
        // to come from the refresh. Its chapter number 3 follows from the selected file 第3章_雨夜.md.
        vault.model().editor().selectedURL = vault.path(u"01_正文卷/第3章_雨夜.md"_s);
        // A deliberately wrong cached answer, an empty list. If the refresh left it in place, the
        // size check below would see 0 and not 1.
        chapters.manuscriptRootDirectoriesCache.insert(u"strict"_s, {});
        const int revision = chapters.containerWorkspaceRevision();
        vault.vault().refreshFileTree();
        QCOMPARE(vault.model().shell().statusText(), u"已刷新文件树"_s);
        QCOMPARE(vault.vault().selectedRootText(), vault.root());
        QCOMPARE(chapters.containerWorkspaceRevision(), revision + 1);
        QCOMPARE(chapters.manuscriptRootDirectories().size(), 1); // the stale cached list is gone
        QVERIFY(chapters.editorChapterWorkflowSnapshot().isAvailable);
        QCOMPARE(chapters.editorChapterWorkflowSnapshot().spec.number, 3);
    }

    void refreshWithoutVault()
    {
        VaultFixture vault;
        vault.write(u"01_正文卷/第3章.md"_s);
        // This first refresh fills the tree, so that finding it empty later proves it was cleared
        // and not merely never filled.
        vault.vault().refreshFileTree();
        QVERIFY(!vault.vault().tree().isEmpty());
        // Planted by hand for the same reason: the index must hold an entry before the root goes
        // away.
        vault.chapters().chapterIndex = QList<ChapterIndexEntry>{{3, {}, {}, u"01_正文卷/第3章.md"_s, {}}};
        // Pointing the root at a folder that does not exist is what counts as having no vault
        // here. The selected root text still shows that path afterwards.
        vault.vault().projectRoot = vault.path(u"不存在"_s);
        vault.vault().refreshFileTree();
        QVERIFY(vault.vault().tree().isEmpty());
        QVERIFY(vault.chapters().chapterIndex().isEmpty());
        QCOMPARE(vault.chapters().chapterIndexStatus(), u"未选择 vault"_s);
        QCOMPARE(vault.model().shell().statusText(), u"请选择或创建 vault"_s);
        QCOMPARE(vault.vault().selectedRootText(), vault.path(u"不存在"_s));
        QCOMPARE(vault.chapters().editorChapterWorkflowSnapshot(), ChapterWorkflowSnapshot::unavailable());
    }

    void aPreparationListsAsTheRefreshDoes()
    {
        VaultFixture vault;
        vault.write(u"01_正文卷/第1章.md"_s);
        vault.write(u"01_正文卷/素材/图.png"_s);
        vault.write(u"00_大纲与设定/Synopsis.md"_s, "# 主纲要\n");
        vault.write(u".norvelle/project.json"_s, "{}");
        makeSizedFile(vault.path(u"旧稿.txt"_s), 3 * 1024 * 1024);
        // The counter is shared by the whole class, so only the difference matters. It is compared
        // before the refresh and detectMainOutline run, which keeps any walks of theirs out of the
        // count.
        const qint64 outlineWalksBefore = VaultTopic::outlineWalksOfTheDisk();
        const PreparedVaultOpen prepared = VaultTopic::prepareVaultOpen(vault.root());
        // The outline is looked for in the tree's listings, not by walking the disk again.
        QCOMPARE(VaultTopic::outlineWalksOfTheDisk(), outlineWalksBefore);
        vault.vault().refreshFileTree();
        QCOMPARE(prepared.root, vault.root());
        QCOMPARE(outline(prepared.tree), outline(vault.vault().tree()));
        QCOMPARE(prepared.folderStamps, vault.vault().treeFolderStamps);
        QCOMPARE(prepared.detectedMainOutline, vault.vault().detectMainOutline());
        QCOMPARE(prepared.oversizedTextFiles, vault.model().backup().oversizedUnsplitTextFiles());
        QCOMPARE(prepared.oversizedTextFiles, QStringList{u"旧稿.txt"_s});
        // A root that cannot be listed gives no folder stamps. Other tests use the same sign the
        // other way round, checking that the stamps are not empty before relying on a preparation.
        QVERIFY(VaultTopic::prepareVaultOpen(vault.path(u"不存在"_s)).folderStamps.isEmpty());
    }

    // The open takes a preparation only while every folder it listed is as
    // it was (its tree with a folder below the root listed again where that
    // changed); the preparation carries a marker the disk does not hold, so
    // the tree and the health check show whether it was taken.
    void anOpenTakesItsPreparationOnlyWhileTheFoldersHold_data()
    {
        // The change names a step in the test body, and taken says whether the planted marker
        // should show. The listed line must be in the tree after the open and the gone line must
        // not; an empty gone skips that check.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("listed");
        QTest::addColumn<QString>("gone");
        QTest::newRow("unchanged") << u""_s << true << u"标记.md"_s << u""_s;
        // The open writes the book's style pack after it took the preparation:
        // that folder is listed again, the rest kept.
        QTest::newRow("the open's own style pack") << u"stylepack"_s << true << u"shu-gao-user-style/"_s << u""_s;
        QTest::newRow("a chapter added") << u"add"_s << false << u"第3章.md"_s << u""_s;
        QTest::newRow("a chapter removed") << u"remove"_s << false << u"第2章.md"_s << u"第1章.md"_s;
        QTest::newRow("a volume added at the root") << u"volume"_s << false << u"02_第二卷/"_s << u""_s;
        QTest::newRow("prepared for another folder") << u"elsewhere"_s << false << u"第2章.md"_s << u""_s;
        QTest::newRow("the switch refused") << u"refused"_s << false << u"第2章.md"_s << u""_s;
    }

    void anOpenTakesItsPreparationOnlyWhileTheFoldersHold()
    {
        QFETCH(QString, change);
        QFETCH(bool, taken);
        QFETCH(QString, listed);
        QFETCH(QString, gone);
        VaultFixture vault;
        vault.write(u"01_正文卷/第1章.md"_s);
        vault.write(u"01_正文卷/第2章.md"_s);
        vault.write(u"00_大纲与设定/Synopsis.md"_s, "# 主纲要\n");
        // The first open writes the book's style pack and its stores.
        vault.model().openVaultAtLaunch();
        // Pool tasks are waited for first, since they may still hand writes to the background
        // writer, and then those are flushed. A write landing after the preparation would change a
        // folder's stamp and spoil the rows that expect it to be taken.
        waitForPoolTasks();
        BackgroundWriter::flushAll();
        // Removed before the preparation is made, so that the open itself writes the pack again
        // and a folder below the root changes after it was listed.
        if (change == u"stylepack")
            QVERIFY(QDir(vault.path(u"skills/shu-gao-user-style"_s)).removeRecursively());
        PreparedVaultOpen prepared = VaultTopic::prepareVaultOpen(vault.root());
        QVERIFY(!prepared.folderStamps.isEmpty());
        // The marker exists only in memory. It goes into the tree and the list of oversized files,
        // so both uses of the preparation can be told from a fresh listing.
        prepared.tree.append(FileNode{vault.path(u"标记.md"_s), u"标记.md"_s, vault.path(u"标记.md"_s), false, {}});
        prepared.oversizedTextFiles = {u"标记.md"_s};
        if (change == u"elsewhere")
            prepared.root = vault.path(u"别处"_s);
        vault.vault().usePreparedVaultOpen(std::move(prepared));
        // The disk is changed only after the preparation was handed over, so the open has to
        // notice the change by itself.
        if (change == u"add")
            vault.write(u"01_正文卷/第3章.md"_s);
        else if (change == u"remove")
            QVERIFY(QFile::remove(vault.path(u"01_正文卷/第1章.md"_s)));
        else if (change == u"volume")
            vault.write(u"02_第二卷/第9章.md"_s);
        if (change == u"refused") {
            // The unsaved-edits question refused drops what was handed in.
            QVERIFY(vault.openDocument(u"01_正文卷/第2章.md"_s, u"改动前"_s));
            vault.editor().editorText = u"改动"_s;
            vault.editor().isDirty = true;
            // The answer is set up before confirmVaultSwitch asks. Button 1 is the refusal, hence
            // the false result expected next.
            vault.prompt().answerAlert(1);
            QVERIFY(!vault.vault().confirmVaultSwitch());
            // The edit is no longer pending, so the open below is not held up by the same question
            // and the row tests only that the preparation was dropped.
            vault.editor().isDirty = false;
        }
        vault.model().openVaultAtLaunch();
        // Lines are trimmed before the comparisons that follow, so depth does not matter there,
        // but a folder still needs its slash, as in "02_第二卷/". The marker was added at the root
        // and matches without trimming.
        const QStringList lines = outline(vault.vault().tree());
        QCOMPARE(lines.contains(u"标记.md"_s), taken);
        QVERIFY2(
            std::any_of(lines.cbegin(), lines.cend(), [&](const QString &line) { return line.trimmed() == listed; }),
            qPrintable(lines.join(u", ")));
        if (!gone.isEmpty())
            QVERIFY(!std::any_of(lines.cbegin(), lines.cend(),
                                 [&](const QString &line) { return line.trimmed() == gone; }));
        // The health report names the marker only if it used the prepared list of oversized files,
        // as no such file is on disk.
        const QList<VaultHealthIssue> issues = vault.model().backup().lastVaultHealthReport().issues;
        QCOMPARE(std::any_of(issues.cbegin(), issues.cend(),
                             [](const VaultHealthIssue &issue) { return issue.detail.contains(u"标记.md"); }),
                 taken);
        // Taken once: the next refresh lists the disk.
        vault.vault().refreshFileTree();
        QVERIFY(!outline(vault.vault().tree()).contains(u"标记.md"_s));
        // Background work ends before the fixture goes out of scope and its folder with it.
        waitForPoolTasks();
        BackgroundWriter::flushAll();
    }

    // A store the preparation read is taken while the file is as it was read.
    void anOpenTakesAPreparedStoreOnlyAsItWasRead_data()
    {
        QTest::addColumn<bool>("rewritten");
        QTest::addColumn<QString>("title");
        QTest::newRow("as read") << false << u"准备时读到"_s;
        QTest::newRow("rewritten since") << true << u"磁盘上"_s;
    }

    void anOpenTakesAPreparedStoreOnlyAsItWasRead()
    {
        QFETCH(bool, rewritten);
        QFETCH(QString, title);
        VaultFixture vault;
        vault.write(u"01_正文卷/第1章.md"_s);
        const auto storeText = [](const QString &name) {
            return (u"{\"schemaVersion\":1,\"updatedAt\":\"\",\"source\":\"\",\"collections\":[{\"id\":\"a\","
                    u"\"title\":\""_s +
                    name +
                    u"\",\"summary\":\"\",\"kind\":\"\",\"priority\":0,\"suggestedPrompt\":\"\",\"members\":[]}]}"_s)
                .toUtf8();
        };
        const QString relative = u".norvelle/chapter_collections.json"_s;
        const QString path = vault.path(relative);
        // Pins the hand-written path to the one the vault uses. With a different spelling the
        // planted read would sit under a key the loader does not ask for.
        QCOMPARE(ProjectVaultPaths(vault.root()).chapterCollectionsFile(), path);
        vault.write(relative, storeText(u"旧"_s));
        PreparedVaultOpen prepared = VaultTopic::prepareVaultOpen(vault.root());
        StoreRead<ChapterCollectionStore> read;
        read.state = StoreState::Loaded;
        // Three titles keep the sources apart: 旧 is on disk when the preparation is made, 准备时读到
        // exists only in the planted read, and 磁盘上 is in the file that replaces it.
        read.value.collections = {ChapterCollectionRecord{u"a"_s, u"准备时读到"_s, {}, {}, 0, {}, {}}};
        prepared.stores.insert(path,
                               PreparedStoreRead{fileStampTextOf(path), &typeid(ChapterCollectionStore),
                                                 std::make_shared<const StoreRead<ChapterCollectionStore>>(read)});
        if (rewritten) {
            // A new file put in its place: another inode, so another stamp.
            vault.write(relative + u".new"_s, storeText(u"磁盘上"_s));
            // QFile::rename does not overwrite an existing file, so the old one has to go first.
            QVERIFY(QFile::remove(path));
            QVERIFY(QFile::rename(path + u".new"_s, path));
        }
        vault.vault().usePreparedVaultOpen(std::move(prepared));
        vault.vault().beginPreparedOpen();
        // Holds in the rewritten row too: replacing a file in .norvelle does not drop the
        // preparation as a whole. The stamp of the store alone then decides which title is loaded.
        QVERIFY(vault.vault().preparedOpen());
        vault.chapters().loadChapterCollections();
        vault.vault().endPreparedOpen();
        QVERIFY(!vault.vault().preparedOpen());
        QCOMPARE(vault.chapters().chapterCollections().size(), 1);
        QCOMPARE(vault.chapters().chapterCollections().first().title, title);
    }

    // The chapter index, the research library and the outline's chapter
    // plans the same way: the preparation's read is taken while the file has
    // the stamp it had then.
    void aPreparedReadIsTakenOnlyAsRead_data()
    {
        QTest::addColumn<PreparedKind>("kind");
        QTest::addColumn<bool>("rewritten");
        QTest::addColumn<QString>("title");
        QTest::newRow("chapter index as read") << PreparedKind::chapterIndex << false << u"准备时读到"_s;
        QTest::newRow("chapter index rewritten since") << PreparedKind::chapterIndex << true << u"磁盘上"_s;
        QTest::newRow("research library as read") << PreparedKind::researchLibrary << false << u"准备时读到"_s;
        QTest::newRow("research library rewritten since") << PreparedKind::researchLibrary << true << u"磁盘上"_s;
        QTest::newRow("outline plans as read") << PreparedKind::outlinePlans << false << u"准备时读到"_s;
        QTest::newRow("outline plans rewritten since") << PreparedKind::outlinePlans << true << u"磁盘上"_s;
    }

    void aPreparedReadIsTakenOnlyAsRead()
    {
        QFETCH(PreparedKind, kind);
        QFETCH(bool, rewritten);
        QFETCH(QString, title);
        VaultFixture vault;
        vault.write(u"01_正文卷/第1章.md"_s);
        const QString path = preparedPath(vault.root(), kind);
        QVERIFY(writeTitled(kind, path, u"旧"_s));
        // Names the outline chapterSpec should read, so that the planted plans and the loader mean
        // the same file.
        vault.vault().mainOutlineRelativePath = kOutlineFile;
        PreparedVaultOpen prepared = VaultTopic::prepareVaultOpen(vault.root());
        // Replaces whatever the preparation may have read from this path itself, and takes its
        // stamp before the file is rewritten below.
        prepared.stores.insert(path, titledPreparedRead(kind, path, u"准备时读到"_s));
        if (rewritten && kind == PreparedKind::outlinePlans) {
            // Written over in place (a rename would move its listed folder's
            // stamp, which drops the whole preparation): another size and
            // time, so another stamp.
            QVERIFY(writeTitled(kind, path, u"磁盘上"_s));
        } else if (rewritten) {
            // A new file put in its place: another inode, so another stamp.
            QVERIFY(writeTitled(kind, path + u".new"_s, u"磁盘上"_s));
            QVERIFY(QFile::remove(path));
            QVERIFY(QFile::rename(path + u".new"_s, path));
        }
        vault.vault().usePreparedVaultOpen(std::move(prepared));
        vault.vault().beginPreparedOpen();
        // Tells the two reasons for a disk read apart. The preparation must still be in force
        // here, so a title from the disk can only mean that this one store was refused.
        QVERIFY(vault.vault().preparedOpen());
        const QStringList loaded = loadTitled(vault, kind);
        vault.vault().endPreparedOpen();
        QVERIFY2(loaded.first().contains(u'|' + title + u'|'), qPrintable(loaded.first()));
    }

    // A preparation of the real files leaves each loader where its own read
    // of the same files does: the records, the status line, the signature.
    void aPreparedReadLoadsAsTheOpenReadsIt_data()
    {
        QTest::addColumn<PreparedKind>("kind");
        QTest::newRow("chapter index") << PreparedKind::chapterIndex;
        QTest::newRow("research library") << PreparedKind::researchLibrary;
        QTest::newRow("outline plans") << PreparedKind::outlinePlans;
    }

    void aPreparedReadLoadsAsTheOpenReadsIt()
    {
        QFETCH(PreparedKind, kind);
        VaultFixture vault;
        vault.write(u"01_正文卷/第1章.md"_s);
        const QString path = preparedPath(vault.root(), kind);
        QVERIFY(writeTitled(kind, path, u"开端"_s));
        // Read once the file settled; the outline is the one the vault detects.
        PreparedVaultOpen prepared;
        // The macro evaluates its expression again until it is true or time runs out, so each try
        // makes a new preparation. A file written just now may be missing from the first ones.
        QTRY_VERIFY((prepared = VaultTopic::prepareVaultOpen(vault.root())).stores.contains(path));
        vault.vault().usePreparedVaultOpen(std::move(prepared));
        vault.vault().beginPreparedOpen();
        QVERIFY(vault.vault().preparedOpen());
        const QStringList fromPreparation = loadTitled(vault, kind);
        vault.vault().endPreparedOpen();
        QVERIFY2(fromPreparation.first().contains(u"|开端|"_s), qPrintable(fromPreparation.first()));
        // The second load runs after endPreparedOpen and so reads the disk. The complete lists are
        // compared, which covers status and signature as well as the records.
        QCOMPARE(fromPreparation, loadTitled(vault, kind));
    }

    // A vault prepared where it was staged and then renamed: the moved
    // preparation is the one its new folder gives; an entry added at the root
    // in between drops it.
    void aMovedPreparationIsTheOneOfItsNewFolder_data()
    {
        QTest::addColumn<bool>("addAtRoot");
        QTest::newRow("renamed") << false;
        QTest::newRow("an entry added at the root") << true;
    }

    void aMovedPreparationIsTheOneOfItsNewFolder()
    {
        QFETCH(bool, addAtRoot);
        QTemporaryDir parent;
        // Both places lie under one temporary directory, so a plain rename moves the folder with
        // its contents, and only the front part of the paths changes.
        const QString staged = parent.path() + u"/.restore/书"_s;
        const QString root = parent.path() + u"/书_恢复"_s;
        const ProjectVaultPaths paths(staged);
        writeTestFile(staged + u"/01_正文卷/第1章.md"_s, "第一章\n");
        writeTestFile(staged + u"/00_大纲与设定/Synopsis.md"_s, "# 主纲要\n");
        writeTestFile(paths.chapterCollectionsFile(), "{}");
        writeTestFile(paths.novelSettingsFile(), "{}");
        makeSizedFile(staged + u"/旧稿.txt"_s, 3 * 1024 * 1024);
        // The stores, and the main outline's chapter plans, are read once they settled.
        PreparedVaultOpen prepared;
        // Three reads are expected: the collections, the novel settings and the outline's chapter
        // plans. Waiting for the full number keeps a preparation made too early from being
        // compared.
        QTRY_VERIFY((prepared = VaultTopic::prepareVaultOpen(staged)).stores.size() == 3);
        QVERIFY(prepared.stores.contains(staged + u"/00_大纲与设定/Synopsis.md"_s));
        QVERIFY(QDir().rename(staged, root));
        if (addAtRoot)
            writeTestFile(root + u"/02_第二卷/第2章.md"_s, "第二章\n");

        // The preparation is changed in place and the result says whether it is still usable. Its
        // root becomes the new folder in both cases; on refusal the tree, stamps and stores are
        // emptied.
        QCOMPARE(movePreparedVaultOpen(prepared, root), !addAtRoot);
        QCOMPARE(prepared.root, root);
        if (addAtRoot) {
            QVERIFY(prepared.tree.isEmpty());
            QVERIFY(prepared.folderStamps.isEmpty());
            QVERIFY(prepared.stores.isEmpty());
            return;
        }
        PreparedVaultOpen fresh;
        QTRY_VERIFY((fresh = VaultTopic::prepareVaultOpen(root)).stores.size() == 3);
        QCOMPARE(prepared.tree, fresh.tree);
        QCOMPARE(prepared.folderStamps, fresh.folderStamps);
        QCOMPARE(prepared.detectedMainOutline, fresh.detectedMainOutline);
        // The comparison above would also pass if both outlines were empty or still named the
        // staged folder; this line rules that out.
        QVERIFY(prepared.detectedMainOutline.startsWith(root + u'/'));
        QCOMPARE(prepared.oversizedTextFiles, fresh.oversizedTextFiles);
        QCOMPARE(prepared.legacyTypstTemplateFiles, fresh.legacyTypstTemplateFiles);
        QCOMPARE(QSet<QString>(prepared.stores.keyBegin(), prepared.stores.keyEnd()),
                 QSet<QString>(fresh.stores.keyBegin(), fresh.stores.keyEnd()));
        // Only stamp and type are compared. The values are held through shared pointers made by
        // separate reads, so the pointers would differ even for equal contents.
        for (auto it = fresh.stores.cbegin(); it != fresh.stores.cend(); ++it) {
            QCOMPARE(prepared.stores.value(it.key()).stamp, it->stamp);
            QCOMPARE(prepared.stores.value(it.key()).type, it->type);
        }
    }

    void firstMarkdownFileIsFoundDepthFirst()
    {
        VaultFixture vault;
        vault.write(u"00_大纲与设定/说明.txt"_s);
        vault.write(u"01_正文卷/第一幕/第1章.md"_s);
        vault.write(u"01_正文卷/第0章.typ"_s);
        vault.write(u"readme.md"_s);
        vault.vault().refreshFileTree();
        // Folders come before files in the tree, so the search goes down into 01_正文卷/第一幕 before it
        // reaches readme.md at the root. 说明.txt and 第0章.typ are passed over because they are not
        // Markdown.
        const auto first = VaultTopic::firstMarkdownNode(vault.vault().tree());
        QVERIFY(first);
        QCOMPARE(first->name, u"第1章.md"_s);
        QVERIFY(!VaultTopic::firstMarkdownNode({}));
    }
};

// Runs the slots with a core application and no GUI, which still gives the retrying checks an
// event loop. The include after it brings in the meta-object code, needed because the Q_OBJECT
// class is declared in a source file.
QTEST_GUILESS_MAIN(TestFileTree)
#include "tst_file_tree.moc"
