/*
 * Sends wheel events to combo boxes and spin boxes and checks two things: whether the event was
 * accepted and whether the value moved. The guard is installed once, before the first test creates
 * a control, and stays in force for all of them. One test takes the version picker inside the
 * review panel, without focus and then with it; the other builds bare controls inside and outside
 * a scroll area.
 */
#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "ai/review/AIReviewTopic.h"
#include "ai/review/views/AIReviewPanel.h"
#include "app/ShellTopic.h"
#include "support/VaultFixture.h"
#include "ui/WheelFocusGuard.h"
#include "ui/shell/RightPanelView.h"

using namespace Qt::StringLiterals;

namespace {

// One notch of the wheel over the middle of `widget`, downwards; whether
// anything took it.
bool wheelOver(QWidget *widget)
{
    const QPointF at = QRectF(widget->rect()).center();
    // An angle of -120 is one standard wheel step towards the user. It lowers a spin box by one
    // and moves a combo box to its next entry.
    QWheelEvent wheel(at, widget->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // sendEvent returns only after delivery, so the accepted flag can be read at once.
    QApplication::sendEvent(widget, &wheel);
    return wheel.isAccepted();
}

} // namespace

// Scrolling a panel past a combo box or a spin box never changes it: the
// wheel is theirs only while they have the focus.
class TestWheelFocusGuard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { WheelFocusGuard::install(); }

    // The review panel in the right panel's scroll: the version picker.
    void theReviewPanelsVersionPicker()
    {
        VaultFixture vault;
        AppModel &app = vault.model();
        QVERIFY(vault.openDocument(u"01_正文卷/第1章_初见_正文.md"_s, u"第一段。\n\n第二段。\n"_s));
        // The proposal has to give the picker a second version; with a single entry the wheel
        // could change nothing and the test would prove nothing.
        vault.proposeForOpenDocument(u"第一段。\n\n第二段改写，多写了几句，让它长一些。\n\n第三段。\n"_s);
        app.shell().rightPanelMode = RightPanelMode::aiReview;
        RightPanelView panel(app);
        panel.resize(380, 700);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        auto *picker = panel.page()->findChild<QComboBox *>(u"versionPicker"_s);
        QVERIFY(picker);
        QVERIFY(picker->count() > 1);
        // The guard's case needs a scroll area around the control: the last row of the other test
        // shows that a combo box outside one keeps the wheel.
        QVERIFY(qobject_cast<QAbstractScrollArea *>(panel.page()));
        const int before = picker->currentIndex();
        const QString chosen = app.aiReview().aiReview().selectedVariantID;

        QVERIFY(!wheelOver(picker));
        QCOMPARE(picker->currentIndex(), before);
        QCOMPARE(app.aiReview().aiReview().selectedVariantID, chosen);
        QVERIFY(!picker->hasFocus());
        // A combo box starts with Qt::WheelFocus, under which turning the wheel over it also gives
        // it the focus. StrongFocus leaves only click and Tab.
        QCOMPARE(picker->focusPolicy(), Qt::StrongFocus);

        // Chosen by the writer (focused), the wheel is the picker's again.
        picker->setFocus(Qt::MouseFocusReason);
        // The focus may arrive through the event loop, so this waits instead of checking once.
        QTRY_VERIFY(picker->hasFocus());
        QVERIFY(wheelOver(picker));
        // A downward step needs a later entry to go to, so the picker must not already stand on
        // its last one.
        QVERIFY(picker->currentIndex() != before);
    }

    void otherControls_data()
    {
        QTest::addColumn<bool>("spinBox");
        QTest::addColumn<bool>("scrolled");
        QTest::newRow("a spin box in a scrolled panel") << true << true;
        QTest::newRow("a combo box in a scrolled panel") << false << true;
        QTest::newRow("a combo box outside any scroll keeps the wheel") << false << false;
    }

    void otherControls()
    {
        QFETCH(bool, spinBox);
        QFETCH(bool, scrolled);
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        QWidget *control = nullptr;
        if (spinBox) {
            auto *spin = new QSpinBox(content);
            spin->setRange(0, 10);
            // In the middle of the range, so a step has room to show: 5 would become 4. The combo
            // box starts at 0 and would go to 1.
            spin->setValue(5);
            control = spin;
        } else {
            auto *combo = new QComboBox(content);
            combo->addItems({u"原始生成"_s, u"轻整理版"_s, u"拼接预览"_s});
            control = combo;
        }
        layout->addWidget(control);
        if (scrolled) {
            auto *scroll = new QScrollArea(&window);
            // The scroll area takes ownership of the content, as the window does through its
            // layout in the other branch, so nothing is deleted by hand.
            scroll->setWidget(content);
            column->addWidget(scroll);
        } else {
            column->addWidget(content);
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Reads either control through one call. The cast holds because a control that is not a
        // spin box was made as a combo box above.
        const auto value = [control] {
            if (auto *spin = qobject_cast<QSpinBox *>(control))
                return spin->value();
            return static_cast<QComboBox *>(control)->currentIndex();
        };
        const int before = value();
        // Both results hang on the scroll area: inside one the event is refused and the value
        // stays, outside it the event is taken and the value changes.
        QCOMPARE(wheelOver(control), !scrolled);
        QCOMPARE(value() == before, scrolled);
    }
};

QTEST_MAIN(TestWheelFocusGuard)
#include "tst_wheel_focus_guard.moc"
