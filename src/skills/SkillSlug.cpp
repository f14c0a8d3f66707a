/*
 * Turns a name into a pack identifier in stages: known words are replaced by their syllables, the
 * rest is transliterated, and skillSlugCore reduces the result to the permitted characters.
 * characterReadingSkillSlug leaves out the word stage, and callers of skillSlugCore get the last
 * stage alone. The two transliterating functions share one ICU object, built on first use and run
 * under its lock, and fall back to a digest when no usable character is left.
 */
#include "skills/SkillSlug.h"

#include <algorithm>
#include <memory>
#include <unicode/translit.h>
#include <unicode/unistr.h>
#include <unicode/uvernum.h>

#include <QHash>
#include <QMutex>
#include <QStringView>

#include "app/Hashing.h"
#include "app/TextUnits.h"

namespace {

// Expects lower-cased input: a capital fails the test and would become a hyphen. Accented letters
// fail too, so marks have to be removed beforehand.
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
        // The steps depend on their order: 我的 becomes "wǒ de", NFD splits ǒ into o and its mark,
        // the marks are removed, and NFC recomposes what remains.
        transliterator.reset(icu::Transliterator::createInstance(
            "Any-Latin; NFD; [:Nonspacing Mark:] Remove; NFC", UTRANS_FORWARD, status));
        // A null pointer records the failure; latinWithoutMarks then returns its text unchanged,
        // and a name in Chinese only ends in the digest form.
        if (U_FAILURE(status))
            transliterator.reset();
    }

    QMutex lock;
    std::unique_ptr<icu::Transliterator> transliterator;
};

SlugTransliterator &slugTransliterator()
{
    // C++ initialises a local static once even when several threads arrive together, so creation
    // needs no lock of its own.
    static SlugTransliterator made;
    return made;
}

// Words whose characters read otherwise alone: the transliteration reads
// each character by its most common reading, so 长河 would be "zhang he".
// Each word's toneless syllables, as a name uses them.
const QHash<QStringView, QStringView> &wordReadings()
{
    // Keys and values are views of string literals, which live as long as the program, so nothing
    // is copied. A change here also needs a new words number in skillSlugRulesVersion, or slugs
    // kept from earlier runs would be reused.
    static const QHash<QStringView, QStringView> readings{
        {u"长河", u"chang he"}, {u"长江", u"chang jiang"}, {u"长安", u"chang an"}, {u"长城", u"chang cheng"},
        {u"长生", u"chang sheng"}, {u"长夜", u"chang ye"}, {u"长歌", u"chang ge"}, {u"长风", u"chang feng"},
        {u"长空", u"chang kong"}, {u"长恨", u"chang hen"}, {u"长街", u"chang jie"}, {u"长亭", u"chang ting"},
        {u"长剑", u"chang jian"}, {u"长路", u"chang lu"}, {u"长天", u"chang tian"}, {u"长明", u"chang ming"},
        {u"长眠", u"chang mian"}, {u"长征", u"chang zheng"}, {u"长篇", u"chang pian"}, {u"长廊", u"chang lang"},
        {u"长相思", u"chang xiang si"}, {u"长白山", u"chang bai shan"}, {u"漫长", u"man chang"}, {u"悠长", u"you chang"},
        {u"重生", u"chong sheng"}, {u"重逢", u"chong feng"}, {u"重返", u"chong fan"}, {u"重回", u"chong hui"},
        {u"重启", u"chong qi"}, {u"重来", u"chong lai"}, {u"重阳", u"chong yang"}, {u"重楼", u"chong lou"},
        {u"重燃", u"chong ran"}, {u"重现", u"chong xian"}, {u"万重", u"wan chong"}, {u"重重", u"chong chong"},
        {u"银行", u"yin hang"}, {u"行业", u"hang ye"}, {u"音乐", u"yin yue"}, {u"乐府", u"yue fu"},
        {u"乐章", u"yue zhang"}, {u"乐师", u"yue shi"}, {u"乐曲", u"yue qu"}, {u"都市", u"du shi"},
        {u"首都", u"shou du"}, {u"都城", u"du cheng"}, {u"京都", u"jing du"}, {u"帝都", u"di du"},
        {u"魔都", u"mo du"}, {u"成都", u"cheng du"}, {u"还魂", u"huan hun"}, {u"还乡", u"huan xiang"},
        {u"归还", u"gui huan"}, {u"还珠", u"huan zhu"}, {u"大夫", u"dai fu"}, {u"了解", u"liao jie"},
        {u"薄荷", u"bo he"}, {u"弹琴", u"tan qin"}, {u"弹剑", u"tan jian"}, {u"宝藏", u"bao zang"},
        {u"西藏", u"xi zang"}, {u"地藏", u"di zang"}, {u"人参", u"ren shen"}, {u"参商", u"shen shang"},
        {u"着魔", u"zhao mo"}, {u"外传", u"wai zhuan"}, {u"列传", u"lie zhuan"}, {u"正传", u"zheng zhuan"},
        {u"自传", u"zi zhuan"}, {u"别传", u"bie zhuan"}, {u"传记", u"zhuan ji"}, {u"朝歌", u"zhao ge"},
        {u"朝霞", u"zhao xia"}, {u"朝夕", u"zhao xi"}, {u"主角", u"zhu jue"}, {u"角色", u"jue se"},
        {u"降龙", u"xiang long"}, {u"投降", u"tou xiang"}, {u"差事", u"chai shi"}, {u"出差", u"chu chai"},
        {u"星宿", u"xing xiu"}, {u"模样", u"mu yang"}, {u"睡觉", u"shui jiao"}, {u"单于", u"chan yu"},
        {u"睡觉", u"shui jiao"},
    };
    return readings;
}
// Counted in UTF-16 units; a longer key added to the table would not be found until this is
// raised.
constexpr qsizetype kLongestReadWord = 3;

// The name with each word of the table replaced by its syllables (spaced
// from what is around them), the longest word first.
QString withWordReadings(const QString &name)
{
    const QHash<QStringView, QStringView> &readings = wordReadings();
    QString out;
    qsizetype i = 0;
    while (i < name.size()) {
        bool matched = false;
        // Tries three characters, then two, and never reads past the end. A matched word is
        // consumed whole: in 成都市 the word 成都 is taken and 市 stands alone, so 都市 is not tried.
        for (qsizetype length = std::min(kLongestReadWord, name.size() - i); length >= 2 && !matched; --length) {
            if (const auto found = readings.constFind(QStringView(name).sliced(i, length)); found != readings.cend()) {
                // The spaces keep syllables apart from their neighbours; doubled ones do no harm,
                // since skillSlugCore folds them into one hyphen.
                out += u' ' + found->toString() + u' ';
                i += length;
                matched = true;
            }
        }
        if (!matched)
            out += name.at(i++);
    }
    return out;
}

// Latin script with the combining marks removed ("wǒ de" → "wo de").
QString latinWithoutMarks(const QString &text)
{
    SlugTransliterator &slot = slugTransliterator();
    if (!slot.transliterator)
        return text;
    // QString and ICU both hold UTF-16, so the units are copied without conversion, and the
    // transliteration changes this copy in place.
    icu::UnicodeString buffer(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
    {
        QMutexLocker locker(&slot.lock);
        slot.transliterator->transliterate(buffer);
    }
    // Copies the units out, because the buffer ends with this function.
    return QString(reinterpret_cast<const QChar *>(buffer.getBuffer()), buffer.length());
}

} // namespace

QString skillSlugCore(const QString &name)
{
    QString slug;
    bool lastWasHyphen = false;
    // Worked through, "My  Novel (2)" gives "my-novel-2-" and, after trimming, "my-novel-2".
    for (char32_t c : name.toLower().toUcs4()) {
        const char32_t kept = isIdentifierCharacter(c) ? c : U'-';
        // A typed hyphen takes this branch too, so "a--b" and "a b" both give "a-b". Underscores
        // are kept and not folded.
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

namespace {

// The digest is taken from the trimmed name, not from its Latin form, so names that leave no
// usable character still get different slugs, and the same one each time.
QString slugOf(const QString &trimmed, const QString &latin)
{
    const QString slug = skillSlugCore(latin);
    if (!slug.isEmpty())
        return slug;
    if (trimmed.isEmpty())
        return QStringLiteral("vault");
    // The first four digest bytes.
    return QStringLiteral("vault-") + Hashing::sha256HexOfBytes(trimmed.toUtf8()).left(8);
}

} // namespace

QString skillSlug(const QString &name)
{
    const QString trimmed = TextUnits::trimmed(name);
    // The words must be replaced first: the table is keyed by Chinese characters, which the
    // transliteration removes.
    return slugOf(trimmed, latinWithoutMarks(withWordReadings(trimmed)));
}

QString characterReadingSkillSlug(const QString &name)
{
    const QString trimmed = TextUnits::trimmed(name);
    return slugOf(trimmed, latinWithoutMarks(trimmed));
}

void prepareSkillSlugTransliteration()
{
    (void)slugTransliterator();
}

QString skillSlugRulesVersion()
{
    // "+words-1": the word readings' table; a change of it is a change of the rules.
    return QStringLiteral("icu-" U_ICU_VERSION "+words-1");
}
