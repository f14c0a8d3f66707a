/*
 * Checks how the current book is compared with the last export: against the receipt stored beside
 * the output, and against the output file itself by its hash. The Delivered fixture builds a vault
 * whose book, output and receipt agree; a test then disturbs one side and reads the resulting
 * status, title and detail. The hash check runs in the background, so a first judgement may say
 * "核对中", and checkedFreshness waits for the final one. Later tests follow the result into the
 * summary line, the action hint and the assistant's context section. The clock is pinned before a
 * receipt is written wherever its time is compared.
 */
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include "ai/runs/AIRunsTopic.h"
#include "ai/runs/AIWorkflowRecords.h"
#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/Hashing.h"
#include "app/Json.h"
#include "editor/EditorTopic.h"
#include "manuscript/ManuscriptAssembly.h"
#include "manuscript/ManuscriptContext.h"
#include "manuscript/ManuscriptHints.h"
#include "manuscript/ManuscriptReceipts.h"
#include "manuscript/ManuscriptTopic.h"
#include "support/FileTimes.h"
#include "support/TestApp.h"
#include "support/VaultFixture.h"
#include "typst/TypstTopic.h"

using namespace Qt::StringLiterals;
namespace PIS = ProjectIntelligenceService;

// Lets the export format travel through the test data columns, which store their values by
// meta-type.
Q_DECLARE_METATYPE(ManuscriptExportFormat)

namespace {

// Receipts written under this clock read "2026-12-28 09:30", while the artifact below carries
// "2026-12-27 08:00". The time in a result therefore tells whether it came from the receipt or
// from the task record.
const QDateTime kPinned(QDate(2026, 12, 28), QTime(9, 30));
const QString kOutput = u"导出/书.md"_s;
// The path of the receipt for the default Markdown fixture. It has to stay equal to what
// relativeSidecar() yields for that format, since the data rows are built before any fixture
// exists.
const QString kSidecar = u"导出/书.md.norvelle-export.json"_s;

// A vault of two chapters, its manifest in `format`, and a delivered output
// with the receipt written for that manifest beside it.
struct Delivered {
    VaultFixture vault;
    ManuscriptAssemblyManifest manifest;
    QString output;
    QString relativeOutput;

    // The order of steps matters: the chapters must be on disk before the manifest is built from
    // the vault, and the output must exist before the receipt that describes it. Otherwise the
    // fixture would not start out as a matching delivery.
    explicit Delivered(ManuscriptExportFormat format = ManuscriptExportFormat::markdown,
                       const ManuscriptExportTemplateSnapshot &snapshot = {})
    {
        vault.writeText(u"01_正文卷/第1章_正文.md"_s, u"# 雨夜\n风起。"_s);
        vault.writeText(u"01_正文卷/第2章_正文.md"_s, u"# 山路\n天晴。"_s);
        ManuscriptBuildOptions options;
        options.format = format;
        manifest = PIS::buildAssemblyManifest(vault.root(), options, snapshot);
        relativeOutput = u"导出/书."_s + fileExtension(format);
        output = vault.path(relativeOutput);
        // The same short text stands in for the output in all formats, even PDF. The freshness
        // judges the file as bytes and not as a document, so no real export is needed.
        vault.write(relativeOutput, "雨夜，风起。");
        // The counts come from the manifest itself, so a difference in numbers appears only when a
        // test makes one.
        const ManuscriptBuildResult result{output, format, manifest.includedCount, manifest.wordCount,
                                           manifest.characterCount};
        // A failed QVERIFY would merely return from the constructor and let the test go on with
        // half a fixture; qFatal ends the program with the reason.
        auto written = PIS::writeExportReceipt(manifest, result, vault.root(), snapshot);
        if (!written)
            qFatal("receipt not written: %s", qPrintable(written.error().message));
    }
    QString sidecar() const { return output + u".norvelle-export.json"_s; }
    QString relativeSidecar() const { return relativeOutput + u".norvelle-export.json"_s; }
    // Call this only while the sidecar holds a valid receipt, because the parsed result is
    // dereferenced without a check.
    ManuscriptExportReceipt receipt() const
    {
        return *json::fromJsonBytes<ManuscriptExportReceipt>(readTestFile(sidecar()));
    }
    // Replaces the receipt and leaves the output alone, so a test can make the receipt claim
    // something that no longer holds for the book or the file.
    void rewrite(const ManuscriptExportReceipt &receipt) const
    {
        writeTestFile(sidecar(), *PIS::encodeExportReceiptJSON(receipt));
    }
    // The record a workflow run keeps of an export. The path is passed on unchanged, so tests can
    // hand in blank, absolute or escaping ones.
    AIWorkflowArtifact artifact(const QString &path) const
    {
        AIWorkflowArtifact a;
        a.kind = AIWorkflowArtifactKind::manuscriptExportReceipt;
        a.status = AIWorkflowArtifactStatus::ready;
        a.relativePath = path;
        a.updatedAt = u"2026-12-27 08:00"_s;
        return a;
    }
    ManuscriptDeliveryFreshness freshness(const QString &path)
    {
        // The fixture's manifest stands for the book as it is now; a test may change d.manifest
        // first to alter that side of the comparison.
        return vault.model().manuscript().manuscriptDeliveryFreshness(artifact(path), manifest);
    }
    // The freshness once the delivered file's hash check has ended: a file
    // not checked since its last change reads "核对中" until then.
    ManuscriptDeliveryFreshness checkedFreshness(const QString &path)
    {
        ManuscriptTopic &manuscript = vault.model().manuscript();
        ManuscriptDeliveryFreshness f = freshness(path);
        // Usually one round is enough. If the file is still being checked after five, the last
        // "核对中" result is returned and the caller's comparison fails instead of hanging.
        for (int round = 0; round < 5 && f.status == u"核对中"_s; ++round) {
            const int revision = manuscript.deliveryCheckRevision();
            QSignalSpy changes(&manuscript, &Topic::changed);
            // The changed signal may be sent for other reasons, so the loop goes on until the
            // revision moves. It gives up when ten seconds pass without any signal. The revision
            // was read before the wait, so the check that ends during it is noticed.
            while (manuscript.deliveryCheckRevision() == revision && changes.wait(10000)) {
            }
            f = freshness(path);
        }
        return f;
    }
};

} // namespace

// Whether the book assembled now still equals what the last export delivered.
class TestManuscriptDeliveryFreshness : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void unreadableReceipts_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("damage"); // none, delete, invalid
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("receiptPath");
        // A path of nothing but white space counts as not recorded, and the reported receipt path
        // is empty.
        QTest::newRow("blank") << u"  \n"_s << u"none"_s << u"导出收据路径未记录"_s << QString();
        // The stored path ends with a space, yet the expected one does not: the path is trimmed
        // before it is used and reported.
        QTest::newRow("deleted") << kSidecar + u" "_s << u"delete"_s << u"最近导出收据无法读取"_s << kSidecar;
        QTest::newRow("not JSON") << kSidecar << u"invalid"_s << u"最近导出收据无法读取"_s << kSidecar;
        // The runs store lies in the vault; a stored "../" path must not read beside it.
        QTest::newRow("escapes the vault") << u"../outside.norvelle-export.json"_s << u"outside"_s
                                           << u"最近导出收据无法读取"_s << u"../outside.norvelle-export.json"_s;
    }

    void unreadableReceipts()
    {
        QFETCH(QString, path);
        QFETCH(QString, damage);
        QFETCH(QString, title);
        QFETCH(QString, receiptPath);
        const Clock::Override pinned(kPinned);
        Delivered d;
        if (damage == u"delete"_s)
            QVERIFY(QFile::remove(d.sidecar()));
        if (damage == u"invalid"_s)
            writeTestFile(d.sidecar(), "{not json");
        // The copy is valid in itself, so only its place outside the vault can be the reason for
        // turning it down.
        if (damage == u"outside"_s) // a whole, fresh receipt just outside the vault
            writeTestFile(d.vault.root() + u"/../outside.norvelle-export.json"_s, readTestFile(d.sidecar()));
        // The result is taken before the comparisons, because a failed one returns at once and
        // would leave the copied receipt lying beside the vault.
        const ManuscriptDeliveryFreshness f = d.freshness(path);
        if (damage == u"outside"_s)
            QFile::remove(d.vault.root() + u"/../outside.norvelle-export.json"_s);
        QCOMPARE(f.status, u"收据缺失"_s);
        QCOMPARE(f.title, title);
        QCOMPARE(f.receiptPath, receiptPath);
        // No receipt could be read, so the time is the artifact's own and not the pinned one.
        QCOMPARE(f.updatedAt, u"2026-12-27 08:00"_s);
        QVERIFY(!f.isFresh);
        QVERIFY(f.isWarning);
    }

    // A vault imported from a migration package (which leaves 导出 behind)
    // says that the export stayed on the old machine, not that its receipt
    // is damaged; a receipt missing from a folder that travels still is.
    void aMigratedVaultsExportStayedBehind_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("in 导出") << kSidecar << u"上次的导出留在原来的电脑上"_s;
        // An absolute path from the old machine leads to no file here. It gets the same answer as
        // 导出, although the list of folders left behind does not name it.
        QTest::newRow("outside the vault") << u"/home/写作者/桌面/书.md.norvelle-export.json"_s
                                           << u"上次的导出留在原来的电脑上"_s;
        QTest::newRow("in a folder that travels") << u"01_正文卷/书.md.norvelle-export.json"_s
                                                  << u"最近导出收据无法读取"_s;
    }
    void aMigratedVaultsExportStayedBehind()
    {
        QFETCH(QString, path);
        QFETCH(QString, title);
        const Clock::Override pinned(kPinned);
        Delivered d;
        QVERIFY(QFile::remove(d.sidecar()));
        // This marker is what tells a migrated vault from one that lost a file. With the receipt
        // deleted and no marker, the same path reads "最近导出收据无法读取", as in the test above.
        writeTestFile(d.vault.root() + u"/.norvelle/migration_origin.json"_s, R"({"leftBehind": ["导出"]})");
        const ManuscriptDeliveryFreshness f = d.freshness(path);
        QCOMPARE(f.title, title);
        QCOMPARE(f.receiptPath, path);
        QVERIFY(!f.isFresh);
        // Picks the two rows whose export stayed behind, since the third title begins with "最近".
        // For those the text must not suggest damage, because nothing in this vault is broken.
        if (title.startsWith(u"上次"_s)) {
            QCOMPARE(f.status, u"导出在原电脑"_s);
            QVERIFY(!f.detail.contains(u"损坏"_s));
        }
    }

    void freshReceipt_data()
    {
        QTest::addColumn<ManuscriptExportFormat>("format");
        QTest::addColumn<bool>("absolute");
        QTest::addColumn<QString>("detail");
        const QString plain = u"正文内容摘要、纳入路径、章节身份和数量指标都与最近导出收据一致。"_s;
        QTest::newRow("DOCX, relative") << ManuscriptExportFormat::docx << false << plain;
        QTest::newRow("Markdown, absolute") << ManuscriptExportFormat::markdown << true << plain;
        QTest::newRow("PDF") << ManuscriptExportFormat::pdf << false
                             << u"正文内容摘要、纳入路径、章节身份、PDF 模板和数量指标都与最近导出收据一致。"_s;
    }

    void freshReceipt()
    {
        QFETCH(ManuscriptExportFormat, format);
        QFETCH(bool, absolute);
        QFETCH(QString, detail);
        const Clock::Override pinned(kPinned);
        // The snapshot is needed before the Delivered vault exists, so a second vault supplies it.
        // Both keep their default template settings, which is why the PDF row finds the same
        // template later.
        VaultFixture probe;
        const ManuscriptExportTemplateSnapshot snapshot =
            probe.model().manuscript().currentManuscriptTemplateSnapshot(format);
        Delivered d(format, snapshot);
        const QString path = absolute ? d.sidecar() : d.relativeSidecar();
        const ManuscriptDeliveryFreshness f = d.checkedFreshness(path);
        QCOMPARE(f.status, u"一致"_s);
        QCOMPARE(f.title, u"当前书稿与上次导出一致"_s);
        // The detail names the PDF template only for PDF; the other formats do not list it among
        // the things compared.
        QCOMPARE(f.detail, detail);
        // The path is reported as the artifact gave it, so an absolute one is not shortened to a
        // vault path.
        QCOMPARE(f.receiptPath, path);
        QCOMPARE(f.updatedAt, u"2026-12-28 09:30"_s);
        QVERIFY(f.isFresh);
        QVERIFY(!f.isWarning);
    }

    void staleReasons_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("detail");
        QTest::newRow("plain text receipt, Markdown book")
            << u"format"_s << u"导出格式从 纯文本 变为 Markdown"_s;
        // The sixth reason is the blocking count of 3. The detail stops after content, paths,
        // chapter identity, included and excluded counts, and word statistics, so the order of the
        // reasons decides which one is dropped.
        QTest::newRow("six reasons, five shown")
            << u"six"_s
            << u"正文内容或纳入顺序已变化；纳入路径已变化；章节身份摘要已变化；纳入/排除数量已变化；字词或字符统计已变化"_s;
        QTest::newRow("only blocking issues") << u"blocking"_s << u"当前成书清单存在 3 项风险"_s;
        QTest::newRow("old receipt without content digest") << u"noDigest"_s << u"旧收据没有正文内容摘要"_s;
        QTest::newRow("output deleted") << u"outputDeleted"_s << u"上次导出产物已不在原位置或已被改动"_s;
        QTest::newRow("output overwritten") << u"outputChanged"_s << u"上次导出产物已不在原位置或已被改动"_s;
    }

    void staleReasons()
    {
        QFETCH(QString, change);
        QFETCH(QString, detail);
        const Clock::Override pinned(kPinned);
        Delivered d;
        ManuscriptExportReceipt receipt = d.receipt();
        // The receipt is what changes here, not the book: the vault's manifest stays Markdown, so
        // the message runs from the receipt's format to the current one.
        if (change == u"format"_s)
            receipt.format = ManuscriptExportFormat::plainText;
        if (change == u"six"_s) {
            receipt.includedContentDigest = u"other"_s;
            receipt.includedPathDigest = u"other"_s;
            receipt.chapterIdentityDigest = u"other"_s;
            receipt.excludedCount += 1;
            receipt.characterCount += 1;
        }
        // Blocking issues belong to the current manifest and not to the receipt, so this change is
        // made on the other side of the comparison.
        if (change == u"six"_s || change == u"blocking"_s)
            d.manifest.blockingIssueCount = 3;
        if (change == u"noDigest"_s)
            receipt.includedContentDigest.clear();
        // Written back in every row, even when only the output is disturbed, so all rows pass
        // through the same encoding.
        d.rewrite(receipt);
        if (change == u"outputDeleted"_s)
            QVERIFY(QFile::remove(d.output));
        // The new text is 33 bytes long and the delivered one 18, so the size already gives the
        // change away.
        if (change == u"outputChanged"_s)
            writeTestFile(d.output, "另一份书稿，长度不同。");
        // Read once, without waiting for a hash check: each of these reasons must be enough to ask
        // for a new export straight away.
        const ManuscriptDeliveryFreshness f = d.freshness(d.relativeSidecar());
        QCOMPARE(f.status, u"需重导"_s);
        QCOMPARE(f.title, u"当前书稿已不同于上次导出"_s);
        QCOMPARE(f.detail, detail);
        QCOMPARE(f.updatedAt, u"2026-12-28 09:30"_s);
        QVERIFY(!f.isFresh);
        QVERIFY(f.isWarning);
    }

    // The delivered file is judged by its hash, checked since its last change:
    // what the first judgement says, and what it says once the check ended.
    void theDeliveredFileIsJudgedByItsHash_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("checkedBefore");
        // Holds a status for "一致" and "核对中", but the detail text when the file is known to be gone
        // or changed; the comparison further down chooses the field by that.
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("checked");
        const QString gone = u"上次导出产物已不在原位置或已被改动"_s;
        QTest::newRow("untouched") << u"none"_s << true << u"一致"_s << u"一致"_s;
        QTest::newRow("same-size edit") << u"edit"_s << true << u"核对中"_s << gone;
        QTest::newRow("same-size edit, time set back") << u"editKeepTime"_s << true << u"核对中"_s << gone;
        QTest::newRow("touched but unchanged") << u"touch"_s << true << u"核对中"_s << u"一致"_s;
        QTest::newRow("deleted") << u"delete"_s << true << gone << gone;
        QTest::newRow("moved") << u"move"_s << true << gone << gone;
        // After an earlier check the hash of the unchanged file is known, so a receipt with
        // another hash is refuted at once. In the next row nothing is known yet, and the same
        // receipt first reads "核对中".
        QTest::newRow("a receipt behind its target") << u"receiptBehind"_s << true << gone << gone;
        QTest::newRow("a receipt behind its target, not checked yet")
            << u"receiptBehind"_s << false << u"核对中"_s << gone;
        QTest::newRow("never checked") << u"none"_s << false << u"核对中"_s << u"一致"_s;
    }
    void theDeliveredFileIsJudgedByItsHash()
    {
        QFETCH(QString, change);
        QFETCH(bool, checkedBefore);
        QFETCH(QString, first);
        QFETCH(QString, checked);
        const Clock::Override pinned(kPinned);
        Delivered d;
        // Completes one check on the untouched file, so that what follows is a change since that
        // check and not a first look.
        if (checkedBefore)
            QCOMPARE(d.checkedFreshness(d.relativeSidecar()).status, u"一致"_s);
        // A change in the same tick of the file clock could leave the stamp.
        QTRY_VERIFY_WITH_TIMEOUT(allFilesSettled(d.vault.root()), 5000);
        // Both texts are six characters of three bytes each, 18 bytes in all, and differ in one
        // character. The comparison below guards this, because with another size the edit rows
        // would no longer need the hash.
        const QByteArray sameSize = "雨夜，风停。";
        QCOMPARE(sameSize.size(), readTestFile(d.output).size());
        if (change == u"edit"_s) {
            writeTestFile(d.output, sameSize);
        } else if (change == u"editKeepTime"_s) {
            // The time is taken before the write and put back after it, so neither size nor
            // modification time shows the edit. The result must still be "核对中" and not the earlier
            // "一致".
            const timespec time = modifiedTimeOf(d.output);
            writeTestFile(d.output, sameSize);
            QVERIFY(setModifiedTime(d.output, time));
        } else if (change == u"touch"_s) {
            // The same bytes are written again: the file must be checked once more, and the check
            // must then find it unchanged.
            writeTestFile(d.output, readTestFile(d.output));
        } else if (change == u"delete"_s) {
            QVERIFY(QFile::remove(d.output));
        } else if (change == u"move"_s) {
            // The file survives under a new name in the same folder, but the delivery counts as
            // gone, since only the recorded place is looked at.
            QVERIFY(QFile::rename(d.output, d.vault.path(u"导出/移走.md"_s)));
        } else if (change == u"receiptBehind"_s) {
            // The export committed a new output and was cut off before its receipt.
            ManuscriptExportReceipt receipt = d.receipt();
            // Now the receipt holds the hash of a text that is not in the output. Size and time of
            // the file are as before, so only the comparison of hashes can tell.
            receipt.outputSHA256 = Hashing::sha256HexOfBytes(sameSize);
            d.rewrite(receipt);
        }
        // The delivery hint of a book with nothing to review, to see what the
        // freshness alone offers.
        ManuscriptAssemblyManifest clean = d.manifest;
        clean.issues.clear();
        clean.advisoryIssueCount = 0;
        clean.readinessLevel = u"可导出成书"_s;
        const ManuscriptDeliveryFreshness now = d.freshness(d.relativeSidecar());
        if (first == u"一致"_s || first == u"核对中"_s)
            QCOMPARE(now.status, first);
        else
            QCOMPARE(now.detail, first);
        // While the check runs, the book must not be called fresh. The action hint offers an
        // export and moves to "可交付" only after the hash has matched, as the end of this test
        // shows.
        if (now.status == u"核对中"_s) {
            QCOMPARE(now.title, u"正在核对交稿文件…"_s);
            QVERIFY(!now.isFresh);
            QCOMPARE(manuscriptDeliveryActionHint(clean, now, false).status, u"可导出"_s);
        }
        // The second judgement waits for the check to end. Rows that were already decided, such as
        // a deleted file, return at once with the same result.
        const ManuscriptDeliveryFreshness f = d.checkedFreshness(d.relativeSidecar());
        if (checked == u"一致"_s) {
            QCOMPARE(f.status, u"一致"_s);
            QVERIFY(f.isFresh);
            QCOMPARE(manuscriptDeliveryActionHint(clean, f, false).status, u"可交付"_s);
        } else {
            QCOMPARE(f.status, u"需重导"_s);
            QCOMPARE(f.detail, checked);
            QVERIFY(!f.isFresh);
        }
    }

    void pdfTemplate_data()
    {
        QTest::addColumn<bool>("emptySnapshot");
        QTest::addColumn<QString>("detail");
        QTest::newRow("preset changed") << false << u"PDF 模板从 标准投稿 变为 紧凑校样"_s;
        QTest::newRow("receipt without snapshot") << true << u"旧收据没有 PDF 模板快照"_s;
    }

    void pdfTemplate()
    {
        QFETCH(bool, emptySnapshot);
        QFETCH(QString, detail);
        const Clock::Override pinned(kPinned);
        VaultFixture probe;
        // The receipt is made under one preset and the delivered vault is then set to another, so
        // the template is the only thing that differs.
        probe.model().typst().typstBookPreset = TypstBookPreset::submission;
        const ManuscriptExportTemplateSnapshot submitted =
            probe.model().manuscript().currentManuscriptTemplateSnapshot(ManuscriptExportFormat::pdf);
        // An empty snapshot makes a receipt that knows nothing of its template. That alone asks
        // for a new export, and the message names the missing snapshot instead of a change of
        // preset.
        Delivered d(ManuscriptExportFormat::pdf, emptySnapshot ? ManuscriptExportTemplateSnapshot{} : submitted);
        d.vault.model().typst().typstBookPreset = TypstBookPreset::compactProof;
        const ManuscriptDeliveryFreshness f = d.freshness(d.relativeSidecar());
        QCOMPARE(f.status, u"需重导"_s);
        QCOMPARE(f.detail, detail);
    }

    void summaryLine_data()
    {
        QTest::addColumn<QString>("unsavedFile"); // empty: a clean editor
        QTest::addColumn<bool>("pathMissing");
        QTest::addColumn<QString>("expected");
        const QString fresh = u"一致：当前书稿与上次导出一致 · 正文内容摘要、纳入路径、章节身份和数量指标都与最近导出收据一致。"_s;
        QTest::newRow("fresh, clean editor")
            << QString() << false << fresh + u" · 收据：导出/书.md.norvelle-export.json · 时间：2026-12-28 09:30"_s;
        // With no path there is no "收据" part in the line, and the time falls back to the
        // artifact's.
        QTest::newRow("path missing")
            << QString() << true
            << u"收据缺失：导出收据路径未记录 · 任务记录里有导出收据产物，但缺少路径；建议重新导出一次正式手稿。 · 时间：2026-12-27 08:00"_s;
        // The freshness itself stays "一致", because it compares what is saved on disk; the unsaved
        // change only adds a warning at the end. The next row shows that a note outside the book
        // adds none.
        QTest::newRow("unsaved chapter")
            << u"01_正文卷/第1章_正文.md"_s << false
            << fresh + u" · 收据：导出/书.md.norvelle-export.json · 时间：2026-12-28 09:30"
                       u" · 注意：当前正文有未保存改动；交稿判断以已保存磁盘清单为准"_s;
        QTest::newRow("unsaved note outside the book")
            << u"资料/灵感.md"_s << false
            << fresh + u" · 收据：导出/书.md.norvelle-export.json · 时间：2026-12-28 09:30"_s;
    }

    void summaryLine()
    {
        QFETCH(QString, unsavedFile);
        QFETCH(bool, pathMissing);
        QFETCH(QString, expected);
        const Clock::Override pinned(kPinned);
        Delivered d;
        if (!unsavedFile.isEmpty()) {
            QVERIFY(d.vault.openDocument(unsavedFile, u"# 草稿\n原文"_s));
            // Only the flag is set and the text stays as opened. The freshness still uses the
            // manifest the fixture built earlier, so opening the file does not alter the verdict.
            d.vault.editor().isDirty = true;
        }
        ManuscriptTopic &manuscript = d.vault.model().manuscript();
        // A null path behaves like the blank one in the receipt test: it is answered at once, with
        // no file to check.
        const ManuscriptDeliveryFreshness f = d.checkedFreshness(pathMissing ? QString() : kSidecar);
        QCOMPARE(manuscript.manuscriptDeliveryFreshnessSummary(f), expected);
    }

    void assistantSectionCarriesTheDeliveryState()
    {
        const Clock::Override pinned(kPinned);
        Delivered d;
        // The section is asked for without being given a manifest or an artifact. The manifest
        // therefore has to be in the vault and the artifact in the current run, or there would be
        // no delivery to judge.
        QVERIFY(PIS::writeAssemblyManifest(d.manifest, d.vault.root()));
        AIWorkflowRun run;
        run.instruction = u"导出手稿"_s;
        run.artifacts = {d.artifact(kSidecar)};
        d.vault.model().aiRuns().aiWorkflowRun = run;
        // A missing output is decided without a hash check, so the section can be read directly
        // afterwards with no wait.
        QVERIFY(QFile::remove(d.output));
        const QString section = d.vault.model().manuscript().manuscriptAssemblyContextSection(5, 5);
        QVERIFY2(section.contains(u"交稿新鲜度：需重导：当前书稿已不同于上次导出 · 上次导出产物已不在原位置或已被改动"_s),
                 qPrintable(section));
        QVERIFY(section.contains(u"交稿动作：需重新导出｜当前书稿已不同于上次导出｜"_s));
        // The expected text comes from the same manifest that was stored, so this line checks that
        // the provenance reaches the assistant, not how it is worded.
        QVERIFY(section.contains(u"Compile 可信度："_s + d.manifest.compileProvenance.binderOrderStatusLine()));
    }

    void runningRefreshNote()
    {
        VaultFixture vault;
        ManuscriptTopic &manuscript = vault.model().manuscript();
        QVERIFY(manuscript.manuscriptDeliveryLiveNotes().isEmpty());
        // The note hangs on this status text alone: no refresh is started, and before it was set
        // the list was empty.
        manuscript.manuscriptBuildPreviewStatus = u"正在后台生成导出预览..."_s;
        QCOMPARE(manuscript.manuscriptDeliveryLiveNotes(),
                 QStringList{u"导出预览后台刷新中；刷新完成后再判断交稿"_s});
    }
};

// Runs on a QCoreApplication, whose event loop the signal waits above depend on, and needs no
// display.
QTEST_GUILESS_MAIN(TestManuscriptDeliveryFreshness)
#include "tst_manuscript_delivery_freshness.moc"
