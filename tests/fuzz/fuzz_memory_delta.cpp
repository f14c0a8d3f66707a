// libFuzzer target for the Memory Delta parser: arbitrary bytes as a model's
// answer (UTF-8, and once more with lone surrogates where the bytes were
// ill-formed) go through parseMemoryDeltaText. The parse never fails and is
// the same twice; a present section holds trimmed, non-empty text; a hard case
// is filed only for a chapter's delta whose structured form gave nothing. The
// sections then go into an engram record as the memory writer lays it out,
// and the memory reader must find exactly that one record with every section
// and key as written: no text of the model's can end the record, start a line
// of its own or change another field. Run with
// tests/fuzz/run_fuzz.sh memory_delta.

#include <cstdint>

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include "FuzzChecks.h"
#include "app/TextUnits.h"
#include "memory/MemoryDeltaParser.h"
#include "memory/MemoryKeys.h"
#include "memory/MemoryRecordWriter.h"
#include "memory/ProjectMemoryRecords.h"

using namespace Qt::StringLiterals;

namespace {

// The engram fields of the sections, with the reader's names.
const QList<std::pair<QString, std::optional<QString> MemoryDelta::*>> &sectionFields()
{
    static const QList<std::pair<QString, std::optional<QString> MemoryDelta::*>> fields{
        {QStringLiteral("confirmed_canon"), &MemoryDelta::confirmedCanon},
        {QStringLiteral("changed_canon"), &MemoryDelta::changedCanon},
        {QStringLiteral("character_state"), &MemoryDelta::characterState},
        {QStringLiteral("relationship_state"), &MemoryDelta::relationshipState},
        {QStringLiteral("next_hook"), &MemoryDelta::nextHook},
        {QStringLiteral("next_constraint"), &MemoryDelta::nextConstraint},
    };
    return fields;
}

// A "|" value as the reader gives it back: the trimmed text's lines joined
// with LF.
QString blockValueRead(const QString &value)
{
    return TextUnits::splitAtLineBreaks(TextUnits::trimmed(value)).join(u'\n');
}

// A quoted value as the reader gives it back: trimmed, each line end (CR LF
// as one) a blank.
QString quotedValueRead(const QString &value)
{
    QString text = TextUnits::trimmed(value);
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (QChar &c : text) {
        if (TextUnits::isLineBreak(c.unicode()))
            c = u' ';
    }
    return text;
}

void checkSections(const MemoryDelta &delta)
{
    for (const auto &[label, text] : delta.sectionsByLabel().asKeyValueRange()) {
        FUZZ_CHECK(!text.isEmpty(), "a present section is empty");
        if (!label.startsWith(u"__"))
            FUZZ_CHECK(TextUnits::trimmed(text) == text, "a section is not trimmed");
    }
}

// The sections and the key written as the engram writer writes them, read back.
void checkEngramRecord(const MemoryDelta &delta, const QString &text)
{
    const QString key =
        memoryDeltaKey(QStringLiteral("第3章《雨夜》"), QStringLiteral("01_正文卷/第3章_雨夜.md"), delta);
    const QString statement = delta.changedCanon ? *delta.changedCanon : delta.confirmedCanon.value_or(text);
    QStringList lines{
        yamlQuotedField(QStringLiteral("norvelle_kind"), QStringLiteral("memory_engram")),
        yamlQuotedField(QStringLiteral("id"), QStringLiteral("engram-0123456789abcdef")),
        yamlQuotedField(QStringLiteral("status"), QStringLiteral("confirmed")),
        yamlBareField(QStringLiteral("operation"),
                      rawValue(delta.overallOperation.value_or(MemoryDeltaOperationKind::insertion))),
        yamlQuotedField(QStringLiteral("memory_key"), key),
        yamlQuotedField(QStringLiteral("chapter_label"), delta.unit.value_or(QString())),
        yamlBlockField(QStringLiteral("statement"), statement),
    };
    for (const auto &[name, section] : sectionFields())
        lines.append(yamlBlockField(name, (delta.*section).value_or(QString())));
    lines.append(yamlQuotedField(QStringLiteral("created_at"), QStringLiteral("2025-06-01 08:05")));
    const QString file = u"---\n"_s + joinRecordLines(lines) + u'\n';

    const QStringList blocks = splitMemoryYAMLBlocks(file);
    FUZZ_CHECK(blocks.size() == 1, "a model's text split or ended an engram record");
    const QMap<QString, QString> fields = parseMemoryYAMLFields(blocks.constFirst());
    FUZZ_CHECK(fields.value(QStringLiteral("id")) == u"engram-0123456789abcdef"_s, "the engram's id changed");
    FUZZ_CHECK(fields.value(QStringLiteral("status")) == u"confirmed"_s, "the engram's status changed");
    FUZZ_CHECK(fields.value(QStringLiteral("created_at")) == u"2025-06-01 08:05"_s, "a later field changed");
    FUZZ_CHECK(fields.value(QStringLiteral("memory_key")) == quotedValueRead(key), "the memory key reads otherwise");
    FUZZ_CHECK(fields.value(QStringLiteral("chapter_label")) == quotedValueRead(delta.unit.value_or(QString())),
               "a quoted text reads otherwise");
    FUZZ_CHECK(fields.value(QStringLiteral("statement")) == blockValueRead(statement), "the statement reads otherwise");
    for (const auto &[name, section] : sectionFields())
        FUZZ_CHECK(fields.value(name) == blockValueRead((delta.*section).value_or(QString())),
                   "a section reads otherwise");
    const ProjectMemoryRecord record = parseProjectMemoryRecord(blocks.constFirst(), QStringLiteral("engrams.yaml"));
    FUZZ_CHECK(record.id == u"engram-0123456789abcdef"_s && record.memoryKey == quotedValueRead(key),
               "the record reads otherwise than its fields");
}

void check(const QString &text)
{
    const std::optional<QString> source = QStringLiteral("/vault/01_正文卷/第3章_雨夜.md");
    const MemoryDeltaParse parse = parseMemoryDeltaText(text, source);
    const MemoryDeltaParse again = parseMemoryDeltaText(text, source);
    FUZZ_CHECK(parse.delta == again.delta && parse.hardCase.has_value() == again.hardCase.has_value(),
               "two parses of one text differ");
    const MemoryDeltaParse without = parseMemoryDeltaText(text, std::nullopt);
    FUZZ_CHECK(!without.hardCase, "a hard case without a chapter");
    FUZZ_CHECK(without.delta == parse.delta, "the chapter changed the parse");
    checkSections(parse.delta);
    const MemoryDelta structured = parseStructuredMemoryDelta(text);
    checkSections(structured);
    FUZZ_CHECK(!(parse.hardCase && structured.hasSection()), "a hard case for a structured delta");
    FUZZ_CHECK(parse.delta.overallOperation == structured.overallOperation &&
                   parse.delta.primaryMemoryKey == structured.primaryMemoryKey,
               "the operation or key does not come from the structured form");
    (void)isSkippableMemoryDelta(text, parse.delta);
    checkEngramRecord(parse.delta, text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    check(fuzzText(bytes, false));
    if (bytes.contains('\xef') || !TextFile::isValidUtf8(bytes))
        check(fuzzText(bytes, true));
    return 0;
}
