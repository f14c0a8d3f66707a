#include <algorithm>
#include <sys/inotify.h>
#include <unistd.h>

#include <QDir>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include "app/Clock.h"
#include "app/LaunchHold.h"
#include "app/TaskStarter.h"
#include "chapters/ChapterIdentity.h"
#include "intelligence/IntelligenceTopic.h"
#include "intelligence/StoredSemanticIndex.h"
#include "intelligence/ProjectIntelligenceService.h"
#include "intelligence/SemanticIndexRefresh.h"
#include "intelligence/VaultSearchSources.h"
#include "manuscript/ManuscriptAssembly.h"
#include "manuscript/ManuscriptTopic.h"
#include "support/FileTimes.h"
#include "support/TestApp.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace PIS = ProjectIntelligenceService;

namespace {

const QDateTime kNow(QDate(2025, 6, 1), QTime(8, 30, 0));

void writeBook(const QString &root)
{
    writeTestFile(root + u"/00_大纲与设定/总纲.md"_s, "# 总纲\n雨夜开篇。");
    writeTestFile(root + u"/01_正文卷/第1章_雨夜.md"_s, "# 雨夜\n风起。");
    writeTestFile(root + u"/01_正文卷/第2章_山路.md"_s, "# 山路\n天晴。");
    writeTestFile(root + u"/01_正文卷/第10章_归来.md"_s, "# 归来\n夜深。");
    writeTestFile(root + u"/02_第二卷/第11章_远行.md"_s, "# 远行\n出城。");
}

// The snapshot without what every build makes anew (the warnings' ids).
ProjectIntelligenceSnapshot withoutWarningIds(ProjectIntelligenceSnapshot snapshot)
{
    for (ProjectHealthWarning &warning : snapshot.warnings)
        warning.id.clear();
    return snapshot;
}

// The same for a preview (the manifest's issue ids).
ManuscriptBuildPreview withoutIssueIds(ManuscriptBuildPreview preview)
{
    for (ManuscriptAssemblyIssue &issue : preview.assemblyManifest.issues)
        issue.id.clear();
    return preview;
}

// How often the folder at `watch` was opened for a listing, from its
// inotify watch (IN_OPEN and IN_CLOSE_NOWRITE on the folder itself: with
// the closes between them, the opens of listings one after another are not
// merged into one event).
int folderListings(int watch)
{
    int listings = 0;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t length = read(watch, buffer, sizeof buffer);
        if (length <= 0)
            return listings;
        for (ssize_t at = 0; at < length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            if ((event->mask & IN_OPEN) && (event->mask & IN_ISDIR) && event->len == 0)
                ++listings;
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
}

TestApp::Prepare openingVault(const QString &root)
{
    return [root](PreferenceStore &p) {
        p.setValue(u"tovi.projectRoot"_s, root);
        p.setValue(u"tovi.openLastFileOnLaunch"_s, false);
    };
}

// Which of the open's three results hold the file at `relativePath`.
QStringList resultsHolding(AppModel &model, const QString &relativePath)
{
    QStringList holding;
    const QList<ProjectIndexedFile> &files = model.intelligence().projectIntelligence().files;
    if (std::any_of(files.cbegin(), files.cend(),
                    [&](const ProjectIndexedFile &file) { return file.relativePath == relativePath; }))
        holding.append(u"snapshot"_s);
    const QList<ProjectSemanticIndexEntry> entries =
        semanticIndexOf(model.intelligence().projectSemanticIndex(), model.intelligence().storedProjectSemanticIndex)
            .entries;
    if (std::any_of(entries.cbegin(), entries.cend(),
                    [&](const ProjectSemanticIndexEntry &entry) { return entry.sourceID == relativePath; }))
        holding.append(u"index"_s);
    const QList<ManuscriptBuildPreviewItem> &items = model.manuscript().manuscriptBuildPreview().items;
    if (std::any_of(items.cbegin(), items.cend(),
                    [&](const ManuscriptBuildPreviewItem &item) { return item.relativePath == relativePath; }))
        holding.append(u"preview"_s);
    return holding;
}

const QStringList kAllThree{u"snapshot"_s, u"index"_s, u"preview"_s};

} // namespace

// The open's refreshes (project snapshot, semantic index, build preview)
// share one walk of the vault.
class TestOpenPipelineWalk : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aSharedWalkGivesWhatAnOwnWalkGives_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::newRow("a book") << QStringList{};
        // Beside its receipt an export is no part of the book: the receipts
        // come from the shared walk's folder listings.
        QTest::newRow("an earlier export") << QStringList{u"导出/全书.md"_s, u"导出/全书.md.norvelle-export.json"_s};
        QTest::newRow("names the walk leaves out")
            << QStringList{u".hidden/第3章.md"_s, u"build/第4章.md"_s, u"node_modules/说明.md"_s,
                           u"01_正文卷/第3章_候选稿.md"_s, u"01_正文卷/插图.png"_s};
    }

    void aSharedWalkGivesWhatAnOwnWalkGives()
    {
        QFETCH(QStringList, files);
        const Clock::Override clock(kNow);
        QTemporaryDir vault;
        const QString root = vault.path();
        writeBook(root);
        for (const QString &file : std::as_const(files))
            writeTestFile(root + u'/' + file, "# 另一份\n正文。");
        VaultSearchSources::SharedWalk walk(root, exportReceiptPath(QString()));
        walk.release();

        QCOMPARE(withoutWarningIds(PIS::buildSnapshotWith(root, 0, 0, nullptr, {}, &walk)),
                 withoutWarningIds(PIS::buildSnapshotWith(root, 0, 0, nullptr)));
        bool settledShared = false;
        bool settledOwn = false;
        QCOMPARE(SemanticIndexRefresh::indexInputs(root, {}, {}, std::nullopt, &settledShared, &walk),
                 SemanticIndexRefresh::indexInputs(root, {}, {}, std::nullopt, &settledOwn));
        QCOMPARE(settledShared, settledOwn);
        const ManuscriptBuildOptions options;
        const ManuscriptBuildPreview shared = withoutIssueIds(PIS::buildManuscriptPreview(
            root, options, {}, {}, PIS::FileCacheSave::beforeReturn, PIS::IdentityStoreWrite::beforeReturn, &walk));
        const ManuscriptBuildPreview own = withoutIssueIds(PIS::buildManuscriptPreview(root, options, {}));
        QCOMPARE(shared, own);
        QVERIFY(!shared.items.isEmpty());
    }

    // Callers that ask before the release wait for it, and one walk serves
    // them all: it sees a file written after they asked.
    void theWalkIsTakenOnceAfterTheRelease()
    {
        QTemporaryDir vault;
        const QString root = vault.path();
        writeBook(root);
        const int watch = inotify_init1(IN_NONBLOCK);
        QVERIFY(watch >= 0);
        const auto closeWatch = qScopeGuard([watch] { close(watch); });
        QVERIFY(inotify_add_watch(watch, QFile::encodeName(root).constData(), IN_OPEN | IN_CLOSE_NOWRITE) >= 0);

        VaultSearchSources::SharedWalk walk(root, QString());
        constexpr int kCallers = 3;
        QList<QList<VaultSearchSources::StampedSearchableFile>> lists(kCallers);
        QThreadPool callers;
        callers.setMaxThreadCount(kCallers);
        QSemaphore asking;
        for (int i = 0; i < kCallers; ++i)
            callers.start([&walk, &lists, &asking, i] {
                asking.release();
                lists[i] = walk.files();
            });
        asking.acquire(kCallers);
        writeTestFile(root + u"/02_第二卷/第12章_新写.md"_s, "# 新写\n正文。");
        walk.release();
        QVERIFY(callers.waitForDone(20000));

        QCOMPARE(folderListings(watch), 1);
        const QList<VaultSearchSources::StampedSearchableFile> own =
            VaultSearchSources::vaultSearchableFilesWithStamps(root);
        QCOMPARE(own.size(), 6);
        for (const QList<VaultSearchSources::StampedSearchableFile> &list : std::as_const(lists)) {
            QCOMPARE(list.size(), own.size());
            for (qsizetype i = 0; i < own.size(); ++i) {
                QCOMPARE(list.at(i).file, own.at(i).file);
                QCOMPARE(list.at(i).stamp, own.at(i).stamp);
            }
        }
    }

    // A file written before the open's refreshes start is in all three of
    // their results, at the open and at a later run of the pipeline; and the
    // three list the vault's folders once between them.
    void theOpensRefreshesSeeTheVaultAsItIsWhenTheyStart()
    {
        struct Ending {
            ~Ending() { LaunchHold::release(); }
        } ending;
        QTemporaryDir vault;
        const QString root = vault.path();
        writeBook(root);
        LaunchHold::hold();
        TestApp app(openingVault(root));
        AppModel &model = app.model();
        QSignalSpy ran(&model, &AppModel::projectOpenPipelineRan);
        // The open is loaded and its pipeline waits for the hold.
        bool behind = false;
        startTask(&model, [&] { behind = true; });
        QTRY_VERIFY(behind);
        QCOMPARE(ran.count(), 0);
        writeTestFile(root + u"/02_第二卷/第12章_新写.md"_s, "# 新写\n正文。");
        LaunchHold::release();
        QCOMPARE(ran.count(), 1);
        QVERIFY(backgroundWorkSettled());
        QCOMPARE(resultsHolding(model, u"02_第二卷/第12章_新写.md"_s), kAllThree);

        // A later run of the pipeline walks again (the build preview runs
        // only while it has none).
        const auto runAgain = [&model, &root] {
            model.manuscript().manuscriptBuildPreview = ManuscriptBuildPreview{};
            model.runProjectOpenPipeline(model.vault().projectOpenPipelineGeneration, QDir::cleanPath(root));
        };
        writeTestFile(root + u"/02_第二卷/第13章_再写.md"_s, "# 再写\n正文。");
        runAgain();
        QCOMPARE(ran.count(), 2);
        QVERIFY(backgroundWorkSettled());
        QCOMPARE(resultsHolding(model, u"02_第二卷/第13章_再写.md"_s), kAllThree);

        // Over an unchanged vault nothing but the one walk lists a folder,
        // once the index was built from files old enough to keep it by.
        QTRY_VERIFY(allFilesSettled(root));
        runAgain();
        QVERIFY(backgroundWorkSettled());
        const int watch = inotify_init1(IN_NONBLOCK);
        QVERIFY(watch >= 0);
        const auto closeWatch = qScopeGuard([watch] { close(watch); });
        QVERIFY(inotify_add_watch(watch, QFile::encodeName(root + u"/02_第二卷"_s).constData(),
                                  IN_OPEN | IN_CLOSE_NOWRITE) >= 0);
        runAgain();
        QCOMPARE(ran.count(), 4);
        QVERIFY(backgroundWorkSettled());
        QCOMPARE(folderListings(watch), 1);
        QCOMPARE(resultsHolding(model, u"02_第二卷/第13章_再写.md"_s), kAllThree);
    }
};

QTEST_GUILESS_MAIN(TestOpenPipelineWalk)
#include "tst_open_pipeline_walk.moc"
