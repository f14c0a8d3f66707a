#pragma once

// The Story Bible / Codex lines of the assistant's context overview. Main
// thread; no effect, cannot fail.
//
// Until the Story Bible's own counts (confirmed items by kind, items linked
// to a chapter, source and conflict checks, candidate evidence) are built,
// the lines read as for a book without Story Bible data.

class AppModel;
class QString;

// "Story Bible / Codex：…"
QString storyBibleCodexHeadline(AppModel &model);
// The Codex count line, the current chapter's links (while a chapter is open) and the write boundary.
QString storyBibleCodexSummary(AppModel &model);
// "Story Bible 门禁：…"
QString storyBibleCandidateGateLine(AppModel &model);
