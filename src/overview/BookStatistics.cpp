/*
 * Gathers chapter, word and candidate counts from the manifest, the cards, the index and the
 * project overview, then picks one figure for each statistic and renders the sidebar line with its
 * help text. The sources overlap, so their counts are compared and never added up. Whether any
 * card exists decides both where the written chapters come from and which unit the texts name.
 */
#include "overview/BookStatistics.h"

#include <algorithm>
#include <set>

#include "chapters/BoardRecords.h"
#include "chapters/ChapterRecords.h"
#include "chapters/ChapterTally.h"
#include "intelligence/IntelligenceRecords.h"
#include "manuscript/ManuscriptRecords.h"

BookStatistics bookStatistics(const ManuscriptAssemblyManifest &manifest, const QList<ChapterCardRecord> &cards,
                              const QList<ChapterIndexEntry> &index, const ProjectIntelligenceSnapshot &overview)
{
    const QString body = QStringLiteral("正文");
    const QString candidate = QStringLiteral("候选稿");
    const QString candidateMark = QStringLiteral("候选");
    int bodySections = 0;
    qint64 sectionWords = 0;
    int candidateSections = 0;
    int notIncluded = 0;
    // Section and index numbers meet in one set, so a chapter known to both reaches the tally
    // once; missing numbers and those below 1 stay out.
    std::set<qint64> numbers;
    for (const ManuscriptAssemblySection &section : manifest.sections) {
        if (section.role == body && section.included) {
            ++bodySections;
            sectionWords += section.wordCount;
        }
        // Candidates count whether or not the section is included, so one left out of the build
        // raises both this count and `notIncluded`.
        if (section.role == candidate)
            ++candidateSections;
        if (!section.included)
            ++notIncluded;
        if (section.chapterNumber && *section.chapterNumber > 0)
            numbers.insert(*section.chapterNumber);
    }
    int candidateCards = 0;
    for (const ChapterCardRecord &card : cards) {
        // The mark may stand anywhere in the path, folder names included; a card that has it in
        // both status and path still counts once.
        if (card.status.contains(candidateMark) || card.relativePath.contains(candidateMark))
            ++candidateCards;
    }
    for (const ChapterIndexEntry &entry : index) {
        if (entry.number > 0)
            numbers.insert(entry.number);
    }
    const ChapterTally tally = tallyChapterCards(cards, numbers);
    int candidateFiles = 0;
    for (const ProjectIndexedFile &file : overview.files) {
        if (file.role == candidate)
            ++candidateFiles;
    }

    // Written chapters and their 字 come from the chapter cards, counted as
    // the Threadboard counts them (tallyChapters: a chapter number once, a
    // written body, never a candidate; its 字 is its body's). The compile
    // takes the same chapters but counts another measure (字词), so its
    // sections are the source only while no card is known, and then the
    // line says 字词.
    const bool fromCards = !cards.isEmpty();
    BookStatistics s;
    s.formalChapters = fromCards ? tally.written : bodySections;
    s.bodyWords = fromCards ? tally.writtenWords : sectionWords;
    // Taking `formalChapters` into the maximum keeps the written part from exceeding the total: 3
    // written, 5 tallied and 8 in the overview show as 3/8.
    s.totalChapters = std::max({s.formalChapters, tally.chapters, int(overview.chapterCount)});
    // One draft can appear as a section, a card and a file at the same time, so counts of 2, 3 and
    // 3 mean 3 candidates, not 8.
    s.candidates = std::max({candidateSections, candidateCards, candidateFiles});
    s.excluded = std::max(int(manifest.excludedCount), notIncluded);
    const auto n = [](qint64 value) { return QString::number(value); };
    const QString unit = fromCards ? QStringLiteral(" 字") : QStringLiteral(" 字词");
    if (s.formalChapters > 0) {
        s.line = QStringLiteral("正文 ") + n(s.formalChapters) + u'/' + n(s.totalChapters) + QStringLiteral(" · ") +
                 n(s.bodyWords) + unit;
        s.help = QStringLiteral("正式正文 ") + n(s.formalChapters) + QStringLiteral(" 章 · 候选隔离 ") +
                 n(s.candidates) + QStringLiteral(" · 排除 ") + n(s.excluded) +
                 (fromCards ? QStringLiteral(" · 章数与字数同 Threadboard 章节卡（正文的非空白字符）；成书台的“字词”是 "
                                             "Compile 计数。")
                            : QStringLiteral(" · 章节卡尚未生成，章数与字词来自 Compile manifest。"));
        return s;
    }
    // With no written chapter the line names the candidates instead of the words. The total is
    // raised to their number if needed: a total of 2 with 3 candidates reads "正文 0/3 · 候选 3".
    if (s.candidates == 0)
        s.line = QStringLiteral("正文 0/") + n(s.totalChapters) + QStringLiteral(" · 0") + unit;
    else
        s.line = QStringLiteral("正文 0/") + n(std::max(s.totalChapters, s.candidates)) + QStringLiteral(" · 候选 ") +
                 n(s.candidates);
    s.help = QStringLiteral(
                 "侧栏统计与 Threadboard / Compile 同源：正式正文 0 章；候选稿保持隔离，不计入正文或导出字数；排除 ") +
             n(s.excluded) + QStringLiteral(" 项。");
    return s;
}
