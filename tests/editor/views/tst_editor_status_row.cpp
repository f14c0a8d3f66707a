/*
 * Drives an EditorStatusRow through the model of a VaultFixture and reads back its labels, its
 * reload button and its layout. Documents are opened, edited or changed on disk through the
 * fixture and the editor topic, and the row is expected to show the outcome without waiting. The
 * disk cases keep a fixed order: open, edit if wanted, change the file, call checkDiskVersion,
 * then build the row and click.
 */
#include <functional>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "editor/views/EditorStatusRow.h"
#include "support/VaultFixture.h"
#include "ui/ViewSymbolsTestSupport.h"

using namespace Qt::StringLiterals;

// The line under the editor: what it shows and the reload from disk it offers.
class TestEditorStatusRow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void oneLineBoundary_data()
    {
        QTest::addColumn<int>("available");
        QTest::addColumn<bool>("fits");
        // The two widths need 10 more than their sum: 200 + 100 + 10 = 310 fits, 309 does not. The
        // limit itself still counts as fitting.
        QTest::newRow("exactly enough") << 310 << true;
        QTest::newRow("one short") << 309 << false;
        QTest::newRow("plenty") << 1200 << true;
    }

    void oneLineBoundary()
    {
        QFETCH(int, available);
        QFETCH(bool, fits);
        QCOMPARE(EditorStatusRow::fitsOneLine(200, 100, available), fits);
    }

    // The length is that of the published text as soon as it is published:
    // after a paste, its undo and its redo (UTF-16 units).
    void lengthFollowsThePublishedText()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"a.md"_s, u"开头"_s));
        EditorTopic &editor = vault.editor();
        EditorStatusRow row(vault.model());
        // The emoji is a surrogate pair of two UTF-16 units, so the paste has 4999 + 2 = 5001
        // units. With the two characters already in the document the length becomes 5003.
        const QString pasted = QString(4999, u'字') + u"😀"_s;
        // The first two arguments are the start and end of the replaced range: 2, 2 inserts after
        // the opening text and 2, 5003 removes the paste again. The steps depend on their order,
        // since each works on the text the one before it left.
        const QList<std::pair<QString, std::function<bool()>>> steps{
            {u"paste"_s, [&] { return editor.applyLiveEditorPatch(2, 2, pasted); }},
            {u"undo"_s, [&] { return editor.applyLiveEditorPatch(2, 2 + int(pasted.size()), QString()); }},
            {u"redo"_s, [&] { return editor.applyLiveEditorPatch(2, 2, pasted); }},
        };
        for (const auto &[name, step] : steps) {
            QVERIFY2(step(), qPrintable(name));
            // The patch changes the live text; the flush publishes it, and the published text is
            // what the label is compared with.
            editor.flushLiveEditorText();
            QCOMPARE(row.lengthLabel()->text(), QString::number(editor.editorText().size()) + u" 字符"_s);
        }
        // The loop compares the label with the topic's own size. This fixed number also catches
        // both being wrong in the same way.
        QCOMPARE(row.lengthLabel()->text(), u"5003 字符"_s);
    }

    void narrowRowStacksWithoutDropping()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"01_正文卷/第1章_开端.md"_s, u"正文"_s));
        EditorStatusRow row(vault.model());
        row.resize(2000, 30);
        row.show();
        QVERIFY(!row.isStacked());
        row.resize(60, 60);
        QVERIFY(row.isStacked());
        // The casts give the braced list a single element type. The row was shown before, which
        // isVisible needs in order to be true for a child.
        for (QWidget *element :
             {static_cast<QWidget *>(row.lengthLabel()), static_cast<QWidget *>(row.locationLabel()),
              static_cast<QWidget *>(row.formatLabel()), static_cast<QWidget *>(row.saveStateLabel())})
            QVERIFY(element->isVisible());
        row.resize(2000, 30);
        QVERIFY(!row.isStacked());
    }

    void everyElementShowsItsSymbol()
    {
        VaultFixture vault;
        EditorTopic &editor = vault.editor();
        QVERIFY(vault.openDocument(u"a.md"_s, u"甲"_s));
        // Writing the file behind the editor's back and then checking the disk version is what
        // brings up the reload button and the disk status, whose symbols belong to the expected
        // list.
        vault.writeText(u"a.md"_s, u"外部改"_s);
        editor.checkDiskVersion(false, u"检查"_s);
        EditorStatusRow row(vault.model());
        row.show();
        // The helper returns the symbols sorted, so the expected list is alphabetical and says
        // nothing about their order in the row.
        QCOMPARE(sortedSymbols(row),
                 (QStringList{u"arrow.clockwise"_s, u"clock"_s, u"exclamationmark.arrow.triangle.2.circlepath"_s,
                              u"shippingbox"_s, u"textformat.size"_s}));
        QCOMPARE(symbolsMissingTheirIcon(row), QStringList());
    }

    void formatAndLocation_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("lastSavedInfo");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("location");
        QTest::newRow("no file") << QString() << QString() << u"旧文件兼容版式随 .norvelle 迁移"_s << QString();
        // The text of the last save takes the place of the path. When it is empty, as in the next
        // row, the path is shown.
        QTest::newRow("Markdown") << u"01_正文卷/第1章.md"_s << u"已保存 10:00"_s << u"Markdown"_s << u"已保存 10:00"_s;
        QTest::newRow("Markdown, nothing saved yet")
            << u"01_正文卷/第1章.md"_s << QString() << u"Markdown"_s << u"01_正文卷/第1章.md"_s;
        QTest::newRow("Typst") << u"书.typ"_s << QString() << u"Typst"_s << u"书.typ"_s;
        // A format other than Markdown or Typst gets the same legacy text as no file at all.
        QTest::newRow("plain text") << u"旧稿.txt"_s << QString() << u"旧文件兼容版式随 .norvelle 迁移"_s
                                    << u"旧稿.txt"_s;
    }

    void formatAndLocation()
    {
        QFETCH(QString, file);
        QFETCH(QString, lastSavedInfo);
        QFETCH(QString, format);
        QFETCH(QString, location);
        VaultFixture vault;
        if (!file.isEmpty()) {
            QVERIFY(vault.openDocument(file, u"正文"_s));
            vault.editor().lastSavedInfo = lastSavedInfo;
        }
        EditorStatusRow row(vault.model());
        row.show();
        // The document is 正文, two units, so the length is 2; with no file open the row still shows
        // a length of 0.
        QCOMPARE(row.lengthLabel()->text(), file.isEmpty() ? u"0 字符"_s : u"2 字符"_s);
        QCOMPARE(row.formatLabel()->text(), format);
        QCOMPARE(row.locationLabel()->isVisible(), !file.isEmpty());
        if (!file.isEmpty())
            QCOMPARE(row.locationLabel()->toolTip(), location);
        QVERIFY(!row.reloadButton()->isVisible());
        QVERIFY(!row.diskStatusLabel()->isVisible());
        QCOMPARE(row.saveStateLabel()->text(), u"已同步"_s);
    }

    void saveStateFollowsEdits()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"a.md"_s, u"甲"_s));
        EditorStatusRow row(vault.model());
        QCOMPARE(row.saveStateLabel()->text(), u"已同步"_s);
        QVERIFY(row.saveStateLabel()->styleSheet().isEmpty());
        vault.editor().editorSourceTextDidChange(u"甲乙"_s);
        QCOMPARE(row.saveStateLabel()->text(), u"未保存"_s);
        // Only the presence of a colour is checked, not which one, so the shade can change without
        // touching this test. In the synced state the style sheet is empty.
        QVERIFY(row.saveStateLabel()->styleSheet().contains(u"color"_s));
    }

    void reloadButton_data()
    {
        QTest::addColumn<bool>("edited");
        QTest::addColumn<int>("answer"); // -1: no question
        QTest::addColumn<QString>("diskStatus");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("buttonStays");
        // The answer is the index of the alert button: 0 confirms the reload, 1 cancels it, and -1
        // means that no question may be asked because there are no edits to lose.
        QTest::newRow("clean: no question") << false << -1 << u"检测到磁盘新版本"_s << u"外部改"_s << false;
        QTest::newRow("edited, reload confirmed")
            << true << 0 << u"磁盘有新版本，编辑区未重载"_s << u"外部改"_s << false;
        QTest::newRow("edited, cancelled") << true << 1 << u"磁盘有新版本，编辑区未重载"_s << u"甲改"_s << true;
    }

    void reloadButton()
    {
        QFETCH(bool, edited);
        QFETCH(int, answer);
        QFETCH(QString, diskStatus);
        QFETCH(QString, text);
        QFETCH(bool, buttonStays);
        VaultFixture vault;
        EditorTopic &editor = vault.editor();
        QVERIFY(vault.openDocument(u"a.md"_s, u"甲"_s));
        // The edit has to come before the disk check, because an edited document gets a different
        // disk status from a clean one.
        if (edited)
            editor.editorSourceTextDidChange(u"甲改"_s);
        vault.writeText(u"a.md"_s, u"外部改"_s);
        editor.checkDiskVersion(false, u"检查"_s);
        EditorStatusRow row(vault.model());
        row.show();
        QVERIFY(row.reloadButton()->isVisible());
        QVERIFY(row.diskStatusLabel()->isVisible());
        QCOMPARE(row.diskStatusLabel()->text(), diskStatus);
        // The answer is queued before the click, because the question is asked and answered while
        // click() runs.
        if (answer >= 0)
            vault.prompt().answerAlert(answer);

        row.reloadButton()->click();
        QCOMPARE(vault.prompt().asked().size(), answer >= 0 ? 1 : 0);
        if (answer >= 0)
            QCOMPARE(vault.prompt().asked().first().title, u"重新加载磁盘版本？"_s);
        QCOMPARE(editor.editorText(), text);
        // Cancelling leaves the conflict as it was: the button, the disk status and the unsaved
        // mark stay. A reload clears the three together.
        QCOMPARE(row.reloadButton()->isVisible(), buttonStays);
        QCOMPARE(row.diskStatusLabel()->isVisible(), buttonStays);
        QCOMPARE(row.saveStateLabel()->text(), buttonStays ? u"未保存"_s : u"已同步"_s);
        if (!buttonStays)
            QCOMPARE(vault.model().shell().statusText(), u"已重新加载磁盘版本"_s);
    }

    void deletedFileKeepsTheButton()
    {
        VaultFixture vault;
        EditorTopic &editor = vault.editor();
        QVERIFY(vault.openDocument(u"a.md"_s, u"甲"_s));
        QVERIFY(QFile::remove(vault.path(u"a.md"_s)));
        editor.checkDiskVersion(false, u"检查"_s);
        EditorStatusRow row(vault.model());
        row.show();
        QCOMPARE(row.diskStatusLabel()->text(), u"磁盘文件已不存在"_s);
        // The document has no edits, so no answer is prepared. The reload fails, the text in the
        // editor is kept, and the button stays for another try.
        row.reloadButton()->click();
        QCOMPARE(row.diskStatusLabel()->text(), u"磁盘重载失败"_s);
        QVERIFY(row.reloadButton()->isVisible());
        // Only the fixed start of the message is compared; the reason after the colon is left
        // open.
        QVERIFY(vault.model().shell().statusText().startsWith(u"重新加载磁盘版本失败："_s));
        QCOMPARE(editor.editorText(), u"甲"_s);
    }
};

QTEST_MAIN(TestEditorStatusRow)
#include "tst_editor_status_row.moc"
