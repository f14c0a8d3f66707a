// The cards of a container folder: one per chapter in a manuscript folder
// (its body, outline and handoff files paired by number), one per text file
// elsewhere, with the facts read from the files' texts.

#include "chapters/ContainerCardScan.h"

#include <QMetaObject>

#include "app/AppModel.h"
#include "app/ChapterText.h"
#include "app/DirectoryListing.h"
#include "app/NaturalOrder.h"
#include "app/TextUnits.h"
#include "app/VaultPathResolver.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChapterNames.h"
#include "chapters/ChaptersTopic.h"
#include "chapters/ContainerCardFacts.h"
#include "vault/VaultTopic.h"

QString containerChapterGroupKey(const QString &relativePath, qint64 number)
{
    return relativeFolderPath(relativePath) + QStringLiteral("#chapter-") + QString::number(number);
}

bool containerGroupPrecedes(const BinderOrderIndex &index, const QList<ContainerChapterEntry> &a,
                            const QList<ContainerChapterEntry> &b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    return binderChapterPrecedes(index, a.first().relativePath, a.first().number, b.first().relativePath,
                                 b.first().number);
}

namespace {

void collectTextFiles(const QList<FileNode> &nodes, const QSet<QString> &textExtensions, QStringList &files)
{
    for (const FileNode &node : nodes) {
        if (node.isDirectory)
            collectTextFiles(node.children, textExtensions, files);
        else if (textExtensions.contains(lowerPathExtension(node.url)))
            files.append(node.url);
    }
}

// A chapter's files in role order: body files, outlines, handoffs, then the
// rest (candidates among them); by file name within a role.
struct RoleOrderedFile {
    int rank = 0;
    QString file;
};

QString optionalText(const std::optional<QString> &text)
{
    return text.value_or(QString());
}

std::optional<QString> firstLabelledValue(const std::optional<QString> &primary,
                                          const std::optional<QString> &secondary, const QStringList &labels)
{
    if (primary) {
        if (auto value = cardLabelledValue(*primary, labels))
            return value;
    }
    if (secondary)
        return cardLabelledValue(*secondary, labels);
    return std::nullopt;
}

QString labelledOrUnmarked(const std::optional<QString> &primary, const std::optional<QString> &secondary,
                           const QStringList &labels)
{
    return firstLabelledValue(primary, secondary, labels).value_or(QStringLiteral("未标注"));
}

} // namespace

QList<ContainerCard> ChaptersTopic::containerCards(const QString &folder)
{
    const QString container = standardizedPath(folder);
    const QStringList files = containerFileURLs(container);
    const bool manuscript = container != standardizedPath(model().vault().projectRoot()) &&
                            isManuscriptContainerURL(container);
    bool built = false;
    QList<ContainerCard> cards = ::containerCards(*this, container, files, [&] {
        built = true;
        QList<ContainerCard> made = manuscript ? groupedContainerCards(files) : QList<ContainerCard>();
        if (made.isEmpty()) {
            QStringList ordered = files;
            const VaultTopic &vault = model().vault();
            NaturalOrder::sortListBy(ordered, [&vault](const QString &file) { return vault.vaultRelativePath(file); });
            made = looseContainerCards(ordered);
        }
        return made;
    });
    if (built && manuscript && !cards.isEmpty()) {
        // After this scan has returned, as the projection expects.
        QMetaObject::invokeMethod(
            this, [sync = threadboardCardSync, cards] { sync->syncChapterCardsFromThreadboard(cards); },
            Qt::QueuedConnection);
    }
    return cards;
}

QStringList ChaptersTopic::containerFileURLs(const QString &folder)
{
    const VaultTopic &vault = model().vault();
    const QString root = standardizedPath(vault.projectRoot());
    const QString container = standardizedPath(folder);
    if (root.isEmpty() || !isSameOrBelowPath(container, root))
        return {};
    const QString relative = container == root ? QString() : vault.vaultRelativePath(container);
    if (const FileNode *node = VaultTopic::findFileNode(vault.tree(), container)) {
        QStringList listed;
        collectTextFiles({*node}, vault.textExtensions, listed);
        // The tree takes no links into folders; a listed file that is itself
        // a link out of the vault is left out all the same.
        VaultPathResolver resolver(root);
        QStringList files;
        files.reserve(listed.size());
        for (const QString &file : std::as_const(listed)) {
            if (!resolver.resolve(vault.vaultRelativePath(file)).isEmpty())
                files.append(file);
        }
        return files;
    }
    if (!relative.isEmpty() && resolveStoredVaultPath(root, relative).isEmpty())
        return {};
    return enumerateContainerTextFiles(container);
}

QStringList ChaptersTopic::enumerateContainerTextFiles(const QString &folder) const
{
    const VaultTopic &vault = model().vault();
    QStringList files;
    DirectoryListing::walk(folder, [&](const DirectoryListing::Entry &entry, const QString &) {
        if (vault.hiddenNames.contains(entry.name))
            return false;
        if (entry.typeKnown && entry.isDirectory)
            return true;
        if ((entry.isRegularFile || !entry.typeKnown) && vault.textExtensions.contains(lowerPathExtension(entry.name)))
            files.append(entry.path);
        return false;
    });
    return files;
}

QList<ContainerChapterEntry> ChaptersTopic::containerChapterEntries(const QStringList &files) const
{
    const VaultTopic &vault = model().vault();
    QList<ContainerChapterEntry> entries;
    for (const QString &file : files) {
        const std::optional<qint64> number = ChapterNames::chapterNumberFromFileName(lastPathComponent(file));
        if (!number)
            continue;
        const QString relative = vault.vaultRelativePath(file);
        entries.append(ContainerChapterEntry{containerChapterGroupKey(relative, *number), *number, file, relative});
    }
    return entries;
}

QList<ContainerCard> ChaptersTopic::groupedContainerCards(const QStringList &files)
{
    // Groups in the order their first file comes.
    QList<QList<ContainerChapterEntry>> groups;
    QHash<QString, qsizetype> groupOfKey;
    for (ContainerChapterEntry &entry : containerChapterEntries(files)) {
        const auto found = groupOfKey.constFind(entry.groupKey);
        if (found != groupOfKey.constEnd()) {
            groups[*found].append(std::move(entry));
            continue;
        }
        groupOfKey.insert(entry.groupKey, groups.size());
        groups.append({std::move(entry)});
    }
    QList<std::pair<QString, std::optional<qint64>>> firsts;
    firsts.reserve(groups.size());
    for (const auto &group : std::as_const(groups))
        firsts.append({group.first().relativePath, group.first().number});
    const BinderOrderIndex &index = chapterIndexOrder.binderIndex(model().vault().projectRoot());
    QList<ContainerCard> cards;
    cards.reserve(groups.size());
    for (qsizetype place : boardOrder(index, firsts)) {
        if (std::optional<ContainerCard> card = containerChapterCard(groups[place]))
            cards.append(std::move(*card));
    }
    return cards;
}

QList<ContainerCard> ChaptersTopic::looseContainerCards(const QStringList &files)
{
    QList<ContainerCard> cards;
    cards.reserve(files.size());
    for (const QString &file : files)
        cards.append(containerFileCard(file));
    return cards;
}

std::optional<ContainerCard> ChaptersTopic::containerChapterCard(const QList<ContainerChapterEntry> &group)
{
    if (group.isEmpty())
        return std::nullopt;
    std::vector<RoleOrderedFile> ordered;
    ordered.reserve(size_t(group.size()));
    for (const ContainerChapterEntry &entry : group) {
        const QString role = ChapterText::chapterFileRole(entry.file);
        int rank = 3;
        if (isChapterBodyFile(entry.file))
            rank = 0;
        else if (role == u"细纲")
            rank = 1;
        else if (role == u"交接记录")
            rank = 2;
        ordered.push_back(RoleOrderedFile{rank, entry.file});
    }
    std::vector<std::pair<RoleOrderedFile, NaturalOrder::SortKey>> keyed;
    keyed.reserve(ordered.size());
    for (RoleOrderedFile &file : ordered)
        keyed.emplace_back(file, NaturalOrder::sortKey(lastPathComponent(file.file)));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
        if (a.first.rank != b.first.rank)
            return a.first.rank < b.first.rank;
        return NaturalOrder::keyLess(a.second, b.second);
    });

    QStringList chapterFiles;
    QString draft;
    QString outline;
    QString handoff;
    for (const auto &[file, key] : keyed) {
        chapterFiles.append(file.file);
        if (file.rank == 0 && draft.isEmpty())
            draft = file.file;
        else if (file.rank == 1 && outline.isEmpty())
            outline = file.file;
        else if (file.rank == 2 && handoff.isEmpty())
            handoff = file.file;
    }
    const QString first = chapterFiles.first();
    const QString primary = draft.isEmpty() ? first : draft;
    const QString titleFile = !draft.isEmpty() ? draft : (!outline.isEmpty() ? outline : first);
    const qint64 number = group.first().number;

    const auto textOf = [this](const QString &file) {
        return file.isEmpty() ? std::nullopt : containerFileText(*this, file);
    };
    const std::optional<QString> draftText = textOf(draft);
    const std::optional<QString> outlineText = textOf(outline);
    const std::optional<QString> handoffText = textOf(handoff);

    ContainerCard card;
    card.id = first;
    card.title = ChapterText::chapterListLabel(number, chapterTitleFromFileName(titleFile));
    card.relativePath = model().vault().vaultRelativePath(primary);
    card.primaryURL = primary;
    card.draftURL = draft;
    card.outlineURL = outline;
    card.handoffURL = handoff;
    card.chapterNumber = number;
    card.hasOutline = !outline.isEmpty();
    card.hasHandoff = !handoff.isEmpty();
    if (draftText) {
        card.wordCount = cardWordCount(*draftText);
        card.hasDraft = !TextUnits::isBlank(*draftText);
    } else {
        card.wordCount = cardWordCount(optionalText(textOf(primary)));
    }
    card.status = card.hasDraft ? QStringLiteral("有正文")
                                : (card.hasOutline ? QStringLiteral("有细纲") : QStringLiteral("待起稿"));
    card.summary = containerChapterSummary(draft, outline, first);
    card.updatedAt = cardLatestModificationText(chapterFiles);
    card.pov = labelledOrUnmarked(outlineText, draftText, CardLabels::chapterPOV);
    card.coreEvent = labelledOrUnmarked(outlineText, draftText, CardLabels::chapterCoreEvent);
    card.theme = labelledOrUnmarked(outlineText, draftText, CardLabels::chapterTheme);
    card.foreshadowing = labelledOrUnmarked(outlineText, draftText, CardLabels::chapterForeshadowing);
    card.aiReviewState = cardAIReviewState(optionalText(draftText), optionalText(handoffText));
    return card;
}

ContainerCard ChaptersTopic::containerFileCard(const QString &file)
{
    const std::optional<QString> text = containerFileText(*this, file);
    const QString role = ChapterText::chapterFileRole(file);
    const bool body = isChapterBodyFile(file);
    ContainerCard card;
    card.id = file;
    card.title = ChapterText::baseName(file).replace(u'_', u' ');
    card.summary = containerFileSummary(optionalText(text));
    card.relativePath = model().vault().vaultRelativePath(file);
    card.primaryURL = file;
    card.draftURL = body ? file : QString();
    card.outlineURL = role == u"细纲" ? file : QString();
    card.handoffURL = role == u"交接记录" ? file : QString();
    card.wordCount = cardWordCount(optionalText(text));
    card.status = fileRoleLabel(file);
    card.updatedAt = cardLatestModificationText({file});
    card.chapterNumber = ChapterNames::chapterNumberFromFileName(lastPathComponent(file));
    card.hasDraft = body;
    card.hasOutline = !card.outlineURL.isEmpty();
    card.hasHandoff = !card.handoffURL.isEmpty();
    card.pov = labelledOrUnmarked(text, std::nullopt, CardLabels::filePOV);
    card.coreEvent = labelledOrUnmarked(text, std::nullopt, CardLabels::fileCoreEvent);
    card.theme = labelledOrUnmarked(text, std::nullopt, CardLabels::fileTheme);
    card.foreshadowing = labelledOrUnmarked(text, std::nullopt, CardLabels::fileForeshadowing);
    card.aiReviewState = cardAIReviewState(optionalText(text), QString());
    return card;
}

QString ChaptersTopic::containerChapterSummary(const QString &draft, const QString &outline, const QString &first)
{
    const auto textOf = [this](const QString &file) {
        return file.isEmpty() ? std::nullopt : containerFileText(*this, file);
    };
    const std::optional<QString> outlineText = textOf(outline);
    if (outlineText) {
        if (auto value = cardLabelledValue(*outlineText, CardLabels::chapterOutlineSummary))
            return *value;
    }
    if (const std::optional<QString> draftText = textOf(draft)) {
        if (auto value = cardLabelledValue(*draftText, CardLabels::chapterBodySummary))
            return *value;
        if (QString leading = cardLeadingSentences(*draftText); !leading.isEmpty())
            return leading;
    }
    if (outlineText) {
        if (QString leading = cardLeadingSentences(*outlineText); !leading.isEmpty())
            return leading;
    }
    if (const std::optional<QString> firstText = textOf(first)) {
        if (QString leading = cardLeadingSentences(*firstText); !leading.isEmpty())
            return leading;
    }
    return QStringLiteral("暂无摘要");
}
