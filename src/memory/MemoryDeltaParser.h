#pragma once

// The Memory Delta: what one finalized chapter adds to, changes in or removes
// from the book's memory, as the model answers it (a Markdown summary and one
// fenced `json` block of operations) or in the older bullet form. The parser
// reads any such text into one MemoryDelta and never fails: invalid JSON, a
// top-level array, an unclosed block and unknown operation words fall through
// to the next rule (the next block, a bare object, the bullets).

#include <array>
#include <optional>

#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QStringList>

#include "app/Json.h"
#include "memory/MemoryHardCases.h"

class AppModel;

enum class MemoryDeltaOperationKind { insertion, update, deletion, skip, conflict };

template <>
struct json::EnumTraits<MemoryDeltaOperationKind> {
    static constexpr std::array cases{
        EnumCase{MemoryDeltaOperationKind::insertion, u"INSERT"},
        EnumCase{MemoryDeltaOperationKind::update, u"UPDATE"},
        EnumCase{MemoryDeltaOperationKind::deletion, u"DELETE"},
        EnumCase{MemoryDeltaOperationKind::skip, u"SKIP"},
        EnumCase{MemoryDeltaOperationKind::conflict, u"CONFLICT"},
    };
};

// A word trimmed and upper-cased; none for anything but the five words.
std::optional<MemoryDeltaOperationKind> memoryDeltaOperationKind(const QString &word);

// Ten optional sections; a present one holds non-empty text (contributions
// joined with "\n"). Of the operations only the overall operation and the
// first memory key remain.
struct MemoryDelta {
    std::optional<QString> unit;
    std::optional<QString> confirmedCanon;
    std::optional<QString> changedCanon;
    std::optional<QString> characterState;
    std::optional<QString> relationshipState;
    std::optional<QString> nextHook;
    std::optional<QString> nextConstraint;
    std::optional<QString> exclusions;
    std::optional<MemoryDeltaOperationKind> overallOperation;
    std::optional<QString> primaryMemoryKey;
    friend bool operator==(const MemoryDelta &, const MemoryDelta &) = default;

    bool hasSection() const;
    // The sections by label ("单元", "已确认 canon", …, "__operation", "__memory_key").
    QMap<QString, QString> sectionsByLabel() const;
};

// The delta in one line, for the records that name it (a chapter commit, a
// director checkpoint, the recovery context): the unit's first line, then
// the first statement of the first two filled sections among canon,
// character, relationship, hook and constraint ("已确认 canon：…；人物状态：…"),
// list markers dropped, at most 160 characters. Empty when none is filled.
QString memoryDeltaSummaryLine(const MemoryDelta &delta);

// The seven labels of the bullet form, in the order they are tested.
const QStringList &legacyMemoryDeltaLabels();

// A JSON value as text: strings trimmed, numbers in their decimal form,
// booleans "1"/"0", arrays joined with "\n", objects as compact sorted JSON;
// none for null, missing and empty texts.
std::optional<QString> memoryDeltaValueText(const QJsonValue &value);
// CONFLICT, else DELETE, UPDATE, INSERT, SKIP among the words that are kinds;
// INSERT when none is (callers pass at least one word).
MemoryDeltaOperationKind memoryDeltaOverallOperation(const QStringList &words);
// The contents of the fenced blocks opened by ```json… or ```memory-delta-json,
// in text order; an unclosed block is dropped.
QStringList memoryDeltaJSONBlocks(const QString &text);
// One JSON text; none when it is not a JSON object or holds nothing.
std::optional<MemoryDelta> parseMemoryDeltaJSONText(const QString &text);
// The first usable fenced block, else the text itself when it is a bare object.
MemoryDelta parseStructuredMemoryDelta(const QString &text);
// The bullet sections ("- 人物状态：…" and the lines up to the next section).
QMap<QString, QString> parseLegacyMemoryDeltaSections(const QString &text);

struct MemoryDeltaParse {
    MemoryDelta delta;
    // The hard case a parse of a chapter's delta files: a fallback to the
    // bullets, or a JSON block that gave nothing. Only with a source file.
    std::optional<MemoryHardCaseReport> hardCase;
};
MemoryDeltaParse parseMemoryDeltaText(const QString &text, const std::optional<QString> &sourceURL);

// The parse, filing its hard case (when a source chapter file is given).
MemoryDelta parseMemoryDelta(AppModel &model, const QString &text, const std::optional<QString> &sourceURL);
