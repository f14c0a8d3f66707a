/*
 * Builds an EditorSourceToolbar on the model of a VaultFixture and compares its labels, buttons
 * and renderer entries with fixed texts. State goes in through published fields of the editor and
 * Typst topics, through setMetrics or through a click, and comes out through the bar's accessors.
 * A slot ending in _data fills the table for the slot of the same name, whose body then runs once
 * per row. Test bodies declare the fixture before the widgets, so the widgets are destroyed while
 * the model still exists.
 */
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "editor/EditorTopic.h"
#include "editor/views/EditorToolbarLabel.h"
#include "editor/views/EditorToolbarViews.h"
#include "editor/views/ElidedLabel.h"
#include "support/VaultFixture.h"
#include "typst/TypstTopic.h"

using namespace Qt::StringLiterals;

// QTest::addColumn and QFETCH carry table values by their meta type, so the two enums used as
// columns are declared to it.
Q_DECLARE_METATYPE(EditorPreviewRenderer)
Q_DECLARE_METATYPE(RichEditorMode)

namespace {

// Returns the index of the entry that carries the checkmark symbol, -1 if there is none and -2 if
// there are several. It reads the "symbol" property and not QAction::isChecked, so it judges the
// mark that is set on the entry. With marks on none, none and the third entry it returns 2.
int checkedEntry(const EditorSourceToolbar &bar)
{
    const QList<QAction *> actions = bar.rendererActions();
    int checked = -1;
    for (int i = 0; i < actions.size(); ++i) {
        if (actions.at(i)->property("symbol").toString() == u"checkmark.circle.fill") {
            if (checked >= 0)
                return -2; // more than one
            checked = i;
        }
    }
    return checked;
}

} // namespace

// The format bar of Markdown and Typst documents: its texts, its arrangement
// at the column's breakpoint, and the two actions it offers.
class TestEditorSourceToolbar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textsFollowDocumentAndRenderer_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("text");
        QTest::addColumn<EditorPreviewRenderer>("override");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("compileShown");
        QTest::addColumn<QString>("compileTip");
        QTest::addColumn<QString>("typstEntry");
        QTest::addColumn<int>("checked");

        // The tip depends on the document and not on whether the button shows: the Markdown row
        // hides the button and still expects the conversion tip.
        const QString convertTip = u"保存当前文稿，将内容转换为 Typst 并生成书籍预览"_s;
        const QString typstTip = u"保存当前 Typst 源文档并生成书籍预览"_s;
        QTest::newRow("Markdown, automatic")
            << u"01_正文卷/第1章.md"_s << u"正文"_s << EditorPreviewRenderer::automatic << u"Markdown 写作"_s
            << u"doc.text"_s << u"可编辑 Markdown · @ 引用 · 预览可对照"_s << false << convertTip
            << u"Typst 书籍预览（转换 Markdown）"_s << 0;
        QTest::newRow("Typst chapter draft")
            << u"书稿/第1章.typ"_s << QString() << EditorPreviewRenderer::automatic << u"章节稿"_s
            << u"text.book.closed"_s << u"书籍预览未生成"_s << true << typstTip << u"Typst 书籍预览"_s << 0;
        QTest::newRow("Typst main document")
            << u"书稿/全书.typ"_s << u"#set page(paper: \"a5\")\n正文"_s << EditorPreviewRenderer::automatic
            << u"Typst 主文档"_s << u"text.book.closed"_s << u"书籍预览未生成"_s << true << typstTip
            << u"Typst 书籍预览"_s << 0;
        // With the Typst renderer on a file of another kind, the status ends in the compile
        // status. The body publishes 书籍预览未生成, and the bar puts the conversion note and "不改后缀"
        // before it.
        QTest::newRow("Markdown through Typst")
            << u"01_正文卷/第1章.md"_s << u"正文"_s << EditorPreviewRenderer::typst << u"书籍预览"_s
            << u"text.book.closed"_s << u"Markdown 转书籍预览 · 不改后缀 · 书籍预览未生成"_s << true << convertTip
            << u"Typst 书籍预览（转换 Markdown）"_s << 2;
        QTest::newRow("plain text through Markdown")
            << u"旧稿.txt"_s << u"正文"_s << EditorPreviewRenderer::markdown << u"Markdown 写作"_s << u"doc.text"_s
            << u"高级：Markdown 预览 · 不改后缀"_s << false << convertTip << u"Typst 书籍预览（转换文本）"_s << 1;
        // An empty file name means that no document is opened. The bar then words its entry for
        // text, just as it does for the .txt row.
        QTest::newRow("no file, Typst") << QString() << QString() << EditorPreviewRenderer::typst << u"书籍预览"_s
                                        << u"text.book.closed"_s << u"文本转书籍预览 · 不改后缀 · 书籍预览未生成"_s
                                        << true << convertTip << u"Typst 书籍预览（转换文本）"_s << 2;
    }

    void textsFollowDocumentAndRenderer()
    {
        QFETCH(QString, file);
        QFETCH(QString, text);
        QFETCH(EditorPreviewRenderer, override);
        QFETCH(QString, title);
        QFETCH(QString, symbol);
        QFETCH(QString, status);
        QFETCH(bool, compileShown);
        QFETCH(QString, compileTip);
        QFETCH(QString, typstEntry);
        QFETCH(int, checked);

        VaultFixture vault;
        if (!file.isEmpty())
            QVERIFY(vault.openDocument(file, text));
        // Both fields are set before the bar is built, so this test covers the texts a new bar
        // starts with. The compile status is fixed here because several rows expect it inside
        // their status text.
        vault.editor().editorPreviewRendererOverride = override;
        vault.model().typst().typstCompileStatus = u"书籍预览未生成"_s;
        EditorSourceToolbar bar(vault.model());
        bar.resize(1400, 40);
        bar.show();

        QCOMPARE(bar.modeLabel()->text(), title);
        QCOMPARE(bar.modeLabel()->symbol(), symbol);
        // fullText is the status before any shortening, so the comparison does not depend on fonts
        // or on the width of the bar.
        QCOMPARE(bar.statusLabel()->fullText(), status);
        // isVisibleTo asks whether the button would show along with the bar, whatever the state of
        // the window around it.
        QCOMPARE(bar.compileButton()->isVisibleTo(&bar), compileShown);
        QCOMPARE(bar.compileButton()->toolTip(), compileTip);
        QCOMPARE(bar.rendererActions().size(), 3);
        QCOMPARE(bar.rendererActions().at(0)->text(), u"自动按文件类型"_s);
        QCOMPARE(bar.rendererActions().at(1)->text(), u"Markdown 预览"_s);
        QCOMPARE(bar.rendererActions().at(2)->text(), typstEntry);
        QCOMPARE(checkedEntry(bar), checked);
        QCOMPARE(bar.rendererMenuButton()->text(), QString());
        QCOMPARE(bar.rendererMenuButton()->property("symbol").toString(), u"ellipsis.circle"_s);
        QCOMPARE(bar.rendererMenuButton()->toolTip(),
                 u"临时切换当前文件预览后端，不改后缀；Markdown 可转换为 Typst 书籍预览。"_s);
    }

    void modeTextFollowsEditorMode_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<RichEditorMode>("mode");
        QTest::addColumn<QString>("expected");
        QTest::newRow("writing") << u"第1章.typ"_s << RichEditorMode::edit << u"写作"_s;
        QTest::newRow("Typst preview") << u"第1章.typ"_s << RichEditorMode::preview << u"书籍预览"_s;
        QTest::newRow("Markdown preview") << u"第1章.md"_s << RichEditorMode::preview << u"只读预览"_s;
    }

    void modeTextFollowsEditorMode()
    {
        QFETCH(QString, file);
        QFETCH(RichEditorMode, mode);
        QFETCH(QString, expected);
        VaultFixture vault;
        QVERIFY(vault.openDocument(file, u"正文"_s));
        EditorSourceToolbar bar(vault.model());
        // The mode changes after the bar exists and the label is read at once, without a turn of
        // the event loop, so the bar has to follow the published mode synchronously.
        vault.editor().editorMode = mode;
        QCOMPARE(bar.modeTextLabel()->text(), expected);
    }

    void compactBreakpoint_data()
    {
        QTest::addColumn<double>("columnWidth");
        QTest::addColumn<int>("padding");
        QTest::addColumn<QString>("compileTitle");
        // The breakpoint belongs to the regular side: 760.0 keeps padding 8 and the button's
        // title, while 759.9 already gives padding 6 and a button with its symbol only.
        QTest::newRow("760 is regular") << 760.0 << 8 << u"生成预览"_s;
        QTest::newRow("759.9 is compact") << 759.9 << 6 << QString();
    }

    void compactBreakpoint()
    {
        QFETCH(double, columnWidth);
        QFETCH(int, padding);
        QFETCH(QString, compileTitle);
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"第1章.typ"_s, QString()));
        EditorSourceToolbar bar(vault.model());
        bar.resize(740, 40);
        bar.show();
        // The column's width arrives through setMetrics and not from the bar's own size, which is
        // 740 in both rows. Checking next that the bar is not stacked makes sure that a missing
        // title comes from the compact column.
        bar.setMetrics(EditorMetrics{columnWidth});
        QVERIFY(!bar.isStacked());
        QCOMPARE(bar.padding(), padding);
        QCOMPARE(bar.contentsMargins().left(), padding);
        QCOMPARE(bar.compileButton()->text(), compileTitle);
        QCOMPARE(bar.compileButton()->property("symbol").toString(), u"play.rectangle"_s);
    }

    void tooNarrowRowStacksEvenInARegularColumn()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"第1章.typ"_s, QString()));
        // Adjacent literals are joined before repeated(3) applies, so the whole sentence appears
        // three times, too long for two lines at a width of 800.
        vault.model().typst().typstCompileStatus =
            u"书籍预览失败：第 12 行的 #set par(first-line-indent: 2em) 不被这个版本的排版引擎接受，"
            u"请检查模板里的段落设置是否写成了这个版本支持的形式，已保留上次成功的预览，修改后再点生成预览"_s.repeated(
                3);
        // Placed in a column as the centre view does, so its height follows its content.
        QWidget column;
        auto *layout = new QVBoxLayout(&column);
        auto *placed = new EditorSourceToolbar(vault.model());
        EditorSourceToolbar &bar = *placed;
        layout->addWidget(placed);
        // The stretch takes up the spare height of the column, so the bar gets the height its
        // content asks for and not the full 300.
        layout->addStretch(1);
        bar.setMetrics(EditorMetrics{800});
        column.resize(800, 300);
        column.show();
        QVERIFY(QTest::qWaitForWindowExposed(&column));
        QVERIFY(bar.isStacked());
        // Symbol only in the stacked column, although the column is regular.
        QCOMPARE(bar.compileButton()->text(), QString());
        QVERIFY(bar.compileButton()->isVisibleTo(&bar));
        QVERIFY(bar.rendererMenuButton()->isVisibleTo(&bar));
        QVERIFY(bar.modeLabel()->isVisibleTo(&bar));
        // The long status takes a second line, never a third.
        QTRY_COMPARE(bar.statusLabel()->text().count(QChar::LineSeparator), 1);
        QVERIFY(bar.statusLabel()->text().endsWith(u"…"_s));
        // The height is polled because the layout may need further events before it gives the
        // label its second line.
        QTRY_VERIFY(bar.statusLabel()->height() >= 2 * bar.statusLabel()->fontMetrics().lineSpacing());

        // A short status brings the single row back, and the title returns with it, because 800 is
        // a regular column.
        vault.model().typst().typstCompileStatus = u"书籍预览已更新"_s;
        QVERIFY(!bar.isStacked());
        QCOMPARE(bar.compileButton()->text(), u"生成预览"_s);
    }

    void choosingAnEntrySetsTheOverrideOnce()
    {
        VaultFixture vault;
        QVERIFY(vault.openDocument(u"01_正文卷/第1章.md"_s, u"正文"_s));
        EditorSourceToolbar bar(vault.model());
        QSignalSpy changes(&vault.editor(), &Topic::changed);
        // Topic::changed reports changes of other fields of the topic too, so the total of the spy
        // would not do. This counts the signals whose first argument is the address of the
        // override field; each match adds 1.
        const auto overrideWrites = [&] {
            int count = 0;
            for (const QList<QVariant> &change : changes)
                count += change.at(0).value<const PublishedBase *>() == &vault.editor().editorPreviewRendererOverride;
            return count;
        };

        bar.rendererActions().at(2)->trigger();
        QCOMPARE(vault.editor().editorPreviewRendererOverride(), EditorPreviewRenderer::typst);
        QCOMPARE(overrideWrites(), 1);
        QCOMPARE(checkedEntry(bar), 2);
        QCOMPARE(bar.modeLabel()->text(), u"书籍预览"_s);
        QVERIFY(bar.compileButton()->isVisibleTo(&bar));

        // The checked entry again changes nothing.
        bar.rendererActions().at(2)->trigger();
        QCOMPARE(overrideWrites(), 1);

        bar.rendererActions().at(0)->trigger();
        QCOMPARE(vault.editor().editorPreviewRendererOverride(), EditorPreviewRenderer::automatic);
        QCOMPARE(checkedEntry(bar), 0);
        // Back on automatic, the bar shows the same status as a Markdown document that never had
        // an override.
        QCOMPARE(bar.statusLabel()->fullText(), u"可编辑 Markdown · @ 引用 · 预览可对照"_s);
    }

    void compileButtonAsksForThePreview()
    {
        VaultFixture vault;
        // The override makes the compile button apply although no document is open. The click then
        // publishes 没有打开章节稿 as the compile status, and the bar shows it behind its conversion
        // note.
        vault.editor().editorPreviewRendererOverride = EditorPreviewRenderer::typst;
        EditorSourceToolbar bar(vault.model());
        bar.compileButton()->click();
        // Without an open document the preview itself says so.
        QCOMPARE(vault.model().typst().typstCompileStatus(), u"没有打开章节稿"_s);
        QCOMPARE(bar.statusLabel()->fullText(), u"文本转书籍预览 · 不改后缀 · 没有打开章节稿"_s);
    }
};

// The class with Q_OBJECT is defined in a source file and not in a header, so the moc output has
// to be included after it.
QTEST_MAIN(TestEditorSourceToolbar)
#include "tst_editor_source_toolbar.moc"
