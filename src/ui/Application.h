#pragma once

// Runs the application: the platform services, the one AppModel (whose
// construction runs the start-up sequence) and the main window. Returns the
// event loop's exit code.
int runNorvelle(int argc, char **argv);
