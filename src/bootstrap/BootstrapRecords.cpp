#include "bootstrap/BootstrapRecords.h"

QList<NovelTemplateManifest> builtInNovelTemplates()
{
    // The template table (six templates) is completed with the bootstrap
    // subsystem; its first entry keeps its identity now so that selection works.
    return {NovelTemplateManifest{QStringLiteral("sci-fi-civilization-planet"), QStringLiteral("科幻文明星球")}};
}
