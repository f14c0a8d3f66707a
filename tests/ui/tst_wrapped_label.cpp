/*
 * Holds WrappedLabel to the behaviour of a plain word-wrapped QLabel, for measured heights, size
 * hints and painted pixels. A test case is a function on QLabel, applied alike to a WrappedLabel
 * and to a plain label with the same starting text, so the expected values come from QLabel itself
 * and not from fixed numbers that would depend on the fonts. Labels are measured or painted,
 * changed and then compared again, because an answer kept from before a change is the error these
 * tests look for.
 */
#include <functional>
#include <memory>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include "ui/WrappedLabel.h"

using namespace Qt::StringLiterals;

namespace {

const QString kText = u"设置保留通用、外观、正文与预览、AI 服务、记录与安全。备份恢复、项目迁移在“同步与迁移”，"
                      u"规则包和成长候选在左侧“规则库”。"_s;

using Change = std::function<void(QLabel &)>;

// A plain word-wrapped label with the change, measured by QLabel alone.
std::unique_ptr<QLabel> plainLabel(const Change &change)
{
    // These settings have to match what WrappedLabel starts with, or the two would differ before
    // any change. The change comes last so that it can override them, as the cases that turn word
    // wrap off do.
    auto plain = std::make_unique<QLabel>();
    plain->setTextFormat(Qt::PlainText);
    plain->setWordWrap(true);
    plain->setText(kText);
    change(*plain);
    return plain;
}

int plainHeight(const Change &change, int width)
{
    // A new label for each measurement, so no earlier width or text can influence the expected
    // height.
    return plainLabel(change)->heightForWidth(width);
}

} // namespace

class TestWrappedLabel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A label measured after another one with the same text measures what
    // sets it apart, not the other one's kept answer.
    void aLabelLikeAnotherIsMeasuredForWhatDiffers_data()
    {
        QTest::addColumn<Change>("change");
        QTest::newRow("larger font") << Change([](QLabel &l) {
            QFont font = l.font();
            font.setPointSizeF(font.pointSizeF() * 1.6);
            l.setFont(font);
        });
        // The margin counts on both sides: at width 220 it leaves 220 - 2 * 18 = 184 pixels for
        // the text and adds 36 to the height.
        QTest::newRow("margin") << Change([](QLabel &l) { l.setMargin(18); });
        QTest::newRow("indent") << Change([](QLabel &l) { l.setIndent(60); });
        QTest::newRow("contents margins") << Change([](QLabel &l) { l.setContentsMargins(30, 4, 30, 4); });
        QTest::newRow("other text") << Change([](QLabel &l) { l.setText(l.text().repeated(3)); });
    }

    void aLabelLikeAnotherIsMeasuredForWhatDiffers()
    {
        QFETCH(Change, change);
        const int width = 220;
        WrappedLabel first(kText, nullptr);
        // Also fills whatever is kept for this text and width, before the second label asks for
        // the same.
        QCOMPARE(first.heightForWidth(width), plainHeight([](QLabel &) {}, width));
        const QSize firstHint = first.sizeHint();

        WrappedLabel second(kText, nullptr);
        change(second);
        const int expected = plainHeight(change, width);
        // Guards the case itself: if the change left the height as it was, an answer wrongly taken
        // from the first label would pass unnoticed.
        QVERIFY(expected != first.heightForWidth(width));
        QCOMPARE(second.heightForWidth(width), expected);

        const auto plain = plainLabel(change);
        QCOMPARE(second.sizeHint(), plain->sizeHint());
        QCOMPARE(second.minimumSizeHint(), plain->minimumSizeHint());
        // The first label's own answers are unchanged.
        QCOMPARE(first.sizeHint(), firstHint);
    }

    void aChangedFontIsMeasuredAgain()
    {
        const int width = 200;
        WrappedLabel label(kText, nullptr);
        const int before = label.heightForWidth(width);
        QFont font = label.font();
        font.setPointSizeF(font.pointSizeF() * 2);
        // The label has already answered for this width, so the old height must not come back for
        // the larger font.
        label.setFont(font);
        const int after = label.heightForWidth(width);
        QVERIFY(after > before);
        QCOMPARE(after, plainHeight([&font](QLabel &l) { l.setFont(font); }, width));
    }

    // A label resized through widths it has not had measures at each what
    // a plain QLabel measures, also after its text changed.
    void aResizedLabelMeasuresWhatAPlainLabelMeasures_data()
    {
        QTest::addColumn<Change>("change");
        // Applied after a first round of measurements, where "change" is applied before any.
        QTest::addColumn<Change>("then");
        const Change none = [](QLabel &) {};
        const Change shortText = [](QLabel &l) { l.setText(u"启动、保存和写作流程的基础偏好。"_s); };
        QTest::newRow("wrapped text") << none << none;
        QTest::newRow("one short line") << shortText << none;
        QTest::newRow("line breaks") << Change([](QLabel &l) {
            l.setText(u"题材护栏：题材中立\n- Canon 门：只在确认后写入\n- 审校：每章一次"_s);
        }) << none;
        // Across, the margins take 12 + 20 + 2 * 5 = 42 pixels, so a width of 300 leaves 258 for
        // the text.
        QTest::newRow("margins") << Change([](QLabel &l) {
            l.setText(u"启动、保存和写作流程的基础偏好。"_s);
            l.setMargin(5);
            l.setContentsMargins(12, 3, 20, 3);
        }) << none;
        QTest::newRow("right aligned, larger font") << Change([](QLabel &l) {
            l.setText(u"隐私模式只保存任务摘要，不保存正文上下文"_s);
            l.setAlignment(Qt::AlignRight | Qt::AlignBottom);
            QFont font = l.font();
            font.setPointSizeF(font.pointSizeF() * 1.4);
            l.setFont(font);
        }) << none;
        QTest::newRow("short text, then a longer one") << shortText << Change([](QLabel &l) { l.setText(kText); });
        QTest::newRow("long text, then a short one") << none << shortText;
        // A margin of 40 takes 80 pixels across, more than the whole label at the narrowest widths
        // measured.
        QTest::newRow("short text, then a margin") << shortText << Change([](QLabel &l) { l.setMargin(40); });
    }

    void aResizedLabelMeasuresWhatAPlainLabelMeasures()
    {
        QFETCH(Change, change);
        QFETCH(Change, then);
        WrappedLabel label(kText, nullptr);
        auto plain = plainLabel([](QLabel &) {});
        change(label);
        change(*plain);
        // Close neighbours (900 and 897, 420 and 419), steps down to very narrow, then jumps back
        // up, so an answer carried over from a nearby or earlier width is caught in both
        // directions.
        const int widths[] = {900, 897, 640, 420, 419, 300, 260, 200, 120, 60, 1200, 905, 333};
        for (int width : widths)
            QCOMPARE(label.heightForWidth(width), plain->heightForWidth(width));
        then(label);
        then(*plain);
        // One pixel more gives widths not asked before, except 419 + 1 = 420, which was measured
        // in the first round and must now follow the changed label.
        for (int width : widths)
            QCOMPARE(label.heightForWidth(width + 1), plain->heightForWidth(width + 1));
    }

    // Drawn from its kept lines, a label shows exactly what a plain QLabel
    // shows, first and again after a change.
    void aLabelPaintsWhatAPlainLabelPaints_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<Change>("change");
        QTest::addColumn<Change>("then");
        const Change none = [](QLabel &) {};
        QTest::newRow("wrapped") << QSize(220, 120) << none << none;
        QTest::newRow("narrower after") << QSize(220, 120) << none << Change([](QLabel &l) { l.resize(150, 160); });
        // Too low for the wrapped text, so the lines past the bottom edge are clipped.
        QTest::newRow("cut off below") << QSize(220, 30) << none << none;
        QTest::newRow("right and top") << QSize(260, 120)
                                       << Change([](QLabel &l) { l.setAlignment(Qt::AlignRight | Qt::AlignTop); })
                                       << none;
        // AlignCenter already includes AlignVCenter, so two vertical flags are set at once;
        // whatever QLabel makes of that is the expected picture.
        QTest::newRow("centred, bottom") << QSize(260, 140)
                                         << Change([](QLabel &l) { l.setAlignment(Qt::AlignCenter | Qt::AlignBottom); })
                                         << none;
        QTest::newRow("one line, not wrapped") << QSize(200, 30) << Change([](QLabel &l) {
            l.setWordWrap(false);
            l.setText(u"当前模板：小说默认 · 阅读本"_s);
        }) << none;
        QTest::newRow("tab") << QSize(260, 30) << Change([](QLabel &l) { l.setText(u"当前模板：\t阅读本"_s); }) << none;
        // The two line breaks in a row leave an empty line, which must keep its height.
        QTest::newRow("line breaks, margin") << QSize(240, 140) << Change([](QLabel &l) {
            l.setText(u"第一行\n第二行 with Latin words\n\n第四行"_s);
            l.setMargin(6);
        }) << none;
        QTest::newRow("other text, colour and font after") << QSize(240, 120) << none << Change([](QLabel &l) {
            l.setText(u"设置已保存；API Key 保存失败，新 Key 没有替换旧 Key"_s);
            QPalette palette = l.palette();
            // A colour changes no line break, yet the text must be drawn anew in red.
            palette.setColor(QPalette::WindowText, Qt::red);
            l.setPalette(palette);
            QFont font = l.font();
            font.setPointSizeF(font.pointSizeF() + 3);
            font.setWeight(QFont::DemiBold);
            l.setFont(font);
        });
        QTest::newRow("disabled") << QSize(220, 120) << Change([](QLabel &l) { l.setEnabled(false); }) << none;
        // Resized: the lines drawn again where they still hold, laid out again where not.
        const Change lineBreaks = [](QLabel &l) { l.setText(u"第一行\n第二行 with Latin words\n\n第四行"_s); };
        QTest::newRow("line breaks, wider and narrower after")
            << QSize(400, 140) << lineBreaks << Change([](QLabel &l) {
                   // The grab between the two resizes forces a paint at 520; without it only the
                   // last width, 90, would ever be painted.
                   l.resize(520, 140);
                   l.grab();
                   l.resize(90, 140);
               });
        QTest::newRow("wrapped, a little narrower after")
            << QSize(260, 120) << none << Change([](QLabel &l) { l.resize(257, 120); });
        QTest::newRow("wrapped, wider after")
            << QSize(220, 120) << none << Change([](QLabel &l) { l.resize(300, 120); });
        // The first paint shows only what fits in 30 pixels; made taller, the label must also show
        // the lines that were cut off.
        QTest::newRow("cut off, wider and then taller after") << QSize(220, 30) << none << Change([](QLabel &l) {
            l.resize(320, 30);
            l.grab();
            l.resize(320, 200);
        });
        QTest::newRow("one line, not wrapped, wider and narrower after") << QSize(200, 30) << Change([](QLabel &l) {
            l.setWordWrap(false);
            l.setText(u"当前模板：小说默认 · 阅读本"_s);
            // Aligned right, the line starts elsewhere at each width even though its text does not
            // change.
            l.setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }) << Change([](QLabel &l) {
            l.resize(330, 30);
            l.grab();
            l.resize(60, 30);
        });
    }

    void aLabelPaintsWhatAPlainLabelPaints()
    {
        QFETCH(QSize, size);
        QFETCH(Change, change);
        QFETCH(Change, then);
        WrappedLabel label(kText, nullptr);
        auto plain = plainLabel([](QLabel &) {});
        // The cast gives both list elements the type QLabel *, which the braced list needs.
        // Resizing comes before the change, in the same order for both labels.
        for (QLabel *l : {static_cast<QLabel *>(&label), plain.get()}) {
            l->resize(size);
            change(*l);
        }
        // grab() renders a widget that was never shown, and the images are compared pixel by
        // pixel. The second, identical comparison paints an unchanged label again, so lines kept
        // from the first paint must give the same picture.
        QCOMPARE(label.grab().toImage(), plain->grab().toImage());
        QCOMPARE(label.grab().toImage(), plain->grab().toImage());
        then(label);
        then(*plain);
        QCOMPARE(label.grab().toImage(), plain->grab().toImage());
    }
};

// Widgets need the QApplication that QTEST_MAIN creates; kText is built before it, which a QString
// allows.
QTEST_MAIN(TestWrappedLabel)
#include "tst_wrapped_label.moc"
