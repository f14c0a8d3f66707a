/*
 * Fills a side panel with the details of the inspected Storygraph node and leads from there to its
 * sources, neighbours and chapters. The constructor builds the fixed header, scroll area, note and
 * action buttons; showFrame() stores each frame that has an inspected node and calls rebuild()
 * when the node or the index differs. rebuild() replaces the whole scrolled body, with its details
 * and three sections, so widget pointers taken from a section hold only until the next one. The
 * action buttons read the stored frame at the time of the click, while the rows carry their own
 * copies of what they open.
 */
#include "storygraph/views/StorygraphNodeInspector.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "app/Json.h"
#include "storygraph/StorygraphTopic.h"
#include "storygraph/views/StorygraphWorkspaceContent.h"
#include "storygraph/views/StorygraphWorkspaceView.h"
#include "ui/DesignComponents.h"

using namespace Qt::StringLiterals;

namespace {

constexpr int kInspectorWidth = 336;
// The three row limits cap what is listed, not what is counted: with 9 relations the section
// heading says 9 and six rows follow.
constexpr int kInspectorEvidenceRows = 6;
constexpr int kInspectorRelationRows = 6;
constexpr int kInspectorChapterRows = 5;

// These titles are both the visible headings and the keys by which section() finds a section, so
// callers have to pass exactly the same text.
const QString kEvidenceSection = u"证据"_s;
const QString kRelationSection = u"邻接关系"_s;
const QString kChapterSection = u"关联章节"_s;

QLabel *inspectorText(const QString &text, ToneColor tone, int sizeStep, bool semibold, int lines, QWidget *parent)
{
    QLabel *label = toneLabel(text, tone, sizeStep, semibold, parent);
    // Node titles and summaries are shown literally; with automatic detection, text that looks
    // like markup would be rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(lines > 1);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // With a line spacing of 15, three lines give a maximum height of 15 * 3 + 2 = 47; text beyond
    // that is cut off.
    if (lines > 1) {
        // Wrapped within the column, at most `lines` high.
        label->setMaximumHeight(label->fontMetrics().lineSpacing() * lines + 2);
        // Lets the column become narrower than the longest word, which would otherwise set the
        // minimum width of the panel.
        label->setMinimumWidth(1);
    } else {
        // The horizontal hint is ignored, so a long single line is clipped at the column's edge
        // and does not widen the panel.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    return label;
}

// One line that shortens at its end within the width it gets.
QLabel *inspectorLine(const QString &text, ToneColor tone, int sizeStep, bool semibold, QWidget *parent)
{
    auto *label = new MiddleElidedLabel(parent);
    styleText(label, tone, sizeStep, semibold);
    label->setTextFormat(Qt::PlainText);
    label->setFullText(text);
    // The label lies on top of an InspectorRow; letting the mouse through makes a click on the
    // text a click on the row.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// A flat row button holding its own labels; the row's lines are kept in
// its "lines" property.
class InspectorRow final : public QPushButton
{
public:
    InspectorRow(const QString &name, QWidget *parent)
        : QPushButton(parent)
    {
        setObjectName(name);
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_row = new QHBoxLayout(this);
        m_row->setContentsMargins(2, 2, 2, 2);
        m_row->setSpacing(8);
    }
    QHBoxLayout *row() const { return m_row; }
    // QPushButton works out its hints from its own text and icon, which are empty here, so both
    // hints take their height from the inner layout. The width of 0 leaves the width to the
    // column, and long lines shorten instead of pushing the body wider.
    QSize sizeHint() const override { return {0, m_row->sizeHint().height()}; }
    QSize minimumSizeHint() const override { return {0, m_row->minimumSize().height()}; }

private:
    QHBoxLayout *m_row;
};

QLabel *inspectorDot(const QColor &color, int side, QWidget *parent)
{
    QPixmap picture(side * 2, side * 2);
    picture.setDevicePixelRatio(2);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(0, 0, side, side));
    // Painting has to end before the label takes its copy of the pixmap, since a pixmap should not
    // be copied while a painter is active on it.
    painter.end();
    auto *dot = new QLabel(parent);
    dot->setPixmap(picture);
    dot->setFixedSize(side, side);
    dot->setAttribute(Qt::WA_TransparentForMouseEvents);
    return dot;
}

QToolButton *inspectorAction(const QString &name, const QString &text, const QString &symbol, const QString &help,
                             QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setIcon(symbolIcon(symbol));
    button->setToolTip(help);
    // fitActionLabels() may reduce the button to its symbol; the accessible name still tells
    // assistive tools what it does.
    button->setAccessibleName(text);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    return button;
}

} // namespace

// Creates what stays the same for every node. Title, kind and tile are empty until the first
// rebuild(), and the scroll area has no content widget before then.
StorygraphNodeInspector::StorygraphNodeInspector(StorygraphWorkspaceView &shell, QWidget *parent)
    : QWidget(parent)
    , m_shell(shell)
{
    setObjectName(u"storygraphNodeInspector"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    m_tile = new NORVELLEGlassIconTile(QString(), 34, toneColor(ToneColor::accent), true, 0.46, this);
    m_tile->setFixedSize(34, 34);
    header->addWidget(m_tile, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(inspectorText(u"聚焦检查"_s, ToneColor::secondary, 0, true, 1, this));
    m_title = inspectorText(QString(), ToneColor::primary, 2, true, 2, this);
    m_title->setObjectName(u"storygraph.inspectorTitle"_s);
    titles->addWidget(m_title);
    m_kind = inspectorText(QString(), ToneColor::secondary, -1, false, 1, this);
    m_kind->setObjectName(u"storygraph.inspectorKind"_s);
    titles->addWidget(m_kind);
    header->addLayout(titles, 1);
    m_close = new QToolButton(this);
    m_close->setObjectName(u"storygraph.inspectorClose"_s);
    m_close->setAutoRaise(true);
    m_close->setIcon(symbolIcon(u"xmark.circle"_s));
    m_close->setToolTip(u"关闭检查面板"_s);
    m_close->setAccessibleName(u"关闭检查面板"_s);
    header->addWidget(m_close, 0, Qt::AlignTop);
    column->addLayout(header);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(u"storygraph.inspectorScroll"_s);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A permanent scroll bar keeps the body's width the same for short and long nodes, so lines do
    // not wrap differently when the content starts to overflow.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);

    QLabel *note =
        inspectorText(u"这里不改 canon。需要改人物关系、伏笔状态或世界规则时，让 AI 生成 Delta 或回到来源文档。"_s,
                      ToneColor::secondary, -1, false, 3, this);
    note->setObjectName(u"storygraph.inspectorNote"_s);
    column->addWidget(note);

    m_actions = new NORVELLEAdaptiveButtonGroup(8, this);
    m_openSource = inspectorAction(u"storygraph.openSource"_s, u"打开来源"_s, u"arrow.up.forward.square"_s,
                                   u"跳转到节点来源"_s, m_actions);
    m_ask = inspectorAction(u"storygraph.askAI"_s, u"问 AI"_s, u"sparkles"_s,
                            u"把当前 Storygraph 焦点放入右侧 AI 输入框，不自动发送"_s, m_actions);
    const QColor accent = toneColor(ToneColor::accent);
    m_ask->setStyleSheet(
        u"QToolButton { background: %1; color: white; border-radius: 6px; padding: 3px 8px; }"_s.arg(accent.name()));
    m_actions->addButton(m_openSource);
    m_actions->addButton(m_ask);
    column->addWidget(m_actions);

    connect(m_close, &QToolButton::clicked, this, [this] { m_shell.clearStorygraphFocus(false); });
    // Connected once for the life of the panel: the handler looks up the node when clicked. The
    // test covers a click before any frame with a node has been stored.
    connect(m_openSource, &QToolButton::clicked, this, [this] {
        if (m_frame.inspectedStorygraphNode)
            m_shell.model().storygraph().openStorygraphNodeSource(*m_frame.inspectedStorygraphNode);
    });
    // Passes the neighbours and edges of the latest stored frame, which may be newer than the
    // frame the visible rows were built from.
    connect(m_ask, &QToolButton::clicked, this, [this] {
        if (m_frame.inspectedStorygraphNode)
            m_shell.model().storygraph().handStorygraphFocusToAI(
                *m_frame.inspectedStorygraphNode, m_frame.selectedNodeNeighbours, m_frame.selectedNodeIncidentEdges);
    });
}

// The preferred width is fixed, whatever the content asks for; the height still comes from the
// layout.
QSize StorygraphNodeInspector::sizeHint() const
{
    return {kInspectorWidth, QWidget::sizeHint().height()};
}

// A frame without an inspected node is ignored, so the panel keeps its last content and rebuild()
// can rely on a node being present.
void StorygraphNodeInspector::showFrame(const StorygraphWorkspaceFrame &frame)
{
    if (!frame.inspectedStorygraphNode)
        return;
    // Compared before m_frame is overwritten. For the same node and index the body is kept, and
    // with it the scroll position, while the new frame is still stored for the action buttons.
    const bool same = m_frame.inspectedStorygraphNode &&
                      *m_frame.inspectedStorygraphNode == *frame.inspectedStorygraphNode &&
                      m_frame.index == frame.index;
    m_frame = frame;
    if (!same)
        rebuild();
}

// Returns a pointer into m_sections, or null for an unknown title and before the first rebuild().
// It becomes invalid when rebuild() clears the list.
StorygraphNodeInspector::Section *StorygraphNodeInspector::section(const QString &title)
{
    for (Section &s : m_sections) {
        if (s.title == title)
            return &s;
    }
    return nullptr;
}

const StorygraphNodeInspector::Section *StorygraphNodeInspector::section(const QString &title) const
{
    for (const Section &s : m_sections) {
        if (s.title == title)
            return &s;
    }
    return nullptr;
}

QString StorygraphNodeInspector::titleText() const
{
    return m_title->text();
}

QString StorygraphNodeInspector::kindLine() const
{
    return m_kind->text();
}

QString StorygraphNodeInspector::sectionCount(const QString &title) const
{
    const Section *s = section(title);
    return s ? s->count->text() : QString();
}

QList<QAbstractButton *> StorygraphNodeInspector::sectionRows(const QString &title) const
{
    const Section *s = section(title);
    return s ? s->rows : QList<QAbstractButton *>();
}

// The empty label exists only in a section whose count was 0, so a section with rows gives an
// empty string here, as does an unknown title.
QString StorygraphNodeInspector::sectionEmptyText(const QString &title) const
{
    const Section *s = section(title);
    return s && s->empty ? s->empty->text() : QString();
}

bool StorygraphNodeInspector::actionsInRow() const
{
    return m_actions->isRow();
}

// Builds the heading and, for a count of 0, the empty text, and records the widgets in `s`. The
// caller adds the rows afterwards through the returned widget's layout, so they land under the
// heading. `count` is the full number of items, not the number of rows that will be listed. m_body
// must already exist, because it becomes the parent.
QWidget *StorygraphNodeInspector::sectionWidget(Section &s, const QString &symbol, int count, const QString &emptyText)
{
    auto *widget = new QWidget(m_body);
    widget->setObjectName(u"storygraph.inspectorSection"_s);
    auto *column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    auto *heading = new QHBoxLayout;
    heading->setSpacing(6);
    QLabel *mark = symbolLabel(symbol, ToneColor::secondary, 12, widget);
    mark->setFixedWidth(14);
    heading->addWidget(mark);
    heading->addWidget(toneLabel(s.title, ToneColor::secondary, 0, true, widget));
    heading->addStretch(1);
    s.count = toneLabel(QString::number(count), ToneColor::secondary, -1, false, widget);
    // The font is changed on a copy of the label's own, so the size and weight set by toneLabel()
    // remain and the family alone is replaced.
    QFont digits = s.count->font();
    digits.setFamilies({u"Noto Sans Mono"_s, u"DejaVu Sans Mono"_s});
    s.count->setFont(digits);
    heading->addWidget(s.count);
    column->addLayout(heading);
    if (count == 0) {
        s.empty = inspectorText(emptyText, ToneColor::secondary, -1, false, 4, widget);
        column->addWidget(s.empty);
    }
    s.widget = widget;
    return widget;
}

// Requires a node in m_frame, which showFrame() has checked. `node` refers into m_frame, so
// nothing in here may assign a new frame while the body is being built.
void StorygraphNodeInspector::rebuild()
{
    const StorygraphNode &node = *m_frame.inspectedStorygraphNode;
    const QColor tint = storygraphKindColor(node.kind);
    m_tile->setSystemImage(storygraphKindSymbol(node.kind));
    m_tile->setTint(tint);
    m_title->setText(node.title);
    m_kind->setText(rawValue(node.kind) + u" · 只读投影"_s);
    m_kind->setStyleSheet(u"QLabel { color: %1; font-weight: 500; }"_s.arg(tint.name()));
    // The click handler tests only that a node exists, so disabling the button is what stops a
    // click for a node whose source cannot be opened.
    m_openSource->setEnabled(canOpenNodeSource(node));

    // The sections and m_details point to widgets of the old body, so they are dropped before that
    // body goes.
    m_sections.clear();
    m_details = nullptr;
    // takeWidget() hands ownership back, so the old body has to be deleted here. deleteLater()
    // puts this off until control returns to the event loop, so a row whose click led to this
    // rebuild is not destroyed inside its own handler.
    if (QWidget *old = m_scroll->takeWidget())
        old->deleteLater();
    m_body = new QWidget;
    m_body->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 6, 0);
    column->setSpacing(12);

    // Without subtitle, status and summary there is no details block at all and m_details stays
    // null, which avoids an empty gap above the divider.
    if (!node.subtitle.isEmpty() || !node.status.isEmpty() || !node.summary.isEmpty()) {
        m_details = new QWidget(m_body);
        m_details->setObjectName(u"storygraph.inspectorDetails"_s);
        auto *details = new QVBoxLayout(m_details);
        details->setContentsMargins(0, 0, 0, 0);
        details->setSpacing(7);
        // Adds a line of label and value. The label gets a fixed width of 38 in place of the
        // ignored one from inspectorText(), so the values of all lines start at the same place.
        const auto field = [this, details](const QString &label, const QString &value) {
            auto *row = new QHBoxLayout;
            row->setSpacing(8);
            QLabel *name = inspectorText(label, ToneColor::secondary, -1, true, 1, m_details);
            name->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
            name->setFixedWidth(38);
            row->addWidget(name, 0, Qt::AlignTop);
            row->addWidget(inspectorText(value, ToneColor::primary, -1, false, 3, m_details), 1);
            details->addLayout(row);
        };
        if (!node.subtitle.isEmpty())
            field(u"副标题"_s, node.subtitle);
        if (!node.status.isEmpty())
            field(u"状态"_s, node.status);
        if (!node.summary.isEmpty())
            details->addWidget(inspectorText(node.summary, ToneColor::secondary, 0, false, 6, m_details));
        column->addWidget(m_details);
    }
    column->addWidget(hairlineDivider(m_body));

    // All three sections are made at once because the references taken below point into this list;
    // appending a section later could move the elements and leave those references dangling. The
    // indices 0, 1 and 2 follow this order.
    m_sections = {Section{kEvidenceSection}, Section{kRelationSection}, Section{kChapterSection}};
    // Copied for the evidence handlers, which run long after `node` may refer to another frame's
    // node.
    const QString title = node.title;

    Section &evidence = m_sections[0];
    QWidget *evidenceWidget = sectionWidget(evidence, u"quote.bubble"_s, int(m_frame.inspectedEvidence.size()),
                                            u"暂无证据引用；同步后会从正文、设定、交接记录和表格中继续增长。"_s);
    // The limit is an int and the size a qsizetype, so std::min needs its type spelled out.
    for (qsizetype i = 0; i < std::min<qsizetype>(kInspectorEvidenceRows, m_frame.inspectedEvidence.size()); ++i) {
        const StorygraphEvidenceRef ref = m_frame.inspectedEvidence[i];
        auto *row = new InspectorRow(u"storygraph.evidenceRow"_s, evidenceWidget);
        auto *lines = new QVBoxLayout;
        lines->setSpacing(2);
        // Each line has a fallback: a reference without label and path reads as its kind over its
        // anchor.
        const QString first = ref.label.isEmpty() ? ref.kind : ref.label;
        const QString second = ref.relativePath.isEmpty() ? ref.anchor : ref.relativePath;
        lines->addWidget(inspectorLine(first, ToneColor::primary, 0, false, row));
        lines->addWidget(inspectorLine(second, ToneColor::secondary, -1, false, row));
        row->row()->addLayout(lines, 1);
        // Keeps the unshortened text of both lines, since the labels may show it elided; the
        // explicit QString gives setProperty() a plain string to store.
        row->setProperty("lines", QString(first + u'\n' + second));
        row->setToolTip(ref.relativePath.isEmpty() ? u"证据暂未绑定文件"_s
                                                   : storygraphPlainToolTip(u"跳转证据："_s + ref.relativePath));
        // The handler holds copies of the reference and the title, so it stays valid when
        // showFrame() replaces m_frame but keeps this body.
        connect(row, &QPushButton::clicked, this,
                [this, ref, title] { m_shell.model().storygraph().openStorygraphEvidence(ref, title); });
        evidenceWidget->layout()->addWidget(row);
        evidence.rows.append(row);
    }
    column->addWidget(evidenceWidget);

    Section &relations = m_sections[1];
    QWidget *relationWidget =
        sectionWidget(relations, u"line.3.crossed.swirl.circle"_s, int(m_frame.selectedNodeIncidentEdges.size()),
                      u"暂无邻接关系。可以让右侧 AI 从当前章或设定中抽取关系，生成 Storygraph Delta 提案。"_s);
    for (qsizetype i = 0; i < std::min<qsizetype>(kInspectorRelationRows, m_frame.selectedNodeIncidentEdges.size());
         ++i) {
        const StorygraphEdge &edge = m_frame.selectedNodeIncidentEdges[i];
        // Null when the frame has no node for the edge's other end; the row then gets a neutral
        // dot and a placeholder title.
        const StorygraphNode *other = m_frame.otherEndpointNode(edge, node.id);
        auto *row = new InspectorRow(u"storygraph.relationRow"_s, relationWidget);
        row->row()->addWidget(
            inspectorDot(other ? storygraphKindColor(other->kind) : toneColor(ToneColor::secondary), 7, row));
        auto *lines = new QVBoxLayout;
        lines->setSpacing(2);
        const QString first = other ? other->title : u"未知节点"_s;
        const QString second = edgeDisplayLabel(edge);
        lines->addWidget(inspectorLine(first, ToneColor::primary, 0, false, row));
        lines->addWidget(inspectorLine(second, ToneColor::secondary, -1, false, row));
        row->row()->addLayout(lines, 1);
        row->setProperty("lines", QString(first + u'\n' + second));
        // A row without a known node stays in the list but has no click action. The node is copied
        // because `other` should not be kept beyond this frame.
        if (other) {
            const StorygraphNode target = *other;
            connect(row, &QPushButton::clicked, this, [this, target] { m_shell.focusStorygraphNode(target, false); });
        }
        relationWidget->layout()->addWidget(row);
        relations.rows.append(row);
    }
    column->addWidget(relationWidget);

    Section &chapters = m_sections[2];
    QWidget *chapterWidget = sectionWidget(chapters, u"doc.text"_s, int(m_frame.chapterReferences.size()),
                                           u"暂无直接章节引用。章节矩阵会在同步后补足跨章分布。"_s);
    for (qsizetype i = 0; i < std::min<qsizetype>(kInspectorChapterRows, m_frame.chapterReferences.size()); ++i) {
        // Copied for the click handler below, like the evidence reference above.
        const StorygraphNode chapter = m_frame.chapterReferences[i];
        auto *row = new InspectorRow(u"storygraph.chapterRow"_s, chapterWidget);
        // The subtitle is preferred and the title stands in when it is empty, so the row needs a
        // single line.
        const QString line = chapter.subtitle.isEmpty() ? chapter.title : chapter.subtitle;
        row->row()->addWidget(inspectorLine(line, ToneColor::primary, 0, false, row), 1);
        row->setProperty("lines", line);
        connect(row, &QPushButton::clicked, this, [this, chapter] { m_shell.focusStorygraphNode(chapter, false); });
        chapterWidget->layout()->addWidget(row);
        chapters.rows.append(row);
    }
    column->addWidget(chapterWidget);
    column->addStretch(1);
    // The body is handed over once its layout is complete, and the scroll area owns it until the
    // next takeWidget(). Doing this before the layout exists would leave the body without a proper
    // size.
    m_scroll->setWidget(m_body);
    // A new node reads from its top, once its body has its height.
    QMetaObject::invokeMethod(
        m_scroll, [scroll = m_scroll] { scroll->verticalScrollBar()->setValue(0); }, Qt::QueuedConnection);
    // The actions are measured again here too, since a rebuild can happen without any resize of
    // the panel.
    fitActionLabels();
}

// Measures each button on its own against the full width, not both together, because the group can
// also stack them. The label is switched on first, since an icon-only button would report too
// small a hint. With a panel 100 wide, a button needing 120 shows its symbol and one needing 80
// keeps its text.
void StorygraphNodeInspector::fitActionLabels()
{
    // A label that does not fit the column leaves its symbol alone.
    const int room = width();
    for (QToolButton *button : {m_openSource, m_ask}) {
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        const int full = button->sizeHint().width();
        button->setToolButtonStyle(full > room ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    }
}

void StorygraphNodeInspector::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Runs after the base class call, when width() already gives the new size, so the labels
    // return as soon as the panel is wide enough again.
    fitActionLabels();
}
