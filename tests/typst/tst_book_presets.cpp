#include <QTest>

#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "platform/PreferenceStore.h"
#include "support/TestApp.h"
#include "support/VaultFixture.h"
#include "typst/TypstTemplate.h"
#include "typst/TypstTopic.h"
#include "vault/PreferencesTopic.h"

using namespace Qt::StringLiterals;

namespace {

const QString kTemplateKey = u"tovi.typst.templateCode"_s;
const QString kBackupKey = u"tovi.typst.templateCode.previousCustom"_s;
const QString kHandEdited = u"// norvelle-template-start\n#set page(paper: \"a4\")\n// norvelle-template-end"_s;

} // namespace

// Named book presets and template changes reaching the open document.
class TestBookPresets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void customChangesNothing()
    {
        TestApp app;
        TypstTopic &typst = app->typst();
        app->shell().statusText = u"之前"_s;
        const QString code = typst.typstTemplateCode();
        typst.applyTypstBookPreset(TypstBookPreset::custom);
        QCOMPARE(typst.typstBookPreset(), TypstBookPreset::readingCopy);
        QCOMPARE(typst.typstTemplateCode(), code);
        QCOMPARE(app->shell().statusText(), u"之前"_s);
        QVERIFY(!app.preferences().string(kTemplateKey));
    }

    void presetStatus_data()
    {
        QTest::addColumn<QString>("handEdit");
        QTest::addColumn<QString>("appended");
        QTest::addColumn<QString>("status");
        QTest::newRow("generated template") << QString() << QString() << u"已应用成书模板：实体书 A5"_s;
        QTest::newRow("generated, trailing line feed") << QString() << u"\n"_s << u"已应用成书模板：实体书 A5"_s;
        QTest::newRow("hand-edited template")
            << kHandEdited << QString()
            << u"已应用成书模板：实体书 A5；原自定义模板已备份为 tovi.typst.templateCode.previousCustom"_s;
    }

    void presetStatus()
    {
        QFETCH(QString, handEdit);
        QFETCH(QString, appended);
        QFETCH(QString, status);
        TestApp app;
        TypstTopic &typst = app->typst();
        const QString generated = typst.typstTemplateCode();
        const QString before = (handEdit.isEmpty() ? generated : handEdit) + appended;
        const bool backedUp = !handEdit.isEmpty();
        typst.typstTemplateCode = before;
        typst.applyTypstBookPreset(TypstBookPreset::printA5);
        QCOMPARE(app->shell().statusText(), status);
        QCOMPARE(typst.typstBookPreset(), TypstBookPreset::printA5);
        QCOMPARE(typst.typstTemplateCode(), managedTypstTemplate(presetSettings(TypstBookPreset::printA5)));
        QVERIFY(typst.typstTemplateCode() != generated);
        QVERIFY(!typst.isApplyingTypstBookPreset);
        QCOMPARE(app.preferences().string(kTemplateKey), typst.typstTemplateCode());
        QCOMPARE(app.preferences().string(u"tovi.typst.bookPreset"_s), u"实体书 A5"_s);
        QCOMPARE(app.preferences().string(kBackupKey).has_value(), backedUp);
        if (backedUp)
            QCOMPARE(*app.preferences().string(kBackupKey), before);

        // A second preset replaces a generated template: the backup stays as it was.
        typst.applyTypstBookPreset(TypstBookPreset::compactProof);
        QCOMPARE(app->shell().statusText(), u"已应用成书模板：紧凑校样"_s);
        QCOMPARE(app.preferences().string(kBackupKey).has_value(), backedUp);
        if (backedUp)
            QCOMPARE(*app.preferences().string(kBackupKey), before);
    }

    void markdownDocumentIsLeftAlone()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"第1章.md"_s, u"# 第1章\n\n正文"_s));
        TypstTopic &typst = vault.model().typst();
        EditorTopic &editor = vault.editor();
        const int revision = typst.typstCompileRevision();
        const QString previewStatus = typst.typstCompileStatus();
        typst.applyTypstBookPreset(TypstBookPreset::submission);
        QCOMPARE(vault.model().shell().statusText(), u"已应用成书模板：标准投稿"_s);
        QVERIFY(!editor.isDirty());
        QCOMPARE(typst.typstCompileRevision(), revision);
        QCOMPARE(typst.typstCompileStatus(), previewStatus);
        QCOMPARE(vault.preferences().string(kTemplateKey), typst.typstTemplateCode());
    }

    void chapterDraftGetsTheNewBlock_data()
    {
        QTest::addColumn<TypstCompileTrigger>("trigger");
        QTest::addColumn<QString>("previewStatus");
        QTest::addColumn<int>("revisionRise");
        QTest::newRow("manual") << TypstCompileTrigger::manual << u"排版设置已更新，生成预览后生效"_s << 1;
        QTest::newRow("on save") << TypstCompileTrigger::onSave << u"排版设置已更新，生成预览后生效"_s << 1;
        QTest::newRow("realtime") << TypstCompileTrigger::realtime << u"书籍预览排队中..."_s << 0;
    }

    void chapterDraftGetsTheNewBlock()
    {
        QFETCH(TypstCompileTrigger, trigger);
        QFETCH(QString, previewStatus);
        QFETCH(int, revisionRise);
        VaultFixture vault;
        TypstTopic &typst = vault.model().typst();
        EditorTopic &editor = vault.editor();
        vault.model().preferences().typstCompileTrigger = trigger;
        const QString oldSource = normalizedManagedTemplate(typst.typstTemplateCode()) + u"\n\n= 第2章\n\n正文"_s;
        QVERIFY(vault.openDocument(u"第2章.typ"_s, oldSource));
        QVERIFY(typst.currentTypstDocumentUsesManagedTemplate());
        QVERIFY(!editor.isDirty());
        const int revision = typst.typstCompileRevision();

        typst.applyTypstBookPreset(TypstBookPreset::printA5);
        QCOMPARE(vault.model().shell().statusText(), u"Typst 模板已同步，保存后写入当前文件"_s);
        QVERIFY(editor.isDirty());
        QCOMPARE(typst.typstCompileStatus(), previewStatus);
        QCOMPARE(typst.typstCompileRevision(), revision + revisionRise);
        // The file changes only when it is saved, then with the new block and the same body.
        QCOMPARE(vault.read(u"第2章.typ"_s), oldSource.toUtf8());
        editor.saveCurrentFile();
        QVERIFY(!editor.isDirty());
        QCOMPARE(QString::fromUtf8(vault.read(u"第2章.typ"_s)),
                 normalizedManagedTemplate(typst.typstTemplateCode()) + u"\n\n= 第2章\n\n正文"_s);

        // The same template again finds nothing to change.
        typst.applyTypstTemplateToCurrentDocument();
        QCOMPARE(vault.model().shell().statusText(), u"Typst 模板已同步"_s);
        QVERIFY(!editor.isDirty());
    }

    void mainDocumentIsNeverRewritten()
    {
        VaultFixture vault;
        TypstTopic &typst = vault.model().typst();
        const QString source = u"#set page(paper: \"a4\")\n= 书"_s;
        QVERIFY(vault.openDocument(u"书.typ"_s, source));
        QVERIFY(!typst.currentTypstDocumentUsesManagedTemplate());
        typst.applyTypstBookPreset(TypstBookPreset::compactProof);
        QCOMPARE(vault.model().shell().statusText(), u"当前 Typst 主文档未接管 Norvelle 出版模板；源码保持原样"_s);
        QVERIFY(!vault.editor().isDirty());
        QCOMPARE(vault.editor().currentEditorSourceText(), source);
    }

    void handEditMarksThePresetCustom()
    {
        TestApp app;
        TypstTopic &typst = app->typst();
        typst.commitTypstTemplateCode();
        QCOMPARE(typst.typstBookPreset(), TypstBookPreset::readingCopy);
        typst.typstTemplateCode = kHandEdited;
        typst.commitTypstTemplateCode();
        QCOMPARE(typst.typstBookPreset(), TypstBookPreset::custom);
        QCOMPARE(app.preferences().string(kTemplateKey), kHandEdited);
        QCOMPARE(app.preferences().string(u"tovi.typst.bookPreset"_s), u"自定义"_s);

        typst.resetTypstBookSettings();
        QCOMPARE(typst.typstBookPreset(), TypstBookPreset::readingCopy);
        QCOMPARE(typst.typstTemplateCode(), managedTypstTemplate(presetSettings(TypstBookPreset::readingCopy)));
        QCOMPARE(app.preferences().string(kTemplateKey), typst.typstTemplateCode());
    }
};

QTEST_GUILESS_MAIN(TestBookPresets)
#include "tst_book_presets.moc"
