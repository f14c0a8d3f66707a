#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include "app/BackgroundWriter.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "backup/BackupTopic.h"
#include "bootstrap/BootstrapRecords.h"
#include "bootstrap/EngineeringDocuments.h"
#include "bootstrap/TemplateStarterChapter.h"
#include "bootstrap/TemplateStarterDocuments.h"
#include "support/HelperChild.h"
#include "support/TestApp.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kJournal = u".norvelle/legacy_import_journal.json"_s;
const QString kHistory = u".norvelle/legacy_imports.json"_s;
const QString kWriterChapter = u"01_正文卷/第12章_雨夜.md"_s;

// The batch's nine files: chapters 13–15, outline, draft and handoff each.
QStringList batchFiles()
{
    QStringList files;
    for (int k = 1; k <= 3; ++k) {
        const QString base = u"01_正文卷/0"_s + QString::number(12 + k) + u"_回"_s + QString::number(k);
        files << base + u"_细纲.md"_s << base + u"_正文.md"_s << base + u"_交接记录.md"_s;
    }
    return files;
}

} // namespace

// An old-manuscript import is many new files; a process killed after any of
// them leaves its journal, and the next vault open takes the batch back (or
// finishes it when every file stood): never a half chapter, never a file
// the batch did not write, and the status line says which.
class TestLegacyImportRecovery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aKilledImportIsSettledAtTheNextOpen_data()
    {
        QTest::addColumn<QString>("killedAfter"); // the name of the file whose write the child survives last
        QTest::addColumn<bool>("finished");       // whether the next open keeps the batch
        QTest::addColumn<bool>("edited");         // a file of the batch changed before the open
        QTest::addColumn<QString>("removedLine"); // what the open says it removed
        QTest::newRow("the journal") << u"legacy_import_journal.json"_s << false << false << u"未留下章节文件"_s;
        QTest::newRow("the first outline") << u"013_回1_细纲.md"_s << false << false << u"移除 1 个未写完批次的文件"_s;
        QTest::newRow("the first draft") << u"013_回1_正文.md"_s << false << false << u"移除 2 个未写完批次的文件"_s;
        QTest::newRow("the first chapter")
            << u"013_回1_交接记录.md"_s << false << false << u"移除 3 个未写完批次的文件"_s;
        QTest::newRow("mid-chapter, one file edited")
            << u"014_回2_正文.md"_s << false << true << u"移除 4 个未写完批次的文件"_s;
        QTest::newRow("the last file") << u"015_回3_交接记录.md"_s << true << false << QString();
        QTest::newRow("the history") << u"legacy_imports.json"_s << true << false << QString();
    }
    void aKilledImportIsSettledAtTheNextOpen()
    {
        QFETCH(QString, killedAfter);
        QFETCH(bool, finished);
        QFETCH(bool, edited);
        QFETCH(QString, removedLine);
        QTemporaryDir folder;
        const QString root = folder.filePath(u"书稿"_s);
        writeTestFile(root + u'/' + kWriterChapter, u"# 第12章 雨夜\n\n正文"_s.toUtf8());
        const QByteArray writerChapter = readTestFile(root + u'/' + kWriterChapter);

        HelperChild child(u"legacy_import_child"_s, {folder.filePath(u"child.ini"_s), root, u"3"_s, killedAfter});
        QVERIFY(child.waitFor("written"));
        QVERIFY(child.kill());
        QVERIFY(QFileInfo::exists(root + u'/' + kJournal));

        const QStringList files = batchFiles();
        const QString editedFile = files[3]; // chapter 14's outline, written before the kill
        // What a kill in the middle of a write leaves: the batch's staged copy
        // beside its file, older than the next process. A temporary of no
        // file of the batch stays (it may be the only copy of something).
        const QString staged = root + u"/01_正文卷/."_s + lastPathComponent(files.last()) + u".norvelle-tmp-0123456789ab"_s;
        const QString other = root + u"/01_正文卷/.别的稿.md.norvelle-tmp-abcdefabcdef"_s;
        writeTestFile(staged, "半");
        writeTestFile(other, "别的");
        for (const QString &path : {staged, other}) {
            const timespec old[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
            QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), old, 0) == 0);
        }
        if (edited)
            writeTestFile(root + u'/' + editedFile, "作者改过的细纲"_ba);

        // The next open.
        TestApp reopened([&](PreferenceStore &p) { p.setValue(u"tovi.projectRoot"_s, root); });
        BackgroundWriter::flushAll();
        const QString status = reopened->shell().statusText();
        QVERIFY(!QFileInfo::exists(root + u'/' + kJournal));
        QCOMPARE(readTestFile(root + u'/' + kWriterChapter), writerChapter);
        if (finished) {
            QCOMPARE(status, u"已完成上次中断的旧稿导入（旧稿.txt）：3 章（第13章起）"_s);
            for (const QString &file : files)
                QVERIFY2(QFileInfo(root + u'/' + file).isFile(), qPrintable(file));
            const QString history = QString::fromUtf8(readTestFile(root + u'/' + kHistory));
            QCOMPARE(history.count(u"\"batchID\""_s), 1);
            QVERIFY(history.contains(u"\"chapterCount\": 3"_s));
        } else {
            QCOMPARE(status, u"已撤回上次中断的旧稿导入（旧稿.txt）："_s + removedLine +
                                 (edited ? u"，1 个已改动的文件保留"_s : QString()) + u"；请重新导入"_s);
            for (const QString &file : files) {
                if (edited && file == editedFile)
                    QCOMPARE(readTestFile(root + u'/' + file), "作者改过的细纲"_ba);
                else
                    QVERIFY2(!QFileInfo::exists(root + u'/' + file), qPrintable(file));
            }
            QVERIFY(!QFileInfo::exists(root + u'/' + kHistory));
        }
        QVERIFY(!QFileInfo::exists(staged));
        QCOMPARE(readTestFile(other), QByteArray("别的"));
        // No staged copy under a chapter's name, and the tree shows what is there.
        const QStringList names = QDir(root + u"/01_正文卷"_s).entryList(QDir::Files);
        QCOMPARE(names.size(), finished ? 10 : (edited ? 2 : 1));
        // The open's background refreshes end before the vault folder goes.
        QVERIFY(backgroundWorkSettled());
    }

    // A template's untouched starter chapter is replaced by the batch's first
    // chapter: killed before the batch stood, the next open takes the batch
    // back and puts the starter chapter's files back as they were.
    void aKilledReplacementPutsTheStarterChapterBack_data()
    {
        QTest::addColumn<QString>("killedAfter");
        QTest::addColumn<bool>("finished");
        QTest::newRow("the first outline") << u"001_回1_细纲.md"_s << false;
        QTest::newRow("mid-batch") << u"002_回2_正文.md"_s << false;
        QTest::newRow("the last file") << u"003_回3_交接记录.md"_s << true;
    }
    void aKilledReplacementPutsTheStarterChapterBack()
    {
        QFETCH(QString, killedAfter);
        QFETCH(bool, finished);
        QTemporaryDir folder;
        const QString root = folder.filePath(u"书稿"_s);
        QMap<QString, QByteArray> starter;
        for (const EngineeringDocument &document : novelTemplateStarterDocuments(builtInNovelTemplates().first())) {
            if (!document.relativePath.startsWith(u"01_正文卷/"_s))
                continue;
            starter.insert(document.relativePath, (TextUnits::trimmed(document.content) + u'\n').toUtf8());
            writeTestFile(root + u'/' + document.relativePath, starter.value(document.relativePath));
        }
        QCOMPARE(starter.size(), 3);
        // As the template records them when it makes the vault.
        QVERIFY(recordTemplateStarterChapter(root, starter.keys()));

        HelperChild child(u"legacy_import_child"_s, {folder.filePath(u"child.ini"_s), root, u"3"_s, killedAfter});
        QVERIFY(child.waitFor("written"));
        QVERIFY(child.kill());
        QVERIFY(QFileInfo::exists(root + u'/' + kJournal));
        for (auto it = starter.cbegin(); it != starter.cend(); ++it)
            QVERIFY2(!QFileInfo::exists(root + u'/' + it.key()), qPrintable(it.key()));

        TestApp reopened([&](PreferenceStore &p) { p.setValue(u"tovi.projectRoot"_s, root); });
        BackgroundWriter::flushAll();
        QVERIFY(!QFileInfo::exists(root + u'/' + kJournal));
        for (auto it = starter.cbegin(); it != starter.cend(); ++it) {
            if (finished)
                QVERIFY2(!QFileInfo::exists(root + u'/' + it.key()), qPrintable(it.key()));
            else
                QCOMPARE(readTestFile(root + u'/' + it.key()), it.value());
        }
        if (!finished)
            QVERIFY2(reopened->shell().statusText().contains(u"，放回 3 个占位章文件"_s),
                     qPrintable(reopened->shell().statusText()));
        const QStringList names = QDir(root + u"/01_正文卷"_s).entryList(QDir::Files);
        QCOMPARE(names.size(), finished ? 9 : 3);
        QVERIFY(backgroundWorkSettled());
    }
};

QTEST_GUILESS_MAIN(TestLegacyImportRecovery)
#include "tst_legacy_import_recovery.moc"
