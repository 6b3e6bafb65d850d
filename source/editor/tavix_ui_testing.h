// Hooks for tests of the editor. Each of them may be called from any thread.
#pragma once

class TavixUI;

// Makes every editor realized from now on use the software renderer whatever its OpenGL version
// (true), or decide by the version again (false).
void TavixUITestForceSoftwareRenderer(bool force);

// Called by every editor thread at the top of each pass of its frame loop, outside every lock of the
// editor; null (the default) calls nothing.
void TavixUITestSetLoopHook(void (*hook)(TavixUI* ui));
