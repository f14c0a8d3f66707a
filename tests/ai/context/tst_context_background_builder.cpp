#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

#include "BuildPaths.h"
#include "ai/context/AIChatRequestSnapshot.h"
#include "ai/context/AIContextBackgroundBuilder.h"
#include "app/ByteCount.h"
#include "app/Redactor.h"
#include "app/VaultRelativePath.h"
#include "support/PdfFixture.h"
#include "support/VaultFixture.h"

using namespace Qt::StringLiterals;
namespace Builder = AIContextBackgroundBuilder;

namespace {

QString fixtureText(const QString &name)
{
    QFile file(QStringLiteral(NORVELLE_FIXTURES_DIR "/context_builder/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

AIChatRequestSnapshot snapshotPicking(const VaultFixture &vault, const QStringList &relativePaths)
{
    AIChatRequestSnapshot snapshot;
    snapshot.projectRoot = vault.root();
    snapshot.question = u"看看这些"_s;
    snapshot.scope = AIChatScope::selectedItems;
    for (const QString &relative : relativePaths)
        snapshot.selectedContextURLs.append(relative.startsWith(u'/') ? relative : vault.path(relative));
    return snapshot;
}

// The headings of the blocks of a selectedItems body, in order.
QStringList blockHeadings(const QString &body)
{
    QStringList headings;
    for (const QString &line : body.split(u'\n')) {
        if (line.startsWith(u"### "_s))
            headings.append(line.mid(4));
    }
    return headings;
}

QString facts(const QString &name, const QString &type, qint64 size, QStringView note)
{
    return u"文件名："_s + name + u"\n类型："_s + type + u"\n大小："_s + formattedByteCount(size) + u"\n说明："_s + note;
}

// An executable shell script at `path`.
void writeScript(const QString &path, const QByteArray &body)
{
    writeTestFile(path, "#!/bin/sh\n" + body);
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

bool processGone(qint64 pid)
{
    if (::kill(pid_t(pid), 0) != 0)
        return true;
    // A zombie nobody reaped yet has ended too.
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && line.mid(close + 2, 1) == "Z";
}

} // namespace

class TestContextBackgroundBuilder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void replacementIntent_data()
    {
        QTest::addColumn<QString>("question");
        QTest::addColumn<bool>("replacement");
        QTest::newRow("keep phrase wins over 重写") << u"不要重写这段"_s << false;
        QTest::newRow("润色") << u"润色一下"_s << true;
        QTest::newRow("upper-case REWRITE") << u"REWRITE it"_s << true;
        QTest::newRow("只问 wins over 可直接替换") << u"只问：能直接替换吗"_s << false;
        QTest::newRow("降低 AI 味") << u"降低 AI 味"_s << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("plain question") << u"这段节奏怎么样？"_s << false;
        QTest::newRow("trimmed Polish") << u"\u3000 Polish this \n"_s << true;
    }

    void replacementIntent()
    {
        QFETCH(QString, question);
        QFETCH(bool, replacement);
        QCOMPARE(Builder::requestAsksForReplacement(question), replacement);
    }

    void selectionChatPromptGolden_data()
    {
        QTest::addColumn<bool>("rewrite");
        QTest::addColumn<QString>("golden");
        QTest::newRow("replacement rules") << true << u"selection_prompt_rewrite.txt"_s;
        QTest::newRow("question rules, blank task basis, no chapter") << false << u"selection_prompt_question.txt"_s;
    }

    void selectionChatPromptGolden()
    {
        QFETCH(bool, rewrite);
        QFETCH(QString, golden);
        AIChatRequestSnapshot snapshot;
        snapshot.scope = AIChatScope::currentSelection;
        EditorSelectionSnapshot selection;
        selection.text = u"她推开门。"_s;
        if (rewrite) {
            snapshot.question = u"润色一下这段，降低 AI 味"_s;
            snapshot.priorTranscript = u"用户：\n上一轮的问题\n\n---\n\nAI：\n上一轮的回答"_s;
            snapshot.supplementalInstructionContext = u"\n 保留剧情信息；只输出可直接替换的文本。 \n"_s;
            snapshot.contextSummary = u"01_正文卷/第3章_雨夜.md · L3-L5 · 选中 5 字"_s;
            CurrentChapterContext chapter;
            chapter.chapterNumber = 3;
            chapter.chapterTitle = u"雨夜"_s;
            snapshot.currentChapter = chapter;
            selection.relativePath = u"01_正文卷/第3章_雨夜.md"_s;
            selection.documentKind = u"Markdown"_s;
            selection.startLine = 3;
            selection.endLine = 5;
            selection.beforeContext = u"雨下了一夜。"_s;
            selection.afterContext = u"风停了。"_s;
        } else {
            snapshot.question = u"这段的节奏怎么样？"_s;
            snapshot.supplementalInstructionContext = u" \n\u3000"_s;
            snapshot.contextSummary = u"notes/灵感.md · L?"_s;
            selection.relativePath = u"notes/灵感.md"_s;
            selection.documentKind = u"纯文本"_s;
        }
        const QString expected = fixtureText(golden);
        QVERIFY(!expected.isEmpty());
        QCOMPARE(Builder::selectionChatPrompt(snapshot, selection), expected);
    }

    void selectionBlockPrintsTextsAsCaptured()
    {
        EditorSelectionSnapshot selection;
        selection.relativePath = u"a.md"_s;
        selection.beforeContext = u"  "_s; // blanks are text, not "empty"
        const QString block = Builder::selectionContextContent(selection, u"未打开章节"_s);
        QVERIFY(block.contains(u"### 选区前文\n  \n\n### 已选文本\n\n\n### 选区后文\n无"_s));
        QVERIFY(block.startsWith(u"### 当前文件\na.md\n选区范围：L?\n文档类型：\n当前章：未打开章节\n\n"_s));
    }

    void taskBasis()
    {
        QCOMPARE(Builder::taskBasisSection(u" \n\u3000"_s), QString());
        QCOMPARE(Builder::taskBasisSection(u"\n依据\n"_s), u"### Norvelle 后台补充的任务依据\n依据"_s);
    }

    void lineRangeLabel_data()
    {
        QTest::addColumn<std::optional<int>>("start");
        QTest::addColumn<std::optional<int>>("end");
        QTest::addColumn<QString>("label");
        QTest::newRow("one line") << std::optional<int>(3) << std::optional<int>(3) << u"L3"_s;
        QTest::newRow("range") << std::optional<int>(3) << std::optional<int>(5) << u"L3-L5"_s;
        QTest::newRow("no start") << std::optional<int>() << std::optional<int>(5) << u"L?"_s;
        QTest::newRow("no end") << std::optional<int>(3) << std::optional<int>() << u"L?"_s;
        QTest::newRow("start 0") << std::optional<int>(0) << std::optional<int>(2) << u"L?"_s;
        QTest::newRow("end below start") << std::optional<int>(5) << std::optional<int>(3) << u"L?"_s;
    }

    void lineRangeLabel()
    {
        QFETCH(std::optional<int>, start);
        QFETCH(std::optional<int>, end);
        QFETCH(QString, label);
        EditorSelectionSnapshot selection;
        selection.startLine = start;
        selection.endLine = end;
        QCOMPARE(selection.lineRangeLabel(), label);
    }

    void vaultDisplayPath_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("shown");
        QTest::newRow("the root itself") << u"/书/"_s << u"/书"_s << u"书"_s;
        QTest::newRow("below the root") << u"/书/01_正文卷/./第1章.md"_s << u"/书/"_s << u"01_正文卷/第1章.md"_s;
        QTest::newRow("a sibling sharing the prefix") << u"/书2/x"_s << u"/书"_s << u"/书2/x"_s;
        QTest::newRow("outside") << u"/tmp/资料/a.md"_s << u"/书"_s << u"/tmp/资料/a.md"_s;
    }

    void vaultDisplayPath()
    {
        QFETCH(QString, file);
        QFETCH(QString, root);
        QFETCH(QString, shown);
        QCOMPARE(Builder::vaultDisplayPath(file, root), shown);
    }

    void readFileForAI_data()
    {
        const QString family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_s; // one character, eight UTF-16 units
        const QString note = Builder::kNotUtf8Note.toString();
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("exactly 5000") << u"a.md"_s << QString(5000, u'字').toUtf8() << QString(5000, u'字');
        QTest::newRow("5001 cut") << u"a.md"_s << QString(5001, u'字').toUtf8()
                                  << QString(5000, u'字') + u"\n\n[已截断]"_s;
        QTest::newRow("emoji is the 5000th") << u"a.md"_s << (QString(4999, u'a') + family).toUtf8()
                                             << QString(4999, u'a') + family;
        QTest::newRow("emoji across the cut") << u"a.md"_s << (QString(4999, u'a') + family + u'b').toUtf8()
                                              << QString(4999, u'a') + family + u"\n\n[已截断]"_s;
        QTest::newRow("emoji past the cut") << u"a.md"_s << (QString(5000, u'a') + family).toUtf8()
                                            << QString(5000, u'a') + u"\n\n[已截断]"_s;
        QTest::newRow("BOM dropped") << u"a.txt"_s << QByteArray("\xEF\xBB\xBF正文") << u"正文"_s;
        const QByteArray gbk("\xD3\xEA\xD2\xB9"); // 雨夜 in GBK
        QTest::newRow("GBK") << u"gbk.txt"_s << gbk << facts(u"gbk.txt"_s, u"txt"_s, gbk.size(), note);
        QTest::newRow("empty") << u"empty.md"_s << QByteArray() << facts(u"empty.md"_s, u"md"_s, 0, note);
        QTest::newRow("blank") << u"blank"_s << QByteArray(" \n\t") << facts(u"blank"_s, u"未知"_s, 3, note);
        QStringEncoder utf16(QStringEncoder::Utf16LE);
        // Latin text in UTF-16 is valid UTF-8, with a NUL after every letter.
        const QByteArray utf16Text = utf16.encode(u"Chapter one"_s);
        QTest::newRow("UTF-16 holds NULs") << u"u16.TXT"_s << utf16Text
                                           << facts(u"u16.TXT"_s, u"TXT"_s, utf16Text.size(), note);
        // A picture is recognised, not read as text: one without text gets the picture's card.
        const QByteArray pixel = QByteArray::fromBase64(
            "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAAAAAA6fptVAAAACklEQVR4nGNgAAAAAgABSK+kcQAAAABJRU5ErkJggg==");
        QTest::newRow("picture without text")
            << u"图.png"_s << pixel
            << facts(u"图.png"_s, u"png"_s, pixel.size(), u"图片已授权给 AI，但本机 OCR 没有识别到文字；请配合资料库备注使用。"_s);
    }

    void readFileForAI()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        VaultFixture vault;
        vault.write(name, bytes);
        QCOMPARE(Builder::readFileTextForAI(vault.path(name), Builder::kFileCharacterLimit), text);
    }

    void folderGivesAtMost24Blocks()
    {
        VaultFixture vault;
        for (int i = 1; i <= 100; ++i)
            vault.writeText(u"笔记/%1.md"_s.arg(i, 3, 10, QChar(u'0')), u"第%1条笔记"_s.arg(i));
        QCOMPARE(Builder::contextFileURLs(vault.path(u"笔记"_s)).size(), 80);
        const QString body = Builder::selectedItemsContextContent(snapshotPicking(vault, {u"笔记"_s}));
        const QStringList headings = blockHeadings(body);
        QCOMPARE(headings.size(), 24);
        QCOMPARE(headings.first(), u"笔记/001.md"_s);
        QVERIFY(body.startsWith(u"### 笔记/001.md\n第1条笔记\n\n### 笔记/002.md\n第2条笔记"_s));
    }

    void runningTotalStopsFurtherFiles()
    {
        VaultFixture vault;
        for (int i = 1; i <= 10; ++i) {
            vault.writeText(u"甲/%1.md"_s.arg(i, 2, 10, QChar(u'0')), QString(3000, u'甲'));
            vault.writeText(u"乙/%1.md"_s.arg(i, 2, 10, QChar(u'0')), QString(3000, u'乙'));
        }
        // Ten blocks of about 3010 characters stay under the total; the
        // eleventh is still read, and passes it; nothing after that.
        const QStringList headings = blockHeadings(
            Builder::selectedItemsContextContent(snapshotPicking(vault, {u"甲"_s, u"乙"_s, u"丙.md"_s})));
        QCOMPARE(headings.size(), 11);
        QCOMPARE(headings.last(), u"乙/01.md"_s);
    }

    void largeFileSkippedAndReadCut()
    {
        VaultFixture vault;
        const QString head = QString(6000, u'头');
        vault.writeText(u"资料/big.txt"_s, head);
        vault.writeText(u"资料/small.md"_s, u"小文件"_s);
        {
            QFile big(vault.path(u"资料/big.txt"_s));
            QVERIFY(big.open(QIODevice::ReadWrite));
            QVERIFY(big.resize(60LL * 1024 * 1024)); // a sparse rest of zeros
        }
        QCOMPARE(Builder::contextFileURLs(vault.path(u"资料"_s)), QStringList{vault.path(u"资料/small.md"_s)});
        // Picked directly it is read, cut at the prompt's cap, as the status line counts it.
        QCOMPARE(Builder::contextFileURLs(vault.path(u"资料/big.txt"_s)), QStringList{vault.path(u"资料/big.txt"_s)});
        QCOMPARE(Builder::readFileTextForAI(vault.path(u"资料/big.txt"_s), Builder::kFileCharacterLimit),
                 QString(5000, u'头') + u"\n\n[已截断]"_s);
        const QString picked = Builder::selectedItemsContextContent(snapshotPicking(vault, {u"资料/big.txt"_s}));
        QCOMPARE(picked, u"### 资料/big.txt\n"_s + QString(5000, u'头') + u"\n\n[已截断]"_s);
    }

    void folderWalkKeepsOnlyRegularFilesInside()
    {
        VaultFixture vault;
        QTemporaryDir outside;
        writeTestFile(outside.filePath(u"secret.md"_s), "外面的文件");
        QVERIFY(QDir().mkpath(outside.filePath(u"folder"_s)));
        writeTestFile(outside.filePath(u"folder/deep.md"_s), "外面的文件夹");
        vault.writeText(u"设定/人物.md"_s, u"人物"_s);
        vault.writeText(u"设定/.git/config"_s, u"[core]"_s);
        vault.writeText(u"设定/.隐藏.md"_s, u"隐藏"_s);
        QVERIFY(QFile::link(outside.filePath(u"secret.md"_s), vault.path(u"设定/链接.md"_s)));
        QVERIFY(QFile::link(outside.filePath(u"folder"_s), vault.path(u"设定/链接夹"_s)));
        QVERIFY(::mkfifo(QFile::encodeName(vault.path(u"设定/管道.md"_s)).constData(), 0600) == 0);
        QCOMPARE(Builder::contextFileURLs(vault.path(u"设定"_s)), QStringList{vault.path(u"设定/人物.md"_s)});
        // Picked directly, a link out of the vault is not followed either:
        // the status line counts it as skipped, and nothing of the file
        // outside is sent.
        const QString picked = Builder::selectedItemsContextContent(snapshotPicking(vault, {u"设定/链接.md"_s}));
        QCOMPARE(picked, u"选中的项目里没有可读取的文本文件。"_s);
        // A picked link into the vault is followed: its target is read.
        QVERIFY(QFile::link(vault.path(u"设定/人物.md"_s), vault.path(u"近路.md"_s)));
        QCOMPARE(blockHeadings(Builder::selectedItemsContextContent(snapshotPicking(vault, {u"近路.md"_s}))),
                 QStringList{u"设定/人物.md"_s});
    }

    void pickedFifoAnswersAtOnce_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("note");
        QTest::newRow("text") << u"管道.md"_s << Builder::kNotUtf8Note.toString();
        QTest::newRow("pdf") << u"管道.pdf"_s << Builder::kPdfNote.toString();
    }

    void pickedFifoAnswersAtOnce()
    {
        QFETCH(QString, name);
        QFETCH(QString, note);
        VaultFixture vault;
        const QByteArray fifo = QFile::encodeName(vault.path(name));
        QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
        QFuture<QString> read = QtConcurrent::run(
            [path = vault.path(name)] { return Builder::readFileTextForAI(path, Builder::kFileCharacterLimit); });
        const auto release = qScopeGuard([&] {
            // A reader stuck in open() is let go, so a failure cannot hang the test.
            if (!read.isFinished()) {
                const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    ::close(fd);
            }
            read.waitForFinished();
        });
        QTRY_VERIFY_WITH_TIMEOUT(read.isFinished(), 5000);
        QCOMPARE(read.result(), facts(name, lastPathComponent(name).section(u'.', -1), 0, note));
    }

    void namesInNaturalOrder()
    {
        VaultFixture vault;
        for (const QString &name : {u"第10章.md"_s, u"第2章.md"_s, u"第1章.md"_s})
            vault.writeText(u"正文/"_s + name, name);
        QCOMPARE(Builder::contextFileURLs(vault.path(u"正文"_s)),
                 (QStringList{vault.path(u"正文/第1章.md"_s), vault.path(u"正文/第2章.md"_s),
                              vault.path(u"正文/第10章.md"_s)}));
    }

    // What the chat sends of picked files: a key file only described, a
    // configured secret masked.
    void pickedFilesKeepKeysAndSecretsBack()
    {
        VaultFixture vault;
        const QString secret = u"sk-picked-0123456789abcdefghij"_s;
        Redactor::rememberSecret(secret);
        const auto forget = qScopeGuard([&] { Redactor::forgetSecret(secret); });
        vault.writeText(u"资料/部署.md"_s, u"接口密钥：%1\n雨夜码头。"_s.arg(secret));
        vault.writeText(u"资料/私钥.txt"_s,
                        u"-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n-----END OPENSSH PRIVATE KEY-----\n"_s);
        const QString body = Builder::selectedItemsContextContent(snapshotPicking(vault, {u"资料"_s}));
        QVERIFY(body.contains(u"雨夜码头。"_s));
        QVERIFY(!body.contains(secret));
        QVERIFY(!body.contains(u"b3BlbnNzaC1rZXktdjEAAAAA"_s));
        QVERIFY(body.contains(Builder::kPrivateKeyNote.toString()));
    }

    void missingAndEmptySelections()
    {
        VaultFixture vault;
        vault.writeText(u"gone.md"_s, u"x"_s);
        const AIChatRequestSnapshot snapshot = snapshotPicking(vault, {u"gone.md"_s});
        QVERIFY(QFile::remove(vault.path(u"gone.md"_s)));
        QCOMPARE(Builder::selectedItemsContextContent(snapshot), u"选中的项目里没有可读取的文本文件。"_s);
        QCOMPARE(Builder::selectedItemsContextContent(snapshotPicking(vault, {})), u"用户尚未选择文件或文件夹。"_s);
        vault.makeFolder(u"空"_s);
        QCOMPARE(Builder::selectedItemsContextContent(snapshotPicking(vault, {u"空"_s})),
                 u"选中的项目里没有可读取的文本文件。"_s);
    }

    void outsideFileShowsItsFullPath()
    {
        VaultFixture vault;
        QTemporaryDir outside;
        const QString file = outside.filePath(u"外部.md"_s);
        writeTestFile(file, "外部");
        QCOMPARE(Builder::selectedItemsContextContent(snapshotPicking(vault, {file})), u"### "_s + file + u"\n外部"_s);
    }

    void pdfPages_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<QString>("expected"); // "" for the PDF note
        QTest::newRow("40 pages: 1 to 12") << pdfWithPages(numberedPages(40))
                                           << numberedPages(12).join(u"\n\n\n"_s) + u"\n\n"_s;
        QStringList gaps = numberedPages(2);
        gaps.insert(1, QString());
        QTest::newRow("a blank page skipped") << pdfWithPages(gaps) << u"Page 1\n\n\nPage 2\n\n"_s;
        QStringList late(12, QString());
        late.append(u"Page 13"_s);
        QTest::newRow("no text in the first 12") << pdfWithPages(late) << QString();
        QTest::newRow("damaged") << QByteArray("%PDF-1.4\n1 0 obj <<") << QString();
    }

    void pdfPages()
    {
        if (QStandardPaths::findExecutable(u"pdftotext"_s).isEmpty())
            QSKIP("pdftotext is not installed");
        QFETCH(QByteArray, pdf);
        QFETCH(QString, expected);
        VaultFixture vault;
        vault.write(u"资料/书.PDF"_s, pdf);
        const QString path = vault.path(u"资料/书.PDF"_s);
        QCOMPARE(Builder::readFileTextForAI(path, Builder::kFileCharacterLimit),
                 expected.isEmpty() ? facts(u"书.PDF"_s, u"PDF"_s, pdf.size(), Builder::kPdfNote) : expected);
    }

    void pdftotextThatNeverEndsIsKilled()
    {
        VaultFixture vault;
        QTemporaryDir bin;
        const QString pids = bin.filePath(u"pids"_s);
        const QString program = bin.filePath(u"pdftotext"_s);
        writeScript(program, "echo $$ > '" + QFile::encodeName(pids) + "'\nsleep 60 &\necho $! >> '" +
                                 QFile::encodeName(pids) + "'\nwait\n");
        const QByteArray pdf = pdfWithPages(numberedPages(2));
        vault.write(u"书.pdf"_s, pdf);
        Builder::FileReading reading;
        reading.pdf.program = program;
        reading.pdf.timeLimit = std::chrono::milliseconds(300);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(Builder::readFileTextForAI(vault.path(u"书.pdf"_s), Builder::kFileCharacterLimit, reading),
                 facts(u"书.pdf"_s, u"pdf"_s, pdf.size(), Builder::kPdfNote));
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        const QList<QByteArray> started = readTestFile(pids).trimmed().split('\n');
        QCOMPARE(started.size(), 2);
        for (const QByteArray &pid : started)
            QTRY_VERIFY(processGone(pid.toLongLong()));
    }

    void missingPdftotextGivesTheNote()
    {
        VaultFixture vault;
        const QByteArray pdf = pdfWithPages(numberedPages(1));
        vault.write(u"书.pdf"_s, pdf);
        Builder::FileReading reading;
        reading.pdf.program = vault.path(u"没有这个程序"_s);
        QCOMPARE(Builder::readFileTextForAI(vault.path(u"书.pdf"_s), Builder::kFileCharacterLimit, reading),
                 facts(u"书.pdf"_s, u"pdf"_s, pdf.size(), Builder::kPdfNote));
    }
};

QTEST_GUILESS_MAIN(TestContextBackgroundBuilder)
#include "tst_context_background_builder.moc"
