/*
 * Checks that a failed write of an RTFD package leaves the old one in place, and that saving under
 * a new name keeps the formatting. The program defines rename, renameat and renameat2 itself, so
 * calls to those names land in forwardRename, which refuses the ones a test has chosen and passes
 * the rest to the kernel. A test prepares the old state, sets a rule, writes, clears the rule and
 * then reads the disk. The rule and the exchange flag are shared by the whole process.
 */
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>

#include <QDir>
#include <QTest>

#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "platform/rtf/RichTextFiles.h"
#include "support/VaultFixture.h"

using namespace Qt::StringLiterals;

namespace {

using RenameRule = std::function<bool(const QString &from, const QString &to)>;

// The background writer renames its stores on its own thread while a test
// sets or clears the rule, so both go through one lock; the rule is asked
// under it, which also keeps the test's locals it refers to alive meanwhile.
std::mutex g_renameLock;
// Decides, for each rename the process makes, whether it fails with EIO.
RenameRule g_failRename;
// Stands for a file system that cannot exchange two names in one step.
bool g_noExchange = false;

// Replaces both settings in one step. Leaving out the second argument allows exchanges again, so
// setRenameRule(nullptr) restores normal renaming. When it returns, no thread is still inside the
// old rule, and the locals that rule refers to may go.
void setRenameRule(RenameRule rule, bool noExchange = false)
{
    const std::lock_guard lock(g_renameLock);
    g_failRename = std::move(rule);
    g_noExchange = noExchange;
}

// Answers like renameat2: 0, or -1 with errno set. The rule sees the names just as the caller gave
// them, not resolved against the folder descriptors, so a comparison with a full path works only
// when full paths are passed.
int forwardRename(int fromDir, const char *from, int toDir, const char *to, unsigned flags)
{
    {
        const std::lock_guard lock(g_renameLock);
        // EINVAL is what the kernel reports for a flag the file system does not support. Only
        // exchanges are refused here; a plain rename goes on to the rule.
        if (g_noExchange && (flags & RENAME_EXCHANGE)) {
            errno = EINVAL;
            return -1;
        }
        if (g_failRename && g_failRename(QFile::decodeName(from), QFile::decodeName(to))) {
            errno = EIO;
            return -1;
        }
    }
    // The raw system call is needed because the C library's names lead back into this function.
    // The lock is already released, so a slow disk does not hold up the other thread.
    return int(::syscall(SYS_renameat2, fromDir, from, toDir, to, flags));
}

QStringList entriesOf(const QString &folder)
{
    // Hidden and system entries are included so that a left-over sibling with a leading dot is
    // seen too. Sorting by name lets two listings be compared directly.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

RichText::AttributedText textOf(const QString &text)
{
    return RichText::AttributedText::fromPlainText(text);
}

} // namespace

// The test's own rename functions stand in for the C library's, so a chosen
// step of a package replacement fails the way a full or failing disk makes it fail.
extern "C" int rename(const char *from, const char *to)
{
    // With AT_FDCWD on both sides and no flags, renameat2 behaves exactly like rename.
    return forwardRename(AT_FDCWD, from, AT_FDCWD, to, 0);
}

extern "C" int renameat(int fromDir, const char *from, int toDir, const char *to)
{
    return forwardRename(fromDir, from, toDir, to, 0);
}

extern "C" int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned flags)
{
    return forwardRename(fromDir, from, toDir, to, flags);
}

class TestRichTextPackageWriting : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls this after each test function and data row, even when a failed check returned
    // early, so a rule does not reach the next one.
    void cleanup() { setRenameRule(nullptr); }

    void writingANewPackageLeavesNoSiblings()
    {
        VaultFixture vault;
        // Neither parent folder exists yet, so the first write has to create both. The second
        // write takes the other path, replacing a package that is there.
        const QString package = vault.path(u"新建/深处/稿.rtfd"_s);
        QVERIFY(RichText::writeRtfdPackage(package, textOf(u"第一稿"_s)));
        QCOMPARE(entriesOf(vault.path(u"新建/深处"_s)), QStringList{u"稿.rtfd"_s});
        QVERIFY(RichText::writeRtfdPackage(package, textOf(u"第二稿"_s)));
        QCOMPARE(entriesOf(vault.path(u"新建/深处"_s)), QStringList{u"稿.rtfd"_s});
        QCOMPARE(RichText::plainTextReplacingAttachments(*RichText::readRtfdPackage(package)), u"第二稿"_s);
    }

    void aFailedRenameKeepsTheOldPackage_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::addColumn<QString>("failingStep");
        QTest::addColumn<bool>("exchange"); // whether the file system exchanges two names in one step
        QTest::newRow("moving the new package in") << true << u"in"_s << true;
        // Without an exchange the old package is moved aside before the new one moves in. When the
        // second move fails, the old one must come back from its .replace- name; the rule lets
        // that through because its source is not a .tmp- name.
        QTest::newRow("moving the new package in, no exchange") << true << u"in"_s << false;
        QTest::newRow("moving the old package aside, no exchange") << true << u"aside"_s << false;
        // There is no old package to bring back, so after the failure the name must not exist at
        // all.
        QTest::newRow("moving in where there was none") << false << u"in"_s << true;
    }

    void aFailedRenameKeepsTheOldPackage()
    {
        QFETCH(bool, existing);
        QFETCH(QString, failingStep);
        QFETCH(bool, exchange);
        VaultFixture vault;
        const QString package = vault.path(u"稿.rtfd"_s);
        if (existing)
            QVERIFY(RichText::writeRtfdPackage(package, textOf(u"旧稿"_s)));
        // The whole folder is listed, so the comparison afterwards also finds a temporary or
        // set-aside copy left behind.
        const QStringList before = entriesOf(vault.root());
        setRenameRule(
            [&](const QString &from, const QString &to) {
                // "in" fails the move from the temporary name to the package; the other step fails
                // the move from the package to its .replace- name.
                if (failingStep == u"in")
                    return from.contains(u".tmp-"_s) && to == package;
                return from == package && to.contains(u".replace-"_s);
            },
            !exchange);
        const Status written = RichText::writeRtfdPackage(package, textOf(u"新稿"_s));
        QVERIFY(!written);
        setRenameRule(nullptr);
        QCOMPARE(entriesOf(vault.root()), before);
        if (existing)
            QCOMPARE(RichText::plainTextReplacingAttachments(*RichText::readRtfdPackage(package)), u"旧稿"_s);
        else
            QVERIFY(!QFileInfo::exists(package));
    }

    // The editor's save of an RTFD document: the failure is reported, the
    // document stays unsaved, the package on disk is the old one.
    void aFailedSaveOfAnRtfdDocumentIsReported()
    {
        VaultFixture vault;
        const QString package = vault.path(u"稿.rtfd"_s);
        QVERIFY(RichText::writeRtfdPackage(package, textOf(u"旧稿"_s)));
        EditorTopic &editor = vault.editor();
        QVERIFY(editor.openFile(package));
        editor.richTextBridge.setContentFromEditor(textOf(u"旧稿改"_s));
        // Setting the bridge's content stands for typing; this call then tells the editor about
        // it, as the view would.
        editor.richTextDidChange(editor.richTextBridge.plainText());
        setRenameRule(
            [&](const QString &from, const QString &to) { return from.contains(u".tmp-"_s) && to == package; });
        editor.saveCurrentFile();
        setRenameRule(nullptr);
        QCOMPARE(vault.model().shell().statusText(), u"保存失败"_s);
        QVERIFY(!vault.model().shell().promptText().isEmpty());
        QVERIFY(editor.isDirty());
        QCOMPARE(RichText::plainTextReplacingAttachments(*RichText::readRtfdPackage(package)), u"旧稿"_s);
        // Only the two kinds of working names are looked for, so other entries in the vault do not
        // matter.
        QCOMPARE(entriesOf(vault.root()).filter(u".tmp-"_s), QStringList{});
        QCOMPARE(entriesOf(vault.root()).filter(u".replace-"_s), QStringList{});

        // The failed save must have kept the edit in memory: with the rule gone, the same call now
        // writes it, and only then is the document no longer dirty.
        editor.saveCurrentFile();
        QVERIFY(!editor.isDirty());
        QCOMPARE(RichText::plainTextReplacingAttachments(*RichText::readRtfdPackage(package)), u"旧稿改"_s);
    }

    // Save as .rtf / .rtfd writes the document's formatting, not its plain text.
    void saveAsRichTargetsWritesRichText_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("sidecar");
        QTest::newRow("rtf") << u"稿.rtf"_s << u"副本.rtf"_s << false;
        QTest::newRow("rtfd") << u"稿.rtfd"_s << u"副本.rtfd"_s << false;
        // Plain text cannot hold bold or centring, so this is the one row that expects a sidecar
        // file beside the copy.
        QTest::newRow("txt") << u"稿.txt"_s << u"副本.txt"_s << true;
    }

    void saveAsRichTargetsWritesRichText()
    {
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(bool, sidecar);
        VaultFixture vault;
        RichText::AttributedText text = textOf(u"标题\n正文"_s);
        text.paragraphs.first().runs.first().format.bold = true;
        text.paragraphs.first().format.alignment = RichText::Alignment::Center;
        if (source.endsWith(u".rtf"_s))
            QVERIFY(RichText::writeRtfFile(vault.path(source), text));
        else if (source.endsWith(u".rtfd"_s))
            QVERIFY(RichText::writeRtfdPackage(vault.path(source), text));
        else
            vault.writeText(source, u"标题\n正文"_s);
        EditorTopic &editor = vault.editor();
        QVERIFY(editor.openFile(vault.path(source)));
        // The formatted text is set again after opening because the .txt source was written
        // without any formatting.
        editor.richTextBridge.setContentFromEditor(text);
        editor.richTextDidChange(editor.richTextBridge.plainText());
        // The answer has to be queued before the call that asks for a file name.
        vault.prompt().answerSave(vault.path(target));
        editor.saveCurrentFileAs();
        QCOMPARE(vault.model().shell().statusText(), u"另存为成功"_s);
        // After saving under a new name the editor goes on with the copy, not the source.
        QCOMPARE(editor.selectedURL(), vault.path(target));
        const QString copy = vault.path(target);
        if (target.endsWith(u".txt"_s)) {
            QCOMPARE(vault.read(target), u"标题\n正文"_s.toUtf8());
        } else {
            auto read = target.endsWith(u".rtf"_s) ? RichText::readRtfFile(copy) : RichText::readRtfdPackage(copy);
            QVERIFY(read);
            QCOMPARE(read->paragraphs.size(), 2);
            // One mark on the run and one on the paragraph are checked, so losing either level of
            // formatting fails the row.
            QVERIFY(read->paragraphs.first().runs.first().format.bold);
            QCOMPARE(read->paragraphs.first().format.alignment, RichText::Alignment::Center);
        }
        QCOMPARE(QFileInfo::exists(editor.richTextSidecarURL(copy)), sidecar);
    }
};

QTEST_MAIN(TestRichTextPackageWriting)
#include "tst_rich_text_package_writing.moc"
