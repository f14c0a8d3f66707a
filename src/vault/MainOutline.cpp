/*
 * Scores Markdown files as candidates for the book's main outline and builds the starter outline
 * text. contentScore and authorityScore start from the points of nameScore, passed in by the
 * caller, and add or subtract points for what the text holds. FoldedPhrases prepares a phrase list
 * once; ScanText then searches a text's UTF-8 bytes for it and falls back to a fully case-folded
 * copy when the bytes alone cannot settle the answer. ScanText fills its cached copies inside
 * const calls without a lock, so one object must not be used by two threads at once.
 */
#include "vault/MainOutline.h"

#include <algorithm>

#include <QFile>
#include <QFileInfo>

#include "app/TextFile.h"
#include "app/TextUnits.h"

namespace MainOutline {

namespace {

bool has(const QString &text, const QString &phrase)
{
    return text.contains(phrase, Qt::CaseInsensitive);
}

// The phrases are stored case-folded (and as UTF-8) once, so each test over
// a file is a plain search (a vault scan runs them over every Markdown file).
FoldedPhrases folded(const QStringList &phrases)
{
    return FoldedPhrases(phrases);
}

// contentScore gives 6 points for each keyword found in a heading title. One heading can hit
// several: 经济资源与分发网络 holds both 经济 and 资源 and so earns 12.
const QStringList &sectionKeywords()
{
    static const QStringList list{QStringLiteral("创作定位"),     QStringLiteral("核心体验"),
                                  QStringLiteral("核心矛盾"),     QStringLiteral("故事一句话"),
                                  QStringLiteral("核心承诺"),     QStringLiteral("世界观硬设定"),
                                  QStringLiteral("命名规则"),     QStringLiteral("主要人物"),
                                  QStringLiteral("人物关系"),     QStringLiteral("主线、支线与暗线"),
                                  QStringLiteral("时间线"),       QStringLiteral("卷章结构"),
                                  QStringLiteral("社会制度"),     QStringLiteral("经济"),
                                  QStringLiteral("资源"),         QStringLiteral("势力"),
                                  QStringLiteral("视角"),         QStringLiteral("章节任务与锚点"),
                                  QStringLiteral("关键埋点"),     QStringLiteral("禁区与防跑偏"),
                                  QStringLiteral("写作指南"),     QStringLiteral("文风规则"),
                                  QStringLiteral("每章施工规则"), QStringLiteral("软件工程化识别摘要"),
                                  QStringLiteral("Synopsis"),     QStringLiteral("Canonical Synopsis")};
    return list;
}

// Each hit adds 10 points in contentScore. A phrase inside a longer one counts as well: a text
// with 全文仍是本书最高主纲要 also holds 全文仍是本书最高主纲 and earns 20.
const FoldedPhrases &declarationPhrases()
{
    static const FoldedPhrases list =
        folded({QStringLiteral("唯一终稿主纲承载体"), QStringLiteral("唯一终稿主纲要承载体"),
                QStringLiteral("canonical narrative blueprint"), QStringLiteral("终稿承载声明"),
                QStringLiteral("全文仍是本书最高主纲"), QStringLiteral("全文仍是本书最高主纲要"),
                QStringLiteral("后续细纲、正文、审稿和记忆更新优先以本文件为准"),
                QStringLiteral("从主纲丰富小说工程抽取使用"), QStringLiteral("供“预览并生成项目工程”抽取使用")});
    return list;
}

// Each hit takes 10 points off in contentScore, so a review or planning document that quotes
// outline headings sinks again. 下一步行动计划 contains 行动计划 and costs 20.
const FoldedPhrases &reviewPhrases()
{
    static const FoldedPhrases list =
        folded({QStringLiteral("不取代主纲"), QStringLiteral("文件性质：审查文件"), QStringLiteral("行动计划"),
                QStringLiteral("复盘与复用架构"), QStringLiteral("外部意见对照表"), QStringLiteral("下一步行动计划")});
    return list;
}

// Returned unfolded, unlike the two lists above, because authorityScore joins it with the
// synced-copy list before folding. Each hit adds 25 there; 唯一终稿主纲要 also holds 唯一终稿主纲 and so adds
// 50.
const QStringList &authorityPhrasesList()
{
    static const QStringList list(
        {QStringLiteral("单文件原则"), QStringLiteral("唯一终版主纲"), QStringLiteral("唯一终稿主纲"),
         QStringLiteral("唯一终版主纲要"), QStringLiteral("唯一终稿主纲要"), QStringLiteral("最高执行口径"),
         QStringLiteral("不能反向修正本文件 canon"), QStringLiteral("不能反向修正本文件 Canon")});
    return list;
}

// Each hit costs 30 in authorityScore, so one mark outweighs one quoted authority phrase (25 - 30
// = -5).
const QStringList &syncedCopyPhrasesList()
{
    static const QStringList list({QStringLiteral("这个文件由 Norvelle 从主纲要同步生成"),
                                   QStringLiteral("来源主纲要："), QStringLiteral("抽取总览"),
                                   QStringLiteral("同步层，不是新的独立 canon"), QStringLiteral("不取代主纲")});
    return list;
}

} // namespace

QString defaultRelativePath()
{
    return QStringLiteral("00_大纲与设定/Synopsis.md");
}

// The tests are independent and their points add up, so the sum can be negative: 主纲要.md scores 14
// + 12 = 26, 大纲模板.md 12 - 6 = 6 and 复盘计划.md -8 - 6 = -14.
int nameScore(const QString &fileName)
{
    // Only the last suffix is cut, so 主纲.v2.md is tested as 主纲.v2. Directory names play no part.
    const QString base = QFileInfo(fileName).completeBaseName();
    const QString lower = base.toLower();
    int score = 0;
    score += has(base, QStringLiteral("主纲")) ? 14 : 0;
    score += has(base, QStringLiteral("总纲")) ? 14 : 0;
    score += lower.contains(u"synopsis") ? 16 : 0;
    score += has(base, QStringLiteral("纲要")) ? 12 : 0;
    score += has(base, QStringLiteral("大纲")) ? 12 : 0;
    score += lower.contains(u"outline") ? 12 : 0;
    score += has(base, QStringLiteral("终稿")) ? 4 : 0;
    score += has(base, QStringLiteral("承载")) ? 4 : 0;
    score -= has(base, QStringLiteral("复盘")) ? 8 : 0;
    score -= has(base, QStringLiteral("计划")) ? 6 : 0;
    score -= has(base, QStringLiteral("模板")) ? 6 : 0;
    score -= has(base, QStringLiteral("检查")) ? 6 : 0;
    score -= has(base, QStringLiteral("指南")) ? 6 : 0;
    score -= has(base, QStringLiteral("交接")) ? 8 : 0;
    return score;
}

// A trimmed line that starts with # is a heading; no space is required after it, so #时间线 yields
// 时间线. The heading level is not kept.
QStringList markdownHeadingTitles(const QString &text)
{
    QStringList titles;
    for (const QString &rawLine : TextUnits::splitLines(text)) {
        const QString line = TextUnits::trimmed(rawLine);
        if (!line.startsWith(u'#'))
            continue;
        // Skips any mix of #, spaces and tabs: "## # 经济" yields 经济. A bare ### leaves nothing and
        // is dropped below.
        qsizetype start = 0;
        while (start < line.size() && (line[start] == u'#' || line[start] == u' ' || line[start] == u'\t'))
            ++start;
        const QString title = TextUnits::trimmed(QStringView(line).mid(start));
        if (!title.isEmpty())
            titles.append(title);
    }
    return titles;
}

QStringList matchedOutlineSectionKeywords(const QStringList &keywords, const QStringList &headings)
{
    QStringList matched;
    for (const QString &keyword : keywords) {
        for (const QString &heading : headings) {
            if (has(heading, keyword)) {
                matched.append(keyword);
                // One heading is enough; stopping here keeps each keyword from being added, and
                // scored, once per heading.
                break;
            }
        }
    }
    return matched;
}

// Encodes the text anew on each call. To score one text several ways, build a single ScanText and
// use the other overload, which reuses its cached copies.
int contentScore(int nameScore, const QString &text)
{
    return contentScore(nameScore, ScanText::fromText(text));
}

// Worked example: Synopsis.md brings 16 name points; with three keywords in headings, one
// declaration and no review phrase it scores 16 + 18 + 10 = 44. A keyword that stands only in body
// text earns nothing.
int contentScore(int nameScore, const ScanText &text)
{
    // A heading is part of the text: without any keyword in the text no
    // heading holds one, and the headings need not be split out.
    static const FoldedPhrases foldedKeywords = folded(sectionKeywords());
    int sections = 0;
    if (text.countContained(foldedKeywords) > 0)
        sections = int(matchedOutlineSectionKeywords(sectionKeywords(), markdownHeadingTitles(text.text())).size());
    return nameScore + 6 * sections + 10 * text.countContained(declarationPhrases()) -
           10 * text.countContained(reviewPhrases());
}

int authorityScore(int nameScore, const QString &relativePath, const QString &text)
{
    return authorityScore(nameScore, relativePath, ScanText::fromText(text));
}

// Worked example: 主纲要.md (26 name points) in the vault root, stating 唯一终稿主纲要, scores 26 + 12 + 50
// = 88 and passes kAuthorityThreshold. The same file under 00_大纲与设定/ scores 26 - 20 + 50 = 56 and
// does not.
int authorityScore(int nameScore, const QString &relativePath, const ScanText &text)
{
    int score = nameScore;
    if (relativePath.startsWith(u"00_大纲与设定/"))
        score -= 20;
    // No slash means the file lies in the vault root. The folder prefix above contains a slash, so
    // the two adjustments cannot both apply.
    if (!relativePath.contains(u'/'))
        score += 12;
    // Both lists in one pass over the text.
    static const qsizetype authorityCount = authorityPhrasesList().size();
    // The authority phrases must come first: the results keep the phrase order, and the counts
    // below split them at authorityCount.
    static const FoldedPhrases both = folded(authorityPhrasesList() + syncedCopyPhrasesList());
    const QList<bool> found = text.containedPhrases(both);
    score += 25 * int(std::count(found.begin(), found.begin() + authorityCount, true));
    score -= 30 * int(std::count(found.begin() + authorityCount, found.end(), true));
    return score;
}

// Stricter than the penalty list, of which it tests two phrases: a text with only 抽取总览 loses
// points in authorityScore but is not reported as synced here.
bool looksSyncedFromMainOutline(const QString &text)
{
    return has(text, QStringLiteral("这个文件由 Norvelle 从主纲要同步生成")) ||
           has(text, QStringLiteral("来源主纲要："));
}

// m_text, m_utf8 and m_hasLetters are parallel lists: one phrase has the same index in all three,
// and m_asciiStart stores such indexes. Each phrase must therefore append to all of them, even
// when it skips the start table.
FoldedPhrases::FoldedPhrases(const QStringList &phrases)
{
    for (const QString &phrase : phrases) {
        const QString foldedPhrase = phrase.toCaseFolded();
        const QByteArray utf8 = foldedPhrase.toUtf8();
        const int index = int(m_text.size());
        m_text.append(foldedPhrase);
        m_utf8.append(utf8);
        // Case folding has already turned ASCII capitals into small letters, so testing a to z is
        // enough.
        const bool letters = std::any_of(utf8.begin(), utf8.end(), [](char c) { return c >= 'a' && c <= 'z'; });
        m_hasLetters.append(letters);
        m_anyLetters = m_anyLetters || letters;
        // The start table is keyed by the second and third byte of a phrase that begins outside
        // ASCII. Other phrases go to m_asciiStart and are searched one by one. The empty test has
        // to come first, since utf8[0] needs a byte.
        if (utf8.isEmpty() || static_cast<unsigned char>(utf8[0]) < 0x80 || utf8.size() < 3) {
            m_asciiStart.append(index);
            continue;
        }
        // Example: 唯 is E5 94 AF, so the key is 20 * 64 + 47 = 1327, which is bit 47 of word 20.
        // The lead byte is left out, so different characters can share a bit: a set bit means
        // "compare", not "match".
        const unsigned bit = (unsigned(utf8[1]) & 0x3F) << 6 | (unsigned(utf8[2]) & 0x3F);
        m_startBits[bit / 64] |= quint64(1) << (bit % 64);
    }
}

// The bytes must be valid UTF-8 without a BOM, because the scan steps by lead bytes. A text given
// along with them must be their decoded form, since text() returns it unchecked.
ScanText ScanText::fromUtf8(QByteArray bytes, std::optional<QString> text)
{
    ScanText scan;
    scan.m_bytes = std::move(bytes);
    scan.m_text = std::move(text);
    return scan;
}

ScanText ScanText::fromText(const QString &text)
{
    return fromUtf8(text.toUtf8(), text);
}

// The reference points into this object's cache, so it must not outlive the ScanText.
const QString &ScanText::text() const
{
    if (!m_text)
        m_text = QString::fromUtf8(m_bytes);
    return *m_text;
}

// Only the text's side is lowered, so the phrase must already be folded. The length check keeps
// the loop inside the buffer when a phrase would run past the end.
bool ScanText::matchesAt(qsizetype at, const QByteArray &phrase, bool ignoreAsciiCase) const
{
    if (m_bytes.size() - at < phrase.size())
        return false;
    const char *text = m_bytes.constData() + at;
    for (qsizetype i = 0; i < phrase.size(); ++i) {
        char c = text[i];
        if (ignoreAsciiCase && c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != phrase[i])
            return false;
    }
    return true;
}

int ScanText::countContained(const FoldedPhrases &phrases) const
{
    const QList<bool> found = containedPhrases(phrases);
    return int(std::count(found.begin(), found.end(), true));
}

// Tries the byte search unless an earlier pass found a character that folds into an ASCII letter
// and these phrases hold such letters. Phrases without ASCII letters are unaffected by those
// characters and stay on the byte search.
QList<bool> ScanText::containedPhrases(const FoldedPhrases &phrases) const
{
    QList<bool> found(phrases.size(), false);
    if (!m_foldsIntoAscii || !*m_foldsIntoAscii || !phrases.m_anyLetters) {
        if (fastContainedPhrases(phrases, found))
            return found;
    }
    // The text holds a character that folds into an ASCII letter: fold it as a whole.
    if (!m_folded)
        m_folded = text().toCaseFolded();
    // Assigns every entry, which also discards whatever an abandoned byte search had already set.
    for (qsizetype index = 0; index < phrases.size(); ++index)
        found[index] = m_folded->contains(phrases.m_text[index]);
    return found;
}

// `found` must come in with one false entry per phrase, because `count` assumes that nothing is
// found yet. On a false return its contents are only partial.
bool ScanText::fastContainedPhrases(const FoldedPhrases &phrases, QList<bool> &found) const
{
    qsizetype count = 0;
    for (int index : phrases.m_asciiStart) {
        if (!m_lowered) {
            // Made only when a phrase needs it, then kept for later calls. Only ASCII bytes
            // change, so it stays valid UTF-8 of the same length.
            m_lowered = m_bytes;
            for (char &c : *m_lowered) {
                if (c >= 'A' && c <= 'Z')
                    c = char(c - 'A' + 'a');
            }
        }
        if (m_lowered->contains(phrases.m_utf8[index])) {
            found[index] = true;
            ++count;
        }
    }
    // One pass: a position whose character may start a phrase is compared
    // with the phrases that start with that character. The same pass looks
    // for the two characters that fold into ASCII letters.
    const auto *bytes = reinterpret_cast<const unsigned char *>(m_bytes.constData());
    const qsizetype size = m_bytes.size();
    bool foldsIntoAscii = false;
    // The text is valid UTF-8: step from character to character.
    for (qsizetype at = 0, next = 0; at < size && count < phrases.size(); at = next) {
        const unsigned char lead = bytes[at];
        // The lead byte gives the character's length, so `at` stays on character starts and a
        // match cannot begin inside a character.
        next = at + (lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4);
        if (lead < 0xC0)
            continue;
        // C5 BF is ſ and E2 84 AA is the Kelvin sign, which fold to s and k; a byte comparison
        // would miss them. With letters among the phrases the pass gives up at once. Without them
        // it goes on and only remembers the fact for later calls.
        if ((lead == 0xC5 && at + 1 < size && bytes[at + 1] == 0xBF) ||
            (lead == 0xE2 && at + 2 < size && bytes[at + 1] == 0x84 && bytes[at + 2] == 0xAA)) {
            foldsIntoAscii = true;
            if (phrases.m_anyLetters) {
                m_foldsIntoAscii = true;
                return false;
            }
        }
        // Phrases in the start table have at least three bytes, so none fits here; the check also
        // guards the two reads below.
        if (at + 2 >= size)
            continue;
        const unsigned bit = (unsigned(bytes[at + 1]) & 0x3F) << 6 | (unsigned(bytes[at + 2]) & 0x3F);
        if (!(phrases.m_startBits[bit / 64] & (quint64(1) << (bit % 64))))
            continue;
        // The table ignores the lead byte, so it is compared here before the whole phrase. Phrases
        // already found are skipped, which keeps `count` at one per phrase.
        for (qsizetype index = 0; index < phrases.size(); ++index) {
            const QByteArray &phrase = phrases.m_utf8[index];
            if (found[index] || static_cast<unsigned char>(phrase[0]) != lead)
                continue;
            if (matchesAt(at, phrase, phrases.m_hasLetters[index])) {
                found[index] = true;
                ++count;
            }
        }
    }
    // A pass that stopped early (everything found) proves nothing about the rest of the text.
    if (count < phrases.size())
        m_foldsIntoAscii = foldsIntoAscii;
    return true;
}

std::optional<ScanText> ScanText::readPrefix(const QString &path, qsizetype characters)
{
    std::optional<TextFile::PrefixBytes> prefix =
        TextFile::readPrefixBytes(path, characters, TextFile::PrefixScope::wholeFileValid);
    if (!prefix)
        return std::nullopt;
    // A whole file of at most `characters` bytes has at most that many
    // characters: it is its own prefix and needs only the validity check.
    if (prefix->wholeFile && prefix->bytes.size() <= characters) {
        if (!TextFile::isValidUtf8(prefix->bytes))
            return std::nullopt;
        // Dropped after the size test, so a BOM's three bytes count towards the limit there. At
        // worst a small file takes the longer route below.
        if (prefix->bytes.startsWith("\xEF\xBB\xBF"))
            prefix->bytes.remove(0, 3);
        return fromUtf8(std::move(prefix->bytes), std::nullopt);
    }
    // Longer or partly read files have to be decoded to find where the character limit falls;
    // fromText then encodes the cut text again for the byte search.
    std::optional<QString> text = TextFile::decodePrefix(std::move(*prefix), characters);
    if (!text)
        return std::nullopt;
    return fromText(*text);
}

// The headings are chosen to be recognised by contentScore: they hit at least 20 section keywords,
// worth 120 points. Renaming one can lower the score of outlines made from this template.
QString defaultTemplate(const QString &vaultName)
{
    QStringList lines{
        QStringLiteral("# ") + vaultName + QStringLiteral(" 主纲要"),
        QString(),
        QStringLiteral(
            "> 这是这本小说的权威叙事主纲要。先把方括号里的模板化填充改成自己的内容，再点击“预览并生成项目工程”。"),
    };
    // Holds bare pointers to UTF-16 literals, which live as long as the program. They must stay
    // null-terminated, since QString::fromUtf16 is called without a length.
    struct Section {
        const char16_t *heading;
        QList<const char16_t *> bullets;
    };
    const QList<Section> sections{
        {u"故事一句话（先改这个半成品）", {u"[主角] 在 [处境] 中，为了 [目标] 不得不 [行动]，代价是 [代价]。"}},
        {u"创作定位", {u"题材：[题材与子类型]", u"目标读者：[读者画像]", u"篇幅：[预计卷数与字数]"}},
        {u"核心体验", {u"读者最想反复体会的感觉：[紧张 / 爽快 / 心酸 / 其他]", u"每卷兑现的体验：[具体场面]"}},
        {u"核心矛盾", {u"外部矛盾：[主角与谁或什么对抗]", u"内部矛盾：[主角自己过不去的坎]"}},
        {u"核心承诺", {u"开篇向读者承诺：[必须兑现的悬念或爽点]", u"结局兑现方式：[收束方向]"}},
        {u"版本原则与题材护栏", {u"本版本坚持：[不可改动的原则]", u"题材护栏：[不写什么、写到什么程度]"}},
        {u"世界观硬设定", {u"[硬设定一：规则与代价]", u"[硬设定二：边界与例外]"}},
        {u"命名规则", {u"人名：[风格与禁用字]", u"地名与组织名：[风格]"}},
        {u"主要人物与关系",
         {u"[主角]：[身份]，[欲望]，[缺陷]", u"[对手]：[身份]，[立场]", u"[关键配角]：[与主角的关系]"}},
        {u"主线、支线与暗线", {u"主线：[一句话]", u"支线：[一句话]", u"暗线：[读者后知后觉的真相]"}},
        {u"卷章结构", {u"第一卷：[卷名]，[起止事件]", u"第二卷：[卷名]，[起止事件]"}},
        {u"关键埋点", {u"[埋点]：第[N]章埋下，第[M]章回收"}},
        {u"关键物件与回收", {u"[物件]：[作用]，[回收方式]"}},
        {u"章节节奏与爆破点", {u"每章节奏：[铺垫 / 推进 / 转折]", u"爆破点：第[N]章 [事件]"}},
        {u"组织流程压力", {u"[组织]如何施压：[流程与时限]"}},
        {u"社会制度与日常生活", {u"[制度]：[对普通人的影响]", u"日常细节：[衣食住行的特征]"}},
        {u"经济资源与分发网络", {u"关键资源：[资源]，[由谁控制]", u"分发网络：[如何流动]"}},
        {u"势力与内部派系", {u"[势力]：[目标]，[内部派系与分歧]"}},
        {u"视角与叙事声音", {u"视角：[第一人称 / 第三人称限知 / 其他]", u"叙事声音：[冷峻 / 幽默 / 其他]"}},
        {u"禁区与防跑偏", {u"禁止：[不能出现的情节或设定]", u"防跑偏：[偏离时回到哪条主线]"}},
        {u"文风规则", {u"句子：[长短与节奏]", u"对白：[口吻与分寸]"}},
        {u"每章施工规则", {u"每章必须：[推进主线 / 留钩子 / 其他]", u"字数：[每章目标字数]"}},
        {u"软件工程化识别摘要", {u"书名：[书名]", u"主角：[主角]", u"核心矛盾：[一句话]", u"当前卷：[卷名]"}},
    };
    for (const Section &section : sections) {
        lines.append(QString());
        lines.append(QStringLiteral("## ") + QString::fromUtf16(section.heading));
        lines.append(QString());
        for (const char16_t *bullet : section.bullets)
            lines.append(QStringLiteral("- ") + QString::fromUtf16(bullet));
    }
    lines.append(QString());
    lines.append(QStringLiteral("## 下一步"));
    lines.append(QString());
    lines.append(QStringLiteral("- [ ] 把方括号里的模板化填充替换成自己的内容"));
    lines.append(QStringLiteral("- [ ] 补全主要人物、世界观硬设定和前三章的功能"));
    lines.append(QStringLiteral("- [ ] 保存后运行“预览并生成项目工程”"));
    // The empty last entry makes the joined text end with a line break.
    lines.append(QString());
    return lines.join(u'\n');
}

} // namespace MainOutline
