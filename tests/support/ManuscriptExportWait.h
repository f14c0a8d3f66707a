#pragma once

#include <memory>
#include <optional>

#include <QTest>

#include "manuscript/ManuscriptTopic.h"

// Asks for the export and turns the event loop until it is decided (paused,
// cancelled, refused or its task started); false when it is not within
// `limitMs`.
[[nodiscard]] inline bool exportManuscriptSettled(ManuscriptTopic &manuscript,
                                                  std::optional<ManuscriptExportFormat> format = std::nullopt,
                                                  int limitMs = 30000)
{
    const auto settled = std::make_shared<bool>(false);
    manuscript.exportManuscript(format, [settled] { *settled = true; });
    return QTest::qWaitFor([&settled] { return *settled; }, limitMs);
}
