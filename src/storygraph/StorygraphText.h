#pragma once

// The text analysis of the projection: Markdown pipe tables of the outline
// and setting documents, the summary compaction, name keys and the list
// splitters, the name and seed-kind heuristics, relation headings, and the
// ids of named seeds. Pure functions of their arguments; any thread.
//
// Lines are split at every line-break character, "\r\n" counting as one
// break, and numbered from 1. Trimming removes Unicode white space and line
// breaks at both ends. Lengths and cuts count user-perceived characters.
// Keyword tests are case-insensitive; header keys and name keys are kept in
// NFC, so canonically equivalent spellings compare equal.

#include <optional>

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "storygraph/StorygraphRecords.h"

// ---------------------------------------------------------------- Markdown documents and tables

struct StorygraphMarkdownDocument {
    QString relativePath;
    QString title;
    QString role;
    QString text; // the whole file
    friend bool operator==(const StorygraphMarkdownDocument &, const StorygraphMarkdownDocument &) = default;
};

// One distinct header name of a table: its key and the column whose cell a
// row gives for it (the rightmost column of that name).
struct StorygraphMarkdownColumn {
    QString header;
    QString key; // storygraphHeaderKey(header)
    qsizetype cellIndex = 0;
    friend bool operator==(const StorygraphMarkdownColumn &, const StorygraphMarkdownColumn &) = default;
};

struct StorygraphMarkdownTableRow {
    qint64 lineNumber = 0;
    QStringList orderedCells; // every cell of the row, as many as it has
    friend bool operator==(const StorygraphMarkdownTableRow &, const StorygraphMarkdownTableRow &) = default;
};

struct StorygraphMarkdownTable {
    QString relativePath;
    QString title;
    QString role;
    QString heading; // the heading in force at the header line; empty above any heading
    qint64 startLine = 0;
    QStringList headers; // in column order; empty and repeated names stay
    // The distinct header names, leftmost first: the order in which lookups
    // visit a row's cells.
    QList<StorygraphMarkdownColumn> columns;
    QList<StorygraphMarkdownTableRow> rows; // never empty

    friend bool operator==(const StorygraphMarkdownTable &, const StorygraphMarkdownTable &) = default;

    // A row's cell for a distinct header name: the cell of the rightmost
    // column of that name, empty when the row is shorter.
    QString cell(const StorygraphMarkdownTableRow &row, const StorygraphMarkdownColumn &column) const;
    QString cell(const StorygraphMarkdownTableRow &row, const QString &header) const;
};

// Header names, aliases and keywords compare in this form: "`", "*" and
// spaces removed, trimmed, lower-cased.
QString storygraphHeaderKey(QStringView text);

// The cells of one line: trimmed; one leading and one trailing "|" dropped;
// split at every "|" (no escape); "<br>" and "<br/>" become spaces; each cell
// trimmed. At least one cell.
QStringList storygraphTableCells(QStringView line);

// The pipe tables of a document in the order of their header lines: a header
// line of two or more cells, a separator line of ":---:" cells, then rows of
// two or more cells (separator rows skipped). Headings of every level set the
// heading of later tables; code fences are not special.
QList<StorygraphMarkdownTable> storygraphMarkdownTables(const StorygraphMarkdownDocument &document);
// The same over the document's lines as storygraphDocumentLines gives them,
// so a caller that also reads its relation headings splits the text once.
QList<StorygraphMarkdownTable> storygraphMarkdownTables(const StorygraphMarkdownDocument &document,
                                                        const QStringList &lines);
// The document's text split into lines as the table and heading readers count them.
QStringList storygraphDocumentLines(const StorygraphMarkdownDocument &document);

// Whether some header's key contains some keyword's key.
bool storygraphTableHasHeader(const StorygraphMarkdownTable &table, const QStringList &keywords);
// Whether some header's key equals some name's key.
bool storygraphTableHasExactHeader(const StorygraphMarkdownTable &table, const QStringList &names);

// The column a lookup by aliases reads, the same for every row of the table:
// the exact form takes the leftmost header whose key equals an alias key; the
// loose form, when the exact pass finds none, the leftmost header whose key
// contains an alias key or lies inside one (aliases tried in order). Empty
// keys never match.
std::optional<StorygraphMarkdownColumn> storygraphExactCellColumn(const StorygraphMarkdownTable &table,
                                                                  const QStringList &aliases);
std::optional<StorygraphMarkdownColumn> storygraphCellColumn(const StorygraphMarkdownTable &table,
                                                             const QStringList &aliases);
// The trimmed cell of that column in `row`, empty when there is none.
QString storygraphExactCellValue(const StorygraphMarkdownTable &table, const StorygraphMarkdownTableRow &row,
                                 const QStringList &aliases);
QString storygraphCellValue(const StorygraphMarkdownTable &table, const StorygraphMarkdownTableRow &row,
                            const QStringList &aliases);

// "**" and "`" removed, white-space runs made one space, trimmed; longer than
// `limit` characters: the first `limit` of them and "...".
QString compactStorygraphText(QStringView text, qsizetype limit);

// ---------------------------------------------------------------- names

// The key under which spellings of one name meet: trimmed, lower-cased,
// without white space and the quote, bracket and separator marks.
QString storygraphNameKey(QStringView text);
// The distinct keys a written name is looked up by: of the whole name, of the
// name without bracketed notes, of the first alias of that (at most three).
QStringList storygraphNameKeys(QStringView name);
// Without empty strings and repeats, first occurrences in order.
QStringList uniqueNonEmptyStrings(const QStringList &strings);
// A setting item's short list: split at "，,；;、|" and line feeds, pieces trimmed, empty ones dropped.
QStringList splitStorygraphList(QStringView text);
// Trimmed texts, the blank ones dropped, joined with one space.
QString joinedTrimmedParts(const QStringList &texts);

// Whether a cleaned candidate is a plausible entity name not seen before
// under its name key; a taken candidate's key is added to `seenKeys`.
bool acceptStorygraphName(const QString &candidate, QSet<QString> &seenKeys);
QStringList filterStorygraphNames(const QStringList &candidates, QSet<QString> &seenKeys);

// The kind of a file seed from its title, role and path: hook, event, world or plot.
StorygraphNodeKind storygraphFileSeedKind(const QString &title, const QString &role, const QString &path);

// Name candidates of a text: "和", "与", "及" and the separators "、，,；;|/／"
// split it, bracketed notes and outer quotes go, and each name key is kept once.
QStringList splitStorygraphNames(QStringView text);
// Whether the text is exactly one person's name (not a list, a note, a
// sentence or an institution word such as "系统" or "学校").
bool isSingleCharacterName(QStringView text);
// "named-seed::" + kind + "::" + 12 hex of the name key's SHA-256; stable
// across runs; equal name keys give equal ids.
QString namedSeedID(const QString &name, StorygraphNodeKind kind);

// ---------------------------------------------------------------- relation headings

// A heading that pairs two names ("## 甲/乙"), with the prose under it.
struct StorygraphRelationHeading {
    QString from;
    QString to;
    QString heading; // the line without its "#" marks
    QString excerpt; // up to four lines below, compacted to 220 characters
    qint64 lineNumber = 0;
    friend bool operator==(const StorygraphRelationHeading &, const StorygraphRelationHeading &) = default;
};

QList<StorygraphRelationHeading> storygraphRelationHeadings(const StorygraphMarkdownDocument &document);
// The same over a document's lines (storygraphDocumentLines).
QList<StorygraphRelationHeading> storygraphRelationHeadings(const QStringList &lines);
// One of "父子 / 互证", "母亲线", "祖孙记忆", "旧友 / 主轴", "组织分歧", "系统接口", "结构关系".
QString storygraphRelationLabel(const QString &first, const QString &second, const QString &third);
// character, hook, event, world, or plot when no keyword group hits.
StorygraphNodeKind storygraphEntityKind(const QString &first, const QString &second, const QString &third);
