#include "editor/snapshot_history.h"

#include "editor/tavix_ui.h"

void TavixUI::undoPushPreDrag() {}
void TavixUI::undoCommit() {}
void TavixUI::undoPerform() {}
void TavixUI::redoPerform() {}
void TavixUI::abSelect(int) {}
void TavixUI::abCopy() {}
