#pragma once

#include <QtGlobal>

namespace ProjectIntelligenceService {

// The words and characters of a text, as every count of the project
// snapshot and the manuscript assembly gives them
// (ProjectIntelligenceService::countWordsAndCharacters).
struct WordAndCharacterCount {
    qint64 words = 0;      // ideographs, kana and Hangul syllables one each, plus Latin words
    qint64 characters = 0; // Unicode scalars that are not white space
    friend bool operator==(const WordAndCharacterCount &, const WordAndCharacterCount &) = default;
};

} // namespace ProjectIntelligenceService
