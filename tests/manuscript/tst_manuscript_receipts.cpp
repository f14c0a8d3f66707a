/*
 * Checks the export receipt, the JSON sidecar written beside a manuscript output. The tests build
 * a manifest from a fixture vault, put an output on disk, have the receipt written and read the
 * sidecar back to compare digests, sizes and paths. The order matters: the output must exist
 * before its receipt is written, since its bytes are hashed. Further tests cover refused writes,
 * outputs still at a staged place, and the digest that tells whether the included texts have
 * changed.
 */
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "app/Clock.h"
#include "intelligence/ProjectIntelligenceService.h"
#include "manuscript/ManuscriptAssembly.h"
#include "manuscript/ManuscriptReceipts.h"
#include "manuscript/ManuscriptWriters.h"
#include "support/VaultFixture.h"
#include "typst/TypstBookSettings.h"

using namespace Qt::StringLiterals;
namespace PIS = ProjectIntelligenceService;

namespace {

const QDateTime kPinned(QDate(2026, 12, 28), QTime(9, 30));

// Lower-case hexadecimal, the form in which the receipt stores its digests.
QString sha256Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The folder is created first, and an older file is cut to nothing, so a shorter text leaves no
// remains of a longer one. A failed check marks the test as failed but returns from this helper
// only.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// An unreadable file gives empty bytes, which do not decode as a receipt, so a missing sidecar
// shows up at the caller's next check.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Two body chapters and one outline. The default options leave outlines out, so a manifest of this
// vault includes two documents.
void writeChapters(VaultFixture &vault)
{
    vault.writeText(u"01_正文卷/第1章_正文.md"_s, u"# 雨夜\n风起。"_s);
    vault.writeText(u"01_正文卷/第2章_正文.md"_s, u"# 山路\n天晴。"_s);
    vault.writeText(u"01_正文卷/第1章_细纲.md"_s, u"细纲"_s);
}

// Apart from order and path, and the identity made from the path, the sections are equal, so a
// difference in the digest comes from those alone.
ManuscriptAssemblySection includedSection(qint64 order, const QString &path)
{
    ManuscriptAssemblySection section;
    section.order = order;
    section.relativePath = path;
    section.role = u"正文"_s;
    section.chapterIdentityID = u"id-"_s + path;
    section.wordCount = 3;
    section.characterCount = 4;
    section.contentDigest = u"d"_s;
    section.included = true;
    return section;
}

// Rebuilds the text that stands for one section in the digest. Chapter 2 of the order test gives
// "1|正文|第2章.md|id-第2章.md|3|4|d".
QString digestLine(const ManuscriptAssemblySection &s)
{
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
        .arg(s.order)
        .arg(s.role, s.relativePath, s.chapterIdentityID)
        .arg(s.wordCount)
        .arg(s.characterCount)
        .arg(s.contentDigest);
}

} // namespace

// The export receipt: what it records of the output and the manifest, the
// sidecar beside the output, and the included-content digest.
class TestManuscriptReceipts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sidecarBesideTheOutput_data()
    {
        QTest::addColumn<QString>("output"); // below the vault, or after "^" beside it
        QTest::addColumn<QString>("recordedPath"); // "^": the standardized absolute path
        QTest::addColumn<QString>("fileName");
        QTest::newRow("vault root") << u"a.md"_s << u"a.md"_s << u"a.md"_s;
        QTest::newRow("export folder") << u"导出/x.docx"_s << u"导出/x.docx"_s << u"x.docx"_s;
        // The recorded path is resolved first: 导出/../b.md is the file b.md at the vault root and
        // is stored as such.
        QTest::newRow("through ..") << u"导出/../b.md"_s << u"b.md"_s << u"b.md"_s;
        // The folder name starts with the full text of the vault root, "<root> 2", but lies beside
        // it. Comparing paths as plain text would take it for a file in the vault; it must be
        // recorded by its absolute path.
        QTest::newRow("sibling of the vault") << u"^ 2/a.md"_s << u"^"_s << u"a.md"_s;
        QTest::newRow("outside") << u"^-outside/书.md"_s << u"^"_s << u"书.md"_s;
    }

    void sidecarBesideTheOutput()
    {
        QFETCH(QString, output);
        QFETCH(QString, recordedPath);
        QFETCH(QString, fileName);
        const Clock::Override pinned(kPinned);
        VaultFixture vault;
        // The "^" is dropped and the rest is joined to the root without a slash, which is how
        // "^-outside/书.md" lands in a neighbouring folder.
        const QString path = output.startsWith(u'^') ? vault.root() + output.mid(1) : vault.path(output);
        // The folder has to exist for the system to open a path that leads through 导出/.. to the
        // root.
        vault.makeFolder(u"导出"_s);
        const QByteArray bytes("雨夜，风起。");
        writeFile(path, bytes);
        const ManuscriptBuildResult result{path, ManuscriptExportFormat::markdown, 1, 2, 6};
        const ManuscriptAssemblyManifest manifest = PIS::buildAssemblyManifest(vault.root(), {}, {});

        auto written = PIS::writeExportReceipt(manifest, result, vault.root(), {});
        QVERIFY2(written, qPrintable(written ? QString() : written.error().message));
        // The sidecar's path is the output path as passed in, with the suffix added. Only the path
        // recorded inside the receipt is tidied.
        QCOMPARE(*written, path + u".norvelle-export.json"_s);
        const auto receipt = json::fromJsonBytes<ManuscriptExportReceipt>(readFile(*written));
        QVERIFY(receipt);
        QCOMPARE(receipt->outputPath, recordedPath == u"^"_s ? QDir::cleanPath(path) : recordedPath);
        QCOMPARE(receipt->outputFileName, fileName);
        QCOMPARE(receipt->outputSHA256, sha256Of(bytes));
        // The size is in bytes, not characters: these six characters take 18 bytes in UTF-8.
        QCOMPARE(receipt->outputByteCount, bytes.size());
        QCOMPARE(receipt->schemaVersion, 3);
        QCOMPARE(receipt->generatedAt, u"2026-12-28 09:30"_s);
        QCOMPARE(receipt->templateSnapshot, ManuscriptExportTemplateSnapshot{});
        // This folder lies outside the vault, so it is removed here by hand.
        if (output.startsWith(u'^'))
            QDir(QFileInfo(path).absolutePath()).removeRecursively();
    }

    void receiptRecordsTheManifest()
    {
        const Clock::Override pinned(kPinned);
        VaultFixture vault;
        writeChapters(vault);
        ManuscriptAssemblyManifest manifest = PIS::buildAssemblyManifest(vault.root(), {}, {});
        auto manifestFile = PIS::writeAssemblyManifest(manifest, vault.root());
        QVERIFY(manifestFile);
        const QString output = vault.path(u"导出/书.md"_s);
        auto result = PIS::writeManuscript(vault.root(), {}, output, presetSettings(TypstBookPreset::custom),
                                           std::nullopt);
        QVERIFY(result);
        auto receipt = PIS::makeExportReceipt(manifest, *result, vault.root(), {});
        QVERIFY(receipt);
        // The receipt's manifest digest must match the manifest file as stored, so a reader can
        // tell later whether that file has changed since the export.
        QCOMPARE(receipt->manifestSHA256, sha256Of(readFile(*manifestFile)));
        QCOMPARE(receipt->documentCount, 2);
        QCOMPARE(receipt->wordCount, result->wordCount);
        QCOMPARE(receipt->includedCount, 2);
        QCOMPARE(receipt->excludedCount, manifest.excludedCount);
        QCOMPARE(receipt->manifestGeneratedAt, manifest.generatedAt);
        // The order status is kept as finished text, so the receipt still states it when the
        // manifest is later replaced.
        QCOMPARE(receipt->compileTrustLine, manifest.compileProvenance.binderOrderStatusLine());
        QCOMPARE(receipt->includedPathDigest, manifest.compileProvenance.includedPathDigest);
        QCOMPARE(receipt->includedContentDigest, PIS::includedContentDigest(manifest));
        QCOMPARE(receipt->projectName, manifest.projectName);
    }

    void writtenSidecarIsSortedWithPlainSlashes()
    {
        VaultFixture vault;
        // Two bytes are enough, as writing a receipt does not need the output to be a valid DOCX.
        writeFile(vault.path(u"导出/x.docx"_s), "PK");
        const ManuscriptBuildResult result{vault.path(u"导出/x.docx"_s), ManuscriptExportFormat::docx, 1, 1, 1};
        auto written = PIS::writeExportReceipt(PIS::buildAssemblyManifest(vault.root(), {}, {}), result,
                                               vault.root(), {});
        QVERIFY(written);
        const QByteArray bytes = readFile(*written);
        QVERIFY(bytes.contains("\"outputPath\": \"导出/x.docx\""));
        // "\/" is legal JSON and would decode to the same path, so this can be seen only in the
        // raw bytes.
        QVERIFY(!bytes.contains("\\/"));
        // Starting at -1 lets the first key stand anywhere, while a key that is not found also
        // gives -1 and fails the comparison.
        qsizetype last = -1;
        for (const char *key : {"\"binderOrderStatus\"", "\"characterCount\"", "\"format\"", "\"outputByteCount\"",
                                "\"schemaVersion\"", "\"templateSnapshot\"", "\"wordCount\""}) {
            const qsizetype at = bytes.indexOf(key);
            QVERIFY2(at > last, key);
            last = at;
        }
        const auto decoded = json::fromJsonBytes<ManuscriptExportReceipt>(bytes);
        QVERIFY(decoded);
        // Encoding the decoded receipt must give the same bytes, so reading and writing a sidecar
        // again does not alter it.
        QCOMPARE(PIS::encodeExportReceiptJSON(*decoded).value(), bytes);
    }

    void exportingAgainReplacesTheSidecar()
    {
        VaultFixture vault;
        const QString output = vault.path(u"a.md"_s);
        const ManuscriptBuildResult result{output, ManuscriptExportFormat::markdown, 1, 1, 1};
        const ManuscriptAssemblyManifest manifest = PIS::buildAssemblyManifest(vault.root(), {}, {});
        // The second round empties the output. The sidecar must then hold a size of 0 and the new
        // digest, with nothing left of the first version.
        for (const QByteArray &bytes : {QByteArray("第一版"), QByteArray()}) {
            writeFile(output, bytes);
            auto written = PIS::writeExportReceipt(manifest, result, vault.root(), {});
            QVERIFY(written);
            const auto receipt = json::fromJsonBytes<ManuscriptExportReceipt>(readFile(*written));
            QVERIFY(receipt);
            QCOMPARE(receipt->outputByteCount, bytes.size());
            QCOMPARE(receipt->outputSHA256, sha256Of(bytes));
        }
        // The loop compares digests made by this same helper on one side, so the helper itself is
        // held to a fixed value here.
        QCOMPARE(sha256Of({}), u"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"_s);
    }

    void failuresWriteNothing()
    {
        VaultFixture vault;
        const ManuscriptAssemblyManifest manifest = PIS::buildAssemblyManifest(vault.root(), {}, {});
        // No output to read.
        const ManuscriptBuildResult missing{vault.path(u"导出/无.md"_s), ManuscriptExportFormat::markdown, 0, 0, 0};
        QVERIFY(!PIS::writeExportReceipt(manifest, missing, vault.root(), {}));
        QVERIFY(!QFileInfo::exists(exportReceiptPath(missing.outputURL)));

        // The output's folder inside the vault is a link out of it.
        QTemporaryDir outside;
        // The link takes the name of the export folder, which therefore must not have been created
        // earlier in this test.
        QVERIFY(QFile::link(outside.path(), vault.path(u"导出"_s)));
        // The output is really there and can be read through the link, so the refusal below comes
        // from where it lies and not from a missing file.
        writeFile(outside.path() + u"/书.md"_s, "雨");
        const ManuscriptBuildResult linked{vault.path(u"导出/书.md"_s), ManuscriptExportFormat::markdown, 1, 1, 1};
        auto refused = PIS::writeExportReceipt(manifest, linked, vault.root(), {});
        QVERIFY(!refused);
        QVERIFY(refused.error().message.contains(u"不在当前 Vault 内"_s));
        // Looks in the folder the link leads to, where a sidecar written through the link would
        // have ended up.
        QVERIFY(!QFileInfo::exists(outside.path() + u"/书.md.norvelle-export.json"_s));
    }

    void stagedOutputIsRecordedAsItsTarget()
    {
        VaultFixture vault;
        writeChapters(vault);
        const ManuscriptAssemblyManifest manifest = PIS::buildAssemblyManifest(vault.root(), {}, {});
        const QString output = vault.path(u"导出/书.md"_s);
        auto book = PIS::ManuscriptBook{vault.root(), u"书"_s, PIS::manuscriptDocuments(vault.root(), {})};
        auto staged = PIS::stageManuscript(book, {}, output, presetSettings(TypstBookPreset::custom), std::nullopt);
        QVERIFY(staged);
        const QString stagedOutput = staged->staged.temporaryPath();
        QVERIFY(QFileInfo(stagedOutput).isFile());
        const QString stagedSidecar = QFileInfo(output).absolutePath() + u"/.书.md.norvelle-export.json.staged"_s;
        // The last argument separates where files are now from what they will be called: the bytes
        // are read from the staged output and the sidecar goes to the staged name, while the
        // result still names the final target.
        auto written = PIS::writeExportReceipt(manifest, staged->result, vault.root(), {},
                                               PIS::ExportFilePlaces{stagedOutput, stagedSidecar});
        QVERIFY(written);
        QCOMPARE(*written, stagedSidecar);
        // Staging must not touch the final names, so an export that is given up leaves nothing
        // there.
        QVERIFY(!QFileInfo::exists(output));
        QVERIFY(!QFileInfo::exists(exportReceiptPath(output)));
        const QByteArray sidecar = readFile(stagedSidecar);
        // Temporary names must not get into the receipt, because it stays valid after the files
        // are moved to their targets.
        QVERIFY(!sidecar.contains(".staged") && !sidecar.contains("norvelle-tmp"));
        const auto receipt = json::fromJsonBytes<ManuscriptExportReceipt>(sidecar);
        QVERIFY(receipt);
        QCOMPARE(receipt->outputPath, u"导出/书.md"_s);
        QCOMPARE(receipt->outputFileName, u"书.md"_s);
        // The staged object may hold no bytes in memory; the temporary file is then read for the
        // comparison.
        QCOMPARE(receipt->outputSHA256, sha256Of(staged->staged.bytes().isEmpty() ? readFile(stagedOutput)
                                                                                 : staged->staged.bytes()));
    }

    void includedContentDigestOrder()
    {
        ManuscriptAssemblyManifest manifest;
        // A manifest without sections still has a digest, a fixed one, and not an empty string.
        QCOMPARE(PIS::includedContentDigest(manifest), u"cbf29ce484222325"_s);
        // Both sections have order 1, so the path decides. Numbers in it are compared by value,
        // which puts 第2章 before 第10章; comparing character by character would reverse them.
        const ManuscriptAssemblySection tenth = includedSection(1, u"第10章.md"_s);
        const ManuscriptAssemblySection second = includedSection(1, u"第2章.md"_s);
        // With order 0 this section would come first if it counted, so leaving it out is visible
        // in the result.
        ManuscriptAssemblySection excluded = includedSection(0, u"第1章.md"_s);
        excluded.included = false;
        manifest.sections = {tenth, excluded, second};
        const QString digest = PIS::includedContentDigest(manifest);
        QCOMPARE(digest, PIS::fingerprint({digestLine(second), digestLine(tenth)}));
        // The fingerprint depends on the order of its lines. Without this the check above would
        // not prove that the sections were sorted.
        QVERIFY(digest != PIS::fingerprint({digestLine(tenth), digestLine(second)}));
        QCOMPARE(digest.size(), 16);
    }

    void includedContentDigestFollowsIncludedTexts()
    {
        VaultFixture vault;
        writeChapters(vault);
        const QString before = PIS::includedContentDigest(PIS::buildAssemblyManifest(vault.root(), {}, {}));
        vault.writeText(u"01_正文卷/第1章_细纲.md"_s, u"细纲改了"_s);
        QCOMPARE(PIS::includedContentDigest(PIS::buildAssemblyManifest(vault.root(), {}, {})), before);
        // One character is exchanged for another, so the text keeps its length and the change has
        // to be noticed through the content digest.
        vault.writeText(u"01_正文卷/第2章_正文.md"_s, u"# 山路\n天阴。"_s);
        QVERIFY(PIS::includedContentDigest(PIS::buildAssemblyManifest(vault.root(), {}, {})) != before);
    }
};

QTEST_GUILESS_MAIN(TestManuscriptReceipts)
#include "tst_manuscript_receipts.moc"
