/*
 * Shows a column of symbol-and-text rows whose texts can be replaced later. The constructor sets
 * up the frame and an empty column, then leaves the rows to setLines, which matches their number
 * to the texts before filling them. m_texts holds the text label of each row in display order and
 * serves as the row count.
 */
#include "research/views/ResearchBoundaryStrip.h"

#include <QBoxLayout>
#include <QLabel>

#include "editor/views/ElidedLabel.h"

using namespace Qt::StringLiterals;

QString researchEvidenceBoundaryText()
{
    return QStringLiteral(
        "资料证据边界：资料库 / MarkItDown / AI OCR / AI 资料理解结果都是 research evidence，只能用于排雷、写作参考和 "
        "Story Bible 候选；除非同一事实已被作者确认并写入正文、主纲要、Story Bible 或交接记录，不得作为 canon、Memory "
        "真源、正文修改或章节顺序依据。");
}

ResearchBoundaryStrip::ResearchBoundaryStrip(const QStringList &lines, QWidget *parent)
    : SurfaceFrame(parent)
{
    setObjectName(u"researchBoundaryStrip"_s);
    setSurface(NORVELLEDesignTokens::canvas(), NORVELLEDesignTokens::controlRadius, NORVELLEDesignTokens::hairline(), 1,
               std::nullopt);
    setToolTip(
        u"资料库读取边界：本地资料、AI 资料理解和 MarkItDown 转换都只作为资料证据或待审候选，不自动写 canon。"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(5);
    setLines(lines);
}

QString ResearchBoundaryStrip::lineSymbol(qsizetype position)
{
    switch (position) {
    case 0:
        return u"externaldrive"_s;
    case 1:
        return u"sparkles"_s;
    default:
        return u"doc.text"_s;
    }
}

void ResearchBoundaryStrip::setLines(const QStringList &lines)
{
    // The cast relies on the QVBoxLayout the constructor installs before its own call here.
    auto *column = static_cast<QVBoxLayout *>(layout());
    while (m_texts.size() < lines.size()) {
        const qsizetype position = m_texts.size();
        auto *line = new QWidget(this);
        line->setObjectName(u"researchBoundaryStrip.line"_s);
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        row->addWidget(symbolLabel(lineSymbol(position), ToneColor::secondary, 16, line), 0, Qt::AlignTop);
        // At most three lines, the last shortened at its end; the strip's help is the tooltip.
        auto *text = new ElidedLabel(Qt::ElideRight, line);
        text->setObjectName(u"researchBoundaryStrip.text"_s);
        text->setMirrorsToolTip(false);
        text->setLineLimit(3);
        styleText(text, ToneColor::secondary, -1);
        row->addWidget(text, 1);
        column->addWidget(line);
        m_texts.append(text);
    }
    // Rows leave from the end, so the others keep the symbol of their position: going from 4 texts
    // to 2 drops positions 3 and 2.
    while (m_texts.size() > lines.size()) {
        QWidget *line = m_texts.takeLast()->parentWidget();
        // deleteLater waits for the event loop; hiding first takes the row out of the layout at
        // once.
        line->hide();
        line->deleteLater();
    }
    // Both loops have made the sizes equal, so each index is valid in both lists.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        m_texts.at(i)->setFullText(lines.at(i));
    }
}

QStringList ResearchBoundaryStrip::lines() const
{
    QStringList texts;
    for (const ElidedLabel *text : m_texts)
        texts.append(text->fullText());
    return texts;
}
