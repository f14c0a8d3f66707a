#pragma once

#include <functional>
#include <optional>

#include <QPointer>
#include <QStringList>

#include "editor/views/EditorMetrics.h"
#include "ui/DesignComponents.h"

class AppModel;
class PublishedBase;
class QAction;
class QBoxLayout;
class QButtonGroup;
class QTextEdit;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QToolButton;
class ElidedLabel;
class SymbolTextLabel;
enum class EditorPreviewRenderer;

// A stepper of the rich format bar: a symbol and the value's text in a fixed
// frame, then "−" and "+". A step moves the shown value by `step` within the
// range (each end disables its button) and reports the new value; the owner
// stores it and shows it back with setValue.
class ToolbarStepper final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kLabelWidth = 48;

    ToolbarStepper(const QString &symbol, double minimum, double maximum, double step,
                   std::function<QString(double)> format, QWidget *parent = nullptr);

    void setValue(double value);
    double value() const { return m_value; }
    SymbolTextLabel *valueLabel() const { return m_label; }
    QToolButton *decrementButton() const { return m_down; }
    QToolButton *incrementButton() const { return m_up; }

Q_SIGNALS:
    void valueStepped(double value);

private:
    void stepBy(int direction);

    double m_value = 0;
    double m_minimum;
    double m_maximum;
    double m_step;
    std::function<QString(double)> m_format;
    SymbolTextLabel *m_label = nullptr;
    QToolButton *m_down = nullptr;
    QToolButton *m_up = nullptr;
};

// The format bar of a document shown with a Markdown or Typst preview: which
// mode it is in, what the preview is doing, "生成预览" for the book preview and
// the menu that switches the preview back end of this file. Keeps no state:
// it follows the editor's and the book preview's published properties.
class EditorSourceToolbar final : public SurfaceFrame
{
    Q_OBJECT

public:
    static constexpr int kRowSpacing = 8;
    static constexpr int kStackSpacing = 4;
    static constexpr int kStackRowSpacing = 8;

    explicit EditorSourceToolbar(AppModel &model, QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(EditorSourceToolbar)

    // The column's width as the centre view measured it; until the first
    // call the bar measures itself.
    void setMetrics(EditorMetrics metrics);
    EditorMetrics metrics() const;
    // The renderer the bar shows: the effective one, anything but Typst counting as Markdown.
    EditorPreviewRenderer renderer() const;
    bool isStacked() const { return m_stacked; }
    int padding() const { return m_padding; }

    SymbolTextLabel *modeLabel() const { return m_modeLabel; }
    QPushButton *compileButton() const { return m_compile; }
    ElidedLabel *statusLabel() const { return m_status; }
    QLabel *modeTextLabel() const { return m_modeText; }
    QToolButton *rendererMenuButton() const { return m_menuButton; }
    QMenu *rendererMenu() const { return m_menu; }
    // The menu's entries in the order automatic, Markdown, Typst.
    QList<QAction *> rendererActions() const { return m_rendererActions; }

    // Every text and the arrangement from the model as it stands.
    void refresh();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void onModelChanged(const PublishedBase *property);
    void arrange();
    int singleRowIdealWidth() const;
    void updateStatusText();

    AppModel &m_model;
    std::optional<EditorMetrics> m_metrics;
    SymbolTextLabel *m_modeLabel = nullptr;
    QPushButton *m_compile = nullptr;
    ElidedLabel *m_status = nullptr;
    QLabel *m_modeText = nullptr;
    QToolButton *m_menuButton = nullptr;
    QMenu *m_menu = nullptr;
    QList<QAction *> m_rendererActions;
    QWidget *m_stackButtons = nullptr;
    bool m_stacked = false;
    bool m_arranged = false;
    int m_padding = 8;
};

// The format bar of the legacy-file mode (plain text, RTF, RTFD): font,
// size, bold/italic/underline, alignment, line spacing and first-line indent
// of the rich-text view, images and references. The five settings live in
// the rich-text preferences; a change of one of them applies it to the
// editing view and reports the document changed.
class EditorRichFormatToolbar final : public SurfaceFrame
{
    Q_OBJECT

public:
    static constexpr int kMaxReferenceEntries = 16;
    // The families the centre view offers, in this order.
    static QStringList defaultFontFamilies();

    explicit EditorRichFormatToolbar(AppModel &model, QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(EditorRichFormatToolbar)

    void setMetrics(EditorMetrics metrics);
    EditorMetrics metrics() const;
    void setFontFamilies(const QStringList &families);
    int padding() const { return m_padding; }

    QWidget *row() const { return m_row; }
    QComboBox *fontPicker() const { return m_font; }
    ToolbarStepper *sizeStepper() const { return m_size; }
    QPushButton *boldButton() const { return m_bold; }
    QPushButton *italicButton() const { return m_italic; }
    QPushButton *underlineButton() const { return m_underline; }
    QWidget *alignmentPicker() const { return m_alignment; }
    // The four segments in the order left, centre, right, justified (ids 0–3).
    QButtonGroup *alignmentGroup() const { return m_alignmentGroup; }
    ToolbarStepper *lineSpacingStepper() const { return m_lineSpacing; }
    ToolbarStepper *indentStepper() const { return m_indent; }
    QPushButton *imageButton() const { return m_image; }
    QToolButton *referenceButton() const { return m_reference; }
    QMenu *referenceMenu() const { return m_referenceMenu; }

    // The reference menu from the first 16 cached completions.
    void rebuildReferenceMenu();
    void refresh();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void onPreferenceChanged(const PublishedBase *property);
    void applySizes();
    // The editing view's operation (when there is a view), then the document reported changed.
    void applyToEditingView(const std::function<void(QTextEdit &)> &operation);
    void insertImagesIntoDocument();

    AppModel &m_model;
    std::optional<EditorMetrics> m_metrics;
    QStringList m_families;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_row = nullptr;
    QComboBox *m_font = nullptr;
    ToolbarStepper *m_size = nullptr;
    QPushButton *m_bold = nullptr;
    QPushButton *m_italic = nullptr;
    QPushButton *m_underline = nullptr;
    QWidget *m_alignment = nullptr;
    QButtonGroup *m_alignmentGroup = nullptr;
    ToolbarStepper *m_lineSpacing = nullptr;
    ToolbarStepper *m_indent = nullptr;
    QPushButton *m_image = nullptr;
    QToolButton *m_reference = nullptr;
    QMenu *m_referenceMenu = nullptr;
    int m_padding = 8;
    bool m_updating = false;
    // The values last seen, so that only a real change of a setting applies it.
    QString m_seenFamily;
    double m_seenSize = 0;
    int m_seenAlignment = -1;
    double m_seenLineSpacing = 0;
    double m_seenIndent = 0;
};
