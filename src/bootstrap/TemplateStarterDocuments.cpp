/*
 * Builds Markdown texts in memory from fixed prose and the fields of a template manifest; nothing
 * here writes to disk. Small helpers turn lists into bullets or checkboxes, `lines` joins rows
 * that belong together, and `blocks` joins the finished sections. The outline comes back as one
 * string, the other documents as pairs of path and text for the caller to store.
 */
#include "bootstrap/TemplateStarterDocuments.h"

#include "app/TextUnits.h"
#include "bootstrap/BootstrapRecords.h"

using namespace Qt::StringLiterals;

namespace {

// Blocks are separated by one empty line.
QString blocks(const QStringList &parts)
{
    // An empty part is not dropped: {"a", "", "b"} gives "a", three empty lines, "b". An empty
    // manifest text therefore leaves a gap under its heading.
    return parts.join(u"\n\n"_s);
}

// For list items and table rows. A Markdown table ends at an empty line, so its rows must go
// through here and reach `blocks` as a single part.
QString lines(const QStringList &parts)
{
    return parts.join(u'\n');
}

// Items are trimmed before the test for emptiness: {" a ", "  ", "b"} with "- " gives "- a" and "-
// b".
QString prefixedList(const QStringList &items, const QString &prefix)
{
    QStringList out;
    for (const QString &item : items) {
        const QString text = TextUnits::trimmed(item);
        if (!text.isEmpty())
            out.append(prefix + text);
    }
    // Checked after filtering, so a list of nothing but blanks gets the placeholder just as an
    // empty one does, and the heading above it is not left bare.
    if (out.isEmpty())
        out.append(prefix + u"待补充"_s);
    return lines(out);
}

} // namespace

QString novelTemplateBulletList(const QStringList &items)
{
    return prefixedList(items, u"- "_s);
}

QString novelTemplateChecklist(const QStringList &items)
{
    return prefixedList(items, u"- [ ] "_s);
}

QString novelTemplateAliasText(const NovelTemplateManifest &manifest)
{
    // An absent list and an empty one read the same. The first test must stay first, as it guards
    // the dereference in the second.
    if (!manifest.genreAliases || manifest.genreAliases->isEmpty())
        return u"无"_s;
    return manifest.genreAliases->join(u" / "_s);
}

QString novelTemplatePlainItemLines(const QStringList &items)
{
    // Unlike prefixedList, a blank item stays as a bare "- " and there is no placeholder, so an
    // empty list leaves its heading without text.
    QStringList out;
    for (const QString &item : items)
        out.append(u"- "_s + item);
    return lines(out);
}

QString novelTemplateMasterOutline(const QString &vaultName, const NovelTemplateManifest &t)
{
    // The parts appear in the document in this order, headings and bodies as separate entries. The
    // manifest supplies the source note, the positioning lines, the rule layers, the outline logic
    // and the required inputs; the people, foreshadowing and chapter tables are the same for every
    // template.
    return blocks({
        u"# "_s + vaultName + u" 主纲要"_s,
        u"> 来源模板："_s + t.displayName + u"（"_s + t.id + u" v"_s + t.version
            + u"）。这是可直接进入写作工程的初始主纲，后续请让 AI 根据你的 IDEA 继续细化。"_s,
        u"## 故事一句话"_s,
        u"[主角]在一次看似普通的异常中发现[文明/制度/科技]的真实代价，必须在[期限]前完成[具体行动]，否则[个人关系]和[公共系统]会一起崩坏。"_s,
        u"## 创作定位"_s,
        lines({u"- 类型主轴："_s + t.genre + u"长篇"_s, u"- 可识别别名："_s + novelTemplateAliasText(t),
               u"- 星球模板："_s + t.planetName, u"- 阅读承诺：用具体人物处境呈现宏大规则，不把设定写成百科。"_s,
               u"- 不能被误认成：纯设定展示、无人物代价的爽文、靠旁白解释推进的工程文档。"_s}),
        u"## 通用规则底座"_s,
        novelTemplateBulletList(t.commonRuleLayers),
        u"## 通用大纲逻辑"_s,
        novelTemplateBulletList(t.sharedOutlineLogic),
        u"## "_s + t.genre + u" 专属规则层"_s,
        novelTemplateBulletList(t.templateRuleLayers),
        u"## 必须由作者补齐"_s,
        u"> 这些内容不能由模板假装确定。AI 可以提出候选，但必须标记为“待确认”。"_s,
        novelTemplateChecklist(t.requiredUserInputs),
        u"## 核心体验"_s,
        lines({u"- 第一卷体验：正常生活被低声改写，异常先出现在流程、身体和关系里。"_s,
               u"- 中段体验：制度压力逐层加码，人物发现每个选择都有代价。"_s,
               u"- 终局体验：真相被确认，但胜利只能是有限、带伤、可继续写下去的。"_s}),
        u"## 世界观硬设定"_s,
        lines({u"| 项 | 初始约束 |"_s, u"| --- | --- |"_s,
               u"| 文明规则 | 必须有可验证的运行机制，不能只靠名词堆叠。 |"_s,
               u"| 科技边界 | 技术有成本、延迟、误差和副作用。 |"_s,
               u"| 制度压力 | 规则通过申请、名单、编号、审查、回执、公共系统体现。 |"_s,
               u"| 人物代价 | 每次接近真相都必须改变关系、身体状态或社会位置。 |"_s}),
        u"## 主要人物"_s,
        lines({u"| 人物 | 初始功能 | 欲望 | 压力 |"_s, u"| --- | --- | --- | --- |"_s,
               u"| 主角 | 读者进入世界的第一接口 | 想保住正常生活 | 被异常和制度共同逼迫 |"_s,
               u"| 亲密关系人物 | 情感锚点 | 想保住主角或旧秩序 | 与真相方向冲突 |"_s,
               u"| 制度执行者 | 规则的人形界面 | 想维持流程稳定 | 看见流程正在失效 |"_s,
               u"| 异常见证者 | 伏笔入口 | 想说出真相 | 证据不完整或不被相信 |"_s}),
        u"## 关键埋点"_s,
        lines({u"| 埋点 | 首次出现 | 推进方式 | 回收要求 |"_s, u"| --- | --- | --- | --- |"_s,
               u"| 异常编号 | 第1章 | 反复出现在系统记录里 | 不能只当悬疑符号，必须解释其机制 |"_s,
               u"| 失真记忆 | 第1-3章 | 人物口供互相冲突 | 回收时要改变人物关系 |"_s,
               u"| 公共系统故障 | 第一卷 | 从小错误变成结构性失效 | 回收时连接核心世界规则 |"_s}),
        u"## 第一卷章节施工"_s,
        lines({u"| 章 | 功能 | 必须发生 | 章末推进 |"_s, u"| --- | --- | --- | --- |"_s,
               u"| 1 | 异常进入日常 | 主角遇到无法用常识解释的小故障 | 异常被系统记录 |"_s,
               u"| 2 | 关系承压 | 亲密关系人物给出相反解释 | 主角第一次隐瞒 |"_s,
               u"| 3 | 制度露面 | 执行者进入流程 | 主角被纳入观察 |"_s}),
        u"## 每章施工规则"_s,
        lines({u"- 开场必须有具体场景压力，不用总述开篇。"_s,
               u"- 每章至少推进一个：人物关系、世界规则、关键埋点、制度压力。"_s,
               u"- 解释只服务当前场景，不提前讲完设定。"_s, u"- 章末留下的问题必须来自人物选择和因果后果。"_s}),
        u"## AI 使用方式"_s,
        lines({u"- 你可以直接对右侧 AI 说：根据这个模板和我的一句创意，补全本书主纲。"_s,
               u"- 你可以直接说：生成第一章细纲 / 生成第一章正文候选 / 检查设定冲突。"_s,
               u"- AI 写入必须进入提案、候选或项目文件，正式正文仍由你接受。"_s}),
    });
}

QList<EngineeringDocument> novelTemplateStarterDocuments(const NovelTemplateManifest &t)
{
    // Assets and recommendations are printed as they are, while rule layers and required inputs go
    // through the helpers that fill in a placeholder. The required inputs also appear in the
    // master outline and in the open items, all three built from the same field.
    const QString description = blocks({
        u"# "_s + t.displayName,
        u"## 模板定位"_s,
        t.longDescription,
        lines({u"- 类型主轴："_s + t.genre, u"- 可识别别名："_s + novelTemplateAliasText(t)}),
        u"## 已包含资产"_s,
        novelTemplatePlainItemLines(t.includedAssets),
        u"## 推荐使用"_s,
        novelTemplatePlainItemLines(t.recommendedFor),
        u"## AI 激活提示"_s,
        t.activationHint,
        u"## 通用规则底座"_s,
        novelTemplateBulletList(t.commonRuleLayers),
        u"## "_s + t.genre + u" 专属规则层"_s,
        novelTemplateBulletList(t.templateRuleLayers),
        u"## 必须由作者补齐"_s,
        novelTemplateChecklist(t.requiredUserInputs),
    });
    // The only document that uses `enrichmentPrompts`: it pairs what the author must confirm with
    // the questions the AI may ask.
    const QString openItems = blocks({
        u"# 待补内容清单"_s,
        u"> 这份清单记录模板不能替作者决定的内容。能够通用的规则已经进入模板底座；不能通用的内容必须由用户确认，或由 AI 生成候选后等待接受。"_s,
        u"## 必须确认"_s,
        novelTemplateChecklist(t.requiredUserInputs),
        u"## AI 追问策略"_s,
        novelTemplateBulletList(t.enrichmentPrompts),
        u"## 使用边界"_s,
        lines({u"- 缺少上述信息时，AI 应先追问、列候选或标记为待确认。"_s, u"- 不能把模板默认值直接写成 canon。"_s,
               u"- 作者确认后，再同步到主纲、Story Bible、Storygraph Delta 或本书规则包。"_s}),
    });
    // Wholly fixed text. Its people, its two foreshadowing entries and its three chapters repeat
    // those of the master outline's tables, so a role or chapter changed there has to be changed
    // here as well.
    const QString seedTable = blocks({
        u"# Storygraph 种子表"_s,
        u"> 这个文件为 Storygraph 提供初始可投影结构。请在正文和设定稳定后让 AI 更新 Storygraph。"_s,
        u"## 人物关系"_s,
        lines({u"| 人物 | 关系对象 | 关系 | 状态 |"_s, u"| --- | --- | --- | --- |"_s,
               u"| 主角 | 亲密关系人物 | 情感锚点 / 冲突源 | 待命名 |"_s, u"| 主角 | 制度执行者 | 流程对抗 | 待命名 |"_s,
               u"| 主角 | 异常见证者 | 证据互证 | 待命名 |"_s}),
        u"## 时间线"_s,
        lines({u"| 时间 | 事件 | 影响 |"_s, u"| --- | --- | --- |"_s, u"| 第1章 | 异常首次进入日常 | 激活主线 |"_s,
               u"| 第2章 | 关系解释发生分歧 | 激活人物线 |"_s, u"| 第3章 | 制度执行者介入 | 激活制度线 |"_s}),
        u"## 伏笔"_s,
        lines({u"| 埋点 | 首章 | 推进 | 回收 |"_s, u"| --- | --- | --- | --- |"_s,
               u"| 异常编号 | 第1章 | 公共系统记录 | 解释文明规则 |"_s,
               u"| 失真记忆 | 第1-3章 | 口供冲突 | 改变人物关系 |"_s}),
    });
    // The chapter title is spelled out in this heading, in the two texts below and in the file
    // names at the end; renaming the chapter means changing all of them.
    const QString chapterOutline = blocks({
        u"# 第01章 异常进入日常 · 细纲"_s,
        u"## 目标"_s,
        lines({u"- 用一个小而具体的异常打开故事，不解释完整世界观。"_s,
               u"- 让主角的生活、关系和公共系统同时受到轻微扰动。"_s}),
        u"## 场面链"_s,
        lines({u"1. 正常流程开始。"_s, u"2. 出现一个无法被系统解释的小错误。"_s,
               u"3. 主角试图按常规解决，反而留下记录。"_s, u"4. 章末出现异常编号或无法删除的回执。"_s}),
        u"## 禁区"_s,
        lines({u"- 不开篇百科解释。"_s, u"- 不让 AI 一次性讲完整文明设定。"_s, u"- 不用梦境或预言替代真实场景压力。"_s}),
    });
    // Holds a title and a note but no prose, so a new vault starts with a body file that has no
    // story text.
    const QString chapterBody = blocks({
        u"# 第01章 异常进入日常"_s,
        u"> 正文候选区。请让 AI 根据主纲和细纲生成候选，接受前不要覆盖正式正文。"_s,
    });
    // Carries the first chapter's end state into the second: the system has recorded the anomaly,
    // and the close relation will offer a different explanation, as in the outline's chapter
    // table.
    const QString chapterHandoff = blocks({
        u"# 第01章 异常进入日常 · 交接记录"_s,
        u"## 本章状态"_s,
        lines({u"- 草稿阶段：未定稿"_s, u"- 需要继承：异常编号、公共系统记录、主角第一次隐瞒"_s}),
        u"## 下一章必须继承"_s,
        lines({u"- 主角已经知道系统记录异常，但还不知道原因。"_s,
               u"- 亲密关系人物会给出一个更普通也更危险的解释。"_s}),
    });
    // Each entry is a vault-relative path followed by its text. The three chapter files share one
    // prefix and differ only in the last part of the name. The master outline is not among them
    // and has to be requested separately.
    return {
        {u"00_大纲与设定/模板说明.md"_s, description},
        {u"00_大纲与设定/待补内容清单.md"_s, openItems},
        {u"00_大纲与设定/Storygraph种子表.md"_s, seedTable},
        {u"01_正文卷/第01章_异常进入日常_细纲.md"_s, chapterOutline},
        {u"01_正文卷/第01章_异常进入日常_正文.md"_s, chapterBody},
        {u"01_正文卷/第01章_异常进入日常_交接记录.md"_s, chapterHandoff},
    };
}
