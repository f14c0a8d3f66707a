#pragma once

// The chapters the writer has confirmed as final one by one, with their
// volumes: what volume and whole-book finalization aggregate. A chapter
// counts as finalized when its handoff file exists, reads as UTF-8 and
// records a manual finalization. Nothing here writes; nothing is kept
// between calls. Main thread.

#include <optional>

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class AppModel;

struct FinalizedChapterRecord {
    qint64 number = 0;
    QString displayTitle;
    QString volume; // "未分卷" when no lookup gives one
    QString bodyURL;
    QString handoffURL;
    QString bodyText;    // empty when the body does not read
    QString handoffText; // never blank: it passed the evidence test
};

// Both ends included.
struct ChapterRange {
    qint64 lower = 0;
    qint64 upper = 0;
    bool contains(qint64 number) const { return lower <= number && number <= upper; }
    friend bool operator==(const ChapterRange &, const ChapterRange &) = default;
};

// "1-30", "1 ~ 30", "30—1", "1至30", "第1章至第30章": 1 to 30; "第12章": 12 to
// 12; none without digits.
std::optional<ChapterRange> chapterRangeFromText(const QString &text);

// The volume table of a master outline, read once: chapter rows (a bare
// number first, the volume in the fourth cell) win over volume rows (the
// volume first, a chapter range second); of one kind the first match wins.
// A volume name has "**" removed, double quotes made apostrophes, is trimmed
// and holds "卷".
class OutlineVolumeTable
{
public:
    OutlineVolumeTable() = default;
    explicit OutlineVolumeTable(const QString &outlineText);
    // The outline `mainOutlineURL` names; empty when none reads.
    static OutlineVolumeTable ofMainOutline(const AppModel &model);
    std::optional<QString> volumeOf(qint64 chapterNumber) const;

private:
    QHash<qint64, QString> m_chapterRows;
    QList<std::pair<QString, ChapterRange>> m_volumeRows;
};

// The chapter body files: the index's "正文" entries that exist inside the
// vault, then those a walk of the manuscript roots finds (md, txt, typ,
// typst; a chapter number; the role 正文 or "正文" in the base name; no
// hidden entry, no link followed), each path once, by chapter number
// (none last), then by path in the natural order.
QStringList longformChapterBodyFiles(AppModel &model);
// None when the file has no chapter number or is not finalized.
std::optional<FinalizedChapterRecord> finalizedChapterRecord(AppModel &model, const QString &bodyURL,
                                                             const OutlineVolumeTable &outline);
// Every finalized chapter, by number, then by body path in the natural
// order; the master outline is read once.
QList<FinalizedChapterRecord> finalizedChapterRecords(AppModel &model);

// The outline's volume for the file's chapter number, else the folder below
// the manuscript root the file lies in (the root's own name when it lies
// directly in it); none outside every root.
std::optional<QString> resolvedVolumeName(AppModel &model, const QString &fileURL, const OutlineVolumeTable &outline);
std::optional<QString> resolvedVolumeName(AppModel &model, const QString &fileURL);
std::optional<QString> folderVolumeName(AppModel &model, const QString &fileURL);
