#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "ai/chat/ChatContextFiles.h"
#include "ai/chat/ChatTopic.h"
#include "ai/context/AIChatRequestSnapshot.h"
#include "ai/context/AIContextBackgroundBuilder.h"
#include "app/Redactor.h"
#include "research/ResearchRecords.h"
#include "support/GoldenText.h"
#include "support/PdfFixture.h"
#include "support/VaultFixture.h"
#include "typst/TypstCompiler.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A file of `size` bytes that takes no disk (a hole after its first bytes).
void sparseFile(const QString &path, qint64 size, const QByteArray &head = {})
{
    writeFile(path, head);
    QCOMPARE(::truncate(QFile::encodeName(path).constData(), off_t(size)), 0);
}

void fifo(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
}

QString line(const QString &counts)
{
    return counts + kAIChatContextFilesReminder;
}

// Makes what a case picks below `root`; returns the picked paths.
using Layout = QStringList (*)(const QString &root);

QStringList hundredFiles(const QString &root)
{
    for (int i = 0; i < 100; ++i)
        writeFile(root + u"/卷/%1.md"_s.arg(i, 3, 10, QChar(u'0')), QByteArray(10, 'a'));
    return {root + u"/卷"_s};
}
QStringList file3072(const QString &root)
{
    writeFile(root + u"/笔记.md"_s, QByteArray(3072, 'a'));
    return {root + u"/笔记.md"_s};
}
QStringList file8000(const QString &root)
{
    writeFile(root + u"/笔记.md"_s, QByteArray(8000, 'a'));
    return {root + u"/笔记.md"_s};
}
QStringList noExtension(const QString &root)
{
    writeFile(root + u"/README"_s, "text");
    return {root + u"/README"_s};
}
QStringList videos(const QString &root)
{
    sparseFile(root + u"/片/大.mp4"_s, 60LL * 1000 * 1000);
    sparseFile(root + u"/片/小.mp4"_s, 10LL * 1000 * 1000);
    return {root + u"/片"_s};
}
QStringList linkOut(const QString &root)
{
    writeFile(root + u"/外面/秘密.md"_s, "outside");
    writeFile(root + u"/里面/第1章.md"_s, "inside");
    QFile::link(root + u"/外面"_s, root + u"/里面/链接"_s);
    QFile::link(root + u"/外面/秘密.md"_s, root + u"/里面/秘密.md"_s);
    return {root + u"/里面"_s};
}
QStringList fifoInFolder(const QString &root)
{
    fifo(root + u"/卷/管道.md"_s);
    writeFile(root + u"/卷/第1章.md"_s, "abc");
    return {root + u"/卷"_s};
}
QStringList specialPickedDirectly(const QString &root)
{
    fifo(root + u"/管道.txt"_s);
    QFile::link(u"/dev/zero"_s, root + u"/设备.txt"_s);
    return {root + u"/管道.txt"_s, root + u"/设备.txt"_s, root + u"/不存在.md"_s};
}
// Links picked directly: followed into the vault (`root`), as their
// target; one out of it is passed over.
QStringList pickedLinks(const QString &root)
{
    writeFile(root + u"/资料/笔记.md"_s, "inside");
    QFile::link(root + u"/资料/笔记.md"_s, root + u"/近.md"_s);
    QFile::link(root + u"/资料"_s, root + u"/近夹"_s);
    QFile::link(QCoreApplication::applicationFilePath(), root + u"/远.md"_s);
    return {root + u"/近.md"_s, root + u"/近夹"_s, root + u"/远.md"_s};
}
QStringList hiddenAndOddNames(const QString &root)
{
    writeFile(root + u"/卷/.git/config.md"_s, "x");
    writeFile(root + u"/卷/.隐藏.md"_s, "x");
    writeFile(root + u"/卷/build"_s, "x");
    writeFile(root + u"/卷/node_modules/包.js"_s, "x"); // only file names are passed over
    const QByteArray odd = QFile::encodeName(root) + "/\xe5\x8d\xb7/\xff\xfe.md";
    const int fd = ::open(odd.constData(), O_CREAT | O_WRONLY, 0600);
    if (fd >= 0)
        ::close(fd);
    return {root + u"/卷"_s};
}

} // namespace

Q_DECLARE_METATYPE(Layout)

class TestChatContextFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void statusLine_data()
    {
        QTest::addColumn<Layout>("layout");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("estimate");
        QTest::newRow("100 files") << Layout(hundredFiles)
                                   << line(u"已授权 1 项 / 纳入 24 个文件 / 跳过 76 个 / 截断 0 个 / 约 240 字 / 已到文件数上限"_s)
                                   << 240;
        QTest::newRow("3072 bytes") << Layout(file3072)
                                    << line(u"已授权 1 项 / 纳入 1 个文件 / 跳过 0 个 / 截断 0 个 / 约 3072 字"_s) << 3072;
        QTest::newRow("8000 bytes") << Layout(file8000)
                                    << line(u"已授权 1 项 / 纳入 1 个文件 / 跳过 0 个 / 截断 0 个 / 约 5000 字"_s) << 5000;
        // Picked directly, a file is taken whatever its name or size.
        QTest::newRow("no extension") << Layout(noExtension)
                                      << line(u"已授权 1 项 / 纳入 1 个文件 / 跳过 0 个 / 截断 0 个 / 约 4 字"_s) << 4;
        QTest::newRow("60 MB against 10 MB")
            << Layout(videos) << line(u"已授权 1 项 / 纳入 1 个文件 / 跳过 1 个 / 截断 0 个 / 约 5000 字"_s) << 5000;
        QTest::newRow("links inside a folder")
            << Layout(linkOut) << line(u"已授权 1 项 / 纳入 1 个文件 / 跳过 0 个 / 截断 0 个 / 约 6 字"_s) << 6;
        QTest::newRow("FIFO in a folder")
            << Layout(fifoInFolder) << line(u"已授权 1 项 / 纳入 1 个文件 / 跳过 0 个 / 截断 0 个 / 约 3 字"_s) << 3;
        // A picked FIFO is described at once; a link out of the vault and a
        // missing path give nothing.
        QTest::newRow("FIFO, device link and missing picked")
            << Layout(specialPickedDirectly) << line(u"已授权 3 项 / 纳入 1 个文件 / 跳过 2 个 / 截断 0 个 / 约 0 字"_s)
            << 0;
        QTest::newRow("links picked directly")
            << Layout(pickedLinks) << line(u"已授权 3 项 / 纳入 2 个文件 / 跳过 1 个 / 截断 0 个 / 约 12 字"_s) << 12;
        QTest::newRow("hidden and undecodable names")
            << Layout(hiddenAndOddNames) << line(u"已授权 1 项 / 纳入 1 个文件 / 跳过 0 个 / 截断 0 个 / 约 1 字"_s)
            << 1;
    }

    // What the writer is told the assistant will see, from the picked items
    // (sizes only, nothing opened: a FIFO would block the window).
    void statusLine()
    {
        QFETCH(Layout, layout);
        QFETCH(QString, expected);
        QFETCH(int, estimate);
        QTemporaryDir dir;
        const QStringList picked = layout(dir.path());
        // A FIFO opened to be read would block here for good: the row then
        // fails at the test's time limit.
        const AIChatSelectedContextSummary summary = aiChatSelectedContextSummary(picked, {}, dir.path());
        // QTemporaryDir cannot name an undecodable file to remove it.
        ::unlink(QByteArray(QFile::encodeName(dir.path()) + "/\xe5\x8d\xb7/\xff\xfe.md").constData());
        QCOMPARE(summary.line, expected);
        QCOMPARE(summary.estimatedCharacters, estimate);
    }

    // A turn's prompt reads the files the status line counts as included,
    // no other: each picked item's first 24 readable ones, in natural order.
    void thePromptReadsWhatTheLineCounts_data() { statusLine_data(); }
    void thePromptReadsWhatTheLineCounts()
    {
        QFETCH(Layout, layout);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QStringList picked = layout(dir.path());
        AIChatRequestSnapshot snapshot;
        snapshot.projectRoot = dir.path();
        snapshot.selectedContextURLs = picked;
        const QString body = AIContextBackgroundBuilder::selectedItemsContextContent(snapshot);
        ::unlink(QByteArray(QFile::encodeName(dir.path()) + "/\xe5\x8d\xb7/\xff\xfe.md").constData());
        QStringList read;
        for (const QString &line : body.split(u'\n')) {
            if (line.startsWith(u"### "))
                read.append(line.mid(4));
        }
        QStringList counted;
        for (const QString &item : picked) {
            for (const QString &file : collectAIChatContextFiles(item, {}, {}, dir.path()).files.mid(0, kAIChatFilesPerItem))
                counted.append(QDir(dir.path()).relativeFilePath(file));
        }
        QCOMPARE(read, counted);
        const QRegularExpression included(u"纳入 (\\d+) 个文件"_s);
        QCOMPARE(read.size(), included.match(expected).captured(1).toInt());
    }

    void aFolderKeepsTheFirstEightyInNaturalOrder()
    {
        QTemporaryDir dir;
        for (int i = 1; i <= 90; ++i)
            writeFile(dir.filePath(u"第%1章.md"_s.arg(i)), "x");
        const AIChatContextCollection collection = collectAIChatContextFiles(dir.path());
        QCOMPARE(collection.files.size(), 80);
        QCOMPARE(collection.skipped, 10);
        QVERIFY(collection.limitReached);
        QCOMPARE(collection.files.first(), dir.filePath(u"第1章.md"_s));
        QCOMPARE(collection.files[1], dir.filePath(u"第2章.md"_s));
    }

    // A home folder or a mount is not walked to its end on the main thread:
    // the walk ends at its entry budget with the counts so far.
    void aHugeTreeStopsAtItsBudget()
    {
        QTemporaryDir dir;
        const QByteArray folder = QFile::encodeName(dir.filePath(u"大"_s));
        QCOMPARE(::mkdir(folder.constData(), 0700), 0);
        for (int i = 0; i < 25'000; ++i) {
            const QByteArray name = folder + "/f" + QByteArray::number(i) + ".md";
            const int fd = ::open(name.constData(), O_CREAT | O_WRONLY, 0600);
            QVERIFY(fd >= 0);
            ::close(fd);
        }
        QElapsedTimer clock;
        clock.start();
        const AIChatContextCollection collection = collectAIChatContextFiles(dir.filePath(u"大"_s));
        QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(collection.files.size(), 80);
        QCOMPARE(collection.skipped, 20'000 - 80);
        QVERIFY(collection.limitReached);

        AIChatContextWalkBudget quick;
        quick.time = std::chrono::milliseconds(0);
        const AIChatContextCollection cut = collectAIChatContextFiles(dir.filePath(u"大"_s), quick);
        QVERIFY(cut.limitReached);
        QVERIFY(cut.files.size() + cut.skipped < 20'000);
    }

    // The dialog for files and folders; a cancelled one changes nothing.
    void choosingAndCancelling()
    {
        VaultFixture vault;
        vault.write(u"资料/设定.md"_s, QByteArray(3072, 'a'));
        ChatTopic &chat = vault.model().chat();
        vault.prompt().answerOpen(QStringList{vault.path(u"资料"_s)});
        chat.chooseAIChatContextFiles();
        QCOMPARE(vault.prompt().asked().size(), 1);
        QCOMPARE(vault.prompt().asked().first().title, u"选择给 AI 读取的文件或文件夹"_s);
        QCOMPARE(vault.prompt().asked().first().message, u"这些文件只作为本次 AI 对话上下文，不会自动被修改。"_s);
        QCOMPARE(chat.aiChatSelectedURLs(), QStringList{vault.path(u"资料"_s)});
        QCOMPARE(chat.aiChatScope(), AIChatScope::selectedItems);
        const QString status = line(u"已授权 1 项 / 纳入 1 个文件 / 跳过 0 个 / 截断 0 个 / 约 3072 字"_s);
        QCOMPARE(chat.aiChatSelectedContextStatus(), status);
        QCOMPARE(chat.aiChatSelectedContextEstimatedCharacters(), 3072);
        QCOMPARE(chat.aiChatStatus(), chat.aiChatContextSummary());

        chat.aiChatScope = AIChatScope::currentEditor;
        const QString chatStatus = chat.aiChatStatus();
        vault.prompt().answerOpen(std::nullopt);
        chat.chooseAIChatContextFiles();
        QCOMPARE(chat.aiChatSelectedURLs(), QStringList{vault.path(u"资料"_s)});
        QCOMPARE(chat.aiChatScope(), AIChatScope::currentEditor);
        QCOMPARE(chat.aiChatSelectedContextStatus(), status);
        QCOMPARE(chat.aiChatStatus(), chatStatus);
        QVERIFY(vault.prompt().allAnswersUsed());
    }

    void fileText_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("card");
        QTest::addColumn<QString>("expected"); // the card's note, or the text
        const QString notUtf8 = u"此文件不是可直接读取的 UTF-8 文本；AI 只能看到文件名、类型和大小。"_s;
        QTest::newRow("image-only PDF") << u"扫描.pdf"_s << pdfWithPages({QString()}) << true
                                        << u"PDF 没有可提取文本，可能是扫描件。请先导入资料库并点击“AI OCR”或“本机 OCR”。"_s;
        QTest::newRow("corrupt PDF") << u"坏.pdf"_s << QByteArray("%PDF-1.4\n\x01\x02 garbage") << true
                                     << u"PDF 无法读取文本，可能是扫描件或受保护文件。"_s;
        QTest::newRow("text PDF") << u"文.pdf"_s << pdfWithPages({u"First page"_s, u"Second page"_s}) << false
                                  << u"First page\n\n\n\nSecond page\n\n"_s;
        QTest::newRow("RTF with text") << u"信.rtf"_s << QByteArray("{\\rtf1\\ansi {\\b Hello} RTF\\par}") << false
                                       << u"Hello RTF"_s;
        QTest::newRow("RTF without text") << u"空.rtf"_s << QByteArray("{\\rtf1\\ansi \\par}") << true
                                          << u"RTF 文件没有可读取文本。"_s;
        QTest::newRow("PNG without text")
            << u"图.png"_s
            << QByteArray::fromBase64(
                   "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAAAAAA6fptVAAAACklEQVR4nGNgAAAAAgABSK+kcQAAAABJRU5ErkJggg==")
            << true << u"图片已授权给 AI，但本机 OCR 没有识别到文字；请配合资料库备注使用。"_s;
        QTest::newRow("GBK") << u"旧稿.txt"_s << QByteArray("\xc4\xe3\xba\xc3\xa3\xac\xca\xc0\xbd\xe7") << true
                             << notUtf8;
        QTest::newRow("UTF-16") << u"宽.txt"_s << QByteArray("\xff\xfeh\0i\0", 6) << true << notUtf8;
        QTest::newRow("PEM") << u"server.pem"_s
                             << QByteArray("note\n-----BEGIN RSA PRIVATE KEY-----\nMIIEabc\n-----END RSA PRIVATE KEY-----\n")
                             << true << u"疑似密钥文件，未发送给 AI"_s;
        QTest::newRow("UTF-8") << u"第1章.md"_s << QByteArray("  雨夜。\n") << false << u"  雨夜。\n"_s;
    }

    // What the AI may see of one file: its text, or the card naming the
    // file, its type and size with the reason.
    void fileText()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, card);
        QFETCH(QString, expected);
        if (name.endsWith(u".pdf"_s) && QStandardPaths::findExecutable(u"pdftotext"_s).isEmpty())
            QSKIP("pdftotext is not installed");
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        writeFile(path, bytes);
        const QString text = aiChatContextFileText(path);
        if (!card) {
            QCOMPARE(text, expected);
            return;
        }
        QCOMPARE(text, aiChatContextFileCard(path, expected));
        QVERIFY2(text.contains(u"\n类型："_s + QFileInfo(path).suffix() + u"\n"_s), qPrintable(text));
    }

    // A PDF made by the book's own typesetter, with Chinese text.
    void aTypstPdfReadsAsItsText()
    {
        const auto command = locateTypstCommand();
        if (!command || QStandardPaths::findExecutable(u"pdftotext"_s).isEmpty())
            QSKIP("the typst command or pdftotext is missing");
        QTemporaryDir vault;
        TypstRenderRequest request;
        request.sourceURL = vault.filePath(u"资料.typ"_s);
        request.sourceText = u"#set text(font: \"Noto Serif SC\")\n雨夜里她推开了门。\n#pagebreak()\n天亮了。"_s;
        request.outputURL = vault.filePath(u"资料.pdf"_s);
        request.projectRoot = vault.path();
        request.fontPaths = typstFontPaths();
        request.timeLimit = kTypstExportTimeLimit;
        const auto result = compileTypstPDF(request, *command);
        QVERIFY2(result, qPrintable(result ? QString() : result.error().description));
        const QString text = aiChatContextFileText(vault.filePath(u"资料.pdf"_s));
        QVERIFY2(text.contains(u"雨夜里她推开了门。"_s), qPrintable(text));
        QVERIFY2(text.contains(u"\n\n天亮了。"_s), qPrintable(text));
    }

    void anUnusablePdftotextGivesTheUnreadableCard_data()
    {
        QTest::addColumn<QString>("script");
        QTest::newRow("missing") << QString();
        QTest::newRow("hanging") << u"#!/bin/sh\nexec sleep 30\n"_s;
        QTest::newRow("crashing") << u"#!/bin/sh\nkill -SEGV $$\n"_s;
        QTest::newRow("exit 3") << u"#!/bin/sh\nexit 3\n"_s;
    }

    void anUnusablePdftotextGivesTheUnreadableCard()
    {
        QFETCH(QString, script);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(u"资料.pdf"_s);
        writeFile(pdf, pdfWithPages({u"Hello"_s}) + "%" + QTest::currentDataTag());
        PdfTextSource source;
        source.program = dir.filePath(u"pdftotext"_s);
        source.timeLimit = std::chrono::milliseconds(500);
        if (!script.isEmpty()) {
            writeFile(source.program, script.toUtf8());
            QFile::setPermissions(source.program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(aiChatContextFileText(pdf, source),
                 aiChatContextFileCard(pdf, u"PDF 无法读取文本，可能是扫描件或受保护文件。"));
        QVERIFY(clock.elapsed() < 5000);
    }

    // Only the first MiB of a huge text is read, and nothing of a FIFO.
    void largeAndSpecialFilesAreBounded()
    {
        QTemporaryDir dir;
        const QByteArray head = QString(400'000, QChar(u'甲')).toUtf8();
        sparseFile(dir.filePath(u"大.txt"_s), 50LL * 1024 * 1024, head);
        const QString text = aiChatContextFileText(dir.filePath(u"大.txt"_s));
        QCOMPARE(text.size(), (1 << 20) / 3);
        QVERIFY(text.startsWith(u"甲甲甲"_s));
        QVERIFY(!text.contains(QChar(u'\0')));

        fifo(dir.filePath(u"管道.txt"_s));
        QCOMPARE(aiChatContextFileText(dir.filePath(u"管道.txt"_s)),
                 aiChatContextFileCard(dir.filePath(u"管道.txt"_s),
                                       u"此文件不是可直接读取的 UTF-8 文本；AI 只能看到文件名、类型和大小。"));
    }

    void aSecretInATextIsRedacted()
    {
        QTemporaryDir dir;
        const QString key = u"sk-context-file-0123456789abcdef"_s;
        Redactor::rememberSecret(key);
        writeFile(dir.filePath(u"配置.md"_s), (u"key = "_s + key + u"\n"_s).toUtf8());
        const QString text = aiChatContextFileText(dir.filePath(u"配置.md"_s));
        Redactor::forgetSecret(key);
        QVERIFY(!text.contains(key));
        QVERIFY(text.contains(Redactor::placeholder()));
    }

    void goldens()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath(u"附件.bin"_s), QByteArray(2048, 'x'));
        QCOMPARE_GOLDEN(aiChatContextFileCard(dir.filePath(u"附件.bin"_s), u"说明文字"),
                        u"chat_context_files/card.txt"_s);
        ResearchItem item;
        item.title = u"宋代驿站"_s;
        item.sourceType = ResearchSourceType::pdf;
        item.status = ResearchStatus::reference;
        QCOMPARE_GOLDEN(researchItemEvidenceBlock(item), u"chat_context_files/research_evidence.txt"_s);
    }

    void rewriteIntent_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("rewrite");
        QTest::newRow("polish but wait") << u"帮我润色这段，但先别改"_s << false;
        QTest::newRow("polish") << u"帮我润色这段"_s << true;
        QTest::newRow("REWRITE") << u"  Please REWRITE this "_s << true;
        QTest::newRow("only asking") << u"只问一下：这里要改写吗"_s << false;
        QTest::newRow("blank") << u" \n "_s << false;
    }

    void rewriteIntent()
    {
        QFETCH(QString, text);
        QFETCH(bool, rewrite);
        QCOMPARE(asksToRewriteText(text), rewrite);
    }
};

QTEST_GUILESS_MAIN(TestChatContextFiles)
#include "tst_chat_context_files.moc"
