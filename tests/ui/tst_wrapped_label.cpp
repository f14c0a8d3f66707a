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
    auto plain = std::make_unique<QLabel>();
    plain->setTextFormat(Qt::PlainText);
    plain->setWordWrap(true);
    plain->setText(kText);
    change(*plain);
    return plain;
}

int plainHeight(const Change &change, int width)
{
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
        QCOMPARE(first.heightForWidth(width), plainHeight([](QLabel &) {}, width));
        const QSize firstHint = first.sizeHint();

        WrappedLabel second(kText, nullptr);
        change(second);
        const int expected = plainHeight(change, width);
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
        label.setFont(font);
        const int after = label.heightForWidth(width);
        QVERIFY(after > before);
        QCOMPARE(after, plainHeight([&font](QLabel &l) { l.setFont(font); }, width));
    }
};

QTEST_MAIN(TestWrappedLabel)
#include "tst_wrapped_label.moc"
