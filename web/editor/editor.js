// The writing editor page: CodeMirror 6 inside #editor-root, speaking to the
// host through window.webkit.messageHandlers.markdownEditor and the
// window.norvelle* functions. Offsets and lengths are UTF-16 code units, as
// CodeMirror counts them.

import { EditorState, EditorSelection, Compartment, Prec, Transaction } from "@codemirror/state";
import { EditorView, ViewPlugin, Decoration, keymap, drawSelection, highlightActiveLine } from "@codemirror/view";
import { defaultKeymap, history, historyKeymap, indentWithTab } from "@codemirror/commands";
import { syntaxHighlighting, defaultHighlightStyle, HighlightStyle } from "@codemirror/language";
import { markdown } from "@codemirror/lang-markdown";
import { autocompletion, completionKeymap, startCompletion } from "@codemirror/autocomplete";
import { search, searchKeymap, highlightSelectionMatches } from "@codemirror/search";
import { tags } from "@lezer/highlight";

function post(message) {
  const handlers = window.webkit && window.webkit.messageHandlers;
  if (handlers && handlers.markdownEditor) handlers.markdownEditor.postMessage(message);
}

// ---- state shared with the host

let references = [];
// Until the host's first call after "ready" the page neither takes edits nor
// posts anything: its empty document must never be mistaken for the chapter.
let synced = false;
let applyingHost = false;
const editable = new Compartment();
const themeCompartment = new Compartment();
// The undo history lives in its own compartment: loading a document empties
// it, so undo never goes back before the loaded text.
const historyCompartment = new Compartment();

// ---- appearance

const palettes = {
  light: { bg: "transparent", text: "#26251e", muted: "#7a7974", caret: "#f54e00", selection: "rgba(245,78,0,0.18)",
           panel: "#e6e5e0", line: "rgba(217,213,207,0.86)", active: "rgba(38,37,30,0.035)" },
  dark: { bg: "transparent", text: "#f7f7f4", muted: "#a1a19f", caret: "#f54e00", selection: "rgba(245,78,0,0.30)",
          panel: "#26251e", line: "rgba(255,255,255,0.12)", active: "rgba(255,255,255,0.04)" },
};

function themeFor(name) {
  const p = palettes[name];
  const dark = name === "dark";
  return [
    EditorView.theme({
      "&": { height: "100%", backgroundColor: p.bg, color: p.text, fontSize: "16px" },
      ".cm-scroller": { fontFamily: "'Noto Serif CJK SC', 'Songti SC', serif", lineHeight: "1.8" },
      ".cm-content": { padding: "28px 40px 80px 40px", caretColor: p.caret, maxWidth: "860px", margin: "0 auto" },
      ".cm-cursor, .cm-dropCursor": { borderLeftColor: p.caret },
      ".cm-cursorLayer.cm-nv-caretOff": { opacity: 0 },
      "&.cm-focused .cm-selectionBackground, .cm-selectionBackground, ::selection": { backgroundColor: p.selection },
      ".cm-activeLine": { backgroundColor: p.active },
      ".cm-panels": { backgroundColor: p.panel, color: p.text },
      ".cm-tooltip": { backgroundColor: p.panel, color: p.text, border: "1px solid " + p.line },
      ".cm-tooltip-autocomplete ul li[aria-selected]": { backgroundColor: "rgba(127,176,255,.22)", color: p.text },
      ".cm-completionDetail": { color: p.muted, marginLeft: "8px", fontStyle: "normal" },
      ".cm-nv-heading, .cm-nv-strong": { fontWeight: "700" },
      ".cm-nv-emphasis": { fontStyle: "italic" },
      ".cm-nv-marker": { color: p.muted },
      ".cm-nv-link": { color: p.caret },
      ".cm-nv-code": { fontFamily: "ui-monospace, monospace" },
    }, { dark }),
    syntaxHighlighting(HighlightStyle.define([
      { tag: tags.heading, fontWeight: "700" },
      { tag: tags.strong, fontWeight: "700" },
      { tag: tags.emphasis, fontStyle: "italic" },
      { tag: [tags.processingInstruction, tags.meta, tags.comment], color: p.muted },
      { tag: tags.link, color: p.caret },
      { tag: tags.monospace, fontFamily: "ui-monospace, monospace" },
    ])),
  ];
}

let appearance = "light";
const systemDark = window.matchMedia ? window.matchMedia("(prefers-color-scheme: dark)") : null;

function resolvedTheme() {
  if (appearance === "dark") return "dark";
  if (appearance === "system" && systemDark && systemDark.matches) return "dark";
  return "light";
}

function applyTheme() {
  const name = resolvedTheme();
  document.documentElement.style.colorScheme = name;
  view.dispatch({ effects: themeCompartment.reconfigure(themeFor(name)) });
}

// ---- Markdown highlighting
//
// The Markdown language parses the whole document and, after every change,
// builds the tree of the whole document anew from the pieces it keeps: its
// cost per keystroke grows with the chapter (some 30 ms at 500,000
// characters). Above kLongDocumentUnits the page marks only the lines on
// screen instead, line by line (headings, emphasis, code, links, the
// markers), so a keystroke costs the same in a chapter of any length. Below
// it the full language stays, with its Enter and Backspace list handling.
// The two thresholds keep a chapter near the limit from switching back and
// forth.
const kLongDocumentUnits = 120000;
const kShortDocumentUnits = 80000;
// A line longer than this is looked at only around what is on screen.
const kLineWindowUnits = 2000;

const marks = {
  heading: Decoration.mark({ class: "cm-nv-heading" }),
  strong: Decoration.mark({ class: "cm-nv-strong" }),
  emphasis: Decoration.mark({ class: "cm-nv-emphasis" }),
  marker: Decoration.mark({ class: "cm-nv-marker" }),
  link: Decoration.mark({ class: "cm-nv-link" }),
  code: Decoration.mark({ class: "cm-nv-code" }),
};

const inlinePatterns = [
  [/`[^`]+`/g, (m, at, out) => {
    out.push(marks.code.range(at, at + m[0].length));
    out.push(marks.marker.range(at, at + 1), marks.marker.range(at + m[0].length - 1, at + m[0].length));
  }],
  [/(\*\*|__)(?=\S)(.*?\S)\1/g, (m, at, out) => {
    const end = at + m[0].length;
    out.push(marks.strong.range(at, end), marks.marker.range(at, at + 2), marks.marker.range(end - 2, end));
  }],
  [/(?<![*\\])\*(?=[^\s*])([^*]*?[^\s*])\*(?!\*)|(?<![_\w\\])_(?=[^\s_])([^_]*?[^\s_])_(?![_\w])/g, (m, at, out) => {
    const end = at + m[0].length;
    out.push(marks.emphasis.range(at, end), marks.marker.range(at, at + 1), marks.marker.range(end - 1, end));
  }],
  [/\[([^\]]+)\]\(([^)\s]+)[^)]*\)/g, (m, at, out) => {
    out.push(marks.link.range(at, at + m[0].length));
  }],
];

// The marks of one line's text starting at `offset`; `atLineStart` when the
// text begins the line (headings, quotes, lists and breaks only show there).
function lineMarks(text, offset, atLineStart, out) {
  if (text.length === 0) return;
  if (atLineStart) {
    const heading = /^ {0,3}(#{1,6})(?=\s|$)/.exec(text);
    if (heading) {
      out.push(marks.heading.range(offset, offset + text.length));
      out.push(marks.marker.range(offset, offset + heading[0].length));
    }
    const lead = /^ {0,3}(?:>\s?)+|^\s*(?:[-*+]|\d{1,9}[.)])(?=\s)/.exec(text);
    if (lead && !heading) out.push(marks.marker.range(offset, offset + lead[0].length));
    if (/^ {0,3}([-*_])(?: *\1){2,}\s*$/.test(text)) {
      out.push(marks.marker.range(offset, offset + text.length));
      return;
    }
  }
  for (const [pattern, mark] of inlinePatterns) {
    pattern.lastIndex = 0;
    for (let m = pattern.exec(text); m; m = pattern.exec(text)) mark(m, offset + m.index, out);
  }
}

function visibleMarks(view) {
  const out = [];
  const doc = view.state.doc;
  for (const { from, to } of view.visibleRanges) {
    for (let pos = from; pos <= to;) {
      const line = doc.lineAt(pos);
      const start = Math.max(line.from, from - kLineWindowUnits);
      const end = Math.min(line.to, to + kLineWindowUnits);
      lineMarks(doc.sliceString(start, end), start, start === line.from, out);
      pos = line.to + 1;
    }
  }
  return Decoration.set(out, true);
}

const screenMarkdown = ViewPlugin.fromClass(class {
  constructor(view) { this.decorations = visibleMarks(view); }
  update(update) {
    if (update.docChanged || update.viewportChanged) this.decorations = visibleMarks(update.view);
  }
}, { decorations: (plugin) => plugin.decorations });

const languageCompartment = new Compartment();
let longDocument = false;

function languageFor(long) {
  return long ? screenMarkdown : [markdown(), syntaxHighlighting(defaultHighlightStyle, { fallback: true })];
}

// The effect that switches the highlighting for a document of `length`
// units, or null when it stays.
function languageEffect(length) {
  const long = longDocument ? length >= kShortDocumentUnits : length > kLongDocumentUnits;
  if (long === longDocument) return null;
  longDocument = long;
  return languageCompartment.reconfigure(languageFor(long));
}

// An edit that carried the document over a threshold switches after it.
const languageFollower = EditorView.updateListener.of((update) => {
  if (!update.docChanged) return;
  const long = longDocument ? update.state.doc.length >= kShortDocumentUnits : update.state.doc.length > kLongDocumentUnits;
  if (long !== longDocument) setTimeout(() => {
    const effect = languageEffect(view.state.doc.length);
    if (effect) view.dispatch({ effects: effect });
  }, 0);
});

// ---- the caret's blinking
//
// CodeMirror blinks its caret with a CSS animation that it restarts on every
// selection change, so that the caret shows while the writer types. The
// restarted animation costs Chromium a second frame after every keystroke's
// own (a whole repaint of the view in the window, docs/PERFORMANCE.md). The
// page blinks the caret with a timer instead: a keystroke shows it and starts
// the timer again, which changes nothing on screen while it already shows.
const kCaretBlinkMs = 600;

const caretBlink = ViewPlugin.fromClass(class {
  constructor(view) {
    this.view = view;
    this.hidden = false;
    this.timer = null;
    this.restart();
  }
  update(update) {
    if (update.selectionSet || update.docChanged || update.focusChanged) this.restart();
  }
  restart() {
    clearInterval(this.timer);
    this.timer = null;
    this.show(true);
    if (this.view.hasFocus) this.timer = setInterval(() => this.show(this.hidden), kCaretBlinkMs);
  }
  show(visible) {
    if (this.hidden === !visible) return;
    this.hidden = !visible;
    const layer = this.view.scrollDOM.querySelector(".cm-cursorLayer");
    if (layer) layer.classList.toggle("cm-nv-caretOff", this.hidden);
  }
  destroy() { clearInterval(this.timer); }
});

// ---- reference completion after "@"

function referenceSource(context) {
  const before = context.matchBefore(/@[^\s@]*/);
  if (!before || (before.from === before.to && !context.explicit)) return null;
  const query = before.text.slice(1).toLowerCase();
  const options = [];
  for (const entry of references) {
    const haystack = [entry.keyword, entry.title, entry.target, entry.insertText].join("\n").toLowerCase();
    if (query && haystack.indexOf(query) < 0) continue;
    const insert = String(entry.insertText || entry.title || "");
    options.push({
      label: entry.title || insert,
      detail: [entry.settingKind || entry.sourceKind, entry.detail].filter(Boolean).join(" · "),
      apply: (view, completion, from, to) => {
        // The "@" stays unless the entry's own text starts with one.
        const start = insert.startsWith("@") ? before.from : before.from + 1;
        view.dispatch({ changes: { from: start, to, insert }, selection: { anchor: start + insert.length } });
      },
    });
    if (options.length >= 50) break;
  }
  return { from: before.from + 1, options, filter: false };
}

// ---- reporting edits and positions

function sessionMembers() {
  const range = view.state.selection.main;
  const scroller = view.scrollDOM;
  const scrollable = scroller.scrollHeight - scroller.clientHeight;
  return {
    selectionLocation: range.from,
    selectionLength: range.to - range.from,
    verticalScrollRatio: scrollable > 0 ? Math.min(1, Math.max(0, scroller.scrollTop / scrollable)) : 0,
  };
}

function reportEdit(update) {
  let ranges = 0;
  let patch = null;
  update.changes.iterChanges((fromA, toA, fromB, toB, inserted) => {
    ranges += 1;
    patch = { from: fromA, to: toA, insert: inserted.toString() };
  });
  if (ranges === 1) {
    post({ type: "changePatch", from: patch.from, to: patch.to, insert: patch.insert, textLength: update.state.doc.length });
  } else if (ranges > 1) {
    post({ type: "change", text: update.state.doc.toString() });
  }
}

let sessionQueued = false;
function reportSession() {
  if (!synced || sessionQueued) return;
  sessionQueued = true;
  requestAnimationFrame(() => {
    sessionQueued = false;
    post(Object.assign({ type: "session" }, sessionMembers()));
  });
}

const reporter = EditorView.updateListener.of((update) => {
  if (applyingHost || !synced) return;
  if (update.docChanged) reportEdit(update);
  if (update.selectionSet || update.docChanged) reportSession();
});

// ---- the selection menu and the inline box

const menuActions = [
  ["发送到 AI", "保留选区，去右侧协作区继续处理。", "sendSelectionToAIChat"],
  ["向 AI 提问", "把选区发到协作区，直接提问。", "askSelectionInWorkbench"],
  ["用 AI 改写为提案", "先审阅提案，再决定是否替换正文。", "rewriteSelectionToReview"],
  ["就地提问…", "写下你的问题，连同选区交给 AI。", "inlineAskSelection"],
  ["就地改写…", "写下改写要求，结果先成为待审提案。", "inlineRewriteSelection"],
];

let menu = null;
let promptBox = null;

function hideMenu() { if (menu) menu.style.display = "none"; }
function hidePromptBox() { if (promptBox) promptBox.style.display = "none"; }

function floating(css) {
  const element = document.createElement("div");
  element.style.cssText = "position:fixed;z-index:99999;display:none;padding:6px;border-radius:8px;" +
    "box-shadow:0 18px 45px rgba(0,0,0,.18);font:12px -apple-system, 'Noto Sans CJK SC', sans-serif;" + css;
  document.body.appendChild(element);
  return element;
}

function surfaceColours(element) {
  const p = palettes[resolvedTheme()];
  element.style.background = p.panel;
  element.style.color = p.text;
  element.style.border = "1px solid " + p.line;
}

// The last question sent from the box: it comes back into the box when the
// host refuses to take it (no selection), so the writer's words are not lost.
let lastInlinePrompt = null;

function showPromptBox(type, x, y, initialText) {
  if (!promptBox) {
    promptBox = floating("width:320px;");
    promptBox.innerHTML = "<textarea rows='3' style='width:100%;box-sizing:border-box;resize:none;font:13px sans-serif;" +
      "border-radius:6px;padding:6px;background:transparent;color:inherit;border:1px solid rgba(127,127,127,.4)'></textarea>" +
      "<div style='display:flex;justify-content:flex-end;gap:6px;margin-top:6px'>" +
      "<button type='button' data-role='cancel'>取消</button><button type='button' data-role='send'>发送</button></div>";
    promptBox.querySelector("[data-role=cancel]").addEventListener("click", hidePromptBox);
    promptBox.addEventListener("keydown", (event) => {
      event.stopPropagation();
      if (event.key === "Escape") hidePromptBox();
      if (event.key === "Enter" && (event.metaKey || event.ctrlKey)) promptBox.querySelector("[data-role=send]").click();
    });
  }
  surfaceColours(promptBox);
  const area = promptBox.querySelector("textarea");
  area.value = initialText || "";
  area.placeholder = type === "inlineAskSelection" ? "想问 AI 什么？" : "希望怎样改写？";
  const send = promptBox.querySelector("[data-role=send]");
  send.onclick = () => {
    const members = sessionMembers();
    lastInlinePrompt = { type, x, y, text: area.value };
    hidePromptBox();
    post(Object.assign({ type, inlinePrompt: area.value }, members));
    view.focus();
  };
  promptBox.style.left = Math.max(0, Math.min(x, window.innerWidth - 340)) + "px";
  promptBox.style.top = Math.max(0, Math.min(y, window.innerHeight - 140)) + "px";
  promptBox.style.display = "block";
  area.focus();
}

function showMenu(x, y) {
  if (!menu) menu = floating("min-width:230px;max-width:360px;");
  surfaceColours(menu);
  menu.innerHTML = "";
  for (const [title, detail, type] of menuActions) {
    const button = document.createElement("button");
    button.type = "button";
    button.style.cssText = "display:block;width:100%;border:0;background:transparent;color:inherit;text-align:left;" +
      "padding:8px 10px;border-radius:6px;cursor:default;font:inherit;";
    button.innerHTML = "<div style='font-weight:650'></div><div style='margin-top:2px;opacity:.68;line-height:1.35'></div>";
    button.children[0].textContent = title;
    button.children[1].textContent = detail;
    button.addEventListener("mouseenter", () => { button.style.background = "rgba(127,176,255,.16)"; });
    button.addEventListener("mouseleave", () => { button.style.background = "transparent"; });
    button.addEventListener("mousedown", (event) => {
      event.preventDefault();
      hideMenu();
      if (type.startsWith("inline")) showPromptBox(type, x, y);
      else post(Object.assign({ type }, sessionMembers()));
    });
    menu.appendChild(button);
  }
  menu.style.left = Math.min(x, window.innerWidth - 270) + "px";
  menu.style.top = Math.min(y, window.innerHeight - 270) + "px";
  menu.style.display = "block";
}

// ---- Return keeps the paragraph's indent
//
// A new line starts with exactly the white space the line it breaks starts
// with: a chapter's "　　" (two U+3000) stays two full-width spaces, where
// CodeMirror's own indentation would measure it in columns and write ASCII
// spaces. A list item or a quote goes on to the Markdown language's own
// Return, which continues its marker.
const kLeadingIndent = /^[ \t\u3000]*/;
const kMarkupLine = /^[ \t\u3000]*([-*+] |\d+[.)] |>)/;

function insertNewlineKeepingIndent(editorView) {
  const { state } = editorView;
  if (state.readOnly) return false;
  if (state.selection.ranges.some((range) => kMarkupLine.test(state.doc.lineAt(range.from).text))) return false;
  const transaction = state.changeByRange((range) => {
    const line = state.doc.lineAt(range.from);
    const indent = kLeadingIndent.exec(line.text)[0];
    // A break inside the indent itself carries only the part before it.
    const kept = indent.slice(0, Math.min(indent.length, range.from - line.from));
    const insert = state.lineBreak + kept;
    return {
      changes: { from: range.from, to: range.to, insert },
      range: EditorSelection.cursor(range.from + insert.length),
    };
  });
  editorView.dispatch(state.update(transaction, { scrollIntoView: true, userEvent: "input" }));
  return true;
}

// ---- the editor

const root = document.getElementById("editor-root");
const view = new EditorView({
  parent: root,
  state: EditorState.create({
    doc: "",
    extensions: [
      historyCompartment.of(history()),
      EditorState.allowMultipleSelections.of(true),
      drawSelection({ cursorBlinkRate: 0 }),
      caretBlink,
      highlightActiveLine(),
      highlightSelectionMatches(),
      EditorView.lineWrapping,
      languageCompartment.of(languageFor(false)),
      languageFollower,
      search({ top: true }),
      autocompletion({ override: [referenceSource], activateOnTyping: true, icons: false }),
      Prec.high(keymap.of([{ key: "Enter", run: insertNewlineKeepingIndent }])),
      keymap.of([...completionKeymap, ...searchKeymap, ...historyKeymap, ...defaultKeymap, indentWithTab]),
      editable.of(EditorView.editable.of(false)),
      themeCompartment.of(themeFor("light")),
      reporter,
      EditorView.domEventHandlers({
        scroll: () => { reportSession(); hideMenu(); },
        contextmenu: (event, editorView) => {
          if (editorView.state.selection.main.empty) return false;
          event.preventDefault();
          showMenu(event.clientX, event.clientY);
          return true;
        },
        keyup: (event, editorView) => {
          if (event.key === "@") startCompletion(editorView);
          return false;
        },
      }),
    ],
  }),
});

function markSynced() {
  if (synced) return;
  synced = true;
  view.dispatch({ effects: editable.reconfigure(EditorView.editable.of(true)) });
  view.focus();
}

document.addEventListener("mousedown", (event) => {
  if (menu && !menu.contains(event.target)) hideMenu();
  if (promptBox && !promptBox.contains(event.target)) hidePromptBox();
}, true);
window.addEventListener("resize", () => { hideMenu(); hidePromptBox(); });
document.addEventListener("keydown", hideMenu);
if (systemDark && systemDark.addEventListener) systemDark.addEventListener("change", () => { if (appearance === "system") applyTheme(); });

// ---- what the host calls

// The host's text replaces the document as one change of the part that
// differs. `freshHistory` is set when a document was loaded (opened,
// reloaded, a draft restored, another file): its undo history starts here.
// Other host changes stay out of the history.
window.norvelleSetContent = function (text, freshHistory) {
  const value = String(text);
  const current = view.state.doc.toString();
  const previous = view.state.selection.main;
  let start = 0;
  const shorter = Math.min(current.length, value.length);
  while (start < shorter && current.charCodeAt(start) === value.charCodeAt(start)) start += 1;
  let endCurrent = current.length;
  let endValue = value.length;
  while (endCurrent > start && endValue > start && current.charCodeAt(endCurrent - 1) === value.charCodeAt(endValue - 1)) {
    endCurrent -= 1;
    endValue -= 1;
  }
  applyingHost = true;
  try {
    const spec = {
      selection: { anchor: Math.min(previous.anchor, value.length), head: Math.min(previous.head, value.length) },
      annotations: Transaction.addToHistory.of(false),
    };
    if (start < endCurrent || start < endValue)
      spec.changes = { from: start, to: endCurrent, insert: value.slice(start, endValue) };
    const effects = [];
    const language = languageEffect(value.length);
    if (language) effects.push(language);
    if (freshHistory) effects.push(historyCompartment.reconfigure([]));
    if (effects.length > 0) spec.effects = effects;
    view.dispatch(spec);
    if (freshHistory) view.dispatch({ effects: historyCompartment.reconfigure(history()) });
  } finally {
    applyingHost = false;
  }
  markSynced();
};

// A document was loaded whose text the page already holds.
window.norvelleResetHistory = function () {
  view.dispatch({ effects: historyCompartment.reconfigure([]) });
  view.dispatch({ effects: historyCompartment.reconfigure(history()) });
};

// A long list comes in parts: those before the last are staged here (the
// first starts anew) and taken with the last; the list offered until then is
// the one before.
let stagedReferences = [];
window.norvelleStageReferenceCompletions = function (part, first) {
  if (first) stagedReferences = [];
  if (Array.isArray(part)) for (const entry of part) stagedReferences.push(entry);
};

function withStaged(list, staged) {
  const own = Array.isArray(list) ? list : [];
  const whole = staged ? stagedReferences.concat(own) : own;
  stagedReferences = [];
  return whole;
}

window.norvelleSetReferenceCompletions = function (list, staged) {
  references = withStaged(list, staged);
  markSynced();
};

// The host's list changed: `removed` entries from `at` give way to `inserted`.
window.norvelleSpliceReferenceCompletions = function (at, removed, inserted, staged) {
  const added = withStaged(inserted, staged);
  const from = Math.max(0, Math.min(Number(at) || 0, references.length));
  const to = Math.min(references.length, from + Math.max(0, Number(removed) || 0));
  references = references.slice(0, from).concat(added, references.slice(to));
  markSynced();
};

window.norvelleSetAppearance = function (mode) {
  appearance = mode === "dark" || mode === "system" ? mode : "light";
  applyTheme();
};

window.norvelleRestoreSessionState = function (location, length, ratio) {
  const size = view.state.doc.length;
  const from = Math.max(0, Math.min(Number(location) || 0, size));
  const to = Math.max(from, Math.min(from + (Number(length) || 0), size));
  applyingHost = true;
  try {
    view.dispatch({ selection: { anchor: from, head: to } });
  } finally {
    applyingHost = false;
  }
  const share = Math.max(0, Math.min(Number(ratio) || 0, 1));
  view.requestMeasure({
    read: () => view.scrollDOM.scrollHeight - view.scrollDOM.clientHeight,
    write: (scrollable) => { view.scrollDOM.scrollTop = scrollable * share; },
  });
};

// The host moved the selection onto a range of the current text (an accepted
// AI write): it is selected and scrolled into view, and not reported back.
window.norvelleSelectRange = function (location, length) {
  const size = view.state.doc.length;
  const from = Math.max(0, Math.min(Number(location) || 0, size));
  const to = Math.max(from, Math.min(from + (Number(length) || 0), size));
  applyingHost = true;
  try {
    view.dispatch({ selection: { anchor: from, head: to }, scrollIntoView: true });
  } finally {
    applyingHost = false;
  }
};

window.norvelleKeepInlinePrompt = function () {
  if (!lastInlinePrompt) return;
  const kept = lastInlinePrompt;
  lastInlinePrompt = null;
  showPromptBox(kept.type, kept.x, kept.y, kept.text);
};

window.norvelleGetContent = function () {
  return view.state.doc.toString();
};

post({ type: "ready" });
