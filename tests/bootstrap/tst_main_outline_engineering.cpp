#include <QDir>
#include <QFileInfo>
#include <QTest>

#include "app/ShellTopic.h"
#include "bootstrap/MainOutlineEngineering.h"
#include "editor/EditorTopic.h"
#include "support/ScratchFileSystem.h"
#include "support/VaultFixture.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kOutlinePath = u"00_大纲与设定/主纲要.md"_s;

// An outline with characters and a main line but no relationship keywords.
QString outlineText(const QString &heading = u"# 雨夜书"_s)
{
    return heading + u"\n\n## 人物\n\n林舟，主角，投递员，目标是找回寄丢的信。\n\n## 主线\n\n主线任务：雨夜送完最后一批信。\n"_s;
}

QStringList operations(const OutlineEnrichmentPreview &preview)
{
    QStringList result;
    for (const OutlineEnrichmentPreviewFile &file : preview.files)
        result.append(file.operation);
    return result;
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
        vault.writeMainOutline(kOutlinePath, outlineText());
        previewMainOutlineEngineering(vault.model());
        VaultTopic &topic = vault.vault();
        QVERIFY(topic.showingOutlineEnrichmentPreview());
        QCOMPARE(topic.mainOutlineStatus(), u"主纲要工程化预览已生成"_s);
        const OutlineEnrichmentPreview preview = topic.outlineEnrichmentPreview();
        QCOMPARE(preview.sourceRelativePath, kOutlinePath);
        QCOMPARE(preview.projectTitle, u"书稿"_s);
        QCOMPARE(preview.skillSlug, u"shu-gao-project-skill"_s);
        QCOMPARE(preview.titleNote, u" · 检测到主纲要标题与 vault 名不同，已按 vault 名生成"_s);
        QCOMPARE(operations(preview), QStringList(25, u"新建"_s));
        QCOMPARE(preview.settings.size(), 14);
        // Nothing is written by a preview.
        QVERIFY(!QFileInfo::exists(vault.path(u"AI_指令集"_s)));
        QVERIFY(!QFileInfo::exists(vault.path(u"skills"_s)));

        // No relationship keyword: its candidate says so; no forbidden zone: the constraint list.
        for (const OutlineEnrichmentSettingPreview &setting : preview.settings) {
            if (setting.title == u"主纲要关系候选"_s) {
                QCOMPARE(setting.status, u"主纲要信息不足"_s);
                QCOMPARE(setting.summary, u"预览阶段未抽到明确内容；生成时不会写入空候选。"_s);
            }
            if (setting.title == u"主纲要人物候选"_s)
                QCOMPARE(setting.status, u"有主纲要摘录"_s);
        }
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
        if (!bytes.isEmpty()) {
            vault.writeMainOutline(kOutlinePath, QString());
            vault.write(kOutlinePath, bytes);
        }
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
        QTest::newRow("generic folder, heading") << u"NorvelleProjects"_s << u"# 雨夜书"_s << u"雨夜书"_s << QString();
        QTest::newRow("older generic folder") << u"NORVELLEProjects"_s << u"# 雨夜书"_s << u"雨夜书"_s << QString();
        QTest::newRow("generic folder, no heading") << u"NorvelleProjects"_s << u"## 人物"_s << u"NorvelleProjects"_s
                                                    << QString();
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
        vault.makeFolder(folder);
        vault.vault().projectRoot = vault.path(folder);
        vault.writeMainOutline(folder + u'/' + kOutlinePath, outlineText(heading));
        vault.vault().mainOutlineRelativePath = kOutlinePath;
        previewMainOutlineEngineering(vault.model());
        QCOMPARE(vault.vault().outlineEnrichmentPreview().projectTitle, title);
        QCOMPARE(vault.vault().outlineEnrichmentPreview().titleNote, note);
    }

    void aLongExcerptIsSummarisedTo240Characters()
    {
        VaultFixture vault;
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
        vault.writeMainOutline(kOutlinePath, outlineText());
        QVERIFY(vault.openDocument(kOutlinePath, outlineText()));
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
        ScratchFileSystem disk(256 * 1024, vault.path(u"纲"_s));
        if (!disk.isMounted())
            QSKIP("needs a scratch tmpfs (root)");
        vault.writeMainOutline(u"纲/主纲要.md"_s, outlineText());
        QVERIFY(vault.openDocument(u"纲/主纲要.md"_s, outlineText()));
        vault.editor().editorSourceTextDidChange(outlineText() + u"\n新的一段。\n"_s);
        QVERIFY(disk.remountReadOnly());
        previewMainOutlineEngineering(vault.model());
        QVERIFY(disk.remountReadWrite());
        QVERIFY(vault.editor().isDirty());
        QCOMPARE(vault.vault().mainOutlineStatus(), u"主纲要保存失败，未生成工程预览"_s);
        QVERIFY(!vault.vault().showingOutlineEnrichmentPreview());
    }
};

QTEST_GUILESS_MAIN(TestMainOutlineEngineering)
#include "tst_main_outline_engineering.moc"
