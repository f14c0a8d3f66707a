/*
 * Ties a vault's starter chapter to the exact bytes of its files. Recording hashes what is on
 * disk, so the files must be written first, and reading turns any unsuccessful load into no
 * record.
 */
#include "bootstrap/TemplateStarterChapter.h"

#include "app/Hashing.h"
#include "app/JsonStore.h"
#include "vault/ProjectVaultPaths.h"
#include "vault/VaultFiles.h"

NV_JSON_CODEC_INSTANCE(TemplateStarterChapter);

Status recordTemplateStarterChapter(const QString &root, const QStringList &relativePaths)
{
    TemplateStarterChapter record;
    for (const QString &path : relativePaths) {
        // One unreadable file ends the call before the record is written, so no partial list is
        // stored.
        const Result<QByteArray> bytes = VaultFiles::readBytes(root, path);
        if (!bytes)
            return failure(bytes.error());
        record.files.append({path, Hashing::sha256HexOfBytes(*bytes)});
    }
    if (auto written = writeJSONFile(record, ProjectVaultPaths(root).templateStarterChapterFile()); !written)
        return failure(written.error());
    return {};
}

std::optional<TemplateStarterChapter> templateStarterChapter(const QString &root)
{
    StoreRead<TemplateStarterChapter> read =
        readJsonStore<TemplateStarterChapter>(ProjectVaultPaths(root).templateStarterChapterFile());
    if (!read.loaded())
        return std::nullopt;
    return std::move(read.value);
}
