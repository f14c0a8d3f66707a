/*
 * Exports a book's style files and growth queue to a zip package, imports packages into other
 * vaults, and checks the files, the status line, the task record and the queue afterwards. Export
 * and import finish in the background, so the helpers start a step and then wait until the status
 * line no longer shows its busy text. Import is tested with packages the program wrote and with
 * hand-made archives that it must accept in part or refuse whole. Separate tests cover the merging
 * of two queues and the style files written ahead of opening a vault.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/JsonStore.h"
#include "app/ShellTopic.h"
#include "platform/ZipArchive.h"
#include "skills/BookStylePackage.h"
#include "skills/SkillGrowthTopic.h"
#include "skills/SkillsTopic.h"
#include "support/AppDataHome.h"
#include "support/FileTree.h"
#include "support/HandMadeZip.h"
#include "support/ScriptedUserPrompt.h"
#include "support/VaultFixture.h"
#include "tasks/TaskCenterTopic.h"
#include "vault/ProjectRecords.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Relative to the vault root, with the slash included so that file names can be appended.
const QString kStyle = u"00_大纲与设定/"_s;
// The package's top folder. Its stamp matches the clock that the export test fixes at 2026-12-28
// 09:15:00.
const QString kTop = u"Norvelle-本书风格包-20261228_091500"_s;

// Items share one creation time and differ in `updatedAt`, the stamp that decides merges and
// order. The default destination marks an item as the book's own; commonSkill makes it a general
// one, which does not travel.
SkillGrowthItem growthItem(const QString &id, const QString &title, const QString &updatedAt,
                           SkillGrowthDestination destination = SkillGrowthDestination::personalStyle)
{
    SkillGrowthItem item;
    item.id = id;
    item.destination = destination;
    item.status = SkillGrowthStatus::candidate;
    item.title = title;
    item.createdAt = u"2026-12-01 08:00"_s;
    item.updatedAt = updatedAt;
    return item;
}

QStringList titles(const QList<SkillGrowthItem> &items)
{
    QStringList out;
    for (const SkillGrowthItem &item : items)
        out.append(item.title);
    return out;
}

// A vault with its four style files, an outline document beside them and one queue item.
void writeBook(VaultFixture &vault, const QString &mark)
{
    // The mark tells whose bytes a file holds after an import: in the round trip 甲 is the book
    // that exported and 乙 the one that receives.
    vault.writeText(kStyle + u"用户写作风格.md"_s, u"# 用户写作风格\n"_s + mark);
    vault.writeText(kStyle + u"去AI化规则.md"_s, u"# 去 AI 化规则\n"_s + mark);
    vault.writeText(kStyle + u"长文风格与逻辑.md"_s, u"# 长文\n"_s + mark);
    vault.writeText(kStyle + u"用户写作风格样本.md"_s, u"# 用户写作风格样本\n"_s + mark);
    vault.writeText(kStyle + u"大纲.md"_s, u"本书大纲 "_s + mark);
}

// The step must already have set the busy text when this is called; otherwise the wait ends at
// once on the previous status. It gives up after 20 seconds.
QString waitForStatus(SkillsTopic &skills, const QString &busy)
{
    // The caller compares the line: one still busy fails there.
    if (!QTest::qWaitFor([&] { return skills.personalStyleStatus() != busy; }, 20000))
        qWarning("the package step did not finish");
    return skills.personalStyleStatus();
}

// Goes straight to the destination without the save panel. `busy` must match the program's wording
// exactly, or the wait ends too early.
QString exportTo(VaultFixture &vault, const QString &destination)
{
    vault.model().skills().exportBookStylePackageTo(destination);
    return waitForStatus(vault.model().skills(), u"正在后台导出本书风格包..."_s);
}

// Same pattern as `exportTo`, with the busy text of the import.
QString importFrom(VaultFixture &vault, const QString &archive)
{
    vault.model().skills().importBookStylePackageFrom(archive);
    return waitForStatus(vault.model().skills(), u"正在读取本书风格包..."_s);
}

// Folders get a slash at the end so that they differ from files. Sorting is by character code, and
// expected lists must be written in that order.
QStringList listedPaths(const QString &archive)
{
    QStringList paths;
    // An archive that cannot be listed gives an empty list, so the caller's comparison fails
    // instead of the helper reading an absent value.
    for (const ZipEntryInfo &entry : listZipArchive(archive).valueOr(QList<ZipEntryInfo>()))
        paths.append(entry.path + (entry.isFolder ? u"/"_s : QString()));
    paths.sort();
    return paths;
}

// The parent folder must exist, as opening a file for writing does not create it. The file is
// closed, and its bytes flushed, when `file` goes out of scope.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

// The queueMerge rows carry this list as a column.
Q_DECLARE_METATYPE(QList<SkillGrowthItem>)

class TestBookStylePackage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Renews the application folder before each data row; a failure here skips the row.
    void init() { QVERIFY(useFreshApplicationFolder(m_data)); }

    // The style files and pack an open prepared on the pool writes there
    // are those the open on the main thread would write, byte for byte, and
    // the open then writes nothing more; a vault whose pack the open must
    // move or name itself is left to it.
    void styleFilesWrittenForAnOpen_data()
    {
        QTest::addColumn<QString>("layout");
        // Passed on to writeBookStyleFilesForOpen. When false, the function leaves syncing to the
        // caller and returns the paths that need it.
        QTest::addColumn<bool>("synced");
        // Whether the style pack already exists before the open. When it does not, the open
        // creates it, and the last comparison is left out.
        QTest::addColumn<bool>("packWritten");
        QTest::newRow("named book, synced") << u"named"_s << true << true;
        QTest::newRow("named book, staged") << u"named"_s << false << true;
        QTest::newRow("an older pack stays the open's") << u"legacy"_s << false << false;
        QTest::newRow("no recorded name") << u"unnamed"_s << false << false;
    }

    void styleFilesWrittenForAnOpen()
    {
        QFETCH(QString, layout);
        QFETCH(bool, synced);
        QFETCH(bool, packWritten);
        QTemporaryDir dir;
        // Twins under the same folder name: one opened as today, one written for first.
        const QString today = dir.filePath(u"甲/书稿"_s), prepared = dir.filePath(u"乙/书稿"_s);
        // Both roots get identical content and the same folder name 书稿, so a difference later can
        // only come from how they were treated.
        for (const QString &root : {today, prepared}) {
            QVERIFY(QDir().mkpath(root + u"/00_大纲与设定"_s));
            writeFile(root + u"/00_大纲与设定/用户写作风格.md"_s, "# 我的风格\n短句。\n");
            // The recorded name 雨夜行 is what yields the pack folder yu-ye-xing-user-style. The
            // legacy layout records it too, so there only the older pack holds the writing back.
            if (layout != u"unnamed")
                QVERIFY(writeJSONFile(NORVELLEProjectMetadata::create(u"雨夜行"_s), root + u"/.norvelle/project.json"_s));
            if (layout == u"legacy") {
                QVERIFY(QDir().mkpath(root + u"/skills/norvelle-user-style"_s));
                writeFile(root + u"/skills/norvelle-user-style/SKILL.md"_s,
                          "---\nname: norvelle-user-style\n---\n\n# 旧风格包\n");
            }
        }
        // Taken before the call so that the paths it creates can be told from those the setup
        // made.
        const QMap<QString, QByteArray> before = fileTreeOf(prepared);
        const QStringList unsynced = SkillGrowthTopic::writeBookStyleFilesForOpen(prepared, synced);
        const QMap<QString, QByteArray> written = fileTreeOf(prepared);
        QCOMPARE(written.keys().contains(u"skills/yu-ye-xing-user-style/SKILL.md"_s), packWritten);
        // Without a recorded name nothing is written at all, not even the missing style files.
        if (layout == u"unnamed")
            QCOMPARE(written, before);
        // Unsynced, it names every file and folder it made, for the caller's sync.
        for (auto it = written.cbegin(); it != written.cend(); ++it) {
            // Keys are relative to the vault and the returned paths are absolute, hence the
            // prefix. In the synced row no new path may be listed; in the others each new one must
            // be.
            if (!before.contains(it.key()))
                QCOMPARE(unsynced.contains(prepared + u'/' + it.key()), !synced);
        }

        VaultFixture fixture;
        // The tree of the first twin is read before the second is opened, so the second open
        // cannot affect it.
        QVERIFY(fixture.vault().switchVault(today, u"打开"_s));
        const QMap<QString, QByteArray> openedToday = fileTreeOf(today);
        QVERIFY(fixture.vault().switchVault(prepared, u"打开"_s));
        const QMap<QString, QByteArray> openedPrepared = fileTreeOf(prepared);
        // Only the folders with the style files and the packs are compared. `a` is the plain open,
        // `b` the prepared vault after its open, and `c` the same vault before it.
        for (const QString &folder : {u"00_大纲与设定/"_s, u"skills/"_s}) {
            QMap<QString, QByteArray> a, b, c;
            for (auto it = openedToday.cbegin(); it != openedToday.cend(); ++it)
                if (it.key().startsWith(folder))
                    a.insert(it.key(), it.value());
            for (auto it = openedPrepared.cbegin(); it != openedPrepared.cend(); ++it)
                if (it.key().startsWith(folder))
                    b.insert(it.key(), it.value());
            for (auto it = written.cbegin(); it != written.cend(); ++it)
                if (it.key().startsWith(folder))
                    c.insert(it.key(), it.value());
            // Holds in each layout: preparing a vault first must not change what the open ends
            // with.
            QCOMPARE(b, a);
            // Where the pack was prepared, the open must have added or changed nothing in these
            // folders.
            if (packWritten)
                QCOMPARE(b, c);
        }
    }

    void manifestNoteAndFileNameAreGolden()
    {
        // Pins the exact bytes: keys in alphabetical order, four spaces of indent, a newline at
        // the end, and the listed files in the order they were given.
        QCOMPARE(bookStylePackageManifestData(u"0.1.0"_s, u"2026-12-28 09:15"_s,
                                              {u"用户写作风格.md"_s, u"skill_growth_queue.json"_s}),
                 QByteArray("{\n"
                            "    \"appVersion\": \"0.1.0\",\n"
                            "    \"contains\": [\n"
                            "        \"用户写作风格.md\",\n"
                            "        \"skill_growth_queue.json\"\n"
                            "    ],\n"
                            "    \"generatedAt\": \"2026-12-28 09:15\",\n"
                            "    \"packageType\": \"norvelle-project-style\",\n"
                            "    \"schemaVersion\": 1\n"
                            "}\n"));
        QCOMPARE(bookStylePackageReadme(u"shu-user-style"_s),
                 u"# Norvelle 本书风格包\n\n这个包用于在不同电脑之间迁移当前小说的风格资产：\n\n"
                 u"- 本书写作风格\n- 本书去 AI 化规则\n- 本书长文风格与逻辑\n- 本书人工样本\n"
                 u"- 当前 vault 的 Skills 自动成长队列\n\n它不包含：\n\n- 其他小说 vault\n- API Key\n"
                 u"- WebDAV 密码\n- AI 运行记录全文\n\n导入后，Norvelle 会重建当前 vault 的 `skills/shu-user-style`。"_s);
        // The slash in the version is dropped, not replaced, so 0.1/2 becomes v0.12 and the result
        // stays a single file name.
        QCOMPARE(defaultBookStylePackageFileName(u"0.1/2"_s, u"20261228_091500"_s),
                 u"Norvelle-v0.12-本书风格包-20261228_091500.zip"_s);
    }

    // The panel, the ".zip" added, one top folder with the four style files and
    // the queue (the outline document stays home), a task that can be retried.
    void exportWritesThePackageThroughThePanel()
    {
        // Must stand before the export: the proposed name, the top folder and the manifest all
        // take their time from this clock, which stays fixed until the test returns.
        const Clock::Override clock(QDateTime(QDate(2026, 12, 28), QTime(9, 15)));
        VaultFixture vault;
        writeBook(vault, u"甲"_s);
        SkillGrowthTopic &growth = vault.model().skillGrowth();
        // One item of the book's own and one general item; only the first may appear in the
        // package.
        growth.skillGrowthQueue.modify([](SkillGrowthQueue &queue) {
            queue.items = {growthItem(u"A"_s, u"本书句式"_s, u"2026-12-02 08:00"_s),
                           growthItem(u"C"_s, u"通用"_s, u"2026-12-02 08:00"_s, SkillGrowthDestination::commonSkill)};
        });
        QTemporaryDir out;
        const QString chosen = out.path() + u"/风格包"_s;
        // Lies at the name with the suffix added, so the export has to replace an existing file as
        // well.
        writeFile(chosen + u".zip"_s, "earlier");
        // The answer is queued before the export starts, because the panel asks for it during the
        // call.
        vault.prompt().answerSave(chosen);

        vault.model().skills().exportBookStylePackage();
        const QString status = waitForStatus(vault.model().skills(), u"正在后台导出本书风格包..."_s);
        QCOMPARE(status, u"已导出本书风格包：风格包.zip"_s);
        const UserPrompt::SavePanel &panel = vault.prompt().savePanels().constFirst();
        QCOMPARE(panel.title, u"导出 Norvelle 本书风格包"_s);
        QCOMPARE(panel.allowedSuffixes, QStringList{u"zip"_s});
        // Only the end of the name is checked, since the version at its start is not set by this
        // test.
        QVERIFY2(panel.proposedName.endsWith(u"-本书风格包-20261228_091500.zip"_s), qPrintable(panel.proposedName));

        const QString archive = chosen + u".zip"_s;
        // In character code order: Latin names come before 说明.md, and 用户写作风格.md before 用户写作风格样本.md
        // because the dot sorts before 样. 大纲.md must not appear.
        QCOMPARE(listedPaths(archive),
                 (QStringList{kTop + u"/"_s, kTop + u"/manifest.json"_s, kTop + u"/skill_growth_queue.json"_s,
                              kTop + u"/user_style/"_s, kTop + u"/user_style/去AI化规则.md"_s,
                              kTop + u"/user_style/用户写作风格.md"_s, kTop + u"/user_style/用户写作风格样本.md"_s,
                              kTop + u"/user_style/长文风格与逻辑.md"_s, kTop + u"/说明.md"_s}));
        QCOMPARE(*readZipEntry(archive, kTop + u"/user_style/用户写作风格.md"_s), QByteArray("# 用户写作风格\n甲"));
        const QByteArray manifest = *readZipEntry(archive, kTop + u"/manifest.json"_s);
        QVERIFY(manifest.contains("\"generatedAt\": \"2026-12-28 09:15\""));
        // The manifest keeps its own order, the four style files and then the queue, unlike the
        // sorted listing above.
        QVERIFY(manifest.contains("\"用户写作风格.md\",\n        \"去AI化规则.md\",\n        \"长文风格与逻辑.md\",\n"
                                  "        \"用户写作风格样本.md\",\n        \"skill_growth_queue.json\"\n"));
        // Only the book's own queue travels.
        const auto queue = json::fromJsonBytes<SkillGrowthQueue>(*readZipEntry(archive, kTop + u"/skill_growth_queue.json"_s));
        QCOMPARE(titles(queue->items), QStringList{u"本书句式"_s});

        const NORVELLETaskRecord &task = vault.model().taskCenter().taskCenter().tasks.constFirst();
        QCOMPARE(task.status, NORVELLETaskStatus::succeeded);
        // The record keeps the name of an action, not a function, so a handler must be registered
        // under that name for a retry to work.
        QCOMPARE(task.retryAction, u"exportBookStylePackage"_s);
        QVERIFY(vault.model().taskCenter().hasRetryHandler(task.retryAction));
        // The payload holds the path with .zip added, so a retry writes to the file that was
        // really exported.
        QCOMPARE(task.payload.value(u"path"_s), archive);
    }

    void cancelledPanelsChangeNothing()
    {
        VaultFixture vault;
        SkillsTopic &skills = vault.model().skills();
        // A recognisable text that must survive both calls, since a cancelled panel may not touch
        // the status.
        skills.personalStyleStatus = u"原状态"_s;
        // An empty optional stands for a cancelled panel.
        vault.prompt().answerSave(std::nullopt);
        vault.prompt().answerOpen(std::nullopt);
        skills.exportBookStylePackage();
        skills.importBookStylePackage();
        QCOMPARE(vault.prompt().openPanels().constFirst().title, u"导入 Norvelle 本书风格包"_s);
        QCOMPARE(skills.personalStyleStatus(), u"原状态"_s);
        // Not even the style folder may be created.
        QVERIFY(!QFileInfo::exists(vault.path(kStyle)));
    }

    // A style file that is a link is never followed: the export fails and the
    // earlier package at the chosen place stays as it was.
    void aFailedExportKeepsTheEarlierFile()
    {
        VaultFixture vault;
        writeBook(vault, u"甲"_s);
        QFile::remove(vault.path(kStyle + u"用户写作风格样本.md"_s));
        // The link points to a file inside the same vault, and the export still refuses it: being
        // a link is enough, wherever it leads.
        QVERIFY(QFile::link(vault.path(kStyle + u"大纲.md"_s), vault.path(kStyle + u"用户写作风格样本.md"_s)));
        QTemporaryDir out;
        const QString archive = out.path() + u"/包.zip"_s;
        writeFile(archive, "earlier");
        const QString status = exportTo(vault, archive);
        QVERIFY2(status.startsWith(u"导出本书风格包失败："_s), qPrintable(status));
        // The prefix 导出本书风格包失败： is ten characters long, so the prompt shows just the reason.
        QCOMPARE(vault.model().shell().promptText(), status.mid(10));
        QCOMPARE(readTestFile(archive), QByteArray("earlier"));
        // Hidden files are listed too, so a temporary file left by the failed export would show up
        // here.
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"包.zip"_s});
        // A copy rather than a reference, so the record stays usable for the retry even if the
        // task list changes.
        const NORVELLETaskRecord failed = vault.model().taskCenter().taskCenter().tasks.constFirst();
        QCOMPARE(failed.status, NORVELLETaskStatus::failed);

        // Once the link is gone the task's retry exports to the same place.
        QVERIFY(QFile::remove(vault.path(kStyle + u"用户写作风格样本.md"_s)));
        // The retry gets no path and opens no panel; the destination comes from the record. The
        // samples file was just deleted, and the export succeeds without it.
        vault.model().taskCenter().retryTask(failed);
        QCOMPARE(waitForStatus(vault.model().skills(), u"正在后台导出本书风格包..."_s), u"已导出本书风格包：包.zip"_s);
        const QStringList listed = listedPaths(archive);
        // The clock is not fixed in this test, so the top folder's stamp is unknown and only the
        // end of the path is compared.
        QVERIFY(std::any_of(listed.cbegin(), listed.cend(),
                            [](const QString &path) { return path.endsWith(u"/user_style/用户写作风格.md"_s); }));
    }

    // Another book's package replaces the style files (each kept first),
    // leaves this book's outline alone and merges the queue.
    void aRoundTripInstallsTheStyleFilesAndMergesTheQueue()
    {
        // Declared outside the inner block, so the archive outlives the source vault. The import
        // can then use nothing but the package.
        QTemporaryDir out;
        const QString archive = out.path() + u"/包.zip"_s;
        {
            VaultFixture source;
            writeBook(source, u"甲"_s);
            source.model().skillGrowth().skillGrowthQueue.modify([](SkillGrowthQueue &queue) {
                // Item A is newer here (12-05) than in the receiving vault (12-04) and must win
                // there. B exists only here.
                queue.items = {growthItem(u"A"_s, u"甲的新版"_s, u"2026-12-05 08:00"_s),
                               growthItem(u"B"_s, u"甲独有"_s, u"2026-12-03 08:00"_s)};
            });
            QCOMPARE(exportTo(source, archive), u"已导出本书风格包：包.zip"_s);
        }
        VaultFixture vault;
        writeBook(vault, u"乙"_s);
        vault.model().skillGrowth().skillGrowthQueue.modify([](SkillGrowthQueue &queue) {
            queue.items = {growthItem(u"A"_s, u"乙的旧版"_s, u"2026-12-04 08:00"_s),
                           growthItem(u"Z"_s, u"乙独有"_s, u"2026-12-01 08:00"_s)};
        });
        QCOMPARE(importFrom(vault, archive), u"已导入本书风格包（4 个风格文件），并重建本书风格规则包"_s);
        QCOMPARE(vault.read(kStyle + u"用户写作风格.md"_s), QByteArray("# 用户写作风格\n甲"));
        QCOMPARE(vault.read(kStyle + u"用户写作风格样本.md"_s), QByteArray("# 用户写作风格样本\n甲"));
        // The outline is not part of a package, so the receiving book keeps its own.
        QCOMPARE(vault.read(kStyle + u"大纲.md"_s), u"本书大纲 乙"_s.toUtf8());
        // Each replaced file was kept before it was written.
        const QMap<QString, QByteArray> kept = fileTreeOf(vault.path(u".norvelle/file_snapshots"_s));
        // Exactly one copy of the old bytes: each replaced file is kept once, not again by the
        // rebuild of the pack.
        QCOMPARE(std::count(kept.cbegin(), kept.cend(), u"# 用户写作风格\n乙"_s.toUtf8()), 1);
        QCOMPARE(std::count(kept.cbegin(), kept.cend(), u"# 用户写作风格样本\n乙"_s.toUtf8()), 1);
        // The kept copies also record why they were made.
        QVERIFY(std::any_of(kept.cbegin(), kept.cend(),
                            [](const QByteArray &bytes) { return bytes.contains("导入本书风格包前"); }));
        // Newest first by `updatedAt`: 12-05, 12-03, 12-01. Z is unknown to the package and stays.
        QCOMPARE(titles(vault.model().skillGrowth().skillGrowthQueue().items),
                 (QStringList{u"甲的新版"_s, u"甲独有"_s, u"乙独有"_s}));
        // The merged queue must already be on disk when the status line reports success.
        const auto stored = readJsonStore<SkillGrowthQueue>(vault.path(u".norvelle/skill_growth_queue.json"_s));
        QCOMPARE(titles(stored.value.items), (QStringList{u"甲的新版"_s, u"甲独有"_s, u"乙独有"_s}));
        // The style pack was rebuilt from the imported files.
        const QString pack = u"skills/"_s + vault.model().skills().bookStylePackName() + u"/用户写作风格.md"_s;
        QCOMPARE(vault.read(pack), QByteArray("# 用户写作风格\n甲"));
    }

    void packageLayouts_data()
    {
        QTest::addColumn<QList<HandEntry>>("entries");
        QTest::addColumn<QString>("status");
        // The bytes expected in the one style file that each row imports.
        QTest::addColumn<QByteArray>("installed"); // 用户写作风格.md afterwards
        const HandEntry style{"包/用户写作风格.md", "# 新风格"};
        // Style files are also accepted directly in the top folder. Another file there is counted
        // in the status but not imported.
        QTest::newRow("top folder without user_style")
            << QList<HandEntry>{style, {"包/笔记.md", "n"}}
            << u"已导入本书风格包（1 个风格文件），包内其他 1 个文件未导入"_s << QByteArray("# 新风格");
        // The copy in a folder whose name starts with a dot comes first in the archive, yet the
        // one under user_style is taken. The hidden one counts as the file not imported.
        QTest::newRow("user_style deeper down")
            << QList<HandEntry>{{".隐藏/用户写作风格.md", "# 藏"}, {"a/b/user_style/用户写作风格.md", "# 深"}}
            << u"已导入本书风格包（1 个风格文件），包内其他 1 个文件未导入"_s << QByteArray("# 深");
        // A file that does not decode is left out and named in the status, while the valid one is
        // still installed.
        QTest::newRow("one style file not UTF-8")
            << QList<HandEntry>{style, {"包/去AI化规则.md", "\xff\xfe"}}
            << u"已导入本书风格包（1 个风格文件），并重建本书风格规则包；去AI化规则.md 不是 UTF-8 文本，未导入"_s
            << QByteArray("# 新风格");
    }
    void packageLayouts()
    {
        QFETCH(QList<HandEntry>, entries);
        QFETCH(QString, status);
        QFETCH(QByteArray, installed);
        VaultFixture vault;
        writeBook(vault, u"乙"_s);
        QTemporaryDir out;
        const QString archive = out.path() + u"/包.zip"_s;
        writeFile(archive, handMadeZip(entries));
        QCOMPARE(importFrom(vault, archive), status);
        QCOMPARE(vault.read(kStyle + u"用户写作风格.md"_s), installed);
        // No row brings a usable version of this file, so the book's own must remain, also where
        // the package held undecodable bytes.
        QCOMPARE(vault.read(kStyle + u"去AI化规则.md"_s), u"# 去 AI 化规则\n乙"_s.toUtf8());
    }

    // Whatever is refused leaves the vault byte for byte as it was.
    void refusedPackages_data()
    {
        QTest::addColumn<QList<HandEntry>>("entries");
        QTest::addColumn<QString>("reason");
        // Most rows add this valid file to the bad entry, so they also prove that nothing is
        // installed from a package that is refused.
        const HandEntry style{"包/user_style/用户写作风格.md", "# 新风格"};
        // The path enters 包, goes back to the root and then one step above it, so it would land
        // outside the folder being unpacked.
        QTest::newRow("parent folder") << QList<HandEntry>{style, {"包/../../x.md", "x"}}
                                       << u"压缩包含不安全条目：包/../../x.md"_s;
        QTest::newRow("absolute name") << QList<HandEntry>{style, {"/etc/x.md", "x"}}
                                       << u"压缩包含不安全条目：/etc/x.md"_s;
        // The mode bits mark the entry as a symbolic link and its content is the target. A valid
        // style file name does not make it acceptable.
        QTest::newRow("link") << QList<HandEntry>{{"包/user_style/用户写作风格.md", "/root/.ssh/id_rsa", S_IFLNK | 0777}}
                              << u"压缩包含不安全条目：包/user_style/用户写作风格.md"_s;
        QList<HandEntry> many{style};
        // 10000 entries after the style file make 10001, one over the limit.
        for (int i = 0; i < 10'000; ++i)
            many.append({"包/n/" + QByteArray::number(i), QByteArray()});
        QTest::newRow("10,001 entries") << many << u"压缩包条目超过 10000 个"_s;
        // A top folder is required: the same file directly at the archive's root is not found.
        QTest::newRow("loose files at the root") << QList<HandEntry>{{"用户写作风格.md", "# 散"}}
                                                 << u"没有在压缩包里找到本书风格文件。"_s;
        QTest::newRow("no style files") << QList<HandEntry>{{"包/说明.md", "x"}}
                                        << u"没有在压缩包里找到本书风格文件。"_s;
        // With no other style file to install, the undecodable one makes the whole import fail
        // instead of being skipped.
        QTest::newRow("only a file that is not UTF-8") << QList<HandEntry>{{"包/用户写作风格.md", "\xff"}}
                                                       << u"包内本书风格文件不是 UTF-8 文本：用户写作风格.md"_s;
        // No reason is given, so only the general failure prefix is checked for this row.
        QTest::newRow("a queue that is not a queue")
            << QList<HandEntry>{style, {"包/skill_growth_queue.json", "{\"items\": 3}"}} << QString();
    }
    void refusedPackages()
    {
        QFETCH(QList<HandEntry>, entries);
        QFETCH(QString, reason);
        VaultFixture vault;
        writeBook(vault, u"乙"_s);
        QTemporaryDir out;
        const QString archive = out.path() + u"/包.zip"_s;
        writeFile(archive, handMadeZip(entries));
        // The archive lies in another folder, so it does not appear in this tree.
        const QMap<QString, QByteArray> before = fileTreeOf(vault.root());
        const QString status = importFrom(vault, archive);
        QVERIFY2(status.startsWith(u"导入本书风格包失败："_s), qPrintable(status));
        if (!reason.isEmpty())
            QCOMPARE(status, u"导入本书风格包失败："_s + reason);
        // The import's failure prefix is ten characters long as well; the rest is the reason shown
        // in the prompt.
        QCOMPARE(vault.model().shell().promptText(), status.mid(10));
        // Compares the whole vault, so a kept copy or a queue file left by the refused import
        // would also fail the test.
        QCOMPARE(fileTreeOf(vault.root()), before);
    }

    void queueMerge_data()
    {
        QTest::addColumn<QList<SkillGrowthItem>>("incoming");
        QTest::addColumn<QStringList>("titles");
        // How many incoming items took effect, whether added or replacing; ignored ones do not
        // count.
        QTest::addColumn<int>("changed");
        QTest::newRow("newer replaces") << QList<SkillGrowthItem>{growthItem(u"A"_s, u"A2"_s, u"2026-12-09 08:00"_s)}
                                        << QStringList{u"A2"_s, u"B"_s} << 1;
        // 12-01 is earlier than the 12-05 of the current A, so the incoming title A0 must not
        // appear.
        QTest::newRow("older is ignored") << QList<SkillGrowthItem>{growthItem(u"A"_s, u"A0"_s, u"2026-12-01 08:00"_s)}
                                          << QStringList{u"A"_s, u"B"_s} << 0;
        // Only a strictly newer stamp replaces, so importing the same package twice changes
        // nothing the second time.
        QTest::newRow("same stamp is ignored")
            << QList<SkillGrowthItem>{growthItem(u"B"_s, u"B2"_s, u"2026-12-03 08:00"_s)} << QStringList{u"A"_s, u"B"_s}
            << 0;
        // 12-04 falls between A (12-05) and B (12-03), so N is placed in the middle, not appended.
        QTest::newRow("unknown is added in stamp order")
            << QList<SkillGrowthItem>{growthItem(u"N"_s, u"N"_s, u"2026-12-04 08:00"_s)}
            << QStringList{u"A"_s, u"N"_s, u"B"_s} << 1;
        // The destination is what keeps this item out: its id is new and its stamp is the latest
        // of all.
        QTest::newRow("general items stay out")
            << QList<SkillGrowthItem>{growthItem(u"G"_s, u"G"_s, u"2026-12-09 08:00"_s, SkillGrowthDestination::commonSkill)}
            << QStringList{u"A"_s, u"B"_s} << 0;
    }
    void queueMerge()
    {
        QFETCH(QList<SkillGrowthItem>, incoming);
        QFETCH(QStringList, titles);
        QFETCH(int, changed);
        const QList<SkillGrowthItem> current{growthItem(u"A"_s, u"A"_s, u"2026-12-05 08:00"_s),
                                             growthItem(u"B"_s, u"B"_s, u"2026-12-03 08:00"_s)};
        // Starts at -1 so that a merge that never sets the count fails, above all in the rows that
        // expect 0.
        qsizetype count = -1;
        // The fetched column `titles` hides the helper of the same name, hence the leading colons.
        QCOMPARE(::titles(mergedSkillGrowthItems(current, incoming, &count)), titles);
        QCOMPARE(count, qsizetype(changed));
    }

private:
    // Holds the application folder for the whole run and is deleted with the test object.
    QTemporaryDir m_data;
};

// A QCoreApplication is enough, as the save and open panels are answered by the scripted prompt
// and no window is shown.
QTEST_GUILESS_MAIN(TestBookStylePackage)
#include "tst_book_style_package.moc"
