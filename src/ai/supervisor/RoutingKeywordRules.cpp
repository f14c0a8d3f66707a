// The supervisor's phrase lists, each a fixed table in its documented order,
// and the rules over them. Tables are QStringView arrays over literals: a
// scan builds no string. A list "matches" when the lower-cased request
// contains one of its phrases; scans stop at the first hit.
//
// Several lists look alike and must stay apart: the 62 ask-only phrases and
// the 24 ask-only words of the reviewed-candidate test, the three lists of
// this-chapter words, the export-question words and the readiness questions.
// Merging any two would change verdicts.

#include "ai/supervisor/RoutingKeywordRules.h"

#include <algorithm>
#include <array>
#include <span>

#include "ai/chat/PromptIntent.h"
#include "ai/review/DraftPlaceholder.h"
#include "ai/supervisor/SupervisorLocalChecks.h"
#include "app/ChapterText.h"
#include "app/TextUnits.h"
#include "editor/EditorRecords.h"

namespace {

// ---- the request-check lists

constexpr auto kRoutingAskOnlyPhrases = std::to_array<QStringView>({
    u"不要改",        u"别改",         u"先别改",        u"不改",          u"不要修改",      u"别修改",
    u"不要重写",      u"不要直接修改", u"不直接修改",    u"不得修改",      u"不要直接改",    u"不直接改",
    u"不要替换",      u"不要生成",     u"别生成",        u"先别生成",      u"不要写正文",    u"不要生成提案",
    u"不生成提案",    u"别生成提案",   u"不要提案",      u"不进提案",      u"不要定稿",      u"别定稿",
    u"不要抽取记忆",  u"别抽取记忆",   u"不要落实",      u"别落实",        u"不要执行",      u"别执行",
    u"不要启动 director", u"不启动 director", u"别启动 director", u"不要启动director", u"不启动director",
    u"别启动director", u"不要总管",    u"别总管",        u"不要写入",      u"别写入",        u"不要更新",
    u"别更新",        u"不要同步",     u"别同步",        u"不要动正文",    u"别动正文",      u"暂不写",
    u"暂不改",        u"该不该改",     u"是否要改",      u"能不能改",      u"只是问",        u"只问",
    u"先问",          u"只看",         u"只分析",        u"只做分析",      u"只做判断",      u"只提出",
    u"只回答",        u"只读回答",     u"只聊天",
});
// Pins the number of phrases: adding or dropping one stops the build until the count is changed as
// well. The larger tables below are pinned the same way.
static_assert(kRoutingAskOnlyPhrases.size() == 62);

// The single "改" already matches every phrase containing it, such as "修改", so this list hits far
// more texts than the action words, which have no bare "改".
constexpr auto kRoutingEditWords = std::to_array<QStringView>({
    u"改", u"修改", u"修订", u"润色", u"重写", u"精修", u"扩写", u"续写", u"补写", u"去 ai", u"降 ai", u"降低ai",
    u"替换", u"rewrite", u"revise", u"polish",
});
static_assert(kRoutingEditWords.size() == 16);

constexpr auto kRoutingPlanWords = std::to_array<QStringView>({
    u"规划", u"计划", u"路线", u"优先级", u"拆解", u"排期", u"全书", u"项目", u"roadmap", u"plan",
});
static_assert(kRoutingPlanWords.size() == 10);

// "细纲" alone covers the longer outline phrases here; removing those changes no match, removing
// "细纲" does.
constexpr auto kRoutingChapterWorkWords = std::to_array<QStringView>({
    u"生成正文", u"正文候选", u"补细纲", u"补齐细纲", u"补完细纲", u"完善细纲", u"生成细纲", u"细纲", u"定稿",
    u"交接", u"抽取记忆",
});
static_assert(kRoutingChapterWorkWords.size() == 11);

// Mode and scope inference.
constexpr auto kRoutingThisChapterWords = std::to_array<QStringView>({u"本章", u"当前章", u"这一章", u"当前这章"});
static_assert(kRoutingThisChapterWords.size() == 4);

constexpr auto kRoutingChosenItemsWords = std::to_array<QStringView>({
    u"这些文件", u"选中文件", u"文件夹", u"授权文件", u"手动上下文", u"这些资料",
});
static_assert(kRoutingChosenItemsWords.size() == 6);

// Wider than the this-chapter words: "正文", "细纲" and "交接" name chapter material without saying
// which chapter.
constexpr auto kRoutingChapterScopeWords = std::to_array<QStringView>({
    u"本章", u"当前章", u"这一章", u"正文", u"细纲", u"交接", u"chapter",
});
static_assert(kRoutingChapterScopeWords.size() == 7);

constexpr auto kRoutingSelectionWords = std::to_array<QStringView>({
    u"选区", u"这段", u"这句", u"这部分", u"这里", u"selection", u"selected",
});
static_assert(kRoutingSelectionWords.size() == 7);

constexpr auto kRoutingTextDetailWords = std::to_array<QStringView>({
    u"文本", u"段落", u"句子", u"这",   u"当前", u"语气", u"节奏", u"风格", u"视角", u"人物", u"设定", u"伏笔", u"逻辑",
    u"剧情", u"对白", u"台词", u"描写", u"开头", u"结尾", u"改",   u"润色", u"问题", u"哪里", u"是否", u"分析",
});
static_assert(kRoutingTextDetailWords.size() == 25);

constexpr auto kRoutingWiderSubjectWords = std::to_array<QStringView>({
    u"全书",     u"整本",     u"整个项目", u"项目",     u"主纲",     u"大纲",   u"storygraph", u"故事图谱", u"人物关系",
    u"时间线",   u"章节矩阵", u"导出",     u"成书",     u"发布",     u"本章",   u"当前章",     u"这一章",   u"章节",
    u"正文候选", u"交接",     u"细纲",     u"当前文件", u"整个文件", u"全文",   u"整篇",       u"全部",
});
static_assert(kRoutingWiderSubjectWords.size() == 26);

// Whole text only.
constexpr auto kRoutingGreetingWords = std::to_array<QStringView>({
    u"hi", u"hello", u"hey", u"你好", u"您好", u"在吗", u"测试", u"test",
});
static_assert(kRoutingGreetingWords.size() == 8);

constexpr auto kRoutingConnectionCheckPhrases = std::to_array<QStringView>({
    u"你是谁", u"你能做什么", u"能回答", u"可以回答", u"说句话", u"连接测试", u"测试连接", u"测试一下",
    u"能不能回答", u"你在线吗", u"hello", u"hi", u"ping", u"通不通",
});
static_assert(kRoutingConnectionCheckPhrases.size() == 14);

// Holds "改写" but neither "改" nor "修改", so a text with only a bare "改" matches the edit words and
// not this list.
constexpr auto kRoutingActionWords = std::to_array<QStringView>({
    u"改写",     u"重写",     u"润色",     u"精修",     u"扩写",     u"续写",     u"补写",
    u"替换",     u"生成正文", u"正文候选", u"补细纲",   u"补齐细纲", u"补完细纲", u"完善细纲",
    u"生成细纲", u"细纲",     u"定稿",     u"抽取记忆", u"更新 story bible", u"更新story bible",
    u"写入",     u"应用到",   u"保存到",   u"导出",
});
static_assert(kRoutingActionWords.size() == 24);

// ---- the keyword rules' lists

constexpr auto kExportVerbsStrict = std::to_array<QStringView>({
    u"导出", u"保存为", u"另存为", u"打包", u"构建", u"compile", u"export",
});
static_assert(kExportVerbsStrict.size() == 7);

// " md " keeps its blanks: "md" alone would be found inside other words.
constexpr auto kExportFormats = std::to_array<QStringView>({
    u"docx", u"word", u"pdf", u"markdown", u".md", u" md ", u"md格式", u"纯文本", u"txt", u"html", u"json",
});
static_assert(kExportFormats.size() == 11);

// "compile" is here and among the export verbs, so that one word supplies both the verb and the
// subject of an export request.
constexpr auto kWholeBookWords = std::to_array<QStringView>({
    u"成书", u"手稿", u"书稿", u"稿件", u"全书", u"整本", u"本书", u"这本书", u"manuscript", u"compile",
});
static_assert(kWholeBookWords.size() == 10);

// The strict verbs plus "生成" and "输出". A strict hit is therefore also a broad hit, and the export
// test relies on that.
constexpr auto kExportVerbsBroad = std::to_array<QStringView>({
    u"导出", u"生成", u"输出", u"保存为", u"另存为", u"打包", u"构建", u"compile", u"export",
});
static_assert(kExportVerbsBroad.size() == 9);

// Read before the question words. "保存为" and "另存为" are here as well as among the verbs, so "能不能保存为
// pdf" is taken as an order despite "能不能".
constexpr auto kExportImperatives = std::to_array<QStringView>({
    u"请导出", u"现在导出", u"直接导出", u"马上导出", u"开始导出", u"请生成", u"现在生成", u"直接生成",
    u"保存为", u"另存为", u"export now",
});
static_assert(kExportImperatives.size() == 11);

// These turn a text with an export verb into a question, unless an imperative was found first.
constexpr auto kExportQuestionWords = std::to_array<QStringView>({
    u"能不能", u"可以吗", u"行不行", u"是否", u"检查",     u"判断",     u"风险", u"缺什么", u"哪里缺", u"准备好",
    u"ready",  u"readiness", u"导出前", u"上次", u"文件在哪", u"产物在哪", u"清单", u"编排",   u"状态",
});
static_assert(kExportQuestionWords.size() == 19);

constexpr auto kReadinessSubjects = std::to_array<QStringView>({
    u"成书", u"导出", u"发布", u"交付", u"投稿", u"手稿", u"书稿", u"docx", u"pdf", u"compile", u"scrivener",
    u"manuscript",
});
static_assert(kReadinessSubjects.size() == 12);

// The export-question words with "产物" in place of "产物在哪".
constexpr auto kReadinessQuestions = std::to_array<QStringView>({
    u"能不能", u"可以吗", u"行不行", u"是否", u"检查",     u"判断", u"风险", u"缺什么", u"哪里缺", u"准备好",
    u"ready",  u"readiness", u"导出前", u"上次", u"文件在哪", u"产物", u"清单", u"编排",   u"状态",
});
static_assert(kReadinessQuestions.size() == 19);

// One hit is enough, with no second list to narrow it, so a common word added here would claim
// many unrelated requests.
constexpr auto kSkillFeedbackPhrases = std::to_array<QStringView>({
    u"记住",     u"记下来",   u"以后",     u"下次",     u"不要再",   u"别再",     u"别这样",   u"不要这样", u"按这个风格",
    u"学习这个", u"吸收这个", u"加入规则", u"形成规则", u"写进规则", u"作为规则", u"偏好",     u"禁区",
});
static_assert(kSkillFeedbackPhrases.size() == 17);

// Blanks are matched literally, which is why "一个idea" and "一个 idea" both appear.
constexpr auto kStoryIdeaPhrases = std::to_array<QStringView>({
    u"只有idea",         u"只有 idea",           u"一个idea",     u"一个 idea",     u"故事idea",
    u"故事 idea",        u"只有一个想法",        u"只有一个创意", u"故事创意",      u"故事想法",
    u"脑洞",             u"从零开始",            u"新书",         u"开一本",        u"写一部小说",
    u"完整写完一部小说", u"把这个创意变成书",    u"把故事创意变成真正的书籍",      u"idea变成书",
});
static_assert(kStoryIdeaPhrases.size() == 19);

constexpr auto kProjectEngineeringPhrases = std::to_array<QStringView>({
    u"预览并生成项目工程", u"生成项目工程", u"项目工程", u"主纲工程化", u"主纲要工程化", u"落实主纲",
    u"落实这个主纲",       u"根据主纲生成", u"生成本书工程", u"生成本书规则", u"建立story bible", u"建立 story bible",
});
static_assert(kProjectEngineeringPhrases.size() == 12);

// Besides naming a redraft, this list vetoes a continuation: "续写正文候选" contains "正文候选" and so is
// not appended to the open file.
constexpr auto kChapterRedraftPhrases = std::to_array<QStringView>({
    u"正文候选",       u"完整正文候选",   u"章节正文候选",   u"完整章节",       u"完整正文",       u"整章正文",
    u"重新生成正文候选", u"重新生成当前章", u"重新生成本章",   u"重新写正文候选", u"重写正文候选",   u"重写本章正文",
    u"重写当前章正文", u"重写这一章",     u"按细纲重写",     u"推倒重来",       u"覆盖旧正文",     u"替换整章",
    u"regenerate",     u"rewrite chapter", u"rewrite draft",
});
static_assert(kChapterRedraftPhrases.size() == 21);

constexpr auto kStorygraphSubjects = std::to_array<QStringView>({
    u"storygraph", u"故事图谱", u"故事图", u"图谱", u"总览地图", u"人物关系图", u"人物图", u"伏笔图", u"埋点图",
    u"时间线图",   u"章节矩阵",
});
static_assert(kStorygraphSubjects.size() == 11);

// One of these outweighs any update word in the same text.
constexpr auto kStorygraphReadOnlyWords = std::to_array<QStringView>({
    u"聚焦", u"检查", u"判断", u"分析", u"风险", u"遗漏", u"证据", u"不要直接修改", u"不直接修改", u"只做分析",
    u"只读", u"问 ai", u"问ai",
});
static_assert(kStorygraphReadOnlyWords.size() == 13);

constexpr auto kStorygraphUpdateWords = std::to_array<QStringView>({
    u"更新", u"同步", u"整理", u"生成", u"重建", u"抽取", u"刷新", u"delta", u"提案", u"update", u"sync",
    u"rebuild", u"extract",
});
static_assert(kStorygraphUpdateWords.size() == 13);

// The last three also stand in the guard phrases, so each of them passes both tests by itself;
// "正文候选" still needs a guard phrase beside it.
constexpr auto kCandidateWords = std::to_array<QStringView>({u"正文候选", u"待审候选", u"候选审阅", u"提案差异"});
static_assert(kCandidateWords.size() == 4);

// Only the reviewed-candidate test reads these; they are not the ask-only phrases.
constexpr auto kReviewedCandidateAskOnlyWords = std::to_array<QStringView>({
    u"不要生成", u"别生成",     u"先别生成", u"不生成",   u"不要写正文", u"别写正文", u"暂不写",   u"暂不改",
    u"不要生成提案", u"不生成提案", u"别生成提案", u"不要提案", u"不进提案", u"只是问",   u"只问",     u"先问",
    u"只看",     u"只分析",     u"只做分析", u"只做判断", u"只提出",     u"只回答",   u"只读回答", u"只聊天",
});
static_assert(kReviewedCandidateAskOnlyWords.size() == 24);

// Some entries, such as "不要直接改", are ask-only phrases too. Here they mean "review first", which
// lets a request for a candidate go on although it contains a ban.
constexpr auto kReviewGuardPhrases = std::to_array<QStringView>({
    u"接受前不要",   u"接受前不",     u"确认前不要", u"确认前不",   u"不要直接写回", u"不直接写回",
    u"不要直接覆盖", u"不直接覆盖",   u"不要直接写入", u"不直接写入", u"不要直接改",   u"不直接改",
    u"不要改写第",   u"不要改第",     u"不要修改第", u"待审候选",   u"候选审阅",     u"提案差异",
});
static_assert(kReviewGuardPhrases.size() == 18);

constexpr auto kChapterWorkflowPhrases = std::to_array<QStringView>({
    u"生成正文",   u"正文候选",     u"写正文",     u"章节正文",   u"完整章节",   u"生成新章",   u"生成第一章",
    u"生成当前章", u"生成本章",     u"生成这一章", u"生成这章",   u"完成正文",   u"完成当前章", u"完成本章",
    u"完成这一章", u"完成这章",     u"补完正文",   u"写完正文",   u"帮我完成",   u"续写",       u"继续写",
    u"补写",       u"从当前末尾",   u"当前正文末尾", u"只输出新增", u"新增小说内容", u"可追加",   u"补细纲",
    u"补齐细纲",   u"补完细纲",     u"完善细纲",   u"生成细纲",   u"打开细纲",   u"建细纲",     u"细纲提案",
    u"打开正文",   u"继续写正文",   u"打开交接",   u"交接记录",   u"确认定稿",   u"定稿当前章", u"抽取记忆",
    u"memory delta", u"本书记忆",   u"新建下一章", u"准备下一章",
});
static_assert(kChapterWorkflowPhrases.size() == 46);

// Too general to mean chapter work by themselves; they count only when a chapter is named or
// current.
constexpr auto kChapterWritingVerbs = std::to_array<QStringView>({
    u"生成", u"写一章", u"写第", u"起草", u"撰写", u"完成", u"补完", u"写完",
});
static_assert(kChapterWritingVerbs.size() == 8);

constexpr auto kThisChapterBodyWords = std::to_array<QStringView>({u"本章正文", u"当前章正文", u"这一章正文", u"这章正文"});
static_assert(kThisChapterBodyWords.size() == 4);

// Replacing a whole chapter rules out appending to it, whatever continuation words the text also
// has.
constexpr auto kWholeChapterWords = std::to_array<QStringView>({
    u"替换整章", u"覆盖旧正文", u"推倒重来", u"重写本章", u"重写当前章", u"完整章节", u"整章正文", u"全章正文",
});
static_assert(kWholeChapterWords.size() == 8);

// Only half of the continuation test: one of the targets in the next table must be found too.
constexpr auto kContinuationWords = std::to_array<QStringView>({
    u"续写",     u"继续写",   u"接着写", u"往后写", u"补写",   u"从当前末尾", u"从正文末尾", u"当前正文末尾", u"正文末尾",
    u"末尾追加", u"追加",     u"可追加", u"新增正文", u"新增小说内容", u"只输出新增", u"不重复已有", u"不重复已写",
});
static_assert(kContinuationWords.size() == 17);

constexpr auto kContinuationTargets = std::to_array<QStringView>({
    u"正文", u"小说内容", u"当前", u"本章", u"这一章", u"这章", u"文件", u"末尾",
});
static_assert(kContinuationTargets.size() == 8);

constexpr auto kOutlineSubjects = std::to_array<QStringView>({u"细纲", u"章纲", u"outline"});
static_assert(kOutlineSubjects.size() == 3);

// The single characters "补" and "建" cover the longer verbs built on them. They can be this short
// because an outline subject must be present as well.
constexpr auto kOutlineVerbs = std::to_array<QStringView>({
    u"补", u"补齐", u"补完", u"完善", u"生成", u"起草", u"撰写", u"打开", u"建", u"建立", u"新建", u"准备", u"可执行",
});
static_assert(kOutlineVerbs.size() == 13);

// The outline request's own list (with "这章", without "当前这章").
constexpr auto kOutlineThisChapterWords = std::to_array<QStringView>({u"当前章", u"本章", u"这一章", u"这章"});
static_assert(kOutlineThisChapterWords.size() == 4);

// Holds the same phrases as the this-chapter words of the scope inference but is read by a
// different test, so an edit to one does not reach the other.
constexpr auto kChapterQueueExclusions = std::to_array<QStringView>({u"本章", u"当前章", u"这一章", u"当前这章"});
static_assert(kChapterQueueExclusions.size() == 4);

// Tells the classifier that an outline request may really be about the chapter's text; a hit only
// delays the outline verdict and does not decide for a draft.
constexpr auto kBodyCoreWords = std::to_array<QStringView>({
    u"正文", u"正文候选", u"完整章节", u"整章正文", u"章节正文", u"写正文", u"draft",
});
static_assert(kBodyCoreWords.size() == 7);

constexpr auto kBodyRequests = std::to_array<QStringView>({
    u"生成正文",   u"正文候选",   u"写正文",     u"章节正文",   u"完整章节",   u"生成第一章", u"生成当前章",
    u"生成本章",   u"生成这一章", u"生成这章",   u"生成下一章", u"生成下章",   u"写下一章",   u"写下章",
    u"下一章正文", u"下章正文",   u"下一章候选", u"下章候选",   u"完成正文",   u"完成当前章", u"完成本章",
    u"完成这一章", u"完成这章",   u"补完正文",   u"写完正文",   u"帮我完成",   u"draft",
});
static_assert(kBodyRequests.size() == 27);

// The chapter writing verbs plus "正文"; used only when the text names a chapter.
constexpr auto kNumberedChapterBodyVerbs = std::to_array<QStringView>({
    u"生成", u"写一章", u"写第", u"起草", u"撰写", u"完成", u"补完", u"写完", u"正文",
});
static_assert(kNumberedChapterBodyVerbs.size() == 9);

constexpr auto kOutlineActions = std::to_array<QStringView>({u"补细纲", u"打开细纲", u"建细纲", u"outline"});
static_assert(kOutlineActions.size() == 4);

// The classifier's small lists, steps 7 to 13.
constexpr auto kOpenDraftPhrases = std::to_array<QStringView>({u"打开正文", u"继续写正文"});
constexpr auto kOpenHandoffPhrases = std::to_array<QStringView>({u"打开交接", u"交接记录"});
constexpr auto kFinalizePhrases = std::to_array<QStringView>({u"确认定稿", u"定稿当前章"});
constexpr auto kMemoryPhrases = std::to_array<QStringView>({u"抽取记忆", u"memory delta", u"本书记忆"});
constexpr auto kNextChapterPhrases = std::to_array<QStringView>({u"新建下一章", u"准备下一章"});
constexpr auto kResearchPhrases = std::to_array<QStringView>({u"资料", u"参考资料"});
constexpr auto kSettingsPhrases = std::to_array<QStringView>({u"设定", u"story bible", u"人物"});
// Three confirmation words of a chapter workflow with a target.
constexpr auto kChapterCarryOutWords = std::to_array<QStringView>({u"落实", u"执行", u"提案差异"});

// A plain, case-sensitive substring test. Callers pass lower-cased text, so a phrase added with a
// capital letter would never match. An empty list matches nothing.
bool routingContainsAny(QStringView text, std::span<const QStringView> phrases)
{
    return std::any_of(phrases.begin(), phrases.end(), [text](QStringView phrase) { return text.contains(phrase); });
}

// Opens the inference's lists to other code by name, while the keyword rules' own tables stay
// private to this namespace. The spans point at constant tables and own nothing.
std::span<const QStringView> routingPhraseList(RoutingPhrases list)
{
    switch (list) {
    case RoutingPhrases::askOnly:
        return kRoutingAskOnlyPhrases;
    case RoutingPhrases::editWords:
        return kRoutingEditWords;
    case RoutingPhrases::planWords:
        return kRoutingPlanWords;
    case RoutingPhrases::chapterWorkWords:
        return kRoutingChapterWorkWords;
    case RoutingPhrases::thisChapterWords:
        return kRoutingThisChapterWords;
    case RoutingPhrases::chosenItemsWords:
        return kRoutingChosenItemsWords;
    case RoutingPhrases::chapterScopeWords:
        return kRoutingChapterScopeWords;
    case RoutingPhrases::selectionWords:
        return kRoutingSelectionWords;
    case RoutingPhrases::textDetailWords:
        return kRoutingTextDetailWords;
    case RoutingPhrases::widerSubjectWords:
        return kRoutingWiderSubjectWords;
    case RoutingPhrases::actionWords:
        return kRoutingActionWords;
    }
    // Reached for a value without a case; the empty span then matches no text.
    return {};
}

} // namespace

// Prepares a request once for all the tests: "  导出 DOCX " becomes `trimmed` "导出 DOCX" and
// `lowered` "导出 docx". The tests read `lowered` and expect it to be made this way.
SupervisorText SupervisorText::of(const QString &input)
{
    SupervisorText text;
    // Composed to NFC because the phrase search compares code units: a letter typed as base plus
    // accent would otherwise differ from its composed form.
    text.trimmed = TextUnits::trimmed(input).normalized(QString::NormalizationForm_C);
    text.lowered = text.trimmed.toLower();
    if (!text.trimmed.isEmpty())
        text.namedChapter = ChapterText::chapterNumberFromText(text.trimmed);
    return text;
}

// Does not lower-case its argument; pass the `lowered` text of a SupervisorText.
bool mentionsRoutingPhrase(RoutingPhrases list, QStringView lowered)
{
    return routingContainsAny(lowered, routingPhraseList(list));
}

// Adds up the table sizes by hand, so a new table must be listed here to be counted. A phrase that
// stands in two tables counts twice.
int routingPhraseCount()
{
    const std::initializer_list<std::size_t> sizes{
        kRoutingAskOnlyPhrases.size(), kRoutingEditWords.size(), kRoutingPlanWords.size(),
        kRoutingChapterWorkWords.size(), kRoutingThisChapterWords.size(), kRoutingChosenItemsWords.size(),
        kRoutingChapterScopeWords.size(), kRoutingSelectionWords.size(), kRoutingTextDetailWords.size(),
        kRoutingWiderSubjectWords.size(), kRoutingGreetingWords.size(), kRoutingConnectionCheckPhrases.size(),
        kRoutingActionWords.size(), kExportVerbsStrict.size(), kExportFormats.size(), kWholeBookWords.size(),
        kExportVerbsBroad.size(), kExportImperatives.size(), kExportQuestionWords.size(), kReadinessSubjects.size(),
        kReadinessQuestions.size(), kSkillFeedbackPhrases.size(), kStoryIdeaPhrases.size(),
        kProjectEngineeringPhrases.size(), kChapterRedraftPhrases.size(), kStorygraphSubjects.size(),
        kStorygraphReadOnlyWords.size(), kStorygraphUpdateWords.size(), kCandidateWords.size(),
        kReviewedCandidateAskOnlyWords.size(), kReviewGuardPhrases.size(), kChapterWorkflowPhrases.size(),
        kChapterWritingVerbs.size(), kThisChapterBodyWords.size(), kWholeChapterWords.size(),
        kContinuationWords.size(), kContinuationTargets.size(), kOutlineSubjects.size(), kOutlineVerbs.size(),
        kOutlineThisChapterWords.size(), kChapterQueueExclusions.size(), kBodyCoreWords.size(),
        kBodyRequests.size(), kNumberedChapterBodyVerbs.size(), kOutlineActions.size(), kOpenDraftPhrases.size(),
        kOpenHandoffPhrases.size(), kFinalizePhrases.size(), kMemoryPhrases.size(), kNextChapterPhrases.size(),
        kResearchPhrases.size(), kSettingsPhrases.size(), kChapterCarryOutWords.size()};
    std::size_t total = 0;
    for (std::size_t size : sizes)
        total += size;
    return int(total);
}

// ---------------------------------------------------------------- rule tests

bool isManuscriptExportRequest(const SupervisorText &text, const RoutingFacts &facts)
{
    // Narrows step by step: chapter work is excluded, a verb and a subject are required, orders
    // are accepted, questions are refused, and what is left depends on how clear the verb is. The
    // order of the checks decides mixed texts.
    const QString &l = text.lowered;
    const bool strictVerb = routingContainsAny(l, kExportVerbsStrict);
    // "生成本章 word 版" has a format and a broad verb, but it is chapter work. A strict verb such as
    // "导出" skips this check, so a chapter can still be exported.
    if (!strictVerb && isChapterWorkflowRequest(text, facts))
        return false;
    const bool format = routingContainsAny(l, kExportFormats);
    const bool wholeBook = routingContainsAny(l, kWholeBookWords);
    if (!routingContainsAny(l, kExportVerbsBroad))
        return false;
    // A verb needs something to export: "导出" alone, with neither a format nor a word for the book,
    // is refused.
    if (!format && !wholeBook)
        return false;
    // Must precede the question words: "现在导出 docx，顺便检查格式" is an order although it contains "检查",
    // while "能不能导出 docx" falls through and is refused.
    if (routingContainsAny(l, kExportImperatives))
        return true;
    if (routingContainsAny(l, kExportQuestionWords))
        return false;
    if (strictVerb)
        return true;
    // Only "生成" or "输出" can have led here, and with those a word for the book is not enough:
    // "生成全书大纲" asks for an outline, not for a file.
    if (!format)
        return false;
    return l.contains(u"生成") || l.contains(u"输出");
}

bool isManuscriptReadinessQuestion(const SupervisorText &text)
{
    // Both halves are required, but one phrase can supply them: "导出前" is a question phrase and
    // contains the subject "导出".
    return routingContainsAny(text.lowered, kReadinessSubjects) && routingContainsAny(text.lowered, kReadinessQuestions);
}

bool isSkillFeedbackRequest(const SupervisorText &text)
{
    return routingContainsAny(text.lowered, kSkillFeedbackPhrases);
}

bool isStoryIdeaRequest(const SupervisorText &text)
{
    return routingContainsAny(text.lowered, kStoryIdeaPhrases);
}

bool isProjectEngineeringRequest(const SupervisorText &text)
{
    return routingContainsAny(text.lowered, kProjectEngineeringPhrases);
}

bool isExplicitChapterRedraftRequest(const SupervisorText &text)
{
    return routingContainsAny(text.lowered, kChapterRedraftPhrases);
}

bool isReviewedCandidateRequest(const SupervisorText &text, const RoutingFacts &facts)
{
    const QString &l = text.lowered;
    // The wording may name a candidate directly or merely ask for chapter work; either one
    // qualifies for the guard test below.
    if (!routingContainsAny(l, kCandidateWords) && !isChapterWorkflowRequest(text, facts))
        return false;
    // Checked before the guard phrases, so a text that refuses generation is not saved by one:
    // "不要生成提案差异" contains both and is refused.
    if (routingContainsAny(l, kReviewedCandidateAskOnlyWords))
        return false;
    return routingContainsAny(l, kReviewGuardPhrases);
}

bool isStorygraphUpdateRequest(const SupervisorText &text)
{
    const QString &l = text.lowered;
    // "更新 storygraph" passes; "分析 storygraph 并更新" does not, because "分析" marks it as read-only.
    return routingContainsAny(l, kStorygraphSubjects) && !routingContainsAny(l, kStorygraphReadOnlyWords) &&
           routingContainsAny(l, kStorygraphUpdateWords);
}

// Tries the clear phrases first, then next-chapter and outline requests, and last the general
// words that need a chapter to refer to. The export and reviewed-candidate tests call this too, so
// widening it shifts their verdicts as well.
bool isChapterWorkflowRequest(const SupervisorText &text, const RoutingFacts &facts)
{
    const QString &l = text.lowered;
    // The finalization prefills "抽取当前章记忆", which names none of the
    // listed phrases; it asks for the chapter's memory all the same.
    if (routingContainsAny(l, kChapterWorkflowPhrases) || asksToExtractChapterMemory(l))
        return true;
    if (asksForNextChapterDraft(l) || isChapterOutlineRequest(text, facts))
        return true;
    const bool namesChapter = text.namedChapter.has_value();
    // A target is a chapter named in the text or the current one. With a current chapter "生成标题"
    // counts as chapter work; without any target it does not.
    const bool noTarget = !namesChapter && !facts.hasCurrentChapter;
    if (!noTarget) {
        if (routingContainsAny(l, kChapterWritingVerbs))
            return true;
        // Needs a chapter named in the text; a current chapter is not enough for a bare "正文".
        if (namesChapter && (l.contains(u"正文") || l.contains(u"章节")))
            return true;
    }
    // "本章正文" and its like refer to the current chapter, so they count only when there is one.
    if (facts.hasCurrentChapter && routingContainsAny(l, kThisChapterBodyWords))
        return true;
    if (noTarget)
        return false;
    // "落实", "执行" and "提案差异" say nothing about chapters, hence the target check just before.
    return routingContainsAny(l, kChapterCarryOutWords);
}

bool isChapterOutlineRequest(const SupervisorText &text, const RoutingFacts &facts)
{
    const QString &l = text.lowered;
    if (!routingContainsAny(l, kOutlineSubjects))
        return false;
    // The outline word needs one anchor: a named chapter, a current one, a this-chapter word or a
    // verb. "完善细纲" passes without any chapter, a lone "细纲" does not.
    return text.namedChapter.has_value() || facts.hasCurrentChapter || routingContainsAny(l, kOutlineThisChapterWords) ||
           routingContainsAny(l, kOutlineVerbs);
}

bool isAppendContinuationRequest(const SupervisorText &text, const RoutingFacts &facts)
{
    const QString &l = text.lowered;
    // Appending needs something to append to, an open file or a current chapter.
    if (!facts.hasOpenFile && !facts.hasCurrentChapter)
        return false;
    // A redraft or a request for the next chapter wins over continuation words, since neither adds
    // to the end of the present text.
    if (isExplicitChapterRedraftRequest(text) || asksForNextChapterDraft(l))
        return false;
    if (routingContainsAny(l, kWholeChapterWords))
        return false;
    // With a file open "续写正文" passes both lists; "续写" alone has no target and is refused.
    return routingContainsAny(l, kContinuationWords) && routingContainsAny(l, kContinuationTargets);
}

bool forbidsWriting(const SupervisorText &text, const RoutingFacts &facts)
{
    // "生成正文候选，不要直接改" contains the ban "不要直接改", but it is also a reviewed-candidate request: "正文候选"
    // and the same phrase as a guard. Writing is therefore not forbidden.
    return routingContainsAny(text.lowered, kRoutingAskOnlyPhrases) && !isReviewedCandidateRequest(text, facts);
}

// The first match wins, so the order of the checks is part of the rules. It always yields an
// action and does not ask whether writing is forbidden; callers need `forbidsWriting` for that.
AISupervisorRouteAction classifyChapterRouteAction(const SupervisorText &text, const RoutingFacts &facts)
{
    using A = AISupervisorRouteAction;
    const QString &l = text.lowered;
    // Comes first because continuation wording overlaps the draft requests: "继续写正文" contains "写正文"
    // and, with no open file or current chapter, ends as a chapter draft.
    if (isAppendContinuationRequest(text, facts))
        return A::editCurrentFile;
    const bool outline = isChapterOutlineRequest(text, facts);
    // An outline request is settled here only if the text says nothing of the chapter's body. With
    // a current chapter "按细纲写正文" passes on and becomes a draft, the outline being only its source.
    if (outline && !routingContainsAny(l, kBodyCoreWords))
        return A::openChapterOutline;
    if (routingContainsAny(l, kBodyRequests))
        return A::generateChapterDraft;
    // Catches outline requests that mention the body without asking for it to be written, such as
    // "打开细纲和正文".
    if (outline)
        return A::openChapterOutline;
    // General verbs such as "起草" lead to a draft only with a chapter named in the text; a current
    // chapter does not count here.
    if (text.namedChapter && routingContainsAny(l, kNumberedChapterBodyVerbs))
        return A::generateChapterDraft;
    // Reached by a lone "outline": with no chapter and no verb it fails the outline test above,
    // yet it still means the outline.
    if (routingContainsAny(l, kOutlineActions))
        return A::openChapterOutline;
    if (routingContainsAny(l, kOpenDraftPhrases))
        return A::openChapterDraft;
    if (routingContainsAny(l, kOpenHandoffPhrases))
        return A::openChapterHandoff;
    if (routingContainsAny(l, kFinalizePhrases))
        return A::finalizeChapter;
    if (routingContainsAny(l, kMemoryPhrases) || asksToExtractChapterMemory(l))
        return A::extractChapterMemory;
    if (routingContainsAny(l, kNextChapterPhrases))
        return A::prepareNextChapter;
    // Tested before the settings, so "人物资料" opens the research although "人物" is a settings word.
    if (routingContainsAny(l, kResearchPhrases))
        return A::openChapterResearch;
    if (routingContainsAny(l, kSettingsPhrases))
        return A::openNovelSettings;
    // The fallback for chapter texts that match none of the lists.
    return A::superviseChapter;
}

bool isPlaceholderChapterBody(const QString &body)
{
    // Delegates to the shared placeholder test, so routing and its other users agree on what
    // counts as an unwritten chapter.
    return isPlaceholderChapterDraft(body);
}

QString selectionRouterLabel(const EditorSelectionSnapshot &selection)
{
    // Joins path, line range and length. The length counts graphemes, not QString units, so a
    // character stored as a surrogate pair counts once.
    return selection.relativePath + u':' + selection.lineRangeLabel() + QStringLiteral(" · ") +
           QString::number(TextUnits::graphemeCount(selection.text)) + QStringLiteral(" 字");
}

AIChatScope availableChatScope(AIChatScope scope, AISupervisorMode mode, const SupervisorText &text,
                               const RoutingFacts &facts)
{
    // Keeps a scope whose subject is present and otherwise falls back by kind: a missing selection
    // or chosen files are inferred anew from the text, a missing editor gives no scope, and a
    // missing chapter gives the project settings.
    switch (scope) {
    case AIChatScope::currentSelection:
        return facts.hasEditorSelection ? scope : inferSupervisorScope(text, facts, mode);
    case AIChatScope::currentEditor:
        return facts.hasOpenFile ? scope : AIChatScope::none;
    case AIChatScope::currentChapter:
        return isChapterTargetAvailable(text, facts) ? scope : AIChatScope::projectSettings;
    case AIChatScope::selectedItems:
        return facts.hasChosenFiles ? scope : inferSupervisorScope(text, facts, mode);
    // These two depend on no open file, selection or chapter, so they are kept unchanged.
    case AIChatScope::none:
    case AIChatScope::projectSettings:
        break;
    }
    return scope;
}

// The inference's own tests over the lists above.

bool isGreetingOrConnectionCheck(const SupervisorText &text)
{
    const QString &l = text.lowered;
    // Blank input is not a greeting.
    if (l.isEmpty())
        return false;
    // Compared with the whole text, so "你好" is a greeting, while "你好，分析这段" matches neither list
    // and stays an ordinary request.
    if (std::find(kRoutingGreetingWords.begin(), kRoutingGreetingWords.end(), QStringView(l)) !=
        kRoutingGreetingWords.end())
        return true;
    return routingContainsAny(l, kRoutingConnectionCheckPhrases);
}

// Expects lower-cased text, like the other phrase tests.
bool mentionsChapterQueueExclusion(QStringView lowered)
{
    return routingContainsAny(lowered, kChapterQueueExclusions);
}
