/*
 * Shows a long column of sections while keeping widgets only for those near the viewport. Each
 * section has a slot whose height is an estimate until its widget is built and measured, and the
 * tops are running sums of those heights. Whatever changes a height or the spacing must call
 * recomputeTops before update, because update picks the sections to build and drop from the tops.
 * Scrolling, resizing and showing all end in update.
 */
#include "ui/LazySectionColumn.h"

#include <algorithm>

#include <QResizeEvent>
#include <QScrollBar>

LazySectionColumn::LazySectionColumn(QWidget *parent)
    : QScrollArea(parent)
{
    setWidgetResizable(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always shown, so that a change in content height cannot alter the viewport width the
    // sections are measured at.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_content = new QWidget;
    m_content->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setWidget(m_content);
}

void LazySectionColumn::setHeader(QWidget *header)
{
    if (m_header)
        m_header->deleteLater();
    m_header = header;
    if (header) {
        // Reparenting hides a widget, hence the show() after it.
        header->setParent(m_content);
        header->show();
    }
    recomputeTops();
    update();
}

void LazySectionColumn::setSections(Sections sections)
{
    for (Slot &slot : m_slots) {
        if (slot.widget) {
            slot.widget->hide();
            slot.widget->deleteLater();
        }
    }
    m_sections = std::move(sections);
    m_slots.assign(size_t(std::max(0, m_sections.count)), Slot{});
    m_builds = 0;
    // Heights and tops must match the new slots before the scroll bar moves, since scrolling runs
    // update.
    resetHeights();
    verticalScrollBar()->setValue(0);
    update();
}

void LazySectionColumn::setSpacing(int spacing)
{
    m_spacing = spacing;
    recomputeTops();
    update();
}

void LazySectionColumn::setMargins(const QMargins &margins)
{
    m_margins = margins;
    recomputeTops();
    update();
}

void LazySectionColumn::setOverscan(int pixels)
{
    m_overscan = std::max(0, pixels);
    update();
}

QWidget *LazySectionColumn::sectionWidget(int index) const
{
    if (index < 0 || index >= count())
        return nullptr;
    return m_slots[size_t(index)].widget;
}

QList<int> LazySectionColumn::builtSections() const
{
    QList<int> built;
    for (int i = 0; i < count(); ++i) {
        if (m_slots[size_t(i)].widget)
            built.append(i);
    }
    return built;
}

int LazySectionColumn::sectionTop(int index) const
{
    if (index < 0 || index >= int(m_tops.size()))
        return 0;
    return m_tops[size_t(index)];
}

void LazySectionColumn::remeasure(int index)
{
    if (index < 0 || index >= count())
        return;
    Slot &slot = m_slots[size_t(index)];
    if (slot.widget) {
        slot.height = measure(slot.widget);
        slot.measured = true;
    } else {
        // Without a widget the slot falls back to its estimate, or to 0 when there is no
        // estimator.
        slot.measured = false;
        slot.height = m_sections.estimatedHeight ? m_sections.estimatedHeight(index, contentWidth()) : 0;
    }
    recomputeTops();
    update();
}

// The slot keeps its height while the widget is gone, so the sections below stay put until the
// replacement is measured.
void LazySectionColumn::rebuild(int index)
{
    if (index < 0 || index >= count())
        return;
    Slot &slot = m_slots[size_t(index)];
    if (slot.widget) {
        Q_EMIT sectionHidden(index);
        slot.widget->hide();
        slot.widget->deleteLater();
        slot.widget = nullptr;
    }
    // Asked while sections are being built: built again on the next turn.
    if (m_updating)
        QMetaObject::invokeMethod(this, &LazySectionColumn::update, Qt::QueuedConnection);
    else
        update();
}

void LazySectionColumn::scrollToSection(int index)
{
    // An index out of range has top 0 and so scrolls to the start. The update that follows covers
    // the case where the bar does not move and reports no scroll.
    verticalScrollBar()->setValue(sectionTop(index));
    update();
}

void LazySectionColumn::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    // A change of height alone keeps every measure; only a new width makes them stale.
    if (contentWidth() != m_width)
        resetHeights();
    update();
}

void LazySectionColumn::scrollContentsBy(int dx, int dy)
{
    QScrollArea::scrollContentsBy(dx, dy);
    update();
}

int LazySectionColumn::contentWidth() const
{
    return std::max(0, viewport()->width() - m_margins.left() - m_margins.right());
}

int LazySectionColumn::measure(QWidget *widget) const
{
    const int width = contentWidth();
    const int height = widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
    return std::max(height, widget->minimumSizeHint().height());
}

void LazySectionColumn::resetHeights()
{
    m_width = contentWidth();
    for (int i = 0; i < count(); ++i) {
        Slot &slot = m_slots[size_t(i)];
        if (slot.widget) {
            slot.height = measure(slot.widget);
            slot.measured = true;
        } else {
            // A measure made at another width no longer holds.
            slot.measured = false;
            slot.height = m_sections.estimatedHeight ? m_sections.estimatedHeight(i, m_width) : 0;
        }
    }
    recomputeTops();
}

// With top margin 10, spacing 8, no header and heights 100 and 50, the tops are 10 and 118. The
// loop ends at 176, and taking off the spacing after the last section leaves 168, to which the
// bottom margin is added.
void LazySectionColumn::recomputeTops()
{
    int y = m_margins.top();
    if (m_header)
        y += measure(m_header) + m_spacing;
    m_tops.resize(m_slots.size());
    for (size_t i = 0; i < m_slots.size(); ++i) {
        m_tops[i] = y;
        y += m_slots[i].height + m_spacing;
    }
    if (!m_slots.empty())
        y -= m_spacing;
    m_content->resize(viewport()->width(), y + m_margins.bottom());
}

// A binary search that relies on bottoms never decreasing from one section to the next. With tops
// 10 and 118 and heights 100 and 50, y 109 gives section 0 and y 110 gives section 1; past the
// last bottom it returns count().
int LazySectionColumn::firstIndexBelow(int y) const
{
    // The first section whose bottom lies below `y`.
    int low = 0;
    int high = count();
    while (low < high) {
        const int middle = (low + high) / 2;
        if (m_tops[size_t(middle)] + m_slots[size_t(middle)].height <= y)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// update does nothing while the column is hidden, so this is where sections asked for earlier get
// built.
void LazySectionColumn::showEvent(QShowEvent *event)
{
    QScrollArea::showEvent(event);
    if (contentWidth() != m_width)
        resetHeights();
    update();
}

// Hides QWidget::update: it builds, places and drops sections instead of scheduling a repaint. The
// m_updating flag stops it from re-entering when its own setValue calls come back through
// scrollContentsBy.
void LazySectionColumn::update()
{
    // Nothing is built for a column nobody sees.
    if (m_updating || !isVisible())
        return;
    m_updating = true;
    QScrollBar *bar = verticalScrollBar();
    const int width = contentWidth();
    // The section at the viewport's top stays where it is while heights above
    // and around it turn from estimates into measures.
    const int anchor = count() > 0 ? std::min(firstIndexBelow(bar->value()), count() - 1) : -1;
    // Scrolled to 500 with the anchor's top at 480, the offset is 20; if the heights above grow by
    // 40, the top becomes 520 and the bar is set to 540.
    const int anchorOffset = anchor >= 0 ? bar->value() - m_tops[size_t(anchor)] : 0;
    // Real heights shift the tops and may bring further sections into range, so the range is
    // worked out again until a round changes no height, four rounds at most.
    for (int round = 0; round < 4; ++round) {
        const int from = bar->value() - m_overscan;
        const int to = bar->value() + viewport()->height() + m_overscan;
        bool changed = false;
        for (int i = firstIndexBelow(from); i < count() && m_tops[size_t(i)] < to; ++i) {
            Slot &slot = m_slots[size_t(i)];
            if (slot.widget || !m_sections.build)
                continue;
            slot.widget = m_sections.build(i, m_content);
            ++m_builds;
            // The width is set before measuring, so that contents which depend on it are already
            // laid out for it.
            slot.widget->resize(width, slot.widget->height());
            const int height = measure(slot.widget);
            changed = changed || height != slot.height;
            slot.height = height;
            slot.measured = true;
            Q_EMIT sectionShown(i);
        }
        if (!changed)
            break;
        recomputeTops();
        if (anchor >= 0)
            bar->setValue(m_tops[size_t(anchor)] + anchorOffset);
    }
    // Taken afresh, because the rounds above may have moved the bar.
    const int from = bar->value() - m_overscan;
    const int to = bar->value() + viewport()->height() + m_overscan;
    for (int i = 0; i < count(); ++i) {
        Slot &slot = m_slots[size_t(i)];
        if (!slot.widget)
            continue;
        const int top = m_tops[size_t(i)];
        // Only the widget goes: the slot keeps its measured height, so dropping a section moves
        // nothing. Deletion is deferred, as a section may be on the call stack when its scrolling
        // or resizing leads here.
        if (top + slot.height < from || top >= to) {
            Q_EMIT sectionHidden(i);
            slot.widget->hide();
            slot.widget->deleteLater();
            slot.widget = nullptr;
            continue;
        }
        // Placed only now, once the tops have settled; the content widget has no layout of its own
        // to do it.
        slot.widget->setGeometry(m_margins.left(), top, width, slot.height);
        slot.widget->show();
    }
    if (m_header)
        m_header->setGeometry(m_margins.left(), m_margins.top(), width, measure(m_header));
    m_updating = false;
}
