#include <QTest>

#include "ai/review/DraftPlaceholder.h"

using namespace Qt::StringLiterals;

namespace {

// Four lines of 22 characters and a signature: 94 characters in all.
QString poem94()
{
    const QString line = u"山月照我归来时，旧城的灯火一盏一盏地熄灭了。"_s;
    QString poem;
    for (int i = 0; i < 4; ++i)
        poem += line + u"\n"_s;
    return poem + u"——《夜归》"_s;
}

} // namespace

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
        // The writer's own lines are prose, however short: a poem of 94
        // characters, 120 characters of prose, a single line.
        QTest::newRow("a poem of 94 characters under the template")
            << heading + u"\n\n"_s + target + u"\n\n正文从这里开始。\n\n"_s + poem94() << false;
        QTest::newRow("120 written characters") << heading + u"\n\n"_s + QString(120, u'雨') << false;
        QTest::newRow("one short line") << heading + u"\n\n他走了。"_s << false;
        QTest::newRow("typed on at the opening line") << heading + u"\n正文从这里开始。他推门进来。"_s << false;
        // Lines split at every break: CR LF, CR and U+2028 alike; blanks never count.
        QTest::newRow("template lines over CR LF, CR and U+2028")
            << heading + u"\r\n"_s + target + u"\r正文从这里开始。\u2028 　"_s << true;
        QTest::newRow("a line of the writer's after CR")
            << heading + u"\r\n"_s + target + u"\r正文从这里开始。\u2028雨"_s << false;
        // What the template's instructions leave is no prose; beside prose it is.
        QTest::newRow("a template phrase alone") << heading + u"\n当前正文为空，请根据章节定位写出可接续的开场。\n"_s
                                                 << true;
        QTest::newRow("the target line without its mark")
            << heading + u"\n本章字数/体量目标：总纲未写明本章字数/体量目标，请根据卷级目标、本章功能和场景密度补出稳妥字数范围。"_s
            << true;
        QTest::newRow("a template phrase beside prose")
            << QString(300, u'雨') + u"\n当前正文为空\n"_s + QString(294, u'雨') << false;
        QTest::newRow("template phrases past 600") << QString(601, u'雨') + u"当前正文为空\n"_s << false;
        QTest::newRow("a scene break alone") << heading + u"\n\n* * *\n……\n"_s << true;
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
