/*
 * Runs the local alarm on the editor's current plain text, publishes the hits and a status with
 * their number, and repeats that status in the shell's status line.
 */
#include "skills/LocalCheckTopic.h"

#include "app/AppModel.h"
#include "app/ShellTopic.h"
#include "editor/EditorTopic.h"
#include "skills/LocalAlarm.h"

LocalCheckTopic::LocalCheckTopic(AppModel &model)
    : Topic(model)
{}

void LocalCheckTopic::runLocalCheck()
{
    issues = localAlarmIssues(model().editor().currentEditorPlainText());
    localCheckHasRun = true;
    localCheckStatus = QStringLiteral("本地报警完成：") + QString::number(issues().size()) +
                       QStringLiteral(" 项；AI 深审仍需按固定 7 项判断");
    model().shell().statusText = localCheckStatus();
}
