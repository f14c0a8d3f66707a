#pragma once

#include <optional>

#include <QString>

#include "app/AppError.h"

struct ManuscriptBuildPreview;

// The final status line after a Binder Order change, once the compile
// preview is back: whether Threadboard, Binder and Compile now agree, or the
// manifest could not be written. Pure.
QString compilePreviewSyncMessage(const QString &message, const ManuscriptBuildPreview &preview,
                                  const std::optional<AppError> &manifestError);
