// libFuzzer target for the front-matter name of a rule pack's SKILL.md:
// arbitrary bytes (as UTF-8, invalid sequences replaced) are given a name
// with ensureFrontMatterName. The reader must then find exactly that name,
// a second pass must change nothing, and nothing but the front matter's name
// lines may change: no line is lost or merged into another (the count of line
// breaks only grows, by an added name line or an added front matter), and
// the text after the front matter stays byte for byte. Run with
// tests/fuzz/run_skill_front_matter_fuzz.sh.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <QByteArray>
#include <QString>

#include "skills/SkillPackText.h"

namespace {

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_skill_front_matter: %s\n", what);
    std::abort();
}

qsizetype lineBreaks(const QString &text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'\n' || (text.at(i) == u'\r' && (i + 1 >= text.size() || text.at(i + 1) != u'\n')))
            ++count;
    }
    return count;
}

// Where the body begins: at the closing "---" of a leading front matter, or 0.
qsizetype bodyStart(const QString &text)
{
    if (!text.startsWith(u"---"))
        return 0;
    const qsizetype close = text.indexOf(u"---", 3);
    return close < 0 ? 0 : close;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString name = QStringLiteral("vault-user-style");
    const QString named = ensureFrontMatterName(text, name);
    if (parseSkillFrontMatter(named).name != name)
        fail("the reader does not find the name");
    if (ensureFrontMatterName(named, name) != named)
        fail("a second pass changed the text");
    const qsizetype added = lineBreaks(named) - lineBreaks(text);
    // 0: a name line rewritten; 1: one added after the opening line; 2: one
    // added between an opening and a closing "---" on one line; 4: a whole
    // front matter put in front.
    if (added != 0 && added != 1 && added != 2 && added != 4)
        fail("a line was lost or merged");
    const QString body = text.mid(bodyStart(text));
    if (!named.endsWith(body))
        fail("the body changed");
    return 0;
}
