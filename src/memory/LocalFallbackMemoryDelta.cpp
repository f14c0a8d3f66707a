/*
 * Composes a Markdown draft of a chapter's memory delta for the case where the AI extraction
 * failed, using the chapter and its handoff record. The handoff is parsed into sections, and stock
 * sentences stand in for some of the blank ones. The chosen values appear twice, as list lines for
 * a reader and as one JSON operation in a fenced block, so both must come from the same variables.
 * The draft is returned to the caller, not saved here.
 */
#include "memory/LocalFallbackMemoryDelta.h"

#include <QJsonArray>
#include <QJsonObject>

#include "app/AppModel.h"
#include "app/Json.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "chapters/ChaptersTopic.h"
#include "memory/MemoryDeltaParser.h"
#include "memory/MemoryEngrams.h"
#include "memory/MemoryKeys.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// The section trimmed when it holds text, else `fallback`.
QString sectionOr(const std::optional<QString> &section, const QString &fallback)
{
    // A missing section and a blank one are treated alike.
    const QString text = TextUnits::trimmed(section.value_or(QString()));
    return text.isEmpty() ? fallback : text;
}

} // namespace

QString localFallbackMemoryDelta(AppModel &model, const QString &bodyURL, const QString &handoffURL,
                                 const QString &failureReason)
{
    const QString title = model.chapters().chapterDisplayTitle(bodyURL);
    const QString bodyPath = model.vault().vaultRelativePath(bodyURL);
    const QString handoffPath = model.vault().vaultRelativePath(handoffURL);
    const Result<QString> handoff = TextFile::readUtf8(handoffURL);
    // A handoff that cannot be read counts as empty, so a draft still comes out.
    const QString handoffText = handoff ? *handoff : QString();
    const MemoryDelta sections = parseMemoryDelta(model, handoffText, bodyURL);
    const QString excerpt = chapterSummaryExcerpt(model, bodyURL, handoffText);
    const QString key = memoryDeltaKey(model, bodyURL, sections);

    // Three choices in order: the parsed section, a sentence quoting the excerpt, or one that
    // points to the chapter's path.
    const QString confirmedCanon = sectionOr(
        sections.confirmedCanon,
        excerpt.isEmpty() ? QString(title + u" 已确认定稿；完整正文以 `"_s + bodyPath + u"` 为准。"_s)
                          : QString(title + u" 已确认定稿；本地兜底只引用正文与交接记录摘要："_s + excerpt));
    const QString nextHook = sectionOr(sections.nextHook, u"待作者或下一次 AI 记忆抽取补充。"_s);
    const QString nextConstraint =
        sectionOr(sections.nextConstraint, u"AI 记忆抽取失败，本地兜底草稿只保留已定稿正文和交接记录可支持的事实；"
                                           u"确认前不得写入本书记忆。"_s);
    const QString exclusions =
        sectionOr(sections.exclusions, u"不得把本地兜底摘要、失败原因或推断内容当成新增 canon。"_s);

    // Changed canon, character state and relationship state get no stock sentence: a missing
    // section becomes an empty string, and a present one goes in untrimmed.
    const QJsonObject operation{
        {u"operation"_s, u"UPDATE"_s},
        {u"memory_key"_s, key},
        {u"memory_class"_s, u"chapter_timeline"_s},
        {u"statement"_s, QString(title + u" 已定稿；AI 记忆抽取失败后生成本地兜底草稿，等待作者确认。"_s)},
        {u"confirmed_canon"_s, confirmedCanon},
        {u"changed_canon"_s, sections.changedCanon.value_or(QString())},
        {u"character_state"_s, sections.characterState.value_or(QString())},
        {u"relationship_state"_s, sections.relationshipState.value_or(QString())},
        {u"next_hook"_s, nextHook},
        {u"next_constraint"_s, nextConstraint},
        {u"exclusions"_s, exclusions},
    };
    QJsonObject delta;
    delta.insert(u"unit"_s, title);
    delta.insert(u"operations"_s, QJsonArray{operation});
    QJsonObject document;
    document.insert(u"memory_delta"_s, delta);
    QString json = QString::fromUtf8(json::format(document));
    // The closing fence brings its own line break, so one left here would put a blank line before
    // it.
    while (json.endsWith(u'\n'))
        json.chop(1);

    // Changed canon and the two states are not listed here; they appear in the JSON alone.
    return u"# Memory Delta（本地兜底草稿）\n\n- 单元："_s + title + u"\n- 证据来源："_s + bodyPath +
           u"\n- 交接记录："_s + handoffPath +
           u"\n- 证据权重：0.72（AI 请求失败后由本地规则根据已定稿正文/交接记录生成；必须由作者确认）\n- 失败原因："_s +
           failureReason + u"\n- 已确认 canon："_s + confirmedCanon + u"\n- 下一章钩子："_s + nextHook +
           u"\n- 下一章约束："_s + nextConstraint + u"\n- 明确排除项："_s + exclusions + u"\n\n```json\n"_s + json +
           u"\n```"_s;
}
