/*
 * Builds small books on disk and checks what ProjectIntelligenceService makes of them: sections,
 * identities, issues, the preview and the stores below .norvelle. The tests about reuse get the
 * same result by two routes, one starting from kept values and one reading the files anew, and
 * demand equality once issue ids are cleared. They pin the clock, write files, wait until these
 * have settled, build to fill what is kept, make one named change and then build by both routes.
 * Kept values belong to a vault's path, so a renamed or copied folder stands in for a new process.
 */
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "app/BackgroundWriter.h"
#include "app/Clock.h"
#include "app/FileContentCache.h"
#include "app/JsonStore.h"
#include "app/JsonWriter.h"
#include "chapters/BinderOrder.h"
#include "chapters/ChapterIdentity.h"
#include "chapters/ChapterRecords.h"
#include "intelligence/ProjectIntelligenceService.h"
#include "manuscript/ManuscriptAssembly.h"
#include "manuscript/ManuscriptCandidates.h"
#include "manuscript/ManuscriptReceipts.h"
#include "support/FileTimes.h"
#include "support/ScratchFileSystem.h"
#include "support/VaultFixture.h"

using namespace Qt::StringLiterals;
namespace PIS = ProjectIntelligenceService;

namespace {

// 第一章 in GBK: not UTF-8.
const QByteArray kGbk("\xb5\xda\xd2\xbb\xd5\xc2");

// Read as local time. It appears again as 2024-01-05 21:30 in manifests and as 20240105-2130 in
// the default export name.
const QDateTime kPinned(QDate(2024, 1, 5), QTime(21, 30));

// Three chapters of one volume, the second with an outline, all settled.
bool writeThreeChapters(const QString &vault)
{
    // Takes a plain folder path instead of a VaultFixture, for the tests that later rename the
    // whole vault folder.
    writeTestFile(vault + u"/01_正文卷/第1章_正文.md"_s, u"# 雨夜\n风起。"_s.toUtf8());
    writeTestFile(vault + u"/01_正文卷/第2章_正文.md"_s, u"# 山路\n天晴。"_s.toUtf8());
    writeTestFile(vault + u"/01_正文卷/第2章_细纲.md"_s, u"细纲"_s.toUtf8());
    writeTestFile(vault + u"/01_正文卷/第3章_正文.md"_s, u"# 归来\n夜深。"_s.toUtf8());
    // False when the files have not settled within 20 seconds, so callers wrap the call in
    // QVERIFY. Values of a file written a moment ago may not be kept, which would upset the tests
    // that count the files read.
    return QTest::qWaitFor([&vault] { return allFilesSettled(vault); }, 20000);
}

// Building also writes to disk: the identity store is there when this returns. The manifest file
// is a separate step, taken by writeAssemblyManifest.
ManuscriptAssemblyManifest build(const VaultFixture &vault, const ManuscriptBuildOptions &options = {})
{
    return PIS::buildAssemblyManifest(vault.root(), options, {});
}

// Keeps the order of the issues, so comparing the result with a list checks their order too.
QStringList titlesOf(const QList<ManuscriptAssemblyIssue> &issues)
{
    QStringList titles;
    for (const ManuscriptAssemblyIssue &issue : issues)
        titles.append(issue.title);
    return titles;
}

// The pointer leads into the manifest's own list. It is good only as long as that manifest lives
// unchanged; with a temporary manifest that means until the end of the full expression.
const ManuscriptAssemblySection *sectionAt(const ManuscriptAssemblyManifest &manifest, const QString &path)
{
    for (const ManuscriptAssemblySection &section : manifest.sections) {
        if (section.relativePath == path)
            return &section;
    }
    // Null when the path has no section, which is also what an unreadable file gives, so tests
    // check the pointer before using it.
    return nullptr;
}

// The manifest without what every build makes anew (issue ids).
ManuscriptAssemblyManifest withoutIssueIDs(ManuscriptAssemblyManifest manifest)
{
    // The manifest is taken by value, so clearing the ids leaves the caller's own manifest as it
    // was.
    for (ManuscriptAssemblyIssue &issue : manifest.issues)
        issue.id.clear();
    return manifest;
}

// The build of a process that never built this vault: nothing kept.
ManuscriptAssemblyManifest buildReadingEveryFile(const VaultFixture &vault, const ManuscriptBuildOptions &options)
{
    // Both copies of the kept values have to go, the one in memory and the one on disk, or the
    // next build could start from the one that is left. The identity store stays, so chapters keep
    // their ids and the result can be compared with an earlier build.
    FileContentCache::forgetVault(vault.root());
    QFile::remove(vault.path(u".norvelle/file_cache.json"_s));
    return build(vault, options);
}

// Five files in all, the number that the "metadata lines kept" row expects to be read again. Only
// chapter 1 has a metadata line, so it is the one whose length depends on stripMetadataLines.
void writeChapters(VaultFixture &vault)
{
    vault.writeText(u"01_正文卷/第1章_正文.md"_s, u"# 雨夜\n@tag: 雨\n风起。"_s);
    vault.writeText(u"01_正文卷/第1章_细纲.md"_s, u"细纲"_s);
    vault.writeText(u"01_正文卷/第2章_正文.md"_s, u"# 山路\n天晴。"_s);
    vault.writeText(u"01_正文卷/第3章_正文.md"_s, u"# 归来\n夜深。"_s);
    vault.writeText(u"00_设定/人物.md"_s, u"甲"_s);
}

// Every file below `from` (hidden ones too) copied to the same place below `to`.
void copyTree(const QString &from, const QString &to)
{
    // QDir::Hidden brings in .norvelle with its stores. Here `from` must have no slash at its end:
    // the part cut off is its exact length, so /t/a/书稿/x.md below /t/a/书稿 leaves /x.md, which is
    // put after `to`.
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        writeTestFile(to + file.sliced(from.size()), readTestFile(file));
    }
}

// What a refresh leaves: the preview it publishes and the two stores it
// writes (each manifest without its issue ids, which every build makes anew).
struct Refreshed {
    // A default-made Refreshed means that the write or the reading back failed. Two failures would
    // compare equal, so callers first check that manifestFile is not empty.
    ManuscriptBuildPreview preview;
    // Not the file's raw bytes: the file is decoded, its issue ids are cleared and the rest is
    // encoded again, as the ids of two builds differ.
    QByteArray manifestFile;
    // The raw bytes of the store, so record ids, order and layout all have to match.
    QByteArray identityFile;
};

// As the background refresh builds and writes (the identity store's write
// handed off and waited for after the manifest's), or, with `beforeReturn`,
// every store written before the build returns.
Refreshed refreshOf(const QString &root, const ManuscriptBuildOptions &options,
                    PIS::IdentityStoreWrite identityWrite = PIS::IdentityStoreWrite::handedOff)
{
    Refreshed refreshed;
    // The file cache is not saved here but left to the caller. A test that needs file_cache.json
    // on disk calls saveIfChanged itself.
    refreshed.preview =
        PIS::buildManuscriptPreview(root, options, {}, {}, PIS::FileCacheSave::byCaller, identityWrite);
    const bool manifestWritten = bool(PIS::writeAssemblyManifest(refreshed.preview.assemblyManifest, root));
    // Waits for the identity store's write that the build handed off; reading it below without
    // this could find an older store or none. It stands before the early return, so a failed
    // manifest write does not leave the other write under way while the test folder is being
    // removed.
    BackgroundWriter::flush(root + u"/.norvelle/chapter_identity.json"_s);
    if (!manifestWritten)
        return {};
    // The ids are cleared only after the write, so the file has been written with them, as in a
    // real refresh.
    refreshed.preview.assemblyManifest = withoutIssueIDs(refreshed.preview.assemblyManifest);
    // Read back from disk, so what is compared is what the file holds and not what the build
    // handed to the writer.
    const auto written =
        json::fromJsonBytes<ManuscriptAssemblyManifest>(readTestFile(root + u"/.norvelle/manuscript_assembly.json"_s));
    if (!written)
        return {};
    refreshed.manifestFile = *PIS::encodeManifestJSON(withoutIssueIDs(*written));
    refreshed.identityFile = readTestFile(root + u"/.norvelle/chapter_identity.json"_s);
    return refreshed;
}

} // namespace

// The assembly build of a vault: sections, identities, issues and verdict,
// the kept per-file values, the preview, the documents, the names and the
// manifest file.
class TestManuscriptAssembly : public QObject
{
    Q_OBJECT

private slots:
    void emptyVaultIsBlocked_data()
    {
        QTest::addColumn<bool>("outlines");
        QTest::addColumn<QStringList>("titles");
        // With outlines asked for, an empty vault gets a second issue about supplementary
        // material, placed after the blocking one.
        QTest::newRow("bodies only") << false << QStringList{u"没有可导出的文档"_s};
        QTest::newRow("outlines too") << true << QStringList{u"没有可导出的文档"_s, u"本次包含补充材料"_s};
    }

    void emptyVaultIsBlocked()
    {
        QFETCH(bool, outlines);
        QFETCH(QStringList, titles);
        VaultFixture vault;
        ManuscriptBuildOptions options;
        options.includeOutlines = outlines;
        const ManuscriptAssemblyManifest manifest = build(vault, options);
        QVERIFY(manifest.sections.isEmpty());
        QCOMPARE(manifest.includedCount, 0);
        QCOMPARE(manifest.excludedCount, 0);
        QCOMPARE(manifest.wordCount, 0);
        QCOMPARE(titlesOf(manifest.issues), titles);
        QCOMPARE(manifest.readinessLevel, u"阻塞"_s);
        // One in both rows: the note about supplementary material is listed but does not count as
        // blocking.
        QCOMPARE(manifest.blockingIssueCount, 1);
        QCOMPARE(manifest.compileProvenance.binderOrderStatus, u"未写入 Binder Order"_s);
    }

    void sectionsCarryCompanionsIdentitiesAndDigests()
    {
        VaultFixture vault;
        const Clock::Override clock(kPinned);
        // The zeros in 第001章 do not matter, the chapter number is 1. The @char line is there to be
        // stripped before the digest is taken.
        vault.writeText(u"01_正文卷/第001章_正文.md"_s, u"# 第一章\n@char: 甲\n风起。"_s);
        vault.writeText(u"01_正文卷/第001章_细纲.typ"_s, u"= 细纲"_s);
        // Bytes that are no valid UTF-8. The file cannot become a section, but its name alone is
        // enough to tell that chapter 1 has a handoff.
        vault.write(u"01_正文卷/第001章_交接记录.md"_s, kGbk);
        vault.writeText(u"01_正文卷/后记.md"_s, u"完。"_s);
        // Named like an outline of the afterword, but a body without a chapter number gets no
        // companions, so hasOutline is expected to be false below.
        vault.writeText(u"01_正文卷/后记_细纲.md"_s, u"x"_s);
        const ManuscriptAssemblyManifest manifest = build(vault);

        const ManuscriptAssemblySection *body = sectionAt(manifest, u"01_正文卷/第001章_正文.md"_s);
        QVERIFY(body);
        // The order counts from 1, so it is the position in the list plus one.
        QCOMPARE(body->order, manifest.sections.indexOf(*body) + 1);
        QCOMPARE(body->chapterNumber, 1);
        QVERIFY(body->hasOutline);
        QVERIFY(body->hasHandoff); // the GBK handoff is a known path, though no section
        // The digest covers the text as it goes into the book: the expected input lacks the @char
        // line that the file has.
        QCOMPARE(body->contentDigest,
                 QString::fromLatin1(
                     QCryptographicHash::hash(u"# 第一章\n风起。"_s.toUtf8(), QCryptographicHash::Sha256).toHex()));
        QVERIFY(!sectionAt(manifest, u"01_正文卷/第001章_交接记录.md"_s));
        const ManuscriptAssemblySection *afterword = sectionAt(manifest, u"01_正文卷/后记.md"_s);
        QVERIFY(afterword && !afterword->chapterNumber && !afterword->hasOutline && !afterword->hasHandoff);
        QVERIFY(!titlesOf(manifest.issues).contains(u"正文无法按 UTF-8 读取"_s)); // a handoff, not a body

        // Read from disk to show that the build itself has written the store, and that section and
        // store agree on the chapter's id.
        const StoreRead<ChapterIdentityStore> identities =
            readJsonStore<ChapterIdentityStore>(vault.path(u".norvelle/chapter_identity.json"_s));
        QVERIFY(identities.loaded());
        QCOMPARE(identities.value.source, u"compile"_s);
        QVERIFY(!body->chapterIdentityID.isEmpty());
        QCOMPARE(body->chapterIdentityID, chapterIdentityIDForPath(body->relativePath, identities.value.records));
        QCOMPARE(manifest.compileProvenance.chapterIdentityPreview.first(), body->chapterIdentityID);
        QCOMPARE(manifest.generatedAt, u"2024-01-05 21:30"_s);
        QCOMPARE(manifest.projectName, u"书稿"_s);
        QVERIFY(manifest.aiBriefing.startsWith(u"成书编排清单：书稿\n- 导出格式：Markdown\n"_s));
    }

    // A build works a path's chapter number and companions, the book order
    // and the identity ids out once and carries them through the sort: each
    // section still holds what its own path gives, in the order sortCandidates
    // gives the same candidates (the setting listed first is placed after
    // the chapters), also in a refresh that keeps the last build's values.
    void eachSectionHoldsWhatItsPathGives_data()
    {
        // The row's name is also the value fetched as `change`; the first row makes no change at
        // all.
        QTest::addColumn<QString>("change");
        for (const char *change : {"first build", "edit", "add", "binder order"})
            QTest::newRow(change) << QString::fromLatin1(change);
    }

    void eachSectionHoldsWhatItsPathGives()
    {
        QFETCH(QString, change);
        VaultFixture vault;
        const Clock::Override clock(kPinned);
        // Folder number and chapter number pull opposite ways: 02_第二卷 holds chapter 3 and 10_第一卷
        // chapters 1 and 2. A sort that used the wrong one of the two would be seen.
        vault.writeText(u"00_设定/人物.md"_s, u"甲"_s);
        vault.writeText(u"02_第二卷/第3章_正文.md"_s, u"# 归来\n夜深。"_s);
        vault.writeText(u"02_第二卷/第3章_细纲.md"_s, u"细纲"_s);
        vault.writeText(u"10_第一卷/第1章_正文.md"_s, u"# 雨夜\n风起。"_s);
        vault.writeText(u"10_第一卷/第1章_交接记录.md"_s, u"交接"_s);
        vault.writeText(u"10_第一卷/第2章_正文.md"_s, u"# 山路\n天晴。"_s);
        vault.writeText(u"10_第一卷/尾声.md"_s, u"完。"_s);
        QTRY_VERIFY_WITH_TIMEOUT(allFilesSettled(vault.root()), 20000);
        // The refresh below fills the kept values, so the refresh after the change starts from
        // them. In the row "first build" it runs again over an unchanged vault.
        const ManuscriptBuildOptions options;
        (void)refreshOf(vault.root(), options);
        if (change == u"edit") {
            vault.writeText(u"10_第一卷/第2章_正文.md"_s, u"# 山路长\n天晴，风停。"_s);
        } else if (change == u"add") {
            vault.writeText(u"02_第二卷/第4章_正文.md"_s, u"# 远行\n天亮。"_s);
        } else if (change == u"binder order") {
            // The order puts chapter 2 before chapter 3 and leaves the other files out. Each index
            // is taken before its entry is appended, so the two entries get 1 and 2.
            BinderOrderStore order;
            for (const QString &path : {u"10_第一卷/第2章_正文.md"_s, u"02_第二卷/第3章_正文.md"_s}) {
                BinderOrderEntry entry;
                entry.id = path;
                entry.relativePath = path;
                entry.sortIndex = order.entries.size() + 1;
                order.entries.append(entry);
            }
            QVERIFY(writeJSONFile(order, vault.path(u".norvelle/binder_order.json"_s)));
        }
        const ManuscriptAssemblyManifest manifest = refreshOf(vault.root(), options).preview.assemblyManifest;
        QVERIFY(manifest.sections.size() >= 6);

        // Paths relative to the vault, the form that hasCompanionFile looks up; the extra 1 drops
        // the slash after the root.
        QSet<QString> known;
        QDirIterator files(vault.root(), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            known.insert(files.next().sliced(vault.root().size() + 1));
        const StoreRead<ChapterIdentityStore> identities =
            readJsonStore<ChapterIdentityStore>(vault.path(u".norvelle/chapter_identity.json"_s));
        QVERIFY(identities.loaded());
        QList<ManuscriptCandidate> candidates;
        for (const ManuscriptAssemblySection &section : manifest.sections) {
            const QString &path = section.relativePath;
            QCOMPARE(section.chapterNumber, PIS::chapterNumber(path));
            // A companion file counts only for a path with a chapter number. The expected value is
            // worked out from the path and the files on disk, without the values the build carried
            // along.
            QCOMPARE(section.hasOutline,
                     section.chapterNumber.has_value() && PIS::hasCompanionFile(path, u"细纲"_s, known));
            QCOMPARE(section.hasHandoff,
                     section.chapterNumber.has_value() && PIS::hasCompanionFile(path, u"交接记录"_s, known));
            QCOMPARE(section.chapterIdentityID, chapterIdentityIDForPath(path, identities.value.records));
            ManuscriptCandidate candidate;
            candidate.relativePath = path;
            candidate.role = section.role;
            // Put in front, so the candidates stand in the reverse of the built order and the sort
            // has to restore it. Appending would let a sort that does nothing pass.
            candidates.prepend(candidate);
        }
        PIS::sortCandidates(candidates, buildBinderOrderIndex(loadBinderOrderStore(vault.root())));
        QStringList sorted;
        for (const ManuscriptCandidate &candidate : std::as_const(candidates))
            sorted.append(candidate.relativePath);
        QStringList built;
        for (const ManuscriptAssemblySection &section : manifest.sections)
            built.append(section.relativePath);
        QCOMPARE(built, sorted);
        // By name 00_设定 would come first; this line shows that the role moves it behind the
        // chapter.
        QVERIFY(built.indexOf(u"00_设定/人物.md"_s) > built.indexOf(u"10_第一卷/第1章_正文.md"_s));
    }

    void aDamagedIdentityStoreIsSetAside()
    {
        VaultFixture vault;
        vault.writeText(u"01_正文卷/第1章.md"_s, u"风起。"_s);
        // Not JSON at all, so the store cannot be decoded and the build has to go on with fresh
        // identities.
        vault.write(u".norvelle/chapter_identity.json"_s, "{ damaged");
        const ManuscriptAssemblyManifest manifest = build(vault);
        QCOMPARE(manifest.includedCount, 1);
        QVERIFY(!manifest.sections.first().chapterIdentityID.isEmpty());
        // The suffix after unreadable- varies, so a pattern finds the file. Exactly one must
        // exist, with the damaged bytes unchanged, so what it held is still there for a person to
        // recover.
        const QStringList kept = QDir(vault.path(u".norvelle"_s)).entryList({u"chapter_identity.json.unreadable-*"_s});
        QCOMPARE(kept.size(), 1);
        QCOMPARE(vault.read(u".norvelle/"_s + kept.first()), QByteArray("{ damaged"));
    }

    // An unchanged book takes its identities from the last build; a store
    // that another pass rewrote since is reconciled again.
    void identitiesFollowAStoreRewrittenElsewhere()
    {
        VaultFixture vault;
        vault.writeText(u"01_正文卷/第1章.md"_s, u"风起。"_s);
        // Without settled files the second build might read the chapter again, and the reuse of
        // kept identities would not be exercised.
        QTRY_VERIFY_WITH_TIMEOUT(allFilesSettled(vault.root()), 20000);
        const QString id = build(vault).sections.first().chapterIdentityID;
        QVERIFY(!id.isEmpty());
        QCOMPARE(build(vault).sections.first().chapterIdentityID, id);
        const QString storePath = vault.path(u".norvelle/chapter_identity.json"_s);
        StoreRead<ChapterIdentityStore> stored = readJsonStore<ChapterIdentityStore>(storePath);
        QVERIFY(stored.loaded() && stored.value.records.size() == 1);
        // Changes the id in the store and nothing in the book. The next build must return this id,
        // though the chapter's own file gives no reason to look again.
        stored.value.records.first().id = u"chapter-rewritten"_s;
        QVERIFY(writeJSONFile(stored.value, storePath));
        QCOMPARE(build(vault).sections.first().chapterIdentityID, u"chapter-rewritten"_s);
    }

    void theBinderOrderIssueIsCutFirst()
    {
        VaultFixture vault;
        QByteArray entries;
        // 45 chapters with three issues each make 135, more than the 120 a manifest holds. The
        // Binder Order's issue is added after these, so it falls to the cut.
        for (int n = 1; n <= 45; ++n) {
            vault.writeText(u"01_正文卷/第%1章.md"_s.arg(n), u"短"_s);
            // A single arg fills all the %1 of the template, the id, the path and the index. Each
            // entry ends with a comma, which is why the list is closed below by one written
            // without.
            entries +=
                QStringLiteral(
                    R"({"id": "%1", "relativePath": "01_正文卷/第%1章.md", "sortIndex": %1, "role": "", "title": "", "parentRelativePath": ""},)")
                    .arg(n)
                    .toUtf8();
        }
        // Chapter 99 has no file, so it is the one stale entry of the first build.
        vault.write(
            u".norvelle/binder_order.json"_s,
            "{\"entries\": [" + entries +
                R"({"id": "x", "relativePath": "01_正文卷/第99章.md", "sortIndex": 99, "role": "", "title": "", "parentRelativePath": ""}]})");
        const ManuscriptAssemblyManifest manifest = build(vault);
        QCOMPARE(manifest.compileProvenance.binderOrderStaleEntryCount, 1);
        QCOMPARE(manifest.issues.size(), 120); // 45 × 3 before the Binder Order's
        QVERIFY(!titlesOf(manifest.issues).contains(u"Binder Order 需校准"_s));
        // The same order, fewer chapters: the Binder Order's issue comes last.
        for (int n = 10; n <= 45; ++n)
            QVERIFY(QFile::remove(vault.path(u"01_正文卷/第%1章.md"_s.arg(n))));
        // Chapters 10 to 45 are gone, 36 files. With chapter 99 that makes the 37 stale entries
        // named in the briefing, and nine chapters leave room below 120 for the Binder Order's
        // issue.
        const ManuscriptAssemblyManifest fewer = build(vault);
        QCOMPARE(fewer.issues.last().title, u"Binder Order 需校准"_s);
        QCOMPARE(fewer.compileProvenance.binderOrderStatus, u"顺序待校准"_s);
        QVERIFY(fewer.aiBriefing.contains(
            u"- 首要交付动作：先校准 Binder Order：缺纳入 0、陈旧 37、重复 0、章号错位 0，"_s));
    }

    void previewItemsSectionsAndDocumentsAgree()
    {
        VaultFixture vault;
        writeChapters(vault);
        vault.writeText(u"01_正文卷/第2章_候选稿.md"_s, u"另一版"_s);
        // 第002章 and 第2章 are the same chapter number, so the vault holds two bodies for chapter 2
        // besides the draft.
        vault.writeText(u"01_正文卷/第002章.md"_s, u"旧稿"_s);
        ManuscriptBuildOptions options;
        options.includeNotes = true;
        const ManuscriptBuildPreview preview = PIS::buildManuscriptPreview(vault.root(), options, {});
        const ManuscriptAssemblyManifest &manifest = preview.assemblyManifest;
        QCOMPARE(preview.items.size(), manifest.sections.size());
        for (qsizetype i = 0; i < preview.items.size(); ++i) {
            QCOMPARE(preview.items.at(i).relativePath, manifest.sections.at(i).relativePath);
            QCOMPARE(preview.items.at(i).included, manifest.sections.at(i).included);
        }
        // previewItems is a second way to the same list and must give equal items, not just as
        // many.
        QCOMPARE(preview.items, PIS::previewItems(vault.root(), options));
        QCOMPARE(preview.includedCount, manifest.includedCount);
        QCOMPARE(preview.excludedCount, manifest.excludedCount);
        QCOMPARE(preview.wordCount, manifest.wordCount);
        QVERIFY(manifest.excludedCount >= 3); // the draft, the older body, the outline

        const QList<ManuscriptDocument> documents = PIS::manuscriptDocuments(vault.root(), options);
        // Pointers into the manifest of `preview`, which outlives them as a constant of this
        // function.
        QList<const ManuscriptAssemblySection *> included;
        for (const ManuscriptAssemblySection &section : manifest.sections) {
            if (section.included)
                included.append(&section);
        }
        // Documents are the included sections in the same order. Excluded ones leave no gap, so
        // the two lists can be walked with one index.
        QCOMPARE(documents.size(), included.size());
        for (qsizetype i = 0; i < documents.size(); ++i) {
            QCOMPARE(documents.at(i).relativePath, included.at(i)->relativePath);
            QCOMPARE(documents.at(i).title, included.at(i)->title);
            // Hashes the text handed out for export and compares it with the digest noted in the
            // manifest, which shows that both come from the same stripped text.
            QCOMPARE(PIS::hexByteStrings(
                         QCryptographicHash::hash(documents.at(i).content.toUtf8(), QCryptographicHash::Sha256))
                         .join(QString()),
                     included.at(i)->contentDigest);
        }
    }

    // A rebuild reads only the files changed since the last one and yields
    // what a build reading every file yields.
    void keptValuesGiveTheBuildOfAFullRead_data()
    {
        QTest::addColumn<QString>("change");
        // How many files the collection after the change has to read. A renamed file counts as one
        // since its path is new, a deletion needs no reading, and a changed stripMetadataLines
        // makes all five kept texts unusable.
        QTest::addColumn<qsizetype>("read");
        QTest::newRow("nothing") << u"nothing"_s << qsizetype(0);
        QTest::newRow("an edit") << u"edit"_s << qsizetype(1);
        QTest::newRow("a rename") << u"rename"_s << qsizetype(1);
        QTest::newRow("a deletion") << u"delete"_s << qsizetype(0);
        QTest::newRow("metadata lines kept") << u"flag"_s << qsizetype(5);
        QTest::newRow("a write in the same tick") << u"same tick"_s << qsizetype(1);
    }

    void keptValuesGiveTheBuildOfAFullRead()
    {
        QFETCH(QString, change);
        QFETCH(qsizetype, read);
        VaultFixture vault;
        const Clock::Override clock(kPinned);
        writeChapters(vault);
        QTRY_VERIFY_WITH_TIMEOUT(allFilesSettled(vault.root()), 20000);
        ManuscriptBuildOptions options;
        (void)build(vault, options);
        // The build above has kept everything, so nothing is read. This is the zero from which the
        // counts after the change are measured.
        QCOMPARE(PIS::collectCandidates(vault.root(), options, PIS::CandidateTexts::KeptWhereUnchanged).readFiles, 0);

        const QString second = vault.path(u"01_正文卷/第2章_正文.md"_s);
        if (change == u"edit") {
            vault.writeText(u"01_正文卷/第2章_正文.md"_s, u"# 山路\n天晴，风停。"_s);
        } else if (change == u"rename") {
            QVERIFY(QFile::rename(second, vault.path(u"01_正文卷/第4章_正文.md"_s)));
        } else if (change == u"delete") {
            QVERIFY(QFile::remove(second));
        } else if (change == u"flag") {
            options.stripMetadataLines = false;
        } else if (change == u"same tick") {
            // Written just now and built at once (the values may not be kept),
            // then rewritten to the same size with its time put back.
            vault.writeText(u"01_正文卷/第2章_正文.md"_s, u"# 山路\n天阴。"_s);
            // The time is noted before the build and put back after the second write. 天阴 and 雨落
            // take the same number of bytes, so neither size nor modification time tells the two
            // texts apart.
            const timespec time = modifiedTimeOf(second);
            (void)build(vault, options);
            vault.writeText(u"01_正文卷/第2章_正文.md"_s, u"# 山路\n雨落。"_s);
            QVERIFY(setModifiedTime(second, time));
        }
        const PIS::CandidateCollection collection =
            PIS::collectCandidates(vault.root(), options, PIS::CandidateTexts::KeptWhereUnchanged);
        // This row is about the result alone: the comparison of the manifests below fails if 天阴 is
        // still used where the file now says 雨落.
        if (change != u"same tick")
            QCOMPARE(collection.readFiles, read);
        // The order of the two builds matters. The full one forgets the vault and removes its file
        // cache, so after it nothing would be kept for the other.
        const ManuscriptAssemblyManifest kept = build(vault, options);
        const ManuscriptAssemblyManifest full = buildReadingEveryFile(vault, options);
        QCOMPARE(withoutIssueIDs(kept), withoutIssueIDs(full));
        // Shows that the option took effect: chapter 1 is longer with its @tag line than in a
        // build with the default options. Without this, two builds that both ignored the option
        // would pass.
        if (change == u"flag")
            QVERIFY(sectionAt(full, u"01_正文卷/第1章_正文.md"_s)->characterCount >
                    sectionAt(build(vault, {}), u"01_正文卷/第1章_正文.md"_s)->characterCount);
    }

    // A refresh starts from the last build of the vault and looks again only
    // at what changed since; it gives what a process that never built the
    // vault gives for the same files and stores.
    void aRefreshGivesTheFullBuild_data()
    {
        // Changes that come with an opposite, such as a receipt appearing and going, are separate
        // rows, as a refresh could notice one and miss the other.
        QTest::addColumn<QString>("change");
        for (const char *change : {"nothing", "edit", "edit in place", "companion", "companion renamed", "add",
                                   "remove", "rename",
                                   "receipt appears", "receipt goes", "unreadable", "readable again", "second body",
                                   "binder order", "written from its template", "back to its template"})
            QTest::newRow(change) << QString::fromLatin1(change);
    }

    void aRefreshGivesTheFullBuild()
    {
        QFETCH(QString, change);
        QTemporaryDir dir;
        // Both folders end in the same name, so what is derived from the vault's name agrees,
        // while the different parents keep the values of one from standing for the other.
        const QString root = dir.filePath(u"a/书稿"_s);
        const QString copy = dir.filePath(u"b/书稿"_s);
        const auto write = [&root](const QString &relative, const QByteArray &bytes) {
            writeTestFile(root + u'/' + relative, bytes);
        };
        const Clock::Override clock(kPinned);
        write(u"01_正文卷/第1章_正文.md"_s, u"# 雨夜\n@tag: 雨\n风起。"_s.toUtf8());
        write(u"01_正文卷/第1章_细纲.md"_s, u"细纲"_s.toUtf8());
        write(u"01_正文卷/第2章_正文.md"_s, u"# 山路\n天晴。"_s.toUtf8());
        write(u"01_正文卷/第2章_交接记录.md"_s, u"交接"_s.toUtf8());
        write(u"01_正文卷/第3章_正文.md"_s, u"# 归来\n夜深。"_s.toUtf8());
        write(u"00_设定/人物.md"_s, u"甲"_s.toUtf8());
        // A row that takes something away or turns it back needs its starting state before the
        // first refresh, so that this state is what gets kept. The same goes for the GBK chapter
        // and the template text below.
        if (change == u"receipt goes")
            write(u"01_正文卷/第3章_正文.md.norvelle-export.json"_s, "{}");
        if (change == u"readable again")
            write(u"01_正文卷/第2章_正文.md"_s, kGbk);
        // A chapter with a heading, a target length and a starting line but no prose yet. Two rows
        // move between this text and a written chapter, one in each direction.
        const QByteArray skeleton = u"# 山路\n\n> 本章字数/体量目标：3000 字\n\n正文从这里开始。\n"_s.toUtf8();
        if (change == u"written from its template")
            write(u"01_正文卷/第2章_正文.md"_s, skeleton);
        // Kept values are filled by the refreshes below, and a file that has not settled might be
        // read again for that reason alone.
        QTRY_VERIFY_WITH_TIMEOUT(allFilesSettled(root), 20000);
        const ManuscriptBuildOptions options;
        (void)refreshOf(root, options);
        (void)refreshOf(root, options); // from the first one's kept values

        // Most changes are made to chapter 2, which has a neighbour on both sides, so a section
        // that wrongly moves or keeps old values is seen between unchanged ones.
        const QString second = root + u"/01_正文卷/第2章_正文.md"_s;
        if (change == u"edit") {
            write(u"01_正文卷/第2章_正文.md"_s, u"# 山路长\n天晴，风停。"_s.toUtf8());
        } else if (change == u"edit in place") {
            // Same size, same modification time: the status-change time tells.
            const timespec time = modifiedTimeOf(second);
            write(u"01_正文卷/第2章_正文.md"_s, u"# 山路\n雨落。"_s.toUtf8());
            QVERIFY(setModifiedTime(second, time));
        } else if (change == u"companion") {
            // Only the outline's text changes. The body of chapter 1 keeps its stamp, and so does
            // its place in the book.
            write(u"01_正文卷/第1章_细纲.md"_s, u"# 新细纲\n改过。"_s.toUtf8());
        } else if (change == u"companion renamed") {
            // In the same place of the book, no longer the body's outline.
            QVERIFY(QFile::rename(root + u"/01_正文卷/第1章_细纲.md"_s, root + u"/01_正文卷/第1章_细纲旧.md"_s));
        } else if (change == u"add") {
            write(u"01_正文卷/第4章_正文.md"_s, u"# 远行\n天亮。"_s.toUtf8());
        } else if (change == u"remove") {
            QVERIFY(QFile::remove(second));
        } else if (change == u"rename") {
            QVERIFY(QFile::rename(second, root + u"/01_正文卷/第5章_正文.md"_s));
        } else if (change == u"receipt appears") {
            // The receipt lies next to the chapter under the chapter's full name plus a suffix.
            // The chapter's own file does not change, so its stamp cannot give the new receipt
            // away.
            write(u"01_正文卷/第2章_正文.md.norvelle-export.json"_s, "{}");
        } else if (change == u"receipt goes") {
            QVERIFY(QFile::remove(root + u"/01_正文卷/第3章_正文.md.norvelle-export.json"_s));
        } else if (change == u"unreadable") {
            write(u"01_正文卷/第2章_正文.md"_s, kGbk);
        } else if (change == u"readable again") {
            write(u"01_正文卷/第2章_正文.md"_s, u"# 山路\n天晴。"_s.toUtf8());
        } else if (change == u"written from its template") {
            write(u"01_正文卷/第2章_正文.md"_s, skeleton + u"天晴。"_s.toUtf8());
        } else if (change == u"back to its template") {
            write(u"01_正文卷/第2章_正文.md"_s, skeleton);
        } else if (change == u"second body") {
            // A second file with chapter number 2 next to the unchanged first one, so one chapter
            // number now has two candidates.
            write(u"01_正文卷/第2章_重写.md"_s, u"# 山路\n重写。"_s.toUtf8());
        } else if (change == u"binder order") {
            // No chapter file changes here, only a store. Chapter 3 gets index 1 and chapter 1
            // index 2, while chapter 2 is not listed.
            BinderOrderStore order;
            for (const QString &path : {u"01_正文卷/第3章_正文.md"_s, u"01_正文卷/第1章_正文.md"_s}) {
                BinderOrderEntry entry;
                entry.id = path;
                entry.relativePath = path;
                entry.sortIndex = order.entries.size() + 1;
                order.entries.append(entry);
            }
            QVERIFY(writeJSONFile(order, root + u"/.norvelle/binder_order.json"_s));
        }
        // The same files and stores in a vault of the same name this process never built.
        copyTree(root, copy);

        // The copy was made before this refresh and holds the stores of the earlier ones. Both
        // sides so start from the same identity records, and their ids can be compared.
        const Refreshed refreshed = refreshOf(root, options);
        // The other way of writing the identity store, finished before the build returns. Equal
        // files below show that the time of the write does not alter its content.
        const Refreshed full = refreshOf(copy, options, PIS::IdentityStoreWrite::beforeReturn);
        // Rules out that both refreshes failed, as two empty results would pass the comparisons.
        QVERIFY(!full.manifestFile.isEmpty());
        QCOMPARE(refreshed.preview, full.preview);
        QCOMPARE(refreshed.manifestFile, full.manifestFile);
        QCOMPARE(refreshed.identityFile, full.identityFile);
        // Makes sure that the new order was followed. Equal results alone would also come from two
        // builds that both overlooked it.
        if (change == u"binder order")
            QCOMPARE(refreshed.preview.items.first().relativePath, u"01_正文卷/第3章_正文.md"_s);
    }

    // A vault moved since its last refresh is, to this process, a book it
    // never built whose file cache was saved by another: the cache's values
    // (the files keep their stamps in a moved folder) stand for the files
    // unchanged since, and the build is the one of every file read.
    void aNewProcessTakesTheFileCacheOnlyForUnchangedFiles_data()
    {
        QTest::addColumn<QString>("change");
        // Cached values are looked up by path, so a renamed file is read again though its text is
        // the same. The chapter added first moves the others one place on but is itself the only
        // file read.
        QTest::addColumn<qsizetype>("read");
        QTest::newRow("nothing") << u"nothing"_s << qsizetype(0);
        QTest::newRow("edit in place") << u"edit in place"_s << qsizetype(1);
        QTest::newRow("rename") << u"rename"_s << qsizetype(1);
        QTest::newRow("added first") << u"add"_s << qsizetype(1);
    }

    void aNewProcessTakesTheFileCacheOnlyForUnchangedFiles()
    {
        QFETCH(QString, change);
        QFETCH(qsizetype, read);
        QTemporaryDir dir;
        const QString before = dir.filePath(u"a/书稿"_s);
        const QString root = dir.filePath(u"b/书稿"_s);
        const QString copy = dir.filePath(u"c/书稿"_s);
        const Clock::Override clock(kPinned);
        const auto write = [](const QString &vault, const QString &relative, const QString &text) {
            writeTestFile(vault + u'/' + relative, text.toUtf8());
        };
        QVERIFY(writeThreeChapters(before));
        const ManuscriptBuildOptions options;
        (void)refreshOf(before, options);
        // refreshOf leaves the file cache unsaved, so it is written out here; otherwise the moved
        // folder would bring no cache along.
        QVERIFY(FileContentCache::forVault(before)->saveIfChanged());
        // Renames the parent folder and so leaves the chapters themselves untouched. Writing them
        // anew in the other place would give them new stamps, and the cache would match none of
        // them.
        QVERIFY(QDir().rename(dir.filePath(u"a"_s), dir.filePath(u"b"_s)));

        const QString second = root + u"/01_正文卷/第2章_正文.md"_s;
        if (change == u"edit in place") {
            // Same size, same modification time: the status-change time tells.
            const timespec time = modifiedTimeOf(second);
            write(root, u"01_正文卷/第2章_正文.md"_s, u"# 山路\n雨落。"_s);
            QVERIFY(setModifiedTime(second, time));
        } else if (change == u"rename") {
            QVERIFY(QFile::rename(second, root + u"/01_正文卷/第4章_正文.md"_s));
        } else if (change == u"add") {
            write(root, u"01_正文卷/第0章_正文.md"_s, u"# 序\n天亮。"_s);
        }
        copyTree(root, copy);
        // The check matters as much as the removal: it proves that the moved vault really had a
        // file cache, while the copy has to read all its files.
        QVERIFY(QFile::remove(copy + u"/.norvelle/file_cache.json"_s));

        // Counted on its own first, as the refresh below does not report how many files it has
        // read.
        QCOMPARE(PIS::collectCandidates(root, options, PIS::CandidateTexts::KeptWhereUnchanged).readFiles, read);
        FileContentCache::forgetVault(root); // what that collection learnt is not the build's
        const Refreshed refreshed = refreshOf(root, options);
        const Refreshed full = refreshOf(copy, options, PIS::IdentityStoreWrite::beforeReturn);
        QVERIFY(!full.manifestFile.isEmpty());
        QCOMPARE(refreshed.preview, full.preview);
        QCOMPARE(refreshed.manifestFile, full.manifestFile);
        QCOMPARE(refreshed.identityFile, full.identityFile);
    }

    // A later launch of an unchanged book takes the manifest file by its
    // stamp and what the vault's file cache noted of it: no store is written.
    // Any change of the book or of the file is still seen: the stores are
    // then those of a build of a copy of the vault this process never built.
    void aNewLaunchTakesTheManifestFileOnlyWhileNothingChanged_data()
    {
        // The rows touch the book, the manifest file or the file cache, the three things that must
        // be unchanged for the manifest file to be taken as it stands.
        QTest::addColumn<QString>("change");
        for (const char *change : {"nothing", "edit in place", "heading", "removed", "added", "manifest replaced",
                                   "manifest removed", "no file cache"})
            QTest::newRow(change) << QString::fromLatin1(change);
    }

    void aNewLaunchTakesTheManifestFileOnlyWhileNothingChanged()
    {
        QFETCH(QString, change);
        QTemporaryDir dir;
        const QString before = dir.filePath(u"a/书稿"_s);
        const QString root = dir.filePath(u"b/书稿"_s);
        const QString copy = dir.filePath(u"c/书稿"_s);
        const Clock::Override clock(kPinned);
        const auto write = [](const QString &vault, const QString &relative, const QString &text) {
            writeTestFile(vault + u'/' + relative, text.toUtf8());
        };
        QVERIFY(writeThreeChapters(before));
        const ManuscriptBuildOptions options;
        QVERIFY(!refreshOf(before, options).manifestFile.isEmpty());
        // Saved after the manifest has been written, so that the cache can hold a note of the
        // finished file.
        QVERIFY(FileContentCache::forVault(before)->saveIfChanged());
        // Another path: nothing this process kept of the vault stands for it.
        QVERIFY(QDir().rename(dir.filePath(u"a"_s), dir.filePath(u"b"_s)));

        // The order is relied on below: the manifest comes first and the file cache last, and
        // `stamps` follows the same order.
        const QStringList stores{root + u"/.norvelle/manuscript_assembly.json"_s,
                                 root + u"/.norvelle/chapter_identity.json"_s, root + u"/.norvelle/file_cache.json"_s};
        const QString manifestFile = stores.first();
        const QString second = root + u"/01_正文卷/第2章_正文.md"_s;
        if (change == u"edit in place") {
            // Same size, same modification time: the status-change time tells.
            const timespec time = modifiedTimeOf(second);
            write(root, u"01_正文卷/第2章_正文.md"_s, u"# 山路\n雨落。"_s);
            QVERIFY(setModifiedTime(second, time));
        } else if (change == u"heading") {
            write(root, u"01_正文卷/第1章_正文.md"_s, u"# 夜雨\n风起。"_s);
        } else if (change == u"removed") {
            QVERIFY(QFile::remove(root + u"/01_正文卷/第3章_正文.md"_s));
        } else if (change == u"added") {
            write(root, u"01_正文卷/第4章_正文.md"_s, u"# 远行\n天亮。"_s);
        } else if (change == u"manifest replaced") {
            // Another writer's file holding another book's order.
            QByteArray bytes = readTestFile(manifestFile);
            // Without the title in the file the replacement would change nothing, and the row
            // would pass without testing anything.
            QVERIFY(bytes.contains("雨夜"));
            bytes.replace("雨夜", "晴天");
            // Removed first, so the path then belongs to a new file, as after a write by another
            // program.
            QVERIFY(QFile::remove(manifestFile));
            writeTestFile(manifestFile, bytes);
        } else if (change == u"manifest removed") {
            QVERIFY(QFile::remove(manifestFile));
        } else if (change == u"no file cache") {
            QVERIFY(QFile::remove(stores.last()));
        }
        // Taken after the change and before the refresh, so a difference found later comes from
        // the refresh. In the row where the manifest was removed, it is the stamp text of a
        // missing file.
        QStringList stamps;
        for (const QString &store : stores)
            stamps.append(fileStampTextOf(store));
        copyTree(root, copy);
        // The result is not checked, as the row "no file cache" has none to remove.
        QFile::remove(copy + u"/.norvelle/file_cache.json"_s);

        const Refreshed refreshed = refreshOf(root, options);
        // Saved before the stamps are compared, so that a needless write of the cache would be
        // noticed too. In the row "nothing" the call has to succeed while leaving the file alone.
        QVERIFY(FileContentCache::forVault(root)->saveIfChanged());
        const Refreshed full = refreshOf(copy, options, PIS::IdentityStoreWrite::beforeReturn);
        QVERIFY(!full.manifestFile.isEmpty());
        QCOMPARE(refreshed.preview, full.preview);
        QCOMPARE(refreshed.manifestFile, full.manifestFile);
        QCOMPARE(refreshed.identityFile, full.identityFile);
        // All three stores must keep their stamps: an unchanged book costs no write when it is
        // opened again.
        if (change == u"nothing") {
            for (qsizetype i = 0; i < stores.size(); ++i)
                QCOMPARE(fileStampTextOf(stores.at(i)), stamps.at(i));
        } else if (change == u"no file cache") {
            QCOMPARE(fileStampTextOf(manifestFile), stamps.first()); // read and compared
        } else {
            // In the other rows the manifest file must have been written, also where only the file
            // itself was replaced or removed and the book is the same.
            QVERIFY(fileStampTextOf(manifestFile) != stamps.first());
        }
    }

    // The manifest file holds the store writer's bytes of the manifest, however
    // many sections it has (a long one is encoded in parts).
    void theManifestFileHoldsTheStoreEncoding_data()
    {
        QTest::addColumn<int>("sections");
        // 1023, 1024 and 1025 lie around a possible boundary between parts, 3001 needs several
        // parts with an uneven rest, and 0 and 1 are lists without an inner separator.
        for (const int count : {0, 1, 1023, 1024, 1025, 3001})
            QTest::newRow(qPrintable(QString::number(count))) << count;
    }

    void theManifestFileHoldsTheStoreEncoding()
    {
        QFETCH(int, sections);
        QTemporaryDir dir;
        const QString root = dir.filePath(u"书稿"_s);
        QVERIFY(QDir().mkpath(root + u"/.norvelle"_s));
        ManuscriptAssemblyManifest manifest = emptyManuscriptAssemblyManifest();
        manifest.projectName = u"书稿"_s;
        // A writer that puts the list together from parts must not take this value for the place
        // where the list begins. In the file its quotes and line breaks have to stay escaped.
        manifest.aiBriefing = u"\n    \"sections\": [\n    ]"_s; // the list's own text, in a text
        for (int i = 0; i < sections; ++i) {
            ManuscriptAssemblySection section;
            section.order = i + 1;
            // Every third section has no chapter number, so sections with and without that value
            // alternate within a part.
            section.chapterNumber = i % 3 == 0 ? std::optional<qint64>() : std::optional<qint64>(i);
            section.relativePath = u"01_正文卷/第%1章.md"_s.arg(i);
            // Odd sections get a title with a quote, a tab, a backslash, a character beyond the
            // basic plane and a control character, the cases where escaping could differ between
            // two encoders.
            section.title = i % 2 ? u"\"引号\"\t\\斜杠 😀 \u0001"_s : u"第%1章"_s.arg(i);
            section.role = u"正文"_s;
            section.wordCount = i;
            section.included = i % 5 != 0;
            manifest.sections.append(section);
        }
        ManuscriptAssemblyIssue issue;
        issue.id = u"issue-1"_s;
        issue.title = u"提示"_s;
        manifest.issues.append(issue);
        QVERIFY(PIS::writeAssemblyManifest(manifest, root));
        // The whole manifest encoded in one go is the measure. It is encoded after the write, as
        // writeAssemblyManifest can change the manifest it is given.
        const QByteArray expected = *PIS::encodeManifestJSON(manifest);
        QCOMPARE(readTestFile(root + u"/.norvelle/manuscript_assembly.json"_s), expected);
    }

    // A manifest written after another keeps the bytes of the sections the
    // two share and encodes the others: the file is still the store writer's
    // bytes of the new manifest, whatever changed between the two.
    void aRewrittenManifestHoldsTheStoreEncoding_data()
    {
        QTest::addColumn<QString>("change");
        for (const char *change : {"nothing", "one title", "one identity", "added first", "removed last", "fewer"})
            QTest::newRow(change) << QString::fromLatin1(change);
    }

    void aRewrittenManifestHoldsTheStoreEncoding()
    {
        QFETCH(QString, change);
        QTemporaryDir dir;
        const QString root = dir.filePath(u"书稿"_s);
        QVERIFY(QDir().mkpath(root + u"/.norvelle"_s));
        // The first path is a parameter, so that one call can also make the single opening section
        // that a row puts in front.
        const auto sectionsOf = [](qsizetype count, const QString &first) {
            QList<ManuscriptAssemblySection> sections;
            for (qsizetype i = 0; i < count; ++i) {
                ManuscriptAssemblySection section;
                section.order = i + 1;
                section.chapterNumber = i + 1;
                section.relativePath = i == 0 ? first : u"01_正文卷/第%1章.md"_s.arg(i + 1);
                // Differs from section to section, for example 0 for the first and 1eef for the
                // second, so bytes kept for one section cannot pass for those of another.
                section.contentDigest = QString::number(i * 7919, 16);
                section.title = u"第%1章"_s.arg(i + 1);
                section.role = u"正文"_s;
                section.wordCount = 100 + i;
                section.included = true;
                sections.append(section);
            }
            return sections;
        };
        ManuscriptAssemblyManifest manifest = emptyManuscriptAssemblyManifest();
        manifest.projectName = u"书稿"_s;
        // Enough sections for encoding in parts. This first write leaves the section bytes that
        // the second may use again.
        manifest.sections = sectionsOf(1100, u"01_正文卷/第1章.md"_s);
        QVERIFY(PIS::writeAssemblyManifest(manifest, root));

        if (change == u"one title") {
            // Somewhere in the middle, with quotes to escape, so kept bytes stand on both sides of
            // newly encoded ones.
            manifest.sections[600].title = u"第601章 \"改\""_s;
        } else if (change == u"one identity") {
            manifest.sections[3].chapterIdentityID = u"chapter-0123456789abcdef"_s;
        } else if (change == u"added first") {
            // Every later section moves one place on, its order with it.
            manifest.sections.prepend(sectionsOf(1, u"01_正文卷/序章.md"_s).first());
            // The new section takes order 1 and the old first one becomes 2. As the order is part
            // of a section's bytes, none of the old bytes may be used as they are.
            for (qsizetype i = 0; i < manifest.sections.size(); ++i)
                manifest.sections[i].order = i + 1;
        } else if (change == u"removed last") {
            manifest.sections.removeLast();
        } else if (change == u"fewer") {
            manifest.sections = sectionsOf(900, u"01_正文卷/第1章.md"_s); // below the parallel encoding
        }
        // Differs in every row, "nothing" included, so the second manifest is never equal to the
        // first and the file has to be written again.
        manifest.readinessSummary = u"第二次"_s;
        QVERIFY(PIS::writeAssemblyManifest(manifest, root));
        QCOMPARE(readTestFile(root + u"/.norvelle/manuscript_assembly.json"_s), *PIS::encodeManifestJSON(manifest));
    }

    // 1700000000_随笔.md in a body folder is chapter 1,700,000,000: the gap
    // issue names the first twelve missing numbers and the build ends.
    void aDatedNoteGivesTwelveMissingNumbers()
    {
        VaultFixture vault;
        vault.writeText(u"01_正文卷/第1章.md"_s, u"风起。"_s);
        vault.writeText(u"01_正文卷/1700000000_随笔.md"_s, u"随笔。"_s);
        const ManuscriptAssemblyManifest manifest = build(vault);
        QCOMPARE(manifest.includedCount, 2);
        // Found by title, as the place among the other issues is not what this test is about.
        const auto gap = std::find_if(manifest.issues.cbegin(), manifest.issues.cend(),
                                      [](const ManuscriptAssemblyIssue &i) { return i.title == u"章节编号存在缺口"; });
        QVERIFY(gap != manifest.issues.cend());
        // Between 1 and 1,700,000,000 there are 1,699,999,998 missing numbers. The twelve named
        // are 2 to 13, and walking through the rest would hold up the build.
        QCOMPARE(gap->detail,
                 u"01_正文卷：缺少：第2章 / 第3章 / 第4章 / 第5章 / 第6章 / 第7章 / 第8章 / 第9章 / 第10章 / "
                 u"第11章 / 第12章 / 第13章。导出前建议确认是否故意跳章。"_s);
    }

    // A last chapter saved as GBK would leave the book without a word.
    void anUnreadableLastChapterNeedsMending()
    {
        VaultFixture vault;
        vault.writeText(u"01_正文卷/第1章.md"_s, u"风起。"_s);
        vault.writeText(u"01_正文卷/第1章_细纲.md"_s, u"x"_s);
        vault.writeText(u"01_正文卷/第1章_交接记录.md"_s, u"x"_s);
        // The file yields no section, so includedCount is 1 below. The issue with its path is what
        // tells the writer that chapter 2 is missing from the book.
        vault.write(u"01_正文卷/第2章.md"_s, kGbk);
        const ManuscriptAssemblyManifest manifest = build(vault);
        QCOMPARE(manifest.includedCount, 1);
        QCOMPARE(titlesOf(manifest.issues).first(), u"正文无法按 UTF-8 读取"_s);
        QCOMPARE(manifest.issues.first().level, u"风险"_s);
        QCOMPARE(manifest.issues.first().relativePath, u"01_正文卷/第2章.md"_s);
        // Counted as a blocking issue, yet the book is 需补齐 and not 阻塞 as an empty vault is, since
        // there is still a chapter to export.
        QCOMPARE(manifest.readinessLevel, u"需补齐"_s);
        QCOMPARE(manifest.blockingIssueCount, 1);
    }

    void fileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stem");
        // Each character that is not allowed becomes one underscore; neighbours are not merged, as
        // the next two rows show with ten and two of them.
        QTest::newRow("separators") << u"a/b:c"_s << u"a_b_c"_s;
        QTest::newRow("all ten") << u"/\\?%*|\"<>:"_s << u"__________"_s;
        QTest::newRow("only disallowed") << u"//"_s << u"__"_s;
        // Only a name of nothing but spaces gets the fallback. The row below keeps its outer
        // spaces, so trimming decides whether a name is blank but does not shorten it.
        QTest::newRow("only spaces") << u"   "_s << u"Norvelle"_s;
        QTest::newRow("kept as written") << u" 星海 "_s << u" 星海 "_s;
    }

    void fileNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, stem);
        QCOMPARE(PIS::safeFileName(name), stem);
    }

    void defaultExportFile()
    {
        QTemporaryDir dir;
        const QString root = dir.filePath(u"星海"_s);
        QVERIFY(QDir().mkpath(root));
        const Clock::Override clock(kPinned);
        // The name is put together from the vault folder's name, a fixed word and the pinned time,
        // with the ending taken from the format.
        QCOMPARE(PIS::defaultExportURL(root, ManuscriptExportFormat::pdf),
                 root + u"/导出/星海_手稿_20240105-2130.pdf"_s);
        // Asking for the path must not create the folder, as the writer may still choose another
        // place.
        QVERIFY(!QFileInfo::exists(root + u"/导出"_s));
    }

    void manifestFile()
    {
        VaultFixture vault;
        vault.writeText(u"01_正文卷/第1章_正文.md"_s, u"风起。"_s);
        ManuscriptAssemblyManifest manifest = build(vault);
        // The build has already created .norvelle for its identity store. Removing it shows that
        // writing the manifest makes the folder again by itself.
        QVERIFY(QDir(vault.path(u".norvelle"_s)).removeRecursively());
        const Result<QString> written = PIS::writeAssemblyManifest(manifest, vault.root());
        QVERIFY(written);
        QCOMPARE(*written, vault.path(u".norvelle/manuscript_assembly.json"_s));
        const QByteArray bytes = vault.read(u".norvelle/manuscript_assembly.json"_s);
        // Either spacing around the colon will do. What counts is that the slash and the Chinese
        // characters stand in the file unescaped.
        QVERIFY(bytes.contains("\"relativePath\" : \"01_正文卷/第1章_正文.md\"") ||
                bytes.contains("\"relativePath\": \"01_正文卷/第1章_正文.md\""));
        // Keys are in alphabetical order, so the same manifest gives the same bytes.
        QVERIFY(bytes.indexOf("\"advisoryIssueCount\"") < bytes.indexOf("\"aiBriefing\""));
        json::WriteContext context;
        QCOMPARE(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256),
                 QCryptographicHash::hash(json::encodeBytes(manifest, context), QCryptographicHash::Sha256));
        // A second write of the same manifest must leave the same bytes.
        QVERIFY(PIS::writeAssemblyManifest(manifest, vault.root()));
        QCOMPARE(vault.read(u".norvelle/manuscript_assembly.json"_s), bytes);
        const auto decoded = json::fromJsonBytes<ManuscriptAssemblyManifest>(bytes);
        QVERIFY(decoded);
        QCOMPARE(*decoded, manifest);
    }

    // Every build stamps its time and gives its issues new ids; only a
    // changed book rewrites the file.
    void anUnchangedBookKeepsTheManifestFile()
    {
        VaultFixture vault;
        vault.writeText(u"01_正文卷/第1章_正文.md"_s, u"风起。"_s);
        const QString file = vault.path(u".norvelle/manuscript_assembly.json"_s);
        ManuscriptAssemblyManifest first;
        {
            // The inner scope ends this override before the later one begins, so the two are never
            // in force together.
            const Clock::Override clock(kPinned);
            first = PIS::buildAssemblyManifest(vault.root(), {}, {});
            QVERIFY(PIS::writeAssemblyManifest(first, vault.root()));
        }
        const QByteArray bytes = vault.read(u".norvelle/manuscript_assembly.json"_s);
        const auto stamp = fileStampOf(file);

        const Clock::Override later(kPinned.addSecs(3600));
        ManuscriptAssemblyManifest again = PIS::buildAssemblyManifest(vault.root(), {}, {});
        // An hour later than the first build, and checked before the write, because the write puts
        // the file's time back into the manifest.
        QCOMPARE(again.generatedAt, u"2024-01-05 22:30"_s);
        QVERIFY(PIS::writeAssemblyManifest(again, vault.root()));
        // The stamp is unchanged although the new build had another time and other issue ids:
        // neither counts as a change of the book.
        QCOMPARE(fileStampOf(file), stamp);
        // With no issues at all, the comparison below would say nothing about their ids.
        QVERIFY(!first.issues.isEmpty());
        QCOMPARE(again, first); // time and issue ids too: its bytes are the file's

        // The same bytes written again (another process's write): compared by reading.
        QVERIFY(QFile::remove(file));
        writeTestFile(file, bytes);
        const auto rewritten = fileStampOf(file);
        // Without a new stamp the write could still recognise the file by it, and the comparison
        // by content would not be reached.
        QVERIFY(rewritten != stamp);
        ManuscriptAssemblyManifest read = PIS::buildAssemblyManifest(vault.root(), {}, {});
        QVERIFY(PIS::writeAssemblyManifest(read, vault.root()));
        QCOMPARE(fileStampOf(file), rewritten);
        QCOMPARE(read, first);

        // A real change: the file is written again, and the manifest keeps the later time instead
        // of taking over the file's.
        vault.writeText(u"01_正文卷/第1章_正文.md"_s, u"风起云涌。"_s);
        ManuscriptAssemblyManifest changed = PIS::buildAssemblyManifest(vault.root(), {}, {});
        QVERIFY(PIS::writeAssemblyManifest(changed, vault.root()));
        QCOMPARE(changed.generatedAt, u"2024-01-05 22:30"_s);
        QVERIFY(vault.read(u".norvelle/manuscript_assembly.json"_s) != bytes);
        const auto decoded = json::fromJsonBytes<ManuscriptAssemblyManifest>(vault.read(u".norvelle/manuscript_assembly.json"_s));
        QVERIFY(decoded);
        QCOMPARE(*decoded, changed);
    }

    void aReadOnlyVaultKeepsThePreviousManifest()
    {
        // A file system of its own can be made read-only as a whole. File permissions would not
        // do, since they do not hold back root, under which this test has to run.
        ScratchFileSystem scratch;
        if (!scratch.isMounted())
            QSKIP("needs a scratch file system (root)");
        ManuscriptAssemblyManifest manifest = emptyManuscriptAssemblyManifest();
        QVERIFY(PIS::writeAssemblyManifest(manifest, scratch.path()));
        const QString file = scratch.path() + u"/.norvelle/manuscript_assembly.json"_s;
        QFile before(file);
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray bytes = before.readAll();
        before.close();
        QVERIFY(scratch.remountReadOnly());
        manifest.projectName = u"星海"_s;
        const Result<QString> failed = PIS::writeAssemblyManifest(manifest, scratch.path());
        // Writable again before the checks, because a failed QVERIFY leaves the function at once
        // and would leave the file system read-only for the cleaning up.
        QVERIFY(scratch.remountReadWrite());
        QVERIFY(!failed);
        QVERIFY(!failed.error().message.isEmpty());
        QFile after(file);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), bytes);
        // Hidden files are listed too, so a temporary file left behind by the failed write would
        // be found even if its name began with a dot.
        QCOMPARE(QDir(scratch.path() + u"/.norvelle"_s).entryList(QDir::Files | QDir::Hidden),
                 QStringList{u"manuscript_assembly.json"_s});
    }
};

// The waits in these tests process events and so need a QCoreApplication, but no display.
QTEST_GUILESS_MAIN(TestManuscriptAssembly)
#include "tst_manuscript_assembly.moc"
