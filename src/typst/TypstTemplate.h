#pragma once

#include <QString>

#include "typst/TypstBookSettings.h"

// The Typst template source for a set of book settings (the value of
// typstTemplateCode when none is stored).
QString makeTypstTemplateCode(const TypstBookSettings &settings);
inline QString defaultTypstTemplateCode(const TypstBookSettings &settings)
{
    return makeTypstTemplateCode(settings);
}
