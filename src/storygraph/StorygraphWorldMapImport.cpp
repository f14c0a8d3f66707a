// Bringing a world map into the vault (a copy into .norvelle/assets/maps under
// a free name, never replacing a file) and opening one in the desktop's
// image application.

#include <QFileInfo>

#include "app/AppModel.h"
#include "app/FileContentCache.h"
#include "app/ImageHeader.h"
#include "app/ShellTopic.h"
#include "app/TextFile.h"
#include "app/TextUnits.h"
#include "app/VaultRelativePath.h"
#include "chapters/ChapterNames.h"
#include "editor/EditorTopic.h"
#include "platform/UserPrompt.h"
#include "storygraph/StorygraphTopic.h"
#include "storygraph/StorygraphWorldMaps.h"
#include "vault/VaultTopic.h"

namespace {

using namespace std::chrono_literals;

// Names tried after the first: "长安-2.png" up to this counter.
constexpr int kMaxNameCounter = 9999;
// The largest map file copied: the picture surface decodes at most 256 MB,
// which no larger file of these formats fits in.
constexpr qint64 kMaxMapBytes = 256LL * 1024 * 1024;

AppError mapsFolderOutsideVault()
{
    return AppError::make(AppError::Code::PermissionDenied, QStringLiteral("地图文件夹不在当前 Vault 内"));
}

// The file name without its last extension.
QString baseNameOf(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

} // namespace

Result<QString> StorygraphTopic::copyWorldMapIntoVault(const QString &source)
{
    const QString root = model().vault().projectRoot();
    const QString name = lastPathComponent(source);
    QString extension = TextUnits::trimmed(lowerPathExtension(name));
    if (extension.isEmpty())
        extension = QStringLiteral("png");
    else if (extension == u"tif")
        extension = QStringLiteral("tiff");
    if (!storygraphMapImageExtensions().contains(extension))
        return failure(AppError::Code::Other, QStringLiteral("不支持的图片格式"));
    const std::optional<FileStamp> stamp = fileStampOf(source);
    if (!stamp)
        return failure(TextFile::notARegularFile(source));
    // Measured and looked at before anything is made or copied: a 2 GB file
    // or a text named «.png» is no map.
    if (stamp->size > kMaxMapBytes)
        return failure(TextFile::tooLarge(source, stamp->size, kMaxMapBytes));
    if (ImageHeader::formatOfFile(source).isEmpty())
        return failure(AppError::Code::Decode, QStringLiteral("“%1”不是可识别的图片").arg(name));

    // A linked .norvelle, assets or maps folder must not take the copy out
    // of the vault: checked before the folder is made and after.
    if (resolveStoredVaultPath(root, storygraphMapsFolder).isEmpty())
        return failure(mapsFolderOutsideVault());
    const QString folder = standardizedPath(root) + u'/' + storygraphMapsFolder;
    if (Status made = TextFile::ensureFolder(folder); !made)
        return failure(made.error());
    if (resolveStoredVaultPath(root, storygraphMapsFolder).isEmpty())
        return failure(mapsFolderOutsideVault());

    QString base = ChapterNames::sanitizedFileName(baseNameOf(name));
    if (base.isEmpty())
        base = QStringLiteral("world-map");
    // The copy is complete under a hidden name first; the move into its
    // name never replaces a file, also one written meanwhile.
    const QString temporary = TextFile::temporarySiblingName(folder, base + u'.' + extension);
    if (Status copied = TextFile::copyAtomically(source, temporary, {}, kMaxMapBytes); !copied)
        return failure(copied.error());
    for (int counter = 1; counter <= kMaxNameCounter; ++counter) {
        const QString fileName = counter == 1 ? QString(base + u'.' + extension)
                                              : QString(base + u'-' + QString::number(counter) + u'.' + extension);
        const QString target = folder + u'/' + fileName;
        const Status moved = TextFile::moveWithoutReplacing(temporary, target);
        if (moved) {
            // The copy is in place; a folder sync that fails only leaves
            // its entry to the next sync of the file system.
            (void)TextFile::syncFolderEntries(folder);
            return vaultRelativePath(root, target);
        }
        if (moved.error().code != AppError::Code::AlreadyExists) {
            QFile::remove(temporary);
            return failure(moved.error());
        }
    }
    QFile::remove(temporary);
    return failure(AppError::Code::AlreadyExists, QStringLiteral("地图文件夹里同名文件过多"));
}

void StorygraphTopic::importStorygraphWorldMap()
{
    UserPrompt::OpenPanel panel;
    panel.title = QStringLiteral("导入世界观地图");
    panel.message =
        QStringLiteral("地图会复制到当前 vault 的 .norvelle/assets/maps，并在 Storygraph / 世界观中作为只读投影展示。");
    panel.startFolder = model().vault().projectRoot();
    panel.chooseFiles = true;
    panel.chooseFolders = false;
    panel.allowsMultiple = false;
    panel.allowedKind = UserPrompt::FileKind::Images;
    panel.allowedSuffixes = storygraphMapImageExtensions() << QStringLiteral("tif");
    const std::optional<QStringList> chosen = model().userPrompt().chooseToOpen(panel);
    if (!chosen || chosen->isEmpty())
        return;
    const Result<QString> copied = copyWorldMapIntoVault(chosen->first());
    ShellTopic &shell = model().shell();
    if (!copied) {
        storygraphStatus = QStringLiteral("地图导入失败：") + copied.error().message;
        shell.statusText = QStringLiteral("地图导入失败");
        return;
    }
    StorygraphViewState state = storygraphViewState();
    state.selectedView = StorygraphViewKind::world;
    storygraphViewState = state;
    saveStorygraphViewState();
    storygraphStatus =
        QStringLiteral("已导入世界观地图：") + lastPathComponent(*copied) + QStringLiteral("，正在同步投影...");
    shell.statusText = QStringLiteral("已导入世界观地图");
    scheduleStorygraphTask(30ms, storygraphRebuildGeneration, [this] { rebuildStorygraph(); });
}

void StorygraphTopic::openWorldMap(const StorygraphWorldMap &map)
{
    ShellTopic &shell = model().shell();
    const QString path = TextUnits::trimmed(map.relativePath);
    if (path.isEmpty()) {
        shell.statusText = QStringLiteral("这张地图还没有绑定图片文件");
        return;
    }
    // Only an image that is a regular file of the maps folder, links
    // resolved: a stored path may name anything («../x», a launcher).
    const QString root = model().vault().projectRoot();
    const QString resolved = resolveStoredVaultPath(root, path);
    const QString folder = resolveStoredVaultPath(root, storygraphMapsFolder);
    const QString real = resolved.isEmpty() ? QString() : QFileInfo(resolved).canonicalFilePath();
    const QString realFolder = folder.isEmpty() ? QString() : QFileInfo(folder).canonicalFilePath();
    if (real.isEmpty() || realFolder.isEmpty() || !isSameOrBelowPath(real, realFolder) || real == realFolder ||
        !isStorygraphMapImageName(real) || !fileStampOf(real)) {
        shell.statusText = QStringLiteral("未找到地图文件：") + path;
        return;
    }
    model().userPrompt().openWithDefaultApplication(real);
    shell.statusText = QStringLiteral("已打开地图：") + map.title;
}
