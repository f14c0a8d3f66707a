/*
 * Exports small vaults to PDF through the project's own export calls and judges the result from
 * outside: pdftotext reads the finished file back as text or as word positions, and folder
 * listings show whether hidden staging files stay behind. An export has two stages, a compile into
 * a staged file and a commit that puts it at the output path; some tests go through both with
 * exportPdf, others hold staged results open or call the dispatch. Marker words appended to a
 * template tell two books apart, which is how the concurrent tests see whose source was compiled.
 * Two further tests check the path rules for covers without compiling anything.
 */
#include <thread>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "intelligence/ProjectIntelligenceService.h"
#include "manuscript/ManuscriptAssembly.h"
#include "manuscript/ManuscriptPdf.h"
#include "manuscript/ManuscriptWriters.h"
#include "support/VaultFixture.h"
#include "typst/TypstBookSettings.h"
#include "typst/TypstTemplate.h"
#include "vault/ProjectVaultPaths.h"

using namespace Qt::StringLiterals;
namespace PIS = ProjectIntelligenceService;

namespace {

// Waits up to two minutes and hands back standard output alone. A tool that cannot start gives an
// empty string, so the caller's check for expected text is what fails.
QString runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(120'000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Blanks and line breaks are taken out because typesetting may break a phrase across lines; a text
// searched for in the result must therefore hold no blank itself.
QString pdfText(const QString &pdf)
{
    QString text = runTool(u"pdftotext"_s, {u"-enc"_s, u"UTF-8"_s, pdf, u"-"_s});
    text.remove(QRegularExpression(u"\\s+"_s));
    return text;
}

// Where each line of text begins on the PDF's pages (pdftotext -bbox): the
// left edge of each word that opens a line, by its text.
QHash<QString, double> wordLefts(const QString &pdf)
{
    // Group 1 is the left edge and group 2 the word. A Chinese sentence without blanks comes out
    // as one word, so a whole paragraph can serve as the key.
    static const QRegularExpression word(u"<word xMin=\"([0-9.]+)\"[^>]*>([^<]*)</word>"_s);
    QHash<QString, double> lefts;
    QRegularExpressionMatchIterator it = word.globalMatch(runTool(u"pdftotext"_s, {u"-bbox"_s, pdf, u"-"_s}));
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // insert replaces, so a word printed more than once keeps the position of its last
        // occurrence; the paragraphs looked up here need wording that is unique in the book.
        lefts.insert(match.captured(2), match.captured(1).toDouble());
    }
    return lefts;
}

// A file that cannot be opened reads as empty, the same as a file of no bytes, so compare against
// content that is not empty.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The vault's book typeset into `output` and committed there.
TypstResult<bool> exportPdf(const QString &root, const QString &output,
                            const std::optional<QString> &templateCode = std::nullopt)
{
    ManuscriptBuildOptions options;
    options.format = ManuscriptExportFormat::pdf;
    auto staged = PIS::exportPDFManuscript(root, PIS::projectName(root), PIS::manuscriptDocuments(root, options),
                                           output, TypstBookSettings::defaults(), templateCode);
    // A failed compile returns here, before the commit, which is why whatever stood at the output
    // path is untouched.
    if (!staged)
        return unexpected(staged.error());
    auto committed = staged->commit();
    // The commit has an error type of its own; it is wrapped as a fileSystem TypstError so that
    // callers handle one result type and still see the message.
    if (!committed)
        return unexpected(TypstError{TypstError::Kind::fileSystem, 0, committed.error().message});
    return *committed;
}

// The titles 雨夜 and 山路 are what the tests look for in the PDF, and the dispatch test counts on
// there being two documents.
void writeBook(VaultFixture &vault)
{
    vault.writeText(u"01_正文卷/第1章_正文.md"_s, u"# 雨夜\n风起云涌。"_s);
    vault.writeText(u"01_正文卷/第2章_正文.md"_s, u"# 山路\n天晴了，路还长。"_s);
}

// A success has no error to read, so it gives an empty text; the helper can then be called as a
// QVERIFY2 message whatever the outcome.
QString failureText(const TypstResult<bool> &written)
{
    return written ? QString() : written.error().description;
}

// Staged files begin with a dot, so QDir lists them only with the Hidden filter; the Files filter
// keeps "." and ".." out.
QStringList hiddenFilesIn(const QString &folder)
{
    return QDir(folder).entryList({u".*"_s}, QDir::Files | QDir::Hidden);
}

} // namespace

// The PDF export with the program's real typst command and book font.
class TestManuscriptPdfExport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aBookIsTypesetWithItsContentsAndChapters()
    {
        VaultFixture vault;
        writeBook(vault);
        const QString output = vault.path(u"导出/书.pdf"_s);
        const auto written = exportPdf(vault.root(), output);
        QVERIFY2(written, qPrintable(failureText(written)));
        // The project name is searched for in text without blanks, so this relies on the fixture's
        // name having none.
        const QString text = pdfText(output);
        QVERIFY2(text.contains(PIS::projectName(vault.root())), qPrintable(text));
        QVERIFY(text.contains(u"目录"_s));
        QVERIFY(text.contains(u"雨夜"_s));
        QVERIFY(text.contains(u"山路"_s));
        QCOMPARE(hiddenFilesIn(vault.path(u"导出"_s)), QStringList());
        // The folder of the typst source outlives the export, unlike the staged PDF checked in the
        // line above.
        QVERIFY(QFileInfo(ProjectVaultPaths(vault.root()).exportTypstFolder()).isDir());
    }

    // Every body paragraph is indented alike, the one after a quote, a list
    // or a scene break too; under a writer's template that sets no indent the
    // writer's own "　　" does it. Bold italic prints without its stars.
    void everyParagraphIsIndentedAlike_data()
    {
        QTest::addColumn<QString>("templateCode"); // null: the generated template
        QTest::addColumn<bool>("plainLineIndented");
        // A null QString, not an empty one, marks this row: the test turns null into nullopt,
        // while an empty string would be handed on as a template.
        QTest::newRow("the generated template") << QString() << true;
        QTest::newRow("a writer's template without an indent")
            << u"#set page(paper: \"a5\", margin: 2cm)\n#set text(font: \"Noto Serif CJK SC\", size: 11pt, lang: \"zh\")\n"
               u"#let scene-break() = align(center)[◇]"_s
            << false;
        // The book's scene breaks still compile: the book source brings the
        // program's own break beside a template that defines none.
        QTest::newRow("a writer's template that defines no scene break")
            << u"#set page(paper: \"a5\", margin: 2cm)\n#set text(font: \"Noto Serif CJK SC\", size: 11pt, lang: \"zh\")"_s
            << false;
    }
    void everyParagraphIsIndentedAlike()
    {
        QFETCH(QString, templateCode);
        QFETCH(bool, plainLineIndented);
        VaultFixture vault;
        // One paragraph opens the chapter and one follows each kind of block that could disturb
        // the indent: quote, list, scene break. The last line has no ideographic spaces, so its
        // position shows what the template alone does.
        vault.writeText(u"01_正文卷/第1章_正文.md"_s,
                        u"# 雨夜\n\u3000\u3000第一段落。\n> 引一句话。\n\u3000\u3000引文后段落。\n- 列一项。\n"
                        u"\u3000\u3000列表后段落。\n* * *\n\u3000\u3000分隔后段落。\n***灯在人在***"_s);
        const QString output = vault.path(u"导出/书.pdf"_s);
        const auto written = exportPdf(vault.root(), output,
                                       templateCode.isNull() ? std::nullopt : std::optional<QString>(templateCode));
        QVERIFY2(written, qPrintable(failureText(written)));
        const QHash<QString, double> lefts = wordLefts(output);
        const QStringList paragraphs = {u"第一段落。"_s, u"引文后段落。"_s, u"列表后段落。"_s, u"分隔后段落。"_s};
        // Presence is checked first because value() gives 0 for a missing key: with several
        // paragraphs missing, the comparison below would find them equal and pass.
        for (const QString &paragraph : paragraphs)
            QVERIFY2(lefts.contains(paragraph), qPrintable(paragraph + u" not in the PDF"_s));
        const double indented = lefts.value(paragraphs.first());
        // Half a point allows for rounding. In the rows set at 11pt two ideographic spaces are
        // about 22 points wide, so a lost indent is far beyond the tolerance.
        for (const QString &paragraph : paragraphs)
            QVERIFY2(qAbs(lefts.value(paragraph) - indented) < 0.5,
                     qPrintable(u"%1 at %2, the first paragraph at %3"_s.arg(paragraph).arg(lefts.value(paragraph)).arg(indented)));
        // The quote's own line stands elsewhere; the paragraph of bold italic
        // has no "　　" of its own.
        QVERIFY(qAbs(lefts.value(u"引一句话。"_s) - indented) >= 0.5);
        QVERIFY2(lefts.contains(u"灯在人在"_s), qPrintable(pdfText(output)));
        // The generated template indents a line that brings no spaces, so the two edges agree;
        // under the writer's templates the line starts at the margin and the comparison must come
        // out false.
        QCOMPARE(qAbs(lefts.value(u"灯在人在"_s) - indented) < 0.5, plainLineIndented);
        // Covers both the stars around the bold italic and those of the "* * *" scene break.
        QVERIFY(!pdfText(output).contains(u'*'));
    }

    void theCoverPathIsTakenOnlyInsideTheVault_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("taken");
        // The path is trimmed and its backslashes turned into slashes, but the case of the
        // extension is kept: the result ends in images/cover.PNG.
        QTest::newRow("backslashes, upper case") << u"  images\\cover.PNG\n"_s << true;
        // The "@" stands for the vault's root, known only once the fixture exists. The file is
        // inside the vault, so the refusal is for the absolute form.
        QTest::newRow("absolute") << u"@/images/cover.PNG"_s << false;
        // Resolved, this would name the existing cover; it is the ".." step itself that is
        // refused.
        QTest::newRow("dot dot") << u"images/../images/cover.PNG"_s << false;
        // By its spelling the path stays inside the vault; its target lies outside, so the link
        // has to be followed to refuse it.
        QTest::newRow("link out") << u"linked/cover.png"_s << false;
        // This file and the svg one are created by the test, so the extension is what decides, not
        // a missing file.
        QTest::newRow("bmp") << u"images/cover.bmp"_s << false;
        QTest::newRow("svg") << u"images/cover.svg"_s << false;
        QTest::newRow("missing") << u"images/none.png"_s << false;
        QTest::newRow("blank") << u"  "_s << false;
    }
    void theCoverPathIsTakenOnlyInsideTheVault()
    {
        QFETCH(QString, stored);
        QFETCH(bool, taken);
        VaultFixture vault;
        QTemporaryDir outside;
        // The one byte is no image, yet cover.PNG is accepted: the choice rests on path, extension
        // and existence, not on content.
        for (const QString &name : {u"images/cover.PNG"_s, u"images/cover.bmp"_s, u"images/cover.svg"_s})
            vault.write(name, "x");
        // Gives the link a real target, so the "link out" row fails for where the file is and not
        // for its absence.
        QFile(outside.filePath(u"cover.png"_s)).open(QIODevice::WriteOnly);
        QVERIFY(QFile::link(outside.path(), vault.path(u"linked"_s)));
        stored.replace(u"@"_s, vault.root());
        NORVELLEProjectMetadata metadata;
        metadata.coverImageRelativePath = stored;
        const std::optional<QString> cover = PIS::resolveCoverImageURL(vault.root(), metadata);
        QCOMPARE(cover.has_value(), taken);
        if (taken) {
            QCOMPARE(*cover, vault.path(u"images/cover.PNG"_s));
            // The typst folder lies two levels below the root, hence two steps up before images/.
            QCOMPARE(PIS::relativePathFromDirectory(ProjectVaultPaths(vault.root()).exportTypstFolder(), *cover),
                     std::optional(u"../../images/cover.PNG"_s));
        }
    }

    void relativePaths_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("relative");
        // The shared part is /v; leaving export-typst and .norvelle takes two "..", then
        // art/cover.png follows.
        QTest::newRow("up two") << u"/v/.norvelle/export-typst"_s << u"/v/art/cover.png"_s << u"../../art/cover.png"_s;
        QTest::newRow("below") << u"/v"_s << u"/v/a/b.png"_s << u"a/b.png"_s;
        // The folder is cleaned to /v/y before comparing, so neither the ".." nor the closing
        // slash adds a step.
        QTest::newRow("standardized") << u"/v/x/../y/"_s << u"/v/y/c.png"_s << u"c.png"_s;
        // An empty string in this column means that no path is expected at all.
        QTest::newRow("same") << u"/v/a"_s << u"/v/a"_s << QString();
    }
    void relativePaths()
    {
        QFETCH(QString, folder);
        QFETCH(QString, file);
        QFETCH(QString, relative);
        const auto result = PIS::relativePathFromDirectory(folder, file);
        QCOMPARE(result.value_or(QString()), relative);
        // value_or alone could not tell nullopt from an optional holding an empty string; this
        // line requires nullopt for the "same" row.
        QCOMPARE(result.has_value(), !relative.isEmpty());
    }

    // A template that does not compile: its diagnostics, the PDF delivered
    // earlier at that path byte for byte, nothing unfinished left beside it.
    void aFailedCompileKeepsTheEarlierPdf()
    {
        VaultFixture vault;
        writeBook(vault);
        const QString output = vault.path(u"导出/书.pdf"_s);
        // The bytes are a recognizable stand for an earlier book and need not be a valid PDF,
        // since they are only compared.
        vault.write(u"导出/书.pdf"_s, "%PDF-1.7 earlier delivery");
        // The parenthesis is never closed, so typst stops with a syntax error and no book is made.
        const auto written = exportPdf(vault.root(), output, u"#let broken = (\n"_s);
        QVERIFY(!written);
        QCOMPARE(written.error().domain(), u"NORVELLETypst"_s);
        QVERIFY2(written.error().description.contains(u"error"_s), qPrintable(written.error().description));
        QCOMPARE(fileBytes(output), QByteArray("%PDF-1.7 earlier delivery"));
        QCOMPARE(hiddenFilesIn(vault.path(u"导出"_s)), QStringList());
    }

    // Through the dispatch: the compiler's domain and diagnostics reach the
    // caller, the counts come with a success.
    void theDispatchPassesTheCompilerOn()
    {
        VaultFixture vault;
        writeBook(vault);
        ManuscriptBuildOptions options;
        options.format = ManuscriptExportFormat::pdf;
        const QString output = vault.path(u"导出/书.pdf"_s);
        // The failing export runs first, while nothing exists at the output path, so the later
        // check that no file appeared has meaning.
        auto failed =
            PIS::writeManuscript(vault.root(), options, output, TypstBookSettings::defaults(), u"#let broken = (\n"_s);
        QVERIFY(!failed);
        QCOMPARE(failed.error().domain, u"NORVELLETypst"_s);
        QCOMPARE(failed.error().domainCode, 1);
        QVERIFY(failed.error().error.message.contains(u"error"_s));
        QVERIFY(!QFileInfo::exists(output));
        // A template of blanks alone does not fail the export: the book still comes out with its
        // chapters.
        auto written = PIS::writeManuscript(vault.root(), options, output, TypstBookSettings::defaults(), u"  "_s);
        QVERIFY2(written, qPrintable(written ? QString() : written.error().error.message));
        QCOMPARE(written->documentCount, 2);
        QVERIFY(pdfText(output).contains(u"雨夜"_s));
    }

    // Two exports of one vault started together take turns (they share the
    // working copy of the source): both succeed, each with its own book.
    void twoExportsOfOneVaultTakeTurns()
    {
        VaultFixture vault;
        writeBook(vault);
        const QString root = vault.root();
        // A line appended to the template is printed in the book, so each marker shows which
        // template a PDF was compiled from.
        const QString base = managedTypstTemplate(TypstBookSettings::defaults());
        // The false is a placeholder; the checks below ask whether the result holds an error, not
        // what the bool is.
        TypstResult<bool> first = false;
        TypstResult<bool> second = false;
        // Each thread writes its own result and otherwise reads shared strings, so the test needs
        // no lock of its own.
        std::thread one([&] { first = exportPdf(root, root + u"/导出/甲.pdf"_s, base + u"\n甲版标记\n"_s); });
        std::thread two([&] { second = exportPdf(root, root + u"/导出/乙.pdf"_s, base + u"\n乙版标记\n"_s); });
        // Both threads are joined before the first check: a failing QVERIFY returns at once, and
        // destroying a joinable std::thread ends the program.
        one.join();
        two.join();
        QVERIFY2(first, qPrintable(failureText(first)));
        QVERIFY2(second, qPrintable(failureText(second)));
        const QString firstText = pdfText(vault.path(u"导出/甲.pdf"_s));
        const QString secondText = pdfText(vault.path(u"导出/乙.pdf"_s));
        // The other book's marker must be absent too; if one export overwrote the shared source
        // during the other's compile, it would show up here.
        QVERIFY2(firstText.contains(u"甲版标记"_s) && !firstText.contains(u"乙版标记"_s), qPrintable(firstText));
        QVERIFY2(secondText.contains(u"乙版标记"_s) && !secondText.contains(u"甲版标记"_s), qPrintable(secondText));
        QVERIFY(firstText.contains(u"山路"_s));
    }

    // Two exports to one path: each compiles into a staged file of its own
    // (the second one no longer removes the first's), named with the prefix
    // the sweeps of unfinished compiles know.
    void eachExportStagesUnderANameOfItsOwn()
    {
        VaultFixture vault;
        writeBook(vault);
        const QString root = vault.root();
        const QString output = vault.path(u"导出/书.pdf"_s);
        const QString base = managedTypstTemplate(TypstBookSettings::defaults());
        ManuscriptBuildOptions options;
        options.format = ManuscriptExportFormat::pdf;
        const QList<ManuscriptDocument> documents = PIS::manuscriptDocuments(root, options);
        auto first = PIS::exportPDFManuscript(root, PIS::projectName(root), documents, output,
                                              TypstBookSettings::defaults(), base + u"\n甲版标记\n"_s);
        QVERIFY2(first, qPrintable(first ? QString() : first.error().description));
        // Runs while the first book is still uncommitted, so a staged result must not hold up
        // another export to the same path.
        auto second = PIS::exportPDFManuscript(root, PIS::projectName(root), documents, output,
                                               TypstBookSettings::defaults(), base + u"\n乙版标记\n"_s);
        QVERIFY2(second, qPrintable(second ? QString() : second.error().description));
        // The name holds the output's base name between the prefix and twelve hexadecimal digits;
        // the leading dot is what makes hiddenFilesIn see it.
        const QRegularExpression staged(u"^\\.compiling-书-[0-9a-f]{12}\\.pdf$"_s);
        const QString firstName = QFileInfo(first->temporaryPath()).fileName();
        const QString secondName = QFileInfo(second->temporaryPath()).fileName();
        QVERIFY2(staged.match(firstName).hasMatch(), qPrintable(firstName));
        QVERIFY2(staged.match(secondName).hasMatch(), qPrintable(secondName));
        QVERIFY(firstName != secondName);
        // Read after the second compile, which proves that the first staged file survived it with
        // its own content.
        QVERIFY(pdfText(first->temporaryPath()).contains(u"甲版标记"_s));
        QVERIFY(pdfText(second->temporaryPath()).contains(u"乙版标记"_s));
        QVERIFY(first->commit());
        QVERIFY(pdfText(output).contains(u"甲版标记"_s));
        // The later commit replaces the earlier book, so the output follows the order of commits.
        QVERIFY(second->commit());
        QVERIFY(pdfText(output).contains(u"乙版标记"_s));
        QCOMPARE(hiddenFilesIn(vault.path(u"导出"_s)), QStringList());
    }

    // Two exports to one path at once: the turn covers the commit, so each
    // succeeds and the path holds one whole book, nothing left beside it.
    void twoExportsToOnePathTakeTurnsToTheCommit()
    {
        VaultFixture vault;
        writeBook(vault);
        const QString root = vault.root();
        const QString output = vault.path(u"导出/书.pdf"_s);
        const QString base = managedTypstTemplate(TypstBookSettings::defaults());
        ManuscriptBuildOptions options;
        options.format = ManuscriptExportFormat::pdf;
        // The documents are collected once and read by both threads, so the two exports differ in
        // nothing but their markers.
        const PIS::ManuscriptBook book{root, PIS::projectName(root), PIS::manuscriptDocuments(root, options)};
        std::optional<QString> firstError;
        std::optional<QString> secondError;
        // The error is passed in by reference so that each thread fills its own; an empty optional
        // after the join means success.
        const auto exportWith = [&](const QString &mark, std::optional<QString> &error) {
            auto written = PIS::writeManuscript(book, options, output, TypstBookSettings::defaults(), base + mark);
            if (!written)
                error = written.error().error.message;
        };
        std::thread one([&] { exportWith(u"\n甲版标记\n"_s, firstError); });
        std::thread two([&] { exportWith(u"\n乙版标记\n"_s, secondError); });
        one.join();
        two.join();
        QVERIFY2(!firstError, qPrintable(firstError.value_or(QString())));
        QVERIFY2(!secondError, qPrintable(secondError.value_or(QString())));
        const QString text = pdfText(output);
        // On two bools "!=" means exactly one. Which export commits last is left open, so either
        // marker will do, but both or neither would mean a mixed or wrong book.
        QVERIFY2(text.contains(u"甲版标记"_s) != text.contains(u"乙版标记"_s), qPrintable(text));
        QVERIFY(text.contains(u"山路"_s));
        QCOMPARE(hiddenFilesIn(vault.path(u"导出"_s)), QStringList());
    }
};

// Runs under QCoreApplication, without a display. The .moc include below is needed because the
// Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestManuscriptPdfExport)
#include "tst_manuscript_pdf_export.moc"
