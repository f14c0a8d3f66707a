#pragma once

#include <QString>

#include "skills/RuleLayers.h"

class AppModel;

// The rule layers' two limits for each kind of prompt that carries them.
inline constexpr RuleLayerLimits kSystemPromptRuleLayers{10000, 4000};
inline constexpr RuleLayerLimits kWritingTaskRuleLayers{9000, 5000};
inline constexpr RuleLayerLimits kStyleComparisonRuleLayers{6000, 4500};

// The system prompt of every AI request: the role line, the instruction
// priority, the rule layers (without a second priority block), the general
// project rules, Norvelle's general rules and two few-shot examples. Built
// from the state and the disk of this moment (each style file read once);
// nothing is cached or written. Main thread.
QString baseSystemPrompt(AppModel &model);

// The system prompt of a request that reads outside material rather than
// writing prose (the research understanding): the role line, the instruction
// priority, the book rule pack without its prompt templates, and the general
// project rules, each once. The style and de-AI layers, the prompt
// templates, the helper pack and the few-shot examples steer prose, which
// such a request does not write. Main thread.
QString materialReadingSystemPrompt(AppModel &model);
