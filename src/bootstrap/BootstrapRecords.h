#pragma once

// Records of project bootstrap and import: novel templates, outside-vault
// import reports, vault health and legacy manuscript import sessions.

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "app/Json.h"
#include "app/Uuid.h"

// Whether a template can be used; the raw value is what the JSON holds and
// what the writer sees.
enum class NovelTemplateAvailability { builtIn, user, comingSoon };

template <>
struct json::EnumTraits<NovelTemplateAvailability> {
    static constexpr std::array cases{EnumCase{NovelTemplateAvailability::builtIn, u"内置可用"},
                                      EnumCase{NovelTemplateAvailability::user, u"个人模板"},
                                      EnumCase{NovelTemplateAvailability::comingSoon, u"即将加入"}};
};

// One novel template (a "小说星球"): what it generates, its rule layers,
// outline logic and enrichment prompts, and what the writer still supplies.
// Every key but `genreAliases` is required on reading (a null fails too);
// `genreAliases` is written only when it holds a value.
struct NovelTemplateManifest {
    qint64 schemaVersion = 1;
    QString id;
    QString version;
    QString displayName;
    QString planetName;
    QString publisher;
    QString genre;
    std::optional<QStringList> genreAliases;
    QString summary;
    QString longDescription;
    QStringList tags;
    QStringList includedAssets;
    QStringList recommendedFor;
    QString activationHint;
    NovelTemplateAvailability availability = NovelTemplateAvailability::builtIn;
    QStringList commonRuleLayers;
    QStringList sharedOutlineLogic;
    QStringList templateRuleLayers;
    QStringList requiredUserInputs;
    QStringList enrichmentPrompts;
    friend bool operator==(const NovelTemplateManifest &, const NovelTemplateManifest &) = default;

    // Built in or personal; a template still to come cannot make a vault.
    bool isAvailable() const { return availability != NovelTemplateAvailability::comingSoon; }

    template <typename R = NovelTemplateManifest>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("schemaVersion", &R::schemaVersion),
                          json::field("id", &R::id),
                          json::field("version", &R::version),
                          json::field("displayName", &R::displayName),
                          json::field("planetName", &R::planetName),
                          json::field("publisher", &R::publisher),
                          json::field("genre", &R::genre),
                          json::field("genreAliases", &R::genreAliases),
                          json::field("summary", &R::summary),
                          json::field("longDescription", &R::longDescription),
                          json::field("tags", &R::tags),
                          json::field("includedAssets", &R::includedAssets),
                          json::field("recommendedFor", &R::recommendedFor),
                          json::field("activationHint", &R::activationHint),
                          json::field("availability", &R::availability),
                          json::field("commonRuleLayers", &R::commonRuleLayers),
                          json::field("sharedOutlineLogic", &R::sharedOutlineLogic),
                          json::field("templateRuleLayers", &R::templateRuleLayers),
                          json::field("requiredUserInputs", &R::requiredUserInputs),
                          json::field("enrichmentPrompts", &R::enrichmentPrompts)};
    }
};
size_t qHash(const NovelTemplateManifest &manifest, size_t seed = 0);

// The built-in template table; its first entry is selected at start-up.
QList<NovelTemplateManifest> builtInNovelTemplates();

// What an entry of an outside project is taken for; the label is what the
// writer sees and the encoded form.
enum class ExternalVaultImportCategory { body, needsRename, outline, setting, research, rule, skill, unknown, ignored };

template <>
struct json::EnumTraits<ExternalVaultImportCategory> {
    static constexpr std::array cases{EnumCase{ExternalVaultImportCategory::body, u"可直接接入正文"},
                                      EnumCase{ExternalVaultImportCategory::needsRename, u"需要重命名章节"},
                                      EnumCase{ExternalVaultImportCategory::outline, u"大纲/细纲"},
                                      EnumCase{ExternalVaultImportCategory::setting, u"设定/Story Bible 候选"},
                                      EnumCase{ExternalVaultImportCategory::research, u"资料库候选"},
                                      EnumCase{ExternalVaultImportCategory::rule, u"规则文档候选"},
                                      EnumCase{ExternalVaultImportCategory::skill, u"项目 Skills 候选"},
                                      EnumCase{ExternalVaultImportCategory::unknown, u"无法判断"},
                                      EnumCase{ExternalVaultImportCategory::ignored, u"会被忽略"}};
};

// One classified entry of an outside project.
struct ExternalVaultImportCandidate {
    QString relativePath; // below the source folder
    QString fileName;
    QString fileExtension; // lower-cased, "" when none
    ExternalVaultImportCategory category = ExternalVaultImportCategory::unknown;
    QString reason;
    qint64 byteCount = 0; // 0 for folders and unreadable sizes
    friend bool operator==(const ExternalVaultImportCandidate &, const ExternalVaultImportCandidate &) = default;

    template <typename R = ExternalVaultImportCandidate>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("relativePath", &R::relativePath), json::field("fileName", &R::fileName),
                          json::field("fileExtension", &R::fileExtension), json::field("category", &R::category),
                          json::field("reason", &R::reason), json::field("byteCount", &R::byteCount)};
    }
};
size_t qHash(const ExternalVaultImportCandidate &candidate, size_t seed = 0);

// The pre-scan of an outside project. `limitNotes` names what a cap left
// out (empty for every ordinary project).
struct ExternalVaultImportScanReport {
    QString sourcePath;
    QString generatedAt; // display stamp
    QList<ExternalVaultImportCandidate> candidates;
    QStringList limitNotes;
    friend bool operator==(const ExternalVaultImportScanReport &, const ExternalVaultImportScanReport &) = default;

    template <typename R = ExternalVaultImportScanReport>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("sourcePath", &R::sourcePath), json::field("generatedAt", &R::generatedAt),
                          json::field("candidates", &R::candidates), json::field("limitNotes", &R::limitNotes)};
    }
};
size_t qHash(const ExternalVaultImportScanReport &report, size_t seed = 0);

enum class VaultHealthSeverity { info, warning, repairable };

template <>
struct json::EnumTraits<VaultHealthSeverity> {
    static constexpr std::array cases{EnumCase{VaultHealthSeverity::info, u"提示"},
                                      EnumCase{VaultHealthSeverity::warning, u"提醒"},
                                      EnumCase{VaultHealthSeverity::repairable, u"可补缺"}};
};

// One finding of the light vault health check; `id` is fresh for every finding.
struct VaultHealthIssue {
    QString id = newUuidString();
    VaultHealthSeverity severity = VaultHealthSeverity::info;
    QString title;
    QString detail;
    friend bool operator==(const VaultHealthIssue &, const VaultHealthIssue &) = default;

    template <typename R = VaultHealthIssue>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id), json::field("severity", &R::severity),
                          json::field("title", &R::title), json::field("detail", &R::detail)};
    }
};

struct VaultHealthReport {
    QString checkedAt;
    QString vaultPath;
    QList<VaultHealthIssue> issues; // in check order
    friend bool operator==(const VaultHealthReport &, const VaultHealthReport &) = default;

    template <typename R = VaultHealthReport>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("checkedAt", &R::checkedAt), json::field("vaultPath", &R::vaultPath),
                          json::field("issues", &R::issues)};
    }
};

// "Vault 健康检查通过", or the counts of repairable and warning findings.
QString vaultHealthSummary(const QList<VaultHealthIssue> &issues);

// One chapter cut from an old manuscript, waiting for the writer to tick it
// for import. Every key but `detectedChapterNumber` is required on reading;
// that one may be missing or null (no number recognised) and is written only
// when it holds a value.
struct LegacyImportChapterCandidate {
    QString id;
    QString sourceHeading;
    QString title;
    QString body;
    qint64 originalOrder = 0; // position in the source, from 0
    std::optional<qint64> detectedChapterNumber;
    bool include = true;
    friend bool operator==(const LegacyImportChapterCandidate &, const LegacyImportChapterCandidate &) = default;

    template <typename R = LegacyImportChapterCandidate>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("id", &R::id),
                          json::field("sourceHeading", &R::sourceHeading),
                          json::field("title", &R::title),
                          json::field("body", &R::body),
                          json::field("originalOrder", &R::originalOrder),
                          json::field("detectedChapterNumber", &R::detectedChapterNumber),
                          json::field("include", &R::include)};
    }
};
size_t qHash(const LegacyImportChapterCandidate &candidate, size_t seed = 0);

// One import of an old manuscript: its source, how its text was obtained,
// the writer's split pattern, the chapter candidates in source order and the
// split's warnings. Every key is required on reading.
struct LegacyImportSession {
    QString sourcePath;
    QString sourceDisplayName;
    QString sourceType;
    QString extractionNote;
    QString manualSplitPattern;
    QList<LegacyImportChapterCandidate> chapters;
    QStringList warnings;
    friend bool operator==(const LegacyImportSession &, const LegacyImportSession &) = default;

    // Whether the session names a source file (not blank).
    bool hasSource() const;

    template <typename R = LegacyImportSession>
    static constexpr auto jsonFields()
    {
        return std::tuple{json::field("sourcePath", &R::sourcePath),
                          json::field("sourceDisplayName", &R::sourceDisplayName),
                          json::field("sourceType", &R::sourceType),
                          json::field("extractionNote", &R::extractionNote),
                          json::field("manualSplitPattern", &R::manualSplitPattern),
                          json::field("chapters", &R::chapters),
                          json::field("warnings", &R::warnings)};
    }
};
size_t qHash(const LegacyImportSession &session, size_t seed = 0);
