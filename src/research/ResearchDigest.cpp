// The writing-material digest: the whole research library laid out in one
// Markdown file (.norvelle/research/写作资料总汇.md), rebuilt from memory on
// demand. No AI is involved here; the refinement starts from this text.

#include <algorithm>
#include <array>

#include "app/AppModel.h"
#include "app/Clock.h"
#include "app/NaturalOrder.h"
#include "app/ShellTopic.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "editor/EditorTopic.h"
#include "research/ResearchTopic.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/ResearchLibraryFileStore.h"
#include "vault/VaultTopic.h"

using namespace Qt::StringLiterals;

namespace {

// The text opens with a line break because it follows the timestamp directly, and ends with a
// blank line before the first section. Its rules name the same five statuses as the headings in
// kSections, so a renamed heading needs changing here too.
const QString kRules =
    u"\n来源：Norvelle 写作资料库\n\n> 资料库不是 canon。MarkItDown、AI OCR、AI "
    u"资料理解和资料总汇都是 research evidence。只有被你确认，并手动写入主纲要、Story "
    u"Bible、交接记录或正文的内容，才可以进入小说正文、世界规则或 Memory。\n\n## 使用规则\n\n- "
    u"待整理：只作为素材，不直接写入正文。\n- 可参考：可以辅助氛围、制度、常识、细节和冲突设计。\n- "
    u"候选设定：需要在小说设定台、主纲要或项目设定入口中人工确认；确认前不是 Story Bible 真源。\n- "
    u"已吸收：已经被作者确认，可作为写作参考，但仍以正文、主纲要、Story Bible 和交接记录为准。\n- "
    u"暂存：保留，不主动使用。\n- Memory：资料证据不能作为 Memory Delta operation "
    u"的唯一证据；若与正文或 Story Bible 冲突，只能作为排雷问题。\n\n"_s;
const QString kEmptyLibrary = u"暂无写作资料。请先在资料库导入 PDF、图片、文本、网页或剪贴板内容。"_s;
const QString kCutNote = u"\n\n> 已截断，完整资料请回到资料库原件。"_s;
const QString kEditedDigest = u"资料总汇正在编辑且未保存，请先保存"_s;

// The order here is the order of the sections in the digest, and a status's position is also its
// index into the groups. A status therefore needs an entry here to be laid out.
constexpr std::array kSections{
    std::pair{ResearchStatus::inbox, u"## 待整理"}, std::pair{ResearchStatus::reference, u"## 可参考"},
    std::pair{ResearchStatus::candidate, u"## 候选设定"}, std::pair{ResearchStatus::absorbed, u"## 已吸收"},
    std::pair{ResearchStatus::archived, u"## 暂存"},
};

// The text whole up to `limit` characters; a longer one cut there, with the note.
QString cut(const QString &text, qsizetype limit)
{
    // The sizes are equal only when nothing was cut. The note comes on top of the limit: with a
    // limit of 2400, a text of 2401 characters gives its first 2400 and then the note.
    QString prefix = TextUnits::graphemePrefix(text, limit);
    if (prefix.size() == text.size())
        return prefix;
    return prefix + kCutNote;
}

} // namespace

// The selected card is shown as its draft, so edits not yet saved reach the digest. Other cards
// are returned as stored.
ResearchItem ResearchTopic::researchItemForDigest(const ResearchItem &item) const
{
    const std::optional<QString> &selected = selectedResearchID();
    if (!selected || *selected != item.id)
        return item;
    ResearchItem shown = researchDraft();
    // The id and both timestamps come from the stored card, so typing in the draft changes neither
    // its printed update time nor its place among cards of the same type.
    shown.id = item.id;
    shown.createdAt = item.createdAt;
    shown.updatedAt = item.updatedAt;
    return shown;
}

// Pairs with researchItemForDigest: the selected card's text comes from the input field, that of
// the others from researchText.
QString ResearchTopic::researchDigestText(const ResearchItem &item)
{
    const std::optional<QString> &selected = selectedResearchID();
    if (selected && *selected == item.id)
        return researchTextInput();
    return researchText(item);
}

QString ResearchTopic::researchDigestSection(const ResearchItem &item, const QString &text) const
{
    const QString trimmedText = TextUnits::trimmed(text);
    // A kind with a reason reads "kind（reason）". Without a kind the label is "暂无", and a reason is
    // still appended to it.
    QString kind = item.suggestedSettingKind ? rawValue(*item.suggestedSettingKind) : u"暂无"_s;
    if (!item.suggestedSettingReason.isEmpty())
        kind += u"（"_s + item.suggestedSettingReason + u"）"_s;
    // The first one filled wins: the web address, then the path of the original, then a fixed
    // label.
    const QString source = !item.sourceURL.isEmpty()            ? item.sourceURL
                           : !item.originalRelativePath.isEmpty() ? item.originalRelativePath
                                                                  : u"手动录入或剪贴板"_s;
    // Cards sit at level three under the status headings, and their parts at level four. The trail
    // block's own level-three heading is removed for that reason, since it would otherwise read as
    // another card.
    QString section = u"### "_s + item.title + u"\n\n- 类型："_s + rawValue(item.sourceType) + u"\n- 标签："_s +
                      TextUnits::orWhenEmpty(item.tags, u"未标记"_s) + u"\n- 关联章节/设定："_s +
                      TextUnits::orWhenEmpty(item.relatedChapter, u"未关联"_s) + u"\n- 关联设定条目："_s +
                      TextUnits::orWhenEmpty(item.relatedSettings, u"未关联"_s) + u"\n- 建议归档："_s + kind +
                      u"\n- 来源："_s + source + u"\n- 更新时间："_s + item.updatedAt + u"\n- 一句话摘要："_s +
                      TextUnits::orWhenEmpty(item.oneLineSummary, u"暂无"_s) + u"\n\n#### 证据轨迹\n\n"_s +
                      researchEvidenceTrailBlock(item, trimmedText).remove(u"### 证据轨迹\n"_s) + u"\n\n"_s;
    if (const QString summary = TextUnits::trimmed(item.aiSummary); !summary.isEmpty())
        section += u"#### AI 理解\n\n"_s + cut(summary, 5000) + u'\n';
    // Added whether or not there was a summary, so that the parts stay separated by a blank line.
    // Surplus breaks at the end go with the final trim.
    section += u'\n';
    if (const QString notes = TextUnits::trimmed(item.userNotes); !notes.isEmpty())
        section += u"#### 人工备注\n\n"_s + cut(notes, 3000) + u'\n';
    section += u'\n';
    if (!trimmedText.isEmpty())
        section += u"#### 提取文本摘录\n\n"_s + cut(trimmedText, 2400);
    return TextUnits::trimmed(section);
}

QString ResearchTopic::researchDigestMarkdown()
{
    // The sort keys are made once per card and kept beside it, so that comparisons need not build
    // them again.
    struct Entry {
        ResearchItem item;
        NaturalOrder::SortKey type;
        NaturalOrder::SortKey updated;
    };
    std::array<std::vector<Entry>, kSections.size()> groups;
    for (const ResearchItem &stored : researchLibrary().items) {
        // Grouping uses the item as shown, so a selected card whose draft has a new status is
        // listed under that status.
        ResearchItem item = researchItemForDigest(stored);
        const auto section = std::find_if(kSections.cbegin(), kSections.cend(),
                                          [&item](const auto &entry) { return entry.first == item.status; });
        // Both keys are taken before the item is moved into its group.
        const NaturalOrder::SortKey type = NaturalOrder::sortKey(rawValue(item.sourceType));
        const NaturalOrder::SortKey updated = NaturalOrder::sortKey(item.updatedAt);
        groups[size_t(section - kSections.cbegin())].push_back({std::move(item), type, updated});
    }
    QStringList sections;
    for (size_t i = 0; i < kSections.size(); ++i) {
        std::vector<Entry> &group = groups[i];
        if (group.empty())
            continue;
        // Type labels in natural order; within one type the newest first.
        std::stable_sort(group.begin(), group.end(), [](const Entry &a, const Entry &b) {
            // Types count as equal when neither key is less than the other, and only then does the
            // time decide. The swapped arguments below put the later time first, and the stable
            // sort leaves full ties in library order.
            if (NaturalOrder::keyLess(a.type, b.type) || NaturalOrder::keyLess(b.type, a.type))
                return NaturalOrder::keyLess(a.type, b.type);
            return NaturalOrder::keyLess(b.updated, a.updated);
        });
        QStringList items;
        items.reserve(qsizetype(group.size()));
        for (const Entry &entry : group)
            items.append(researchDigestSection(entry.item, researchDigestText(entry.item)));
        sections.append(QString::fromUtf16(kSections[i].second) + u"\n\n"_s + items.join(u"\n\n"_s));
    }
    const QString body = sections.isEmpty() ? kEmptyLibrary : sections.join(u"\n\n"_s);
    const QString document = u"# 写作资料总汇\n\n更新时间："_s + displayTimestampNow() + kRules + body;
    // The file ends with exactly one line break, whatever the body ended with.
    return TextUnits::trimmed(document) + u'\n';
}

// The digest can be open under either of two paths, so the editor's file is compared with both.
// All are standardized first, as different spellings of one path would not match.
bool ResearchTopic::researchDigestOpenAndUnsaved() const
{
    const EditorTopic &editor = model().editor();
    if (!editor.hasUnsavedWork() || editor.selectedURL().isEmpty())
        return false;
    const QString open = standardizedPath(editor.selectedURL());
    return open == standardizedPath(researchDigestFileURL()) ||
           open == standardizedPath(ProjectVaultPaths(model().vault().projectRoot()).visibleResearchDigestFile());
}

// Builds and writes the digest, returning the path written, or nothing after setting both status
// texts. The optional text output is filled only on success, so a caller's string is untouched on
// failure.
std::optional<QString> ResearchTopic::writeMechanicalResearchDigest(QString *text)
{
    AppModel &app = model();
    // The writer saves first.
    if (researchDigestOpenAndUnsaved()) {
        researchStatus = kEditedDigest;
        app.shell().statusText = kEditedDigest;
        return std::nullopt;
    }
    const QString digest = researchDigestMarkdown();
    const Result<QString> written =
        ResearchLibraryFileStore(ProjectVaultPaths(app.vault().projectRoot())).writeResearchDigest(digest, Clock::now());
    if (!written) {
        researchStatus = u"资料总汇更新失败："_s + written.error().message;
        app.shell().statusText = u"资料总汇更新失败"_s;
        return std::nullopt;
    }
    // The tree is refreshed after the write, so that a digest file made just now can appear in it.
    app.vault().refreshFileTree();
    if (text)
        *text = digest;
    return *written;
}

void ResearchTopic::updateResearchDigest(bool open)
{
    // On failure the messages set by the write are left standing.
    const std::optional<QString> file = writeMechanicalResearchDigest();
    if (!file)
        return;
    researchStatus = u"已更新写作资料总汇.md"_s;
    model().shell().statusText = u"资料总汇已更新"_s;
    // The file is opened last, when the new digest is already on disk.
    if (open)
        model().editor().openFile(*file);
}
