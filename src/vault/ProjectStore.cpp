/*
 * Reads a vault's metadata by falling back in steps, from the current form to the flat form to a
 * new record, and notes in the outcome which step answered. Since nothing is written, a record
 * made here gets another id on the next read until a caller saves it. The book name lookup at the
 * end rests on the same read.
 */
#include "vault/ProjectStore.h"

#include <QFileInfo>
#include <QJsonObject>

#include "app/JsonStore.h"
#include "app/TextUnits.h"
#include "vault/ProjectVaultPaths.h"

namespace ProjectStore {

namespace {

// QFileInfo::fileName is empty for "/a/Book/", so trailing slashes go first, which gives "Book".
// The size check stops the loop at "/".
QString folderName(const QString &root)
{
    QString path = root;
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return QFileInfo(path).fileName();
}

// The older form: one flat object whose values are all texts.
std::optional<NORVELLEProjectMetadata> migratedFlatForm(const QByteArray &bytes, const QString &root)
{
    auto parsed = json::parse(bytes);
    if (!parsed || !parsed->isObject())
        return std::nullopt;
    const QJsonObject object = parsed->toObject();
    // One value that is not a text, such as a number, rules the flat form out. An empty object
    // passes and yields a record named after the folder.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it->isString())
            return std::nullopt;
    }
    // create supplies a new id; only the name, the skill name and the time are carried over from
    // the flat object.
    NORVELLEProjectMetadata metadata = NORVELLEProjectMetadata::create(
        object.contains(u"projectName") ? object.value(u"projectName").toString() : folderName(root));
    if (object.contains(u"selectedSkill"))
        metadata.selectedSkillName = object.value(u"selectedSkill").toString();
    if (object.contains(u"exportedAt"))
        metadata.updatedAt = object.value(u"exportedAt").toString();
    return metadata;
}

} // namespace

MetadataRead readProjectMetadata(const QString &root)
{
    MetadataRead result;
    const QFileInfo rootInfo(root);
    if (!rootInfo.exists() || !rootInfo.isDir()) {
        result.metadata = NORVELLEProjectMetadata::create(folderName(root));
        result.outcome = ProjectMetadataReadOutcome::vaultFolderMissing;
        return result;
    }

    const QString path = ProjectVaultPaths(root).projectMetadataFile();
    const StoreRead<QByteArray> raw = readStoreBytes(path, kProjectMetadataReadLimit);
    if (!raw.loaded()) {
        result.metadata = NORVELLEProjectMetadata::create(folderName(root));
        result.outcome = ProjectMetadataReadOutcome::createdDefault;
        // An absent file leaves the flag false; only one that is there but could not be read sets
        // it.
        result.unreadableFileExists = raw.unreadable();
        return result;
    }
    if (auto decoded = json::fromJsonBytes<NORVELLEProjectMetadata>(raw.value)) {
        result.metadata = std::move(decoded).value();
        result.outcome = ProjectMetadataReadOutcome::loaded;
        return result;
    }
    if (auto migrated = migratedFlatForm(raw.value, root)) {
        result.metadata = std::move(*migrated);
        result.outcome = ProjectMetadataReadOutcome::migratedLegacyFile;
        return result;
    }
    result.metadata = NORVELLEProjectMetadata::create(folderName(root));
    result.outcome = ProjectMetadataReadOutcome::createdDefault;
    result.unreadableFileExists = true;
    return result;
}

} // namespace ProjectStore

std::optional<QString> trimmedNonEmpty(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    QString cleaned = TextUnits::trimmed(*text);
    if (cleaned.isEmpty())
        return std::nullopt;
    return cleaned;
}

QString projectNameFromVault(const QString &root)
{
    // For a missing vault or file the read already names its record after the folder, so the
    // fallback below serves mainly a stored name that is blank.
    const QString recorded = TextUnits::trimmed(ProjectStore::readProjectMetadata(root).metadata.projectName);
    if (!recorded.isEmpty())
        return recorded;
    QString path = root;
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return QFileInfo(path).fileName();
}
