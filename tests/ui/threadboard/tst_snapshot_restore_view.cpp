#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "ai/review/AIReviewTopic.h"
#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "editor/views/ElidedLabel.h"
#include "support/AppDataHome.h"
#include "support/VaultFixture.h"
#include "ui/DesignComponents.h"
#include "ui/LabelFitTestSupport.h"
#include "ui/LazySectionColumn.h"
#include "ui/shell/ShellSheets.h"
#include "ui/threadboard/ComparisonAndSnapshotViews.h"
#include "vault/HistoryTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kFileA = u"01_正文卷/第1章.md"_s;
const QString kFileB = u"01_正文卷/第2章.md"_s;

// Two chapters with snapshots of their own in the index and, beside the
// second, a copy of the old kind; the second is open in the editor.
struct SnapshotBook {
    VaultFixture vault;
    HistoryTopic &history = vault.model().history();

    SnapshotBook()
    {
        vault.vault().loadProjectMetadata();
        vault.writeText(kFileA, u"第一章的正文。"_s);
        vault.writeText(u"01_正文卷/第2章_旧.bak"_s, u"第二章很早的备份。"_s);
        QVERIFY(history.snapshotFile(vault.path(kFileA), u"第一章的旧稿。"_s, u"AI 写入"_s, u"ai-review"_s));
        QVERIFY(history.snapshotFile(vault.path(kFileB), u"第二章的旧稿。"_s, u"定稿"_s, u"chapter-finalization"_s));
        QVERIFY(vault.openDocument(kFileB, u"第二章的正文。"_s));
    }

    // Waits for the sheet's first listing: a delayed step scheduled after the
    // sheet's own, with the same delay, runs after it.
    bool firstListingPassed()
    {
        bool ran = false;
        vault.model().shell().scheduleAfterWorkspaceTransition(false, std::chrono::milliseconds(80),
                                                               [&ran] { ran = true; });
        return QTest::qWaitFor([&ran] { return ran; }, 5000);
    }
};

QPushButton *restoreButton(SnapshotRestoreView &view, int row)
{
    QWidget *widget = view.rowWidget(row);
    return widget ? widget->findChild<QPushButton *>(u"snapshotRow.restore"_s) : nullptr;
}

} // namespace

class TestSnapshotRestoreView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QVERIFY(useFreshApplicationFolder(m_data)); }

    // A list left from chapter 1 is never offered while chapter 2 is open.
    void rowsOfAnotherFileAreNeverShown()
    {
        SnapshotBook book;
        book.history.refreshFileSnapshots(true);
        QCOMPARE(book.history.snapshots().size(), 2); // chapter 2's own and its old copy
        // What a listing of chapter 1 left behind.
        QVERIFY(book.vault.editor().openFile(book.vault.path(kFileA)));
        book.history.refreshFileSnapshots(true);
        const QList<FileSnapshot> ofA = book.history.snapshots();
        QCOMPARE(ofA.size(), 1);
        QVERIFY(book.vault.editor().openFile(book.vault.path(kFileB)));
        book.history.snapshots = ofA;

        SnapshotRestoreView view(book.vault.model());
        QVERIFY(view.showsEmptyState());
        QVERIFY(view.rows().isEmpty());
        view.resize(760, 560);
        view.show();
        QVERIFY(book.firstListingPassed());
        // The unforced listing finds chapter 2 unchanged and keeps the list:
        // still none of its rows is offered.
        QVERIFY(view.rows().isEmpty());
        QVERIFY(view.showsEmptyState());
        view.refreshButton()->click();
        QCOMPARE(book.history.snapshotStatus(), u"已找到 2 个快照："_s + kFileB);
        QCOMPARE(view.statusLine()->text(), book.history.snapshotStatus());
        QCOMPARE(view.rows().size(), 2);
        for (const FileSnapshot &row : view.rows())
            QCOMPARE(row.originalRelativePath, kFileB);
        QVERIFY(!view.showsEmptyState());
    }

    // "刷新" always reads the list again.
    void refreshAlwaysReloads()
    {
        SnapshotBook book;
        SnapshotRestoreView view(book.vault.model());
        view.resize(760, 560);
        view.show();
        QVERIFY(book.firstListingPassed());
        QCOMPARE(view.rows().size(), 2);
        book.history.snapshots = QList<FileSnapshot>{};
        QVERIFY(view.showsEmptyState());
        book.history.refreshFileSnapshots(false); // nothing changed on disk: kept as it is
        QVERIFY(view.showsEmptyState());
        view.refreshButton()->click();
        QCOMPARE(view.rows().size(), 2);
        QVERIFY(!view.showsEmptyState());
    }

    // A forged restore of chapter 1's snapshot while chapter 2 is open is
    // refused; nothing else changes.
    void aSnapshotOfAnotherFileIsRefused()
    {
        SnapshotBook book;
        QVERIFY(book.vault.editor().openFile(book.vault.path(kFileA)));
        book.history.refreshFileSnapshots(true);
        const FileSnapshot ofA = book.history.snapshots().value(0);
        QCOMPARE(ofA.originalRelativePath, kFileA);
        QVERIFY(book.vault.editor().openFile(book.vault.path(kFileB)));
        book.history.refreshFileSnapshots(true);
        const QList<FileSnapshot> listed = book.history.snapshots();
        const QString mainStatus = book.vault.model().shell().statusText();
        book.history.restoreFileSnapshotAsProposal(ofA);
        QCOMPARE(book.history.snapshotStatus(), u"快照不属于当前打开的文件，未恢复"_s);
        QVERIFY(!book.vault.model().aiReview().aiReview().isPending());
        QCOMPARE(book.history.snapshots(), listed);
        QCOMPARE(book.vault.model().shell().statusText(), mainStatus);
        QCOMPARE(book.vault.editor().currentEditorPlainText(), u"第二章的正文。"_s);
    }

    // Chapter 2's snapshot and its old copy, through their rows' buttons:
    // the review of the open file; the file and the editor stay as they were.
    void restoringGoesToTheReview_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("text");
        QTest::newRow("index record") << u"定稿前"_s << u"第二章的旧稿。"_s;
        QTest::newRow("old copy beside the file") << u"兼容旧备份"_s << u"第二章很早的备份。"_s;
    }
    void restoringGoesToTheReview()
    {
        QFETCH(QString, source);
        QFETCH(QString, text);
        SnapshotBook book;
        // Unsaved edits: "第二章的正文。" becomes "第二章改了一半的正文。".
        QVERIFY(book.vault.editor().applyLiveEditorPatch(3, 3, u"改了一半"_s));
        SnapshotRestoreView view(book.vault.model());
        view.resize(760, 560);
        view.show();
        QVERIFY(book.firstListingPassed());
        int row = -1;
        for (int i = 0; i < view.rows().size(); ++i) {
            if (view.rows()[i].sourceText == source)
                row = i;
        }
        QVERIFY(row >= 0);
        QPushButton *restore = restoreButton(view, row);
        QVERIFY(restore);
        QCOMPARE(restore->text(), u"恢复到审阅"_s);
        const QByteArray before = book.vault.read(kFileB);
        restore->click();
        const AIReviewTopic &review = book.vault.model().aiReview();
        QVERIFY(review.aiReview().isPending());
        QCOMPARE(review.aiReview().targetFilePath, kFileB);
        QCOMPARE(review.aiReview().sourceAction, u"快照恢复："_s + view.rows()[row].name);
        QCOMPARE(review.aiReview().variants.value(0).text, text);
        QCOMPARE(review.aiReview().baseText, u"第二章改了一半的正文。"_s);
        QCOMPARE(book.vault.model().shell().rightPanelMode(), RightPanelMode::aiReview);
        QCOMPARE(book.vault.model().shell().statusText(),
                 u"请在提案差异中确认是否恢复快照；应用前会再保留恢复前快照"_s);
        QCOMPARE(book.vault.read(kFileB), before);
        QCOMPARE(book.vault.editor().currentEditorPlainText(), u"第二章改了一半的正文。"_s);
    }

    // A copy deleted after the list was built: the failure, no proposal.
    void aDeletedCopyFails()
    {
        SnapshotBook book;
        SnapshotRestoreView view(book.vault.model());
        view.resize(760, 560);
        view.show();
        QVERIFY(book.firstListingPassed());
        QVERIFY(QFile::remove(view.rows().value(0).url));
        restoreButton(view, 0)->click();
        QVERIFY(book.history.snapshotStatus().startsWith(u"快照恢复失败："_s));
        QVERIFY(book.history.snapshotStatus().size() > u"快照恢复失败："_s.size());
        QVERIFY(!book.vault.model().aiReview().aiReview().isPending());
    }

    // Orange for a snapshot taken before a restore, the accent colour otherwise.
    void theIconColour_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("tone");
        QTest::newRow("快照恢复前") << u"snapshot-restore"_s << u"快照恢复前"_s << int(ToneColor::orange);
        QTest::newRow("备份恢复前") << u"backup-restore"_s << u"备份恢复前"_s << int(ToneColor::orange);
        QTest::newRow("AI 写入前") << u"ai-review"_s << u"AI 写入前"_s << int(ToneColor::accent);
        QTest::newRow("定稿前") << u"chapter-finalization"_s << u"定稿前"_s << int(ToneColor::accent);
        QTest::newRow("覆盖写入前") << u"file-overwrite"_s << u"覆盖写入前"_s << int(ToneColor::accent);
        QTest::newRow("项目快照") << QString() << u"项目快照"_s << int(ToneColor::accent);
    }
    void theIconColour()
    {
        QFETCH(QString, source);
        QFETCH(QString, label);
        QFETCH(int, tone);
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        QVERIFY(vault.openDocument(kFileA, u"正文。"_s));
        QVERIFY(vault.model().history().snapshotFile(vault.path(kFileA), u"旧稿。"_s, u"原因"_s, source));
        vault.model().history().refreshFileSnapshots(true);
        SnapshotRestoreView view(vault.model());
        view.resize(760, 560);
        view.show();
        QCOMPARE(view.rows().size(), 1);
        QWidget *row = view.rowWidget(0);
        QVERIFY(row);
        QCOMPARE(row->findChild<QLabel *>(u"snapshotRow.source"_s)->text(), label);
        QCOMPARE(row->findChild<QLabel *>(u"snapshotRow.icon"_s)->property("tone").toInt(), tone);
        // The snapshotted file's path has room on the row.
        auto *path = row->findChild<ElidedLabel *>(u"snapshotRow.path"_s);
        QVERIFY(path);
        QCOMPARE(path->fullText(), kFileA);
        QTRY_VERIFY(path->width() > 0);
    }

    // Every row shows its name, date · size, source tag and path whole (the
    // path cut in its middle only), also when the details stack in a column:
    // at its least (440 × 400), at the sheet's size (760 × 560) and back.
    void rowsHoldTheirLines()
    {
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        const QString file = u"01_正文卷/第一卷 雨夜出城之后的那一场很长的追逐/第12章_城门口的最后一盏灯.md"_s;
        QVERIFY(vault.openDocument(file, u"正文。"_s));
        HistoryTopic &history = vault.model().history();
        QVERIFY(history.snapshotFile(vault.path(file), u"旧稿一。"_s, u"应用 AI 审阅前"_s, u"ai-review"_s));
        QVERIFY(history.snapshotFile(vault.path(file), u"旧稿二。"_s, u"备份恢复应用前"_s, u"backup-restore"_s));
        QVERIFY(history.snapshotFile(vault.path(file), u"旧稿三。"_s, u"定稿"_s, u"chapter-finalization"_s));
        history.refreshFileSnapshots(true);
        SnapshotRestoreView view(vault.model());
        view.resize(440, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.rows().size(), 3);
        for (const QSize size : {QSize(440, 400), QSize(760, 560), QSize(440, 400)}) {
            view.resize(size);
            QTRY_VERIFY(view.rowWidget(2) && view.rowWidget(2)->isVisible());
            for (int row = 0; row < 3; ++row) {
                QWidget *widget = view.rowWidget(row);
                QVERIFY(widget->findChild<QLabel *>(u"snapshotRow.date"_s)->isVisible());
                QVERIFY(widget->findChild<QLabel *>(u"snapshotRow.source"_s)->isVisible());
                QVERIFY(widget->findChild<QLabel *>(u"snapshotRow.path"_s)->isVisible());
            }
            QTRY_VERIFY2(clippedLabels(view).isEmpty(), qPrintable(clippedLabels(view).join(u"\n"_s)));
        }
    }

    // Without an open file: "没有打开文件" and the empty state.
    void noFileOpen()
    {
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        HistoryTopic &history = vault.model().history();
        history.snapshotStatus = u"正在加载当前文件快照..."_s;
        SnapshotRestoreView view(vault.model());
        view.show();
        QTRY_COMPARE(view.statusLine()->text(), u"没有打开文件"_s);
        QVERIFY(view.showsEmptyState());
        QVERIFY(view.emptyState()->findChild<QLabel *>(u"snapshotRestore.emptyTitle"_s)->text() == u"暂无快照"_s);
        // A second, unforced listing of the same state still rewrites the line.
        history.snapshotStatus = u"正在加载当前文件快照..."_s;
        history.refreshFileSnapshots(false);
        QCOMPARE(history.snapshotStatus(), u"没有打开文件"_s);
    }

    // A sheet closed within 80 ms lists nothing.
    void closedWithinTheDelayListsNothing()
    {
        SnapshotBook book;
        book.history.snapshotStatus = u"正在加载当前文件快照..."_s;
        SnapshotRestoreView view(book.vault.model());
        view.show();
        view.close();
        QVERIFY(book.firstListingPassed());
        QCOMPARE(book.history.snapshotStatus(), u"正在加载当前文件快照..."_s);
    }

    // A chapter past what the editor opens: the failed open brings up the
    // sheet for that file, whose rows write their snapshot into the file;
    // the file then opens and the sheet goes.
    void aChapterTooLargeToOpenGetsItsSheet()
    {
        SnapshotBook book;
        QWidget window;
        window.resize(1000, 700);
        ShellSheets sheets(book.vault.model(), &window);
        window.show();
        const QByteArray huge = QString(int(EditorTopic::kMaxDocumentBytes / 3) + 1, u'雨').toUtf8();
        book.vault.write(kFileA, huge);
        QVERIFY(!book.vault.editor().openFile(book.vault.path(kFileA)));
        QTRY_VERIFY(sheets.unopenableFileSnapshots() && sheets.unopenableFileSnapshots()->isVisible());
        SnapshotRestoreView *view = sheets.unopenableFileSnapshots();
        QVERIFY(book.firstListingPassed());
        QCOMPARE(view->statusLine()->text(), kFileA + u" 过大，编辑器无法打开；已找到 1 个快照"_s);
        QCOMPARE(view->rows().size(), 1);
        QCOMPARE(view->rows().first().originalRelativePath, kFileA);
        // The open file's list is not this sheet's.
        QCOMPARE(book.vault.editor().selectedURL(), book.vault.path(kFileB));
        QPushButton *restore = restoreButton(*view, 0);
        QVERIFY(restore);
        QCOMPARE(restore->text(), u"恢复到文件"_s);
        QPointer<SnapshotRestoreView> guard(view);
        restore->click();
        QCOMPARE(book.vault.read(kFileA), u"第一章的旧稿。"_s.toUtf8());
        QCOMPARE(book.vault.editor().selectedURL(), book.vault.path(kFileA));
        QCOMPARE(book.vault.editor().currentEditorPlainText(), u"第一章的旧稿。"_s);
        QVERIFY(book.vault.model().shell().statusText().startsWith(u"已把快照恢复到文件："_s));
        QTRY_VERIFY(!guard);
        QVERIFY(!sheets.unopenableFileSnapshots());
        // What the file held is a snapshot of its own.
        QStringList sources;
        for (const FileSnapshot &snapshot : book.history.fileSnapshots(book.vault.path(kFileA)))
            sources.append(snapshot.sourceText);
        QVERIFY2(sources.contains(u"快照恢复前"_s), qPrintable(sources.join(u", "_s)));
    }

private:
    QTemporaryDir m_data;
};

QTEST_MAIN(TestSnapshotRestoreView)
#include "tst_snapshot_restore_view.moc"
