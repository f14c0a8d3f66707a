/*
 * Runs the vault's project record (project.json) and its open marker through real files in
 * temporary folders. Some tests call the ProjectStore reader directly; others start a whole
 * TestApp on a remembered root and compare the topics' in-memory state and status texts with what
 * ended up on disk. The usual order is to build the vault folder, note the bytes before, start the
 * app, then read the files back, because starting the app already loads the vault and may write to
 * it. Where an expected timestamp depends on the time of the run, the clock is overridden first.
 */
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include "BuildPaths.h"
#include "app/JsonStore.h"
#include "app/ShellTopic.h"
#include "backup/BackupTopic.h"
#include "editor/EditorTopic.h"
#include "skills/SkillsTopic.h"
#include "support/ScratchFileSystem.h"
#include "support/TestApp.h"
#include "vault/ProjectStore.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultTopic.h"
#include "vault/WebDAVTopic.h"

using namespace Qt::StringLiterals;

namespace {

// The stored record without the pack selection, which the skills load of a
// vault open recovers and stores.
QJsonObject withoutSkillSelection(const QByteArray &bytes)
{
    // Comparing parsed objects checks keys and values, not bytes, so whitespace and key order
    // don't matter. Input that isn't a JSON object gives an empty object here, so callers use this
    // on records that are known to parse.
    QJsonObject object = QJsonDocument::fromJson(bytes).object();
    object.remove(u"selectedSkillID"_s);
    object.remove(u"selectedSkillName"_s);
    return object;
}

QString fixture(const QString &name)
{
    // The macro has to be a string literal, because it is joined to the next literal at compile
    // time.
    return QStringLiteral(NORVELLE_FIXTURES_DIR "/project_metadata/") + name;
}

// A vault folder named 长夜 inside `parent`, with `fixtureName` as its project.json.
QString makeVault(const QTemporaryDir &parent, const QString &fixtureName = {})
{
    // The folder name is part of the test data: a record without a name takes its project name
    // from the folder, which is why so many checks expect 长夜. The returned path is usable only
    // while `parent` lives, since QTemporaryDir deletes its tree when destroyed.
    const QString root = QDir(parent.path()).filePath(u"长夜"_s);
    QDir().mkpath(ProjectVaultPaths(root).norvelleFolder());
    // With no fixture the vault has its metadata folder but no project.json, which is the "missing
    // file" case.
    if (!fixtureName.isEmpty())
        writeTestFile(ProjectVaultPaths(root).projectMetadataFile(), readTestFile(fixture(fixtureName)));
    return root;
}

// Gives a TestApp the preferences of a user who had this vault open before, so that starting the
// app loads it. The root is captured by value, so the returned function doesn't depend on the
// caller's string.
TestApp::Prepare remembering(const QString &root)
{
    // No document is reopened: opening one records it in the metadata.
    return [root](PreferenceStore &p) {
        p.setValue(u"tovi.projectRoot"_s, root);
        p.setValue(u"tovi.openLastFileOnLaunch"_s, false);
    };
}

// Finds the copies set aside when a file could not be read, by the name pattern of the original
// name plus ".unreadable-" and a varying ending. The results are bare file names, so a caller must
// join them to the folder again before reading one.
QStringList keptCopies(const QString &root, const QString &name)
{
    return QDir(ProjectVaultPaths(root).norvelleFolder()).entryList({name + u".unreadable-*"_s}, QDir::Files);
}

// Upper case and no braces, anchored at both ends. QUuid::toString() gives lower case with braces
// by default, so an ID stored in that form would not match.
const QRegularExpression kUpperUuid(u"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s);
// Appears in records as "2025-06-01 09:30"; the expected strings in the tests below are this value
// and must change with it.
const QDateTime kNow(QDate(2025, 6, 1), QTime(9, 30));

} // namespace

// Qt Test runs the private slots as tests and calls a slot once per row when a matching `_data`
// slot exists. Each test builds its own folders and app, so none relies on an earlier one. QVERIFY
// and QCOMPARE return from the slot on failure, so cleanup that must happen has to come before
// them or sit in a destructor.
class TestProjectMetadata : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readerOutcome_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<ProjectMetadataReadOutcome>("outcome");
        QTest::addColumn<QString>("projectName");
        QTest::addColumn<QString>("selectedSkillName");
        QTest::addColumn<QString>("updatedAt");
        QTest::addColumn<bool>("unreadable");
        // Rows expecting this value are those where the file supplies no usable timestamp and the
        // reader takes the clock's time. The other rows expect the time stored in the file.
        const QString now = u"2025-06-01 09:30"_s;
        using O = ProjectMetadataReadOutcome;
        // The rows fall into three groups: a current record is loaded, an older flat one is
        // migrated, and anything else yields a default record with the unreadable flag set. That
        // flag separates a damaged file from one that merely needs converting.
        QTest::newRow("current form") << u"current.json"_s << O::loaded << u"长夜"_s << u"长夜规则"_s
                                      << u"2025-03-08 14:05"_s << false;
        QTest::newRow("null optional, unknown key")
            << u"current_author_null.json"_s << O::loaded << u"长夜"_s << QString() << u"2025-03-08 14:05"_s << false;
        QTest::newRow("flat form") << u"legacy_flat.json"_s << O::migratedLegacyFile << u"长夜"_s << u"冷峻"_s
                                   << u"2024-01-02 03:04"_s << false;
        QTest::newRow("flat form with other keys") << u"legacy_flat_extra_keys.json"_s << O::migratedLegacyFile
                                                   << u"长夜"_s << u"冷峻"_s << u"2023-11-20 21:30"_s << false;
        QTest::newRow("flat form without name")
            << u"legacy_flat_without_name.json"_s << O::migratedLegacyFile << u"长夜"_s << u"冷峻"_s << now << false;
        // An object with no keys counts as a flat record with everything absent, so it is migrated
        // and not reported as unreadable. An array, or an object with a number in it, is not
        // accepted that way.
        QTest::newRow("empty object") << u"legacy_empty_object.json"_s << O::migratedLegacyFile << u"长夜"_s
                                      << QString() << now << false;
        // One missing required key or one unknown mode rejects the whole record; the reader
        // doesn't keep the fields it could read. A null optional or an unknown key, as in the
        // second row, is tolerated.
        QTest::newRow("current form without updatedAt")
            << u"current_missing_updated_at.json"_s << O::createdDefault << u"长夜"_s << QString() << now << true;
        QTest::newRow("unknown source mode")
            << u"current_unknown_source_mode.json"_s << O::createdDefault << u"长夜"_s << QString() << now << true;
        QTest::newRow("array") << u"another_shape_array.json"_s << O::createdDefault << u"长夜"_s << QString() << now
                               << true;
        QTest::newRow("object with a number")
            << u"another_shape_mixed_values.json"_s << O::createdDefault << u"长夜"_s << QString() << now << true;
        QTest::newRow("truncated") << u"truncated.json"_s << O::createdDefault << u"长夜"_s << QString() << now << true;
        QTest::newRow("not UTF-8") << u"not_utf8.json"_s << O::createdDefault << u"长夜"_s << QString() << now << true;
    }
    void readerOutcome()
    {
        QFETCH(QString, file);
        QFETCH(ProjectMetadataReadOutcome, outcome);
        QFETCH(QString, projectName);
        QFETCH(QString, selectedSkillName);
        QFETCH(QString, updatedAt);
        QFETCH(bool, unreadable);
        // Must be in place before the read, because the reader takes the current time for records
        // without a timestamp.
        Clock::Override clock(kNow);
        QTemporaryDir parent;
        const QString root = makeVault(parent, file);
        const QByteArray before = readTestFile(ProjectVaultPaths(root).projectMetadataFile());

        const ProjectStore::MetadataRead read = ProjectStore::readProjectMetadata(root);
        QCOMPARE(read.outcome, outcome);
        QCOMPARE(read.metadata.projectName, projectName);
        QCOMPARE(read.metadata.selectedSkillName, selectedSkillName);
        QCOMPARE(read.metadata.updatedAt, updatedAt);
        QCOMPARE(read.unreadableFileExists, unreadable);
        if (outcome != ProjectMetadataReadOutcome::loaded) {
            // Fresh values, not defaults borrowed from the unreadable file.
            QVERIFY(kUpperUuid.match(read.metadata.projectID).hasMatch());
            // The default profile and source mode are spelled out here because they are what a
            // user gets after a migration or a damaged file. Changing either default means
            // changing these lines too.
            QCOMPARE(read.metadata.preferredModelProfile, u"默认 OpenAI"_s);
            QVERIFY(read.metadata.selectedSkillID.isEmpty());
            QVERIFY(!read.metadata.authorName);
            QCOMPARE(read.metadata.hardCanonRelativePaths, QStringList{});
            QCOMPARE(read.metadata.storySystemSourceMode, StorySystemSourceMode::mainOutlineAnchored);
        }
        // The reader writes nothing.
        QCOMPARE(readTestFile(ProjectVaultPaths(root).projectMetadataFile()), before);
    }

    void readerWithoutVaultFolderTouchesNothing_data()
    {
        QTest::addColumn<bool>("regularFile");
        QTest::newRow("missing folder") << false;
        QTest::newRow("regular file") << true;
    }
    void readerWithoutVaultFolderTouchesNothing()
    {
        QFETCH(bool, regularFile);
        QTemporaryDir parent;
        const QString root = QDir(parent.path()).filePath(u"旧书"_s);
        // A plain file at the vault's path must be treated like a missing folder: same outcome,
        // and the name still comes from the last part of the path.
        if (regularFile)
            writeTestFile(root, "not a folder");
        const ProjectStore::MetadataRead read = ProjectStore::readProjectMetadata(root);
        QCOMPARE(read.outcome, ProjectMetadataReadOutcome::vaultFolderMissing);
        QCOMPARE(read.metadata.projectName, u"旧书"_s);
        // Counts what is in the parent, hidden entries included. Creating the vault folder, or
        // anything inside it, would turn the expected 0 into 1; in the other row the 1 is the
        // regular file itself.
        QCOMPARE(QDir(parent.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(),
                 regularFile ? 1 : 0);
    }

    void writtenFormSortsKeysAndOmitsAbsentValues()
    {
        QTemporaryDir parent;
        const QString root = makeVault(parent, u"current_author_null.json"_s);
        NORVELLEProjectMetadata record = ProjectStore::readProjectMetadata(root).metadata;
        QVERIFY(!record.authorName);
        // Moves the mode to a value whose stored text is checked below. The file holds the Chinese
        // label and not the enumerator's name, so rewording that label would make existing records
        // unreadable.
        record.storySystemSourceMode = StorySystemSourceMode::hardCanonWhitelist;
        const QString path = ProjectVaultPaths(root).projectMetadataFile();
        QVERIFY(writeJSONFile(record, path));
        const QByteArray bytes = readTestFile(path);
        // An absent optional leaves its key out altogether, even though the fixture had it as
        // null. The reader accepts both forms, and the round trip at the end shows that nothing is
        // lost by omitting it.
        QVERIFY(!bytes.contains("authorName"));
        QVERIFY(!bytes.contains("null"));
        QVERIFY(bytes.contains("\"storySystemSourceMode\": \"硬 canon 白名单\""));
        QVERIFY(bytes.indexOf("\"lastOpenedRelativePath\"") < bytes.indexOf("\"preferredModelProfile\""));
        QVERIFY(bytes.indexOf("\"projectID\"") < bytes.indexOf("\"updatedAt\""));
        const ProjectStore::MetadataRead again = ProjectStore::readProjectMetadata(root);
        QCOMPARE(again.outcome, ProjectMetadataReadOutcome::loaded);
        QCOMPARE(again.metadata, record);
    }

    void loadMigratesCreatesOrKeeps_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("keepsUnreadableCopy");
        // The status tells the paths apart: "已加载" means the file was only read, "已保存" means a
        // record was written during the load, whether migrated, new or a replacement.
        QTest::newRow("current form is only read") << u"current.json"_s << u"已加载项目元数据"_s << false;
        QTest::newRow("flat form is migrated") << u"legacy_flat.json"_s << u"项目元数据已保存"_s << false;
        QTest::newRow("missing file is created") << QString() << u"项目元数据已保存"_s << false;
        QTest::newRow("truncated file is kept") << u"truncated.json"_s << u"项目元数据已保存"_s << true;
        QTest::newRow("current form missing a key is kept")
            << u"current_missing_updated_at.json"_s << u"项目元数据已保存"_s << true;
        QTest::newRow("another shape is kept") << u"another_shape_array.json"_s << u"项目元数据已保存"_s << true;
        QTest::newRow("binary file is kept") << u"not_utf8.json"_s << u"项目元数据已保存"_s << true;
    }
    void loadMigratesCreatesOrKeeps()
    {
        QFETCH(QString, file);
        QFETCH(QString, status);
        QFETCH(bool, keepsUnreadableCopy);
        QTemporaryDir parent;
        const QString root = makeVault(parent, file);
        const QString path = ProjectVaultPaths(root).projectMetadataFile();
        const QByteArray before = readTestFile(path);

        TestApp app(remembering(root));
        const VaultTopic &vault = app->vault();
        // Only the start is compared, because the rows that keep a copy have the copy's name
        // appended; that ending is checked further down.
        QVERIFY2(vault.projectMetadataStatus().startsWith(status), qPrintable(vault.projectMetadataStatus()));
        // Read from disk again so that the check covers the file and not just memory. The ID
        // matters most: a generated one that was not stored would differ at the next open.
        const auto stored = readJsonStore<NORVELLEProjectMetadata>(path);
        QVERIFY(stored.loaded());
        QCOMPARE(stored.value.projectName, vault.projectMetadata().projectName);
        QCOMPARE(stored.value.projectID, vault.projectMetadata().projectID);
        if (file == u"current.json"_s)
            QCOMPARE(withoutSkillSelection(readTestFile(path)), withoutSkillSelection(before));

        const QStringList kept = keptCopies(root, u"project.json"_s);
        QCOMPARE(kept.size(), keepsUnreadableCopy ? 1 : 0);
        if (keepsUnreadableCopy) {
            // The copy must hold the original bytes exactly, since project.json itself has been
            // replaced by then and this is what is left of the user's data.
            QCOMPARE(readTestFile(QDir(ProjectVaultPaths(root).norvelleFolder()).filePath(kept.first())), before);
            QVERIFY(vault.projectMetadataStatus().endsWith(u"；已保留无法读取的原文件："_s + kept.first()));
        }
    }

    void migratedFlatFormBecomesTheCurrentForm()
    {
        QTemporaryDir parent;
        const QString root = makeVault(parent, u"legacy_flat.json"_s);
        // The selection the skills load then recovers replaces the migrated name.
        QCOMPARE(ProjectStore::readProjectMetadata(root).metadata.selectedSkillName, u"冷峻"_s);
        TestApp app(remembering(root));
        const NORVELLEProjectMetadata &metadata = app->vault().projectMetadata();
        QCOMPARE(metadata.projectName, u"长夜"_s);
        QVERIFY(kUpperUuid.match(metadata.projectID).hasMatch());
        const auto stored = readJsonStore<NORVELLEProjectMetadata>(ProjectVaultPaths(root).projectMetadataFile());
        // The flat file had no ID to carry over, so one was generated; memory and disk must agree
        // on the same one.
        QCOMPARE(stored.value.projectID, metadata.projectID);
        QCOMPARE(stored.value.preferredWebDAVRemoteFolder, u"Norvelle"_s);
    }

    void blankLoadedFieldsAreFilledInMemoryOnly()
    {
        QTemporaryDir parent;
        const QString root = makeVault(parent, u"current_blank_id.json"_s);
        const QByteArray before = readTestFile(ProjectVaultPaths(root).projectMetadataFile());
        TestApp app(remembering(root));
        const NORVELLEProjectMetadata &metadata = app->vault().projectMetadata();
        // Blank fields get usable values in memory, while the last check shows the file still has
        // its blanks. They reach the disk with a later save, not through the load.
        QVERIFY(kUpperUuid.match(metadata.projectID).hasMatch());
        QCOMPARE(metadata.projectName, u"长夜"_s);
        QCOMPARE(metadata.preferredModelProfile, u"默认 OpenAI"_s);
        QCOMPARE(app->vault().projectPreferredModelProfile(), u"默认 OpenAI"_s);
        QCOMPARE(withoutSkillSelection(readTestFile(ProjectVaultPaths(root).projectMetadataFile())),
                 withoutSkillSelection(before));
    }

    // The metadata of a folder that is gone is reported, not written; the
    // start does not open a remembered folder that is gone at all, so not
    // even the open marker makes it again.
    void missingVaultFolderIsReportedAndNothingRecreatesIt()
    {
        QTemporaryDir parent;
        const QString root = QDir(parent.path()).filePath(u"搬走的书"_s);
        TestApp app;
        // The root is set by hand, because a launch would refuse a folder that is gone. This
        // reaches the metadata loader directly, with a vault marked as configured but absent from
        // disk.
        app->vault().projectRoot = root;
        app->vault().hasProjectRootConfigured = true;
        app->vault().loadProjectMetadata();
        QCOMPARE(app->vault().projectMetadataStatus(), u"未选择 vault"_s);
        QCOMPARE(app->vault().projectMetadata().projectName, u"搬走的书"_s);
        QCOMPARE(app->vault().mainOutlineStatus(), u"未选择主纲要"_s);
        QVERIFY(!QFileInfo::exists(root));

        // Now the same path through a normal start: the root is reported as missing, and neither
        // the marker nor the folder may appear.
        TestApp started(remembering(root));
        QCOMPARE(started->vault().missingVaultRoot(), root);
        QVERIFY(!QFileInfo::exists(ProjectVaultPaths(root).vaultOpenMarkerFile()));
        QVERIFY(!QFileInfo::exists(root));
    }

    void saveBuildsTheRecordFromLiveState()
    {
        Clock::Override clock(kNow);
        QTemporaryDir parent;
        const QString root = makeVault(parent, u"current.json"_s);
        TestApp app(remembering(root));
        VaultTopic &vault = app->vault();
        // The save draws on several places: the edited record, the vault's own profile and outline
        // properties, the WebDAV folder and the skill selection. Blank or padded text is put in
        // each kind to show how it is cleaned: names are trimmed, blank optionals become absent,
        // and blank settings with a default fall back to it.
        vault.projectMetadata.modify([](NORVELLEProjectMetadata &m) {
            m.projectName = u"  长夜（修订） "_s;
            m.authorName = u"   "_s;
            m.bookSynopsis = u" 雨夜。 "_s;
        });
        vault.projectPreferredModelProfile = u"  "_s;
        vault.mainOutlineRelativePath = u"  "_s;
        app->webDAV().webDAVRemoteFolder = u"   "_s;
        // This ID belongs to no loaded pack. The save must still record the ID as it stands, as an
        // unloaded pack is no reason to drop the user's choice.
        app->skills().selectedSkillID = u"/nowhere/SKILL.md"_s;

        QVERIFY(vault.saveProjectMetadata(false));
        QCOMPARE(vault.projectMetadataStatus(), u"项目元数据已保存"_s);
        const auto stored = readJsonStore<NORVELLEProjectMetadata>(ProjectVaultPaths(root).projectMetadataFile());
        const NORVELLEProjectMetadata &m = stored.value;
        QCOMPARE(m.projectName, u"长夜（修订）"_s);
        QVERIFY(!m.authorName);
        QCOMPARE(m.bookSynopsis, u"雨夜。"_s);
        QCOMPARE(m.preferredModelProfile, u"默认 OpenAI"_s);
        QCOMPARE(m.preferredWebDAVRemoteFolder, u"Norvelle"_s);
        QVERIFY(!m.mainOutlineRelativePath);
        QCOMPARE(m.selectedSkillID, u"/nowhere/SKILL.md"_s);
        QCOMPARE(m.selectedSkillName, u"长夜 Project Style"_s);      // no loaded pack matches: the loaded name stays
        QCOMPARE(m.lastOpenedRelativePath, u"01_正文卷/第1章.md"_s); // nothing open: kept
        QCOMPARE(m.sourceTemplateID, u"suspense"_s);
        QCOMPARE(m.storySystemSourceMode, StorySystemSourceMode::hardCanonWhitelist);
        QCOMPARE(m.updatedAt, u"2025-06-01 09:30"_s);
        // After a successful save the record in memory is the cleaned one that was written, so the
        // padded name and blank author are gone there too.
        QCOMPARE(vault.projectMetadata(), m);

        // An open file and a loaded pack are recorded.
        app->skills().skills =
            QList<SkillProfile>{SkillProfile{u"/p/SKILL.md"_s, u"p"_s, u"冷峻文风"_s, {}, u"/p/SKILL.md"_s, {}}};
        app->skills().selectedSkillID = u"/p/SKILL.md"_s;
        // The editor holds an absolute path; the record gets the part below the root, so
        // root/01_正文卷/第2章.md is stored as 01_正文卷/第2章.md and survives moving the vault.
        app->editor().selectedURL = QDir(root).filePath(u"01_正文卷/第2章.md"_s);
        QVERIFY(vault.saveProjectMetadata(false));
        QCOMPARE(vault.projectMetadata().selectedSkillName, u"冷峻文风"_s);
        QCOMPARE(vault.projectMetadata().lastOpenedRelativePath, u"01_正文卷/第2章.md"_s);
    }

    void saveWithoutAChosenVaultWritesNothing()
    {
        TestApp app;
        // No vault was remembered or chosen, so the save must fail and must not create the folder
        // that projectRoot names.
        QVERIFY(!app->vault().saveProjectMetadata(false));
        QVERIFY(!QFileInfo::exists(app->vault().projectRoot()));
    }

    void hardCanonPathsAreCleaned()
    {
        TestApp app;
        app->vault().projectRoot = u"/Users/a/书"_s;
        QSet<QString> seen;
        // Five entries give two. The first is trimmed and loses the root prefix; the second
        // becomes the same path once its backslash is turned, so it is dropped as a duplicate. The
        // entry under .norvelle is refused, "./章/" shrinks to "章", and the newline is blank after
        // trimming.
        const QStringList cleaned = app->vault().normalizeVaultRelativePaths(
            {u" /Users/a/书/00_大纲与设定/人物.md "_s, u"00_大纲与设定\\人物.md"_s, u".norvelle/x.json"_s, u"./章/"_s,
             u"\n"_s},
            seen);
        QCOMPARE(cleaned, (QStringList{u"00_大纲与设定/人物.md"_s, u"章"_s}));
        // The seen-set is shared with the caller.
        QVERIFY(!app->vault().normalizeVaultRelativePath(u"章"_s, seen));
    }

    void failedSaveKeepsTheSavedFileAndTheLoadedRecord_data()
    {
        QTest::addColumn<QString>("failure");
        ScratchFileSystem::addFailureRows();
        QTest::newRow("folder without write permission") << u"permission"_s;
    }
    void failedSaveKeepsTheSavedFileAndTheLoadedRecord()
    {
        QFETCH(QString, failure);
        ScratchFileSystem disk;
        // The disk-failure rows need a mounted scratch file system, and the permission row needs a
        // user who is bound by permissions, so each kind is skipped where it could not fail as
        // intended.
        if (failure != u"permission"_s && !disk.isMounted())
            QSKIP("cannot mount a scratch file system here; the permission row covers an unprivileged run");
        if (failure == u"permission"_s && ::geteuid() == 0)
            QSKIP("root writes through folder permissions; the full-disk and read-only rows cover root");
        const QString root = QDir(disk.path()).filePath(u"长夜"_s);
        QDir().mkpath(ProjectVaultPaths(root).norvelleFolder());
        const QString path = ProjectVaultPaths(root).projectMetadataFile();
        writeTestFile(path, readTestFile(fixture(u"current.json"_s)));
        TestApp app(remembering(root));
        // As the vault load left it: with the pack selection the skills load recovered.
        const QByteArray before = readTestFile(path);
        // A copy, taken before the edit, so that it can be compared with the edited record later.
        const NORVELLEProjectMetadata loaded = app->vault().projectMetadata();

        // The failure is applied only after the app has loaded the vault, because the load itself
        // writes to this folder.
        if (failure != u"permission"_s)
            QVERIFY(disk.applyFailure(failure));
        else
            QVERIFY(QFile::setPermissions(ProjectVaultPaths(root).norvelleFolder(),
                                          QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        app->vault().projectMetadata.modify([](NORVELLEProjectMetadata &m) { m.authorName = u"新作者"_s; });
        const NORVELLEProjectMetadata edited = app->vault().projectMetadata();
        const Status saved = app->vault().saveProjectMetadata(false);
        // Write permission comes back before the first check. A failing check returns at once, and
        // a folder left read-only could not be emptied when the scratch disk is cleaned up.
        if (failure == u"permission"_s)
            QFile::setPermissions(ProjectVaultPaths(root).norvelleFolder(),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(!saved);
        QVERIFY(!saved.error().message.isEmpty());
        // A failed save changes neither side: the user's edit stays in memory for another try, the
        // status still speaks of the load, and the file keeps its earlier bytes.
        QCOMPARE(app->vault().projectMetadata(), edited);
        QCOMPARE(app->vault().projectMetadataStatus(), u"已加载项目元数据"_s);
        QCOMPARE(readTestFile(path), before);
        QCOMPARE(loaded.authorName, u"林晚"_s);
    }

    void openMarkerAcrossProcessesAndReloads()
    {
        QTemporaryDir parent;
        const QString root = makeVault(parent);
        const QString marker = ProjectVaultPaths(root).vaultOpenMarkerFile();
        writeTestFile(marker, readTestFile(fixture(u"lock_from_crashed_process.json"_s)));

        // Held by pointer so that the clock can be moved forward partway through the test.
        std::unique_ptr<Clock::Override> clock = std::make_unique<Clock::Override>(kNow);
        TestApp app(remembering(root));
        // The marker found on disk came from another instance, so its time is quoted in the status
        // before the app replaces it with its own.
        QCOMPARE(app->vault().projectVaultSafetyStatus(), u"已刷新打开标记；上次记录来自 2024-05-01 08:00"_s);
        auto written = readJsonStore<ProjectVaultLockInfo>(marker);
        QVERIFY(written.loaded());
        QCOMPARE(written.value.appInstanceID, app->shell().appInstanceID);
        QCOMPARE(written.value.processID, QCoreApplication::applicationPid());
        QCOMPARE(written.value.projectName, u"长夜"_s);
        QCOMPARE(written.value.projectPath, root);
        QCOMPARE(written.value.openedAt, u"2025-06-01 09:30"_s);
        QCOMPARE(written.value.recoveryNote,
                 u"Norvelle 打开标记用于异常退出后的恢复线索；恢复优先使用编辑会话、单文件快照和 ZIP 备份。"_s);

        // The same process loads the vault again later: the opening time stays.
        clock.reset();
        // The old override was released first on purpose: a plain assignment would construct the
        // new one before destroying the old. 3600 seconds later, 09:30 becomes 10:30, which shows
        // up in updatedAt but not in openedAt.
        clock = std::make_unique<Clock::Override>(kNow.addSecs(3600));
        app->openVaultAtLaunch();
        QCOMPARE(app->vault().projectVaultSafetyStatus(), u"已写入 vault 打开标记"_s);
        written = readJsonStore<ProjectVaultLockInfo>(marker);
        QCOMPARE(written.value.openedAt, u"2025-06-01 09:30"_s);
        QCOMPARE(written.value.updatedAt, u"2025-06-01 10:30"_s);

        // Another instance (a new process) reports this one.
        auto next = app.restart();
        // The time quoted is the previous marker's openedAt, 09:30, and not its updatedAt, 10:30.
        QCOMPARE(next->vault().projectVaultSafetyStatus(), u"已刷新打开标记；上次记录来自 2025-06-01 09:30"_s);
    }

    void damagedMarkerIsKeptAndReplaced()
    {
        QTemporaryDir parent;
        const QString root = makeVault(parent);
        const QString marker = ProjectVaultPaths(root).vaultOpenMarkerFile();
        writeTestFile(marker, readTestFile(fixture(u"lock_truncated.json"_s)));
        TestApp app(remembering(root));
        const QStringList kept = keptCopies(root, u"project.lock.json"_s);
        QCOMPARE(kept.size(), 1);
        // A truncated marker has no time to quote, so the status is that of a newly written
        // marker, followed by the name of the copy that was kept.
        QCOMPARE(app->vault().projectVaultSafetyStatus(),
                 u"已写入 vault 打开标记；已保留无法读取的原文件："_s + kept.first());
        QVERIFY(readJsonStore<ProjectVaultLockInfo>(marker).loaded());
    }

    // A vault load never writes a stored field it did not load first: the
    // selected rule pack stays recorded through open, switch and quit.
    void storedSkillSelectionSurvivesOpenSwitchAndQuit()
    {
        QTemporaryDir parent;
        const QString root = QDir(parent.path()).filePath(u"长夜"_s);
        const QString fixture = QStringLiteral(NORVELLE_FIXTURES_DIR "/vaults/selected-skill");
        // QDir::Hidden also lets the walk enter folders whose names start with a dot; without it,
        // files below them would not be copied into the vault.
        QDirIterator files(fixture, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            writeTestFile(root + u'/' + QDir(fixture).relativeFilePath(file), readTestFile(file));
        }
        const QString stored = ProjectVaultPaths(root).projectMetadataFile();
        const auto before = readJsonStore<NORVELLEProjectMetadata>(stored);
        QVERIFY(before.loaded());
        // The loaded rule packs may record the selection by the pack file's
        // full path; either form names the same pack, and neither is erased.
        const QString packFile = QFileInfo(root + u"/skills/长夜-project-skill/SKILL.md"_s).canonicalFilePath();
        // canonicalFilePath() is empty for a file that doesn't exist. If this were empty, the
        // comparison below would accept any ID that names no file.
        QVERIFY(!packFile.isEmpty());
        const auto namesPack = [&](const QString &id) {
            return id == before.value.selectedSkillID || QFileInfo(id).canonicalFilePath() == packFile;
        };
        QTemporaryDir other;
        {
            // The app lives in its own block so that it has fully quit before the record is read
            // back; whatever it writes on the way out is then part of the check.
            TestApp app(remembering(root));
            QVERIFY2(namesPack(app->vault().projectMetadata().selectedSkillID),
                     qPrintable(app->vault().projectMetadata().selectedSkillID));
            // Any save while the rule packs are not loaded keeps the selection.
            QVERIFY(app->vault().saveProjectMetadata(false));
            QVERIFY(app->vault().switchVault(other.path(), u"已切换"_s));
        }
        const auto after = readJsonStore<NORVELLEProjectMetadata>(stored);
        QVERIFY(after.loaded());
        QVERIFY2(namesPack(after.value.selectedSkillID), qPrintable(after.value.selectedSkillID));
        QCOMPARE(after.value.selectedSkillName, u"长夜规则"_s);
    }

    void markerWriteFailureDoesNotStopTheLoad()
    {
        QTemporaryDir parent;
        const QString root = QDir(parent.path()).filePath(u"长夜"_s);
        QDir().mkpath(root);
        // With a plain file in the folder's place, nothing can be created beneath it, so both the
        // marker and project.json fail to be written.
        writeTestFile(ProjectVaultPaths(root).norvelleFolder(), "a file where the folder belongs");
        TestApp app(remembering(root));
        QVERIFY2(app->vault().projectVaultSafetyStatus().startsWith(u"vault 打开标记写入失败："_s),
                 qPrintable(app->vault().projectVaultSafetyStatus()));
        // "已创建" and not "已保存": the default record exists in memory only, and the vault still opens
        // with it.
        QCOMPARE(app->vault().projectMetadataStatus(), u"已创建项目元数据"_s);
        QVERIFY(app->vault().projectOpenPipelineStatus().startsWith(u"Vault 已打开"_s));
    }

    void recoverySummaryNamesTheLatestBackup()
    {
        TestApp app;
        QCOMPARE(
            app->vault().vaultOpenMarkerSummary(),
            u"打开标记：project.lock.json；恢复优先级：编辑会话 -> 单文件快照 -> ZIP 备份；最近备份：暂无最近备份"_s);
        // The summary shows the file name alone, without the folder, and the path needn't exist
        // for that.
        app->backup().latestBackupURL = u"/备份/长夜-20250601-0930.zip"_s;
        QVERIFY(app->vault().vaultOpenMarkerSummary().endsWith(u"；最近备份：长夜-20250601-0930.zip"_s));
    }
};

// Starts a QCoreApplication without a GUI, so the tests run without a display. The .moc include
// below is needed because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestProjectMetadata)
#include "tst_project_metadata.moc"
