/*
 * Drives the import of an outside folder into a new vault and checks the files, report, metadata
 * and statuses it leaves behind. One source tree is built before the tests, in the same temporary
 * folder that holds the secret and the flow tests' destinations. Flow tests queue answers on the
 * fixture's prompt in the order the questions come, start the import through BackupTopic and spin
 * the event loop until it is idle. Others call the scan, copy and naming functions directly. The
 * source is shared, so a test must leave it as it was and pick a destination name of its own.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app/ShellTopic.h"
#include "app/VaultRelativePath.h"
#include "backup/BackupTopic.h"
#include "bootstrap/ExternalProjectImport.h"
#include "bootstrap/ExternalProjectScan.h"
#include "chapters/ChapterNames.h"
#include "chapters/ChaptersTopic.h"
#include "editor/EditorTopic.h"
#include "skills/SkillSlug.h"
#include "support/FileTimes.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// An upper bound for the wait, not a delay: the wait ends as soon as the import reports idle.
constexpr int kImportTimeoutMs = 30000;

// Missing parent folders are made first, and an existing file is truncated, so a data-driven test
// can write the same file again for its next row. A failed check returns from this helper only;
// the test is marked failed, but the caller's next line still runs.
void put(const QString &root, const QString &relative, const QByteArray &bytes)
{
    const QString path = root + u'/' + relative;
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A file that cannot be opened reads as empty. That fails a comparison with expected text, but it
// passes a check that some text is absent.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A chapter body of about 1.2 MB, so three of them make an oversized text.
QByteArray longBody(char16_t ch)
{
    // Each of these characters takes three bytes in UTF-8, so 400,000 of them make 1,200,000
    // bytes.
    return QString(400'000, QChar(ch)).toUtf8();
}

// Every entry below `root` (links not followed) with its kind, size and time.
QStringList snapshot(const QString &root)
{
    QStringList entries;
    // Hidden and System bring in dot files, FIFOs and links with no target, so a change to one of
    // those shows up too.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // QFileInfo::size() on a link gives the size of its target, so links are recorded as 0.
        // Contents are not compared: a rewrite of equal length shows only through the modification
        // time.
        entries.append(info.filePath() + u'|' + QString::number(info.isSymLink()) + u'|' +
                       QString::number(info.isSymLink() ? 0 : info.size()) + u'|' +
                       QString::number(info.lastModified().toMSecsSinceEpoch()));
    }
    // QDirIterator promises no order, so two snapshots of the same tree are comparable only after
    // sorting.
    entries.sort();
    return entries;
}

// The outside project every import test starts from.
void buildSource(const QString &root, const QString &secret)
{
    // The same file name in two folders makes the two copies collide in the one folder they are
    // imported to.
    put(root, u"a/第一章.md"_s, "甲");
    put(root, u"b/第一章.md"_s, "乙");
    put(root, u"设定/人物表.md"_s, "人物");
    put(root, u"skills/pack/SKILL.md"_s, "skill");
    put(root, u"node_modules/x/index.js"_s, "js");
    // A line break is legal in a Unix file name. The copy must keep it, while the line-based
    // report must not.
    put(root, u"换行\n名.md"_s, "换行");
    // Text before the first heading, a second heading whose title is only asterisks, and three
    // bodies of 1.2 MB: one file covers the preface note, the replacement title and the split by
    // size.
    put(root, u"全文.txt"_s,
        "书名页\n\n第一章 开端\n" + longBody(u'甲') + "\n第二章 ***\n" + longBody(u'乙') + "\n第三章 终局\n" +
            longBody(u'丙'));
    put(root, u"正文/序章.md"_s, "序");
    // Two bodies make 2.4 MB, so the file counts as oversized, yet its one heading leaves nothing
    // to split.
    put(root, u"单章.md"_s, "第一章 唯一\n" + longBody(u'丁') + longBody(u'戊'));
    // The byte 0xff never occurs in UTF-8, so decoding fails however the file is cut. The size is
    // ten bytes past 2 MiB, just enough to be tried as a text to split.
    put(root, u"乱码.txt"_s, QByteArray(2 * 1024 * 1024 + 10, char(0xff)));
    put(root, u"book.rtfd/TXT.rtf"_s, "{\\rtf1 包}");
    // Both links point out of the project to a file that exists. An import that followed them
    // would bring the secret's text into the vault, where the test searches for it.
    QVERIFY(QFile::link(secret, root + u"/book.rtfd/key.txt"_s));
    QVERIFY(QFile::link(secret, root + u"/notes.md"_s));
    // Opening a FIFO to read blocks until a writer appears, so an import that tried to copy this
    // entry would hang.
    QVERIFY(::mkfifo(QFile::encodeName(root + u"/pipe.md"_s).constData(), 0600) == 0);
}

} // namespace

// The slots share one source tree and one outer folder, and files made by one test stay there for
// the next. The fixture is local to each test, so the open vault, the queued answers and the
// statuses start afresh.
class TestExternalProjectImport : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_outside; // the source, the secret and the destinations live here
    QString m_source;
    QString m_secret;

    // Runs the flow with the answers already queued; waits until it is idle again.
    static void runImport(VaultFixture &vault)
    {
        // The import call returns while the work is still going on, and the QTRY macro runs the
        // event loop that lets it finish. On a timeout only this helper returns, so the caller's
        // checks still run against an unfinished import.
        BackupTopic &backup = vault.model().backup();
        backup.importExternalVault();
        QTRY_VERIFY_WITH_TIMEOUT(!backup.isExternalVaultImportRunning(), kImportTimeoutMs);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_outside.isValid());
        m_source = m_outside.filePath(u"旧书"_s);
        m_secret = m_outside.filePath(u"id_rsa"_s);
        // The secret's text is a marker that the first import test searches for in every file of
        // the new vault.
        put(m_outside.path(), u"id_rsa"_s, "PRIVATE KEY");
        buildSource(m_source, m_secret);
    }

    void importsIntoNewVault()
    {
        VaultFixture vault;
        const QString openRoot = vault.vault().projectRoot();
        const QStringList rootsBefore = vault.chapters().manuscriptRootDirectories();
        const QStringList sourceBefore = snapshot(m_source);
        // The parent folder does not exist yet, so the import has to create it as well.
        const QString destination = m_outside.filePath(u"新书/旧书-NorvelleVault"_s);
        // Answers are queued before the start, since the flow asks while runImport() waits. Alert
        // answer 0 goes on to the save panel; the 1 used in secondImportWaits() ends the flow at
        // the alert.
        vault.prompt().answerOpen(QStringList{m_source});
        vault.prompt().answerAlert(0);
        vault.prompt().answerSave(destination);

        // The open vault stays what it is while the copy runs.
        BackupTopic &backup = vault.model().backup();
        QStringList rootsDuring;
        QString rootDuring;
        // The status text is the only sign here that the copy is under way. The isEmpty() test
        // keeps the first sighting, so a later status change after the switch cannot overwrite the
        // recorded roots.
        connect(&backup, &Topic::changed, this, [&](const PublishedBase *property) {
            if (property == &backup.externalVaultImportStatus &&
                backup.externalVaultImportStatus().startsWith(u"正在复制外部项目："_s) && rootDuring.isEmpty()) {
                rootDuring = vault.vault().projectRoot();
                rootsDuring = vault.chapters().manuscriptRootDirectories();
            }
        });
        runImport(vault);
        // The lambda holds references to locals that are destroyed before the fixture, so it must
        // be cut off before the test returns.
        disconnect(&backup, &Topic::changed, this, nullptr);
        // If the copying status never showed, rootDuring is still empty and this fails, so the
        // check cannot pass by default.
        QCOMPARE(rootDuring, openRoot);
        QCOMPARE(rootsDuring, rootsBefore);

        QCOMPARE(backup.externalVaultImportStatus(), u"已导入外部项目：旧书-NorvelleVault"_s);
        QCOMPARE(backup.migrationStatus(), u"外部项目已标准化导入"_s);
        QCOMPARE(vault.model().shell().statusText(), u"已生成标准 Norvelle Vault"_s);
        QCOMPARE(vault.vault().projectRoot(), destination);
        // The report is revealed in the new vault, not in the one that was open at the start.
        QCOMPARE(vault.prompt().revealed(), QStringList{destination + u"/.norvelle/import_report.md"_s});
        // The import only reads: no entry of the source may be added, removed, resized or touched.
        QCOMPARE(snapshot(m_source), sourceBefore);
        // No working folder with this marker in its name may stay beside the finished vault.
        QVERIFY(!QDir(m_outside.path() + u"/新书"_s)
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                     .filter(u"norvelle-import"_s)
                     .size());

        const QDir vaultDir(destination);
        // Same names from two folders: both chapter 1 by their own names, the
        // second made free with a suffix; neither takes the import's counter.
        const QStringList bodies = QDir(vaultDir.filePath(u"01_正文卷/导入正文"_s)).entryList(QDir::Files);
        // Both names read as chapter 1, hence the shared 001 prefix. In the sorted listing '-'
        // comes before '.', which puts the suffixed copy first.
        QCOMPARE(bodies, (QStringList{u"001_第一章-2.md"_s, u"001_第一章.md"_s}));
        // The copy's prefix depends on the order of the candidates, so the file is found by
        // listing the folder. With no file there, the path is the folder itself, which reads as
        // empty and fails.
        QCOMPARE(readAll(vaultDir.filePath(u".norvelle/import_candidates/skills/"_s) +
                         QDir(vaultDir.filePath(u".norvelle/import_candidates/skills"_s)).entryList(QDir::Files).value(0)),
                 QByteArray("skill"));
        QCOMPARE(QDir(vaultDir.filePath(u"00_大纲与设定/导入候选/Story Bible"_s)).entryList(QDir::Files).size(), 1);
        // The line break stays in the copied name.
        QVERIFY(QDir(vaultDir.filePath(u".norvelle/import_candidates/unknown"_s))
                    .entryList(QDir::Files)
                    .filter(u"换行\n名.md"_s)
                    .size() == 1);

        // The oversized text split into three chapters, the empty title replaced.
        const QDir split(vaultDir.filePath(u"01_正文卷/导入正文/全文"_s));
        // The Chinese numerals become three-digit numbers. The second title has nothing usable in
        // a name, so it is built from the chapter number: 导入章节 plus 2.
        QCOMPARE(split.entryList(QDir::Files),
                 (QStringList{u"第001章_开端_正文.md"_s, u"第002章_导入章节2_正文.md"_s, u"第003章_终局_正文.md"_s}));
        const QString second = QString::fromUtf8(readAll(split.filePath(u"第002章_导入章节2_正文.md"_s)));
        QVERIFY(second.startsWith(u"# 第2章《导入章节2》\n\n"_s));
        // In the source a line break stands between this body and the next heading; the split
        // trims it.
        QVERIFY(!second.endsWith(u'\n'));
        // The text that is not UTF-8 is copied whole.
        const QStringList renamed =
            QDir(vaultDir.filePath(u"01_正文卷/需要重命名"_s)).entryList(QDir::Files).filter(u"乱码.txt"_s);
        QCOMPARE(renamed.size(), 1);
        // The size has to match to the byte, 2,097,162, which shows that nothing was decoded and
        // written back.
        QCOMPARE(QFileInfo(vaultDir.filePath(u"01_正文卷/需要重命名/"_s) + renamed[0]).size(), 2 * 1024 * 1024 + 10);
        // So is an oversized text with a single chapter.
        const QStringList single =
            QDir(vaultDir.filePath(u"01_正文卷/需要重命名"_s)).entryList(QDir::Files).filter(u"单章.md"_s);
        QCOMPARE(single.size(), 1);
        // The split folder may not be left behind empty when no split takes place.
        QVERIFY(!QFileInfo::exists(vaultDir.filePath(u"01_正文卷/导入正文/单章"_s)));
        // A package is copied whole, its links left out.
        const QStringList packages = QDir(vaultDir.filePath(u".norvelle/import_candidates/unknown"_s))
                                         .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                                         .filter(u"_book.rtfd"_s);
        QCOMPARE(packages.size(), 1);
        const QDir package(vaultDir.filePath(u".norvelle/import_candidates/unknown/"_s + packages[0]));
        // The source package also holds a link, key.txt. System is in the filter so that even a
        // link with no target would be listed and fail the comparison.
        QCOMPARE(package.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot), QStringList{u"TXT.rtf"_s});
        // Neither the link nor the FIFO is anywhere in the vault.
        QDirIterator all(destination, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (all.hasNext()) {
            const QString file = all.next();
            QVERIFY2(!QFileInfo(file).fileName().contains(u"notes.md"_s), qPrintable(file));
            // The name checks come before the read: if a FIFO had been copied, opening it would
            // block the test instead of failing it.
            QVERIFY2(!QFileInfo(file).fileName().contains(u"pipe"_s), qPrintable(file));
            QVERIFY2(!readAll(file).contains("PRIVATE KEY"), qPrintable(file));
        }

        // The report on disk is the prompt box, its mapping included.
        const QString report = QString::fromUtf8(readAll(vaultDir.filePath(u".norvelle/import_report.md"_s)));
        // The text shown and the file on disk must be equal, so the mapping has to be added to
        // both.
        QCOMPARE(vault.model().shell().promptText(), report);
        QVERIFY(report.contains(u"- 目标：`"_s + destination + u'`'));
        QVERIFY(report.contains(u"- [会被忽略] `notes.md`：链接或特殊文件，不会复制"_s));
        // The line break in the name is shown as a space. Written raw, it would cut the mapping
        // entry in two and upset the line counting below.
        QVERIFY(report.contains(u"`换行 名.md`"_s));
        const QStringList lines = report.split(u'\n');
        // With no split line in the report this is an empty string, and the next check fails and
        // prints it.
        const QString splitLine = lines.filter(u"-> 拆章 "_s).value(0);
        QVERIFY2(splitLine.startsWith(u"- `全文.txt` -> 拆章 3 个正文文件，首章 `01_正文卷/导入正文/全文/第001章_开端_正文.md`；提示 "_s),
                 qPrintable(splitLine));
        // The line before the first heading belongs to no chapter, so the report has to mention
        // it.
        QVERIFY2(splitLine.contains(u"书名页或前言"_s), qPrintable(splitLine));
        QVERIFY(lines.filter(u"- `乱码.txt` -> `01_正文卷/需要重命名/"_s)
                    .value(0)
                    .endsWith(u"（需要重命名章节）；提示 不是 UTF-8 文本，未拆章，可用旧稿导入向导"_s));
        // A split counts as one mapping line: the index after it is its line number plus one.
        const qsizetype splitAt = lines.indexOf(splitLine);
        const QString next = lines.value(splitAt + 1);
        // The first mapping entry stands two lines below its heading, after a blank line.
        const qsizetype firstMapping = lines.indexOf(u"## 导入映射"_s) + 2;
        // The counter starts at 1. If the split line is the fourth entry, splitAt - firstMapping
        // is 3 and the entry after it must carry 005_. Counting the three split chapters
        // separately would give 007_ instead.
        QVERIFY2(next.contains(u"/"_s + QString::asprintf("%03d_", int(splitAt - firstMapping + 2))), qPrintable(next));

        const QJsonObject metadata =
            QJsonDocument::fromJson(readAll(vaultDir.filePath(u".norvelle/project.json"_s))).object();
        QCOMPARE(metadata.value(u"projectName"_s).toString(), u"旧书-NorvelleVault"_s);
        const QString pack = skillSlug(u"旧书-NorvelleVault"_s) + u"-project-skill"_s;
        // The selected skill is stored as an absolute path, so it has to name the final
        // destination and not a folder used during the copy.
        QCOMPARE(metadata.value(u"selectedSkillID"_s).toString(), destination + u"/skills/"_s + pack + u"/SKILL.md"_s);
        QCOMPARE(metadata.value(u"mainOutlineRelativePath"_s).toString(), u"00_大纲与设定/Synopsis.md"_s);
        QVERIFY(QFileInfo(vaultDir.filePath(u"skills/"_s + pack + u"/SKILL.md"_s)).isFile());
        // An unused answer would mean that the flow skipped a question it was expected to ask.
        QVERIFY(vault.prompt().allAnswersUsed());
    }

    // Destinations are relative to the outer folder. An empty reason checks only the common
    // failure prefix, since what follows is not pinned down for errors met while creating folders.
    void refusals_data()
    {
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QString>("reason");
        const QString inside = u"新 Vault 位置不能放在外部项目目录里面。"_s;
        QTest::newRow("the source itself") << u"旧书"_s << inside;
        QTest::newRow("inside the source") << u"旧书/新库"_s << inside;
        // 入口 is a link to the source, made in refusals(). Comparing the path as text would miss
        // this, so the link has to be resolved before the test for "inside".
        QTest::newRow("through a link into the source") << u"入口/新库"_s << inside;
        QTest::newRow("non-empty folder") << u"满"_s << u"目标 Vault 目录必须为空，避免覆盖已有项目。"_s;
        QTest::newRow("read-only parent") << u"只读/新库"_s << QString();
        QTest::newRow("a file where the parent folder goes") << u"文件/新库"_s << QString();
    }
    void refusals()
    {
        QFETCH(QString, destination);
        QFETCH(QString, reason);
        // The superuser may write to a folder whatever its mode bits say, so the read-only row
        // would not be refused.
        if (destination.startsWith(u"只读"_s) && ::geteuid() == 0)
            QSKIP("permissions do not bind the superuser");
        QDir outside(m_outside.path());
        put(m_outside.path(), u"文件"_s, "x");
        // The outer folder outlives a row, and QFile::link fails when the name is taken, so the
        // link is made just once.
        if (!QFileInfo::exists(outside.filePath(u"入口"_s)))
            QVERIFY(QFile::link(m_source, outside.filePath(u"入口"_s)));
        put(m_outside.path(), u"满/旧.md"_s, "旧");
        QVERIFY(outside.mkpath(u"只读"_s));
        // Read and execute without write: the folder can be entered and listed, but nothing can be
        // created in it.
        QVERIFY(QFile::setPermissions(outside.filePath(u"只读"_s), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        // A failed check returns early. The guard still gives write permission back, so later rows
        // and the cleanup of the temporary folder find the folder writable.
        const auto restore = qScopeGuard([&outside] {
            QFile::setPermissions(outside.filePath(u"只读"_s), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                   QFileDevice::ExeOwner);
        });

        VaultFixture vault;
        const QString openRoot = vault.vault().projectRoot();
        // The snapshots come after the setup above, which rewrites 旧.md for each row and so
        // changes its time.
        const QStringList sourceBefore = snapshot(m_source);
        const QStringList fullBefore = snapshot(outside.filePath(u"满"_s));
        vault.prompt().answerOpen(QStringList{m_source});
        vault.prompt().answerAlert(0);
        vault.prompt().answerSave(outside.filePath(destination));
        runImport(vault);

        BackupTopic &backup = vault.model().backup();
        QVERIFY2(backup.externalVaultImportStatus().startsWith(u"外部项目导入失败："_s + reason),
                 qPrintable(backup.externalVaultImportStatus()));
        QCOMPARE(backup.migrationStatus(), u"外部项目导入失败"_s);
        QCOMPARE(vault.model().shell().statusText(), u"外部项目导入失败"_s);
        // A refused import must leave the open vault open, and the checks below show that it
        // leaves nothing in the blocking folders either.
        QCOMPARE(vault.vault().projectRoot(), openRoot);
        QCOMPARE(snapshot(m_source), sourceBefore);
        QCOMPARE(snapshot(outside.filePath(u"满"_s)), fullBefore);
        // Hidden entries count too, so a dot-named leftover of the attempt would be found.
        QVERIFY(QDir(outside.filePath(u"只读"_s)).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        QCOMPARE(readAll(outside.filePath(u"文件"_s)), QByteArray("x"));
        QVERIFY(vault.prompt().revealed().isEmpty());
    }

    void nothingImportable_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::newRow("empty") << QStringList();
        // Ignored candidates are listed by the scan but do not count as importable, so this row
        // must end just like an empty folder.
        QTest::newRow("only ignored") << QStringList{u"build.log"_s, u"cover.psd"_s, u".git/HEAD"_s};
    }
    void nothingImportable()
    {
        QFETCH(QStringList, files);
        QTemporaryDir source;
        for (const QString &file : files)
            put(source.path(), file, "x");
        VaultFixture vault;
        vault.prompt().answerOpen(QStringList{source.path()});
        // Only the open panel has an answer: the flow must stop after the scan, without an alert
        // or a save panel.
        runImport(vault);
        QCOMPARE(vault.model().backup().externalVaultImportStatus(), u"没有发现可导入文件"_s);
        QCOMPARE(vault.model().shell().statusText(), u"外部项目没有可导入内容"_s);
        // The report is still shown, with a placeholder line where the mapping would stand.
        QVERIFY(vault.model().shell().promptText().contains(u"- 预检阶段尚未生成映射。"_s));
        QCOMPARE(vault.prompt().asked().size(), 1); // the open panel only
        QCOMPARE(vault.prompt().unexpectedQuestions(), 0);
    }

    // The unsaved-changes question comes before the copy; refused, nothing is written.
    void refusedSwitchWritesNothing()
    {
        VaultFixture vault;
        vault.write(u"01_正文卷/第1章_开端.md"_s, "原文");
        QVERIFY(vault.editor().openFile(vault.path(u"01_正文卷/第1章_开端.md"_s)));
        // Unsaved text in the open file is what makes the flow ask before it switches vaults.
        vault.editor().editorText = u"没保存"_s;
        vault.editor().isDirty = true;
        const QString destination = m_outside.filePath(u"拒绝/新库"_s);
        vault.prompt().answerOpen(QStringList{m_source});
        // Here alerts are answered by button text. The first answer belongs to the alert after the
        // scan, the second, 取消, to the unsaved-changes question that follows the save panel.
        vault.prompt().answerAlert(u"选择新 Vault 位置"_s);
        vault.prompt().answerSave(destination);
        vault.prompt().answerAlert(u"取消"_s);
        runImport(vault);
        QCOMPARE(vault.model().shell().statusText(), u"已取消切换 Vault"_s);
        // The parent is checked instead of the destination, so a folder made ahead of the question
        // would be noticed too.
        QVERIFY(!QFileInfo::exists(m_outside.filePath(u"拒绝"_s)));
        // Cancelling is not a failure: the status stays at the finished scan.
        QCOMPARE(vault.model().backup().externalVaultImportStatus(), u"外部项目预检完成"_s);
        QVERIFY(vault.prompt().allAnswersUsed());
    }

    // Edits made while the copy runs are asked about again; refused, the
    // vault stays where it is, imported but not switched to.
    void secondQuestionRefusedKeepsTheOpenVault()
    {
        VaultFixture vault;
        vault.write(u"01_正文卷/第1章_开端.md"_s, "原文");
        QVERIFY(vault.editor().openFile(vault.path(u"01_正文卷/第1章_开端.md"_s)));
        const QString openRoot = vault.vault().projectRoot();
        const QString destination = m_outside.filePath(u"未切换"_s);
        vault.prompt().answerOpen(QStringList{m_source});
        vault.prompt().answerAlert(u"选择新 Vault 位置"_s);
        vault.prompt().answerSave(destination);
        // The editor is still unchanged when the copy starts, so no question comes before it and
        // this answer is left for the one after the copy.
        vault.prompt().answerAlert(u"取消"_s);
        BackupTopic &backup = vault.model().backup();
        // Changing the text from inside the status signal places the edit after the first check
        // for unsaved changes and before the second.
        connect(&backup, &Topic::changed, this, [&](const PublishedBase *property) {
            if (property == &backup.externalVaultImportStatus &&
                backup.externalVaultImportStatus().startsWith(u"正在复制外部项目："_s)) {
                vault.editor().editorText = u"复制时写的"_s;
                vault.editor().isDirty = true;
            }
        });
        runImport(vault);
        disconnect(&backup, &Topic::changed, this, nullptr);
        QCOMPARE(backup.externalVaultImportStatus(), u"外部项目已导入到 "_s + destination + u"，未切换 Vault"_s);
        QCOMPARE(vault.vault().projectRoot(), openRoot);
        // Although the old vault stays open, the prompt box shows the report written into the new
        // one.
        QCOMPARE(vault.model().shell().promptText(),
                 QString::fromUtf8(readAll(destination + u"/.norvelle/import_report.md"_s)));
        QVERIFY(vault.editor().isDirty());
        QVERIFY(vault.prompt().allAnswersUsed());
    }

    // A project over the cap is refused before anything is written.
    void oversizedProjectIsRefused()
    {
        const QString destination = m_outside.filePath(u"太大"_s);
        ExternalVaultImportScanReport report{m_source, u"2026-12-28 16:05"_s, {}, {}};
        // The real a/第一章.md is three bytes long. One byte over the limit is claimed in the report
        // alone, so the refusal has to come from the scanned sizes, with no need for a huge file.
        report.candidates.append({u"a/第一章.md"_s, u"第一章.md"_s, u"md"_s, ExternalVaultImportCategory::body, {},
                                  kExternalImportByteLimit + 1});
        const Result<QString> text = copyExternalProjectIntoNewVault(report, m_source, destination);
        QVERIFY(!text);
        QVERIFY2(text.error().message.contains(u"超过一次导入的上限"_s), qPrintable(text.error().message));
        QVERIFY(!QFileInfo::exists(destination));
        QVERIFY(QDir(m_outside.path()).entryList(QDir::Hidden | QDir::AllEntries).filter(u"norvelle-import"_s).isEmpty());
    }

    void secondImportWaits()
    {
        VaultFixture vault;
        BackupTopic &backup = vault.model().backup();
        vault.prompt().answerOpen(QStringList{m_source});
        vault.prompt().answerAlert(1); // stops at the alert
        backup.importExternalVault();
        QVERIFY(backup.isExternalVaultImportRunning());
        // The second call comes before the event loop has run again. It is turned away, not
        // queued: it changes the status but asks nothing, so the two answers remain for the first
        // import.
        backup.importExternalVault();
        QCOMPARE(backup.externalVaultImportStatus(), u"外部项目正在导入，请稍候"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!backup.isExternalVaultImportRunning(), kImportTimeoutMs);
        // The first import goes on undisturbed, and its own status replaces the notice.
        QCOMPARE(backup.externalVaultImportStatus(), u"外部项目预检完成"_s);
        QVERIFY(vault.prompt().allAnswersUsed());
    }

    // An empty existing folder is accepted and becomes the vault.
    void emptyFolderIsAccepted()
    {
        const QString destination = m_outside.filePath(u"空库"_s);
        QVERIFY(QDir().mkpath(destination));
        // The scan and the copy are called directly, with no topic, prompt or open vault, so the
        // result is there when the call returns.
        const ExternalVaultImportScanReport report = scanExternalProject(m_source);
        const Result<QString> text = copyExternalProjectIntoNewVault(report, m_source, destination);
        // The error is read only when there is no value, even if the macro evaluates the message
        // for a passing check.
        QVERIFY2(text.hasValue(), qPrintable(text ? QString() : text.error().message));
        QCOMPARE(QString::fromUtf8(readAll(destination + u"/.norvelle/import_report.md"_s)), *text);
        // The metadata as the copy writes it, before any vault load looks at it.
        const QJsonObject metadata =
            QJsonDocument::fromJson(readAll(destination + u"/.norvelle/project.json"_s)).object();
        // The project name, and with it the skill's folder name, comes from the last part of the
        // destination.
        const QString pack = skillSlug(u"空库"_s) + u"-project-skill"_s;
        QCOMPARE(metadata.value(u"projectName"_s).toString(), u"空库"_s);
        QCOMPARE(metadata.value(u"selectedSkillName"_s).toString(), pack);
        QCOMPARE(metadata.value(u"selectedSkillID"_s).toString(), destination + u"/skills/"_s + pack + u"/SKILL.md"_s);
        QVERIFY(!metadata.value(u"projectID"_s).toString().isEmpty());
    }

    // The category column is cast to the enum: 0 in the rows for chapter files, 2 in the one that
    // is not, whose number is ignored although both name and heading carry one.
    void chapterCopiesKeepTheirOwnNumber_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("category");
        QTest::addColumn<int>("number"); // 0: none, the counter is used
        QTest::newRow("arabic number in the name") << u"第01章.md"_s << QByteArray("# 第1章 山海1\n正文") << 0 << 1;
        QTest::newRow("chinese number in the name") << u"第十二章 归来.md"_s << QByteArray("正文") << 0 << 12;
        // Blank lines before the heading are skipped. The next row shows that the search ends at
        // the first line with text, so a later 第3章 does not count.
        QTest::newRow("from the heading") << u"山海.md"_s << QByteArray("\n\n# 第3章 山海\n正文") << 0 << 3;
        QTest::newRow("a first line that is no heading") << u"山海.md"_s << QByteArray("正文\n第3章") << 0 << 0;
        // The copy's prefix has three digits, so 1200 would not fit and the counter is used
        // instead.
        QTest::newRow("past the prefix's digits") << u"第1200章.md"_s << QByteArray("正文") << 0 << 0;
        QTest::newRow("not a chapter file") << u"第2章.md"_s << QByteArray("# 第2章") << 2 << 0;
    }
    void chapterCopiesKeepTheirOwnNumber()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, text);
        QFETCH(int, category);
        QFETCH(int, number);
        QTemporaryDir folder;
        put(folder.path(), fileName, text);
        const ExternalVaultImportCandidate candidate{
            u"正文/"_s + fileName, fileName, QString(), ExternalVaultImportCategory(category), {}, text.size()};
        const std::optional<int> got = externalImportChapterNumber(candidate, folder.filePath(fileName));
        QCOMPARE(got.value_or(0), number);
        // The copy reads back as the same chapter.
        if (number > 0) {
            // The number found takes the place of the counter in the name: 12 gives a copy
            // starting with 012_, which must read as chapter 12 again.
            const QString target = externalImportDestinationURL(candidate, folder.path(), *got);
            QCOMPARE(ChapterNames::chapterNumberFromFileName(target).value_or(0), qint64(number));
        }
    }

    // A chapter file named by its number alone is copied under its heading's
    // title, so the chapter is titled as the writer wrote it; a name with a
    // title of its own, or no titled heading, keeps the name.
    void chapterCopiesTakeTheirHeadingsTitle_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("category");
        QTest::addColumn<QString>("copy"); // the copy's name
        QTest::newRow("number alone") << u"第01章.md"_s << QByteArray("# 第1章 雾\n正文") << 0 << u"001_雾.md"_s;
        // The part after the number, _正文, is a role and not a title, so it is kept behind the
        // title. The full-width space after 第一章 separates the title just as a normal one does.
        QTest::newRow("number and role") << u"第01章_正文.md"_s << QByteArray("\n第一章　雾\n正文") << 0
                                         << u"001_雾_正文.md"_s;
        QTest::newRow("a title of its own") << u"第01章_山海.md"_s << QByteArray("# 第1章 雾\n正文") << 0
                                            << u"001_第01章_山海.md"_s;
        QTest::newRow("an untitled heading") << u"第01章.md"_s << QByteArray("# 第1章\n正文") << 0
                                             << u"001_第01章.md"_s;
        QTest::newRow("no heading") << u"第01章.md"_s << QByteArray("雾起时她走了。\n") << 0 << u"001_第01章.md"_s;
        // The line starts with a number but does not have the form of a chapter heading, so 年秋
        // must not become a title.
        QTest::newRow("a digit is no heading") << u"第01章.md"_s << QByteArray("2024年秋\n正文") << 0
                                               << u"001_第01章.md"_s;
        QTest::newRow("not a chapter file") << u"第2章.md"_s << QByteArray("# 第2章 雾") << 2 << u"002_第2章.md"_s;
    }
    void chapterCopiesTakeTheirHeadingsTitle()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, text);
        QFETCH(int, category);
        QFETCH(QString, copy);
        QTemporaryDir folder;
        put(folder.path(), fileName, text);
        ExternalVaultImportCandidate candidate{
            u"正文/"_s + fileName, fileName, QString(), ExternalVaultImportCategory(category), {}, text.size()};
        const QString titled = externalImportTitledFileName(candidate, folder.filePath(fileName));
        // An empty result means that the name stays. Otherwise the title has to be set before the
        // destination is built, since that function takes the name from the candidate.
        if (!titled.isEmpty())
            candidate.fileName = titled;
        // The last argument becomes the prefix: 1 for the chapter rows, 2 for the other, as in the
        // expected 001_ and 002_.
        const QString target = externalImportDestinationURL(candidate, folder.path(), category == 0 ? 1 : 2);
        QCOMPARE(lastPathComponent(target), copy);
    }

    // A free name comes back unchanged. A taken one gets the first free suffix from 2 upward,
    // before the extension: with a.md and a-2.md present the answer is a-3.md. Without an
    // extension the suffix goes at the end.
    void uniqueNames()
    {
        QTemporaryDir folder;
        QCOMPARE(uniqueFileURL(folder.path(), u"a.md"_s), folder.filePath(u"a.md"_s));
        put(folder.path(), u"a.md"_s, "1");
        put(folder.path(), u"a-2.md"_s, "2");
        QCOMPARE(uniqueFileURL(folder.path(), u"a.md"_s), folder.filePath(u"a-3.md"_s));
        put(folder.path(), u"noext"_s, "1");
        QCOMPARE(uniqueFileURL(folder.path(), u"noext"_s), folder.filePath(u"noext-2"_s));
        // Nothing of "**" can be used in a file name, so the name falls back to imported- plus the
        // counter. The counter 7 then appears twice, as the prefix 007 and at the end.
        ExternalVaultImportCandidate nameless{u"x/**"_s, u"**"_s, QString(), ExternalVaultImportCategory::unknown, {}, 1};
        QCOMPARE(externalImportDestinationURL(nameless, folder.path(), 7),
                 folder.filePath(u".norvelle/import_candidates/unknown/007_imported-7"_s));
    }
};

// No window system is needed, but the application object is: the waits above depend on its event
// loop.
QTEST_GUILESS_MAIN(TestExternalProjectImport)
#include "tst_external_project_import.moc"
