#include "typst/TypstTopic.h"

#include "app/AppModel.h"
#include "app/TextUnits.h"
#include "editor/EditorTopic.h"
#include "typst/TypstCompileQueue.h"

TypstTopic::TypstTopic(AppModel &model)
    : Topic(model)
    , m_compileQueue(std::make_unique<TypstCompileQueue>(this))
{}

TypstTopic::~TypstTopic() = default;

TypstTopic::NormalizedDocument TypstTopic::normalizeTypstDocument(const QString &text, const QString &title) const
{
    if (TextUnits::isBlank(text))
        return {defaultTypstDocument(title), true, true};
    const auto range = managedTemplateRange(text);
    if (!range)
        return {text, false, false};
    QString normalized = text;
    normalized.replace(range->first, range->second - range->first, normalizedManagedTemplate(typstTemplateCode()));
    const bool changed = normalized != text;
    return {std::move(normalized), true, changed};
}

QString TypstTopic::defaultTypstDocument(const QString &title) const
{
    return normalizedManagedTemplate(typstTemplateCode()) + QStringLiteral("\n\n= ") + escapeTypstText(title) +
           QStringLiteral("\n\n雨水冲刷着街道，主角在小巷中狂奔。\n\n#scene-break()\n\n"
                          "审讯室内，灯光刺眼。警官推开门走了进来。");
}

QString TypstTopic::managedChapterSource(const QString &body) const
{
    return typstChapterDraftSource(body, typstTemplateCode());
}

QString TypstTopic::typstBookPresetDescription() const
{
    return rawValue(typstBookPreset()) + QStringLiteral("：") + typstBookPresetPurpose(typstBookPreset());
}

