#include "vault/StoryBibleFileStore.h"

#include <cerrno>

#include <QFileInfo>

#include "settings/NovelSettingsFormat.h"

bool StoryBibleFileStore::novelSettingsFileExists() const
{
    return QFileInfo::exists(m_paths.novelSettingsFile());
}

Result<JsonWriteOutcome> StoryBibleFileStore::writeNovelSettingsStore(const NovelSettingsStore &store) const
{
    // A folder (or any other non-file) in the file's place is no store to set
    // aside and replace: the write fails and leaves it where it is.
    const QString path = m_paths.novelSettingsFile();
    if (const QFileInfo info(path); info.exists() && !info.isFile())
        return failure(AppError::fromErrno(EISDIR, QStringLiteral("写入"), path));
    return writeFormattedJson(formatNovelSettingsStore(store), path);
}
