/*
 * Assembles the preview as one HTML string: a head whose style defines colour variables for the
 * appearance mode, a fixed style sheet that reads them, the converted Markdown blocks, and a
 * script for the selection menu. The pieces are plain concatenated text, and tags opened in one
 * are closed in another, so their order is fixed. The menu script takes its colours from the same
 * variables as the style sheet.
 */
#include "editor/MarkdownPreviewPage.h"

#include "app/SessionRecords.h"
#include "editor/MarkdownHTML.h"

namespace {

// Both palettes must define the same seven names, since the style sheet and the menu script refer
// to them without fallback values. A name left out of one would lose its colour in that mode
// alone. --surface is read only by the menu script.
const char16_t *const kLightPalette = u"--bg: #f7f7f4; --surface: #e6e5e0; --text: #26251e; --muted: #7a7974; "
                                      u"--line: rgba(217,213,207,0.86); --accent: #f54e00; "
                                      u"--code: rgba(230,229,224,0.70);";
const char16_t *const kDarkPalette = u"--bg: #141414; --surface: #26251e; --text: #f7f7f4; --muted: #a1a19f; "
                                     u"--line: rgba(255,255,255,0.12); --accent: #f54e00; --code: #1b1a17;";

// Yields the root rule that gives the variables their values, and sets color-scheme along with
// them, so that what the browser draws itself, such as scroll bars, follows the same mode.
QString rootRule(NORVELLEAppearanceMode mode)
{
    const QString light = QString::fromUtf16(kLightPalette);
    const QString dark = QString::fromUtf16(kDarkPalette);
    switch (mode) {
    case NORVELLEAppearanceMode::dark:
        return QStringLiteral(":root { color-scheme: dark; ") + dark + QStringLiteral(" }\n");
    // The light values come first and the media query overrides them when the system is dark. Both
    // rules have the same specificity, so the later one wins; swapped, the light palette would
    // apply in either case.
    case NORVELLEAppearanceMode::system:
        return QStringLiteral(":root { color-scheme: light dark; ") + light +
               QStringLiteral(" }\n@media (prefers-color-scheme: dark) { :root { ") + dark + QStringLiteral(" } }\n");
    // Glass has no palette of its own and shares the light rule after the switch.
    case NORVELLEAppearanceMode::glass:
    case NORVELLEAppearanceMode::light:
        break;
    }
    return QStringLiteral(":root { color-scheme: light; ") + light + QStringLiteral(" }\n");
}

// The blocks of a long chapter that lie outside the window are neither laid
// out nor painted until they come near it (content-visibility), so a page of
// half a million characters shows as soon as its first screen is laid out;
// a block keeps the height it had once it was shown.
const char16_t *const kBaseStyle =
    uR"css(html, body { margin: 0; background: var(--bg); color: var(--text); font-family: "Songti SC", "STSong", "Noto Serif CJK SC", "PingFang SC", serif; font-size: 14px; line-height: 1.5; }
body { padding: 0 30px 28px 30px; word-break: break-word; text-align: justify; }
h1, h2, h3, h4, h5, h6 { line-height: 1.35; margin: 1.05em 0 0.45em 0; font-weight: 700; }
h1 { font-size: 28px; }
h2 { font-size: 23px; }
h3 { font-size: 19px; }
h4 { font-size: 17px; }
p { margin: 0 0 1em 0; text-indent: 0; }
ul, ol { margin: 0 0 1em 1.3em; padding: 0; }
li { margin: 0.18em 0; }
blockquote { margin: 0 0 1em 0; padding: 0.2em 0 0.2em 1em; border-left: 3px solid var(--line); color: var(--muted); }
code { font-family: ui-monospace, SFMono-Regular, Menlo, monospace; background: var(--code); border-radius: 6px; padding: 0.08em 0.35em; font-size: 0.95em; }
pre { margin: 0 0 1em 0; padding: 14px 16px; background: var(--code); border: 1px solid var(--line); border-radius: 10px; overflow-x: auto; }
pre code { padding: 0; background: transparent; border-radius: 0; }
table { width: 100%; border-collapse: collapse; margin: 0 0 1.2em 0; table-layout: fixed; }
th, td { border: 1px solid var(--line); padding: 8px 10px; vertical-align: top; text-align: left; }
th { background: rgba(255,255,255,0.04); font-weight: 650; }
hr { border: 0; border-top: 1px solid var(--line); margin: 1.2em 0; }
a { color: var(--accent); text-decoration: none; }
strong { font-weight: 700; }
em { font-style: italic; }
body > p, body > h1, body > h2, body > h3, body > h4, body > h5, body > h6, body > ul, body > ol,
body > blockquote, body > pre, body > table, body > hr { content-visibility: auto; contain-intrinsic-block-size: auto 48px; }
</style>
</head>
<body>
)css";

// The three assistant actions on a selection, as a small menu of the page's own.
const char16_t *const kSelectionScript = uR"js(<script>
(function () {
  var menu = null;
  var actions = [
    ["发送到 AI", "保留选区，去右侧协作区继续处理。", "sendSelectionToAIChat"],
    ["向 AI 提问", "把选区发到协作区，直接提问。", "askSelectionInWorkbench"],
    ["用 AI 改写为提案", "先审阅提案，再决定是否替换正文。", "rewriteSelectionToReview"]
  ];
  function selectionText() {
    var selection = window.getSelection();
    return selection ? selection.toString() : "";
  }
  function hideMenu() {
    if (menu) menu.style.display = "none";
  }
  function post(type, text) {
    var handlers = window.webkit && window.webkit.messageHandlers;
    if (handlers && handlers.markdownPreview)
      handlers.markdownPreview.postMessage({ type: type, selectedText: text });
  }
  function makeMenu() {
    menu = document.createElement("div");
    menu.style.cssText = "position:fixed;z-index:99999;display:none;min-width:230px;max-width:360px;padding:6px;" +
      "border:1px solid var(--line);border-radius:8px;background:var(--surface);" +
      "box-shadow:0 18px 45px rgba(0,0,0,.18);font:12px -apple-system, BlinkMacSystemFont, 'PingFang SC', sans-serif;" +
      "color:var(--text);";
    document.body.appendChild(menu);
  }
  function addButton(action) {
    var button = document.createElement("button");
    button.type = "button";
    button.style.cssText = "display:block;width:100%;border:0;background:transparent;color:var(--text);" +
      "text-align:left;padding:8px 10px;border-radius:6px;cursor:default;font:inherit;";
    var title = document.createElement("div");
    title.style.fontWeight = "650";
    title.textContent = action[0];
    var detail = document.createElement("div");
    detail.style.cssText = "margin-top:2px;opacity:.68;line-height:1.35;";
    detail.textContent = action[1];
    button.appendChild(title);
    button.appendChild(detail);
    button.addEventListener("mouseenter", function () { button.style.background = "rgba(127,176,255,.16)"; });
    button.addEventListener("mouseleave", function () { button.style.background = "transparent"; });
    button.addEventListener("mousedown", function (event) {
      event.preventDefault();
      var text = selectionText();
      hideMenu();
      if (!text.trim()) return;
      post(action[2], text);
    });
    menu.appendChild(button);
  }
  document.addEventListener("contextmenu", function (event) {
    if (!selectionText().trim()) return;
    event.preventDefault();
    event.stopPropagation();
    if (!menu) makeMenu();
    menu.innerHTML = "";
    actions.forEach(addButton);
    menu.style.left = Math.min(event.clientX, window.innerWidth - 270) + "px";
    menu.style.top = Math.min(event.clientY, window.innerHeight - 170) + "px";
    menu.style.display = "block";
  }, true);
  document.addEventListener("mousedown", function (event) {
    if (menu && !menu.contains(event.target)) hideMenu();
  }, true);
  document.addEventListener("scroll", hideMenu, true);
  window.addEventListener("resize", hideMenu);
  document.addEventListener("keydown", hideMenu);
})();
</script>)js";

} // namespace

// Touches no shared state, which lets MarkdownPreviewRenderer run it on a pool thread. Empty
// Markdown still gives a complete page with an empty body and the menu script.
QString buildPreviewPage(const QString &markdown, NORVELLEAppearanceMode appearanceMode)
{
    // Leaves the style element open: the root rule and the style sheet are written into it, and
    // the end of kBaseStyle closes it.
    QString page = QStringLiteral("<!doctype html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
                                  "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                                  "<style>\n");
    page += rootRule(appearanceMode);
    // Besides the rules, this text closes the style and the head and opens the body, so nothing
    // meant for the head can be added after it.
    page += QString::fromUtf16(kBaseStyle);
    // The blocks become direct children of the body, which the style sheet's "body > p" group of
    // selectors depends on: wrapped in another element, they would lose their deferred layout. The
    // line feed between blocks falls outside their tags, so it adds nothing to code text.
    page += markdownBodyHTML(markdown).join(u'\n');
    page += u'\n';
    // The script builds its menu on the first right click over a selection that is not blank;
    // without one the browser's own menu appears. The position is held back from the window's
    // edge: in a window 1000 wide, a click at 900 puts the left side at 730. Buttons act on
    // mousedown and prevent its default, so the press does not clear the selection before its text
    // is read. The choice is posted as type and selectedText to the WebKit handler
    // markdownPreview, and nothing is sent where that handler is absent.
    page += QString::fromUtf16(kSelectionScript);
    page += QStringLiteral("\n</body>\n</html>");
    return page;
}
