#pragma once

#include <QStringList>

#include "ui/DesignComponents.h"

class ElidedLabel;

// The fixed first line of the research panel's and the workbench's strips:
// research material is evidence, not canon.
QString researchEvidenceBoundaryText();

// The boundary lines of research material on a muted rounded surface, one
// line each with a symbol by its position (the first "externaldrive", the
// second "sparkles", every later one "doc.text"), each wrapped to at most
// three lines. Only the compact form exists. setLines changes the texts of
// the lines in place.
class ResearchBoundaryStrip final : public SurfaceFrame
{
    Q_OBJECT

public:
    explicit ResearchBoundaryStrip(const QStringList &lines, QWidget *parent = nullptr);

    void setLines(const QStringList &lines);
    QStringList lines() const;
    // The symbol of the line at `position`.
    static QString lineSymbol(qsizetype position);

private:
    QList<ElidedLabel *> m_texts;
};
