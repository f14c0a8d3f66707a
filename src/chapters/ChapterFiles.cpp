// Chapter file roles, titles and the body-file test: the answers every
// subsystem gets the same way.

#include "app/AppModel.h"
#include "app/ChapterText.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChapterNames.h"
#include "chapters/ChaptersTopic.h"
#include "vault/VaultTopic.h"

bool ChaptersTopic::isChapterBodyFile(const QString &url) const
{
    const VaultTopic &vault = model().vault();
    return ChapterNames::isChapterBodyPath(vault.vaultRelativePath(url), vault.textExtensions);
}

QString ChaptersTopic::chapterTitleFromFileName(const QString &url)
{
    const QString base = ChapterText::strippingRoleSuffix(ChapterText::baseName(url));
    const QString title = ChapterText::titleFromChapterBaseName(base);
    if (!title.isEmpty())
        return title;
    const auto number = ChapterNames::chapterNumberFromFileName(lastPathComponent(url));
    if (!number)
        return ChapterText::baseName(url);
    return chapterSpec(*number).title;
}

QString ChaptersTopic::chapterDisplayTitle(const QString &url)
{
    const QString title = chapterTitleFromFileName(url);
    const auto number = ChapterNames::chapterNumberFromFileName(lastPathComponent(url));
    if (!number)
        return title;
    if (*number != 0)
        return ChapterText::numberedChapterTitle(*number, title);
    QString shortened = title;
    shortened.remove(QStringLiteral("楔子 · "));
    shortened.remove(QStringLiteral("序章 · "));
    if (shortened == title && (title == u"楔子" || title == u"序章"))
        return title;
    return QStringLiteral("楔子《") + shortened + u'》';
}

QString ChaptersTopic::fileRoleLabel(const QString &url) const
{
    const QString role = ChapterText::chapterFileRole(url);
    if (!role.isEmpty())
        return role;
    const VaultTopic &vault = model().vault();
    const QString base = ChapterText::baseName(url);
    if (vault.documentFormat(url) != EditorDocumentKind::markdown) {
        if (base.contains(u"设定") || vault.vaultRelativePath(url).contains(u"00_大纲与设定"))
            return QStringLiteral("设定");
        return QStringLiteral("文本");
    }
    if (lowerPathExtension(url) != u"md")
        return QStringLiteral("纯文本/源码");
    if (isChapterBodyFile(url))
        return QStringLiteral("正文");
    struct Kind {
        const char16_t *word;
        const char16_t *label;
    };
    static constexpr Kind kinds[] = {{u"纲", u"本书纲要"},     {u"提示词", u"提示词库"}, {u"工作流", u"工作流"},
                                     {u"清单", u"检查清单"},   {u"参考", u"参考资料"},   {u"设定", u"设定文档"},
                                     {u"风格", u"风格记忆"}};
    for (const Kind &kind : kinds) {
        if (base.contains(QStringView(kind.word), Qt::CaseInsensitive))
            return QString::fromUtf16(kind.label);
    }
    return QStringLiteral("正文");
}
