#pragma once

// Stable identifiers and chapter numbers of the hierarchical memory: the
// cleaned lists of its nodes and edges, the readable slug inside node ids,
// the short hash of snippet ids, and the chapters a text names. Pure; any
// thread.

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

// TextUnits::trimmed, but the text itself (shared, not copied) when there is
// nothing to trim: the build trims hundreds of thousands of short texts.
QString trimmedShared(const QString &text);

// Each text trimmed, blanks dropped, a text whose lower-cased form came
// before dropped; the survivors stay as trimmed, in order.
QStringList normalizedUniqueStrings(const QStringList &values);

// The trimmed text lower-cased, every code point that is not a letter, mark
// or number turned into "-", runs of "-" collapsed and none at the ends.
// "empty" for a blank text; the first 10 bytes of the SHA-256 of the trimmed
// text (20 hex digits) when nothing alphanumeric is left or the slug would
// be longer than 48 characters.
QString hierarchySlug(const QString &text);

// The first 8 bytes of the SHA-256 of the text, as 16 lower-case hex digits.
QString hierarchyShortHash(const QString &text);

// Every chapter number the text names (第十二章, 第 12 章, 第１２章,
// Chapter 7; case ignored), in order of first appearance, each once.
QList<qint64> chapterReferences(const QString &text);
// The first of them, if any.
std::optional<qint64> firstChapterReference(const QString &text);

// The number one captured numeral writes: full-width digits read as ASCII; a
// plain integer (an optional sign, digits) is taken as it is, 0 included;
// otherwise a Chinese numeral of the digits 零〇一二两三四五六七八九 and the
// units 十 and 百 (only the last digit of a run counts). None for anything
// else, a Chinese total below 1, or an overflow.
std::optional<qint64> parseChapterNumeral(const QString &text);
