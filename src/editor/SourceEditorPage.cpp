/*
 * Builds the texts that the host hands to the editor page: the HTML page around the script bundle,
 * string and number literals, and the scripts that deliver completion lists. Everything that goes
 * in as JSON passes through scriptJSON, so one place decides the escaping. A completion payload is
 * computed from two lists, once whole and once as a splice, and both forms are cut into parts by
 * the same function. The functions share no mutable state.
 */
#include "editor/SourceEditorPage.h"

#include <algorithm>
#include <cmath>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include "app/AppPaths.h"
#include "app/TextFile.h"

namespace {

// Ends inside an open script element; sourceEditorPage appends the script and closes the element.
const char16_t *const kHead = uR"html(<!doctype html>
<html>
  <head>
    <meta charset="utf-8">
    <meta name="viewport" content="width=device-width, initial-scale=1">
    <title>Norvelle Markdown Editor</title>
    <style>
      html, body, #editor-root { width: 100%; height: 100%; margin: 0; padding: 0; background: transparent; color-scheme: light dark; }
    </style>
  </head>
  <body>
    <div id="editor-root"></div>
    <script>
)html";

// Replaces the page's body with the error text. "&" is escaped first, otherwise the "&" of a fresh
// "&lt;" would be escaped again. The "error" listener asks for the capture phase (the final true)
// because failed resource loads do not bubble up to the window; errors aimed at the window itself
// are left to window.onerror.
const char16_t *const kErrorPrelude = uR"js(function norvelleEscapeError(value) {
  return String(value || '').replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}
function norvelleShowScriptError(title, detail) {
  document.body.innerHTML = "<pre style='white-space:pre-wrap;color:#fff;background:#222;padding:20px;font:13px -apple-system'>" +
    norvelleEscapeError(title + "\n" + detail) + "</pre>";
}
window.onerror = function (message, source, line, column, error) {
  norvelleShowScriptError('写作编辑器脚本错误', [
    'message: ' + (message || 'unknown'),
    'source: ' + (source || 'inline'),
    'line: ' + (line || 0) + ', column: ' + (column || 0),
    'error: ' + (error && (error.stack || error.message || error))
  ].join('\n'));
  return false;
};
window.addEventListener('error', function (event) {
  var target = event.target;
  if (!target || target === window || !target.tagName) return;
  norvelleShowScriptError('写作编辑器资源错误', [
    'tag: ' + target.tagName,
    'src: ' + (target.src || target.href || ''),
    'message: ' + (event.message || 'resource load failed')
  ].join('\n'));
}, true);
window.addEventListener('unhandledrejection', function (event) {
  norvelleShowScriptError('写作编辑器异步错误',
    event.reason && (event.reason.stack || event.reason.message || event.reason) || 'unknown');
});
)js";

// Compact JSON to be read as script text. Qt's JSON writer keeps "/" as it
// is and writes U+2028/U+2029 raw (line ends to older script engines): both
// are escaped here.
QString scriptJSON(const QJsonDocument &document)
{
    QString json = QString::fromUtf8(document.toJson(QJsonDocument::Compact));
    // In compact JSON a "/" can only stand inside a string, where "\/" reads back as "/", so the
    // value stays the same. A text holding "</script>" can then no longer end the script element
    // around it.
    json.replace(u'/', QStringLiteral("\\/"));
    json.replace(QChar(0x2028), QStringLiteral("\\u2028"));
    json.replace(QChar(0x2029), QStringLiteral("\\u2029"));
    return json;
}

} // namespace

QString sourceEditorPage(const QString &bundleText)
{
    QString script = QString::fromUtf16(kErrorPrelude);
    // The prelude stays outside the try block and ahead of it, so the catch can call
    // norvelleShowScriptError.
    script += QStringLiteral("try {\n");
    script += bundleText;
    script += QStringLiteral("\n} catch (error) {\n  norvelleShowScriptError('写作编辑器初始化错误', "
                             "error && (error.stack || error.message || error) || 'unknown');\n}");
    // Has to happen before the real closing tag is appended in the next statement, which would
    // otherwise be rewritten too. Inside a JavaScript string both spellings have the same value.
    script.replace(QStringLiteral("</script>"), QStringLiteral("<\\/script>"));
    return QString::fromUtf16(kHead) + script + QStringLiteral("</script>\n</body>\n</html>");
}

QString sourceEditorResourceErrorPage()
{
    return QStringLiteral("<html><body style='background:#222;color:#fff;font:14px -apple-system;padding:20px'>"
                          "写作编辑器资源加载失败。</body></html>");
}

std::optional<QString> readSourceEditorBundle(const QStringList &roots)
{
    const QStringList candidates = candidateFileURLs(roots, {QString(), QStringLiteral("Resources")},
                                                     QStringLiteral("MarkdownEditor/editor.bundle.js"));
    for (const QString &candidate : candidates) {
        const QFileInfo info(candidate);
        // The first candidate present decides the result: if it cannot be read, the later ones are
        // not tried. exists() follows links, so a link whose target is gone is caught by
        // isSymLink() and counts as present.
        if (!info.exists() && !info.isSymLink())
            continue;
        auto text = TextFile::readUtf8(candidate);
        if (!text)
            return std::nullopt;
        return *text;
    }
    return std::nullopt;
}

std::optional<QString> readSourceEditorBundle()
{
    return readSourceEditorBundle(resourceSearchRoots());
}

QString javaScriptStringLiteral(const QString &text)
{
    // QJsonDocument takes an array or an object but no bare string, so the text is wrapped in an
    // array and the brackets are cut off: a/b gives ["a\/b"], of which "a\/b" remains.
    const QString json = scriptJSON(QJsonDocument(QJsonArray{text}));
    return json.mid(1, json.size() - 2);
}

QString referenceSourceKindLabel(ProjectContextSearchSource kind)
{
    switch (kind) {
    case ProjectContextSearchSource::file:
        return QStringLiteral("文件");
    case ProjectContextSearchSource::storyBible:
        return QStringLiteral("设定");
    case ProjectContextSearchSource::research:
        return QStringLiteral("资料");
    case ProjectContextSearchSource::memory:
        return QStringLiteral("记忆");
    case ProjectContextSearchSource::hierarchicalMemory:
        return QStringLiteral("层级记忆");
    case ProjectContextSearchSource::storygraph:
        return QStringLiteral("Storygraph");
    }
    return {};
}

QString novelSettingKindLabel(const std::optional<NovelSettingKind> &kind)
{
    // An entry without a setting kind still gets the member in referenceCompletionsJSON, as an
    // empty string.
    if (!kind)
        return {};
    switch (*kind) {
    case NovelSettingKind::characters:
        return QStringLiteral("人物");
    case NovelSettingKind::relationships:
        return QStringLiteral("关系");
    case NovelSettingKind::foreshadows:
        return QStringLiteral("埋点");
    case NovelSettingKind::mainArcs:
        return QStringLiteral("主线");
    case NovelSettingKind::subArcs:
        return QStringLiteral("支线");
    case NovelSettingKind::timeline:
        return QStringLiteral("时间线");
    case NovelSettingKind::world:
        return QStringLiteral("地点/组织");
    }
    return {};
}

QString referenceCompletionsJSON(const QList<ProjectReferenceCompletion> &completions)
{
    QJsonArray list;
    for (const ProjectReferenceCompletion &entry : completions) {
        list.append(QJsonObject{{QStringLiteral("keyword"), entry.keyword},
                                {QStringLiteral("target"), entry.target},
                                {QStringLiteral("title"), entry.title},
                                {QStringLiteral("detail"), entry.detail},
                                {QStringLiteral("insertText"), entry.insertText},
                                {QStringLiteral("sourceID"), entry.sourceID},
                                {QStringLiteral("sourceKind"), referenceSourceKindLabel(entry.sourceKind)},
                                {QStringLiteral("settingKind"), novelSettingKindLabel(entry.settingKind)}});
    }
    return scriptJSON(QJsonDocument(list));
}

namespace {

// The scripts that end in `call` (a call whose last arguments are still to
// come) with `entries` as its list: the call alone when they fit one part,
// else the parts before the last staged first and the call taking them.
QStringList partedCompletionScripts(const QString &call, const QList<ProjectReferenceCompletion> &entries)
{
    constexpr qsizetype part = kReferenceCompletionsPartEntries;
    // Rounds up: 1000 entries make one part, 1001 make two and 2500 make three. The minimum of 1
    // gives an empty list its call as well, with [] as the argument.
    const qsizetype parts = std::max<qsizetype>(1, (entries.size() + part - 1) / part);
    QStringList scripts;
    scripts.reserve(parts);
    // With 2500 entries, 0 to 999 are staged with true, which marks the first part, then 1000 to
    // 1999 without it. The final call carries 2000 to 2499, and its own true tells the page that
    // staged parts belong in front.
    for (qsizetype i = 0; i + 1 < parts; ++i)
        scripts.append(QStringLiteral("window.norvelleStageReferenceCompletions(") +
                       referenceCompletionsJSON(entries.mid(i * part, part)) +
                       (i == 0 ? QStringLiteral(", true);") : QStringLiteral(");")));
    scripts.append(call + referenceCompletionsJSON(entries.mid((parts - 1) * part)) +
                   (parts > 1 ? QStringLiteral(", true);") : QStringLiteral(");")));
    return scripts;
}

} // namespace

ReferenceCompletionsPayload referenceCompletionsPayload(const QList<ProjectReferenceCompletion> &list,
                                                        const QList<ProjectReferenceCompletion> &previous,
                                                        int previousRevision)
{
    ReferenceCompletionsPayload payload;
    payload.revision = previousRevision + 1;
    payload.empty = list.isEmpty();
    payload.wholeList = partedCompletionScripts(QStringLiteral("window.norvelleSetReferenceCompletions("), list);
    // Turning A B C D into A X D keeps A at the front and D at the end: begin is 1, listEnd 2 and
    // previousEnd 3, so the splice removes two entries at 1 and inserts X.
    qsizetype begin = 0;
    while (begin < list.size() && begin < previous.size() && list[begin] == previous[begin])
        ++begin;
    qsizetype listEnd = list.size();
    qsizetype previousEnd = previous.size();
    // Stopping at `begin` keeps an entry from counting for both ends. From A A to A A A the front
    // takes two, the end none, and the splice inserts one A at 2; without the limit the number of
    // entries to remove would turn negative.
    while (listEnd > begin && previousEnd > begin && list[listEnd - 1] == previous[previousEnd - 1]) {
        --listEnd;
        --previousEnd;
    }
    // Nothing is shared, as is also the case when either list is empty, so the whole list's
    // scripts serve for both.
    if (begin == 0 && listEnd == list.size() && previousEnd == previous.size()) {
        payload.splice = payload.wholeList;
        return payload;
    }
    // Only the two numbers go through arg(); the entries are appended afterwards, so a "%1" in a
    // title is left as it is.
    payload.splice = partedCompletionScripts(
        QStringLiteral("window.norvelleSpliceReferenceCompletions(%1, %2, ").arg(begin).arg(previousEnd - begin),
        list.mid(begin, listEnd - begin));
    return payload;
}

QString javaScriptNumberLiteral(double value)
{
    // Infinity and NaN would be written as "inf" and "nan", which are no JavaScript numbers.
    if (!std::isfinite(value))
        return QStringLiteral("0.0");
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // 1 becomes "1.0", while "1e+21" stays as it is, since "1e+21.0" would not parse.
    if (!text.contains(u'.') && !text.contains(u'e'))
        text += QStringLiteral(".0");
    return text;
}
