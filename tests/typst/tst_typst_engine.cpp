/*
 * Compiles real documents with the typst command of the resources and reads the resulting PDFs
 * back with pdftotext and pdffonts, which must be on the PATH. initTestCase finds the command and
 * the book font first and stores the command for the other tests; if it fails, Qt Test runs none
 * of them. Each test builds its own temporary vault, hands the text over in a request and checks
 * either the text in the PDF or the error. The last two tests take away Node.js or the npm
 * packages and look at the message that results.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "support/TestApp.h"
#include "typst/TypstBookSource.h"
#include "typst/TypstCompiler.h"
#include "typst/TypstTemplate.h"

using namespace Qt::StringLiterals;

namespace {

// Gives an empty string when the tool is missing, takes longer than 60 seconds or exits with an
// error. The callers look for text in the result, so a missing tool shows up as a failed check
// with nothing after "in:".
QString runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60'000) || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The line breaks and spaces pdftotext gives depend on the page layout, so they are removed before
// searching. Expected texts must therefore be written without spaces: "第一章雨夜", not "第一章 雨夜".
QString withoutWhitespace(QString text)
{
    text.remove(QRegularExpression(u"\\s+"_s));
    return text;
}

// Sets PATH for one test and puts it back afterwards.
class PathOverride
{
public:
    // The old value is read before the new one is set. The change applies to the whole test
    // process and to the programs it starts while this object lives.
    explicit PathOverride(const QString &path)
        : m_previous(qgetenv("PATH"))
    {
        qputenv("PATH", QFile::encodeName(path));
    }
    // A failed QVERIFY returns from the test function early; the destructor still runs then, so
    // later tests find node again.
    ~PathOverride() { qputenv("PATH", m_previous); }
    // A copy would put the old PATH back as soon as it was destroyed, while the original was still
    // in use.
    PathOverride(const PathOverride &) = delete;
    PathOverride &operator=(const PathOverride &) = delete;

private:
    QByteArray m_previous;
};

} // namespace

// The built-in typst command of the resources, with the real compiler and the
// book font: what the writer's book preview and export run.
class TestTypstEngine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        const auto command = locateTypstCommand();
        QVERIFY2(command, "the typst command of the resources");
        m_command = *command;
        // This check has to come before the next one, because first() must not be called on an
        // empty list.
        QVERIFY2(!typstFontPaths().isEmpty(), "the book font folder of the resources");
        QVERIFY2(QFileInfo(typstFontPaths().first() + u"/NotoSerifSC-Regular.ttf"_s).isFile(),
                 "the book font (run the set-up to install the npm packages)");
    }

    void answersItsVersion()
    {
        const auto info = probeTypstCompilerInfo(m_command);
        QVERIFY2(info, qPrintable(info ? QString() : info.error().description));
        QVERIFY2(info->displayName.startsWith(u"typst 0.14."_s), qPrintable(info->displayName));
        QVERIFY(info->version && info->version->startsWith(u"0.14."_s));
        // The commit field takes the text in the brackets of the answer, and here it holds a name
        // with a space rather than a bare hash.
        QVERIFY(info->commit && info->commit->startsWith(u"typst.ts "_s));
        QVERIFY(!info->supportsBundleExport);
    }

    void aBookFromMarkdownChaptersReadsBackAsWritten()
    {
        QTemporaryDir vault;
        // Much of this text means something in Typst: @ starts a reference, <…> a label, // a
        // comment, "= " a heading, ~ a fixed space and # code. If such a character reached the
        // source unescaped, the compile would fail or the words would vanish from the PDF.
        const QList<TypstBookChapter> chapters{
            {u"第一章 雨夜"_s,
             u"# 第一章 雨夜\n雨下了一夜。\n***\n天亮了。\n\n| 名字 | 年龄 |\n|---|---|\n| 林 | 18 |"_s},
            {u"第二章 @人物"_s,
             u"@人物 推开门。\n<备注>写在这里\n甲//乙\n1. 第一条\n-不是列表\n= 不是标题\n好~了\n100% #1"_s},
            {u"第三章 说书"_s,
             u"> 说书人：**书在水下，人在岸上。**\n\n* * *\n\n\u3000\u3000*癸亥秋*.记\n- 列表项\n3 * 4 与 5*6"_s},
        };
        TypstRenderRequest request;
        // The chapter is not written to disk, only its folder is made; the compile works from the
        // text in the request.
        request.sourceURL = vault.filePath(u"01_正文卷/第1章.md"_s);
        QVERIFY(QDir().mkpath(vault.filePath(u"01_正文卷"_s)));
        request.sourceText = typstBookSource(chapters, TypstBookSettings::defaults(), std::nullopt,
                                             TypstBookFrontMatter{u"长夜"_s, u"林木"_s, std::nullopt});
        request.outputURL = vault.filePath(u".norvelle/typst-preview/第1章_0123456789ab.pdf"_s);
        request.projectRoot = vault.path();
        request.fontPaths = typstFontPaths();
        request.packageDirectory = vault.filePath(u".norvelle/typst/packages"_s);
        request.packageCacheDirectory = vault.filePath(u".norvelle/typst/cache"_s);
        request.timeLimit = kTypstExportTimeLimit;

        const auto result = compileTypstPDF(request, m_command);
        QVERIFY2(result, qPrintable(result ? QString() : result.error().description));
        // No warning at all: in particular the template's font family resolves.
        QCOMPARE(result->errorOutput, QString());
        // Checks the old place of the temporary source, beside the chapter, under the name the
        // leftover removal still looks for.
        QVERIFY(!QFileInfo::exists(vault.filePath(u"01_正文卷/.norvelle-typst-preview-第1章.typ"_s)));

        const QString text =
            withoutWhitespace(runTool(u"pdftotext"_s, {u"-enc"_s, u"UTF-8"_s, request.outputURL, u"-"_s}));
        // Both readings of similar marks are covered: "- 列表项" with a space is a list item and
        // prints a bullet, "-不是列表" without one stays as written. The asterisks around 癸亥秋 are
        // emphasis and disappear, those in 3 * 4 and 5*6 are kept.
        for (const QString &expected :
             {u"长夜"_s, u"林木"_s, u"目录"_s, u"第一章雨夜"_s, u"雨下了一夜。"_s, u"天亮了。"_s, u"名字"_s,
              u"第二章@人物"_s, u"@人物推开门。"_s, u"<备注>写在这里"_s, u"甲//乙"_s, u"1.第一条"_s, u"-不是列表"_s,
              u"=不是标题"_s, u"好~了"_s, u"100%#1"_s, u"说书人：书在水下，人在岸上。"_s, u"癸亥秋.记"_s,
              u"•列表项"_s, u"3*4与5*6"_s})
            QVERIFY2(text.contains(expected), qPrintable(expected + u" in: "_s + text));
        // The Markdown of a chapter is read, never printed.
        for (const QString &mark : {u">说书人"_s, u"**"_s, u"*癸亥秋*"_s, u"-列表项"_s})
            QVERIFY2(!text.contains(mark), qPrintable(mark + u" in: "_s + text));
        const QString fonts = runTool(u"pdffonts"_s, {request.outputURL});
        // Embedded fonts are usually listed with a subset prefix before the name, so the name is
        // searched for inside the output.
        QVERIFY2(fonts.contains(u"NotoSerifSC-Regular"_s), qPrintable(fonts));
        QVERIFY2(fonts.contains(u"NotoSerifSC-Bold"_s), qPrintable(fonts));
    }

    void aChapterDraftCompiles()
    {
        QTemporaryDir vault;
        TypstRenderRequest request;
        request.sourceURL = vault.filePath(u"草稿.typ"_s);
        // scene-break is not a function Typst itself provides, so this compiles only because the
        // draft source defines it around the chapter's text.
        request.sourceText =
            typstChapterDraftSource(u"= 序章\n\n审讯室内，灯光刺眼。\n\n#scene-break()\n\n完。"_s, QString());
        // The "out" folder does not exist yet; the compile has to create it.
        request.outputURL = vault.filePath(u"out/草稿.pdf"_s);
        request.projectRoot = vault.path();
        request.fontPaths = typstFontPaths();
        const auto result = compileTypstPDF(request, m_command);
        QVERIFY2(result, qPrintable(result ? QString() : result.error().description));
        QCOMPARE(result->errorOutput, QString());
        const QString text = withoutWhitespace(runTool(u"pdftotext"_s, {request.outputURL, u"-"_s}));
        QVERIFY2(text.contains(u"审讯室内，灯光刺眼。"_s), qPrintable(text));
    }

    void aSourceThatDoesNotCompileGivesItsDiagnostics()
    {
        QTemporaryDir vault;
        TypstRenderRequest request;
        request.sourceURL = vault.filePath(u"章/坏.typ"_s);
        QVERIFY(QDir().mkpath(vault.filePath(u"章"_s)));
        request.sourceText = u"正文\n#undefined-call()\n"_s;
        request.outputURL = vault.filePath(u"out/坏.pdf"_s);
        writeTestFile(request.outputURL, "%PDF-1.4 earlier");
        request.projectRoot = vault.path();
        const auto result = compileTypstPDF(request, m_command);
        QVERIFY(!result);
        QCOMPARE(result.error().kind, TypstError::Kind::compiler);
        QCOMPARE(result.error().code, 1);
        // The message names the writer's document relative to the project, not the working copy
        // that was actually compiled.
        QVERIFY2(result.error().description.startsWith(
                     u"章/坏.typ:2:2: error: unknown variable: undefined-call"_s),
                 qPrintable(result.error().description));
        QVERIFY(!QFileInfo::exists(request.outputURL));
    }

    // A raw Typst document reads the project's files from its own folder, as
    // the writer wrote the paths, while it compiles from a working copy kept
    // in .norvelle; a file whose real path lies outside the project (a link
    // out of it) is refused, and nothing of it reaches the PDF.
    void filesTheSourceReadsStayInsideTheProject_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("inThePdf");   // empty: the compile fails
        QTest::addColumn<QString>("diagnostic"); // a part of the error
        QTest::newRow("beside the document") << u"#read(\"旁注.txt\")"_s << u"旁注正文"_s << QString();
        QTest::newRow("an include one folder up")
            << u"#include \"../共用.typ\""_s << u"共用的段落"_s << QString();
        // A leading slash means the project root. The link's target, 章/旁注.txt, lies inside the
        // project, so being a link is no ground for refusal.
        QTest::newRow("from the project root, through a link inside it")
            << u"#read(\"/资料/内部链接.txt\")"_s << u"旁注正文"_s << QString();
        // The message names the path by which the source asked for the file and does not reveal
        // where the link leads.
        QTest::newRow("a link to a file outside")
            << u"#read(\"外部链接\")"_s << QString() << u"文件的真实位置在项目文件夹之外，已拒绝读取：章/外部链接"_s;
        // The requested file is no link itself, but a folder on its way is, so the whole path has
        // to be resolved before it is judged.
        QTest::newRow("a linked folder outside")
            << u"#read(\"外部目录/机密.txt\")"_s << QString()
            << u"文件的真实位置在项目文件夹之外，已拒绝读取：章/外部目录/机密.txt"_s;
        QTest::newRow("a missing file") << u"#read(\"没有.txt\")"_s << QString() << u"找不到文件：章/没有.txt"_s;
    }

    void filesTheSourceReadsStayInsideTheProject()
    {
        QFETCH(QString, source);
        QFETCH(QString, inThePdf);
        QFETCH(QString, diagnostic);
        // A second temporary directory is outside the vault by construction, so links into it
        // really leave the project.
        QTemporaryDir outside;
        writeTestFile(outside.filePath(u"机密.txt"_s), "机密内容");
        QTemporaryDir vault;
        writeTestFile(vault.filePath(u"章/旁注.txt"_s), "旁注正文");
        writeTestFile(vault.filePath(u"共用.typ"_s), "共用的段落");
        QVERIFY(QDir().mkpath(vault.filePath(u"资料"_s)));
        QVERIFY(QFile::link(vault.filePath(u"章/旁注.txt"_s), vault.filePath(u"资料/内部链接.txt"_s)));
        QVERIFY(QFile::link(outside.filePath(u"机密.txt"_s), vault.filePath(u"章/外部链接"_s)));
        QVERIFY(QFile::link(outside.path(), vault.filePath(u"章/外部目录"_s)));

        TypstRenderRequest request;
        request.sourceURL = vault.filePath(u"章/原稿.typ"_s);
        // A raw document gets no template, so it names the book font itself.
        request.sourceText = u"#set text(font: \"Noto Serif SC\")\n"_s + source + u"\n"_s;
        request.outputURL = vault.filePath(u".norvelle/typst-preview/原稿.pdf"_s);
        request.projectRoot = vault.path();
        request.fontPaths = typstFontPaths();
        const auto result = compileTypstPDF(request, m_command);
        const QStringList beside =
            QDir(vault.filePath(u"章"_s)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        // Just the planted entries may be listed, in name order. The document is missing from the
        // list since it was never written, and a working copy left beside it would appear here.
        QCOMPARE(beside, QStringList({u"外部目录"_s, u"外部链接"_s, u"旁注.txt"_s}));
        if (inThePdf.isEmpty()) {
            QVERIFY(!result);
            QVERIFY2(result.error().description.contains(diagnostic), qPrintable(result.error().description));
            QVERIFY(!QFileInfo::exists(request.outputURL));
            return;
        }
        QVERIFY2(result, qPrintable(result ? QString() : result.error().description));
        const QString text = withoutWhitespace(runTool(u"pdftotext"_s, {request.outputURL, u"-"_s}));
        QVERIFY2(text.contains(inThePdf), qPrintable(text));
    }

    void nothingIsDownloaded()
    {
        // A package that is not on this machine fails at once; the command
        // never reaches out for it.
        QTemporaryDir vault;
        TypstRenderRequest request;
        request.sourceURL = vault.filePath(u"书.typ"_s);
        request.sourceText = u"#import \"@preview/example:0.1.0\": add\n正文"_s;
        request.outputURL = vault.filePath(u"书.pdf"_s);
        request.projectRoot = vault.path();
        request.timeLimit = std::chrono::milliseconds(60'000);
        const auto result = compileTypstPDF(request, m_command);
        QVERIFY(!result);
        // The kind must be a compiler error and not timedOut: the command gives up by itself well
        // within the 60 seconds.
        QCOMPARE(result.error().kind, TypstError::Kind::compiler);
        QVERIFY2(result.error().description.contains(u"package"_s), qPrintable(result.error().description));
    }

    void withoutNodeTheLauncherSaysWhy()
    {
        // A PATH with the two tools the launcher needs, and no node.
        QTemporaryDir bin;
        QVERIFY(QFile::link(u"/usr/bin/dirname"_s, bin.filePath(u"dirname"_s)));
        QVERIFY(QFile::link(u"/usr/bin/readlink"_s, bin.filePath(u"readlink"_s)));
        PathOverride path(bin.path());
        // An earlier test already got a good answer from this same command, so this check also
        // relies on the direct probe asking again instead of returning a remembered result.
        const auto info = probeTypstCompilerInfo(m_command);
        QVERIFY(!info);
        QCOMPARE(info.error().kind, TypstError::Kind::compiler);
        // 127 is the code shells use for a command that was not found.
        QCOMPARE(info.error().code, 127);
        QVERIFY2(info.error().description.contains(u"Node.js"_s), qPrintable(info.error().description));
    }

    void withoutItsPackagesTheCommandSaysWhy()
    {
        // The launcher and its script alone, away from the npm packages.
        QTemporaryDir copy;
        const QString tools = copy.filePath(u"resources/Tools"_s);
        QVERIFY(QDir().mkpath(tools));
        const QString source = QFileInfo(m_command.executableURL).absolutePath();
        // QFile::copy takes the permissions along, so the copied launcher stays executable and the
        // lookup below accepts it.
        QVERIFY(QFile::copy(source + u"/typst"_s, tools + u"/typst"_s));
        QVERIFY(QFile::copy(source + u"/typst.js"_s, tools + u"/typst.js"_s));
        const auto command = locateTypstCommand({copy.filePath(u"resources"_s)});
        // The lookup looks at the launcher file and not at what it needs, so the missing packages
        // first show when the command is run.
        QVERIFY(command);
        const auto info = probeTypstCompilerInfo(*command);
        QVERIFY(!info);
        QCOMPARE(info.error().code, 1);
        QVERIFY2(info.error().description.contains(u"没有安装"_s), qPrintable(info.error().description));
    }

private:
    // Set once by initTestCase and only read afterwards, so the tests do not depend on each
    // other's order.
    TypstCommand m_command;
};

QTEST_GUILESS_MAIN(TestTypstEngine)
#include "tst_typst_engine.moc"
