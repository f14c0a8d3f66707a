/*
 * Drives the divider widget directly, through its setters, show and hide, and synthetic mouse and
 * menu events, and checks what its getters report. Data rows feed the help text and hover tests,
 * while the others build their own handle. The state shared between tests is the application's
 * override cursor stack, which cursorDepth() measures. A test therefore has to leave that stack
 * empty, and cleanup() checks this. The last test also renders the widget into an image and
 * samples pixels.
 */
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include "editor/views/SplitResizeHandle.h"

using namespace Qt::StringLiterals;

namespace {

// How many cursors sit on the application's override stack (popped and pushed back).
int cursorDepth()
{
    QList<Qt::CursorShape> shapes;
    // Qt has no call for the depth of this stack, so it is emptied to be counted. Prepending puts
    // the bottom cursor first: a wait cursor under a resize cursor gives [wait, resize], and
    // pushing in that order rebuilds the same stack.
    while (QGuiApplication::overrideCursor()) {
        shapes.prepend(QGuiApplication::overrideCursor()->shape());
        QGuiApplication::restoreOverrideCursor();
    }
    for (Qt::CursorShape shape : shapes)
        QGuiApplication::setOverrideCursor(shape);
    return int(shapes.size());
}

} // namespace

// The column divider: hover cursor, highlight, help text and reset.
class TestSplitResizeHandle : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this after every test function and data row, so a leaked cursor fails the test
    // that left it instead of upsetting the next one.
    void cleanup() { QCOMPARE(cursorDepth(), 0); }

    void helpText_data()
    {
        QTest::addColumn<bool>("resizable");
        QTest::addColumn<bool>("withReset");
        QTest::addColumn<QString>("help");
        const QString label = u"拖动调整左侧项目栏宽度"_s;
        QTest::newRow("resizable with reset") << true << true << label + u"。双击或右键菜单可恢复默认宽度。"_s;
        QTest::newRow("resizable without reset") << true << false << label;
        // The help stays the bare label here although a double click still resets: the reset
        // sentence needs both flags.
        QTest::newRow("plain divider with reset") << false << true << label;
        QTest::newRow("plain divider") << false << false << label;
    }

    void helpText()
    {
        QFETCH(bool, resizable);
        QFETCH(bool, withReset);
        QFETCH(QString, help);
        int resets = 0;
        // Left empty when withReset is false, which is how the handle gets no reset action.
        std::function<void()> reset;
        if (withReset)
            reset = [&resets] { ++resets; };
        NORVELLESplitResizeHandle handle(true, u"拖动调整左侧项目栏宽度"_s, resizable, reset);
        QCOMPARE(handle.helpText(), help);
        QCOMPARE(handle.toolTip(), help);
        QCOMPARE(handle.accessibleName(), u"拖动调整左侧项目栏宽度"_s);
        QCOMPARE(handle.width(), NORVELLESplitResizeHandle::kThickness);
        // A double click resets whenever there is a reset action, resizable or not.
        QTest::mouseDClick(&handle, Qt::LeftButton);
        QCOMPARE(resets, withReset ? 1 : 0);
        QCOMPARE(handle.contextMenuPolicy(), withReset ? Qt::DefaultContextMenu : Qt::NoContextMenu);
    }

    void contextMenuResets()
    {
        int resets = 0;
        NORVELLESplitResizeHandle handle(true, u"拖动调整右侧 AI 面板宽度"_s, true, [&resets] { ++resets; });
        handle.show();
        // Has to be queued before the event is sent: sendEvent is synchronous, and the lambda runs
        // from the event loop that spins while the menu is open.
        QTimer::singleShot(0, [&] {
            auto *menu = handle.findChild<QMenu *>();
            QVERIFY(menu);
            QCOMPARE(menu->actions().size(), 1);
            QCOMPARE(menu->actions().first()->text(), u"恢复默认宽度"_s);
            menu->actions().first()->trigger();
            // Triggering the action from code does not dismiss the menu, so it is closed here to
            // let sendEvent return.
            menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(4, 4), handle.mapToGlobal(QPoint(4, 4)));
        QCoreApplication::sendEvent(&handle, &event);
        QCOMPARE(resets, 1);
    }

    void hoverPushesOnceAndPopsOnce_data()
    {
        QTest::addColumn<bool>("horizontal");
        QTest::addColumn<int>("shape");
        QTest::newRow("left-right border") << true << int(Qt::SizeHorCursor);
        QTest::newRow("upper-lower border") << false << int(Qt::SizeVerCursor);
    }

    void hoverPushesOnceAndPopsOnce()
    {
        QFETCH(bool, horizontal);
        QFETCH(int, shape);
        NORVELLESplitResizeHandle handle(horizontal, u"分隔"_s, true);
        handle.setHovering(true);
        handle.setHovering(true); // reported twice: one push
        QCOMPARE(cursorDepth(), 1);
        QCOMPARE(int(QGuiApplication::overrideCursor()->shape()), shape);
        QVERIFY(handle.isHighlighted());
        handle.setHovering(false);
        handle.setHovering(false); // and one pop
        QCOMPARE(cursorDepth(), 0);
        QVERIFY(!handle.isHovering());
    }

    void disappearingWhileHoveredPopsOnce()
    {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor); // someone else's cursor stays
        NORVELLESplitResizeHandle handle(true, u"分隔"_s, true);
        handle.show();
        handle.setHovering(true);
        QCOMPARE(cursorDepth(), 2);
        handle.hide();
        QCOMPARE(cursorDepth(), 1);
        QVERIFY(!handle.isHovering());
        // A late leave report after hiding must not pop again, or it would take the wait cursor.
        handle.setHovering(false);
        QCOMPARE(cursorDepth(), 1);
        {
            // Destroyed at the end of this scope while still hovered, so destruction has to give
            // the cursor back.
            NORVELLESplitResizeHandle removed(true, u"分隔"_s, true);
            removed.setHovering(true);
            QCOMPARE(cursorDepth(), 2);
        }
        QCOMPARE(cursorDepth(), 1);
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        QGuiApplication::restoreOverrideCursor();
    }

    void plainDividerIgnoresHover()
    {
        NORVELLESplitResizeHandle handle(true, u"设置侧栏分隔线"_s, false);
        const QColor dots = handle.dotColor();
        handle.setHovering(true);
        QCOMPARE(cursorDepth(), 0);
        QVERIFY(!handle.isHovering());
        QVERIFY(!handle.isHighlighted());
        handle.setActive(true);
        QVERIFY(!handle.isHighlighted());
        QCOMPARE(handle.dotColor(), dots);
        QCOMPARE(handle.dotColor().alphaF(), handle.palette().color(QPalette::Mid).alphaF() * 0.40f);
    }

    void activeDragHighlightsWithoutHover()
    {
        NORVELLESplitResizeHandle handle(true, u"分隔"_s, true);
        handle.setAccentColor(QColor(200, 100, 0));
        QCOMPARE(handle.washColor().alpha(), 0);
        QCOMPARE(handle.lineWidth(), 1.0);
        handle.setActive(true);
        QVERIFY(!handle.isHovering());
        QVERIFY(handle.isHighlighted());
        QCOMPARE(handle.lineWidth(), 2.0);
        // rgb() leaves alpha out, so this compares the color channels only; the next check covers
        // alpha.
        QCOMPARE(handle.washColor().rgb(), QColor(200, 100, 0).rgb());
        QVERIFY(qAbs(handle.washColor().alphaF() - 0.10) < 0.01);
        QVERIFY(qAbs(handle.lineColor().alphaF() - 0.58) < 0.01);
        QVERIFY(qAbs(handle.dotColor().alphaF() - 0.58 * 0.95) < 0.01);
        QCOMPARE(cursorDepth(), 0);
        // The wash fills the strip beside the line.
        handle.resize(12, 200);
        QImage image(handle.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        // DrawChildren without DrawWindowBackground keeps the palette background out, so the
        // sampled alpha comes from the handle's own painting.
        handle.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const QColor wash = image.pixelColor(1, 100);
        QVERIFY(qAbs(wash.alphaF() - 0.10) < 0.02);
        // At alpha 0.10 (about 26 of 255) a red of 200 is stored premultiplied as about 20 and
        // reads back near 196, so an exact match is not possible.
        QVERIFY(qAbs(wash.red() - 200) < 12);
        // Column 6 is the middle of the 12 wide strip; the wash alone, at 0.10, could not reach
        // 0.5.
        QVERIFY(image.pixelColor(6, 100).alphaF() > 0.5);
    }
};

// The Q_OBJECT class lives in a .cpp, so its moc output has to be included after it.
QTEST_MAIN(TestSplitResizeHandle)
#include "tst_split_resize_handle.moc"
