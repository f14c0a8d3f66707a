/*
 * Keeps one shown flag per panel section and wraps access to them in callbacks for the views.
 * Writers and togglers both end in setShown(), so changed is emitted from one place and only for a
 * real change.
 */
#include "ai/chat/views/AssistantTakeoverFlags.h"

#include <utility>

AssistantTakeoverFlags::AssistantTakeoverFlags(QObject *parent)
    : QObject(parent)
{
}

namespace {

// The flag of one section, for a mutable or a read-only set of flags.
template <typename Flags>
auto &sectionFlag(Flags &values, AssistantTakeoverFlags::Section section)
{
    using Section = AssistantTakeoverFlags::Section;
    switch (section) {
    case Section::plan:
        return values.plan;
    case Section::chapterFlow:
        return values.chapterFlow;
    case Section::context:
        return values.context;
    case Section::runtime:
        return values.runtime;
    // config leaves the switch and is returned below, so every path yields a reference.
    case Section::config:
        break;
    }
    return values.config;
}

} // namespace

bool &AssistantTakeoverFlags::flag(Section section)
{
    return sectionFlag(m_values, section);
}

bool AssistantTakeoverFlags::isShown(Section section) const
{
    return sectionFlag(m_values, section);
}

// The value is stored before the signal, so a slot that calls isShown() already sees the new
// state.
void AssistantTakeoverFlags::setShown(Section section, bool shown)
{
    bool &value = flag(section);
    if (value == shown)
        return;
    value = shown;
    Q_EMIT changed(section);
}

bool AssistantTakeoverFlags::toggle(Section section)
{
    const bool shown = !isShown(section);
    setShown(section, shown);
    return shown;
}

// The callbacks hold a plain pointer to this object, which must outlive every copy of the hooks.
AssistantPanelHooks AssistantTakeoverFlags::hooks(std::function<void(bool)> scrollToTopWhenOpening)
{
    AssistantTakeoverFlags *self = this;
    AssistantPanelHooks h;
    const auto reader = [self](Section s) { return [self, s] { return self->isShown(s); }; };
    const auto writer = [self](Section s) { return [self, s](bool shown) { self->setShown(s, shown); }; };
    const auto toggler = [self, scrollToTopWhenOpening](Section s) {
        return [self, s, scrollToTopWhenOpening] {
            // The callback runs on closing too and receives the new state: true after opening,
            // false after closing.
            const bool opened = self->toggle(s);
            if (scrollToTopWhenOpening)
                scrollToTopWhenOpening(opened);
        };
    };
    h.isPlanShown = reader(Section::plan);
    h.isChapterFlowShown = reader(Section::chapterFlow);
    h.isContextShown = reader(Section::context);
    h.isRuntimeShown = reader(Section::runtime);
    h.isConfigShown = reader(Section::config);
    h.setConfigShown = writer(Section::config);
    h.setPlanShown = writer(Section::plan);
    h.setContextShown = writer(Section::context);
    h.setRuntimeShown = writer(Section::runtime);
    h.togglePlan = toggler(Section::plan);
    h.toggleChapterFlow = toggler(Section::chapterFlow);
    h.toggleContext = toggler(Section::context);
    h.toggleRuntime = toggler(Section::runtime);
    // Moving is fine only here at the end, after the togglers have taken their own copies.
    h.scrollToOutputTopWhenOpening = std::move(scrollToTopWhenOpening);
    return h;
}
