#pragma once

#include <QString>

// Pack identifiers made from names: only a-z, 0-9, "-" and "_".
//
// skillSlugCore lower-cases the name, turns every other character into "-",
// folds runs of hyphens and trims "-", "_" and spaces at both ends; a name of
// Chinese characters only gives an empty identifier. skillSlug first
// transliterates the trimmed name to Latin letters without accents (Chinese
// becomes toneless pinyin, one word per syllable; the words of a small table
// whose characters read otherwise alone are read as words: 长河 is
// "chang-he", not "zhang-he"), so it is never empty: "vault" for a blank
// name, "vault-" and eight hex digits of the name's SHA-256 when nothing is
// left. Any thread.
QString skillSlugCore(const QString &name);
QString skillSlug(const QString &name);
// The slug with every character read alone, as before the word table: the
// folder name the packs of a vault made then carry, which they keep.
QString characterReadingSkillSlug(const QString &name);
// Makes the transliterator `skillSlug` uses. The first one costs well over
// 100 ms (the Unicode library builds its transliteration tables), so start-up
// makes it on the pool before any slug is asked for. Any thread.
void prepareSkillSlugTransliteration();

// Changes whenever `skillSlug` may give another result for the same name (the
// transliteration data belongs to the Unicode library's version): a slug kept
// between runs is only reused under the same value.
QString skillSlugRulesVersion();
