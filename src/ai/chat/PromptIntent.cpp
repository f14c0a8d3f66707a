/*
 * Sorts a typed prompt by substring search over fixed phrase lists, keeping no state but those
 * lists. Every public function trims its input first, and where phrases conflict the order of the
 * tests decides. classifyPromptIntent leans on isReadOnlyNextStepQuestion, so a question about the
 * next step is ruled out before any prose word is looked at; the other public functions stand
 * alone. Most lists go through containsAny, which ignores case, while the last two functions
 * lower-case the text and compare exactly, so their word lists must stay in lower case.
 */
#include "ai/chat/PromptIntent.h"

#include <algorithm>

#include <QStringList>

#include "ai/review/ChapterCandidateParsing.h"
#include "app/TextUnits.h"

using namespace Qt::StringLiterals;

namespace {

// A phrase counts wherever it occurs, even inside a longer word or a negation, so a short new
// entry can widen a list a lot. An empty list gives false.
bool containsAny(const QString &text, const QStringList &phrases)
{
    for (const QString &phrase : phrases) {
        if (TextUnits::containsCaseInsensitive(text, phrase))
            return true;
    }
    return false;
}

const QStringList &nextStepPhrases()
{
    // Built on the first call and then only read. C++ makes the initialisation of a local static
    // thread-safe, which the promise of "any thread" in the header needs; the other lists follow
    // the same pattern.
    static const QStringList phrases = {
        u"下一步"_s,       u"下步"_s,         u"接下来"_s,       u"之后该"_s,     u"然后该"_s,
        u"下一章写什么"_s, u"接下来写什么"_s, u"问 ai 下一步"_s, u"问ai下一步"_s, u"判断当前章下一步"_s,
        u"当前章下一步"_s, u"本章下一步"_s,   u"先写哪"_s,       u"该写哪"_s,     u"该做什么"_s,
        u"还能怎么推进"_s};
    return phrases;
}

const QStringList &readOnlyPhrases()
{
    // Several entries are negations of action phrases: 不要写正文 contains 写正文. They work only because
    // this list is tested before actionPhrases.
    static const QStringList phrases = {u"只读"_s,     u"只回答"_s,     u"仅回答"_s,     u"只给建议"_s,
                                        u"只做判断"_s, u"只分析"_s,     u"不执行"_s,     u"不要执行"_s,
                                        u"不生成"_s,   u"不要生成"_s,   u"不写正文"_s,   u"不要写正文"_s,
                                        u"不直接改"_s, u"不要直接改"_s, u"不直接修改"_s, u"不要直接修改"_s};
    return phrases;
}

const QStringList &askOnlyPhrases()
{
    static const QStringList phrases = {
        u"不要生成"_s, u"别生成"_s,   u"先别生成"_s,     u"不生成"_s,     u"不要写正文"_s, u"别写正文"_s,
        u"暂不写"_s,   u"暂不改"_s,   u"不要生成提案"_s, u"不生成提案"_s, u"别生成提案"_s, u"不要提案"_s,
        u"不进提案"_s, u"只是问"_s,   u"只问"_s,         u"先问"_s,       u"只看"_s,       u"只分析"_s,
        u"只做分析"_s, u"只做判断"_s, u"只提出"_s,       u"只回答"_s,     u"只读回答"_s,   u"只聊天"_s};
    return phrases;
}

const QStringList &actionPhrases()
{
    static const QStringList phrases = {u"生成正文候选"_s,     u"生成当前章正文候选"_s,
                                        u"生成本章正文候选"_s, u"生成下一章正文候选"_s,
                                        u"生成下章正文候选"_s, u"继续生成下一章正文候选"_s,
                                        u"生成正文"_s,         u"写正文"_s,
                                        u"写当前章"_s,         u"写本章"_s,
                                        u"写下一章"_s,         u"写下章"_s,
                                        u"续写正文"_s,         u"重写正文"_s,
                                        u"扩写正文"_s,         u"开始写"_s,
                                        u"直接写"_s,           u"执行生成"_s,
                                        u"进入提案差异"_s,     u"生成提案"_s,
                                        u"落实到正文"_s,       u"改正文"_s};
    return phrases;
}

const QStringList &proseExclusions()
{
    // Covers refusals of prose and outline work. 给下一章正文补细纲 holds the prose phrase 下一章正文, yet 补细纲
    // here makes the answer false.
    static const QStringList phrases = {u"不写正文"_s, u"不要写正文"_s, u"补细纲"_s,   u"补齐细纲"_s,
                                        u"补完细纲"_s, u"完善细纲"_s,   u"生成细纲"_s, u"可执行细纲"_s};
    return phrases;
}

const QStringList &prosePhrases()
{
    static const QStringList phrases = {
        u"写正文初稿"_s,   u"正文初稿"_s,   u"完整章节"_s,           u"完整正文"_s,   u"整章正文"_s, u"完整正文候选"_s,
        u"本章完整正文"_s, u"全章正文"_s,   u"章节正文"_s,           u"正文候选"_s,   u"写一章"_s,   u"生成一章"_s,
        u"生成本章"_s,     u"生成下一章"_s, u"写下一章"_s,           u"下一章正文"_s, u"下章正文"_s, u"下一章候选"_s,
        u"下章候选"_s,     u"自动完成"_s,   u"本章字数 / 体量目标"_s};
    return phrases;
}

const QStringList &checkPhrases()
{
    static const QStringList phrases = {u"检查"_s, u"检测"_s,   u"审查"_s,       u"审校"_s,      u"审核"_s, u"体检"_s,
                                        u"诊断"_s, u"评估"_s,   u"评价"_s,       u"点评"_s,      u"打分"_s, u"有没有"_s,
                                        u"是否"_s, u"是不是"_s, u"哪里有问题"_s, u"有什么问题"_s};
    return phrases;
}

const QStringList &bookPreviewPhrases()
{
    static const QStringList phrases = {u"书籍预览"_s, u"排版预览"_s, u"typst 预览"_s, u"typst预览"_s,
                                        u"book preview"_s};
    return phrases;
}

const QStringList &questionWords()
{
    static const QStringList words = {u"？"_s, u"?"_s, u"为什么"_s, u"怎么"_s, u"如何"_s, u"吗"_s};
    return words;
}

} // namespace

bool asksForCheck(const QString &prompt)
{
    return containsAny(TextUnits::trimmed(prompt), checkPhrases());
}

bool asksForBookPreview(const QString &prompt)
{
    const QString text = TextUnits::trimmed(prompt);
    // A question word cancels the request: 打开排版预览 gives true, 怎么打开排版预览 gives false.
    return containsAny(text, bookPreviewPhrases()) && !containsAny(text, questionWords());
}

bool isReadOnlyNextStepQuestion(const QString &prompt)
{
    const QString text = TextUnits::trimmed(prompt).toLower();
    // Without a next-step phrase the answer is false even for a prompt that says 只读.
    if (text.isEmpty() || !containsAny(text, nextStepPhrases()))
        return false;
    // Must come before the action test: 下一步做什么，不要写正文 contains the action phrase 写正文, but 不要写正文
    // already settles it as read-only.
    if (containsAny(text, readOnlyPhrases()))
        return true;
    // With no read-only word, an action phrase turns the question into a request: 下一步写正文 gives
    // false, a bare 下一步 gives true.
    return !containsAny(text, actionPhrases());
}

bool isAskOnlyRequest(const QString &prompt)
{
    return containsAny(TextUnits::trimmed(prompt), askOnlyPhrases());
}

bool classifyPromptIntent(const QString &prompt)
{
    const QString text = TextUnits::trimmed(prompt);
    if (text.isEmpty() || isReadOnlyNextStepQuestion(text))
        return false;
    // An outline request or an explicit refusal of prose wins over every prose word.
    if (containsAny(text, proseExclusions()))
        return false;
    if (containsAny(text, prosePhrases()))
        return true;
    // With no fixed prose phrase, three weaker signs must all be present: a target length, a
    // chapter word and a writing word. A length alone could belong to some other request.
    if (!targetLengthRange(text))
        return false;
    // 第 alone is enough here, so that numbered chapters such as 第3章 count.
    if (!containsAny(text, {u"当前章"_s, u"本章"_s, u"这一章"_s, u"这章"_s, u"第"_s, u"chapter"_s}))
        return false;
    return containsAny(text, {u"正文"_s, u"候选"_s, u"写"_s, u"生成"_s, u"draft"_s});
}

bool asksForNextChapterDraft(const QString &prompt)
{
    // QString::contains is case-sensitive by default, so the text is lower-cased for "Draft" to
    // match the word draft.
    const QString text = TextUnits::trimmed(prompt).toLower();
    const auto containsPlain = [&text](std::initializer_list<QStringView> words) {
        return std::any_of(words.begin(), words.end(), [&text](QStringView word) { return text.contains(word); });
    };
    if (!containsPlain({u"下一章", u"下章", u"下一节", u"下个章节", u"下一章节"}))
        return false;
    // Both groups are needed: 写下一章 holds 下一章 and 写 and gives true, while 总结下一章 has no drafting
    // word and gives false.
    return containsPlain({u"生成", u"写", u"正文", u"候选", u"起草", u"撰写", u"完成", u"补完", u"写完", u"draft"});
}

bool asksToExtractChapterMemory(const QString &prompt)
{
    const QString text = TextUnits::trimmed(prompt).toLower();
    const auto holds = [&text](std::initializer_list<QStringView> words) {
        return std::any_of(words.begin(), words.end(), [&text](QStringView word) { return text.contains(word); });
    };
    // The chapter inspector's "补 Memory" hands over "《<title>》记忆闭环",
    // whatever the title holds.
    if (text.endsWith(u"》记忆闭环"))
        return true;
    // Stands after the ending test so that a question mark inside a title does no harm: 《谁？》记忆闭环
    // has already returned true.
    if (text.isEmpty() || holds({u"？", u"?"}))
        return false;
    if (text.contains(u"记忆闭环") && text.contains(u"补"))
        return true;
    if (holds({u"抽取", u"提取"}) && holds({u"记忆", u"memory delta"}))
        return true;
    // 生成 needs the narrower words: 生成记忆增量 passes but 生成记忆 does not, whereas 抽取 and 提取 are content
    // with 记忆 alone.
    return text.contains(u"生成") && holds({u"记忆增量", u"memory delta"});
}
