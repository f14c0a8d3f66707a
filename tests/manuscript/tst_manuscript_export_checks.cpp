/*
 * Exercises the two checks that guard a manuscript export, by building a sound case, breaking one
 * thing in it and comparing the report or error message word for word. Manifest cases are built in
 * memory by soundManifest(), while consistency cases run a real export into a temporary vault
 * through soundExport(), then alter the result, the manifest, the snapshot, the output or the JSON
 * sidecar before verifying. Data rows carry a change keyword that the matching test function turns
 * into an edit, so a new row needs a branch there too. The later tests cover chapter titles read
 * back from a PDF, and staged files that replace an earlier delivery once the check has passed.
 */
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "app/Clock.h"
#include "manuscript/ManuscriptAssembly.h"
#include "manuscript/ManuscriptExportChecks.h"
#include "manuscript/ManuscriptReceipts.h"
#include "manuscript/ManuscriptWriters.h"
#include "support/PdfFixture.h"
#include "support/VaultFixture.h"
#include "typst/TypstBookSettings.h"

using namespace Qt::StringLiterals;

// QTest::addColumn and QFETCH carry values through QVariant, so these two types must be known to
// the metatype system before they can be table columns.
Q_DECLARE_METATYPE(ManuscriptBuildOptions)
Q_DECLARE_METATYPE(ManuscriptExportFormat)
namespace PIS = ProjectIntelligenceService;

namespace {

// Tests that compare a report's timestamp override the clock with this value; preWriteChecks
// expects it back as "2026-12-28 10:00".
const QDateTime kPinned(QDate(2026, 12, 28), QTime(10, 0));

// Compared as a whole list with passedChecks, so both the wording and the order count. The leading
// numbers in the preWriteChecks row names are positions in this list, counted from 1.
const QStringList kPreWritePasses{
    u"manifest 格式与导出选项一致"_s,
    u"manifest 纳入数量与 sections 一致"_s,
    u"manifest 字词数与纳入 sections 一致"_s,
    u"manifest 字符数与纳入 sections 一致"_s,
    u"manifest 至少纳入一份可导出正文或显式补充材料"_s,
    u"纳入范围只包含正式正文或用户显式选择的补充材料"_s,
    u"默认导出只包含正式正文"_s,
    u"草稿/归档路径未进入导出"_s,
};

// Follows the eight manifest lines in a full consistency report, giving 23 passes for Markdown; a
// PDF adds a template line as the 24th. The C numbers in the consistencyFailures rows are
// positions here, with C16 standing for that extra PDF line.
const QStringList kConsistencyPasses{
    u"导出结果格式与 manifest / 选项一致"_s,
    u"导出文档数与 manifest 纳入数量一致"_s,
    u"导出字词数与 manifest 一致"_s,
    u"导出字符数与 manifest 一致"_s,
    u"导出产物已写入且非空"_s,
    u"导出收据 sidecar 已写入"_s,
    u"收据 output SHA256 与实际产物一致"_s,
    u"收据 output byte count 与实际产物一致"_s,
    u"收据 manifest SHA256 与当前 manifest 一致"_s,
    u"收据输出路径与导出目标一致"_s,
    u"收据格式与导出结果一致"_s,
    u"收据数量指标与导出结果一致"_s,
    u"收据 manifest 摘要与当前 manifest 一致"_s,
    u"收据 Compile provenance 与当前 manifest 一致"_s,
    u"收据纳入正文内容摘要与当前 manifest 一致"_s,
};

// Gives each section the same 10 words and 12 characters, so a manifest's totals are simple
// multiples of its included sections. Code that adds a section by hand relies on these two
// figures.
ManuscriptAssemblySection section(const QString &role, const QString &path)
{
    ManuscriptAssemblySection s;
    s.relativePath = path;
    s.role = role;
    s.wordCount = 10;
    s.characterCount = 12;
    s.included = true;
    return s;
}

// Two included bodies and one excluded outline, its figures agreeing.
ManuscriptAssemblyManifest soundManifest()
{
    // Format is left at its default, which agrees with default build options. The totals cover the
    // two included sections alone: 2 × 10 = 20 words and 2 × 12 = 24 characters.
    ManuscriptAssemblyManifest manifest;
    manifest.sections = {section(u"正文"_s, u"卷一/第1章.md"_s), section(u"正文"_s, u"卷一/第2章.md"_s),
                         section(u"细纲"_s, u"卷一/第1章_细纲.md"_s)};
    // The outline must stay at index 2, because the "outline" case in preWriteChecks switches that
    // same entry back on.
    manifest.sections[2].included = false;
    manifest.includedCount = 2;
    manifest.excludedCount = 1;
    manifest.wordCount = 20;
    manifest.characterCount = 24;
    return manifest;
}

// A failed QVERIFY or QCOMPARE here records the failure but returns from this helper alone, so the
// calling test carries on. Truncate lets an empty array empty an existing file, which the "empty"
// case depends on.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A file that cannot be opened gives an empty array, the same as a file with no content.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces one top-level field and writes the whole object back. The key has to exist already:
// otherwise a renamed receipt field would be added as a stray key and the test would no longer
// touch the value it means to change.
void editSidecar(const QString &path, const QString &key, const QJsonValue &value)
{
    QJsonObject object = QJsonDocument::fromJson(readBytes(path)).object();
    QVERIFY(object.contains(key));
    object.insert(key, value);
    writeBytes(path, QJsonDocument(object).toJson());
}

// One sound export of a small vault: its manifest, result and sidecar.
struct Export {
    // These are copies, so a test can change one side after the receipt was written and leave the
    // sidecar on disk describing the earlier state.
    ManuscriptAssemblyManifest manifest;
    ManuscriptBuildResult result;
    // Path of the receipt file, not its content.
    QString sidecar;
    ManuscriptBuildOptions options;
    ManuscriptExportTemplateSnapshot snapshot;
};

// Used for PDF exports alone. The "template" case later changes templateDigest in the export's own
// copy, leaving this constant and the written receipt as they were.
const ManuscriptExportTemplateSnapshot kReadingCopy{u"阅读本"_s, u"自读 / Beta 阅读"_s, u"A5、舒适行距"_s,
                                                    u"A5 · 11.0pt · 行距 14.5pt · 中章题"_s, u"ab12"_s};

// The order matters: chapters first, then the manifest built from them, then the output, and the
// receipt last, since it records figures from the manifest and the result as well as the output's
// digest and size. The outline file is there to be left out, so the export holds 2 documents.
Export soundExport(VaultFixture &vault, ManuscriptExportFormat format = ManuscriptExportFormat::markdown)
{
    vault.writeText(u"01_正文卷/第1章_正文.md"_s, u"# 雨夜\n风起。"_s);
    vault.writeText(u"01_正文卷/第2章_正文.md"_s, u"# 山路\n天晴。"_s);
    vault.writeText(u"01_正文卷/第1章_细纲.md"_s, u"细纲"_s);
    Export e;
    e.options.format = format;
    e.snapshot = format == ManuscriptExportFormat::pdf ? kReadingCopy : ManuscriptExportTemplateSnapshot{};
    e.manifest = PIS::buildAssemblyManifest(vault.root(), e.options, e.snapshot);
    const QString output = vault.path(u"导出/书."_s + fileExtension(format));
    if (format == ManuscriptExportFormat::pdf) {
        // The checks read bytes, not pages: a stand-in file keeps the compiler out.
        vault.write(u"导出/书.pdf"_s, "%PDF-1.7 stand-in");
        // The result's figures come from the vault's documents rather than from the file, so they
        // still agree with the manifest although the PDF holds no text.
        e.result = PIS::manuscriptBuildResult(PIS::manuscriptDocuments(vault.root(), e.options), output, format);
    } else {
        e.result = PIS::writeManuscript(vault.root(), e.options, output, presetSettings(TypstBookPreset::custom),
                                        std::nullopt)
                       .value();
    }
    e.sidecar = PIS::writeExportReceipt(e.manifest, e.result, vault.root(), e.snapshot).value();
    return e;
}

} // namespace

// The two gates of an export: the manifest before writing, then the result,
// the output, its sidecar and the manifest against each other.
class TestManuscriptExportChecks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row names a change to the sound manifest, the options to check it with and the full
    // expected error text. The two rows with a draft path differ in their options alone, which
    // shows that the choice of the user decides and not the path.
    void preWriteChecks_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<ManuscriptBuildOptions>("options");
        QTest::addColumn<QString>("message"); // empty: passes
        const ManuscriptBuildOptions defaults;
        ManuscriptBuildOptions everything;
        // Switches on the include options so that the candidate row proves a 候选稿 section is
        // refused even then.
        everything.includeOutlines = everything.includeHandoffs = everything.includeNotes =
            everything.includeResearchDigest = true;
        ManuscriptBuildOptions notes;
        notes.includeNotes = true;
        ManuscriptBuildOptions keepDrafts;
        keepDrafts.excludeDraftsAndArchived = false;
        // Prefix for exactly one failed check. The outline row spells out its own, because it
        // fails two.
        const QString one = u"导出前 manifest 校验失败：1 项不一致。 "_s;
        QTest::newRow("sound") << u""_s << defaults << u""_s;
        QTest::newRow("1 format") << u"pdf"_s << defaults << one + u"manifest 格式 PDF 与导出选项 Markdown 不一致"_s;
        QTest::newRow("2 included count") << u"count"_s << defaults
                                          << one + u"manifest 纳入数量 5 与 sections 实际纳入 2 不一致"_s;
        QTest::newRow("3 words") << u"words"_s << defaults << one + u"manifest 字词数 21 与纳入 sections 实算 20 不一致"_s;
        QTest::newRow("4 characters") << u"characters"_s << defaults
                                      << one + u"manifest 字符数 0 与纳入 sections 实算 24 不一致"_s;
        // An empty manifest has zero totals and no sections, so the counts agree with each other
        // and the check for having something to export is the one that fails.
        QTest::newRow("5 nothing included") << u"none"_s << defaults
                                            << one + u"manifest 没有纳入任何文档，不能标记为导出完成"_s;
        QTest::newRow("6 candidate draft with every option")
            << u"candidate"_s << everything << one + u"纳入范围包含未授权材料：候选稿:卷一/第3章.md"_s;
        // One included outline breaks two rules at once: its role was not authorized, and a
        // default export may hold body text alone. The details are joined with "；" in check order.
        QTest::newRow("6 and 7 outline without options")
            << u"outline"_s << defaults
            << u"导出前 manifest 校验失败：2 项不一致。 纳入范围包含未授权材料：细纲:卷一/第1章_细纲.md；"
               "默认导出必须只包含正文，但发现补充材料：卷一/第1章_细纲.md"_s;
        QTest::newRow("notes authorized") << u"notes"_s << notes << u""_s;
        // The section has the body role and matching totals, so the path is the one thing left to
        // object to.
        QTest::newRow("8 draft path") << u"draft"_s << defaults
                                      << one + u"已要求排除草稿/归档，但仍纳入：卷一/Draft_第3章.md"_s;
        QTest::newRow("draft path kept by choice") << u"draft"_s << keepDrafts << u""_s;
    }

    void preWriteChecks()
    {
        QFETCH(QString, change);
        QFETCH(ManuscriptBuildOptions, options);
        QFETCH(QString, message);
        const Clock::Override pinned(kPinned);
        ManuscriptAssemblyManifest manifest = soundManifest();
        // Adds a section and moves the totals with it, to 3 sections, 30 words and 36 characters.
        // Without that the count checks would fail as well and hide the role or path rule under
        // test.
        const auto addIncluded = [&](const QString &role, const QString &path) {
            manifest.sections.append(section(role, path));
            manifest.includedCount += 1;
            manifest.wordCount += 10;
            manifest.characterCount += 12;
        };
        if (change == u"pdf")
            manifest.format = ManuscriptExportFormat::pdf;
        else if (change == u"count")
            manifest.includedCount = 5;
        else if (change == u"words")
            manifest.wordCount = 21;
        else if (change == u"characters")
            manifest.characterCount = 0;
        else if (change == u"none")
            manifest = ManuscriptAssemblyManifest{};
        else if (change == u"candidate")
            addIncluded(u"候选稿"_s, u"卷一/第3章.md"_s);
        else if (change == u"outline") {
            // Includes the outline and raises the totals to match: 3 sections, 3 × 10 = 30 words,
            // 3 × 12 = 36 characters. excludedCount stays at 1, which this gate does not report.
            manifest.sections[2].included = true;
            manifest.includedCount = 3;
            manifest.wordCount = 30;
            manifest.characterCount = 36;
        } else if (change == u"notes")
            addIncluded(u"设定/笔记"_s, u"00_设定/人物.md"_s);
        else if (change == u"draft")
            addIncluded(u"正文"_s, u"卷一/Draft_第3章.md"_s);

        const auto report = PIS::verifyManifestBeforeExport(manifest, options);
        if (!message.isEmpty()) {
            QVERIFY(!report);
            QCOMPARE(report.error().message, message);
            return;
        }
        // The conditional keeps error() from being called on a report that succeeded; the same
        // form is used in the tests below.
        QVERIFY2(report, qPrintable(report ? QString() : report.error().message));
        QVERIFY(report->passed && report->failedChecks.isEmpty());
        QCOMPARE(report->schemaVersion, 1);
        QCOMPARE(report->verifiedAt, u"2026-12-28 10:00"_s);
        QCOMPARE(report->summary,
                 u"导出前 manifest 校验通过：%1 项纳入，默认范围只含正文或显式补充材料。"_s.arg(manifest.includedCount));
        // A check that the options switch off is missing from passedChecks rather than listed as
        // passed. Allowing notes or keeping drafts therefore leaves seven of the eight lines.
        QStringList expected = kPreWritePasses;
        if (options.includeNotes)
            expected.removeAll(u"默认导出只包含正式正文"_s);
        if (!options.excludeDraftsAndArchived)
            expected.removeAll(u"草稿/归档路径未进入导出"_s);
        QCOMPARE(report->passedChecks, expected);
    }

    void soundExportPasses_data()
    {
        QTest::addColumn<ManuscriptExportFormat>("format");
        QTest::newRow("Markdown") << ManuscriptExportFormat::markdown;
        QTest::newRow("PDF") << ManuscriptExportFormat::pdf;
    }

    void soundExportPasses()
    {
        QFETCH(ManuscriptExportFormat, format);
        const Clock::Override pinned(kPinned);
        VaultFixture vault;
        const Export e = soundExport(vault, format);
        const auto report =
            PIS::verifyExportConsistency(e.manifest, e.result, e.sidecar, vault.root(), e.options, e.snapshot);
        QVERIFY2(report, qPrintable(report ? QString() : report.error().message));
        // The consistency check repeats the manifest gate first, so its eight lines come before
        // the fifteen of its own.
        QStringList expected = kPreWritePasses + kConsistencyPasses;
        if (format == ManuscriptExportFormat::pdf)
            expected.append(u"收据 PDF 模板快照与当前导出模板一致"_s);
        QCOMPARE(report->passedChecks, expected);
        QVERIFY(report->passed && report->failedChecks.isEmpty());
        QCOMPARE(report->summary, u"导出一致性校验通过：manifest、产物、收据三者一致，纳入 2 项。"_s);
    }

    // Lists every failure a change must cause, in report order; an empty list means the export
    // must still pass. %W, %w, %C, %c and %B stand for figures known once the export has run, and
    // are filled in by the test. C6 has no row, as a deleted sidecar ends the check with a
    // different error, tested further down.
    void consistencyFailures_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("failures");
        // The result is compared with the manifest and options, and again with the receipt, so one
        // wrong format gives two failures. The same holds for the counts in the next three rows.
        QTest::newRow("C1 result format") << u"resultFormat"_s
                                          << QStringList{u"导出结果格式 HTML、manifest Markdown、选项 Markdown 不一致"_s,
                                                         u"收据格式 Markdown 与导出结果 HTML 不一致"_s};
        QTest::newRow("C2 documents") << u"documents"_s
                                      << QStringList{u"导出文档数 3 与 manifest 纳入数量 2 不一致"_s,
                                                     u"收据数量指标与导出结果不一致"_s};
        QTest::newRow("C3 words") << u"words"_s
                                  << QStringList{u"导出字词数 %W 与 manifest %w 不一致"_s, u"收据数量指标与导出结果不一致"_s};
        QTest::newRow("C4 characters") << u"characters"_s
                                       << QStringList{u"导出字符数 %C 与 manifest %c 不一致"_s,
                                                      u"收据数量指标与导出结果不一致"_s};
        // The receipt still holds the digest and size of the full file, so emptying the output
        // breaks three checks: not empty, digest, and byte count, where %B is the size before
        // emptying.
        QTest::newRow("C5 C7 C8 emptied output")
            << u"empty"_s
            << QStringList{u"导出产物为空：书.md"_s, u"收据 output SHA256 与实际产物不一致"_s,
                           u"收据 output byte count %B 与实际产物 0 不一致"_s};
        QTest::newRow("C7 edited digest") << u"outputSHA256"_s << QStringList{u"收据 output SHA256 与实际产物不一致"_s};
        QTest::newRow("C8 edited size") << u"outputByteCount"_s
                                        << QStringList{u"收据 output byte count 1 与实际产物 %B 不一致"_s};
        QTest::newRow("C9 manifest changed") << u"briefing"_s
                                             << QStringList{u"收据 manifest SHA256 与当前 manifest 不一致"_s};
        QTest::newRow("C10 path") << u"outputPath"_s
                                  << QStringList{u"收据输出路径 别处/书.md 与导出目标 导出/书.md 不一致"_s};
        // The file name is compared along with the path, but the message prints paths alone, so
        // both sides read the same here.
        QTest::newRow("C10 name") << u"outputFileName"_s
                                  << QStringList{u"收据输出路径 导出/书.md 与导出目标 导出/书.md 不一致"_s};
        QTest::newRow("C11 format") << u"format"_s << QStringList{u"收据格式 HTML 与导出结果 Markdown 不一致"_s};
        QTest::newRow("C12 counts") << u"wordCount"_s << QStringList{u"收据数量指标与导出结果不一致"_s};
        QTest::newRow("C13 summary") << u"excludedCount"_s << QStringList{u"收据 manifest 摘要与当前 manifest 不一致"_s};
        QTest::newRow("C14 provenance") << u"compileTrustLine"_s
                                        << QStringList{u"收据 Compile provenance 与当前 manifest 不一致"_s};
        QTest::newRow("C15 content") << u"includedContentDigest"_s
                                     << QStringList{u"收据纳入正文内容摘要与当前 manifest 不一致"_s};
        QTest::newRow("C16 template") << u"template"_s
                                      << QStringList{u"收据 PDF 模板快照与当前导出模板不一致"_s};
        QTest::newRow("fields no check compares") << u"uncompared"_s << QStringList{};
    }

    void consistencyFailures()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, failures);
        VaultFixture vault;
        // The template snapshot is compared for PDF exports, so that case needs one; the others
        // use Markdown.
        Export e = soundExport(vault, change == u"template" ? ManuscriptExportFormat::pdf
                                                             : ManuscriptExportFormat::markdown);
        // Taken before any change, because the "empty" case truncates this file and the expected
        // message needs the earlier size.
        const qint64 bytes = QFileInfo(e.result.outputURL).size();
        // Keys that can take the dummy text "0000". outputPath and format are in the list too, but
        // their own branches come first and must stay there: their values appear in the messages,
        // and a format that cannot be parsed ends the check instead of failing one comparison.
        const QStringList sidecarKeys{u"outputSHA256"_s, u"outputPath"_s, u"outputFileName"_s, u"format"_s,
                                      u"includedContentDigest"_s, u"compileTrustLine"_s};
        if (change == u"resultFormat")
            e.result.format = ManuscriptExportFormat::html;
        else if (change == u"documents")
            e.result.documentCount += 1;
        else if (change == u"words")
            e.result.wordCount += 1;
        else if (change == u"characters")
            e.result.characterCount += 1;
        else if (change == u"empty")
            writeBytes(e.result.outputURL, {});
        else if (change == u"briefing")
            e.manifest.aiBriefing += u"。"_s;
        else if (change == u"outputPath")
            editSidecar(e.sidecar, change, u"别处/书.md"_s);
        else if (change == u"format")
            editSidecar(e.sidecar, change, u"HTML"_s);
        else if (sidecarKeys.contains(change))
            editSidecar(e.sidecar, change, u"0000"_s);
        else if (change == u"outputByteCount" || change == u"wordCount")
            editSidecar(e.sidecar, change, 1);
        else if (change == u"excludedCount")
            editSidecar(e.sidecar, change, e.manifest.excludedCount + 1);
        else if (change == u"template")
            e.snapshot.templateDigest = u"cd34"_s;
        else if (change == u"uncompared") {
            // Changes receipt fields that the check does not compare. The export must still pass,
            // which also shows that rewriting the sidecar's JSON does no harm in itself.
            editSidecar(e.sidecar, u"schemaVersion"_s, 2);
            editSidecar(e.sidecar, u"generatedAt"_s, u"2020-01-01 00:00"_s);
            for (const QString &key : {u"projectName"_s, u"readinessLevel"_s, u"readinessSummary"_s,
                                       u"binderOrderStatus"_s})
                editSidecar(e.sidecar, key, u"别的"_s);
        }
        // QString::replace is case-sensitive by default, which keeps %W (result) apart from %w
        // (manifest). For "words" the first is one higher than the second.
        for (QString &failure : failures) {
            failure.replace(u"%W"_s, QString::number(e.result.wordCount))
                .replace(u"%w"_s, QString::number(e.manifest.wordCount))
                .replace(u"%C"_s, QString::number(e.result.characterCount))
                .replace(u"%c"_s, QString::number(e.manifest.characterCount))
                .replace(u"%B"_s, QString::number(bytes));
        }
        const auto report =
            PIS::verifyExportConsistency(e.manifest, e.result, e.sidecar, vault.root(), e.options, e.snapshot);
        if (failures.isEmpty()) {
            QVERIFY2(report, qPrintable(report ? QString() : report.error().message));
            return;
        }
        QVERIFY(!report);
        // Exact comparison: the number of failures, their order and the "；" between them must all
        // match, so an unexpected extra failure is caught too.
        QCOMPARE(report.error().message, u"导出一致性校验失败：%1 项不一致，已阻断完成状态。 "_s.arg(failures.size()) +
                                             failures.join(u"；"_s));
    }

    // These cases leave nothing to compare, so the check must end with an error about the file
    // itself and not with a list of mismatches.
    void unreadableFilesEndTheCheck_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("contains");
        QTest::newRow("sidecar deleted") << u"noSidecar"_s << u"书.md.norvelle-export.json"_s;
        QTest::newRow("output deleted") << u"noOutput"_s << u"书.md"_s;
        QTest::newRow("format in lower case") << u"docx"_s << u"导出收据无法解析：书.md.norvelle-export.json"_s;
        QTest::newRow("no template snapshot") << u"noSnapshot"_s << u"导出收据无法解析"_s;
    }

    void unreadableFilesEndTheCheck()
    {
        QFETCH(QString, change);
        QFETCH(QString, contains);
        VaultFixture vault;
        const Export e = soundExport(vault);
        if (change == u"noSidecar")
            QVERIFY(QFile::remove(e.sidecar));
        else if (change == u"noOutput")
            QVERIFY(QFile::remove(e.result.outputURL));
        else if (change == u"docx")
            editSidecar(e.sidecar, u"format"_s, u"docx"_s);
        else {
            // editSidecar can replace a key but not remove one, so this is done by hand. The
            // export is Markdown with a default snapshot, which shows that the key is required
            // even when no template is used.
            QJsonObject object = QJsonDocument::fromJson(readBytes(e.sidecar)).object();
            object.remove(u"templateSnapshot"_s);
            writeBytes(e.sidecar, QJsonDocument(object).toJson());
        }
        const auto report =
            PIS::verifyExportConsistency(e.manifest, e.result, e.sidecar, vault.root(), e.options, e.snapshot);
        QVERIFY(!report);
        QVERIFY2(report.error().message.contains(contains), qPrintable(report.error().message));
        // The mismatch prefix must be absent, so that a caller can tell a file that cannot be read
        // from an export that disagrees with its manifest.
        QVERIFY(!report.error().message.contains(u"导出一致性校验失败"_s));
    }

    // A PDF's text layer read back must hold every chapter's title; the
    // comparison folds what a typesetter changes (case, marks, line breaks).
    void pdfTitlesAreReadBack_data()
    {
        QTest::addColumn<QStringList>("pages");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("missing");
        QTest::newRow("every title there") << QStringList{u"Contents Rain Road"_s, u"Rain"_s, u"Road"_s}
                                           << QStringList{u"Rain"_s, u"Road"_s} << QStringList();
        QTest::newRow("a heading missing")
            << QStringList{u"Rain"_s, u"the road was long"_s} << QStringList{u"Rain"_s, u"Night"_s, u"Dawn"_s}
            << QStringList{u"Night"_s, u"Dawn"_s};
        // "RAIN-FALL" and "(part 1)" stand on different pages, yet "Rain fall: Part 1" must be
        // found: case, hyphen, colon, brackets and the page break are all ignored.
        QTest::newRow("typeset differently")
            << QStringList{u"RAIN-FALL"_s, u"(part 1)"_s} << QStringList{u"Rain fall: Part 1"_s} << QStringList();
        // Nothing is left of "......" once marks are dropped, so it must not be reported as
        // missing.
        QTest::newRow("a title of marks alone is not looked for")
            << QStringList{u"Rain"_s} << QStringList{u"......"_s, u"Rain"_s} << QStringList();
    }
    void pdfTitlesAreReadBack()
    {
        QFETCH(QStringList, pages);
        QFETCH(QStringList, titles);
        QFETCH(QStringList, missing);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(u"书.pdf"_s);
        writeBytes(pdf, pdfWithPages(pages));
        QList<ManuscriptDocument> documents;
        for (const QString &title : titles)
            documents.append({u"01_正文卷/"_s + title + u".md"_s, title, u"正文"_s, u"正文"_s});
        const auto found = PIS::titlesMissingFromPdf(pdf, documents);
        QVERIFY2(found, qPrintable(found ? QString() : found.error().message));
        QCOMPARE(*found, missing);

        // The same documents go through verifyPdfTitles, which adds its outcome to the report
        // passed in and also returns it as a status.
        ManuscriptExportCheckReport report;
        const Status checked = PIS::verifyPdfTitles(report, pdf, documents);
        QCOMPARE(bool(checked), missing.isEmpty());
        if (missing.isEmpty()) {
            QCOMPARE(report.passedChecks, QStringList{u"PDF 文字层包含全部章节标题"_s});
        } else {
            // All missing titles share one failure: for Night and Dawn the message counts 1 and
            // ends in "Night、Dawn", in document order.
            QCOMPARE(checked.error().message,
                     u"导出一致性校验失败：1 项不一致，已阻断完成状态。 PDF 文字层缺少章节标题："_s +
                         missing.join(u"、"_s));
            QCOMPARE(report.failedChecks.size(), 1);
        }
    }

    // Text that is not a PDF must give an error from the reading step, not a list saying that
    // "Rain" is missing.
    void anUnreadablePdfFailsTheTitleCheck()
    {
        QTemporaryDir dir;
        const QString pdf = dir.filePath(u"书.pdf"_s);
        writeBytes(pdf, "not a pdf");
        const auto found = PIS::titlesMissingFromPdf(pdf, {{u"a.md"_s, u"Rain"_s, u"正文"_s, u"x"_s}});
        QVERIFY(!found);
        QVERIFY2(found.error().message.startsWith(u"pdftotext 未能读取"_s), qPrintable(found.error().message));
    }

    // An export that stages its output and sidecar: a failed check leaves an
    // earlier delivery at the target as it was; a passing one is committed.
    void stagedFilesKeepTheEarlierDelivery()
    {
        VaultFixture vault;
        const Export earlier = soundExport(vault);
        const QByteArray earlierOutput = readBytes(earlier.result.outputURL);
        const QByteArray earlierSidecar = readBytes(earlier.sidecar);

        // The third chapter makes the new export differ from the earlier one, so the comparison at
        // the end can tell whether the target was replaced.
        vault.writeText(u"01_正文卷/第3章_正文.md"_s, u"# 归来\n夜深。"_s);
        const ManuscriptAssemblyManifest manifest = PIS::buildAssemblyManifest(vault.root(), {}, {});
        const PIS::ManuscriptBook book{vault.root(), u"书"_s, PIS::manuscriptDocuments(vault.root(), {})};
        const QString output = earlier.result.outputURL;
        const QString stagedSidecar = QFileInfo(output).absolutePath() + u"/.书.md.norvelle-export.json.staged"_s;
        // The failing pass must come first: it compares the target with the earlier delivery,
        // which the sound pass then overwrites.
        for (const bool sound : {false, true}) {
            auto staged =
                PIS::stageManuscript(book, {}, output, presetSettings(TypstBookPreset::custom), std::nullopt);
            QVERIFY(staged);
            const QString stagedOutput = staged->staged.temporaryPath();
            // The receipt is written to the staged place and describes the staged bytes, but it
            // must name the final target. The check after the commit compares its path with that
            // target.
            QVERIFY(PIS::writeExportReceipt(manifest, staged->result, vault.root(), {},
                                            PIS::ExportFilePlaces{stagedOutput, stagedSidecar}));
            ManuscriptBuildResult result = staged->result;
            // Raises 3 documents to 4 in a copy, after the receipt was written, so the result
            // disagrees with both the manifest and the receipt.
            if (!sound)
                result.documentCount += 1;
            // The last argument says where the output's bytes are for now, while the result goes
            // on naming the target they are meant for.
            const auto report = PIS::verifyExportConsistency(manifest, result, stagedSidecar, vault.root(), {}, {},
                                                             stagedOutput);
            QCOMPARE(bool(report), sound);
            if (!sound) {
                // The error should speak of the target the user chose, not of a temporary name.
                QVERIFY(!report.error().message.contains(u".staged"_s));
                // No StagedWrite has adopted the sidecar in this pass, so the test has to remove
                // it itself.
                QVERIFY(QFile::remove(stagedSidecar));
                QCOMPARE(readBytes(output), earlierOutput);
                QCOMPARE(readBytes(earlier.sidecar), earlierSidecar);
                continue; // the staged output goes with `staged`
            }
            // Takes over the sidecar already written and ties it to its final path, so that it can
            // be committed like the output.
            auto sidecar = TextFile::StagedWrite::adopt(exportReceiptPath(output), stagedSidecar);
            QVERIFY(sidecar);
            QVERIFY(staged->staged.commit());
            QVERIFY(sidecar->commit());
        }
        // Only the sound export reached the target, after the failed one left it alone.
        QVERIFY(readBytes(output) != earlierOutput);
        // Repeats the check on the files at their final places, without a staged path, to show
        // that the receipt written for the staged output still holds after both commits.
        const auto committed = PIS::verifyExportConsistency(manifest, PIS::manuscriptBuildResult(book.documents, output, ManuscriptExportFormat::markdown),
                                                            exportReceiptPath(output), vault.root(), {}, {});
        QVERIFY2(committed, qPrintable(committed ? QString() : committed.error().message));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestManuscriptExportChecks)
#include "tst_manuscript_export_checks.moc"
