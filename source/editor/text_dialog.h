// The two dialogs with a name field (save, rename) work alike: a panel with a title, the field, OK
// and Cancel. OK and Enter act on the text and close the dialog, Cancel, Escape and a press outside
// the panel close it; every key is the field's, every text event types into it. Each dialog is one
// description of this kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "editor/dialogs.h"
#include "editor/overlays.h"

struct TextDialogSpec {
    const char* title;
    float titleY; // below the panel's top
    CanvasRect panel, ok, cancel;
    TextFieldLook field;
    std::size_t fullAbove; // the field takes no typing once it holds more bytes than this
    bool DialogState::*open;
    std::string DialogState::*text;
    std::int32_t DialogState::*caret;
    // OK and Enter: true closes the dialog; false (what it was for failed) leaves it open as it is.
    bool (*act)(TavixUI& ui);
};

class TextDialogOverlay final : public Overlay {
public:
    constexpr TextDialogOverlay(const TextDialogSpec& spec, bool shortcutsFirst)
        : mSpec(spec), mShortcutsFirst(shortcutsFirst) {}

    bool isOpen(const TavixUI& ui) const override;
    bool holdsKeyReleases() const override { return true; }
    bool shortcutsFirst() const override { return mShortcutsFirst; }
    bool onPress(TavixUI& ui, const PointerInput& in) const override;
    bool onKey(TavixUI& ui, const KeyInput& key) const override;
    bool onText(TavixUI& ui, const TextInput& text) const override;

private:
    void confirm(TavixUI& ui) const;

    const TextDialogSpec& mSpec;
    bool mShortcutsFirst;
};

void buildTextDialogView(const TextDialogSpec& spec, const DialogState& state, double time,
                         TextDialogView& view);
void drawTextDialog(NVGcontext* vg, int font, const TextDialogSpec& spec, const TextDialogView& view,
                    CanvasRect canvas);
