/*
 * Reads story documents written in Markdown and turns their lines into tables, relation headings,
 * name lists and node kinds. Table lookups go through a header key and name comparison through a
 * name key, so spelling variants meet as long as both sides are built by the same key function.
 * Text flows from one line split into the table and heading scanners, then cell values can be
 * split into names and filtered. Classification is by keyword groups tried in order, with a
 * fallback when none fits. The functions keep no data between calls apart from one compiled
 * pattern; the set of names already seen belongs to the caller.
 */
#include "storygraph/StorygraphText.h"

#include <QHash>
#include <QRegularExpression>

#include "app/Hashing.h"
#include "app/MarkdownTable.h"
#include "app/Regex.h"
#include "app/TextUnits.h"

namespace {

// ---------------------------------------------------------------- word lists

struct KeywordGroup {
    std::initializer_list<const char16_t *> words;
    const char16_t *label;
};

// Order decides: the first group with a word in the text gives the label. A text with both 旧友 and
// 系统 is labelled 旧友 / 主轴, because that group stands before the one for 系统.
const KeywordGroup kRelationLabels[] = {
    {{u"父子"}, u"父子 / 互证"},
    {{u"母亲", u"母子"}, u"母亲线"},
    {{u"祖母", u"祖孙"}, u"祖孙记忆"},
    {{u"旧友", u"岑舟", u"海网"}, u"旧友 / 主轴"},
    {{u"行动派", u"妥协派", u"分歧", u"组织"}, u"组织分歧"},
    {{u"前台", u"接口", u"执行端", u"系统"}, u"系统接口"},
};
constexpr const char16_t *kDefaultRelationLabel = u"结构关系";

struct KindGroup {
    std::initializer_list<const char16_t *> words;
    StorygraphNodeKind kind;
};

// Tried from top to bottom, so «世界事件» becomes an event: 事件 is tested before 世界. Moving a group
// changes the kind of texts that hold words of several groups.
const KindGroup kEntityKinds[] = {
    {{u"人物", u"角色", u"pov", u"char", u"character"}, StorygraphNodeKind::character},
    {{u"伏笔", u"埋点", u"object", u"物件", u"hook"}, StorygraphNodeKind::hook},
    {{u"时间", u"事件", u"time", u"event"}, StorygraphNodeKind::event},
    {{u"世界", u"地点", u"组织", u"location", u"organization", u"world"}, StorygraphNodeKind::world},
};

// Has no character group, unlike the entity table, so a file about people that matches nothing
// here falls back to plot.
const KindGroup kFileSeedKinds[] = {
    {{u"伏笔", u"埋点", u"hook"}, StorygraphNodeKind::hook},
    {{u"时间线", u"时间", u"事件", u"timeline", u"event"}, StorygraphNodeKind::event},
    {{u"世界", u"地点", u"组织", u"设定", u"规则", u"文明", u"world", u"setting", u"location", u"organization"},
     StorygraphNodeKind::world},
};

// Words that make a candidate of seven or more characters a sentence, not a name.
constexpr std::initializer_list<const char16_t *> kSentenceWords = {u"的",   u"不是", u"必须", u"不能", u"没有",
                                                                    u"成为", u"执行", u"验证", u"代表"};
// Words that are never a name by themselves.
constexpr std::initializer_list<const char16_t *> kGenericWords = {u"人物", u"角色", u"接口",          u"势力",
                                                                   u"系统", u"本卷", u"早期行动派死亡"};
// Words of institutions and groups: a text holding one is no single person.
constexpr std::initializer_list<const char16_t *> kGroupWords = {u"中枢", u"公共", u"联合", u"战区", u"学府", u"系统",
                                                                 u"组织", u"势力", u"接口", u"网络", u"一代", u"后代",
                                                                 u"前台", u"裂缝", u"政府", u"学校"};

// Characters dropped from a name key. The slash and the comma are among them, so a key made from a
// whole alias list runs its parts together. A change here also changes the seed IDs of names that
// contain the mark.
constexpr QStringView kNameKeyMarks = u"\"'“”‘’《》〈〉「」『』、,，.。·•/\\|()（）[]【】{}<>";
constexpr QStringView kAliasSeparators = u"/／|、，,；;";
// Has the line break but not the slash, so «甲/乙，丙» is the two items «甲/乙» and «丙»; the name
// separators below do split at the slash.
constexpr QStringView kListSeparators = u"，,；;、|\n";
constexpr QStringView kNameSeparators = u"、，,；;|/／";
constexpr QStringView kQuoteMarks = u"\"'“”‘’《》〈〉「」『』";
constexpr QStringView kNamePunctuation = u"。！？!?；;，,";
// Counts blank lines too, so an excerpt may draw on fewer than four lines of text.
constexpr qsizetype kRelationExcerptLines = 4;
constexpr qsizetype kRelationExcerptLimit = 220;

// ---------------------------------------------------------------- helpers

bool containsAny(QStringView text, std::initializer_list<const char16_t *> words)
{
    // A substring test, not a word test: «timeline» is found by «time». Short keywords therefore
    // reach further than they seem to.
    for (const char16_t *word : words) {
        if (TextUnits::containsCaseInsensitive(text, QStringView(word)))
            return true;
    }
    return false;
}

// The three texts of a keyword test, joined with one space, in NFC.
QString joinedForKeywords(const QString &first, const QString &second, const QString &third)
{
    // The space keeps a keyword from arising across two texts: 父 at the end of one and 子 at the
    // start of the next do not make 父子. No keyword contains a space, so the order of the three
    // texts has no effect on the result.
    return QString(first + u' ' + second + u' ' + third).normalized(QString::NormalizationForm_C);
}

// Removes every bracketed note: an opening mark of "（(【[" and the shortest
// run up to the next closing mark of "）)】]", the two not necessarily of one
// pair, no line break inside. One pass: an opening mark that finds a line
// break or the end first removes nothing, nor does any mark before that point.
QString withoutBracketedNotes(QStringView text)
{
    static constexpr QStringView opening = u"（(【[";
    static constexpr QStringView closing = u"）)】]";
    QString result;
    result.reserve(text.size());
    qsizetype index = 0;
    while (index < text.size()) {
        if (!opening.contains(text[index])) {
            result.append(text[index++]);
            continue;
        }
        // The first closing mark ends the note, without counting nesting: «甲（乙（丙）丁）» loses «（乙（丙）»
        // and becomes «甲丁）».
        qsizetype end = index + 1;
        while (end < text.size() && !closing.contains(text[end]) && !TextUnits::isLineBreak(text[end].unicode()))
            ++end;
        if (end < text.size() && closing.contains(text[end])) {
            index = end + 1;
            continue;
        }
        // No note starts anywhere before `end`: keep that stretch as it is.
        result.append(text.mid(index, end - index));
        index = end;
    }
    return result;
}

// Trims white space, line breaks and the given marks at both ends, in any mix.
QString trimmedOfWhitespaceAnd(QStringView text, QStringView marks)
{
    QString result = TextUnits::trimmed(text);
    // Repeats because trimming marks can bare white space and trimming white space can bare more
    // marks. With quote marks, «“ 《青》 ”» becomes «《青》» in the first pass and «青» in the second;
    // the third changes nothing and ends the loop. The start value -1 lets the first pass run even
    // on empty text.
    for (qsizetype before = -1; result.size() != before;) {
        before = result.size();
        result = TextUnits::trimmed(TextUnits::trimmedOf(result, marks));
    }
    return result;
}

// Splits at every character of `separators`, empty pieces kept.
QStringList splitAtAny(QStringView text, QStringView separators)
{
    // A text with n separators gives n + 1 pieces, and an empty text gives one empty piece, so
    // callers have to drop the empty ones.
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (separators.contains(text[i])) {
            pieces.append(text.mid(start, i - start).toString());
            start = i + 1;
        }
    }
    pieces.append(text.mid(start).toString());
    return pieces;
}

// A separator cell: spaces removed, an optional colon, three or more hyphens, an optional colon.
bool isSeparatorCell(QStringView cell)
{
    QString compact = cell.toString();
    compact.remove(u' ');
    qsizetype begin = compact.startsWith(u':') ? 1 : 0;
    qsizetype end = compact.size();
    // Testing end > begin keeps a cell of one lone colon from having that colon counted at both
    // ends. «:--:» leaves two hyphens and fails; «: --- :» leaves three and passes.
    if (end > begin && compact.endsWith(u':'))
        --end;
    if (end - begin < 3)
        return false;
    for (qsizetype i = begin; i < end; ++i) {
        if (compact[i] != u'-')
            return false;
    }
    return true;
}

// An empty list would pass, but storygraphTableCells returns at least one cell, so a blank line
// arrives as one empty cell and fails.
bool allSeparatorCells(const QStringList &cells)
{
    for (const QString &cell : cells) {
        if (!isSeparatorCell(cell))
            return false;
    }
    return true;
}

// Fills cells as a by-product, and leaves them untouched when the line has no pipe, so they are
// meant to be read after a true result. A line with a single cell, such as «| 甲 |», is no row and
// ends a table.
bool isRowLine(const QString &line, QStringList &cells)
{
    if (!line.contains(u'|'))
        return false;
    cells = storygraphTableCells(line);
    return cells.size() >= 2;
}

// Merges columns whose header text is identical, before any key is made. Headers 甲, 乙, 甲 give two
// columns: 甲 in first position reading cell 2, and 乙 reading cell 1. «名称» and «**名称**» stay two
// columns with equal keys.
QList<StorygraphMarkdownColumn> distinctColumns(const QStringList &headers)
{
    QList<StorygraphMarkdownColumn> columns;
    QHash<QString, qsizetype> positionOfName;
    for (qsizetype i = 0; i < headers.size(); ++i) {
        const auto known = positionOfName.constFind(headers[i]);
        if (known != positionOfName.constEnd()) {
            columns[*known].cellIndex = i; // a later column of the same name gives the cell
            continue;
        }
        positionOfName.insert(headers[i], columns.size());
        columns.append(StorygraphMarkdownColumn{headers[i], storygraphHeaderKey(headers[i]), i});
    }
    return columns;
}

// Empty keys must go, because every string contains the empty string and one blank alias would
// otherwise match the first column in a substring search.
QStringList nonEmptyHeaderKeys(const QStringList &texts)
{
    QStringList keys;
    for (const QString &text : texts) {
        QString key = storygraphHeaderKey(text);
        if (!key.isEmpty())
            keys.append(std::move(key));
    }
    return keys;
}

} // namespace

// ---------------------------------------------------------------- Markdown documents and tables

QString StorygraphMarkdownTable::cell(const StorygraphMarkdownTableRow &row,
                                      const StorygraphMarkdownColumn &column) const
{
    // A row may have fewer cells than the header; the missing ones read as empty.
    return column.cellIndex < row.orderedCells.size() ? row.orderedCells[column.cellIndex] : QString();
}

// Compares the header text as written, not its key, and an unknown header gives the same empty
// string as a missing cell.
QString StorygraphMarkdownTable::cell(const StorygraphMarkdownTableRow &row, const QString &header) const
{
    for (const StorygraphMarkdownColumn &column : columns) {
        if (column.header == header)
            return cell(row, column);
    }
    return {};
}

// Makes headers comparable despite emphasis, code marks, spaces and case: «** 角色 Name **» becomes
// «角色name». Inside the text just the plain space is dropped; a tab between words stays.
QString storygraphHeaderKey(QStringView text)
{
    QString key;
    key.reserve(text.size());
    for (const QChar c : text) {
        if (c != u'`' && c != u'*' && c != u' ')
            key.append(c);
    }
    return TextUnits::trimmed(key).toLower().normalized(QString::NormalizationForm_C);
}

QStringList storygraphTableCells(QStringView line)
{
    const QString trimmedLine = TextUnits::trimmed(line);
    // The shared row splitter drops the empty part before a leading "|" and
    // after a trailing one, which is the same as removing one pipe at each
    // end; a line it does not split is one cell.
    QStringList cells = markdownTableRowCells(trimmedLine);
    // Guarantees a non-empty result: an empty line gives one empty cell, and so does a lone pipe.
    if (cells.isEmpty())
        cells.append(trimmedLine == u"|" ? QString() : trimmedLine);
    // Line break tags turn into spaces so that words on both sides stay apart. The cell is trimmed
    // again because a tag at its edge leaves a space there; a cell holding just «<br>» ends up
    // empty.
    for (QString &cell : cells) {
        if (!cell.contains(u'<'))
            continue;
        cell.replace(QStringLiteral("<br>"), QStringLiteral(" "));
        cell.replace(QStringLiteral("<br/>"), QStringLiteral(" "));
        cell = TextUnits::trimmed(cell);
    }
    return cells;
}

// Line numbers stored in tables and relation headings are positions in this list plus one, so
// whoever resolves them needs the same split.
QStringList storygraphDocumentLines(const StorygraphMarkdownDocument &document)
{
    return TextUnits::splitAtLineBreaks(document.text);
}

QList<StorygraphMarkdownTable> storygraphMarkdownTables(const StorygraphMarkdownDocument &document)
{
    return storygraphMarkdownTables(document, storygraphDocumentLines(document));
}

// Takes the title, path and role from the document but the text from lines alone, so lines must be
// the split of that same document. This lets a caller split once and reuse the list for relation
// headings.
QList<StorygraphMarkdownTable> storygraphMarkdownTables(const StorygraphMarkdownDocument &document,
                                                        const QStringList &lines)
{
    const qsizetype count = lines.size();
    QList<StorygraphMarkdownTable> tables;
    QString heading;
    qsizetype index = 0;
    while (index < count) {
        const QString line = TextUnits::trimmed(lines[index]);
        // A heading applies to the tables after it until the next one, whatever its level. Hash
        // signs are trimmed at both ends, so «## 人物 ##» is stored as «人物», and a line of nothing
        // but hash signs leaves the current heading in place.
        if (line.startsWith(u'#')) {
            const QString text = TextUnits::trimmed(TextUnits::trimmedOf(line, u"# \t"));
            if (!text.isEmpty()) {
                heading = text;
                ++index;
                continue;
            }
        }
        QStringList headers;
        // The bounds test has to come first, since the last operand reads the following line. A
        // table starts where a row of two or more cells stands directly above a line made of
        // separator cells; the two cell counts are not compared.
        if (index + 1 >= count || !isRowLine(line, headers) ||
            !allSeparatorCells(storygraphTableCells(lines[index + 1]))) {
            ++index;
            continue;
        }
        QList<StorygraphMarkdownTableRow> rows;
        qsizetype next = index + 2;
        for (QStringList cells; next < count && isRowLine(lines[next], cells); ++next) {
            if (!allSeparatorCells(cells))
                rows.append(StorygraphMarkdownTableRow{next + 1, std::move(cells)});
        }
        // A header without rows yields no table, yet its lines are still passed over below.
        if (!rows.isEmpty()) {
            // Keeps the headers as written, repeats included, beside the merged columns. Cells are
            // looked up through the columns, because their cellIndex refers to the row's own cell
            // order.
            StorygraphMarkdownTable table{
                document.relativePath,    document.title, document.role, heading, index + 1, headers,
                distinctColumns(headers), std::move(rows)};
            tables.append(std::move(table));
        }
        // Continues at the line that ended the table, which may itself be a heading. As next is at
        // least index + 2, the loop always advances.
        index = next;
    }
    return tables;
}

// Looks in one direction: the header must contain the keyword, so 角色 finds «角色名称» but not the
// reverse. Without usable keywords the answer is false.
bool storygraphTableHasHeader(const StorygraphMarkdownTable &table, const QStringList &keywords)
{
    const QStringList keywordKeys = nonEmptyHeaderKeys(keywords);
    for (const QString &header : table.headers) {
        const QString key = storygraphHeaderKey(header);
        for (const QString &keyword : keywordKeys) {
            if (key.contains(keyword))
                return true;
        }
    }
    return false;
}

// Compares whole keys, so 名称 meets a header «**名称**» but not «角色名称».
bool storygraphTableHasExactHeader(const StorygraphMarkdownTable &table, const QStringList &names)
{
    QSet<QString> nameKeys;
    for (const QString &name : names)
        nameKeys.insert(storygraphHeaderKey(name));
    for (const StorygraphMarkdownColumn &column : table.columns) {
        if (nameKeys.contains(column.key))
            return true;
    }
    return false;
}

// Table order wins over alias order: for columns 甲, 乙 and aliases 乙, 甲 the result is 甲.
std::optional<StorygraphMarkdownColumn> storygraphExactCellColumn(const StorygraphMarkdownTable &table,
                                                                  const QStringList &aliases)
{
    const QStringList aliasKeys = nonEmptyHeaderKeys(aliases);
    for (const StorygraphMarkdownColumn &column : table.columns) {
        if (!column.key.isEmpty() && aliasKeys.contains(column.key))
            return column;
    }
    return std::nullopt;
}

// An exact match anywhere in the table beats an earlier partial one: for the alias 名称 and columns
// «角色名称», «名称» the second is taken. Without an exact match, containment counts in both directions,
// so the alias «角色名称» also finds a column «名称».
std::optional<StorygraphMarkdownColumn> storygraphCellColumn(const StorygraphMarkdownTable &table,
                                                             const QStringList &aliases)
{
    if (auto exact = storygraphExactCellColumn(table, aliases))
        return exact;
    const QStringList aliasKeys = nonEmptyHeaderKeys(aliases);
    for (const StorygraphMarkdownColumn &column : table.columns) {
        // An empty key is contained in every alias, so a column with a blank header would match at
        // once.
        if (column.key.isEmpty())
            continue;
        for (const QString &alias : aliasKeys) {
            if (column.key.contains(alias) || alias.contains(column.key))
                return column;
        }
    }
    return std::nullopt;
}

// An empty result stands for a missing column, a short row or an empty cell alike; callers that
// must tell them apart need the column lookup itself.
QString storygraphExactCellValue(const StorygraphMarkdownTable &table, const StorygraphMarkdownTableRow &row,
                                 const QStringList &aliases)
{
    const auto column = storygraphExactCellColumn(table, aliases);
    return column ? TextUnits::trimmed(table.cell(row, *column)) : QString();
}

QString storygraphCellValue(const StorygraphMarkdownTable &table, const StorygraphMarkdownTableRow &row,
                            const QStringList &aliases)
{
    const auto column = storygraphCellColumn(table, aliases);
    return column ? TextUnits::trimmed(table.cell(row, *column)) : QString();
}

// Flattens text to one line and cuts it by graphemes, so a composed character is not split. The
// three dots come on top of the limit: with limit 3, «abcd» becomes «abc...», six characters long.
QString compactStorygraphText(QStringView text, qsizetype limit)
{
    QString plain = text.toString();
    plain.remove(QStringLiteral("**"));
    plain.remove(u'`');
    QString compact;
    compact.reserve(plain.size());
    bool inSpace = false;
    for (const QChar c : std::as_const(plain)) {
        if (TextUnits::isWhitespace(c.unicode())) {
            inSpace = true;
            continue;
        }
        // A run of white space is written as one space when the next visible character arrives.
        // Leading space is dropped because compact is still empty, and trailing space because no
        // character follows it.
        if (inSpace && !compact.isEmpty())
            compact.append(u' ');
        inSpace = false;
        compact.append(c);
    }
    if (TextUnits::graphemeCount(compact) <= limit)
        return compact;
    return TextUnits::graphemePrefix(compact, limit) + QStringLiteral("...");
}

// ---------------------------------------------------------------- names

QString storygraphNameKey(QStringView text)
{
    // Two names count as the same when these keys are equal: «《青衣·客》» and «青衣 客» both give «青衣客».
    // A name made of marks alone gives an empty key, which callers must expect.
    const QString lowered = TextUnits::trimmed(text).toLower();
    QString key;
    key.reserve(lowered.size());
    for (const QChar c : lowered) {
        if (!TextUnits::isWhitespace(c.unicode()) && !kNameKeyMarks.contains(c))
            key.append(c);
    }
    return key.normalized(QString::NormalizationForm_C);
}

// Gives up to three keys, from the whole text to its first alias. «青衣客（旧名）/阿青» yields «青衣客旧名阿青»,
// «青衣客阿青» and «青衣客»; a plain name yields one, as equal keys are merged.
QStringList storygraphNameKeys(QStringView name)
{
    const QString whole = TextUnits::trimmed(name);
    if (whole.isEmpty())
        return {};
    const QString withoutNotes = TextUnits::trimmed(withoutBracketedNotes(whole));
    // The first alias of the name without its notes: «青衣客（旧名）/阿青» is
    // also «青衣客», so it meets the plain name (a note of the first alias
    // kept in its key would never meet anything).
    qsizetype aliasEnd = 0;
    while (aliasEnd < withoutNotes.size() && !kAliasSeparators.contains(withoutNotes[aliasEnd]))
        ++aliasEnd;
    const QString firstAlias = TextUnits::trimmed(QStringView(withoutNotes).left(aliasEnd));
    return uniqueNonEmptyStrings(
        {storygraphNameKey(whole), storygraphNameKey(withoutNotes), storygraphNameKey(firstAlias)});
}

// Keeps the first occurrence and its position. Strings are compared as they are, so one of white
// space alone is not empty here.
QStringList uniqueNonEmptyStrings(const QStringList &strings)
{
    QStringList result;
    QSet<QString> taken;
    for (const QString &text : strings) {
        if (text.isEmpty() || taken.contains(text))
            continue;
        taken.insert(text);
        result.append(text);
    }
    return result;
}

// Unlike splitStorygraphNames, this keeps repeats and applies no rules about what a name may look
// like.
QStringList splitStorygraphList(QStringView text)
{
    QStringList pieces;
    for (const QString &piece : splitAtAny(text, kListSeparators)) {
        QString item = TextUnits::trimmed(piece);
        if (!item.isEmpty())
            pieces.append(std::move(item));
    }
    return pieces;
}

QString joinedTrimmedParts(const QStringList &texts)
{
    QStringList parts;
    for (const QString &text : texts) {
        QString part = TextUnits::trimmed(text);
        if (!part.isEmpty())
            parts.append(std::move(part));
    }
    return parts.join(u' ');
}

// Changes seenKeys on acceptance alone, so a rejected candidate does not block a later one.
// Passing the same set to several calls removes repeats across all of them; a fresh set limits
// that to one call.
bool acceptStorygraphName(const QString &candidate, QSet<QString> &seenKeys)
{
    const qsizetype length = TextUnits::graphemeCount(candidate);
    if (length == 0 || length > 16)
        return false;
    for (const QChar c : candidate) {
        if (kNamePunctuation.contains(c))
            return false;
    }
    // Short names may hold such a word: «青山的客» has four characters and passes, while «青山上的小木屋» has
    // seven and is rejected for 的.
    if (length >= 7 && containsAny(candidate, kSentenceWords))
        return false;
    // Applies at any length and to any part of the text, so «接口甲» is rejected just like «接口».
    if (containsAny(candidate, kGenericWords))
        return false;
    const QString key = storygraphNameKey(candidate);
    if (seenKeys.contains(key))
        return false;
    seenKeys.insert(key);
    return true;
}

// Returns the accepted candidates in their spelling and order as given; keys serve for comparison
// alone.
QStringList filterStorygraphNames(const QStringList &candidates, QSet<QString> &seenKeys)
{
    QStringList taken;
    for (const QString &candidate : candidates) {
        if (acceptStorygraphName(candidate, seenKeys))
            taken.append(candidate);
    }
    return taken;
}

// Group order outweighs the source of the word: a title with 世界 and a path with «timeline» give
// event, because events are tested before worlds.
StorygraphNodeKind storygraphFileSeedKind(const QString &title, const QString &role, const QString &path)
{
    const QString text = joinedForKeywords(title, role, path);
    for (const KindGroup &group : kFileSeedKinds) {
        if (containsAny(text, group.words))
            return group.kind;
    }
    return StorygraphNodeKind::plot;
}

QStringList splitStorygraphNames(QStringView text)
{
    QString plain = text.toString();
    plain.remove(QStringLiteral("**"));
    plain.remove(u'`');
    // Turns the conjunctions into a separator, so «青衣和阿青» gives two names. This happens wherever
    // the character stands, also inside a longer word.
    for (const QChar conjunction : {u'和', u'与', u'及'})
        plain.replace(conjunction, u'、');
    QStringList pieces;
    // Notes go before quote marks: in «“青衣客”（旧名）» the closing quote reaches the end, where it can
    // be trimmed, once the note is gone. Pieces left empty are rejected by the filter for their
    // zero length.
    for (const QString &piece : splitAtAny(plain, kNameSeparators))
        pieces.append(trimmedOfWhitespaceAnd(withoutBracketedNotes(piece), kQuoteMarks));
    QSet<QString> seenKeys;
    return filterStorygraphNames(pieces, seenKeys);
}

bool isSingleCharacterName(QStringView text)
{
    const QString name = TextUnits::trimmed(text);
    if (name.isEmpty())
        return false;
    const QStringList candidates = splitStorygraphNames(name);
    // The name must come back from the splitter unchanged. Counting alone is not enough: «甲、甲»
    // leaves one candidate after removal of repeats, and «青衣客（旧名）» leaves «青衣客», but neither
    // equals its input.
    if (candidates.size() != 1 || candidates.first() != name)
        return false;
    return !containsAny(name, kGroupWords);
}

// The ID depends on the name key and the kind, so spelling variants of a name share one ID while
// the same name under two kinds gets two. Changing the key rules, the prefix or the cut length
// changes IDs.
QString namedSeedID(const QString &name, StorygraphNodeKind kind)
{
    QString key = storygraphNameKey(name);
    // Names made of marks alone all have the empty key; hashing the raw name instead keeps «·» and
    // «/» apart.
    if (key.isEmpty())
        key = Hashing::sha256Hex(name);
    return QStringLiteral("named-seed::") + rawValue(kind) + QStringLiteral("::") + Hashing::sha256Hex(key).left(12);
}

// ---------------------------------------------------------------- relation headings

QList<StorygraphRelationHeading> storygraphRelationHeadings(const StorygraphMarkdownDocument &document)
{
    return storygraphRelationHeadings(storygraphDocumentLines(document));
}

QList<StorygraphRelationHeading> storygraphRelationHeadings(const QStringList &lines)
{
    // Accepts two to five hash signs, an optional number and exactly two sides around one slash.
    // «### 2.1 青衣 / 阿青» gives 青衣 and 阿青; «## 甲/乙/丙» fails because a side may not contain a slash.
    // Spaces next to the slash count towards the 18 characters of a side.
    static const QRegularExpression pattern = Regex::compile(
        QStringLiteral("^#{2,5}\\s*(?:\\d+(?:\\.\\d+)*\\s*)?([^#/｜|]{1,18})[/／]([^#/｜|]{1,18})\\s*$"));
    QList<StorygraphRelationHeading> headings;
    if (!pattern.isValid())
        return headings;
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const QString line = TextUnits::trimmed(lines[index]);
        if (!line.startsWith(QStringLiteral("##")))
            continue;
        const QRegularExpressionMatch match = pattern.match(line);
        if (!match.hasMatch() || match.capturedStart(1) < 0 || match.capturedStart(2) < 0)
            continue;
        QStringList below;
        // The excerpt stops at the next line starting with a hash sign, of any level, so it does
        // not take in text of another section.
        for (qsizetype next = index + 1; next < lines.size() && below.size() < kRelationExcerptLines; ++next) {
            if (TextUnits::trimmed(lines[next]).startsWith(u'#'))
                break;
            below.append(lines[next]);
        }
        // The third value is the heading without its hash signs but with its number, «2.1 青衣 / 阿青»
        // in the example above, while the two sides come without it.
        headings.append(
            StorygraphRelationHeading{TextUnits::trimmed(match.captured(1)), TextUnits::trimmed(match.captured(2)),
                                      TextUnits::trimmedOf(line, u"# \t"),
                                      compactStorygraphText(below.join(u' '), kRelationExcerptLimit), index + 1});
    }
    return headings;
}

// Always gives a label: texts that match no group get the default one.
QString storygraphRelationLabel(const QString &first, const QString &second, const QString &third)
{
    const QString text = joinedForKeywords(first, second, third);
    for (const KeywordGroup &group : kRelationLabels) {
        if (containsAny(text, group.words))
            return QString::fromUtf16(group.label);
    }
    return QString::fromUtf16(kDefaultRelationLabel);
}

// Here characters are tested first, so a text with both 人物 and 时间 is a character; plot is what
// remains when no group matches.
StorygraphNodeKind storygraphEntityKind(const QString &first, const QString &second, const QString &third)
{
    const QString text = joinedForKeywords(first, second, third);
    for (const KindGroup &group : kEntityKinds) {
        if (containsAny(text, group.words))
            return group.kind;
    }
    return StorygraphNodeKind::plot;
}
