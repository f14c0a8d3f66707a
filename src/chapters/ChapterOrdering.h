#pragma once

// The one reading order of chapter lists: the manual binder position first,
// then the numbers of the volume folders, then the chapter number, then the
// path in the natural order.

#include <optional>
#include <sys/types.h>
#include <utility>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include "app/NaturalOrder.h"
#include "chapters/BinderOrder.h"
#include "chapters/ChapterRecords.h"

struct ChapterCardRecord;

// The numbers of a relative path's folders, outermost first: each folder's
// folderOrderNumber (its volume number, else its leading digits); a top
// folder with neither takes the largest number, so it follows the numbered
// volumes as in the root list, and a deeper one is left out
// ("01_正文卷/第二卷/番外/第3章.md" → [1, 2]).
QList<qint64> folderNumberKey(const QString &relativePath);
// Two folder number keys element by element, a key that is a prefix of the
// other first: <0 when `a` goes first, >0 when `b` does, 0 when they do not
// decide (equal keys, two empty ones included).
int compareFolderNumberKeys(const QList<qint64> &a, const QList<qint64> &b);

// Whether chapter A comes before chapter B on the boards: binder position
// (looked up with an empty role), folder numbers, chapter number (none
// last), path.
bool binderChapterPrecedes(const BinderOrderIndex &index, const QString &pathA, std::optional<qint64> numberA,
                           const QString &pathB, std::optional<qint64> numberB);

// The places of `chapters` (relative path, chapter number) sorted stably by
// binderChapterPrecedes, with each chapter's keys computed once.
QList<qsizetype> boardOrder(const BinderOrderIndex &index,
                            const QList<std::pair<QString, std::optional<qint64>>> &chapters);

// Whether chapter card A comes before B: binder position looked up with the
// card's status as role, then the board order. The role matters for an entry
// found only by its chapter identity id ("卷#chapter-5#role-正文"), which the
// board's empty role ("#role-file") does not find.
bool chapterCardPrecedes(const BinderOrderIndex &index, const ChapterCardRecord &a, const ChapterCardRecord &b);
// Sorts cards stably by chapterCardPrecedes, with each card's keys computed once.
void sortChapterCards(const BinderOrderIndex &index, QList<ChapterCardRecord> &cards);

// Whether index entry A comes before B: binder position with the entries' own
// roles, then the board order, then the path (same roles) or the role.
bool chapterIndexEntryPrecedes(const BinderOrderIndex &index, const ChapterIndexEntry &a, const ChapterIndexEntry &b);

// Sorts index entries stably by chapterIndexEntryPrecedes, with each entry's
// keys computed once. Any thread (the collation keys are per thread).
void sortChapterIndexEntries(const BinderOrderIndex &index, QList<ChapterIndexEntry> &entries);

// chapterIndexEntryPrecedes for the sorts of one vault: the binder order
// index is read once per change of binder_order.json (one stat per
// comparison tells), and each entry's keys are computed once. Main thread.
class ChapterIndexOrder
{
public:
    bool precedes(const QString &vaultRoot, const ChapterIndexEntry &a, const ChapterIndexEntry &b);
    // Stable sort by `precedes`: one look at the store, one key per entry.
    void sort(const QString &vaultRoot, QList<ChapterIndexEntry> &entries);
    // The vault's binder order index, read again only when its file changed.
    const BinderOrderIndex &binderIndex(const QString &vaultRoot);
    // Moves on each time the index above is read anew (another vault, a
    // changed file): what was sorted by an index of the same generation
    // needs no second sort.
    quint64 generation() const { return m_generation; }
    // The decoded store the index above was made of, while its file is
    // still the one read or written; none when the file is missing or
    // cannot be decoded (a reader then reads it itself).
    const std::optional<BinderOrderStore> &currentStore(const QString &vaultRoot);
    // After `store` was written to the vault's binder order file: takes it
    // as read, so the next look does not decode the file again.
    void adoptWrittenStore(const QString &vaultRoot, const BinderOrderStore &store);

    struct EntryKey {
        EntryKey() = default;
        EntryKey(std::optional<qint64> own, std::optional<qint64> board, std::optional<qint64> chapterNumber,
                 QString path, QString role)
            : ownPosition(own)
            , boardPosition(board)
            , number(chapterNumber)
            , pathText(std::move(path))
            , roleText(std::move(role))
        {}

        std::optional<qint64> ownPosition;   // with the entry's role
        std::optional<qint64> boardPosition; // with an empty role
        std::optional<qint64> number;
        QString pathText;
        QString roleText;

        // Made when a comparison first needs them: with a manual order the
        // positions decide nearly every comparison. Main thread or one sort.
        const QList<qint64> &folderNumbers() const;
        const NaturalOrder::SortKey &path() const;
        const NaturalOrder::SortKey &role() const;

    private:
        mutable std::optional<QList<qint64>> m_folderNumbers{};
        mutable std::optional<NaturalOrder::SortKey> m_path{};
        mutable std::optional<NaturalOrder::SortKey> m_role{};
    };

private:
    struct FileSignature {
        bool exists = false;
        dev_t device{};
        ino_t inode{};
        off_t size{};
        qint64 modifiedSeconds{};
        qint64 modifiedNanoseconds{};
        friend bool operator==(const FileSignature &, const FileSignature &) = default;
    };

    void refresh(const QString &vaultRoot);
    void useRoot(const QString &vaultRoot);
    FileSignature signatureNow() const;
    const EntryKey &keyOf(const ChapterIndexEntry &entry);

    QString m_root;
    QByteArray m_storeFile;
    std::optional<FileSignature> m_signature;
    BinderOrderIndex m_index;
    std::optional<BinderOrderStore> m_store;
    quint64 m_generation = 0;
    QHash<QString, EntryKey> m_keys;
};
