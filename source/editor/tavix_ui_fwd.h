// What the plug-in object needs to own an editor without seeing its insides.
#pragma once

class TavixUI;

// Closes the editor (stops and joins its thread, waiting up to two seconds) and deletes it. An editor
// whose thread has not ended by then is cut off from the plug-in and deleted by its own thread when
// that ends, so that nothing is freed while it may still be used.
struct TavixUIDeleter {
    void operator()(TavixUI* ui) const noexcept;
};
