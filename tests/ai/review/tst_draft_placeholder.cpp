#include <QTest>

#include "ai/review/DraftPlaceholder.h"

using namespace Qt::StringLiterals;

// Whether a chapter body is still a placeholder: the one test of a written chapter.
class TestDraftPlaceholder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void placeholder_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("placeholder");
        const QString heading = u"# 第3章《雨夜》"_s;
        const QString target = u"> 本章字数 / 体量目标：3000 字"_s;
        QTest::newRow("empty") << QString() << true;
        QTest::newRow("the draft template") << heading + u"\n\n"_s + target + u"\n\n正文从这里开始。\n"_s << true;
        QTest::newRow("the novel template's starter body")
            << u"# 第01章 异常进入日常\n\n> 正文候选区。请让 AI 根据主纲和细纲生成候选，接受前不要覆盖正式正文。\n"_s
            << true;
        QTest::newRow("120 written characters") << heading + u"\n\n"_s + QString(120, u'雨') << true;
        QTest::newRow("121 written characters") << heading + u"\n\n"_s + QString(121, u'雨') << false;
        // Lines split at every break: CR LF, CR and U+2028 alike; blanks never count.
        QTest::newRow("121 over CR LF, CR and U+2028")
            << heading + u"\r\n"_s + QString(40, u'雨') + u"\r"_s + QString(40, u'雨') + u"\u2028 　"_s +
                   QString(41, u'雨')
            << false;
        QTest::newRow("a template phrase left in 600")
            << QString(300, u'雨') + u"\n当前正文为空\n"_s + QString(294, u'雨') << true;
        QTest::newRow("a template phrase past 600")
            << QString(601, u'雨') + u"\n当前正文为空\n"_s << false;
        QTest::newRow("the template's lines do not count")
            << heading + u"\n"_s + target + u"\n正文从这里开始。\n"_s + QString(119, u'雨') << true;
    }

    void placeholder()
    {
        QFETCH(QString, text);
        QFETCH(bool, placeholder);
        QCOMPARE(isPlaceholderChapterDraft(text), placeholder);
    }
};

QTEST_GUILESS_MAIN(TestDraftPlaceholder)
#include "tst_draft_placeholder.moc"
