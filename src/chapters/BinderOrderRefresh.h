#pragma once

#include <memory>
#include <optional>

#include <QString>

#include "app/AppError.h"

class ChaptersTopic;
struct ManuscriptBuildPreview;
struct PreparedChapterIndex;

// The final status line after a Binder Order change, once the compile
// preview is back: whether Threadboard, Binder and Compile now agree, or the
// manifest could not be written. Pure.
QString compilePreviewSyncMessage(const QString &message, const ManuscriptBuildPreview &preview,
                                  const std::optional<AppError> &manifestError);

// What follows a changed manual order, in two steps that an order change off
// the main thread runs in turns of their own (refreshAfterBinderOrderChange
// runs both at once): the chapter index and cards in the new order, then the
// boards' revision, the status line and the compile preview.
void adoptChangedBinderOrderIndex(ChaptersTopic &chapters, std::shared_ptr<const PreparedChapterIndex> prepared);
void publishChangedBinderOrder(ChaptersTopic &chapters, const std::optional<QString> &message);
