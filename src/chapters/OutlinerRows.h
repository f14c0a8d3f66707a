#pragma once

// What the Outliner shows for one chapter card besides its own fields: the
// book status against the build preview's sections, the recommended next
// step, the snapshot, memory, status and AI labels, and the row's help text.
// Pure over the values given; the sections are looked up in an index made
// once per preview, so a row costs no scan of the manifest.

#include <utility>

#include <QHash>
#include <QList>
#include <QString>

#include "ai/director/ChapterMemoryStatus.h"
#include "app/ToneColor.h"
#include "chapters/BoardRecords.h"
#include "manuscript/ManuscriptRecords.h"

// A symbol, a text and a tint, as a label cell draws them.
struct OutlinerLabel {
    QString text;
    QString symbol;
    ToneColor tint = ToneColor::secondary;

    friend bool operator==(const OutlinerLabel &, const OutlinerLabel &) = default;
};

// The build preview's sections by path and by chapter number, in manifest order.
class ManuscriptSectionIndex
{
public:
    ManuscriptSectionIndex() = default;
    explicit ManuscriptSectionIndex(const QList<ManuscriptAssemblySection> &sections);

    // The sections of the card's path, else (with a number) those of its
    // chapter number; a section without a number never matches by number.
    QList<ManuscriptAssemblySection> sectionsFor(const ContainerCard &card) const;
    qsizetype sectionCount() const { return m_sections.size(); }

private:
    QList<ManuscriptAssemblySection> m_sections;
    // The first and last section of a path or number, the sections between
    // chained in m_next (-1 ends a chain): no list a key.
    QHash<QString, std::pair<int, int>> m_byPath;
    QHash<qint64, std::pair<int, int>> m_byNumber;
    QList<int> m_nextOfPath;
    QList<int> m_nextOfNumber;
};

struct OutlinerRowPresentation {
    OutlinerLabel compileStatus;
    OutlinerLabel nextStep;
    OutlinerLabel snapshot;
    OutlinerLabel memory;
    ToneColor statusTint = ToneColor::secondary;
    ToneColor aiReviewTint = ToneColor::secondary;
    // "单击选中查看章节检查器，双击打开正文。成书：…；快照：…；下一步：…".
    QString helpText;
};

// The symbol and tint of a memory status kind (the Outliner and the inspector alike).
OutlinerLabel outlinerMemoryLabel(const ChapterMemoryStatus &status);
// "快照 N", "待快照" or "未起稿".
// `count`: the snapshots of the body file; `tracksWritableFile`: it has body text.
OutlinerLabel outlinerSnapshotLabel(qint64 count, bool tracksWritableFile);
// Green for exactly "有正文", orange for exactly "有细纲", else secondary.
ToneColor outlinerStatusTint(const QString &status);
// "候选" in the status, title or path, "candidate" (any case) in the path,
// or a section of the role "候选稿". Narrower than the filters' candidate test.
bool isOutlinerCandidate(const ContainerCard &card, const QList<ManuscriptAssemblySection> &sections);
OutlinerLabel outlinerCompileStatus(const QList<ManuscriptAssemblySection> &sections, bool candidate);
OutlinerLabel outlinerNextStep(const ContainerCard &card, const QString &compileStatus,
                               ChapterMemoryStatusKind memoryKind);

OutlinerRowPresentation outlinerRowPresentation(const ContainerCard &card, const ChapterMemoryStatus &memory,
                                                qint64 snapshotCount, bool tracksWritableFile,
                                                const QList<ManuscriptAssemblySection> &sections);
