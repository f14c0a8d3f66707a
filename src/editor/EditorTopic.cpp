#include "editor/EditorTopic.h"

EditorTopic::EditorTopic(AppModel &model)
    : Topic(model)
{}

void EditorTopic::restoreEditorSession() {}
