#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "ai/runs/AIWorkflowRecords.h"
#include "manuscript/ManuscriptRecords.h"
#include "manuscript/ManuscriptTopic.h"
#include "support/HelperChild.h"
#include "support/TestApp.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// The export as the program makes it, in a process of its own.
class Child : public HelperChild
{
public:
    Child(const QString &folder, const QString &root, const QString &output, bool markers, const QString &point,
          const QString &format = u"markdown"_s, int exportsBefore = 0)
        : HelperChild(u"manuscript_export_kill_child"_s, {folder + u"/child.ini"_s, root, output,
                                                          markers ? u"1"_s : u"0"_s, point, format,
                                                          QString::number(exportsBefore)})
    {
    }
};

// The delivery as the next session reads it, as the bench does: the vault
// opened, the preview rebuilt, the delivered file's check waited for.
ManuscriptDeliveryFreshness deliveryInTheNextSession(const QString &root, ManuscriptExportFormat format)
{
    TestApp app;
    app->vault().projectRoot = root;
    app->vault().hasProjectRootConfigured = true;
    app->openVaultAtLaunch();
    ManuscriptTopic &manuscript = app->manuscript();
    ManuscriptBuildOptions options = manuscript.manuscriptBuildOptions();
    options.format = format;
    manuscript.manuscriptBuildOptions = options;
    const ManuscriptAssemblyManifest manifest = manuscript.rebuildManuscriptBuildPreview();
    if (!manuscript.latestManuscriptExportReceiptArtifact())
        return {};
    ManuscriptDeliveryFreshness freshness = manuscript.currentManuscriptDeliveryFreshness(manifest);
    for (int round = 0; round < 5 && freshness.status == u"核对中"_s; ++round) {
        const int revision = manuscript.deliveryCheckRevision();
        QSignalSpy changes(&manuscript, &Topic::changed);
        while (manuscript.deliveryCheckRevision() == revision && changes.wait(10000)) {
        }
        freshness = manuscript.currentManuscriptDeliveryFreshness(manifest);
    }
    return freshness;
}

} // namespace

// An export commits its output, then the receipt that vouches for it. A kill
// between the two leaves a receipt behind its file; the next session never
// reads that delivery as "一致".
class TestManuscriptExportKill : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_folder;
    QString root() const { return m_folder.filePath(u"书稿"_s); }
    QString output() const { return root() + u"/导出/书.md"_s; }

private Q_SLOTS:
    void aReceiptBehindItsFileIsNeverConsistent_data()
    {
        QTest::addColumn<bool>("bookChanged");  // a chapter edited between the two exports
        QTest::addColumn<bool>("markers");      // the second export's source markers
        QTest::addColumn<QString>("point");     // where the second export is killed; "-": not killed
        QTest::addColumn<QString>("status");
        QTest::newRow("not killed") << true << true << u"-"_s << u"一致"_s;
        QTest::newRow("book changed, killed between the commits") << true << true << u"committed"_s << u"需重导"_s;
        QTest::newRow("same book in other bytes, killed between the commits")
            << false << false << u"committed"_s << u"需重导"_s;
    }
    void aReceiptBehindItsFileIsNeverConsistent()
    {
        QFETCH(bool, bookChanged);
        QFETCH(bool, markers);
        QFETCH(QString, point);
        QFETCH(QString, status);
        QDir(root()).removeRecursively();
        writeTestFile(root() + u"/.norvelle/project.json"_s, "{}");
        writeTestFile(root() + u"/01_正文卷/第1章_雨夜.md"_s, u"# 第1章 雨夜\n\n　　雨下了一夜。"_s.toUtf8());
        writeTestFile(root() + u"/01_正文卷/第2章_天晴.md"_s, u"# 第2章 天晴\n\n　　天亮了。"_s.toUtf8());
        {
            Child first(m_folder.path(), root(), output(), true, u"-"_s);
            QVERIFY2(first.waitFor("finished:已导出"), qPrintable(first.line()));
            QVERIFY2(first.finishedNormally(), qPrintable(first.outcome()));
        }
        const QByteArray firstOutput = readTestFile(output());
        const QByteArray firstReceipt = readTestFile(output() + u".norvelle-export.json"_s);
        QVERIFY(!firstReceipt.isEmpty());

        if (bookChanged)
            writeTestFile(root() + u"/01_正文卷/第2章_天晴.md"_s, u"# 第2章 天晴\n\n　　天亮了，雨停了。"_s.toUtf8());
        {
            Child second(m_folder.path(), root(), output(), markers, point);
            if (point == u"-"_s) {
                QVERIFY2(second.waitFor("finished:已导出"), qPrintable(second.line()));
                QVERIFY2(second.finishedNormally(), qPrintable(second.outcome()));
            } else {
                QVERIFY2(second.waitFor("stopped"), qPrintable(second.line()));
                QVERIFY(second.kill());
                // Killed between the commits: the new file, and beside it no
                // longer the old receipt but one that vouches for no file.
                QVERIFY(readTestFile(output()) != firstOutput);
                const QByteArray left = readTestFile(output() + u".norvelle-export.json"_s);
                QVERIFY(left != firstReceipt);
                const auto pending = json::fromJsonBytes<ManuscriptExportReceipt>(left);
                QVERIFY(pending);
                QCOMPARE(pending->outputSHA256, QString());
            }
        }

        // The next session opens the vault and reads the delivery as the bench does.
        const ManuscriptDeliveryFreshness freshness = deliveryInTheNextSession(root(), ManuscriptExportFormat::markdown);
        QCOMPARE(freshness.status, status);
        QCOMPARE(freshness.isFresh, status == u"一致"_s);
    }

    // The same kill, again and again, right after an export of the same
    // book: a DOCX written again within the second holds the same bytes
    // under a new file, which the receipt left there never hashed. The
    // delivery never reads "一致" then, and the output can be exported again.
    void aKillLoopBetweenTheCommitsNeverReadsConsistent()
    {
        const QString format = u"docx"_s;
        const QString file = root() + u"/导出/书.docx"_s;
        QDir(root()).removeRecursively();
        writeTestFile(root() + u"/.norvelle/project.json"_s, "{}");
        writeTestFile(root() + u"/01_正文卷/第1章_雨夜.md"_s, u"# 第1章 雨夜\n\n　　雨下了一夜。"_s.toUtf8());
        writeTestFile(root() + u"/01_正文卷/第2章_天晴.md"_s, u"# 第2章 天晴\n\n　　天亮了。"_s.toUtf8());
        for (int kill = 0; kill < 4; ++kill) {
            {
                Child child(m_folder.path(), root(), file, true, u"committed"_s, format, 1);
                QVERIFY2(child.waitFor("stopped"), qPrintable(child.line()));
                QVERIFY(child.kill());
            }
            const ManuscriptDeliveryFreshness freshness = deliveryInTheNextSession(root(), ManuscriptExportFormat::docx);
            QVERIFY2(freshness.status == u"需重导"_s, qPrintable(u"kill %1: "_s.arg(kill) + freshness.status + u"："_s +
                                                             freshness.title + u" · "_s + freshness.detail));
            QVERIFY(!freshness.isFresh);
            QVERIFY2(freshness.detail.contains(u"上次导出在写完收据前中断"_s), qPrintable(freshness.detail));
        }
        // Exported again to its end, the delivery reads "一致".
        {
            Child child(m_folder.path(), root(), file, true, u"-"_s, format, 0);
            QVERIFY2(child.waitFor("finished:已导出"), qPrintable(child.line()));
            QVERIFY2(child.finishedNormally(), qPrintable(child.outcome()));
        }
        QCOMPARE(deliveryInTheNextSession(root(), ManuscriptExportFormat::docx).status, u"一致"_s);
    }
};

QTEST_GUILESS_MAIN(TestManuscriptExportKill)
#include "tst_manuscript_export_kill.moc"
