/*
 * Covers the health check of an open vault, the repair that fills in missing parts, and the slugs
 * that name a book's rule pack. A check publishes a report at once. The count of old Typst files
 * is made on the pool and joins that report later, so tests wait for it or let the alert fetch it.
 * Scans for oversized and Typst files can use the folder listings kept by a prepared open, and
 * must give the same answer as a plain walk of the disk. Repairs create only what is absent and
 * never write through a link that leaves the vault.
 */
#include <sys/inotify.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include "app/FileContentCache.h"
#include "app/ShellTopic.h"
#include "backup/BackupTopic.h"
#include "chapters/ChaptersTopic.h"
#include "skills/SkillSlug.h"
#include "support/OpenedFiles.h"
#include "support/ScriptedUserPrompt.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Keeps the report's order, so comparisons with a list of titles check the order of the findings
// as well as their presence.
QStringList titles(const VaultHealthReport &report)
{
    QStringList result;
    for (const VaultHealthIssue &issue : report.issues)
        result.append(issue.title);
    return result;
}

// A vault with every standard folder, a main outline and a chapter.
void completeVault(VaultFixture &vault)
{
    // The outline and body folders are not in this list because the two files written below bring
    // them along. Still absent is a rule pack inside skills, which the health check reports.
    for (const QString &folder : {u"AI_指令集"_s, u"skills"_s, u".norvelle/settings"_s, u".norvelle/research/items"_s})
        vault.makeFolder(folder);
    vault.writeMainOutline(u"00_大纲与设定/Synopsis.md"_s, u"# 纲要\n"_s);
    vault.write(u"01_正文卷/第1章_开端.md"_s);
    vault.vault().refreshFileTree();
}

const QByteArray &oversized()
{
    // One byte over 2 MiB: 2 × 1024 × 1024 = 2,097,152, plus 1. Built once and shared by the rows
    // that write many such files.
    static const QByteArray bytes(2'097'153, 'x');
    return bytes;
}

// The open's tree refresh, taken again until its folders had settled and
// it kept its listings.
void listAsTheOpen(VaultFixture &vault)
{
    // The prepared open has to begin before the refresh, so that the refresh can keep its
    // listings. The comma expression refreshes again on every poll and tests only whether listings
    // were kept.
    vault.vault().beginPreparedOpen();
    QTRY_VERIFY((vault.vault().refreshFileTree(), vault.vault().openTreeListings()));
}

} // namespace

// Tests that need a vault build their own fixture, so no files or reports carry over from one to
// the next.
class TestVaultHealth : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void skillSlug_data()
    {
        // The core is made from the name's plain Latin text alone and can be empty. The slug is
        // the final name, which falls back on pinyin or a generated name.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("core");
        QTest::addColumn<QString>("slug");
        QTest::newRow("identifier unchanged") << u"new-novel-skill"_s << u"new-novel-skill"_s << u"new-novel-skill"_s;
        // Outer blanks go, letters become lower case, and a run such as ": " becomes one hyphen.
        // The underscore stays and the closing "!!" leaves nothing behind.
        QTest::newRow("words and punctuation") << u"  My Novel: Part_2!! "_s << u"my-novel-part_2"_s << u"my-novel-part_2"_s;
        QTest::newRow("Chinese name gives pinyin") << u"雨夜行"_s << QString() << u"yu-ye-xing"_s;
        // A word whose characters read otherwise alone is read as the word.
        QTest::newRow("长 of 长河 reads chang") << u"长河"_s << QString() << u"chang-he"_s;
        QTest::newRow("words inside a name") << u"重生之都市长歌"_s << QString() << u"chong-sheng-zhi-du-shi-chang-ge"_s;
        // 长相思 is matched as one word and reads chang. Alone, the character reads zhang, as the 长老
        // row shows.
        QTest::newRow("the longest word first") << u"长相思"_s << QString() << u"chang-xiang-si"_s;
        QTest::newRow("a character of no listed word keeps its reading") << u"长老"_s << QString() << u"zhang-lao"_s;
        QTest::newRow("Latin beside a word") << u"长河 Saga"_s << u"saga"_s << u"chang-he-saga"_s;
        // The core breaks at each accented letter, giving cr-me, while the slug keeps the base
        // letter and gives creme.
        QTest::newRow("accents are dropped") << u"Crème brûlée"_s << u"cr-me-br-l-e"_s << u"creme-brulee"_s;
        QTest::newRow("symbols only") << u"★☆"_s << QString() << u"vault-9d8b3c5c"_s;
        QTest::newRow("blank") << u"  "_s << QString() << u"vault"_s;
    }
    void skillSlug()
    {
        QFETCH(QString, name);
        QFETCH(QString, core);
        QFETCH(QString, slug);
        QCOMPARE(skillSlugCore(name), core);
        // Only the shape is checked for generated names: "vault-" and eight lower-case hex digits.
        // The blank name's "vault" has no hyphen and is compared exactly. The leading :: is needed
        // because this test function hides the free function of the same name.
        if (slug.startsWith(u"vault-"_s))
            QVERIFY(QRegularExpression(u"^vault-[0-9a-f]{8}$"_s).match(::skillSlug(name)).hasMatch());
        else
            QCOMPARE(::skillSlug(name), slug);
    }

    // Read character by character, as the packs made before the word table are named.
    void characterReadingSlug()
    {
        // The same name gives chang-he through the word table and zhang-he here. Names without
        // such a word, like 雨夜行, come out the same both ways, and a blank name gives vault without
        // a suffix.
        QCOMPARE(characterReadingSkillSlug(u"长河"_s), u"zhang-he"_s);
        QCOMPARE(characterReadingSkillSlug(u"雨夜行"_s), ::skillSlug(u"雨夜行"_s));
        QCOMPARE(characterReadingSkillSlug(u"  "_s), u"vault"_s);
    }

    void blankRulePackIsWrittenOnlyWhereNothingIs()
    {
        VaultFixture vault;
        // 雨夜 gives the slug yu-ye, so this is the folder where the pack will be written. The
        // SKILL.md put there stands for the user's own edits.
        const QString folder = vault.path(u"skills/yu-ye-project-skill"_s);
        writeTestFile(folder + u"/SKILL.md"_s, "我改过的规则");
        QVERIFY(vault.model().backup().writeBlankBookRulePack(u"雨夜"_s));
        // Existing files are respected one by one: the edited SKILL.md stays while its missing
        // neighbours are written.
        QCOMPARE(readTestFile(folder + u"/SKILL.md"_s), QByteArray("我改过的规则"));
        QCOMPARE(readTestFile(folder + u"/Synopsis.md"_s), u"# 雨夜 主纲要同步\n\n待从主纲要确认后同步。\n"_s.toUtf8());
        QVERIFY(readTestFile(folder + u"/检查清单.md"_s).endsWith(u"- 是否保留人物状态和章节继承关系。\n"_s.toUtf8()));

        QVERIFY(QFile::remove(folder + u"/SKILL.md"_s));
        QVERIFY(vault.model().backup().writeBlankBookRulePack(u"雨夜"_s));
        const QString skill = QString::fromUtf8(readTestFile(folder + u"/SKILL.md"_s));
        QVERIFY(skill.startsWith(u"---\nname: yu-ye-project-skill\ndescription: 雨夜 项目级写作规则。"_s));
        QVERIFY(skill.endsWith(u"\n- 章节推进规则："_s));
        // Comparing the modification time also catches a rewrite with identical bytes, which
        // comparing the contents would not show.
        const QDateTime written = QFileInfo(folder + u"/SKILL.md"_s).lastModified();
        QVERIFY(vault.model().backup().writeBlankBookRulePack(u"雨夜"_s));
        QCOMPARE(QFileInfo(folder + u"/SKILL.md"_s).lastModified(), written);
    }

    void blankRulePackStaysInsideTheVault()
    {
        VaultFixture vault;
        QTemporaryDir outside;
        // The skills folder is a link to a place outside the vault. The path looks local, but
        // anything written below it would land outside.
        QVERIFY(QFile::link(outside.path(), vault.path(u"skills"_s)));
        const Status written = vault.model().backup().writeBlankBookRulePack(u"雨夜"_s);
        QVERIFY(!written);
        QVERIFY2(written.error().message.endsWith(u"不在当前 Vault 内"_s), qPrintable(written.error().message));
        // The error alone would not show that nothing had been written through the link before the
        // refusal.
        QVERIFY(QDir(outside.path()).isEmpty());

        // A name without a slug of its own still gets a pack.
        VaultFixture symbols;
        QVERIFY(symbols.model().backup().writeBlankBookRulePack(u"★☆"_s));
        const QStringList packs = QDir(symbols.path(u"skills"_s)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(packs.size(), 1);
        // The suffix is matched by its form, and the pack's heading still carries the original
        // symbols.
        QVERIFY(QRegularExpression(u"^vault-[0-9a-f]{8}-project-skill$"_s).match(packs.constFirst()).hasMatch());
        QVERIFY(symbols.read(u"skills/"_s + packs.constFirst() + u"/SKILL.md"_s).contains("\n# ★☆ 本书规则\n"));
    }

    void everyMissingPartIsReportedInCheckOrder()
    {
        VaultFixture vault;
        // One byte over the 2 MiB limit, in a folder of its own, so it yields the oversized
        // finding and is no chapter.
        vault.write(u"big/大稿.txt"_s, QByteArray(2'097'153, 'x'));
        vault.write(u"book.typ"_s, "#set page(width: 10cm)\n");
        vault.model().backup().presentVaultHealthAlertIfNeeded(); // nothing checked yet: no alert
        const QStringList expected{u"缺少目录 00_大纲与设定"_s,
                                   u"缺少目录 skills"_s,
                                   u"缺少目录 .norvelle/settings"_s,
                                   u"缺少目录 .norvelle/research/items"_s,
                                   u"缺少正文或卷目录"_s,
                                   u"未确认主纲要"_s,
                                   u"缺少项目级规则包"_s,
                                   u"章节索引为空"_s,
                                   u"发现超大文本未拆章"_s,
                                   u"发现旧 Typst 模板"_s};
        // The Typst files are read on the pool: their finding joins the published report last.
        QCOMPARE(titles(vault.model().backup().runVaultHealthCheck(u"加载 Vault"_s)), expected.mid(0, 9));
        // The tenth finding is not in the report returned by the check. Waiting runs the event
        // loop until the pool's result has been added at the end.
        QTRY_COMPARE(titles(vault.model().backup().lastVaultHealthReport()), expected);
        const VaultHealthReport report = vault.model().backup().lastVaultHealthReport();
        QCOMPARE(report.issues[8].detail,
                 u"big/大稿.txt 会被项目扫描跳过；建议走旧稿导入向导拆成章节正文。"_s);
        QCOMPARE(report.issues[9].detail, u"1 个文件可能使用旧模板；打开后会按当前出版模板预览。"_s);
        // Ten findings, but 6 + 3 = 9 in the summary: the empty chapter index is information and
        // is counted in neither group.
        QCOMPARE(vault.model().backup().vaultHealthStatus(), u"加载 Vault：Vault 健康检查：6 项可补缺，3 项提醒"_s);
        QCOMPARE(vault.model().backup().lastVaultHealthReport(), report);

        // Ten findings, eight lines; declining the fill-in changes nothing.
        auto &prompt = static_cast<ScriptedUserPrompt &>(vault.model().userPrompt());
        prompt.answerAlert(u"知道了"_s);
        vault.model().backup().presentVaultHealthAlertIfNeeded();
        const QString message = prompt.asked().last().message;
        // Each finding shown starts a line with "- ". The eighth in check order is the empty
        // chapter index, so the message ends there, and the oversized text and the Typst files are
        // left out.
        QCOMPARE(message.count(u"\n- "_s), 8);
        QVERIFY(message.endsWith(u"- 章节索引为空：刷新文件树或创建章节后会自动建立。"_s));
        QVERIFY(!QFileInfo::exists(vault.path(u"00_大纲与设定"_s)));
    }

    void onlyInformationIsStillNotAPass()
    {
        VaultFixture vault;
        completeVault(vault);
        // Cleared after the tree refresh in completeVault(), so that the index is empty although a
        // chapter file exists.
        vault.chapters().chapterIndex = QList<ChapterIndexEntry>();
        const VaultHealthReport report = vault.model().backup().runVaultHealthCheck(u"加载 Vault"_s);
        // No rule pack in the vault's skills folder.
        QCOMPARE(titles(report), (QStringList{u"缺少项目级规则包"_s, u"章节索引为空"_s}));
        // Puts in a report that holds only the second finding, the informational one. Its summary
        // counts 0 and 0, yet must differ from the text for a report without findings.
        vault.model().backup().lastVaultHealthReport = VaultHealthReport{u"x"_s, vault.root(), {report.issues[1]}};
        QCOMPARE(vaultHealthSummary(vault.model().backup().lastVaultHealthReport().issues),
                 u"Vault 健康检查：0 项可补缺，0 项提醒"_s);
        QCOMPARE(vaultHealthSummary({}), u"Vault 健康检查通过"_s);
        auto &prompt = static_cast<ScriptedUserPrompt &>(vault.model().userPrompt());
        prompt.answerAlert(0);
        vault.model().backup().presentVaultHealthAlertIfNeeded();
        QCOMPARE(prompt.asked().last().buttons, QStringList{u"知道了"_s}); // nothing to fill in
    }

    void oversizedTextsAndOldTypstFiles()
    {
        VaultFixture vault;
        // Exactly 2,097,152 bytes is still within the limit, so only the files with one byte more
        // are reported.
        vault.write(u"a/刚好.md"_s, QByteArray(2'097'152, 'x'));
        for (int i = 1; i <= 5; ++i)
            vault.write(u"b/大稿%1.md"_s.arg(i), QByteArray(2'097'153, 'x'));
        // Backups and node_modules are skipped by the scan, so their oversized files do not appear
        // in the list.
        vault.write(u"Backups/旧.md"_s, QByteArray(2'097'153, 'x'));
        vault.write(u"node_modules/旧.txt"_s, QByteArray(2'097'153, 'x'));
        QCOMPARE(vault.model().backup().oversizedUnsplitTextFiles(),
                 (QStringList{u"b/大稿1.md"_s, u"b/大稿2.md"_s, u"b/大稿3.md"_s, u"b/大稿4.md"_s, u"b/大稿5.md"_s}));
        const VaultHealthReport report = vault.model().backup().buildVaultHealthReport();
        // The scan returns all five files, while the finding's text names just the first three,
        // joined by "；".
        QVERIFY(std::any_of(report.issues.begin(), report.issues.end(), [](const VaultHealthIssue &issue) {
            return issue.detail.startsWith(u"b/大稿1.md；b/大稿2.md；b/大稿3.md 会被"_s);
        }));

        vault.write(u"current.typ"_s, "// norvelle-template-start\n#set page(width: 10cm)\n");
        vault.write(u"plain.typst"_s, "= 标题\n");
        vault.write(u".git/old.typst"_s, "#set page(width: 10cm)\n");
        vault.write(u"dist/old.typ"_s, "#set page(width: 10cm)\n");
        vault.write(u"ch/old.TYP"_s, "#set page(width: 10cm)\n");
        // Only ch/old.TYP counts, which also shows that the suffix is matched in any case.
        // current.typ carries the template marker, plain.typst sets no page, and .git and dist are
        // not searched.
        QCOMPARE(vault.model().backup().legacyTypstTemplateFileCount(), 1);
    }

    // The open's count of old Typst templates comes back from the pool into
    // the published report; a file is read once, and again only once its
    // stamp moved.
    void theOldTypstCountReadsAFileOnlyWhenItChanged()
    {
        VaultFixture vault;
        completeVault(vault);
        vault.write(u"排版/旧.typ"_s, "#set page(width: 10cm)\n");
        vault.write(u"排版/新.typst"_s, "// norvelle-template-start\n#set page(width: 10cm)\n");
        // True once both files have a stamp that is settled. The check below that nothing is read
        // again relies on such stamps, so the test waits for them first.
        const auto settled = [&vault] {
            for (const QString &file : {u"排版/旧.typ"_s, u"排版/新.typst"_s}) {
                const std::optional<FileStamp> stamp = fileStampOf(vault.path(file));
                if (!stamp || !stamp->isSettled())
                    return false;
            }
            return true;
        };
        QVERIFY(QTest::qWaitFor(settled, 3000));
        // Non-blocking, so that reading the queue when nothing was opened returns at once and does
        // not hang the test.
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        // QVERIFY and QCOMPARE leave the function when they fail, so the descriptor is closed by a
        // guard and not at the end.
        const auto closeWatch = qScopeGuard([watch] { ::close(watch); });
        // Added after the files were written and their stamps taken, so those steps are not
        // recorded. A watch covers the direct entries of its folder, which is where both files
        // lie.
        QVERIFY(::inotify_add_watch(watch, QFile::encodeName(vault.path(u"排版"_s)).constData(), IN_OPEN) >= 0);
        BackupTopic &backup = vault.model().backup();
        // An empty text means that the published report does not hold the finding, which is what
        // the waits below poll for.
        const auto oldTypstDetail = [&backup]() -> QString {
            for (const VaultHealthIssue &issue : backup.lastVaultHealthReport().issues) {
                if (issue.title == u"发现旧 Typst 模板")
                    return issue.detail;
            }
            return {};
        };

        QVERIFY(!titles(backup.runVaultHealthCheck(u"加载 Vault"_s)).contains(u"发现旧 Typst 模板"_s));
        QTRY_VERIFY(!oldTypstDetail().isEmpty());
        QVERIFY(oldTypstDetail().startsWith(u"1 个文件"_s));
        QVERIFY(backup.vaultHealthStatus().startsWith(u"加载 Vault："_s));
        QStringList opened = filesOpened(watch);
        // Sorted because the order in which the two files are read is not part of the rule.
        opened.sort();
        QCOMPARE(opened, (QStringList{u"新.typst"_s, u"旧.typ"_s}));

        backup.runVaultHealthCheck(u"加载 Vault"_s);
        QTRY_VERIFY(!oldTypstDetail().isEmpty());
        // The earlier opens were already taken from the queue. An empty list therefore means that
        // the second check got its count of 1 without opening either file.
        QCOMPARE(filesOpened(watch), QStringList());

        // The new text lacks the template marker, so this file now counts as old and the total
        // goes from 1 to 2. The open caused by writing it is taken from the queue before the next
        // check runs.
        vault.write(u"排版/新.typst"_s, "#set page(width: 12cm)\n");
        (void)filesOpened(watch);
        backup.runVaultHealthCheck(u"加载 Vault"_s);
        QTRY_VERIFY(oldTypstDetail().startsWith(u"2 个文件"_s));
        QCOMPARE(filesOpened(watch), QStringList{u"新.typst"_s});
        // The alert takes a count still under way at once.
        vault.write(u"排版/第三.typ"_s, "#set page(width: 8cm)\n");
        backup.runVaultHealthCheck(u"加载 Vault"_s);
        auto &prompt = static_cast<ScriptedUserPrompt &>(vault.model().userPrompt());
        prompt.answerAlert(u"知道了"_s);
        backup.presentVaultHealthAlertIfNeeded();
        // There is no wait between starting the check and reading the message, so the alert itself
        // has to bring in the count. The published report must hold the same 3 afterwards.
        QVERIFY(prompt.asked().last().message.contains(u"发现旧 Typst 模板：3 个文件"_s));
        QVERIFY(oldTypstDetail().startsWith(u"3 个文件"_s));
    }

    void theOpensTreeListingsFindWhatTheDiskWalkFinds_data()
    {
        QTest::addColumn<QStringList>("bigFiles");
        QTest::addColumn<QStringList>("oldTypstFiles");
        QTest::addColumn<QStringList>("expectedOversized");
        QTest::addColumn<int>("expectedOldTypst");
        // Folders the tree leaves out (a tool folder, a package, too deep, one
        // with nothing it shows) are walked from the disk; Backups is listed
        // by the tree but skipped by the scan.
        QTest::newRow("outside the tree")
            << QStringList{u"Norvelle/大.md"_s,    u"a/NORVELLEMac/大.md"_s, u"_source_repos/大.md"_s,
                           u"稿.rtfd/大.txt"_s,     u"1/2/3/4/5/6/7/大.md"_s, u"Backups/大.md"_s,
                           u"素材/大.md"_s}
            << QStringList{u"Norvelle/旧.typ"_s, u"_source_repos/旧.typ"_s, u"稿.rtfd/旧.typ"_s,
                           u"1/2/3/4/5/6/7/旧.typst"_s, u"Backups/旧.typ"_s}
            << QStringList{u"1/2/3/4/5/6/7/大.md"_s, u"Norvelle/大.md"_s, u"_source_repos/大.md"_s,
                           u"a/NORVELLEMac/大.md"_s, u"稿.rtfd/大.txt"_s, u"素材/大.md"_s}
            << 4;
        // Depth first in the order of the names' bytes, the first eight only.
        QStringList many{u"a.md"_s, u"a/b/x.md"_s, u"a/y.md"_s};
        // Ten big files in all. Folder a comes before a.md because its name is the shorter prefix,
        // so the order is a/b/x.md, a/y.md, a.md, then z/01 onwards, and the eighth is z/05.
        for (int i = 1; i <= 7; ++i)
            many.append(u"z/0%1.md"_s.arg(i));
        QTest::newRow("more than eight")
            << many << QStringList{u"01_正文卷/旧.typ"_s}
            << QStringList{u"a/b/x.md"_s, u"a/y.md"_s, u"a.md"_s, u"z/01.md"_s, u"z/02.md"_s, u"z/03.md"_s,
                           u"z/04.md"_s, u"z/05.md"_s}
            << 1;
    }

    void theOpensTreeListingsFindWhatTheDiskWalkFinds()
    {
        QFETCH(QStringList, bigFiles);
        QFETCH(QStringList, oldTypstFiles);
        QFETCH(QStringList, expectedOversized);
        QFETCH(int, expectedOldTypst);
        VaultFixture vault;
        vault.write(u"01_正文卷/第1章.md"_s);
        for (const QString &file : std::as_const(bigFiles))
            vault.write(file, oversized());
        for (const QString &file : std::as_const(oldTypstFiles))
            vault.write(file, "#set page(width: 10cm)\n");
        // Called after all files are written, since the listings describe the folders as they were
        // at the refresh.
        listAsTheOpen(vault);
        QCOMPARE(vault.model().backup().oversizedUnsplitTextFiles(), expectedOversized);
        QCOMPARE(vault.model().backup().legacyTypstTemplateFileCount(), expectedOldTypst);
        // Ending the prepared open drops the listings. The static functions then walk the disk
        // from the root and must find the same files as the scan that could use them.
        vault.vault().endPreparedOpen();
        QVERIFY(!vault.vault().openTreeListings());
        QCOMPARE(BackupTopic::oversizedUnsplitTextFilesIn(vault.root()), expectedOversized);
        QCOMPARE(BackupTopic::legacyTypstTemplateFileCountIn(vault.root()), expectedOldTypst);
    }

    void aFolderChangedSinceTheOpensListingIsWalkedAgain_data()
    {
        QTest::addColumn<bool>("savedMeanwhile");
        QTest::newRow("a file added") << false;
        // The save brings the tree's stamps up to date (the big file does not
        // show in it); the listings kept hold the folder as it was.
        QTest::newRow("a file added, then a save") << true;
    }

    void aFolderChangedSinceTheOpensListingIsWalkedAgain()
    {
        QFETCH(bool, savedMeanwhile);
        VaultFixture vault;
        vault.write(u"01_正文卷/第1章.md"_s);
        vault.write(u"01_正文卷/第2章.md"_s);
        listAsTheOpen(vault);
        // The starting point: with the listings in place and nothing changed, there is no big file
        // to find.
        QVERIFY(vault.model().backup().oversizedUnsplitTextFiles().isEmpty());

        // Neither shows in the tree (over 2 MiB).
        vault.write(u"01_正文卷/第3章.md"_s, oversized());
        // This file is both over the size limit and an old template, so it must appear in the
        // oversized list and in the Typst count.
        vault.write(u"01_正文卷/旧.typ"_s, "#set page(width: 10cm)\n" + oversized());
        if (savedMeanwhile) {
            vault.write(u"01_正文卷/第1章.md"_s, "改过");
            vault.vault().refreshFileTreeAfterSaving(vault.path(u"01_正文卷/第1章.md"_s));
            // After the save the tree's stamp equals the folder's stamp on disk. Comparing those
            // two would no longer show that the listing is out of date.
            QCOMPARE(vault.vault().treeFolderStamps.value(vault.path(u"01_正文卷"_s)),
                     VaultTopic::folderStampOf(vault.path(u"01_正文卷"_s)));
        }
        // The listings are refused although the prepared open has not ended, so both scans below
        // must read the folder from the disk.
        QVERIFY(!vault.vault().openTreeListings());
        QCOMPARE(vault.model().backup().oversizedUnsplitTextFiles(),
                 (QStringList{u"01_正文卷/旧.typ"_s, u"01_正文卷/第3章.md"_s}));
        QCOMPARE(vault.model().backup().legacyTypstTemplateFileCount(), 1);
        vault.vault().endPreparedOpen();
    }

    void fillInCreatesOnlyWhatIsMissing()
    {
        VaultFixture vault;
        vault.vault().hasProjectRootConfigured = true;
        // The chapter lies in a volume folder with another name. That satisfies the need for a
        // body folder, which is why 01_正文卷 must not be created below.
        vault.write(u"第一卷/第1章_开端.md"_s, "正文");
        vault.write(u"skills/yu-ye-project-skill/SKILL.md"_s, "已有");
        vault.model().backup().fillMissingVaultItems();
        QCOMPARE(vault.model().shell().statusText(), u"Vault 缺项已补齐"_s);
        QVERIFY(vault.model().backup().vaultHealthStatus().startsWith(u"已补缺："_s));
        for (const QString &folder : {u"00_大纲与设定"_s, u"AI_指令集"_s, u"skills"_s, u".norvelle/settings"_s,
                                      u".norvelle/research/items"_s})
            QVERIFY2(QFileInfo(vault.path(folder)).isDir(), qPrintable(folder));
        QVERIFY(!QFileInfo::exists(vault.path(u"01_正文卷"_s)));
        QVERIFY(QFileInfo(vault.path(u".norvelle/settings/novel_settings.json"_s)).isFile());
        QCOMPARE(readTestFile(vault.path(u"第一卷/第1章_开端.md"_s)), QByteArray("正文"));
        QCOMPARE(readTestFile(vault.path(u"skills/yu-ye-project-skill/SKILL.md"_s)), QByteArray("已有"));

        // An existing base store is left as it is.
        vault.write(u".norvelle/settings/novel_settings.json"_s, "{ 坏的 }");
        QVERIFY(vault.model().backup().ensureProjectFolders());
        QCOMPARE(readTestFile(vault.path(u".norvelle/settings/novel_settings.json"_s)), QByteArray("{ 坏的 }"));
    }

    void folderSetUpWritesOnlyMissingStores_data()
    {
        QTest::addColumn<QString>("existing"); // a store file already there, or none
        QTest::newRow("fresh vault") << QString();
        QTest::newRow("queue file there") << u".norvelle/skill_growth_queue.json"_s;
        QTest::newRow("research index there") << u".norvelle/research/index.json"_s;
    }
    void folderSetUpWritesOnlyMissingStores()
    {
        QFETCH(QString, existing);
        VaultFixture vault;
        if (!existing.isEmpty())
            vault.write(existing, "{ 不是我写的 }");
        QVERIFY(vault.model().backup().ensureProjectFolders());
        const QList<std::pair<QString, QByteArray>> stores{
            {u".norvelle/settings/novel_settings.json"_s, "\"schemaVersion\": 2"},
            {u".norvelle/research/index.json"_s, "\"schemaVersion\": 2"},
            {u".norvelle/skill_growth_queue.json"_s, "\"schemaVersion\": 3"}};
        for (const auto &[file, schema] : stores) {
            // In the fresh vault row the name is empty and matches no store, so all three are
            // checked for their schema version and an items array.
            if (file == existing) {
                QCOMPARE(vault.read(file), QByteArray("{ 不是我写的 }"));
            } else {
                QVERIFY2(vault.read(file).contains(schema), qPrintable(file));
                QVERIFY(vault.read(file).contains("\"items\": ["));
            }
        }
        // Nothing here offers a body folder, so the standard one is made, unlike in the vault that
        // already has 第一卷.
        QVERIFY(QFileInfo(vault.path(u"01_正文卷"_s)).isDir());
    }

    void aLinkedFolderOutsideIsRefused()
    {
        VaultFixture vault;
        QTemporaryDir outside;
        // A standard folder's name is taken by a link that leads out of the vault. Set-up has to
        // fail and name that folder, and the link's target must stay empty.
        QVERIFY(QFile::link(outside.path(), vault.path(u"AI_指令集"_s)));
        const Status made = vault.model().backup().ensureProjectFolders();
        QVERIFY(!made);
        QCOMPARE(made.error().message, u"AI_指令集 不在当前 Vault 内"_s);
        QVERIFY(QDir(outside.path()).isEmpty());
    }

    void theAlertFillsInWhatIsMissing()
    {
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        // The alert works from the published report, so a check has to run before it can offer
        // anything.
        vault.model().backup().runVaultHealthCheck(u"加载 Vault"_s);
        auto &prompt = static_cast<ScriptedUserPrompt &>(vault.model().userPrompt());
        prompt.answerAlert(u"一键补缺"_s);
        vault.model().backup().presentVaultHealthAlertIfNeeded();
        // The repair button is there because the report holds repairable findings. With
        // information alone the alert has just the first button.
        QCOMPARE(prompt.asked().last().buttons, (QStringList{u"知道了"_s, u"一键补缺"_s}));
        QCOMPARE(vault.model().shell().statusText(), u"Vault 缺项已补齐"_s);
        for (const QString &file : {u".norvelle/settings/novel_settings.json"_s, u".norvelle/research/index.json"_s,
                                    u".norvelle/skill_growth_queue.json"_s, u"skills/shu-gao-project-skill/SKILL.md"_s,
                                    u"skills/shu-gao-project-skill/Synopsis.md"_s})
            QVERIFY2(QFileInfo(vault.path(file)).isFile(), qPrintable(file));
        // Checked again: nothing left to fill in.
        for (const VaultHealthIssue &issue : vault.model().backup().lastVaultHealthReport().issues)
            QVERIFY2(issue.severity != VaultHealthSeverity::repairable, qPrintable(issue.title));
        // The repair runs the check again under its own label. The text is compared up to the
        // repairable count, which must be 0, and the number of reminders is left open.
        QVERIFY(vault.model().backup().vaultHealthStatus().startsWith(u"已补缺：Vault 健康检查：0 项可补缺，"_s));
    }

    void failedFillInSaysSo()
    {
        VaultFixture vault;
        // A plain file takes the name of a folder that the repair needs. The repair must fail with
        // a message and leave the file's bytes as they were.
        vault.write(u"skills"_s, "a file where the folder should be");
        vault.model().backup().fillMissingVaultItems();
        QCOMPARE(vault.model().shell().statusText(), u"Vault 补缺失败"_s);
        QVERIFY2(vault.model().backup().vaultHealthStatus().startsWith(u"Vault 补缺失败："_s),
                 qPrintable(vault.model().backup().vaultHealthStatus()));
        QCOMPARE(readTestFile(vault.path(u"skills"_s)), QByteArray("a file where the folder should be"));
    }
};

QTEST_GUILESS_MAIN(TestVaultHealth)
#include "tst_vault_health.moc"
