/*
 * Runs the legacy-manuscript chapter import against throwaway vaults and checks what it leaves on
 * disk and in the topics. A test fills `legacyImportSession` with hand-made candidates, or loads a
 * real source file, then starts the import, lets the event loop run until it is idle, and compares
 * files, status, report and plan line. Chapters are numbered after those already in the vault, and
 * each becomes three files: outline, body and handoff record. The other cases cover the template
 * starter chapter, sources imported before, partial and refused imports, and a vault that changes
 * while the import runs.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include "app/JsonStore.h"
#include "app/ShellTopic.h"
#include "app/TaskStarter.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "backup/BackupTopic.h"
#include "bootstrap/BootstrapRecords.h"
#include "bootstrap/EngineeringDocuments.h"
#include "bootstrap/TemplateStarterDocuments.h"
#include "bootstrap/VaultFromTemplate.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "intelligence/IntelligenceTopic.h"
#include "intelligence/ProjectIntelligenceService.h"
#include "support/GoldenText.h"
#include "support/VaultFixture.h"
#include "vault/HistoryTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// The id and the source heading both come from `originalOrder`, which is zero-based: order 4 gives
// id "c4" and heading "第5章 …". Candidates of one session therefore need different orders, or they
// would share an id.
LegacyImportChapterCandidate candidate(const QString &title, qint64 originalOrder, const QString &body,
                                       bool include = true)
{
    LegacyImportChapterCandidate c;
    c.id = u"c"_s + QString::number(originalOrder);
    c.sourceHeading = u"第"_s + QString::number(originalOrder + 1) + u"章 "_s + title;
    c.title = title;
    c.body = body;
    c.originalOrder = originalOrder;
    c.include = include;
    return c;
}

// The path is only a label. The tests that use this helper put no file there, since the candidates
// already carry their bodies. Tests that need real source bytes write a file and go through
// `loadLegacyManuscript` instead.
LegacyImportSession session(QList<LegacyImportChapterCandidate> chapters)
{
    LegacyImportSession s;
    s.sourcePath = u"/tmp/旧稿.txt"_s;
    s.sourceDisplayName = u"旧稿.txt"_s;
    s.sourceType = u"txt"_s;
    s.chapters = std::move(chapters);
    return s;
}

// Numbered candidates "回k" with the body "正文k", originalOrder k - 1.
QList<LegacyImportChapterCandidate> numbered(int count)
{
    // The body number and the title number are k, while `originalOrder` is k - 1, so `numbered(2)`
    // gives "回1" at order 0 and "回2" at order 1. In a vault that ends at chapter 12 these become
    // 013_回1 and 014_回2.
    QList<LegacyImportChapterCandidate> list;
    for (int k = 1; k <= count; ++k)
        list.append(candidate(u"回"_s + QString::number(k), k - 1, u"正文"_s + QString::number(k)));
    return list;
}

// A vault whose chapters go up to 12 (one draft in 01_正文卷).
void writeTwelveChapters(VaultFixture &vault)
{
    // A single file is enough, because numbering continues from the highest chapter number and not
    // from the count of files. The name starts with 第, which is what lets `importedFiles` leave it
    // out.
    vault.writeText(u"01_正文卷/第12章_雨夜.md"_s, u"# 第12章 雨夜\n\n正文"_s);
}

// A vault made from the first template as the templates panel makes it; the
// paths of its starter chapter's three files (outline, body, handoff).
QStringList makeTemplateVault(VaultFixture &vault)
{
    // A failure gives an empty list, so callers compare the size with 3 before they index into it.
    // Without that check `starter[2]` would run past the end.
    if (!createVaultFromNovelTemplate(vault.model(), builtInNovelTemplates().first(), vault.root()))
        return {};
    QStringList paths;
    // The paths keep the order in which the template lists its documents.
    // `aTemplateStarterChapter` relies on this when it takes index 2 as the handoff record.
    for (const EngineeringDocument &document : novelTemplateStarterDocuments(builtInNovelTemplates().first())) {
        if (document.relativePath.startsWith(u"01_正文卷/"_s))
            paths.append(document.relativePath);
    }
    return paths;
}

// True means only that the import is no longer running, not that it succeeded: a refused or failed
// import also returns true, so callers must check the status text. If the call ends at once, the
// wait returns without delay. False means 30 seconds passed. `qWaitFor` keeps processing events,
// which the import needs to deliver results that arrive through the event loop.
bool importAndWait(BackupTopic &backup)
{
    backup.importLegacyChapters();
    return QTest::qWaitFor([&] { return !backup.isLegacyImportRunning(); }, 30000);
}

// The chapter files below 01_正文卷 whose names begin with a three-digit number, sorted.
QStringList importedFiles(VaultFixture &vault)
{
    // `QDir::System` makes the listing include dangling symbolic links, which `QDir::Files` alone
    // leaves out; the "dangling link" row depends on it. Folders are not listed, even when they
    // have a chapter file's name. Sorting by name puts a chapter's files in the order 交接记录, 正文,
    // 细纲, which is the order the expected lists use.
    QStringList names = QDir(vault.path(u"01_正文卷"_s)).entryList(QDir::Files | QDir::System, QDir::Name);
    // This drops names that begin with 第 rather than testing for digits, so the chapter 12 draft
    // and the template's own files disappear, and anything else in the folder would stay in the
    // count.
    names.removeIf([](const QString &name) { return name.startsWith(u"第"_s); });
    return names;
}

QString fileText(VaultFixture &vault, const QString &relative)
{
    return QString::fromUtf8(vault.read(relative));
}

// The tree as vault-relative lines, folders marked with a slash.
void listTree(const QList<FileNode> &nodes, const QString &root, QStringList &lines)
{
    // Each folder comes before its children, so two equal lists mean equal nesting and equal order
    // as well as equal names. Cutting `root.size()` characters works only if every url begins with
    // the same spelling of the root, which is why `importEnd` passes a standardized path.
    for (const FileNode &node : nodes) {
        lines.append(node.url.mid(root.size()) + (node.isDirectory ? u"/"_s : QString()));
        listTree(node.children, root, lines);
    }
}

// What the end of an import leaves: the tree, the overview published and
// stored, the chapter index and cards (in memory and stored), the open
// draft and the next-chapter plan.
struct ImportEnd {
    QStringList tree;
    ProjectIntelligenceSnapshot overview;
    ProjectIntelligenceSnapshot storedOverview;
    QList<ChapterIndexEntry> index;
    QList<ChapterCardRecord> cards;
    QByteArray storedIndex;
    QByteArray storedCards;
    QString openFile;
    QString editorText;
    QString planLine;
    friend bool operator==(const ImportEnd &, const ImportEnd &) = default;
};

// A snapshot without what every build makes anew (its time, the warnings' ids).
ProjectIntelligenceSnapshot comparable(ProjectIntelligenceSnapshot snapshot)
{
    // The snapshot is taken by value, so clearing these fields changes a copy and leaves the
    // published overview as it was. Only the ids of the warnings are blanked; their number, order
    // and other fields still have to match.
    snapshot.generatedAt.clear();
    for (ProjectHealthWarning &warning : snapshot.warnings)
        warning.id.clear();
    return snapshot;
}

// This only reads state, so it can be called once after an import and again after a refresh. Both
// overviews go through `comparable`, otherwise two builds of the same disk content would differ by
// their time and warning ids.
ImportEnd importEnd(VaultFixture &vault)
{
    ImportEnd end;
    const QString root = standardizedPath(vault.vault().projectRoot());
    listTree(vault.vault().tree(), root, end.tree);
    end.overview = comparable(vault.model().intelligence().projectIntelligence());
    end.storedOverview = comparable(
        readJsonStore<ProjectIntelligenceSnapshot>(ProjectIntelligenceService::snapshotFilePath(root)).value);
    end.index = vault.chapters().chapterIndex();
    end.cards = vault.chapters().chapterCards();
    const ProjectVaultPaths paths(root);
    end.storedIndex = readTestFile(paths.chapterIndexFile());
    end.storedCards = readTestFile(paths.chapterCardsFile());
    end.openFile = vault.editor().selectedURL();
    end.editorText = vault.editor().editorText();
    end.planLine = vault.chapters().nextChapterCreationStatus();
    return end;
}

} // namespace

// Every test method builds its own `VaultFixture`, and does so again for each data row, so nothing
// carries over between cases and their order does not matter. The class has no fields; a new test
// should keep it that way.
class TestLegacyChapterImport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void numbersFollowTheVaultInSourceOrder_data()
    {
        QTest::addColumn<bool>("withChapters");
        QTest::addColumn<qint64>("first");
        QTest::newRow("after chapter 12") << true << qint64(13);
        QTest::newRow("empty vault") << false << qint64(1);
    }

    // The candidates arrive with orders 4, 0 and 2 and must come out as 始, 中, 终: sorted by
    // `originalOrder`, not by list position. The numbers have no gaps where the orders do, so
    // after chapter 12 they are 13, 14 and 15, not 13, 15 and 17.
    void numbersFollowTheVaultInSourceOrder()
    {
        QFETCH(bool, withChapters);
        QFETCH(qint64, first);
        VaultFixture vault;
        if (withChapters)
            writeTwelveChapters(vault);
        BackupTopic &backup = vault.model().backup();
        backup.legacyImportSession = session({candidate(u"终"_s, 4, u"## 第五章 终\n\n正文五"_s),
                                              candidate(u"始"_s, 0, u"## 第一章 始\n\n正文一"_s),
                                              candidate(u"中"_s, 2, u"## 第三章 中\n\n正文三"_s)});
        // A copy taken before the import, compared at the end to show that sorting and numbering
        // do not write back into the session. `importingAgainWritesASecondSet` depends on this,
        // since it imports the same session twice.
        const LegacyImportSession before = backup.legacyImportSession();
        QVERIFY(importAndWait(backup));

        // Pads the number to three digits for file names, so 13 becomes "013" and 1 becomes "001".
        // Headings and the report use the plain number.
        const auto p = [](qint64 n) { return QString::number(n).rightJustified(3, u'0'); };
        const QStringList titles = {u"始"_s, u"中"_s, u"终"_s};
        for (int i = 0; i < 3; ++i) {
            const QString base = u"01_正文卷/"_s + p(first + i) + u'_' + titles[i];
            const QString heading = u"# 第"_s + QString::number(first + i) + u"章《"_s + titles[i] + u'》';
            // The body's own "## 第…章" line must survive below the heading the import adds. The old
            // chapter number thus stays in the text, while the new number is only in the first
            // line.
            QVERIFY2(fileText(vault, base + u"_正文.md"_s).startsWith(heading + u"\n\n## "_s), qPrintable(base));
            QVERIFY(fileText(vault, base + u"_细纲.md"_s).startsWith(heading + u"细纲\n"_s));
            QVERIFY(fileText(vault, base + u"_交接记录.md"_s).startsWith(heading + u"交接记录\n"_s));
        }
        // Three chapters of three files each. The draft of chapter 12 is filtered out by
        // `importedFiles`, so the count is the same for both rows.
        QCOMPARE(importedFiles(vault).size(), 9);

        const QString firstDraft = u"01_正文卷/"_s + p(first) + u"_始_正文.md"_s;
        const QStringList report = backup.legacyImportCompletionReport().split(u'\n');
        // The report is compared line by line, so a line added to or removed from it shows up here
        // first, before the indexed comparisons read the wrong entry.
        QCOMPARE(report.size(), 8);
        QCOMPARE(report[0], u"迁入报告"_s);
        QCOMPARE(report[1], u"- 导入章数：3"_s);
        QCOMPARE(report[2], u"- 跳过章数：0"_s);
        QCOMPARE(report[3], u"- 目标 Vault："_s + vault.vault().projectRoot());
        QCOMPARE(report[4], u"- 起始编号：第"_s + QString::number(first) + u'章');
        QCOMPARE(report[5], u"- 下一章编号：第"_s + QString::number(first + 3) + u'章');
        QCOMPARE(report[6], u"- 首章位置："_s + firstDraft);
        QCOMPARE(report[7], u"- 编号依据："_s + vault.chapters().nextChapterCreationStatus());
        QVERIFY(vault.chapters().nextChapterCreationStatus().contains(QString::number(first + 3)));
        // The next chapter is planned in the imported chapters' names; without
        // a title of its own it is the number alone, not the number twice.
        const QString next = p(first + 3);
        QVERIFY2(vault.chapters().nextChapterCreationStatus().endsWith(u"将准备："_s + next + u"_细纲.md、"_s + next +
                                                                       u"_正文.md、"_s + next + u"_交接记录.md。"_s),
                 qPrintable(vault.chapters().nextChapterCreationStatus()));
        QCOMPARE(backup.legacyImportStatus(), u"导入完成：3 章；请查看迁入报告。"_s);
        QCOMPARE(vault.model().shell().statusText(), u"旧稿导入完成"_s);
        // Both sides are canonicalized because the editor and the fixture may spell the same path
        // differently, for instance when the temporary folder is reached through a symbolic link.
        QCOMPARE(QFileInfo(vault.editor().selectedURL()).canonicalFilePath(),
                 QFileInfo(vault.path(firstDraft)).canonicalFilePath());
        QVERIFY(vault.treeHolds(p(first) + u"_始_正文.md"_s));
        QCOMPARE(backup.legacyImportSession(), before); // the session stays as it was
    }

    // The body has a leading blank line, an indented heading and trailing blank lines, so the
    // golden text fixes how the import treats whitespace at both ends. The markers around each
    // file make a missing or extra final newline visible in a diff.
    void theFilesOfAChapterHoldExactlyTheirTexts()
    {
        VaultFixture vault;
        writeTwelveChapters(vault);
        BackupTopic &backup = vault.model().backup();
        backup.legacyImportSession =
            session({candidate(u"雨夜"_s, 0, u"\n  ## 第一章 雨夜\n\n雨下了一整夜。\n她收起伞。\n\n"_s)});
        QVERIFY(importAndWait(backup));
        QString all;
        for (const QString &suffix : {u"细纲"_s, u"正文"_s, u"交接记录"_s}) {
            const QString name = u"013_雨夜_"_s + suffix + u".md"_s;
            all += u"=== "_s + name + u" ===\n"_s + fileText(vault, u"01_正文卷/"_s + name) + u"\n=== end ===\n"_s;
        }
        QCOMPARE_GOLDEN(all, u"bootstrap/legacy_chapter_013.txt"_s);
    }

    // The chapter bar's draft chip of an imported chapter counts the writer's
    // text only (the file's own heading is the import's): any of it, in
    // indented paragraphs, is written.
    void anImportedChapterIsCalledByItsOwnText_data()
    {
        QTest::addColumn<int>("written");
        QTest::addColumn<QString>("state");
        // The first column is the number of characters the writer typed, in multiples of 20. All
        // rows expect the same state, which shows that no length within this range makes an
        // imported chapter count as unwritten.
        QTest::newRow("one paragraph") << 20 << u"已存在"_s;
        QTest::newRow("120 characters") << 120 << u"已存在"_s;
        QTest::newRow("a short real chapter") << 400 << u"已存在"_s;
    }

    void anImportedChapterIsCalledByItsOwnText()
    {
        QFETCH(int, written);
        QFETCH(QString, state);
        VaultFixture vault;
        writeTwelveChapters(vault);
        BackupTopic &backup = vault.model().backup();
        // Paragraphs of 20 characters ending in a full stop, each indented with U+3000.
        QString body;
        // A full paragraph is 19 rain characters and a full stop, which makes 20; the two U+3000
        // of the indent are not part of `written`. For 120 the loop runs six times, and for 400
        // twenty times.
        for (int left = written; left > 0; left -= 20)
            body += u"\u3000\u3000"_s + QString(std::min(left, 20) - 1, QChar(u'雨')) + u"。\n\n"_s;
        backup.legacyImportSession = session({candidate(u"雨夜"_s, 0, body)});
        QVERIFY(importAndWait(backup));
        const QString draft = vault.path(u"01_正文卷/013_雨夜_正文.md"_s);
        QVERIFY(fileText(vault, u"01_正文卷/013_雨夜_正文.md"_s).startsWith(u"# 第13章《雨夜》\n"_s));
        // The property is set directly instead of opening the file, since the workflow snapshot
        // follows the selected path. The check of `draftURL` below confirms that the state belongs
        // to this draft and not to another chapter.
        vault.model().editor().selectedURL = draft;
        const ChapterWorkflowSnapshot snapshot = vault.chapters().chapterWorkflowSnapshot();
        QVERIFY(snapshot.isAvailable);
        QCOMPARE(snapshot.draftURL, draft);
        QCOMPARE(snapshot.draftState, state);
    }

    void fileTitlesLoseWhatNamesCannotHold_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("fileTitle");
        QTest::newRow("nothing left") << u"??"_s << u"导入章节13"_s;
        QTest::newRow("forbidden characters") << u"雨/夜\\归:*?\"<>|来"_s << u"雨夜归来"_s;
    }

    void fileTitlesLoseWhatNamesCannotHold()
    {
        QFETCH(QString, title);
        QFETCH(QString, fileTitle);
        VaultFixture vault;
        writeTwelveChapters(vault);
        BackupTopic &backup = vault.model().backup();
        backup.legacyImportSession = session({candidate(title, 0, u"正文"_s)});
        QVERIFY(importAndWait(backup));
        // The whole list is compared, not single files, so a file left under the uncleaned title
        // would fail the test too. The headings below use the cleaned title as well, which keeps
        // name and heading in agreement.
        QCOMPARE(importedFiles(vault), (QStringList{u"013_"_s + fileTitle + u"_交接记录.md"_s,
                                                    u"013_"_s + fileTitle + u"_正文.md"_s,
                                                    u"013_"_s + fileTitle + u"_细纲.md"_s}));
        const QString heading = u"# 第13章《"_s + fileTitle + u'》';
        QVERIFY(fileText(vault, u"01_正文卷/013_"_s + fileTitle + u"_正文.md"_s).startsWith(heading + u"\n"_s));
        QVERIFY(fileText(vault, u"01_正文卷/013_"_s + fileTitle + u"_细纲.md"_s).startsWith(heading + u"细纲\n"_s));
    }

    // A chapter whose title is its own number form is named once, by its
    // number, and so is its heading.
    void anUntitledChapterIsNamedOnce()
    {
        VaultFixture vault;
        writeTwelveChapters(vault);
        BackupTopic &backup = vault.model().backup();
        // The title matches the number the chapter is about to get, as the vault ends at 12.
        // Joined as usual it would give "013_第13章_正文.md" and a heading "第13章《第13章》"; the title
        // part is left out of both instead.
        backup.legacyImportSession = session({candidate(u"第13章"_s, 0, u"正文"_s)});
        QVERIFY(importAndWait(backup));
        QCOMPARE(importedFiles(vault), (QStringList{u"013_交接记录.md"_s, u"013_正文.md"_s, u"013_细纲.md"_s}));
        QVERIFY(fileText(vault, u"01_正文卷/013_正文.md"_s).startsWith(u"# 第13章\n"_s));
        QVERIFY(fileText(vault, u"01_正文卷/013_细纲.md"_s).startsWith(u"# 第13章细纲\n"_s));
        QCOMPARE(vault.chapters().chapterDisplayTitle(vault.path(u"01_正文卷/013_正文.md"_s)), u"第13章"_s);
    }

    // 乙 is ticked but holds only a space, line breaks and an ideographic space (U+3000), so it
    // counts as blank; 丙 has text but is not ticked. Both are reported as skipped and neither uses
    // up a number, so 丁 directly follows 甲 as 014.
    void untickedAndBlankCandidatesAreSkipped()
    {
        VaultFixture vault;
        writeTwelveChapters(vault);
        BackupTopic &backup = vault.model().backup();
        backup.legacyImportSession = session({candidate(u"甲"_s, 0, u"正文甲"_s), candidate(u"乙"_s, 1, u" \n\u3000\n"_s),
                                              candidate(u"丙"_s, 2, u"正文丙"_s, false),
                                              candidate(u"丁"_s, 3, u"正文丁"_s)});
        QVERIFY(importAndWait(backup));
        QCOMPARE(importedFiles(vault).size(), 6);
        QVERIFY(QFile::exists(vault.path(u"01_正文卷/013_甲_正文.md"_s)));
        QVERIFY(QFile::exists(vault.path(u"01_正文卷/014_丁_正文.md"_s)));
        QVERIFY(backup.legacyImportCompletionReport().contains(u"\n- 跳过章数：2\n"_s));
    }

    void nothingToImport_data()
    {
        QTest::addColumn<QList<LegacyImportChapterCandidate>>("chapters");
        QTest::newRow("nothing ticked") << QList<LegacyImportChapterCandidate>{candidate(u"甲"_s, 0, u"正文"_s, false)};
        QTest::newRow("ticked ones blank") << QList<LegacyImportChapterCandidate>{candidate(u"甲"_s, 0, u"\n \n"_s),
                                                                                   candidate(u"乙"_s, 1, u"正文"_s, false)};
        QTest::newRow("no candidates") << QList<LegacyImportChapterCandidate>{};
    }

    void nothingToImport()
    {
        QFETCH(QList<LegacyImportChapterCandidate>, chapters);
        VaultFixture vault;
        writeTwelveChapters(vault);
        BackupTopic &backup = vault.model().backup();
        backup.legacyImportSession = session(chapters);
        // Called without `importAndWait` on purpose: the refusal has to be complete when the call
        // returns, with the running flag never left on and the reason already in the status.
        backup.importLegacyChapters();
        QVERIFY(!backup.isLegacyImportRunning());
        QCOMPARE(backup.legacyImportStatus(), u"没有可导入章节，请至少勾选一章"_s);
        QVERIFY(importedFiles(vault).isEmpty());
        QVERIFY(backup.legacyImportCompletionReport().isEmpty());
    }

    // A vault made from a template holds its starter chapter 1. While each
    // of its three files holds the bytes the template wrote, the import's
    // first chapter takes its place, and the plan says so first; anything
    // the writer changed there (a line of prose, an outline or a handoff
    // begun, a file added or gone), or a vault without the template's
    // record, keeps it, and the plan says why.
    void aTemplateStarterChapter_data()
    {
        QTest::addColumn<QString>("change"); // of the starter chapter before the import
        QTest::addColumn<qint64>("first");
        QTest::addColumn<QString>("plan"); // after the vault's naming
        // The explicit return type keeps the value a `QString`, matching the type the "plan"
        // column was declared with.
        const auto kept = [](const QString &why) -> QString { return why + u"，保留；导入从第2章起编号。"_s; };
        QTest::newRow("untouched: replaced")
            << QString() << qint64(1)
            << u"导入从第1章起编号：第1章尚未起稿（正文是占位稿），它的 3 个文件将由导入的第1章替换，替换前存快照。"_s;
        QTest::newRow("an opening in the body") << u"正文"_s << qint64(2) << kept(u"第1章的正文已改动"_s);
        QTest::newRow("an outline begun") << u"细纲"_s << qint64(2) << kept(u"第1章的细纲已改动"_s);
        QTest::newRow("a handoff begun") << u"交接记录"_s << qint64(2) << kept(u"第1章的交接记录已改动"_s);
        QTest::newRow("the handoff deleted") << u"删交接记录"_s << qint64(2) << kept(u"第1章的交接记录已删除或改名"_s);
        QTest::newRow("a candidate beside it") << u"候选版"_s << qint64(2) << kept(u"第1章还有其他文件（如候选稿）"_s);
        QTest::newRow("no record of the template") << u"无记录"_s << qint64(2) << kept(u"第1章不是模板新建的起始章"_s);
    }

    // For the first three edits `change` is also the ending of a file name: "正文" selects the file
    // that ends in "_正文.md". The other words match none of the three files and are handled by the
    // separate branches below, and an empty string leaves the starter chapter untouched.
    void aTemplateStarterChapter()
    {
        QFETCH(QString, change);
        QFETCH(qint64, first);
        QFETCH(QString, plan);
        VaultFixture vault;
        const QStringList starter = makeTemplateVault(vault);
        QCOMPARE(starter.size(), 3);
        const QString root = standardizedPath(vault.vault().projectRoot());
        QCOMPARE(root, vault.root());
        // The writer's change, as the issue found them: 62 characters of an
        // opening in the body, an outline of a few hundred bytes, a line of
        // the handoff.
        for (const QString &file : starter) {
            // The text is appended to what the template wrote, so the file still starts with the
            // template's bytes. A comparison of only the beginning would miss the change.
            if (!change.isEmpty() && file.endsWith(u"_"_s + change + u".md"_s))
                vault.write(file, vault.read(file) + (u"\n"_s + QString(62, u'雨')).toUtf8());
        }
        if (change == u"删交接记录")
            QVERIFY(QFile::remove(vault.path(starter[2])));
        if (change == u"候选版")
            vault.writeText(u"01_正文卷/第01章_异常进入日常_候选版.md"_s, u"候选稿"_s);
        if (change == u"无记录")
            QVERIFY(QFile::remove(vault.path(u".norvelle/template_starter_chapter.json"_s)));
        // The changes above were made straight on disk, so the tree is read again before the plan
        // is asked for.
        vault.vault().refreshFileTree();
        QMap<QString, QByteArray> before;
        for (const QString &file : starter) {
            // In the deleted-handoff row one path no longer exists, and it is left out of the map.
            // The later loop then checks only files that were there when the import began.
            if (QFile::exists(vault.path(file)))
                before.insert(file, vault.read(file));
        }

        BackupTopic &backup = vault.model().backup();
        backup.legacyImportSession = session(numbered(2));
        // The plan line is read after the wizard has begun and before anything is written, so it
        // announces the decision. The checks after the import confirm that the same decision was
        // carried out.
        backup.beginLegacyImport();
        QCOMPARE(backup.legacyImportPlanLine(), u"写入 Vault："_s + lastPathComponent(root) + u"（"_s + root + u"）。"_s + plan);
        QVERIFY(importAndWait(backup));

        // Only the untouched row starts at 1, so the first number alone tells whether the starter
        // chapter was replaced. The imported files have names of their own, such as 001_回1_正文.md,
        // so the replaced files must be gone rather than overwritten.
        const bool replaced = first == 1;
        const auto p = [](qint64 n) { return QString::number(n).rightJustified(3, u'0'); };
        QVERIFY(QFile::exists(vault.path(u"01_正文卷/"_s + p(first) + u"_回1_正文.md"_s)));
        QVERIFY(QFile::exists(vault.path(u"01_正文卷/"_s + p(first + 1) + u"_回2_正文.md"_s)));
        // A kept chapter keeps every file it had, byte for byte.
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            QCOMPARE(QFile::exists(vault.path(it.key())), !replaced);
            if (!replaced)
                QCOMPARE(vault.read(it.key()), it.value());
        }
        // One chapter of each number: no second chapter 1 beside the starter's.
        QList<qint64> numbers;
        for (const ChapterIndexEntry &entry : vault.chapters().chapterIndex())
            numbers.append(entry.number);
        // Replaced, the book holds imported chapters 1 and 2. Kept, it holds the starter as 1 and
        // the imports as 2 and 3. The candidate file in one row belongs to chapter 1 and must not
        // add an entry of its own.
        QCOMPARE(numbers, replaced ? (QList<qint64>{1, 2}) : (QList<qint64>{1, 2, 3}));
        const QString report = backup.legacyImportCompletionReport();
        QVERIFY(report.contains(u"- 起始编号：第"_s + QString::number(first) + u"章\n"_s));
        // Comparing with `replaced` tests both directions: the line has to be there after a
        // replacement and has to be missing when the chapter was kept.
        QCOMPARE(report.contains(u"- 替换占位章：第1章原有 3 个文件（正文是占位稿），已存快照"_s), replaced);
        // What was replaced is kept as snapshots, each file's text as it was.
        if (replaced) {
            for (const QString &file : starter) {
                const QList<FileSnapshot> kept = vault.model().history().fileSnapshots(vault.path(file));
                QCOMPARE(kept.size(), 1);
            }
        }
        // The journal must be gone once the import has ended, in the replaced and the kept rows
        // alike. `aFailedFirstChapterPutsTheStarterChapterBack` asks the same of a failed import.
        QVERIFY(!QFile::exists(vault.path(u".norvelle/legacy_import_journal.json"_s)));
        // The next import follows the chapters now in the book.
        QVERIFY(backup.legacyImportPlanLine().endsWith(u"导入从第"_s + QString::number(first + 2) + u"章起编号，接在第"_s +
                                                       QString::number(first + 1) + u"章之后。"_s));
    }

    // Nothing of the batch went in: the starter chapter it was to replace is back.
    void aFailedFirstChapterPutsTheStarterChapterBack()
    {
        VaultFixture vault;
        const QStringList starter = makeTemplateVault(vault);
        QCOMPARE(starter.size(), 3);
        QStringList before;
        for (const QString &file : starter)
            before.append(fileText(vault, file));
        BackupTopic &backup = vault.model().backup();
        // A title of 237 bytes: the first chapter's handoff name does not fit in 255 bytes.
        QList<LegacyImportChapterCandidate> chapters = numbered(1);
        // Each of the 79 characters takes three bytes in UTF-8. "001_" adds 4 bytes and "_交接记录.md"
        // 16, so the handoff name has 257 bytes, while the outline and body names have 251 and
        // fit. The failure therefore comes from the last of the three files, at a point where the
        // starter chapter is already due to be replaced.
        chapters[0].title = QString(79, u'长');
        backup.legacyImportSession = session(chapters);
        QVERIFY(importAndWait(backup));
        QVERIFY2(backup.legacyImportStatus().startsWith(u"导入失败："_s), qPrintable(backup.legacyImportStatus()));
        QVERIFY(importedFiles(vault).isEmpty());
        QStringList after;
        for (const QString &file : starter)
            after.append(fileText(vault, file));
        // The texts are compared as well as the names, because a file that exists again with other
        // content would not be the starter chapter put back.
        QCOMPARE(after, before);
        QVERIFY(!QFile::exists(vault.path(u".norvelle/legacy_import_journal.json"_s)));
    }

    // A vault switch clears the wizard: another book's manuscript never goes
    // into the next vault, and the plan names the vault it would write into.
    void aVaultSwitchClearsTheWizard()
    {
        VaultFixture vault;
        writeTwelveChapters(vault);
        BackupTopic &backup = vault.model().backup();
        const QString source = vault.path(u"旧稿.txt"_s);
        writeTestFile(source, "第1章 山门\n正文一\n第2章 下山\n正文二\n"_ba);
        // The wizard is begun before the file is loaded, so the plan line is already in use when
        // the switch happens. Without this, finding it empty afterwards would prove nothing.
        backup.beginLegacyImport();
        backup.loadLegacyManuscript(source);
        // Loading sets the same running flag as importing, so the wait looks the same. The session
        // may be read only after it has cleared, when the chapters have been split.
        QVERIFY(QTest::qWaitFor([&] { return !backup.isLegacyImportRunning(); }, 20000));
        QCOMPARE(backup.legacyImportSession().chapters.size(), 2);
        QVERIFY(backup.legacyImportPlanLine().contains(standardizedPath(vault.vault().projectRoot())));

        QTemporaryDir other;
        QVERIFY(vault.vault().switchVault(other.path(), u"已切换"_s));
        // Compared with a default session, so the source path and name have to go as well as the
        // chapters.
        QCOMPARE(backup.legacyImportSession(), LegacyImportSession());
        QCOMPARE(backup.legacyImportStatus(), u"已切换 Vault，旧稿导入已清空；请选择旧稿文件后开始分章"_s);
        QVERIFY(backup.legacyImportPlanLine().isEmpty());
        // Beginning again builds a new plan from the vault that is now open. It has to name the
        // other folder, as a plan kept from before the switch would still show the first one.
        backup.beginLegacyImport();
        QVERIFY2(backup.legacyImportPlanLine().startsWith(u"写入 Vault："_s + lastPathComponent(other.path())),
                 qPrintable(backup.legacyImportPlanLine()));
        backup.importLegacyChapters();
        QCOMPARE(backup.legacyImportStatus(), u"没有可导入章节，请至少勾选一章"_s);
        // The chapter folder may or may not have been made by the switch, so both states pass as
        // long as it holds no file.
        QVERIFY(!QDir(other.filePath(u"01_正文卷"_s)).exists() ||
                QDir(other.filePath(u"01_正文卷"_s)).entryList(QDir::Files).isEmpty());
    }

    // The second run uses the same unchanged session and counts on from the first: 13 and 14, then
    // 15 and 16. The names differ by their number, so nothing collides, and 2 runs of 2 chapters
    // with 3 files give 12.
    void importingAgainWritesASecondSet()
    {
        VaultFixture vault;
        writeTwelveChapters(vault);
        BackupTopic &backup = vault.model().backup();
        backup.legacyImportSession = session(numbered(2));
        QVERIFY(importAndWait(backup));
        QVERIFY(importAndWait(backup));
        QCOMPARE(importedFiles(vault).size(), 12);
        QVERIFY(QFile::exists(vault.path(u"01_正文卷/015_回1_正文.md"_s)));
        QVERIFY(QFile::exists(vault.path(u"01_正文卷/016_回2_交接记录.md"_s)));
        QVERIFY(backup.legacyImportCompletionReport().contains(u"- 起始编号：第15章"_s));
        QCOMPARE(vault.chapters().latestChapterNumber(), 16);
    }

    // A source whose bytes this vault imported before is named with that
    // import and asked about; only "仍然导入" writes a second set. Another
    // file (other bytes) is not asked about.
    void aSourceImportedBeforeIsAskedAbout_data()
    {
        QTest::addColumn<QString>("answer");
        // The number of files in the chapter folder after the question is answered: 6 if only the
        // first import counts, 12 if a second set was written.
        QTest::addColumn<int>("files");
        QTest::newRow("cancel") << u"取消"_s << 6;
        QTest::newRow("import") << u"仍然导入"_s << 12;
    }
    void aSourceImportedBeforeIsAskedAbout()
    {
        QFETCH(QString, answer);
        QFETCH(int, files);
        VaultFixture vault;
        writeTwelveChapters(vault);
        BackupTopic &backup = vault.model().backup();
        const QString source = vault.path(u"旧稿.txt"_s);
        writeTestFile(source, "第1章 山门\n正文一\n第2章 下山\n正文二\n"_ba);
        // Loading and waiting are one step, because the import takes whatever the session holds at
        // that moment. Starting it while the source is still being read would not use the new
        // chapters.
        const auto load = [&](const QString &path) {
            backup.loadLegacyManuscript(path);
            return QTest::qWaitFor([&] { return !backup.isLegacyImportRunning(); }, 20000);
        };
        QVERIFY(load(source));
        QCOMPARE(backup.legacyImportSession().chapters.size(), 2);
        QVERIFY(importAndWait(backup));
        QCOMPARE(importedFiles(vault).size(), 6);
        QVERIFY(vault.prompt().asked().isEmpty());
        const QString history = QString::fromUtf8(vault.read(u".norvelle/legacy_imports.json"_s));
        QVERIFY2(history.contains(u"\"chapterCount\": 2"_s), qPrintable(history));
        QVERIFY(!QFile::exists(vault.path(u".norvelle/legacy_import_journal.json"_s)));

        // The same bytes loaded again (the session read anew).
        QVERIFY(load(source));
        // The answer is queued before the import starts, since the question comes up while the
        // import call is being handled and the script must already hold a reply.
        vault.prompt().answerAlert(answer);
        QVERIFY(importAndWait(backup));
        QCOMPARE(vault.prompt().asked().size(), 1);
        const ScriptedUserPrompt::Asked &asked = vault.prompt().asked().constFirst();
        QVERIFY2(asked.message.startsWith(u"这份旧稿已导入过："_s), qPrintable(asked.message));
        QVERIFY2(asked.message.contains(u" 导入 2 章（第13章–第14章）"_s), qPrintable(asked.message));
        // It names the chapter the second set starts at, the one it writes first.
        QVERIFY2(asked.message.endsWith(u"再次导入会从第15章起另写一份章节。"_s), qPrintable(asked.message));
        QCOMPARE(importedFiles(vault).size(), files);
        if (files == 6) {
            QVERIFY2(backup.legacyImportStatus().startsWith(u"这份旧稿已导入过："_s),
                     qPrintable(backup.legacyImportStatus()));
            QVERIFY(backup.legacyImportStatus().endsWith(u"；未再次导入"_s));
        } else {
            QVERIFY(QFile::exists(vault.path(u"01_正文卷/016_下山_正文.md"_s)));
            QCOMPARE(backup.legacyImportStatus(), u"导入完成：2 章；请查看迁入报告。"_s);
        }

        // Other bytes are another manuscript.
        const QString other = vault.path(u"另一份.txt"_s);
        writeTestFile(other, "第1章 山门\n正文一，改过\n"_ba);
        QVERIFY(load(other));
        QVERIFY(importAndWait(backup));
        // The prompt keeps its list of questions for the whole test, so a count that stays at 1
        // means that this import asked nothing. The changed file has a single chapter, which adds
        // 3 files in both rows.
        QCOMPARE(vault.prompt().asked().size(), 1);
        QCOMPARE(importedFiles(vault).size(), files + 3);
        QVERIFY(vault.prompt().allAnswersUsed());
    }

    // Each chapter goes to the folder of the volume the outline names for its
    // number, the chapters the outline names none for where the vault's chapters are.
    void chaptersGoToTheirOutlineVolumes()
    {
        // The four candidates become 13 to 16, and the outline gives volumes for 14 and 16 only.
        // Those two go to 02_第二卷, while 13 and 15 stay with chapter 12. The file titles remain the
        // candidates' own: chapter 14 is 回2, although the outline calls it 远行.
        VaultFixture vault;
        writeTwelveChapters(vault);
        QVERIFY(QDir().mkpath(vault.path(u"02_第二卷"_s)));
        const QString header = u"## 卷章结构\n\n| 章号 | 暂定标题 | 本章功能 | 卷 | 目标字数 | 必须出现 | 章末钩子 |\n"
                               u"|---|---|---|---|---|---|---|\n"_s;
        vault.writeMainOutline(u"00_大纲与设定/Synopsis.md"_s, header + u"| 14 | 远行 | x | 第二卷 | 1万 | | |\n"
                                                                         u"| 16 | 归来 | x | 第二卷 | 1万 | | |\n"_s);
        vault.vault().refreshFileTree();
        BackupTopic &backup = vault.model().backup();
        backup.legacyImportSession = session(numbered(4));
        QVERIFY(importAndWait(backup));
        QVERIFY2(backup.legacyImportStatus().startsWith(u"导入完成：4 章"_s), qPrintable(backup.legacyImportStatus()));
        for (const QString &draft : {u"01_正文卷/013_回1_正文.md"_s, u"02_第二卷/014_回2_正文.md"_s,
                                     u"01_正文卷/015_回3_正文.md"_s, u"02_第二卷/016_回4_交接记录.md"_s})
            QVERIFY2(QFile::exists(vault.path(draft)), qPrintable(draft));
        // `importedFiles` looks only into 01_正文卷, so the 6 are chapters 13 and 15. A chapter
        // written to the wrong volume, or to both, would change this number.
        QCOMPARE(importedFiles(vault).size(), 6);
    }

    void progressIsShownEveryFiftyChapters()
    {
        VaultFixture vault;
        BackupTopic &backup = vault.model().backup();
        backup.legacyImportSession = session(numbered(120));
        QStringList statuses;
        // `changed` is emitted with the address of the property that changed, so comparing
        // addresses picks out the status. The texts are collected as they are published, because
        // afterwards only the last one could be read.
        QObject::connect(&backup, &Topic::changed, &backup, [&](const PublishedBase *property) {
            if (property == &backup.legacyImportStatus)
                statuses.append(backup.legacyImportStatus());
        });
        QVERIFY(importAndWait(backup));
        // Progress appears at chapters 1, 51 and 101, that is, where the number less one is a
        // multiple of 50, and the next status is the final one. The exact list also rules out a
        // status between them or one published twice.
        QCOMPARE(statuses, (QStringList{u"正在写入第 1/120 章…"_s, u"正在写入第 51/120 章…"_s,
                                        u"正在写入第 101/120 章…"_s, u"导入完成：120 章；请查看迁入报告。"_s}));
        QCOMPARE(importedFiles(vault).size(), 360);
        QVERIFY(backup.legacyImportCompletionReport().contains(u"- 下一章编号：第121章"_s));
    }

    void aSecondClickWhileWritingDoesNothing()
    {
        VaultFixture vault;
        BackupTopic &backup = vault.model().backup();
        backup.legacyImportSession = session(numbered(3));
        // `importAndWait` is not used here, because the second call has to arrive while the first
        // import is still running. The check of the flag between the calls makes sure of that.
        backup.importLegacyChapters();
        QVERIFY(backup.isLegacyImportRunning());
        backup.importLegacyChapters();
        QTRY_VERIFY_WITH_TIMEOUT(!backup.isLegacyImportRunning(), 30000);
        // The flag may clear while work is still waiting in the pool. Draining the pool and then
        // the event queue gives a second import time to show itself; it would bring the files to
        // 18 instead of 9.
        QVERIFY(waitForPoolTasks(30000));
        QCoreApplication::processEvents();
        QCOMPARE(importedFiles(vault).size(), 9);
        QCOMPARE(backup.legacyImportStatus(), u"导入完成：3 章；请查看迁入报告。"_s);
    }

    void anotherVaultOpenedMeanwhileIsLeftAlone()
    {
        VaultFixture vault;
        QTemporaryDir other;
        BackupTopic &backup = vault.model().backup();
        backup.legacyImportSession = session(numbered(2));
        const QString importedInto = vault.vault().projectRoot();
        backup.importLegacyChapters();
        // Only the root property is changed, without `switchVault`, so nothing else tells the
        // running import about it. The import has to stay with the root it started from and name
        // that root in its final status.
        vault.vault().projectRoot = other.path();
        QTRY_VERIFY_WITH_TIMEOUT(!backup.isLegacyImportRunning(), 30000);
        QCOMPARE(backup.legacyImportStatus(), u"导入完成：2 章，已写入 "_s + importedInto);
        QVERIFY(QFile::exists(vault.path(u"01_正文卷/002_回2_正文.md"_s)));
        // The files are written to the vault the import was started for, but the editor and the
        // report belong to the vault now open, so both stay empty.
        QVERIFY(vault.editor().selectedURL().isEmpty());
        QVERIFY(backup.legacyImportCompletionReport().isEmpty());
    }

    void aTakenTargetStopsTheImportBeforeAnyWrite_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("file") << u"file"_s;
        QTest::newRow("folder") << u"folder"_s;
        QTest::newRow("dangling link") << u"link"_s;
    }

    // All targets are checked before the first write. The conflict is on the third chapter, 015,
    // so an import that checked chapter by chapter would already have left 013 and 014 behind.
    void aTakenTargetStopsTheImportBeforeAnyWrite()
    {
        QFETCH(QString, kind);
        VaultFixture vault;
        writeTwelveChapters(vault);
        // The third chapter's handoff name is taken by something the chapter
        // scan does not count (it passes over names holding ".bak").
        const QString taken = u"01_正文卷/015_旧.bak_交接记录.md"_s;
        if (kind == u"file")
            vault.writeText(taken, u"作者自己的记录"_s);
        else if (kind == u"folder")
            vault.makeFolder(taken);
        else
            QVERIFY(QFile::link(vault.path(u"nowhere"_s), vault.path(taken)));
        BackupTopic &backup = vault.model().backup();
        QList<LegacyImportChapterCandidate> chapters = numbered(4);
        chapters[2].title = u"旧.bak"_s;
        backup.legacyImportSession = session(chapters);
        // Taken before the import and compared afterwards: with nothing written, the plan for the
        // next chapter must not move.
        const QString planLine = vault.chapters().nextChapterCreationStatus();
        QVERIFY(importAndWait(backup));
        QCOMPARE(backup.legacyImportStatus(),
                 u"导入失败：目标位置已有同名文件 "_s + taken + u"，未写入任何章节"_s);
        QCOMPARE(vault.model().shell().statusText(), u"旧稿导入失败"_s);
        // The folder does not appear here because only files are listed, while the dangling link
        // does through `QDir::System`. In each case nothing but the item placed by the test may be
        // in the list.
        QCOMPARE(importedFiles(vault), kind == u"folder" ? QStringList{} : QStringList{u"015_旧.bak_交接记录.md"_s});
        if (kind == u"file")
            QCOMPARE(fileText(vault, taken), u"作者自己的记录"_s);
        QVERIFY(backup.legacyImportCompletionReport().isEmpty());
        QCOMPARE(vault.chapters().nextChapterCreationStatus(), planLine);
        QVERIFY(vault.editor().selectedURL().isEmpty());
    }

    void aChapterFolderLinkedOutOfTheVaultIsRefused()
    {
        QTemporaryDir outside;
        VaultFixture vault;
        // `QFile::link` takes the target first and the link second. The chapter folder then lies
        // in the vault by name but leads outside it, so a check of the path's text alone would let
        // the import write there.
        QVERIFY(QFile::link(outside.path(), vault.path(u"01_正文卷"_s)));
        BackupTopic &backup = vault.model().backup();
        backup.legacyImportSession = session(numbered(2));
        QVERIFY(importAndWait(backup));
        QVERIFY2(backup.legacyImportStatus().startsWith(u"导入失败："_s), qPrintable(backup.legacyImportStatus()));
        QVERIFY(backup.legacyImportStatus().contains(u"不在当前 Vault 内"_s));
        QVERIFY(QDir(outside.path()).isEmpty());
    }

    // A failure in the middle does not undo the chapters before it. The 100 characters take 300
    // bytes, more than a file name may have, so chapter 17 fails and 13 to 16 stay with all three
    // files each, 12 in total. The chapters after the failed one are not tried, although their
    // names would fit.
    void aFailureKeepsWholeChaptersAndSaysWhichAreIn()
    {
        VaultFixture vault;
        writeTwelveChapters(vault);
        BackupTopic &backup = vault.model().backup();
        QList<LegacyImportChapterCandidate> chapters = numbered(10);
        // The fifth chapter's names are too long for the file system: its outline cannot be created.
        chapters[4].title = QString(100, u'长');
        backup.legacyImportSession = session(chapters);
        const QString planLine = vault.chapters().nextChapterCreationStatus();
        QVERIFY(importAndWait(backup));
        const QString status = backup.legacyImportStatus();
        QVERIFY2(status.startsWith(u"导入失败："_s), qPrintable(status));
        QVERIFY2(status.endsWith(u"；已写入 4 章（第13章–第16章），其余未写入"_s), qPrintable(status));
        QCOMPARE(vault.model().shell().statusText(), u"旧稿导入失败"_s);
        QCOMPARE(importedFiles(vault).size(), 12);
        for (int n = 13; n <= 16; ++n)
            QVERIFY(QFile::exists(vault.path(u"01_正文卷/0"_s + QString::number(n) + u"_回"_s +
                                             QString::number(n - 12) + u"_交接记录.md"_s)));
        QVERIFY(vault.treeHolds(u"016_回4_正文.md"_s)); // the tree shows what is in the vault
        QVERIFY(backup.legacyImportCompletionReport().isEmpty());
        // Although four chapters are in, the finishing steps of a successful import are left out:
        // no report, no new plan line and no draft opened. Only the tree is brought up to date.
        QCOMPARE(vault.chapters().nextChapterCreationStatus(), planLine);
        QVERIFY(vault.editor().selectedURL().isEmpty());
    }

    void theFinishEndsAsTheSynchronousRefreshesDo_data()
    {
        QTest::addColumn<bool>("withChapters");
        QTest::newRow("after chapter 12") << true;
        QTest::newRow("empty vault") << false;
    }

    // The finish takes the tree and the overview's build from the pool and
    // applies them later; what it leaves must be what the refreshes on the
    // main thread give from the same disk.
    void theFinishEndsAsTheSynchronousRefreshesDo()
    {
        QFETCH(bool, withChapters);
        VaultFixture vault;
        if (withChapters)
            writeTwelveChapters(vault);
        // The project's metadata stored, as in any vault opened before: the
        // draft's opening records itself there, and the overview reads its name.
        QVERIFY(vault.vault().saveProjectMetadata(false));
        BackupTopic &backup = vault.model().backup();
        backup.legacyImportSession = session(numbered(3));
        QVERIFY(importAndWait(backup));
        QCOMPARE(backup.legacyImportStatus(), u"导入完成：3 章；请查看迁入报告。"_s);
        const ImportEnd imported = importEnd(vault);
        QVERIFY(imported.tree.size() >= 9);
        // With the draft of chapter 12 the overview counts 4 chapters, in an empty vault just the
        // 3 imported ones.
        QCOMPARE(imported.overview.chapterCount, withChapters ? 4 : 3);
        QVERIFY(!imported.storedIndex.isEmpty());
        QVERIFY(imported.openFile.endsWith(u"_回1_正文.md"_s));
        // Work still waiting in the pool could write to the same stores during the refreshes
        // below. Waiting first means that the second state comes from those refreshes alone.
        QVERIFY(waitForPoolTasks(30000));

        VaultTopic &vaultTopic = vault.vault();
        vaultTopic.refreshFileTree();
        QVERIFY(vault.model().intelligence().rebuildProjectIntelligence());
        QVERIFY(vault.editor().openFile(imported.openFile));
        // Unlike the tree and the overview, the plan line has no refresh call here, so it is
        // computed from the topic's own functions and assigned.
        vault.chapters().nextChapterCreationStatus =
            vault.chapters().newChapterPlanLine(vault.chapters().resolveNewChapterNumber(false));
        const ImportEnd refreshed = importEnd(vault);
        // These members are compared one by one first, because a failed `QCOMPARE` names the part
        // that differs, while the comparison of the whole struct says only that something does.
        QCOMPARE(imported.tree, refreshed.tree);
        QCOMPARE(imported.overview, refreshed.overview);
        QCOMPARE(imported.storedOverview, refreshed.overview);
        QVERIFY(imported == refreshed);
    }

    void aVaultLeftDuringTheFinishDropsWhatIsLeft_data()
    {
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("sameFolderOpenedAgain");
        QTest::newRow("the tree") << u"tree"_s << false;
        // In this row the path stays the same and only the generation counter rises. A finish that
        // compared nothing but the root path would take the vault for the one it started in and
        // carry on.
        QTest::newRow("the tree, the vault opened again") << u"tree"_s << true;
        QTest::newRow("the overview") << u"overview"_s << false;
        QTest::newRow("the first chapter") << u"draft"_s << false;
    }

    // Another vault opened once a step of the finish has run: the steps after
    // it change nothing, and the import ends saying where its chapters went.
    void aVaultLeftDuringTheFinishDropsWhatIsLeft()
    {
        QFETCH(QString, after);
        QFETCH(bool, sameFolderOpenedAgain);
        VaultFixture vault;
        writeTwelveChapters(vault);
        QTemporaryDir other;
        BackupTopic &backup = vault.model().backup();
        IntelligenceTopic &intelligence = vault.model().intelligence();
        backup.legacyImportSession = session(numbered(2));
        const QString root = vault.vault().projectRoot();
        const QString planLine = vault.chapters().nextChapterCreationStatus();

        // The switch is queued from the step's own publication, so it comes
        // before the step after it.
        bool switched = false;
        // Acts once and only while the import runs. The watched properties can be published
        // several times, and a second switch, or one after the end, would test a different
        // situation.
        const auto leave = [&] {
            if (switched || !backup.isLegacyImportRunning())
                return;
            switched = true;
            // A direct call would change the vault in the middle of the step that is publishing.
            // Queued, the change runs after that step has returned to the event loop.
            QMetaObject::invokeMethod(
                &backup,
                [&] {
                    if (sameFolderOpenedAgain)
                        ++vault.vault().projectOpenPipelineGeneration;
                    else
                        vault.vault().projectRoot = other.path();
                },
                Qt::QueuedConnection);
        };
        // Receiver of the connections, so they end when it is destroyed. It is declared after the
        // locals the handlers refer to and is therefore destroyed before them, which means no
        // handler can run with references to locals that are gone.
        QObject context;
        const auto watch = [&](Topic *topic, const PublishedBase *property, std::function<bool()> reached) {
            // Captures by value because the parameters of `watch`, including `reached`, are gone
            // when the signal arrives. The copied functions still refer to the test's own locals,
            // which live longer than the connection.
            QObject::connect(topic, &Topic::changed, &context, [=](const PublishedBase *changed) {
                if (changed == property && reached())
                    leave();
            });
        };
        // The rows follow the order of the finish: tree, overview, first draft. Each condition
        // waits for the state after the import and not just for any change; the overview has to
        // count 3 chapters, the one from before and the two imported.
        if (after == u"tree")
            watch(&vault.vault(), &vault.vault().tree, [&] { return vault.treeHolds(u"013_回1_正文.md"_s); });
        else if (after == u"overview")
            watch(&intelligence, &intelligence.projectIntelligence,
                  [&] { return intelligence.projectIntelligence().chapterCount == 3; });
        else
            watch(&vault.editor(), &vault.editor().selectedURL, [&] { return !vault.editor().selectedURL().isEmpty(); });

        QVERIFY(importAndWait(backup));
        // Shows that the watched step was really reached. Without it, a finish that never
        // published the property would run to its end without a switch.
        QVERIFY(switched);
        QCOMPARE(backup.legacyImportStatus(), u"导入完成：2 章，已写入 "_s + standardizedPath(root));
        QCOMPARE(vault.model().shell().statusText(), u"旧稿导入完成"_s);
        QVERIFY(backup.legacyImportCompletionReport().isEmpty());
        QCOMPARE(vault.chapters().nextChapterCreationStatus(), planLine);
        // A file is selected only if the switch came after the draft was opened. In the earlier
        // rows that step was still to come and has to be dropped.
        QCOMPARE(vault.editor().selectedURL().isEmpty(), after != u"draft");
        // The overview's write says so only when it ended in the vault it was for.
        QCOMPARE(intelligence.projectIntelligenceStatus().startsWith(u"已更新项目总览"_s), after == u"draft");
        // Leaving right after the tree comes before the overview is stored, so no snapshot file
        // may appear in the vault that was left. The chapters themselves were written before the
        // finish began and are there in every row.
        if (after == u"tree")
            QVERIFY(!QFile::exists(ProjectIntelligenceService::snapshotFilePath(root)));
        QVERIFY(QFile::exists(vault.path(u"01_正文卷/014_回2_正文.md"_s)));
        QVERIFY(waitForPoolTasks(30000));
    }

    void aFailureOnTheLastFileOfAChapterLeavesNoneOfIt()
    {
        VaultFixture vault;
        writeTwelveChapters(vault);
        BackupTopic &backup = vault.model().backup();
        // A title of 237 bytes: the outline and draft names fit in 255 bytes, the handoff name does not.
        QList<LegacyImportChapterCandidate> chapters = numbered(2);
        // The first chapter goes in as 013 with its three files. The second, 014, fails on its
        // handoff record, although the names of its outline and body would fit; neither of those
        // may remain, which keeps the count at 3 and the reported range at 13 to 13.
        chapters[1].title = QString(79, u'长');
        backup.legacyImportSession = session(chapters);
        QVERIFY(importAndWait(backup));
        QVERIFY2(backup.legacyImportStatus().endsWith(u"；已写入 1 章（第13章–第13章），其余未写入"_s),
                 qPrintable(backup.legacyImportStatus()));
        QCOMPARE(importedFiles(vault).size(), 3);
    }
};

// Runs the tests under a `QCoreApplication`, which gives the event loop that the waits need
// without a display. The moc file is included after it because the class with `Q_OBJECT` is
// declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestLegacyChapterImport)
#include "tst_legacy_chapter_import.moc"
