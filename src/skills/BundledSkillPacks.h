#pragma once

#include "app/AppError.h"

// The two rule packs the application keeps in its own skills folder.

// norvelle-deai-core: SKILL.md and 去AI化基础规则.md, rewritten from the
// built-in texts every time (a file that already holds them is left as is).
Status installAppManagedDeAICoreSkill();
// norvelle-common-growth: SKILL.md and 通用成长规则.md, each written only
// when missing, so the rules published into it stay.
Status installAppManagedCommonGrowthSkill();
