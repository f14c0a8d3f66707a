#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include "app/CaseInsensitiveNeedle.h"

// What project engineering takes from the writer's master outline, without
// any model call: heading sections, sections picked by their titles, keyword
// lines with a small window of context, one block of a consolidated document
// and the outline's own title. Lengths and limits count user-perceived
// characters. Keyword and title tests are case-insensitive containment
// (TextUnits::containsCaseInsensitive). Pure; any thread.

// What a keyword place holds when the outline has nothing for it (141 bytes
// of UTF-8), and the two starts by which an excerpt is known to be one.
inline constexpr QStringView kOutlineNothingFoundText =
    u"主纲要中没有明确抽取到这一类规则。请在这里补充，或完善主纲要后重新点击“预览并生成项目工程”。";
inline constexpr QStringView kOutlineNothingFoundPrefix = u"主纲要中没有明确抽取";
inline constexpr QStringView kOutlineNothingFoundOlderPrefix = u"主纲中没有明确抽取";

// The limit of an excerpt that becomes a setting candidate.
inline constexpr qsizetype kOutlineExcerptLimit = 4000;

// One heading section: its heading line and every line up to the next heading
// of the same or a higher rank (deeper headings stay inside). Kept as a range
// of the outline's lines, shared by all its sections; the text is joined only
// when asked for.
struct OutlineSection {
    QString title;           // without the hash marks, trimmed
    int level = 0;           // 1–6, the number of hash marks
    qsizetype firstLine = 0; // the heading's line, counted from 0
    qsizetype endLine = 0;   // one past the section's last line
    QStringList lines;       // the whole outline, split at its line ends

    // The lines joined with LF, trimmed; starts with the heading line.
    QString text() const;
};

// One block of a consolidated engineering document.
struct EngineeringBlockSpec {
    QString title;             // the block's heading when keyword lines are used
    QStringList sectionTitles; // select whole sections by their titles
    QStringList lineKeywords;  // select single lines when no section matched
};

// An outline cut once for many extractions (the twenty-five documents, the
// fourteen candidates): its heading sections and its lines with what each
// keyword test needs. The free functions below build one per call.
class PreparedOutline
{
public:
    explicit PreparedOutline(const QString &outline);

    const QList<OutlineSection> &sections() const { return m_sections; }
    QStringList sectionTextsForTitles(const QStringList &titles) const;
    QString linesForKeywords(const QStringList &keywords, qsizetype limit) const;
    QString sectionsOrKeywordLines(const EngineeringBlockSpec &spec, qsizetype limit) const;
    QString excerptOrEmpty(const QStringList &keywords) const;

private:
    QList<OutlineSection> m_sections;
    // Split at every line-break character ("\r\n" one break), for keyword lines.
    QStringList m_lines;
    // Per line: where its trimmed form starts and how long it is, and its folded units.
    struct LineKey {
        qsizetype start = 0;
        qsizetype length = 0;
        CaseFoldedUnits units;
    };
    QList<LineKey> m_keys;
};

// The heading sections in document order. CR LF and lone CR end lines as LF
// does; a heading is a trimmed line of one to six hash marks, white space
// (full-width space too) and text. One pass with a stack of open headings.
QList<OutlineSection> outlineHeadingSections(const QString &outline);

// The sections whose title holds one of the titles (trimmed, blanks dropped),
// each at most once, in document order; none for no titles.
QList<OutlineSection> sectionsMatchingTitles(const QList<OutlineSection> &sections, const QStringList &titles);
// Their texts. A matched parent and a matched child both appear.
QStringList sectionTextsForTitles(const QString &outline, const QStringList &titles);

// The lines holding a keyword with their window: a matching heading and the 17
// lines after it, a matching line and the 3 after it; a heading that does not
// match closes an open window and is not taken. Joined with LF, trimmed and
// cut to `limit` characters; kOutlineNothingFoundText when nothing matched.
QString outlineLinesForKeywords(const QString &outline, const QStringList &keywords, qsizetype limit);

// The matching sections joined by a "---" line (no limit), else "## " + the
// block title, a blank line and the keyword lines cut to `limit`.
QString sectionsOrKeywordLines(const QString &outline, const EngineeringBlockSpec &spec, qsizetype limit);

// The keyword lines cut to kOutlineExcerptLimit characters and trimmed; empty
// when nothing matched (or the excerpt starts with one of the placeholder starts).
QString outlineExcerptOrEmpty(const QString &outline, const QStringList &keywords);

// The text of the first line that starts with "# " (trimmed), else `fallback`.
QString outlineDocumentTitle(const QString &outline, const QString &fallback);
