#pragma once

#include <QWidget>

#include "research/ResearchRecords.h"

class AppModel;
class QLabel;
class QMenu;

// The symbol of a card's source type and of its status ("doc.text", "tray", …).
QString researchSourceSymbol(ResearchSourceType type);
QString researchStatusSymbol(ResearchStatus status);

// The last entries of a row's menu, in the research panel and the
// workbench alike: "关联当前章", a separator, "删除资料"; each looks the card
// `id` up again when chosen, since the library may change while the menu is open.
void addResearchRowLinkAndDeleteActions(QMenu *menu, AppModel &model, const QString &id);

// One research card in at most five lines: title with its source symbol and
// the status; the one-line summary; the suggested setting kind; the trust
// line; the tags and the time. Every text from the card is shown as plain
// text, as stored. A row is kept for its card and given the card again when
// it changed (setItem changes only the lines that differ).
class ResearchRow final : public QWidget
{
    Q_OBJECT

public:
    ResearchRow(const ResearchItem &item, const QString &trustLine, QWidget *parent = nullptr);

    void setItem(const ResearchItem &item, const QString &trustLine);
    const ResearchItem &item() const { return m_item; }
    const QString &trustLine() const { return m_trustLine; }

private:
    void show(const ResearchItem &item, const QString &trustLine, bool first);

    ResearchItem m_item;
    QString m_trustLine;
    QLabel *m_sourceSymbol = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_statusSymbol = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_summary = nullptr;
    QWidget *m_suggestion = nullptr;
    QLabel *m_suggestionSymbol = nullptr;
    QLabel *m_suggestionText = nullptr;
    QWidget *m_trust = nullptr;
    QLabel *m_trustText = nullptr;
    QLabel *m_tags = nullptr;
    QLabel *m_updatedAt = nullptr;
};
