// Records the events a view receives, for the window layer's tests.
#pragma once

#include <thread>
#include <vector>

#include "platform/pugl/pugl.h"

namespace pugl_test {

// Dispatch reaches a Recorder through the view's handle, set by makeView.
struct Recorder {
    std::vector<PuglEvent> events;
    // threads[i] is the thread that dispatched events[i]; the two vectors grow together.
    std::vector<std::thread::id> threads;
    // Called for each event before it is recorded, inside the dispatch (for instance to draw).
    void (*onEvent)(PuglView* view, const PuglEvent* event, Recorder* recorder) = nullptr;
    // Left for onEvent callbacks; Recorder itself never reads it.
    void* user = nullptr;

    // Returns PUGL_FAILURE and records nothing when the view has no handle set.
    static PuglStatus handle(PuglView* view, const PuglEvent* event) {
        auto* self = static_cast<Recorder*>(puglGetHandle(view));
        if (!self) return PUGL_FAILURE;
        // When the hook runs, events does not yet hold the current event.
        if (self->onEvent) self->onEvent(view, event, self);
        // The event is copied, so it is still there after dispatch returns.
        self->events.push_back(*event);
        self->threads.push_back(std::this_thread::get_id());
        return PUGL_SUCCESS;
    }

    int count(PuglEventType type) const {
        int n = 0;
        for (const PuglEvent& e : events)
            n += e.type == type;
        return n;
    }

    // Keeps the dispatch order, so index 1 is the second event of that type.
    std::vector<PuglEvent> ofType(PuglEventType type) const {
        std::vector<PuglEvent> out;
        for (const PuglEvent& e : events)
            if (e.type == type) out.push_back(e);
        return out;
    }

    std::vector<PuglEventType> types() const {
        std::vector<PuglEventType> out;
        for (const PuglEvent& e : events)
            out.push_back(e.type);
        return out;
    }
};

// A view of `world` that reports to `recorder`, with the editor's OpenGL settings.
inline PuglView* makeView(PuglWorld* world, Recorder& recorder, PuglNativeView parent, PuglSpan width,
                          PuglSpan height) {
    // Returns nullptr when puglNewView fails. The statuses of the setters below are not checked.
    PuglView* view = puglNewView(world);
    if (!view) return nullptr;
    puglSetHandle(view, &recorder);
    puglSetEventFunc(view, &Recorder::handle);
    puglSetBackend(view, puglGlBackend());
    // An OpenGL 2.1 compatibility context, double-buffered, with 8 stencil bits.
    puglSetViewHint(view, PUGL_CONTEXT_VERSION_MAJOR, 2);
    puglSetViewHint(view, PUGL_CONTEXT_VERSION_MINOR, 1);
    puglSetViewHint(view, PUGL_CONTEXT_PROFILE, PUGL_OPENGL_COMPATIBILITY_PROFILE);
    puglSetViewHint(view, PUGL_DOUBLE_BUFFER, PUGL_TRUE);
    puglSetViewHint(view, PUGL_STENCIL_BITS, 8);
    // A parent of 0 leaves the view without one, and its parent size then reads width 0.
    puglSetParent(view, parent);
    puglSetSizeHint(view, PUGL_DEFAULT_SIZE, width, height);
    puglSetPositionHint(view, PUGL_DEFAULT_POSITION, 0, 0);
    return view;
}

} // namespace pugl_test
