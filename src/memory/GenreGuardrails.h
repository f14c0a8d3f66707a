#pragma once

#include <QString>
#include <QStringList>

#include "settings/WorkspaceModes.h"

// The genre guardrails: three fixed rules per genre profile that the AI
// prompts carry and the general settings page shows.

// The profile's rules, in their fixed order.
QStringList genreGuardrailRules(NORVELLEGenreProfile profile);
// "题材护栏：" + the profile's label, then one "- " line per rule; no final line break.
QString genreGuardrailSummary(NORVELLEGenreProfile profile);
