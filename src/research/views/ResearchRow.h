#pragma once

#include <QWidget>

#include "research/ResearchRecords.h"

class QLabel;

// The symbol of a card's source type and of its status ("doc.text", "tray", …).
QString researchSourceSymbol(ResearchSourceType type);
QString researchStatusSymbol(ResearchStatus status);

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
