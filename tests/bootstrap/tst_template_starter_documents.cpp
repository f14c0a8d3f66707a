/*
 * Checks the texts built from a novel template's manifest: the master outline and the starter
 * documents. The first test compares whole documents with golden files. The data-driven one
 * changes single manifest fields and compares just the section under one heading, which
 * sectionLines() cuts out of the generated text. Both start from builtIn(), so the expected
 * headings and genres depend on the order of the built-in list.
 */
#include <QTest>

#include "bootstrap/BootstrapRecords.h"
#include "bootstrap/TemplateStarterDocuments.h"
#include "support/GoldenText.h"

using namespace Qt::StringLiterals;

// Before the first use of the type in a test row (clang refuses it after).
Q_DECLARE_METATYPE(NovelTemplateManifest)

namespace {

// Returns a copy, so a test can change its manifest without touching another row's. The index must
// lie inside the built-in list, because at() does not accept one outside it.
NovelTemplateManifest builtIn(int index)
{
    return builtInNovelTemplates().at(index);
}

// The lines that follow the line `heading` up to the next heading.
QStringList sectionLines(const QString &document, const QString &heading)
{
    // The heading must equal a whole line. "## A\n\n- x\n\n## B" read for "## A" gives {"", "- x",
    // ""}: the blank lines around the body are part of the result, so the expected lists below
    // contain them.
    const QStringList all = document.split(u'\n');
    const qsizetype start = all.indexOf(heading);
    // A missing heading gives a marker line instead of an empty list, so it cannot be mistaken for
    // a section without lines.
    if (start < 0)
        return {u"<no heading>"_s};
    QStringList out;
    // Only a second-level heading ends the section. A "### " line does not start with "## " and
    // stays in the result.
    for (qsizetype i = start + 1; i < all.size() && !all[i].startsWith(u"## "_s); ++i)
        out.append(all[i]);
    return out;
}

} // namespace

// The starter documents of a vault made from a template.
class TestTemplateStarterDocuments : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theFirstTemplateGivesItsGoldens()
    {
        const NovelTemplateManifest t = builtIn(0);
        // The golden text is the generated text plus one newline, here and for the starter
        // documents below.
        QCOMPARE_GOLDEN(novelTemplateMasterOutline(u"星门"_s, t) + u'\n', u"bootstrap/starter/Synopsis.md"_s);
        const QList<EngineeringDocument> documents = novelTemplateStarterDocuments(t);
        const QStringList paths{u"00_大纲与设定/模板说明.md"_s, u"00_大纲与设定/待补内容清单.md"_s,
                                u"00_大纲与设定/Storygraph种子表.md"_s, u"01_正文卷/第01章_异常进入日常_细纲.md"_s,
                                u"01_正文卷/第01章_异常进入日常_正文.md"_s,
                                u"01_正文卷/第01章_异常进入日常_交接记录.md"_s};
        // Comparing the sizes first keeps paths[i] in range, since a failed comparison leaves the
        // test function. The order of the documents is fixed too: the data-driven test picks them
        // by index.
        QCOMPARE(documents.size(), paths.size());
        for (qsizetype i = 0; i < documents.size(); ++i) {
            QCOMPARE(documents[i].relativePath, paths[i]);
            QVERIFY(!documents[i].writeOnlyWhenMissing);
            // Golden files lie in one flat folder, so only the part after the last slash is used:
            // "01_正文卷/第01章_异常进入日常_细纲.md" is compared with "第01章_异常进入日常_细纲.md".
            const QString name = paths[i].section(u'/', -1);
            QCOMPARE_GOLDEN(documents[i].content + u'\n', u"bootstrap/starter/"_s + name);
        }
    }

    void theListsFollowTheirFields_data()
    {
        QTest::addColumn<NovelTemplateManifest>("manifest");
        QTest::addColumn<int>("document"); // -1 the master outline, else the starter index
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QStringList>("lines");

        // Aliases are optional: an absent list and a present but empty one are different values,
        // and both must print 无.
        NovelTemplateManifest noAliases = builtIn(1);
        noAliases.genreAliases.reset();
        NovelTemplateManifest emptyAliases = builtIn(1);
        emptyAliases.genreAliases = QStringList{};
        NovelTemplateManifest empty = builtIn(2);
        empty.requiredUserInputs.clear();
        empty.enrichmentPrompts.clear();
        empty.includedAssets.clear();
        // Whitespace tells the two kinds of list apart. Rule layers are trimmed and blank ones
        // dropped, while recommendedFor entries are printed as they stand.
        NovelTemplateManifest spaced = builtIn(2);
        spaced.templateRuleLayers = {u"   "_s, u"  规则 \n"_s};
        spaced.recommendedFor = {u"  留空格 "_s};

        const QStringList noneLine{u"- 类型主轴：言情长篇"_s, u"- 可识别别名：无"_s};
        // Only the first three lines are spelled out. The rest comes from the unchanged template
        // with mid(3), so removing the aliases must leave the remainder of the section alone. That
        // text is built with the title x and compared with one titled 书, so the section may not
        // depend on the title either.
        QTest::newRow("no aliases, outline") << noAliases << -1 << u"## 创作定位"_s
                                             << (QStringList{u""_s} + noneLine + sectionLines(novelTemplateMasterOutline(u"x"_s, builtIn(1)),
                                                                         u"## 创作定位"_s)
                                                                .mid(3));
        QTest::newRow("empty aliases, description")
            << emptyAliases << 0 << u"## 模板定位"_s
            << QStringList{u""_s, builtIn(1).longDescription, u""_s, u"- 类型主轴：言情"_s, u"- 可识别别名：无"_s, u""_s};
        // An empty input list still leaves one open checkbox to fill in, in the outline as well as
        // in the open items document of the next row.
        QTest::newRow("no inputs, outline") << empty << -1 << u"## 必须由作者补齐"_s
                                            << QStringList{u""_s,
                                                           u"> 这些内容不能由模板假装确定。AI 可以提出候选，但必须标记为“待确认”。"_s,
                                                           u""_s, u"- [ ] 待补充"_s, u""_s};
        QTest::newRow("no inputs, open items") << empty << 1 << u"## 必须确认"_s
                                               << QStringList{u""_s, u"- [ ] 待补充"_s, u""_s};
        QTest::newRow("no prompts") << empty << 1 << u"## AI 追问策略"_s << QStringList{u""_s, u"- 待补充"_s, u""_s};
        // Included assets have no placeholder: the empty body is itself a line between the two
        // blank ones, which makes three.
        QTest::newRow("no assets: three empty lines") << empty << 0 << u"## 已包含资产"_s
                                                      << QStringList{u""_s, u""_s, u""_s};
        QTest::newRow("blank item dropped, word trimmed") << spaced << -1 << u"## 武侠 专属规则层"_s
                                                          << QStringList{u""_s, u"- 规则"_s, u""_s};
        // The item keeps its two leading spaces after the "- " marker, hence three spaces behind
        // the hyphen.
        QTest::newRow("plain items keep their spaces") << spaced << 0 << u"## 推荐使用"_s
                                                       << QStringList{u""_s, u"-   留空格 "_s, u""_s};
        QTest::newRow("four-character genre") << builtIn(5) << -1 << u"## 现实题材 专属规则层"_s
                                              << QStringList{u""_s, u"- "_s + builtIn(5).templateRuleLayers[0],
                                                             u"- "_s + builtIn(5).templateRuleLayers[1],
                                                             u"- "_s + builtIn(5).templateRuleLayers[2], u""_s};
    }
    void theListsFollowTheirFields()
    {
        QFETCH(NovelTemplateManifest, manifest);
        QFETCH(int, document);
        QFETCH(QString, heading);
        QFETCH(QStringList, lines);
        // A negative index selects the outline, which is not part of the starter list and needs a
        // book title of its own.
        const QString text = document < 0 ? novelTemplateMasterOutline(u"书"_s, manifest)
                                          : novelTemplateStarterDocuments(manifest).at(document).content;
        QCOMPARE(sectionLines(text, heading), lines);
    }

    void theGenreLineTakesTheWholeGenre()
    {
        // The title has a space inside to show that it reaches the heading unchanged.
        const QString outline = novelTemplateMasterOutline(u"人间 切面"_s, builtIn(5));
        QVERIFY(outline.startsWith(u"# 人间 切面 主纲要\n\n> 来源模板：现实群像星球（realistic-ensemble-planet v1.0.0）。"_s));
        QVERIFY(outline.contains(u"\n- 类型主轴：现实题材长篇\n"_s));
    }
};

QTEST_GUILESS_MAIN(TestTemplateStarterDocuments)
#include "tst_template_starter_documents.moc"
