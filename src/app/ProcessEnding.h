#pragma once

class AppModel;

// Every ending of the program keeps what the writer typed: when the
// application is about to quit (whatever asked it to) and when the process
// is asked to end (SIGTERM, SIGHUP, SIGINT), the pending auto-draft, the
// session and the preferences are written at once
// (EditorTopic::flushPendingWritingState), so the next start can offer the
// text back; such a signal then quits the application. Asking about unsaved
// work is the window's part (MainWindow::closeEvent). Main thread, once per
// process, with the model that lives until the end.
void keepWritingStateAtEveryEnding(AppModel &model);
