// What the test builds of the Windows modules export beside their entry points, never shipped: a
// switch that makes every editor of the module draw with the software renderer whatever the system's
// OpenGL, so that the tests drive the software renderer's GDI frames through a real module. The
// shipped modules have no switch of this kind, so nothing outside a host's process changes how they
// draw.
#include "editor/tavix_ui_testing.h"

extern "C" void TavixTestForceSoftwareRenderer(int force) {
    TavixUITestForceSoftwareRenderer(force != 0);
}
