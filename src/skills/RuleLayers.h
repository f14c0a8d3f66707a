#pragma once

#include <QtGlobal>

// The two limits of the rule layers (user-perceived characters): the book
// rule pack's, and every other layer's (SkillsTopic::ruleLayersPromptBlock).
struct RuleLayerLimits {
    qsizetype bookRules = 0;
    qsizetype otherLayers = 0;
};

// low when x is below it, high when above, else x.
inline qsizetype clampLength(qsizetype x, qsizetype low, qsizetype high)
{
    return x < low ? low : (x > high ? high : x);
}
