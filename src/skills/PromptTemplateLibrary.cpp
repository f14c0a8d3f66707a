/*
 * Finds, adds and removes prompt templates in Markdown text, fills their placeholders and shortens
 * long text. One line scanner serves both the template lookup and the search for the section's
 * bounds, with the same heading and end tests, so a block is inserted or cut where the lookup
 * would read it. To add templates, a module gives a key, the key gives a block from the built-in
 * library, and the missing blocks are merged into the text. Only the variant that takes a main
 * file touches the disk.
 */
#include "skills/PromptTemplateLibrary.h"

#include <algorithm>
#include <array>

#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "prompts/BuiltInRuleTexts.h"

using namespace Qt::StringLiterals;

namespace {

constexpr QStringView kFence = u"```";

// One line of a text: its content and where the next line starts. "\r\n",
// "\n" and "\r" are each one break.
struct Line {
    QStringView content;
    qsizetype start = 0;
    qsizetype next = 0;
};

// Calls `visit` line by line until it returns false or the text ends. An empty text still gives
// one empty line.
template <typename Visit>
void forEachLine(QStringView text, Visit visit)
{
    qsizetype start = 0;
    // Equality lets the empty line after a final break through: "a\n" visits "a" at 0 and then ""
    // at 2.
    while (start <= text.size()) {
        qsizetype end = start;
        while (end < text.size() && text.at(end) != u'\n' && text.at(end) != u'\r')
            ++end;
        qsizetype next = end + 1;
        if (end < text.size() && text.at(end) == u'\r' && next < text.size() && text.at(next) == u'\n')
            ++next;
        if (!visit(Line{text.mid(start, end - start), start, next}))
            return;
        if (end >= text.size())
            return;
        start = next;
    }
}

bool endsSection(QStringView trimmed)
{
    return trimmed.startsWith(u"## ") && !trimmed.startsWith(u"### ");
}

bool endsWithLineBreak(QStringView text)
{
    return !text.isEmpty() && (text.back() == u'\n' || text.back() == u'\r');
}

// Where the reader finds the section: the start of its heading line and of
// the first later line that ends it (-1: none, the section runs to the end);
// the heading at -1 when the text has no section.
struct SectionBounds {
    qsizetype heading = -1;
    qsizetype end = -1;
};

SectionBounds promptTemplatesSection(QStringView text)
{
    SectionBounds bounds;
    forEachLine(text, [&](const Line &line) {
        const QString trimmed = TextUnits::trimmedOfSpaces(line.content);
        if (bounds.heading < 0) {
            // Tested only until the first match. A repeated section heading starts with "## " and
            // so ends the first section instead of restarting it.
            if (trimmed == kPromptTemplatesHeading)
                bounds.heading = line.start;
            return true;
        }
        if (endsSection(trimmed)) {
            bounds.end = line.start;
            return false;
        }
        return true;
    });
    return bounds;
}

bool isLowerNameCharacter(QChar c)
{
    return (c >= u'a' && c <= u'z') || c == u'_';
}

} // namespace

std::optional<QString> promptTemplateBlock(QStringView text, QStringView key)
{
    // The stages only move forward, so once the key heading is met no later heading of the same
    // key is tried, even when the first one has no template.
    enum class Stage { beforeSection, inSection, afterKey, inFence } stage = Stage::beforeSection;
    const QString keyHeading = u"### "_s + key;
    QStringList collected;
    forEachLine(text, [&](const Line &line) {
        const QString trimmed = TextUnits::trimmedOfSpaces(line.content);
        switch (stage) {
        case Stage::beforeSection:
            if (trimmed == kPromptTemplatesHeading)
                stage = Stage::inSection;
            return true;
        case Stage::inSection:
            if (endsSection(trimmed))
                return false;
            if (trimmed == keyHeading)
                stage = Stage::afterKey;
            return true;
        case Stage::afterKey:
            // A prefix test, so an info string as in "```text" is accepted. Plain lines between
            // the key heading and the fence are passed over.
            if (trimmed.startsWith(kFence)) {
                stage = Stage::inFence;
                return true;
            }
            return !trimmed.startsWith(u"### ") && !endsSection(trimmed);
        case Stage::inFence:
            // A line starting with three backticks closes the block whatever follows them, so a
            // template cannot hold a fenced block of its own.
            if (trimmed.startsWith(kFence))
                return false;
            collected.append(line.content.toString());
            return true;
        }
        return false;
    });
    const QString block = TextUnits::trimmed(collected.join(u'\n'));
    if (block.isEmpty())
        return std::nullopt;
    return block;
}

// Maps a module to the key written after "### " in rule packs and in the built-in library.
// Changing a string here makes templates stored under the old key unreachable through this
// mapping.
std::optional<QString> systemSkillModuleTemplateKey(SystemSkillModule module)
{
    using M = SystemSkillModule;
    switch (module) {
    case M::bookOutlineDoc:
    case M::workflowDoc:
    case M::promptLibraryDoc:
    case M::checklistDoc:
    case M::referencesDoc:
        return std::nullopt;
    case M::bookOutlinePrompt:
        return u"book-outline"_s;
    case M::chapterOutlinePrompt:
        return u"chapter-outline"_s;
    case M::chapterDraftPrompt:
        return u"chapter-draft"_s;
    case M::revisePrompt:
        return u"revise-current"_s;
    case M::humanizePrompt:
        return u"humanize-current"_s;
    case M::inspectionPrompt:
        return u"inspection"_s;
    case M::memoryDeltaPrompt:
        return u"memory-delta"_s;
    case M::settingCheckPrompt:
        return u"setting-check"_s;
    case M::extractNovelSettingsPrompt:
        return u"extract-novel-settings"_s;
    case M::originalAnalysisPrompt:
        return u"original-analysis"_s;
    case M::rewriteOutlinePrompt:
        return u"rewrite-outline"_s;
    case M::characterBioPrompt:
        return u"character-bio"_s;
    case M::rewritePlanPrompt:
        return u"rewrite-plan"_s;
    case M::rewriteDraftPrompt:
        return u"rewrite-draft"_s;
    case M::worldbuildingProsePrompt:
        return u"worldbuilding-prose"_s;
    }
    return std::nullopt;
}

std::optional<QString> builtInPromptTemplateBlock(SystemSkillModule module)
{
    const std::optional<QString> key = systemSkillModuleTemplateKey(module);
    if (!key)
        return std::nullopt;
    // Built on the first call and kept for the process, so later lookups only scan it.
    static const QString library = builtInPromptTemplatesSection();
    const std::optional<QString> block = promptTemplateBlock(library, *key);
    if (!block)
        return std::nullopt;
    return u"### "_s + *key + u"\n```text\n"_s + *block + u"\n```"_s;
}

QString promptTemplatesSectionText(const QList<SystemSkillModule> &modules)
{
    QStringList blocks;
    // Walking the catalog instead of `modules` fixes the order and yields a block once even when a
    // module is listed twice.
    for (SystemSkillModule module : allCases<SystemSkillModule>()) {
        if (!modules.contains(module))
            continue;
        if (std::optional<QString> block = builtInPromptTemplateBlock(module))
            blocks.append(*block);
    }
    if (blocks.isEmpty())
        return {};
    return kPromptTemplatesHeading.toString() + u"\n\n"_s + blocks.join(u"\n\n"_s) + u'\n';
}

QString withMissingPromptTemplates(const QString &text, const QList<SystemSkillModule> &modules, QStringList *added)
{
    QStringList blocks;
    QStringList titles;
    for (SystemSkillModule module : modules) {
        const std::optional<QString> key = systemSkillModuleTemplateKey(module);
        if (!key || text.contains(u"### "_s + *key))
            continue;
        if (std::optional<QString> block = builtInPromptTemplateBlock(module)) {
            blocks.append(*block);
            titles.append(systemSkillModuleTitle(module));
        }
    }
    // Set before the early return, so the caller's list is overwritten even when nothing is
    // missing.
    if (added)
        *added = titles;
    if (blocks.isEmpty())
        return text;
    const QString joined = blocks.join(u"\n\n"_s);

    // Where the reader stops: the first line after the section heading that ends the section.
    const SectionBounds section = promptTemplatesSection(text);
    const bool hasSection = section.heading >= 0;
    const qsizetype sectionEnd = section.end;
    const QString separator = endsWithLineBreak(text) ? u"\n"_s : u"\n\n"_s;
    if (!hasSection)
        return text + separator + kPromptTemplatesHeading + u"\n\n"_s + joined + u'\n';
    if (sectionEnd < 0)
        return text + separator + joined + u'\n';
    const QStringView before = QStringView(text).left(sectionEnd);
    // `before` ends with the line break of the section's last line; a blank
    // line is added unless that line is blank already.
    QStringView lastLines = before;
    // A section end is the start of a later line, so `before` holds at least one break. "\r\n"
    // must go as a pair, or the "\r" left behind would pass for a blank line.
    lastLines.chop(before.endsWith(u"\r\n") ? 2 : 1);
    // Example: "x\n\n" is chopped to "x\n", which still ends in a break, so nothing is added;
    // "x\n" becomes "x" and gets a break.
    const bool blankBefore = lastLines.isEmpty() || endsWithLineBreak(lastLines);
    return before + (blankBefore ? QString() : u"\n"_s) + joined + u"\n\n"_s + QStringView(text).mid(sectionEnd);
}

QString withoutPromptTemplates(const QString &text)
{
    const SectionBounds section = promptTemplatesSection(text);
    if (section.heading < 0)
        return text;
    if (section.end < 0)
        return QStringView(text).left(section.heading).toString();
    return QStringView(text).left(section.heading) + QStringView(text).mid(section.end);
}

Result<QStringList> appendMissingPromptTemplates(const QString &mainFile, const QList<SystemSkillModule> &modules)
{
    const bool anyPromptModule = std::any_of(modules.cbegin(), modules.cend(), [](SystemSkillModule module) {
        return systemSkillModuleTemplateKey(module).has_value();
    });
    if (!anyPromptModule)
        return QStringList();
    auto text = TextFile::readUtf8(mainFile);
    if (!text) {
        if (text.error().code == AppError::Code::NotUtf8)
            return failure(AppError::Code::NotUtf8, u"文件不是 UTF-8 文本"_s);
        return failure(text.error());
    }
    QStringList added;
    const QString extended = withMissingPromptTemplates(*text, modules, &added);
    if (added.isEmpty())
        return added;
    if (auto written = TextFile::writeUtf8Atomically(mainFile, extended); !written)
        return failure(written.error());
    return added;
}

const QStringList &promptTemplatePlaceholderNames()
{
    // The positions are a contract: SkillsTopic::fillPromptTemplate switches on them, and the
    // `values` array below has one slot for each. A new name needs a new case there and a larger
    // array.
    static const QStringList names{
        u"skill_name"_s,
        u"project_root"_s,
        u"current_file"_s,
        u"current_file_path"_s,
        u"relative_file_path"_s,
        u"chapter_number"_s,
        u"chapter_title"_s,
        u"chapter_label"_s,
        u"chapter_summary"_s,
        u"chapter_target_length"_s,
        u"chapter_target_length_or_fallback"_s,
        u"chapter_summary_or_fallback"_s,
        u"current_text_excerpt"_s,
        u"setting_kind"_s,
        u"setting_hint"_s,
    };
    return names;
}

QString fillPromptTemplatePlaceholders(QStringView text, const std::function<QString(qsizetype)> &value)
{
    const QStringList &names = promptTemplatePlaceholderNames();
    // Caches values by name index. An empty optional means not asked yet, which differs from a
    // value that is an empty string.
    std::array<std::optional<QString>, 15> values;
    QString filled;
    filled.reserve(text.size());
    qsizetype done = 0;
    // Moving on by one character finds overlapping braces: in "{{{chapter_title}}}" position 0
    // fails, position 1 matches, and one brace stays on each side.
    for (qsizetype at = text.indexOf(u"{{"); at >= 0; at = text.indexOf(u"{{", at + 1)) {
        if (at < done)
            continue;
        qsizetype start = at + 2;
        const bool spaced = start < text.size() && text.at(start) == u' ';
        if (spaced)
            ++start;
        qsizetype end = start;
        while (end < text.size() && isLowerNameCharacter(text.at(end)))
            ++end;
        // The closing must mirror the opening, so "{{ name}}" and "{{name }}" stay as text.
        const QStringView closing = spaced ? QStringView(u" }}") : QStringView(u"}}");
        if (end == start || !text.mid(end).startsWith(closing))
            continue;
        const qsizetype index = names.indexOf(text.mid(start, end - start));
        if (index < 0)
            continue;
        if (!values[size_t(index)])
            values[size_t(index)] = value(index);
        // Traced on "第{{chapter_number}}章": `at` is 1, the name runs from 3 to 17 and `done`
        // becomes 19. "第" is copied, then the value, and the search goes on at "章".
        filled += text.mid(done, at - done);
        filled += *values[size_t(index)];
        done = end + closing.size();
        // The loop adds one, so the next search starts exactly at `done`.
        at = done - 1;
    }
    if (done == 0)
        return text.toString();
    filled += text.mid(done);
    return filled;
}

QString cutAfterGraphemes(const QString &text, qsizetype limit)
{
    // A window of the text first: a cut found before its end is the text's
    // own (a boundary depends only on what stands before it and the next
    // character); only a window of unusually long clusters needs the rest.
    const QStringView window = QStringView(text).left(std::min(text.size(), 8 * (limit + 1)));
    // For a limit of 3000 the window holds up to 24008 UTF-16 units, enough to look past the limit
    // at eight units a character.
    auto cut = TextUnits::graphemeHeadAndTail(window, limit, 0, limit);
    // A missing cut, or one at the very end of the window, may come from the window's edge, so the
    // whole text is asked again.
    if (window.size() < text.size() && !(cut && cut->headEnd < window.size()))
        cut = TextUnits::graphemeHeadAndTail(text, limit, 0, limit);
    if (!cut)
        return text;
    return text.left(cut->headEnd) + u"\n\n[已截断]"_s;
}
