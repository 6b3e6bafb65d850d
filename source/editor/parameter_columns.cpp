#include "editor/parameter_columns.h"

#include "editor/tavix_ui.h"
#include "plugin/tavix_params.h"

static_assert(kSpecLines[0].paramIndex == kParamMap[0] && kSpecLines[6].paramIndex == kParamMap[6] &&
                  kSpecLines[7].paramIndex == kParamMap[7],
              "the columns follow the sound-parameter order");

void buildColumnsView(const TavixUI&, EditorPlugin* plugin, ColumnsView& view) {
    view.hasPlugin = plugin != nullptr;
}

void drawSpecLines(NVGcontext*, int, const ColumnsView&, CanvasRect) {}
