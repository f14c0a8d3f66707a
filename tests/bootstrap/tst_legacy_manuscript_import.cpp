/*
 * Drives the import of old manuscripts from file to chapter candidates and checks the status text,
 * session, warnings and prompts left at the end. Tests that go through BackupTopic write a source
 * file into a fresh vault, queue the answers for any panel or alert first, start the load, and
 * wait until the running flag clears before they look at the session. The encoding detector, the
 * strict decoder and the reader with its converter are also called directly, without a vault.
 * Expected chapter bodies start with the heading as a level-two Markdown line.
 */
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include "app/ShellTopic.h"
#include "backup/BackupTopic.h"
#include "bootstrap/LegacyChapterRecognition.h"
#include "bootstrap/LegacyManuscriptReading.h"
#include "research/MarkItDownRunner.h"
#include "support/TestApp.h"
#include "support/VaultFixture.h"

using namespace Qt::StringLiterals;

namespace {

// The button labels serve twice: as the queued answer that picks a button, and as the label
// expected on the alert. A change of wording in the alert therefore has to be made here too.
const QString kGB18030Button = u"按 GB18030（简体）读取"_s;
const QString kBig5Button = u"按 Big5（繁体）读取"_s;
const QString kCancel = u"取消"_s;

// Twelve lines of a simplified and of a traditional manuscript.
QString simplifiedManuscript()
{
    // Two chapters, each a heading and five lines. The line after the second heading starts with
    // 第二天, so a splitter that took every 第二 for a heading would find more than the two chapters
    // expected later.
    return u"第一章 雨夜\n雨下了一整夜，街上没有一个行人。\n她把伞收起来，站在旧书店的门口。\n"
           u"店里的灯还亮着，老板正在整理账本。\n“今天不卖了。”他头也不抬地说。\n她笑了笑，说自己只是来避雨。\n"
           u"第二章 旧信\n第二天早上，她在书里发现了一封信。\n信纸已经发黄，字迹却很清楚。\n"
           u"写信的人说，他会在春天回来。\n她决定去找那个地址。\n窗外的雨终于停了。\n"_s;
}

QString traditionalManuscript()
{
    // The first heading has the same characters as in the simplified text, which lets one sample
    // string serve both encodings in the alert check. The second heading differs (舊信).
    return u"第一章 雨夜\n雨下了一整夜，街上沒有一個行人。\n她把傘收起來，站在舊書店的門口。\n"
           u"店裡的燈還亮著，老闆正在整理帳本。\n「今天不賣了。」他頭也不抬地說。\n她笑了笑，說自己只是來避雨。\n"
           u"第二章 舊信\n第二天早上，她在書裡發現了一封信。\n信紙已經發黃，字跡卻很清楚。\n"
           u"寫信的人說，他會在春天回來。\n她決定去找那個地址。\n窗外的雨終於停了。\n"_s;
}

// The body of the first chapter of those manuscripts: its heading and five lines.
QString firstChapterBody(const QString &manuscript)
{
    // lines[0] is the heading and mid(1, 5) the five lines below it. Joining them leaves no line
    // break at the end, which is how the importer trims a body.
    const QStringList lines = manuscript.split(u'\n');
    return u"## "_s + lines[0] + u"\n\n"_s + lines.mid(1, 5).join(u'\n');
}

// Returns an empty array both when the Qt build has no such codec and when a character does not
// exist in the encoding. Callers that need real bytes have to check for empty.
QByteArray encoded(const QString &text, const char *encoding)
{
    QStringEncoder encoder(encoding);
    if (!encoder.isValid())
        return {};
    // The encoder's result is lazy: the conversion runs when it is stored in a QByteArray. The
    // variable must keep this type, because with auto the hasError() check below would come before
    // any character was converted.
    const QByteArray bytes = encoder(text);
    return encoder.hasError() ? QByteArray() : bytes;
}

QByteArray utf16WithBom(const QString &text)
{
    // FF FE announces little-endian text, and the code units are then copied in the machine's own
    // order, so the bytes match the mark on a little-endian host. Each QChar is two bytes, hence
    // size() * 2.
    QByteArray bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return bytes;
}

QStringList bodies(const LegacyImportSession &session)
{
    QStringList list;
    for (const LegacyImportChapterCandidate &candidate : session.chapters)
        list.append(candidate.body);
    return list;
}

// Loads `path` and waits until the read, any question and the split are done.
bool loadAndWait(BackupTopic &backup, const QString &path)
{
    // The load returns before the work is finished. qWaitFor keeps the event loop turning so that
    // the result can arrive, and gives false after 20 seconds, which is why callers wrap this in
    // QVERIFY.
    backup.loadLegacyManuscript(path);
    return QTest::qWaitFor([&] { return !backup.isLegacyImportRunning(); }, 20000);
}

// A numbered manuscript of `chapters` chapters of `lineLength` characters each.
QString numberedManuscript(int chapters, qsizetype lineLength)
{
    // lineLength counts the body line alone; the heading and two line breaks come on top. Chapter
    // 400 with a length of 992 is 11 + 1 + 992 + 1 = 1,005 characters.
    QString text;
    for (int i = 1; i <= chapters; ++i)
        text += u"第"_s + QString::number(i) + u"章 第"_s + QString::number(i) + u"回\n"_s + QString(lineLength, u'文') + u'\n';
    return text;
}

} // namespace

// Has no fields: a test or data row builds its own vault, app or temporary folder, so nothing
// carries over and the tests can run singly or in any order.
class TestLegacyManuscriptImport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void openingNeedsAVault()
    {
        // TestApp gives a model with no vault open, unlike VaultFixture in the tests below. The
        // refusal has to show in two places, the import's own status and the shell's status line,
        // and the sheet must stay closed.
        TestApp app;
        BackupTopic &backup = app.model().backup();
        backup.beginLegacyImport();
        QCOMPARE(backup.legacyImportStatus(), u"请先新建或打开小说 Vault，再导入旧稿。"_s);
        QCOMPARE(app.model().shell().statusText(), u"旧稿导入需要先选择 Vault"_s);
        QVERIFY(!backup.showingLegacyImportSheet());
    }

    void openingStartsOrResumesTheSession()
    {
        VaultFixture vault;
        BackupTopic &backup = vault.model().backup();
        QCOMPARE(backup.legacyImportStatus(), u"未加载旧稿导入会话"_s);
        // An old report is put in place first; without it the check that opening clears the report
        // would pass on a field that was empty anyway.
        backup.legacyImportCompletionReport = u"上次的迁移报告"_s;
        backup.beginLegacyImport();
        QVERIFY(backup.showingLegacyImportSheet());
        QCOMPARE(backup.legacyImportStatus(), u"请选择旧稿文件后开始分章"_s);
        QVERIFY(backup.legacyImportCompletionReport().isEmpty());

        vault.write(u"旧稿.md"_s, "第一章 开端\n正文");
        QVERIFY(loadAndWait(backup, vault.path(u"旧稿.md"_s)));
        // The sheet is closed by hand to imitate leaving the import and coming back. The second
        // opening must keep the loaded chapter and show its counts, not the request to choose a
        // file.
        backup.showingLegacyImportSheet = false;
        backup.legacyImportCompletionReport = u"上次的迁移报告"_s;
        backup.beginLegacyImport();
        QVERIFY(backup.showingLegacyImportSheet());
        QVERIFY(backup.legacyImportCompletionReport().isEmpty());
        QCOMPARE(backup.legacyImportStatus(), u"已识别 1 章候选，已勾选 1 章"_s);
        QCOMPARE(backup.legacyImportSession().chapters.size(), 1);
    }

    void choosingShowsThePanelAndLoads()
    {
        VaultFixture vault;
        BackupTopic &backup = vault.model().backup();
        // The file uses CRLF, while the bodies expected below have bare line feeds or none at the
        // end, so line ends must be normalised before the split. The first line stands before any
        // heading and belongs to no chapter.
        vault.write(u"旧稿.txt"_s, "前言\r\n第一章 开端\r\n正文一\r\n第二章：归来\r\n正文二\r\n");
        // The answer must be queued before the call, since the panel is asked for during
        // chooseLegacyManuscript().
        vault.prompt().answerOpen(QStringList{vault.path(u"旧稿.txt"_s)});
        backup.chooseLegacyManuscript();
        QVERIFY(QTest::qWaitFor([&] { return !backup.isLegacyImportRunning(); }, 20000));
        QCOMPARE(vault.prompt().openPanels().size(), 1);
        const UserPrompt::OpenPanel panel = vault.prompt().openPanels().first();
        QCOMPARE(panel.title, u"导入旧小说原稿"_s);
        QCOMPARE(panel.message, u"支持 txt/md/typ/rtf/pdf/doc/docx/zip 等旧稿文件，导入后可手动修复分章。"_s);
        QVERIFY(panel.chooseFiles && !panel.chooseFolders && !panel.allowsMultiple);
        QCOMPARE(panel.allowedSuffixes, (QStringList{u"txt"_s, u"md"_s, u"markdown"_s, u"typ"_s, u"typst"_s, u"rtf"_s,
                                                     u"pdf"_s, u"doc"_s, u"docx"_s, u"zip"_s}));

        const LegacyImportSession session = backup.legacyImportSession();
        QCOMPARE(session.sourcePath, vault.path(u"旧稿.txt"_s));
        QCOMPARE(session.sourceDisplayName, u"旧稿.txt"_s);
        QCOMPARE(session.sourceType, u"文本"_s);
        QCOMPARE(session.extractionNote, u"已用本机文本提取"_s);
        QCOMPARE(bodies(session), (QStringList{u"## 第一章 开端\n\n正文一"_s, u"## 第二章：归来\n\n正文二"_s}));
        // The two characters are 前言: the line break after them is not counted. Text before the
        // first heading is reported here and does not become a chapter of its own.
        QCOMPARE(session.warnings, QStringList{u"第一个章节标题之前有 2 字未归入任何章节（书名页或前言）"_s});
        QCOMPARE(backup.legacyImportStatus(), u"已识别 2 章候选，已勾选 2 章"_s);

        // A cancelled panel changes nothing.
        vault.prompt().answerOpen(std::nullopt);
        // The queued nullopt stands for a cancelled panel. The running flag is checked right after
        // the call, with no wait, because a cancel must not start a read at all.
        backup.chooseLegacyManuscript();
        QVERIFY(!backup.isLegacyImportRunning());
        QCOMPARE(backup.legacyImportSession(), session);
    }

    void encodings_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("answer");        // empty: no question expected
        QTest::addColumn<QString>("defaultButton"); // the alert's first button
        QTest::addColumn<QString>("firstBody");     // empty: the session stays as it was
        QTest::addColumn<QString>("note");

        const QString simplifiedBody = firstChapterBody(simplifiedManuscript());
        // GB18030 contains GBK, so a GBK file is offered, decoded and noted as GB18030. With
        // enough text to judge by, the detected encoding's button comes first and is the default.
        QTest::newRow("GBK") << encoded(simplifiedManuscript(), "GBK") << kGB18030Button << kGB18030Button
                             << simplifiedBody << u"已用本机文本提取 · 已按 GB18030 解码"_s;
        QTest::newRow("Big5") << encoded(traditionalManuscript(), "Big5") << kBig5Button << kBig5Button
                              << firstChapterBody(traditionalManuscript())
                              << u"已用本机文本提取 · 已按 Big5 解码"_s;
        // A byte order mark settles the encoding, so neither this row nor the next expects a
        // question or a decoding note. The exact body comparison also shows that the mark itself
        // does not end up in front of the heading.
        QTest::newRow("UTF-16 with BOM") << utf16WithBom(simplifiedManuscript()) << QString() << QString()
                                         << simplifiedBody << u"已用本机文本提取"_s;
        QTest::newRow("UTF-8 with BOM") << (QByteArray("\xEF\xBB\xBF") + simplifiedManuscript().toUtf8()) << QString()
                                        << QString() << simplifiedBody << u"已用本机文本提取"_s;
        // Six characters of two bytes and a line feed make 13 bytes, too little for a suggestion,
        // so cancel becomes the default. The user can still pick an encoding. The line is no
        // chapter heading, hence a body without the Markdown heading.
        QTest::newRow("a 13-byte GBK line: no default")
            << encoded(u"下雨了，天黑\n"_s, "GBK") << kGB18030Button << kCancel << u"下雨了，天黑"_s
            << u"已用本机文本提取 · 已按 GB18030 解码"_s;
        // The empty body marks the row in which nothing may change. The default button is still
        // the detected encoding, since cancelling is the answer given and not the suggestion made.
        QTest::newRow("cancelled") << encoded(simplifiedManuscript(), "GBK") << kCancel << kGB18030Button << QString()
                                   << QString();
    }
    void encodings()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, answer);
        QFETCH(QString, defaultButton);
        QFETCH(QString, firstBody);
        // encoded() gives an empty array when a codec is missing. Stopping here makes that cause
        // visible, where an empty file would fail further down with a misleading message.
        QVERIFY(!bytes.isEmpty());
        VaultFixture vault;
        BackupTopic &backup = vault.model().backup();
        const QString path = vault.path(u"legacy/旧稿.txt"_s);
        vault.write(u"legacy/旧稿.txt"_s, bytes);
        if (!answer.isEmpty())
            vault.prompt().answerAlert(answer);
        // Sets the status the cancelled row must find again at the end. The load replaces it with
        // the reading message meanwhile, so cancelling has to put the earlier text back.
        backup.legacyImportStatus = u"请选择旧稿文件后开始分章"_s;
        QVERIFY(loadAndWait(backup, path));
        // The two checks complement each other: the first fails when an expected question was not
        // asked, the second when one came that had no queued answer.
        QVERIFY(vault.prompt().allAnswersUsed());
        QCOMPARE(vault.prompt().unexpectedQuestions(), 0);
        if (answer.isEmpty()) {
            QVERIFY(vault.prompt().asked().isEmpty());
        } else {
            QCOMPARE(vault.prompt().asked().size(), 1);
            const auto &asked = vault.prompt().asked().first();
            QCOMPARE(asked.title, u"旧稿不是 UTF-8 编码"_s);
            QCOMPARE(asked.buttons.size(), 3);
            QCOMPARE(asked.buttons.first(), defaultButton);
            // Only the first button's place is fixed, because that one is the default. The order
            // of the other two is left open.
            QVERIFY(asked.buttons.contains(kGB18030Button) && asked.buttons.contains(kBig5Button) &&
                    asked.buttons.contains(kCancel));
            // The first line, read in the right encoding, is among the samples.
            const QString sample = firstBody.isEmpty() || firstBody.startsWith(u"## "_s) ? u"第一章 雨夜"_s : firstBody;
            // Rows with chapters, and the cancelled row, look for the raw heading line, since the
            // alert shows file text and not the Markdown body. In the 13-byte row the body is
            // itself the first line.
            QVERIFY2(asked.message.contains(sample), qPrintable(asked.message));
        }
        if (firstBody.isEmpty()) {
            // Compares with a default-constructed session: a cancelled question must leave no
            // source path or note behind, not merely no chapters.
            QCOMPARE(backup.legacyImportSession(), LegacyImportSession());
            QCOMPARE(backup.legacyImportStatus(), u"请选择旧稿文件后开始分章"_s);
            return;
        }
        const LegacyImportSession session = backup.legacyImportSession();
        QVERIFY(!session.chapters.isEmpty());
        QCOMPARE(session.chapters.first().body, firstBody);
        QTEST(session.extractionNote, "note");
        // Looks through all chapters, because a wrong decoding can leave the first heading intact
        // and damage a later line.
        for (const LegacyImportChapterCandidate &candidate : session.chapters)
            QVERIFY(!candidate.body.contains(QChar::ReplacementCharacter));
    }

    void detectorOnTheSamples_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("encoding"); // -1: no usable answer
        QTest::newRow("GBK") << encoded(simplifiedManuscript(), "GBK") << int(LegacyTextEncoding::gb18030);
        QTest::newRow("Big5") << encoded(traditionalManuscript(), "Big5") << int(LegacyTextEncoding::big5);
        // The same 13 bytes as in the alert test. No suggestion here is what makes cancel the
        // default button there.
        QTest::newRow("13 bytes") << encoded(u"下雨了，天黑\n"_s, "GBK") << -1;
    }
    void detectorOnTheSamples()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, encoding);
        const LegacyEncodingQuestion question = legacyEncodingQuestion(u"旧稿.txt"_s, bytes);
        // The optional is mapped to an int, with -1 for no suggestion, so that one comparison
        // covers both cases and a failure prints both numbers.
        QCOMPARE(question.suggested ? int(*question.suggested) : -1, encoding);
    }

    void strictDecoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("encoding");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("GBK as GB18030") << encoded(u"第一章"_s, "GBK") << int(LegacyTextEncoding::gb18030) << true;
        // One complete two-byte character followed by the first half of another. Strict decoding
        // rejects the whole input; it may not drop the half or put a replacement character in its
        // place.
        QTest::newRow("lone lead byte at the end") << QByteArray("\xB5\xDA\xB5") << int(LegacyTextEncoding::gb18030)
                                                   << false;
        QTest::newRow("invalid GB18030 byte") << QByteArray("ab\xFF") << int(LegacyTextEncoding::gb18030) << false;
        // This row and the next feed the same two bytes to both decoders. A trail byte of 80 is
        // allowed in GBK but lies outside Big5's trail ranges, so a failed strict decode is enough
        // to rule an encoding out.
        QTest::newRow("GBK extension character as GB18030") << QByteArray("\xC8\x80") << int(LegacyTextEncoding::gb18030)
                                                            << true;
        QTest::newRow("GBK extension character as Big5") << QByteArray("\xC8\x80") << int(LegacyTextEncoding::big5)
                                                         << false;
    }
    void strictDecoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, encoding);
        QFETCH(bool, decodes);
        // A failed decode is an empty optional, not an empty string, so an empty but valid text
        // stays distinguishable from an error.
        QCOMPARE(decodeLegacyBytes(bytes, LegacyTextEncoding(encoding)).has_value(), decodes);
    }

    void unreadableSources_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("detail"); // the reason lands in promptText
        QTest::newRow("binary renamed .txt") << u"图.txt"_s << u"导入失败：没有读到可解析文本"_s << true;
        QTest::newRow("FIFO") << u"管道.txt"_s << u"导入失败：没有读到可解析文本"_s << true;
        QTest::newRow("folder") << u"目录.txt"_s << u"导入失败：没有读到可解析文本"_s << true;
        // Blank text was read without trouble and merely holds nothing, so there is no reason to
        // put in the prompt. The same goes for the size limit, whose status text already says
        // everything.
        QTest::newRow("blank text") << u"空.md"_s << u"导入失败：没有读到可解析文本"_s << false;
        QTest::newRow("over 64 MiB") << u"巨.txt"_s << u"导入失败：旧稿超过 64 MB，请先拆分文件"_s << false;
    }
    void unreadableSources()
    {
        QFETCH(QString, name);
        VaultFixture vault;
        BackupTopic &backup = vault.model().backup();
        const QString path = vault.path(u"legacy/"_s + name);
        QVERIFY(QDir().mkpath(vault.path(u"legacy"_s)));
        if (name == u"图.txt") {
            QByteArray binary;
            // 37 is odd, so the pattern runs through all 256 byte values before it repeats, 16
            // times in 4,096 bytes: 11, 48, 85 and so on. The data thus holds NUL bytes and
            // sequences that are not UTF-8.
            for (int i = 0; i < 4096; ++i)
                binary.append(char((i * 37 + 11) % 256));
            vault.write(u"legacy/"_s + name, QByteArray("\x89PNG\r\n\x1a\n") + binary);
        } else if (name == u"管道.txt") {
            // Opening a FIFO for reading blocks until a writer appears, and none ever does here. A
            // loader that simply opened the path would run into the 20-second wait, so the kind of
            // file must be looked at first.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (name == u"目录.txt") {
            QVERIFY(QDir().mkpath(path));
        } else if (name == u"空.md") {
            // U+3000 is the full-width space common in Chinese text. It must count as blank like
            // the ASCII space and line feeds around it.
            vault.write(u"legacy/"_s + name, " \n\u3000\n");
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // One byte over the limit is the smallest size that has to be refused.
            QVERIFY(file.resize(kLegacyManuscriptByteLimit + 1)); // sparse: nothing written
        }
        // A session from before stays as it was.
        vault.write(u"legacy/前.md"_s, "第一章 甲\n正文");
        QVERIFY(loadAndWait(backup, vault.path(u"legacy/前.md"_s)));
        const LegacyImportSession before = backup.legacyImportSession();
        // Clears whatever the first, successful load left, so that the detail check below sees
        // only the failing one.
        vault.model().shell().promptText = QString();

        QVERIFY(loadAndWait(backup, path));
        QTEST(backup.legacyImportStatus(), "status");
        QCOMPARE(backup.legacyImportSession(), before);
        QTEST(!vault.model().shell().promptText().isEmpty(), "detail");
        // No encoding question may come up, even for the binary file: its bytes are not UTF-8
        // either, but asking how to read them as Chinese would be pointless.
        QVERIFY(vault.prompt().asked().isEmpty());
    }

    void missingConverterIsNamed()
    {
        QTemporaryDir root;
        // Only the suffix and the leading bytes look like a document. The length of 14 is passed
        // below because the bytes contain NULs, at which a plain C string would end.
        const QString path = root.filePath(u"旧稿.docx"_s);
        // A ZIP's head and deflated bytes: no converter on the path, and no UTF-8 text.
        writeTestFile(path, QByteArray("PK\x03\x04\x14\x00\x06\x00\x08\x00\xFF\xFE\x9C\xC3", 14));
        MarkItDownRunner runner;
        QProcessEnvironment environment;
        // The search path, home, support and resource folders all point below the temporary root,
        // to folders that are not created, and the fixed folders are emptied. A converter
        // installed on the test machine therefore cannot be found.
        environment.insert(u"PATH"_s, root.filePath(u"bin"_s));
        environment.insert(u"HOME"_s, root.filePath(u"home"_s));
        runner.inheritedEnvironment = environment;
        runner.homeFolder = root.filePath(u"home"_s);
        runner.appSupportFolder = root.filePath(u"support"_s);
        runner.resourceRoots = {root.filePath(u"res"_s)};
        runner.temporaryFolder = root.path();
        runner.fixedFolders = QStringList{};
        const LegacyManuscriptRead read = readLegacyManuscript(path, std::nullopt, &runner);
        QCOMPARE(int(read.kind), int(LegacyManuscriptRead::Kind::failed));
        QCOMPARE(read.failureStatus, u"导入失败：没有读到可解析文本"_s);
        // Only the presence of the detail is checked, not its wording.
        QVERIFY2(!read.failureDetail.isEmpty(), "the converter's detail is kept for the prompt");
    }

    void wholeTextIsRead()
    {
        VaultFixture vault;
        BackupTopic &backup = vault.model().backup();
        // 400 chapters of 1,000 characters: 400,000 characters, 1.2 MB of UTF-8.
        const QString text = numberedManuscript(400, 992);
        // Holds the generated text between the two sizes, so that a change to the generator cannot
        // shrink the case unnoticed. It comes to 401,784 characters.
        QVERIFY(text.size() > 400000 && text.toUtf8().size() < 2097152);
        vault.writeText(u"长稿.txt"_s, text);
        QVERIFY(loadAndWait(backup, vault.path(u"长稿.txt"_s)));
        const LegacyImportSession session = backup.legacyImportSession();
        QCOMPARE(session.chapters.size(), 400);
        // The last chapter is the telling one: a read cut off at some size would lose the end of
        // the file while the first chapters still looked right.
        QCOMPARE(session.chapters.last().sourceHeading, u"第400章 第400回"_s);
        QCOMPARE(session.chapters.last().body, u"## 第400章 第400回\n\n"_s + QString(992, u'文'));
        QCOMPARE(session.extractionNote,
                 u"已用本机文本提取 · 大稿模式：会先拆章进入标准正文文件，避免单个超大 Markdown 被项目扫描跳过"_s);
        QCOMPARE(session.warnings.last(),
                 u"识别到 400 章候选；为保持界面流畅，预览只渲染前 120 章，导入会包含全部已勾选章节。"_s);
    }

    void rtfIsReadAsPlainText()
    {
        VaultFixture vault;
        BackupTopic &backup = vault.model().backup();
        // Writes each GBK byte as an RTF hex escape. The cast to uchar matters: where char is
        // signed, bytes from 80 up would be negative and print as long numbers. The texts used
        // have no byte below 10 hex, so each escape gets its two digits.
        const auto escaped = [](const QString &text) {
            QByteArray out;
            for (const char byte : encoded(text, "GBK"))
                out += "\\'" + QByteArray::number(uchar(byte), 16);
            return out;
        };
        // The file is pure ASCII, with the code page named in its header, so no encoding has to be
        // asked for or noted. The second heading sits in a bold group, and formatting must not
        // hide it from the split.
        const QByteArray rtf = "{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0\\fnil\\fcharset134 SimSun;}}\\f0\\fs24 " +
                               escaped(u"第一章 开端"_s) + "\\par " + escaped(u"正文一"_s) + "\\par {\\b " +
                               escaped(u"第二章 归来"_s) + "}\\par " + escaped(u"正文二"_s) + "\\par}";
        vault.write(u"旧稿.rtf"_s, rtf);
        QVERIFY(loadAndWait(backup, vault.path(u"旧稿.rtf"_s)));
        const LegacyImportSession session = backup.legacyImportSession();
        QCOMPARE(bodies(session), (QStringList{u"## 第一章 开端\n\n正文一"_s, u"## 第二章 归来\n\n正文二"_s}));
        QCOMPARE(session.extractionNote, u"已用本机文本提取"_s);
    }

    void previewWarningAbove120_data()
    {
        QTest::addColumn<int>("chapters");
        QTest::addColumn<bool>("warned");
        // The two rows stand on either side of the limit: 120 chapters still fit the preview, 121
        // is the first count to warn.
        QTest::newRow("120") << 120 << false;
        QTest::newRow("121") << 121 << true;
    }
    void previewWarningAbove120()
    {
        QFETCH(int, chapters);
        QFETCH(bool, warned);
        VaultFixture vault;
        BackupTopic &backup = vault.model().backup();
        // The split is applied directly, with no file or background read, so the status and
        // session can be checked at once.
        backup.applyLegacyChapterSplit(numberedManuscript(chapters, 3), QString());
        QCOMPARE(backup.legacyImportStatus(), u"已识别 %1 章候选，已勾选 %1 章"_s.arg(chapters));
        const QStringList warnings = backup.legacyImportSession().warnings;
        QCOMPARE(warnings.size(), warned ? 1 : 0);
        if (warned)
            QCOMPARE(warnings.last(), u"识别到 121 章候选；为保持界面流畅，预览只渲染前 120 章，导入会包含全部已勾选章节。"_s);
    }

    void resplitUsesTheManualPatternAndRebuilds()
    {
        VaultFixture vault;
        BackupTopic &backup = vault.model().backup();
        // With no source chosen the call only sets a status. It must not raise the running flag,
        // since no read would follow to clear it.
        backup.resplitLegacyManuscript();
        QCOMPARE(backup.legacyImportStatus(), u"请先选择旧稿文件"_s);
        QVERIFY(!backup.isLegacyImportRunning());

        // Without a manual pattern only 第一章 counts as a heading here. With ^卷 the two volume lines
        // become the headings and 第一章 drops into the first body as plain text.
        vault.write(u"旧稿.md"_s, "卷一 起\n第一章 开端\n正文\n卷二 承\n尾");
        QVERIFY(loadAndWait(backup, vault.path(u"旧稿.md"_s)));
        QCOMPARE(backup.legacyImportSession().chapters.size(), 1);
        LegacyImportSession edited = backup.legacyImportSession();
        edited.manualSplitPattern = u"^卷"_s;
        edited.chapters[0].title = u"改过的标题"_s;
        const QString note = edited.extractionNote;
        // The session is a value: the edits above touch a copy and take effect only when it is
        // assigned back to the property.
        backup.legacyImportSession = edited;
        backup.legacyImportCompletionReport = u"报告"_s;

        backup.resplitLegacyManuscript();
        // The reading status and the cleared report are checked before any waiting, so they must
        // be set during the call itself.
        QCOMPARE(backup.legacyImportStatus(), u"正在读取旧稿…"_s);
        QVERIFY(backup.legacyImportCompletionReport().isEmpty());
        QTRY_VERIFY(!backup.isLegacyImportRunning());
        LegacyImportSession session = backup.legacyImportSession();
        QCOMPARE(bodies(session), (QStringList{u"## 卷一 起\n\n第一章 开端\n正文"_s, u"## 卷二 承\n\n尾"_s}));
        QCOMPARE(session.manualSplitPattern, u"^卷"_s);
        QCOMPARE(session.extractionNote, note);
        QCOMPARE(backup.legacyImportStatus(), u"已识别 2 章候选，已勾选 2 章"_s);

        // The source gone: one ticked, empty chapter and the fallback warning.
        QVERIFY(QFile::remove(vault.path(u"旧稿.md"_s)));
        // A re-split reads the file again from the stored path. With the file gone it does not
        // fail as a first load would, but replaces the chapters with a single empty one and keeps
        // the source path.
        backup.resplitLegacyManuscript();
        QTRY_VERIFY(!backup.isLegacyImportRunning());
        session = backup.legacyImportSession();
        QCOMPARE(session.chapters.size(), 1);
        QVERIFY(session.chapters[0].body.isEmpty());
        QVERIFY(session.chapters[0].include);
        QCOMPARE(session.warnings, QStringList{u"未识别章节标题，已按单章导入。"_s});
        QCOMPARE(session.sourcePath, vault.path(u"旧稿.md"_s));
    }

    void resplitKeepsTheChosenEncoding()
    {
        VaultFixture vault;
        BackupTopic &backup = vault.model().backup();
        vault.write(u"旧稿.txt"_s, encoded(simplifiedManuscript(), "GBK"));
        vault.prompt().answerAlert(kGB18030Button);
        QVERIFY(loadAndWait(backup, vault.path(u"旧稿.txt"_s)));
        backup.resplitLegacyManuscript();
        QTRY_VERIFY(!backup.isLegacyImportRunning());
        // One answer was queued and one question counted over two reads, so the second read must
        // have reused the encoding chosen in the first.
        QCOMPARE(vault.prompt().asked().size(), 1);
        QCOMPARE(backup.legacyImportSession().chapters.size(), 2);
        QCOMPARE(backup.legacyImportSession().chapters[1].title, u"旧信"_s);
    }

    void loadingRunsOffTheMainThread()
    {
        VaultFixture vault;
        BackupTopic &backup = vault.model().backup();
        vault.write(u"甲.md"_s, "第一章 甲\n正文");
        vault.write(u"乙.md"_s, "第一章 乙\n正文");
        QStringList statuses;
        // Records each published value of the status in order, where a look at the end would show
        // only the last. The signal reports every property of the topic, hence the comparison by
        // address.
        connect(&backup, &Topic::changed, this, [&](const PublishedBase *property) {
            if (property == &backup.legacyImportStatus)
                statuses.append(backup.legacyImportStatus());
        });
        backup.legacyImportCompletionReport = u"报告"_s;
        backup.loadLegacyManuscript(vault.path(u"甲.md"_s));
        QVERIFY(backup.isLegacyImportRunning());
        QVERIFY(backup.legacyImportCompletionReport().isEmpty());
        QCOMPARE(backup.legacyImportStatus(), u"正在读取旧稿…"_s);
        // While it runs, a second choose, load or re-split does nothing.
        vault.prompt().answerOpen(QStringList{vault.path(u"乙.md"_s)});
        // The queued answer would hand over the second file if the panel opened. That no panel was
        // recorded shows that the running flag is tested before the user is asked.
        backup.chooseLegacyManuscript();
        QVERIFY(vault.prompt().openPanels().isEmpty());
        backup.loadLegacyManuscript(vault.path(u"乙.md"_s));
        backup.resplitLegacyManuscript();
        QTRY_VERIFY(!backup.isLegacyImportRunning());
        // Exactly two entries: the dropped calls must not touch the status either, not even to
        // repeat the reading message.
        QCOMPARE(statuses, (QStringList{u"正在读取旧稿…"_s, u"已识别 1 章候选，已勾选 1 章"_s}));
        QCOMPARE(backup.legacyImportSession().sourceDisplayName, u"甲.md"_s);
        // The lambda holds a reference to the local list, which is destroyed before the vault.
        // Without this, a change published while the vault is torn down would write to a dead
        // object.
        disconnect(&backup, &Topic::changed, this, nullptr);
    }
};

QTEST_GUILESS_MAIN(TestLegacyManuscriptImport)
#include "tst_legacy_manuscript_import.moc"
