// Chapter plans read from the main outline's chapter table.

#include <QFileInfo>
#include <QMap>
#include <QSet>

#include "app/AppModel.h"
#include "app/ChapterText.h"
#include "app/Hashing.h"
#include "app/MarkdownTable.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChapterIndexBuild.h"
#include "chapters/ChapterNames.h"
#include "chapters/ChaptersTopic.h"
#include "vault/PreparedStoreRead.h"
#include "vault/VaultTopic.h"

namespace {

// Bold markers dropped, ASCII double quotes made apostrophes, trimmed.
QString cleanedCell(const QString &cell)
{
    QString text = cell;
    text.remove(QStringLiteral("**"));
    text.replace(u'"', u'\'');
    // Trimming comes last because removing the markers can expose spaces: "** 雨夜 **" becomes "雨夜".
    return TextUnits::trimmed(text);
}

} // namespace

ChaptersTopic::OutlineChapterPlans ChaptersTopic::parseOutlineChapterPlans(const QString &text)
{
    // One pass over the lines fills, for every number, what the two searches
    // (chapter table rows first, then any row naming the number) would find
    // first; a book of thousands of chapters then reads its outline once.
    OutlineChapterPlans plans;
    for (const QString &line : TextUnits::splitLines(text)) {
        const QStringList cells = markdownTableRowCells(line);
        if (cells.size() < 3)
            continue;
        // A chapter table row has at least five cells with 卷 in the fourth. Cells 12, 雨夜, 追凶, 第一卷,
        // 3000字 give chapter 12 the title 雨夜, the summary 追凶, the target 3000字 and the volume 第一卷.
        // A header row passes this test too if its fourth cell says 卷, but drops out when its
        // first cell is no number.
        if (cells.size() >= 5 && cells[3].contains(u"卷", Qt::CaseInsensitive)) {
            if (const auto number = ChapterText::decimalInteger(cells[0])) {
                if (!plans.tableRows.contains(*number)) {
                    const QString title = cleanedCell(cells[1]);
                    // A row without a title does not claim the number, so a later row can still
                    // supply it.
                    if (!title.isEmpty())
                        plans.tableRows.insert(*number,
                                               ChapterSpec{*number, title, cleanedCell(cells[2]), cleanedCell(cells[4])});
                }
                // Kept apart from the title check: a row with an empty title can still give the
                // chapter its volume.
                if (const QString volume = cleanedCell(cells[3]); !volume.isEmpty() && !plans.volumes.contains(*number))
                    plans.volumes.insert(*number, volume);
            }
        }
        // Any row: the first cell holding a number stands for that number in this row.
        const qsizetype last = cells.size() - 1;
        // Stops a number repeated within a row from being tried again with the cells after its
        // second place.
        QSet<qint64> seenInRow;
        for (qsizetype k = 0; k <= last; ++k) {
            const auto number = ChapterText::decimalInteger(cells[k]);
            if (!number || seenInRow.contains(*number))
                continue;
            seenInRow.insert(*number);
            if (plans.looseRows.contains(*number))
                continue;
            // The title is the cell after the number and the summary the one after that, both held
            // to the last cell so that a number near the row's end does not index past it. Loose
            // rows carry no target length.
            const QString title = cleanedCell(cells[std::min(k + 1, last)]);
            if (!title.isEmpty())
                plans.looseRows.insert(*number, ChapterSpec{*number, title, cleanedCell(cells[std::min(k + 2, last)]), QString()});
        }
    }
    return plans;
}

QString ChaptersTopic::mainOutlinePath() const
{
    const VaultTopic &vault = model().vault();
    // The recorded path is checked on every call and wins whenever it names a regular file; only
    // detection is cached.
    const QString relative = TextUnits::trimmed(vault.mainOutlineRelativePath());
    if (!relative.isEmpty()) {
        const QString path = resolveStoredVaultPath(vault.projectRoot(), relative);
        if (!path.isEmpty() && QFileInfo(path).isFile())
            return path;
    }
    // No recorded outline, or a stale one: the outline detected in the vault.
    const QString key = vault.projectRoot() + u'|' + relative;
    if (key != detectedOutlineCacheKey) {
        detectedOutlineCache = vault.mainOutlineURL();
        detectedOutlineCacheKey = key;
    }
    return detectedOutlineCache;
}

// Returns the parsed outline, or null if there is none or it cannot be read. The pointer leads
// into chapterSpecOutlinePlans, which a later call may reset when the file has changed, so do not
// hold it across calls.
const ChaptersTopic::OutlineChapterPlans *ChaptersTopic::outlineChapterPlans()
{
    const QString outline = mainOutlinePath();
    if (outline.isEmpty())
        return nullptr;
    const QString signature = Hashing::fileSetFingerprint({outline});
    // The single specs were derived from the old plans, so both caches go together.
    if (signature != chapterSpecCacheSignature) {
        chapterSpecCacheSignature = signature;
        chapterSpecCache.clear();
        chapterSpecOutlinePlans.reset();
    }
    if (!chapterSpecOutlinePlans) {
        // An open prepared on the pool may have parsed this outline as it is.
        if (const OutlineChapterPlans *prepared = takePreparedRead<OutlineChapterPlans>(model().vault(), outline)) {
            chapterSpecOutlinePlans = *prepared;
            return &*chapterSpecOutlinePlans;
        }
        const Result<QString> text = TextFile::readUtf8(outline);
        // The plans stay unset after a failed read, so the next call tries again even though the
        // signature is already stored.
        if (!text)
            return nullptr;
        chapterSpecOutlinePlans = parseOutlineChapterPlans(*text);
    }
    return &*chapterSpecOutlinePlans;
}

// Makes a job that reads and parses the outline away from this object; adoptOutlinePlans later
// takes the result in. The returned function is empty when the plans are already loaded, so test
// it before calling.
std::function<ChaptersTopic::OutlinePlansPreparation()> ChaptersTopic::outlinePlansPreparation()
{
    if (chapterSpecOutlinePlans)
        return {};
    const VaultTopic &vault = model().vault();
    const QString root = vault.projectRoot();
    const QString recorded = TextUnits::trimmed(vault.mainOutlineRelativePath());
    const QString key = root + u'|' + recorded;
    // An outline already detected for this key is handed along, which saves the job a search of
    // the vault.
    const std::optional<QString> known =
        key == detectedOutlineCacheKey ? std::optional(detectedOutlineCache) : std::nullopt;
    const int revision = containerWorkspaceRevision();
    // Everything is captured by value and the job calls only static or free functions, so it never
    // touches the topic's members or the model while it runs.
    return [root, recorded, key, known, revision] {
        OutlinePlansPreparation made;
        made.key = key;
        made.revision = revision;
        // As mainOutlinePath: the recorded outline when it stands, else the detected one.
        if (!recorded.isEmpty()) {
            const QString path = resolveStoredVaultPath(root, recorded);
            if (!path.isEmpty() && QFileInfo(path).isFile())
                made.outline = path;
        }
        if (made.outline.isEmpty()) {
            made.detectedOutline = known ? *known : VaultTopic::detectMainOutlineIn(root);
            made.outline = *made.detectedOutline;
        }
        if (made.outline.isEmpty())
            return made;
        // Taken before the text is read: a change during the read then shows up as a different
        // fingerprint on adoption.
        made.signature = Hashing::fileSetFingerprint({made.outline});
        if (const Result<QString> text = TextFile::readUtf8(made.outline))
            made.plans = parseOutlineChapterPlans(*text);
        return made;
    };
}

void ChaptersTopic::adoptOutlinePlans(OutlinePlansPreparation prepared)
{
    const VaultTopic &vault = model().vault();
    const QString key = vault.projectRoot() + u'|' + TextUnits::trimmed(vault.mainOutlineRelativePath());
    // Drops a result made for another root, recorded outline or workspace revision, and one that
    // arrives after the plans were loaded directly.
    if (prepared.key != key || prepared.revision != containerWorkspaceRevision() || chapterSpecOutlinePlans)
        return;
    // Adopted before the plans are looked at, so the detection is kept even when it found no
    // outline or the text could not be read.
    if (prepared.detectedOutline) {
        detectedOutlineCache = *prepared.detectedOutline;
        detectedOutlineCacheKey = key;
    }
    // The file is fingerprinted again here; plans parsed from content that has since changed are
    // thrown away.
    if (!prepared.plans || Hashing::fileSetFingerprint({prepared.outline}) != prepared.signature)
        return;
    // Specs cached from other content must not outlive it; with an equal signature they still fit
    // and stay.
    if (prepared.signature != chapterSpecCacheSignature) {
        chapterSpecCacheSignature = prepared.signature;
        chapterSpecCache.clear();
    }
    chapterSpecOutlinePlans = std::move(prepared.plans);
}

QList<ChapterCardRecord> ChaptersTopic::plannedChapterCards(qint64 limit)
{
    const OutlineChapterPlans *plans = outlineChapterPlans();
    if (!plans)
        return {};
    // Numbers 1 to the limit looked up one by one, or the rows walked when
    // they are fewer: either way in the order of the numbers, a table row
    // before a loose one.
    QList<ChapterCardRecord> cards;
    const auto add = [&cards](qint64 number, const ChapterSpec &row) {
        ChapterCardRecord card;
        card.chapterNumber = number;
        card.title = row.title;
        cards.append(std::move(card));
    };
    // An upper bound, as a number found in both tables counts twice. With 40 rows, a limit of 10
    // looks up ten numbers, while a limit of 100000 walks the 40 rows instead. A limit of zero or
    // less takes the first way and gives no cards.
    const qsizetype rows = plans->tableRows.size() + plans->looseRows.size();
    if (limit <= rows) {
        for (qint64 number = 1; number <= limit; ++number) {
            if (const auto row = plans->tableRows.constFind(number); row != plans->tableRows.constEnd())
                add(number, *row);
            else if (const auto loose = plans->looseRows.constFind(number); loose != plans->looseRows.constEnd())
                add(number, *loose);
        }
        return cards;
    }
    // QMap restores the number order that a QHash lacks. The pointers lead into the plans, which
    // nothing here changes.
    QMap<qint64, const ChapterSpec *> found;
    // The table rows go first, so the contains check below lets them win over loose rows of the
    // same number.
    for (const QHash<qint64, ChapterSpec> *table : {&plans->tableRows, &plans->looseRows}) {
        for (auto row = table->cbegin(); row != table->cend(); ++row) {
            if (row.key() >= 1 && row.key() <= limit && !found.contains(row.key()))
                found.insert(row.key(), &*row);
        }
    }
    for (auto row = found.cbegin(); row != found.cend(); ++row)
        add(row.key(), **row);
    return cards;
}

ChapterSpec ChaptersTopic::chapterSpec(qint64 number)
{
    // Must run before the cache look-up: this call clears chapterSpecCache when the outline has
    // changed, and looking first could return an outdated spec. Without an outline the plan is
    // built anew and not cached.
    const OutlineChapterPlans *plans = outlineChapterPlans();
    if (!plans)
        return ChapterIndexBuild::chapterPlan(nullptr, number);
    if (const auto cached = chapterSpecCache.constFind(number); cached != chapterSpecCache.constEnd())
        return *cached;
    const ChapterSpec spec = ChapterIndexBuild::chapterPlan(plans, number);
    chapterSpecCache.insert(number, spec);
    return spec;
}

ChapterSpec ChaptersTopic::chapterSpecOfFile(qint64 number, const QString &file)
{
    ChapterSpec spec = chapterSpec(number);
    // A file whose name carries this number decides the title; summary and target length still
    // come from the outline. Any other file leaves the spec as it is.
    if (!file.isEmpty() && ChapterNames::chapterNumberFromFileName(lastPathComponent(file)) == number)
        spec.title = chapterTitleFromFileName(file);
    return spec;
}

std::optional<QString> ChaptersTopic::volumeNameForChapter(qint64 number)
{
    // Checks the outline file on each call; use volumeNamesForChapters for several numbers.
    const OutlineChapterPlans *plans = outlineChapterPlans();
    if (!plans)
        return std::nullopt;
    if (const auto volume = plans->volumes.constFind(number); volume != plans->volumes.constEnd())
        return *volume;
    return std::nullopt;
}

QHash<qint64, QString> ChaptersTopic::volumeNamesForChapters(qint64 first, qint64 last)
{
    // One look at the outline for the whole range: each look-up by number
    // checks the outline file on the disk again.
    QHash<qint64, QString> names;
    const OutlineChapterPlans *plans = outlineChapterPlans();
    if (!plans)
        return names;
    // Walks the known volumes rather than the range, so a wide range costs nothing extra. Both
    // ends are included; chapters without a volume have no entry.
    for (auto volume = plans->volumes.cbegin(); volume != plans->volumes.cend(); ++volume) {
        if (volume.key() >= first && volume.key() <= last)
            names.insert(volume.key(), *volume);
    }
    return names;
}
