#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QMutex>
#include <QTemporaryDir>
#include <QTest>

#include "app/DirectoryListing.h"
#include "app/FileContentCache.h"
#include "app/JsonWriter.h"
#include "backup/BackupTopic.h"
#include "backup/CoreCharacterCount.h"
#include "platform/ZipArchive.h"
#include "research/ResearchTopic.h"
#include "support/FileTree.h"
#include "support/ScratchFileSystem.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

using Files = QMap<QString, QByteArray>;

namespace {

QStringList filesOf(const QMap<QString, QByteArray> &tree)
{
    QStringList files;
    for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
        if (it.value() != "/")
            files.append(it.key());
    }
    return files;
}

ResearchItem researchItem(const QString &id, const QString &original)
{
    ResearchItem item;
    item.id = id;
    item.title = u"资料"_s;
    item.originalRelativePath = original;
    return item;
}

} // namespace

class TestBackupStaging : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString staged(VaultFixture &vault, bool originals)
    {
        const QString destination = m_dir.path() + u"/NorvelleBackup-1/书稿"_s;
        QDir(m_dir.path() + u"/NorvelleBackup-1"_s).removeRecursively();
        const Status done = vault.model().backup().stageBackupContents(destination, originals);
        if (!done)
            qWarning() << done.error().message;
        return done ? destination : QString();
    }

    // A library of one item with its three files and an original in the vault.
    void writeResearch(VaultFixture &vault, const QString &original = u"资料/原件.pdf"_s)
    {
        ResearchLibraryStore library;
        library.items.append(researchItem(u"A1"_s, original));
        vault.model().research().researchLibrary = library;
        vault.write(u".norvelle/research/index.json"_s, json::toJsonBytes(library).valueOr(QByteArray()));
        vault.write(u".norvelle/research/items/A1/extracted.txt"_s, "摘录");
        vault.write(u".norvelle/research/items/A1/ai_summary.md"_s, "摘要");
        vault.write(u".norvelle/research/items/A1/note.md"_s, "不在备份里");
        vault.write(u".norvelle/research/digest.md"_s, "不在备份里");
        vault.write(u"资料/原件.pdf"_s, "PDF");
    }

private Q_SLOTS:
    void init() { QVERIFY(m_dir.isValid()); }

    void stagesTheWritingCoreOnly()
    {
        VaultFixture vault;
        vault.write(u"notes.md"_s, "笔记");
        vault.write(u"cover.png"_s, "PNG");
        vault.write(u"AI_指令集/x.md"_s, "指令");
        vault.write(u"01_正文卷/第01章_x_正文.md"_s, "正文");
        vault.write(u"01_正文卷/old.md.bak"_s, "旧");
        vault.write(u"01_正文卷/.DS_Store"_s, "mac");
        vault.write(u"01_正文卷/build/out.md"_s, "构建");
        vault.write(u"00_大纲与设定/README"_s, "说明");
        vault.write(u"00_大纲与设定/图.png"_s, "PNG");
        vault.write(u"skills/本书/SKILL.md"_s, "技能");
        vault.makeFolder(u"00_大纲与设定/空"_s);
        vault.writeMainOutline(u"资料/主纲.md"_s, u"主纲"_s);
        vault.write(u".norvelle/project.json"_s, "{}");
        vault.write(u".norvelle/task_center.json"_s, "{}");
        vault.write(u".norvelle/editor_session.json"_s, "{}");
        vault.write(u".norvelle/memory/episodes.yaml"_s, "e");
        vault.write(u".norvelle/memory/old.bak"_s, "whole folder");
        // What the atomic writer is writing (or a kill left) is never the book's.
        vault.write(u".norvelle/storygraph/.storygraph_delta.jsonl.norvelle-tmp-0123456789ab"_s, "half");
        vault.write(u"01_正文卷/.第01章_x_正文.md.norvelle-tmp-0123456789ab"_s, "half");
        vault.write(u".notes.md.norvelle-tmp-0123456789ab"_s, "half");

        const QString destination = staged(vault, false);
        QVERIFY(!destination.isEmpty());
        const QMap<QString, QByteArray> tree = fileTreeOf(destination);
        QCOMPARE(filesOf(tree),
                 (QStringList{u".norvelle/memory/episodes.yaml"_s, u".norvelle/memory/old.bak"_s,
                              u".norvelle/project.json"_s, u"00_大纲与设定/README"_s, u"01_正文卷/第01章_x_正文.md"_s,
                              u"AI_指令集/x.md"_s, u"notes.md"_s, u"skills/本书/SKILL.md"_s, u"资料/主纲.md"_s}));
        QVERIFY(tree.contains(u"00_大纲与设定/空"_s));

        // The backup writer zips the same set without staging it first.
        const auto set = vault.model().backup().backupIncludeSet(false);
        QVERIFY(set);
        const QString archive = m_dir.path() + u"/备份.zip"_s;
        QVERIFY(makeZipArchive(u"书稿"_s, *set, archive));
        QVERIFY(extractZipArchive(archive, m_dir.path() + u"/out"_s, {}));
        QCOMPARE(fileTreeOf(m_dir.path() + u"/out/书稿"_s), tree);
    }

    void aFailedCopyStopsTheStagingNamingTheFile()
    {
        ScratchFileSystem disk(64 * 1024);
        if (!disk.isMounted())
            QSKIP("needs the right to mount a small file system");
        VaultFixture vault;
        vault.write(u"01_正文卷/第1章.md"_s, QByteArray(256 * 1024, 'x'));
        const Status staged = vault.model().backup().stageBackupContents(disk.path() + u"/书稿"_s, false);
        QVERIFY(!staged);
        QCOMPARE(staged.error().code, AppError::Code::DiskFull);
        QVERIFY2(staged.error().message.contains(u"第1章.md"_s), qPrintable(staged.error().message));
    }

    void leavesOutLinksAndPathsOutsideTheVault_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("link in a whole store folder") << u"memory"_s;
        QTest::newRow("linked store file") << u"store file"_s;
        QTest::newRow("link at the vault root") << u"root"_s;
        QTest::newRow("linked folder in the manuscript") << u"folder"_s;
        QTest::newRow("original leaving the vault") << u"dotdot"_s;
        QTest::newRow("absolute original") << u"absolute"_s;
        QTest::newRow("item id that is not a plain name") << u"item id"_s;
    }

    void leavesOutLinksAndPathsOutsideTheVault()
    {
        QFETCH(QString, kind);
        VaultFixture vault;
        const QString secret = QDir::cleanPath(vault.root() + u"/../外面/密钥.txt"_s);
        writeTestFile(secret, "秘密");
        vault.write(u"01_正文卷/第1章.md"_s, "正文");
        vault.write(u".norvelle/memory/episodes.yaml"_s, "e");
        if (kind == u"memory")
            QVERIFY(QFile::link(secret, vault.path(u".norvelle/memory/engrams.yaml"_s)));
        else if (kind == u"store file")
            QVERIFY(QFile::link(secret, vault.path(u".norvelle/project.json"_s)));
        else if (kind == u"root")
            QVERIFY(QFile::link(secret, vault.path(u"notes.md"_s)));
        else if (kind == u"folder")
            QVERIFY(QFile::link(QFileInfo(secret).absolutePath(), vault.path(u"01_正文卷/外面"_s)));
        else if (kind == u"dotdot")
            writeResearch(vault, u"../外面/密钥.txt"_s);
        else if (kind == u"absolute")
            writeResearch(vault, secret);
        else {
            ResearchLibraryStore library;
            library.items.append(researchItem(u"../secret"_s, QString()));
            vault.model().research().researchLibrary = library;
            vault.write(u".norvelle/research/index.json"_s, json::toJsonBytes(library).valueOr(QByteArray()));
            vault.write(u".norvelle/research/secret/extracted.txt"_s, "秘密");
        }

        const QString destination = staged(vault, true);
        QVERIFY(!destination.isEmpty());
        const QMap<QString, QByteArray> tree = fileTreeOf(destination);
        for (auto it = tree.cbegin(); it != tree.cend(); ++it)
            QVERIFY2(it.value() != "秘密", qPrintable(it.key()));
        QVERIFY(tree.contains(u"01_正文卷/第1章.md"_s));
        QVERIFY(tree.contains(u".norvelle/memory/episodes.yaml"_s));
        if (kind == u"dotdot" || kind == u"absolute") {
            // The staged index keeps the path it had.
            const QJsonObject index = QJsonDocument::fromJson(tree.value(u".norvelle/research/index.json"_s)).object();
            QCOMPARE(index.value(u"items"_s).toArray().at(0).toObject().value(u"originalRelativePath"_s).toString(),
                     kind == u"absolute" ? secret : u"../外面/密钥.txt"_s);
        }
    }

    void researchOriginalsFollowTheFlag_data()
    {
        QTest::addColumn<bool>("originals");
        QTest::newRow("without originals") << false;
        QTest::newRow("with originals") << true;
    }

    void researchOriginalsFollowTheFlag()
    {
        QFETCH(bool, originals);
        VaultFixture vault;
        writeResearch(vault);
        const QString destination = staged(vault, originals);
        QVERIFY(!destination.isEmpty());
        QStringList expected{u".norvelle/research/index.json"_s, u".norvelle/research/items/A1/ai_summary.md"_s,
                             u".norvelle/research/items/A1/extracted.txt"_s};
        if (originals)
            expected.append(u".norvelle/research/items/A1/原件.pdf"_s);
        QStringList research = filesOf(fileTreeOf(destination));
        research.removeIf([](const QString &file) { return !file.startsWith(u".norvelle/research/"); });
        QCOMPARE(research, expected);
        const QJsonObject index =
            QJsonDocument::fromJson(readTestFile(destination + u"/.norvelle/research/index.json"_s)).object();
        QCOMPARE(index.value(u"items"_s).toArray().at(0).toObject().value(u"originalRelativePath"_s).toString(),
                 originals ? u"资料/原件.pdf"_s : QString());
    }

    void estimatesTheCoreCharacters_data()
    {
        QTest::addColumn<Files>("files");
        QTest::addColumn<qint64>("characters");
        const QByteArray chapter = QString(1000, u'字').toUtf8();
        QTest::newRow("one chapter") << QMap<QString, QByteArray>{{u"01_正文卷/第1章.md"_s, chapter}} << qint64(1000);
        QTest::newRow("instructions do not count")
            << QMap<QString, QByteArray>{{u"01_正文卷/第1章.md"_s, chapter},
                                         {u"AI_指令集/提示.md"_s, QString(200, u'字').toUtf8()}}
            << qint64(1000);
        QTest::newRow("Story Bible store counts")
            << QMap<QString, QByteArray>{{u"01_正文卷/第1章.md"_s, chapter},
                                         {u".norvelle/settings/novel_settings.json"_s, "{\"a\":1}"}}
            << qint64(1007);
        QTest::newRow("emoji and CR LF count one each")
            << QMap<QString, QByteArray>{{u"00_大纲与设定/人物.md"_s, u"甲😀\r\n乙"_s.toUtf8()}} << qint64(4);
        QTest::newRow("not UTF-8, no text extension, git folder")
            << QMap<QString, QByteArray>{{u"01_正文卷/第1章.md"_s, chapter},
                                         {u"01_正文卷/乱码.txt"_s, "\xff\xfe\x00"},
                                         {u"01_正文卷/图.png"_s, "PNG"},
                                         {u"01_正文卷/.git/x.md"_s, "git"}}
            << qint64(1000);
        QTest::newRow("volume folder counts")
            << QMap<QString, QByteArray>{{u"第二卷/第1章.md"_s, chapter}} << qint64(1000);
    }

    void estimatesTheCoreCharacters()
    {
        QFETCH(Files, files);
        QFETCH(qint64, characters);
        VaultFixture vault;
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            vault.write(it.key(), it.value());
        QCOMPARE(vault.model().backup().estimateCoreCharacters(vault.root()), characters);
    }

    void linksDoNotCount()
    {
        VaultFixture vault;
        writeTestFile(m_dir.path() + u"/外面/长文.md"_s, QString(500, u'字').toUtf8());
        vault.write(u"01_正文卷/第1章.md"_s, "一二三");
        QVERIFY(QFile::link(m_dir.path() + u"/外面/长文.md"_s, vault.path(u"01_正文卷/链接.md"_s)));
        QVERIFY(QFile::link(m_dir.path() + u"/外面"_s, vault.path(u"00_大纲与设定"_s)));
        QCOMPARE(vault.model().backup().estimateCoreCharacters(vault.root()), qint64(3));
    }

    void aCountAfterOneSaveReadsThatFileOnly()
    {
        VaultFixture vault;
        QStringList chapters;
        for (int i = 1; i <= 5; ++i) {
            chapters.append(vault.path(u"01_正文卷/第%1章.md"_s.arg(i)));
            vault.write(u"01_正文卷/第%1章.md"_s.arg(i), "一二三");
        }
        QTRY_VERIFY(fileStampOf(chapters.last()) && fileStampOf(chapters.last())->isSettled());
        BackupTopic &backup = vault.model().backup();
        QStringList reads;
        QMutex readsMutex;
        backup.coreCharacterCounter()->setReadObserver([&](const QString &path) {
            const QMutexLocker lock(&readsMutex);
            reads.append(path);
        });
        QCOMPARE(backup.estimateCoreCharacters(vault.root()), qint64(15));
        QCOMPARE(reads.size(), 5);

        reads.clear();
        vault.write(u"01_正文卷/第2章.md"_s, "一二三四五");
        QCOMPARE(backup.estimateCoreCharacters(vault.root()), qint64(17));
        QCOMPARE(reads, QStringList{chapters[1]});
        CoreCharacterCounter fresh;
        QCOMPARE(fresh.count(vault.root(), {u"01_正文卷/"_s}, vault.vault().textExtensions), qint64(17));
    }
};

QTEST_GUILESS_MAIN(TestBackupStaging)
#include "tst_backup_staging.moc"
