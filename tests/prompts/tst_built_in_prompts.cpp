/*
 * Pins the wording of the built-in prompts and file skeletons, since the texts themselves are the
 * result. Short templates are compared whole; longer ones by their beginning, their end and a few
 * marks between. The memory delta skeleton is also cut open and its JSON block parsed, to show
 * that it is usable data and not just text that looks right. Every function tested takes its input
 * as arguments and returns a string, so the tests need no setup and no order.
 */
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "prompts/BuiltInPrompts.h"

using namespace Qt::StringLiterals;

class TestBuiltInPrompts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void chapterFileSkeletons()
    {
        const ChapterSpec spec{12, u"雨夜"_s, QString(), u"  "_s};
        const QString missing = u"本章字数/体量目标：总纲未写明本章字数/体量目标，请根据卷级目标、本章功能和场景密度补出稳妥字数范围。"_s;
        QCOMPARE(chapterOutlineFileSkeleton(spec),
                 u"# 第12章《雨夜》细纲\n\n## 大纲定位\n\n待根据总纲补充。\n\n## 体量目标\n\n"_s + missing +
                     u"\n\n## 场景安排\n\n### 场景1：\n\n- 表面动作：\n- 实际冲突：\n- 投放信息：\n- 人物关系变化：\n"
                     u"- 代价或选择：\n- 结尾钩子：\n- 禁止发散："_s);
        // The draft skeleton uses the same size sentence as the outline, here as a quotation under
        // the title, so a change of wording must reach both.
        QCOMPARE(chapterDraftFileSkeleton(spec), u"# 第12章《雨夜》\n\n> "_s + missing + u"\n\n正文从这里开始。\n"_s);
        QCOMPARE(chapterHandoffFileSkeleton(spec),
                 u"# 第12章《雨夜》交接记录\n\nMemory Delta\n\n- 单元：第12章《雨夜》\n- 已确认 canon：\n- 已变更 canon：\n"
                 u"- 人物状态：\n- 关系状态：\n- 下一章钩子：\n- 下一章约束：\n- 明确排除项："_s);
    }

    void chapterPrompts()
    {
        const ChapterSpec spec{3, u"雨夜"_s, QString(), QString()};
        const QString outline = chapterOutlineBuiltInPrompt(spec, QString());
        const QString draft = chapterDraftBuiltInPrompt(spec, QString());
        // The outline indents the chapter's position by four spaces. The draft below does not, and
        // its sentence for a missing position goes on differently, so the two cannot share one
        // expected text.
        QVERIFY(outline.startsWith(u"使用当前本书规则包：未选择。\n\n任务：为第3章《雨夜》生成可执行细纲。\n\n"
                                   u"总纲给出的本章定位：\n    主纲要未找到本章详细定位"_s));
        QVERIFY(draft.startsWith(u"使用当前本书规则包：未选择。\n\n任务：为第3章《雨夜》写正文初稿。\n\n"
                                 u"总纲给出的本章定位：\n主纲要未找到本章详细定位，请根据当前细纲和项目大纲续写。\n\n"
                                 u"本章字数 / 体量目标：\n总纲未写明本章字数"_s));
        QVERIFY(draft.contains(u"\n\n要求：\n1. "_s));
        // Matching the end fixes 12 as the last requirement and also rules out a trailing line
        // break.
        QVERIFY(draft.endsWith(u"\n12. 不输出分析，只输出正文。"_s));
        QVERIFY(draft.contains(u"3 到 5 个场面转折"_s));
    }

    void memoryDeltaSkeletonCarriesParsableJson()
    {
        const QString skeleton = memoryDeltaSkeleton(u"当前章节"_s);
        QVERIFY(skeleton.startsWith(u"# 当前章节 Memory Delta\n\n- 单元：当前章节\n- 已确认 canon："_s));
        QVERIFY(skeleton.contains(u"- 明确排除项：\n\n```json\n{\n  \"memory_delta\": {\n    \"unit\": \"当前章节\",\n"_s));
        // The opening fence with its line break is 8 characters long, so begin lands on the brace.
        // The check above has already shown that the fence is there.
        const qsizetype begin = skeleton.indexOf(u"```json\n"_s) + 8;
        // Searching from the end finds the closing fence; the next line makes sure that nothing
        // follows it.
        const qsizetype end = skeleton.lastIndexOf(u"\n```"_s);
        QVERIFY(skeleton.endsWith(u"\n```"_s));
        const QJsonDocument document = QJsonDocument::fromJson(skeleton.mid(begin, end - begin).toUtf8());
        // Missing keys give empty objects and arrays in Qt's JSON classes, so a wrong structure
        // ends in an empty operation and fails the comparisons below instead of crashing.
        const QJsonObject operation =
            document.object().value(u"memory_delta"_s).toObject().value(u"operations"_s).toArray().first().toObject();
        QCOMPARE(operation.value(u"operation"_s).toString(), u"INSERT"_s);
        QCOMPARE(operation.value(u"memory_class"_s).toString(), u"project_canon"_s);
        // Fixes the number of keys: a field added to or dropped from the template has to be
        // changed here too.
        QCOMPARE(operation.size(), 11);
    }

    // A label with quotes and backslashes still gives a JSON block that parses to the same unit.
    void memoryDeltaUnitIsEscaped()
    {
        // The raw string is 第3章《"雨\夜"》. The quotes would end a JSON string early and the backslash
        // would start an escape, so both need escaping.
        const QString label = u"第3章《\"雨\\夜\"》"_s;
        const QString skeleton = memoryDeltaSkeleton(label);
        // The Markdown part carries the label as it is; escaping belongs to the JSON block alone.
        QVERIFY(skeleton.startsWith(u"# "_s + label + u" Memory Delta\n\n- 单元："_s + label + u"\n"_s));
        const qsizetype begin = skeleton.indexOf(u"```json\n"_s) + 8;
        const qsizetype end = skeleton.lastIndexOf(u"\n```"_s);
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(skeleton.mid(begin, end - begin).toUtf8(), &error);
        // Checked before the value, so that broken JSON is reported as a parse error and not as an
        // empty unit.
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(document.object().value(u"memory_delta"_s).toObject().value(u"unit"_s).toString(), label);
    }

    void bookOutlineAndDeAIRewrite()
    {
        QCOMPARE(bookOutlineBuiltInPrompt(u"雨城规则"_s),
                 u"使用当前本书规则包：雨城规则。\n\n任务：整理主纲要 / 总纲设定。\n\n输出建议结构：\n- 故事一句话\n"
                 u"- 核心命题\n- 世界规则\n- 人物阵列\n- 主线\n- 支线\n- 埋点与回收计划\n- 卷结构\n- 明确禁写项\n\n"
                 u"要求：\n1. 若资料之间有冲突，先标出冲突。\n2. 不要把未确认脑洞直接写成正式设定。\n"
                 u"3. 如果用户要求修订，给最小修改方案。"_s);
        const QString rewrite = deAIRewriteBuiltInPrompt(QString());
        QVERIFY(rewrite.startsWith(u"使用当前本书规则包：未选择。\n\n任务：对当前编辑区文本做“去 AI 化”改写。\n\n"
                                   u"先诊断再改写，但最终只输出改写后的完整文本。\n\n优先处理这些 AI 痕迹：\n1. 结构痕迹："_s));
        const QStringList labels{u"结构痕迹"_s, u"词汇痕迹"_s, u"句法痕迹"_s, u"人物痕迹"_s, u"对话痕迹"_s,
                                 u"情节痕迹"_s, u"长篇痕迹"_s, u"论证痕迹"_s, u"长文逻辑痕迹"_s};
        // The number is part of the text searched for, so the order counts as well: i = 0 looks
        // for "1. 结构痕迹：" at the start of a line.
        for (int i = 0; i < labels.size(); ++i)
            QVERIFY(rewrite.contains(u"\n%1. "_s.arg(i + 1) + labels.at(i) + u"："_s));
        // Numbering starts again in this section, so it is cut out before its last numbers are
        // checked.
        const QString requirements = rewrite.mid(rewrite.indexOf(u"\n\n改写要求：\n"_s));
        QVERIFY(requirements.contains(u"\n16. "_s));
        QVERIFY(requirements.endsWith(u"\n17. 不承诺通过任何 AI 检测，不输出说明。"_s));
        QCOMPARE(firstChapterHandoffSkeleton(),
                 u"# 第一章交接记录\n\nMemory Delta\n\n- 单元：第一章\n- 已确认 canon：\n- 已变更 canon：\n- 人物状态：\n"
                 u"- 关系状态：\n- 下一章钩子：\n- 下一章约束：\n- 明确排除项："_s);
    }
};

// Strings and JSON need no window system, so a plain QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestBuiltInPrompts)
#include "tst_built_in_prompts.moc"
