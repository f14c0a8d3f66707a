#pragma once

// Lets the memory of a window's back buffer serve the buffers that follow it.
//
// A window's back buffer (an image of its size, some megabytes) is made anew
// at every size the window takes. The C library maps each block that large
// freshly from the system and gives it back when it is freed, so the first
// paint at every new size touched a few thousand fresh pages: a fault each,
// 15–30 ms a resize on a virtual machine, several times the paint itself.
// Called once before the window is shown, this keeps such blocks in the
// program's heap (up to 32 MB each, the most the library allows) and lets
// the heap keep up to 64 MB it no longer uses, so a new buffer lies on the
// pages of the one it replaces. Without the GNU C library it does nothing.
void keepWindowBuffersInHeap();
