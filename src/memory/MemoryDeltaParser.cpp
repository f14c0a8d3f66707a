/*
 * Turns the text of a memory delta into a MemoryDelta, reading two notations: JSON, in fenced
 * blocks or as the whole text, and labelled bullet lines. parseMemoryDeltaText runs both readers
 * over the same text and merges them section by section, JSON first in rank. When a source is
 * given and the JSON gave nothing usable, it also hands back a hard case, which parseMemoryDelta
 * alone files through the model; the rest works on its arguments and writes nothing. One table of
 * member pointers and labels ties the readers, the label map and the summary line to the same
 * sections.
 */
#include "memory/MemoryDeltaParser.h"

#include <cmath>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include "app/TextUnits.h"

using namespace Qt::StringLiterals;

namespace {

using Section = std::optional<QString> MemoryDelta::*;

// The member pointer lets one loop test, copy or print any section, so a section added to the
// table is picked up by hasSection, the label map, the merge and the summary line without further
// code there.
struct SectionLabel {
    Section section;
    const char16_t *label;
};

// The text sections with their labels, in table order.
constexpr std::array kSections{
    SectionLabel{&MemoryDelta::unit, u"单元"},
    SectionLabel{&MemoryDelta::confirmedCanon, u"已确认 canon"},
    SectionLabel{&MemoryDelta::changedCanon, u"已变更 canon"},
    SectionLabel{&MemoryDelta::characterState, u"人物状态"},
    SectionLabel{&MemoryDelta::relationshipState, u"关系状态"},
    SectionLabel{&MemoryDelta::nextHook, u"下一章钩子"},
    SectionLabel{&MemoryDelta::nextConstraint, u"下一章约束"},
    SectionLabel{&MemoryDelta::exclusions, u"明确排除项"},
};

// The JSON keys of an operation that feed a section directly, in order.
struct KeySection {
    const char16_t *key;
    Section section;
};
// The last two keys feed the same section, so an operation holding both gets both texts, the one
// from "exclusions" first.
constexpr std::array kOperationKeys{
    KeySection{u"confirmed_canon", &MemoryDelta::confirmedCanon},
    KeySection{u"changed_canon", &MemoryDelta::changedCanon},
    KeySection{u"character_state", &MemoryDelta::characterState},
    KeySection{u"relationship_state", &MemoryDelta::relationshipState},
    KeySection{u"next_hook", &MemoryDelta::nextHook},
    KeySection{u"next_constraint", &MemoryDelta::nextConstraint},
    KeySection{u"exclusions", &MemoryDelta::exclusions},
    KeySection{u"excluded_items", &MemoryDelta::exclusions},
};

// Adds a line to what the section holds instead of replacing it, so several operations can feed
// one section. Blank text leaves the section unset, which hasSection and the merge rely on: a set
// section counts as content. Equal texts are not merged.
void appendSection(MemoryDelta &delta, Section section, const QString &text)
{
    const QString added = TextUnits::trimmed(text);
    if (added.isEmpty())
        return;
    std::optional<QString> &target = delta.*section;
    target = target ? TextUnits::trimmed(*target) + u'\n' + added : added;
}

// The section a statement of this (lower-cased) class is filed under.
Section sectionOfClass(const QString &memoryClass)
{
    // The tests are substring matches and the first hit wins, so their order decides mixed
    // classes: "character_relationship" goes to the character state, and "relationship_changed" to
    // the relationship state, not to the changed canon.
    if (memoryClass.contains(u"character"))
        return &MemoryDelta::characterState;
    if (memoryClass.contains(u"relationship"))
        return &MemoryDelta::relationshipState;
    if (memoryClass.contains(u"hook") || memoryClass.contains(u"foreshadow"))
        return &MemoryDelta::nextHook;
    if (memoryClass.contains(u"constraint"))
        return &MemoryDelta::nextConstraint;
    if (memoryClass.contains(u"changed") || memoryClass.contains(u"canon_change"))
        return &MemoryDelta::changedCanon;
    // An absent or unknown class also ends here, so its statement is kept rather than dropped.
    return &MemoryDelta::confirmedCanon;
}

// A missing key, a null and a blank string all come out as the empty string, so callers need only
// one test.
QString valueText(const QJsonObject &object, QStringView key)
{
    return memoryDeltaValueText(object.value(key)).value_or(QString());
}

QString numberText(double value)
{
    // Whole numbers as integers (12, not 12.0 or 1.2e+01), others shortest.
    if (std::isfinite(value) && std::trunc(value) == value && std::abs(value) < 9007199254740992.0)
        return QString::number(qint64(value));
    // Reached by fractions, by non-finite values and by whole numbers from 2^53 up; the bound
    // above also keeps the cast to qint64 within range.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// Only the start of the line counts, in any letter case and after any indentation, so words after
// the language tag do no harm.
bool opensBlock(const QString &line)
{
    const QString lowered = TextUnits::trimmed(line).toLower();
    return lowered.startsWith(u"```json") || lowered.startsWith(u"```memory-delta-json");
}

bool closesBlock(const QString &line)
{
    return TextUnits::trimmed(line).startsWith(u"```");
}

bool startsLikeObject(const QString &text)
{
    return TextUnits::trimmed(text).startsWith(u'{');
}

} // namespace

// Case and surrounding blanks do not matter: " update " reads as "UPDATE". Any other word gives
// none, which memoryDeltaOverallOperation passes over.
std::optional<MemoryDeltaOperationKind> memoryDeltaOperationKind(const QString &word)
{
    return enumFromRawValue<MemoryDeltaOperationKind>(TextUnits::trimmed(word).toUpper());
}

bool MemoryDelta::hasSection() const
{
    for (const SectionLabel &entry : kSections) {
        if (this->*entry.section)
            return true;
    }
    // An operation or a key alone is enough, so a JSON delta without any section text still counts
    // as structured.
    return overallOperation.has_value() || primaryMemoryKey.has_value();
}

QMap<QString, QString> MemoryDelta::sectionsByLabel() const
{
    QMap<QString, QString> sections;
    for (const SectionLabel &entry : kSections) {
        if (const std::optional<QString> &text = this->*entry.section)
            sections.insert(QString::fromUtf16(entry.label), *text);
    }
    // The operation and the key share the map with the sections; their leading underscores keep
    // them apart from the labels.
    if (overallOperation)
        sections.insert(u"__operation"_s, rawValue(*overallOperation));
    if (primaryMemoryKey)
        sections.insert(u"__memory_key"_s, *primaryMemoryKey);
    return sections;
}

// Takes the first statement of the first two filled sections in table order, leaving out
// exclusions and using the unit as a prefix. With unit "第3章", confirmed canon "- 甲" over "- 乙" and
// next hook "- 丙" the line is "第3章 · 已确认 canon：甲；下一章钩子：丙". It is empty when only the unit or the
// exclusions are filled.
QString memoryDeltaSummaryLine(const MemoryDelta &delta)
{
    const auto firstStatement = [](const std::optional<QString> &text) {
        if (!text)
            return QString();
        for (const QString &line : TextUnits::splitLines(*text)) {
            QString kept = TextUnits::trimmed(line);
            // Strips repeated markers, so "- * 甲" gives "甲"; a line of markers alone becomes empty
            // and the next line is tried.
            while (!kept.isEmpty() && (kept.front() == u'-' || kept.front() == u'*' || kept.front() == u'•'))
                kept = TextUnits::trimmed(QStringView(kept).mid(1));
            if (!kept.isEmpty())
                return kept;
        }
        return QString();
    };
    QStringList statements;
    for (const SectionLabel &entry : kSections) {
        if (entry.section == &MemoryDelta::unit || entry.section == &MemoryDelta::exclusions)
            continue;
        if (const QString first = firstStatement(delta.*entry.section); !first.isEmpty())
            statements.append(QString::fromUtf16(entry.label) + u'：' + first);
        if (statements.size() == 2)
            break;
    }
    if (statements.isEmpty())
        return {};
    const QString unit = firstStatement(delta.unit);
    const QString line = (unit.isEmpty() ? QString() : unit + u" · "_s) + statements.join(u'；');
    return TextUnits::graphemePrefix(line, 160);
}

// These must match the labels of kSections character for character, since parseMemoryDeltaText
// looks the bullet sections up by them. The unit is not among them, so it can come from JSON only.
const QStringList &legacyMemoryDeltaLabels()
{
    static const QStringList labels{u"已确认 canon"_s, u"已变更 canon"_s, u"人物状态"_s, u"关系状态"_s,
                                    u"下一章钩子"_s,   u"下一章约束"_s,   u"明确排除项"_s};
    return labels;
}

std::optional<QString> memoryDeltaValueText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String: {
        QString text = TextUnits::trimmed(value.toString());
        return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    }
    case QJsonValue::Double:
        return numberText(value.toDouble());
    case QJsonValue::Bool:
        return value.toBool() ? u"1"_s : u"0"_s;
    case QJsonValue::Array: {
        QStringList parts;
        // Elements without text are skipped and nested arrays flatten through the recursion: ["甲",
        // null, ["乙", 3]] gives the three lines 甲, 乙 and 3.
        for (const QJsonValue &element : value.toArray()) {
            if (std::optional<QString> part = memoryDeltaValueText(element))
                parts.append(*part);
        }
        QString joined = parts.join(u'\n');
        return joined.isEmpty() ? std::nullopt : std::optional<QString>(joined);
    }
    case QJsonValue::Object:
        // QJsonObject keeps its keys sorted; Qt never escapes "/".
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return std::nullopt;
}

// One word stands for the whole delta, the weightiest present, whatever the order of the list:
// SKIP, INSERT, UPDATE gives update. With no known word at all the result is insertion.
MemoryDeltaOperationKind memoryDeltaOverallOperation(const QStringList &words)
{
    // Indexed by the enumerator's number, which must stay below five; a further kind needs a
    // larger array and a place in the ranking below.
    bool seen[5] = {};
    for (const QString &word : words) {
        if (const auto kind = memoryDeltaOperationKind(word))
            seen[int(*kind)] = true;
    }
    for (const MemoryDeltaOperationKind kind :
         {MemoryDeltaOperationKind::conflict, MemoryDeltaOperationKind::deletion, MemoryDeltaOperationKind::update,
          MemoryDeltaOperationKind::insertion, MemoryDeltaOperationKind::skip}) {
        if (seen[int(kind)])
            return kind;
    }
    return MemoryDeltaOperationKind::insertion;
}

QStringList memoryDeltaJSONBlocks(const QString &text)
{
    QStringList candidates;
    // None means outside a block, while an empty list means inside one that has no lines yet.
    std::optional<QStringList> block;
    for (const QString &line : TextUnits::splitAtLineBreaks(text)) {
        if (!block) {
            if (opensBlock(line))
                block.emplace();
            continue;
        }
        // Inside a block any fence line closes it, even one that would open a block elsewhere. A
        // candidate is taken only here, so a block still open at the end of the text yields
        // nothing.
        if (closesBlock(line)) {
            if (QString candidate = TextUnits::trimmed(block->join(u'\n')); !candidate.isEmpty())
                candidates.append(candidate);
            block.reset();
            continue;
        }
        block->append(line);
    }
    return candidates;
}

// None means the text is no JSON object, or one with neither operations nor a unit.
std::optional<MemoryDelta> parseMemoryDeltaJSONText(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    QJsonObject root = document.object();
    // The wrapper is optional: the fields may stand under "memory_delta" or directly in the root.
    if (const QJsonValue wrapped = root.value(u"memory_delta"); wrapped.isObject())
        root = wrapped.toObject();

    MemoryDelta delta;
    if (const std::optional<QString> unit = memoryDeltaValueText(root.value(u"unit")))
        appendSection(delta, &MemoryDelta::unit, *unit);

    QList<QJsonObject> operations;
    // An "operations" array, even an empty one, settles the form; the root is read as a single
    // operation only when there is no such array.
    if (const QJsonValue list = root.value(u"operations"); list.isArray()) {
        for (const QJsonValue &element : list.toArray()) {
            if (element.isObject())
                operations.append(element.toObject());
        }
    } else if (root.contains(u"operation") || root.contains(u"statement") || root.contains(u"confirmed_canon")) {
        operations.append(root);
    }
    // A unit alone is still a usable delta.
    if (operations.isEmpty())
        return delta.hasSection() ? std::optional<MemoryDelta>(delta) : std::nullopt;

    QStringList words;
    for (const QJsonObject &operation : operations)
        words.append(valueText(operation, u"operation"));
    // Set for any non-empty list, so hasSection holds from here on even when the operations carry
    // no text.
    delta.overallOperation = memoryDeltaOverallOperation(words);
    // The first operation with a key names the delta; keys of later operations are not kept.
    for (const QJsonObject &operation : operations) {
        if (QString key = valueText(operation, u"memory_key"); !key.isEmpty()) {
            delta.primaryMemoryKey = key;
            break;
        }
    }
    // Texts follow the order of the operations, and within one operation the direct keys come
    // before its statement.
    for (const QJsonObject &operation : operations) {
        const QString memoryClass = valueText(operation, u"memory_class").toLower();
        const QString statement = valueText(operation, u"statement");
        for (const KeySection &entry : kOperationKeys)
            appendSection(delta, entry.section, valueText(operation, entry.key));
        if (!statement.isEmpty())
            appendSection(delta, sectionOfClass(memoryClass), statement);
    }
    return delta;
}

// The first block that yields content wins and later ones are not merged in. Only when no block
// does is the whole text tried as a bare object.
MemoryDelta parseStructuredMemoryDelta(const QString &text)
{
    for (const QString &candidate : memoryDeltaJSONBlocks(text)) {
        if (std::optional<MemoryDelta> delta = parseMemoryDeltaJSONText(candidate); delta && delta->hasSection())
            return *delta;
    }
    if (startsLikeObject(text)) {
        if (std::optional<MemoryDelta> delta = parseMemoryDeltaJSONText(TextUnits::trimmed(text));
            delta && delta->hasSection())
            return *delta;
    }
    return {};
}

// A section runs from its label line to the next one: "- 人物状态：受伤" followed by "左臂" gives "受伤" and
// "左臂" on two lines. Lines before the first label are dropped. When a label comes twice, the later
// non-empty section replaces the earlier.
QMap<QString, QString> parseLegacyMemoryDeltaSections(const QString &text)
{
    QMap<QString, QString> sections;
    std::optional<QString> label;
    QStringList lines;
    const auto close = [&] {
        if (label) {
            if (QString joined = TextUnits::trimmed(lines.join(u'\n')); !joined.isEmpty())
                sections.insert(*label, joined);
        }
        lines.clear();
    };
    for (const QString &rawLine : TextUnits::splitAtLineBreaks(text)) {
        const QString line = TextUnits::trimmed(rawLine);
        if (line.isEmpty())
            continue;
        std::optional<QString> matched;
        for (const QString &candidate : legacyMemoryDeltaLabels()) {
            const QString head = u"- "_s + candidate;
            if (line.startsWith(head + u'：') || line.startsWith(head + u':')) {
                matched = candidate;
                break;
            }
        }
        if (!matched) {
            if (label)
                lines.append(line);
            continue;
        }
        // The section before must be stored while `label` still names it; the call after the loop
        // does the same for the last one.
        close();
        label = matched;
        QString rest = line;
        rest.remove(u"- "_s + *matched + u'：');
        rest.remove(u"- "_s + *matched + u':');
        if (rest = TextUnits::trimmed(rest); !rest.isEmpty())
            lines.append(rest);
    }
    close();
    return sections;
}

MemoryDeltaParse parseMemoryDeltaText(const QString &text, const std::optional<QString> &sourceURL)
{
    const MemoryDelta structured = parseStructuredMemoryDelta(text);
    const QMap<QString, QString> legacy = parseLegacyMemoryDeltaSections(text);

    MemoryDeltaParse parse;
    for (const SectionLabel &entry : kSections) {
        if (const auto it = legacy.constFind(QString::fromUtf16(entry.label)); it != legacy.constEnd())
            parse.delta.*entry.section = *it;
    }
    // Runs after the bullet pass so that JSON replaces a bullet section whole, never joined with
    // it. Sections the JSON leaves unset keep their bullet text.
    for (const SectionLabel &entry : kSections) {
        if (structured.*entry.section)
            parse.delta.*entry.section = structured.*entry.section;
    }
    parse.delta.overallOperation = structured.overallOperation;
    parse.delta.primaryMemoryKey = structured.primaryMemoryKey;

    // Without a source there is nothing to attach a report to, and usable JSON needs none.
    if (!sourceURL || structured.hasSection())
        return parse;
    const bool structuredWasThere = !memoryDeltaJSONBlocks(text).isEmpty() || startsLikeObject(text);
    // Plain prose with neither notation is not a hard case; the parse is simply empty.
    if (!structuredWasThere && legacy.isEmpty())
        return parse;
    MemoryHardCaseReport report;
    report.sourceURL = sourceURL;
    report.excerpt = text;
    report.queueForSkillGrowth = true;
    if (!structuredWasThere) {
        report.kind = ProjectMemoryHardCaseKind::legacyFallback;
        report.title = u"Memory Delta 使用旧版 bullet 回退"_s;
        report.detail = u"本次记忆增量没有可用的 fenced `json` 机读块，系统使用旧版 bullet 段落回填。"_s;
    } else {
        report.kind = ProjectMemoryHardCaseKind::structuredJSONFailed;
        report.title = u"结构化 Memory Delta 解析失败"_s;
        report.detail = legacy.isEmpty()
                            ? u"检测到 JSON 机读块或 JSON 根对象，但没有解析出可用的 memory_delta.operations。"_s
                            : u"检测到 JSON 机读块或 JSON 根对象，但结构化解析失败；系统已回退到旧版 bullet 段落。"_s;
    }
    parse.hardCase = report;
    return parse;
}

MemoryDelta parseMemoryDelta(AppModel &model, const QString &text, const std::optional<QString> &sourceURL)
{
    MemoryDeltaParse parse = parseMemoryDeltaText(text, sourceURL);
    if (parse.hardCase)
        recordMemoryHardCase(model, *parse.hardCase);
    return parse.delta;
}
