#include "editor/EditorTopic.h"

EditorTopic::EditorTopic(AppModel &model)
    : Topic(model)
{
    editorText.setObserver([this] { syncLiveEditorText(); });
}

void EditorTopic::syncLiveEditorText()
{
    liveEditorText = editorText();
    liveEditorTextUTF16Count = int(liveEditorText.size());
    editorTextCharacterCount = liveEditorTextUTF16Count;
}

void EditorTopic::restoreEditorSession() {}
