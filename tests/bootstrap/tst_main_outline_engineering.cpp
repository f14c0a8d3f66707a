/*
 * Checks how a vault's master outline becomes a set of project documents, a skill pack and
 * settings, first as a preview and then as a build. A preview fills the vault topic with planned
 * operations and leaves the project documents unwritten; a build writes them and reports a file
 * count. Both save an edited open outline first and stop if that fails. Many tests compare the
 * bytes of the vault's files before and after the call; that comparison leaves out .norvelle, so
 * files there are checked by name.
 */
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include "app/ShellTopic.h"
#include "backup/BackupTopic.h"
#include "bootstrap/MainOutlineEngineering.h"
#include "editor/EditorTopic.h"
#include "memory/ChapterFinalization.h"
#include "skills/SkillsTopic.h"
#include "support/ScratchFileSystem.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// Relative to the project root. Generated documents such as the handoff record go into the same
// folder.
const QString kOutlinePath = u"00_大纲与设定/主纲要.md"_s;

// An outline with characters and a main line but no relationship keywords.
QString outlineText(const QString &heading = u"# 雨夜书"_s)
{
    // The default heading differs from the fixture's vault name, 书稿, so tests that keep it also
    // get the note about differing titles. Those that want no such note pass a heading of their
    // own.
    return heading + u"\n\n## 人物\n\n林舟，主角，投递员，目标是找回寄丢的信。\n\n## 主线\n\n主线任务：雨夜送完最后一批信。\n"_s;
}

QStringList operations(const OutlineEnrichmentPreview &preview)
{
    QStringList result;
    for (const OutlineEnrichmentPreviewFile &file : preview.files)
        result.append(file.operation);
    return result;
}

// Every file of the vault outside .norvelle by its bytes.
QMap<QString, QByteArray> treeBytes(const QString &root)
{
    QMap<QString, QByteArray> files;
    // Without the flag to follow links, a linked folder is not entered, while a link to a file is
    // listed and read through to its target. Hidden files count as well.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        // Snapshots of replaced files may land in this folder, and they would otherwise show up as
        // changes. Only the folder at the vault's root is meant, as the path is relative to it.
        if (relative.startsWith(u".norvelle/"_s))
            continue;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            files.insert(relative, file.readAll());
    }
    return files;
}

// The files new or changed since `before`.
QStringList changedFiles(const QMap<QString, QByteArray> &before, const QMap<QString, QByteArray> &after)
{
    // Walks the newer map, so a file that has disappeared is not listed. Tests that must rule out
    // deletion compare the two maps as a whole. The names come out sorted, since QMap orders its
    // keys.
    QStringList changed;
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        if (!before.contains(it.key()) || before.value(it.key()) != it.value())
            changed.append(it.key());
    return changed;
}

// Whether some file under .norvelle (a snapshot) or beside a file (a copy) holds `bytes`.
bool isBackedUp(const QString &root, const QByteArray &bytes, const QString &original)
{
    // Searches .norvelle too, unlike treeBytes(), because snapshots live there. Equal bytes under
    // any other name count as a backup, and only the original path is left out, so the file cannot
    // vouch for itself.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QDir(root).relativeFilePath(path) == original)
            continue;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.readAll() == bytes)
            return true;
    }
    return false;
}

int builtFileCount(const QString &status)
{
    // For the status 已从主纲要构建工程 · 31 个文件 the text after the prefix is cut at its first space,
    // giving 31. Any other status, such as a failure, gives -1, which no real count can equal.
    static const QString prefix = u"已从主纲要构建工程 · "_s;
    if (!status.startsWith(prefix))
        return -1;
    return status.mid(prefix.size()).section(u' ', 0, 0).toInt();
}

} // namespace

// The plan of project engineering from the master outline, and its build.
class TestMainOutlineEngineering : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aFreshVaultPreviewsEveryFileAsNew()
    {
        VaultFixture vault;
        // The tests load the metadata before they put the outline in place, and then change the
        // topic's state by hand where needed.
        vault.vault().loadProjectMetadata();
        vault.writeMainOutline(kOutlinePath, outlineText());
        previewMainOutlineEngineering(vault.model());
        VaultTopic &topic = vault.vault();
        QVERIFY(topic.showingOutlineEnrichmentPreview());
        QCOMPARE(topic.mainOutlineStatus(), u"主纲要工程化预览已生成"_s);
        const OutlineEnrichmentPreview preview = topic.outlineEnrichmentPreview();
        QCOMPARE(preview.sourceRelativePath, kOutlinePath);
        QCOMPARE(preview.projectTitle, u"书稿"_s);
        // The slug comes from the vault's name, 书稿, and not from the outline's heading. The paths
        // of the skill pack in the later tests depend on it.
        QCOMPARE(preview.skillSlug, u"shu-gao-project-skill"_s);
        QCOMPARE(preview.titleNote, u" · 检测到主纲要标题与 vault 名不同，已按 vault 名生成"_s);
        // Compares with a list of 25 equal entries, which checks the number of files and the
        // operation of each one in a single step.
        QCOMPARE(operations(preview), QStringList(25, u"新建"_s));
        QCOMPARE(preview.settings.size(), 14);
        // Nothing is written by a preview.
        QVERIFY(!QFileInfo::exists(vault.path(u"AI_指令集"_s)));
        QVERIFY(!QFileInfo::exists(vault.path(u"skills"_s)));

        // No relationship keyword: its candidate says so; no forbidden zone: the constraint list.
        for (const OutlineEnrichmentSettingPreview &setting : preview.settings) {
            // The sample outline has people and a main line but says nothing about relationships,
            // so one candidate reports too little information while the other has an excerpt.
            if (setting.title == u"主纲要关系候选"_s) {
                QCOMPARE(setting.status, u"主纲要信息不足"_s);
                QCOMPARE(setting.summary, u"预览阶段未抽到明确内容；生成时不会写入空候选。"_s);
            }
            if (setting.title == u"主纲要人物候选"_s)
                QCOMPARE(setting.status, u"有主纲要摘录"_s);
        }
        // Thin input does not drop a document from the plan. Its note says that a placeholder will
        // be written, while a document with extracted content says so.
        for (const OutlineEnrichmentPreviewFile &file : preview.files) {
            if (file.relativePath == u"AI_指令集/AI约束清单.md"_s)
                QCOMPARE(file.note, u"主纲要信息不足，会生成待补占位。"_s);
            if (file.relativePath.endsWith(u"主纲要抽取总览.md"_s))
                QCOMPARE(file.note, u"将写入主纲要抽取内容。"_s);
        }
    }

    void anOutlineThatCannotBePreviewed_data()
    {
        QTest::addColumn<QByteArray>("bytes"); // empty: no outline at all
        QTest::addColumn<QString>("outlineStatus");
        QTest::addColumn<QString>("statusText");
        QTest::addColumn<QString>("promptText");
        QTest::newRow("no outline") << QByteArray() << u"请先选择或创建主纲要 md"_s << u"缺少主纲要"_s << QString();
        QTest::newRow("not UTF-8") << QByteArray("# \xff\xfe\n") << u"主纲要预览失败：文件不是 UTF-8 文本"_s
                                   << u"主纲要预览失败"_s << u"文件不是 UTF-8 文本"_s;
        // The third row is valid UTF-8 holding only a space, line feeds and the full-width space
        // U+3000. It must be reported as empty and not as unreadable, and needs no reason in the
        // prompt.
        QTest::newRow("blank") << QByteArray(" \n\u3000\n") << u"主纲要还是空的，请先填入详细内容"_s << u"主纲要为空"_s
                               << QString();
    }
    void anOutlineThatCannotBePreviewed()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, outlineStatus);
        QFETCH(QString, statusText);
        QFETCH(QString, promptText);
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        if (!bytes.isEmpty()) {
            // The outline is first set up through the fixture, which takes text, and then
            // overwritten with raw bytes, since a QString could not carry the invalid ones to
            // disk.
            vault.writeMainOutline(kOutlinePath, QString());
            vault.write(kOutlinePath, bytes);
        }
        // An earlier result with a recognisable title. A preview that fails must neither replace
        // nor clear it, and must not open the sheet.
        OutlineEnrichmentPreview earlier;
        earlier.projectTitle = u"上一次"_s;
        vault.vault().outlineEnrichmentPreview = earlier;
        previewMainOutlineEngineering(vault.model());
        QCOMPARE(vault.vault().mainOutlineStatus(), outlineStatus);
        QCOMPARE(vault.model().shell().statusText(), statusText);
        if (!promptText.isEmpty())
            QCOMPARE(vault.model().shell().promptText(), promptText);
        QVERIFY(!vault.vault().showingOutlineEnrichmentPreview());
        QCOMPARE(vault.vault().outlineEnrichmentPreview(), earlier);
    }

    void projectTitle_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("note");
        const QString note = u" · 检测到主纲要标题与 vault 名不同，已按 vault 名生成"_s;
        // A generic folder name says nothing about the book, so the outline's heading gives the
        // title. Only a first-level heading counts: with ## 人物 alone the folder name is used after
        // all.
        QTest::newRow("generic folder, heading") << u"NorvelleProjects"_s << u"# 雨夜书"_s << u"雨夜书"_s << QString();
        QTest::newRow("older generic folder") << u"NORVELLEProjects"_s << u"# 雨夜书"_s << u"雨夜书"_s << QString();
        QTest::newRow("generic folder, no heading") << u"NorvelleProjects"_s << u"## 人物"_s << u"NorvelleProjects"_s
                                                    << QString();
        // A folder the user named wins over the heading, and the note tells of the difference. It
        // stays empty when the two agree or when there is no heading to compare.
        QTest::newRow("own folder, other heading") << u"青山"_s << u"# 雨夜书"_s << u"青山"_s << note;
        QTest::newRow("own folder, same heading") << u"青山"_s << u"# 青山"_s << u"青山"_s << QString();
        QTest::newRow("own folder, no heading") << u"青山"_s << u"## 人物"_s << u"青山"_s << QString();
    }
    void projectTitle()
    {
        QFETCH(QString, folder);
        QFETCH(QString, heading);
        QFETCH(QString, title);
        QFETCH(QString, note);
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        vault.makeFolder(folder);
        // Moves the project into a subfolder of the vault, because the title depends on the name
        // of the project's root folder.
        vault.vault().projectRoot = vault.path(folder);
        vault.writeMainOutline(folder + u'/' + kOutlinePath, outlineText(heading));
        // The path was given from the vault's root when writing, but the topic counts from the
        // project root just set, so it is stored again without the folder.
        vault.vault().mainOutlineRelativePath = kOutlinePath;
        previewMainOutlineEngineering(vault.model());
        QCOMPARE(vault.vault().outlineEnrichmentPreview().projectTitle, title);
        QCOMPARE(vault.vault().outlineEnrichmentPreview().titleNote, note);
    }

    void aLongExcerptIsSummarisedTo240Characters()
    {
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        // Two characters and 298 more make a line of 300. The summary must be its first 240, that
        // is 人物 and 238 of the filler, with no ellipsis added.
        const QString line = u"人物"_s + QString(298, u'雨');
        vault.writeMainOutline(kOutlinePath, u"# 书稿\n\n"_s + line + u'\n');
        previewMainOutlineEngineering(vault.model());
        const OutlineEnrichmentSettingPreview first = vault.vault().outlineEnrichmentPreview().settings.constFirst();
        QCOMPARE(first.status, u"有主纲要摘录"_s);
        QCOMPARE(first.summary, line.left(240));
    }

    void anEditedOpenOutlineIsSavedFirst()
    {
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        vault.writeMainOutline(kOutlinePath, outlineText());
        QVERIFY(vault.openDocument(kOutlinePath, outlineText()));
        // The change exists only in the editor; the file still holds the text without
        // relationships. If the preview read the file without saving, the candidate checked below
        // would again report too little information.
        vault.editor().editorSourceTextDidChange(outlineText() + u"\n## 关系\n\n林舟与站长互相信任。\n"_s);
        QVERIFY(vault.editor().isDirty());
        previewMainOutlineEngineering(vault.model());
        QVERIFY(!vault.editor().isDirty());
        QVERIFY(QString::fromUtf8(vault.read(kOutlinePath)).contains(u"互相信任"_s));
        for (const OutlineEnrichmentSettingPreview &setting : vault.vault().outlineEnrichmentPreview().settings)
            if (setting.title == u"主纲要关系候选"_s)
                QCOMPARE(setting.status, u"有主纲要摘录"_s);
    }

    void aRefusedSaveStopsThePreview()
    {
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        // Puts a small file system of its own under one folder of the vault, so that writing can
        // be refused there alone. It has to be mounted before the outline is written, or the mount
        // would cover the file.
        ScratchFileSystem disk(256 * 1024, vault.path(u"纲"_s));
        if (!disk.isMounted())
            QSKIP("needs a scratch tmpfs (root)");
        vault.writeMainOutline(u"纲/主纲要.md"_s, outlineText());
        QVERIFY(vault.openDocument(u"纲/主纲要.md"_s, outlineText()));
        vault.editor().editorSourceTextDidChange(outlineText() + u"\n新的一段。\n"_s);
        // Made read-only only after the document is open and edited, so that the save is the first
        // write to fail.
        QVERIFY(disk.remountReadOnly());
        previewMainOutlineEngineering(vault.model());
        // Writing is allowed again before the results are checked, because a failing check leaves
        // the function at once and would skip this step.
        QVERIFY(disk.remountReadWrite());
        // The text must still count as unsaved: after a refused save the editor holds the only
        // copy of the new paragraph.
        QVERIFY(vault.editor().isDirty());
        QCOMPARE(vault.vault().mainOutlineStatus(), u"主纲要保存失败，未生成工程预览"_s);
        QVERIFY(!vault.vault().showingOutlineEnrichmentPreview());
    }

    void aFirstBuildWritesTheProjectAndSelectsItsPack()
    {
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        // Here the heading matches the vault's name, so the title is the same by either rule.
        vault.writeMainOutline(kOutlinePath, outlineText(u"# 书稿"_s));
        // Set by hand so that the check below can see the build close the sheet. No preview was
        // made, which also shows that a build does not depend on one.
        vault.vault().showingOutlineEnrichmentPreview = true;
        buildProjectFromMainOutline(vault.model());
        VaultTopic &topic = vault.vault();
        // The count is 31 although a preview lists 25 documents: the build also counts files that
        // the preview does not show.
        QCOMPARE(topic.mainOutlineStatus(), u"已从主纲要构建工程 · 31 个文件"_s);
        QCOMPARE(vault.model().shell().statusText(), u"小说工程已从主纲要构建"_s);
        QCOMPARE(vault.model().skills().skillScaffoldStatus(), u"已生成 vault 专属写作系统：skills/shu-gao-project-skill"_s);
        QVERIFY(!topic.showingOutlineEnrichmentPreview());
        QVERIFY2(vault.model().skills().selectedSkillID().endsWith(u"/skills/shu-gao-project-skill/SKILL.md"_s),
                 qPrintable(vault.model().skills().selectedSkillID()));
        for (const QString &file : {u"AI_指令集/正文执行清单.md"_s, u"00_大纲与设定/交接记录.md"_s,
                                    u"skills/shu-gao-project-skill/Synopsis.md"_s, u".norvelle/research/index.json"_s,
                                    u".norvelle/skill_growth_queue.json"_s, u".norvelle/settings/novel_settings.json"_s})
            QVERIFY2(QFileInfo(vault.path(file)).isFile(), qPrintable(file));
        QVERIFY(QString::fromUtf8(vault.read(u".norvelle/settings/novel_settings.json"_s)).contains(u"待确认"_s));
        // The pack carries the execution list under another name. The two files must have the same
        // bytes, so a change to one document has to reach both places.
        QCOMPARE(vault.read(u"skills/shu-gao-project-skill/检查清单.md"_s), vault.read(u"AI_指令集/正文执行清单.md"_s));

        // The same outline again: every document unchanged.
        previewMainOutlineEngineering(vault.model());
        // Text that varies from run to run, such as a time stamp, in any of the 25 documents would
        // make it differ from its planned content and fail here.
        QCOMPARE(operations(topic.outlineEnrichmentPreview()), QStringList(25, u"无变化"_s));
    }

    void aRebuildWritesOnlyWhatChanged_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("unchanged outline") << u"none"_s;
        QTest::newRow("one section edited") << u"section"_s;
        QTest::newRow("handoff grown by finalization") << u"handoff"_s;
        QTest::newRow("edited open outline") << u"dirty"_s;
    }
    void aRebuildWritesOnlyWhatChanged()
    {
        QFETCH(QString, change);
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        vault.writeMainOutline(kOutlinePath, outlineText());
        buildProjectFromMainOutline(vault.model());
        // Fixes the starting point: the first build writes all 31 files, so that the smaller
        // number after the second build means something.
        QCOMPARE(builtFileCount(vault.vault().mainOutlineStatus()), 31);
        // Changes a word in the section on people only. The replacement works on a temporary copy,
        // so a later outlineText() still gives the original.
        const QString edited = outlineText().replace(u"投递员"_s, u"夜班邮差"_s);
        const QString handoff = u"00_大纲与设定/交接记录.md"_s;
        if (change == u"section") {
            vault.writeText(kOutlinePath, edited);
        } else if (change == u"handoff") {
            // Lets the finalization code itself add to the handoff record, so the file differs
            // from what the build wrote in the way it would in use.
            QVERIFY(appendGlobalHandoff(vault.model(), vault.path(u"01_正文卷/第1章.md"_s), u"林舟把信交了出去。"_s));
        } else if (change == u"dirty") {
            QVERIFY(vault.model().editor().openFile(vault.path(kOutlinePath)));
            // The edit stays in the editor, so the snapshot taken next still holds the old
            // outline. In the section row the new text is on disk already and does not count as a
            // change.
            vault.editor().editorSourceTextDidChange(edited);
        }
        const QMap<QString, QByteArray> before = treeBytes(vault.root());
        buildProjectFromMainOutline(vault.model());
        const QMap<QString, QByteArray> after = treeBytes(vault.root());
        QStringList changed = changedFiles(before, after);

        if (change == u"dirty") {
            QVERIFY(!vault.editor().isDirty());
            // The outline appears among the changes because the build saved it. It is taken out of
            // the list, as the checks below concern generated files only.
            QVERIFY(changed.removeOne(kOutlinePath)); // saved first, then built from
        }
        if (change == u"none" || change == u"handoff") {
            // Nothing outside .norvelle may differ, not even in the handoff row, where the record
            // no longer matches what the build would write.
            QCOMPARE(changed, QStringList());
        } else {
            // The edited word must reach documents that quote the people, while the overview and
            // the chapter template stay as they were, byte for byte.
            QVERIFY(changed.contains(u"skills/shu-gao-project-skill/Synopsis.md"_s));
            QVERIFY2(changed.contains(u"00_大纲与设定/人物关系图谱.md"_s), qPrintable(changed.join(u", "_s)));
            QVERIFY(!changed.contains(u"00_大纲与设定/主纲要抽取总览.md"_s));
            QVERIFY(!changed.contains(u"01_正文卷/章节模板.md"_s));
            // For every document replaced, its former bytes must exist somewhere else in the
            // vault, so text a user typed into a generated file can be recovered.
            for (const QString &file : std::as_const(changed))
                QVERIFY2(isBackedUp(vault.root(), before.value(file), file), qPrintable(file));
        }
        // The count is what was written: the changed files and the rewritten SKILL.md.
        QCOMPARE(builtFileCount(vault.vault().mainOutlineStatus()), changed.size() + 1);
        QCOMPARE(after.value(handoff), before.value(handoff));

        previewMainOutlineEngineering(vault.model());
        // The record is the fifth entry of the plan. The path is compared first, so a change in
        // the plan's order fails with a clear message.
        const OutlineEnrichmentPreviewFile handoffEntry = vault.vault().outlineEnrichmentPreview().files.at(4);
        QCOMPARE(handoffEntry.relativePath, handoff);
        if (change == u"handoff") {
            // The preview must announce what the build did above: a grown record is kept. It also
            // differs from the planned text, so without a case of its own it would be listed as an
            // update.
            QCOMPARE(handoffEntry.operation, u"保留现有"_s);
            QCOMPARE(handoffEntry.note, u"已有交接记录由定稿流程续写，构建不会覆盖。"_s);
        } else {
            QCOMPARE(handoffEntry.operation, u"无变化"_s);
        }
    }

    void aRefusedSaveBuildsNothing()
    {
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        ScratchFileSystem disk(256 * 1024, vault.path(u"纲"_s));
        if (!disk.isMounted())
            QSKIP("needs a scratch tmpfs (root)");
        vault.writeMainOutline(u"纲/主纲要.md"_s, outlineText());
        QVERIFY(vault.openDocument(u"纲/主纲要.md"_s, outlineText()));
        vault.editor().editorSourceTextDidChange(outlineText() + u"\n新的一段。\n"_s);
        vault.vault().showingOutlineEnrichmentPreview = true;
        // Taken after the edit but before the disk is locked, so it holds the outline as saved
        // earlier. The edit is in the editor only.
        const QMap<QString, QByteArray> before = treeBytes(vault.root());
        QVERIFY(disk.remountReadOnly());
        buildProjectFromMainOutline(vault.model());
        QVERIFY(disk.remountReadWrite());
        QCOMPARE(vault.vault().mainOutlineStatus(), u"主纲要保存失败，未构建工程"_s);
        QCOMPARE(vault.model().shell().statusText(), u"主纲要构建失败"_s);
        // The sheet stays open after a failure, so the user can try again from the same preview.
        QVERIFY(vault.vault().showingOutlineEnrichmentPreview());
        // Comparing the whole maps also catches removed files, which changedFiles() would not
        // report.
        QCOMPARE(treeBytes(vault.root()), before);
        QVERIFY(!QFileInfo::exists(vault.path(u".norvelle/settings"_s)));
    }

    void aBuildThatCannotRun_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("outlineStatus");
        QTest::addColumn<QString>("statusText");
        QTest::newRow("no outline") << u"none"_s << u"请先选择或创建主纲要 md"_s << u"缺少主纲要"_s;
        QTest::newRow("not UTF-8") << u"latin1"_s << u"从主纲要构建失败：文件不是 UTF-8 文本"_s << u"主纲要构建失败"_s;
        QTest::newRow("blank") << u"blank"_s << u"主纲要还是空的，请先填入详细内容"_s << u"主纲要为空"_s;
        // The last three rows describe targets the build must refuse: a folder linked out of the
        // vault, a single document linked out, and a folder where a file belongs. Each message
        // names the path concerned.
        QTest::newRow("linked instruction folder")
            << u"link"_s << u"从主纲要构建失败：AI_指令集 经链接指向 vault 外，未写入"_s << u"主纲要构建失败"_s;
        QTest::newRow("linked document")
            << u"linkedFile"_s << u"从主纲要构建失败：AI_指令集/AI约束清单.md 经链接指向 vault 外，未写入"_s
            << u"主纲要构建失败"_s;
        QTest::newRow("folder at the pack's SKILL.md")
            << u"folder"_s << u"从主纲要构建失败：skills/shu-gao-project-skill/SKILL.md 是文件夹，未写入"_s
            << u"主纲要构建失败"_s;
    }
    void aBuildThatCannotRun()
    {
        QFETCH(QString, setup);
        QFETCH(QString, outlineStatus);
        QFETCH(QString, statusText);
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        // Stands for a place outside the vault. It is created for every row but linked to in only
        // two of them.
        QTemporaryDir outside;
        // All rows but the first start from a valid outline, and the next two steps overwrite it
        // where the row is about its content. In the link and folder rows the outline is fine and
        // only the target is at fault.
        if (setup != u"none"_s)
            vault.writeMainOutline(kOutlinePath, outlineText());
        if (setup == u"latin1"_s)
            vault.write(kOutlinePath, "# \xff\xfe\n");
        if (setup == u"blank"_s)
            vault.write(kOutlinePath, " \n\n");
        if (setup == u"link"_s)
            QVERIFY(QFile::link(outside.path(), vault.path(u"AI_指令集"_s)));
        if (setup == u"linkedFile"_s) {
            writeTestFile(outside.path() + u"/外面.md"_s, "外面的文件");
            // The folder itself is real and only the document in it is a link, so checking folders
            // alone would not be enough.
            vault.makeFolder(u"AI_指令集"_s);
            QVERIFY(QFile::link(outside.path() + u"/外面.md"_s, vault.path(u"AI_指令集/AI约束清单.md"_s)));
        }
        if (setup == u"folder"_s)
            vault.makeFolder(u"skills/shu-gao-project-skill/SKILL.md"_s);
        vault.vault().showingOutlineEnrichmentPreview = true;
        const QMap<QString, QByteArray> before = treeBytes(vault.root());
        buildProjectFromMainOutline(vault.model());
        QCOMPARE(vault.vault().mainOutlineStatus(), outlineStatus);
        QCOMPARE(vault.model().shell().statusText(), statusText);
        // The prefix 从主纲要构建失败： is nine characters long. The status shows prefix and reason, the
        // prompt the reason alone.
        if (outlineStatus.startsWith(u"从主纲要构建失败："_s))
            QCOMPARE(vault.model().shell().promptText(), outlineStatus.mid(9));
        QVERIFY(vault.vault().showingOutlineEnrichmentPreview());
        // Nothing may have been written, even when the obstacle is the pack's SKILL.md and other
        // documents had free paths. Targets therefore have to be checked before the first write.
        QCOMPARE(treeBytes(vault.root()), before);
        QVERIFY(!QFileInfo::exists(vault.path(u".norvelle/settings/novel_settings.json"_s)));
        // The linked file must keep its content. In the other rows the outside folder must still
        // be empty; it cannot be here, since the test put that file into it.
        if (setup == u"linkedFile"_s)
            QCOMPARE(readTestFile(outside.path() + u"/外面.md"_s), QByteArray("外面的文件"));
        else
            QVERIFY(QDir(outside.path()).isEmpty());
    }

    void aReadOnlySettingsFolderFailsTheBuild()
    {
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        // Only the folder for settings documents is on the scratch disk. The outline goes to the
        // vault's root instead, so it stays readable and the failure comes from writing the
        // results.
        ScratchFileSystem disk(256 * 1024, vault.path(u"00_大纲与设定"_s));
        if (!disk.isMounted())
            QSKIP("needs a scratch tmpfs (root)");
        vault.writeMainOutline(u"主纲要.md"_s, outlineText());
        QVERIFY(disk.remountReadOnly());
        vault.vault().showingOutlineEnrichmentPreview = true;
        buildProjectFromMainOutline(vault.model());
        QVERIFY(disk.remountReadWrite());
        // Only the start is fixed, as the rest is the reason for the failed write. The comparison
        // further down ties it to the prompt text.
        QVERIFY2(vault.vault().mainOutlineStatus().startsWith(u"从主纲要构建失败："_s),
                 qPrintable(vault.vault().mainOutlineStatus()));
        QCOMPARE(vault.model().shell().statusText(), u"主纲要构建失败"_s);
        QVERIFY(!vault.model().shell().promptText().isEmpty());
        QCOMPARE(vault.vault().mainOutlineStatus(), u"从主纲要构建失败："_s + vault.model().shell().promptText());
        QVERIFY(vault.vault().showingOutlineEnrichmentPreview());
        QVERIFY(QDir(vault.path(u"00_大纲与设定"_s)).isEmpty());
        // The pack lies on the ordinary, writable disk, so it could have been written. Its absence
        // shows that the build stops before reaching it.
        QVERIFY(!QFileInfo::exists(vault.path(u"skills/shu-gao-project-skill"_s)));
    }

    void theAutomaticBuildRunsOnlyWithoutAVaultPack_data()
    {
        QTest::addColumn<bool>("packPresent");
        QTest::newRow("vault pack present") << true;
        QTest::newRow("no vault pack") << false;
    }
    void theAutomaticBuildRunsOnlyWithoutAVaultPack()
    {
        QFETCH(bool, packPresent);
        VaultFixture vault;
        vault.vault().loadProjectMetadata();
        vault.writeMainOutline(kOutlinePath, outlineText());
        if (packPresent) {
            // A pack written by the user, with the front matter a skill file needs. Loading the
            // skills afterwards makes the model aware of it, since the file alone was added behind
            // its back.
            vault.writeText(u"skills/my-rules/SKILL.md"_s, u"---\nname: my-rules\ndescription: 我的规则\n---\n\n# 我的规则\n"_s);
            vault.model().skills().loadSkills();
        }
        const QMap<QString, QByteArray> before = treeBytes(vault.root());
        // The function reports whether it built anything. A pack already in the vault makes it
        // step back, so it does not add a second one unasked.
        QCOMPARE(autoBuildProjectFromDetectedOutline(vault.model()), !packPresent);
        if (packPresent) {
            // Stepping back must leave no trace in the user's files.
            QCOMPARE(treeBytes(vault.root()), before);
        } else {
            QCOMPARE(vault.model().shell().statusText(), u"已检测到主纲要，并自动生成小说工程"_s);
            QVERIFY(QFileInfo(vault.path(u"skills/shu-gao-project-skill/SKILL.md"_s)).isFile());
        }
        // The explicit build runs all the same.
        buildProjectFromMainOutline(vault.model());
        // Only the start of the status is compared, because the count differs: in one row this is
        // the first build, in the other a repeat with hardly anything left to write.
        QVERIFY(vault.vault().mainOutlineStatus().startsWith(u"已从主纲要构建工程"_s));
    }
};

QTEST_GUILESS_MAIN(TestMainOutlineEngineering)
#include "tst_main_outline_engineering.moc"
