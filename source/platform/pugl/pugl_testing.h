// Hooks for tests of the window layer and of the code that uses it. Each of them may be called from
// any thread.
#pragma once

#include "platform/pugl/pugl.h"

// Makes every world created from now on headless (true) or lets `puglNewWorld` choose by its flags
// again (false). Lets tests run code that creates its own world without a display.
void puglTestSetHeadless(bool headless);

// Queues a copy of `event` for `view`, marked PUGL_IS_SEND_EVENT, and wakes the view's world: the
// world's next `puglUpdate` (on its own thread) dispatches it, in the order of pushing. Events are
// dispatched as they are; an injected configure or expose changes nothing in the view.
// PUGL_BAD_PARAMETER for a null view or event.
PuglStatus puglTestPushEvent(PuglView* view, const PuglEvent* event);

// The size that headless views whose parent is `parent` report as their parent's size; {0, 0} (the
// default) means the parent has no size.
void puglTestSetParentSize(PuglNativeView parent, PuglSpan width, PuglSpan height);

// How many X protocol errors on the world's connection have been recorded; 0 for a headless world.
unsigned puglTestGetXErrorCount(const PuglWorld* world);
