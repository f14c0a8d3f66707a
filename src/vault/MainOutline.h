#pragma once

#include <array>
#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>

// How a Markdown file is recognised as the book's main outline (主纲要):
// points for its name, its section headings and the declarations in its text.
// Pure functions over names and texts; the vault walk and the choice live in
// VaultTopic.
namespace MainOutline {

// The default outline file, relative to the vault.
QString defaultRelativePath();

// Points for the base name (file name without its extension).
int nameScore(const QString &fileName);

// The titles of the Markdown headings, in order.
QStringList markdownHeadingTitles(const QString &text);
// The keywords, in list order, that at least one heading title contains.
QStringList matchedOutlineSectionKeywords(const QStringList &keywords, const QStringList &headings);

// A text prepared for the phrase tests that the vault scan runs over every
// Markdown file. Phrases are matched as if both sides were case-folded (as
// QString::toCaseFolded does), but without decoding or folding the text: the
// UTF-8 bytes with ASCII letters lowered are searched directly. That is the
// same answer whenever the text holds no character that folds into an ASCII
// letter (ſ U+017F, K U+212A; tested against Qt's folding); a text that does
// is decoded and folded as before.
// Case-folded phrases, kept as UTF-8 with an index of the characters they
// start with, so that one pass over a text finds every one of them.
class FoldedPhrases
{
public:
    explicit FoldedPhrases(const QStringList &phrases);

    const QStringList &text() const { return m_text; }
    qsizetype size() const { return m_text.size(); }

private:
    friend class ScanText;
    QStringList m_text;       // each phrase case-folded
    QList<QByteArray> m_utf8; // the same as UTF-8
    QList<bool> m_hasLetters; // holds ASCII letters: compared with ASCII case ignored
    QList<int> m_asciiStart;  // phrases starting with an ASCII character
    bool m_anyLetters = false;
    // Bit (b1 & 0x3F) << 6 | (b2 & 0x3F) of the first character's bytes.
    std::array<quint64, 64> m_startBits{};
};

// A text prepared for the phrase tests that the vault scan runs over every
// Markdown file. Phrases are matched as if both sides were case-folded (as
// QString::toCaseFolded does), but without decoding or folding the text: its
// UTF-8 bytes are searched directly, ASCII letters compared without case.
// That is the same answer whenever the text holds no character that folds
// into an ASCII letter (ſ U+017F, K U+212A; checked against Qt's folding in
// the tests); a text that holds one is decoded and folded instead.
class ScanText
{
public:
    // The first `characters` user-perceived characters of a file read as
    // strict UTF-8; no value when it cannot be read as UTF-8 text.
    static std::optional<ScanText> readPrefix(const QString &path, qsizetype characters);
    static ScanText fromText(const QString &text);

    // The decoded text (decoded on first use).
    const QString &text() const;
    // How many of the phrases the text contains.
    int countContained(const FoldedPhrases &phrases) const;
    // For each phrase, whether the text contains it.
    QList<bool> containedPhrases(const FoldedPhrases &phrases) const;

private:
    static ScanText fromUtf8(QByteArray bytes, std::optional<QString> text);
    bool matchesAt(qsizetype at, const QByteArray &phrase, bool ignoreAsciiCase) const;
    // False when the text turned out to hold a character folding into ASCII.
    bool fastContainedPhrases(const FoldedPhrases &phrases, QList<bool> &found) const;

    QByteArray m_bytes;                           // valid UTF-8, without a BOM
    mutable std::optional<bool> m_foldsIntoAscii; // known once a full pass saw the text
    mutable std::optional<QByteArray> m_lowered;
    mutable std::optional<QString> m_text;
    mutable std::optional<QString> m_folded;
};

// Name points plus section keywords, declarations and review phrases of the text.
int contentScore(int nameScore, const QString &text);
int contentScore(int nameScore, const ScanText &text);
// Name points plus location and the single-final-outline declarations (and
// minus the marks of a synced copy).
int authorityScore(int nameScore, const QString &relativePath, const QString &text);
int authorityScore(int nameScore, const QString &relativePath, const ScanText &text);

// True when the text says it was synced from the main outline.
bool looksSyncedFromMainOutline(const QString &text);

inline constexpr qsizetype kContentPrefix = 40000;
inline constexpr qsizetype kAuthorityPrefix = 60000;
// A file above this authority score declares itself the single final outline.
inline constexpr int kAuthorityThreshold = 79;
// A detected outline needs a content score above this.
inline constexpr int kContentThreshold = 11;

// The default outline text for a vault folder named `vaultName`.
QString defaultTemplate(const QString &vaultName);

} // namespace MainOutline
