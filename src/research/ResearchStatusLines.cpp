// The open chapter's research cards and the three lines under the library:
// how it is read locally, what the AI may read, what MarkItDown can do.

#include "app/AppModel.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChaptersTopic.h"
#include "memory/MemoryBridge.h"
#include "research/MarkItDownRunner.h"
#include "research/ResearchChapterEvidence.h"
#include "research/ResearchTopic.h"
#include "settings/NovelSettingsTopic.h"

using namespace Qt::StringLiterals;

// Returns a copy of the kept list and builds it only when nothing is kept. With no current chapter
// the result is an empty list, which is kept like any other.
QList<ResearchItem> ResearchTopic::currentChapterResearchEvidence() const
{
    // The connections are made once, on the first call. Without the flag each call would add
    // another set, and one change would run the handlers many times over.
    if (!m_chapterEvidenceWatched) {
        // Every change of an input is announced (assignments and in-place
        // changes alike), so the kept list is never stale.
        NovelSettingsTopic &settings = model().novelSettings();
        ChaptersTopic &chapters = model().chapters();
        // One signal serves a whole topic, so the address of the announced field is compared with
        // the input's address; changes of the topic's other fields leave the list alone.
        const auto forget = [this](const PublishedBase *changed, const PublishedBase *input) {
            if (changed == input)
                m_chapterEvidence.reset();
        };
        auto *self = const_cast<ResearchTopic *>(this);
        connect(self, &Topic::changed, self, [this, forget](const PublishedBase *p) { forget(p, &researchLibrary); });
        // Passing this topic as the context ends the connection when it is destroyed, so the
        // captured pointer is not used after that.
        connect(&settings, &Topic::changed, self,
                [forget, &settings](const PublishedBase *p) { forget(p, &settings.novelSettings); });
        connect(&chapters, &Topic::changed, self,
                [forget, &chapters](const PublishedBase *p) { forget(p, &chapters.currentChapterContext); });
        m_chapterEvidenceWatched = true;
    }
    // This tests whether a list is kept, not whether it has entries: a kept empty list is returned
    // here without a new search.
    if (m_chapterEvidence)
        return *m_chapterEvidence;
    QList<ResearchItem> evidence;
    if (const std::optional<CurrentChapterContext> &chapter = model().chapters().currentChapterContext()) {
        const QList<NovelSettingItem> related =
            currentChapterRelatedNovelSettings(chapter, model().novelSettings().novelSettings());
        evidence = chapterResearchEvidence(researchLibrary().items, currentChapterMatchTerms(*chapter),
                                           relatedSettingNames(related));
    }
    m_chapterEvidence = evidence;
    return evidence;
}

// Asking for the line also builds the chapter evidence when none is kept, so the first call after
// a change costs more than the next.
QString ResearchTopic::researchLocalReadRouteLine() const
{
    const std::optional<ResearchItem> selected = selectedResearchItem();
    const QString title = selected ? TextUnits::trimmed(selected->title) : QString();
    // A selected card with a blank title reads the same as no selection here, unlike in the AI
    // line below, which gives such a card a placeholder title.
    const QString selection = title.isEmpty() ? u"未选择资料"_s : u"选中《"_s + title + u"》"_s;
    return u"本地资料库读取：离线可用 · 共 "_s + QString::number(researchLibrary().items.size()) +
           u" 条 · 当前章命中 "_s + QString::number(currentChapterResearchEvidence().size()) + u" 条 · "_s + selection +
           u" · 读取标题、标签、摘要、提取文本和原件路径，只作为资料证据，不写 canon 或 Memory。"_s;
}

QString ResearchTopic::researchAIReadRouteLine() const
{
    const std::optional<ResearchItem> selected = selectedResearchItem();
    if (!selected)
        return u"AI 资料库读取：需通过 AI 连接 · 未选择资料；只在 AI 理解、AI OCR、AI "
               u"精炼资料总汇或联网补资料时读取明确授权范围，"
               u"不静默读取整个资料库。"_s;
    QString title = TextUnits::trimmed(selected->title);
    if (title.isEmpty())
        title = u"未命名资料"_s;
    return u"AI 资料库读取：需通过 AI 连接 · 当前授权《"_s + title +
           u"》的提取文本、AI 摘要、关联设定和来源线索；结果只写 AI 摘要 / 候选设定 / 资料总汇，不改正文、Story "
           u"Bible、Memory "
           u"或 canon。"_s;
}

// The cases are tried in order and the first that fits wins: running conversions, no selection, no
// original in the vault, a convertible extension, any other extension. Running jobs therefore hide
// the state of the selected card.
QString ResearchTopic::researchMarkItDownRouteLine() const
{
    if (markItDownJobCount() > 0)
        return u"MarkItDown："_s + QString::number(markItDownJobCount()) +
               u" 项转换中 · 输出进入资料库提取文本，不自动进入 canon 或 Memory；失败会保留原件并允许稍后重试。"_s;
    const std::optional<ResearchItem> selected = selectedResearchItem();
    if (!selected)
        return u"MarkItDown：支持 PDF、Office、HTML、EPUB、邮件、压缩包和图片等多格式资料；未选择资料。"_s;
    const std::optional<QString> original = researchOriginalFileURL(*selected);
    if (!original)
        return u"MarkItDown：未找到《"_s + selected->title +
               u"》的本地原件；资料卡仍可离线保存、手动摘录或稍后补原件。"_s;
    const QString extension = lowerPathExtension(*original);
    if (markItDownSupportedExtensions().contains(extension))
        return u"MarkItDown：选中原件可转 Markdown（."_s + extension +
               u"）· 输出只更新资料提取文本，不自动写正文、Story Bible、Memory 或 canon；失败保留原件，可重试。"_s;
    // An original without an extension is shown as ".dat". This changes the label only, since the
    // list above was asked with the empty extension.
    return u"MarkItDown：."_s + (extension.isEmpty() ? u"dat"_s : extension) +
           u" 不在自动转换范围；资料仍可本地保存、手动摘录或使用 OCR / AI 理解。"_s;
}
