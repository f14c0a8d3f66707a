/*
 * Tests how a vault finds, scores, replaces and creates its main outline. The first cases call the
 * scoring functions directly with names and texts; the later ones build a vault on disk with
 * makeVault, open it with openApp and look at the path, the status text and the files. Files and
 * project.json have to be written before the app opens, because the choice of outline is made
 * during the load. Cases that change something also compare the bytes on disk, so that a lost or
 * altered outline shows up.
 */
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "app/JsonStore.h"
#include "app/TextFile.h"
#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "support/ScratchFileSystem.h"
#include "support/TestApp.h"
#include "vault/HistoryTopic.h"
#include "vault/MainOutline.h"
#include "vault/PreferencesTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// The stored record without the pack selection, which the skills load of a
// vault open recovers and stores.
QJsonObject withoutSkillSelection(const QByteArray &bytes)
{
    // Bytes that are not a JSON object give an empty object here, not an error.
    QJsonObject object = QJsonDocument::fromJson(bytes).object();
    object.remove(u"selectedSkillID"_s);
    object.remove(u"selectedSkillName"_s);
    return object;
}

// The two texts are opposites: the first declares itself the one final outline but has no section
// headings, the second has typical sections and no declaration. Cases use the pair to set
// authority against content.
const QByteArray kStrongOutline = "# 长夜主纲\n\n唯一终稿主纲要。单文件原则。\n";
const QByteArray kTemplateLike = "## 创作定位\n\n## 核心矛盾\n\n## 主要人物与关系\n";

// A vault folder 长夜 under `parent` with the given files; `recorded` goes to
// project.json as the main outline.
QString makeVault(const QString &parent, const QList<QPair<QString, QByteArray>> &files,
                  const std::optional<QString> &recorded = std::nullopt)
{
    // The folder name 长夜 matters: the default outline takes its title from it. The folder is
    // created even when no files are given.
    const QString root = QDir(parent).filePath(u"长夜"_s);
    QDir().mkpath(root);
    for (const auto &[path, bytes] : files)
        writeTestFile(QDir(root).filePath(path), bytes);
    if (recorded) {
        // Without a recorded path no project.json is written, so the load starts with no record at
        // all. A failed write ends the whole run, since the cases after it would test the wrong
        // setup.
        NORVELLEProjectMetadata metadata = NORVELLEProjectMetadata::create(u"长夜"_s);
        metadata.mainOutlineRelativePath = *recorded;
        if (!writeJSONFile(metadata, ProjectVaultPaths(root).projectMetadataFile()))
            qFatal("cannot write the test vault's project.json");
    }
    return root;
}

// Opens the vault without reopening a first document, so that the load's own
// decisions are seen (opening a file saves the metadata with its path).
std::unique_ptr<TestApp> openApp(const QString &root)
{
    return std::make_unique<TestApp>([root](PreferenceStore &p) {
        p.setValue(u"tovi.projectRoot"_s, root);
        p.setValue(u"tovi.openLastFileOnLaunch"_s, false);
    });
}

} // namespace

class TestMainOutline : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Expected scores for names alone. Outline words add points, words for plans and handoffs take
    // them away, and a name with neither stays at 0.
    void nameScore_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("score");
        QTest::newRow("review plan") << u"复盘计划.md"_s << -14;
        QTest::newRow("main outline") << u"主纲.md"_s << 14;
        QTest::newRow("synopsis any case") << u"SynOpsis.md"_s << 16;
        QTest::newRow("final outline") << u"长夜大纲终稿.md"_s << 16;
        QTest::newRow("outline template") << u"outline-模板.md"_s << 6;
        // Overlapping words both count: 总纲 and 纲要 share a character, and together they give 26.
        QTest::newRow("two words in one name") << u"总纲要.md"_s << 26;
        QTest::newRow("handoff guide") << u"交接指南.md"_s << -14;
        // Removing one extension leaves 主纲.md, which still scores 14 like the plain name.
        QTest::newRow("only the last extension goes") << u"主纲.md.bak"_s << 14;
        QTest::newRow("unrelated") << u"第1章.md"_s << 0;
    }
    void nameScore()
    {
        QFETCH(QString, name);
        QFETCH(int, score);
        QCOMPARE(MainOutline::nameScore(name), score);
    }

    void headingTitles()
    {
        // Covers the edges of a heading: a CRLF ending, leading blanks including the ideographic
        // space, a tab after the marks, and blanks around the title. A lone # gives no title, and
        // a # in the middle of a line starts none.
        const QString text = u"# 标题\r\n  ## 子 \n#\n###\t三\n正文 # 不是\n\u3000#  四"_s;
        QCOMPARE(MainOutline::markdownHeadingTitles(text), (QStringList{u"标题"_s, u"子"_s, u"三"_s, u"四"_s}));
    }

    void contentScoreCountsEachThingOnce()
    {
        // 核心矛盾 stands in two headings but counts once, and 核心承诺 is in body text, so it adds
        // nothing. With a name score of 0 the sum is 18 + 10 - 20 = 8.
        const QString text = u"## 核心矛盾\n## 人物关系与主要人物\n## 核心矛盾（续）\n"
                             "正文提到核心承诺但不是标题。终稿承载声明。\n下一步行动计划\n"_s;
        // 核心矛盾, 主要人物, 人物关系: 18; declaration +10; 行动计划 and 下一步行动计划: −20.
        QCOMPARE(MainOutline::contentScore(0, text), 8);
        // The result follows the order of the keyword list, not of the text: 主要人物 comes first
        // although 核心矛盾 is the earlier heading. 时间线 has no heading and drops out.
        QCOMPARE(MainOutline::matchedOutlineSectionKeywords({u"主要人物"_s, u"核心矛盾"_s, u"时间线"_s},
                                                            MainOutline::markdownHeadingTitles(text)),
                 (QStringList{u"主要人物"_s, u"核心矛盾"_s}));
    }

    void authorityScore_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("score");
        // The name gives 14, so the place at the root and the declaration add the other 87.
        QTest::newRow("root main outline declaring itself") << u"主纲.md"_s << u"唯一终稿主纲要，单文件原则。"_s << 101;
        QTest::newRow("both canon phrases in any case") << u"卷/笔记.md"_s << u"后文不能反向修正本文件 CANON。"_s << 50;
        QTest::newRow("inside the outline folder") << u"00_大纲与设定/主纲.md"_s << u"唯一终稿主纲"_s << 19;
        // Same name and place as the first row, but the text says it is generated from another
        // outline. That pulls the score from 101 down to -34, so a copy cannot beat its source.
        QTest::newRow("synced copy") << u"主纲.md"_s << u"这个文件由 Norvelle 从主纲要同步生成。来源主纲要：x"_s << -34;
    }
    void authorityScore()
    {
        QFETCH(QString, relative);
        QFETCH(QString, text);
        QFETCH(int, score);
        // The name score is passed in, as in the content score, and here it is taken from the
        // whole relative path.
        QCOMPARE(MainOutline::authorityScore(MainOutline::nameScore(relative), relative, text), score);
    }

    void unreadableAndHugeFiles()
    {
        QTemporaryDir parent;
        QByteArray huge = kStrongOutline;
        // Puts 30 MiB between the declaration and the last phrase. The score has to stay at 101,
        // the same as for a short file, which shows that only the start of a file is read for
        // scoring.
        huge.append(QByteArray(30 * 1024 * 1024, 'x'));
        huge.append("最高执行口径"); // far beyond the prefix: not counted
        const QString root = makeVault(
            parent.path(), {{u"主纲.md"_s, huge}, {u"二进制主纲.md"_s, QByteArray("\xff\xd8\xff\xe0JFIF\x00", 8)}});
        auto app = openApp(root);
        const VaultTopic &vault = app->model().vault();
        QCOMPARE(vault.mainOutlineAuthorityScore(QDir(root).filePath(u"主纲.md"_s)), 101);
        // The bytes start with 0xff, which never occurs in UTF-8, so the file has no readable
        // text. Authority then drops to 0 without even counting the name, while the content score
        // falls back to the 14 points of 主纲 in the name.
        QCOMPARE(vault.mainOutlineAuthorityScore(QDir(root).filePath(u"二进制主纲.md"_s)), 0);
        QCOMPARE(vault.mainOutlineContentScore(QDir(root).filePath(u"二进制主纲.md"_s)), 14);
        QCOMPARE(vault.mainOutlineRelativePath(), u"主纲.md"_s);
        QCOMPARE(vault.mainOutlineStatus(), u"已自动识别主纲要：主纲.md"_s);
    }

    void prefixReadingCutsAtACharacter()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"a.md"_s);
        // Each 纲 takes three bytes in UTF-8, so the file has 300 bytes. The limit counts
        // characters: 40 returns 40 whole characters, or 120 bytes, and never half of one.
        writeTestFile(path, QString(100, u'纲').toUtf8());
        QCOMPARE(TextFile::readTextPrefix(path, 40)->text, QString(40, u'纲'));
        QVERIFY(!TextFile::readTextPrefix(path, 40)->wholeFile);
        QCOMPARE(TextFile::readTextPrefix(path, 1000)->text, QString(100, u'纲'));
        QVERIFY(TextFile::readTextPrefix(path, 1000)->wholeFile);
        // 0xc3 opens a two-byte sequence that 0x28 cannot continue. Invalid text gives no value
        // instead of a repaired string, and so does a folder.
        writeTestFile(path, "\xc3\x28");
        QVERIFY(!TextFile::readTextPrefix(path, 10));
        QVERIFY(!TextFile::readTextPrefix(dir.path(), 10));
    }

    void defaultTemplateIsFoundByItsFixedPathButNeverAsTheAuthority()
    {
        QTemporaryDir parent;
        const QString root = makeVault(parent.path(), {});
        auto app = openApp(root);
        VaultTopic &vault = app->model().vault();
        QVERIFY(vault.ensureDefaultMainOutline());
        const QString synopsis = QDir(root).filePath(u"00_大纲与设定/Synopsis.md"_s);
        // The fresh template stays under 80 and is therefore no authority candidate.
        // detectMainOutline still returns it, because it also looks at the fixed path
        // 00_大纲与设定/Synopsis.md.
        QVERIFY(vault.mainOutlineAuthorityScore(synopsis) < 80);
        QVERIFY(vault.bestMainOutlineCandidate().isEmpty());
        QCOMPARE(vault.detectMainOutline(), synopsis);
        const QString text = QString::fromUtf8(readTestFile(synopsis));
        QVERIFY(text.startsWith(u"# 长夜 主纲要\n\n> 这是这本小说的权威叙事主纲要。"_s));
        // The line break and the blank after the marks limit the count to second-level headings:
        // neither the title nor a ### line matches.
        QCOMPARE(text.count(u"\n## "_s), 24);
        QVERIFY(text.contains(u"\n## 下一步\n\n- [ ] "_s));
        QCOMPARE(text.count(u"- [ ] "_s), 3);
        QVERIFY(text.contains(u"“预览并生成项目工程”"_s));
    }

    // Each row gives the files, the path recorded in project.json, and the path and status
    // expected after the load. The status also tells how the choice was made: a kept record shows
    // its relative path, an automatic choice only the file name.
    void applyAtLoad_data()
    {
        QTest::addColumn<QList<QPair<QString, QByteArray>>>("files");
        QTest::addColumn<QString>("recorded"); // null: none recorded
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("status");
        using Files = QList<QPair<QString, QByteArray>>;
        // The recorded file lies in the outline folder and only looks like a template, so the
        // stronger file at the root takes its place.
        QTest::newRow("weak copy in the outline folder is replaced")
            << Files{{u"00_大纲与设定/Synopsis.md"_s, kTemplateLike}, {u"主纲.md"_s, kStrongOutline}}
            << u"00_大纲与设定/Synopsis.md"_s << u"主纲.md"_s << u"已自动切换主纲要：主纲.md"_s;
        QTest::newRow("synced copy elsewhere is replaced")
            << Files{{u"卷/纲要.md"_s, "来源主纲要：主纲.md\n"}, {u"主纲.md"_s, kStrongOutline}} << u"卷/纲要.md"_s
            << u"主纲.md"_s << u"已自动切换主纲要：主纲.md"_s;
        // The same two texts as in the first row, but the weak one lies outside the outline folder
        // and does not call itself a copy. It counts as the user's own choice and stays.
        QTest::newRow("own outline elsewhere stays")
            << Files{{u"卷/纲要.md"_s, kTemplateLike}, {u"主纲.md"_s, kStrongOutline}} << u"卷/纲要.md"_s
            << u"卷/纲要.md"_s << u"主纲要：卷/纲要.md"_s;
        QTest::newRow("recorded file gone: detection")
            << Files{{u"总纲.md"_s, "x"}} << u"旧纲.md"_s << u"总纲.md"_s << u"已自动识别主纲要：总纲.md"_s;
        // applyAtLoad() does put a strong outline at that outside place, so a load that followed
        // the path would find a file and fail this row.
        QTest::newRow("recorded path leaving the vault is not used")
            << Files{{u"大纲.md"_s, "x"}} << u"../外部/主纲.md"_s << u"大纲.md"_s << u"已自动识别主纲要：大纲.md"_s;
        // Neither name is that of an outline; the section headings in 设定.md decide.
        QTest::newRow("found by content") << Files{{u"笔记.md"_s, "随手记"}, {u"卷一/设定.md"_s, kTemplateLike}}
                                          << QString() << u"卷一/设定.md"_s << u"已自动识别主纲要：设定.md"_s;
        // Both strong files lie in rule folders, skills and AI_指令集, so they do not compete and the
        // weak record stays.
        QTest::newRow("rule packs are no authority") << Files{{u"00_大纲与设定/Synopsis.md"_s, kTemplateLike},
                                                              {u"skills/书/主纲.md"_s, kStrongOutline},
                                                              {u"AI_指令集/主纲.md"_s, kStrongOutline}}
                                                     << u"00_大纲与设定/Synopsis.md"_s << u"00_大纲与设定/Synopsis.md"_s
                                                     << u"主纲要：00_大纲与设定/Synopsis.md"_s;
        // Equal scores: the first file in the natural order of each folder's
        // entries (numbers by value, case ignored), not in code-point order.
        QTest::newRow("equal authority: natural order")
            << Files{{u"卷10/主纲.md"_s, kStrongOutline}, {u"卷2/主纲.md"_s, kStrongOutline}} << QString()
            << u"卷2/主纲.md"_s << u"已自动识别主纲要：主纲.md"_s;
        // By code point B (66) would come before a (97); with case ignored, a comes first.
        QTest::newRow("equal authority: case ignored")
            << Files{{u"B/主纲.md"_s, kStrongOutline}, {u"a/主纲.md"_s, kStrongOutline}} << QString()
            << u"a/主纲.md"_s << u"已自动识别主纲要：主纲.md"_s;
        QTest::newRow("equal content: natural order")
            << Files{{u"卷10/设定.md"_s, kTemplateLike}, {u"卷2/设定.md"_s, kTemplateLike}} << QString()
            << u"卷2/设定.md"_s << u"已自动识别主纲要：设定.md"_s;
        // The folder is not empty after the load, since the skills load writes its style files
        // there. None of them may be taken for an outline.
        QTest::newRow("nothing to find") << Files{} << QString() << QString() << u"未选择主纲要"_s;
    }
    void applyAtLoad()
    {
        using Files = QList<QPair<QString, QByteArray>>;
        QFETCH(Files, files);
        QFETCH(QString, recorded);
        QFETCH(QString, path);
        QFETCH(QString, status);
        QTemporaryDir parent;
        // An outside file the recorded path could reach.
        writeTestFile(QDir(parent.path()).filePath(u"外部/主纲.md"_s), kStrongOutline);
        // A null string means no record, which differs from an empty recorded path; the optional
        // keeps the two apart.
        const QString root =
            makeVault(parent.path(), files, recorded.isNull() ? std::nullopt : std::optional<QString>(recorded));
        // Has to be read before the app opens, or the comparison at the end could not show a
        // change made by the load.
        const QByteArray metadataBefore = readTestFile(ProjectVaultPaths(root).projectMetadataFile());
        auto app = openApp(root);
        const VaultTopic &vault = app->model().vault();
        QCOMPARE(vault.mainOutlineRelativePath(), path);
        QCOMPARE(vault.mainOutlineStatus(), status);
        // The load only decides in memory; a loaded record is not rewritten.
        if (!recorded.isNull())
            QCOMPARE(withoutSkillSelection(readTestFile(ProjectVaultPaths(root).projectMetadataFile())),
                     withoutSkillSelection(metadataBefore));
    }

    void choosingAnOutsideFileCopiesItInAndKeepsTheOldOne()
    {
        QTemporaryDir parent;
        const QString root = makeVault(parent.path(), {{u"00_大纲与设定/主纲.md"_s, "旧主纲：不要丢"}});
        const QString chosen = QDir(parent.path()).filePath(u"下载/主纲.md"_s);
        writeTestFile(chosen, kStrongOutline);
        auto app = openApp(root);
        // The answer is queued before the call, because chooseMainOutline asks for the file while
        // it runs.
        app->prompt().answerOpen(QStringList{chosen});
        app->model().vault().chooseMainOutline();

        QCOMPARE(app->prompt().asked().first().title, u"选择这本小说的主纲要 md"_s);
        const QString target = QDir(root).filePath(u"00_大纲与设定/主纲.md"_s);
        // The chosen file is copied over the old outline of the same name and also remains where
        // it was.
        QCOMPARE(readTestFile(target), kStrongOutline);
        QCOMPARE(readTestFile(chosen), kStrongOutline);
        const VaultTopic &vault = app->model().vault();
        QCOMPARE(vault.mainOutlineRelativePath(), u"00_大纲与设定/主纲.md"_s);
        QCOMPARE(vault.mainOutlineStatus(), u"主纲要：00_大纲与设定/主纲.md"_s);
        QCOMPARE(vault.projectMetadata().mainOutlineRelativePath, u"00_大纲与设定/主纲.md"_s);
        QCOMPARE(app->model().editor().selectedURL(), target);
        // The replaced outline is kept as a snapshot with the caller's wording.
        const auto index = readJsonStore<FileSnapshotIndex>(ProjectVaultPaths(root).fileSnapshotIndexFile());
        // The index is read back from disk, so the snapshot is proven to be stored and not just
        // held in memory.
        QCOMPARE(index.value.records.size(), 1);
        QCOMPARE(index.value.records.first().reason, u"替换主纲要前"_s);
        QCOMPARE(readTestFile(QDir(root).filePath(index.value.records.first().snapshotRelativePath)),
                 QByteArray("旧主纲：不要丢"));
    }

    void cancelledChoiceChangesNothing()
    {
        QTemporaryDir parent;
        const QString root = makeVault(parent.path(), {});
        auto app = openApp(root);
        // An answer without a value stands for closing the dialog without a choice.
        app->prompt().answerOpen(std::nullopt);
        app->model().vault().chooseMainOutline();
        QCOMPARE(app->model().vault().mainOutlineStatus(), u"未选择主纲要"_s);
        // Only the book's style files that the skills load wrote are there: no outline.
        QCOMPARE(QDir(QDir(root).filePath(u"00_大纲与设定"_s)).entryList(QDir::Files),
                 (QStringList{u"去AI化规则.md"_s, u"用户写作风格.md"_s, u"长文风格与逻辑.md"_s}));
    }

    void failedReplacementKeepsTheOldOutline_data()
    {
        QTest::addColumn<QString>("failure");
        ScratchFileSystem::addFailureRows();
        QTest::newRow("snapshot store blocked by a file") << u"blocked"_s;
    }
    void failedReplacementKeepsTheOldOutline()
    {
        QFETCH(QString, failure);
        // Declared before the app, because locals are destroyed in reverse order: the app goes
        // first, then the temporary folders, and the disk last.
        ScratchFileSystem disk(512 * 1024);
        // Where the scratch disk cannot be mounted, the other rows use the blocked snapshot folder
        // as well, so each row still tests a failed replacement.
        const bool real = failure != u"blocked"_s && disk.isMounted();
        QTemporaryDir fallback;
        QTemporaryDir outside;
        const QString root = makeVault(real ? disk.path() : fallback.path(),
                                       {{u"00_大纲与设定/主纲.md"_s, "旧主纲：不要丢"}}, u"00_大纲与设定/主纲.md"_s);
        // The new outline lies outside the disk that fails, so it stays readable and the failure
        // hits the vault's side.
        const QString chosen = outside.filePath(u"主纲.md"_s);
        writeTestFile(chosen, kStrongOutline);
        auto app = openApp(root);
        VaultTopic &vault = app->model().vault();
        QCOMPARE(vault.mainOutlineRelativePath(), u"00_大纲与设定/主纲.md"_s);
        const QByteArray metadataBefore = readTestFile(ProjectVaultPaths(root).projectMetadataFile());
        // These values are taken after the open and before the failure is set up, so the checks
        // below see only what the replacement did.
        const QString openBefore = app->model().editor().selectedURL();

        if (real)
            QVERIFY(disk.applyFailure(failure));
        else
            writeTestFile(ProjectVaultPaths(root).fileSnapshotsFolder(), "in the way");

        // The old outline must be saved as a snapshot before it is overwritten. When that cannot
        // be done, the call returns false and leaves the outline, project.json and the open file
        // as they were.
        QVERIFY(!vault.setMainOutline(chosen));
        QVERIFY2(vault.mainOutlineStatus().startsWith(u"设置主纲要失败："_s), qPrintable(vault.mainOutlineStatus()));
        QCOMPARE(readTestFile(QDir(root).filePath(u"00_大纲与设定/主纲.md"_s)), QByteArray("旧主纲：不要丢"));
        QCOMPARE(readTestFile(ProjectVaultPaths(root).projectMetadataFile()), metadataBefore);
        QCOMPARE(app->model().editor().selectedURL(), openBefore); // the failed choice opened nothing
    }

    void createMakesTheDefaultOutlineAndEndsTheOnboarding()
    {
        QTemporaryDir parent;
        const QString root = makeVault(parent.path(), {});
        auto app = openApp(root);
        // Checked first, since the later check that the onboarding is gone proves nothing unless
        // it was due before.
        QVERIFY(app->model().shell().shouldShowBetaOnboarding());
        app->model().vault().createMainOutline();
        QCOMPARE(app->model().shell().statusText(), u"已创建主纲要"_s);
        QCOMPARE(app->model().vault().mainOutlineRelativePath(), u"00_大纲与设定/Synopsis.md"_s);
        QVERIFY(!app->model().shell().shouldShowBetaOnboarding());
        QVERIFY(app->model().preferences().betaOnboardingCompleted());
        // The end of the onboarding must reach the preference store too, not only the topic's own
        // state.
        QCOMPARE(app->preferences().boolean(u"tovi.betaOnboardingCompleted"_s), true);
        QVERIFY(app->model().vault().hasStoredMainOutline());
    }

    void createNeverOverwritesAnExistingOutline()
    {
        QTemporaryDir parent;
        const QString root = makeVault(parent.path(), {{u"00_大纲与设定/Synopsis.md"_s, "我自己的主纲"}});
        auto app = openApp(root);
        app->model().vault().createMainOutline();
        QCOMPARE(readTestFile(QDir(root).filePath(u"00_大纲与设定/Synopsis.md"_s)), QByteArray("我自己的主纲"));
        // An existing file at the default path is opened as it is; the template does not replace
        // its text.
        QCOMPARE(app->model().editor().editorText(), u"我自己的主纲"_s);
    }

    void createFailureIsReported()
    {
        QTemporaryDir parent;
        // A plain file takes the name of the outline folder, so the folder cannot be created and
        // the template has nowhere to go. The vault status gives the cause after its prefix, the
        // shell only the short message.
        const QString root = makeVault(parent.path(), {{u"00_大纲与设定"_s, "a file where the folder belongs"}});
        auto app = openApp(root);
        app->model().vault().createMainOutline();
        QVERIFY(app->model().vault().mainOutlineStatus().startsWith(u"创建主纲要失败："_s));
        QCOMPARE(app->model().shell().statusText(), u"创建主纲要失败"_s);
    }
};

QTEST_GUILESS_MAIN(TestMainOutline)
#include "tst_main_outline.moc"
