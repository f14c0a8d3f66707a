/*
 * Checks the sheet that previews which project files and settings would be built from a main
 * outline, and the ways out of it: cancel, close and confirm. Most tests put a plan into the vault
 * topic and raise its showing flag, to which ShellSheets answers with a dialog; the last one
 * starts from the menu action instead. The same flag falling takes the dialog away, and its
 * deletion follows later in the event loop. To show that leaving has no effect on disk, the vault
 * is hashed before and after.
 */
#include <QCryptographicHash>
#include <QDirIterator>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "settings/views/OutlineEnrichmentPreviewDialog.h"
#include "skills/SkillsTopic.h"
#include "support/VaultFixture.h"
#include "ui/NORVELLECommands.h"
#include "ui/shell/ShellSheets.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// The excerpt flag picks the status and the body text together, so a candidate is either writable
// with an excerpt or lacking with the placeholder note.
OutlineEnrichmentSettingPreview candidate(NovelSettingKind kind, const QString &title, bool excerpt)
{
    return {kind, title, excerpt ? u"有主纲要摘录"_s : u"主纲要信息不足"_s,
            excerpt ? u"出身寒门的剑客。"_s : u"预览阶段未抽到明确内容；生成时不会写入空候选。"_s};
}

// One file for each operation the sheet draws with its own symbol, and two candidates with an
// excerpt against one without. The order matters, as the tests pick rows by index.
OutlineEnrichmentPreview plan()
{
    OutlineEnrichmentPreview preview;
    preview.sourceRelativePath = u"00_大纲与设定/主纲.md"_s;
    preview.projectTitle = u"青山"_s;
    preview.skillSlug = u"qing-shan-project-skill"_s;
    preview.files = {{u"00_大纲与设定/世界观.md"_s, u"新建"_s, u"将写入主纲要抽取内容。"_s},
                     {u"00_大纲与设定/人物.md"_s, u"备份后覆盖"_s, u"将写入主纲要抽取内容。"_s},
                     {u"AGENTS.md"_s, u"无变化"_s, u"主纲要信息不足，会生成待补占位。"_s}};
    preview.settings = {candidate(NovelSettingKind::characters, u"林舟"_s, true),
                        candidate(NovelSettingKind::world, u"青山派"_s, true),
                        candidate(NovelSettingKind::foreshadows, u"断剑"_s, false)};
    return preview;
}

// Every file of the vault by path and content.
QByteArray treeHash(const QString &root)
{
    QStringList entries;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        // Each entry joins the path with a digest of the content, so adding, removing, renaming or
        // editing a file changes the result.
        if (file.open(QIODevice::ReadOnly))
            entries.append(path + u':' + QString::fromLatin1(QCryptographicHash::hash(file.readAll(),
                                                                                     QCryptographicHash::Sha256).toHex()));
    }
    // QDirIterator promises no order; without the sort, two walks over the same tree could give
    // different hashes.
    entries.sort();
    return QCryptographicHash::hash(entries.join(u'\n').toUtf8(), QCryptographicHash::Sha256);
}

// Looks for the label inside the named section, because both sections use the object name
// sectionCount. The section and its label must exist, as neither result is checked.
QString sectionCount(const QWidget *dialog, const QString &section)
{
    return dialog->findChild<QWidget *>(section)->findChild<QLabel *>(u"sectionCount"_s)->text();
}

// Rows are told apart by their caption property; an unknown caption gives a null string, which
// matches none of the expected values.
QString scopeValue(const QWidget *dialog, const QString &caption)
{
    for (const QWidget *row : dialog->findChildren<QWidget *>(u"scopeRow"_s))
        if (row->property("caption").toString() == caption)
            return row->findChild<QLabel *>(u"scopeValue"_s)->text();
    return QString();
}

// A window with the shell's sheets over it, the preview ready in the vault topic.
struct Harness {
    // The order of these members matters. The topic and the sheets are initialised from the vault,
    // and the sheets take the window as well, so both must come first; on destruction the sheets
    // go before either of them.
    VaultFixture vault;
    VaultTopic &topic = vault.vault();
    QWidget window;
    ShellSheets sheets{vault.model(), &window};

    Harness()
    {
        window.resize(1200, 900);
        window.show();
    }
    // The plan is stored before the flag is raised, so the sheet has its content when it appears.
    // The dialog is fetched straight away, without a wait, and belongs to the sheets.
    OutlineEnrichmentPreviewDialog *open(const OutlineEnrichmentPreview &preview)
    {
        topic.outlineEnrichmentPreview = preview;
        topic.showingOutlineEnrichmentPreview = true;
        return sheets.outlinePreview();
    }
};

} // namespace

// The project engineering preview sheet: what it shows of the plan, and that
// leaving it writes nothing.
class TestOutlineEnrichmentPreview : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theSheetShowsThePlan()
    {
        Harness h;
        OutlineEnrichmentPreviewDialog *dialog = h.open(plan());
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), u"主纲要工程化预览"_s);
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        QCOMPARE(dialog->minimumSize(), QSize(560, 500));
        QCOMPARE(scopeValue(dialog, u"来源主纲要"_s), u"00_大纲与设定/主纲.md"_s);
        // The sheet puts the skills/ folder in front of the bare slug of the plan.
        QCOMPARE(scopeValue(dialog, u"本书规则包"_s), u"skills/qing-shan-project-skill"_s);
        // The note label does not exist at all while the plan has no title note; the rebuilt plan
        // below brings it in.
        QVERIFY(!dialog->findChild<QLabel *>(u"scopeTitleNote"_s));
        QCOMPARE(sectionCount(dialog, u"previewFiles"_s), u"3 项"_s);
        // 林舟 and 青山派 have an excerpt and 断剑 has none, hence two of three.
        QCOMPARE(sectionCount(dialog, u"previewSettings"_s), u"2/3 可写入"_s);
        QStringList symbols;
        // A findChild without a name returns the first label it meets, so the symbol has to be the
        // first label in the row.
        for (const QWidget *row : dialog->findChildren<QWidget *>(u"fileRow"_s))
            symbols.append(row->findChild<QLabel *>()->property("symbol").toString());
        QCOMPARE(symbols, (QStringList{u"plus.circle"_s, u"arrow.triangle.2.circlepath"_s, u"checkmark.circle"_s}));
        QCOMPARE(dialog->findChildren<QLabel *>(u"fileOperation"_s).at(2)->text(),
                 u"无变化 · 主纲要信息不足，会生成待补占位。"_s);
        QCOMPARE(dialog->findChildren<QLabel *>(u"settingTitle"_s).at(1)->text(), u"地点/组织 · 青山派"_s);
        QVERIFY(dialog->confirmButton()->isEnabled());

        // The sheet keeps nothing: a new plan replaces the shown one.
        OutlineEnrichmentPreview rebuilt = plan();
        rebuilt.titleNote = u" · 检测到主纲要标题与 vault 名不同，已按 vault 名生成"_s;
        rebuilt.files.clear();
        // The same dialog is read again without waiting, so the old rows must be gone as soon as
        // the topic's field is assigned.
        h.topic.outlineEnrichmentPreview = rebuilt;
        QCOMPARE(sectionCount(dialog, u"previewFiles"_s), u"0 项"_s);
        QCOMPARE(dialog->findChild<QLabel *>(u"scopeTitleNote"_s)->text(), rebuilt.titleNote);
    }

    void missingValuesAndEmptyLists_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("confirmable");
        // Confirming needs both the source and the title: the first two rows blank one each, and
        // the last has both.
        QTest::newRow("no source") << QString() << u"青山"_s << false;
        QTest::newRow("no title") << u"主纲.md"_s << QString() << false;
        QTest::newRow("both") << u"主纲.md"_s << u"青山"_s << true;
    }
    void missingValuesAndEmptyLists()
    {
        QFETCH(QString, source);
        QFETCH(QString, title);
        QFETCH(bool, confirmable);
        Harness h;
        OutlineEnrichmentPreview preview;
        preview.sourceRelativePath = source;
        preview.projectTitle = title;
        OutlineEnrichmentPreviewDialog *dialog = h.open(preview);
        QCOMPARE(scopeValue(dialog, u"来源主纲要"_s), source.isEmpty() ? u"未确定"_s : source);
        QCOMPARE(scopeValue(dialog, u"项目标题"_s), title.isEmpty() ? u"未确定"_s : title);
        QCOMPARE(scopeValue(dialog, u"本书规则包"_s), u"skills/"_s); // an empty slug is still the folder
        QCOMPARE(sectionCount(dialog, u"previewFiles"_s), u"0 项"_s);
        QCOMPARE(sectionCount(dialog, u"previewSettings"_s), u"0/0 可写入"_s);
        // The plan has no files or settings in any row, so the "both" case also shows that empty
        // lists do not block confirming.
        QCOMPARE(dialog->confirmButton()->isEnabled(), confirmable);
        QVERIFY(dialog->cancelButton()->isEnabled());
        QVERIFY(dialog->closeButton()->isEnabled());
    }

    void leavingWritesNothing_data()
    {
        // Holds the object name of the button to press, so cancel and close run through identical
        // checks.
        QTest::addColumn<QString>("button");
        QTest::newRow("取消") << u"previewCancel"_s;
        QTest::newRow("关闭") << u"previewClose"_s;
    }
    void leavingWritesNothing()
    {
        QFETCH(QString, button);
        Harness h;
        h.vault.writeMainOutline(u"00_大纲与设定/主纲.md"_s, u"# 青山\n\n林舟拜入青山派。"_s);
        // Taken after the outline is written and before the sheet opens, so that opening, showing
        // and leaving all fall between the two hashes.
        const QByteArray before = treeHash(h.vault.root());
        QPointer<OutlineEnrichmentPreviewDialog> dialog = h.open(plan());
        QTRY_VERIFY(dialog->isVisible());
        dialog->findChild<QPushButton *>(button)->click();
        // The flag falls within the click, while the dialog is deleted later and has to be waited
        // for.
        QVERIFY(!h.topic.showingOutlineEnrichmentPreview());
        QTRY_VERIFY(!dialog);
        // Leaving lowers the flag only; the plan stays in the topic unchanged.
        QCOMPARE(h.topic.outlineEnrichmentPreview(), plan());
        QCOMPARE(treeHash(h.vault.root()), before);
    }

    // A build that does not succeed leaves the sheet open with its reason in
    // the status lines; the flag falling (a build that did) closes it.
    void confirmRunsTheBuildAndOnlyItsSuccessCloses()
    {
        Harness h;
        QPointer<OutlineEnrichmentPreviewDialog> dialog = h.open(plan());
        QTRY_VERIFY(dialog->isVisible());
        dialog->confirmButton()->click(); // the vault has no outline: the build says so
        // The pointer is tested first because a closed sheet would have left it null.
        QVERIFY(dialog && dialog->isVisible());
        QVERIFY(h.topic.showingOutlineEnrichmentPreview());
        QCOMPARE(h.topic.mainOutlineStatus(), u"请先选择或创建主纲要 md"_s);
        QCOMPARE(h.vault.model().shell().statusText(), u"缺少主纲要"_s);
        // Stands in for a successful build: the test lowers the flag by hand, and the sheet must
        // go without any button being pressed.
        h.topic.showingOutlineEnrichmentPreview = false;
        QTRY_VERIFY(!dialog);
    }

    // The whole path a writer takes: the File menu's preview, the sheet, its confirm.
    void theFileMenuPreviewsAndTheSheetBuilds()
    {
        Harness h;
        h.topic.loadProjectMetadata();
        h.vault.writeMainOutline(u"00_大纲与设定/主纲要.md"_s,
                                 u"# 书稿\n\n## 人物\n\n林舟，主角，投递员。\n\n## 关系\n\n林舟与站长互相信任。\n"_s);
        QMenuBar menuBar;
        NORVELLECommands commands(h.vault.model());
        commands.install(&menuBar);
        QAction *preview = nullptr;
        // Menu actions have no object name to go by here, so the visible text is the key. The
        // search descends into submenus, and the pointer stays null if nothing matches, which the
        // check below catches.
        for (QAction *action : menuBar.findChildren<QAction *>())
            if (action->text() == u"预览并生成项目工程…"_s)
                preview = action;
        QVERIFY(preview);
        preview->trigger();
        QPointer<OutlineEnrichmentPreviewDialog> dialog = h.sheets.outlinePreview();
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(sectionCount(dialog, u"previewFiles"_s), u"25 项"_s);
        QCOMPARE(dialog->findChildren<QLabel *>(u"settingTitle"_s).size(), 14);
        // Nothing has been built in this vault yet, so each listed file must be announced as new.
        for (const QLabel *operation : dialog->findChildren<QLabel *>(u"fileOperation"_s))
            QVERIFY2(operation->text().startsWith(u"新建 · "_s), qPrintable(operation->text()));
        QCOMPARE(scopeValue(dialog, u"本书规则包"_s), u"skills/shu-gao-project-skill"_s);

        dialog->confirmButton()->click();
        // The build reports 31 files where the sheet listed 25 rows, so neither number can be
        // derived from the other; a change to what is generated may need both updated.
        QCOMPARE(h.topic.mainOutlineStatus(), u"已从主纲要构建工程 · 31 个文件"_s);
        QTRY_VERIFY(!dialog);
        QVERIFY(QFileInfo(h.vault.path(u"skills/shu-gao-project-skill/SKILL.md"_s)).isFile());
        // Only the tail is compared, as the ID may start with the location of the temporary vault.
        // The build also selects the skill it has just written.
        QVERIFY(h.vault.model().skills().selectedSkillID().endsWith(u"skills/shu-gao-project-skill/SKILL.md"_s));

        // A second preview over the same outline must find each listed file unchanged, which shows
        // that what the build wrote equals what the preview would write again.
        preview->trigger();
        // The pointer became null when the first sheet was deleted, so it is pointed at the new
        // one.
        dialog = h.sheets.outlinePreview();
        QVERIFY(dialog);
        for (const QLabel *operation : dialog->findChildren<QLabel *>(u"fileOperation"_s))
            QVERIFY2(operation->text().startsWith(u"无变化 · "_s), qPrintable(operation->text()));
    }
};

QTEST_MAIN(TestOutlineEnrichmentPreview)
#include "tst_outline_enrichment_preview.moc"
