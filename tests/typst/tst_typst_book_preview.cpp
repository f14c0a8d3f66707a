/*
 * Runs book previews against a temporary vault and checks the status texts, the shown PDF path and
 * the revision that come out. Where timing or failure matters, SlowCompiler writes a shell script
 * that plays the compiler and installs it in the model's compile queue; this must happen before
 * the test asks for a compile. The test then polls the status until it leaves the busy texts and
 * reads what the script left in its log. The script's files "log", "running" and "ticks" share its
 * folder, so children of one SlowCompiler can see each other.
 */
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "support/VaultFixture.h"
#include "typst/TypstCompileQueue.h"
#include "typst/TypstCompiler.h"
#include "typst/TypstTopic.h"
#include "vault/PreferencesTopic.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// A slow stand-in compiler. It notes each start and end in "log", says
// "overlap" when another child of it is still running, leaves on SIGTERM
// (noting "term"), and fails for a source that holds FAIL. A source that
// holds HANG never ends by itself. The PDF it writes holds the source.
const QByteArray kSlowTypst = R"SH(#!/bin/sh
here=$(dirname "$0")
if [ "$1" = "--version" ]; then echo "typst 0.14.2 (fake)"; exit 0; fi
source=; output=
for argument in "$@"; do source=$output; output=$argument; done
if [ -e "$here/running" ]; then echo overlap >> "$here/log"; fi
touch "$here/running"
echo start >> "$here/log"
trap 'rm -f "$here/running"; echo term >> "$here/log"; exit 143' TERM
if grep -q HANG "$source"; then while true; do sleep 0.05; done; fi
i=0
while [ $i -lt "$(cat "$here/ticks" 2>/dev/null || echo 6)" ]; do sleep 0.05; i=$((i+1)); done
rm -f "$here/running"
echo end >> "$here/log"
if grep -q FAIL "$source"; then echo "$source:1:1: error: 无法排版" >&2; exit 1; fi
{ printf '%%PDF-1.4\n'; cat "$source"; } > "$output"
exit 0
)SH";

// Owns the folder that holds the script and its notes, so the log can be read only while this
// object lives. A test that never calls install() gets the model's own compile function instead.
class SlowCompiler
{
public:
    SlowCompiler()
    {
        // The file has to exist before its permissions can be set, and without the execute right
        // the system would not start the script through its "#!" line.
        const QString path = tools() + u"/typst"_s;
        writeTestFile(path, kSlowTypst);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QString tools() const { return m_temp.filePath(u"Tools"_s); }
    TypstCommand command() const { return TypstCommand{tools() + u"/typst"_s}; }
    // Skipping empty parts drops the piece after the last line break, so the entries can be
    // counted and indexed directly. Before any run the list is empty, which refusedRequests relies
    // on.
    QStringList log() const
    {
        return QString::fromUtf8(readTestFile(tools() + u"/log"_s)).split(u'\n', Qt::SkipEmptyParts);
    }
    // A tick is one sleep of 0.05 s, so 40 ticks last at least 2 s; with no such file the script
    // takes 6, about 0.3 s. The script reads the file again on every turn of its loop, so a new
    // number also changes a child that is already running.
    void setTicks(int ticks) { writeTestFile(tools() + u"/ticks"_s, QByteArray::number(ticks)); }
    // Hands every compile of `model` to this compiler, with `limit` as its time limit.
    void install(AppModel &model, std::chrono::milliseconds limit = kTypstPreviewTimeLimit)
    {
        // The lambda takes copies of the command and the limit, not a pointer to this object: the
        // tests declare the compiler after the vault, so it is destroyed before the model that
        // keeps the function.
        const TypstCommand fake = command();
        model.typst().compileQueue().setCompile([fake, limit](const TypstRenderRequest &request) {
            TypstRenderRequest limited = request;
            limited.timeLimit = limit;
            return compileTypstPDF(limited, fake);
        });
    }

private:
    QTemporaryDir m_temp;
};

// Keeps the event loop running while it polls, and gives false if the status is still busy after
// `ms` milliseconds. It returns true at once for a status that is not busy, so call it after the
// request has put up a busy text.
bool waitForStatusOtherThan(TypstTopic &typst, const QStringList &busy, int ms = 15000)
{
    return QTest::qWaitFor([&] { return !busy.contains(typst.typstCompileStatus()); }, ms);
}

// Both texts are needed, since a request may wait in the queue before its compile begins. A busy
// text missing from this list would be taken for a result and end the wait too early.
const QStringList kBusy{u"正在生成书籍预览..."_s, u"书籍预览排队中..."_s};

} // namespace

class TestTypstBookPreview : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Two chapters with the same file name in different folders must not write to one PDF, so the
    // name carries more than the chapter's own.
    void previewLocationIsPerPath()
    {
        VaultFixture vault;
        TypstTopic &typst = vault.model().typst();
        const QString a = typst.typstPreviewOutputURL(vault.path(u"卷一/第1章.typ"_s));
        const QString b = typst.typstPreviewOutputURL(vault.path(u"卷二/第1章.typ"_s));
        QVERIFY(a != b);
        QVERIFY(a.startsWith(vault.root() + u"/.norvelle/typst-preview/第1章_"_s));
        QVERIFY(a.endsWith(u".pdf"_s));
        // A name of question marks leaves nothing usable, so "document" takes its place. The
        // expected length is 9 for "document_", 12 for the part that tells paths apart and 4 for
        // ".pdf", 25 in all.
        const QString unnamed = QFileInfo(typst.typstPreviewOutputURL(vault.path(u"卷一/???.typ"_s))).fileName();
        QCOMPARE(unnamed.size(), u"document_"_s.size() + 12 + 4);
        QVERIFY(unnamed.startsWith(u"document_"_s));
        QCOMPARE(typst.typstPreviewOutputURL(QString()), QString());
    }

    // The title page of a document's book preview names the book when its name is known.
    void titlePageNamesTheBook_data()
    {
        QTest::addColumn<QString>("projectName");
        QTest::addColumn<QString>("title");
        // The spaces around the name must not reach the page: the test looks for the title
        // directly between its delimiters, so an untrimmed name would not match.
        QTest::newRow("named book") << u"  雨城  "_s << u"雨城"_s;
        QTest::newRow("no name yet") << QString() << u"未命名作品"_s;
    }
    void titlePageNamesTheBook()
    {
        QFETCH(QString, projectName);
        QFETCH(QString, title);
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"正文/第1章.md"_s, u"# 第1章\n\n雨夜。"_s));
        NORVELLEProjectMetadata metadata = vault.vault().projectMetadata();
        metadata.projectName = projectName;
        vault.vault().projectMetadata = metadata;
        const QString source = vault.model().typst().typstPreviewSourceText(u"雨夜。"_s, u"第1章"_s);
        // The title may stand in the source as a string or as a content block, so either form is
        // accepted; a failure prints the first 800 characters.
        QVERIFY2(source.contains(u'"' + title + u'"') || source.contains(u'[' + title + u']'), qPrintable(source.left(800)));
        if (!projectName.isEmpty())
            QVERIFY(!source.contains(u"未命名作品"_s));
    }

    void refusedRequests_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("line"); // the status line of the writer's own request
        QTest::newRow("no document") << QString() << u"没有打开章节稿"_s << u"没有打开章节稿，无法生成书籍预览"_s;
        QTest::newRow("markdown with the automatic renderer")
            << u"章.md"_s << u"当前文件没有使用书籍预览"_s
            << u"当前文件没有使用书籍预览：在编辑区工具栏的「更多」里选「Typst 书籍预览（转换 Markdown）」后再生成"_s;
        QTest::newRow("plain text") << u"章.txt"_s << u"当前文件没有使用书籍预览"_s
                                    << u"当前文件没有使用书籍预览：在编辑区工具栏的「更多」里选「Typst "
                                       u"书籍预览（转换文本）」后再生成"_s;
    }
    // Both ways of asking set the same short status, but requestBookPreview() also puts the longer
    // explanation on the shell's status line. An empty `file` means that no document is opened at
    // all.
    void refusedRequests()
    {
        QFETCH(QString, file);
        QFETCH(QString, status);
        QFETCH(QString, line);
        VaultFixture vault;
        SlowCompiler compiler;
        compiler.install(vault.model());
        if (!file.isEmpty())
            QVERIFY(vault.openDocument(file, u"正文"_s));
        vault.model().typst().compileBookPreview(true);
        QCOMPARE(vault.model().typst().typstCompileStatus(), status);
        // Clearing the line first proves that the text compared below comes from
        // requestBookPreview() and not from the call before it.
        vault.model().shell().statusText = QString();
        vault.model().typst().requestBookPreview();
        QCOMPARE(vault.model().typst().typstCompileStatus(), status);
        QCOMPARE(vault.model().shell().statusText(), line);
        // A compile started by mistake would need a moment to write "start", so the log is read
        // only after a short wait.
        QTest::qWait(100);
        QVERIFY(compiler.log().isEmpty());
    }

    void resetShowsTheRendererState()
    {
        VaultFixture vault;
        TypstTopic &typst = vault.model().typst();
        // Set before the document is opened, so that opening it starts no compile and the status
        // stays at "to be generated".
        vault.model().preferences().typstCompileTrigger = TypstCompileTrigger::manual;
        QVERIFY(vault.openDocument(u"正文/第1章.typ"_s, u"= 第一章\n\n正文"_s));
        QCOMPARE(typst.typstCompileStatus(), u"书籍预览待生成"_s);
        QCOMPARE(typst.typstPreviewURL(), typst.typstPreviewOutputURL(vault.path(u"正文/第1章.typ"_s)));
        // Taken before the renderer changes: the override and the reset together must move the
        // revision by exactly one.
        const int revision = typst.typstCompileRevision();
        vault.editor().editorPreviewRendererOverride = EditorPreviewRenderer::markdown;
        typst.resetTypstPreviewForCurrentFile(true);
        QCOMPARE(typst.typstCompileStatus(), u"Markdown 预览"_s);
        QCOMPARE(typst.typstPreviewURL(), QString());
        QCOMPARE(typst.typstCompileRevision(), revision + 1);
    }

    // A new request for a document whose compiler still runs stops that
    // child; the children of one document never overlap, and only the
    // newest request's PDF is shown.
    void newestRequestWinsWithoutOverlap()
    {
        VaultFixture vault;
        SlowCompiler compiler;
        // At least 2 s of work keeps the first child alive until both newer requests have been
        // made.
        compiler.setTicks(40);
        compiler.install(vault.model());
        TypstTopic &typst = vault.model().typst();
        vault.model().preferences().typstCompileTrigger = TypstCompileTrigger::manual;
        QVERIFY(vault.openDocument(u"正文/第1章.typ"_s, u"第一稿"_s));
        const QString document = vault.path(u"正文/第1章.typ"_s);

        typst.compileBookPreview(false);
        // Waiting for "start" makes sure there is a child to stop; a request still in the queue
        // would test something else.
        QVERIFY(QTest::qWaitFor([&] { return compiler.log().contains(u"start"_s); }, 10000));
        vault.editor().liveEditorText = u"第二稿"_s;
        typst.compileBookPreview(false);
        vault.editor().liveEditorText = u"第三稿"_s;
        typst.compileBookPreview(false);
        QCOMPARE(typst.compileQueue().runningCount(document), 1);

        // The newer requests stop the first child; only then may the next one be quick,
        // or a first child the signal has not reached yet could finish its run instead.
        QVERIFY(QTest::qWaitFor([&] { return compiler.log().contains(u"term"_s); }, 10000));
        compiler.setTicks(2);
        QVERIFY(waitForStatusOtherThan(typst, kBusy));
        QVERIFY2(typst.typstCompileStatus().startsWith(u"书籍预览已生成"_s), qPrintable(typst.typstCompileStatus()));
        const QStringList log = compiler.log();
        QVERIFY2(!log.contains(u"overlap"_s), qPrintable(log.join(u' ')));
        QCOMPARE(log.count(u"start"_s), 2); // the second request never started
        // The script writes "term" when it is stopped, after removing "running". Finding it second
        // in the log, before the other "start", shows that the first child had left when the next
        // one began.
        QCOMPARE(log.first(1), QStringList{u"start"_s});
        QCOMPARE(log.at(1), u"term"_s);
        // The script copies its source into the PDF, so the text inside tells which draft was
        // compiled.
        QVERIFY(QString::fromUtf8(readTestFile(typst.typstPreviewURL())).contains(u"第三稿"_s));
        QCOMPARE(typst.compileQueue().runningCount(document), 0);
        QVERIFY(!QFileInfo::exists(TypstCompileQueue::temporaryOutputURL(typst.typstPreviewURL())));
    }

    void failedCompileAndThePolicy_data()
    {
        QTest::addColumn<TypstFailurePreviewPolicy>("policy");
        QTest::newRow("keep the last good PDF") << TypstFailurePreviewPolicy::keepLast;
        QTest::newRow("clear the preview") << TypstFailurePreviewPolicy::clear;
    }
    // The first compile puts a good PDF on show; the second fails because its source holds FAIL,
    // which makes the script write an error and exit with 1 before it touches the output.
    void failedCompileAndThePolicy()
    {
        QFETCH(TypstFailurePreviewPolicy, policy);
        VaultFixture vault;
        SlowCompiler compiler;
        compiler.setTicks(1);
        compiler.install(vault.model());
        TypstTopic &typst = vault.model().typst();
        vault.model().preferences().typstCompileTrigger = TypstCompileTrigger::manual;
        vault.model().preferences().typstFailurePreviewPolicy = policy;
        QVERIFY(vault.openDocument(u"正文/第1章.typ"_s, u"好的一稿"_s));
        typst.compileBookPreview(false);
        QVERIFY(waitForStatusOtherThan(typst, kBusy));
        const QString shown = typst.typstPreviewURL();
        QVERIFY(QFileInfo(shown).isFile());
        const int revision = typst.typstCompileRevision();

        vault.editor().liveEditorText = u"FAIL"_s;
        typst.compileBookPreview(false);
        // This wait works only because the new request replaces the success text of the first
        // compile with a busy one at once.
        QVERIFY(waitForStatusOtherThan(typst, kBusy));
        QCOMPARE(typst.typstCompileStatus(), u"书籍预览生成失败"_s);
        // The short status says only that the preview failed; the words the script wrote to its
        // error stream are found in typstCompilerStatus().
        QVERIFY2(typst.typstCompilerStatus().contains(u"无法排版"_s), qPrintable(typst.typstCompilerStatus()));
        // The good PDF stays on disk either way; the policy decides what is shown.
        QVERIFY(QString::fromUtf8(readTestFile(shown)).contains(u"好的一稿"_s));
        // With keepLast nothing on show changes, so the revision stays too. Clearing empties the
        // path and counts as one change.
        if (policy == TypstFailurePreviewPolicy::keepLast) {
            QCOMPARE(typst.typstPreviewURL(), shown);
            QCOMPARE(typst.typstCompileRevision(), revision);
        } else {
            QCOMPARE(typst.typstPreviewURL(), QString());
            QCOMPARE(typst.typstCompileRevision(), revision + 1);
        }
    }

    // A raw Typst document that reads a file through a link out of the vault
    // is refused by the book's own compiler, and the status says why.
    void aFileOutsideTheVaultIsRefused()
    {
        QTemporaryDir outside;
        writeTestFile(outside.filePath(u"passwd"_s), "root:x:0:0");
        VaultFixture vault;
        // The folder must exist before a link can be created in it. The link's own path lies
        // inside the vault, and only following it leads outside, which is the case the refusal
        // must catch.
        vault.makeFolder(u"正文"_s);
        QVERIFY(QFile::link(outside.filePath(u"passwd"_s), vault.path(u"正文/外部链接"_s)));
        TypstTopic &typst = vault.model().typst();
        vault.model().preferences().typstCompileTrigger = TypstCompileTrigger::manual;
        QVERIFY(vault.openDocument(u"正文/原稿.typ"_s, u"#read(\"外部链接\")\n"_s));
        typst.compileBookPreview(false);
        // No SlowCompiler is installed here, so the wait is 60 s instead of the usual 15.
        QVERIFY(waitForStatusOtherThan(typst, kBusy, 60000));
        QCOMPARE(typst.typstCompileStatus(),
                 u"书籍预览生成失败：文件的真实位置在项目文件夹之外，已拒绝读取：正文/外部链接"_s);
        QVERIFY(!QFileInfo::exists(typst.typstPreviewOutputURL(vault.path(u"正文/原稿.typ"_s))));
    }

    void hungCompileIsStopped()
    {
        VaultFixture vault;
        SlowCompiler compiler;
        // A HANG source loops until it is stopped, so only the 800 ms limit can end this compile.
        // The limit lies far below the 15 s the test waits.
        compiler.install(vault.model(), std::chrono::milliseconds(800));
        TypstTopic &typst = vault.model().typst();
        vault.model().preferences().typstCompileTrigger = TypstCompileTrigger::manual;
        QVERIFY(vault.openDocument(u"正文/第1章.typ"_s, u"HANG"_s));
        typst.compileBookPreview(false);
        QVERIFY(waitForStatusOtherThan(typst, kBusy));
        QCOMPARE(typst.typstCompileStatus(), u"书籍预览超时，已停止排版"_s);
        QVERIFY(typst.typstCompilerStatus().startsWith(u"排版超时："_s));
        QCOMPARE(typst.compileQueue().runningCount(vault.path(u"正文/第1章.typ"_s)), 0);
    }

    // Ten edits 0.1 s apart give one compile, 0.9 s after the last.
    void realtimeWaitRestarts()
    {
        VaultFixture vault;
        SlowCompiler compiler;
        compiler.setTicks(1);
        compiler.install(vault.model());
        TypstTopic &typst = vault.model().typst();
        // Manual while the document opens, so that opening adds no compile of its own to the
        // count; realtime only from then on.
        vault.model().preferences().typstCompileTrigger = TypstCompileTrigger::manual;
        QVERIFY(vault.openDocument(u"正文/第1章.typ"_s, u"正文"_s));
        vault.model().preferences().typstCompileTrigger = TypstCompileTrigger::realtime;
        QElapsedTimer clock;
        // The loop lasts about 1 s, longer than the 0.9 s delay. A delay that did not restart with
        // each edit would run out inside the loop and start a compile too early.
        for (int i = 0; i < 10; ++i) {
            typst.scheduleRealtimeTypstCompile();
            QCOMPARE(typst.typstCompileStatus(), u"书籍预览排队中..."_s);
            QTest::qWait(100);
        }
        // The clock starts after the last 100 ms pause, so about 800 ms of the delay are left;
        // asking for 700 leaves some room for timer inaccuracy.
        clock.start();
        QVERIFY(waitForStatusOtherThan(typst, kBusy));
        QVERIFY2(clock.elapsed() >= 700, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(compiler.log().count(u"start"_s), 1);
    }
};

QTEST_GUILESS_MAIN(TestTypstBookPreview)
#include "tst_typst_book_preview.moc"
