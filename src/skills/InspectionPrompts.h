#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The fixed seven-item logic deep review that every inspection prompt carries.
// Pure; any thread.

struct DeepReviewChecklistItem {
    QString name;
    QString description;
};

QList<DeepReviewChecklistItem> deepReviewChecklistItems();
// "1. 主张缺证据：…", one line per item.
QStringList deepReviewChecklistLines(const QList<DeepReviewChecklistItem> &items);
// The whole section, headed "### AI 深审固定 7 项".
QString deepReviewChecklistBlock();
// The trimmed text, with the section appended unless the heading and all
// seven item names are already there.
QString ensureDeepReviewChecklist(const QString &text);
// The built-in inspection prompt for a rule pack title ("未选择" when none);
// the text under review is added by the caller.
QString builtInInspectionPromptFor(const QString &rulePackTitle);
