/*
 * Derives the key under which a memory delta is filed and decides which operation it stands for.
 * Keys come from the delta itself or from the chapter's title or path, normalized so that
 * punctuation does not matter. The operation is settled by a fixed chain of tests, from the
 * delta's explicit word through phrases in the text to a lookup of active engrams under the key.
 * Nothing here writes or keeps state.
 */
#include "memory/MemoryKeys.h"

#include "app/AppModel.h"
#include "app/Hashing.h"
#include "app/TextUnits.h"
#include "chapters/ChaptersTopic.h"
#include "memory/ProjectMemoryRecords.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

bool breaksKey(char32_t code)
{
    return !TextUnits::isLetterMarkOrNumber(code);
}

// A literal substring test ignoring case, so a phrase counts anywhere in the text, even inside a
// longer sentence.
bool containsAny(const QString &text, std::initializer_list<QStringView> phrases)
{
    const QString trimmed = TextUnits::trimmed(text);
    for (QStringView phrase : phrases) {
        if (TextUnits::containsCaseInsensitive(trimmed, phrase))
            return true;
    }
    return false;
}

} // namespace

QString normalizedMemoryKeyComponent(const QString &text)
{
    return TextUnits::splitAtCodePoints(text.toLower(), breaksKey).join(u'_');
}

QString makeMemoryKey(const QString &prefix, const QString &text)
{
    QString body = normalizedMemoryKeyComponent(text);
    // A title made of punctuation alone would leave an empty body, and all such titles would share
    // one key; the hash of the raw text keeps them apart.
    if (body.isEmpty())
        body = Hashing::sha256Hex(text).left(10);
    // The colon is added after normalizing, which would otherwise split at it. A prefix such as
    // "chapter_delta" is split at its underscore and joined again unchanged.
    return normalizedMemoryKeyComponent(prefix) + u':' + body;
}

QString memoryDeltaKey(const QString &chapterDisplayTitle, const QString &chapterRelativePath,
                       const MemoryDelta &delta)
{
    // The delta's own key wins and gets no prefix or case change, which is why the engram lookup
    // compares without case.
    if (const QString own = TextUnits::trimmed(delta.primaryMemoryKey.value_or(QString())); !own.isEmpty())
        return own;
    return makeMemoryKey(u"chapter_delta"_s,
                         TextUnits::isBlank(chapterDisplayTitle) ? chapterRelativePath : chapterDisplayTitle);
}

QString memoryDeltaKey(AppModel &model, const QString &chapterURL, const MemoryDelta &delta)
{
    return memoryDeltaKey(model.chapters().chapterDisplayTitle(chapterURL),
                          model.vault().vaultRelativePath(chapterURL), delta);
}

QStringList activeEngramIDs(const QString &vaultRoot, const QString &key)
{
    const QString wanted = TextUnits::trimmed(key);
    // A blank key matches nothing; without this, records whose key is empty would be taken as its
    // engrams.
    if (wanted.isEmpty())
        return {};
    QStringList ids;
    const std::shared_ptr<const ProjectMemorySnapshot> memory = projectMemorySnapshot(vaultRoot);
    for (const ProjectMemoryRecord &record : memory->records) {
        if (record.sourceFileName == u"engrams.yaml" &&
            record.memoryKey.compare(wanted, Qt::CaseInsensitive) == 0 && isRecallableMemoryRecord(record))
            ids.append(record.id);
    }
    return ids;
}

bool mentionsMemoryRevocation(const QString &text)
{
    return containsAny(text, {u"删除记忆", u"废弃记忆", u"作废记忆", u"不再成立", u"撤销 canon"});
}

bool mentionsCanonConflict(const QString &text)
{
    // Matching is literal, so the spellings with and without a space are both listed.
    return containsAny(text, {u"canon 冲突", u"canon冲突", u"设定冲突", u"前后矛盾", u"不一致", u"待作者确认"});
}

bool isSkippableMemoryDelta(const QString &text, const MemoryDelta &delta)
{
    // Sections are checked before the phrases: a delta with a filled next hook is not skippable,
    // even if its text says "证据不足".
    for (const std::optional<QString> *section :
         {&delta.confirmedCanon, &delta.changedCanon, &delta.characterState, &delta.relationshipState,
          &delta.nextHook, &delta.nextConstraint}) {
        if (*section && !TextUnits::isBlank(**section))
            return false;
    }
    return containsAny(text, {u"无新增记忆", u"无需写入", u"不写入记忆", u"本轮跳过", u"证据不足"});
}

MemoryDeltaOperationKind resolveMemoryDeltaOperation(const QString &vaultRoot, const QString &key,
                                                     const MemoryDelta &delta, const QString &text)
{
    if (delta.overallOperation)
        return *delta.overallOperation;
    // The order is the priority. Text holding both "作废记忆" and "设定冲突" gives a deletion, and one
    // with "设定冲突" and "证据不足" a conflict.
    if (mentionsMemoryRevocation(text))
        return MemoryDeltaOperationKind::deletion;
    if (mentionsCanonConflict(text))
        return MemoryDeltaOperationKind::conflict;
    if (isSkippableMemoryDelta(text, delta))
        return MemoryDeltaOperationKind::skip;
    // Last because it is the one test that needs the vault's memory records; the earlier ones work
    // on the arguments alone.
    return activeEngramIDs(vaultRoot, key).isEmpty() ? MemoryDeltaOperationKind::insertion
                                                     : MemoryDeltaOperationKind::update;
}
