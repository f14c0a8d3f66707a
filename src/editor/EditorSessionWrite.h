#pragma once

#include <optional>

class EditorTopic;

// saveEditorSession(…, true) with its write handed to the background writer:
// the session is the published one at once, its status line follows the
// write. A synchronous save, and any read of the file, waits for it.
void handEditorSessionToWriter(EditorTopic &editor, std::optional<int> selectionLocation,
                               std::optional<int> selectionLength, std::optional<double> verticalScrollRatio);
