#pragma once

#include <QList>
#include <QString>
#include <QStringView>

// The one case- and diacritic-insensitive form of a text: canonical
// decomposition (NFD), nonspacing marks (Mn) dropped, then the full Unicode
// lower-case mapping without locale. "Éclair" and "eclair" fold alike, as do
// "林舟" and itself. Two texts match insensitively when their folds match.
//
// A fold may be longer or shorter than its text, so a match found in the fold
// is mapped back through its origins: the range of original characters the
// folded range came from, always whole original scalars and never a cut
// surrogate pair. Text made only of characters the fold leaves alone (CJK
// ideographs, lower-case ASCII, most punctuation) is its own fold and costs one
// table look-up a character. Pure; any thread.
namespace TextFold {

QString fold(const QString &text);

class Folded
{
public:
    explicit Folded(const QString &text);

    const QString &text() const { return m_folded; }
    // The range of the original text that the folded range [start, end) came from.
    qsizetype originalStart(qsizetype foldedStart) const;
    qsizetype originalEnd(qsizetype foldedEnd) const;

private:
    QString m_folded;
    // Per folded UTF-16 unit, the offset of the original scalar it came from,
    // plus one entry for the end; empty while the fold is the text itself.
    QList<qsizetype> m_origins;
};

} // namespace TextFold
