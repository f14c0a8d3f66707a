#include "skills/SkillSlug.h"

#include <memory>
#include <unicode/translit.h>
#include <unicode/unistr.h>
#include <unicode/uvernum.h>

#include <QMutex>

#include "app/Hashing.h"
#include "app/TextUnits.h"

namespace {

bool isIdentifierCharacter(char32_t c)
{
    return (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || c == U'-' || c == U'_';
}

// One transliterator for the process, made on first use. An ICU
// transliterator is not safe for concurrent use: the lock guards it.
struct SlugTransliterator {
    SlugTransliterator()
    {
        UErrorCode status = U_ZERO_ERROR;
        transliterator.reset(icu::Transliterator::createInstance(
            "Any-Latin; NFD; [:Nonspacing Mark:] Remove; NFC", UTRANS_FORWARD, status));
        if (U_FAILURE(status))
            transliterator.reset();
    }

    QMutex lock;
    std::unique_ptr<icu::Transliterator> transliterator;
};

SlugTransliterator &slugTransliterator()
{
    static SlugTransliterator made;
    return made;
}

// Latin script with the combining marks removed ("wǒ de" → "wo de").
QString latinWithoutMarks(const QString &text)
{
    SlugTransliterator &slot = slugTransliterator();
    if (!slot.transliterator)
        return text;
    icu::UnicodeString buffer(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
    {
        QMutexLocker locker(&slot.lock);
        slot.transliterator->transliterate(buffer);
    }
    return QString(reinterpret_cast<const QChar *>(buffer.getBuffer()), buffer.length());
}

} // namespace

QString skillSlugCore(const QString &name)
{
    QString slug;
    bool lastWasHyphen = false;
    for (char32_t c : name.toLower().toUcs4()) {
        const char32_t kept = isIdentifierCharacter(c) ? c : U'-';
        if (kept == U'-') {
            if (!lastWasHyphen)
                slug += u'-';
            lastWasHyphen = true;
            continue;
        }
        lastWasHyphen = false;
        slug += QChar(char16_t(kept));
    }
    return TextUnits::trimmedOf(slug, u"-_ ");
}

QString skillSlug(const QString &name)
{
    const QString trimmed = TextUnits::trimmed(name);
    const QString slug = skillSlugCore(latinWithoutMarks(trimmed));
    if (!slug.isEmpty())
        return slug;
    if (trimmed.isEmpty())
        return QStringLiteral("vault");
    // The first four digest bytes.
    return QStringLiteral("vault-") + Hashing::sha256HexOfBytes(trimmed.toUtf8()).left(8);
}

void prepareSkillSlugTransliteration()
{
    (void)slugTransliterator();
}

QString skillSlugRulesVersion()
{
    return QStringLiteral("icu-" U_ICU_VERSION);
}
