/*
 * Aims the vault's stores and the VaultFiles calls at paths that lead out of the vault, mostly
 * through symbolic links, and checks that they are refused with a message naming the path and that
 * the outside bytes stay the same. In the store cases a Store value selects the relative path, a
 * readable outside file, the program code that writes the store and the code that reads it, while
 * a Link value selects which level of the path becomes the link. The later cases call VaultFiles
 * directly and also cover what must keep working: paths below the root, a vault folder not made
 * yet, links that stay inside, and appends that preserve bytes.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "ai/chat/ChatTopic.h"
#include "app/JsonStore.h"
#include "app/ShellTopic.h"
#include "app/VaultRelativePath.h"
#include "intelligence/SemanticIndexFile.h"
#include "memory/ChapterFinalization.h"
#include "memory/MemoryDeltaConfirm.h"
#include "memory/MemoryGrowthStore.h"
#include "memory/MemoryHardCaseStore.h"
#include "memory/MemoryRecordWriter.h"
#include "memory/ProjectMemoryRecords.h"
#include "settings/NovelSettingsFormat.h"
#include "storygraph/StorygraphTopic.h"
#include "support/VaultFixture.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/StoryBibleFileStore.h"
#include "vault/VaultFiles.h"

using namespace Qt::StringLiterals;

namespace {

// A new value needs a case in each of the four switch helpers below and a row in
// linksOutOfTheVaultAreRefused_data.
enum class Store {
    episodes,
    engrams,
    growth,
    hardCases,
    journal,
    novelSettings,
    storygraph,
    semanticIndex,
    bookHandoff
};
// What leads out of the vault: the file itself, its folder, or .norvelle.
enum class Link { file, folder, storeFolder };

const QString kChapter = u"01_正文卷/第1章_开端.md"_s;
// The handoff record lies beside its chapter. The journal case passes both files to
// confirmMemoryDelta.
const QString kHandoff = u"01_正文卷/第1章_开端_交接记录.md"_s;

// The paths are spelled out instead of being asked from ProjectVaultPaths, so the test pins them
// independently. They are vault-relative because the refusal has to contain them in that form.
QString relativePathOf(Store store)
{
    switch (store) {
    case Store::episodes:
        return u".norvelle/memory/episodes.yaml"_s;
    case Store::engrams:
        return u".norvelle/memory/engrams.yaml"_s;
    case Store::growth:
        return u".norvelle/memory/growth.json"_s;
    case Store::hardCases:
        return u".norvelle/memory/hard_cases.json"_s;
    case Store::journal:
        return u".norvelle/memory/memory_delta_confirmation.json"_s;
    case Store::novelSettings:
        return u".norvelle/settings/novel_settings.json"_s;
    case Store::storygraph:
        return u".norvelle/storygraph/storygraph.json"_s;
    case Store::semanticIndex:
        return u".norvelle/semantic_index.json"_s;
    case Store::bookHandoff:
        return u"00_大纲与设定/交接记录.md"_s;
    }
    // Reached only by a value that is none of the enumerators, since the switch returns for each
    // of them.
    return {};
}

// Starts from the blank item of its kind, so the title is the only field that differs from the
// defaults.
NovelSettingItem character(const QString &title)
{
    NovelSettingItem item = blankNovelSettingItem(NovelSettingKind::characters);
    item.title = title;
    return item;
}

// A store as its reader would take it, written at `path` outside the vault.
void writeReadableStore(Store store, const QString &path)
{
    // The content has to be acceptable to the store's own reader. Otherwise "nothing was read"
    // could mean a rejected format instead of a refused link. QVERIFY leaves only this function
    // when it fails, so the caller has to ask whether the test has failed already.
    switch (store) {
    case Store::episodes:
    case Store::engrams:
        // One record text serves both files, because the same loader reads episodes and engrams.
        writeTestFile(path, "---\nnorvelle_kind: \"memory_engram\"\nid: \"outside\"\nstatement: |\n  外面的记忆\n");
        return;
    case Store::growth:
        QVERIFY(writeJSONFile(freshMemoryGrowthStore(path), path));
        return;
    case Store::hardCases: {
        ProjectMemoryHardCase hardCase;
        hardCase.id = u"memory-hard-case-outside"_s;
        hardCase.title = u"外面"_s;
        QVERIFY(writeJSONFile(ProjectMemoryHardCaseStore{1, {hardCase}}, path));
        return;
    }
    case Store::novelSettings:
        QVERIFY(writeFormattedJson(formatNovelSettingsStore(NovelSettingsStore{2, {character(u"外人"_s)}}), path));
        return;
    case Store::semanticIndex: {
        ProjectSemanticIndex index;
        ProjectSemanticIndexEntry entry;
        entry.id = u"outside"_s;
        entry.title = u"外面"_s;
        index.entries = {entry};
        // Kept in step with the single entry in the list.
        index.entryCount = 1;
        QVERIFY(writeSemanticIndexFile(index, path));
        return;
    }
    case Store::journal:
    case Store::storygraph:
    case Store::bookHandoff:
        // The readers used for these three check bytes or UTF-8 text, not fields, so any small
        // text will do.
        writeTestFile(path, "{\n    \"outside\": true\n}\n");
        return;
    }
}

// Writes `store` through the code that writes it in the program; the
// failure's text (a returned error, a status or agent-log line).
QString writeThroughTheProgram(Store store, VaultFixture &vault)
{
    AppModel &app = vault.model();
    const QString root = vault.root();
    const ProjectVaultPaths paths(root);
    // Generic because the writers return different result types. Success gives an empty string,
    // which cannot contain the expected refusal, so a write that goes through fails the test.
    const auto message = [](const auto &result) { return result ? QString() : result.error().message; };
    switch (store) {
    case Store::episodes:
        return message(appendMemoryRecord(u"id: \"e\""_s, root, paths.memoryEpisodesFile(), u"e"_s));
    case Store::engrams:
        return message(appendMemoryRecord(u"id: \"e\""_s, root, paths.memoryEngramsFile(), u"e"_s));
    case Store::growth:
        return message(saveMemoryGrowthStore(freshMemoryGrowthStore(root), root));
    case Store::hardCases:
        return message(recordProjectMemoryHardCase(root, ProjectMemoryHardCaseKind::writeFailure, u"题"_s, u"源"_s,
                                                   u"细节"_s, u"摘录"_s));
    // confirmMemoryDelta returns only whether it worked, so the reason is taken from the shell's
    // prompt text.
    case Store::journal:
        if (confirmMemoryDelta(app, u"- 已确认 canon：林舟回城。"_s, vault.path(kChapter), vault.path(kHandoff)))
            return {};
        return app.shell().promptText();
    case Store::novelSettings:
        return message(
            StoryBibleFileStore(paths).writeNovelSettingsStore(NovelSettingsStore{2, {character(u"林舟"_s)}}));
    // Saving the storygraph also returns a plain yes or no, and the reason stands in its status
    // line.
    case Store::storygraph:
        return app.storygraph().saveStorygraph() ? QString() : app.storygraph().storygraphStatus();
    case Store::semanticIndex:
        // This writer is given the file's full path and no root, yet its refusal has to name the
        // vault-relative path like the others.
        return message(writeSemanticIndexFile(ProjectSemanticIndex{}, paths.semanticIndexFile()));
    // The reason for a failed append is taken from the agent log, where the newest line is the
    // last.
    case Store::bookHandoff:
        if (appendGlobalHandoff(app, vault.path(kChapter), u"- 已确认 canon：林舟回城。"_s))
            return {};
        return app.chat().agentLog().constLast();
    }
    return {};
}

// Whether the store's reader took anything of the outside file.
bool readsTheOutsideFile(Store store, VaultFixture &vault)
{
    const QString root = vault.root();
    const QString path = vault.path(relativePathOf(store));
    switch (store) {
    // Both files are loaded together as memory records, so any record at all counts as read.
    case Store::episodes:
    case Store::engrams:
        return !loadProjectMemoryRecords(root).isEmpty();
    // A fresh growth store holds no entry to look for, so the sign of a successful read is that
    // the store is not marked unreadable.
    case Store::growth:
        return !loadMemoryGrowthStore(root).unreadable;
    case Store::hardCases:
        return !loadProjectMemoryHardCaseStore(root).items.isEmpty();
    case Store::novelSettings:
        return readJsonStore<NovelSettingsStore>(path).loaded();
    case Store::semanticIndex:
        return readStoredSemanticIndex(root).has_value();
    // For these two, getting the bytes already counts as reading the file, whatever they say.
    case Store::journal:
    case Store::storygraph:
        return readStoreBytes(path).loaded();
    case Store::bookHandoff:
        return bool(VaultFiles::readUtf8(root, path));
    }
    return false;
}

} // namespace

// Lets the enums travel as columns of a test table. The macro belongs at global scope, so it
// follows the end of the anonymous namespace.
Q_DECLARE_METATYPE(Store)
Q_DECLARE_METATYPE(Link)

class TestVaultFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Every store and appended file of the vault, reached through a link
    // that leads out of it: nothing is read from or written to the outside
    // file, and the refusal names the file.
    void linksOutOfTheVaultAreRefused_data()
    {
        QTest::addColumn<Store>("store");
        QTest::addColumn<Link>("link");
        const struct {
            const char *name;
            Store store;
        } stores[] = {{"episodes.yaml", Store::episodes},       {"engrams.yaml", Store::engrams},
                      {"growth.json", Store::growth},           {"hard_cases.json", Store::hardCases},
                      {"confirmation journal", Store::journal}, {"novel_settings.json", Store::novelSettings},
                      {"storygraph.json", Store::storygraph},   {"semantic_index.json", Store::semanticIndex},
                      {"book-wide handoff", Store::bookHandoff}};
        // Nine stores give 25 rows: nine with the file linked, eight with its folder and eight
        // with .norvelle.
        for (const auto &[name, store] : stores) {
            const QString folder = relativeFolderPath(relativePathOf(store));
            QTest::addRow("%s, file linked out", name) << store << Link::file;
            // semantic_index.json lies directly in .norvelle, so its folder row would repeat the
            // .norvelle row.
            if (folder != u".norvelle")
                QTest::addRow("%s, folder linked out", name) << store << Link::folder;
            // The book-wide handoff lies in 00_大纲与设定, so a linked .norvelle is not on its path.
            if (folder.startsWith(u".norvelle"))
                QTest::addRow("%s, .norvelle linked out", name) << store << Link::storeFolder;
        }
    }
    // The order matters: the outside file is written and its bytes noted before the link is made,
    // and the reader is tried before the writer, so what it finds cannot come from the write under
    // test.
    void linksOutOfTheVaultAreRefused()
    {
        QFETCH(Store, store);
        QFETCH(Link, link);
        VaultFixture vault;
        // The chapter and its confirmed handoff are the input of the journal and book-handoff
        // writers. The other stores do not need them.
        vault.writeText(kChapter, u"林舟回到港城。"_s);
        vault.writeText(kHandoff, u"# 交接\n\nstatus: \"confirmed\"\n"_s);
        // Ordinary folders, as a vault in use would have. The one that stands where the link
        // belongs is removed again below.
        vault.makeFolder(u".norvelle/memory"_s);
        vault.makeFolder(u"00_大纲与设定"_s);
        const QString relative = relativePathOf(store);

        QTemporaryDir outside;
        QString outsideFile;
        QString linked;
        switch (link) {
        case Link::file:
            outsideFile = outside.filePath(lastPathComponent(relative));
            linked = relative;
            break;
        case Link::folder:
            outsideFile = outside.filePath(lastPathComponent(relative));
            linked = relativeFolderPath(relative);
            break;
        case Link::storeFolder:
            outsideFile = outside.filePath(relative.mid(QStringLiteral(".norvelle/").size()));
            linked = u".norvelle"_s;
            break;
        }
        writeReadableStore(store, outsideFile);
        // A QVERIFY that failed in the helper ended only the helper, so the test has to stop here
        // itself.
        if (QTest::currentTestFailed())
            return;
        const QByteArray before = readTestFile(outsideFile);
        // With an empty outside file the comparison at the end would say little.
        QVERIFY(!before.isEmpty());
        const QString linkPath = vault.path(linked);
        // QFile::link does not replace what is already there, so a folder at the link's place has
        // to go first.
        if (QFileInfo(linkPath).isDir())
            QVERIFY(QDir(linkPath).removeRecursively());
        // Makes the folder the link will stand in, such as .norvelle/storygraph, which the setup
        // above did not create.
        QVERIFY(QDir().mkpath(deletingLastPathComponent(linkPath)));
        QVERIFY(QFile::link(link == Link::file ? outsideFile : deletingLastPathComponent(outsideFile), linkPath));

        QVERIFY2(!readsTheOutsideFile(store, vault), qPrintable(relative));
        const QString refusal = writeThroughTheProgram(store, vault);
        // The message names the record file even when a folder above it is the link, for example
        // ".norvelle/memory/growth.json 不在当前 Vault 内".
        QVERIFY2(refusal.contains(relative + u" 不在当前 Vault 内"_s), qPrintable(refusal));
        QCOMPARE(readTestFile(outsideFile), before);
        // Nothing else appeared beside it either.
        QCOMPARE(QDir(deletingLastPathComponent(outsideFile)).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    // Each call of VaultFiles refuses a folder linked out of the vault and
    // leaves what lies there as it was.
    void everyCallRefusesALinkedFolder_data()
    {
        // The strings are both the row names and the keys the test uses to pick the call. The last
        // one, readUtf8, is the final else there, so a new name needs a branch of its own.
        QTest::addColumn<QString>("call");
        for (const char *call :
             {"writeAtomically", "appendText", "copyInto", "createNewFile", "ensureFolder", "remove", "readUtf8"})
            QTest::newRow(call) << QString::fromLatin1(call);
    }
    void everyCallRefusesALinkedFolder()
    {
        QFETCH(QString, call);
        VaultFixture vault;
        QTemporaryDir outside;
        // Gives the calls that overwrite, append to, remove or read a file something real to act
        // on outside.
        writeTestFile(outside.filePath(u"设定.md"_s), "外面");
        vault.write(u"来源.md"_s, "来源");
        QVERIFY(QFile::link(outside.path(), vault.path(u"资料"_s)));
        const QString root = vault.root();
        const QString file = u"资料/设定.md"_s;
        QString refusal;
        // Generic over the result types of the calls. A call that succeeds leaves refusal empty,
        // and the checks on the message then fail.
        const auto take = [&refusal](const auto &result) {
            if (!result)
                refusal = result.error().message;
        };
        // createNewFile and ensureFolder get names that do not exist outside, so their refusal
        // cannot come from something already being there.
        if (call == u"writeAtomically")
            take(VaultFiles::writeAtomically(root, file, "新"));
        else if (call == u"appendText")
            take(VaultFiles::appendText(root, file, u"新"_s));
        else if (call == u"copyInto")
            take(VaultFiles::copyInto(root, file, vault.path(u"来源.md"_s)));
        else if (call == u"createNewFile")
            take(VaultFiles::createNewFile(root, u"资料/新.md"_s, "新"));
        else if (call == u"ensureFolder")
            take(VaultFiles::ensureFolder(root, u"资料/子目录"_s));
        else if (call == u"remove")
            take(VaultFiles::remove(root, file));
        else
            take(VaultFiles::readUtf8(root, file));
        QVERIFY2(refusal.endsWith(u" 不在当前 Vault 内"_s), qPrintable(refusal));
        // The path is named as it was passed in, relative to the vault, not as the place the link
        // leads to.
        QVERIFY(refusal.startsWith(u"资料/"_s));
        // Folders are listed as well as files, so a stray 子目录 would show up just like a stray
        // 新.md.
        QCOMPARE(QDir(outside.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{u"设定.md"_s});
        QCOMPARE(readTestFile(outside.filePath(u"设定.md"_s)), QByteArray("外面"));
    }

    // Paths are taken vault-relative or absolute below the root; anything
    // else, and an escape, is refused before it is touched.
    void pathsOutsideTheRootAreRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("inside");
        QTest::newRow("relative") << u"00_大纲与设定/设定.md"_s << true;
        // The root is a fresh folder known only once the fixture exists, so the row carries a
        // placeholder that the test replaces.
        QTest::newRow("absolute below the root") << u"<root>/00_大纲与设定/设定.md"_s << true;
        QTest::newRow("escape") << u"../别处.md"_s << false;
        QTest::newRow("absolute elsewhere") << u"/tmp/别处.md"_s << false;
        // The root is no path below itself, so it is refused as a target just like an escape.
        QTest::newRow("the root itself") << u"<root>"_s << false;
    }
    void pathsOutsideTheRootAreRefused()
    {
        QFETCH(QString, path);
        QFETCH(bool, inside);
        VaultFixture vault;
        path.replace(u"<root>"_s, vault.root());
        const Result<bool> written = VaultFiles::writeUtf8Atomically(vault.root(), path, u"设定"_s);
        // Both inside rows name the same file, one relative and one absolute, so a single read can
        // check either.
        QCOMPARE(bool(written), inside);
        if (inside)
            QCOMPARE(vault.read(u"00_大纲与设定/设定.md"_s), QByteArray("设定"));
        else
            QVERIFY(written.error().message.endsWith(u" 不在当前 Vault 内"_s));
    }

    // A vault folder that is not there (yet) holds no link: a write below it
    // makes it; an escape is still refused.
    void aVaultFolderNotMadeYetIsWrittenInto()
    {
        QTemporaryDir parent;
        // Only the parent exists. The root itself is left unmade on purpose.
        const QString root = parent.filePath(u"新书"_s);
        // The escape would land in the parent, which does exist. It is refused although there is
        // no vault folder yet to check for links.
        QVERIFY(!VaultFiles::resolve(root, u"../别处.md"_s));
        // Has to make both the root and .norvelle on the way to the file.
        QVERIFY(VaultFiles::writeUtf8Atomically(root, u".norvelle/project.json"_s, u"{}"_s));
        QCOMPARE(readTestFile(root + u"/.norvelle/project.json"_s), QByteArray("{}"));
    }

    // A link that stays inside the vault is followed as before.
    void aLinkInsideTheVaultIsWrittenThrough()
    {
        VaultFixture vault;
        vault.write(u"资料/真实.md"_s, "旧");
        QVERIFY(QFile::link(vault.path(u"资料/真实.md"_s), vault.path(u"链接.md"_s)));
        QVERIFY(VaultFiles::appendText(vault.root(), u"链接.md"_s, u"新"_s));
        QCOMPARE(vault.read(u"资料/真实.md"_s), QByteArray("旧新"));
        // Replacing the path itself would have turned the link into a plain file and left 真实.md
        // with its old text.
        QVERIFY(QFileInfo(vault.path(u"链接.md"_s)).isSymLink());
    }

    // An append keeps a file that is not UTF-8 as it is, and the bytes of
    // one that is (its byte-order mark included).
    void appendKeepsTheBytes_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<bool>("appended");
        // Empty bytes stand for no file at all: the test then writes nothing beforehand, and the
        // append has to create the file.
        QTest::newRow("missing") << QByteArray() << true;
        QTest::newRow("with a byte-order mark") << QByteArray("\xEF\xBB\xBF旧\n") << true;
        // The byte 0xBE can only continue a UTF-8 sequence, never start one, so this text cannot
        // be decoded.
        QTest::newRow("not UTF-8") << QByteArray("\xbe\xc9\n") << false;
    }
    void appendKeepsTheBytes()
    {
        QFETCH(QByteArray, before);
        QFETCH(bool, appended);
        VaultFixture vault;
        const QString file = u"00_大纲与设定/交接记录.md"_s;
        if (!before.isEmpty())
            vault.write(file, before);
        const Status status = VaultFiles::appendText(vault.root(), file, u"新"_s);
        QCOMPARE(bool(status), appended);
        // The new text follows the old bytes with nothing put in between. The row with the mark
        // ends up as EF BB BF, 旧, a newline and 新, and the missing file as 新 alone.
        QCOMPARE(vault.read(file), appended ? before + "新" : before);
        // This message names just the file, without its folder, and states that it was left
        // unchanged.
        if (!appended)
            QCOMPARE(status.error().message, u"“交接记录.md”不是 UTF-8 文本，未改动"_s);
    }
};

QTEST_GUILESS_MAIN(TestVaultFiles)
#include "tst_vault_files.moc"
